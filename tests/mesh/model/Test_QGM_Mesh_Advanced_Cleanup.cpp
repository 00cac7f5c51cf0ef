// Clean-up passes of the advanced mesh, on small made-up defects and on real
// broken meshes that CGAL ships as test data.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_MeshHoleTria.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "tests/mesh/model/AdvancedMeshTestUtil.h"

extern char** environ;

using advtest::CheckConsistency;
using advtest::CountBorderEdges;
using meshtest::Tri;

namespace {

struct Owned {
    explicit Owned(std::unique_ptr<TQGM_BasicMesh> B) : Basic(B.get()), Mesh(B.release(), true) {}
    TQGM_BasicMesh* Basic;
    TQGM_Mesh_Advanced Mesh;
};

std::vector<TSTLFacetRecord> CubeFacets(TVector3f Min, float Size, bool Inverted)
{
    std::vector<Tri> t = meshtest::CubeTriangles();
    if (Inverted)
        for (Tri& x : t)
            std::swap(x[1], x[2]);
    return meshtest::FacetsOf(meshtest::CubeCorners(Min, Size), t);
}

std::unique_ptr<TQGM_BasicMesh> FromFacets(const std::vector<TSTLFacetRecord>& F)
{
    return TQGM_BasicMesh::CreateFromSTLFacets(F.data(), static_cast<int32_t>(F.size()), 1, {});
}

// Holes of two or three edges after the pinched loops are split.
int32_t CountSmallHoles(TQGM_Mesh_Advanced& M)
{
    auto holes = M.GetHoles();
    holes->SplitPinchedHoles();
    int32_t n = 0;
    for (int32_t i = 0; i < holes->GetCount(); ++i) {
        const int32_t edges = holes->GetHole(i)->GetEdgeCount();
        if (edges == 2 || edges == 3)
            ++n;
    }
    return n;
}

TMeshFace* FaceWithNodes(TQGM_Mesh_Advanced& M, TMeshNode* A, TMeshNode* B, TMeshNode* C)
{
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshFace* f = M.GetFace(i);
        if (IsFaceLive(f) && FaceHasNode(f, A) && FaceHasNode(f, B) && FaceHasNode(f, C))
            return f;
    }
    return nullptr;
}

inline int32_t OtherNodeTag(const TMeshEdge* E, const TMeshNode* N) { return (E->Node1 == N ? E->Node2 : E->Node1)->Tag; }

} // namespace

TEST(QGM_Mesh_Advanced_Cleanup, BrokenCubeBecomesAClosedSolidOfVolumeOne)
{
    // The unit cube without its first triangle, with its sixth stored twice,
    // and a tiny cube inside out beside it.
    std::vector<TSTLFacetRecord> facets = CubeFacets({0, 0, 0}, 1.0f, false);
    facets.push_back(facets[5]);
    facets.erase(facets.begin());
    for (const TSTLFacetRecord& f : CubeFacets({3, 3, 3}, 0.01f, true))
        facets.push_back(f);
    Owned o(FromFacets(facets));
    TQGM_Mesh_Advanced& m = o.Mesh;
    ASSERT_FALSE(m.IsClosed());

    m.RemoveDegenerateFaces();
    EXPECT_EQ(m.RemoveDoubleFaces(), 1);
    EXPECT_EQ(CheckConsistency(m), "");
    EXPECT_EQ(m.CloseTrivialHoles(), 1);
    EXPECT_EQ(m.RemoveInvertedShells(), 1);
    m.RemoveUnusedEdges();

    EXPECT_EQ(CheckConsistency(m), "");
    EXPECT_TRUE(m.IsTopologySane());
    EXPECT_TRUE(m.IsClosed());
    EXPECT_TRUE(m.IsSolid());
    EXPECT_EQ(m.GetLiveFaceCount(), 12);
    EXPECT_EQ(m.GetLiveEdgeCount(), 18);
    EXPECT_NEAR(advtest::Volume(m), 1.0, 1e-6);
    EXPECT_EQ(m.GetShellCount(), 1);

    // The repaired mesh is taken back out and stays whole.
    std::unique_ptr<TQGM_BasicMesh> back = m.ExtractBasicMesh();
    EXPECT_TRUE(back->IsSolid());
}

