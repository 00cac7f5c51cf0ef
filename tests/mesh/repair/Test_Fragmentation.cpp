// Splitting parts by a plane.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/containers/Unit_CrashLogger.h"
#include "geometry2d/PolyTriaTypes.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_Fragmentation.h"
#include "tests/mesh/model/MeshTestUtil.h"
#include "tests/modules/default/cutting/CutTestShapes.h"

namespace {

// Gives each test a tree of its own, while the meshes go into the manager shared by the whole
// process. Tests of whole parts use AddPart and Split and look at the tree afterwards; tests of
// the geometry call SplitMesh without a tree and read FragmentA and FragmentB.
class Fragmentation : public ::testing::Test {
protected:
    void SetUp() override { Tree = std::make_unique<TQGM_MeshTree>(); }

    TQGM_MeshTreeMesh* AddPart(std::unique_ptr<TQGM_BasicMesh> Mesh, const std::string& Name)
    {
        // The manager takes the mesh over, so the caller's pointer is empty afterwards and
        // anything to be measured on it has to be read first.
        TQGM_MeshManagerEntry* E =
            GlobalMeshManager->AddMesh(std::unique_ptr<TQGM_VirtualMesh>(std::move(Mesh)), nullptr, false);
        return Tree->GetRoot()->AddMesh(E, Name, 0x123456, true, nullptr, nullptr);
    }
    static double VolumeOf(TQGM_VirtualMesh& M)
    {
        float V = 0, A = 0;
        M.GetVolumeAndArea(V, A, nullptr);
        return V;
    }
    // The plane z = Z, normal +z: side A below.
    void Split(TFragmentation& F, float Z)
    {
        // The order of the points sets the normal: (1, 0, 0) x (0, 1, 0) is +z. Swapping the last
        // two would exchange sides A and B.
        F.SetPlane({0, 0, Z}, {1, 0, Z}, {0, 1, Z});
        F.Execute();
    }

