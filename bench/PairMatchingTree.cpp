// Edge matching of a triangle grid the way mesh readers do it: for every
// side of every triangle look the vertex pair up and store a new edge on a
// miss. A grid of N x N cells has 2 N^2 triangles and about 3 N^2 edges.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_PairMatchingTree.h"

namespace {

struct TGrid {
    std::vector<int32_t> Vertices;
    std::vector<int32_t> Triangles; // three vertex indexes each

    explicit TGrid(int32_t N) : Vertices(static_cast<size_t>((N + 1) * (N + 1)))
    {
        auto v = [N](int32_t x, int32_t y) { return y * (N + 1) + x; };
        for (int32_t y = 0; y < N; ++y)
            for (int32_t x = 0; x < N; ++x) {
                Triangles.insert(Triangles.end(), {v(x, y), v(x + 1, y), v(x + 1, y + 1)});
                Triangles.insert(Triangles.end(), {v(x, y), v(x + 1, y + 1), v(x, y + 1)});
            }
    }
};

void BM_MatchEdges(benchmark::State& State)
{
    const TGrid grid(static_cast<int32_t>(State.range(0)));
    std::vector<int32_t> edges;
    edges.reserve(grid.Triangles.size() * 2);
    for (auto _ : State) {
        edges.clear();
        TPairMatchingTree tree(false);
        for (size_t t = 0; t < grid.Triangles.size(); t += 3)
            for (size_t i = 0; i < 3; ++i) {
                void* a = const_cast<int32_t*>(&grid.Vertices[static_cast<size_t>(grid.Triangles[t + i])]);
                void* b = const_cast<int32_t*>(&grid.Vertices[static_cast<size_t>(grid.Triangles[t + (i + 1) % 3])]);
                void* e;
                if (!tree.TryGetValue(a, b, e)) {
                    edges.push_back(static_cast<int32_t>(edges.size()));
                    tree.SetValue(a, b, &edges.back());
                }
            }
        benchmark::DoNotOptimize(tree.Count());
    }
    State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) *
                            static_cast<int64_t>(grid.Triangles.size() / 3));
    State.counters["edges"] = static_cast<double>(edges.size());
}

} // namespace

BENCHMARK(BM_MatchEdges)->Arg(100)->Arg(700)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