TEST(QGM_Mesh_Advanced_Cleanup, RemoveDoubleFacesWeldsAndDeduplicatesALargeMesh)
{
    // A flat grid of 2 x 185² triangles, each with corners of its own, the
    // odd ones 0.00003 off the even ones (one cell of the weld grid), and
    // every 997th triangle stored a second time 0.00001 off: large enough
    // for the welding sort and the face records to be split into shares.
    constexpr int N = 185;
    std::vector<TVector3f> p;
    std::vector<Tri> t;
    auto add = [&](TVector3f A, TVector3f B, TVector3f C) {
        const int k = static_cast<int>(p.size());
        p.insert(p.end(), {A, B, C});
        t.push_back({k, k + 1, k + 2});
    };
    auto at = [](int i, int j, float d) { return TVector3f{static_cast<float>(i) + d, static_cast<float>(j) + d, 0.0f}; };
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            add(at(i, j, 0), at(i + 1, j, 0), at(i + 1, j + 1, 0));
            add(at(i, j, 3e-5f), at(i + 1, j + 1, 3e-5f), at(i, j + 1, 3e-5f));
        }
    const size_t grid = t.size();
    int32_t copies = 0;
    for (size_t k = 0; k < grid; k += 997, ++copies) {
        TVector3f v[3];
        for (int c = 0; c < 3; ++c) {
            v[c] = p[static_cast<size_t>(t[k][c])];
            v[c].x += 1e-5f;
            v[c].y += 1e-5f;
        }
        // Every other copy runs the other way round.
        if (copies % 2 == 1)
            std::swap(v[1], v[2]);
        add(v[0], v[1], v[2]);
    }
    Owned o(meshtest::MeshOf(p, t));
    TQGM_Mesh_Advanced& m = o.Mesh;
    ASSERT_GE(m.GetNodeCount(), 1 << 16);

    EXPECT_EQ(m.RemoveDoubleFaces(), copies);
    EXPECT_EQ(CheckConsistency(m), "");
    EXPECT_TRUE(m.IsTopologySane());
    EXPECT_EQ(m.GetLiveFaceCount(), static_cast<int32_t>(grid));
    EXPECT_EQ(m.GetLiveEdgeCount(), 3 * N * N + 2 * N);
    EXPECT_EQ(m.CountDuplicateEdges(), 0);
}

TEST(QGM_Mesh_Advanced_Cleanup, RemoveDegenerateFacesDropsRepeatedEdgesAndNodes)
{
    auto basic = meshtest::UnitCube();
    TMeshNode* a = basic->Node(0);
    TMeshNode* b = basic->Node(1);
    TMeshEdge* ab = basic->AddEdge(a, b);
    TMeshEdge* ba = basic->AddEdge(b, a);
    TMeshEdge* aa = basic->AddEdge(a, a);
    basic->AddFace(ab, ab, ba); // a repeated edge
    basic->AddFace(ab, ba, aa); // three edges, repeated nodes
    Owned o(std::move(basic));
    o.Mesh.RemoveDegenerateFaces();
    EXPECT_EQ(o.Mesh.GetLiveFaceCount(), 12);
    EXPECT_TRUE(o.Mesh.IsTopologySane());
    o.Mesh.RemoveUnusedEdges();
    EXPECT_EQ(o.Mesh.GetLiveEdgeCount(), 18);
    EXPECT_EQ(CheckConsistency(o.Mesh), "");
}

TEST(QGM_Mesh_Advanced_Cleanup, WeldingTwoTrianglesOnOneSegmentThenStitching)
{
    // Two triangles along the segment 0-1, each with its own two nodes there.
    Owned o(meshtest::MeshOf({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0.5f, -1, 0}},
                             {{0, 1, 2}, {3, 4, 5}}));
    TQGM_Mesh_Advanced& m = o.Mesh;
    m.MergeCoincidentNodes();
    EXPECT_EQ(advtest::CountLiveNodes(m), 4);
    EXPECT_EQ(m.CountDuplicateEdges(), 1);
    EXPECT_EQ(CheckConsistency(m), "");
    EXPECT_EQ(m.RemoveDoubleFaces(), 0);
    EXPECT_EQ(m.GetLiveEdgeCount(), 5);
    EXPECT_EQ(CountBorderEdges(m), 4);
    EXPECT_EQ(m.CountDuplicateEdges(), 0);
    EXPECT_FALSE(m.HasOrientationConflict());
    EXPECT_EQ(CheckConsistency(m), "");
}

