// The volume-cut plane: its frame over a box, its hit test, its surface
// operations, and the plane cut of the parts of a tree.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ViewPort.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_VolumeCut_CutterObject.h"
#include "modules/system/Unit_GMPLibraryObject.h"
#include "tests/modules/default/cutting/CutTestShapes.h"

namespace {

using namespace cuttest;

// Tree stays null until a test sets it, and it is a plain pointer, so the tree must be kept alive
// by the test. The mouse is always at (0, 0) and messages to the module are dropped.
class TFakeSnapIn : public IVolumeCutSnapIn {
public:
    TQGM_MeshTree* GetMeshTree() override { return Tree; }
    void GetMousePosition(int32_t& X, int32_t& Y) override { X = Y = 0; }
    void PassToModule(const std::string&, int32_t, int32_t) override {}
    TQGM_MeshTree* Tree = nullptr;
};

void ExpectVector(const TVector3f& A, TVector3f B, float Tol = 1e-6f)
{
    EXPECT_NEAR(A.x, B.x, Tol);
    EXPECT_NEAR(A.y, B.y, Tol);
    EXPECT_NEAR(A.z, B.z, Tol);
}

TEST(VolumeCutPlane, StartsIdleInvalidAtFiftyMillimetres)
{
    TFakeSnapIn S;
    TCutterObject_Plane P(&S);
    EXPECT_EQ(P.Mode, cPlaneModeVertical);
    EXPECT_FALSE(P.Valid);
    EXPECT_FLOAT_EQ(P.HalfSizeU, 50.0f);
    EXPECT_FLOAT_EQ(P.HalfSizeV, 50.0f);
}

// The expected frame columns U, V and N, the base point, and the half sizes along U and V for one
// axis.
struct TAxisCase {
    int32_t Axis;
    TVector3f U, V, N, Base;
    float HU, HV;
};

// The position 3 replaces the centre's coordinate on the chosen axis, and the base point then lies
// one unit from there against V. For axis 0 that is (3, 4, 8) - (0, 0, -1) = (3, 4, 9). Each half
// size is 0.55 of the box's extent along that direction plus 1, so HU = 4 * 0.55 + 1 = 3.2 and HV
// = 8 * 0.55 + 1 = 5.4. N is V x U in all three cases.
TEST(VolumeCutPlane, PlaneForEachAxisOverTheBox)
{
    const TOutbox Box{{0, 2, 4, 0}, {10, 6, 12, 0}};
    // Centre (5, 4, 8); extents 10, 4, 8.
    const TAxisCase Cases[] = {
        {0, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}, {3, 4, 9}, 4 * 0.55f + 1, 8 * 0.55f + 1},
        {1, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, {5, 3, 9}, 10 * 0.55f + 1, 8 * 0.55f + 1},
        {2, {1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {5, 5, 3}, 10 * 0.55f + 1, 4 * 0.55f + 1},
    };
    for (const TAxisCase& C : Cases) {
        SCOPED_TRACE(C.Axis);
        TFakeSnapIn S;
        TCutterObject_Plane P(&S);
        P.SetPlaneForAxis(C.Axis, Box, 3.0f, false);
        ASSERT_TRUE(P.Valid);
        ExpectVector(P.GetColumn(0), C.U);
        ExpectVector(P.GetColumn(1), C.V);
        ExpectVector(P.GetColumn(2), C.N);
        ExpectVector(P.GetBasePoint(), C.Base);
        EXPECT_FLOAT_EQ(P.HalfSizeU, C.HU);
        EXPECT_FLOAT_EQ(P.HalfSizeV, C.HV);
    }
    // Only the axes 0 to 2 give a plane. A new plane starts with Valid false, and axis 3 must not
    // set it.
    TFakeSnapIn S;
    TCutterObject_Plane P(&S);
    P.SetPlaneForAxis(3, Box, 3.0f, false);
    EXPECT_FALSE(P.Valid);
}

TEST(VolumeCutPlane, DegeneratePointsKeepTheFrameAndClearValid)
{
    TFakeSnapIn S;
    TCutterObject_Plane P(&S);
    P.SetFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(P.Valid);
    const TVector3f Base = P.GetBasePoint();
    // All three points lie on the x axis, so they span no plane. Had they been taken, the base
    // point would have moved to the third one, (2, 0, 0), instead of staying at (0, 1, 0).
    P.SetFromPoints({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    EXPECT_FALSE(P.Valid);
    ExpectVector(P.GetBasePoint(), Base);
}

// HitTest gives 1 for the centre, 3 for the corner (+HU, +HV) and 0 for a miss. With half sizes of
// 0.5 the centre and the corners compete for the same pixel, and the centre must win, or a small
// plane could not be grabbed by its centre.
TEST(VolumeCutPlane, CentreWinsOverANearCorner)
{
    TViewPort View;
    View.SetViewport(0, 0, 400, 400);
    TFakeSnapIn S;
    TCutterObject_Plane P(&S);
    P.SetFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Corners a pixel or two from the centre at the view's zoom.
    P.HalfSizeU = 0.5f;
    P.HalfSizeV = 0.5f;
    const TVector3f C = P.GetBasePoint();
    const TWindowPoint W = View.ProjectToWindow(C.x, C.y, C.z);
    EXPECT_EQ(P.HitTest(View, W.X, W.Y), 1);
    // A big plane: the corner (+HU, +HV) alone is under its pixel.
    P.HalfSizeU = 40.0f;
    P.HalfSizeV = 40.0f;
    float X = 40, Y = 40, Z = 0;
    // TransformXYZ changes its arguments in place: (40, 40, 0) goes in as the corner in the
    // plane's own axes and comes out as a point of the scene, ready to be projected.
    P.GetFrame().TransformXYZ(X, Y, Z);
    const TWindowPoint K = View.ProjectToWindow(X, Y, Z);
    EXPECT_EQ(P.HitTest(View, K.X, K.Y), 3);
    EXPECT_EQ(P.HitTest(View, K.X + 50, K.Y + 50), 0);
}

// Two repairs of different reach: a half size below 0.01 is raised to 0.01 and the frame is left
// alone, while a frame whose axes are not perpendicular is replaced as a whole, base point
// included.
TEST(VolumeCutPlane, ValidateRaisesTinyHalfSizesAndResetsASkewFrame)
{
    TFakeSnapIn S;
    TCutterObject_Plane P(&S);
    P.SetFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 5});
    P.HalfSizeU = 0.001f;
    P.ValidateFrame();
    EXPECT_FLOAT_EQ(P.HalfSizeU, 0.01f);
    ExpectVector(P.GetBasePoint(), {0, 1, 5});
    // U and V now point the same way, so the frame no longer spans a plane. The reset gives the
    // unit axes at the origin, and the base point (0, 1, 5) is lost.
    P.SetColumn(1, P.GetColumn(0));
    P.ValidateFrame();
    ExpectVector(P.GetColumn(0), {1, 0, 0});
    ExpectVector(P.GetColumn(1), {0, 1, 0});
    ExpectVector(P.GetBasePoint(), {0, 0, 0});
}

TEST(VolumeCutPlane, AnglesOfTheAxisPlanes)
{
    TFakeSnapIn S;
    TCutterObject_Plane P(&S);
    float R, Pi, Y;
    // A new plane has no turn at all, even though it is not yet valid.
    P.GetAngles(R, Pi, Y);
    EXPECT_FLOAT_EQ(R, 0);
    EXPECT_FLOAT_EQ(Pi, 0);
    EXPECT_FLOAT_EQ(Y, 0);
    // The X plane: U = y, V = -z, N = x.
    P.SetPlaneForAxis(0, TOutbox{{0, 0, 0, 0}, {2, 2, 2, 0}}, 1.0f, false);
    // The numbers agree with yaw = atan2(U.y, U.x) = atan2(1, 0) = pi/2 and roll = atan2(V.z, N.z)
    // = atan2(-1, 0) = -pi/2. U has no z part, so the pitch is 0.
    P.GetAngles(R, Pi, Y);
    EXPECT_NEAR(R, -M_PI / 2, 1e-6);
    EXPECT_NEAR(Pi, 0, 1e-6);
    EXPECT_NEAR(Y, M_PI / 2, 1e-6);
    // Straight down the pitch: the roll takes the turn, the yaw is 0.
    P.SetColumn(0, {0, 0, -1});
    P.SetColumn(1, {0, 1, 0});
    P.SetColumn(2, {1, 0, 0});
    // U = (0, 0, -1) has neither an x nor a y part, so the yaw cannot be read from it. Roll and
    // yaw turn about the same line here, and fixing the yaw at 0 makes the answer unique.
    P.GetAngles(R, Pi, Y);
    EXPECT_NEAR(Pi, M_PI / 2, 1e-6);
    EXPECT_FLOAT_EQ(Y, 0);
}

TEST(VolumeCutPlane, SurfaceOperations)
{
    TFakeSnapIn S;
    TCutterObject_Plane P(&S);
    P.SetFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // Without a surface point nothing moves.
    P.MoveToSurfacePoint();
    // SetFromPoints puts the base point at its third point, hence (0, 1, 0) and not the origin.
    ExpectVector(P.GetBasePoint(), {0, 1, 0});

    P.SetSurfacePoint({3, 4, 5}, {0, 0, 1});
    P.MoveToSurfacePoint();
    ExpectVector(P.GetBasePoint(), {3, 4, 5});
    // The move uses up the surface point, so each further operation in this test sets a new one
    // first.
    EXPECT_FALSE(P.HasSurfacePoint);

    // Through a point: the base point slides along the normal only.
    P.SetSurfacePoint({7, 8, 9}, {0, 0, 1});
    // Only the distance along the normal counts: from z = 5 to z = 9 the plane moves by 4, and x
    // and y stay at 3 and 4 although the surface point is at (7, 8).
    P.MoveThroughSurfacePoint();
    ExpectVector(P.GetBasePoint(), {3, 4, 9}, 1e-5f);

    // Align the normal (z) to a surface normal along x.
    P.SetSurfacePoint({0, 0, 0}, {1, 0, 0});
    P.AlignToSurfaceNormal();
    const TVector3f N = P.GetColumn(2);
    EXPECT_NEAR(N.x, 1.0f, 1e-5f);
    EXPECT_NEAR(N.y, 0.0f, 1e-5f);
    EXPECT_NEAR(N.z, 0.0f, 1e-5f);
    // Aligning turns the plane about its base point, which therefore stays where the last move
    // left it.
    ExpectVector(P.GetBasePoint(), {3, 4, 9}, 1e-5f);

    // A normal already along the plane's normal: the frame is rebuilt
    // around it.
    P.SetSurfacePoint({0, 0, 0}, {0, 0, 2});
    // The previous step left the normal along x, so the frame is set back to the xy plane to make
    // the two normals parallel.
    P.SetFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    P.SetSurfacePoint({0, 0, 0}, {0, 0, 2});
    P.AlignToSurfaceNormal();
    // The surface normal has length 2, but the column must come out with length 1.
    ExpectVector(P.GetColumn(2), {0, 0, 1}, 1e-5f);
    // Any U within the xy plane will do, so only its z part is checked.
    EXPECT_NEAR(P.GetColumn(0).z, 0.0f, 1e-5f);
}

// The plane starts at z = 1 with its normal along +z. The steps add up and keep their sign: 1 +
// 0.25 = 1.25, then 1.25 - 1 = 0.25.
TEST(VolumeCutPlane, MoveAlongTheNormal)
{
    TFakeSnapIn S;
    TCutterObject_Plane P(&S);
    P.SetPlaneForAxis(2, TOutbox{{0, 0, 0, 0}, {2, 2, 2, 0}}, 1.0f, false);
    P.MoveAlongNormal(0.25f);
    EXPECT_NEAR(P.GetBasePoint().z, 1.25f, 1e-6f);
    P.MoveAlongNormal(-1.0f);
    EXPECT_NEAR(P.GetBasePoint().z, 0.25f, 1e-6f);
}

// Follows one plane through both drags, so each step depends on the mode and the base point left
// by the one before. The handler records the cursor number in Cursor: 6 over the centre, 0
// elsewhere.
TEST(VolumeCutPlane, DragTheCentreAndSlideItWithinThePlane)
{
    TModuleEventHandler Events;
    int32_t Cursor = -1;
    Events.RegisterEvent(std::make_unique<TModuleCursorEvent>("setcursor", [&](int32_t C) { Cursor = C; }), "test");
    auto Tree = std::make_unique<TQGM_MeshTree>();
    TFakeSnapIn S;
    S.Tree = Tree.get();
    TViewPort View;
    View.SetViewport(0, 0, 400, 400);
    TCutterObject_Plane P(&S);
    P.SetEventHandler(&Events);
    // A plane tilted about x, seen from above.
    P.SetFromPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 1});
    // A new plane is in the vertical mode, so the idle mode, from which the drags below start, has
    // to be set first.
    P.SetMode(cPlaneModeIdle);
    const TVector3f Base = P.GetBasePoint();
    const TWindowPoint C = View.ProjectToWindow(Base.x, Base.y, Base.z);
    EXPECT_TRUE(P.MouseHover(View, C.X, C.Y, {}));
    EXPECT_EQ(Cursor, 6);
    EXPECT_FALSE(P.MouseHover(View, C.X + 30, C.Y, {}));
    EXPECT_EQ(Cursor, 0);
    // Off the centre nothing is taken.
    EXPECT_FALSE(P.MouseDown(View, 0, C.X + 30, C.Y, {}));
    EXPECT_EQ(P.Mode, cPlaneModeIdle);
    // Left on the centre: free move in the plane facing the viewer.
    ASSERT_TRUE(P.MouseDown(View, 0, C.X, C.Y, {}));
    EXPECT_EQ(P.Mode, cPlaneModeMoveBase);
    const TWindowPoint To{C.X + 40, C.Y};
    EXPECT_TRUE(P.MouseMove(View, To.X, To.Y, {}));
    const TVector3f Moved = P.GetBasePoint();
    const TWindowPoint Shown = View.ProjectToWindow(Moved.x, Moved.y, Moved.z);
    EXPECT_NEAR(Shown.X, To.X, 1);
    EXPECT_NEAR(Shown.Y, To.Y, 1);
    // Seen from above, the plane facing the viewer is horizontal, so the drag changes x and y but
    // not the height, although the cutting plane itself is tilted.
    EXPECT_NEAR(Moved.z, Base.z, 1e-4f);
    EXPECT_TRUE(P.MouseUp(View, 0, To.X, To.Y, {}));
    EXPECT_EQ(P.Mode, cPlaneModeIdle);
    // After the release a mouse move is no longer taken, so the base point stays put.
    EXPECT_FALSE(P.MouseMove(View, To.X + 10, To.Y, {}));
    // Right on the centre: the base point slides within the cutting plane.
    ASSERT_TRUE(P.MouseDown(View, 1, Shown.X, Shown.Y, {}));
    EXPECT_EQ(P.Mode, cPlaneModeMoveInPlane);
    EXPECT_TRUE(P.MouseMove(View, Shown.X, Shown.Y - 40, {}));
    const TVector3f Slid = P.GetBasePoint();
    const TVector3f N = P.GetColumn(2);
    // The signed distance of the new base point from the old plane, measured along N. It must be 0
    // for a slide within the plane; the check on y below rules out that the point simply did not
    // move.
    const float Off = (Slid.x - Moved.x) * N.x + (Slid.y - Moved.y) * N.y + (Slid.z - Moved.z) * N.z;
    EXPECT_NEAR(Off, 0.0f, 1e-3f);
    EXPECT_GT(std::fabs(Slid.y - Moved.y), 1.0f);
    EXPECT_TRUE(P.MouseUp(View, 1, Shown.X, Shown.Y - 40, {}));
    EXPECT_EQ(P.Mode, cPlaneModeIdle);
    // Without a scene a mouse-up changes nothing.
    S.Tree = nullptr;
    P.SetMode(cPlaneModeMoveBase);
    EXPECT_FALSE(P.MouseUp(View, 0, 0, 0, {}));
    EXPECT_EQ(P.Mode, cPlaneModeMoveBase);
}

