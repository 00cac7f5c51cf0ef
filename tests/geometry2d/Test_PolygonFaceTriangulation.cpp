#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "geometry2d/Unit_QGM_PolygonFaceTriangulation.h"
#include "tests/geometry2d/GraphTestSupport.h"

namespace {

// A minimal linked mesh with the records the triangulation reads.
struct TTestFace;
struct TTestNode {
    float X, Y, Z;
    int32_t Index;
};
struct TTestEdge {
    TTestNode* Node1;
    TTestNode* Node2;
    int32_t Index;
    TTestFace* Face1;
    TTestFace* Face2;
};
struct TTestFace {
    TTestEdge* Edge[3];
};

struct TTestMesh {
    std::deque<TTestNode> Nodes; // records never move
    std::deque<TTestEdge> Edges;
    std::deque<TTestFace> Faces;
    int32_t AddEdgeCalls = 0;

    TTestNode* AddNode(float X, float Y, float Z)
    {
        Nodes.push_back({X, Y, Z, static_cast<int32_t>(Nodes.size())});
        return &Nodes.back();
    }
    TTestEdge* AddEdge(TTestNode* A, TTestNode* B)
    {
        Edges.push_back({A, B, static_cast<int32_t>(Edges.size()), nullptr, nullptr});
        return &Edges.back();
    }
    // The reader's edge callback: the existing edge between the two nodes
    // unless it is full, else a new one.
    TTestEdge* FindOrAddEdge(TTestNode* A, TTestNode* B)
    {
        ++AddEdgeCalls;
        for (TTestEdge& E : Edges)
            if (((E.Node1 == A && E.Node2 == B) || (E.Node1 == B && E.Node2 == A)) && E.Face2 == nullptr)
                return &E;
        return AddEdge(A, B);
    }
    TTestFace* AddFace(TTestEdge* A, TTestEdge* B, TTestEdge* C)
    {
        Faces.push_back({{A, B, C}});
        TTestFace* F = &Faces.back();
        for (TTestEdge* E : F->Edge)
            (E->Face1 == nullptr ? E->Face1 : E->Face2) = F;
        return F;
    }
};

struct TTestMeshAccess {
    using TMesh = TTestMesh;
    using PNode = TTestNode*;
    using PEdge = TTestEdge*;
    using PFace = TTestFace*;
    static PNode GetNode(TMesh& M, int32_t Index) { return &M.Nodes[static_cast<size_t>(Index)]; }
    static PEdge GetEdge(TMesh& M, int32_t Index) { return &M.Edges[static_cast<size_t>(Index)]; }
    static int32_t GetEdgeFaceCount(PEdge E) { return (E->Face1 != nullptr) + (E->Face2 != nullptr); }
    static float NodeCoordinate(PNode N, int32_t Axis) { return Axis == 0 ? N->X : (Axis == 1 ? N->Y : N->Z); }
    static int32_t NodeIndex(PNode N) { return N->Index; }
    static PNode EdgeNode1(PEdge E) { return E->Node1; }
    static PNode EdgeNode2(PEdge E) { return E->Node2; }
    static int32_t EdgeIndex(PEdge E) { return E->Index; }
};

using TTriangulation = TQGM_PolygonFaceTriangulation<TTestMeshAccess>;

using TXYZ = std::array<float, 3>;

// A polygon face of the corners in order; its edges go into a pointer list.
// Edge directions alternate, as a reader that reuses edges delivers them.
struct TPolygon {
    TTestMesh Mesh;
    TFastPointerList Edges{16};

    explicit TPolygon(const std::vector<TXYZ>& Corners)
    {
        std::vector<TTestNode*> N;
        for (const TXYZ& C : Corners)
            N.push_back(Mesh.AddNode(C[0], C[1], C[2]));
        for (size_t i = 0; i < N.size(); ++i) {
            TTestNode* A = N[i];
            TTestNode* B = N[(i + 1) % N.size()];
            Edges.Add(i % 2 == 0 ? Mesh.AddEdge(A, B) : Mesh.AddEdge(B, A));
        }
    }