TEST(QGM_Mesh_Advanced_Cleanup, WeldingNeverTargetsANodeWithoutEdges)
{
    // Node 0 was deleted (it lies where node 1 is); node 1 must not be
    // welded onto the record on the free stack.
    auto advanced = TQGM_Mesh_Advanced::CreateOwning();
    TQGM_Mesh_Advanced& m = *advanced;
    for (TVector3f p : std::vector<TVector3f>{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) {
        TMeshNode* n = m.AddNode();
        n->X = p.x;
        n->Y = p.y;
        n->Z = p.z;
    }
    m.DeleteNode(m.GetNode(0));
    TMeshEdge* a = m.AddEdge(m.GetNode(1), m.GetNode(2));
    TMeshEdge* b = m.AddEdge(m.GetNode(2), m.GetNode(3));
    TMeshEdge* c = m.AddEdge(m.GetNode(3), m.GetNode(1));
    m.AddFace(a, b, c);
    m.MergeCoincidentNodes();
    EXPECT_EQ(m.GetIncidenceHead(m.GetNode(0)), nullptr);
    EXPECT_EQ(m.GetNodeDegree(m.GetNode(1)), 2);
    EXPECT_EQ(m.GetLiveFaceCount(), 1);
    EXPECT_EQ(CheckConsistency(m), "");
}

TEST(QGM_Mesh_Advanced_Cleanup, AFaceCollapsedByWeldingTakesOneSideEdgeAlong)
{
    // F = (P, Q, R) with Q 0.00001 from P; G across Q-R, H across R-P.
    Owned o(meshtest::MeshOf({{0, 0, 0}, {0.00001f, 0, 0}, {0.5f, 1, 0}, {1, 0, 0}, {-1, 0.5f, 0}},
                             {{0, 1, 2}, {1, 3, 2}, {0, 2, 4}}));
    TQGM_Mesh_Advanced& m = o.Mesh;
    m.MergeCoincidentNodes();
    EXPECT_EQ(m.GetLiveFaceCount(), 2);
    EXPECT_EQ(m.GetLiveEdgeCount(), 5);
    EXPECT_EQ(CheckConsistency(m), "");
    EXPECT_TRUE(m.IsTopologySane());
    EXPECT_FALSE(m.HasOrientationConflict());
    // G and H are neighbours now, across the surviving side edge P-R.
    TMeshEdge* shared = nullptr;
    for (int32_t i = 0; i < m.GetEdgeCount(); ++i)
        if (IsEdgeLive(m.GetEdge(i)) && GetEdgeFaceCount(m.GetEdge(i)) == 2)
            shared = m.GetEdge(i);
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(EdgeJoinsNodes(shared, m.GetNode(0), m.GetNode(2)));
}

TEST(QGM_Mesh_Advanced_Cleanup, MergeNodesWithinLooksIntoTheNeighbouringCells)
{
    struct Case {
        float Tolerance;
        float Offset;
        int32_t LiveNodes;
    } cases[] = {
        {0.1f, 0.06f, 4},  // cells 0 and 1: neighbours, welded
        {0.1f, 0.31f, 5},  // cells 0 and 3: apart (only the equal pair welds)
        {0.0f, 0.0f, 6},   // no grid: nothing happens
        {-1.0f, 0.0f, 6},
    };
    for (const Case& c : cases) {
        Owned o(meshtest::MeshOf({{0.04f, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {1, 0, 0}, {0.04f + c.Offset, 0, 0},
                                  {0.5f, -1, 0}},
                                 {{0, 1, 2}, {3, 4, 5}}));
        o.Mesh.MergeNodesWithin(c.Tolerance);
        EXPECT_EQ(advtest::CountLiveNodes(o.Mesh), c.LiveNodes) << c.Tolerance << " " << c.Offset;
        EXPECT_EQ(CheckConsistency(o.Mesh), "");
    }
}

TEST(QGM_Mesh_Advanced_Cleanup, RemoveDoubleFacesKeepsTheHeavierFaceData)
{
    struct Case {
        uint32_t First, Second;
    } cases[] = {{0x00000010u, 0x00FF0000u}, {0x00FF0000u, 0x00000010u}};
    for (const Case& c : cases) {
        std::vector<Tri> t = meshtest::CubeTriangles();
        t.push_back(t[4]);
        auto basic = meshtest::MeshOf(meshtest::CubeCorners(), t);
        auto colours = std::make_unique<TQGM_MeshInformation_ColoredFaces>(13);
        TQGM_MeshInformation_ColoredFaces* col = colours.get();
        basic->AddInformation(std::move(colours));
        col->GetInfo(4)->Color = c.First;
        col->GetInfo(12)->Color = c.Second;
        Owned o(std::move(basic));
        TQGM_Mesh_Advanced& m = o.Mesh;
        EXPECT_EQ(m.RemoveDoubleFaces(), 1);
        EXPECT_TRUE(m.IsClosed());
        EXPECT_FALSE(m.HasOrientationConflict());
        EXPECT_EQ(m.GetLiveFaceCount(), 12);
        EXPECT_EQ(CheckConsistency(m), "");
        TMeshFace* kept = FaceWithNodes(m, m.GetNode(0), m.GetNode(1), m.GetNode(5));
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(col->GetInfo(kept->Index)->Color, 0x00FF0000u);
    }
}

TEST(QGM_Mesh_Advanced_Cleanup, RemoveDoubleFacesTakesEitherOrientation)
{
    std::vector<Tri> t = meshtest::CubeTriangles();
    t.push_back({t[4][0], t[4][2], t[4][1]});
    Owned o(meshtest::MeshOf(meshtest::CubeCorners(), t));
    EXPECT_EQ(o.Mesh.RemoveDoubleFaces(), 1);
    EXPECT_EQ(o.Mesh.GetLiveFaceCount(), 12);
    EXPECT_EQ(o.Mesh.GetLiveEdgeCount(), 18);
    EXPECT_TRUE(o.Mesh.IsClosed());
    EXPECT_EQ(CheckConsistency(o.Mesh), "");
}

TEST(QGM_Mesh_Advanced_Cleanup, CopyMatchingFaceDataNeedsTheSameNodes)
{
    {
        auto basic = meshtest::UnitCube();
        basic->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredNodes>(12));
        Owned o(std::move(basic));
        try {
            o.Mesh.CopyMatchingFaceData(o.Mesh.GetFace(0), o.Mesh.GetFace(2));
            FAIL() << "different faces";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "faces are not identical!");
        }
    }
    // A triangle and its back face: the same nodes in another order; each
    // corner takes the value at its node.
    auto basic = meshtest::MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
    auto corners = std::make_unique<TQGM_MeshInformation_ColoredNodes>(2);
    TQGM_MeshInformation_ColoredNodes* c = corners.get();
    basic->AddInformation(std::move(corners));
    Owned o(std::move(basic));
    TQGM_Mesh_Advanced& m = o.Mesh;
    TMeshNode *s[3], *t[3];
    GetFaceNodes(m.GetFace(0), s[0], s[1], s[2]);
    GetFaceNodes(m.GetFace(1), t[0], t[1], t[2]);
    for (int j = 0; j < 3; ++j)
        c->GetInfo(0)->Colors[j] = 0x10u * static_cast<uint32_t>(j + 1);
    m.CopyMatchingFaceData(m.GetFace(0), m.GetFace(1));
    for (int j = 0; j < 3; ++j) {
        const int k = t[j] == s[0] ? 0 : (t[j] == s[1] ? 1 : 2);
        EXPECT_EQ(c->GetInfo(1)->Colors[j], 0x10u * static_cast<uint32_t>(k + 1));
    }
    // Without channels nothing happens.
    Owned plain(meshtest::MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}}));
    EXPECT_NO_THROW(plain.Mesh.CopyMatchingFaceData(plain.Mesh.GetFace(0), plain.Mesh.GetFace(1)));
}

