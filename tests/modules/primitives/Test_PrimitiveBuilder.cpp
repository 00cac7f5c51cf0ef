// The mesh builders: vertex merging at the tolerance, shared edges, side
// subdivision and the quadrilateral grid, the triangle limit and
// cancelling.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_PairMatchingHash.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Builder.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"

namespace {

PMeshNode Node(TQGM_BasicMesh& M, float X, float Y, float Z) { return M.AddNodeXYZ(X, Y, Z); }

// Checks corner order as well as shape: Edge1 must join A and B, Edge2 B and C, Edge3 C and A, and
// GetFaceNodes must give the corners back in that order. A face stored as (B, C, A) has the same
// winding but fails here.
void ExpectFace(TQGM_VirtualMesh& M, int32_t Index, PMeshNode A, PMeshNode B, PMeshNode C)
{
    TMeshFace* F = M.GetFace(Index);
    EXPECT_TRUE(EdgeJoinsNodes(F->Edge1, A, B)) << "face " << Index << " edge ab";
    EXPECT_TRUE(EdgeJoinsNodes(F->Edge2, B, C)) << "face " << Index << " edge bc";
    EXPECT_TRUE(EdgeJoinsNodes(F->Edge3, C, A)) << "face " << Index << " edge ca";
    TMeshNode *V1, *V2, *V3;
    GetFaceNodes(F, V1, V2, V3);
    EXPECT_EQ(V1, A);
    EXPECT_EQ(V2, B);
    EXPECT_EQ(V3, C);
}

} // namespace

TEST(PrimitiveBuilder, CuratorMergesBelowTheToleranceOnly)
{
    TQGM_BasicMesh M;
    TQGPrimitive_NodeCurator C(&M, 0.0001f);
    PMeshNode A = C.AddNode(1.0f, 2.0f, 3.0f);
    // The second case shows that the axes are compared one by one. Offsets of 0.00009 on all three
    // give a distance of about 0.000156, which is above the tolerance, and yet the nodes must
    // merge.
    const struct {
        float DX, DY, DZ;
        bool Same;
    } Cases[] = {{0.00005f, 0.00005f, 0.00005f, true}, {0.00009f, -0.00009f, 0.00009f, true},
                 {0.0002f, 0, 0, false},              {0, 0.0002f, 0, false},
                 {0, 0, -0.0002f, false},             {0, 0, 0, true}};
    for (const auto& Cs : Cases) {
        // A new mesh and curator for each case, so that a node left by an earlier case cannot be
        // the one that matches.
        TQGM_BasicMesh Scratch;
        TQGPrimitive_NodeCurator Fresh(&Scratch, 0.0001f);
        PMeshNode First = Fresh.AddNode(1.0f, 2.0f, 3.0f);
        PMeshNode Second = Fresh.AddNode(1.0f + Cs.DX, 2.0f + Cs.DY, 3.0f + Cs.DZ);
        EXPECT_EQ(First == Second, Cs.Same) << Cs.DX << " " << Cs.DY << " " << Cs.DZ;
        EXPECT_EQ(Scratch.GetNodeCount(), Cs.Same ? 1 : 2);
    }
    // At the shapes' tolerance itself: apart; just below: the same node.
    TQGM_BasicMesh AtZero;
    // Next to 0 the difference is the offset itself, with no rounding from adding it to 1, 2 or 3,
    // so 0.0001f is compared with exactly the same single. The last lookup is near two axis nodes
    // as well, but differs from each by a full 0.0001 on one axis, so only Origin can match.
    TQGPrimitive_NodeCurator Shapes(&AtZero, 0.0001f);
    PMeshNode Origin = Shapes.AddNode(0, 0, 0);
    EXPECT_NE(Shapes.AddNode(0.0001f, 0, 0), Origin);
    EXPECT_NE(Shapes.AddNode(0, 0, -0.0001f), Origin);
    EXPECT_EQ(Shapes.AddNode(0, 0.0000999f, 0), Origin);
    // Exactly at the tolerance (differences of singles taken exactly): apart.
    TQGM_BasicMesh Exact;
    // 0.25, 1.0 and 1.25 are exact in binary, so the difference is exactly the tolerance and the
    // comparison has to be a strict "less than". 0.875 lies 0.125 from One and 0.375 from Apart,
    // so it can only join One.
    TQGPrimitive_NodeCurator AtTolerance(&Exact, 0.25f);
    PMeshNode One = AtTolerance.AddNode(1.0f, 0, 0);
    PMeshNode Apart = AtTolerance.AddNode(1.25f, 0, 0);
    EXPECT_NE(One, Apart);
    EXPECT_EQ(AtTolerance.AddNode(0.875f, 0, 0), One);
    EXPECT_TRUE(C.ContainsNode(1.00001f, 2.0f, 3.0f));
    EXPECT_FALSE(C.ContainsNode(1.1f, 2.0f, 3.0f));
    EXPECT_EQ(C.FindNode(1.0f, 2.0f, 3.0f), A);
    EXPECT_EQ(A->Tag, 0) << "the node keeps its index tag";
}

