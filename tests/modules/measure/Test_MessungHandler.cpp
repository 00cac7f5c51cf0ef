// The measuring step machine on parts written by OpenSCAD: picks are cast
// as rays at placed parts, as the measurement module casts them from the
// view, and go through the snapping into the markings they build.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshPlaneIntersection.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_MeshMarkingVectors.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "tests/modules/measure/MarkingTestUtil.h"
#include "tests/modules/measure/OpenSCADParts.h"

using namespace markingtest;

namespace {

// Result of a ray cast in these tests. Face stays -1 on a miss, which Click turns into a test
// failure; Point is in world coordinates, the frame in which hovers and picks are handed to the
// handler.
struct THit {
    int32_t Face = -1;
    TVector3f Point{};
};

// Common ground of the pick tests. Place puts a part into the world, Cast, Down and Up find the
// face and point under a ray, and Click passes them to Handler. Steps gather in the handler until
// the mode has what it needs; the finished marking then appears in Markings.
class StepMachine : public ::testing::Test {
protected:
    // The note test installs hooks that capture its local variables by reference. They must be
    // gone once the test body has ended, also when an assertion cut it short.
    void TearDown() override { SetAnnotationEditHook({}); }

    // The part placed by the matrix in a container of its own; nullptr
    // without openscad.
    TModuleOptionMeshContainerEntry* Place(const std::string& Name, const std::string& Script, TVector3f Offset = {})
    {
        std::unique_ptr<TQGM_BasicMesh> mesh = FParts.Part(Name, Script);
        if (mesh == nullptr)
            return nullptr;
        // Ownership of the mesh passes to the global mesh manager here; the entry that comes back
        // is used to build the container.
        TQGM_MeshManagerEntry* e = GlobalMeshManager->AddMesh(std::unique_ptr<TQGM_VirtualMesh>(std::move(mesh)),
                                                              nullptr, true);
        // Containers are held by pointer, so an entry returned for a first part stays valid when a
        // second part makes the vector grow.
        FContainers.push_back(std::make_unique<TModuleOptionMeshContainer>());
        // The offset goes into the part's matrix, and the mesh keeps its own coordinates. That is
        // why world and part positions differ in the checks below.
        FContainers.back()->AddEntry(TUUID::CreateNew(), e, *TMMatrix::CreateTranslationXYZ(Offset.x, Offset.y, Offset.z));
        return &FContainers.back()->GetEntry(0);
    }

    // The first face the ray meets in front of its origin (world).
    static THit Cast(TModuleOptionMeshContainerEntry& Part, TVector3f Origin, TVector3f Direction)
    {
        TMRay ray;
        ray.Origin->SetFromVector3f(Origin);
        ray.Direction->SetFromVector3f(Direction);
        double t = 0;
        TMeshNode* corner = nullptr;
        // The ray stays in the world and the part's matrix is handed along. The t that comes back
        // is therefore measured on the world ray, and GetPoint yields a world position.
        TMeshFace* f = Part.GetMeshManagerEntry()->GetMesh()->PickFace(ray, t, corner, true, &Part.GetMatrix());
        THit h;
        if (f != nullptr) {
            h.Face = f->Index;
            h.Point = ray.GetPoint(static_cast<float>(t));
        }
        return h;
    }
    // Straight down onto the part from above the point (x, y).
    static THit Down(TModuleOptionMeshContainerEntry& Part, float X, float Y)
    {
        return Cast(Part, {X, Y, 100}, {0, 0, -1});
    }
    // The counterpart of Down for undersides. The ray starts at z = -100, so a part has to lie
    // above that height to be met.
    static THit Up(TModuleOptionMeshContainerEntry& Part, float X, float Y)
    {
        return Cast(Part, {X, Y, -100}, {0, 0, 1});
    }

    // The assertion leaves only this function: a missed part marks the test as failed and adds no
    // pick, but the calling test runs on.
    void Click(TModuleOptionMeshContainerEntry& Part, const THit& H)
    {
        ASSERT_GE(H.Face, 0);
        Handler.AddMeshPick(Part, H.Face, Markings, H.Point);
    }

    // nullptr while there are no markings, so the tests check the count before they use the
    // result.
    TMeshMarking* Last() { return Markings.Count() > 0 ? Markings.GetMarking(Markings.Count() - 1) : nullptr; }

