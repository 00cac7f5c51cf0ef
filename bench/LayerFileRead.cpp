// Opening and loading every layer of generated 100 MB SLM, CLF and CLS files
// from disk (the SLM checksum included), beside zlib's crc32 over the same
// bytes in memory: no other program here reads these formats, and the
// checksum is the floor of the SLM opening. Goals: SLM within 3x, CLF
// within 8x and CLS within 20x of the crc32 time of its file.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "slice/formats/Unit_QGS_CLFFile.h"
#include "slice/formats/Unit_QGS_CLSFile.h"
#include "slice/formats/Unit_QGS_SLMFile.h"
#include "tests/slice/formats/CLSFixtures.h"
#include "tests/slice/formats/LayerFileFixtures.h"

namespace {

// Each layer has 20 * 400 = 8000 ring points and 2000 hatch lines of two points, together 12000
// points; at eight bytes a point, 1000 layers come to 96 MB.
constexpr int Layers = 1000;
constexpr int PolygonsPerLayer = 20;
constexpr int PointsPerPolygon = 400;
constexpr int HatchesPerLayer = 2000;

// Circles stand on a grid five wide with a pitch of 10, so polygon 7 is centred at (20, 10). The
// radius grows with the layer from 4 to 4.999, which keeps neighbours apart and makes every layer
// differ. The first point is not repeated at the end.
lffixture::TPoints Ring(int Layer, int Polygon, int Points)
{
    lffixture::TPoints r;
    const float cx = 10.0f * static_cast<float>(Polygon % 5);
    const float cy = 10.0f * static_cast<float>(Polygon / 5);
    for (int i = 0; i < Points; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(Points);
        const float rad = 4.0f + 0.001f * static_cast<float>(Layer);
        r.push_back({cx + rad * std::cos(a), cy + rad * std::sin(a)});
    }
    return r;
}

// Owns the file on disk: destroying an object deletes the file of that name, so the benchmarks
// take it by reference. Bytes keeps the same content in memory for the crc32 runs.
struct TFile {
    std::string Name;
    std::vector<uint8_t> Bytes;
    ~TFile() { std::remove(Name.c_str()); }
};

// The process id keeps simultaneous runs from overwriting each other's files, and the extension
// separates the three formats.
std::string TempName(const char* Ext)
{
    return "/tmp/qv_bench_layerfile_" + std::to_string(::getpid()) + Ext;
}

void Save(TFile& F)
{
    TFileStream w(F.Name, fmCreate);
    w.WriteBuffer(F.Bytes.data(), static_cast<int64_t>(F.Bytes.size()));
}

// The static is built on the first call and reused by every later benchmark, so a format that is
// filtered out is never generated. Its file stays on disk until the static is destroyed at program
// exit.
TFile& SLM()
{
    static TFile f = [] {
        std::vector<lffixture::TSLMLayer> layers(Layers);
        for (int l = 0; l < Layers; ++l) {
            layers[l].Height = 30 * (l + 1);
            for (int p = 0; p < PolygonsPerLayer; ++p) {
                layers[l].Polygons.push_back(Ring(l, p, PointsPerPolygon));
            }
            lffixture::TPoints h;
            // Every two points form one hatch line, 50 long and 0.02 above the previous one.
            for (int i = 0; i < HatchesPerLayer; ++i) {
                h.push_back({0.0f, 0.02f * i});
                h.push_back({50.0f, 0.02f * i});
            }
            layers[l].Hatches.push_back(h);
        }
        TFile r{TempName(".slm"), lffixture::WriteSLM(layers)};
        Save(r);
        return r;
    }();
    return f;
}

TFile& CLF()
{
    static TFile f = [] {
        std::vector<lffixture::TCLFLayer> layers(Layers);
        for (int l = 0; l < Layers; ++l) {
            layers[l].Z = 0.03f * static_cast<float>(l + 1);
            for (int p = 0; p < PolygonsPerLayer; ++p) {
                layers[l].Polygons.push_back({0, Ring(l, p, PointsPerPolygon)});
            }
            // The hatch lines go in as one more polygon, marked 2 where the rings have 0, so a
            // layer holds 21 polygons and the last has 4000 points.
            lffixture::TCLFPolygon h{2, {}};
            for (int i = 0; i < HatchesPerLayer; ++i) {
                h.Points.push_back({0.0f, 0.02f * i});
                h.Points.push_back({50.0f, 0.02f * i});
            }
            layers[l].Polygons.push_back(h);
        }
        TFile r{TempName(".clf"), lffixture::WriteCLF(layers)};
        Save(r);
        return r;
    }();
    return f;
}

TFile& CLS()
{
    static TFile f = [] {
        clsfixture::TCLSBytes b(clsfixture::Header3);
        // About as many points per layer as the layer files hold.
        const int borders = PolygonsPerLayer + 2 * HatchesPerLayer / PointsPerPolygon;
        for (int l = 0; l < Layers; ++l) {
            // Heights use the same factor of 10000 as the coordinates below: a layer step of 0.03
            // becomes 300.
            b.Layer(300 * (l + 1));
            // borders is 20 + 2 * 2000 / 400 = 30, and 30 * 400 gives the same 12000 points per
            // layer, here all as outlines.
            b.Key("NEW_BORDER").Int(borders);
            for (int p = 0; p < borders; ++p) {
                b.Int(PointsPerPolygon);
                for (const auto& [x, y] : Ring(l, p, PointsPerPolygon)) {
                    b.Int(static_cast<int32_t>(x * 10000)).Int(static_cast<int32_t>(y * 10000));
                }
            }
        }
        TFile r{TempName(".cls"), std::move(b.Bytes)};
        Save(r);
        return r;
    }();
    return f;
}

// A new reader per pass and a new slice per layer put opening, allocation and freeing inside the
// measured time. items adds up over all passes and is divided by their number at the end, so the
// counter shows one pass.
template <class TReader>
void OpenAndLoadAll(benchmark::State& State, TFile& F)
{
    int64_t items = 0;
    for (auto _ : State) {
        auto r = TReader::CreateFromFile(F.Name);
        for (int32_t i = 0; i < r->GetLayerCount(); ++i) {
            TQGS_Slice s;
            r->LoadLayer(i, s, false, nullptr, nullptr);
            items += s.GetPointCount() + s.GetHatchCount();
            benchmark::DoNotOptimize(s.GetPointCount());
        }
    }
    // Based on the file size, as in Crc32Of, so the two throughputs of one file compare directly.
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(F.Bytes.size()));
    State.counters["points+hatches"] = static_cast<double>(items) / static_cast<double>(State.iterations());
}

