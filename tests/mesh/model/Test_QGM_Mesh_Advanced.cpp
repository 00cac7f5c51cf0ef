// The advanced mesh: incidence lists, free stacks, ownership and the local
// edits, with the information channels they carry along.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "foundation/containers/Unit_PriorityQueue.h"
#include "foundation/math/Unit_Statistics.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "tests/mesh/model/AdvancedMeshTestUtil.h"

using advtest::CheckConsistency;
using meshtest::Tri;

namespace {

// A mesh held by an advanced mesh that owns it.
struct Owned {
    // Basic is declared before Mesh and so is initialised first: get() has to read the pointer
    // before release() empties B. Basic does not own anything and is valid only while Mesh keeps
    // the basic mesh.
    explicit Owned(std::unique_ptr<TQGM_BasicMesh> B) : Basic(B.get()), Mesh(B.release(), true) {}
    TQGM_BasicMesh* Basic;
    TQGM_Mesh_Advanced Mesh;
};

// A and B are node indices. Deleted edges stay in the array as dead records, so each record is
// tested for being live before its nodes are compared. The result is null when no live edge joins
// the two nodes.
TMeshEdge* FindEdge(TQGM_Mesh_Advanced& M, int A, int B)
{
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        TMeshEdge* e = M.GetEdge(i);
        if (IsEdgeLive(e) && EdgeJoinsNodes(e, M.GetNode(A), M.GetNode(B)))
            return e;
    }
    return nullptr;
}

// Two triangles sharing the edge 0-1: 0 (0,0), 1 (2,0), 2 (1,1), 3 (1,-H).
std::unique_ptr<TQGM_BasicMesh> Diamond(float Below = 1.0f)
{
    // The second triangle runs the shared edge as 1, 0 and the first as 0, 1, so the two agree in
    // orientation. With Below = 1 each has base 2 and height 1, which makes a total area of 2.
    // There are five edges, four of them on the border.
    return meshtest::MeshOf({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, -Below, 0}}, {{0, 1, 2}, {1, 0, 3}});
}

} // namespace

TEST(QGM_Mesh_Advanced, WrappingBuildsOneIncidenceItemPerEdgeEnd)
{
    Owned o(meshtest::UnitCube());
    EXPECT_EQ(CheckConsistency(o.Mesh), "");
    // The cube has 12 sides and 6 diagonals, 18 edges in all. Each is listed once at both of its
    // nodes, so the item count and the sum of the node degrees are both 36.
    EXPECT_EQ(o.Mesh.GetIncidenceItemCount(), 2 * 18);
    int32_t degrees = 0;
    for (int32_t i = 0; i < 8; ++i)
        degrees += o.Mesh.GetNodeDegree(o.Mesh.GetNode(i));
    EXPECT_EQ(degrees, 36);
    EXPECT_EQ(o.Mesh.GetFreeFaceCount(), 0);
    EXPECT_EQ(o.Mesh.GetFreeEdgeCount(), 0);
    EXPECT_EQ(o.Mesh.GetFreeNodeCount(), 0);
}

TEST(QGM_Mesh_Advanced, DeletedRecordsOfTheBasicMeshAreNotOnTheFreeStacks)
{
    auto basic = meshtest::UnitCube();
    TMeshFace* gone = basic->Face(0);
    // The edges are noted before the face is marked deleted, so that the same three can close the
    // gap again below.
    TMeshEdge* e[3] = {gone->Edge1, gone->Edge2, gone->Edge3};
    meshtest::MarkFaceDeleted(*basic, gone);
    Owned o(std::move(basic));
    EXPECT_EQ(o.Mesh.GetFreeFaceCount(), 0);
    // The live count is the record count less the free stack.
    EXPECT_EQ(o.Mesh.GetLiveFaceCount(), 12);
    // Face 0 is dead but was never pushed on the free stack, so there is nothing to reuse and the
    // new face is appended after records 0 to 11. The hole is filled all the same, because the new
    // face uses the old edges.
    TMeshFace* added = o.Mesh.AddFace(e[0], e[1], e[2]);
    EXPECT_EQ(added->Index, 12);
    EXPECT_TRUE(o.Mesh.IsClosed());
}

TEST(QGM_Mesh_Advanced, ExtractionHandsOverTheMeshOnce)
{
    auto advanced = TQGM_Mesh_Advanced::CreateOwning();
    TMeshNode* a = advanced->AddNode();
    TMeshNode* b = advanced->AddNode();
    advanced->AddEdge(a, b);
    std::unique_ptr<TQGM_BasicMesh> basic = advanced->ExtractBasicMesh();
    ASSERT_NE(basic, nullptr);
    EXPECT_FALSE(advanced->GetOwnsBasicMesh());
    try {
        advanced->ExtractBasicMesh();
        FAIL() << "second extraction";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "advanced mesh does not own basic mesh for extraction");
    }
    // After the extraction the advanced mesh no longer owns the basic mesh, so destroying it must
    // leave the nodes and the edge alive for the new owner.
    advanced.reset();
    EXPECT_EQ(basic->GetEdgeCount(), 1);

    TQGM_BasicMesh borrowed;
    // With false as second argument the advanced mesh only borrows the basic mesh, which stays
    // with the test. Extraction would give one object two owners, so it raises here too.
    TQGM_Mesh_Advanced view(&borrowed, false);
    EXPECT_THROW(view.ExtractBasicMesh(), Exception);
}

