#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "tests/mesh/boolean/IntegerMeshTestUtil.h"

using namespace intmeshtest;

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

class IntersectionContainerTest : public ::testing::Test {
protected:
    void SetUp() override { GMP = std::make_unique<TGMPLibrary>("libgmp.so.10"); }

    // The mesh of the given triangles and a container over it.
    void Build(const std::vector<TInt32Vector>& P, const std::vector<Tri>& T)
    {
        C.reset();
        Mesh = IntMesh(P, T);
        C = std::make_unique<TQGB_SelfIntersectionContainer>(Mesh.get(), 1.0f, GMP.get());
    }
    TIntegerFace* Face(int32_t I) const { return Mesh->GetFace(I); }

    // The exact point as three rationals compared with integers over Den.
    bool PointIs(const TIntegerEdgePoint& P, long X, long Y, long Z, unsigned long Den = 1)
    {
        TMPQ_Struct q[4];
        for (TMPQ_Struct& r : q)
            GMP->MPQ_init(&r);
        EdgePointToRational3(*GMP, P, &q[0], &q[1], &q[2]);
        bool same = true;
        const long want[3] = {X, Y, Z};
        for (int32_t a = 0; a < 3; ++a) {
            GMP->MPQ_set_si(&q[3], want[a], Den);
            GMP->MPQ_canonicalize(&q[3]);
            same = same && GMP->MPQ_equal(&q[a], &q[3]) != 0;
        }
        for (TMPQ_Struct& r : q)
            GMP->MPQ_clear(&r);
        return same;
    }
    // The point lies on the plane of the face: (P - N1) . normal = 0, exactly
    // in 128 bits with the point scaled by its denominator.
    static bool OnPlane(const TIntegerEdgePoint& P, const TIntegerFace* F)
    {
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(F, a, b, c);
        const TInt64Vector n = IntegerFaceNormal(F);
        const __int128 den = P.Denominator;
        const __int128 px = den * P.FromNode->X + __int128(P.Numerator) * (P.ToNode->X - P.FromNode->X);
        const __int128 py = den * P.FromNode->Y + __int128(P.Numerator) * (P.ToNode->Y - P.FromNode->Y);
        const __int128 pz = den * P.FromNode->Z + __int128(P.Numerator) * (P.ToNode->Z - P.FromNode->Z);
        return (px - den * a->X) * n.x + (py - den * a->Y) * n.y + (pz - den * a->Z) * n.z == 0;
    }

    std::unique_ptr<TGMPLibrary> GMP;
    std::unique_ptr<TIntegerMesh> Mesh;
    std::unique_ptr<TQGB_SelfIntersectionContainer> C;
};

// A lies in z = 0; the second triangle stands in the plane y = 2.
const std::vector<TInt32Vector> FlatA = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};

std::vector<TInt32Vector> With(std::vector<TInt32Vector> B)
{
    std::vector<TInt32Vector> p = FlatA;
    p.insert(p.end(), B.begin(), B.end());
    return p;
}

} // namespace

TEST_F(IntersectionContainerTest, ProperCrossingGivesOneInfoWithExactEndsOnBothFaces)
{
    // B crosses z = 0 from x = 3 to x = 10; A ends at x = 8 on y = 2.
    Build(With({{1, 2, -5}, {5, 2, 5}, {15, 2, -5}}), {{0, 1, 2}, {3, 4, 5}});
    C->IntersectFaces(Face(0), Face(1), false);
    ASSERT_EQ(C->InfoCount(), 1);
    EXPECT_EQ(C->TouchPointCount(), 0);
    const TQGB_SelfIntersectionInfo* info = C->GetInfo(0);
    EXPECT_EQ(info->Index, 0);
    EXPECT_EQ(info->FaceA, Face(0));
    EXPECT_EQ(info->FaceB, Face(1));
    const TIntegerEdgePoint* ends[2] = {&info->StartPoint, &info->EndPoint};
    const bool forward = PointIs(info->StartPoint, 3, 2, 0);
    EXPECT_TRUE(PointIs(*ends[forward ? 0 : 1], 3, 2, 0));
    EXPECT_TRUE(PointIs(*ends[forward ? 1 : 0], 8, 2, 0));
    for (const TIntegerEdgePoint* e : ends) {
        EXPECT_TRUE(OnPlane(*e, Face(0)));
        EXPECT_TRUE(OnPlane(*e, Face(1)));
        ASSERT_NE(e->Edge, nullptr);
        EXPECT_TRUE(IntegerEdgeConnects(e->Edge, e->FromNode, e->ToNode));
    }
    EXPECT_NEAR(info->GetLength(1.0f), 5.0f, 1e-5f);
    const std::vector<TIntegerFace*> faces = C->IntersectedFaces();
    EXPECT_EQ(faces, (std::vector<TIntegerFace*>{Face(0), Face(1)}));
}

