#include "slice/model/Unit_CalculationThread_NewSliceExport.h"

#include <exception>

#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile.h"

TCalculationThread_NewSliceExport::TCalculationThread_NewSliceExport(TQGS_SliceExporter* AExporter,
                                                                     TQGS_SliceFile* ASliceFile, float AStartZ,
                                                                     float ALayerThickness,
                                                                     IMainThreadDispatcher* ADispatcher)
    : TCalculationThread(ADispatcher), FExporter(AExporter), FSliceFile(ASliceFile), FStartZ(AStartZ),
      FLayerThickness(ALayerThickness), FLayerMap(std::make_unique<TQGS_LayerMap>()),
      FTextDispatcher(ADispatcher != nullptr ? ADispatcher : &MainThreadDispatcher())
{
    FLayerMap->BuildFromSliceFile(*FSliceFile, 1.0f);
}

TCalculationThread_NewSliceExport::~TCalculationThread_NewSliceExport()
{
    // The body uses the map; it must have returned before the map goes.
    Cancel();
    WaitFor();
    FLayerMap.reset();
}

std::string TCalculationThread_NewSliceExport::FetchText(const std::string& AKey)
{
    FTextBuffer = AKey;
    FTextDispatcher->Synchronize([this] { FTextBuffer = GetText(FTextBuffer); });
    return FTextBuffer;
}

void TCalculationThread_NewSliceExport::Execute()
{
    const int32_t count = FExporter->GetLayerCount();
    auto progress = TProgressHandler::CreateWithCallback(
        [this](int32_t APercent, const std::string& ACaption) { ReportProgress(APercent, ACaption); });
    bool failed = false;
    std::string message;
    try {
        const std::string layerText = FetchText("FORM_SLICECOMMANDER_EXPORTPROGRESS");
        for (int32_t i = 0; i < count; ++i) {
            const float z = static_cast<float>(i) * FLayerThickness + FStartZ;
            ReportProgress(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / count),
                           FormatLanguageText(layerText, i + 1, count));
            const int32_t index = FLayerMap->FindLayer(z);
            FExporter->ExportLayer(*FSliceFile, index, z);
            if (Terminated()) {
                break;
            }
        }
        progress->SetProgress(0, FetchText("FORM_SLICECOMMANDER_EXPORTFINISH"));
        FExporter->FinishExport(progress.get());
        progress->SetProgress(0, "");
    } catch (const std::exception& e) {
        failed = true;
        message = e.what();
    }
    progress->Finish();
    progress->Reset();
    progress.reset();
    if (failed) {
        ReportFinished(frException, message);
    } else {
        ReportFinished(Terminated() ? frAborted : frSuccess, "");
    }
}