// ---- the plane cut of a tree ------------------------------------------------

class VolumeCutApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registered lambda hands out the address of Library, so it has to outlive SetUp.
        // Being static, it is also made once and shared by all tests of the fixture.
        static TGMPLibraryObject Library(std::make_unique<TGMPLibrary>("libgmp.so.10"));
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleObjectEvent>("getglobalgmplibrary", [] { return &Library; }), "test");
        Tree = std::make_unique<TQGM_MeshTree>();
        Snap.Tree = Tree.get();
    }

    // The colour 0x123456 is there to be found again on the pieces. The tree holds the part, so
    // the returned pointer is of use only while the part stays in the tree.
    TQGM_MeshTreeMesh* AddPart(TShape Shape, const std::string& Name)
    {
        TQGM_MeshManagerEntry* E = GlobalMeshManager->AddMesh(
            std::unique_ptr<TQGM_VirtualMesh>(Shape.Mesh()), nullptr, false);
        TQGM_MeshTreeMesh* P = Tree->GetRoot()->AddMesh(E, Name, 0x123456, true, nullptr, nullptr);
        return P;
    }

    // Every part of the tree with its group's name.
    std::vector<TQGM_MeshTreeMesh*> Parts() const
    {
        std::vector<TQGM_MeshTreeMesh*> R;
        for (int32_t i = 0; i < Tree->GetMeshCount(); ++i)
            R.push_back(Tree->GetMesh(i));
        return R;
    }

    std::unique_ptr<TQGM_MeshTree> Tree;
    TFakeSnapIn Snap;
};