TEST_F(IntersectionContainerTest, ContactCasesAlongTheLine)
{
    struct Case {
        const char* Name;
        std::vector<TInt32Vector> B;
        int32_t Infos, Touches;
    };
    const Case cases[] = {
        // B's interval on y = 2 is [8, 12], A's [0, 8]: they meet at one end.
        {"meets at an interval end", {{6, 2, -5}, {10, 2, 5}, {14, 2, -5}}, 0, 0},
        // A node of B on A's interior, the rest above A.
        {"node on the interior", {{2, 2, 0}, {5, 2, 5}, {2, 5, 5}}, 0, 1},
        // A node of B in A's plane but outside A.
        {"node in the plane outside", {{20, 2, 0}, {25, 2, 5}, {20, 5, 5}}, 0, 0},
        // Entirely above.
        {"apart", {{1, 1, 1}, {5, 1, 1}, {1, 5, 3}}, 0, 0},
    };
    for (const Case& c : cases) {
        Build(With(c.B), {{0, 1, 2}, {3, 4, 5}});
        C->IntersectFaces(Face(0), Face(1), false);
        EXPECT_EQ(C->InfoCount(), c.Infos) << c.Name;
        ASSERT_EQ(C->TouchPointCount(), c.Touches) << c.Name;
        if (c.Touches == 1) {
            EXPECT_EQ(C->GetTouchPoint(0)->Face, Face(0));
            EXPECT_TRUE(PointIs(C->GetTouchPoint(0)->Point, 2, 2, 0));
            EXPECT_EQ(C->IntersectedFaces(), std::vector<TIntegerFace*>{Face(0)});
        }
    }
}

TEST_F(IntersectionContainerTest, SharedNodeIsTestedUnlessSkipped)
{
    // B shares the origin and cuts A along x = y up to A's hypotenuse.
    Build({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 5}, {5, 5, -5}}, {{0, 1, 2}, {0, 3, 4}});
    ASSERT_TRUE(IntegerFacesShareNode(Face(0), Face(1)));
    C->IntersectFaces(Face(0), Face(1), true);
    EXPECT_EQ(C->InfoCount(), 0);
    C->IntersectFaces(Face(0), Face(1), false);
    ASSERT_EQ(C->InfoCount(), 1);
    const TQGB_SelfIntersectionInfo* info = C->GetInfo(0);
    const bool forward = PointIs(info->StartPoint, 0, 0, 0);
    EXPECT_TRUE(PointIs(forward ? info->StartPoint : info->EndPoint, 0, 0, 0));
    EXPECT_TRUE(PointIs(forward ? info->EndPoint : info->StartPoint, 5, 5, 0));
    // Both ends lie on an edge of both faces.
    EXPECT_NE(info->StartEdge2, nullptr);
    EXPECT_NE(info->EndEdge2, nullptr);
}

