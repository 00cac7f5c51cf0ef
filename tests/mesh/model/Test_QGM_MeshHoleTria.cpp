// Hole triangulation by the least total triangle area: the choices on small
// loops, planar polygons, agreement with an exhaustive search over every
// triangulation, degenerate triangles, cancelling and progress.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_MeshHoleTria.h"

namespace {

// A hole over its own node records, in the order given.
struct HoleFixture {
    // Each node's fourth field is its position in Points, and the hole gets one entry for each
    // node in the same order, so triangle corners read back later can index Points directly.
    explicit HoleFixture(const std::vector<TVector3f>& Points)
    {
        // Nodes gets its full size before any address is taken. Appending nodes one by one in the
        // loop could reallocate the vector and leave earlier hole entries pointing at freed
        // memory.
        Nodes.resize(Points.size());
        Hole = List.AddHole();
        for (size_t i = 0; i < Points.size(); ++i) {
            Nodes[i] = {Points[i].x, Points[i].y, Points[i].z, static_cast<int32_t>(i)};
            Hole->AddNodeEntry(nullptr)->Node = &Nodes[i];
        }
    }
    std::vector<TMeshNode> Nodes;
    TMeshHoleList List;
    TMeshHole* Hole;
};

// Corner positions of one triangle. The defaulted comparison lets whole vectors be compared with
// EXPECT_EQ, which makes both the corner order and the order of the triangles count.
struct Triple {
    int32_t A, B, C;
    bool operator==(const Triple&) const = default;
};

// Keeps the order in which the triangulation stored its triangles; the tests that compare complete
// lists depend on it.
std::vector<Triple> Triangles(const TMeshHoleTria& T)
{
    std::vector<Triple> out;
    for (int32_t i = 0; i < T.GetTriangleCount(); ++i) {
        Triple t;
        T.GetTriangle(i, t.A, t.B, t.C);
        out.push_back(t);
    }
    return out;
}

// The fixture has to outlive the call, because the hole's entries point into its nodes. The result
// is copied out as plain positions, so nothing refers to the fixture after the return.
std::vector<Triple> Triangulate(const std::vector<TVector3f>& Points)
{
    HoleFixture h(Points);
    TMeshHoleTria tria(h.Hole);
    tria.Triangulate(TMeshHoleTriaCancel(), nullptr);
    return Triangles(tria);
}

// Half the length of the cross product of two sides, so the order of the corners does not matter
// and a flat triangle gives 0. For (0,0,0), (1,0,0), (0,1,0) the cross product is (0,0,1) and the
// area 0.5.
double Area(const TVector3f& P, const TVector3f& Q, const TVector3f& R)
{
    const double ax = Q.x - P.x, ay = Q.y - P.y, az = Q.z - P.z;
    const double bx = R.x - P.x, by = R.y - P.y, bz = R.z - P.z;
    const double cx = ay * bz - az * by, cy = az * bx - ax * bz, cz = ax * by - ay * bx;
    return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
}

// The least total area over every triangulation of the sub-polygon I..K,
// found by trying every apex (exponential; small loops only).
double BestByExhaustion(const std::vector<TVector3f>& P, int I, int K)
{
    // Two neighbouring nodes span just a side, which holds no triangle; this ends the recursion.
    if (K - I < 2)
        return 0.0;
    double best = std::numeric_limits<double>::infinity();
    // Side I-K belongs to exactly one triangle, and its apex j splits the rest into I..j and j..K.
    // For I = 0 and K = 3, j = 1 gives (0, 1, 3) plus the best of 1..3, and j = 2 gives (0, 2, 3)
    // plus the best of 0..2.
    for (int j = I + 1; j < K; ++j)
        best = std::min(best, Area(P[static_cast<size_t>(I)], P[static_cast<size_t>(j)], P[static_cast<size_t>(K)]) +
                                  BestByExhaustion(P, I, j) + BestByExhaustion(P, j, K));
    return best;
}

std::vector<TVector3f> RegularPolygon(int N, double Radius)
{
    std::vector<TVector3f> p;
    for (int i = 0; i < N; ++i) {
        const double a = 2.0 * std::numbers::pi * i / N;
        p.push_back({static_cast<float>(Radius * std::cos(a)), static_cast<float>(Radius * std::sin(a)), 0.0f});
    }
    return p;
}

// Every triangle ascending, n - 2 of them, and together they use each
// boundary side of the loop exactly once (a triangulation of the polygon).
void ExpectTriangulationOfLoop(const std::vector<Triple>& T, int N)
{
    // A failed ASSERT leaves only this helper; the calling test carries on with its own checks.
    ASSERT_EQ(static_cast<int>(T.size()), N - 2);
    // A multiset, so that a side used twice is counted twice. For (0, 1, 3) and (1, 2, 3) the
    // sides 0-1, 1-2, 2-3 and 0-3 occur once, and the diagonal 1-3 occurs twice.
    std::multiset<std::pair<int, int>> sides;
    for (const Triple& t : T) {
        EXPECT_LT(t.A, t.B);
        EXPECT_LT(t.B, t.C);
        EXPECT_GE(t.A, 0);
        EXPECT_LT(t.C, N);
        sides.insert({t.A, t.B});
        sides.insert({t.B, t.C});
        sides.insert({t.A, t.C});
    }
    for (int i = 0; i + 1 < N; ++i)
        EXPECT_EQ(sides.count({i, i + 1}), 1u) << i;
    // The closing side runs from the last node back to node 0, but with ascending corners it is
    // stored as (0, N - 1).
    EXPECT_EQ(sides.count({0, N - 1}), 1u);
}

} // namespace