    TMillimetres FMm;
    scadtest::TOpenSCADFolder FParts;
    std::vector<std::unique_ptr<TModuleOptionMeshContainer>> FContainers;
    // Members are destroyed in reverse order: the markings and the handler go before the
    // containers whose parts they worked on.
    TMessungHandler Handler;
    TMeshMarkingHandler Markings;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and Var must be
// declared in the test's own scope. The variable arguments are needed because the preprocessor
// splits an offset such as {100, 0, 0} at its commas.
#define PLACE_OR_SKIP(Var, ...)                                                                                        \
    TModuleOptionMeshContainerEntry* Var = Place(__VA_ARGS__);                                                         \
    if (Var == nullptr)                                                                                                \
        GTEST_SKIP() << "openscad is not installed";

// OpenSCAD places an uncentred cube with one corner at the origin, so its corners have coordinates
// 0 and 10.
const char* Cube = "cube(10);";

// The result is in the part's frame: for the cube moved by 100 in x the first test expects x = 0
// and not 100.
TVector3f AnchorPosition(TMeshMarking& M, int32_t I)
{
    TVector3f p;
    M.GetAnchor(I)->GetPosition(p);
    return p;
}

} // namespace

TEST_F(StepMachine, CornerModeSnapsAMidEdgeClickToTheNearerEnd)
{
    PLACE_OR_SKIP(cube, "cube", Cube, {100, 0, 0});
    // The defaults matter: several tests below click without choosing a mode first.
    EXPECT_EQ(Handler.PointMode, mmCorner);
    EXPECT_EQ(Handler.MeasureMode, mmPointPoint);
    // Near the middle of the top face's edge y = 0, a little toward x = 0.
    const THit top = Down(*cube, 104.6f, 0.4f);
    // In the part the hit is at x = 4.6, which is 4.6 from one end of the edge and 5.4 from the
    // other, so the corner at x = 0 wins.
    Handler.UpdateHover(*cube, top.Face, top.Point);
    EXPECT_TRUE(Handler.HoverValid);
    EXPECT_VEC_NEAR(Handler.HoverPoint, (TVector3f{100, 0, 10}), 1e-4);
    Click(*cube, top);
    ASSERT_EQ(Handler.GetStepCount(), 1);
    auto* step = dynamic_cast<TMeasureStep_MeshPoint*>(Handler.GetStep(0));
    ASSERT_NE(step, nullptr);
    // Kept in the part's own frame, with the face normal.
    EXPECT_VEC_NEAR(step->Position, (TVector3f{0, 0, 10}), 1e-4);
    EXPECT_VEC_NEAR(step->Direction, (TVector3f{0, 0, 1}), 1e-4);
    EXPECT_TRUE(step->PartUUID.IsEqual(cube->GetPartUUID()));
    // One committed pick waits on display until the second point completes the distance.
    ASSERT_EQ(Handler.PointBuffer->PointCount(), 1);

    Click(*cube, Up(*cube, 103.7f, 9.6f)); // bottom face near the edge y = 10
    // Completing the marking empties the steps, so the next click starts a new measurement.
    EXPECT_EQ(Handler.GetStepCount(), 0);
    ASSERT_EQ(Markings.Count(), 1);
    TMeshMarking* m = Last();
    EXPECT_EQ(m->GetMarkingType(), mtPointPoint);
    EXPECT_VEC_NEAR(AnchorPosition(*m, 1), (TVector3f{0, 10, 0}), 1e-4);
    // From (0, 0, 10) to (0, 10, 0) is sqrt(100 + 100) = 14.14.
    EXPECT_EQ(m->GetValueText(), "14.14 mm");
    // The tolerance defaults were taken from the value.
    EXPECT_NEAR(m->SpecifiedValue, std::sqrt(200.0f), 1e-3);
    EXPECT_EQ(Handler.PointBuffer->PointCount(), 0);
}

TEST_F(StepMachine, CornerPointsOnOneEdgeGiveTheCubeSide)
{
    PLACE_OR_SKIP(cube, "cube", Cube);
    Click(*cube, Down(*cube, 4.6f, 0.4f)); // → (0, 0, 10)
    Click(*cube, Up(*cube, 0.3f, 4.4f));   // edge x = 0 of the bottom → (0, 0, 0)
    ASSERT_EQ(Markings.Count(), 1);
    // The two snapped corners lie on the same vertical edge, from z = 10 down to z = 0.
    EXPECT_EQ(Last()->GetValueText(), "10.00 mm");
}

TEST_F(StepMachine, ParallelEdgesGiveALineLineDistanceAndAThirdClickStartsAnew)
{
    PLACE_OR_SKIP(cube, "cube", Cube, {0, 50, 0});
    Handler.SetMeasureMode(mmEdgeEdge);
    // ExpectedItem is read after both calls, the mode change and the reset; the tests that switch
    // modes follow the same order.
    Handler.ResetSteps();
    EXPECT_EQ(Handler.ExpectedItem, emEdge);
    const THit top = Down(*cube, 5, 50.3f);
    Handler.UpdateHover(*cube, top.Face, top.Point);
    ASSERT_TRUE(Handler.HoverValid);
    ASSERT_EQ(Handler.HoverBuffer->PointCount(), 2); // the snapped edge, in the world
    TVector3f a, b;
    Handler.HoverBuffer->GetPoint(0, a);
    Handler.HoverBuffer->GetPoint(1, b);
    EXPECT_NEAR(a.y, 50, 1e-4);
    EXPECT_NEAR(b.y, 50, 1e-4);
    // The absolute difference leaves open which end of the edge comes first.
    EXPECT_NEAR(std::fabs(a.x - b.x), 10, 1e-4);
    Click(*cube, top);
    EXPECT_EQ(Handler.ExpectedItem, emEdge);
    // The clicked edge is now held as a committed pick, with its two end points.
    EXPECT_EQ(Handler.PickBuffer->PointCount(), 2);
    Click(*cube, Up(*cube, 5, 50.3f));
    ASSERT_EQ(Markings.Count(), 1);
    EXPECT_EQ(Last()->GetMarkingType(), mtEdgeEdge);
    // The edges run parallel along x at y = 50, one at z = 10 and one at z = 0.
    EXPECT_EQ(Last()->GetValueText(), "10.00 mm");
    Click(*cube, Down(*cube, 5, 59.7f));
    // The finished pair was cleared, so this click counts as step one and the existing marking is
    // not touched.
    EXPECT_EQ(Handler.GetStepCount(), 1);
    EXPECT_EQ(Markings.Count(), 1);
}

TEST_F(StepMachine, FacePointOutlinesThePlanarPatch)
{
    PLACE_OR_SKIP(cube, "cube", Cube, {0, 0, 20});
    Handler.SetMeasureMode(mmFacePoint);
    Handler.ResetSteps();
    const THit top = Down(*cube, 5, 5);
    Handler.UpdateHover(*cube, top.Face, top.Point);
    EXPECT_TRUE(Handler.HoverValid);
    // Four sides with two ends each. A diagonal between triangles inside the square would add more
    // points, so eight means the patch is outlined as a whole.
    EXPECT_EQ(Handler.HoverBuffer->PointCount(), 8); // the four sides of the square
    Click(*cube, top);
    EXPECT_EQ(Handler.PickBuffer->PointCount(), 8);
    for (int32_t i = 0; i < 8; ++i) {
        TVector3f p;
        Handler.PickBuffer->GetPoint(i, p);
        EXPECT_NEAR(p.z, 30, 1e-4); // carried to the world
    }
    std::string caption, description;
    // One face is committed by now, so the text asks for the second item of the mode.
    Handler.GetStatusTexts(caption, description);
    EXPECT_EQ(description, "Please click on the point");
    Click(*cube, Up(*cube, 9.6f, 6.2f)); // → (10, 10, 20)
    ASSERT_EQ(Markings.Count(), 1);
    EXPECT_EQ(Last()->GetMarkingType(), mtPointFace);
    // The point snaps to the bottom corner at z = 20 and the face lies at z = 30.
    EXPECT_EQ(Last()->GetValueText(), "10.00 mm");
}

TEST_F(StepMachine, CylinderRimArcGivesItsDiameter)
{
    PLACE_OR_SKIP(cyl, "cylinder", "cylinder(r = 5, h = 4, $fn = 128);", {7, 0, 0});
    Handler.SetMeasureMode(mmCircleArc);
    Handler.ResetSteps();
    EXPECT_EQ(Handler.ExpectedItem, emCircle);
    // In the part this is (4.8, 0.2), on the top face just inside the rim of radius 5.
    const THit top = Down(*cyl, 7 + 4.8f, 0.2f);
    Handler.UpdateHover(*cyl, top.Face, top.Point);
    EXPECT_TRUE(Handler.HoverValid);
    // An arc needs a single pick, so the preview is complete while hovering, before any click.
    EXPECT_TRUE(Handler.Preview->Valid);
    Click(*cyl, top);
    ASSERT_EQ(Markings.Count(), 1);
    auto* c = dynamic_cast<TMeshMarking_CircleRadius*>(Last());
    ASSERT_NE(c, nullptr);
    // The rim nodes lie on the circle; the chord error stays far below the
    // shown digits.
    EXPECT_NEAR(c->Radius, 5.0f, 5 * (1 - std::cos(M_PI / 128)) + 1e-4);
    // The radius tolerance above is about 0.0016, or 0.0032 on the diameter. That stays under the
    // 0.005 at which the second decimal would change.
    EXPECT_EQ(c->GetValueText(), "Ø10.00 mm");
    // The world centre is at x = 7; the marking stores it without the offset.
    EXPECT_NEAR(c->Centre.x, 0.0f, 1e-3); // part frame
    EXPECT_EQ(Handler.GetStepCount(), 0);
    EXPECT_EQ(Handler.ExpectedItem, emCircle);
}

TEST_F(StepMachine, AFaceWhoseOutlineIsNoCircleTakesNoStep)
{
    // An L: of its six corners only the three the circle is made of lie on
    // it.
    PLACE_OR_SKIP(l, "ell", "linear_extrude(height = 3) polygon([[0,0],[10,0],[10,2],[2,2],[2,10],[0,10]]);");
    Handler.SetMeasureMode(mmCircleArc);
    Handler.ResetSteps();
    // This point lies in the upright leg of the L, which spans x from 0 to 2.
    const THit top = Down(*l, 1, 5);
    Handler.UpdateHover(*l, top.Face, top.Point);
    EXPECT_FALSE(Handler.HoverValid);
    // A click where the hover was refused must be refused as well, without leaving a half-finished
    // step behind.
    Click(*l, top);
    EXPECT_EQ(Handler.GetStepCount(), 0);
    EXPECT_EQ(Markings.Count(), 0);

    // An open sheet: its border is no rim, the walk holds two nodes.
    PLACE_OR_SKIP(sheet, "sheet", "polyhedron([[0,0,0],[10,0,0],[10,10,0],[0,10,0]], [[0,1,2,3]]);", {0, 40, 0});
    // The sheet is moved by 40 in y, so this is (9.5, 5) in the part, close to its edge x = 10.
    const THit s = Down(*sheet, 9.5f, 45);
    Handler.UpdateHover(*sheet, s.Face, s.Point);
    EXPECT_FALSE(Handler.HoverValid);
    Click(*sheet, s);
    EXPECT_EQ(Handler.GetStepCount(), 0);
    EXPECT_EQ(Markings.Count(), 0);
}

TEST_F(StepMachine, ThreePointCircleAndFourPointSphere)
{
    PLACE_OR_SKIP(cyl, "cylinder", "cylinder(r = 5, h = 4, $fn = 128);");
    Handler.SetMeasureMode(mmCircleRadius);
    Handler.ResetSteps();
    // Three angles spread round the rim. At radius 4.9 the rays still meet the top face, and
    // corner mode then moves the points out to rim nodes at radius 5.
    for (float a : {0.1f, 2.2f, 4.3f})
        Click(*cyl, Down(*cyl, 4.9f * std::cos(a), 4.9f * std::sin(a))); // corner → rim node
    ASSERT_EQ(Markings.Count(), 1);
    EXPECT_EQ(Last()->GetMarkingType(), mtCircleRadius);
    EXPECT_EQ(Last()->GetValueText(), "Ø10.00 mm");

    PLACE_OR_SKIP(sphere, "sphere", "sphere(r = 10, $fn = 64);", {0, 0, 50});
    // Exact mode keeps the hit points on the facets, which is why the checks below allow for the
    // facets lying inside the true sphere.
    Handler.SetPointMode(mmExact);
    Handler.SetMeasureMode(mmSphere);
    Handler.ResetSteps();
    const TVector3f centre{0, 0, 50};
    // The first three directions are the axes; the fourth points to the far side of the plane
    // through them. Four points in one plane would not fix a sphere.
    for (TVector3f d : {TVector3f{1, 0, 0}, TVector3f{0, 1, 0}, TVector3f{0, 0, 1}, TVector3f{-0.6f, -0.3f, -0.74f}}) {
        const float l = MkLength(d);
        d = MkScale(d, 1 / l);
        // The ray starts 30 from the centre, well outside the radius of 10, and runs straight back
        // at it.
        Click(*sphere, Cast(*sphere, MkAdd(centre, MkScale(d, 30)), MkScale(d, -1)));
    }
    ASSERT_EQ(Markings.Count(), 2);
    auto* s = dynamic_cast<TMeshMarking_Sphere*>(Last());
    ASSERT_NE(s, nullptr);
    // Facets lie inside the sphere by at most the sagitta of two 64-gons.
    const float sag = 10 * (1 - std::cos(M_PI / 64) * std::cos(M_PI / 32));
    // The tolerance works out at about 0.06.
    EXPECT_NEAR(s->Radius, 10.0f, sag);
    // The sphere sits at z = 50 in the world, but its centre is kept in the part's frame.
    EXPECT_VEC_NEAR(s->Centre, (TVector3f{0, 0, 0}), 0.1f);
}

TEST_F(StepMachine, CornerAngleAndEdgeAngleAreRight)
{
    PLACE_OR_SKIP(cube, "cube", Cube);
    Handler.SetMeasureMode(mmAngle);
    Handler.ResetSteps();
    Click(*cube, Up(*cube, 9.7f, 0.2f)); // arm 1 → (10, 0, 0)
    Click(*cube, Up(*cube, 0.2f, 0.3f)); // apex → (0, 0, 0)
    Click(*cube, Up(*cube, 0.3f, 9.6f)); // arm 2 → (0, 10, 0)
    ASSERT_EQ(Markings.Count(), 1);
    EXPECT_EQ(Last()->GetMarkingType(), mtAngle);
    // The second click is the apex: the arms from (0, 0, 0) to (10, 0, 0) and (0, 10, 0) enclose
    // 90 degrees. Had the first click been taken as the apex, the result would be 45.
    EXPECT_EQ(Last()->GetValueText(), "90.00 °");

    Handler.SetMeasureMode(mmEdgeEdgeAngle);
    // The finished corner angle stays in Markings, so the edge angle below becomes the second
    // entry.
    Handler.ResetSteps();
    Click(*cube, Down(*cube, 5, 0.3f)); // edge y = 0
    Click(*cube, Down(*cube, 0.3f, 5)); // edge x = 0
    ASSERT_EQ(Markings.Count(), 2);
    EXPECT_EQ(Last()->GetMarkingType(), mtAngleEdgeEdge);
    EXPECT_EQ(Last()->GetValueText(), "90.00 °");
}

TEST_F(StepMachine, WallThicknessOfABoxAndNoneOnAnOpenSheet)
{
    PLACE_OR_SKIP(box, "box", "difference() { cube(20, center = true); cube(16, center = true); }", {0, 0, 5});
    Handler.SetMeasureMode(mmWandstaerke);
    Handler.ResetSteps();
    EXPECT_EQ(Handler.ExpectedItem, emFace);
    // The ray meets the outer face x = 10. The cavity behind it begins at x = 8, since 20 and 16
    // are both centred, which leaves a wall of (20 - 16) / 2 = 2.
    const THit outer = Cast(*box, {50, 0.3f, 5.7f}, {-1, 0, 0});
    Handler.UpdateHover(*box, outer.Face, outer.Point);
    EXPECT_TRUE(Handler.HoverValid);
    Click(*box, outer);
    ASSERT_EQ(Markings.Count(), 1);
    auto* t = dynamic_cast<TMeshMarking_WallThickness*>(Last());
    ASSERT_NE(t, nullptr);
    TVector3f lp, ld;
    bool leader;
    std::string text;
    // The text is taken from the label, where the value carries the prefix t=.
    t->GetLabelInfo(lp, ld, leader, text);
    EXPECT_EQ(text, "t=2.00 mm");
    EXPECT_EQ(Handler.GetStepCount(), 0);

    // A sheet has no opposite wall: nothing to measure, nothing shown.
    PLACE_OR_SKIP(sheet, "sheet", "polyhedron([[0,0,0],[10,0,0],[10,10,0],[0,10,0]], [[0,1,2,3]]);");
    // The sheet overlaps the box in the world, but a cast looks only at the part it is given.
    const THit s = Down(*sheet, 5, 5);
    // Makes sure the ray met the sheet, so the refused hover below comes from the missing wall and
    // not from a miss.
    ASSERT_GE(s.Face, 0);
    Handler.UpdateHover(*sheet, s.Face, s.Point);
    EXPECT_FALSE(Handler.HoverValid);
    EXPECT_FALSE(Handler.Preview->Valid);
    EXPECT_EQ(Handler.HoverBuffer->PointCount(), 0);
    Click(*sheet, s);
    // Still the one marking from the box.
    EXPECT_EQ(Markings.Count(), 1);
    EXPECT_EQ(Handler.GetStepCount(), 0);
}

TEST_F(StepMachine, SlicePointModesNeedAShownSliceAndSnapToItsCorners)
{
    PLACE_OR_SKIP(cube, "cube", Cube, {30, 0, 0});
    const THit side = Cast(*cube, {80, 3, 5.2f}, {-1, 0, 0}); // face x = 10
    // Without a slice neither mode has anything to snap to: the hover stays invalid and the click
    // adds no step. The loop leaves mmSliceCorner set for the part below.
    for (TPointMeasureMode mode : {mmSliceExact, mmSliceCorner}) {
        Handler.SetPointMode(mode);
        Handler.UpdateHover(*cube, side.Face, side.Point);
        EXPECT_FALSE(Handler.HoverValid);
        Click(*cube, side);
        EXPECT_EQ(Handler.GetStepCount(), 0);
    }
    TQGM_CullingOptions cut;
    // Puts the record into a defined state before single fields are changed.
    ResetCullingOptions(cut);
    cut.Z.ShowSlices = true;
    cut.Z.Value = 5;
    // The container passed here is the cube's, the last one placed; the slice at z = 5 is cut from
    // it.
    Handler.SetCulling(cut, *FContainers.back());
    ASSERT_NE(Handler.Intersections, nullptr);
    Click(*cube, side);
    ASSERT_EQ(Handler.GetStepCount(), 1);
    TVector3f p;
    Handler.PointBuffer->GetPoint(0, p);
    // The click was at (40, 3, 5.2). Of the slice corners on that face, (40, 0, 5) is 3 away in y
    // and (40, 10, 5) is 7 away.
    EXPECT_VEC_NEAR(p, (TVector3f{40, 0, 5}), 1e-4);
    auto* step = dynamic_cast<TMeasureStep_MeshPoint*>(Handler.GetStep(0));
    ASSERT_NE(step, nullptr);
    EXPECT_VEC_NEAR(step->Position, (TVector3f{10, 0, 5}), 1e-4);

    Handler.SetPointMode(mmSliceExact);
    Handler.UpdateHover(*cube, side.Face, side.Point);
    EXPECT_TRUE(Handler.HoverValid);
    // Exact mode keeps y = 3 and moves the point only onto the slice, from z = 5.2 to 5.
    EXPECT_VEC_NEAR(Handler.HoverPoint, (TVector3f{40, 3, 5}), 1e-4);
    // Slices gone with a culling record that shows none.
    ResetCullingOptions(cut);
    Handler.SetCulling(cut, *FContainers.back());
    EXPECT_EQ(Handler.Intersections, nullptr);
}

TEST_F(StepMachine, AReusedAnchorDeletedBeforeCompletionIsAnInvalidPoint)
{
    PLACE_OR_SKIP(cube, "cube", Cube);
    Click(*cube, Down(*cube, 4.6f, 0.4f));
    Click(*cube, Up(*cube, 0.3f, 4.4f));
    ASSERT_EQ(Markings.Count(), 1);
    // The handler is given the ID and an anchor name, not a pointer, so a pending step can outlive
    // the marking it refers to.
    const int32_t id = Last()->ID;
    // Reusing the first marking's end works while it is there.
    Handler.AddAnchorStep(id, atPoint2, Markings, {0, 0, 0});
    Click(*cube, Down(*cube, 9.6f, 9.7f)); // → (10, 10, 10)
    ASSERT_EQ(Markings.Count(), 2);
    // Point 2 of the first marking is (0, 0, 0); to (10, 10, 10) it is sqrt(300) = 17.32.
    EXPECT_EQ(Last()->GetValueText(), "17.32 mm");
    EXPECT_TRUE(Last()->DependsOn(Markings.GetMarking(0)));

    Handler.AddAnchorStep(id, atPoint1, Markings, {0, 0, 10});
    Markings.DeleteMarking(0); // and the one built on it
    // The second marking was built on an anchor of the first and is deleted along with it.
    ASSERT_EQ(Markings.Count(), 0);
    try {
        // The pending step now names a marking that no longer exists. This shows only when the
        // second point completes the pair, so the exception comes out of this click.
        Click(*cube, Down(*cube, 9.6f, 9.7f));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid Measure Point");
    }
    // The steps are cleared even though completion threw, so the handler can take a new
    // measurement.
    EXPECT_EQ(Handler.GetStepCount(), 0);
    EXPECT_EQ(Markings.Count(), 0);
}

TEST_F(StepMachine, NotesFromTextFromTheEditorOrOnAnAnchor)
{
    PLACE_OR_SKIP(cube, "cube", Cube);
    Handler.SetMeasureMode(mmAnnotation);
    Handler.ResetSteps();
    const THit top = Down(*cube, 4.6f, 0.4f);
    // Text is supplied, so the note is placed directly and no editor is needed.
    Handler.AddAnnotationOnMesh(*cube, top.Face, Markings, {"first", "second"}, top.Point);
    ASSERT_EQ(Markings.Count(), 1);
    EXPECT_EQ(Last()->GetMarkingType(), mtAnnotation);
    EXPECT_EQ(Last()->Annotations, (std::vector<std::string>{"first", "second"}));
    // The hit at (4.6, 0.4) went through the same corner snapping as a measuring click.
    EXPECT_VEC_NEAR(AnchorPosition(*Last(), 0), (TVector3f{0, 0, 10}), 1e-4);

    // Without text the editor is asked: Cancel places nothing, OK places the
    // note with what was chosen.
    int32_t asked = 0;
    // Returning false stands for Cancel. The counter shows that the editor was really asked.
    SetAnnotationEditHook([&](TMeshMarking_Annotation&) { ++asked; return false; });
    Handler.AddAnnotationOnMesh(*cube, top.Face, Markings, {}, top.Point);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Markings.Count(), 1);
    // The hook changes the note in place before it returns true, and those changes have to arrive
    // in the stored marking.
    SetAnnotationEditHook([&](TMeshMarking_Annotation& A) {
        ++asked;
        A.Annotations = {"chosen"};
        A.TextColor = 0x0000FF;
        return true;
    });
    Handler.AddAnnotationOnMesh(*cube, top.Face, Markings, {}, top.Point);
    ASSERT_EQ(Markings.Count(), 2);
    EXPECT_EQ(Last()->Annotations, std::vector<std::string>{"chosen"});
    EXPECT_EQ(Last()->TextColor, 0x0000FF);

