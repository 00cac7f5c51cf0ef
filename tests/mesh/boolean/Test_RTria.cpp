#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_ExactPredicates.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/boolean/Unit_RTria.h"

namespace {

std::string MessageOf(const std::function<void()>& Fn)
{
    try {
        Fn();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// Corners of a triangle in the order its edges define (E3/E1, E1/E2,
// E2/E3).
PRTriaPoint Shared(const TRTriaSegment* A, const TRTriaSegment* B)
{
    if (A->LeftPt == B->LeftPt || A->LeftPt == B->RightPt)
        return A->LeftPt;
    if (A->RightPt == B->LeftPt || A->RightPt == B->RightPt)
        return A->RightPt;
    return nullptr;
}

class RTriaTest : public ::testing::Test {
public:
    void SetUp() override
    {
        GMP = std::make_unique<TGMPLibrary>("libgmp.so.10");
        Buffer = std::make_unique<TMPQBuffer>(GMP.get(), 64);
        T = std::make_unique<TRTria>(GMP.get());
    }
    void TearDown() override
    {
        T.reset();
        SetExactPredicateFilters(true);
    }
    PMPQ_Struct Q(long Num, unsigned long Den = 1)
    {
        PMPQ_Struct q = Buffer->Allocate();
        GMP->MPQ_set_si(q, Num, Den);
        GMP->MPQ_canonicalize(q);
        return q;
    }
    int32_t P(long X, long Y, unsigned long Den = 1) { return T->AddPoint(Q(X, Den), Q(Y, Den), nullptr); }
    // Adds the closed polygon through the points.
    void Ring(const std::vector<int32_t>& Ids)
    {
        for (size_t i = 0; i < Ids.size(); ++i)
            T->AddSegment(Ids[i], Ids[(i + 1) % Ids.size()], nullptr);
    }
    // Twice the signed area of triangle i (negative: clockwise), as a double
    // from exact integer corners.
    double DoubleArea(int32_t I)
    {
        const TRTriaTriangle* t = T->GetTriangle(I);
        const PRTriaPoint a = Shared(t->E3, t->E1), b = Shared(t->E1, t->E2), c = Shared(t->E2, t->E3);
        EXPECT_TRUE(a && b && c);
        if (!(a && b && c))
            return 0;
        const double ax = GMP->MPQ_get_d(a->X), ay = GMP->MPQ_get_d(a->Y), bx = GMP->MPQ_get_d(b->X),
                     by = GMP->MPQ_get_d(b->Y), cx = GMP->MPQ_get_d(c->X), cy = GMP->MPQ_get_d(c->Y);
        return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    }
    std::vector<std::array<int32_t, 3>> CornerIds()
    {
        std::vector<std::array<int32_t, 3>> out;
        for (int32_t i = 0; i < T->TriangleCount(); ++i) {
            const TRTriaTriangle* t = T->GetTriangle(i);
            std::array<int32_t, 3> c = {Shared(t->E3, t->E1)->Id, Shared(t->E1, t->E2)->Id, Shared(t->E2, t->E3)->Id};
            std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
            out.push_back(c);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    void ExpectAllClockwise()
    {
        for (int32_t i = 0; i < T->TriangleCount(); ++i)
            EXPECT_LT(DoubleArea(i), 0.0) << i;
    }
    double TotalArea()
    {
        double a = 0;
        for (int32_t i = 0; i < T->TriangleCount(); ++i)
            a += -DoubleArea(i) / 2;
        return a;
    }

    std::unique_ptr<TGMPLibrary> GMP;
    std::unique_ptr<TMPQBuffer> Buffer;
    std::unique_ptr<TRTria> T;
};

} // namespace

TEST_F(RTriaTest, OneTriangleAndThreeWithAnInnerPoint)
{
    Ring({P(0, 0), P(10, 2), P(4, 9)});
    T->Triangulate();
    ASSERT_EQ(T->TriangleCount(), 1);
    ExpectAllClockwise();

    T = std::make_unique<TRTria>(GMP.get());
    Ring({P(0, 0), P(10, 2), P(4, 9)});
    const int32_t inner = P(5, 4);
    T->Triangulate();
    ASSERT_EQ(T->TriangleCount(), 3);
    ExpectAllClockwise();
    EXPECT_DOUBLE_EQ(TotalArea(), 41.0);
    for (const auto& c : CornerIds())
        EXPECT_TRUE(std::find(c.begin(), c.end(), inner) != c.end());
    // The added segments carry no data; the caller's segments keep theirs.
    EXPECT_EQ(T->GetSegment(0)->Data, nullptr);
    EXPECT_GT(T->SegmentCount(), 3);
}

TEST_F(RTriaTest, VerticalSegmentsAreOrderedBottomToTop)
{
    const int32_t a = P(0, 0), b = P(0, 5), c = P(5, 5), d = P(5, 0);
    Ring({a, b, c, d});
    EXPECT_TRUE(T->GetSegment(0)->Vertical);
    EXPECT_EQ(T->GetSegment(0)->LeftPt->Id, a);
    EXPECT_EQ(T->GetSegment(0)->RightPt->Id, b);
    EXPECT_FALSE(T->GetSegment(1)->Vertical);
    EXPECT_EQ(T->ComparePoints(T->GetPoint(a), T->GetPoint(b)), -2);
    EXPECT_EQ(T->ComparePoints(T->GetPoint(c), T->GetPoint(a)), 1);
    T->Triangulate();
    EXPECT_EQ(T->TriangleCount(), 2);
    ExpectAllClockwise();
    EXPECT_DOUBLE_EQ(TotalArea(), 25.0);
}

TEST_F(RTriaTest, ErrorsOfTheArrangement)
{
    struct Case {
        const char* Name;
        std::function<void(RTriaTest&)> Build;
        const char* Message;
    };
    const Case cases[] = {
        {"zero length", [](RTriaTest& t) { t.T->AddSegment(t.P(1, 1), t.P(2, 2, 2), nullptr); },
         "Zero segment length"},
        {"end inside a segment",
         [](RTriaTest& t) {
             const int32_t a = t.P(0, 0), b = t.P(10, 0), m = t.P(5, 0), c = t.P(5, 5);
             t.T->AddSegment(a, b, nullptr);
             t.T->AddSegment(m, c, nullptr);
         },
         "Point on segment"},
        {"collinear overlap",
         [](RTriaTest& t) {
             t.T->AddSegment(t.P(0, 0), t.P(10, 0), nullptr);
             t.T->AddSegment(t.P(0, 0), t.P(5, 0), nullptr);
         },
         "Segment on Segment"},
        {"vertical overlap",
         [](RTriaTest& t) {
             const int32_t a = t.P(0, 0);
             t.T->AddSegment(a, t.P(0, 10), nullptr);
             t.T->AddSegment(a, t.P(0, 4), nullptr);
         },
         "Segment on Segment"},
        {"crossing",
         [](RTriaTest& t) {
             t.T->AddSegment(t.P(0, 0), t.P(10, 10), nullptr);
             t.T->AddSegment(t.P(0, 10), t.P(10, 0), nullptr);
         },
         "Segments cross"},
    };
    for (const Case& c : cases) {
        T = std::make_unique<TRTria>(GMP.get());
        const std::string m = MessageOf([&] {
            c.Build(*this);
            T->Triangulate();
        });
        if (std::string(c.Name) == "end inside a segment" || std::string(c.Name) == "collinear overlap")
            EXPECT_TRUE(m == "Point on segment" || m == "Segment on Segment") << c.Name << ": " << m;
        else
            EXPECT_EQ(m, c.Message) << c.Name;
    }
    EXPECT_EQ(MessageOf([&] { T->AddSegment(0, 99, nullptr); }), "invalid point id");
}

TEST_F(RTriaTest, IsolatedPointsInsideOnAnEdgeAndOutside)
{
    struct Case {
        long X, Y;
        unsigned long Den;
        int32_t Triangles;
    };
    const Case cases[] = {
        {5, 4, 1, 3},                // inside
        {5, 0, 1, 1},                // exactly on the bottom edge: left out
        {5, 1, 1099511627776UL, 3},  // 2^-40 above the bottom edge (x = 5 * 2^-40)
        {50, 50, 1, 1},              // outside every region
    };
    for (bool filters : {true, false}) {
        SetExactPredicateFilters(filters);
        for (const Case& c : cases) {
            T = std::make_unique<TRTria>(GMP.get());
            Ring({P(0, 0), P(10, 0), P(5, 9)});
            // The third case moves a point 2^-40 above the bottom edge near
            // its middle: x = 5, y = 2^-40.
            if (c.Den != 1)
                T->AddPoint(Q(5), Q(1, c.Den), nullptr);
            else
                P(c.X, c.Y);
            ResetExactPredicateCounters();
            T->Triangulate();
            EXPECT_EQ(T->TriangleCount(), c.Triangles) << c.X << " " << c.Y;
            ExpectAllClockwise();
            if (!filters) {
                EXPECT_EQ(GetExactPredicateCounters().Fallbacks, GetExactPredicateCounters().Calls);
            }
        }
    }
}

TEST_F(RTriaTest, HoleIsTriangulatedWithTheRingAroundIt)
{
    Ring({P(0, 0), P(20, 0), P(20, 20), P(0, 20)});
    Ring({P(5, 5), P(12, 6), P(9, 14)});
    T->Triangulate();
    ExpectAllClockwise();
    EXPECT_DOUBLE_EQ(TotalArea(), 400.0);
    // An open notch produces nothing.
    T = std::make_unique<TRTria>(GMP.get());
    const int32_t a = P(0, 0), b = P(10, 0), c = P(5, 5);
    T->AddSegment(a, b, nullptr);
    T->AddSegment(b, c, nullptr);
    T->Triangulate();
    EXPECT_EQ(T->TriangleCount(), 0);
}

TEST_F(RTriaTest, XMLRoundTripAndOutOfSequenceIds)
{
    Ring({P(0, 0), P(10, 2), P(4, 9, 3)});
    P(-7, 5, 4);
    TXMLNode root("tria");
    T->SaveToXML(root);
    TRTria loaded(GMP.get());
    loaded.LoadFromXML(root);
    ASSERT_EQ(loaded.PointCount(), 4);
    ASSERT_EQ(loaded.SegmentCount(), 3);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded.GetPoint(i)->Id, i);
        EXPECT_TRUE(GMP->MPQ_equal(loaded.GetPoint(i)->X, T->GetPoint(i)->X));
        EXPECT_TRUE(GMP->MPQ_equal(loaded.GetPoint(i)->Y, T->GetPoint(i)->Y));
    }
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.GetSegment(i)->LeftPt->Id, T->GetSegment(i)->LeftPt->Id);
        EXPECT_EQ(loaded.GetSegment(i)->RightPt->Id, T->GetSegment(i)->RightPt->Id);
    }
    loaded.Triangulate();
    EXPECT_EQ(loaded.TriangleCount(), 1);