TEST(QGM_Mesh_Advanced_Cleanup, StitchingChecksOrientationWhenAsked)
{
    // Two triangles over the segment 0-1 that run it the same way.
    auto build = [] {
        auto basic = std::make_unique<TQGM_BasicMesh>();
        TMeshNode* a = basic->AddNodeXYZ(0, 0, 0);
        TMeshNode* b = basic->AddNodeXYZ(1, 0, 0);
        TMeshNode* up = basic->AddNodeXYZ(0.5f, 1, 0);
        TMeshNode* down = basic->AddNodeXYZ(0.5f, -1, 0);
        basic->AddFace(basic->AddEdge(a, b), basic->AddEdge(b, up), basic->AddEdge(up, a));
        basic->AddFace(basic->AddEdge(a, b), basic->AddEdge(b, down), basic->AddEdge(down, a));
        return basic;
    };
    for (bool check : {false, true}) {
        Owned o(build());
        o.Mesh.StitchBorderEdges(false, check);
        EXPECT_EQ(o.Mesh.GetLiveEdgeCount(), check ? 6 : 5) << check;
        EXPECT_EQ(CheckConsistency(o.Mesh), "");
    }
    // Tagged faces only: an untagged face keeps its border.
    Owned o(build());
    o.Mesh.SetFaceTags(0);
    o.Mesh.GetFace(0)->Tag = 1;
    o.Mesh.StitchBorderEdges(true, false);
    EXPECT_EQ(o.Mesh.GetLiveEdgeCount(), 6);
}

TEST(QGM_Mesh_Advanced_Cleanup, TraceHoleRunsAgainstTheFaces)
{
    std::vector<Tri> t = meshtest::CubeTriangles();
    t.erase(t.begin());
    Owned o(meshtest::MeshOf(meshtest::CubeCorners(), t));
    TQGM_Mesh_Advanced& m = o.Mesh;
    TMeshEdge* start = nullptr;
    for (int32_t i = 0; i < m.GetEdgeCount() && start == nullptr; ++i)
        if (GetEdgeFaceCount(m.GetEdge(i)) == 1)
            start = m.GetEdge(i);
    ASSERT_NE(start, nullptr);
    auto holes = m.TraceHole(start);
    ASSERT_EQ(holes->GetCount(), 1);
    const TMeshHole* h = holes->GetHole(0);
    ASSERT_EQ(h->GetEdgeCount(), 3);
    EXPECT_EQ(h->GetEdgeEntry(2)->Edge, start);
    for (int32_t i = 0; i < 3; ++i) {
        const rMeshHoleEdge* e = h->GetEdgeEntry(i);
        const TMeshFace* f = e->Edge->Face1 != nullptr ? e->Edge->Face1 : e->Edge->Face2;
        TMeshNode* v[3];
        GetFaceNodes(f, v[0], v[1], v[2]);
        // The face runs the edge from the entry's end to its start.
        bool opposite = false;
        for (int j = 0; j < 3; ++j)
            opposite = opposite || (v[j] == e->EndNode->Node && v[(j + 1) % 3] == e->StartNode->Node);
        EXPECT_TRUE(opposite) << i;
        EXPECT_EQ(e->EndNode, h->GetNodeEntry((i + 1) % 3));
    }
    // An inner edge, a missing edge: no hole.
    TMeshEdge* inner = nullptr;
    for (int32_t i = 0; i < m.GetEdgeCount() && inner == nullptr; ++i)
        if (GetEdgeFaceCount(m.GetEdge(i)) == 2)
            inner = m.GetEdge(i);
    EXPECT_EQ(m.TraceHole(inner)->GetCount(), 0);
    EXPECT_EQ(m.TraceHole(nullptr)->GetCount(), 0);
}