TEST_F(IntersectionContainerTest, SharedEdgeIsLeftToTheAdjacentTestWhichFindsBackToBackFaces)
{
    // Face 1 folds back onto face 0 across the edge 0-1.
    Build({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 0}}, {{0, 1, 2}, {1, 0, 3}});
    C->IntersectFaces(Face(0), Face(1), false);
    EXPECT_EQ(C->InfoCount(), 0);
    EXPECT_EQ(C->PlanarPatching()->RegionCount(), 0);
    C->IntersectAdjacentFaces(Face(0), Face(1));
    ASSERT_EQ(C->InfoCount(), 1);
    const TQGB_SelfIntersectionInfo* info = C->GetInfo(0);
    EXPECT_EQ(info->StartPoint.Edge, nullptr);
    EXPECT_EQ(info->StartPoint.Numerator, 0);
    EXPECT_EQ(info->EndPoint.Numerator, 1);
    EXPECT_EQ(info->EndPoint.Denominator, 1);
    EXPECT_TRUE(IntegerEdgeConnects(IntegerFaceIsLive(Face(0)) ? Face(0)->Edge1 : nullptr, info->StartPoint.FromNode,
                                    info->StartPoint.ToNode) ||
                IntegerEdgeConnects(Face(0)->Edge2, info->StartPoint.FromNode, info->StartPoint.ToNode) ||
                IntegerEdgeConnects(Face(0)->Edge3, info->StartPoint.FromNode, info->StartPoint.ToNode));
    EXPECT_TRUE(C->PlanarPatching()->FaceInRegion(Face(0)));
    EXPECT_TRUE(C->PlanarPatching()->FaceInRegion(Face(1)));

    // A proper fold (not back to back) records nothing.
    Build({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, -5, 3}}, {{0, 1, 2}, {1, 0, 3}});
    C->IntersectAdjacentFaces(Face(0), Face(1));
    EXPECT_EQ(C->InfoCount(), 0);
    EXPECT_EQ(C->PlanarPatching()->RegionCount(), 0);
}

TEST_F(IntersectionContainerTest, CoplanarOverlapsGoToThePatchingAndGiveNoInfo)
{
    struct Case {
        const char* Name;
        std::vector<TInt32Vector> B;
        bool Overlap;
    };
    const Case cases[] = {
        {"crossing", {{2, 2, 0}, {12, 2, 0}, {2, -5, 0}}, true},
        {"inside", {{1, 1, 0}, {3, 1, 0}, {1, 3, 0}}, true},
        {"apart", {{6, 6, 0}, {12, 6, 0}, {6, 12, 0}}, false},
        {"touching an edge", {{5, 5, 0}, {12, 5, 0}, {5, 12, 0}}, true},
    };
    for (const Case& c : cases) {
        Build(With(c.B), {{0, 1, 2}, {3, 4, 5}});
        C->IntersectFaces(Face(0), Face(1), false);
        EXPECT_EQ(C->InfoCount(), 0) << c.Name;
        EXPECT_EQ(C->TouchPointCount(), 0) << c.Name;
        EXPECT_EQ(C->PlanarPatching()->FaceInRegion(Face(0)), c.Overlap) << c.Name;
        EXPECT_EQ(C->PlanarPatching()->FaceInRegion(Face(1)), c.Overlap) << c.Name;
    }
    // Sharing one node: the sector test.
    Build({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}, {-10, 10, 0}}, {{0, 1, 2}, {0, 3, 4}});
    C->IntersectFaces(Face(0), Face(1), false);
    EXPECT_TRUE(C->PlanarPatching()->FaceInRegion(Face(1)));
    Build({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {-10, -1, 0}, {-1, -10, 0}}, {{0, 1, 2}, {0, 3, 4}});
    C->IntersectFaces(Face(0), Face(1), false);
    EXPECT_FALSE(C->PlanarPatching()->FaceInRegion(Face(1)));
}

TEST_F(IntersectionContainerTest, SameGroupIsSkippedWhenAsked)
{
    Build(With({{1, 2, -5}, {5, 2, 5}, {15, 2, -5}}), {{0, 1, 2}, {3, 4, 5}});
    C->SkipSameGroup = true;
    C->IntersectFaces(Face(0), Face(1), false);
    EXPECT_EQ(C->InfoCount(), 0);
    Face(1)->Group = 1;
    C->IntersectFaces(Face(0), Face(1), false);
    EXPECT_EQ(C->InfoCount(), 1);
}

