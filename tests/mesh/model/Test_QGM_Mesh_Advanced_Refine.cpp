// Refinement, simplification and smoothing passes of the advanced mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "foundation/containers/Unit_PriorityQueue.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "tests/mesh/model/AdvancedMeshTestUtil.h"

using advtest::CheckConsistency;
using meshtest::Tri;

namespace {

// Basic is declared before Mesh and so is initialised first: it takes its copy of the pointer
// while B still holds the object, and B.release() then passes it on. With the two members swapped,
// Basic would be null. The true leaves the basic mesh to Mesh, unlike the calls below that pass
// false and keep their own unique_ptr.
struct Owned {
    explicit Owned(std::unique_ptr<TQGM_BasicMesh> B) : Basic(B.get()), Mesh(B.release(), true) {}
    TQGM_BasicMesh* Basic;
    TQGM_Mesh_Advanced Mesh;
};

// A and B are node indices. The scan runs in index order over the raw edge records, so deleted
// ones are skipped, and of two edges between the same nodes the one with the lower index is
// returned. The result is null if no live edge joins them; several callers pass it on unchecked
// and rely on the edge being there.
TMeshEdge* FindEdge(TQGM_Mesh_Advanced& M, int A, int B)
{
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        TMeshEdge* e = M.GetEdge(i);
        if (IsEdgeLive(e) && EdgeJoinsNodes(e, M.GetNode(A), M.GetNode(B)))
            return e;
    }
    return nullptr;
}

float LongestLiveEdge(TQGM_Mesh_Advanced& M) { return M.GetLongestEdgeLength(); }

// N rows of 2 N flat isosceles triangles (base 1, height 0.1), every other
// row shifted by half a base: every inner base edge is the longest edge of
// the two caps on it, all of one height.
std::unique_ptr<TQGM_BasicMesh> CapStrips(int N)
{
    std::vector<TVector3f> p;
    for (int j = 0; j <= N; ++j)
        for (int i = 0; i <= N; ++i)
            p.push_back({static_cast<float>(i) + (j % 2 != 0 ? 0.5f : 0.0f), 0.1f * static_cast<float>(j), 0.0f});
    std::vector<Tri> t;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            // Each row holds N + 1 nodes, so up is the node with the same i one row higher. With N
            // = 300, the cell j = 1, i = 2 has a = 303 and up = 604.
            const int a = j * (N + 1) + i;
            const int up = a + N + 1;
            // The shift alternates, so the apex does too. On an even row up lies half a base to
            // the right of a, above the middle of a and a + 1. On an odd row a itself is the
            // shifted node and lies below the middle of up and up + 1. One fixed pattern for both
            // would give slanted triangles instead of isosceles ones. The corners run
            // counterclockwise in all four cases.
            if (j % 2 == 0) {
                t.push_back({a, a + 1, up});
                if (i + 1 < N)
                    t.push_back({a + 1, up + 1, up});
            } else {
                t.push_back({a, up + 1, up});
                if (i + 1 < N)
                    t.push_back({a, a + 1, up + 1});
            }
        }
    return meshtest::MeshOf(p, t);
}

// CheckConsistency answers with a text, and an empty one means that it found nothing. The checks
// are EXPECTs, so a failing one does not hide the others and the calling test goes on.
void ExpectSoundClosedMesh(TQGM_Mesh_Advanced& M)
{
    EXPECT_EQ(CheckConsistency(M), "");
    EXPECT_TRUE(M.IsTopologySane());
    EXPECT_TRUE(M.IsClosed());
    EXPECT_FALSE(M.HasOrientationConflict());
}

// Entry i belongs to node record i, with no filter for deleted nodes, so two snapshots can be
// compared index by index as long as the pass between them neither adds nor removes nodes. The
// values are copies and do not follow later moves.
std::vector<TVector3f> Positions(TQGM_Mesh_Advanced& M)
{
    std::vector<TVector3f> p;
    for (int32_t i = 0; i < M.GetNodeCount(); ++i)
        p.push_back({M.GetNode(i)->X, M.GetNode(i)->Y, M.GetNode(i)->Z});
    return p;
}

} // namespace

// ---- splitting --------------------------------------------------------------------------

TEST(QGM_Mesh_Advanced_Refine, SplitLongEdgesRefinesUntilEveryEdgeIsShorter)
{
    Owned o(meshtest::UnitCube());
    TQGM_Mesh_Advanced& m = o.Mesh;
    // The limit is strict: an edge of exactly 0.5, half a side of the cube, would still be too
    // long. New nodes have to lie on the old surface, which is why the volume must stay 1 and the
    // area 6.
    m.SplitLongEdges(nullptr, 0.5f);
    EXPECT_LT(LongestLiveEdge(m), 0.5f);
    EXPECT_GT(m.GetLiveFaceCount(), 12 * 4);
    ExpectSoundClosedMesh(m);
    EXPECT_NEAR(advtest::Volume(m), 1.0, 1e-5);
    EXPECT_NEAR(advtest::Area(m), 6.0, 1e-4);
}

TEST(QGM_Mesh_Advanced_Refine, SplitLongEdgesChangesNothingWithoutLongEdgesOrLimit)
{
    // The longest edge of the cube is a face diagonal, about 1.414, so 2.0 finds nothing to split.
    // Zero and negative limits have to count as no limit, since no edge could ever become shorter
    // than that. The raw record counts are compared, so a face deleted and replaced would show as
    // well.
    for (float limit : {2.0f, 0.0f, -1.0f}) {
        Owned o(meshtest::UnitCube());
        o.Mesh.SplitLongEdges(nullptr, limit);
        EXPECT_EQ(o.Mesh.GetFaceCount(), 12) << limit;
        EXPECT_EQ(o.Mesh.GetNodeCount(), 8) << limit;
    }
}