TEST(QGM_Mesh_Advanced_Cleanup, CloseTrivialHolesClosesLoopsOfTwoAndThreeEdges)
{
    {
        // A missing triangle: one face, oriented like its neighbours.
        std::vector<Tri> t = meshtest::CubeTriangles();
        t.erase(t.begin() + 7);
        Owned o(meshtest::MeshOf(meshtest::CubeCorners(), t));
        EXPECT_EQ(o.Mesh.CloseTrivialHoles(), 1);
        EXPECT_TRUE(o.Mesh.IsSolid());
        EXPECT_NEAR(advtest::Volume(o.Mesh), 1.0, 1e-6);
        EXPECT_EQ(CheckConsistency(o.Mesh), "");
    }
    {
        // A slit: an inner edge cut into two border edges on the same nodes.
        auto basic = meshtest::UnitCube();
        TMeshEdge* e = basic->Face(3)->Edge2;
        TMeshFace* second = e->Face2;
        TMeshEdge* copy = basic->AddEdge(e->Node1, e->Node2);
        basic->UnlinkFaceFromEdge(second, e);
        if (second->Edge1 == e)
            second->Edge1 = copy;
        else if (second->Edge2 == e)
            second->Edge2 = copy;
        else
            second->Edge3 = copy;
        basic->LinkFaceToEdge(second, copy);
        Owned o(std::move(basic));
        ASSERT_FALSE(o.Mesh.IsClosed());
        EXPECT_EQ(o.Mesh.CloseTrivialHoles(), 1);
        EXPECT_TRUE(o.Mesh.IsSolid());
        EXPECT_EQ(o.Mesh.GetLiveEdgeCount(), 18);
        EXPECT_EQ(CheckConsistency(o.Mesh), "");
    }
    {
        // A missing side (four edges) stays open.
        std::vector<Tri> t = meshtest::CubeTriangles();
        t.erase(t.begin(), t.begin() + 2);
        Owned o(meshtest::MeshOf(meshtest::CubeCorners(), t));
        EXPECT_EQ(o.Mesh.CloseTrivialHoles(), 0);
        EXPECT_EQ(CountBorderEdges(o.Mesh), 4);
    }
}

TEST(QGM_Mesh_Advanced_Cleanup, CloseSmallHoleEstimatesTheNewFaceColour)
{
    std::vector<Tri> t = meshtest::CubeTriangles();
    t.erase(t.begin());
    auto basic = meshtest::MeshOf(meshtest::CubeCorners(), t);
    auto colours = std::make_unique<TQGM_MeshInformation_ColoredFaces>(11);
    TQGM_MeshInformation_ColoredFaces* col = colours.get();
    basic->AddInformation(std::move(colours));
    for (int32_t i = 0; i < 11; ++i)
        col->GetInfo(i)->Color = 0x00000030u;
    Owned o(std::move(basic));
    EXPECT_EQ(o.Mesh.CloseTrivialHoles(), 1);
    EXPECT_EQ(col->GetInfo(11)->Color, 0x00000030u);
}

TEST(QGM_Mesh_Advanced_Cleanup, GhostAndInvertedShells)
{
    auto build = [] {
        std::vector<TSTLFacetRecord> f = CubeFacets({0, 0, 0}, 1.0f, false);
        for (const TSTLFacetRecord& x : CubeFacets({3, 0, 0}, 0.1f, false))
            f.push_back(x);
        for (const TSTLFacetRecord& x : CubeFacets({6, 0, 0}, 0.5f, true))
            f.push_back(x);
        // An open shell of small area: never removed.
        f.push_back(meshtest::Facet({9, 0, 0}, {9.1f, 0, 0}, {9, 0.1f, 0}));
        return FromFacets(f);
    };
    struct Case {
        std::function<int32_t(TQGM_Mesh_Advanced&)> Pass;
        int32_t Removed;
        int32_t LiveFaces;
    } cases[] = {
        {[](TQGM_Mesh_Advanced& m) { return m.RemoveGhostShells(0.0f); }, 0, 37},
        // |volume| below 0.2: the small cube and the inverted one (0.125).
        {[](TQGM_Mesh_Advanced& m) { return m.RemoveGhostShells(0.2f); }, 2, 13},
        {[](TQGM_Mesh_Advanced& m) { return m.RemoveGhostShells(0.01f); }, 1, 25},
        {[](TQGM_Mesh_Advanced& m) { return m.RemoveInvertedShells(); }, 1, 25},
    };
    // The shells are found as classes of faces sharing edges, or, where an
    // edge lists a face that does not list it back, by walking; a stray
    // edge that no face uses but that lists a face of the large cube sends
    // the same cases the walking way.
    for (bool stray : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(stray);
            Owned o(build());
            TMeshEdge* e = nullptr;
            if (stray) {
                e = o.Mesh.AddEdge(o.Mesh.GetNode(0), o.Mesh.GetNode(1));
                e->Face1 = o.Mesh.GetFace(0);
            }
            EXPECT_EQ(c.Pass(o.Mesh), c.Removed);
            if (e != nullptr) {
                e->Face1 = nullptr;
                o.Mesh.RemoveUnusedEdges();
            }
            EXPECT_EQ(o.Mesh.GetLiveFaceCount(), c.LiveFaces);
            EXPECT_EQ(o.Mesh.CountIsolatedEdges(), 0);
            EXPECT_EQ(CheckConsistency(o.Mesh), "");
        }
}

TEST(QGM_Mesh_Advanced_Cleanup, AFlatClosedShellCountsAsInverted)
{
    // A triangle closed by its back face: volume 0.
    std::vector<Tri> t = {{0, 1, 2}, {0, 2, 1}};
    auto basic = meshtest::MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, t);
    // MeshOf gives both faces shared edges: a closed pillow.
    Owned o(std::move(basic));
    ASSERT_TRUE(o.Mesh.IsClosed());
    EXPECT_EQ(o.Mesh.RemoveInvertedShells(), 1);
    EXPECT_EQ(o.Mesh.GetLiveFaceCount(), 0);
    EXPECT_EQ(o.Mesh.GetLiveEdgeCount(), 0);
}

