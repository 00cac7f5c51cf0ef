// The exact rational triangulator on a star-shaped polygon of 100 to 10,000
// segments with rational corners (thirds and sevenths of whole numbers),
// beside CGAL's constrained Delaunay triangulation with exact constructions
// on the same segments, in the same run.
#include <benchmark/benchmark.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_RTria.h"

namespace {

using K = CGAL::Exact_predicates_exact_constructions_kernel;
using CDT = CGAL::Constrained_Delaunay_triangulation_2<K>;

// A corner is the point (XNum / Den, YNum / Den). The field types match the arguments of GMP's
// mpq_set_si.
struct TCorner {
    long XNum, YNum;
    unsigned long Den;
};

// Corners by angle, at radii between 500 and 1000 units.
std::vector<TCorner> Star(int N)
{
    // The fixed seed gives both benchmarks the same polygon for the same N.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> radius(500.0, 1000.0);
    std::vector<TCorner> c;
    for (int i = 0; i < N; ++i) {
        // The angle grows with i and stays within one turn, so joining the corners in order gives
        // a polygon that does not cross itself. With N = 100 the first corner lies at 1.8 degrees.
        const double a = 2 * M_PI * (i + 0.5) / N, r = radius(rng);
        const unsigned long den = (i % 2 == 0) ? 3 : 7;
        // The coordinate is scaled before rounding: 612.4 over 3 gives 1837.2, stored as 1837/3.
        c.push_back({std::lround(r * std::cos(a) * double(den)), std::lround(r * std::sin(a) * double(den)), den});
    }
    return c;
}

TGMPLibrary& GMP()
{
    static TGMPLibrary lib("libgmp.so.10");
    return lib;
}

void BM_RationalTriangulation_RTria(benchmark::State& State)
{
    const std::vector<TCorner> corners = Star(static_cast<int>(State.range(0)));
    TMPQBuffer buffer(&GMP(), 128);
    std::vector<PMPQ_Struct> xs, ys;
    for (const TCorner& c : corners) {
        PMPQ_Struct x = buffer.Allocate(), y = buffer.Allocate();
        GMP().MPQ_set_si(x, c.XNum, c.Den);
        GMP().MPQ_set_si(y, c.YNum, c.Den);
        // mpq_set_si does not reduce the fraction, and GMP's rational arithmetic expects lowest
        // terms: 1836/3 must become 612/1.
        GMP().MPQ_canonicalize(x);
        GMP().MPQ_canonicalize(y);
        xs.push_back(x);
        ys.push_back(y);
    }
    int32_t triangles = 0;
    for (auto _ : State) {
        // A new triangulator per iteration, so adding the input is timed along with the
        // triangulation, as it is for CGAL.
        TRTria t(&GMP());
        const int32_t n = static_cast<int32_t>(corners.size());
        for (int32_t i = 0; i < n; ++i)
            t.AddPoint(xs[static_cast<size_t>(i)], ys[static_cast<size_t>(i)], nullptr);
        // Segments refer to points by insertion index, so the points go in first. The modulo
        // closes the outline: with n = 100 the last segment runs from 99 to 0.
        for (int32_t i = 0; i < n; ++i)
            t.AddSegment(i, (i + 1) % n, nullptr);
        t.Triangulate();
        triangles = t.TriangleCount();
        benchmark::DoNotOptimize(triangles);
    }
    State.counters["triangles"] = triangles;
}

void BM_RationalTriangulation_CGAL_CDT(benchmark::State& State)
{
    const std::vector<TCorner> corners = Star(static_cast<int>(State.range(0)));
    std::vector<K::Point_2> p;
    // Both parts become K::FT before the division, which keeps it exact; dividing as long would
    // cut 1837/3 to 612.
    for (const TCorner& c : corners)
        p.emplace_back(K::FT(c.XNum) / K::FT(long(c.Den)), K::FT(c.YNum) / K::FT(long(c.Den)));
    size_t faces = 0;
    for (auto _ : State) {
        CDT cdt;
        // insert_constraint also inserts the end points, so no separate pass adds them.
        for (size_t i = 0; i < p.size(); ++i)
            cdt.insert_constraint(p[i], p[(i + 1) % p.size()]);
        // This counts the finite faces of the whole convex hull, so it can exceed the N - 2
        // triangles that fill the polygon.
        faces = cdt.number_of_faces();
        benchmark::DoNotOptimize(faces);
    }
    State.counters["faces"] = double(faces);
}

} // namespace

BENCHMARK(BM_RationalTriangulation_RTria)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RationalTriangulation_CGAL_CDT)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