    // A click on an anchor of an existing marking attaches the note there.
    const int32_t id = Markings.GetMarking(0)->ID;
    Handler.AddAnchorStep(id, atPoint1, Markings, {0, 0, 10});
    // One call is enough, since a note needs a single point. The third question comes from the OK
    // hook, which is still installed.
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(Markings.Count(), 3);
    EXPECT_EQ(Last()->GetMarkingType(), mtAnnotation);
    EXPECT_TRUE(Last()->DependsOn(Markings.GetMarking(0)));
    EXPECT_EQ(Handler.GetStepCount(), 0);
}

TEST_F(StepMachine, EventsOfStepsAndMarkings)
{
    PLACE_OR_SKIP(cube, "cube", Cube);
    TModuleEventHandler events;
    int32_t status = 0, updates = 0;
    // The counters stand in for the status bar and the list of measurements, so the test can tell
    // how often each event is raised.
    events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("updatestatusbar", [&] { ++status; }), "test");
    events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("messung_updatemessungen", [&] { ++updates; }), "test");
    Handler.Events = &events;
    Handler.SetMeasureMode(mmPointPoint);
    Handler.SetPointMode(mmCorner);
    // One event per setter, although both values are already the defaults.
    EXPECT_EQ(status, 2);
    Click(*cube, Down(*cube, 4.6f, 0.4f));
    EXPECT_EQ(status, 3);
    // A step that leaves the measurement unfinished changes the status text but no marking.
    EXPECT_EQ(updates, 0);
    Click(*cube, Up(*cube, 0.3f, 4.4f));
    EXPECT_EQ(status, 4);
    // The completing click raises both events, each once.
    EXPECT_EQ(updates, 1);
}

