#include "slice/model/Unit_CalculationThread_NewSliceExport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile.h"

namespace {

// Loads the layers of a file in a given order on a thread of its own (or,
// given sources of the file, on one thread per source, each taking the
// next layer not yet taken), a few ahead of the one that takes them, each
// as ExportLayer loads it; with an encoder, the layers are also turned into
// their bytes, several layers at once: by each source's thread right after
// it loaded the layer, while the points are still in its core's cache, or,
// with the file's one thread, on helper threads. A failed load (or
// encoding) is handed over in its place and ends the loading, so the taker
// meets the failure at the layer where it happened. The taker gives each
// layer back when written: its slice is freed on the loading thread, so
// that its point blocks return to that thread's spares (a slice keeps them
// for its own thread) instead of every layer faulting fresh memory in.
class TLayerLoader {
public:
    using TEncode = std::function<size_t(const TQGS_Slice&, float, std::vector<char>&)>;

    struct TLayer {
        std::unique_ptr<TQGS_Slice> Slice; // until encoded
        std::exception_ptr Error;
        int64_t Points = 0;
        float Z = 0;
        bool Done = false; // loaded and, with an encoder, encoded
        std::vector<char> Bytes;
        size_t Length = 0;
    };

    // At most AAhead layers (and about AAheadPoints points) wait loaded.
    // AEncoders helpers encode only where there are no sources.
    TLayerLoader(TQGS_SliceFile& AFile, std::vector<std::unique_ptr<TQGS_SliceLayerSource>> ASources,
                 std::vector<int32_t> AIndices, std::vector<float> AZ, size_t AAhead, int64_t AAheadPoints,
                 TEncode AEncode, int32_t AEncoders)
        : FFile(AFile), FSources(std::move(ASources)), FIndices(std::move(AIndices)), FZ(std::move(AZ)),
          FAhead(std::max<size_t>(AAhead, 2)), FAheadPoints(AAheadPoints), FEncode(std::move(AEncode)),
          FEncodeOnLoaders(FEncode && !FSources.empty())
    {
        FLoadersLeft = std::max<int32_t>(static_cast<int32_t>(FSources.size()), 1);
        if (FSources.empty()) {
            FLoaders.emplace_back([this] { Run(nullptr); });
        }
        for (const std::unique_ptr<TQGS_SliceLayerSource>& source : FSources) {
            TQGS_SliceLayerSource* s = source.get();
            FLoaders.emplace_back([this, s] { Run(s); });
        }
        if (FEncode && !FEncodeOnLoaders) {
            for (int32_t k = 0; k < AEncoders; ++k)
                FEncoders.emplace_back([this] { RunEncoder(); });
        }
    }
    ~TLayerLoader()
    {
        {
            std::lock_guard<std::mutex> g(FLock);
            FStop = true;
        }
        FLoaderWakes.notify_all();
        FEncoderWakes.notify_all();
        for (std::thread& t : FLoaders)
            t.join();
        for (std::thread& t : FEncoders)
            t.join();
    }
    TLayerLoader(const TLayerLoader&) = delete;
    TLayerLoader& operator=(const TLayerLoader&) = delete;

    // The next layer in order; raises its failure.
    std::unique_ptr<TLayer> Take()
    {
        std::unique_lock<std::mutex> g(FLock);
        if (DoneAtFront() == 0) {
            // Woken for a few layers at once, not for each: every wake-up
            // costs about as much as writing a small layer.
            FTakerWaits = true;
            FTakerWakes.wait(g, [this] { return TakerMayGo(); });
            FTakerWaits = false;
        }
        std::unique_ptr<TLayer> l = std::move(FReady.front());
        FReady.pop_front();
        FReadyPoints -= l->Points;
        const bool wake = FLoadersWaiting > 0 && LoaderMayGo();
        g.unlock();
        if (wake) {
            FLoaderWakes.notify_all();
        }
        if (l->Error) {
            std::rethrow_exception(l->Error);
        }
        return l;
    }
    void GiveBack(std::unique_ptr<TLayer> ALayer)
    {
        std::lock_guard<std::mutex> g(FLock);
        if (ALayer->Slice) {
            FUsed.push_back(std::move(ALayer->Slice));
        }
        FBuffers.push_back(std::move(ALayer->Bytes));
    }

private:
    static constexpr size_t Batch = 8;
    // As many points as a thread keeps spare blocks for (2 MB).
    static constexpr int64_t RetiredPoints = int64_t{256} * 1024;