// The tree's box runs from z = 0 to 2, and the plane at z = 1 halves both parts, so each of the
// four pieces has the volume 2 * 2 * 1 = 4.
TEST_F(VolumeCutApply, TwoPartsGiveTwoGroupsEachNumberedFromOne)
{
    TQGM_MeshTreeMesh* A = AddPart(Box({0, 0, 0}, {2, 2, 2}), "A");
    TQGM_MeshTreeMesh* B = AddPart(Box({5, 0, 0}, {2, 2, 2}), "B");
    TCutterObject_Plane P(&Snap);
    P.SetPlaneForAxis(2, Tree->GetBoundingBox(false, false), 1.0f, false);
    // Makes the plane's rectangle far larger than both boxes, which together reach only from x = 0
    // to x = 7.
    P.HalfSizeU = P.HalfSizeV = 100;
    P.ApplyPlaneCut(false, false, true, true, true, false);
    EXPECT_EQ(P.GetFailedPartCount(), 0);
    // The sources are gone; four pieces in two new groups.
    for (TQGM_MeshTreeMesh* X : Parts()) {
        EXPECT_NE(X, A);
        EXPECT_NE(X, B);
    }
    ASSERT_EQ(Tree->GetMeshCount(), 4);
    ASSERT_EQ(Tree->GetRoot()->GetGroupCount(), 2);
    for (int32_t g = 0; g < 2; ++g) {
        TQGM_MeshTreeGroup* G = Tree->GetRoot()->GetGroup(g);
        EXPECT_EQ(G->Name, VolumeCutRuleName("volumecut_group", g == 0 ? "A" : "B", 0));
        ASSERT_EQ(G->GetMeshCount(), 2);
        for (int32_t k = 0; k < 2; ++k) {
            TQGM_MeshTreeMesh* M = G->GetMesh(k);
            EXPECT_EQ(M->Name, VolumeCutRuleName("volumecut_shells", g == 0 ? "A" : "B", k + 1));
            EXPECT_EQ(M->GetColor(), 0x123456u);
            EXPECT_TRUE(M->GetMesh()->IsClosed());
            EXPECT_NEAR(M->Volume, 4.0f, 1e-2f);
        }
    }
    // The loop above compares names made by the same function, so it would also pass if the number
    // had no effect on the text. This line shows that it has one.
    EXPECT_NE(VolumeCutRuleName("volumecut_shells", "A", 1), VolumeCutRuleName("volumecut_shells", "A", 2));
}