TEST(QGM_Mesh_Advanced_Refine, SplitLongEdgesStaysNearTheSelection)
{
    Owned o(meshtest::Grid(4));
    TQGM_Mesh_Advanced& m = o.Mesh;
    // One bit per face: 4 x 4 cells with two triangles each make 32. Faces 0 and 1 are the two
    // halves of the first cell.
    TPackedBitArray selection(32);
    selection.SetBit(0, true);
    selection.SetBit(1, true);
    // Only the selected cell and the two cells beside it (faces 2, 3, 8, 9)
    // can change.
    std::vector<std::array<TMeshNode*, 3>> before;
    for (int32_t i = 0; i < 32; ++i) {
        // Node pointers are kept, not coordinates, so the later comparison also notices a face
        // whose corners were exchanged or rotated.
        std::array<TMeshNode*, 3> v;
        GetFaceNodes(m.GetFace(i), v[0], v[1], v[2]);
        before.push_back(v);
    }
    m.SplitLongEdges(&selection, 0.3f);
    EXPECT_EQ(CheckConsistency(m), "");
    EXPECT_FALSE(m.HasOrientationConflict());
    EXPECT_NEAR(advtest::Area(m), 16.0, 1e-4);
    // Faces 0 to 3 are left out by the start index, 8 and 9 by the test below. The comparison
    // relies on an untouched face keeping its index while new faces are added.
    for (int32_t i = 4; i < 32; ++i) {
        if (i == 8 || i == 9)
            continue;
        std::array<TMeshNode*, 3> v;
        GetFaceNodes(m.GetFace(i), v[0], v[1], v[2]);
        EXPECT_EQ(v, before[static_cast<size_t>(i)]) << i;
    }
    // Inside the selected cell no edge is left at 0.3 or longer.
    for (int32_t i = 0; i < m.GetEdgeCount(); ++i) {
        const TMeshEdge* e = m.GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        // Both ends must have x and y of at most 1, so the edges on the rim of the selected cell
        // are checked along with those inside it.
        const bool inside = std::max(e->Node1->X, e->Node2->X) <= 1.0f && std::max(e->Node1->Y, e->Node2->Y) <= 1.0f;
        if (inside) {
            EXPECT_LT(GetEdgeLength(e), 0.3f);
        }
    }
}

TEST(QGM_Mesh_Advanced_Refine, QueuedPassesGiveTheSameFacesWhereverTheRecordsLie)
{
    // A grid has edges of equal length, cap height and quadric cost by the
    // thousand, and the order in which a pass takes them decides the new
    // faces. The records of a mesh this large span several huge chunks; a
    // mesh built right after another was freed takes that one's chunks back
    // last first, so its records lie in the opposite order of addresses.
    struct Pass {
        // Make builds a fresh input for each run, since Run changes the mesh in place.
        const char* Name;
        std::function<std::unique_ptr<TQGM_BasicMesh>()> Make;
        std::function<void(TQGM_Mesh_Advanced&)> Run;
    };
    const Pass passes[] = {
        {"SplitLongEdges", [] { return meshtest::Grid(60); }, [](TQGM_Mesh_Advanced& m) { m.SplitLongEdges(nullptr, 0.3f); }},
        {"SplitCapEdges", [] { return CapStrips(300); }, [](TQGM_Mesh_Advanced& m) { m.SplitCapEdges(nullptr, 0.8f); }},
        {"CollapseShortEdges", [] { return meshtest::Grid(250); },
         [](TQGM_Mesh_Advanced& m) { m.CollapseShortEdges(nullptr, m.GetLiveFaceCount() / 2, 0.5f, 2.0f, {}); }},
        {"ReduceTriangles", [] { return meshtest::Grid(250); },
         [](TQGM_Mesh_Advanced& m) {
             m.ReduceTriangles(nullptr, m.GetLiveFaceCount() / 2, 0.5f, 2.0f, {}, false, {});
         }},
    };
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.Name);
        // The mesh is destroyed when the lambda returns, before the next run allocates its own.
        // That order is what lets the second mesh reuse the chunks of the first; with both alive
        // at once the test would lose its point. Only coordinates leave the lambda, because
        // pointers to the records would dangle.
        auto run = [&pass] {
            Owned o(pass.Make());
            const int32_t before = o.Mesh.GetLiveFaceCount();
            pass.Run(o.Mesh);
            // The pass must have changed the mesh, or the test proves nothing.
            EXPECT_NE(o.Mesh.GetLiveFaceCount(), before);
            std::vector<std::array<TVector3f, 3>> faces;
            // Faces are collected in index order, so the result shows the order in which the pass
            // created and removed them as well as their shapes.
            for (int32_t i = 0; i < o.Mesh.GetFaceCount(); ++i) {
                TMeshFace* f = o.Mesh.GetFace(i);
                if (!IsFaceLive(f))
                    continue;
                TMeshNode* n[3];
                GetFaceNodes(f, n[0], n[1], n[2]);
                faces.push_back(
                    {{{n[0]->X, n[0]->Y, n[0]->Z}, {n[1]->X, n[1]->Y, n[1]->Z}, {n[2]->X, n[2]->Y, n[2]->Z}}});
            }
            return faces;
        };
        const auto first = run();
        const auto second = run();
        // This must be an ASSERT, as the loop below indexes second with the size of first.
        ASSERT_EQ(first.size(), second.size());
        // Differing corners are counted bit by bit and reported as one number, so that a wrong
        // order does not print thousands of failures. Through memcmp even 0.0 and -0.0 count as
        // different.
        size_t differing = 0;
        for (size_t i = 0; i < first.size(); ++i)
            for (int k = 0; k < 3; ++k)
                differing += std::memcmp(&first[i][k], &second[i][k], sizeof(TVector3f)) != 0 ? 1 : 0;
        EXPECT_EQ(differing, 0u);
    }
}

TEST(QGM_Mesh_Advanced_Refine, SplitCapEdgesCutsAFlatTriangleAtTheFootOfItsApex)
{
    // Face 0: the cap (0,0) (2,0) (1,0.1); face 1 below, not flat.
    Owned o(meshtest::MeshOf({{0, 0, 0}, {2, 0, 0}, {1, 0.1f, 0}, {1, -1, 0}}, {{0, 1, 2}, {1, 0, 3}}));
    TQGM_Mesh_Advanced& m = o.Mesh;
    // The base has length 2 and is the longest edge of face 0, whose apex lies 0.1 above it; the
    // apex of face 1 is 1 away, so the smaller height counts. Edge 0-2, about 1.005 long, is not
    // the longest edge of its face and gets 10000, far above the limits used here.
    TMeshEdge* base = FindEdge(m, 0, 1);
    EXPECT_FLOAT_EQ(m.GetCapHeight(base), 0.1f);
    EXPECT_FLOAT_EQ(m.GetCapHeight(FindEdge(m, 0, 2)), 10000.0f);
    m.SplitCapEdges(nullptr, 0.5f);
    // The foot of the apex (1, 0.1) on the base is (1, 0), which becomes node 4. The base is
    // shared, so both faces are cut in two and four remain. The area stays 0.1 for the cap plus 1
    // for the face below.
    EXPECT_EQ(m.GetNodeCount(), 5);
    EXPECT_NEAR(m.GetNode(4)->X, 1.0f, 1e-6);
    EXPECT_NEAR(m.GetNode(4)->Y, 0.0f, 1e-6);
    EXPECT_EQ(m.GetLiveFaceCount(), 4);
    EXPECT_NEAR(advtest::Area(m), 1.1, 1e-5);
    EXPECT_FALSE(m.HasOrientationConflict());
    EXPECT_EQ(CheckConsistency(m), "");
}