// Faces numbered with their operand in Group: a crossing, a coplanar
// overlap or a fold back over the common edge between two faces of one
// numbered operand names it; the same contacts between two operands, in
// operand 0, or a corner touching a face of its own operand do not.
TEST_F(IntersectionContainerTest, SelfCrossingGroupsNameOperandsThatCrossThemselves)
{
    struct TCase {
        const char* Name;
        std::vector<TInt32Vector> B;
        int32_t GroupA, GroupB;
        bool Named;
    };
    const std::vector<TInt32Vector> crossing = {{1, 2, -5}, {5, 2, 5}, {15, 2, -5}};
    const std::vector<TInt32Vector> coplanar = {{2, 2, 0}, {12, 2, 0}, {2, 12, 0}};
    const std::vector<TInt32Vector> touching = {{2, 2, 0}, {5, 2, 5}, {2, 5, 5}};
    const TCase cases[] = {
        {"crossing, one operand", crossing, 2, 2, true},
        {"crossing, two operands", crossing, 1, 2, false},
        {"crossing, no operand", crossing, 0, 0, false},
        {"coplanar, one operand", coplanar, 3, 3, true},
        {"coplanar, two operands", coplanar, 3, 1, false},
        {"corner on the face, one operand", touching, 1, 1, false},
    };
    for (const TCase& c : cases) {
        Build(With(c.B), {{0, 1, 2}, {3, 4, 5}});
        Face(0)->Group = c.GroupA;
        Face(1)->Group = c.GroupB;
        C->IntersectFaces(Face(0), Face(1), false);
        EXPECT_EQ(C->SelfCrossingGroups(), c.Named ? std::vector<int32_t>{c.GroupA} : std::vector<int32_t>{})
            << c.Name;
    }

    // Both faces of operand 2 are in regions already through an overlap
    // with operand 1; their own overlap still names operand 2, once.
    Build({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {2, 2, 0}, {12, 2, 0}, {2, 12, 0}, {1, 1, 0}, {9, 1, 0}, {1, 9, 0}},
          {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
    Face(0)->Group = 2;
    Face(1)->Group = 2;
    Face(2)->Group = 1;
    C->IntersectFaces(Face(0), Face(2), false);
    C->IntersectFaces(Face(1), Face(2), false);
    EXPECT_TRUE(C->SelfCrossingGroups().empty());
    C->IntersectFaces(Face(0), Face(1), false);
    C->IntersectFaces(Face(1), Face(0), false);
    EXPECT_EQ(C->SelfCrossingGroups(), std::vector<int32_t>{2});

    // Back to back over the common edge, and a proper fold that is not.
    Build({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 0}}, {{0, 1, 2}, {1, 0, 3}});
    Face(0)->Group = Face(1)->Group = 4;
    C->IntersectAdjacentFaces(Face(0), Face(1));
    EXPECT_EQ(C->SelfCrossingGroups(), std::vector<int32_t>{4});
    Build({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, -5, 3}}, {{0, 1, 2}, {1, 0, 3}});
    Face(0)->Group = Face(1)->Group = 4;
    C->IntersectAdjacentFaces(Face(0), Face(1));
    EXPECT_TRUE(C->SelfCrossingGroups().empty());
}

TEST(TriangleOverlap, ClosedOverlapAndItsErrors)
{
    struct Case {
        TGI2D_Int32Triangle A, B;
        bool Overlap;
    };
    const TGI2D_Int32Triangle base = {{0, 0}, {10, 0}, {0, 10}};
    const Case cases[] = {
        {base, {{2, 2}, {3, 2}, {2, 3}}, true},        // inside
        {base, {{-5, 2}, {20, 2}, {-5, 4}}, true},     // edges cross, no corner inside
        {base, {{5, 5}, {9, 9}, {5, 9}}, true},        // a corner on the edge
        {base, {{6, 6}, {9, 9}, {6, 9}}, false},       // beyond the hypotenuse
        {base, {{-1, -1}, {-5, -1}, {-1, -5}}, false}, // behind the corner
        {{{0, 10}, {10, 0}, {0, 0}}, {{20, 20}, {-30, 5}, {20, 5}}, true}, // clockwise input, B covers A's top
        {{{2, 2}, {3, 2}, {2, 3}}, base, true},        // the first inside the second
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TriangleOverlapTest(c.A, c.B), c.Overlap);
        EXPECT_EQ(TriangleOverlapTest(c.B, c.A), c.Overlap);
    }
    EXPECT_EQ(MessageOf([&] { TriangleOverlapTest(base, {{1, 1}, {2, 2}, {3, 3}}); }),
              "degenerated triangles in overlapping test");
    EXPECT_EQ(MessageOf([&] { TriangleOverlapTest(base, {{10, 0}, {20, 5}, {20, -5}}); }),
              "common node in triangle overlapping test");
}

