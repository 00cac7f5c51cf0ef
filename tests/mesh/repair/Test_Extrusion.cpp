/*
 * Checks the extrusion of selected faces, border edges and whole shells by TQGM_BatchRepair, using
 * node and face counts, closedness, orientation and signed volume. The extrusions edit the mesh in
 * place, so counts and positions needed for comparison are read before the call. Flags index faces
 * for ExtrudeSelection but edges for ExtrudeEdges, and each array is sized to match.
 * BuildSolidCopy differs in that it fills a separate mesh.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "mesh/repair/Unit_QGM_BatchRepair.h"
#include "tests/mesh/repair/RepairTestUtil.h"

using namespace repairtest;

namespace {

// Copies the coordinates by value, so the list keeps the old positions after the nodes move.
std::vector<TVector3f> Positions(TQGM_VirtualMesh& M)
{
    std::vector<TVector3f> p;
    for (int32_t i = 0; i < M.GetNodeCount(); ++i)
        p.push_back({M.GetNode(i)->X, M.GetNode(i)->Y, M.GetNode(i)->Z});
    return p;
}

// A height field over a flat N x N grid, facing up: z = 1 + x / 10 + y / 20.
std::unique_ptr<TQGM_BasicMesh> Terrain(int N)
{
    auto g = meshtest::Grid(N);
    for (int32_t i = 0; i < g->GetNodeCount(); ++i) {
        TMeshNode* n = g->GetNode(i);
        // With N = 3 the height runs from 1 at the origin to 1.45 at (3, 3), so the surface lies
        // wholly above the height zero it is later extruded to.
        n->Z = 1.0f + n->X / 10.0f + n->Y / 20.0f;
    }
    return g;
}

} // namespace

TEST(QGM_BatchRepair_Extrude, OneFaceOfAClosedMeshComesOutWithThreeWalls)
{
    Owned o(meshtest::UnitCube());
    TQGM_Mesh_Advanced& m = o.Mesh;
    const int32_t nodes = m.GetNodeCount();
    const int32_t faces = CountLiveFaces(m);
    // Face 2 lies in the top, z = 1.
    TPackedBitArray flags(static_cast<uint32_t>(m.GetFaceCount()));
    flags.SetBit(2, true);
    TMeshNode* before[3];
    GetFaceNodes(m.GetFace(2), before[0], before[1], before[2]);
    // Values, not pointers: they are compared both with the face's nodes after the call and with
    // the old nodes in before.
    const TVector3f corners[3] = {{before[0]->X, before[0]->Y, before[0]->Z},
                                  {before[1]->X, before[1]->Y, before[1]->Z},
                                  {before[2]->X, before[2]->Y, before[2]->Z}};
    TQGM_BatchRepair repair(&m);
    repair.ExtrudeSelection({0, 0, 0.5f}, flags);
    EXPECT_EQ(advtest::CheckConsistency(m), "");
    // One new node for each corner of the moved face. Its three sides each get a wall of two
    // triangles, hence six more faces; the face itself is reused under index 2.
    EXPECT_EQ(m.GetNodeCount(), nodes + 3);
    EXPECT_EQ(CountLiveFaces(m), faces + 6);
    EXPECT_TRUE(m.IsClosed());
    EXPECT_TRUE(ConsistentlyOriented(m));
    // The face kept its orientation and moved; the old corners stayed.
    TMeshNode* after[3];
    GetFaceNodes(m.GetFace(2), after[0], after[1], after[2]);
    for (int j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(after[j]->X, corners[j].x);
        EXPECT_FLOAT_EQ(after[j]->Y, corners[j].y);
        EXPECT_FLOAT_EQ(after[j]->Z, corners[j].z + 0.5f);
        EXPECT_FLOAT_EQ(before[j]->Z, corners[j].z);
    }
    // A prism of the half top square, 0.5 high, on the cube.
    EXPECT_NEAR(advtest::Volume(m), 1.25, 1e-5);
}

TEST(QGM_BatchRepair_Extrude, AllFacesOfAClosedShellMoveWithoutWalls)
{
    Owned o(meshtest::UnitCube());
    TQGM_Mesh_Advanced& m = o.Mesh;
    const std::vector<TVector3f> start = Positions(m);
    // With every face flagged no edge lies between a flagged and an unflagged face, so there is
    // nowhere to put a wall and no reason to double a node.
    TPackedBitArray flags(static_cast<uint32_t>(m.GetFaceCount()));
    for (uint32_t i = 0; i < flags.Size(); ++i)
        flags.SetBit(i, true);
    TQGM_BatchRepair repair(&m);
    repair.ExtrudeSelection({1, 2, 3}, flags);
    // Must hold before the loop below, which uses node indexes to look up start.
    ASSERT_EQ(m.GetNodeCount(), static_cast<int32_t>(start.size()));
    EXPECT_EQ(CountLiveFaces(m), 12);
    EXPECT_TRUE(m.IsClosed());
    for (int32_t i = 0; i < m.GetNodeCount(); ++i) {
        EXPECT_FLOAT_EQ(m.GetNode(i)->X, start[static_cast<size_t>(i)].x + 1);
        EXPECT_FLOAT_EQ(m.GetNode(i)->Z, start[static_cast<size_t>(i)].z + 3);
    }
    // No flag: nothing moves.
    TPackedBitArray none(static_cast<uint32_t>(m.GetFaceCount()));
    const std::vector<TVector3f> moved = Positions(m);
    repair.ExtrudeSelection({1, 1, 1}, none);
    EXPECT_EQ(Positions(m).size(), moved.size());
    EXPECT_EQ(CountLiveFaces(m), 12);
    EXPECT_FLOAT_EQ(m.GetNode(0)->X, moved[0].x);
}

TEST(QGM_BatchRepair_Extrude, FlaggedEdgesMeetingAtANodeShareItsWallEdgeTwoAtATime)
{
    // Two triangles touching at node 0: four border edges meet there.
    const std::vector<TVector3f> p = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}};
    for (int flagged : {2, 3}) {
        Owned o(meshtest::MeshOf(p, {{0, 1, 2}, {0, 3, 4}}));
        TQGM_Mesh_Advanced& m = o.Mesh;
        TMeshNode* at = m.GetNode(0);
        std::vector<TMeshEdge*> pick;
        // The order of the picks matters: two flags take 0-1 and 0-2, both of the first triangle,
        // and the third adds 0-3 of the other one.
        for (int other : {1, 2, 3})
            for (int32_t i = 0; i < m.GetEdgeCount(); ++i)
                if (EdgeJoinsNodes(m.GetEdge(i), at, m.GetNode(other)))
                    pick.push_back(m.GetEdge(i));
        ASSERT_EQ(pick.size(), 3u);
        TPackedBitArray flags(static_cast<uint32_t>(m.GetEdgeCount()));
        for (int k = 0; k < flagged; ++k)
            flags.SetBit(static_cast<uint32_t>(pick[static_cast<size_t>(k)]->Index), true);
        const int32_t nodes = m.GetNodeCount();
        TQGM_BatchRepair repair(&m);
        repair.ExtrudeEdges({0, 0, 1}, flags);
        EXPECT_EQ(advtest::CheckConsistency(m), "");
        // Each flagged edge brings a copy of its outer node, and all share one copy of node 0: 2 +
        // 1 = 3 new nodes, or 3 + 1 = 4.
        EXPECT_EQ(m.GetNodeCount(), nodes + flagged + 1);
        // The two original triangles plus two for each strip: 6 or 8.
        EXPECT_EQ(CountLiveFaces(m), 2 + 2 * flagged);
        EXPECT_TRUE(ConsistentlyOriented(m));
        TMeshNode* top = m.GetNode(nodes);
        // New nodes start at index nodes. The copy of node 0 is found by position, as the
        // extrusion along z leaves its x and y at zero.
        for (int32_t i = nodes; i < m.GetNodeCount(); ++i)
            if (m.GetNode(i)->X == 0.0f && m.GetNode(i)->Y == 0.0f)
                top = m.GetNode(i);
        ASSERT_FLOAT_EQ(top->Z, 1.0f);
        // Two strips can share the upright edge at node 0. A third would put a third face on it,
        // so it gets a second edge between the same two nodes.
        EXPECT_EQ(CountEdgesBetween(m, at, top), flagged == 2 ? 1 : 2) << flagged;
    }
    // An inner edge (two faces) takes no strip.
    Owned g(meshtest::Grid(2));
    TPackedBitArray flags(static_cast<uint32_t>(g.Mesh.GetEdgeCount()));
    for (int32_t i = 0; i < g.Mesh.GetEdgeCount(); ++i)
        if (GetEdgeFaceCount(g.Mesh.GetEdge(i)) == 2)
            flags.SetBit(static_cast<uint32_t>(i), true);
    const int32_t nodes = g.Mesh.GetNodeCount();
    TQGM_BatchRepair repair(&g.Mesh);
    repair.ExtrudeEdges({0, 0, 1}, flags);
    // Every flagged edge already has two faces, so the grid keeps its nodes and its 8 faces.
    EXPECT_EQ(g.Mesh.GetNodeCount(), nodes);
    EXPECT_EQ(CountLiveFaces(g.Mesh), 8);
    EXPECT_EQ(advtest::CheckConsistency(g.Mesh), "");
}

TEST(QGM_BatchRepair_Extrude, TheShellToHeightZeroWithFlipIsAClosedBodyStandingOnZero)
{
    Owned o(Terrain(3));
    TQGM_Mesh_Advanced& m = o.Mesh;
    const int32_t nodes = m.GetNodeCount();
    TQGM_BatchRepair repair(&m);
    repair.ExtrudeShellToHeight(0.0f, true);
    EXPECT_FLOAT_EQ(repair.ShellHeight, 0.0f);
    EXPECT_EQ(advtest::CheckConsistency(m), "");
    EXPECT_TRUE(m.IsClosed());
    EXPECT_TRUE(ConsistentlyOriented(m));
    float lowest = 1e9f;
    for (int32_t i = 0; i < m.GetNodeCount(); ++i)
        lowest = std::min(lowest, m.GetNode(i)->Z);
    EXPECT_EQ(lowest, 0.0f);
    // Nodes from index nodes onwards are the added ones, and they must lie exactly on the target
    // height whatever the height of the node above.
    for (int32_t i = nodes; i < m.GetNodeCount(); ++i)
        EXPECT_EQ(m.GetNode(i)->Z, 0.0f);
    // Volume under z = 1 + x / 10 + y / 20 over [0, 3]²: 9 x (1 + 0.15 + 0.075).
    EXPECT_NEAR(advtest::Volume(m), 9.0 * 1.225, 1e-3);
}

TEST(QGM_BatchRepair_Extrude, TheShellByAVectorAndTheSolidCopyCloseTheSurface)
{
    {
        Owned o(meshtest::Grid(2));
        TQGM_BatchRepair repair(&o.Mesh);
        // The grid faces up and the copy goes down, so the original is the top of the body. The
        // flip makes the whole body face outwards: area 4 x depth 1 gives +4, where an
        // inward-facing body would give a negative volume.
        repair.ExtrudeShellByVector({0, 0, -1}, true);
        EXPECT_FLOAT_EQ(repair.ShellOffset.z, -1.0f);
        EXPECT_TRUE(o.Mesh.IsClosed());
        EXPECT_TRUE(ConsistentlyOriented(o.Mesh));
        EXPECT_NEAR(advtest::Volume(o.Mesh), 4.0, 1e-4);
    }
    for (bool flip : {false, true}) {
        Owned o(meshtest::Grid(2));
        TQGM_BatchRepair repair(&o.Mesh);
        TQGM_BasicMesh solid;
        repair.BuildSolidCopy(solid, {0, 0, 0.5f}, flip);
        EXPECT_TRUE(solid.IsClosed());
        // ConsistentlyOriented is run on an advanced mesh, so the solid is copied into one. That
        // mesh starts out empty, which is why its incidence is built after the faces are added.
        Owned s(std::make_unique<TQGM_BasicMesh>());
        s.Basic->AddMesh(solid, nullptr, false);
        s.Mesh.BuildIncidence();
        EXPECT_TRUE(ConsistentlyOriented(s.Mesh));
        // The grid faces up: unflipped, the raised copy keeps that and the
        // body faces out; flipped, it faces in.
        EXPECT_NEAR(advtest::Volume(solid), flip ? -2.0 : 2.0, 1e-4) << flip;
        // Two layers of 8 triangles, and two wall triangles on each of the 8 border edges: 32.
        EXPECT_EQ(CountLiveFaces(solid), 2 * 8 + 2 * 8);
    }
}
