/*
 * Exercises the mesh repair module from the outside, as a user would: parts are built from a few
 * STL facets, a repair is opened on them through events, and then mouse, keys, menus, tree entry
 * and dialogs are driven. Each test reads the outcome from the repair object's face and selection
 * counts, from the scene, from the recorded messages and from how often an event was fired. The
 * fixture sets up the module under the default module and offers the helpers that put a part into
 * the repair. Undo steps, settings and the mesh tree are global, so the tests compare with values
 * taken beforehand and put back the settings they change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "foundation/containers/Unit_CrashLogger.h"
#include "mesh/repair/module/Unit_MeshRepairIcons.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QMS_Resources.h"

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/repair/Unit_ModuleOption_MeshRepair.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/repair/module/Unit_GUISettingHandler_MeshRepair.h"
#include "mesh/repair/module/Unit_QuarVixTreeOptionEntry_MeshRepair.h"
#include "mesh/repair/module/Unit_RepairActionList.h"
#include "modules/system/Unit_QMS_DragDrop.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "mesh/repair/module/qt/Unit_QuarVixModule_MeshRepair.h"
#include "mesh/repair/module/qt/form_Autorepair.h"
#include "render/Unit_OpenGLRecorder.h"
#include "tests/mesh/model/MeshTestUtil.h"
#include "tests/modules/default/qt/DefaultModuleTestBase.h"

namespace {

// A box [0, 10]^3 without its last triangle, or any facets, as a part.
std::vector<TSTLFacetRecord> BoxFacets(bool Open)
{
    // The full cube has 12 triangles; dropping one leaves 11 and a hole with three border edges.
    // Many expected counts below rest on these two numbers, and 12 after a repair means the hole
    // was filled.
    auto f = meshtest::FacetsOf(meshtest::CubeCorners({0, 0, 0}, 10.0f), meshtest::CubeTriangles());
    if (Open)
        f.pop_back();
    return f;
}

// A flat strip of Quads squares (2 Quads + 2 border edges) and, when asked,
// one lone triangle beside it (3 more).
std::vector<TSTLFacetRecord> StripFacets(int Quads, bool LoneTriangle)
{
    std::vector<TSTLFacetRecord> f;
    // Each square is split by the diagonal from (x, 0) to (x + 1, 1), and neighbours share their
    // upright edge. Only the lower and upper sides and the two ends stay on the border: 499
    // squares give 499 + 499 + 2 = 1000 border edges.
    for (int i = 0; i < Quads; ++i) {
        const float x = static_cast<float>(i);
        f.push_back(meshtest::Facet({x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}));
        f.push_back(meshtest::Facet({x, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}));
    }
    // At y = 5 the triangle shares no corner with the strip, so all three of its edges are border
    // edges. This is what makes an odd border count possible.
    if (LoneTriangle)
        f.push_back(meshtest::Facet({0, 5, 0}, {1, 5, 0}, {0, 6, 0}));
    return f;
}

// Fixture that holds one repair module beside the default module of the base class. A test
// normally calls AddPart, then OpenRepair, and from there works on Object(), which is asked anew
// each time because a repair step can replace what it holds.
class MeshRepairModule : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        // The factory has to be registered before FindFactory looks it up below, since the result
        // is used without a null check.
        RegisterMeshRepairModuleFactory();
        TDefaultModuleTest::SetUp();
        Repair = static_cast<TQuarVixModule_MeshRepair*>(
            TModuleFactoryRegistrator::FindFactory("meshrepair")->CreateModule(*Handler));
        // The fixed 800 x 600 window puts its centre at (400, 300). The pixel positions in the
        // click tests depend on this size.
        Repair->ViewPort->SetViewport(0, 0, 800, 600);
        Repair->ViewPort->SetZoom(40.0f);
        Count("meshrepair_showrepair");
        Count("meshrepair_refreshautoupdatecheckbox");
        Count("meshrepair_updatecurrentmeshrepairstats");
        // Opening a part with many border edges can switch this global setting off, so it is kept
        // here and put back in TearDown.
        Saved = GlobalSettings()->MeshRepairStatsAutoUpdate;
    }
    void TearDown() override
    {
        // Restored first, while nothing has been torn down yet, so that a test which changed the
        // setting does not influence the next one.
        GlobalSettings()->MeshRepairStatsAutoUpdate = Saved;
        Handler.reset();
        TDefaultModuleTest::TearDown();
    }

    TQGM_MeshTreeMesh* AddPart(const std::vector<TSTLFacetRecord>& F, const std::string& Name = "part",
                               uint32_t Colour = 0x808080)
    {
        // Runs the facets through the STL import path, so that corners given separately for each
        // facet end up as shared nodes and edges. The tests on border edges need this connection
        // between triangles.
        std::unique_ptr<TQGM_VirtualMesh> mesh =
            TQGM_BasicMesh::CreateFromSTLFacets(F.data(), static_cast<int32_t>(F.size()), 1, {});
        TQGM_MeshManagerEntry* e = GlobalMeshManager->AddMesh(std::move(mesh), nullptr, true);
        return Scene()->GetRoot()->AddMesh(e, Name, Colour, true, nullptr, nullptr);
    }
    // The part becomes current, gets its repair and the module opens on it.
    TModuleOption_MeshRepair* OpenRepair(TQGM_MeshTreeMesh* Part)
    {
        // The order matters: the create event works on the current part, and the option has to be
        // current before the module is activated, because activation opens the repair of the
        // current option.
        Module->SetCurrentPart(Part->GetId());
        Events.FireNotifyEvent("meshrepair_createnew", nullptr);
        TModuleOption_MeshRepair* o = Option(Part);
        // Without an option there is no id to select. The module is still activated and the caller
        // gets null, which a test can check with ASSERT_NE.
        if (o)
            Events.FireIntValueEvent("meshrepair_setcurrentoption", o->GetId());
        Handler->ActivateModule("meshrepair");
        return o;
    }
    static TModuleOption_MeshRepair* Option(TQGM_MeshTreeMesh* Part)
    {
        // Gives null when the part has no repair option; the tests use this to see that a repair
        // was removed.
        return dynamic_cast<TModuleOption_MeshRepair*>(
            Part->GetModuleOptions().FindOptionOfClass(TModuleOption_MeshRepair::OptionClass()));
    }
    TQGM_MeshRepairObject* Object() const { return Repair->GetCurrentRepairObject(); }
    // A border edge of the working mesh.
    TMeshEdge* BorderEdge(int Skip = 0) const
    {
        // The mesh is fetched on every call, as the returned edge belongs to the current working
        // mesh only. Once that mesh is replaced, the pointer must not be followed any more.
        TQGM_Mesh_Advanced* m = Object()->GetMesh();
        for (int32_t i = 0; i < m->GetEdgeCount(); ++i) {
            TMeshEdge* e = m->GetEdge(i);
            // An edge with a face on both sides is inner, so one missing face marks the border.
            // Skip is counted down only when the first two conditions hold: BorderEdge(1) passes
            // over one border edge and returns the second.
            if (IsEdgeLive(e) && !(e->Face1 && e->Face2) && Skip-- == 0)
                return e;
        }
        return nullptr;
    }
    void Click(TMouseButton B, TShiftState S, int32_t X, int32_t Y, int32_t DX = 0, int32_t DY = 0)
    {
        Repair->MouseDown(B, S, X, Y);
        // Without an offset no move is sent, so an edge hovered by hand through SetHoveredEdge is
        // not replaced before the release. With an offset the release happens at the moved
        // position.
        if (DX || DY)
            Repair->MouseMove(S, X + DX, Y + DY);
        Repair->MouseUp(B, S, X + DX, Y + DY);
    }

    TEnglishTexts English;
    TOpenGLRecorder Recorder;
    // Set in SetUp from the module factory and used as a plain pointer; it must not be used after
    // TearDown has reset Handler.
    TQuarVixModule_MeshRepair* Repair = nullptr;
    bool Saved = true;
};

} // namespace

// The event names are looked up on the same bus that the other tests fire on, so a missing
// registration shows up here by name rather than as a later failure without a clear cause.
TEST_F(MeshRepairModule, IsAChildOfTheDefaultModuleAndAnswersItsEvents)
{
    EXPECT_EQ(Repair->ParentModule, Module);
    EXPECT_EQ(Repair->ModuleName, "meshrepair");
    for (const char* e : {"meshrepair_createnew", "meshrepair_deleterepair", "meshrepair_setcurrentoption",
                          "meshrepair_updatetoolbarenabledtools", "meshrepair_getcurrentmeshrepairobject"})
        EXPECT_NE(Events.FindEvent(e), nullptr) << e;
    EXPECT_EQ(Repair->RepairScripts->Count(), 2);
}

TEST_F(MeshRepairModule, CreatingARepairAddsOneOptionWithOneUndoStepAndAskingAgainSelectsIt)
{
    TQGM_MeshTreeMesh* part = AddPart(BoxFacets(true));
    Module->SetCurrentPart(part->GetId());
    // Taken after the part was added, so the differences below count only the steps of the repair
    // itself.
    const int32_t undo = GlobalUndoManager()->GetUndoCount();
    Events.FireNotifyEvent("meshrepair_createnew", nullptr);
    TModuleOption_MeshRepair* o = Option(part);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->GetRepairObject(), nullptr);
    EXPECT_EQ(o->GetRepairObject()->GetFaceCount(), 11);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), undo + 1);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCaption(), GetText("MENU_UNDOSTATE_MESHREPAIR_CREATEOPTION"));
    EXPECT_EQ(Times("quarvix_updateundomenu"), 1);
    // The second request must find the existing option: same pointer, still one option, and no
    // further undo step.
    Events.FireNotifyEvent("meshrepair_createnew", nullptr);
    EXPECT_EQ(Option(part), o);
    EXPECT_EQ(part->GetModuleOptions().GetOptionCount(), 1);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), undo + 1);
    // Undo takes the repair away and offers nothing to redo.
    GlobalUndoManager()->Undo();
    EXPECT_EQ(Option(part), nullptr);
    EXPECT_FALSE(GlobalUndoManager()->CanRedo());
}

TEST_F(MeshRepairModule, UndoAfterThePartWasDeletedOnlyResetsTheCurrentOption)
{
    TQGM_MeshTreeMesh* part = AddPart(BoxFacets(true));
    TQGM_MeshTreeMesh* other = AddPart(BoxFacets(false), "other");
    Module->SetCurrentPart(part->GetId());
    Events.FireNotifyEvent("meshrepair_createnew", nullptr);
    // The undo step of the repair now refers to a part that is gone from the scene. From here on
    // the test works with the other part only and no longer touches this one.
    Scene()->GetRoot()->RemoveMesh(part);
    Module->SetCurrentPart(other->GetId());
    // Undoing must neither bring the part back nor touch the part that is current now, hence one
    // mesh in the scene and no options on the other part.
    GlobalUndoManager()->Undo();
    EXPECT_EQ(Scene()->GetMeshCount(), 1);
    EXPECT_EQ(other->GetModuleOptions().GetOptionCount(), 0);
    EXPECT_EQ(Module->GetCurrentPartOption(), nullptr);
}

TEST_F(MeshRepairModule, ActivationStartsWithSelectTrianglesNoPicksAndTheIsoViewOfTheMesh)
{
    TQGM_MeshTreeMesh* a = AddPart(BoxFacets(true), "a");
    ASSERT_NE(OpenRepair(a), nullptr);
    EXPECT_EQ(Repair->ToolMode, 1);
    EXPECT_EQ(Repair->GetHoveredEdge(), nullptr);
    EXPECT_EQ(Repair->GetAnchorEdge(), nullptr);
    EXPECT_EQ(Repair->ViewPort->GetOrientation(), voIso);
    EXPECT_EQ(Cursor, 0);
    // A changed view of this part comes back after another part was shown.
    Repair->SetViewOrientation("orientation_top");
    const TOGLmatrix4f top = Repair->ViewPort->GetModelMatrix();
    const float zoom = Repair->ViewPort->GetZoom();
    TQGM_MeshTreeMesh* b = AddPart(BoxFacets(false), "b");
    Handler->ActivateModule("default");
    OpenRepair(b);
    EXPECT_EQ(Repair->ViewPort->GetOrientation(), voIso);
    Handler->ActivateModule("default");
    Module->SetCurrentPart(a->GetId());
    // The existing option is selected directly instead of going through OpenRepair, which would
    // also ask for a new repair first.
    Events.FireIntValueEvent("meshrepair_setcurrentoption", Option(a)->GetId());
    Handler->ActivateModule("meshrepair");
    EXPECT_EQ(Repair->ViewPort->GetModelMatrix(), top);
    EXPECT_FLOAT_EQ(Repair->ViewPort->GetZoom(), zoom);
}

// The limit is tested on both sides: 499 squares give exactly 1000 border edges and keep the
// setting on, while 498 squares with the lone triangle give 998 + 3 = 1001 and switch it off.
TEST_F(MeshRepairModule, MoreThanAThousandBorderEdgesSwitchTheStatisticsAutoUpdateOff)
{
    const struct {
        int Quads;
        bool Lone;
        bool On;
    } cases[] = {{499, false, true}, {498, true, false}};
    for (const auto& c : cases) {
        // Set again for each case, since the module only ever has something to switch off when the
        // setting is on.
        GlobalSettings()->MeshRepairStatsAutoUpdate = true;
        // The counter runs on through both cases, so only the difference belongs to this one. The
        // checkbox is refreshed just when the setting really changed.
        const int before = Times("meshrepair_refreshautoupdatecheckbox");
        TQGM_MeshTreeMesh* p = AddPart(StripFacets(c.Quads, c.Lone));
        OpenRepair(p);
        EXPECT_EQ(GlobalSettings()->MeshRepairStatsAutoUpdate, c.On) << c.Quads;
        EXPECT_EQ(Times("meshrepair_refreshautoupdatecheckbox") - before, c.On ? 0 : 1) << c.Quads;
        EXPECT_GT(Times("meshrepair_showrepair"), 0);
        // Leaves the repair module, so that the next case goes through a real activation again.
        Handler->ActivateModule("default");
    }
}

TEST_F(MeshRepairModule, ThePreviewShowsOneTriangleForEdgesSharingANodeAndTwoOtherwise)
{
    // The four nodes are the corners of a unit square in order. Edge a is its lower side, shared
    // is the right side and touches a in node 1, apart is the upper side and has no node in common
    // with a.
    TMeshNode n[4] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 2}, {0, 1, 0, 3}};
    TMeshEdge a{&n[0], &n[1], 0, nullptr, nullptr, 0};
    TMeshEdge shared{&n[1], &n[2], 1, nullptr, nullptr, 0};
    TMeshEdge apart{&n[2], &n[3], 2, nullptr, nullptr, 0};
    std::vector<float> t;
    TQuarVixModule_MeshRepair::BuildTrianglePreview(a, shared, t);
    // Nine floats make one triangle. Each triangle is written twice, the second time with its last
    // two corners swapped, so that the preview can be seen from both sides: 2 x 9 = 18.
    ASSERT_EQ(t.size(), 18u); // one triangle, both windings
    EXPECT_EQ(std::vector<float>(t.begin(), t.begin() + 9), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(std::vector<float>(t.begin() + 9, t.end()), (std::vector<float>{0, 0, 0, 1, 1, 0, 1, 0, 0}));
    t.clear();
    TQuarVixModule_MeshRepair::BuildTrianglePreview(a, apart, t);
    // Two triangles in both windings give 2 x 2 x 9 = 36 floats, so the second triangle starts at
    // index 18.
    ASSERT_EQ(t.size(), 36u);
    // (a0, a1, h0) then the square's other half.
    EXPECT_EQ(std::vector<float>(t.begin(), t.begin() + 9), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
    // The other half is (h1, h0, a0), here (0, 1), (1, 1), (0, 0). It shares the diagonal from a0
    // to h0 with the first triangle, and together they fill the square without overlapping.
    EXPECT_EQ(std::vector<float>(t.begin() + 18, t.begin() + 27), (std::vector<float>{0, 1, 0, 1, 1, 0, 0, 0, 0}));
}

TEST_F(MeshRepairModule, ClicksSelectTrianglesAndModifiedPressesNeverMoveTheCamera)
{
    OpenRepair(AddPart(BoxFacets(false)));
    Repair->SetViewOrientation("orientation_top");
    // Fits the box into the window, so its centre (5, 5) lies at pixel (400, 300). Points to the
    // left and right of it then fall on different sides of the diagonal.
    Repair->ViewPort->ZoomToBox({0, 0, 0}, {10, 10, 10});
    // The top face is split along x = y: (440, 300) and (360, 300) lie in
    // its two triangles. A plain click selects the clicked triangle only.
    Click(mbLeft, {}, 440, 300);
    EXPECT_EQ(Object()->GetSelectedFaceCount(), 1);
    // Shift adds; a Shift drag keeps adding and does not rotate.
    const TOGLmatrix4f before = Repair->ViewPort->GetModelMatrix();
    // Starts on the triangle that is not selected yet: the press brings the count to two, and
    // dragging back over the selected one must leave it selected.
    Repair->MouseDown(mbLeft, ssShift, 360, 300);
    Repair->MouseMove(ssShift, 365, 295);
    Repair->MouseMove(ssShift, 440, 300);
    Repair->MouseUp(mbLeft, ssShift, 440, 300);
    EXPECT_EQ(Repair->ViewPort->GetModelMatrix(), before);
    EXPECT_EQ(Object()->GetSelectedFaceCount(), 2);
    // Ctrl toggles the clicked triangle off; a Ctrl drag goes on deselecting.
    Repair->MouseDown(mbLeft, ssCtrl, 440, 300);
    EXPECT_EQ(Object()->GetSelectedFaceCount(), 1);
    Repair->MouseMove(ssCtrl, 360, 300);
    Repair->MouseUp(mbLeft, ssCtrl, 360, 300);
    EXPECT_EQ(Object()->GetSelectedFaceCount(), 0);
    EXPECT_EQ(Repair->ViewPort->GetModelMatrix(), before);
    // A plain press selects and also reaches the camera.
    Click(mbLeft, {}, 360, 300);
    EXPECT_EQ(Object()->GetSelectedFaceCount(), 1);
}

// A right press may move less than five pixels and still count as a click: with 4 the popup opens,
// with 5 it is a drag. The empty result of the second case also shows that the popup name of the
// first does not linger.
TEST_F(MeshRepairModule, AShortRightClickOpensThePopupOfWhatLiesUnderIt)
{
    OpenRepair(AddPart(BoxFacets(true)));
    Repair->SetViewOrientation("orientation_top");
    Repair->ViewPort->ZoomToBox({0, 0, 0}, {10, 10, 10});
    const struct {
        int32_t X, Y, DX;
        const char* Popup;
    } cases[] = {{400, 300, 4, "face"}, {400, 300, 5, ""}, {10, 10, 0, "background"}};
    for (const auto& c : cases) {
        Click(mbRight, {}, c.X, c.Y, c.DX, 0);
        EXPECT_EQ(Repair->LastPopup, c.Popup) << c.DX;
    }
    // With everything selected, the same point that gave the face popup now gives the selection
    // popup, so a selected triangle under the cursor takes precedence.
    Object()->SelectAll();
    Click(mbRight, {}, 400, 300);
    EXPECT_EQ(Repair->LastPopup, "selection");
}

// Ctrl divides the wheel delta by ten as a whole number, so 9 becomes 0 and the zoom stays as it
// is. Shift multiplies by three, -2 to -6, and without a modifier 120 goes through unchanged.
TEST_F(MeshRepairModule, TheWheelZoomsByATenthWithCtrlAndThreefoldWithShift)
{
    OpenRepair(AddPart(BoxFacets(false)));
    const struct {
        TShiftState Shift;
        int32_t Delta, Expected;
    } cases[] = {{ssCtrl, 9, 0}, {ssShift, -2, -6}, {{}, 120, 120}};
    for (const auto& c : cases) {
        // A second view port with the same window and zoom gets the expected delta directly. It
        // has to copy the zoom before the wheel event, because each case starts from the zoom the
        // last one left.
        TViewPort reference;
        reference.SetViewport(0, 0, 800, 600);
        reference.SetZoom(Repair->ViewPort->GetZoom());
        reference.ZoomByWheel(c.Expected);
        EXPECT_TRUE(Repair->MouseWheel(c.Shift, c.Delta, 0, 0));
        EXPECT_FLOAT_EQ(Repair->ViewPort->GetZoom(), reference.GetZoom()) << c.Delta;
    }
}

TEST_F(MeshRepairModule, DeleteRemovesAndPlusMinusGrowAndShrinkTheSelection)
{
    OpenRepair(AddPart(BoxFacets(false)));
    Repair->SetViewOrientation("orientation_top");
    Repair->ViewPort->ZoomToBox({0, 0, 0}, {10, 10, 10});
    Click(mbLeft, {}, 400, 300);
    ASSERT_EQ(Object()->GetSelectedFaceCount(), 1);
    for (int32_t key : {TQuarVixModule_MeshRepair::cKeyPlus, TQuarVixModule_MeshRepair::cKeyPadPlus}) {
        const int32_t before = Object()->GetSelectedFaceCount();
        // KeyDown takes the key by reference and sets it to 0 when it has used it, so it gets a
        // copy and not the loop variable.
        int32_t k = key;
        Repair->KeyDown(k, {});
        EXPECT_EQ(k, 0);
        // Both plus keys must grow the selection, the second starting from what the first had
        // reached. Only the direction is checked, not the number of triangles.
        EXPECT_GT(Object()->GetSelectedFaceCount(), before);
    }
    int32_t minus = TQuarVixModule_MeshRepair::cKeyMinus;
    const int32_t grown = Object()->GetSelectedFaceCount();
    Repair->KeyDown(minus, {});
    EXPECT_LT(Object()->GetSelectedFaceCount(), grown);
    // Delete keeps away from a focused text field.
    Repair->FocusIsInTextControl = [] { return true; };
    int32_t del = TQuarVixModule_MeshRepair::cKeyDelete;
    Repair->KeyDown(del, {});
    EXPECT_EQ(del, TQuarVixModule_MeshRepair::cKeyDelete);
    EXPECT_EQ(Object()->GetFaceCount(), 12);
    Repair->FocusIsInTextControl = nullptr;
    // Read before the deletion, as the expected face count is 12 minus the faces selected at that
    // moment.
    const int32_t selected = Object()->GetSelectedFaceCount();
    Repair->KeyDown(del, {});
    EXPECT_EQ(Object()->GetFaceCount(), 12 - selected);
}

// Both rows agree with 2.0e9 units of work to a minute: 3.6e11 / 2.0e9 = 180 minutes, shown as 3
// hours and 0 minutes.
TEST_F(MeshRepairModule, TheHoleComplexityMessageGivesHoursAndMinutes)
{
    const struct {
        double Estimate;
        const char* Duration;
    } cases[] = {{2.0e9, "more than 0 hour(s) and 1 minute(s)"}, {3.6e11, "more than 3 hour(s) and 0 minute(s)"}};
    for (const auto& c : cases)
        EXPECT_NE(TQuarVixModule_MeshRepair::HoleComplexityMessage(c.Estimate).find(c.Duration), std::string::npos)
            << TQuarVixModule_MeshRepair::HoleComplexityMessage(c.Estimate);
    // A small hole asks nothing.
    OpenRepair(AddPart(BoxFacets(true)));
    EXPECT_TRUE(Repair->CheckHoleComplexity(nullptr));
    EXPECT_TRUE(Messages.empty());
}

// The hovered and the anchor edge are plain pointers into the working mesh. When a repair step
// replaces that mesh, both have to be forgotten before drawing or clicking would follow them.
TEST_F(MeshRepairModule, APickIntoAReplacedMeshIsDroppedBeforeItIsDrawnOrConnected)
{
    OpenRepair(AddPart(BoxFacets(true)));
    Repair->SetToolMode(TQuarVixModule_MeshRepair::cToolAddFaces);
    TMeshEdge* e = BorderEdge();
    ASSERT_NE(e, nullptr);
    Repair->SetHoveredEdge(e);
    Repair->SetAnchorEdge(BorderEdge(1));
    ASSERT_EQ(Repair->GetHoveredEdge(), e);
    // Degenerate-face removal builds a new working mesh: the old records go.
    Object()->RemoveDegeneratedFaces(0.001f);
    Repair->RenderScene();
    Click(mbLeft, {}, 400, 300);
    EXPECT_EQ(Repair->GetHoveredEdge(), nullptr);
    EXPECT_EQ(Repair->GetAnchorEdge(), nullptr);
    // Had the click connected the two old border edges, the hole would be closed and the count
    // would be 12.
    EXPECT_EQ(Object()->GetFaceCount(), 11);
}

TEST_F(MeshRepairModule, TwoBorderEdgesOfTheHoleAreConnectedByTheAddTrianglesTool)
{
    OpenRepair(AddPart(BoxFacets(true)));
    Repair->SetToolMode(TQuarVixModule_MeshRepair::cToolAddFaces);
    Repair->SetHoveredEdge(BorderEdge(0));
    // The first click turns the hovered edge into the anchor. It is made in the window corner and
    // without a move, so the edge set by hand is the one that counts.
    Click(mbLeft, {}, 1, 1);
    ASSERT_NE(Repair->GetAnchorEdge(), nullptr);
    Repair->SetHoveredEdge(BorderEdge(1));
    const int before = Times("meshrepair_updatecurrentmeshrepairstats");
    // The second edge is connected on the press already, so no release is needed. Two of the
    // hole's three border edges share a node, so a single triangle fills it: 11 + 1 = 12.
    Repair->MouseDown(mbLeft, {}, 1, 1);
    EXPECT_EQ(Object()->GetFaceCount(), 12);
    EXPECT_EQ(Times("meshrepair_updatecurrentmeshrepairstats"), before + 1);
    // The anchor is released after connecting, so the next click begins a new pair.
    EXPECT_EQ(Repair->GetAnchorEdge(), nullptr);
}

// Cancel leaves the old part and its repair alone, No keeps the old part beside the new one, and
// Yes replaces it. The part counts 1, 2 and 1 alone would not tell Cancel from Yes, hence the
// further checks.
TEST_F(MeshRepairModule, ApplyingMakesANewSelectedPartAndYesAloneRemovesTheOldOne)
{
    const struct {
        int32_t Answer;
        int Parts;
    } cases[] = {{mrCancel, 1}, {mrNo, 2}, {mrYes, 1}};
    for (const auto& c : cases) {
        GlobalMeshTreeHandler->Clear();
        TQGM_MeshTreeMesh* old = AddPart(BoxFacets(true), "old");
        OpenRepair(old);
        // Fills the hole in the repair's mesh, so the new part has 12 faces and can be told from
        // the old one with 11.
        Object()->CloseAllHoles(nullptr);
        Answer = c.Answer;
        Messages.clear();
        Events.FireNotifyEvent("meshrepair_applyrepair", nullptr);
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0], "Remove old part?");
        ASSERT_EQ(Scene()->GetMeshCount(), c.Parts) << c.Answer;
        // After Cancel no new part exists to look at, so the remaining checks are skipped. The
        // repair option has to be still there, so the user can go on working.
        if (c.Answer == mrCancel) {
            EXPECT_NE(Option(old), nullptr);
            continue;
        }
        // The new part is the last in the scene: index 1 when the old one was kept, index 0 when
        // it was removed.
        TQGM_MeshTreeMesh* made = Scene()->GetMesh(c.Parts - 1);
        EXPECT_NE(made, old);
        EXPECT_TRUE(made->Selected);
        EXPECT_EQ(made->GetMesh()->GetFaceCount(), 12);
        EXPECT_EQ(Repair->GetCurrentRepairOption(), nullptr);
        // The option is looked up only after No. After Yes the old part has been removed, and its
        // pointer serves for nothing but the comparison above.
        if (c.Answer == mrNo) {
            EXPECT_EQ(Option(old), nullptr);
        }
        // The colours of new parts rotate with the part count: one part
        // when the new one was made.
        EXPECT_EQ(made->GetColor(), GlobalSettings()->Colors->GetColor("part_defaultcolor2")) << c.Answer;
        Handler->ActivateModule("default");
    }
}

TEST_F(MeshRepairModule, ExtractKeepsTheSelectedFacesAndIsDisabledWithoutASelection)
{
    TQGM_MeshTreeMesh* old = AddPart(BoxFacets(false), "old");
    OpenRepair(old);
    Repair->UpdateSelectionTools();
    for (const char* path : {"repair\\deleteselected", "repair\\flipselected", "meshedit\\extractaspart"}) {
        ASSERT_NE(Repair->GetMainMenuEntry(path, false), nullptr) << path;
        EXPECT_FALSE(Repair->GetMainMenuEntry(path, false)->Enabled) << path;
    }
    // Called directly in spite of the disabled menu entry: without a selection it must do nothing
    // and add no empty part.
    Repair->ExtractSelectionAsPart();
    EXPECT_EQ(Scene()->GetMeshCount(), 1);
    Repair->SetViewOrientation("orientation_top");
    Repair->ViewPort->ZoomToBox({0, 0, 0}, {10, 10, 10});
    Click(mbLeft, {}, 440, 300);
    ASSERT_EQ(Object()->GetSelectedFaceCount(), 1);
    // Nothing refreshes the menu by hand here; the click that changed the selection must have
    // enabled the entry itself.
    EXPECT_TRUE(Repair->GetMainMenuEntry("meshedit\\extractaspart", false)->Enabled);
    Repair->ExtractSelectionAsPart();
    ASSERT_EQ(Scene()->GetMeshCount(), 2);
    EXPECT_EQ(Scene()->GetMesh(1)->GetMesh()->GetFaceCount(), 1);
    // Extracting copies: the working mesh keeps all 12 faces and the selection stays as it was.
    EXPECT_EQ(Object()->GetFaceCount(), 12);
    EXPECT_EQ(Object()->GetSelectedFaceCount(), 1);
}

TEST_F(MeshRepairModule, NewPartColoursRotateThroughTheSevenDefaults)
{
    // The unusual colour makes sure that a new part which simply took over the old part's colour
    // would fail the check below.
    TQGM_MeshTreeMesh* old = AddPart(BoxFacets(false), "old", 0x123456);
    for (int i = 0; i < 6; ++i)
        AddPart(BoxFacets(false), "filler");
    OpenRepair(old);
    // Answering No keeps all seven parts, so the new one is the eighth and lies at index 7.
    Answer = mrNo;
    Events.FireNotifyEvent("meshrepair_applyrepair", nullptr);
    ASSERT_EQ(Scene()->GetMeshCount(), 8);
    // Seven parts when it was made: 7 mod 7 + 1.
    EXPECT_EQ(Scene()->GetMesh(7)->GetColor(), GlobalSettings()->Colors->GetColor("part_defaultcolor1"));
}

// The two icons are 18 pixels wide each, counted from the right end. With a width of 200, x above
// 200 - 18 = 182 removes, x from 165 to 182 applies, and 200 - 36 = 164 already lies outside both.
TEST_F(MeshRepairModule, TheTreeEntryRemovesInTheLastIconAndAppliesInTheOneBefore)
{
    Tree.ClientWidth = 200;
    // Cancel answers the apply question, so no part is added or removed.
    const struct {
        int32_t X;
        bool Removed;  // the repair option is gone
        bool Asked;    // the apply question came
        const char* Hint;
    } cases[] = {{199, true, false, "Remove part repair"},
                 {183, true, false, "Remove part repair"},
                 {182, false, true, "Apply part repair"}, // exactly 18 from the right end
                 {165, false, true, "Apply part repair"},
                 {164, false, false, ""}}; // exactly 36 from the right end
    for (const auto& c : cases) {
        TQGM_MeshTreeMesh* part = AddPart(BoxFacets(true));
        // Each case adds another part to the scene, so the count is compared with the value at the
        // start of the case.
        const int32_t parts = Scene()->GetMeshCount();
        OpenRepair(part);
        auto* entry = dynamic_cast<TQuarVixTreeOptionEntry_MeshRepair*>(
            Module->FindCurrentPartOptionTreeEntry(Option(part)));
        ASSERT_NE(entry, nullptr) << c.X;
        std::string hint;
        // Read before the double click, since that click can remove the very option this entry
        // stands for.
        entry->GetHint(c.X, hint);
        EXPECT_EQ(hint, c.Hint) << c.X;
        Answer = mrCancel;
        Messages.clear();
        entry->DoubleClick(c.X, 5);
        // Removing happens at once without a question, while applying asks first; the two columns
        // keep these apart. In both cases the part's own mesh must remain as it was, with 11
        // faces.
        EXPECT_EQ(Option(part) == nullptr, c.Removed) << c.X;
        EXPECT_EQ(!Messages.empty(), c.Asked) << c.X;
        EXPECT_EQ(Scene()->GetMeshCount(), parts) << c.X;
        EXPECT_EQ(part->GetMesh()->GetFaceCount(), 11) << c.X;
        Handler->ActivateModule("default");
    }
}

TEST_F(MeshRepairModule, TheTreeEntryAcceptsADraggedPartOnlyAndFocusingItOpensTheRepair)
{
    TQGM_MeshTreeMesh* part = AddPart(BoxFacets(true));
    OpenRepair(part);
    auto* entry =
        dynamic_cast<TQuarVixTreeOptionEntry_MeshRepair*>(Module->FindCurrentPartOptionTreeEntry(Option(part)));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->GetRepairOption(), Option(part));
    TDragDropHandler drag;
    EXPECT_FALSE(entry->AcceptsDrop(drag));
    drag.AddItem(std::make_unique<TDragDropItem_QGM_MeshGroup>(Scene()->GetRoot()->GetId(), 0));
    EXPECT_FALSE(entry->AcceptsDrop(drag));
    // The group item stays in the drag, so the entry accepts as soon as one part is among the
    // items and does not require that there are only parts.
    drag.AddItem(std::make_unique<TDragDropItem_QGM_Mesh>(part->GetId(), 0));
    EXPECT_TRUE(entry->AcceptsDrop(drag));
    Handler->ActivateModule("default");
    // Deselects the option and clears the record of activations, so that what is found after the
    // drop was caused by the drop alone.
    Events.FireIntValueEvent("default_setcurrentbauteiloption", 0);
    Activated.clear();
    entry->DropItems(drag);
    EXPECT_EQ(Activated, "meshrepair");
    EXPECT_EQ(Repair->GetCurrentRepairOption(), Option(part));
    // Dropping on the entry only opens the repair; the dragged part is neither copied nor moved
    // out of the scene.
    EXPECT_EQ(Scene()->GetMeshCount(), 1);
    TModuleMenuTree menu;
    entry->BuildPopupMenu(menu);
    EXPECT_NE(menu.FindEntry("meshrepair_deleterepair"), nullptr);
    EXPECT_NE(menu.FindEntry("meshrepair_applyrepair"), nullptr);
}

TEST_F(MeshRepairModule, TheSettingsPageShowsTheColourGroupFirstThenTheTwoLengths)
{
    TGUISettingHandler settings;
    TModuleFactoryRegistrator::FindFactory("meshrepair")->AddSettingsPages(&settings);
    ASSERT_EQ(settings.ModuleCount(), 1);
    TGUISettingHandlerModule* page = settings.GetModule(0);
    EXPECT_EQ(page->GetSortOrder(), 600);
    EXPECT_EQ(page->GetCaption(), "Part repair");
    ASSERT_EQ(page->SettingCount(), 3);
    auto* colours = dynamic_cast<TGUISettingHandlerColorGroupSetting*>(page->GetSetting(0));
    ASSERT_NE(colours, nullptr);
    EXPECT_EQ(colours->Category, ccMeshRepair);
    EXPECT_EQ(page->GetSetting(1)->GetCaption(), "Default stitch tolerance");
    EXPECT_EQ(page->GetSetting(2)->GetCaption(), "Minimum edge length for good faces");
    // Saving writes the rows back into the user settings.
    const float old = GlobalSettings()->DefaultStitchTolerance;
    static_cast<TGUISettingHandlerSetting_Length_Value*>(page->GetSetting(1))->Value = 0.25f;
    // The edited value sits in the page's row until this call; only then does it reach the global
    // settings.
    settings.ApplySettings();
    EXPECT_FLOAT_EQ(GlobalSettings()->DefaultStitchTolerance, 0.25f);
    GlobalSettings()->DefaultStitchTolerance = old;
}

// The estimate matches the cube of the loop's node count: 1262 x 1262 x 1262 = 2009916728, just
// enough for the message to say one minute.
TEST_F(MeshRepairModule, AnExpensiveHoleAsksFirstAndCancelChangesNothing)
{
    // One border loop of 2 x 630 + 2 = 1262 nodes: about 2.0e9.
    OpenRepair(AddPart(StripFacets(630, false)));
    const int32_t faces = Object()->GetFaceCount();
    const int before = Times("meshrepair_updatecurrentmeshrepairstats");
    Answer = mrCancel;
    Repair->CloseAllHoles();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find("more than 0 hour(s) and 1 minute(s)"), std::string::npos) << Messages[0];
    EXPECT_EQ(Object()->GetFaceCount(), faces);
    // No statistics event may follow a cancelled closing, as the mesh has not changed.
    EXPECT_EQ(Times("meshrepair_updatecurrentmeshrepairstats"), before);
}

TEST_F(MeshRepairModule, TheAutomaticRepairRunsTheChosenScriptAndCancelRunsNothing)
{
    // The script steps ask the program's bus for the repair object; here it
    // passes the question on to this test's bus.
    static TModuleEventHandler* local = nullptr;
    local = &Events;
    GlobalModuleEventHandler()->RegisterEvent(
        std::make_unique<TModuleObjectEvent>("meshrepair_getcurrentmeshrepairobject",
                                             []() -> TObject* {
                                                 // Once the test is over the pointer is null and the
                                                 // event answers with null instead of reaching for a
                                                 // bus that no longer exists.
                                                 return local ? local->FireObjectEvent(
                                                                    "meshrepair_getcurrentmeshrepairobject")
                                                              : nullptr;
                                             }),
        "test");
    struct TReset {
        // Done in a destructor so that the pointer is cleared even when a failed ASSERT leaves the
        // test early.
        ~TReset() { local = nullptr; }
    } reset;
    OpenRepair(AddPart(BoxFacets(true)));
    // The hook takes the place of showing the dialog, and its return value is taken as the user's
    // answer. Cancelling must leave the hole open.
    DialogTestHooks().Form = [](QDialog&) { return mrCancel; };
    Repair->AutomaticRepair();
    EXPECT_EQ(Object()->GetFaceCount(), 11);
    // Presses the execute button by calling its handler, then passes on the result which the form
    // has set for itself.
    DialogTestHooks().Form = [](QDialog& F) {
        auto& form = dynamic_cast<TForm_Autorepair&>(F);
        form.Button_ExecuteClick();
        return form.result();
    };
    Repair->AutomaticRepair();
    EXPECT_EQ(Object()->GetFaceCount(), 12);
    // A count of 12 alone could come from a wrongly placed triangle; no bad edges shows that the
    // box is really closed.
    EXPECT_EQ(Object()->GetBadEdgeCount(), 0);
}

TEST_F(MeshRepairModule, TheDegenerateFaceToleranceIsAskedAndALetterIsRefused)
{
    OpenRepair(AddPart(BoxFacets(true)));
    const float saved = GlobalSettings()->RemoveDegenerateFacesTolerance;
    GlobalSettings()->RemoveDegenerateFacesTolerance = 0.001f;
    std::string asked;
    // The hook notes the prompt and the proposed value before overwriting it, which shows that the
    // current setting is offered with five decimals: 0.001 becomes 0.00100.
    DialogTestHooks().Input = [&](const std::string&, const std::string& Prompt, std::string& Value) {
        asked = Prompt + "|" + Value;
        Value = "x";
        return true;
    };
    Repair->RemoveDegenerateFaces();
    EXPECT_EQ(asked, "Tolerance:|0.00100");
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Invalid input");
    EXPECT_FLOAT_EQ(GlobalSettings()->RemoveDegenerateFacesTolerance, 0.001f);
    DialogTestHooks().Input = [&](const std::string&, const std::string&, std::string& Value) {
        // A comma is accepted as the decimal sign, so this is read as 0.002 and stored as the new
        // setting. With edges of length 10 no face of the box is degenerate, so all 11 remain.
        Value = "0,002";
        return true;
    };
    Repair->RemoveDegenerateFaces();
    EXPECT_FLOAT_EQ(GlobalSettings()->RemoveDegenerateFacesTolerance, 0.002f);
    EXPECT_EQ(Object()->GetFaceCount(), 11);
    GlobalSettings()->RemoveDegenerateFacesTolerance = saved;
}

TEST_F(MeshRepairModule, AxisClicksTurnTheViewAndAlternateWhereTheAxisStaysVisible)
{
    OpenRepair(AddPart(BoxFacets(false)));
    TViewPort& v = *Repair->ViewPort;
    // Clicks the first window point the axes report as Element; false when
    // the view shows no such point.
    auto clickElement = [&](int32_t Element) {
        for (int32_t y = 0; y < 600; y += 2)
            for (int32_t x = 0; x < 800; x += 2)
                if (Repair->CoordSystemSnapIn->MouseHitTest(v, x, y) &&
                    Repair->CoordSystemSnapIn->GetHoveredElement() == Element) {
                    Click(mbLeft, {}, x, y);
                    return true;
                }
        return false;
    };
    // These three elements can be hit but must not react to a click: the view stays the same, and
    // the module reports no hovered element afterwards.
    for (int32_t element : {4, 5, 6}) {
        Repair->SetViewOrientation("orientation_iso");
        const TOGLmatrix4f iso = v.GetModelMatrix();
        ASSERT_TRUE(clickElement(element)) << element;
        EXPECT_EQ(v.GetModelMatrix(), iso) << element;
        EXPECT_EQ(Repair->CoordSystemSnapIn->GetHoveredElement(), 0) << element;
    }
    // The up axis turns the view to the top; seen from there it is a point
    // the axes do not report, so a second click cannot reach it.
    Repair->SetViewOrientation("orientation_iso");
    ASSERT_TRUE(clickElement(1));
    EXPECT_EQ(v.GetOrientation(), voTop);
    // The x axis stays visible from the front and the back: its clicks
    // alternate between the two.
    Repair->SetViewOrientation("orientation_front");
    ASSERT_TRUE(clickElement(3));
    EXPECT_EQ(v.GetOrientation(), voBack);
    ASSERT_TRUE(clickElement(3));
    EXPECT_EQ(v.GetOrientation(), voFront);
    // The origin gives the iso view.
    ASSERT_TRUE(clickElement(7));
    EXPECT_EQ(v.GetOrientation(), voIso);
}

namespace {

// Collects the crash log in a string owned by the test. It keeps only a reference, so the string
// must outlive the logger that owns this stream.
class TLogText : public TCrashLoggerStream {
public:
    explicit TLogText(std::string& AText) : Text(AText) {}
    TCrashLoggerTime GetStartTime() override { return {}; }
    void Write(const void* Data, int32_t Size) override { Text.append(static_cast<const char*>(Data), size_t(Size)); }
    bool IsConnected() override { return true; }
    void Close() override {}
    std::string& Text;
};

} // namespace

TEST_F(MeshRepairModule, TheIdleStepRunsInsideCrashLogSection512)
{
    std::string log;
    auto logger = std::make_unique<TCrashLogger>();
    logger->SetStream(std::make_unique<TLogText>(log));
    SetGlobalCrashLogger(std::move(logger));
    // Stays at -1 if the event never fires, which differs from 0, the value for an event fired
    // outside any section.
    int32_t openDuringEvent = -1;
    Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(
                             "meshrepair_updateshellselection",
                             [&] { openDuringEvent = GlobalCrashLogger()->GetOpenSectionCount(); }),
                         "global");
    // Marks pending work by hand, so the first idle step fires the event and clears the flag,
    // while the second finds nothing to do.
    Repair->ShellSelectionChanged = true;
    Repair->ApplicationIdle();
    EXPECT_FALSE(Repair->ShellSelectionChanged);
    EXPECT_EQ(openDuringEvent, 1) << "the shell event fires inside the section";
    EXPECT_EQ(GlobalCrashLogger()->GetOpenSectionCount(), 0);
    // A quiet idle step still enters and leaves its section.
    Repair->ApplicationIdle();
    // The first number counts the sections entered and the second names the section, so the two
    // steps differ only in 1 and 2. Each LEAVE carries the number of its ENTER.
    EXPECT_EQ(log, "ENTER 1 512\nLEAVE 1 512\nENTER 2 512\nLEAVE 2 512\n");
    // The logger has to go before the string it writes into leaves its scope.
    SetGlobalCrashLogger(nullptr);
}

// Collects the icon names in use from the menu, the popups and the bars, and then checks each
// against the icon list, the table of names and the embedded pictures. A name missing from any of
// the three is reported by itself.
TEST_F(MeshRepairModule, EveryIconOfItsMenusPopupsAndBarsIsRegistered)
{
    Repair->RegisterIcons();
    std::set<std::string> used;
    // A std::function, because the lambda has to call itself for the children. Entries with
    // another owner are passed over, but their children are still visited.
    std::function<void(const TModuleMenuTreeEntry*)> walk = [&](const TModuleMenuTreeEntry* E) {
        if (E->Owner == Repair && !E->IconName.empty())
            used.insert(E->IconName);
        for (int32_t i = 0; i < E->GetChildCount(); ++i)
            walk(E->GetChild(i));
    };
    ASSERT_NE(Repair->MainMenu, nullptr);
    walk(Repair->MainMenu->GetRoot());
    // Kept apart, so the check below can tell whether the popups and bars contributed names of
    // their own; the set drops those already seen in the menu.
    const size_t fromMenu = used.size();
    for (int32_t p = 0; p < Repair->PopupMenus.GetCount(); ++p) {
        const TModuleMenuTreeEntry* root = Repair->PopupMenus.GetPopupMenuByIndex(p)->GetRoot();
        for (int32_t i = 0; i < root->GetChildCount(); ++i)
            if (!root->GetChild(i)->IconName.empty())
                used.insert(root->GetChild(i)->IconName);
    }
    if (Repair->ToolbarHandler)
        for (const char* bar : {"orientation", "tools"})
            if (TModuleToolbarHandlerBar* b = Repair->ToolbarHandler->GetBar(bar, "meshrepair"))
                for (int32_t i = 0; i < b->GetEntryCount(); ++i)
                    if (!b->GetEntry(i)->IconName.empty())
                        used.insert(b->GetEntry(i)->IconName);
    EXPECT_GE(fromMenu, 18u) << "the repair menus carry their icons";
    EXPECT_GT(used.size(), fromMenu) << "so do the popups";
    // Icons that are to be present whether or not the walk above came across them, such as the two
    // drawn in the tree entry. Names already found are simply merged.
    for (const char* extra : {"orientation_iso", "orientation_front", "orientation_back", "orientation_left",
                              "orientation_right", "orientation_bottom", "orientation_top", "zoom_model",
                              "mode_zoom", "meshrepair_apply", "meshrepair_remove", "tool_triangleselectionrectangle"})
        used.insert(extra);
    const std::vector<std::string>& names = MeshRepairIconNames();
    for (const std::string& n : used) {
        // The three checks are separate because a name can be in the table and still lack its
        // picture. The picture is looked up under the name with _24 appended.
        EXPECT_GE(Repair->IconList->GetIconIndex(n), 0) << n;
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
        EXPECT_TRUE(TResourceLoader::ResourceExists(n + "_24", "PNG")) << n;
    }
    // The repair drawings come on top of the kit's.
    const std::vector<std::string>& kit = BuiltInIconNames();
    EXPECT_EQ(std::find(kit.begin(), kit.end(), "meshrepair_selfintersections_detect"), kit.end());
    // This name is in both lists: the loop above requires it among the repair icons, and it also
    // belongs to the kit. The self-intersection icon must come from the repair drawings alone.
    EXPECT_NE(std::find(kit.begin(), kit.end(), "zoom_model"), kit.end());
}