TEST(QGM_Mesh_Advanced_Cleanup, DuplicateEdgesAreCountedOncePerGroupAndSeparated)
{
    // Three triangles on the segment 0-1, each with its own edge there.
    Owned o(meshtest::MeshOf({{0, 0, 0}, {3, 0, 0}, {1, 1, 0}, {1, -1, 0}, {1, 0, 1}},
                             {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}));
    TQGM_Mesh_Advanced& m = o.Mesh;
    EXPECT_EQ(m.CountDuplicateEdges(), 1);
    EXPECT_EQ(m.SeparateDuplicateEdges(), 2);
    EXPECT_EQ(m.CountDuplicateEdges(), 0);
    EXPECT_EQ(m.GetLiveFaceCount(), 5);
    EXPECT_EQ(CheckConsistency(m), "");
    EXPECT_TRUE(m.IsTopologySane());
    // The new nodes sit at a third and two thirds of the segment.
    std::vector<float> xs;
    for (int32_t i = 5; i < m.GetNodeCount(); ++i)
        xs.push_back(m.GetNode(i)->X);
    std::sort(xs.begin(), xs.end());
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_FLOAT_EQ(xs[0], 1.0f);
    EXPECT_FLOAT_EQ(xs[1], 2.0f);

    Owned cube(meshtest::UnitCube());
    EXPECT_EQ(cube.Mesh.CountDuplicateEdges(), 0);
    EXPECT_EQ(cube.Mesh.SeparateDuplicateEdges(), 0);
}

TEST(QGM_Mesh_Advanced_Cleanup, FacesWithTinyEdgesCountOnce)
{
    Owned o(meshtest::MeshOf({{0, 0, 0}, {0.00005f, 0, 0}, {0, 0.00005f, 0}, {1, 0, 0}, {0, 1, 0}},
                             {{0, 1, 2}, {0, 3, 4}}));
    EXPECT_EQ(o.Mesh.CountFacesWithTinyEdges(), 1);
    Owned cube(meshtest::UnitCube());
    EXPECT_EQ(cube.Mesh.CountFacesWithTinyEdges(), 0);
}

// ---- real broken meshes ---------------------------------------------------------------

namespace {

constexpr const char* CgalData = "/usr/share/doc/libcgal-dev/data.tar.gz";

// A temporary folder, removed with the files put into it.
struct TempFolder {
    TempFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qv-off-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()) != nullptr)
            Path = buf.data();
    }
    ~TempFolder()
    {
        for (const std::string& f : Files)
            std::remove(f.c_str());
        for (auto it = Folders.rbegin(); it != Folders.rend(); ++it)
            rmdir(it->c_str());
        if (!Path.empty())
            rmdir(Path.c_str());
    }
    std::string Path;
    std::vector<std::string> Files;
    std::vector<std::string> Folders;
};

