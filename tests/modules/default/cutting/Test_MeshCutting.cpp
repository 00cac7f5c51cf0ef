// The floating-point plane cutter of the parts tree.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_MeshCutting.h"
#include "modules/default/cutting/Unit_VolumeCut_CutterObject.h"
#include "tests/modules/default/cutting/CutTestShapes.h"

namespace {

using namespace cuttest;

// One cut segment as WalkFaceSegments hands it to its callback. The tests take the order of P and
// Q as open, so ends are sorted before they are compared.
struct TSegment {
    TVector3f P, Q;
};

TEST(MeshCutting, FaceWithANodeOnThePlaneCutsFromThatNode)
{
    // A on the plane z = 0, B above, C below.
    auto Basic = meshtest::MeshOf({{0, 0, 0}, {1, 0, 1}, {1, 0, -1}}, {{0, 1, 2}});
    TQGM_Mesh_Advanced Mesh(Basic.get(), false);
    TMeshCutting C(nullptr);
    C.SetPlane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 10, 10);
    C.SetupPlane(TMMatrix());
    // The stages build on each other: the plane is set up first, ComputeDistances then settles
    // HasAbove and HasBelow, and ComputeCrossings has to run before WalkFaceSegments can join
    // crossings into segments.
    C.ComputeDistances(Mesh);
    EXPECT_TRUE(C.HasAbove);
    EXPECT_TRUE(C.HasBelow);
    C.ComputeCrossings(Mesh);
    std::vector<TSegment> S;
    C.WalkFaceSegments(Mesh, [&](TMeshFace*, const TVector3f& P, const TVector3f& Q) { S.push_back({P, Q}); });
    ASSERT_EQ(S.size(), 1u);
    std::vector<TVector3f> Ends = {S[0].P, S[0].Q};
    // Sorting by x puts node A first and the crossing of edge B-C second, whichever way round the
    // segment was delivered.
    if (Ends[0].x > Ends[1].x)
        std::swap(Ends[0], Ends[1]);
    EXPECT_FLOAT_EQ(Ends[0].x, 0.0f);
    EXPECT_FLOAT_EQ(Ends[0].z, 0.0f);
    EXPECT_FLOAT_EQ(Ends[1].x, 1.0f);
    // Edge B-C runs from z = 1 to z = -1, so its crossing is interpolated halfway, 1 - 0.5 * 2 =
    // 0, and is checked with a tolerance.
    EXPECT_NEAR(Ends[1].z, 0.0f, 1e-7);
}

TEST(MeshCutting, FaceInThePlaneGivesNoSegmentItsNeighbourTheSharedEdge)
{
    // Face 0 lies in z = 0; face 1 shares its edge 0-1 and rises above.
    auto Basic = meshtest::MeshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 1}}, {{0, 1, 2}, {1, 0, 3}});
    TQGM_Mesh_Advanced Mesh(Basic.get(), false);
    TMeshCutting C(nullptr);
    C.SetPlane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 10, 10);
    C.SetupPlane(TMMatrix());
    C.ComputeDistances(Mesh);
    C.ComputeCrossings(Mesh);
    std::vector<int32_t> Faces;
    C.WalkFaceSegments(Mesh, [&](TMeshFace* F, const TVector3f& P, const TVector3f& Q) {
        Faces.push_back(F->Index);
        // Both ends are mesh nodes with z = 0 rather than interpolated crossings, so exact
        // equality holds.
        EXPECT_EQ(P.z, 0.0f);
        EXPECT_EQ(Q.z, 0.0f);
    });
    // Face 0 has three nodes at distance zero and is skipped. Face 1 has two such nodes and one
    // above, so the shared edge is reported once; a second report from face 0 would double the cut
    // line.
    EXPECT_EQ(Faces, std::vector<int32_t>{1});
}

TEST(MeshCutting, BoundedCutDropsASegmentWithBothEndsOutside)
{
    auto Basic = meshtest::MeshOf({{-5, 0, 1}, {5, 0, 1}, {0, 0, -1}}, {{0, 1, 2}});
    TQGM_Mesh_Advanced Mesh(Basic.get(), false);
    TMeshCutting C(nullptr);
    C.SetPlane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1);
    C.SetupPlane(TMMatrix());
    // Filled in by hand because the test calls AddSegment directly instead of going through
    // Execute.
    C.PartMatrix = std::make_unique<TMMatrix>();
    C.Bounded = true;
    C.AddSegment(Mesh.GetFace(0), {-5, 0, 0}, {5, 0, 0}); // passes through the rectangle
    // The record for the face is created even though its segment is dropped, so a record with no
    // lines is a valid state.
    EXPECT_EQ(C.RecordCount, 1);
    EXPECT_EQ(C.Records[0]->LineCount, 0);
    EXPECT_FALSE(C.SegmentsAdded);
    EXPECT_EQ(C.GetCutLines()->PointCount(), 0);
    // Both ends are now inside the rectangle. The segment goes into the record that already exists
    // for this face, and its two ends are added to the cut lines.
    C.AddSegment(Mesh.GetFace(0), {-0.5f, 0, 0}, {0.5f, 0, 0});
    EXPECT_EQ(C.Records[0]->LineCount, 1);
    EXPECT_TRUE(C.SegmentsAdded);
    EXPECT_EQ(C.GetCutLines()->PointCount(), 2);
}