    TXMLNode bad("tria");
    TXMLNode* p = bad.AddChild("point");
    p->SetIntValue("id", 1);
    for (const char* k : {"x_num", "x_denom", "y_num", "y_denom"})
        p->SetValue(k, "1", true);
    TRTria t2(GMP.get());
    EXPECT_EQ(MessageOf([&] { t2.LoadFromXML(bad); }), "invalid point id");
    p->SetIntValue("id", 0);
    p->SetValue("x_denom", "0", true);
    TRTria t3(GMP.get());
    EXPECT_EQ(MessageOf([&] { t3.LoadFromXML(bad); }), "invalid number");
}

// Star-shaped rings around the origin on a small grid, with a star-shaped
// hole: the triangles cover exactly the outer ring's area, all clockwise,
// and the filters change nothing.
TEST_F(RTriaTest, RandomPolygonsWithHolesCoverTheirArea)
{
    std::mt19937 rng(4242);
    auto star = [&](int32_t N, int32_t RMin, int32_t RMax, double MaxGap, std::vector<std::array<long, 2>>& Out) {
        for (;;) {
            Out.clear();
            std::uniform_int_distribution<int> c(-RMax, RMax);
            while (static_cast<int32_t>(Out.size()) < N) {
                const long x = c(rng), y = c(rng);
                const long r2 = x * x + y * y;
                if (r2 < long(RMin) * RMin || r2 > long(RMax) * RMax)
                    continue;
                bool sameRay = false;
                for (const auto& p : Out)
                    sameRay = sameRay || (p[0] * y - p[1] * x == 0 && p[0] * x + p[1] * y > 0);
                if (!sameRay)
                    Out.push_back({x, y});
            }
            std::sort(Out.begin(), Out.end(), [](const auto& a, const auto& b) {
                return std::atan2(double(a[1]), double(a[0])) < std::atan2(double(b[1]), double(b[0]));
            });
            double maxGap = 0;
            for (size_t i = 0; i < Out.size(); ++i) {
                const auto& a = Out[i];
                const auto& b = Out[(i + 1) % Out.size()];
                double g = std::atan2(double(b[1]), double(b[0])) - std::atan2(double(a[1]), double(a[0]));
                if (g <= 0)
                    g += 2 * M_PI;
                maxGap = std::max(maxGap, g);
            }
            if (maxGap < MaxGap)
                return;
        }
    };
    auto area2 = [](const std::vector<std::array<long, 2>>& R) {
        long a = 0;
        for (size_t i = 0; i < R.size(); ++i) {
            const auto& p = R[i];
            const auto& q = R[(i + 1) % R.size()];
            a += p[0] * q[1] - p[1] * q[0];
        }
        return a;
    };
    for (int32_t trial = 0; trial < 40; ++trial) {
        std::vector<std::array<long, 2>> outer, hole;
        star(8 + trial % 9, 20, 30, M_PI / 2, outer);
        star(4 + trial % 5, 2, 6, 0.9 * M_PI, hole);
        std::vector<std::array<int32_t, 3>> first;
        for (bool filters : {true, false}) {
            SetExactPredicateFilters(filters);
            T = std::make_unique<TRTria>(GMP.get());
            std::vector<int32_t> o, h;
            for (const auto& p : outer)
                o.push_back(P(p[0], p[1]));
            for (const auto& p : hole)
                h.push_back(P(p[0], p[1]));
            Ring(o);
            Ring(h);
            P(0, 0); // inside the hole
            T->Triangulate();
            ExpectAllClockwise();
            // Triangles inside the outer ring (hole included) cover it
            // exactly; pieces of side notches that a diagonal closes are
            // triangulated too and lie outside it.
            double inside = 0, outside = 0;
            for (int32_t i = 0; i < T->TriangleCount(); ++i) {
                const TRTriaTriangle* t = T->GetTriangle(i);
                long cx = 0, cy = 0; // three times the centroid
                for (const PRTriaPoint c : {Shared(t->E3, t->E1), Shared(t->E1, t->E2), Shared(t->E2, t->E3)}) {
                    cx += GMP->MPZ_get_si(&c->X->mp_num);
                    cy += GMP->MPZ_get_si(&c->Y->mp_num);
                }
                bool in = false;
                for (size_t k = 0; k < outer.size(); ++k) {
                    const long ax = 3 * outer[k][0], ay = 3 * outer[k][1];
                    const long bx = 3 * outer[(k + 1) % outer.size()][0], by = 3 * outer[(k + 1) % outer.size()][1];
                    if ((ay > cy) != (by > cy)) {
                        const long side = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
                        if ((side > 0) == (by > ay))
                            in = !in;
                    }
                }
                (in ? inside : outside) += -DoubleArea(i) / 2;
            }
            EXPECT_DOUBLE_EQ(inside, double(area2(outer)) / 2) << trial;
            EXPECT_GE(outside, 0.0);
            if (filters)
                first = CornerIds();
            else
                EXPECT_EQ(CornerIds(), first) << trial;
        }
    }
}