// Runs tar with a fixed argument vector; true when it exited with 0.
bool ExtractFromTarball(const std::string& Tarball, const std::string& Folder, const std::vector<std::string>& Members)
{
    std::vector<std::string> args = {"tar", "-x", "-z", "-f", Tarball, "-C", Folder, "--"};
    args.insert(args.end(), Members.begin(), Members.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "tar", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A plain OFF file: "OFF", the vertex, face and edge counts, the vertices,
// then faces as a corner count and corner indices; polygons become fans.
// Every count and index is checked against what the file holds.
bool ReadOff(const std::string& Path, std::vector<TSTLFacetRecord>& Facets, std::string& Error)
{
    std::ifstream in(Path);
    if (!in) {
        Error = "cannot open " + Path;
        return false;
    }
    std::vector<std::string> tokens;
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string w;
        while (words >> w)
            tokens.push_back(w);
    }
    size_t pos = 0;
    auto next = [&](std::string& w) {
        if (pos >= tokens.size())
            return false;
        w = tokens[pos++];
        return true;
    };
    auto number = [&](long long& v) {
        std::string w;
        if (!next(w))
            return false;
        char* end = nullptr;
        v = std::strtoll(w.c_str(), &end, 10);
        return end != w.c_str() && *end == 0;
    };
    std::string w;
    if (!next(w) || w != "OFF") {
        Error = "no OFF header";
        return false;
    }
    long long nv, nf, ne;
    if (!number(nv) || !number(nf) || !number(ne) || nv < 0 || nf < 0 ||
        static_cast<size_t>(nv) * 3 > tokens.size() || static_cast<size_t>(nf) > tokens.size()) {
        Error = "bad counts";
        return false;
    }
    std::vector<TVector3f> p(static_cast<size_t>(nv));
    for (TVector3f& v : p)
        for (int k = 0; k < 3; ++k) {
            if (!next(w)) {
                Error = "vertices cut short";
                return false;
            }
            char* end = nullptr;
            v[k] = std::strtof(w.c_str(), &end);
            if (end == w.c_str() || *end != 0) {
                Error = "bad coordinate " + w;
                return false;
            }
        }
    for (long long f = 0; f < nf; ++f) {
        long long k;
        if (!number(k) || k < 3 || static_cast<size_t>(k) > tokens.size() - pos) {
            Error = "bad face";
            return false;
        }
        std::vector<long long> idx(static_cast<size_t>(k));
        for (long long& i : idx)
            if (!number(i) || i < 0 || i >= nv) {
                Error = "bad corner index";
                return false;
            }
        // Colour values may follow on the line; they were read as tokens,
        // so a face line must not carry them in these files.
        for (size_t j = 1; j + 1 < idx.size(); ++j)
            Facets.push_back(meshtest::Facet(p[static_cast<size_t>(idx[0])], p[static_cast<size_t>(idx[j])],
                                             p[static_cast<size_t>(idx[j + 1])]));
    }
    return true;
}

struct RealMesh {
    const char* Member;
    // Holes that no clean-up pass is meant to close stay.
    bool StaysOpen;
};

// What the passes reported, and the state they left.
struct PassResults {
    int32_t DoubleFaces = 0;
    int32_t SmallHoles = 0; // holes of two or three edges before CloseTrivialHoles
    int32_t Closed = 0;
    int32_t Shells = 0; // ghost and inverted shells removed
    int32_t Borders = 0;
    int32_t Holes = 0;
};

// Every clean-up pass in turn; after each the mesh must be consistent and
// well formed and have no more border edges than before.
PassResults RunCleanupPasses(TQGM_Mesh_Advanced& M, float Size)
{
    PassResults r;
    const float ghost = Size * Size * Size * 1e-6f;
    struct Pass {
        const char* Name;
        std::function<void()> Run;
    };
    const Pass passes[] = {
        {"RemoveDegenerateFaces", [&] { M.RemoveDegenerateFaces(); }},
        {"MergeCoincidentNodes", [&] { M.MergeCoincidentNodes(); }},
        {"RemoveDoubleFaces", [&] { r.DoubleFaces = M.RemoveDoubleFaces(); }},
        {"StitchBorderEdges", [&] { M.StitchBorderEdges(false, true); }},
        {"CloseTrivialHoles",
         [&] {
             r.SmallHoles = CountSmallHoles(M);
             r.Closed = M.CloseTrivialHoles();
         }},
        {"RemoveUnusedEdges", [&] { M.RemoveUnusedEdges(); }},
        {"RemoveGhostShells", [&] { r.Shells += M.RemoveGhostShells(ghost); }},
        {"RemoveInvertedShells", [&] { r.Shells += M.RemoveInvertedShells(); }},
        {"SeparateDuplicateEdges", [&] { M.SeparateDuplicateEdges(); }},
        {"MergeNodesWithin", [&] { M.MergeNodesWithin(Size * 1e-5f); }},
    };
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.Name);
        const int32_t borders = CountBorderEdges(M);
        p.Run();
        EXPECT_TRUE(M.IsTopologySane());
        EXPECT_EQ(CheckConsistency(M), "");
        EXPECT_LE(CountBorderEdges(M), borders);
    }
    EXPECT_EQ(r.Closed, r.SmallHoles);
    EXPECT_EQ(CountSmallHoles(M), 0);
    EXPECT_EQ(M.CountDuplicateEdges(), 0);
    r.Borders = CountBorderEdges(M);
    r.Holes = M.GetHoleCount();
    return r;
}

// Fills every simple hole with the triangles of the smallest-area
// triangulation, as hole-filling repair does: faces in loop order, so they
// take their neighbours' orientation. Answers the holes filled.
int32_t FillHoles(TQGM_Mesh_Advanced& M)
{
    auto holes = M.GetHoles();
    holes->SplitPinchedHoles();
    int32_t filled = 0;
    for (int32_t h = 0; h < holes->GetCount(); ++h) {
        TMeshHole* hole = holes->GetHole(h);
        const int32_t n = hole->GetNodeCount();
        if (hole->Unsplittable || n < 3 || hole->GetEdgeCount() != n)
            continue;
        TMeshHoleTria tria(hole);
        tria.Triangulate({}, nullptr);
        std::map<std::pair<int32_t, int32_t>, TMeshEdge*> chords;
        auto edge = [&](int32_t i, int32_t j) -> TMeshEdge* {
            if (j == i + 1)
                return hole->GetEdgeEntry(i)->Edge;
            if (i == 0 && j == n - 1)
                return hole->GetEdgeEntry(n - 1)->Edge;
            TMeshEdge*& e = chords[{i, j}];
            if (e == nullptr)
                e = M.AddEdge(hole->GetNodeEntry(i)->Node, hole->GetNodeEntry(j)->Node);
            return e;
        };
        for (int32_t t = 0; t < tria.GetTriangleCount(); ++t) {
            int32_t a, b, c;
            tria.GetTriangle(t, a, b, c);
            M.AddFace(edge(a, b), edge(b, c), edge(a, c));
        }
        ++filled;
    }
    return filled;
}