TEST_F(VolumeCutApply, KeptSourcesStayInvisibleAndPartsThePlaneMissesStayAsTheyWere)
{
    TQGM_MeshTreeMesh* A = AddPart(Box({0, 0, 0}, {2, 2, 2}), "A");
    TQGM_MeshTreeMesh* Far = AddPart(Box({0, 0, 10}, {2, 2, 2}), "Far");
    TCutterObject_Plane P(&Snap);
    P.SetPlaneForAxis(2, A->GetBoundingBox(), 1.0f, false);
    // The third and the last flag are the reverse of those in the test above. Together they change
    // the result from removed sources and new groups to hidden sources and no groups.
    P.ApplyPlaneCut(false, false, false, true, true, true);
    EXPECT_FALSE(A->Visible);
    EXPECT_TRUE(Far->Visible);
    // The hidden A, its two pieces, and Far, which spans z = 10 to 12 and is not touched by the
    // plane at z = 1.
    EXPECT_EQ(Tree->GetMeshCount(), 4);
    EXPECT_EQ(Tree->GetRoot()->GetGroupCount(), 0);
}

TEST_F(VolumeCutApply, NothingVisibleMakesNothing)
{
    TQGM_MeshTreeMesh* A = AddPart(Box({0, 0, 0}, {2, 2, 2}), "A");
    A->Visible = false;
    TCutterObject_Plane P(&Snap);
    P.SetPlaneForAxis(2, A->GetBoundingBox(), 1.0f, false);
    P.ApplyPlaneCut(false, false, true, true, true, false);
    EXPECT_EQ(Tree->GetMeshCount(), 1);
    EXPECT_EQ(Tree->GetRoot()->GetGroupCount(), 0);
    // Only selected, none selected: nothing either.
    A->Visible = true;
    // The second flag limits the cut to selected parts, so being visible is not enough for A to be
    // cut.
    P.ApplyPlaneCut(false, true, true, true, true, false);
    EXPECT_EQ(Tree->GetMeshCount(), 1);
    EXPECT_TRUE(A->Visible);
}