TEST(QGM_Mesh_Advanced, DeletedRecordsAreReusedLastFirstWithTheirIndices)
{
    Owned o(meshtest::UnitCube());
    TQGM_Mesh_Advanced& m = o.Mesh;
    TMeshFace* f3 = m.GetFace(3);
    TMeshFace* f5 = m.GetFace(5);
    TMeshEdge* e1 = f5->Edge1;
    TMeshEdge* e2 = f5->Edge2;
    TMeshEdge* e3 = f5->Edge3;
    // The free stack now gets face 3 and then face 5. AddFace takes from the top, so it returns
    // the record of face 5 with its index unchanged, and face 3 is the one left waiting.
    m.DeleteFace(f3);
    m.DeleteFace(f5);
    m.DeleteFace(f5); // a second delete changes nothing
    EXPECT_EQ(m.GetFreeFaceCount(), 2);
    EXPECT_EQ(CheckConsistency(m), "");
    TMeshFace* again = m.AddFace(e1, e2, e3);
    EXPECT_EQ(again, f5);
    EXPECT_EQ(again->Index, 5);
    EXPECT_EQ(m.GetFreeFaceCount(), 1);

    // An edge without faces: deleted and handed out again with new nodes.
    TMeshNode* n = m.AddNode();
    n->X = 5;
    TMeshEdge* loose = m.AddEdge(m.GetNode(0), n);
    const int32_t index = loose->Index;
    m.DeleteEdge(loose);
    EXPECT_EQ(m.GetNodeDegree(n), 0);
    // The reused edge record keeps its index but must take on both new nodes. Anything still
    // holding the old pointer now sees a different edge, so pointers to deleted edges must not be
    // kept.
    TMeshEdge* reused = m.AddEdge(n, m.GetNode(7));
    EXPECT_EQ(reused, loose);
    EXPECT_EQ(reused->Index, index);
    EXPECT_EQ(reused->Node1, n);
    EXPECT_EQ(reused->Node2, m.GetNode(7));
    m.DeleteEdge(reused);

    // Nodes are only collected.
    m.DeleteNode(n);
    // Unlike faces and edges, a freed node is not handed out again. The cube has nodes 0 to 7 and
    // n took 8, so the next node gets 9 while n stays counted as free.
    TMeshNode* later = m.AddNode();
    EXPECT_NE(later, n);
    EXPECT_EQ(later->Tag, 9);
    EXPECT_EQ(m.GetFreeNodeCount(), 1);
    EXPECT_EQ(CheckConsistency(m), "");
}