TEST(QGM_Mesh_Advanced_Refine, SplitCapEdgesLeavesWhatItShouldNotCut)
{
    // Each case rules out the cut for one reason. In the third the height, 0.01, is well under the
    // limit of 0.5, so nothing but the nearness of the foot to node 0 can stop the split.
    struct Case {
        TVector3f Apex;
        float MaxHeight;
    } cases[] = {
        {{1, 0.1f, 0}, 0.0f},          // no height below 0
        {{1, 0.1f, 0}, 0.1f},          // the height equals the limit
        {{0.0005f, 0.01f, 0}, 0.5f},   // the foot lies 0.0005 from an end
    };
    for (const Case& c : cases) {
        Owned o(meshtest::MeshOf({{0, 0, 0}, {2, 0, 0}, c.Apex, {1, -1, 0}}, {{0, 1, 2}, {1, 0, 3}}));
        o.Mesh.SplitCapEdges(nullptr, c.MaxHeight);
        EXPECT_EQ(o.Mesh.GetNodeCount(), 4) << c.Apex.x << " " << c.MaxHeight;
        EXPECT_EQ(o.Mesh.GetLiveFaceCount(), 2);
    }
}

// ---- collapsing ---------------------------------------------------------------------------

TEST(QGM_Mesh_Advanced_Refine, CollapseEdgeContractsAnInnerEdge)
{
    Owned o(advtest::Sphere(12, 8, 10.0f));
    TQGM_Mesh_Advanced& m = o.Mesh;
    const int32_t faces = m.GetLiveFaceCount();
    const int32_t edges = m.GetLiveEdgeCount();
    const int32_t nodes = advtest::CountLiveNodes(m);
    // Node 0 comes before the rings of 12, so a node's index is 1 + ring x 12 + column. Here 41
    // and 53 are joined: column 4 on rings 3 and 4, away from the fans at the poles.
    TMeshEdge* e = FindEdge(m, 1 + 3 * 12 + 4, 1 + 4 * 12 + 4); // between two middle rings
    ASSERT_NE(e, nullptr);
    TMeshNode* n1 = e->Node1;
    TMeshNode* n2 = e->Node2;
    // The queue orders edges by the cost stored in the edge itself, so a cost has to be written
    // before the edge is inserted.
    TPriorityQueue queue([](void* d) { return TQGM_Mesh_Advanced::GetStoredCost(static_cast<TMeshEdge*>(d)); });
    std::vector<TMeshEdge*> changed;
    // CollapseEdge is called here without the pass around it, so the test sets up the shared state
    // itself: with the stamp at 1 and the tags at 0, no face carries the current stamp at the
    // start.
    m.VisitStamp = 1;
    m.SetFaceTags(0);
    ASSERT_TRUE(m.CollapseEdge(e, &queue, 1e6f, [&](TMeshEdge* x) { changed.push_back(x); }));
    // The two faces beside the edge vanish. Three edges go: the contracted one, and one of each
    // pair that falls together where a face closes up. With one node less, nodes - edges + faces
    // changes by -1 + 3 - 2 = 0, so the mesh stays a closed surface of the same kind.
    EXPECT_EQ(m.GetLiveFaceCount(), faces - 2);
    EXPECT_EQ(m.GetLiveEdgeCount(), edges - 3);
    EXPECT_EQ(advtest::CountLiveNodes(m), nodes - 1);
    ExpectSoundClosedMesh(m);
    // Every edge around the kept node was reported and queued.
    TMeshNode* kept = m.GetIncidenceHead(n1) != nullptr ? n1 : n2;
    // Which end survives is left open. The removed node is recognised by its empty incidence list,
    // and exactly one of the two may have one.
    EXPECT_EQ(m.GetIncidenceHead(kept == n1 ? n2 : n1), nullptr);
    // Equal counts show that no edge was reported twice or left out, since the loop below finds
    // each reported edge at the kept node.
    EXPECT_EQ(static_cast<int32_t>(changed.size()), m.GetNodeDegree(kept));
    EXPECT_EQ(queue.Count(), static_cast<int32_t>(changed.size()));
    for (TMeshEdge* x : changed)
        EXPECT_TRUE(x->Node1 == kept || x->Node2 == kept);
}

TEST(QGM_Mesh_Advanced_Refine, CollapseEdgeRefusals)
{
    // Pick receives the advanced mesh and may change it before it returns the edge. MaxError is
    // large except in the last case, so that the other refusals come from the topology and not
    // from the error.
    struct Case {
        const char* Name;
        std::function<std::unique_ptr<TQGM_BasicMesh>()> Build;
        std::function<TMeshEdge*(TQGM_Mesh_Advanced&)> Pick;
        float MaxError;
    } cases[] = {
        {"border edge", [] { return meshtest::Grid(3); }, [](TQGM_Mesh_Advanced& m) { return FindEdge(m, 0, 1); },
         1e6f},
        // An inner edge of a face that has a border edge.
        {"next to a border", [] { return meshtest::Grid(3); },
         [](TQGM_Mesh_Advanced& m) { return FindEdge(m, 1, 6); }, 1e6f},
        // Two edges join the same two nodes.
        {"parallel edge",
         [] {
             auto s = advtest::Sphere(8, 6, 5.0f);
             // Nodes 20 and 28 are column 3 on two neighbouring rings of 8 and already joined, so
             // this adds a second edge between them that has no faces.
             s->AddEdge(s->Node(20), s->Node(28));
             return s;
         },
         [](TQGM_Mesh_Advanced& m) { return FindEdge(m, 20, 28); }, 1e6f},
        // A node of valence three beside the edge: its nodes share a third
        // neighbour, so the collapse would pinch the surface.
        {"common neighbour", [] { return meshtest::UnitCube(); },
         [](TQGM_Mesh_Advanced& m) {
             // The new node has the three neighbours 0, 2 and 3. Nodes 0 and 2 then share the new
             // node, the apex across their edge, and node 3. The first two belong to the faces
             // beside the edge and would go with them; node 3 does not.
             m.InsertNodeInFace({1.0f / 3, 2.0f / 3, 0}, m.GetFace(0), nullptr); // face 0 joins 0, 2, 3
             return FindEdge(m, 0, 2);
         },
         1e6f},
        {"error above the limit", [] { return advtest::Sphere(8, 6, 5.0f); },
         [](TQGM_Mesh_Advanced& m) { return FindEdge(m, 1 + 8 * 2, 1 + 8 * 3); }, 0.0f},
    };
    for (const Case& c : cases) {
        Owned o(c.Build());
        TQGM_Mesh_Advanced& m = o.Mesh;
        TMeshEdge* e = c.Pick(m);
        ASSERT_NE(e, nullptr) << c.Name;
        // The constant cost is enough, as no order of edges is tested here.
        TPriorityQueue queue([](void*) { return 0.0f; });
        const int32_t faces = m.GetLiveFaceCount();
        // A refusal has to come before the first change to the mesh. The face count and the
        // consistency check would show a collapse given up halfway.
        EXPECT_FALSE(m.CollapseEdge(e, &queue, c.MaxError, nullptr)) << c.Name;
        EXPECT_EQ(m.GetLiveFaceCount(), faces) << c.Name;
        EXPECT_EQ(CheckConsistency(m), "") << c.Name;
    }
}