TEST(StepMachineTexts, StatusTextsForEveryModeAndStepCount)
{
    TMillimetres mm;
    // Steps is the number of picks already made; the texts are those for the pick that comes next.
    struct TCase {
        TMeasureMode Mode;
        int32_t Steps;
        const char* Caption;
        const char* Description;
    };
    // "unset" means the handler left the description alone, as with mmFacePoint after two steps,
    // when nothing is left to ask for. An empty text means it was cleared, as in the rows with the
    // plain caption "Measuring".
    const TCase cases[] = {
        {mmPointPoint, 0, "Measure distance", "Please click on the first point"},
        {mmPointPoint, 1, "Measure distance", "Please click on the second point"},
        {mmFacePoint, 0, "Distance surface-point", "Please click on the surface"},
        {mmFacePoint, 1, "Distance surface-point", "Please click on the point"},
        {mmFacePoint, 2, "Distance surface-point", "unset"},
        {mmCircleRadius, 0, "Measure radius", "Please click on the 1. circle point"},
        {mmCircleRadius, 2, "Measure radius", "Please click on the 3. circle point"},
        {mmCircleArc, 0, "Measure radius", "Please click on the circle"},
        {mmAngle, 0, "Measure angle", "Please click on the first arm"},
        {mmAngle, 1, "Measure angle", "Please click on the apex"},
        {mmAngle, 2, "Measure angle", "Please click on the second arm"},
        {mmAngle, 3, "Measure angle", "unset"},
        {mmWandstaerke, 0, "Measure wall-thickness", "Please click on the desired point"},
        {mmPointEdge, 0, "Distance point-line", "Please click on the point"},
        {mmPointEdge, 1, "Distance point-line", "Please click on the line"},
        {mmEdgePoint, 0, "Distance line-point", "Please click on the line"},
        {mmEdgePoint, 1, "Distance line-point", "Please click on the point"},
        {mmEdgeEdge, 0, "Distance line-line", "Please click on the first line"},
        {mmEdgeEdge, 1, "Distance line-line", "Please click on the second line"},
        {mmFaceEdge, 0, "Measuring", ""},
        {mmSphere, 0, "Measure sphere", "Please click on the 1. sphere point"},
        {mmSphere, 3, "Measure sphere", "Please click on the 4. sphere point"},
        {mmCylinder, 1, "Measuring", ""},
        {mmEdgeEdgeAngle, 0, "Measure angle", "Please click on the first line"},
        {mmEdgeEdgeAngle, 1, "Measure angle", "Please click on the second line"},
        {mmPlanePlaneAngle, 0, "Measuring", ""},
        {mmEdgePlaneAngle, 0, "Measuring", ""},
        {mmAnnotation, 0, "Add note", "Please select an anchor point..."},
    };
    for (const TCase& c : cases) {
        TMessungHandler h;
        h.MeasureMode = c.Mode;
        // Only the number of steps counts here. The anchor steps name marking 1, which does not
        // exist, and it is never looked up.
        for (int32_t i = 0; i < c.Steps; ++i)
            h.Steps.push_back(std::make_unique<TMeasureStep_Anchor>(1, atPoint1));
        // The starting value makes an untouched description distinguishable from an emptied one.
        std::string caption, description = "unset";
        h.GetStatusTexts(caption, description);
        EXPECT_EQ(caption, c.Caption) << int(c.Mode) << " " << c.Steps;
        EXPECT_EQ(description, c.Description) << int(c.Mode) << " " << c.Steps;
    }
}