TEST(QGM_Mesh_Advanced, DeletingWhatIsStillUsedRaises)
{
    Owned o(meshtest::UnitCube());
    struct Case {
        std::function<void()> Call;
        const char* Message;
    } cases[] = {
        {[&] { o.Mesh.DeleteEdge(o.Mesh.GetEdge(0)); }, "deleted edge is part of a face!"},
        {[&] { o.Mesh.DeleteNode(o.Mesh.GetNode(0)); }, "deleted edge is part of an edge!"},
    };
    // Both calls work on the same mesh. The consistency check after the loop would show a call
    // that had unlinked something before it raised.
    for (const Case& c : cases) {
        try {
            c.Call();
            ADD_FAILURE() << c.Message;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
    EXPECT_EQ(CheckConsistency(o.Mesh), "");
}

TEST(QGM_Mesh_Advanced, DeleteFaceAndEdgesKeepsEdgesOtherFacesUse)
{
    Owned o(Diamond());
    // Face 0 uses the edges 0-1, 1-2 and 2-0. Face 1 still needs 0-1, so only the other two go: 5
    // - 2 = 3 live edges.
    o.Mesh.DeleteFaceAndEdges(o.Mesh.GetFace(0));
    EXPECT_EQ(o.Mesh.GetLiveEdgeCount(), 3);
    EXPECT_EQ(CheckConsistency(o.Mesh), "");
    EXPECT_NE(FindEdge(o.Mesh, 0, 1), nullptr);
    EXPECT_EQ(FindEdge(o.Mesh, 0, 2), nullptr);
}

TEST(QGM_Mesh_Advanced, SplittingAnInteriorEdgeAddsTwoFacesThreeEdgesOneNode)
{
    for (TSplitEdgeType type : {seCenter, seFootPoint}) {
        Owned o(meshtest::UnitCube());
        TQGM_Mesh_Advanced& m = o.Mesh;
        const double area = advtest::Area(m);
        TMeshEdge* e = m.GetFace(0)->Edge1;
        ASSERT_EQ(GetEdgeFaceCount(e), 2);
        // The face, its index and the node are read before the split, because the split gives up
        // the record of e and its fields cannot be relied on afterwards.
        TMeshFace* first = e->Face1;
        const int32_t firstIndex = first->Index;
        TMeshNode* n1 = e->Node1;
        m.SplitEdge(e, nullptr, type);
        EXPECT_EQ(m.GetLiveFaceCount(), 14);
        // The split edge gives way to two halves, and each of its two faces gets a spoke from the
        // new node to the opposite corner: 18 - 1 + 2 + 2 = 21.
        EXPECT_EQ(m.GetLiveEdgeCount(), 21);
        EXPECT_EQ(m.GetNodeCount(), 9);
        // The new node lies on the old edge, so cutting the faces there changes neither the area
        // nor the volume.
        EXPECT_NEAR(advtest::Area(m), area, 1e-5);
        EXPECT_NEAR(advtest::Volume(m), 1.0, 1e-5);
        EXPECT_TRUE(m.IsClosed());
        EXPECT_FALSE(m.HasOrientationConflict());
        EXPECT_TRUE(m.IsTopologySane());
        EXPECT_EQ(CheckConsistency(m), "");
        // The old record on Node1's side.
        EXPECT_TRUE(IsFaceLive(first));
        EXPECT_EQ(first->Index, firstIndex);
        EXPECT_TRUE(FaceHasNode(first, n1));
        EXPECT_TRUE(FaceHasNode(first, m.GetNode(8)));
    }
}

TEST(QGM_Mesh_Advanced, SplittingABorderEdgeOrALooseEdge)
{
    Owned o(Diamond());
    TMeshEdge* border = FindEdge(o.Mesh, 1, 2);
    // A border edge has one face, so there is only one spoke: 5 - 1 + 2 + 1 = 7 edges, and 3 faces
    // instead of 2.
    o.Mesh.SplitEdge(border, nullptr, seCenter);
    EXPECT_EQ(o.Mesh.GetLiveFaceCount(), 3);
    EXPECT_EQ(o.Mesh.GetLiveEdgeCount(), 7);
    EXPECT_FALSE(IsEdgeLive(border));
    EXPECT_FALSE(o.Mesh.HasOrientationConflict());
    EXPECT_EQ(CheckConsistency(o.Mesh), "");

    auto empty = TQGM_Mesh_Advanced::CreateOwning();
    TMeshNode* a = empty->AddNode();
    TMeshNode* b = empty->AddNode();
    b->X = 4;
    TMeshEdge* e = empty->AddEdge(a, b);
    // An edge without faces is simply cut in two. The new node is the third record, index 2, and
    // lies at x = (0 + 4) / 2 = 2.
    empty->SplitEdge(e, nullptr, seCenter);
    EXPECT_EQ(empty->GetNodeCount(), 3);
    EXPECT_EQ(empty->GetLiveEdgeCount(), 2);
    EXPECT_FLOAT_EQ(empty->GetNode(2)->X, 2.0f);
    EXPECT_FALSE(IsEdgeLive(e));
    EXPECT_EQ(CheckConsistency(*empty), "");
}

TEST(QGM_Mesh_Advanced, SplitPointIsTheFootOfTheNearerOppositeNode)
{
    // Edge 0-1 along x; the opposite nodes of its first and second face.
    struct Case {
        TVector3f First, Second;
        float FootX;
    } cases[] = {
        {{0.5f, 1, 0}, {1.5f, -1, 0}, 1.5f},    // equally far: the second face's foot
        {{0.5f, 0.5f, 0}, {1.5f, -1, 0}, 0.5f}, // the first is nearer
        {{0.5f, 1, 0}, {1.5f, -0.5f, 0}, 1.5f}, // the second is nearer
    };
    // The edge lies on y = 0, so the foot of an opposite node is its x and its distance is the
    // size of its y. In the second case the distances are 0.5 and 1, so the foot at 0.5 wins.
    for (const Case& c : cases) {
        Owned o(meshtest::MeshOf({{0, 0, 0}, {2, 0, 0}, c.First, c.Second}, {{0, 1, 2}, {1, 0, 3}}));
        const TVector3f p = o.Mesh.GetSplitPoint(FindEdge(o.Mesh, 0, 1));
        EXPECT_FLOAT_EQ(p.x, c.FootX);
        EXPECT_FLOAT_EQ(p.y, 0.0f);
    }
    // A border edge: its midpoint.
    Owned o(meshtest::MeshOf({{0, 0, 0}, {2, 0, 0}, {0.5f, 1, 0}, {1.5f, -1, 0}}, {{0, 1, 2}, {1, 0, 3}}));
    // Edge 1-2 joins (2, 0) and (0.5, 1), so the midpoint is (1.25, 0.5).
    const TVector3f p = o.Mesh.GetSplitPoint(FindEdge(o.Mesh, 1, 2));
    EXPECT_FLOAT_EQ(p.x, 1.25f);
    EXPECT_FLOAT_EQ(p.y, 0.5f);
}

TEST(QGM_Mesh_Advanced, SplitEdgeQueuesHalvesAndSpokesOfTaggedFaces)
{
    Owned o(Diamond());
    TQGM_Mesh_Advanced& m = o.Mesh;
    m.GetFace(0)->Tag = 1;
    m.GetFace(1)->Tag = 0;
    // The key is the negative length, so a longer edge gets a lower key. Entries are found by the
    // edge's Index, which is why Insert is given it as the id.
    TPriorityQueue queue([](void* d) { return -GetEdgeLength(static_cast<TMeshEdge*>(d)); });
    TMeshEdge* e = FindEdge(m, 0, 1);
    queue.Insert(e, e->Index);
    m.SplitEdge(e, &queue, seCenter);
    // Two halves and the spoke of the tagged face; the split edge left.
    EXPECT_EQ(queue.Count(), 3);
    // The split edge must leave the queue, but its record may be reused for one of the new edges.
    // Its id may therefore be queued only if the record is live again.
    EXPECT_EQ(queue.NodeOfId(e->Index) != nullptr, IsEdgeLive(e));
    std::multiset<int32_t> tags;
    for (int32_t i = 0; i < m.GetFaceCount(); ++i)
        if (IsFaceLive(m.GetFace(i)))
            tags.insert(m.GetFace(i)->Tag);
    // Both parts of a face inherit its tag: 1 becomes 1, 1 and 0 becomes 0, 0. The spoke in the
    // face tagged 0 is the new edge that is not queued.
    EXPECT_EQ(tags, (std::multiset<int32_t>{0, 0, 1, 1}));
}

TEST(QGM_Mesh_Advanced, SplitGivesTheNewCornerTheMidpointOfTheOldCorners)
{
    const uint32_t colours[3] = {0x000000FF, 0x0000FF00, 0x00FF0000};
    for (TSplitEdgeType type : {seCenter, seFootPoint}) {
        auto basic = Diamond(0.3f);
        auto tex = std::make_unique<TQGM_MeshInformation_TexCoords>(2);
        auto corners = std::make_unique<TQGM_MeshInformation_ColoredNodes>(2);
        // AddInformation takes ownership of the channels, so plain pointers are kept for reading
        // them later. Both start with one entry for each of the two faces and are indexed by the
        // face's Index, also for faces the split adds.
        TQGM_MeshInformation_TexCoords* t = tex.get();
        TQGM_MeshInformation_ColoredNodes* c = corners.get();
        basic->AddInformation(std::move(tex));
        basic->AddInformation(std::move(corners));
        Owned o(std::move(basic));
        TQGM_Mesh_Advanced& m = o.Mesh;
        // Face 0 runs 0, 1, 2; its corners get (0,0), (1,0), (0,1) as
        // texture coordinates and red, green, blue.
        TMeshNode* v[3];
        GetFaceNodes(m.GetFace(0), v[0], v[1], v[2]);
        // Corner values are stored in the order GetFaceNodes returns. These checks pin that order,
        // so that Corners[0] belongs to node 0 and Corners[1] to node 1.
        ASSERT_EQ(v[0], m.GetNode(0));
        ASSERT_EQ(v[1], m.GetNode(1));
        t->GetInfo(0)->TextureIndex = 3;
        t->GetInfo(0)->Corners[0] = {0, 0};
        t->GetInfo(0)->Corners[1] = {1, 0};
        t->GetInfo(0)->Corners[2] = {0, 1};
        for (int j = 0; j < 3; ++j)
            c->GetInfo(0)->Colors[j] = colours[j];
        m.SplitEdge(FindEdge(m, 0, 1), nullptr, type);
        // The mesh had nodes 0 to 3, so the node made by the split is 4.
        TMeshNode* mid = m.GetNode(4);
        // The corners at old nodes keep their values; the corner at the new
        // node takes the midpoint (0.5, 0) of the split edge, also when the
        // cut was made at a foot point.
        int checked = 0;
        for (int32_t i = 0; i < m.GetFaceCount(); ++i) {
            TMeshFace* f = m.GetFace(i);
            // Node 2 belongs to face 0 alone, so this picks the two parts of face 0. The parts of
            // face 1 are skipped because no corner values were set for it.
            if (!IsFaceLive(f) || !FaceHasNode(f, v[2]))
                continue;
            ++checked;
            TMeshNode* w[3];
            GetFaceNodes(f, w[0], w[1], w[2]);
            const auto* ti = t->GetInfo(f->Index);
            EXPECT_EQ(ti->TextureIndex, 3);
            for (int j = 0; j < 3; ++j) {
                const uint32_t got = c->GetInfo(f->Index)->Colors[j];
                if (w[j] == mid) {
                    EXPECT_FLOAT_EQ(ti->Corners[j].U, 0.5f);
                    EXPECT_FLOAT_EQ(ti->Corners[j].V, 0.0f);
                    // Texture and colour must be taken at the same place: (0.5, 0) is halfway from
                    // corner 0 to corner 1, with no share of corner 2.
                    EXPECT_EQ(got, InterpolateCornerColor(colours[0], colours[1], colours[2], TGF2DPoint{0.5f, 0.0f}));
                    continue;
                }
                // Maps the corner back to its place in the old face. Old corner 1 had (1, 0) and
                // old corner 2 had (0, 1), which gives the expected U and V below; the assertion
                // catches a node that is none of the three.
                const int old = w[j] == v[0] ? 0 : (w[j] == v[1] ? 1 : 2);
                ASSERT_EQ(w[j], v[old]);
                EXPECT_FLOAT_EQ(ti->Corners[j].U, old == 1 ? 1.0f : 0.0f);
                EXPECT_FLOAT_EQ(ti->Corners[j].V, old == 2 ? 1.0f : 0.0f);
                EXPECT_EQ(got, colours[old]);
            }
        }
        // Without this count the loop would also pass if no face had matched.
        EXPECT_EQ(checked, 2);
    }
}

TEST(QGM_Mesh_Advanced, InsertNodeOnEdgeCopiesSelectionAndInterpolatesAtThePoint)
{
    auto basic = Diamond();
    auto colors = std::make_unique<TQGM_MeshInformation_ColoredNodes>(2);
    TQGM_MeshInformation_ColoredNodes* c = colors.get();
    basic->AddInformation(std::move(colors));
    Owned o(std::move(basic));
    TQGM_Mesh_Advanced& m = o.Mesh;
    // Face 1 (1, 0, 3): corners in GetFaceNodes order coloured 0, 90, 180
    // in the lowest channel.
    TMeshNode* v[3];
    GetFaceNodes(m.GetFace(1), v[0], v[1], v[2]);
    c->GetInfo(1)->Colors[0] = 0;
    c->GetInfo(1)->Colors[1] = 90;
    c->GetInfo(1)->Colors[2] = 180;
    // One bit for each face. Only face 1, the lower triangle, is selected.
    TPackedBitArray selection(2);
    selection.SetBit(1, true);
    TMeshEdge* e = FindEdge(m, 0, 1);
    TMeshNode* n = m.InsertNodeOnEdge({0.5f, 0.0f, 0.0f}, e, &selection);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(m.GetLiveFaceCount(), 4);
    EXPECT_FALSE(m.HasOrientationConflict());
    EXPECT_NEAR(advtest::Area(m), 2.0, 1e-6);
    EXPECT_EQ(CheckConsistency(m), "");
    // The split adds two faces, so the selection has to grow with the mesh for bits 2 and 3 to be
    // readable.
    ASSERT_GE(selection.Size(), 4u);
    int selected = 0;
    for (int32_t i = 0; i < m.GetFaceCount(); ++i) {
        TMeshFace* f = m.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        // Node 3 belongs to the lower triangle only, so a face that has it is a part of face 1.
        // Such parts inherit the set bit, and the parts of face 0 must stay unselected.
        const bool lower = FaceHasNode(f, m.GetNode(3));
        EXPECT_EQ(selection.GetBit(static_cast<uint32_t>(i)), lower);
        selected += lower ? 1 : 0;
        if (!lower)
            continue;
        // The corner at the new node: the point lies a quarter of the way
        // from node 0 to node 1.
        const int32_t j = GetNodeIndexInFace(n, f);
        // The places of nodes 0 and 1 in old face 1 are looked up, so the expected value does not
        // depend on where GetFaceNodes starts. If the order is 1, 0, 3, node 0 has 90 and node 1
        // has 0, giving 0.75 * 90 = 67.5. The tolerance of 1 allows for rounding to a whole
        // channel value.
        const int p0 = v[0] == m.GetNode(0) ? 0 : (v[1] == m.GetNode(0) ? 1 : 2);
        const int p1 = v[0] == m.GetNode(1) ? 0 : (v[1] == m.GetNode(1) ? 1 : 2);
        const uint32_t at[3] = {0, 90, 180};
        EXPECT_NEAR(static_cast<double>(c->GetInfo(i)->Colors[j]), 0.75 * at[p0] + 0.25 * at[p1], 1.0);
    }
    EXPECT_EQ(selected, 2);
}

TEST(QGM_Mesh_Advanced, ATooShortSelectionRaisesBeforeTheMeshChanges)
{
    Owned o(Diamond());
    TPackedBitArray selection(1);
    selection.SetSize(0);
    EXPECT_THROW(o.Mesh.InsertNodeOnEdge({1, 0, 0}, FindEdge(o.Mesh, 0, 1), &selection), EListError);
    // All node records are counted here, so a node added before the exception would show even if
    // no edge used it yet.
    EXPECT_EQ(o.Mesh.GetNodeCount(), 4);
    EXPECT_EQ(o.Mesh.GetLiveEdgeCount(), 5);
    EXPECT_EQ(CheckConsistency(o.Mesh), "");
}

TEST(QGM_Mesh_Advanced, InsertNodeInFaceMakesThreeFaces)
{
    auto basic = meshtest::UnitCube();
    auto colors = std::make_unique<TQGM_MeshInformation_ColoredNodes>(12);
    TQGM_MeshInformation_ColoredNodes* c = colors.get();
    basic->AddInformation(std::move(colors));
    Owned o(std::move(basic));
    TQGM_Mesh_Advanced& m = o.Mesh;
    TMeshFace* f = m.GetFace(0);
    TMeshNode* v[3];
    GetFaceNodes(f, v[0], v[1], v[2]);
    c->GetInfo(0)->Colors[0] = 30;
    c->GetInfo(0)->Colors[1] = 60;
    c->GetInfo(0)->Colors[2] = 90;
    const TVector3f centre = {(v[0]->X + v[1]->X + v[2]->X) / 3, (v[0]->Y + v[1]->Y + v[2]->Y) / 3,
                              (v[0]->Z + v[1]->Z + v[2]->Z) / 3};
    TPackedBitArray selection(12);
    selection.SetBit(0, true);
    TMeshNode* n = m.InsertNodeInFace(centre, f, &selection);
    ASSERT_NE(n, nullptr);
    // One face becomes three and the new node gets an edge to each corner: 12 + 2 = 14 faces and
    // 18 + 3 = 21 edges.
    EXPECT_EQ(m.GetLiveFaceCount(), 14);
    EXPECT_EQ(m.GetLiveEdgeCount(), 21);
    EXPECT_TRUE(m.IsClosed());
    EXPECT_FALSE(m.HasOrientationConflict());
    EXPECT_NEAR(advtest::Volume(m), 1.0, 1e-6);
    EXPECT_EQ(CheckConsistency(m), "");
    int around = 0;
    for (int32_t i = 0; i < m.GetFaceCount(); ++i) {
        TMeshFace* g = m.GetFace(i);
        if (!IsFaceLive(g) || !FaceHasNode(g, n))
            continue;
        ++around;
        EXPECT_TRUE(selection.GetBit(static_cast<uint32_t>(i)));
        TMeshNode* w[3];
        GetFaceNodes(g, w[0], w[1], w[2]);
        for (int j = 0; j < 3; ++j) {
            const uint32_t got = c->GetInfo(i)->Colors[j];
            // The centre weighs the three corners equally, so the new corner gets (30 + 60 + 90) /
            // 3 = 60, give or take rounding. Old corners keep their exact colour: the formula
            // gives 30, 60 and 90 for v[0], v[1] and v[2].
            if (w[j] == n)
                EXPECT_NEAR(static_cast<double>(got), 60.0, 1.0);
            else
                EXPECT_EQ(got, static_cast<uint32_t>(30 * (1 + (w[j] == v[1] ? 1 : 0) + (w[j] == v[2] ? 2 : 0))));
        }
    }
    EXPECT_EQ(around, 3);
}

TEST(QGM_Mesh_Advanced, MergeBorderEdgeMovesTheFaceOntoTheKeptEdge)
{
    // Two triangles over the same segment 0-1 with their own edges.
    auto basic = std::make_unique<TQGM_BasicMesh>();
    TMeshNode* a = basic->AddNodeXYZ(0, 0, 0);
    TMeshNode* b = basic->AddNodeXYZ(1, 0, 0);
    TMeshNode* up = basic->AddNodeXYZ(0.5f, 1, 0);
    TMeshNode* down = basic->AddNodeXYZ(0.5f, -1, 0);
    TMeshEdge* ab = basic->AddEdge(a, b);
    // A second edge over the same nodes, so that each triangle has its own and both edges are
    // borders. The upper face runs from a to b and the lower from b to a, which is why they agree
    // once they share one edge.
    TMeshEdge* ba = basic->AddEdge(b, a);
    basic->AddFace(ab, basic->AddEdge(b, up), basic->AddEdge(up, a));
    TMeshFace* lower = basic->AddFace(ba, basic->AddEdge(a, down), basic->AddEdge(down, b));
    Owned o(std::move(basic));
    o.Mesh.MergeBorderEdge(ab, ba);
    EXPECT_FALSE(IsEdgeLive(ba));
    EXPECT_EQ(GetEdgeFaceCount(ab), 2);
    // The lower face was built on ba, so its reference must be moved to ab before ba can be
    // dropped; the first argument is the edge that survives.
    EXPECT_EQ(lower->Edge1, ab);
    EXPECT_FALSE(o.Mesh.HasOrientationConflict());
    EXPECT_EQ(CheckConsistency(o.Mesh), "");
}

TEST(QGM_Mesh_Advanced, DetachInconsistentFacesCutsWhereNeighboursDisagree)
{
    {
        Owned o(meshtest::UnitCube());
        o.Mesh.DetachInconsistentFaces(nullptr);
        EXPECT_EQ(o.Mesh.GetEdgeCount(), 18);
    }
    {
        Owned o(meshtest::UnitCube());
        o.Mesh.FlipFace(o.Mesh.GetFace(4));
        o.Mesh.DetachInconsistentFaces(nullptr);
        // The flipped face disagrees with its three neighbours, so each of its edges is doubled:
        // 18 + 3 = 21. Each cut leaves two border edges, 6 in all.
        EXPECT_EQ(o.Mesh.GetEdgeCount(), 21);
        EXPECT_EQ(advtest::CountBorderEdges(o.Mesh), 6);
        EXPECT_FALSE(o.Mesh.HasOrientationConflict());
        EXPECT_EQ(CheckConsistency(o.Mesh), "");
    }
    {
        // A flipped face outside the selection is left alone.
        Owned o(meshtest::UnitCube());
        o.Mesh.FlipFace(o.Mesh.GetFace(4));
        TPackedBitArray selection(12);
        selection.SetBit(2, true); // shares no edge with face 4
        o.Mesh.DetachInconsistentFaces(&selection);
        EXPECT_EQ(o.Mesh.GetEdgeCount(), 18);
    }
    {
        // A Möbius band of 5 quads (10 faces): the faces are built strip-wise
        // with one consistent orientation, so the band's twist makes the
        // closing rung the seam where the faces disagree.
        const int n = 5;
        std::vector<TVector3f> p;
        const double pi = 3.14159265358979323846;
        for (int i = 0; i < n; ++i) {
            const double u = 2.0 * pi * i / n;
            for (int s : {-1, 1}) {
                // Rung i gets node 2i for s = -1 and node 2i + 1 for s = 1. The rung turns by half
                // the angle u, so after a full round it is upside down.
                const double w = 0.5 * s;
                p.push_back({static_cast<float>((2 + w * std::cos(u / 2)) * std::cos(u)),
                             static_cast<float>((2 + w * std::cos(u / 2)) * std::sin(u)),
                             static_cast<float>(w * std::sin(u / 2))});
            }
        }
        std::vector<Tri> t;
        // Quad i spans the rungs i and i + 1 and is cut along a-d. The last quad has a = 8, b = 9,
        // c = 1, d = 0. It runs the closing rung from 1 to 0, and so does quad 0, while on the
        // other rungs the two neighbours run opposite ways.
        for (int i = 0; i < n; ++i) {
            const int a = 2 * i, b = 2 * i + 1;
            // After the last rung the band closes onto the first one turned over.
            const int c = i + 1 < n ? 2 * (i + 1) : 1;
            const int d = i + 1 < n ? 2 * (i + 1) + 1 : 0;
            t.push_back({a, c, d});
            t.push_back({a, d, b});
        }
        Owned o(meshtest::MeshOf(p, t));
        const int32_t borderBefore = advtest::CountBorderEdges(o.Mesh);
        const int32_t edgesBefore = o.Mesh.GetEdgeCount();
        EXPECT_TRUE(o.Mesh.HasOrientationConflict());
        o.Mesh.DetachInconsistentFaces(nullptr);
        // Only the closing rung is in conflict. The band has 5 rungs, 5 diagonals and 10 side
        // edges; doubling one rung gives 21 edges, and the two copies raise the border from 10 to
        // 12.
        EXPECT_EQ(o.Mesh.GetEdgeCount(), edgesBefore + 1);
        EXPECT_EQ(advtest::CountBorderEdges(o.Mesh), borderBefore + 2);
        EXPECT_FALSE(o.Mesh.HasOrientationConflict());
        EXPECT_EQ(CheckConsistency(o.Mesh), "");
    }
}

TEST(QGM_Mesh_Advanced, MoveSelectedNodesMovesEachNodeOnce)
{
    Owned o(meshtest::Grid(2));
    TQGM_Mesh_Advanced& m = o.Mesh;
    TPackedBitArray faces(8);
    faces.SetBit(0, true); // nodes 0, 1, 4
    m.MoveSelectedFaceNodes({0, 0, 1}, &faces);
    int raised = 0;
    // A face reaches each of its nodes through two of its edges. A height of exactly 1 shows that
    // the offset was added once and not once for each edge.
    for (int32_t i = 0; i < m.GetNodeCount(); ++i)
        if (m.GetNode(i)->Z == 1.0f)
            ++raised;
        else
            EXPECT_EQ(m.GetNode(i)->Z, 0.0f);
    EXPECT_EQ(raised, 3);

    // Edge selections are indexed by the edge's Index, so the array needs a bit for each edge
    // record.
    TPackedBitArray edges(static_cast<uint32_t>(m.GetEdgeCount()));
    TMeshEdge* e = FindEdge(m, 7, 8);
    edges.SetBit(static_cast<uint32_t>(e->Index), true);
    m.MoveSelectedEdgeNodes({0, 0, -2}, &edges);
    EXPECT_EQ(m.GetNode(7)->Z, -2.0f);
    EXPECT_EQ(m.GetNode(8)->Z, -2.0f);
    EXPECT_EQ(m.GetNode(6)->Z, 0.0f);

    // A null selection does not limit the move: node 6 is not in face 0, yet it goes from x = 0 to
    // 1.
    m.MoveSelectedFaceNodes({1, 0, 0}, nullptr);
    EXPECT_EQ(m.GetNode(6)->X, 1.0f);
}

TEST(QGM_Mesh_Advanced, NodeNormalSumsEachFaceOnce)
{
    Owned o(meshtest::UnitCube());
    // The three cube sides that meet here point along x, y and z. Equal shares make the components
    // equal, about 0.577 each after normalising, and outward faces make them positive.
    const TVector3f n = o.Mesh.GetNodeNormal(o.Mesh.GetNode(7)); // corner (1, 1, 1)
    EXPECT_NEAR(n.x, n.y, 1e-6);
    EXPECT_NEAR(n.y, n.z, 1e-6);
    EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0, 1e-6);
    EXPECT_GT(n.x, 0.0f);

    auto lone = TQGM_Mesh_Advanced::CreateOwning();
    // A node without faces has no direction to normalise, so the result is the zero vector.
    const TVector3f zero = lone->GetNodeNormal(lone->AddNode());
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
}

TEST(QGM_Mesh_Advanced, GatherStatisticsOverEveryRecord)
{
    Owned o(meshtest::UnitCube());
    TSimpleStat degrees, faceCounts, lengths, areas;
    o.Mesh.GatherStatistics(degrees, faceCounts, lengths, areas);
    EXPECT_EQ(degrees.Count, 8);
    // The degrees add up to 36 over 8 nodes, which gives 4.5. The lengths are 1 for the sides and
    // the square root of 2 for the diagonals, and 12 faces of 0.5 add up to 6.
    EXPECT_DOUBLE_EQ(degrees.Mean, 4.5);
    EXPECT_EQ(faceCounts.Count, 18);
    EXPECT_DOUBLE_EQ(faceCounts.Min, 2.0);
    EXPECT_DOUBLE_EQ(faceCounts.Max, 2.0);
    EXPECT_NEAR(lengths.Max, std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(lengths.Min, 1.0, 1e-6);
    EXPECT_EQ(areas.Count, 12);
    EXPECT_NEAR(areas.Sum, 6.0, 1e-5);
}

TEST(QGM_Mesh_Advanced, DiscBoundaryWalksTheOneBorderLoop)
{
    Owned o(meshtest::Grid(3));
    std::vector<TMeshNode*> boundary, interior;
    o.Mesh.GetDiscBoundary(boundary, interior);
    // The grid has 4 * 4 = 16 nodes: 12 on the rim and 4 inside. The set below shows that the walk
    // does not list a node twice.
    EXPECT_EQ(boundary.size(), 12u);
    EXPECT_EQ(interior.size(), 4u);
    std::set<TMeshNode*> distinct(boundary.begin(), boundary.end());
    EXPECT_EQ(distinct.size(), 12u);
    // Walking order: consecutive nodes are joined by a border edge.
    for (size_t i = 0; i < boundary.size(); ++i) {
        TMeshNode* a = boundary[i];
        // The index wraps around, so the last node must also be joined to the first and the loop
        // is closed.
        TMeshNode* b = boundary[(i + 1) % boundary.size()];
        bool joined = false;
        for (TMeshIncidenceItem* it = o.Mesh.GetIncidenceHead(a); it != nullptr; it = it->Next)
            joined = joined || (EdgeJoinsNodes(it->Edge, a, b) && GetEdgeFaceCount(it->Edge) == 1);
        EXPECT_TRUE(joined) << i;
    }

    Owned closed(meshtest::UnitCube());
    boundary.clear();
    interior.clear();
    // A closed mesh has no border to walk. That is not an error: the boundary stays empty and all
    // 8 nodes count as interior.
    closed.Mesh.GetDiscBoundary(boundary, interior);
    EXPECT_TRUE(boundary.empty());
    EXPECT_EQ(interior.size(), 8u);

    // An annulus has two border loops.
    auto ring = meshtest::Grid(3);
    Owned annulus(std::move(ring));
    // Faces 8 and 9 form the middle quad. The first call keeps their common diagonal because face
    // 9 still uses it, and the second removes it. The edges around the hole stay with the
    // neighbouring faces and form the second loop.
    annulus.Mesh.DeleteFaceAndEdges(annulus.Mesh.GetFace(8));
    annulus.Mesh.DeleteFaceAndEdges(annulus.Mesh.GetFace(9));
    boundary.clear();
    interior.clear();
    try {
        annulus.Mesh.GetDiscBoundary(boundary, interior);
        FAIL() << "two loops";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "mesh is not homeomorphic to the unit disc!");
    }
}