    std::unique_ptr<TQGM_MeshTree> Tree;
};

TEST_F(Fragmentation, PartOnOneSideStays)
{
    TQGM_MeshTreeMesh* P = AddPart(meshtest::UnitCube(), "Cube");
    TFragmentation F(Tree.get());
    Split(F, 2.0f);
    EXPECT_FALSE(F.GetDone());
    ASSERT_EQ(Tree->GetMeshCount(), 1);
    // The same pointer as before: an uncut part is left in place, not replaced by a copy.
    EXPECT_EQ(Tree->GetMesh(0), P);
}

TEST_F(Fragmentation, CubeSplitInTheMiddleGivesTwoClosedHalves)
{
    for (bool Close : {true, false}) {
        SCOPED_TRACE(Close);
        // Starts each round with an empty tree. F is created after this, since it holds a raw
        // pointer to the tree.
        SetUp();
        AddPart(meshtest::UnitCube(), "Cube");
        TFragmentation F(Tree.get());
        F.SetCloseCut(Close);
        EXPECT_EQ(F.GetCloseCut(), Close);
        Split(F, 0.5f);
        EXPECT_TRUE(F.GetDone());
        // The halves replace the part: two entries, not three. Both are renamed, recoloured and
        // selected, whether or not the cut is closed.
        ASSERT_EQ(Tree->GetMeshCount(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            TQGM_MeshTreeMesh* P = Tree->GetMesh(i);
            EXPECT_EQ(P->Name, "Cube (split)");
            EXPECT_NE(P->GetColor(), 0x123456u);
            EXPECT_TRUE(P->Selected);
            EXPECT_EQ(P->GetMesh()->IsClosed(), Close);
            if (Close)
                EXPECT_NEAR(VolumeOf(*P->GetMesh()), 0.5, 1e-4);
        }
        EXPECT_LT(Tree->GetMesh(0)->BoundingBox.Max.z, 0.5f + 1e-6f); // A, below, first
    }
}

TEST_F(Fragmentation, RingSplitGetsCapsWithAHole)
{
    // A tube: the cut through its middle leaves annular caps.
    auto Mesh = cuttest::Tube(1.0, 2.0, 2.0, 24).Mesh();
    // Taken from the facets, because a tube of flat sides has less volume than the round one a
    // formula would give.
    const double Whole = VolumeOf(*Mesh);
    AddPart(std::move(Mesh), "Tube");
    TFragmentation F(Tree.get());
    F.SetCloseCut(true);
    Split(F, 0.7f);
    ASSERT_EQ(Tree->GetMeshCount(), 2);
    double Sum = 0;
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(Tree->GetMesh(i)->GetMesh()->IsClosed());
        Sum += VolumeOf(*Tree->GetMesh(i)->GetMesh());
    }
    EXPECT_NEAR(Sum, Whole, 1e-3 * Whole);
}

TEST_F(Fragmentation, PlaneThroughAVertexGivesOneTriangleASide)
{
    auto Mesh = meshtest::MeshOf({{0, 0, 0}, {2, 0, 0}, {1, 2, 0}}, {{0, 1, 2}});
    TFragmentation F;
    // The plane x = 1 passes through node 2 and cuts the edge 0-1 at (1, 0). Node 2 belongs to
    // both sides, so each gets one triangle and no sliver is made at the corner.
    F.SplitMesh(*Mesh, {1, 0, 0}, 1.0f);
    ASSERT_EQ(F.FragmentA->GetFaceCount(), 1);
    ASSERT_EQ(F.FragmentB->GetFaceCount(), 1);
    for (TQGM_BasicMesh* M : {F.FragmentA.get(), F.FragmentB.get()}) {
        TVector3f N;
        GetFaceNormal(M->GetFace(0), N);
        EXPECT_NEAR(N.z, 1.0f, 1e-6); // orientation kept
    }
}

TEST_F(Fragmentation, EqualDiagonalsDivideAlongC1S2)
{
    // c0 (-1, 0), c1 (1, 0), c2 (0, 2); the plane y = 1 cuts c1-c2 at S1
    // (0.5, 1) and c2-c0 at S2 (-0.5, 1): |c0 - S1| = |c1 - S2|.
    auto Mesh = meshtest::MeshOf({{-1, 0, 0}, {1, 0, 0}, {0, 2, 0}}, {{0, 1, 2}});
    TFragmentation F;
    // Both diagonals are the root of 1.5² + 1², about 1.80, so length cannot decide. The part
    // below the plane has four corners and becomes two triangles; the tip above stays one.
    F.SplitMesh(*Mesh, {0, 1, 0}, 1.0f);
    ASSERT_EQ(F.FragmentA->GetFaceCount(), 2);
    ASSERT_EQ(F.FragmentB->GetFaceCount(), 1);
    bool C1S2 = false, C0S1 = false;
    for (int32_t i = 0; i < F.FragmentA->GetEdgeCount(); ++i) {
        const TMeshEdge* E = F.FragmentA->GetEdge(i);
        // Compares positions, as node indexes in the fragment are not those of the source, and
        // accepts either direction of the edge.
        auto Joins = [&](TVector3f A, TVector3f B) {
            auto At = [](const TMeshNode* N, TVector3f P) {
                return std::fabs(N->X - P.x) < 1e-6f && std::fabs(N->Y - P.y) < 1e-6f;
            };
            return (At(E->Node1, A) && At(E->Node2, B)) || (At(E->Node1, B) && At(E->Node2, A));
        };
        C1S2 = C1S2 || Joins({1, 0, 0}, {-0.5f, 1, 0});
        C0S1 = C0S1 || Joins({-1, 0, 0}, {0.5f, 1, 0});
    }
    EXPECT_TRUE(C1S2);
    EXPECT_FALSE(C0S1);
    for (int32_t i = 0; i < 2; ++i) {
        TVector3f N;
        GetFaceNormal(F.FragmentA->GetFace(i), N);
        EXPECT_NEAR(N.z, 1.0f, 1e-6);
    }
}

TEST_F(Fragmentation, PartsAreVisitedFromTheEndAndNotSplitAgain)
{
    AddPart(meshtest::UnitCube(), "A");
    AddPart(cuttest::Box({3, 0, 0}, {1, 1, 1}).Mesh(), "B");
    TFragmentation F(Tree.get());
    // From A, B the visit to B leaves A, B, B, and the visit to A then leaves B, B, A, A. Going
    // backwards keeps the indexes still to be visited valid and never reaches the halves added at
    // the end.
    Split(F, 0.5f);
    ASSERT_EQ(Tree->GetMeshCount(), 4);
    EXPECT_EQ(Tree->GetMesh(0)->Name, "B (split)");
    EXPECT_EQ(Tree->GetMesh(1)->Name, "B (split)");
    EXPECT_EQ(Tree->GetMesh(2)->Name, "A (split)");
    EXPECT_EQ(Tree->GetMesh(3)->Name, "A (split)");
}

TEST_F(Fragmentation, PartInThePlaneStaysWithoutAnEmptyHalf)
{
    TQGM_MeshTreeMesh* P =
        AddPart(meshtest::MeshOf({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}), "Flat");
    TFragmentation F(Tree.get());
    // All four nodes lie in the plane, so no triangle crosses it and there is nothing to divide.
    Split(F, 0.0f);
    EXPECT_FALSE(F.GetDone());
    ASSERT_EQ(Tree->GetMeshCount(), 1);
    EXPECT_EQ(Tree->GetMesh(0), P);
}

TEST_F(Fragmentation, FailingCapsLeaveTheHalvesOpenAndWarnOnce)
{
    if (GlobalCrashLogger() == nullptr)
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
    TCrashLogger* Log = GlobalCrashLogger();
    // The logger is global and may already hold warnings, so the count is compared with this start
    // value. It is also the index of the next warning to be added.
    const int32_t Before = Log->GetWarningCount();
    AddPart(meshtest::UnitCube(), "Cube");
    TFragmentation F(Tree.get());
    F.SetCloseCut(true);
    // Thrown when the caps are triangulated. Split below has no handler, so the test also shows
    // that the exception does not leave Execute.
    F.OnTriangulateCaps = [] { throw EPolyTria("forced failure"); };
    Split(F, 0.5f);
    EXPECT_TRUE(F.GetDone());
    ASSERT_EQ(Tree->GetMeshCount(), 2);
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_FALSE(Tree->GetMesh(i)->GetMesh()->IsClosed());
    // One warning for the part, although both of its halves stay open.
    ASSERT_EQ(Log->GetWarningCount(), Before + 1);
    const TCrashLoggerWarning* W = Log->GetWarning(Before);
    EXPECT_EQ(W->Category, 4096);
    EXPECT_NE(W->Text.find("Cube"), std::string::npos);
}

} // namespace