// Ten points and five segments whose mountain walk from a trapezoid reaches
// an unbounded one: no triangle may come from that walk.
TEST_F(RTriaTest, MountainWalkIntoAnUnboundedTrapezoidGivesNoTriangle)
{
    const uint8_t bytes[] = {0x4e, 0x46, 0x4f, 0x3a, 0x20, 0x4e, 0x6e, 0x6e, 0x69, 0x6e, 0x67, 0x70, 0x6f, 0x77,
                             0x65, 0x72, 0x20, 0x73, 0x63, 0x68, 0x65, 0x64, 0x8b, 0x9b, 0x65, 0x70, 0x13, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x6c, 0x65, 0x70, 0x73, 0x63, 0x68, 0x65, 0x64, 0x8b, 0x9b,
                             0x65, 0x70, 0x13, 0x20, 0x65, 0x6e, 0x49, 0x4e};
    const int32_t n = 10;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* b = bytes + 4 * i;
        T->AddPoint(Q(static_cast<int8_t>(b[0]), (b[1] & 7) + 1), Q(static_cast<int8_t>(b[2]), (b[3] & 7) + 1),
                    nullptr);
    }
    std::string error;
    try {
        for (size_t i = 4 * n; i + 1 < sizeof(bytes); i += 2)
            T->AddSegment(bytes[i] % n, bytes[i + 1] % n, nullptr);
        T->Triangulate();
    } catch (const ERTria& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "");
    ExpectAllClockwise();
    for (int32_t i = 0; i < T->TriangleCount(); ++i) {
        const TRTriaTriangle* t = T->GetTriangle(i);
        EXPECT_TRUE(t->E1 && t->E2 && t->E3);
    }
}