TEST(PrimitiveBuilder, SimpleBuilderSharesEdgesAndClosesATetrahedron)
{
    TQGM_BasicMesh M;
    PMeshNode A = Node(M, 0, 0, 0), B = Node(M, 1, 0, 0), C = Node(M, 0, 1, 0), D = Node(M, 0, 0, 1);
    TQGPrimitive_SimpleBuilder S(&M);
    S.AddTriangle(A, C, B);
    // An edge is open while it has one face. The next triangles walk the shared edges the other
    // way round: the open count goes 3, 4, 3 and ends at 0, with 6 edges in all.
    EXPECT_EQ(S.GetOpenEdgeCount(), 3);
    S.AddTriangle(A, B, D);
    S.AddTriangle(B, C, D);
    S.AddTriangle(C, A, D);
    EXPECT_EQ(S.GetOpenEdgeCount(), 0);
    EXPECT_EQ(M.GetEdgeCount(), 6);
    ExpectFace(M, 0, A, C, B);
    ExpectFace(M, 3, C, A, D);
    EXPECT_TRUE(primtest::ClosedAndOriented(M));
    // The corner tetrahedron of a unit cube has volume 1/6. The sign counts too: inward-facing
    // triangles would give -1/6.
    EXPECT_NEAR(primtest::SignedVolume(M), 1.0 / 6.0, 1e-7);
    // A third face on the same two nodes gets a new edge.
    S.AddTriangle(A, B, Node(M, 0, -1, 0));
    // A-B already has its two faces, so it is no longer on offer. The new triangle brings a second
    // A-B edge and two edges to the new node: 6 + 3 = 9.
    EXPECT_EQ(M.GetEdgeCount(), 9);
    // Quads split into (a, b, c) and (a, c, d).
    TQGM_BasicMesh Q;
    PMeshNode Q0 = Node(Q, 0, 0, 0), Q1 = Node(Q, 1, 0, 0), Q2 = Node(Q, 1, 1, 0), Q3 = Node(Q, 0, 1, 0);
    TQGPrimitive_SimpleBuilder QS(&Q);
    QS.AddQuad(Q0, Q1, Q2, Q3);
    ExpectFace(Q, 0, Q0, Q1, Q2);
    ExpectFace(Q, 1, Q0, Q2, Q3);
    // The diagonal Q0-Q2 is made by the first triangle and taken by the second, which leaves just
    // the four outer sides open.
    EXPECT_EQ(QS.GetOpenEdgeCount(), 4);
}

