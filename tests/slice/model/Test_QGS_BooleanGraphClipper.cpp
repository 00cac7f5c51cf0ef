// The graph's union and level selections against Clipper 6.4.2, which
// rounds each crossing to the grid: the areas agree within half a unit
// times the outline length, and exactly where no two polygons cross.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include <polyclipping/clipper.hpp>

#include "slice/model/Unit_QGS_BooleanGraph.h"
#include "tests/slice/model/BooleanGraphTestUtil.h"

using namespace booleantest;

namespace {

// Segments stay shorter than one 800-unit piece and no side is vertical,
// so the graph's edges are the polygons' sides themselves.
constexpr int32_t cRange = 560;

ClipperLib::Path ToPath(const TPolygon& P)
{
    ClipperLib::Path r;
    for (const TIntPoint& p : P)
        r.emplace_back(p.x, p.y);
    return r;
}

// Equal x also catches two equal neighbours, a side of no length. The modulo brings in the closing
// side from the last vertex to the first.
bool HasVerticalSide(const TPolygon& P)
{
    for (size_t i = 0; i < P.size(); ++i) {
        if (P[i].x == P[(i + 1) % P.size()].x)
            return true;
    }
    return false;
}

// Any polygon of random vertices: self-intersecting, either orientation.
TPolygon RandomPolygon(std::mt19937& Rnd, int32_t Vertices)
{
    // Both coordinates lie in 0..560, so a side is at most 560 * sqrt(2), about 792, just under
    // the 800 of one piece. A larger range would break that bound.
    std::uniform_int_distribution<int32_t> c(0, cRange);
    TPolygon p;
    do {
        p.clear();
        for (int32_t i = 0; i < Vertices; ++i)
            p.push_back({c(Rnd), c(Rnd)});
    } while (HasVerticalSide(p));
    return p;
}

// A simple counter-clockwise star around (CX, CY).
TPolygon RandomStar(std::mt19937& Rnd, int32_t CX, int32_t CY, int32_t Radius, int32_t Vertices)
{
    // The angles rise steadily and no radius falls below 0.3 of the full one, so the outline goes
    // once round the centre without crossing itself.
    std::uniform_real_distribution<double> r(0.3, 1.0);
    TPolygon p;
    do {
        p.clear();
        for (int32_t i = 0; i < Vertices; ++i) {
            const double a = 2.0 * std::numbers::pi * i / Vertices;
            const double d = Radius * r(Rnd);
            // Rounding to the grid can give two neighbours the same x, which is why the finished
            // star is tested and drawn again if need be.
            p.push_back({CX + static_cast<int32_t>(std::lround(d * std::cos(a))),
                         CY + static_cast<int32_t>(std::lround(d * std::sin(a)))});
        }
    } while (HasVerticalSide(p) || ClipperLib::Area(ToPath(p)) <= 0);
    return p;
}

// The areas are signed: Clipper returns holes with the opposite orientation, so adding them up
// subtracts the holes.
double Area(const ClipperLib::Paths& P)
{
    double a = 0.0;
    for (const ClipperLib::Path& p : P)
        a += ClipperLib::Area(p);
    return a;
}

// Hole outlines count too, since rounded crossings can shift the area along them as well.
double Length(const ClipperLib::Paths& P)
{
    double l = 0.0;
    for (const ClipperLib::Path& p : P) {
        for (size_t i = 0; i < p.size(); ++i) {
            const ClipperLib::IntPoint& a = p[i];
            const ClipperLib::IntPoint& b = p[(i + 1) % p.size()];
            l += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
        }
    }
    return l;
}

// Level 0 selects the union, any other level the region with that winding. The selection works on
// the graph itself, so each call builds a new one, and the crossings must be calculated before it.
double GraphArea(const std::vector<TPolygon>& Polygons, int32_t Level)
{
    TBooleanGraph g;
    for (const TPolygon& p : Polygons)
        AddPolygon(g, p);
    g.CalculateIntersections(false);
    if (Level == 0)
        g.KeepUnionBoundary();
    else
        g.KeepWindingBoundary(Level);
    return TracedArea(g, TraceAll(g));
}

ClipperLib::Paths ClipperUnion(const std::vector<TPolygon>& Polygons)
{
    ClipperLib::Clipper c;
    for (const TPolygon& p : Polygons)
        c.AddPath(ToPath(p), ClipperLib::ptSubject, true);
    ClipperLib::Paths r;
    // Positive fill keeps only windings above zero, so a lone clockwise triangle gives an empty
    // result.
    c.Execute(ClipperLib::ctUnion, r, ClipperLib::pftPositive, ClipperLib::pftPositive);
    return r;
}

// Intersects the running result with one polygon at a time, so it needs at least one polygon. Once
// a step comes out empty, the rest stay empty.
ClipperLib::Paths ClipperIntersection(const std::vector<TPolygon>& Polygons)
{
    ClipperLib::Paths r{ToPath(Polygons[0])};
    for (size_t i = 1; i < Polygons.size(); ++i) {
        ClipperLib::Clipper c;
        c.AddPaths(r, ClipperLib::ptSubject, true);
        c.AddPath(ToPath(Polygons[i]), ClipperLib::ptClip, true);
        ClipperLib::Paths next;
        c.Execute(ClipperLib::ctIntersection, next, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        r = next;
    }
    return r;
}

} // namespace

TEST(BooleanGraphClipper, UnionOfRandomPolygonsMatchesPositiveFill)
{
    std::mt19937 rnd(2024);
    for (int32_t round = 0; round < 40; ++round) {
        std::vector<TPolygon> polygons;
        const int32_t count = 1 + round % 5;
        for (int32_t i = 0; i < count; ++i)
            polygons.push_back(RandomPolygon(rnd, 3 + (round + i) % 9));
        const ClipperLib::Paths clip = ClipperUnion(polygons);
        const double expected = Area(clip);
        // The 1e-9 leaves a tolerance when the union is empty and its length is 0.
        EXPECT_NEAR(GraphArea(polygons, 0), expected, 0.5 * Length(clip) + 1e-9) << "round " << round;
    }
}

TEST(BooleanGraphClipper, LevelSelectionOverSimplePolygonsMatchesIntersection)
{
    std::mt19937 rnd(77);
    for (int32_t round = 0; round < 30; ++round) {
        std::vector<TPolygon> polygons;
        const int32_t count = 2 + round % 4;
        for (int32_t i = 0; i < count; ++i) {
            // Centres in 200..360 with radius 200 keep the stars within 0..560.
            std::uniform_int_distribution<int32_t> c(200, 360);
            polygons.push_back(RandomStar(rnd, c(rnd), c(rnd), 200, 5 + (round + i) % 12));
        }
        const ClipperLib::Paths clip = ClipperIntersection(polygons);
        // Each star is simple and counter-clockwise, so it adds at most 1 to the winding. A
        // winding equal to count therefore means covered by all of them.
        EXPECT_NEAR(GraphArea(polygons, count), Area(clip), 0.5 * Length(clip) + 1e-9) << "round " << round;
    }
}

TEST(BooleanGraphClipper, ExactWhereNoTwoPolygonsCross)
{
    std::mt19937 rnd(5);
    for (int32_t round = 0; round < 10; ++round) {
        // Disjoint stars in a row, and one nested inside the first.
        std::vector<TPolygon> polygons;
        for (int32_t i = 0; i < 4; ++i)
            polygons.push_back(RandomStar(rnd, 300 + 700 * i, 300, 250, 7 + round));
        // The first star has at least 7 vertices no nearer than 0.3 * 250 = 75, so its sides stay
        // about 75 * cos(pi / 7) = 67 from the centre, clear of the nested radius of 60.
        polygons.push_back(RandomStar(rnd, 300, 300, 60, 6));
        const double expected = Area(ClipperUnion(polygons));
        EXPECT_DOUBLE_EQ(GraphArea(polygons, 0), expected) << "round " << round;
        // The nested star is covered twice.
        EXPECT_DOUBLE_EQ(GraphArea(polygons, 2), ClipperLib::Area(ToPath(polygons.back()))) << "round " << round;
    }
}