// Gives each test a fresh mesh tree whose parts hang directly in the root group. The cutter works
// on that tree through a raw pointer, so a TMeshCutting has to be gone before the fixture is.
class MeshCuttingTree : public ::testing::Test {
protected:
    void SetUp() override { Tree = std::make_unique<TQGM_MeshTree>(); }

    TQGM_MeshTreeMesh* AddPart(std::unique_ptr<TQGM_BasicMesh> Mesh, const std::string& Name)
    {
        // Ownership of the mesh moves to the manager, which takes the base type; the tree then
        // refers to the returned entry.
        TQGM_MeshManagerEntry* E =
            GlobalMeshManager->AddMesh(std::unique_ptr<TQGM_VirtualMesh>(std::move(Mesh)), nullptr, false);
        return Tree->GetRoot()->AddMesh(E, Name, 0x123456, true, nullptr, nullptr);
    }
    // Inside the fixture this member hides cuttest::VolumeOf, which is why a test that measures a
    // bare mesh has to qualify the name. The values come from floats, hence tolerances such as
    // 1e-4.
    static double VolumeOf(TQGM_MeshTreeMesh* P)
    {
        float V = 0, A = 0;
        P->GetMesh()->GetVolumeAndArea(V, A, nullptr);
        return V;
    }

    std::unique_ptr<TQGM_MeshTree> Tree;
};

TEST_F(MeshCuttingTree, PartThePlaneDoesNotReachStays)
{
    // The box spans z = 10 to 11 and the plane lies at z = 0.5, so every node is on one side.
    TQGM_MeshTreeMesh* Far = AddPart(Box({0, 0, 10}, {1, 1, 1}).Mesh(), "Far");
    TMeshCutting C(Tree.get());
    C.SetPlane({0.5f, 0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}, 10, 10);
    C.Execute(false, false, false, true, false, false);
    ASSERT_EQ(Tree->GetMeshCount(), 1);
    EXPECT_EQ(Tree->GetMesh(0), Far);
    EXPECT_TRUE(Far->Visible);
}

TEST_F(MeshCuttingTree, UnboundedCutOfACubeGivesTwoClosedPieces)
{
    AddPart(Box({0, 0, 0}, {1, 1, 1}).Mesh(), "Cube");
    TMeshCutting C(Tree.get());
    // The 0.1 extents are far smaller than the cube, but the first argument of Execute is false,
    // so the plane cuts right through regardless of them.
    C.SetPlane({0.5f, 0.5f, 0.3f}, {1, 0, 0}, {0, 1, 0}, 0.1f, 0.1f);
    C.Execute(false, false, false, true, false, false);
    ASSERT_EQ(Tree->GetMeshCount(), 2);
    EXPECT_GT(C.GetCutLines()->PointCount(), 0);
    double Sum = 0;
    for (int32_t i = 0; i < 2; ++i) {
        TQGM_MeshTreeMesh* P = Tree->GetMesh(i);
        SCOPED_TRACE(P->Name);
        EXPECT_EQ(P->GetGroup(), Tree->GetRoot());
        // Pieces inherit the group and the colour of the part they came from; the colour is the
        // one AddPart sets.
        EXPECT_EQ(P->GetColor(), 0x123456u);
        EXPECT_TRUE(P->GetMesh()->IsClosed());
        Sum += VolumeOf(P);
    }
    // Handled from the last piece: the one above is numbered 1.
    TQGM_MeshTreeMesh* Above = Tree->GetMesh(0);
    TQGM_MeshTreeMesh* Below = Tree->GetMesh(1);
    EXPECT_EQ(Above->Name, VolumeCutRuleName("volumecut_shells", "Cube", 1));
    EXPECT_EQ(Below->Name, VolumeCutRuleName("volumecut_shells", "Cube", 2));
    EXPECT_NE(Above->Name, Below->Name);
    // The plane at z = 0.3 leaves a height of 0.7 above and 0.3 below, over a base of area 1.
    EXPECT_NEAR(VolumeOf(Above), 0.7, 1e-4);
    EXPECT_NEAR(VolumeOf(Below), 0.3, 1e-4);
    EXPECT_NEAR(Sum, 1.0, 1e-4);
}