TEST(QGM_Mesh_Advanced_Refine, CollapsePositionOnAFlatNeighbourhoodKeepsNodeZero)
{
    Owned o(meshtest::Grid(4));
    TQGM_Mesh_Advanced& m = o.Mesh;
    // The start value of -1 shows that the method writes the error even when the result is 0.
    float error = -1.0f;
    // On the plane both choices sweep no volume, and the tie goes to 0.
    EXPECT_EQ(m.ChooseCollapsePosition(FindEdge(m, 6, 12), error), 0);
    EXPECT_EQ(error, 0.0f);

    // With the edge's second node on a peak, moving the peak down costs
    // less than lifting the flat node onto it... or the other way round;
    // either way the error is the smaller of the two volumes and positive.
    m.GetNode(12)->Z = 1.0f;
    const int32_t choice = m.ChooseCollapsePosition(FindEdge(m, 6, 12), error);
    EXPECT_GT(error, 0.0f);
    EXPECT_TRUE(choice == 0 || choice == 1);
}

TEST(QGM_Mesh_Advanced_Refine, QuadricCostOfAFlatRegionIsTheRelativeLength)
{
    Owned o(meshtest::Grid(4));
    TQGM_Mesh_Advanced& m = o.Mesh;
    // Nodes 6 and 7 are (1, 1) and (2, 1). All planes around them coincide and fix no single
    // point, so the midpoint (1.5, 1) is taken. The last argument is the length that the cost is
    // measured against: 1 / 4 = 0.25.
    TMeshEdge* e = FindEdge(m, 6, 7); // inner edge of length 1
    const TVector3f p = m.ComputeQuadricCost(e, 0.0005f, 4.0f);
    EXPECT_FLOAT_EQ(p.x, 1.5f);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    EXPECT_FLOAT_EQ(TQGM_Mesh_Advanced::GetStoredCost(e), 0.25f);

    // A cube's corner: the three planes meet in one point, the base is 1.
    Owned c(meshtest::UnitCube());
    TMeshEdge* edge = FindEdge(c.Mesh, 0, 1);
    const TVector3f q = c.Mesh.ComputeQuadricCost(edge, 0.0005f, 2.0f);
    EXPECT_NEAR(q.x, 0.5f, 1e-5);
    EXPECT_NEAR(q.y, 0.0f, 1e-5);
    EXPECT_NEAR(q.z, 0.0f, 1e-5);
    // A flat edge costs its length divided by the reference length, at most 1 if that is the
    // longest edge, while an edge on a bend starts at 1. A queue therefore uses up the flat
    // regions before it touches the shape.
    EXPECT_GE(TQGM_Mesh_Advanced::GetStoredCost(edge), 1.0f);
}

TEST(QGM_Mesh_Advanced_Refine, CollapseShortEdgesStopsAtFiveFacesAtTheLatest)
{
    Owned o(advtest::Sphere(8, 5, 5.0f));
    TQGM_Mesh_Advanced& m = o.Mesh;
    // A target of 2 cannot be reached by a closed mesh, whose smallest form is a tetrahedron with
    // 4 faces. Both limits of 10000 are far beyond a sphere of radius 5, so the pass has to end by
    // its own floor or for want of edges it may collapse. The sphere starts with 64 faces.
    m.CollapseShortEdges(nullptr, 2, 10000.0f, 10000.0f, {});
    EXPECT_GE(m.GetLiveFaceCount(), 4);
    EXPECT_LT(m.GetLiveFaceCount(), 64);
    EXPECT_EQ(CheckConsistency(m), "");
    EXPECT_TRUE(m.IsClosed());
}

TEST(QGM_Mesh_Advanced_Refine, CollapseShortEdgesWithATargetAboveTheCountTriesOnce)
{
    Owned o(advtest::Sphere(16, 8, 5.0f));
    TQGM_Mesh_Advanced& m = o.Mesh;
    const int32_t faces = m.GetLiveFaceCount();
    int calls = 0;
    // The target equals the present count, yet one collapse is made and takes its two faces. No
    // percentage is reported, as there is no distance to the target to measure progress by.
    m.CollapseShortEdges(nullptr, faces, 10000.0f, 10000.0f, [&](int32_t, const std::string&) { ++calls; });
    EXPECT_EQ(m.GetLiveFaceCount(), faces - 2);
    EXPECT_EQ(calls, 0);
    ExpectSoundClosedMesh(m);
}

TEST(QGM_Mesh_Advanced_Refine, CollapseShortEdgesReportsRisingPercentages)
{
    Owned o(advtest::Sphere(64, 32, 20.0f));
    TQGM_Mesh_Advanced& m = o.Mesh;
    std::vector<int32_t> reported;
    // The callback must be given each percentage once at most: the values start at 0, rise
    // strictly and do not pass 100. At least two reports are asked for, or the test of their order
    // would be empty.
    m.CollapseShortEdges(nullptr, 400, 10000.0f, 10000.0f,
                         [&](int32_t p, const std::string& caption) {
                             EXPECT_TRUE(caption.empty());
                             reported.push_back(p);
                         });
    EXPECT_LE(m.GetLiveFaceCount(), 400);
    ExpectSoundClosedMesh(m);
    ASSERT_GE(reported.size(), 2u);
    EXPECT_EQ(reported.front(), 0);
    for (size_t i = 1; i < reported.size(); ++i)
        EXPECT_GT(reported[i], reported[i - 1]);
    EXPECT_LE(reported.back(), 100);
}

TEST(QGM_Mesh_Advanced_Refine, ReducingALargeSphereTenfoldKeepsItClosedAndItsVolume)
{
    Owned o(advtest::Sphere(500, 201, 50.0f));
    TQGM_Mesh_Advanced& m = o.Mesh;
    ASSERT_EQ(m.GetLiveFaceCount(), 200000);
    const double volume = advtest::Volume(m);
    // The length limit of 400 exceeds the diameter of 100, so length stops nothing here. The
    // target, or else the error limit of 1, ends the pass.
    m.ReduceTriangles(nullptr, 20000, 1.0f, 400.0f, {}, true, {});
    EXPECT_LE(m.GetLiveFaceCount(), 20000);
    // A collapse of an inner edge takes two faces, so a pass that stops at the target overshoots
    // it by very little; the margin of 10 leaves room for that.
    EXPECT_GE(m.GetLiveFaceCount(), 19990);
    ExpectSoundClosedMesh(m);
    // Collapsing can fold two edges onto the same pair of nodes, which a count of faces would not
    // show.
    EXPECT_EQ(m.CountDuplicateEdges(), 0);
    EXPECT_NEAR(advtest::Volume(m) / volume, 1.0, 0.01);
}