// The builders' edge pairing against a plain map, over far more pairs than
// the first table holds: each pair (in either direction) alternates between
// stored and taken, through every growth and with removals in the middle of
// long probe runs.
TEST(PrimitiveBuilder, EdgePairingMatchesPairsAsAMapDoes)
{
    TQGM_BasicMesh M;
    std::vector<PMeshNode> Pool;
    for (int i = 0; i < 3000; ++i)
        Pool.push_back(M.AddNode());
    TPairMatchingHash Table{false};
    // V receives the stored edge if the pair is present, which also removes it, or else the edge
    // that Make returns. Make must not run for a stored pair; the loop detects that through Fresh.
    auto Match = [&Table](PMeshNode A, PMeshNode B, auto&& Make) {
        void* V = nullptr;
        Table.TakeOrAdd(A, B, V, [&]() -> void* { return Make(); });
        return static_cast<PMeshEdge>(V);
    };
    std::map<std::pair<PMeshNode, PMeshNode>, PMeshEdge> Reference;
    // The fixed seed repeats the same sequence on every run, so a step number in a failure message
    // can be reproduced.
    std::mt19937 Random(61);
    std::uniform_int_distribution<size_t> Pick(0, Pool.size() - 1);
    int32_t Made = 0, Taken = 0;
    size_t Largest = 0;
    for (int Step = 0; Step < 400000; ++Step) {
        // Few distinct nodes early on keep the table small and busy; later
        // the pairs spread out and the table grows.
        const size_t Span = Step < 100000 ? 40 : Pool.size();
        // 3000 is a multiple of 40, so the remainder still picks the 40 early nodes evenly. They
        // form only 780 pairs, which therefore keep being stored and taken.
        PMeshNode A = Pool[Pick(Random) % Span];
        PMeshNode B = Pool[Pick(Random) % Span];
        if (A == B)
            continue;
        // The key is ordered so that (A, B) and (B, A) meet in one map entry. std::less is used
        // because a plain < between pointers to unrelated objects has no guaranteed order.
        const auto Key = std::less<PMeshNode>()(A, B) ? std::make_pair(A, B) : std::make_pair(B, A);
        PMeshEdge Fresh = nullptr;
        PMeshEdge Got = Match(A, B, [&] { return Fresh = M.AddEdge(A, B); });
        const auto It = Reference.find(Key);
        if (It != Reference.end()) {
            ASSERT_EQ(Got, It->second) << "step " << Step;
            ASSERT_EQ(Fresh, nullptr) << "step " << Step;
            Reference.erase(It);
            ++Taken;
        } else {
            ASSERT_NE(Fresh, nullptr) << "step " << Step;
            ASSERT_EQ(Got, Fresh) << "step " << Step;
            Reference.emplace(Key, Got);
            ++Made;
        }
        ASSERT_EQ(Table.Count(), static_cast<int32_t>(Reference.size())) << "step " << Step;
        Largest = std::max(Largest, Reference.size());
    }
    // The 3000 nodes form about 4.5 million pairs, so most of the later 300,000 steps store a new
    // pair instead of taking an old one.
    EXPECT_GT(Largest, 100000u) << "the table grew many times";
    EXPECT_GT(Taken, 50000);
    // Taking a pair from the table does not delete the edge from the mesh, so the mesh still holds
    // every edge made.
    EXPECT_EQ(M.GetEdgeCount(), Made);
    // Everything left is still found, each once.
    for (const auto& [Key, Edge] : Reference)
        EXPECT_EQ(Match(Key.second, Key.first, [] { return static_cast<PMeshEdge>(nullptr); }), Edge);
    // The loop above asks for each pair with its nodes swapped, and each hit removes it. A lost
    // pair would have run the factory, come back as null and failed the comparison.
    EXPECT_EQ(Table.Count(), 0);
}

TEST(PrimitiveBuilder, ShortQuadBecomesTwoTriangles)
{
    TQGM_BasicMesh M;
    PMeshNode C0 = Node(M, 0, 0, 0), C1 = Node(M, 2, 0, 0), C2 = Node(M, 2, 3, 0), C3 = Node(M, 0, 3, 0);
    // Sides of 2 and 3 at a triangle length of 3 both give one segment, so no side gets inner
    // points. The second triangle starts at C2, unlike the (a, c, d) of the simple builder.
    TQGPrimitive_Builder B(&M, 3.0f);
    B.AddQuad(C0, C1, C2, C3);
    B.CreateMesh();
    ASSERT_EQ(M.GetFaceCount(), 2);
    EXPECT_EQ(M.GetNodeCount(), 4);
    ExpectFace(M, 0, C0, C1, C2);
    ExpectFace(M, 1, C2, C3, C0);
    EXPECT_EQ(M.GetEdgeCount(), 5);
}