TEST(MeshHoleTria, ThreeNodesGiveTheOneTriangle)
{
    EXPECT_EQ(Triangulate({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), (std::vector<Triple>{{0, 1, 2}}));
}

TEST(MeshHoleTria, FewerThanThreeNodesGiveNothing)
{
    EXPECT_TRUE(Triangulate({}).empty());
    EXPECT_TRUE(Triangulate({{0, 0, 0}, {1, 0, 0}}).empty());
    // Here no hole was ever handed over, as opposed to a hole with too few nodes.
    TMeshHoleTria none;
    none.Triangulate(TMeshHoleTriaCancel(), nullptr);
    EXPECT_EQ(none.GetTriangleCount(), 0);
}

TEST(MeshHoleTria, SquareTakesTheDiagonalFromNodeOneToNodeThree)
{
    // Both diagonals give the same total area; the first apex wins.
    EXPECT_EQ(Triangulate({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), (std::vector<Triple>{{0, 1, 3}, {1, 2, 3}}));
}

TEST(MeshHoleTria, FourNodesTakeTheDiagonalOfSmallerTotalArea)
{
    // A square with one corner lifted: the two diagonals fold it differently.
    struct Case {
        std::vector<TVector3f> P;
    };
    // The first case gives about 1.673 over diagonal 1-3 against 1.803 over 0-2; the second gives
    // 1.281 against 1.255. Both branches below are therefore taken.
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {1, 1, 1.5f}, {0, 1, 0}}},
        {{{0, 0, 0}, {1, 0, 0.8f}, {1, 1, 0}, {0, 1, 0}}},
        {{{0, 0, 0}, {3, 0, 0}, {3, 1, 0}, {0.2f, 0.5f, 2}}},
    };
    for (const Case& c : cases) {
        const auto& p = c.P;
        const double via13 = Area(p[0], p[1], p[3]) + Area(p[1], p[2], p[3]);
        const double via02 = Area(p[0], p[1], p[2]) + Area(p[0], p[2], p[3]);
        // Guards the test data: with nearly equal sums, rounding could decide which diagonal wins
        // and the expectation would mean nothing.
        ASSERT_GT(std::fabs(via13 - via02), 1e-3);
        const auto t = Triangulate(p);
        if (via02 < via13)
            EXPECT_EQ(t, (std::vector<Triple>{{0, 1, 2}, {0, 2, 3}}));
        else
            EXPECT_EQ(t, (std::vector<Triple>{{0, 1, 3}, {1, 2, 3}}));
    }
}

