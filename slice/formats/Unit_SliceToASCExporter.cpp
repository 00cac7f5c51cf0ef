/*
 * Streams the contour points of a slice file into a text file layer by layer, with progress before
 * each layer and a commit only after the last one.
 */
#include "slice/formats/Unit_SliceToASCExporter.h"

#include <cstdint>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceFile.h"

void TSliceToASCExporter::Execute(const std::string& AFileName, const TProgressCallback& AProgress,
                                  TObject* AContext)
{
    TSafeFileStream file(AFileName);
    TQGS_CalculationState state(nullptr, AContext);
    const int32_t n = SliceFile->GetLayerCount();
    std::string text;
    for (int32_t i = 0; i < n; ++i) {
        // The product is formed in 64 bits so that a large layer count cannot overflow it. Three
        // layers report 0, 33 and 66.
        if (AProgress)
            AProgress(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / n),
                      Format(GetText("STATUS_SLICECOMMANDER_EXPORTLAYER"), i + 1, n));
        const float z = SliceFile->GetLayerZ(i);
        TQGS_Slice slice;
        SliceFile->LoadLayer(i, slice, true, nullptr, &state);
        text.clear();
        for (int32_t c = 0; c < slice.GetContourCount(); ++c) {
            const TQGS_SliceContour* contour = slice.GetContour(c);
            // The test on k + 1 leaves out the last point: a contour of 5 points gives 4 lines,
            // and one of 0 or 1 points gives none.
            for (int32_t k = 0; k + 1 < contour->PointCount; ++k) {
                const TQGS_SlicePoint* p = slice.GetContourPoint(contour, k);
                text += Format("%f %f %f", p->x, p->y, z);
                text += '\n';
            }
        }
        if (!text.empty())
            file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    }
    file.Commit();
}