TEST(QGM_Mesh_Advanced_Refine, ReduceWithFullUpdatesAndASelection)
{
    {
        Owned o(advtest::Sphere(100, 51, 20.0f));
        TQGM_Mesh_Advanced& m = o.Mesh;
        const double volume = advtest::Volume(m);
        // Here the fast update is off; the large sphere above covers the other setting.
        m.ReduceTriangles(nullptr, 1000, 1.0f, 400.0f, {}, false, {});
        EXPECT_LE(m.GetLiveFaceCount(), 1000);
        ExpectSoundClosedMesh(m);
        EXPECT_NEAR(advtest::Volume(m) / volume, 1.0, 0.02);
    }
    {
        // Half the sphere selected: the target grows by the other half.
        Owned o(advtest::Sphere(40, 21, 20.0f));
        TQGM_Mesh_Advanced& m = o.Mesh;
        TPackedBitArray selection(static_cast<uint32_t>(m.GetFaceCount()));
        int32_t unselected = 0;
        for (int32_t i = 0; i < m.GetFaceCount(); ++i) {
            TVector3f c;
            GetFaceCentroid(m.GetFace(i), c);
            // A face is selected by its centroid, so the border of the selection runs along whole
            // faces near the equator. The faces at or below zero are counted to work out the
            // expected total.
            selection.SetBit(static_cast<uint32_t>(i), c.z > 0.0f);
            unselected += c.z > 0.0f ? 0 : 1;
        }
        m.ReduceTriangles(&selection, 100, 1.0f, 400.0f, {}, true, {});
        // The target of 100 applies to the selected faces alone. With 780 unselected faces, for
        // instance, the pass would aim at 880 in all, and may end at 879 because faces go in
        // pairs. The upper bound is the starting total, so at least one collapse must have
        // happened.
        EXPECT_GE(m.GetLiveFaceCount(), 100 + unselected - 1);
        EXPECT_LT(m.GetLiveFaceCount(), static_cast<int32_t>(selection.CountValue(true)) + unselected);
        ExpectSoundClosedMesh(m);
    }
}

namespace {

// ReduceTriangles built from the public steps: the red-black queue, the
// direct walk of ComputeQuadricCost and CollapseEdgeTo, for the whole mesh.
void ReduceByPublicSteps(TQGM_Mesh_Advanced& M, int32_t Target, bool FastUpdate)
{
    const float tolerance = 0.0005f;
    const float stopCost = 2.0f; // maximum error 1, plus 1
    M.SetFaceTags(0);
    // The longest edge is measured once, before the first collapse, and serves as the reference
    // for each later cost. Measured anew, it would put the costs already in the queue on a
    // different scale.
    float longest = 0.0f;
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i)
        if (IsEdgeLive(M.GetEdge(i)))
            longest = std::max(longest, GetEdgeLength(M.GetEdge(i)));
    // Equal costs are ordered by the id given to Insert, here the edge index. Without it the order
    // of ties would not be tied to anything that the pass under test can match.
    TPriorityQueue queue([](void* e) { return TQGM_Mesh_Advanced::GetStoredCost(static_cast<TMeshEdge*>(e)); },
                         TPriorityQueueTieOrder::ptoId);
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        TMeshEdge* e = M.GetEdge(i);
        // Written as a negated comparison, the condition also keeps out an edge whose length is
        // not a number, because every comparison with NaN is false.
        if (!IsEdgeLive(e) || !(GetEdgeLength(e) <= 400.0f))
            continue;
        M.ComputeQuadricCost(e, tolerance, longest);
        queue.Insert(e, e->Index);
    }
    while (TMeshEdge* top = static_cast<TMeshEdge*>(queue.GetTop())) {
        // The edge leaves the queue before it is collapsed. The collapse is handed the same queue
        // and updates the edges around it there, and the loop must not meet a used edge again.
        queue.Remove(top->Index, true);
        if (TQGM_Mesh_Advanced::GetStoredCost(top) < stopCost && IsEdgeLive(top)) {
            // The cost is computed again because the stored one may be out of date after collapses
            // nearby. The call stores the fresh cost and returns the position to collapse to. If
            // the cost has risen to the limit, the edge is dropped and not put back.
            const TVector3f position = M.ComputeQuadricCost(top, tolerance, longest);
            if (TQGM_Mesh_Advanced::GetStoredCost(top) < stopCost)
                M.CollapseEdgeTo(top, &queue, FastUpdate, position, tolerance, longest);
        }
        // The target is checked after each edge taken from the queue, whether it was collapsed or
        // not. A mesh already at its target therefore still has its first edge tried.
        if (M.GetLiveFaceCount() <= Target)
            break;
    }
}

// Every record as numbers, deleted ones included: node coordinates and
// incidence lists in list order, edge ends, faces and stored costs, face
// edges and tags.
std::vector<int64_t> RecordSnapshot(TQGM_Mesh_Advanced& M)
{
    std::vector<int64_t> s;
    // Floats are compared by their bits, so the smallest rounding difference counts and 0.0
    // differs from -0.0.
    auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return static_cast<int64_t>(b);
    };
    // Null and the deletion marker both become -1 before anything is read through the pointer. For
    // nodes the tag serves as the index.
    auto node = [](const TMeshNode* n) { return n == nullptr || n == DeletedNodeMarker ? -1 : n->Tag; };
    auto edge = [](const TMeshEdge* e) { return e == nullptr || e == DeletedEdgeMarker ? -1 : e->Index; };
    auto face = [](const TMeshFace* f) { return f == nullptr || f == DeletedFaceMarker ? -1 : f->Index; };
    for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
        const TMeshNode* n = M.GetNode(i);
        s.insert(s.end(), {bits(n->X), bits(n->Y), bits(n->Z), n->Tag});
        for (const TMeshIncidenceItem* item = M.GetIncidenceHead(n); item != nullptr; item = item->Next)
            s.push_back(item->Edge->Index);
        // The -2 closes the list of each node. Without it, an edge moved from the end of one list
        // to the start of the next could leave the same row of numbers.
        s.push_back(-2);
    }
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        // A deleted record gives -1 for its ends, so leftover pointers in it are not read. It
        // still takes up its full number of entries, which keeps the later records of both
        // snapshots aligned.
        const bool live = IsEdgeLive(e);
        s.insert(s.end(), {live ? node(e->Node1) : -1, live ? node(e->Node2) : -1, face(e->Face1), face(e->Face2),
                           e->Tag});
    }
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        const bool live = IsFaceLive(f);
        s.insert(s.end(), {live ? edge(f->Edge1) : -1, live ? edge(f->Edge2) : -1, live ? edge(f->Edge3) : -1,
                           f->Tag});
    }
    return s;
}