// Faces that are far apart: no two share a node and none touches a border.
std::vector<int32_t> SpreadFaces(TQGM_Mesh_Advanced& M, int32_t Count, int32_t Skip)
{
    std::vector<uint8_t> used(static_cast<size_t>(M.GetNodeCount()), 0);
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) != 2)
            used[static_cast<size_t>(e->Node1->Tag)] = used[static_cast<size_t>(e->Node2->Tag)] = 1;
    }
    std::vector<int32_t> picked;
    for (int32_t i = Skip; i < M.GetFaceCount() && static_cast<int32_t>(picked.size()) < Count; i += 13) {
        TMeshFace* f = M.GetFace(i);
        TMeshNode* v[3];
        GetFaceNodes(f, v[0], v[1], v[2]);
        bool free = true;
        for (TMeshNode* x : v)
            for (TMeshIncidenceItem* it = M.GetIncidenceHead(x); it != nullptr && free; it = it->Next)
                free = !used[static_cast<size_t>(OtherNodeTag(it->Edge, x))] && !used[static_cast<size_t>(x->Tag)];
        if (!free)
            continue;
        for (TMeshNode* x : v) {
            used[static_cast<size_t>(x->Tag)] = 1;
            for (TMeshIncidenceItem* it = M.GetIncidenceHead(x); it != nullptr; it = it->Next)
                used[static_cast<size_t>(OtherNodeTag(it->Edge, x))] = 1;
        }
        picked.push_back(i);
    }
    return picked;
}

} // namespace

TEST(QGM_Mesh_Advanced_Cleanup, RealBrokenMeshesGoThroughEveryPass)
{
    if (access(CgalData, R_OK) != 0)
        GTEST_SKIP() << CgalData << " is not installed (Debian package libcgal-dev); skipping the real meshes";
    const RealMesh meshes[] = {
        {"data/meshes/elephant-with-holes.off", true},
        {"data/meshes/mech-holes-shark.off", true},
        {"data/meshes/open_cube.off", true},
        {"data/meshes/tetra_intersected_by_triangle.off", false},
    };
    TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    std::vector<std::string> members;
    for (const RealMesh& r : meshes) {
        members.push_back(r.Member);
        folder.Files.push_back(folder.Path + "/" + r.Member);
    }
    folder.Folders = {folder.Path + "/data", folder.Path + "/data/meshes"};
    ASSERT_TRUE(ExtractFromTarball(CgalData, folder.Path, members)) << "tar could not extract the meshes";

    for (const RealMesh& r : meshes) {
        SCOPED_TRACE(r.Member);
        std::vector<TSTLFacetRecord> facets;
        std::string error;
        ASSERT_TRUE(ReadOff(folder.Path + "/" + r.Member, facets, error)) << error;
        ASSERT_FALSE(facets.empty());

        // The mesh as it is.
        Owned o(FromFacets(facets));
        ASSERT_EQ(o.Mesh.GetFaceCount(), static_cast<int32_t>(facets.size()));
        TOutbox box;
        o.Mesh.GetBoundingBox(nullptr, box);
        const float size = std::max({box.Max.x - box.Min.x, box.Max.y - box.Min.y, box.Max.z - box.Min.z});
        const std::vector<int32_t> removed = SpreadFaces(o.Mesh, 12, 0);
        const std::vector<int32_t> doubled = SpreadFaces(o.Mesh, 24, 11);
        if (facets.size() > 1000) {
            EXPECT_GE(removed.size(), 8u);
            EXPECT_GE(doubled.size(), 8u);
        }
        const PassResults base = RunCleanupPasses(o.Mesh, size);
        EXPECT_EQ(o.Mesh.IsClosed(), !r.StaysOpen);

        // The same with defects the passes are meant to mend: missing
        // triangles, doubled triangles, tiny shells inside out.
        std::vector<TSTLFacetRecord> broken;
        std::vector<uint8_t> drop(facets.size(), 0);
        for (int32_t i : removed)
            drop[static_cast<size_t>(i)] = 1;
        int32_t doubles = 0;
        for (int32_t i : doubled)
            if (!drop[static_cast<size_t>(i)]) {
                broken.push_back(facets[static_cast<size_t>(i)]);
                ++doubles;
            }
        for (size_t i = 0; i < facets.size(); ++i)
            if (!drop[i])
                broken.push_back(facets[i]);
        for (int k = 0; k < 3; ++k)
            for (const TSTLFacetRecord& f :
                 CubeFacets({box.Max.x + size * (0.5f + k), box.Min.y, box.Min.z}, size * 0.005f, true))
                broken.push_back(f);
        Owned b(FromFacets(broken));
        const PassResults mended = RunCleanupPasses(b.Mesh, size);
        EXPECT_EQ(mended.DoubleFaces, base.DoubleFaces + doubles);
        EXPECT_EQ(mended.Closed, base.Closed + static_cast<int32_t>(removed.size()));
        EXPECT_EQ(mended.Shells, base.Shells + 3);
        EXPECT_EQ(mended.Borders, base.Borders);
        EXPECT_EQ(mended.Holes, base.Holes);
        EXPECT_EQ(b.Mesh.GetLiveFaceCount(), o.Mesh.GetLiveFaceCount());

        // What is left open closes with the hole triangulation.
        FillHoles(b.Mesh);
        EXPECT_TRUE(b.Mesh.IsClosed());
        EXPECT_FALSE(b.Mesh.HasOrientationConflict());
        EXPECT_TRUE(b.Mesh.IsTopologySane());
        EXPECT_EQ(CheckConsistency(b.Mesh), "");
        std::unique_ptr<TQGM_BasicMesh> back = b.Mesh.ExtractBasicMesh();
        EXPECT_TRUE(back->IsTopologySane());
        if (std::string(r.Member).find("open_cube") != std::string::npos) {
            // The file's cube faces inward; closed now, it can be turned.
            EXPECT_EQ(back->OrientShellsOutward(), 1);
            EXPECT_NEAR(advtest::Volume(*back), 1e6, 1.0);
        }
    }
}