namespace {

TEST_F(Fragmentation, CommandSplitsAlongEveryActiveCutPlane)
{
    AddPart(cuttest::Box({0, 0, 0}, {2, 2, 2}).Mesh(), "Box");
    TQGM_CullingOptions O;
    ResetCullingOptions(O);
    // The options in O have not been given to the tree yet; the command reads the tree's own.
    EXPECT_FALSE(SplitPartsAtCutPlanes(*Tree, true, nullptr)); // no active plane
    EXPECT_EQ(Tree->GetMeshCount(), 1);
    // The two planes are made active in different ways: x = 1 by turning off UpperHalf, z = 0.5 by
    // turning on ShowSlices.
    O.X.UpperHalf = false;
    O.X.Value = 1.0f;
    O.Z.ShowSlices = true;
    O.Z.Value = 0.5f;
    Tree->SetCullingOptions(O);
    EXPECT_TRUE(SplitPartsAtCutPlanes(*Tree, true, nullptr));
    // The second plane cuts both halves left by the first, 2 x 2 = 4. It also goes through the
    // caps of the first cut, and the quarters must still be closed and add up to the box's 2 x 2 x
    // 2 = 8.
    ASSERT_EQ(Tree->GetMeshCount(), 4);
    double Sum = 0;
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(Tree->GetMesh(i)->GetMesh()->IsClosed());
        Sum += VolumeOf(*Tree->GetMesh(i)->GetMesh());
    }
    EXPECT_NEAR(Sum, 8.0, 1e-3);
}

} // namespace