size_t FirstDifference(const std::vector<int64_t>& A, const std::vector<int64_t>& B)
{
    // The result is the length of the common beginning. It equals A.size() when all of A matches,
    // and together with equal sizes that means the snapshots are identical. On a failure it gives
    // the place of the first mismatch instead of printing both vectors.
    size_t i = 0;
    while (i < A.size() && i < B.size() && A[i] == B[i])
        ++i;
    return i;
}

// The records of a basic mesh, to run a second pass on the very same
// records: equal costs are ordered by record address, so two meshes built
// alike may still tie differently.
struct TRawRecords {
    // The records are copied with the pointers they hold. Those stay valid after a restore because
    // it writes each record back to the address it came from.
    std::vector<TMeshNode> Nodes;
    std::vector<TMeshEdge> Edges;
    std::vector<TMeshFace> Faces;

    explicit TRawRecords(const TQGM_BasicMesh& B)
    {
        for (int32_t i = 0; i < B.NodeCount(); ++i)
            Nodes.push_back(*B.Node(i));
        for (int32_t i = 0; i < B.EdgeCount(); ++i)
            Edges.push_back(*B.Edge(i));
        for (int32_t i = 0; i < B.FaceCount(); ++i)
            Faces.push_back(*B.Face(i));
    }
    // The loops run to the present counts of B, so B must not have gained records since the copy
    // was made, or the vectors would be read past their end.
    void Restore(const TQGM_BasicMesh& B) const
    {
        for (int32_t i = 0; i < B.NodeCount(); ++i)
            *B.Node(i) = Nodes[static_cast<size_t>(i)];
        for (int32_t i = 0; i < B.EdgeCount(); ++i)
            *B.Edge(i) = Edges[static_cast<size_t>(i)];
        for (int32_t i = 0; i < B.FaceCount(); ++i)
            *B.Face(i) = Faces[static_cast<size_t>(i)];
    }
};

} // namespace

// The reduction keeps its costs in a memo and its queue in a heap; neither
// may change a bit of the result. A round sphere with fans at its poles, the
// same sphere with jittered nodes, and a cube refined into flat faces whose
// costs tie by the dozen (the order of equal costs decides there), each
// reduced with the fast and the full update both ways, on the same records.
TEST(QGM_Mesh_Advanced_Refine, ReduceTrianglesCollapsesAsItsPublicStepsDo)
{
    const std::vector<std::function<std::unique_ptr<TQGM_BasicMesh>()>> inputs = {
        [] { return advtest::Sphere(60, 31, 20.0f); },
        [] {
            auto b = advtest::Sphere(60, 31, 20.0f);
            // The fixed seed makes the input repeatable, so the fast and the full run start from
            // the same jittered sphere. Uneven nodes also make equal costs rare, in contrast to
            // the cube.
            std::mt19937 random(7);
            std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
            for (int32_t i = 0; i < b->NodeCount(); ++i) {
                TMeshNode* n = b->Node(i);
                n->X += jitter(random);
                n->Y += jitter(random);
                n->Z += jitter(random);
            }
            return b;
        },
        [] {
            Owned cube(meshtest::UnitCube());
            cube.Mesh.SplitLongEdges(nullptr, 0.1f);
            // The basic mesh is handed back under its own unique_ptr and so outlives the local
            // cube.
            return cube.Mesh.ExtractBasicMesh();
        },
    };
    for (size_t input = 0; input < inputs.size(); ++input)
        for (bool fast : {true, false}) {
            const std::unique_ptr<TQGM_BasicMesh> basic = inputs[input]();
            const TRawRecords start(*basic);
            // The target is a tenth of the face records, deleted ones included. Both passes get
            // the same number.
            const int32_t target = basic->FaceCount() / 10;
            std::vector<int64_t> a, b;
            {
                // With false the unique_ptr keeps the basic mesh, which has to survive this scope
                // to be restored and used again.
                TQGM_Mesh_Advanced m(basic.get(), false);
                m.CollectDeletedRecords(); // the refined cube has some
                m.ReduceTriangles(nullptr, target, 1.0f, 400.0f, {}, fast, {});
                // Both passes would also agree if neither did anything, so the reduction must
                // first have gone below a fifth of the records.
                ASSERT_LT(m.GetLiveFaceCount(), m.GetFaceCount() / 5) << input << " " << fast;
                ExpectSoundClosedMesh(m);
                a = RecordSnapshot(m);
            }
            // The first advanced mesh is gone by now, so nothing refers to the records while they
            // are put back. The second pass then starts from the same values at the same
            // addresses.
            start.Restore(*basic);
            {
                TQGM_Mesh_Advanced m(basic.get(), false);
                m.CollectDeletedRecords();
                ReduceByPublicSteps(m, target, fast);
                b = RecordSnapshot(m);
            }
            // Both checks are needed: if a were merely the beginning of b, the first difference
            // would still equal a.size().
            EXPECT_EQ(a.size(), b.size()) << input << " " << fast;
            EXPECT_EQ(FirstDifference(a, b), a.size()) << input << " " << fast;
        }
}

TEST(QGM_Mesh_Advanced_Refine, ReduceTrianglesStopsWhenCancelled)
{
    Owned o(advtest::Sphere(100, 51, 20.0f));
    TQGM_Mesh_Advanced& m = o.Mesh;
    const int32_t faces = m.GetLiveFaceCount();
    int asked = 0;
    int reports = 0;
    // The cancel method says yes at the second question. Two questions and two reports show that
    // it is asked once per report, and the pass ends by an exception instead of a return value.
    // The count between 100 and the start shows that collapses took place between the reports.
    EXPECT_THROW(m.ReduceTriangles(nullptr, 100, 1.0f, 400.0f, [&](int32_t, const std::string&) { ++reports; }, true,
                                   [&] { return ++asked == 2; }),
                 ECalculationTerminated);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(reports, 2);
    // The collapses made so far stay, and the mesh is whole.
    EXPECT_LT(m.GetLiveFaceCount(), faces);
    EXPECT_GT(m.GetLiveFaceCount(), 100);
    ExpectSoundClosedMesh(m);

    // Without a progress method the cancel method is not asked.
    Owned p(advtest::Sphere(40, 21, 20.0f));
    asked = 0;
    // This cancel method would stop the pass at the first question, so reaching 200 faces confirms
    // that it was not consulted.
    p.Mesh.ReduceTriangles(nullptr, 200, 100.0f, 400.0f, {}, true, [&] { return ++asked > 0; });
    EXPECT_EQ(asked, 0);
    EXPECT_LE(p.Mesh.GetLiveFaceCount(), 200);
}