    size_t DoneAtFront() const
    {
        size_t n = 0;
        while (n < FReady.size() && FReady[n]->Done)
            ++n;
        return n;
    }
    bool LoaderFull() const { return FReady.size() >= FAhead || FReadyPoints >= FAheadPoints; }
    // While the loader waits for room, no batch waits to fill up: large
    // layers (a few of them reach the points allowed ahead) would else
    // leave the three waiting on each other.
    bool TakerMayGo() const
    {
        const size_t n = DoneAtFront();
        return n > 0 &&
               (n >= Batch || FLoadersWaiting > 0 || (FLoaderDone && n == FReady.size()) || FReady[n - 1]->Error);
    }
    // A sleeping encoder is woken for a few layers at once, too.
    bool EncoderMayGo() const
    {
        return FToEncode.size() >= Batch / 2 || ((FLoaderDone || FLoadersWaiting > 0) && !FToEncode.empty());
    }
    bool LoaderMayGo() const
    {
        return FStop || (FReady.size() <= FAhead / 2 && FReadyPoints <= FAheadPoints / 2);
    }

    // One loading thread: with a source, the layers through it, else
    // through the file.
    void Run(TQGS_SliceLayerSource* ASource)
    {
        // The thread's own: see Retire.
        std::deque<std::unique_ptr<TQGS_Slice>> retired;
        int64_t retiredPoints = 0;
        for (;;) {
            std::vector<std::unique_ptr<TQGS_Slice>> used;
            TLayer* l = nullptr;
            size_t i = 0;
            {
                std::unique_lock<std::mutex> g(FLock);
                if (!FStop && !FFailed && FNext < FIndices.size() && LoaderFull()) {
                    ++FLoadersWaiting;
                    // What was waiting for a full batch goes now.
                    if (FTakerWaits && TakerMayGo()) {
                        FTakerWakes.notify_one();
                    }
                    if (FEncodersWaiting > 0 && EncoderMayGo()) {
                        FEncoderWakes.notify_all();
                    }
                    FLoaderWakes.wait(g, [this] { return LoaderMayGo(); });
                    --FLoadersWaiting;
                }
                if (FStop || FFailed || FNext >= FIndices.size()) {
                    // The last one to leave tells the others the loading ended.
                    if (--FLoadersLeft == 0) {
                        FLoaderDone = true;
                        if (FTakerWaits && TakerMayGo()) {
                            FTakerWakes.notify_one();
                        }
                        if (FEncodersWaiting > 0 && EncoderMayGo()) {
                            FEncoderWakes.notify_all();
                        }
                    }
                    return;
                }
                i = FNext++;
                // Its place in the order is taken now; the others load the
                // next layers meanwhile.
                auto layer = std::make_unique<TLayer>();
                l = layer.get();
                l->Z = FZ[i];
                // The buffer written longest ago: its lines have mostly left
                // the core of the taker that read it last, and writing them
                // costs less.
                if (!FBuffers.empty()) {
                    l->Bytes = std::move(FBuffers.front());
                    FBuffers.pop_front();
                }
                FReady.push_back(std::move(layer));
                used.swap(FUsed);
            }
            Retire(used, retired, retiredPoints);
            std::unique_ptr<TQGS_Slice> slice;
            std::exception_ptr error;
            int64_t points = 0;
            try {
                slice = std::make_unique<TQGS_Slice>();
                if (ASource != nullptr) {
                    ASource->LoadLayer(FIndices[i], *slice, nullptr);
                } else {
                    FFile.LoadLayer(FIndices[i], *slice, true, nullptr, nullptr);
                }
                points = slice->GetPointCount();
                if (FEncodeOnLoaders) {
                    l->Length = FEncode(*slice, l->Z, l->Bytes);
                    // Its blocks go back to this thread's spares at once:
                    // no other core has read them.
                    slice.reset();
                    points = 0;
                }
            } catch (...) {
                slice.reset();
                error = std::current_exception();
            }
            bool wakeTaker = false;
            bool wakeEncoder = false;
            {
                std::lock_guard<std::mutex> g(FLock);
                l->Slice = std::move(slice);
                l->Error = error;
                l->Points = points;
                l->Done = error != nullptr || !FEncode || FEncodeOnLoaders;
                if (!l->Done) {
                    FToEncode.push_back(l);
                }
                FReadyPoints += points;
                if (error != nullptr) {
                    FFailed = true;
                }
                wakeEncoder = FEncodersWaiting > 0 && EncoderMayGo();
                wakeTaker = FTakerWaits && TakerMayGo();
            }
            if (wakeEncoder) {
                FEncoderWakes.notify_one();
            }
            if (wakeTaker) {
                FTakerWakes.notify_one();
            }
        }
    }