TEST(MeshHoleTria, PlanarConvexHoleIsCoveredByItsTriangles)
{
    for (int n : {5, 12, 33}) {
        const auto p = RegularPolygon(n, 10.0);
        const auto t = Triangulate(p);
        ExpectTriangulationOfLoop(t, n);
        double sum = 0.0;
        for (const Triple& x : t)
            sum += Area(p[static_cast<size_t>(x.A)], p[static_cast<size_t>(x.B)], p[static_cast<size_t>(x.C)]);
        // A regular polygon consists of n triangles around its centre, each 0.5 * r * r * sin(2 pi
        // / n) with r = 10; n = 12 gives 300. Overlapping triangles would make the sum larger than
        // this.
        const double polygon = 0.5 * n * 100.0 * std::sin(2.0 * std::numbers::pi / n);
        EXPECT_NEAR(sum, polygon, 1e-3 * polygon) << n;
    }
}

TEST(MeshHoleTria, TotalAreaIsTheLeastOfAllTriangulations)
{
    // A fixed seed repeats the same loops on each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-1.0f, 1.0f);
    for (int round = 0; round < 20; ++round) {
        // Sizes go from 4 to 9 nodes and start again; larger loops would make the exhaustive
        // search too slow.
        const int n = 4 + round % 6;
        auto p = RegularPolygon(n, 5.0);
        for (TVector3f& q : p) {
            q.x += jitter(random);
            q.y += jitter(random);
            q.z = 3.0f * jitter(random);
        }
        const auto t = Triangulate(p);
        ExpectTriangulationOfLoop(t, n);
        double sum = 0.0;
        for (const Triple& x : t)
            sum += Area(p[static_cast<size_t>(x.A)], p[static_cast<size_t>(x.B)], p[static_cast<size_t>(x.C)]);
        // Areas are compared and not triangle lists, since different triangulations may have
        // almost the same total. The absolute part of the tolerance covers very small totals.
        const double best = BestByExhaustion(p, 0, n - 1);
        EXPECT_NEAR(sum, best, 1e-4 * best + 1e-5) << "round " << round;
    }
}

TEST(MeshHoleTria, DegenerateTrianglesAreAvoidedWhereAnAlternativeExists)
{
    // Nodes 0, 1, 2 lie on one line: the fan from node 1 would need the
    // flat triangle (0, 1, 2).
    const std::vector<TVector3f> p = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    HoleFixture h(p);
    TMeshHoleTria tria(h.Hole);
    // By area alone this flat triangle would cost 0 and be the cheapest choice there is; the
    // penalty weight turns that round.
    EXPECT_EQ(tria.TriangleWeight(0, 1, 2), TMeshHoleTria::DegenerateWeight);
    // An ordinary triangle weighs its area: the sides 2 and 1 at a right angle give 1.
    EXPECT_FLOAT_EQ(tria.TriangleWeight(0, 2, 3), 1.0f);
    tria.Triangulate(TMeshHoleTriaCancel(), nullptr);
    const auto t = Triangles(tria);
    ExpectTriangulationOfLoop(t, 5);
    // One such solution is (0, 1, 4), (1, 3, 4), (1, 2, 3) with areas 0.5, 1 and 0.5, which
    // together fill the 2 by 1 rectangle.
    for (const Triple& x : t)
        EXPECT_LT(tria.TriangleWeight(x.A, x.B, x.C), TMeshHoleTria::DegenerateWeight);
    // Repeated positions weigh the penalty too.
    HoleFixture same({{1, 1, 1}, {1, 1, 1}, {2, 2, 2}});
    TMeshHoleTria t2(same.Hole);
    EXPECT_EQ(t2.TriangleWeight(0, 1, 2), TMeshHoleTria::DegenerateWeight);
}

