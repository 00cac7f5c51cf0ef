// Layer maps of 10,000 and 100,000 heights: building from a slice file at z
// scale 1 and 2, then FindLayer and GetZ of every layer, beside std::map on
// the same keys (insert, and lower_bound for every look-up). Every step must
// stay near std::map, and ten times the layers near ten times the time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "slice/model/Unit_QGS_LayerMap.h"
#include "slice/model/Unit_QGS_SliceFile.h"

namespace {

// Runs a synthetic stack of evenly spaced heights through the layer map and through std::map
// filled with the same keys. The stack computes each height on request, so no file parsing enters
// the figures. Build benchmarks make a fresh map in each iteration, while look-up benchmarks build
// one map before the timed loop and then sweep the heights upwards. Sums and counts go to
// DoNotOptimize, or the compiler could drop the work as unused.
constexpr float Step = 0.05f;

// Layers every 0.05 mm; nothing in the stream.
class TStackFile : public TQGS_SliceFile {
public:
    explicit TStackFile(int32_t ACount) : TQGS_SliceFile(nullptr, false, nullptr), Count(ACount) {}
    int32_t GetLayerCount() override { return Count; }
    void GetOutbox(TOutbox& Box) override
    {
        Box = TOutbox{{0, 0, 0, 0}, {1, 1, GetLayerZ(Count - 1), 0}};
    }
    void LoadLayer(int32_t, TQGS_Slice&, bool, const TQGS_Position*, TQGS_CalculationState*) override {}
    // Multiplying the index keeps rounding errors from piling up, as they would by adding Step
    // 100,000 times, and the same index gives the same float at build and at look-up.
    float GetLayerZ(int32_t AIndex) override { return static_cast<float>(AIndex) * Step; }
    int32_t GetTypeNumber() const override { return 0; }
    int32_t Count;
};

int32_t Layers(const benchmark::State& State) { return static_cast<int32_t>(State.range(0)); }

void BuildScale1(benchmark::State& State)
{
    TStackFile f(Layers(State));
    for (auto _ : State) {
        // Declared inside the loop, so each iteration starts from an empty map and its destruction
        // is timed too, as in StdMapBuild.
        TQGS_LayerMap m;
        m.BuildFromSliceFile(f, 1.0f);
        benchmark::DoNotOptimize(m.GetCount());
    }
    State.SetItemsProcessed(State.iterations() * Layers(State));
}

void BuildScale2(benchmark::State& State)
{
    TStackFile f(Layers(State));
    for (auto _ : State) {
        TQGS_LayerMap m;
        m.BuildFromSliceFile(f, 2.0f);
        benchmark::DoNotOptimize(m.GetCount());
    }
    // Items are source layers, not stretched ones; StdMapBuildScaled counts the same way, so the
    // two rates compare.
    State.SetItemsProcessed(State.iterations() * Layers(State));
}

void FindLayerEvery(benchmark::State& State)
{
    TStackFile f(Layers(State));
    TQGS_LayerMap m;
    m.BuildFromSliceFile(f, 1.0f);
    const int32_t n = m.GetCount();
    for (auto _ : State) {
        int64_t sum = 0;
        for (int32_t i = 0; i < n; ++i)
            sum += m.FindLayer(f.GetLayerZ(i));
        benchmark::DoNotOptimize(sum);
    }
    State.SetItemsProcessed(State.iterations() * n);
}

// Heights between the layers: the nearest-layer rule instead of the key.
void FindLayerBetween(benchmark::State& State)
{
    TStackFile f(Layers(State));
    TQGS_LayerMap m;
    m.BuildFromSliceFile(f, 1.0f);
    const int32_t n = m.GetCount();
    for (auto _ : State) {
        int64_t sum = 0;
        // Stops one short so that each height has a layer above it. Between layer 2 at 0.10 and
        // layer 3 at 0.15 it asks for 0.115, which is 0.015 from the lower and 0.035 from the
        // upper.
        for (int32_t i = 0; i + 1 < n; ++i)
            sum += m.FindLayer(f.GetLayerZ(i) + Step * 0.3f);
        benchmark::DoNotOptimize(sum);
    }
    State.SetItemsProcessed(State.iterations() * n);
}

void GetZEvery(benchmark::State& State)
{
    TStackFile f(Layers(State));
    TQGS_LayerMap m;
    m.BuildFromSliceFile(f, 1.0f);
    const int32_t n = m.GetCount();
    for (auto _ : State) {
        double sum = 0;
        for (int32_t i = 0; i < n; ++i)
            sum += m.GetZ(i) + m.GetSourceIndex(i);
        benchmark::DoNotOptimize(sum);
    }
    State.SetItemsProcessed(State.iterations() * n);
}

void StdMapBuild(benchmark::State& State)
{
    TStackFile f(Layers(State));
    for (auto _ : State) {
        // Should two heights share a key, the assignment below would keep the later index and the
        // map would hold fewer than Count entries.
        std::map<int32_t, int32_t> m;
        for (int32_t i = 0; i < f.Count; ++i)
            m[TQGS_LayerMap::KeyOf(f.GetLayerZ(i))] = i;
        benchmark::DoNotOptimize(m.size());
    }
    State.SetItemsProcessed(State.iterations() * Layers(State));
}

// What the stretched build does, on std::map: the source keys, then a
// look-up and an insertion for each of twice the layers.
void StdMapBuildScaled(benchmark::State& State)
{
    TStackFile f(Layers(State));
    for (auto _ : State) {
        std::map<int32_t, int32_t> src;
        for (int32_t i = 0; i < f.Count; ++i)
            src[TQGS_LayerMap::KeyOf(f.GetLayerZ(i))] = i;
        std::map<int32_t, int32_t> m;
        // Three source layers at 0, 0.05 and 0.10 stretch to a top of 0.20, which steps of 0.05
        // fill with 2 * 3 - 1 = 5 layers.
        for (int32_t w = 0; w < 2 * f.Count - 1; ++w) {
            const float a = static_cast<float>(w) * Step;
            // Halving a float is exact here, so an even w lands on a source height: w = 4 gives
            // the height of layer 2. An odd w falls between two, as w = 3 does at 0.075. A key
            // above the last source key stores -1.
            const auto it = src.lower_bound(TQGS_LayerMap::KeyOf(a / 2.0f));
            m[TQGS_LayerMap::KeyOf(a)] = it == src.end() ? -1 : it->second;
        }
        benchmark::DoNotOptimize(m.size());
    }
    State.SetItemsProcessed(State.iterations() * Layers(State));
}

void StdMapLowerBoundEvery(benchmark::State& State)
{
    TStackFile f(Layers(State));
    std::map<int32_t, int32_t> m;
    for (int32_t i = 0; i < f.Count; ++i)
        m[TQGS_LayerMap::KeyOf(f.GetLayerZ(i))] = i;
    for (auto _ : State) {
        int64_t sum = 0;
        // Each key looked up was inserted above, so lower_bound can't return end() and its result
        // is dereferenced unchecked.
        for (int32_t i = 0; i < f.Count; ++i)
            sum += m.lower_bound(TQGS_LayerMap::KeyOf(f.GetLayerZ(i)))->second;
        benchmark::DoNotOptimize(sum);
    }
    State.SetItemsProcessed(State.iterations() * Layers(State));
}

} // namespace

BENCHMARK(BuildScale1)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(StdMapBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildScale2)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(StdMapBuildScaled)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FindLayerEvery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FindLayerBetween)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetZEvery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(StdMapLowerBoundEvery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
