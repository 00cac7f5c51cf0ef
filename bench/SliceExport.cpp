// Exporting 1,000 layers of a preparation of two real CLI slice files (one
// moved beside the other) to each of the five output formats, beside loading
// the same 1,000 layers from the two members alone, in one run. Each export
// goes the program's own way: the export thread (which loads the layers on
// a thread of its own), the writer, a write-behind stream and a safe file
// in the temporary folder, which the page cache takes. The file is not
// committed, so the figures leave out the disk's flush; the committed SSL
// export shows it. Every figure is wall-clock time (an export runs the
// export thread, the write-behind thread and the loading threads, as the
// CLI members can be read by several at once: two, and one more for each
// encoder the writer asks for, each encoding the layers it loaded, so four
// for SLI, CLI and SLC and five for USF and SSL; the CPU column adds up the
// whole process's), and the goal is each export at most twice the load,
// which stays the members' own LoadLayer on one thread.
// Counters: layers per second and MB of output per second.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/containers/Unit_SafeFileWriter.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_WriteBehindStream.h"
#include "slice/formats/Unit_QGS_SLCFile.h"
#include "slice/formats/Unit_QGS_SSLFile.h"
#include "slice/formats/Unit_QGS_SliceExporter_CLI.h"
#include "slice/model/Unit_CalculationThread_NewSliceExport.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_LayerMap.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_SafeSliceExporter.h"
#include "slice/model/Unit_QGS_SliceFile_ExportPreparation.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_USFFile.h"