TEST(StepMachineTexts, ModesStartWithTheirFirstItem)
{
    TMessungHandler h;
    // Holds for a new handler before any mode has been set.
    EXPECT_EQ(h.ExpectedItem, emPoint);
    // The modes whose status caption is just "Measuring" are left out of this table.
    const std::pair<TMeasureMode, TExpectedMeasureItem> cases[] = {
        {mmPointPoint, emPoint}, {mmFacePoint, emFace},  {mmCircleRadius, emPoint}, {mmCircleArc, emCircle},
        {mmAngle, emPoint},      {mmWandstaerke, emFace}, {mmPointEdge, emPoint},   {mmEdgePoint, emEdge},
        {mmEdgeEdge, emEdge},    {mmSphere, emPoint},    {mmEdgeEdgeAngle, emEdge}, {mmAnnotation, emPoint}};
    // The same handler runs through all rows, so a row also shows that the item of the mode before
    // it is replaced.
    for (const auto& [mode, item] : cases) {
        h.SetMeasureMode(mode);
        h.ResetSteps();
        EXPECT_EQ(h.ExpectedItem, item) << int(mode);
        // The preview must follow the handler's mode, since its mode decides how hover points are
        // sorted into slots.
        EXPECT_EQ(h.Preview->MeasureMode, mode);
    }
}