TEST(PrimitiveBuilder, SidesGetCeilOfLengthOverTriangleLengthSegments)
{
    const struct {
        float Length, TriangleLength;
        int32_t Points;
    } Cases[] = {{10.0f, 2.5f, 3}, {10.001f, 2.5f, 4}, {10.0f, 10.0f, 0}, {10.0f, 20.0f, 0}, {1.0f, 0.25f, 3}};
    for (const auto& C : Cases) {
        TQGM_BasicMesh M;
        PMeshNode A = Node(M, 0, 0, 0), B = Node(M, C.Length, 0, 0), T = Node(M, 0, C.Length, 0);
        TQGPrimitive_Builder Builder(&M, C.TriangleLength);
        Builder.AddTriangle(A, B, T);
        Builder.CreateMesh();
        // Points are inserted on all three sides; the hypotenuse is longer.
        const int32_t Hyp =
            static_cast<int32_t>(TQGPrimitive_Builder::SegmentCount(*B, *T, C.TriangleLength)) - 1;
        // For 10 / 2.5, each short side has 4 segments and so 3 inner points. The hypotenuse of
        // 14.14 needs 6 segments and gets 5, which makes 3 + 6 + 5 = 14 nodes. 10.001 / 2.5 is
        // just over 4 and rounds up to 5 segments.
        EXPECT_EQ(M.GetNodeCount(), 3 + 2 * C.Points + Hyp) << C.Length << " / " << C.TriangleLength;
        EXPECT_EQ(M.GetFaceCount(), 1) << "a triangle uses only its corners";
    }
}

TEST(PrimitiveBuilder, SharedSidesShareTheirPointsAndTheGridIsOriented)
{
    // Two rectangles sharing the side (1,0,0)-(1,1,0), walked in opposite
    // directions, and the mirror pair below: a closed flat pillow.
    TQGM_BasicMesh M;
    PMeshNode P[6] = {Node(M, 0, 0, 0), Node(M, 1, 0, 0), Node(M, 3, 0, 0),
                      Node(M, 0, 1, 0), Node(M, 1, 1, 0), Node(M, 3, 1, 0)};
    // All four quads walk the middle side P[1]-P[4], two in each direction. Its segments must be
    // paired two by two for the pillow to close.
    TQGPrimitive_Builder B(&M, 0.3f);
    B.AddQuad(P[0], P[1], P[4], P[3]);
    B.AddQuad(P[1], P[2], P[5], P[4]);
    B.AddQuad(P[3], P[4], P[1], P[0]);
    B.AddQuad(P[4], P[5], P[2], P[1]);
    B.CreateMesh();
    // 1 x 1 at 0.3: 4 x 4 cells; 2 x 1: 7 x 4 cells; twice each.
    EXPECT_EQ(M.GetFaceCount(), 2 * 2 * (16 + 28));
    EXPECT_EQ(B.CountTriangles(), M.GetFaceCount());
    std::string Why;
    EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
    EXPECT_TRUE(M.IsClosed());
    // 32 is the triangle count of one 4 x 4 quad, so this samples faces across the mesh. The
    // absolute value is needed because the mirrored quads face down.
    for (int32_t i = 0; i < M.GetFaceCount(); i += 2 * 16) {
        TVector3f N;
        GetFaceNormal(M.GetFace(i), N);
        EXPECT_NEAR(std::fabs(N.z), 1.0f, 1e-5f);
    }
}

TEST(PrimitiveBuilder, RefusesPolygonsThatDoNotFit)
{
    TQGM_BasicMesh M;
    // Opposite sides of different lengths give different point counts.
    PMeshNode A = Node(M, 0, 0, 0), B = Node(M, 4, 0, 0), C = Node(M, 1, 1, 0), D = Node(M, 0, 1, 0);
    // At length 1 the side A-B has 4 segments, but its opposite C-D has 1, so no grid can join
    // them.
    TQGPrimitive_Builder Builder(&M, 1.0f);
    Builder.AddQuad(A, B, C, D);
    try {
        Builder.CreateMesh();
        // FAIL records the failure and returns from the test, so the checks after the catch block
        // run only when the exception came.
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "invalid polygon!");
    }
    EXPECT_EQ(M.GetFaceCount(), 0);
}