namespace {

struct PairFilterCase {
    const char* Name;
    std::vector<TInt32Vector> P;
    std::vector<Tri> T;
    bool Skip;
    bool Dismissed;
    int32_t Infos, Touches, Regions;
};

} // namespace

TEST_F(IntersectionContainerTest, PairFilterDismissesOnlyPairsTheFullTestLeavesEmpty)
{
    const std::vector<Tri> apart = {{0, 1, 2}, {3, 4, 5}}, fan = {{0, 1, 2}, {0, 3, 4}};
    const PairFilterCase cases[] = {
        {"above the plane", With({{1, 1, 1}, {5, 1, 1}, {1, 5, 3}}), apart, false, true, 0, 0, 0},
        {"proper crossing", With({{1, 2, -5}, {5, 2, 5}, {15, 2, -5}}), apart, false, false, 1, 0, 0},
        {"node on the interior", With({{2, 2, 0}, {5, 2, 5}, {2, 5, 5}}), apart, false, false, 0, 1, 0},
        // Each face meets the other's plane in the common corner only.
        {"common corner only", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 5}, {2, 8, 4}}, fan, false, true, 0, 0, 0},
        // B's plane x = y cuts A through the common corner: a touch there.
        {"common corner, A cut", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 5}, {5, 5, 8}}, fan, false, false, 0, 1,
         0},
        {"common corner, both cut", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 5}, {5, 5, -5}}, fan, false, false, 1, 0,
         0},
        {"common corner skipped", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 5}, {5, 5, -5}}, fan, true, true, 0, 0, 0},
        {"common edge", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 0}}, {{0, 1, 2}, {1, 0, 3}}, false, true, 0, 0, 0},
        {"coplanar overlap", With({{2, 2, 0}, {12, 2, 0}, {2, 12, 0}}), apart, false, false, 0, 0, 1},
    };
    for (const PairFilterCase& c : cases) {
        Build(c.P, c.T);
        TQGB_PairFace a, b;
        MakePairFace(Face(0), a);
        MakePairFace(Face(1), b);
        EXPECT_EQ(PairTestIsEmpty(a, b, c.Skip), c.Dismissed) << c.Name;
        EXPECT_EQ(PairTestIsEmpty(b, a, c.Skip), c.Dismissed) << c.Name;
        C->IntersectFaces(Face(0), Face(1), c.Skip);
        EXPECT_EQ(C->InfoCount(), c.Infos) << c.Name;
        EXPECT_EQ(C->TouchPointCount(), c.Touches) << c.Name;
        EXPECT_GE(C->PlanarPatching()->RegionCount(), c.Regions) << c.Name;
        EXPECT_EQ(C->PlanarPatching()->RegionCount() > 0, c.Regions > 0) << c.Name;
    }
}

TEST_F(IntersectionContainerTest, PairFilterAgreesWithTheFullTestOnRandomPairs)
{
    // Small coordinates make contacts, common planes and zero sides common.
    std::mt19937 rng(31);
    std::uniform_int_distribution<int32_t> coord(0, 6);
    auto point = [&] { return TInt32Vector{coord(rng), coord(rng), coord(rng)}; };
    auto flat = [](const TInt32Vector& p, const TInt32Vector& q, const TInt32Vector& r) {
        const TInt64Vector u{q.x - p.x, q.y - p.y, q.z - p.z}, v{r.x - p.x, r.y - p.y, r.z - p.z};
        return u.y * v.z - u.z * v.y == 0 && u.z * v.x - u.x * v.z == 0 && u.x * v.y - u.y * v.x == 0;
    };
    int32_t dismissed = 0, recorded = 0;
    for (int32_t round = 0; round < 3000; ++round) {
        const bool shared = round % 2 == 1;
        std::vector<TInt32Vector> p;
        for (int32_t i = 0; i < (shared ? 5 : 6); ++i)
            p.push_back(point());
        bool distinct = true;
        for (size_t i = 0; i < p.size(); ++i)
            for (size_t j = i + 1; j < p.size(); ++j)
                distinct = distinct && !(p[i].x == p[j].x && p[i].y == p[j].y && p[i].z == p[j].z);
        const std::vector<Tri> t = shared ? std::vector<Tri>{{0, 1, 2}, {0, 3, 4}} : std::vector<Tri>{{0, 1, 2}, {3, 4, 5}};
        if (!distinct || flat(p[0], p[1], p[2]) || flat(p[t[1][0]], p[t[1][1]], p[t[1][2]]))
            continue;
        Build(p, t);
        TQGB_PairFace a, b;
        MakePairFace(Face(0), a);
        MakePairFace(Face(1), b);
        const bool empty = PairTestIsEmpty(a, b, false);
        std::string error = MessageOf([&] { C->IntersectFaces(Face(0), Face(1), false); });
        const bool any = C->InfoCount() + C->TouchPointCount() + C->PlanarPatching()->RegionCount() > 0;
        if (empty) {
            ++dismissed;
            EXPECT_FALSE(any) << "round " << round;
            EXPECT_EQ(error, "") << "round " << round;
        }
        recorded += any;
    }
    EXPECT_GT(dismissed, 500);
    EXPECT_GT(recorded, 100);
}