TEST(StepMachineDrawing, HoverInYellowThenCommittedPicksInBlue)
{
    TMillimetres mm;
    TMessungHandler h;
    h.SetMeasureMode(mmEdgeEdge);
    h.ResetSteps();
    // The state is filled in by hand, so the drawing can be tested without a part or openscad.
    h.HoverValid = true;
    h.HoverBuffer->AddLine({0, 0, 0}, {1, 0, 0});
    h.PickBuffer->AddLine({0, 1, 0}, {1, 1, 0});
    h.PointBuffer->AddVector({2, 2, 2});
    TOpenGLRecorder rec;
    h.Render();
    // Boils the record down to the order of colours, primitives and point sizes. Any colour other
    // than (1, 1, 0) is noted as blue, and any size other than 6 as size1.
    std::vector<std::string> seen;
    for (const TGLRecordedCall& c : rec.Calls) {
        if (c.Name == "glColor3f")
            seen.push_back(c.Args[0] == 1 && c.Args[1] == 1 && c.Args[2] == 0 ? "yellow" : "blue");
        else if (c.Name == "glBegin")
            seen.push_back(c.Args[0] == GL_LINES ? "lines" : (c.Args[0] == GL_POINTS ? "points" : "other"));
        else if (c.Name == "glPointSize")
            seen.push_back(c.Args[0] == 6 ? "size6" : "size1");
    }
    // The preview draws nothing before its last pick.
    EXPECT_EQ(seen, (std::vector<std::string>{"size6", "yellow", "lines", "points", "blue", "lines", "points", "size1"}));

    // A hover that did not snap shows nothing of its own.
    h.HoverValid = false;
    TOpenGLRecorder again;
    h.Render();
    // Two line batches were drawn before; the one left is the committed pick, which does not
    // depend on the hover.
    EXPECT_EQ(PrimsOf(Prims(again), GL_LINES).size(), 1u);
}
