/*
 * Copies a slice file layer by layer into a USF writer on a worker thread. Execute takes the file
 * from SliceEntry and uses one writer for the whole run, loading, writing and closing each layer
 * in turn. A stop request is looked at between layers, and success, abort and errors all end in
 * ReportFinished. The entry and the stream must outlive the thread.
 */
#include "slice/formats/Unit_CalculationThread_SliceFileToUSFStream.h"

#include <exception>
#include <memory>

#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_USFFile.h"

TCalculationThread_SliceFileToUSFStream::TCalculationThread_SliceFileToUSFStream(TQGS_SliceManagerEntry* AEntry,
                                                                                 TStream* AStream, float AUnits,
                                                                                 void* ACallerValue,
                                                                                 IMainThreadDispatcher* ADispatcher)
    : TCalculationThread(ADispatcher), SliceEntry(AEntry), Stream(AStream), Units(AUnits),
      Caption(GetText("SLICECOMMANDER_DOCALCULATIONS")), CallerValue(ACallerValue)
{
}

TCalculationThread_SliceFileToUSFStream::~TCalculationThread_SliceFileToUSFStream()
{
    // The body reads both; it must be gone before they are forgotten. A
    // run still going is asked to stop after its current layer.
    if (Started() && !Finished())
        Cancel();
    WaitFor();
    SliceEntry = nullptr;
    Stream = nullptr;
}

void TCalculationThread_SliceFileToUSFStream::Execute()
{
    try {
        TProgressHandler progress(
            [this](int32_t APercent, const std::string& ACaption) { ReportProgress(APercent, ACaption); });
        TQGS_SliceFile* file = SliceEntry->GetSliceFile();
        const int32_t n = file->GetLayerCount();
        // Checked before the writer exists, so it has put nothing into the stream when this fails.
        if (n <= 0)
            throw Exception("slice file has no layers");
        {
            // The enclosing block ends the writer's life before the finish is reported.
            TQGS_SliceExporter_USF writer(Stream, false, n, Units);
            int32_t last = -1;
            for (int32_t i = 0; i < n; ++i) {
                writer.BeginLayer(file->GetLayerZ(i));
                {
                    TQGS_Slice slice;
                    file->LoadLayer(i, slice, true, nullptr, nullptr);
                    writer.WriteSlice(slice);
                }
                // Three layers report 0, 33 and 66; the 64-bit product cannot overflow for large
                // counts.
                const int32_t percent = static_cast<int32_t>(static_cast<int64_t>(i) * 100 / n);
                if (percent != last) {
                    ReportProgress(percent, "");
                    last = percent;
                }
                writer.NextLayer();
                // Tested after NextLayer, so the layer in hand is complete when the loop stops,
                // and FinishExport still runs.
                if (Terminated())
                    break;
            }
            writer.FinishExport(nullptr);
        }
        progress.Reset();
        ReportFinished(Terminated() ? frAborted : frSuccess, "");
    } catch (const std::exception& e) {
        ReportFinished(frException, e.what());
    } catch (...) {
        ReportFinished(frException, "unknown exception");
    }
}
