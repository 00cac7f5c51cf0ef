// Building the repair view's surface buffers for a closed sphere of
// 1,000,000 faces (parts of 15000 faces, with edges), as the repair view
// does after every edit, and splitting them by a selection of every third
// face, as it does after every change of the selection.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_QGM_AdvancedSurface.h"

namespace {

// Times two operations on one shared sphere mesh: constructing a TQGM_AdvancedSurface, and
// applying a selection to a surface that already exists. Sphere collects loose facet records and
// hands them to the mesh in a single AddSTLFacets call. Both benchmarks fetch the mesh through
// Mesh() before their loops, so making it is never part of a timing.
constexpr int kSlices = 1000;
// The face count follows from both constants: 2 * 1000 * (501 - 1) = 1,000,000, made of 1000
// triangles at each pole and 499 bands of 2000 between them.
constexpr int kStacks = 501;

std::unique_ptr<TQGM_BasicMesh> Sphere()
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    std::vector<TSTLFacetRecord> facets;
    auto point = [](int S, int I) -> TVector3f {
        // The poles are fixed values because the sine of M_PI is not exactly zero, which would
        // give each column a slightly different south pole.
        if (S == 0)
            return {0, 0, 50};
        if (S == kStacks)
            return {0, 0, -50};
        // The modulo makes column 1000 yield exactly the coordinates of column 0, so the facets on
        // both sides of the seam share identical corners.
        const double t = M_PI * S / kStacks, p = 2.0 * M_PI * (I % kSlices) / kSlices;
        return {static_cast<float>(50 * std::sin(t) * std::cos(p)), static_cast<float>(50 * std::sin(t) * std::sin(p)),
                static_cast<float>(50 * std::cos(t))};
    };
    auto add = [&](TVector3f A, TVector3f B, TVector3f C) {
        TSTLFacetRecord f{};
        f.Vertex1 = A;
        f.Vertex2 = B;
        f.Vertex3 = C;
        facets.push_back(f);
    };
    for (int i = 0; i < kSlices; ++i)
        add(point(0, 0), point(1, i), point(1, i + 1));
    for (int s = 1; s < kStacks - 1; ++s)
        for (int i = 0; i < kSlices; ++i) {
            add(point(s, i), point(s + 1, i), point(s + 1, i + 1));
            add(point(s, i), point(s + 1, i + 1), point(s, i + 1));
        }
    for (int i = 0; i < kSlices; ++i)
        add(point(kStacks, 0), point(kStacks - 1, i + 1), point(kStacks - 1, i));
    m->AddSTLFacets(facets.data(), static_cast<int32_t>(facets.size()), 1, TProgressCallback());
    return m;
}

TQGM_BasicMesh& Mesh()
{
    static std::unique_ptr<TQGM_BasicMesh> m = Sphere();
    return *m;
}

void BM_BuildAdvancedSurface(benchmark::State& State)
{
    TQGM_BasicMesh& m = Mesh();
    for (auto _ : State) {
        // The surface lives for one iteration, so its destruction is timed along with its
        // construction.
        TQGM_AdvancedSurface s(m, TQGM_AdvancedSurface::DefaultPartSize, true);
        benchmark::DoNotOptimize(s.Parts.data());
        State.counters["parts"] = s.PartCount();
    }
    State.counters["faces"] = m.GetFaceCount();
}

void BM_ApplySelection(benchmark::State& State)
{
    TQGM_BasicMesh& m = Mesh();
    TQGM_AdvancedSurface s(m, TQGM_AdvancedSurface::DefaultPartSize, true);
    TPackedBitArray flags(static_cast<uint32_t>(m.GetFaceCount()));
    // For 1,000,000 faces this sets bits 0, 3, ..., 999,999, which is 333,334 of them.
    for (uint32_t i = 0; i < flags.Size(); i += 3)
        flags.SetBit(i, true);
    for (auto _ : State) {
        s.ApplySelection(flags);
        benchmark::DoNotOptimize(s.SelectedCount());
    }
    State.counters["selected"] = s.SelectedCount();
}

} // namespace

BENCHMARK(BM_BuildAdvancedSurface)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ApplySelection)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