TEST(PrimitiveBuilder, TriangleLimitRaisesBeforeAnyNode)
{
    primtest::LoadEnglish();
    TQGM_BasicMesh M;
    PMeshNode C0 = Node(M, 0, 0, 0), C1 = Node(M, 10000, 0, 0), C2 = Node(M, 10000, 10000, 0),
              C3 = Node(M, 0, 10000, 0);
    TQGPrimitive_BuildControl Control;
    Control.Caption = "Test";
    // 10000 / 1 = 10,000 segments a side: 200,000,000 triangles.
    TQGPrimitive_Builder B(&M, 1.0f, &Control);
    B.AddQuad(C0, C1, C2, C3);
    try {
        B.CreateMesh();
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(),
                     "The primitive \"Test\" would have 200000000 triangles; at most 20000000 can be built.");
    }
    // Only the four corners added by the test remain. The limit is therefore checked before the
    // side points are inserted.
    EXPECT_EQ(M.GetNodeCount(), 4);
    EXPECT_EQ(M.GetFaceCount(), 0);

    // A zero triangle length makes every side infinitely many segments.
    TQGM_BasicMesh Z;
    TQGPrimitive_Builder Zero(&Z, 0.0f, &Control);
    // C++ does not fix the order in which these arguments are evaluated, so the corners' indices
    // are unknown and only the node count is checked.
    Zero.AddQuad(Node(Z, 0, 0, 0), Node(Z, 1, 0, 0), Node(Z, 1, 1, 0), Node(Z, 0, 1, 0));
    EXPECT_THROW(Zero.CreateMesh(), Exception);
    EXPECT_EQ(Z.GetNodeCount(), 4);
}

TEST(PrimitiveBuilder, CancelledBuildRaisesAndLeavesLinkedFacesOnly)
{
    TQGM_BasicMesh M;
    std::atomic<bool> Cancel{false};
    TQGPrimitive_BuildControl Control;
    Control.Cancel = &Cancel;
    int64_t LastDone = 0, LastExpected = 0;
    Control.OnProgress = [&](int64_t Done, int64_t Expected) {
        LastDone = Done;
        LastExpected = Expected;
        // The flag is raised from inside the progress call, so the stopping point depends on the
        // work done and not on timing.
        if (Done >= 65536)
            Cancel = true;
    };
    TQGPrimitive_Builder B(&M, 0.5f, &Control);
    B.AddQuad(Node(M, 0, 0, 0), Node(M, 100, 0, 0), Node(M, 100, 100, 0), Node(M, 0, 100, 0));
    EXPECT_THROW(B.CreateMesh(), ECalculationTerminated);
    // 100 / 0.5 gives 200 segments a side, and 200 x 200 x 2 = 80000 triangles. No report may
    // follow the one at 65536 that set the flag.
    EXPECT_EQ(LastExpected, 80000);
    EXPECT_EQ(LastDone, 65536);
    ASSERT_GT(M.GetFaceCount(), 0);
    EXPECT_LT(M.GetFaceCount(), 80000);
    // A partial mesh must still be consistent: each face is known to its three edges, and the loop
    // below checks that no edge was left without a face.
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshFace* F = M.GetFace(i);
        for (int k = 0; k < 3; ++k) {
            TMeshEdge* E = GetFaceEdge(F, k);
            EXPECT_TRUE(E->Face1 == F || E->Face2 == F);
        }
    }
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i)
        EXPECT_NE(M.GetEdge(i)->Face1, nullptr) << "edge " << i << " without a face";

    // Cancelled before the start: nothing is written.
    TQGM_BasicMesh N;
    // Cancel is still true from the first build and Control still points to it, so the very first
    // triangle must raise. The three nodes are the test's own, so the edge count is what shows
    // that nothing was written.
    TQGPrimitive_SimpleBuilder S(&N, &Control);
    EXPECT_THROW(S.AddTriangle(Node(N, 0, 0, 0), Node(N, 1, 0, 0), Node(N, 0, 1, 0)), ECalculationTerminated);
    EXPECT_EQ(N.GetEdgeCount(), 0);
}
