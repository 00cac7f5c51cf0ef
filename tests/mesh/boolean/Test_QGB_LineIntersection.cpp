/*
 * Checks exact segment intersection in a plane, and the grouping of triangles in a plane into
 * patches with winding numbers. In the first half the tester hands every meeting point to a
 * callback that appends to a list, so a test empties the list before it looks at a new call. In
 * the second half a graph is built over coplanar integer faces, then given edges and triangles,
 * then divided into patches, and only after that are windings computed. Points and edges are
 * compared by pointer throughout, so asking for the same coordinates twice must give the same
 * object.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/boolean/Unit_QGB_BooleanMesh.h"
#include "mesh/boolean/Unit_QGB_LineIntersection.h"
#include "mesh/boolean/Unit_QGB_PlanarPatchGraph.h"
#include "tests/mesh/boolean/BooleanMeshTestUtil.h"
#include "tests/mesh/boolean/IntegerMeshTestUtil.h"

namespace {

struct TReport {
    TQGB_BooleanPoint* Point;
    void* Data;
    int32_t Type;
};

// Each member is built from raw pointers to the ones declared before it. Members are destroyed in
// reverse order, so the tester goes before the boolean mesh, and the library goes last.
class LineIntersectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GMP = std::make_unique<TGMPLibrary>("libgmp.so.10");
        M = boolmeshtest::BoxesIntegerMesh({{{0, 0, 0}, 1}});
        B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
        T = std::make_unique<TQGB_LineIntersectionTester>(GMP.get(), B.get());
        T->OnIntersection = [this](TQGB_BooleanPoint* P, void* D, int32_t Ty) { Reports.push_back({P, D, Ty}); };
    }
    // Repeated coordinates must return the same pointer: the cases pass shared ends by calling
    // this twice, and expected points are looked up the same way.
    TQGB_BooleanPoint* P(int32_t X, int32_t Y) { return B->AddIntegerPoint(X, Y, 0); }
    // A null Exact means the number is an integer held in Floor; otherwise the fraction is printed
    // from Exact.
    std::string Text(const TMPQNumber& N)
    {
        if (N.Exact == nullptr)
            return std::to_string(N.Floor);
        return boolmeshtest::RationalText(*GMP, N.Exact);
    }

    std::unique_ptr<TGMPLibrary> GMP;
    std::unique_ptr<TIntegerMesh> M;
    std::unique_ptr<TQGB_BooleanMesh> B;
    std::unique_ptr<TQGB_LineIntersectionTester> T;
    std::vector<TReport> Reports;
    // Only the addresses matter; they tell which segment a report belongs to.
    int DataP = 0, DataQ = 0;
};

} // namespace

TEST_F(LineIntersectionTest, SegmentCases)
{
    struct TCase {
        const char* Name;
        int32_t P1[2], P2[2], Q1[2], Q2[2];
        bool Meets;
        // Reported points as (x, y, 0 for P's data / 1 for Q's data).
        std::vector<std::array<int32_t, 3>> Reported;
    };
    // A crossing or T junction is reported for both segments, P's first. On a common line a point
    // is reported only with the data of the segment it falls inside: for P from 0 to 4 and Q from
    // 2 to 6, Q's end 2 comes with P's data and P's end 4 with Q's. An end that both share is not
    // reported, so segments touching only there do not meet.
    const std::vector<TCase> cases = {
        {"interiors cross", {0, 0}, {4, 4}, {0, 4}, {4, 0}, true, {{2, 2, 0}, {2, 2, 1}}},
        {"T junction", {0, 0}, {4, 0}, {2, 0}, {2, 3}, true, {{2, 0, 0}, {2, 0, 1}}},
        {"T junction the other way", {2, 0}, {2, 3}, {0, 0}, {4, 0}, true, {{2, 0, 0}, {2, 0, 1}}},
        {"shared end only", {0, 0}, {4, 0}, {0, 0}, {0, 4}, false, {}},
        {"shared second ends only", {0, 0}, {4, 0}, {2, 3}, {4, 0}, false, {}},
        {"shared end, other end near the line", {0, 0}, {4, 0}, {4, 0}, {1, 1}, false, {}},
        {"collinear containing, P's end first in Q", {0, 0}, {4, 0}, {4, 0}, {1, 0}, true, {{1, 0, 0}}},
        {"collinear contained, shared end", {0, 0}, {2, 0}, {4, 0}, {0, 0}, true, {{2, 0, 1}}},
        {"same segment", {0, 0}, {4, 0}, {0, 0}, {4, 0}, false, {}},
        {"same segment reversed", {0, 0}, {4, 0}, {4, 0}, {0, 0}, false, {}},
        {"collinear overlap", {0, 0}, {4, 0}, {2, 0}, {6, 0}, true, {{2, 0, 0}, {4, 0, 1}}},
        {"collinear containing, shared end", {0, 0}, {4, 0}, {0, 0}, {2, 0}, true, {{2, 0, 0}}},
        {"collinear vertical overlap", {1, 0}, {1, 4}, {1, 5}, {1, 3}, true, {{1, 3, 0}, {1, 4, 1}}},
        {"collinear end to end", {0, 0}, {2, 0}, {2, 0}, {4, 0}, false, {}},
        {"parallel apart", {0, 0}, {4, 0}, {0, 1}, {4, 1}, false, {}},
        {"apart on one side", {0, 0}, {4, 0}, {1, 1}, {5, 3}, false, {}},
        {"lines cross outside", {0, 0}, {1, 1}, {3, 0}, {4, -1}, false, {}},
        {"point inside", {0, 0}, {4, 0}, {3, 0}, {3, 0}, true, {{3, 0, 0}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Reports.clear();
        const bool meets = T->TestSegments(P(c.P1[0], c.P1[1]), P(c.P2[0], c.P2[1]), P(c.Q1[0], c.Q1[1]),
                                           P(c.Q2[0], c.Q2[1]), &DataP, 1, &DataQ, 2, 2);
        EXPECT_EQ(meets, c.Meets);
        // The same segment twice shares more than a point yet meets nothing.
        const std::string name = c.Name;
        // The expectation is read from the case's name, so a name is part of the test. One that
        // begins with "collinear" or "same segment" expects an overlap, except "collinear end to
        // end", where the common line holds a single shared point.
        const bool overlap = name.rfind("collinear", 0) == 0 ? name != "collinear end to end"
                                                              : name.rfind("same segment", 0) == 0;
        EXPECT_EQ(T->CollinearOverlap(), overlap);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same i.
        ASSERT_EQ(Reports.size(), c.Reported.size());
        for (size_t i = 0; i < Reports.size(); ++i) {
            EXPECT_EQ(Reports[i].Point, P(c.Reported[i][0], c.Reported[i][1])) << i;
            EXPECT_EQ(Reports[i].Data, c.Reported[i][2] == 0 ? static_cast<void*>(&DataP) : &DataQ) << i;
            EXPECT_EQ(Reports[i].Type, c.Reported[i][2] == 0 ? 1 : 2) << i;
        }
    }
}

// A crossing off the grid is one exact point, shared by both reports and
// carried into the dropped coordinate.
TEST_F(LineIntersectionTest, RationalCrossingPoint)
{
    const int32_t before = B->PointCount();
    TQGB_BooleanPoint* p1 = B->AddIntegerPoint(0, 0, 0);
    TQGB_BooleanPoint* p2 = B->AddIntegerPoint(3, 1, 6);
    TQGB_BooleanPoint* q1 = B->AddIntegerPoint(0, 1, 0);
    TQGB_BooleanPoint* q2 = B->AddIntegerPoint(3, 0, 0);
    // The segments meet only when seen along z: halfway, P is at (3/2, 1/2, 3) and Q at (3/2, 1/2,
    // 0). The expected z of 3 is therefore the first segment's.
    ASSERT_TRUE(T->TestSegments(p1, p2, q1, q2, &DataP, 1, &DataQ, 1, 2));
    ASSERT_EQ(Reports.size(), 2u);
    EXPECT_EQ(Reports[0].Point, Reports[1].Point);
    const TQGB_BooleanPoint* x = Reports[0].Point;
    EXPECT_EQ(Text(x->x), "3/2");
    EXPECT_EQ(Text(x->y), "1/2");
    EXPECT_EQ(Text(x->z), "3");
    // Four segment ends and one crossing, although the crossing was reported twice.
    EXPECT_EQ(B->PointCount(), before + 5);
    // Found again, not made again.
    Reports.clear();
    ASSERT_TRUE(T->TestSegments(p1, p2, q1, q2, &DataP, 1, &DataQ, 1, 2));
    EXPECT_EQ(Reports[0].Point, x);
    EXPECT_EQ(B->PointCount(), before + 5);
}

// Both ends count as on the segment, while (6, 3) lies on the line but past the end. The upright
// segment has equal x at both ends, so only y can tell (1, 3) from (1, 5).
TEST_F(LineIntersectionTest, PointOnSegment)
{
    EXPECT_TRUE(T->PointOnSegment(P(0, 0), P(4, 2), P(2, 1), 2));
    EXPECT_TRUE(T->PointOnSegment(P(0, 0), P(4, 2), P(4, 2), 2));
    EXPECT_FALSE(T->PointOnSegment(P(0, 0), P(4, 2), P(6, 3), 2));
    EXPECT_FALSE(T->PointOnSegment(P(0, 0), P(4, 2), P(2, 2), 2));
    EXPECT_TRUE(T->PointOnSegment(P(1, 0), P(1, 4), P(1, 3), 2));
    EXPECT_FALSE(T->PointOnSegment(P(1, 0), P(1, 4), P(1, 5), 2));
}

namespace {

// Two coplanar integer faces in one region of a planar patching, and a
// graph over boolean points in their plane (z = 0).
class PlanarPatchGraphTest : public ::testing::Test {
protected:
    // May be called repeatedly in one test. Edges is not emptied here, so the caller clears it
    // first; otherwise Edge would return pointers belonging to the previous graph.
    void Build(const std::vector<TInt32Vector>& Points, const std::vector<meshtest::Tri>& Faces)
    {
        // Users go before what they point to: assigning a new library first would destroy the old
        // one while the graph and boolean mesh still refer to it.
        G.reset();
        B.reset();
        Patching.reset();
        M.reset();
        GMP = std::make_unique<TGMPLibrary>("libgmp.so.10");
        M = intmeshtest::IntMesh(Points, Faces);
        Patching = std::make_unique<TQGB_PlanarPatching>(M.get());
        for (int32_t i = 0; i < M->FaceCount(); ++i)
            Patching->AddFace(M->GetFace(i));
        // The graph covers region 0 alone, so all the faces have to fall into one region.
        ASSERT_EQ(Patching->RegionCount(), 1);
        B = std::make_unique<TQGB_BooleanMesh>(GMP.get(), M.get());
        G = std::make_unique<TQGB_PlanarPatchGraph>(Patching.get(), GMP.get(), B.get(), Patching->GetRegion(0));
    }
    // Finds an edge in either direction, so neighbouring triangles share it. Barrier takes effect
    // only when the edge is first made; a later call with another value gets the existing edge
    // unchanged.
    TQGB_PlanarPatchEdge* Edge(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Barrier)
    {
        const auto key = std::array<int32_t, 4>{X1, Y1, X2, Y2};
        for (auto& [k, e] : Edges)
            if (k == key || k == std::array<int32_t, 4>{X2, Y2, X1, Y1})
                return e;
        TQGB_PlanarPatchEdge* e =
            G->AddEdge(B->GetOrAddEdge(B->AddIntegerPoint(X1, Y1, 0), B->AddIntegerPoint(X2, Y2, 0)), Barrier);
        Edges.push_back({key, e});
        return e;
    }
    // A triangle of the graph over three points.
    TQGB_PlanarPatchFace* Face(std::array<int32_t, 2> A, std::array<int32_t, 2> Bp, std::array<int32_t, 2> C,
                               int32_t Barrier = -1)
    {
        return G->AddFace(Edge(A[0], A[1], Bp[0], Bp[1], Barrier), Edge(Bp[0], Bp[1], C[0], C[1], Barrier),
                          Edge(C[0], C[1], A[0], A[1], Barrier));
    }

    std::unique_ptr<TGMPLibrary> GMP;
    std::unique_ptr<TIntegerMesh> M;
    std::unique_ptr<TQGB_PlanarPatching> Patching;
    std::unique_ptr<TQGB_BooleanMesh> B;
    std::unique_ptr<TQGB_PlanarPatchGraph> G;
    std::vector<std::pair<std::array<int32_t, 4>, TQGB_PlanarPatchEdge*>> Edges;
};

// Corners of a square of side 6. Faces {0, 1, 2} and {1, 3, 2} both run counterclockwise and share
// the diagonal from (6, 0) to (0, 6); {0, 2, 1} is the first one turned over.
const std::vector<TInt32Vector> SquarePoints = {{0, 0, 0}, {6, 0, 0}, {0, 6, 0}, {6, 6, 0}};

} // namespace

TEST_F(PlanarPatchGraphTest, BarriersSeparatePatchesDiagonalsDoNot)
{
    for (const int32_t shared : {-1, 0}) {
        SCOPED_TRACE(shared);
        Edges.clear();
        Build(SquarePoints, {{0, 1, 2}, {1, 3, 2}});
        // Made before the triangles, which would otherwise create the diagonal with their default
        // of -1. With -1 it parts the two triangles into two patches, with 0 they form one.
        Edge(6, 0, 0, 6, shared);
        TQGB_PlanarPatchFace* a = Face({0, 0}, {6, 0}, {0, 6});
        TQGB_PlanarPatchFace* b = Face({6, 0}, {6, 6}, {0, 6});
        G->BuildPatches();
        EXPECT_EQ(G->PatchCount(), shared == 0 ? 1 : 2);
        EXPECT_EQ(a->Patch == b->Patch, shared == 0);
        // The patch starts from the face added first, also when b joins it.
        EXPECT_EQ(a->Patch->SeedFace, a);
    }
}

TEST_F(PlanarPatchGraphTest, Windings)
{
    struct TCase {
        const char* Name;
        std::vector<meshtest::Tri> Faces;
        std::array<std::array<int32_t, 2>, 3> Triangle;
        int32_t Winding;
    };
    // The triangle's centroid decides. In the second case it is (3, 3), right on the diagonal x +
    // y = 6; in the last it is (17/3, 16/3), beyond it.
    const std::vector<TCase> cases = {
        {"inside one face", {{0, 1, 2}, {1, 3, 2}}, {{{1, 1}, {3, 1}, {1, 3}}}, 1},
        // (1 + 1) / 2 on the edge between two faces of the same orientation.
        {"on the shared edge", {{0, 1, 2}, {1, 3, 2}}, {{{1, 4}, {4, 1}, {4, 4}}}, 1},
        {"covered twice", {{0, 1, 2}, {0, 1, 2}}, {{{1, 1}, {3, 1}, {1, 3}}}, 2},
        {"covered both ways", {{0, 1, 2}, {0, 2, 1}}, {{{1, 1}, {3, 1}, {1, 3}}}, 0},
        {"outside", {{0, 1, 2}}, {{{5, 5}, {6, 5}, {6, 6}}}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Edges.clear();
        Build(SquarePoints, c.Faces);
        Face(c.Triangle[0], c.Triangle[1], c.Triangle[2]);
        G->BuildPatches();
        ASSERT_EQ(G->PatchCount(), 1);
        TQGB_PlaneIdentificationPatch* p = G->GetPatch(0);
        G->ComputeWindings();
        EXPECT_EQ(p->Winding, c.Winding);
        // Tells a winding of 0 from opposite faces cancelling out, which still has a covering
        // face, from a 0 where nothing covers the patch.
        EXPECT_EQ(p->CoveringFace != nullptr, std::string(c.Name) != "outside");
        // The seed is set by BuildPatches and gone once the windings are computed, so it can be
        // read only between the two.
        EXPECT_EQ(p->SeedFace, nullptr);
    }
}

// The centroid on the middle node of a fan of equally oriented faces: the
// cover is the same all over the triangle, and the next point counts.
TEST_F(PlanarPatchGraphTest, CentroidOnAFanNode)
{
    // The centroid of (2, 2), (5, 3), (2, 4) is (3, 3), the node where all four faces meet.
    // Halving their sum as on an edge would give 4 / 2 = 2, not the true cover of 1.
    Build({{0, 0, 0}, {6, 0, 0}, {6, 6, 0}, {0, 6, 0}, {3, 3, 0}}, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}});
    Face({2, 2}, {5, 3}, {2, 4});
    G->BuildPatches();
    G->ComputeWindings();
    EXPECT_EQ(G->GetPatch(0)->Winding, 1);
    EXPECT_NE(G->GetPatch(0)->CoveringFace, nullptr);
}