    // Triangulates and adds the faces; answers the first new face index.
    size_t Run(TTriangulation*& Out, std::unique_ptr<TTriangulation>& Keep)
    {
        Keep = std::make_unique<TTriangulation>(Mesh, Edges);
        Out = Keep.get();
        const size_t Before = Mesh.Faces.size();
        Keep->AddFaces([this](TTestNode* A, TTestNode* B) { return Mesh.FindOrAddEdge(A, B); },
                       [this](TTestEdge* A, TTestEdge* B, TTestEdge* C) { return Mesh.AddFace(A, B, C); });
        return Before;
    }
};

// The face's corners in loop order, read from its first two edges (the
// mesh's own rule), and its normal.
std::array<TTestNode*, 3> FaceNodes(const TTestFace& F)
{
    TTestEdge* E1 = F.Edge[0];
    TTestEdge* E2 = F.Edge[1];
    if (E1->Node2 == E2->Node1)
        return {E1->Node1, E1->Node2, E2->Node2};
    if (E1->Node2 == E2->Node2)
        return {E1->Node1, E1->Node2, E2->Node1};
    if (E1->Node1 == E2->Node1)
        return {E1->Node2, E1->Node1, E2->Node2};
    return {E1->Node2, E1->Node1, E2->Node1};
}

TXYZ FaceNormal(const TTestFace& F)
{
    const auto N = FaceNodes(F);
    const float UX = N[1]->X - N[0]->X, UY = N[1]->Y - N[0]->Y, UZ = N[1]->Z - N[0]->Z;
    const float VX = N[2]->X - N[0]->X, VY = N[2]->Y - N[0]->Y, VZ = N[2]->Z - N[0]->Z;
    return {UY * VZ - UZ * VY, UZ * VX - UX * VZ, UX * VY - UY * VX};
}

// The three edges of a face close a loop.
void ExpectClosedLoop(const TTestFace& F)
{
    for (int k = 0; k < 3; ++k) {
        TTestEdge* A = F.Edge[k];
        TTestEdge* B = F.Edge[(k + 1) % 3];
        const bool Shares = A->Node1 == B->Node1 || A->Node1 == B->Node2 || A->Node2 == B->Node1 || A->Node2 == B->Node2;
        EXPECT_TRUE(Shares);
    }
}

std::vector<TXYZ> Flat(const std::vector<TXY>& P)
{
    std::vector<TXYZ> R;
    for (const TXY& Q : P)
        R.push_back({static_cast<float>(Q.first), static_cast<float>(Q.second), 0.f});
    return R;
}

} // namespace

