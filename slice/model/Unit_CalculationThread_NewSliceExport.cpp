#include "slice/model/Unit_CalculationThread_NewSliceExport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile.h"

namespace {

// Loads the layers of a file in a given order on a thread of its own, a
// few ahead of the one that takes them, each as ExportLayer loads it. A
// failed load is handed over in its place and ends the loading, so the
// taker meets the failure at the layer where it happened. The taker gives
// each slice back when written: it is freed here, so that its point blocks
// return to this thread's spares (a slice keeps them for its own thread)
// instead of every layer faulting fresh memory in.
class TLayerLoader {
public:
    // At most AAhead layers (and about AAheadPoints points) wait loaded.
    TLayerLoader(TQGS_SliceFile& AFile, std::vector<int32_t> AIndices, size_t AAhead, int64_t AAheadPoints)
        : FFile(AFile), FIndices(std::move(AIndices)), FAhead(std::max<size_t>(AAhead, 2)),
          FAheadPoints(AAheadPoints), FThread([this] { Run(); })
    {
    }
    ~TLayerLoader()
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FStop = true;
        }
        FLoaderWakes.notify_all();
        FThread.join();
    }
    TLayerLoader(const TLayerLoader&) = delete;
    TLayerLoader& operator=(const TLayerLoader&) = delete;

    // The next layer in order; raises its load failure.
    std::unique_ptr<TQGS_Slice> Take()
    {
        std::unique_lock<std::mutex> g(FLock);
        if (FReady.empty()) {
            // Woken for a few layers at once, not for each: every wake-up
            // costs about as much as writing a small layer.
            FTakerWaits = true;
            FTakerWakes.wait(g, [this] { return !FReady.empty() && (FReady.size() >= Batch || FLoaderDone); });
            FTakerWaits = false;
        }
        TLoaded l = std::move(FReady.front());
        FReady.pop_front();
        FReadyPoints -= l.Points;
        const bool wake = FLoaderWaits && FReady.size() <= FAhead / 2 && FReadyPoints <= FAheadPoints / 2;
        g.unlock();
        if (wake) {
            FLoaderWakes.notify_one();
        }
        if (l.Error) {
            std::rethrow_exception(l.Error);
        }
        return std::move(l.Slice);
    }
    void GiveBack(std::unique_ptr<TQGS_Slice> ASlice)
    {
        std::lock_guard<std::mutex> g(FLock);
        FUsed.push_back(std::move(ASlice));
    }

private:
    static constexpr size_t Batch = 4;

    struct TLoaded {
        std::unique_ptr<TQGS_Slice> Slice;
        std::exception_ptr Error;
        int64_t Points = 0;
    };

    void Run()
    {
        for (const int32_t index : FIndices) {
            std::vector<std::unique_ptr<TQGS_Slice>> used;
            {
                std::unique_lock<std::mutex> g(FLock);
                if (FReady.size() >= FAhead || FReadyPoints >= FAheadPoints) {
                    FLoaderWaits = true;
                    FLoaderWakes.wait(g, [this] {
                        return FStop || (FReady.size() <= FAhead / 2 && FReadyPoints <= FAheadPoints / 2);
                    });
                    FLoaderWaits = false;
                }
                if (FStop) {
                    return;
                }
                used.swap(FUsed);
            }
            used.clear();
            TLoaded l;
            try {
                l.Slice = std::make_unique<TQGS_Slice>();
                FFile.LoadLayer(index, *l.Slice, true, nullptr, nullptr);
                l.Points = l.Slice->GetPointCount();
            } catch (...) {
                l.Slice.reset();
                l.Error = std::current_exception();
            }
            const bool failed = l.Error != nullptr;
            if (!Hand(std::move(l), failed) || failed) {
                return;
            }
        }
        Hand(TLoaded{}, true);
    }

    // Queues ALoaded (nothing when ALast and it holds no slice and no
    // error) and wakes the taker when it waits and enough is there; ALast
    // marks the end of the loading. False once the loader is to stop.
    bool Hand(TLoaded ALoaded, bool ALast)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> g(FLock);
            if (ALoaded.Slice || ALoaded.Error) {
                FReadyPoints += ALoaded.Points;
                FReady.push_back(std::move(ALoaded));
            }
            if (ALast) {
                FLoaderDone = true;
            }
            wake = FTakerWaits && !FReady.empty() && (FReady.size() >= Batch || FLoaderDone);
        }
        if (wake) {
            FTakerWakes.notify_one();
        }
        std::lock_guard<std::mutex> g(FLock);
        return !FStop;
    }

    TQGS_SliceFile& FFile;
    const std::vector<int32_t> FIndices;
    const size_t FAhead;
    const int64_t FAheadPoints;
    std::mutex FLock;
    std::condition_variable FTakerWakes;
    std::condition_variable FLoaderWakes;
    std::deque<TLoaded> FReady;
    int64_t FReadyPoints = 0;
    std::vector<std::unique_ptr<TQGS_Slice>> FUsed;
    bool FTakerWaits = false;
    bool FLoaderWaits = false;
    bool FLoaderDone = false;
    bool FStop = false;
    std::thread FThread; // last: starts once the rest is set up
};

} // namespace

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
        auto heightOf = [this](int32_t I) { return static_cast<float>(I) * FLayerThickness + FStartZ; };
        // Every report waits for the main thread, which costs about as much
        // as writing a layer: the first layer and then one report each 50 ms
        // show the same progress as one per layer.
        using TClock = std::chrono::steady_clock;
        TClock::time_point shownAt{};
        auto report = [&](int32_t I) {
            const TClock::time_point now = TClock::now();
            if (I == 0 || now - shownAt >= std::chrono::milliseconds(50)) {
                shownAt = now;
                ReportProgress(static_cast<int32_t>(static_cast<int64_t>(I) * 100 / count),
                               FormatLanguageText(layerText, I + 1, count));
            }
        };
        std::unique_ptr<TLayerLoader> loader;
        if (count > 0 && FExporter->AcceptsLoadedLayers()) {
            std::vector<int32_t> indices(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                indices[static_cast<size_t>(i)] = FLayerMap->FindLayer(heightOf(i));
            // Up to 16 layers or about 4 million points (32 MB) ahead.
            loader = std::make_unique<TLayerLoader>(*FSliceFile, std::move(indices), 16, int64_t{4} << 20);
        }
        for (int32_t i = 0; i < count; ++i) {
            const float z = heightOf(i);
            report(i);
            if (loader) {
                std::unique_ptr<TQGS_Slice> slice = loader->Take();
                FExporter->ExportSlice(*slice, z);
                loader->GiveBack(std::move(slice));
            } else {
                FExporter->ExportLayer(*FSliceFile, FLayerMap->FindLayer(z), z);
            }
            if (Terminated()) {
                break;
            }
        }
        loader.reset();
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