namespace {

constexpr int32_t Layers = 1000;

struct TSetup {
    std::unique_ptr<TQGS_SliceFileList> List;
    std::unique_ptr<TQGS_SliceFile_ExportPreparation> Prep;
    float StartZ = 0;
    float Thickness = 0;
    bool Ok = false;
};

TSetup& Setup()
{
    static TSetup s = [] {
        TSetup r;
        const std::filesystem::path dir = std::filesystem::path(QV_SHARED_DATA_DIR) / "slices" / "cli";
        if (!std::filesystem::is_directory(dir)) return r;
        auto a = TQGS_CLIFile::CreateFromFile((dir / "s_MiniCooper_ex.cli").string(), nullptr);
        auto b = TQGS_CLIFile::CreateFromFile((dir / "s_Henry_sup_2_ex.cli").string(), nullptr);
        TOutbox ba, bb;
        a->GetOutbox(ba);
        b->GetOutbox(bb);
        r.List = std::make_unique<TQGS_SliceFileList>();
        TQGS_SliceFileListEntry* ea = r.List->AddEntry(GlobalSliceManager().AddSliceFile(std::move(a)), "a", nullptr);
        TQGS_SliceFileListEntry* eb = r.List->AddEntry(GlobalSliceManager().AddSliceFile(std::move(b)), "b", nullptr);
        ea->SourceId = 1;
        eb->SourceId = 2;
        // Both at x, y >= 0 (the 16-bit formats need it), side by side.
        ea->Position.SetOffset(-ba.Min.x, -ba.Min.y);
        eb->Position.SetOffset(ba.Max.x - ba.Min.x + 10 - bb.Min.x, -bb.Min.y);
        r.Prep = TQGS_SliceFile_ExportPreparation::CreateFromList(*r.List);
        TOutbox box;
        r.Prep->GetOutbox(box);
        r.StartZ = box.Min.z;
        r.Thickness = (box.Max.z - box.Min.z) / Layers;
        r.Ok = r.Thickness > 0;
        return r;
    }();
    return s;
}

float HeightOf(const TSetup& S, int32_t I)
{
    return static_cast<float>(I) * S.Thickness + S.StartZ;
}

void Rates(benchmark::State& State, int64_t Bytes)
{
    State.counters["layers_per_s"] =
        benchmark::Counter(static_cast<double>(Layers), benchmark::Counter::kIsIterationInvariantRate);
    State.counters["MB_per_s"] =
        benchmark::Counter(static_cast<double>(Bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The same layers straight from the members: what every export has to do
// before it writes anything.
void BM_LoadMembers(benchmark::State& State)
{
    TSetup& s = Setup();
    if (!s.Ok) {
        State.SkipWithError("no shared slice data");
        return;
    }
    TQGS_SliceFileList& members = s.Prep->GetMembers();
    int64_t points = 0;
    for (auto _ : State) {
        points = 0;
        for (int32_t i = 0; i < Layers; ++i) {
            const float z = HeightOf(s, i);
            TQGS_Slice slice;
            for (int32_t m = 0; m < members.GetCount(); ++m) {
                TQGS_SliceFileListEntry* e = members.GetEntry(m);
                TQGS_LayerMap& map = e->GetLayerMap();
                const int32_t li = map.FindLayer(z - e->Position.ZOffset);
                if (li < 0 || li >= map.GetCount()) continue;
                e->GetManagerEntry()->GetSliceFile()->LoadLayer(li, slice, true, &e->Position, nullptr);
            }
            points += slice.GetPointCount();
        }
        benchmark::DoNotOptimize(points);
    }
    State.counters["points"] = static_cast<double>(points);
    Rates(State, 0);
}

using TMake = std::function<std::unique_ptr<TQGS_SliceExporter>(TStream&, TSetup&)>;

// What the export dialog's exporter does up to its commit: the writer on a
// write-behind stream in front of a safe file, every byte in the file when
// FinishExport returns. It hands on all the writer says it can do, as the
// dialog's exporter does, so writers that encode layers apart do so here. The file is deleted with the exporter.
class TUncommittedExporter : public TQGS_SliceExporter {
public:
    TUncommittedExporter(const std::string& AName, const TMake& AMake, TSetup& ASetup)
        : File(AName), Behind(File), Writer(AMake(Behind, ASetup))
    {
    }
    int32_t GetFormatNumber() const override { return Writer->GetFormatNumber(); }
    int32_t GetLayerCount() const override { return Writer->GetLayerCount(); }
    void ExportLayer(TQGS_SliceFile& F, int32_t I, float Z) override { Writer->ExportLayer(F, I, Z); }
    bool AcceptsLoadedLayers() const override { return Writer->AcceptsLoadedLayers(); }
    void ExportSlice(const TQGS_Slice& S, float Z) override { Writer->ExportSlice(S, Z); }
    // The writers that encode layers on helper threads do so here too, as
    // behind the dialog's exporter.
    bool EncodesLayersApart() const override { return Writer->EncodesLayersApart(); }
    int32_t GetEncoderCount() const override { return Writer->GetEncoderCount(); }
    size_t EncodeSlice(const TQGS_Slice& S, float Z, std::vector<char>& B) const override
    {
        return Writer->EncodeSlice(S, Z, B);
    }
    void ExportEncoded(const char* B, size_t N, float Z) override { Writer->ExportEncoded(B, N, Z); }
    void ExportEncodedBlock(std::vector<char>& B, size_t N, float Z) override { Writer->ExportEncodedBlock(B, N, Z); }
    void FinishExport(TProgressHandler* P) override
    {
        Writer->FinishExport(P);
        Behind.Flush();
        Bytes = File.GetSize();
    }
    TSafeFileStream File;
    TWriteBehindStream Behind;
    std::unique_ptr<TQGS_SliceExporter> Writer;
    int64_t Bytes = 0;
};

// Runs the export thread over the preparation, this thread serving its
// hand-overs as the main thread would.
void RunExportThread(TSetup& S, TQGS_SliceExporter& E)
{
    THeadlessMainThreadDispatcher d;
    TCalculationThread_NewSliceExport t(&E, S.Prep.get(), S.StartZ, S.Thickness, &d);
    std::atomic<bool> finished{false};
    TCalculationThreadFinishResult result = frUnknown;
    t.Run({}, [&](TCalculationThreadFinishResult R) {
        result = R;
        finished = true;
    });
    while (!finished)
        d.WaitAndProcess(std::chrono::milliseconds(20));
    t.WaitFor();
    if (result != frSuccess) {
        std::fprintf(stderr, "export failed: %s\n", t.ResultMessage().c_str());
        std::abort();
    }
}

std::string OutputName(const char* Format)
{
    return (std::filesystem::temp_directory_path() / (std::string("qv_bench_sliceexport.") + Format)).string();
}

// QV_BENCH_KEEP_OUTPUT=1 keeps each format's file in the temporary folder
// (one more export, committed, after the timed ones), so a changed writer
// can be compared byte for byte with the former one.
void Export(benchmark::State& State, const char* Format, const TMake& Make)
{
    TSetup& s = Setup();
    if (!s.Ok) {
        State.SkipWithError("no shared slice data");
        return;
    }
    int64_t bytes = 0;
    const std::string name = OutputName(Format);
    for (auto _ : State) {
        TUncommittedExporter e(name, Make, s);
        RunExportThread(s, e);
        bytes = e.Bytes;
        State.PauseTiming();
        e.File.Discard();
        State.ResumeTiming();
    }
    if (std::getenv("QV_BENCH_KEEP_OUTPUT") != nullptr) {
        TQGS_SafeSliceExporter e(std::make_unique<TSafeFileStream>(name),
                                 [&](TStream* S) { return Make(*S, s); });
        RunExportThread(s, e);
    }
    State.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    Rates(State, bytes);
}

std::unique_ptr<TQGS_SliceExporter> MakeSSL(TStream& S, TSetup& T)
{
    return std::make_unique<TQGS_SliceExporter_SSL>(&S, false, Layers, T.Thickness, 20);
}

void BM_ExportSLI(benchmark::State& State)
{
    Export(State, "sli", [](TStream& S, TSetup&) { return std::make_unique<TQGS_SliceExporter_SLI>(&S, false, Layers, 0.01f); });
}
void BM_ExportCLI(benchmark::State& State)
{
    Export(State, "cli", [](TStream& S, TSetup&) { return std::make_unique<TQGS_SliceExporter_CLI>(&S, false, Layers, 0.01f); });
}
void BM_ExportUSF(benchmark::State& State)
{
    Export(State, "usf",
           [](TStream& S, TSetup&) { return std::make_unique<TQGS_SliceExporter_USF>(&S, false, Layers, 0.001f); });
}
void BM_ExportSLC(benchmark::State& State)
{
    Export(State, "slc", [](TStream& S, TSetup& T) {
        return std::make_unique<TQGS_SliceExporter_SLC>(&S, false, Layers, T.Thickness, true, 1);
    });
}
void BM_ExportSSL(benchmark::State& State)
{
    Export(State, "ssl", MakeSSL);
}

// The whole way of the dialog's exporter, commit included: the flush of
// the file to the disk and the rename over the previous export.
void BM_ExportSSLCommitted(benchmark::State& State)
{
    TSetup& s = Setup();
    if (!s.Ok) {
        State.SkipWithError("no shared slice data");
        return;
    }
    const std::string name = OutputName("committed.ssl");
    for (auto _ : State) {
        TQGS_SafeSliceExporter e(std::make_unique<TSafeFileStream>(name), [&](TStream* S) { return MakeSSL(*S, s); });
        RunExportThread(s, e);
    }
    const int64_t bytes = static_cast<int64_t>(std::filesystem::file_size(name));
    std::filesystem::remove(name);
    State.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
    Rates(State, bytes);
}

} // namespace

// Wall-clock time for all, the rates too; the CPU column adds up every
// thread of the process.
BENCHMARK(BM_LoadMembers)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ExportSLI)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ExportCLI)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ExportUSF)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ExportSLC)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ExportSSL)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ExportSSLCommitted)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

BENCHMARK_MAIN();
