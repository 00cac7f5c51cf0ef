// Sweep triangulation of integer polygons: random star-shaped polygons
// (corners at evenly spread angles, random radii) of 1,000 to 1,000,000
// corners, optionally with star-shaped holes. Reported as corners per second;
// building the contours is not timed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "foundation/math/Unit_ProgressHandler.h"
#include "geometry2d/PolyTria.h"
#include "geometry2d/Unit_IntContours.h"

namespace {

using TLoop = std::vector<TIntPos>;

// Angles rise in equal steps over one full turn with a random radius at each, so before rounding
// the loop runs counterclockwise around its centre without crossing itself. Neighbours that round
// to the same integer point are merged, so fewer than Corners points can come back.
TLoop StarLoop(std::mt19937& Rng, int64_t Corners, double Cx, double Cy, double RMin, double RMax,
               bool Clockwise)
{
    std::uniform_real_distribution<double> r(RMin, RMax);
    TLoop pts;
    pts.reserve(static_cast<size_t>(Corners));
    for (int64_t i = 0; i < Corners; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * double(i) / double(Corners);
        const double rad = r(Rng);
        const TIntPos p{int32_t(std::lround(Cx + rad * std::cos(a))),
                        int32_t(std::lround(Cy + rad * std::sin(a)))};
        if (pts.empty() || !(pts.back() == p)) {
            pts.push_back(p);
        }
    }
    // The edge from last to first is implied, so an equal pair here would become an edge of zero
    // length.
    if (pts.size() > 1 && pts.front() == pts.back()) {
        pts.pop_back();
    }
    if (Clockwise) {
        std::reverse(pts.begin(), pts.end());
    }
    return pts;
}

// Appends one closed ring behind whatever C already holds; the two start indices shift the new
// links past earlier loops. Pts must not be empty, because the face takes the ring's first edge.
void AddLoop(TIntContours& C, const TLoop& Pts)
{
    const size_t n = Pts.size();
    const int32_t firstNode = C.NodeCount();
    const int32_t firstEdge = C.EdgeCount();
    for (const TIntPos& p : Pts) {
        C.AddNode()->Pos = p;
    }
    for (size_t i = 0; i < n; ++i) {
        PIntEdge e = C.AddEdge();
        e->Origin = C.GetNode(firstNode + int32_t(i));
        e->Dest = C.GetNode(firstNode + int32_t((i + 1) % n));
        e->Origin->Edge = e;
    }
    // Linking needs a second pass because Next refers to edges the first pass had yet to add.
    // Adding n - 1 keeps the unsigned index from wrapping: with n = 5, edge 0 gets edge 4 as Prev.
    for (size_t i = 0; i < n; ++i) {
        PIntEdge e = C.GetEdge(firstEdge + int32_t(i));
        e->Next = C.GetEdge(firstEdge + int32_t((i + 1) % n));
        e->Prev = C.GetEdge(firstEdge + int32_t((i + n - 1) % n));
    }
    PIntFace f = C.AddFace();
    f->Edge = C.GetEdge(firstEdge);
    C.SetLoopFace(f);
}

// The outer star has radii in [5e8, 1e9]; Holes small stars sit in its inner
// disc, on a ring, each with a tenth of the corners.
std::vector<TLoop> MakePolygon(int64_t Corners, int32_t Holes, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    std::vector<TLoop> loops;
    // 100000 corners with 8 holes give 100000 / 10 / 8 = 1250 per hole and leave 90000 for the
    // outer star.
    const int64_t holeCorners = Holes > 0 ? Corners / 10 / Holes : 0;
    loops.push_back(StarLoop(rng, Corners - holeCorners * Holes, 0, 0, 5e8, 1e9, false));
    for (int32_t h = 0; h < Holes; ++h) {
        const double a = 2.0 * 3.14159265358979323846 * h / Holes;
        // Centres lie 3e8 out and holes reach at most 8e7 further, so 3.8e8 stays below the outer
        // star's smallest radius of 5e8.
        loops.push_back(StarLoop(rng, std::max<int64_t>(holeCorners, 3), 3e8 * std::cos(a),
                                 3e8 * std::sin(a), 4e7, 8e7, true));
    }
    return loops;
}

void BM_IntegerSweepTriangulation(benchmark::State& State)
{
    const int64_t corners = State.range(0);
    const int32_t holes = int32_t(State.range(1));
    const std::vector<TLoop> loops = MakePolygon(corners, holes, 12345);
    int64_t total = 0;
    for (const TLoop& l : loops) {
        total += int64_t(l.size());
    }
    int64_t triangles = 0;
    // Triangulate works on the contour set itself, whose faces are the triangles afterwards, so
    // each pass needs a fresh set.
    for (auto _ : State) {
        State.PauseTiming();
        auto contours = std::make_unique<TIntContours>();
        for (const TLoop& l : loops) {
            AddLoop(*contours, l);
        }
        TProgressHandler progress;
        State.ResumeTiming();

        TPolyTria tria(contours.get());
        tria.SetProgressHandler(&progress);
        tria.Triangulate();
        triangles = contours->FaceCount();

        State.PauseTiming();
        contours.reset();
        State.ResumeTiming();
    }
    // A polygon with n corners and h holes splits into n + 2h - 2 triangles: 1000 corners without
    // holes give 998. total counts the corners left after merging.
    if (triangles != total + 2 * holes - 2) {
        State.SkipWithError("unexpected triangle count");
    }
    State.counters["vertices"] = double(total);
    State.counters["vertices/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_IntegerSweepTriangulation)
    ->ArgNames({"corners", "holes"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({100000, 8})
    ->Args({1000000, 8})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