TEST_F(IntersectionContainerTest, SharedNodeTouchIsRecordedAtTheNodeOnTheCrossingFace)
{
    // Faces around node 0: one goes across the other's plane, the other
    // meets the first one's plane only in the node. Either order of the two.
    struct Case {
        const char* Name;
        std::vector<Tri> T;
        int32_t Crossing; // the face touched at the node
    };
    const std::vector<TInt32Vector> p = {{0, 0, 0}, {10, 0, 0}, {-3, 10, 0}, {5, 5, 5}, {5, -5, 5}};
    const Case cases[] = {
        {"crossing face first", {{0, 1, 2}, {0, 3, 4}}, 0},
        {"crossing face second", {{0, 3, 4}, {0, 1, 2}}, 1},
    };
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            Build(p, c.T);
            C->IntersectFaces(Face(swapped ? 1 : 0), Face(swapped ? 0 : 1), false);
            EXPECT_EQ(C->InfoCount(), 0) << c.Name;
            ASSERT_EQ(C->TouchPointCount(), 1) << c.Name;
            const TQGB_SelfIntersectionTouchPointInfo* t = C->GetTouchPoint(0);
            EXPECT_EQ(t->Face, Face(c.Crossing)) << c.Name;
            // The end of the touching face's edge at the node.
            EXPECT_TRUE(PointIs(t->Point, 0, 0, 0)) << c.Name;
            EXPECT_EQ(t->Point.Numerator, t->Point.Denominator) << c.Name;
            EXPECT_EQ(t->Point.ToNode, Mesh->GetNode(0)) << c.Name;
            ASSERT_NE(t->Point.Edge, nullptr);
            EXPECT_TRUE(IntegerEdgeConnects(t->Point.Edge, t->Point.FromNode, t->Point.ToNode)) << c.Name;
            const TIntegerFace* touching = Face(1 - c.Crossing);
            EXPECT_TRUE(t->Point.Edge == touching->Edge1 || t->Point.Edge == touching->Edge2 ||
                        t->Point.Edge == touching->Edge3)
                << c.Name;
            // Skipped when shared nodes are.
            Build(p, c.T);
            C->IntersectFaces(Face(0), Face(1), true);
            EXPECT_EQ(C->TouchPointCount(), 0) << c.Name;
        }
    }
    // Touch points are kept in blocks: many of them, over three blocks,
    // read back as recorded. A third face touches the first one's interior.
    std::vector<TInt32Vector> q = p;
    q.insert(q.end(), {{2, 2, 0}, {5, 2, 5}, {2, 5, 5}});
    Build(q, {{0, 1, 2}, {0, 3, 4}, {5, 6, 7}});
    const int32_t count = 4096 + 65536 + 100;
    for (int32_t i = 0; i < count; ++i)
        C->IntersectFaces(Face(i % 3 == 0 ? 2 : 1), Face(0), false);
    ASSERT_EQ(C->TouchPointCount(), count);
    int32_t wrong = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TQGB_SelfIntersectionTouchPointInfo* t = C->GetTouchPoint(i);
        const TIntegerNode* node = Mesh->GetNode(i % 3 == 0 ? 5 : 0);
        wrong += t->Face != Face(0) || t->Point.ToNode != node || t->Point.Numerator != t->Point.Denominator;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(C->IntersectedFaces(), std::vector<TIntegerFace*>{Face(0)});
}
