// Reading slice files: open plus every LoadLayer of generated files of
// about 200 MB (USF, SLI and binary CLI, written by our writers) and an
// ASCII CLI file of about 50 MB, each beside a plain read of the same file
// in 64 KiB blocks, in one run. Rates are MB of file per second; the goal
// is 1/8 of the plain rate for the binary formats and 1/30 for ASCII CLI.
// Times are wall-clock: the binary CLI scan sums its layers on worker
// threads. "bytes_per_point" is the memory a loaded layer takes per point (its
// slice's blocks) plus the reader's fixed buffers spread over the layer.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "slice/formats/Unit_QGS_SliceExporter_CLI.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_USFFile.h"

namespace {

// A layer holds 20 x 1000 contour points plus 100 hatches of two ends each, so 20,200 points;
// LayerPoints uses the same sum to size the files.
constexpr int32_t ContoursPerLayer = 20;
constexpr int32_t PointsPerContour = 1000;

// Layers of concentric rings (20 of 1000 points) and a few hatches.
class TRingsFile : public TQGS_SliceFile {
public:
    explicit TRingsFile(int32_t ACount) : TQGS_SliceFile(nullptr, false, nullptr), Count(ACount) {}
    int32_t GetLayerCount() override { return Count; }
    // The largest ring has radius 5 + 19 + 0.099 = 24.099 about (30, 30), so x and y stay between
    // 5.9 and 54.1, inside the 60 x 60 box. The hatches lie inside it too.
    void GetOutbox(TOutbox& Box) override { Box = TOutbox{{0, 0, 0, 0}, {60, 60, GetLayerZ(Count - 1), 0}}; }
    // Appends to the slice it is given and ignores the flag, the position and the state. The index
    // is not checked against Count, which ASCIIFile relies on.
    void LoadLayer(int32_t AIndex, TQGS_Slice& ASlice, bool, const TQGS_Position*, TQGS_CalculationState*) override
    {
        for (int32_t c = 0; c < ContoursPerLayer; ++c) {
            PQGS_SliceContour k = ASlice.AddContour();
            // The radius grows by 0.001 per layer and starts again after 100 layers, so
            // neighbouring layers differ. The shift stays under 0.1, far less than the spacing of
            // 1 between rings, so they never touch.
            const float r = 5.0f + static_cast<float>(c) + 0.001f * static_cast<float>(AIndex % 100);
            for (int32_t i = 0; i < PointsPerContour; ++i) {
                // Dividing by the full point count leaves the last point one step short of the
                // first, so the start point is not repeated.
                const float a = 6.2831853f * static_cast<float>(i) / PointsPerContour;
                ASlice.AddContourPoint(k, nullptr, 30.0f + r * std::cos(a), 30.0f + r * std::sin(a));
            }
        }
        for (int32_t h = 0; h < 100; ++h)
            ASlice.AddHatch(nullptr, 10, 10 + 0.1f * h, 50, 10 + 0.1f * h);
    }
    float GetLayerZ(int32_t AIndex) override { return 0.05f * static_cast<float>(AIndex + 1); }
    int32_t GetTypeNumber() const override { return 0; }
    int32_t Count;
};

std::string Folder()
{
    // The static makes one folder per process, and every later call returns the same name. mkdtemp
    // replaces the X's in place, so it needs the writable copy in t.
    static const std::string f = [] {
        std::string t = (std::filesystem::temp_directory_path() / "qv_bench_slices_XXXXXX").string();
        return std::string(::mkdtemp(t.data()));
    }();
    return f;
}

// Bytes of one layer of rings in each format.
constexpr double LayerPoints = ContoursPerLayer * PointsPerContour + 200;

// Writes the file on the first call and returns its path on later ones, as a benchmark function
// may be entered several times while the library settles its iteration count. BytesPerPoint only
// sets the number of layers; the writer never sees it.
template <typename W>
std::string Written(const char* Name, double BytesPerPoint, float Units)
{
    const std::string path = Folder() + "/" + Name;
    if (std::filesystem::exists(path)) return path;
    // At 8 bytes a point this gives 200e6 / 161,600 = 1237 layers, at 4 bytes 2475.
    const auto layers = static_cast<int32_t>(200e6 / (LayerPoints * BytesPerPoint));
    TRingsFile source(layers);
    // Declared before the writer, which gets its address, so that the stream outlives it.
    TFileStream out(path, fmCreate);
    W w(&out, false, layers, Units);
    for (int32_t i = 0; i < layers; ++i)
        w.ExportLayer(source, i, source.GetLayerZ(i));
    w.FinishExport(nullptr);
    return path;
}

std::string ASCIIFile()
{
    const std::string path = Folder() + "/rings_ascii.cli";
    if (std::filesystem::exists(path)) return path;
    // A count of 1 is enough although the loop below goes further, since LoadLayer and GetLayerZ
    // do not look at it.
    TRingsFile source(1);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs("$$HEADERSTART\n$$ASCII\n$$UNITS/0.001\n$$HEADEREND\n$$GEOMETRYSTART\n", f);
    int64_t written = 0;
    // Stops after the layer that passes 50 MB, so the last layer is whole. At some 20 bytes a
    // point a layer takes about 400 kB, which makes roughly 125 layers.
    for (int32_t i = 0; written < 50'000'000; ++i) {
        TQGS_Slice s;
        source.LoadLayer(i, s, false, nullptr, nullptr);
        // Heights are in units of 0.001 as the header says: layer 0 is written as 50, which is the
        // 0.05 of GetLayerZ(0).
        std::string t = "$$LAYER/" + IntToStr(50 * (i + 1)) + "\n";
        // Only the contours are written; the hatches of the source are left out, so an ASCII layer
        // has 20,000 points.
        for (int32_t c = 0; c < s.GetContourCount(); ++c) {
            const TQGS_SliceContour* k = s.GetContour(c);
            t += "$$POLYLINE/1,1," + IntToStr(k->PointCount);
            for (int32_t j = 0; j < k->PointCount; ++j) {
                const TQGS_SlicePoint& p = *s.GetContourPoint(k, j);
                t += "," + FloatToStrF(p.x * 1000.0, ffFixed, 15, 3) + "," + FloatToStrF(p.y * 1000.0, ffFixed, 15, 3);
            }
            t += "\n";
        }
        std::fputs(t.c_str(), f);
        written += static_cast<int64_t>(t.size());
    }
    std::fputs("$$GEOMETRYEND\n", f);
    std::fclose(f);
    return path;
}

void PlainRead(benchmark::State& State, const std::string& Path)
{
    std::vector<char> buf(65536);
    int64_t bytes = 0;
    for (auto _ : State) {
        const int fd = ::open(Path.c_str(), O_RDONLY);
        ssize_t n;
        uint64_t sum = 0;
        // read returns 0 at the end of the file and -1 on an error; either ends the loop.
        while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
            // Using one byte of each block keeps the buffer's contents in use at next to no cost
            // beside the read.
            sum += static_cast<unsigned char>(buf[0]);
            bytes += n;
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
    State.SetBytesProcessed(bytes);
}

// Open takes the path and returns the file object. It is called inside the timed loop, so each
// iteration pays for opening, loading and destroying everything.
template <typename F>
void OpenAndLoadAll(benchmark::State& State, const std::string& Path, F&& Open)
{
    const auto size = static_cast<int64_t>(std::filesystem::file_size(Path));
    int64_t points = 0;
    double perPoint = 0;
    for (auto _ : State) {
        std::unique_ptr<TQGS_SliceFile> f = Open(Path);
        const int32_t n = f->GetLayerCount();
        for (int32_t i = 0; i < n; ++i) {
            // A new slice for each layer, so allocating and freeing its blocks is part of the
            // time.
            TQGS_Slice s;
            f->LoadLayer(i, s, false, nullptr, nullptr);
            points += s.GetPointCount() + 2 * s.GetHatchCount();
            // One layer is enough for the memory figure, as all layers of a file have equal
            // counts.
            if (i == 0) {
                // Counts whole blocks, with their unfilled ends. The reader's buffer adds 65,536 /
                // 20,200, about 3.2 bytes a point.
                const double bytes = s.GetPointBlockCount() * TQGS_Slice::PointsPerBlock * sizeof(TQGS_SlicePoint) +
                                     s.GetContourBlockCount() * TQGS_Slice::ContoursPerBlock * sizeof(TQGS_SliceContour) +
                                     s.GetHatchBlockCount() * TQGS_Slice::HatchesPerBlock * sizeof(TQGS_SliceHatch) +
                                     65536.0 /* the reader's buffer */;
                perPoint = bytes / (s.GetPointCount() + 2 * s.GetHatchCount());
            }
        }
    }
    State.SetBytesProcessed(size * static_cast<int64_t>(State.iterations()));
    State.counters["points"] = static_cast<double>(points) / static_cast<double>(State.iterations());
    State.counters["bytes_per_point"] = perPoint;
}

std::string USFPath() { return Written<TQGS_SliceExporter_USF>("rings.usf", 8, 0.001f); }
std::string SLIPath() { return Written<TQGS_SliceExporter_SLI>("rings.sli", 4, 0.002f); }
std::string CLIPath() { return Written<TQGS_SliceExporter_CLI>("rings.cli", 4, 0.002f); }

void USF_Plain(benchmark::State& S) { PlainRead(S, USFPath()); }
void USF_Read(benchmark::State& S)
{
    OpenAndLoadAll(S, USFPath(), [](const std::string& P) { return TQGS_USFFile::CreateFromFile(P); });
}
void SLI_Plain(benchmark::State& S) { PlainRead(S, SLIPath()); }
void SLI_Read(benchmark::State& S)
{
    OpenAndLoadAll(S, SLIPath(), [](const std::string& P) { return TQGS_SLIFile::CreateFromFile(P); });
}
void CLI_Plain(benchmark::State& S) { PlainRead(S, CLIPath()); }
void CLI_Read(benchmark::State& S)
{
    OpenAndLoadAll(S, CLIPath(), [](const std::string& P) { return TQGS_CLIFile::CreateFromFile(P, nullptr); });
}
// The open alone: the scan that builds the lookup table, records and box.
void CLI_Open(benchmark::State& S)
{
    // Fetched before the loop, so that writing the file is not timed.
    const std::string path = CLIPath();
    for (auto _ : S)
        benchmark::DoNotOptimize(TQGS_CLIFile::CreateFromFile(path, nullptr)->GetLayerCount());
    // Counts the full file size for each open, so the rate can be set beside CLI_Plain and
    // CLI_Read.
    S.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(path)) * S.iterations());
}
void ASCIICLI_Plain(benchmark::State& S) { PlainRead(S, ASCIIFile()); }
void ASCIICLI_Read(benchmark::State& S)
{
    OpenAndLoadAll(S, ASCIIFile(), [](const std::string& P) { return TQGS_CLIFile::CreateFromFile(P, nullptr); });
}

} // namespace

BENCHMARK(USF_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(USF_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SLI_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SLI_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CLI_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CLI_Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CLI_Open)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ASCIICLI_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ASCIICLI_Read)->Unit(benchmark::kMillisecond)->UseRealTime();

// Written out in place of BENCHMARK_MAIN so that the generated files can be deleted after the last
// benchmark.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(Folder());
    return 0;
}