// A side notch whose lower side has two edges: the bounded trapezoid at the
// notch's middle vertex has neither its top nor its bottom between its two
// points, so it gets a diagonal, and that diagonal closes the piece of the
// notch left of it into a mountain, which is triangulated. Only the part
// beyond the last diagonal stays open. The triangles thus cover the polygon
// plus that piece: the caller chooses the wanted ones.
TEST_F(RTriaTest, ADiagonalClosesAPieceOfASideNotchIntoATriangle)
{
    const std::vector<std::array<long, 2>> poly = {{0, 0}, {10, 0}, {10, 3}, {6, 2}, {3, 5}, {9, 7}, {0, 10}};
    std::vector<int32_t> ids;
    for (const auto& p : poly)
        ids.push_back(P(p[0], p[1]));
    Ring(ids);
    T->Triangulate();
    ExpectAllClockwise();
    // Polygon 61, the notch piece (3,5) (6,2) (9,7) 12.
    EXPECT_DOUBLE_EQ(TotalArea(), 61.0 + 12.0);
    const std::vector<std::array<int32_t, 3>> c = CornerIds();
    EXPECT_EQ(std::count(c.begin(), c.end(), std::array<int32_t, 3>{3, 4, 5}), 1);
}

// Inside a convex outer ring nothing lies outside, so with star-shaped holes
// (triangulated as well) the triangles cover exactly the ring's area.
TEST_F(RTriaTest, RandomConvexRingsWithHolesCoverExactlyTheirArea)
{
    std::mt19937 rng(977);
    auto cross = [](const std::array<long, 2>& O, const std::array<long, 2>& A, const std::array<long, 2>& B) {
        return (A[0] - O[0]) * (B[1] - O[1]) - (A[1] - O[1]) * (B[0] - O[0]);
    };
    for (int32_t trial = 0; trial < 40; ++trial) {
        // The convex hull (counter-clockwise, no collinear corners) of points
        // in the annulus 20 .. 30, one per octant at least.
        std::vector<std::array<long, 2>> pts;
        std::uniform_int_distribution<int> c(-30, 30);
        while (pts.size() < static_cast<size_t>(12 + trial % 7)) {
            const long x = c(rng), y = c(rng);
            if (x * x + y * y >= 400 && x * x + y * y <= 900)
                pts.push_back({x, y});
        }
        for (const std::array<long, 2>& q : {std::array<long, 2>{25, 0}, {18, 18}, {0, 25}, {-18, 18}, {-25, 0},
                                             {-18, -18}, {0, -25}, {18, -18}})
            pts.push_back(q);
        std::sort(pts.begin(), pts.end());
        pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
        std::vector<std::array<long, 2>> hull(2 * pts.size());
        size_t h = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            while (h >= 2 && cross(hull[h - 2], hull[h - 1], pts[i]) <= 0)
                --h;
            hull[h++] = pts[i];
        }
        for (size_t i = pts.size() - 1, lo = h + 1; i-- > 0;) {
            while (h >= lo && cross(hull[h - 2], hull[h - 1], pts[i]) <= 0)
                --h;
            hull[h++] = pts[i];
        }
        hull.resize(h - 1);
        long area2 = 0;
        for (size_t i = 0; i < hull.size(); ++i)
            area2 += hull[i][0] * hull[(i + 1) % hull.size()][1] - hull[i][1] * hull[(i + 1) % hull.size()][0];
        // A star-shaped hole: corners on distinct rays, by angle, with no
        // angular gap of half a turn (the origin lies inside).
        std::vector<std::array<long, 2>> hole;
        std::uniform_int_distribution<int> d(-6, 6);
        for (double maxGap = 4; maxGap >= 0.9 * M_PI;) {
            hole.clear();
            while (hole.size() < static_cast<size_t>(5 + trial % 4)) {
                const long x = d(rng), y = d(rng);
                bool sameRay = x * x + y * y < 4;
                for (const auto& p : hole)
                    sameRay = sameRay || (p[0] * y - p[1] * x == 0 && p[0] * x + p[1] * y > 0);
                if (!sameRay)
                    hole.push_back({x, y});
            }
            std::sort(hole.begin(), hole.end(), [](const auto& a, const auto& b) {
                return std::atan2(double(a[1]), double(a[0])) < std::atan2(double(b[1]), double(b[0]));
            });
            maxGap = 0;
            for (size_t i = 0; i < hole.size(); ++i) {
                const auto& a = hole[i];
                const auto& b = hole[(i + 1) % hole.size()];
                double g = std::atan2(double(b[1]), double(b[0])) - std::atan2(double(a[1]), double(a[0]));
                maxGap = std::max(maxGap, g <= 0 ? g + 2 * M_PI : g);
            }
        }
        T = std::make_unique<TRTria>(GMP.get());
        std::vector<int32_t> o, hh;
        for (const auto& p : hull)
            o.push_back(P(p[0], p[1]));
        for (const auto& p : hole)
            hh.push_back(P(p[0], p[1]));
        Ring(o);
        Ring(hh);
        T->Triangulate();
        ExpectAllClockwise();
        EXPECT_DOUBLE_EQ(TotalArea(), double(area2) / 2) << trial;
    }
}