TEST(PolygonFaceTriangulation, ASquareInThePlaneZ0)
{
    TPolygon P({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    TTriangulation* T;
    std::unique_ptr<TTriangulation> Keep;
    const size_t First = P.Run(T, Keep);
    EXPECT_EQ(T->NormalAxis(), 2);
    EXPECT_EQ(T->FirstPlaneAxis(), 0);
    EXPECT_EQ(T->SecondPlaneAxis(), 1);
    EXPECT_EQ(T->Orientation(), ploCounterClockWise);
    EXPECT_EQ(T->PointList().Count(), 5);
    ASSERT_EQ(P.Mesh.Faces.size() - First, 2u);
    for (size_t f = First; f < P.Mesh.Faces.size(); ++f) {
        ExpectClosedLoop(P.Mesh.Faces[f]);
        EXPECT_GT(FaceNormal(P.Mesh.Faces[f])[2], 0); // the square's own sense
    }
    EXPECT_EQ(P.Mesh.AddEdgeCalls, 2); // the diagonal, once for each face
}

TEST(PolygonFaceTriangulation, TheSquareListedTheOtherWayRound)
{
    TPolygon P({{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}});
    TTriangulation* T;
    std::unique_ptr<TTriangulation> Keep;
    const size_t First = P.Run(T, Keep);
    EXPECT_EQ(T->Orientation(), ploClockWise);
    ASSERT_EQ(P.Mesh.Faces.size() - First, 2u);
    for (size_t f = First; f < P.Mesh.Faces.size(); ++f)
        EXPECT_LT(FaceNormal(P.Mesh.Faces[f])[2], 0); // both reversed
}

TEST(PolygonFaceTriangulation, ProjectionPlanes)
{
    struct Case {
        std::vector<TXYZ> Corners;
        int32_t Normal, First, Second;
    };
    const Case Cases[] = {
        // The plane x = 2: plane coordinates (y, z).
        {{{2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 0, 1}}, 0, 1, 2},
        {{{0, 5, 0}, {0, 5, 1}, {1, 5, 1}, {1, 5, 0}}, 1, 2, 0},
        // Normal along (1, 1, 0): the tie keeps the lower axis.
        {{{1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 0, 1}}, 0, 1, 2},
    };
    for (const Case& C : Cases) {
        TPolygon P(C.Corners);
        TTriangulation* T;
        std::unique_ptr<TTriangulation> Keep;
        const size_t First = P.Run(T, Keep);
        EXPECT_EQ(T->NormalAxis(), C.Normal);
        EXPECT_EQ(T->FirstPlaneAxis(), C.First);
        EXPECT_EQ(T->SecondPlaneAxis(), C.Second);
        EXPECT_EQ(P.Mesh.Faces.size() - First, 2u);
        // The plane coordinates of the first corner.
        EXPECT_EQ(T->PointList().Get(0)->x, C.Corners[0][static_cast<size_t>(C.First)]);
    }
}

TEST(PolygonFaceTriangulation, TheLShapedHexagonGetsFourFacesAndItsDiagonalsTwice)
{
    TPolygon P(Flat({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}));
    TTriangulation* T;
    std::unique_ptr<TTriangulation> Keep;
    const size_t First = P.Run(T, Keep);
    EXPECT_EQ(P.Mesh.Faces.size() - First, 4u);
    EXPECT_EQ(P.Mesh.AddEdgeCalls, 6);
    for (size_t f = First; f < P.Mesh.Faces.size(); ++f)
        EXPECT_GT(FaceNormal(P.Mesh.Faces[f])[2], 0);
}

// The triangulation closes a piece in the notch of a U; that triangle lies
// outside the polygon and must not become a face.
TEST(PolygonFaceTriangulation, AUShapedOctagonGivesSixFacesAllInsideIt)
{
    const std::vector<std::vector<TXY>> Shapes = {
        {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 2}, {2, 2}, {2, 1}, {0, 1}}, // open towards -x
        {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {3, 2}, {3, 3}, {0, 3}}, // open towards +x
    };
    for (const auto& Shape : Shapes) {
        TPolygon P(Flat(Shape));
        TTriangulation* T;
        std::unique_ptr<TTriangulation> Keep;
        const size_t First = P.Run(T, Keep);
        // The graph holds the notch triangle as well...
        EXPECT_EQ(T->Graph().TriangleCount(), 7);
        // ...the faces are only the six of the polygon.
        ASSERT_EQ(P.Mesh.Faces.size() - First, 6u);
        double Area = 0;
        for (size_t f = First; f < P.Mesh.Faces.size(); ++f) {
            const TTestFace& F = P.Mesh.Faces[f];
            ExpectClosedLoop(F);
            const auto N = FaceNodes(F);
            const TXY C{(N[0]->X + N[1]->X + N[2]->X) / 3.0, (N[0]->Y + N[1]->Y + N[2]->Y) / 3.0};
            EXPECT_TRUE(InsidePolygon(Shape, C)) << C.first << " " << C.second;
            const float Z = FaceNormal(F)[2];
            EXPECT_GT(Z, 0);
            Area += Z / 2;
        }
        EXPECT_DOUBLE_EQ(Area, PolygonArea(Shape));
    }
}

TEST(PolygonFaceTriangulation, CornersWithinTheToleranceMerge)
{
    // The third corner lies within 1e-5 of the second on both plane axes.
    TPolygon P({{0, 0, 0}, {1, 0, 0}, {1.000004f, 0.000003f, 0}, {1, 1, 0}, {0, 1, 0}});
    TTriangulation* T;
    std::unique_ptr<TTriangulation> Keep;
    const size_t First = P.Run(T, Keep);
    EXPECT_EQ(T->Graph().PointCount(), 4);
    int32_t Lines = 0;
    for (int32_t L = 0; L < T->Graph().LineCount(); ++L)
        Lines += T->Graph().IsLineUsed(L) && T->Graph().GetLineData(L) >= 0;
    EXPECT_EQ(Lines, 4); // the edge between the merged corners entered no line
    ASSERT_EQ(P.Mesh.Faces.size() - First, 2u);
    // The edge from the merged-away corner to (1, 1) is not used as it is:
    // the faces run over the corner that was kept and still close.
    for (size_t f = First; f < P.Mesh.Faces.size(); ++f) {
        ExpectClosedLoop(P.Mesh.Faces[f]);
        for (TTestEdge* E : P.Mesh.Faces[f].Edge)
            EXPECT_TRUE(E->Node1 != &P.Mesh.Nodes[2] && E->Node2 != &P.Mesh.Nodes[2]);
    }
}

TEST(PolygonFaceTriangulation, AFullPolygonEdgeIsReplacedThroughTheEdgeCallback)
{
    TPolygon P({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // Edge 0 already has two faces elsewhere.
    TTestFace Other{};
    P.Mesh.Edges[0].Face1 = &Other;
    P.Mesh.Edges[0].Face2 = &Other;
    TTriangulation* T;
    std::unique_ptr<TTriangulation> Keep;
    const size_t First = P.Run(T, Keep);
    ASSERT_EQ(P.Mesh.Faces.size() - First, 2u);
    EXPECT_EQ(P.Mesh.AddEdgeCalls, 3);
    for (size_t f = First; f < P.Mesh.Faces.size(); ++f)
        for (TTestEdge* E : P.Mesh.Faces[f].Edge)
            EXPECT_NE(E, &P.Mesh.Edges[0]);
}

TEST(PolygonFaceTriangulation, AFailingTriangulationLeavesTheConstructor)
{
    // A loop that runs back along itself: overlapping collinear edges.
    TPolygon P({{0, 0, 0}, {3, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    EXPECT_THROW(TTriangulation(P.Mesh, P.Edges), ESTria);
}

TEST(GF2DPointList, OrientationOfClosedAndOpenLists)
{
    TGF2DPointList L(32);
    EXPECT_EQ(L.GetOrientation(false), ploUndefined);
    L.Add(0, 0);
    L.Add(2, 1);
    L.Add(1, 2);
    L.Add(0, 0); // the first point again
    EXPECT_EQ(L.GetOrientation(true), ploCounterClockWise); // the three points
    EXPECT_EQ(L.GetOrientation(false), ploUndefined);       // four: the repeat sits beside the extreme
    TGF2DPointList R(32);
    R.AddShifted(L, true, 5, -1);
    EXPECT_EQ(R.GetOrientation(true), ploClockWise);
    EXPECT_EQ(R.Get(1)->x, 6);
    EXPECT_EQ(R.Get(1)->y, 1);
    TGF2DPointList Line(4);
    for (int i = 0; i < 4; ++i)
        Line.Add(static_cast<float>(i), static_cast<float>(2 * i));
    EXPECT_EQ(Line.GetOrientation(false), ploUndefined);
}

TEST(GF2DPointList, BlocksAndIndexErrors)
{
    TGF2DPointList L(32);
    for (int i = 0; i < 33; ++i)
        L.Add(static_cast<float>(i), 0);
    EXPECT_EQ(L.BlockCount(), 2);
    EXPECT_EQ(L.Get(32)->x, 32);
    PGF2DPoint P = L.NewPoint();
    EXPECT_EQ(P->x, 0);
    EXPECT_EQ(P->y, 0);
    for (int32_t Bad : {-1, 34}) {
        try {
            L.Get(Bad);
            ADD_FAILURE() << Bad;
        } catch (const EListError& E) {
            EXPECT_EQ(std::string(E.what()), "invalid array index");
        }
    }
    L.AddShifted(L, false, 0, 1); // onto itself: the points it had
    EXPECT_EQ(L.Count(), 68);
    EXPECT_EQ(L.Get(67)->y, 1);
    L.Clear();
    EXPECT_EQ(L.Count(), 0);
    EXPECT_EQ(L.BlockCount(), 0);
    TGF2DPointList Z(0);
    EXPECT_EQ(Z.BlockSize(), 1);
}

// Faces of a file may cross themselves or run back along themselves: the
// triangulation then either gives faces or fails with ESTria, never worse.
TEST(PolygonFaceTriangulation, SelfCrossingOutlinesGiveFacesOrFailCleanly)
{
    std::mt19937 Rng(3);
    int32_t Failed = 0, Done = 0;
    for (int Round = 0; Round < 500; ++Round) {
        std::uniform_int_distribution<int32_t> C(0, Round % 2 == 0 ? 3 : 50);
        std::vector<TXYZ> Corners;
        for (int i = 0; i < 4 + Round % 9; ++i)
            Corners.push_back({static_cast<float>(C(Rng)), static_cast<float>(C(Rng)), 0.f});
        TPolygon P(Corners);
        try {
            TTriangulation* T;
            std::unique_ptr<TTriangulation> Keep;
            const size_t First = P.Run(T, Keep);
            for (size_t f = First; f < P.Mesh.Faces.size(); ++f)
                ExpectClosedLoop(P.Mesh.Faces[f]);
            ++Done;
        } catch (const ESTria&) {
            ++Failed;
        }
    }
    EXPECT_GT(Done, 0);
    EXPECT_GT(Failed, 0);
}