// Claims that the plane divides the part but ends the sequence of pieces at once, since a null
// mesh means that no more follow.
class TBothSidesNoPiece : public IPlanePartCut {
public:
    bool HasBothSides() override { return true; }
    std::unique_ptr<TQGM_BasicMesh> GetNextMesh(bool, float) override { return nullptr; }
};

TEST_F(VolumeCutApply, BothSidesWithoutAPieceKeepsTheSource)
{
    TQGM_MeshTreeMesh* A = AddPart(Box({0, 0, 0}, {2, 2, 2}), "A");
    TCutterObject_Plane P(&Snap);
    P.SetPlaneForAxis(2, A->GetBoundingBox(), 1.0f, false);
    P.SetPartCutFactory([](auto&&...) { return std::make_unique<TBothSidesNoPiece>(); });
    P.ApplyPlaneCut(false, false, true, true, true, false);
    // Although this call does not ask to keep sources, A must stay visible in the tree, or the
    // part would vanish with nothing in its place.
    ASSERT_EQ(Tree->GetMeshCount(), 1);
    EXPECT_EQ(Tree->GetMesh(0), A);
    EXPECT_TRUE(A->Visible);
    EXPECT_EQ(Tree->GetRoot()->GetGroupCount(), 0);
}

// Gives one good piece and throws on the second call, so the failure comes when part of the result
// is already there.
class TThrowingCut : public IPlanePartCut {
public:
    bool HasBothSides() override { return true; }
    std::unique_ptr<TQGM_BasicMesh> GetNextMesh(bool, float) override
    {
        if (Given++ == 0)
            return Box({0, 0, 0}, {1, 1, 1}).Mesh();
        throw Exception("cutting topology error!");
    }
    int Given = 0;
};

TEST_F(VolumeCutApply, AFailingCutLeavesThePartWithoutPieces)
{
    TQGM_MeshTreeMesh* A = AddPart(Box({0, 0, 0}, {2, 2, 2}), "A");
    TCutterObject_Plane P(&Snap);
    P.SetPlaneForAxis(2, A->GetBoundingBox(), 1.0f, false);
    P.SetPartCutFactory([](auto&&...) { return std::make_unique<TThrowingCut>(); });
    P.ApplyPlaneCut(false, false, true, true, true, false);
    // The exception does not leave ApplyPlaneCut but is counted, and the piece already received
    // must not reach the tree: one mesh, the source, and no group remain.
    EXPECT_EQ(P.GetFailedPartCount(), 1);
    ASSERT_EQ(Tree->GetMeshCount(), 1);
    EXPECT_EQ(Tree->GetMesh(0), A);
    EXPECT_TRUE(A->Visible);
    EXPECT_EQ(Tree->GetRoot()->GetGroupCount(), 0);
}

} // namespace