// The shuffle draws what a freshly seeded std::mt19937 draws, after every
// restart again, on both sides of the outputs it keeps.
TEST(RTriaShuffleRandom, DrawsTheSeededMersenneTwisterSequence)
{
    TRTriaShuffleRandom r;
    for (size_t length : {size_t(0), size_t(3), size_t(4096), size_t(4097), size_t(10000), size_t(17)}) {
        r.Restart();
        std::mt19937 expected(TRTriaShuffleRandom::Seed);
        for (size_t i = 0; i < length; ++i)
            ASSERT_EQ(r(), expected()) << "output " << i << " of " << length;
    }
    // Through the distribution the triangulator uses.
    r.Restart();
    std::mt19937 expected(TRTriaShuffleRandom::Seed);
    for (size_t n = 1; n < 3000; ++n)
        ASSERT_EQ(std::uniform_int_distribution<size_t>(0, n - 1)(r),
                  std::uniform_int_distribution<size_t>(0, n - 1)(expected));
}

// A region of a boolean run (seed 33, step 6 of the chain soak), as its
// debug element saved it: a frame, an outline along x = 47093 cut at
// 1432, 1433, 8603/6 and 1435, and a chain of a face beyond the region
// lying on that line, cut at 8603/6 but not at 1433. The chain's piece
// 1432 to 8603/6 lies on two of the outline's pieces. The retriangulation
// now cuts the chain at the outline's points, which leaves only those two
// pieces, and the region covers its frame.
TEST_F(RTriaTest, SavedRegionWithAChainOnItsOutline)
{
    const long pts[][4] = {
        {47090, 1, 1427, 1},      {47090, 1, 1439, 1},      {47095, 1, 1439, 1},     {47095, 1, 1427, 1},
        {47093, 1, 10022, 7},     {47093, 1, 1432, 1},      {47093, 1, 1429, 1},     {47092, 1, 1437, 1},
        {2919743, 62, 44508, 31}, {800575, 17, 24407, 17},  {4897665, 104, 74627, 52}, {47093, 1, 1435, 1},
        {47093, 1, 8603, 6},      {47093, 1, 1433, 1},      {1930811, 41, 58722, 41},
    };
    const int32_t segments[][2] = {{0, 1},  {1, 2},   {3, 2},  {0, 3},   {4, 5},  {6, 4},  {7, 6},
                                   {7, 8},  {8, 9},   {9, 10}, {10, 11}, {12, 11}, {13, 12}, {5, 13},
                                   {14, 4}, {9, 5},   {8, 14}, {10, 12}, {5, 12}};
    for (const bool chainCut : {false, true}) {
        SCOPED_TRACE(chainCut ? "chain cut" : "as saved");
        T = std::make_unique<TRTria>(GMP.get());
        for (const auto& p : pts)
            T->AddPoint(Q(p[0], p[1]), Q(p[2], p[3]), nullptr);
        for (const auto& s : segments)
            if (!chainCut || !(s[0] == 5 && s[1] == 12))
                T->AddSegment(s[0], s[1], nullptr);
        const std::string m = MessageOf([&] { T->Triangulate(); });
        if (!chainCut) {
            EXPECT_TRUE(m == "Segment on Segment" || m == "Point on segment") << m;
            continue;
        }
        EXPECT_EQ(m, "");
        ExpectAllClockwise();
        EXPECT_NEAR(TotalArea(), 5.0 * 12.0, 1e-9);
    }
}
