// Union of many overlapping integer polygons with the exact boolean graph,
// beside Clipper's positive-fill union of the same input (Clipper rounds its
// crossings to the grid). Reports segments per second and the graph's
// record bytes per input segment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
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
    // The fixed seed gives both benchmarks the same polygons for the same Count, since each one
    // calls this again for its own input.
    std::mt19937 rnd(42);
    // The area of the square grows with Count, so the density of overlaps stays the same: 1,000
    // polygons get a side of 37,947 grid units and 10,000 get 120,000, both 1.44 square mm per
    // polygon.
    const int32_t field = static_cast<int32_t>(std::sqrt(static_cast<double>(Count)) * 1200.0);
    std::uniform_int_distribution<int32_t> centre(0, field);
    std::uniform_real_distribution<double> radius(300.0, 1000.0);
    std::uniform_int_distribution<int32_t> vertices(8, 12);
    std::vector<TPolygon> r;
    for (int32_t i = 0; i < Count; ++i) {
        const int32_t cx = centre(rnd), cy = centre(rnd), n = vertices(rnd);
        TPolygon p;
        for (int32_t k = 0; k < n; ++k) {
            // The angle only rises, so each polygon runs counterclockwise around its centre. The
            // positive fill rule of the Clipper run depends on that direction.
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
    // A closed polygon has as many segments as points, the last one leading back to the first.
    int64_t n = 0;
    for (const TPolygon& p : P)
        n += static_cast<int64_t>(p.size());
    return n;
}

// The two layers with the most points of an ASCII CLI file, every polyline
// as a closed polygon on the 0.001 mm grid (coordinates times $$UNITS mm).
std::vector<TPolygon> TwoLayersOfCLI(const std::string& FileName)
{
    std::ifstream in(FileName);
    std::string line;
    double units = 1.0;
    std::map<int32_t, std::vector<TPolygon>> layers;
    int32_t layer = -1;
    // On a failed parse v keeps its old value, so units stays 1.0 after an unreadable $$UNITS
    // line. Characters after the number, such as a carriage return, are ignored.
    auto number = [](std::string_view t, double& v) {
        // from_chars does not skip leading blanks itself.
        while (!t.empty() && t.front() == ' ')
            t.remove_prefix(1);
        return std::from_chars(t.data(), t.data() + t.size(), v).ec == std::errc{};
    };
    while (std::getline(in, line)) {
        if (line.rfind("$$UNITS/", 0) == 0) {
            number(std::string_view(line).substr(8), units);
        } else if (line.rfind("$$LAYER/", 0) == 0) {
            // Layers are numbered by their order in the file; the value on the line is not read.
            // Polylines before the first layer line are skipped, as layer is still -1.
            ++layer;
        } else if (line.rfind("$$POLYLINE/", 0) == 0 && layer >= 0) {
            std::vector<double> v;
            std::string_view rest = std::string_view(line).substr(11);
            while (!rest.empty()) {
                const size_t comma = rest.find(',');
                double d = 0;
                if (number(rest.substr(0, comma), d))
                    v.push_back(d);
                rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            }
            if (v.size() < 3)
                continue;
            // The third value is the point count and the x, y pairs start at v[3]. The count is
            // capped by the pairs present: 13 values hold at most (13 - 3) / 2 = 5 points.
            const size_t n = std::min(static_cast<size_t>(v[2]), (v.size() - 3) / 2);
            TPolygon p;
            for (size_t i = 0; i < n; ++i)
                p.push_back({static_cast<int32_t>(std::lround(v[3 + 2 * i] * units / 0.001)),
                             static_cast<int32_t>(std::lround(v[4 + 2 * i] * units / 0.001))});
            // Users of the polygon close it themselves, so a repeated first point would add a
            // segment of length zero.
            if (p.size() > 2 && p.front().x == p.back().x && p.front().y == p.back().y)
                p.pop_back();
            if (p.size() > 2)
                layers[layer].push_back(p);
        }
    }
    std::vector<std::pair<int64_t, int32_t>> bySize;
    // The negated count makes the ascending sort put the largest layer first; on a tie the earlier
    // layer wins.
    for (const auto& [index, polygons] : layers)
        bySize.emplace_back(-SegmentCount(polygons), index);
    std::sort(bySize.begin(), bySize.end());
    // Both layers go into one list, so their polygons are united with each other as well.
    std::vector<TPolygon> r;
    for (size_t i = 0; i < bySize.size() && i < 2; ++i)
        for (const TPolygon& p : layers[bySize[i].second])
            r.push_back(p);
    return r;
}

const char* const cCLIFiles[] = {"Box_support_solid_ascii_with_params.cli", "frustrum_ASCII.cli"};

// Called before the timing loops, so generating polygons or reading the file is not measured.
std::vector<TPolygon> Input(benchmark::State& State)
{
    if (State.range(1) < 0)
        return RandomPolygons(static_cast<int32_t>(State.range(0)));
    return TwoLayersOfCLI(std::string(QV_SHARED_DATA_DIR "/slices/cli/") + cCLIFiles[State.range(1)]);
}

void BM_BooleanGraphUnion(benchmark::State& State)
{
    const std::vector<TPolygon> polygons = Input(State);
    int64_t bytes = 0;
    int64_t contours = 0;
    for (auto _ : State) {
        // Built anew in each iteration, so filling and freeing the graph count towards the time.
        TBooleanGraph g;
        for (const TPolygon& p : polygons) {
            for (size_t i = 0; i < p.size(); ++i)
                g.AddSegment(p[i], p[(i + 1) % p.size()], bgkContour, true, true);
        }
        g.CalculateIntersections(false);
        g.KeepUnionBoundary();
        // The loop below takes mark 0 as not yet traced, so marks must be cleared first and
        // numbering starts at 1.
        g.ClearMarks();
        int32_t mark = 1;
        TFastPointerList list(1024);
        for (PBooleanGraphEdge e = g.FirstEdge(); e != nullptr; e = g.NextEdge()) {
            if (e->Alive && e->Mark == 0) {
                list.Clear();
                g.TraceContour(e, list, mark++);
            }
        }
        // mark is one ahead of the number of contours traced.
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
    const std::vector<TPolygon> polygons = Input(State);
    // Converted once outside the timed loop; only AddPaths and Execute are measured with the
    // Clipper object.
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
        // Positive fill keeps regions with a winding number above zero, so two overlapping
        // counterclockwise polygons (winding 2) stay filled.
        c.Execute(ClipperLib::ctUnion, r, ClipperLib::pftPositive, ClipperLib::pftPositive);
        // Outer boundaries and holes are separate paths here, so both are counted.
        contours = r.size();
        benchmark::DoNotOptimize(contours);
    }
    const int64_t segments = SegmentCount(polygons);
    State.SetItemsProcessed(State.iterations() * segments);
    State.counters["segments"] = static_cast<double>(segments);
    State.counters["contours"] = static_cast<double>(contours);
}

} // namespace

// (polygon count, -1) random; (0, file) two layers of a CLI file.
#define QV_BOOLEAN_INPUTS Args({1000, -1})->Args({10000, -1})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)
// The shared macro gives both benchmarks the same four inputs, so their rows can be compared pair
// by pair.
BENCHMARK(BM_BooleanGraphUnion)->QV_BOOLEAN_INPUTS;
BENCHMARK(BM_ClipperUnion)->QV_BOOLEAN_INPUTS;

BENCHMARK_MAIN();