TEST(MeshHoleTria, CancelRaisesAndAddsNothing)
{
    // The loop must be big enough for the work budget to bring up the question a second time, or
    // stopAt = 2 would never be reached.
    const auto p = RegularPolygon(200, 10.0);
    HoleFixture h(p);
    TMeshHoleTria tria(h.Hole);
    int asked = 0;
    // Asked first while the tables are set up, then on the work budget.
    for (int stopAt : {1, 2}) {
        asked = 0;
        TProgressHandler progress;
        // Taken before the run, because intervals opened inside Triangulate must be closed even
        // when it is left by an exception.
        const size_t intervals = progress.IntervalCount();
        try {
            tria.Triangulate([&] { return ++asked >= stopAt; }, &progress);
            ADD_FAILURE() << stopAt;
        } catch (const ECalculationTerminated& e) {
            EXPECT_EQ(std::string(e.what()), "calculation terminated");
        }
        // The first yes ends the run; the callback is not asked again on the way out.
        EXPECT_EQ(asked, stopAt);
        EXPECT_EQ(tria.GetTriangleCount(), 0);
        EXPECT_EQ(progress.IntervalCount(), intervals);
    }
    // Never cancelled: the question came on every row block and budget.
    asked = 0;
    // The condition is never true, so this callback only counts the questions. The earlier
    // cancelled runs must not hinder this one, which gives all 200 - 2 triangles.
    tria.Triangulate([&] { return ++asked < 0; }, nullptr);
    EXPECT_GT(asked, 1);
    EXPECT_EQ(tria.GetTriangleCount(), 198);
}

TEST(MeshHoleTria, ProgressRunsThroughTheRowsAndClosesItsIntervals)
{
    const auto p = RegularPolygon(20, 3.0);
    HoleFixture h(p);
    std::vector<int32_t> seen;
    TProgressHandler progress([&](int32_t Percent, const std::string&) { seen.push_back(Percent); });
    const size_t intervals = progress.IntervalCount();
    TMeshHoleTria tria(h.Hole);
    tria.Triangulate(TMeshHoleTriaCancel(), &progress);
    EXPECT_EQ(progress.IntervalCount(), intervals);
    // An ASSERT, because seen[1] and seen.back() are read below and need a filled list.
    ASSERT_GT(seen.size(), 17u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen[1], 20); // the first row's interval
    EXPECT_EQ(seen.back(), 80);
}

TEST(MeshHoleTria, ResetAndTriangleAccess)
{
    HoleFixture a({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    HoleFixture b({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    TMeshHoleTria tria(a.Hole);
    tria.Triangulate(TMeshHoleTriaCancel(), nullptr);
    // Each run on the square adds two triangles without dropping the earlier ones, hence 4; a
    // caller who wants a fresh result has to call Reset first.
    tria.Triangulate(TMeshHoleTriaCancel(), nullptr); // appends
    EXPECT_EQ(tria.GetTriangleCount(), 4);
    tria.Reset(b.Hole);
    EXPECT_EQ(tria.GetTriangleCount(), 0);
    EXPECT_EQ(tria.GetHole(), b.Hole);
    tria.Triangulate(TMeshHoleTriaCancel(), nullptr);
    EXPECT_EQ(Triangles(tria), (std::vector<Triple>{{0, 1, 2}}));
    int32_t x, y, z;
    try {
        // Only index 0 is valid after the single triangle, so 1 is the first index past the end.
        tria.GetTriangle(1, x, y, z);
        ADD_FAILURE();
    } catch (const EListError& e) {
        EXPECT_EQ(std::string(e.what()), "List index out of bounds (1)");
    }
}