    // Frees given-back slices only once newer ones worth RetiredPoints
    // wait behind them. Their point blocks go back to this thread's spares
    // and the next layers are written into them: a block that another core
    // has just read costs each write to it a round trip to that core's
    // cache, while one that waited behind a few megabytes of newer layers
    // has mostly left it.
    static void Retire(std::vector<std::unique_ptr<TQGS_Slice>>& AUsed,
                       std::deque<std::unique_ptr<TQGS_Slice>>& ARetired, int64_t& ARetiredPoints)
    {
        for (std::unique_ptr<TQGS_Slice>& s : AUsed) {
            if (!s) {
                continue;
            }
            ARetiredPoints += s->GetPointCount();
            ARetired.push_back(std::move(s));
        }
        AUsed.clear();
        while (!ARetired.empty() && ARetiredPoints - ARetired.front()->GetPointCount() >= RetiredPoints) {
            ARetiredPoints -= ARetired.front()->GetPointCount();
            ARetired.pop_front();
        }
    }

    void RunEncoder()
    {
        std::unique_lock<std::mutex> g(FLock);
        for (;;) {
            if (FToEncode.empty()) {
                ++FEncodersWaiting;
                FEncoderWakes.wait(g, [this] { return FStop || EncoderMayGo(); });
                --FEncodersWaiting;
            }
            if (FStop) {
                return;
            }
            TLayer* l = FToEncode.front();
            FToEncode.pop_front();
            g.unlock();
            try {
                l->Length = FEncode(*l->Slice, l->Z, l->Bytes);
            } catch (...) {
                l->Error = std::current_exception();
            }
            g.lock();
            FUsed.push_back(std::move(l->Slice));
            l->Done = true;
            if (FTakerWaits && TakerMayGo()) {
                FTakerWakes.notify_one();
            }
        }
    }

    TQGS_SliceFile& FFile;
    const std::vector<std::unique_ptr<TQGS_SliceLayerSource>> FSources;
    const std::vector<int32_t> FIndices;
    const std::vector<float> FZ;
    const size_t FAhead;
    const int64_t FAheadPoints;
    const TEncode FEncode;
    const bool FEncodeOnLoaders;
    std::mutex FLock;
    std::condition_variable FTakerWakes;
    std::condition_variable FLoaderWakes;
    std::condition_variable FEncoderWakes;
    std::deque<std::unique_ptr<TLayer>> FReady;
    std::deque<TLayer*> FToEncode;
    int64_t FReadyPoints = 0;
    std::vector<std::unique_ptr<TQGS_Slice>> FUsed;
    std::deque<std::vector<char>> FBuffers;
    size_t FNext = 0; // the next layer no loader has taken
    int32_t FLoadersLeft = 0;
    int32_t FLoadersWaiting = 0;
    int32_t FEncodersWaiting = 0;
    bool FTakerWaits = false;
    bool FFailed = false;
    bool FLoaderDone = false; // every loader has returned
    bool FStop = false;
    std::vector<std::thread> FLoaders;
    std::vector<std::thread> FEncoders;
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
        const bool apart = FExporter->AcceptsLoadedLayers() && FExporter->EncodesLayersApart();
        if (count > 0 && FExporter->AcceptsLoadedLayers()) {
            std::vector<int32_t> indices(static_cast<size_t>(count));
            std::vector<float> heights(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                heights[static_cast<size_t>(i)] = heightOf(i);
                indices[static_cast<size_t>(i)] = FLayerMap->FindLayer(heightOf(i));
            }
            TLayerLoader::TEncode encode;
            if (apart) {
                const TQGS_SliceExporter* e = FExporter;
                encode = [e](const TQGS_Slice& S, float Z, std::vector<char>& B) { return e->EncodeSlice(S, Z, B); };
            }
            // Two loaders where the file has sources for them, loading
            // being the longest stage of every export; where the writer
            // encodes apart, as many more as it asks helpers for, each
            // encoding what it loaded.
            const int32_t encoders = std::clamp<int32_t>(FExporter->GetEncoderCount(), 1, 8);
            const int32_t loaders = apart ? 2 + encoders : 2;
            std::vector<std::unique_ptr<TQGS_SliceLayerSource>> sources;
            for (int32_t k = 0; k < loaders; ++k) {
                std::unique_ptr<TQGS_SliceLayerSource> s = FSliceFile->OpenLayerSource();
                if (!s) {
                    sources.clear();
                    break;
                }
                sources.push_back(std::move(s));
            }
            // Up to 32 layers or about 4 million points (32 MB) ahead; the
            // writer's helpers encode where it lets them.
            loader = std::make_unique<TLayerLoader>(*FSliceFile, std::move(sources), std::move(indices),
                                                    std::move(heights), 32, int64_t{4} << 20, std::move(encode),
                                                    encoders);
        }
        for (int32_t i = 0; i < count; ++i) {
            const float z = heightOf(i);
            report(i);
            if (loader) {
                std::unique_ptr<TLayerLoader::TLayer> layer = loader->Take();
                if (apart) {
                    FExporter->ExportEncodedBlock(layer->Bytes, layer->Length, z);
                } else {
                    FExporter->ExportSlice(*layer->Slice, z);
                }
                loader->GiveBack(std::move(layer));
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
