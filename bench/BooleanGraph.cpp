// Union of many overlapping integer polygons with the exact boolean graph,
// beside Clipper's positive-fill union of the same input (Clipper rounds its
// crossings to the grid). Reports segments per second and the graph's
// record bytes per input segment.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "foundation/containers/Unit_FastLists.h"
#include "slice/model/Unit_QGS_BooleanGraph.h"

namespace {

using TPolygon = std::vector<TIntPoint>;

// Stars of about ten vertices and 1 to 2 mm across on the 0.001 mm grid,
// scattered over a square sized so that each overlaps a few others.
std::vector<TPolygon> RandomPolygons(int32_t Count)
{
    std::mt19937 rnd(42);
    const int32_t field = static_cast<int32_t>(std::sqrt(static_cast<double>(Count)) * 1200.0);
    std::uniform_int_distribution<int32_t> centre(0, field);
    std::uniform_real_distribution<double> radius(300.0, 1000.0);
    std::uniform_int_distribution<int32_t> vertices(8, 12);
    std::vector<TPolygon> r;
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t cx = centre(rnd), cy = centre(rnd), n = vertices(rnd);
        TPolygon p;
        for (int32_t k = 0; k < n; ++k) {
            const double a = 2.0 * std::numbers::pi * k / n;
            const double d = radius(rnd);
            p.push_back({cx + static_cast<int32_t>(std::lround(d * std::cos(a))),
                         cy + static_cast<int32_t>(std::lround(d * std::sin(a)))});
        }
        r.push_back(p);
    }
    return r;
}

int64_t SegmentCount(const std::vector<TPolygon>& P)
{
    int64_t n = 0;
    for (const TPolygon& p : P)
        n += static_cast<int64_t>(p.size());
    return n;
}

void BM_BooleanGraphUnion(benchmark::State& State)
{
    const std::vector<TPolygon> polygons = RandomPolygons(static_cast<int32_t>(State.range(0)));
    int64_t bytes = 0;
    int64_t contours = 0;
    for (auto _ : State) {
        TBooleanGraph g;
        for (const TPolygon& p : polygons) {
            for (size_t i = 0; i < p.size(); ++i)
                g.AddSegment(p[i], p[(i + 1) % p.size()], bgkContour, true, true);
        }
        g.CalculateIntersections(false);
        g.KeepUnionBoundary();
        g.ClearMarks();
        int32_t mark = 1;
        TFastPointerList list(1024);
        for (PBooleanGraphEdge e = g.FirstEdge(); e != nullptr; e = g.NextEdge()) {
            if (e->Alive && e->Mark == 0) {
                list.Clear();
                g.TraceContour(e, list, mark++);
            }
        }
        contours = mark - 1;
        bytes = g.GetAllocatedBytes();
        benchmark::DoNotOptimize(contours);
    }
    const int64_t segments = SegmentCount(polygons);
    State.SetItemsProcessed(State.iterations() * segments);
    State.counters["segments"] = static_cast<double>(segments);
    State.counters["contours"] = static_cast<double>(contours);
    State.counters["bytes_per_segment"] = static_cast<double>(bytes) / static_cast<double>(segments);
}

void BM_ClipperUnion(benchmark::State& State)
{
    const std::vector<TPolygon> polygons = RandomPolygons(static_cast<int32_t>(State.range(0)));
    ClipperLib::Paths paths;
    for (const TPolygon& p : polygons) {
        ClipperLib::Path q;
        for (const TIntPoint& v : p)
            q.emplace_back(v.x, v.y);
        paths.push_back(q);
    }
    size_t contours = 0;
    for (auto _ : State) {
        ClipperLib::Clipper c;
        c.AddPaths(paths, ClipperLib::ptSubject, true);
        ClipperLib::Paths r;
        c.Execute(ClipperLib::ctUnion, r, ClipperLib::pftPositive, ClipperLib::pftPositive);
        contours = r.size();
        benchmark::DoNotOptimize(contours);
    }
    const int64_t segments = SegmentCount(polygons);
    State.SetItemsProcessed(State.iterations() * segments);
    State.counters["segments"] = static_cast<double>(segments);
    State.counters["contours"] = static_cast<double>(contours);
}

} // namespace

BENCHMARK(BM_BooleanGraphUnion)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipperUnion)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
