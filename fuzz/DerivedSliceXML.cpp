// Arbitrary bytes as the stored XML of a derived slice file (boolean,
// intersection, reduced points or offset, chosen by the first byte),
// reopened through the slice manager by type number; then every layer is
// loaded with its calculations. One member stays open under a fixed UUID
// for the whole run.
#include <cstddef>
#include <cstdint>

#include "foundation/containers/Unit_Exception.h"
#include "slice/formats/Unit_QGS_SliceFormatClasses.h"
#include "slice/model/Unit_QGS_SliceFile.h"
#include "slice/model/Unit_QGS_SliceManager.h"

namespace {

// Three layers of a square with a hole, a crossing square, an open
// polyline and a hatch, read from no stream.
class TFuzzMember : public TQGS_SliceFile {
public:
    static int32_t ClassTypeNumber() { return 31997; }
    using TQGS_SliceFile::TQGS_SliceFile;
    int32_t GetLayerCount() override { return 3; }
    void GetOutbox(TOutbox& Box) override { Box = TOutbox{{0, 0, 0.1f, 0}, {10, 10, 0.3f, 0}}; }
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool, const TQGS_Position* APosition,
                   TQGS_CalculationState*) override
    {
        if (AIndex < 0 || AIndex >= 3) return;
        const float s = 4.0f + static_cast<float>(AIndex);
        const float contours[][5][2] = {
            {{0, 0}, {s, 0}, {s, s}, {0, s}, {0, 0}},
            {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}},
            {{3, 3}, {9, 3}, {9, 9}, {3, 9}, {3, 3}},
        };
        for (const auto& c : contours) {
            PQGS_SliceContour k = ASlice.AddContour();
            for (const auto& p : c)
                ASlice.AddContourPoint(k, APosition, p[0], p[1]);
        }
        PQGS_SliceContour open = ASlice.AddContour();
        ASlice.AddContourPoint(open, APosition, 0, 12);
        ASlice.AddContourPoint(open, APosition, 5, 12);
        ASlice.AddContourPoint(open, APosition, 5, 14);
        ASlice.AddHatch(APosition, 0, 0, s, s);
    }
    float GetLayerZ(int32_t AIndex) override { return 0.1f * static_cast<float>(AIndex + 1); }
    int32_t GetTypeNumber() const override { return ClassTypeNumber(); }
};

TQGS_SliceManager& Manager()
{
    static TQGS_SliceManager& m = [&]() -> TQGS_SliceManager& {
        RegisterSliceFormatClasses();
        GlobalSliceFileClassRegistrator().RegisterClass(QGS_SliceFileClassOf<TFuzzMember>("TFuzzMember"));
        TQGS_SliceManager& g = GlobalSliceManager();
        g.OpenSliceFile(new TMemoryStream(), TFuzzMember::ClassTypeNumber(),
                        TUUID::CreateFromString("00000000000000000000000000000001"), true)
            ->AddRef();
        return g;
    }();
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // A few KiB hold a dozen member entries; every entry loads the member
    // again, so more only repeats the same work.
    if (Size < 1 || Size > 4096) {
        return 0;
    }
    static const int32_t Types[4] = {SLICEFILE_TYPE_BOOLEAN, SLICEFILE_TYPE_INTERSECTION,
                                     SLICEFILE_TYPE_REDUCEDPOINTS, SLICEFILE_TYPE_OFFSET};
    TQGS_SliceManager& m = Manager();
    auto* s = new TMemoryStream();
    s->WriteBuffer(Data + 1, static_cast<int64_t>(Size - 1));
    TQGS_SliceManagerEntry* e = nullptr;
    try {
        e = m.OpenSliceFile(s, Types[Data[0] % 4], TUUID::CreateNew(), true);
    } catch (const Exception&) {
    }
    if (e != nullptr) {
        TQGS_SliceFile* f = e->GetSliceFile();
        const int32_t n = f->GetLayerCount();
        for (int32_t i = -1; i <= n; ++i) {
            for (bool calculate : {true, false}) {
                TQGS_Slice slice;
                try {
                    f->LoadLayer(i, slice, calculate, nullptr, nullptr);
                } catch (const Exception&) {
                    // Coordinates off the exact grid are refused.
                }
            }
        }
        TOutbox box;
        f->GetOutbox(box);
        m.RemoveEntry(e);
    }
    if (m.GetCount() != 1) {
        __builtin_trap();
    }
    return 0;
}