TEST(QGM_Mesh_Advanced_Refine, CollapsesDropTheChannelRecordsOfRemovedFaces)
{
    auto basic = advtest::Sphere(40, 21, 20.0f);
    const int32_t n = basic->GetFaceCount();
    auto colours = std::make_unique<TQGM_MeshInformation_ColoredFaces>(n);
    // The plain pointer stays usable while ownership moves into the basic mesh and from there into
    // o, which lives to the end of the test.
    TQGM_MeshInformation_ColoredFaces* col = colours.get();
    basic->AddInformation(std::move(colours));
    for (int32_t i = 0; i < n; ++i)
        col->GetInfo(i)->Color = 0x00123456u;
    Owned o(std::move(basic));
    o.Mesh.ReduceTriangles(nullptr, 300, 1.0f, 400.0f, {}, true, {});
    // Removed faces keep their slot, so index i still means the same face. Live faces must hold
    // the colour set above, and removed ones must read 0xFF000000, a value that the test did not
    // write itself.
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(col->GetInfo(i)->Color, IsFaceLive(o.Mesh.GetFace(i)) ? 0x00123456u : 0xFF000000u) << i;
}

// ---- smoothing ---------------------------------------------------------------------------

TEST(QGM_Mesh_Advanced_Refine, SmoothNodesShrinksAConvexMesh)
{
    Owned o(advtest::Sphere(16, 8, 10.0f));
    TQGM_Mesh_Advanced& m = o.Mesh;
    const double volume = advtest::Volume(m);
    m.SmoothNodes(0, nullptr);
    // Zero passes must leave the coordinates alone to the last bit, hence the exact comparison.
    // Each real pass moves a node towards the mean of its neighbours, which on a convex surface
    // lies further in.
    EXPECT_EQ(advtest::Volume(m), volume);
    m.SmoothNodes(3, nullptr);
    EXPECT_LT(advtest::Volume(m), volume * 0.99);
    ExpectSoundClosedMesh(m);
}

TEST(QGM_Mesh_Advanced_Refine, SmoothNodesMovesOnlyNodesInsideTheSelection)
{
    // The four cells around node 12 = (2, 2) are selected: only node 12 has
    // nothing but selected faces around it.
    Owned o(meshtest::Grid(4));
    TQGM_Mesh_Advanced& m = o.Mesh;
    m.GetNode(12)->Z = 1.0f;
    m.GetNode(6)->Z = 1.0f;
    TPackedBitArray selection(32);
    for (uint32_t i : {10u, 11u, 12u, 13u, 18u, 19u, 20u, 21u})
        selection.SetBit(i, true);
    m.SmoothNodes(1, &selection);
    // The mean of its six neighbours, of which node 6 is raised.
    EXPECT_FLOAT_EQ(m.GetNode(12)->Z, 1.0f / 6.0f);
    EXPECT_FLOAT_EQ(m.GetNode(12)->X, 2.0f);
    EXPECT_EQ(m.GetNode(6)->Z, 1.0f);
}

TEST(QGM_Mesh_Advanced_Refine, SmoothingPassesFollowModeAndStrength)
{
    // In each case Passes x Step equals Strength, for example 4 x 0.625 = 2.5 and 8 x 0.3125 =
    // 2.5. A larger strength is spread over more passes, which keeps the single step small.
    struct Case {
        int32_t Mode;
        double Strength;
        int32_t Passes;
        double Step;
    } cases[] = {
        {1, 2.5, 4, 0.625}, {2, 2.5, 8, 0.3125}, {1, 0.7, 2, 0.35}, {2, 0.7, 2, 0.35}, {1, 0.3, 1, 0.3},
        {3, 1.0, 2, 0.5},   {4, 1.0, 4, 0.25},   {0, 0.5, 2, 0.25}, {7, 3.0, 6, 0.5},
    };
    for (const Case& c : cases) {
        int32_t passes;
        double step;
        TQGM_Mesh_Advanced::GetSmoothingPasses(c.Mode, c.Strength, passes, step);
        EXPECT_EQ(passes, c.Passes) << c.Mode << " " << c.Strength;
        EXPECT_DOUBLE_EQ(step, c.Step) << c.Mode << " " << c.Strength;

        // The pass reports once per iteration, ending at 100.
        Owned o(advtest::Sphere(12, 6, 10.0f));
        std::vector<int32_t> reported;
        o.Mesh.SmoothNodesEx(nullptr, false, {}, [&](int32_t p, const std::string&) { reported.push_back(p); },
                             c.Mode, true, c.Strength);
        // An ASSERT, so that back() is not called on an empty vector.
        ASSERT_EQ(static_cast<int32_t>(reported.size()), c.Passes);
        EXPECT_EQ(reported.back(), 100);
    }
}

TEST(QGM_Mesh_Advanced_Refine, FirstOrderSmoothingMovesByStepTimesTheLaplacian)
{
    // Each pass: v + Step x L(v); L uniform: the mean of (w - v); length
    // weighted: 2 x sum((w - v) / l) / sum(l) with l = max(length, 1).
    for (int32_t mode : {1, 2}) {
        Owned o(advtest::Sphere(10, 6, 3.0f));
        TQGM_Mesh_Advanced& m = o.Mesh;
        std::vector<TVector3f> p = Positions(m);
        // The neighbour lists are built from the edges, with the node tags as indices. No live
        // check is needed because the sphere is fresh and nothing has been deleted from it.
        std::vector<std::vector<int>> next(p.size());
        for (int32_t i = 0; i < m.GetEdgeCount(); ++i) {
            const TMeshEdge* e = m.GetEdge(i);
            next[static_cast<size_t>(e->Node1->Tag)].push_back(e->Node2->Tag);
            next[static_cast<size_t>(e->Node2->Tag)].push_back(e->Node1->Tag);
        }
        const double strength = 1.5;
        int32_t passes;
        double step;
        TQGM_Mesh_Advanced::GetSmoothingPasses(mode, strength, passes, step);
        for (int32_t it = 0; it < passes; ++it) {
            // New positions go to q while all reads come from p, so each node sees its neighbours
            // as they were before the pass. Updating in place would make the result depend on the
            // node order.
            std::vector<TVector3f> q = p;
            for (size_t v = 0; v < p.size(); ++v) {
                double l[3] = {0, 0, 0}, weights = 0;
                for (int w : next[v]) {
                    double d[3];
                    for (int k = 0; k < 3; ++k)
                        d[k] = static_cast<double>(p[static_cast<size_t>(w)][k]) - p[v][k];
                    // The lower bound of 1 keeps a very short edge from dominating and avoids a
                    // division by zero when two nodes coincide.
                    const double len = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1.0);
                    for (int k = 0; k < 3; ++k)
                        l[k] += mode == 1 ? d[k] : d[k] / len;
                    weights += len;
                }
                for (int k = 0; k < 3; ++k) {
                    // Take neighbours at +1 and -3 along one axis. The uniform form gives (1 - 3)
                    // / 2 = -1. The weighted form gives 2 x (1/1 - 3/3) / (1 + 3) = 0, as both
                    // directions pull equally whatever their distance.
                    const double lap = mode == 1 ? l[k] / next[v].size() : 2.0 * l[k] / weights;
                    q[v][k] = static_cast<float>(p[v][k] + step * lap);
                }
            }
            p = q;
        }
        m.SmoothNodesEx(nullptr, false, {}, {}, mode, true, strength);
        for (size_t v = 0; v < p.size(); ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR((&m.GetNode(static_cast<int32_t>(v))->X)[k], p[v][k], 1e-4) << mode << " " << v;
    }
}