// A thick-walled tube of thin wall triangles, cut by a slightly tilted
// plane: many crossings fall within snapping distance of nodes, so cut
// lines run along whole edges whose face across lies on one side. Every
// such edge must border a cap, or the caps stay open.
TEST_F(MeshCuttingTree, TiltedCutThroughThinTrianglesClosesBothPieces)
{
    // A closed outline of radius and height: up the outer wall at 50, then back down the inner
    // wall at 49. With 10 rings of 0.31 the heights run from -1.55 to 1.55.
    std::vector<std::pair<double, double>> Profile;
    const int Rings = 10;
    const double Step = 0.31, H = Rings * Step / 2;
    for (int j = 0; j <= Rings; ++j)
        Profile.push_back({50.0, -H + j * Step});
    for (int j = Rings; j >= 0; --j)
        Profile.push_back({49.0, -H + j * Step});
    const TShape Tube = Revolve(Profile, 600);
    const double Whole = cuttest::VolumeOf(*Tube.Mesh());
    AddPart(Tube.Mesh(), "Tube");
    TMeshCutting C(Tree.get());
    // The axes rise by 0.013 and 0.007 per unit, so at radius 50 the plane swings by about 0.74
    // either way. That crosses several rings of nodes yet stays clear of the tube's ends at 1.55.
    C.SetPlane({0.013f, -0.021f, 0.0071f}, {1, 0, 0.013f}, {0, 1, 0.007f}, 1e5f, 1e5f);
    C.Execute(false, false, false, true, false, false);
    ASSERT_EQ(Tree->GetMeshCount(), 2);
    double Sum = 0;
    for (int32_t i = 0; i < 2; ++i) {
        TQGM_MeshTreeMesh* P = Tree->GetMesh(i);
        SCOPED_TRACE(P->Name);
        EXPECT_TRUE(P->GetMesh()->IsClosed());
        Sum += VolumeOf(P);
    }
    EXPECT_NEAR(Sum, Whole, 1e-3 * Whole);
}

TEST_F(MeshCuttingTree, BoundedCutCoveringACubeSplitsItIntoShells)
{
    // The rectangle covers the whole cube: the same split into shells.
    AddPart(Box({0, 0, 0}, {1, 1, 1}).Mesh(), "Cube");
    TMeshCutting C(Tree.get());
    C.SetPlane({0.5f, 0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}, 5, 5);
    // The first argument limits the cut to the rectangle. With the third and sixth also set, the
    // run leaves the source in the tree and puts the pieces in their own group.
    C.Execute(true, false, true, true, false, true);
    // Kept source, hidden, plus two pieces in a new group.
    ASSERT_EQ(Tree->GetMeshCount(), 3);
    EXPECT_FALSE(Tree->GetMesh(0)->Visible);
    ASSERT_EQ(Tree->GetRoot()->GetGroupCount(), 1);
    TQGM_MeshTreeGroup* G = Tree->GetRoot()->GetGroup(0);
    ASSERT_EQ(G->GetMeshCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(G->GetMesh(i)->GetMesh()->IsClosed());
        EXPECT_NEAR(VolumeOf(G->GetMesh(i)), 0.5, 1e-4);
    }
}

TEST_F(MeshCuttingTree, PartLyingInThePlaneStaysWithoutAnEmptyPart)
{
    // A square of two triangles with every node at distance zero, so there is nothing to separate
    // on either side.
    TQGM_MeshTreeMesh* Flat = AddPart(meshtest::MeshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                                       {{0, 1, 2}, {0, 2, 3}}),
                                      "Flat");
    // Both passes use the same tree, so the second one also relies on the first having left the
    // part in place.
    for (bool Bounded : {false, true}) {
        TMeshCutting C(Tree.get());
        C.SetPlane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 10, 10);
        C.Execute(Bounded, false, false, true, true, false);
        ASSERT_EQ(Tree->GetMeshCount(), 1);
        EXPECT_EQ(Tree->GetMesh(0), Flat);
    }
}

TEST_F(MeshCuttingTree, CompanionRepeatsTheFirstStepsAndKeepsNothing)
{
    TQGM_MeshTreeMesh* P = AddPart(Box({0, 0, 0}, {1, 1, 1}).Mesh(), "Cube");
    TMeshCutting C(Tree.get());
    C.SetPlane({0.5f, 0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}, 5, 5);
    TMeshCuttingObject O(&C, P);
    O.Run();
    EXPECT_TRUE(O.HasAbove);
    EXPECT_TRUE(O.HasBelow);
    // The per-node distances and the crossings are working data that is gone after Run; the side
    // flags and the plane offset remain.
    EXPECT_TRUE(O.Distances.empty());
    EXPECT_TRUE(O.CrossingPoints.empty());
    // The plane's normal is the z axis, so its offset is the z of its origin, 0.5.
    EXPECT_NEAR(O.LocalOffset, 0.5f, 1e-6);
    O.CreateWorkingCopy();
    ASSERT_NE(O.WorkingCopy, nullptr);
    // Six sides of two triangles each: the working copy is still the uncut cube.
    EXPECT_EQ(O.WorkingCopy->GetLiveFaceCount(), 12);
}

} // namespace
