// Placing a part: every vertex of a mesh goes through its placement matrix
// with TMMatrix.TransformXYZ. 10,000,000 points per iteration through a
// matrix with rotation, scale and translation, reported as points per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/math/Unit_Matrix.h"

namespace {

constexpr int64_t cPointCount = 10'000'000;

std::vector<TVector3f> MakePoints()
{
    std::vector<TVector3f> pts(static_cast<size_t>(cPointCount));
    // A deterministic spread of coordinates in a 200 mm build volume.
    uint32_t s = 12345;
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / static_cast<float>(1u << 24) * 200.0f - 100.0f;
    };
    for (auto& p : pts) {
        p = {next(), next(), next()};
    }
    return pts;
}

std::unique_ptr<TMMatrix> MakePlacement()
{
    auto m = TMMatrix::CreateTranslationXYZ(12.5f, -40.0f, 3.0f);
    m->Multiply(*TMMatrix::CreateRotationXYZ(0.3f, 0.5f, 1.0f, 0.8f));
    m->Multiply(*TMMatrix::CreateScaling(1.5f, 1.5f, 0.75f));
    return m;
}

void BM_TransformXYZ(benchmark::State& State)
{
    const std::vector<TVector3f> src = MakePoints();
    std::vector<TVector3f> dst(src.size());
    const auto m = MakePlacement();
    for (auto _ : State) {
        for (size_t i = 0; i < src.size(); ++i) {
            TVector3f p = src[i];
            m->TransformXYZ(p.x, p.y, p.z);
            dst[i] = p;
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    State.SetItemsProcessed(State.iterations() * cPointCount);
}

BENCHMARK(BM_TransformXYZ)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