TEST(QGM_Mesh_Advanced_Refine, SecondOrderSmoothingFlattensABump)
{
    Owned o(meshtest::Grid(6));
    TQGM_Mesh_Advanced& m = o.Mesh;
    // Node 24 is the centre of the 7 x 7 nodes, three cells from each border, and the only one off
    // the plane.
    m.GetNode(3 * 7 + 3)->Z = 1.0f;
    TPackedBitArray selection(72);
    for (uint32_t i = 0; i < 72; ++i)
        selection.SetBit(i, true);
    m.SmoothNodesEx(&selection, false, {}, {}, 3, false, 1.0);
    // The bump must lose more than a tenth of its height, but must not be pushed through the plane
    // to the other side.
    EXPECT_LT(m.GetNode(3 * 7 + 3)->Z, 0.9f);
    EXPECT_GT(m.GetNode(3 * 7 + 3)->Z, 0.0f);
    EXPECT_EQ(CheckConsistency(m), "");
}

TEST(QGM_Mesh_Advanced_Refine, PreservingTheVolumeReturnsTheMeasureToItsStart)
{
    for (int32_t mode : {1, 2, 3}) {
        // The sphere is placed away from the origin on purpose: restoring the volume by scaling
        // about the origin would shift the centroid, which the checks below would notice.
        Owned o(advtest::Sphere(24, 12, 10.0f, {5, -3, 2}));
        TQGM_Mesh_Advanced& m = o.Mesh;
        const double measure = m.VolumeMeasure();
        const TVector3f centre = m.Centroid();
        m.SmoothNodesEx(nullptr, true, {}, {}, mode, true, 2.0);
        EXPECT_NEAR(m.VolumeMeasure() / measure, 1.0, 1e-4) << mode;
        const TVector3f after = m.Centroid();
        EXPECT_NEAR(after.x, centre.x, 1e-4);
        EXPECT_NEAR(after.y, centre.y, 1e-4);
        EXPECT_NEAR(after.z, centre.z, 1e-4);
        ExpectSoundClosedMesh(m);
    }
}

TEST(QGM_Mesh_Advanced_Refine, VolumePreservingSmoothingOfASelectionDoesNotDependOnWhereThePartLies)
{
    // The same sphere at the origin and 1000 mm away; the upper half is
    // smoothed with the volume kept. The nodes must move alike in both, the
    // nodes outside the selection not at all.
    std::vector<TVector3f> moved[2];
    for (int k = 0; k < 2; ++k) {
        const TVector3f centre = {k == 0 ? 0.0f : 1000.0f, 0, 0};
        Owned o(advtest::Sphere(32, 16, 10.0f, centre));
        TQGM_Mesh_Advanced& m = o.Mesh;
        TPackedBitArray selection(static_cast<uint32_t>(m.GetFaceCount()));
        for (int32_t i = 0; i < m.GetFaceCount(); ++i) {
            TVector3f c;
            GetFaceCentroid(m.GetFace(i), c);
            selection.SetBit(static_cast<uint32_t>(i), c.z > 0.0f);
        }
        // Smoothing keeps the node count, so before and after match by index and their difference
        // is the displacement of each node.
        const std::vector<TVector3f> before = Positions(m);
        m.SmoothNodesEx(&selection, true, {}, {}, 1, false, 1.0);
        const std::vector<TVector3f> after = Positions(m);
        for (size_t i = 0; i < before.size(); ++i) {
            moved[k].push_back({after[i].x - before[i].x, after[i].y - before[i].y, after[i].z - before[i].z});
            // Nodes below -0.5 have no selected face around them, so they are compared exactly.
            // The band near the equator is left out, since nodes there can touch selected faces.
            if (before[i].z < -0.5f) {
                EXPECT_EQ(after[i].x, before[i].x) << i;
                EXPECT_EQ(after[i].y, before[i].y) << i;
                EXPECT_EQ(after[i].z, before[i].z) << i;
            }
        }
        ExpectSoundClosedMesh(m);
    }
    double largest = 0.0;
    for (size_t i = 0; i < moved[0].size(); ++i) {
        // Coordinates near 1000 are stored in float steps of about 0.00006, so the two runs cannot
        // agree exactly. The tolerance of 0.002 allows for that and is still well below the
        // movement demanded next.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(moved[1][i][c], moved[0][i][c], 2e-3) << i;
        largest = std::max(largest, static_cast<double>(std::hypot(moved[0][i].x, moved[0][i].y, moved[0][i].z)));
    }
    // If nothing had moved, the comparison above would hold trivially. The upper bound catches a
    // volume correction that throws nodes far from a sphere of radius 10.
    EXPECT_GT(largest, 0.01);
    EXPECT_LT(largest, 2.0);
}

TEST(QGM_Mesh_Advanced_Refine, SmoothNodesExStopsWhenCancelled)
{
    Owned o(advtest::Sphere(12, 6, 10.0f));
    int reports = 0;
    // The cancel method agrees at once, yet one report arrives, so the pass reports before it
    // asks.
    EXPECT_THROW(o.Mesh.SmoothNodesEx(nullptr, true, [] { return true; },
                                      [&](int32_t, const std::string&) { ++reports; }, 1, true, 3.0),
                 ECalculationTerminated);
    EXPECT_EQ(reports, 1);

    // Not finite: nothing moves.
    Owned p(advtest::Sphere(12, 6, 10.0f));
    const std::vector<TVector3f> before = Positions(p.Mesh);
    p.Mesh.SmoothNodesEx(nullptr, true, {}, {}, 1, true, std::nan(""));
    p.Mesh.SmoothNodesEx(nullptr, true, {}, {}, 1, true, HUGE_VAL);
    const std::vector<TVector3f> after = Positions(p.Mesh);
    // An exact comparison also fails if a coordinate has become NaN, since NaN is not equal to
    // anything.
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i].x, after[i].x);
}