// Opening alone: for SLM the checksum and the box scan of every layer.
template <class TReader>
void OpenOnly(benchmark::State& State, TFile& F)
{
    for (auto _ : State) {
        auto r = TReader::CreateFromFile(F.Name);
        benchmark::DoNotOptimize(r->GetLayerCount());
    }
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(F.Bytes.size()));
}

// Works on the bytes in memory, so no file access is in this baseline.
void Crc32Of(benchmark::State& State, TFile& F)
{
    for (auto _ : State) {
        benchmark::DoNotOptimize(crc32(0L, F.Bytes.data(), static_cast<uInt>(F.Bytes.size())));
    }
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(F.Bytes.size()));
}

// The file accessor is evaluated as an argument, before the timed loop starts, so generating and
// saving the data is not measured.
void SLMOpenAndLoadAll(benchmark::State& State) { OpenAndLoadAll<TQGS_SLMFile>(State, SLM()); }
void SLMCrc32(benchmark::State& State) { Crc32Of(State, SLM()); }
void SLMOpen(benchmark::State& State) { OpenOnly<TQGS_SLMFile>(State, SLM()); }
void CLFOpenAndLoadAll(benchmark::State& State) { OpenAndLoadAll<TQGS_CLFFile>(State, CLF()); }
void CLFCrc32(benchmark::State& State) { Crc32Of(State, CLF()); }
void CLSOpenAndLoadAll(benchmark::State& State) { OpenAndLoadAll<TQGS_CLSFile>(State, CLS()); }
void CLSCrc32(benchmark::State& State) { Crc32Of(State, CLS()); }

} // namespace

// Benchmarks run in the order of registration by default, so each format's crc32 baseline is
// printed ahead of its readers.
BENCHMARK(SLMCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(SLMOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(SLMOpenAndLoadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(CLFCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(CLFOpenAndLoadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(CLSCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK(CLSOpenAndLoadAll)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
