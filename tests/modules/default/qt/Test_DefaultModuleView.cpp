// The default module's marking, visibility, zoom, view and module commands.
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DefaultModuleTestBase.h"
#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_Slide.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarvixEngine.h"

namespace {

// A command of the module as the menus run it (with a sender).
using TCommand = void (*)(TQuarVixModule_Default& Module);

// An engine beside the built-in one that records what the module asks of
// it; registered once for the whole executable, reset by every test.
class TViewTestEngine : public TQuarvixEngine {
public:
    // The name is not used to look the engine up: TestEngine keeps the pointer it got at
    // registration.
    std::string GetName() const override { return "view_test_engine"; }
    // BuiltInEngine searches for type 0, so this engine needs a different number or the lookup
    // could return it instead.
    int32_t GetEngineType() const override { return 77; }
    // Writes one value under "viewtest". The project round trip first looks for it in the saved
    // "engines" node and then expects LoadFromProject to read it back.
    void SaveToProject(TObject*, TXMLNode* Element) override
    {
        if (Element)
            Element->SetValue("viewtest", Stored, true);
    }
    // The result tells four cases apart: the stored text, "<missing>" for an element without the
    // value, "<no element>" for a null element, and an empty string as long as the method has not
    // been called since Reset.
    void LoadFromProject(TObject*, TXMLNode* Element) override
    {
        Loaded = Element ? Element->GetValueDef("viewtest", "<missing>") : "<no element>";
    }
    // Counts the calls instead of setting a flag, so that tests can demand exactly one
    // notification for each load or clear.
    void ProjectChanged() override { ++Changes; }
    bool HasUnsavedChanges() const override { return Unsaved; }

    // The engine lives as long as the executable, so whatever one test leaves in it would reach
    // the next. The fixture calls this both before and after each test.
    void Reset()
    {
        Stored = "engine data";
        Loaded.clear();
        Changes = 0;
        Unsaved = false;
        // With a null handler at the start, a later match with GlobalMeshTreeHandler shows that
        // the module has handed its scenes to the engine.
        SetTreeHandler(nullptr);
    }

    std::string Stored;
    std::string Loaded;
    int32_t Changes = 0;
    bool Unsaved = false;
};

// The local static registers the engine on the first call and returns the same pointer from then
// on. Ownership moves to the handler with the unique_ptr, so callers must not delete the result.
TViewTestEngine* TestEngine()
{
    // The cast relies on RegisterEngine returning the engine it has just been given.
    static TViewTestEngine* E = static_cast<TViewTestEngine*>(
        GlobalQuarvixEngineHandler().RegisterEngine(std::make_unique<TViewTestEngine>()));
    return E;
}

// Finds the engine by its type number, 0. The cast yields null if the first engine of that type
// has another class.
TQuarvixEngineBuiltIn* BuiltInEngine()
{
    return dynamic_cast<TQuarvixEngineBuiltIn*>(GlobalQuarvixEngineHandler().GetFirstEngineOfType(0));
}

// A snap-in whose status lines are fixed, or that has none.
class TStatusSnapIn : public TSnapIn_Default {
public:
    // The name is also the key by which the status test makes the snap-in current.
    TStatusSnapIn(std::string AName, bool AHasText) : FName(std::move(AName)), FHasText(AHasText) {}
    std::string GetName() const override { return FName; }
    // Both lines are filled even when the result is false. A caller therefore has to go by the
    // result: with "view_status_off" the texts written here must not reach the user.
    bool GetStatusText(std::string& Line1, std::string& Line2) override
    {
        Line1 = "snap-in caption";
        Line2 = "snap-in description";
        return FHasText;
    }

private:
    std::string FName;
    bool FHasText;
};

// Reads the box stored in the part, with 0, 1 and 2 for x, y and z. A cube from 0 to 10 gives 10
// on each axis, and 254 after the conversion from inches.
float BoxSize(const TQGM_MeshTreeMesh& P, int Axis)
{
    return P.BoundingBox.Max[Axis] - P.BoundingBox.Min[Axis];
}

// The midpoint of the two corners: a box from 0 to 10 has its centre at 5.
TVector3f BoxCentre3(const TOutbox& B)
{
    return {(B.Min.x + B.Max.x) / 2, (B.Min.y + B.Max.y) / 2, (B.Min.z + B.Max.z) / 2};
}

} // namespace

// Fixture for all tests here. Settings, render options and the built-in engine are global and
// outlive a test, so SetUp copies the values that the tests change and TearDown writes them back.
// A test that changes another global value has to add it to both methods or restore it itself, as
// the triangle reduction test does with its configuration value.
class DefaultModuleView : public TDefaultModuleTest {
protected:
    // The base class has to be set up first, because the lines below already use its Events and
    // Count.
    void SetUp() override
    {
        TDefaultModuleTest::SetUp();
        TestEngine()->Reset();
        // Makes the event countable through Times; the ClearProject test expects to see it exactly
        // once.
        Count("default_clearbackstates");
        // Keeps the number of status calls and the last code and text. The triangle reduction test
        // uses them to tell a real computation from a mere clearing of the status line.
        Events.RegisterEvent(std::make_unique<TModuleIntStringValueEvent>(
                                 "setstatus",
                                 [this](int32_t Code, const std::string& Text) {
                                     ++StatusCount;
                                     LastStatusCode = Code;
                                     LastStatusText = Text;
                                 }),
                             "global");
        TSettings* S = GlobalSettings();
        // TearDown reads this array by position, so the order here and there must stay the same.
        SavedSettings = {S->HighlightBackFaces, S->MeshRenderEdges, S->ShowPlatform};
        SavedSize = {S->DefaultPlatformSizeX, S->DefaultPlatformSizeY, S->DefaultPlatformSizeZ};
        // A copy of the whole structure, because the back face and sharp edge commands change
        // different members of it.
        SavedDisplay = GlobalRenderSettings().DisplayOptions;
        SavedEngineSize = BuiltInEngine()->PlatformSize;
    }
    // GoogleTest also calls this after a failed ASSERT has left the test body early, so the global
    // values are restored in that case too.
    void TearDown() override
    {
        // Also drops the engine's pointer to the tree handler before the base class tears its part
        // down; the engine itself lives on.
        TestEngine()->Reset();
        TSettings* S = GlobalSettings();
        S->HighlightBackFaces = SavedSettings[0];
        S->MeshRenderEdges = SavedSettings[1];
        S->ShowPlatform = SavedSettings[2];
        S->DefaultPlatformSizeX = SavedSize.x;
        S->DefaultPlatformSizeY = SavedSize.y;
        S->DefaultPlatformSizeZ = SavedSize.z;
        GlobalRenderSettings().DisplayOptions = SavedDisplay;
        BuiltInEngine()->PlatformSize = SavedEngineSize;
        TDefaultModuleTest::TearDown();
    }

    // Restarts the event counts, so that a following Times sees just the calls made since.
    // StatusCount is separate and has to be zeroed by hand.
    void ResetCounts() { Fired.clear(); }

    // A main-menu entry the zoom command can be given as its sender.
    TModuleMenuTreeEntry* MenuEntry(const std::string& Path)
    {
        // The entries made here differ in nothing but their path, so the path is what
        // ZoomMenuClick has to tell them apart by.
        return Module->AddMainMenuEntry(Path, "", cMenuPositionAppend, 0, "", nullptr);
    }

    // In order: HighlightBackFaces, MeshRenderEdges, ShowPlatform.
    std::array<bool, 3> SavedSettings{};
    TVector3f SavedSize{};
    TGLDisplayOptions SavedDisplay{};
    TVector3f SavedEngineSize{};
    int32_t StatusCount = 0;
    int32_t LastStatusCode = -1;
    std::string LastStatusText = "<none>";
};

// ---------------------------------------------------------------------------
// Marking and visibility

TEST_F(DefaultModuleView, MarkingAndVisibilityOnAnEmptySceneOnlyFireTheirEvents)
{
    struct TCase {
        const char* Name;
        TCommand Command;
        int ShowInformation;
        // The command's own repaint, and for the visibility commands the
        // side frame's, which "showcutoptions" refreshes.
        int Renders;
    };
    // Every visibility command refreshes the part information (one
    // "showinformation"); the marked-part ones announce the change again.
    const std::vector<TCase> Cases = {
        {"MarkAll", [](TQuarVixModule_Default& M) { M.MarkAll(nullptr); }, 1, 1},
        {"MarkNone", [](TQuarVixModule_Default& M) { M.MarkNone(nullptr); }, 1, 1},
        {"InvertMarks", [](TQuarVixModule_Default& M) { M.InvertMarks(nullptr); }, 1, 1},
        {"ShowAll", [](TQuarVixModule_Default& M) { M.ShowAll(nullptr); }, 1, 2},
        {"ShowNone", [](TQuarVixModule_Default& M) { M.ShowNone(nullptr); }, 1, 2},
        {"InvertVisibility", [](TQuarVixModule_Default& M) { M.InvertVisibility(nullptr); }, 1, 2},
        {"ShowMarked", [](TQuarVixModule_Default& M) { M.ShowMarked(nullptr); }, 2, 2},
        {"HideMarked", [](TQuarVixModule_Default& M) { M.HideMarked(nullptr); }, 2, 2},
        {"HideUnmarked", [](TQuarVixModule_Default& M) { M.HideUnmarked(nullptr); }, 2, 2},
    };
    for (const TCase& C : Cases) {
        // Each case starts from zero counts, so the expected numbers hold for one command and do
        // not depend on the order of the table.
        ResetCounts();
        // Cleared by hand, so that a true value afterwards must come from the command.
        Module->Redraw = false;
        C.Command(*Module);
        EXPECT_EQ(Times("dorender"), C.Renders) << C.Name;
        EXPECT_EQ(Times("showinformation"), C.ShowInformation) << C.Name;
        EXPECT_TRUE(Module->Redraw) << C.Name;
        EXPECT_EQ(Scene()->GetMeshCount(), 0) << C.Name;
    }
}

TEST_F(DefaultModuleView, MarkingCommandsSetEveryPartsMark)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10, "A");
    TQGM_MeshTreeMesh* B = AddBox({20, 0, 0}, 10, "B");
    TQGM_MeshTreeMesh* C = AddBox({40, 0, 0}, 10, "C");
    // One part is hidden, because the marking commands have to reach hidden parts as well.
    C->Visible = false;
    struct TCase {
        const char* Name;
        TCommand Command;
        // The positions stand for A, B and C.
        std::vector<bool> Before, After;
    };
    // The start states are mixed, so a command that did nothing, or inverted where it should set,
    // would fail. InvertMarks, for example, turns true, false, true into false, true, false.
    const std::vector<TCase> Cases = {
        {"MarkAll", [](TQuarVixModule_Default& M) { M.MarkAll(nullptr); }, {true, false, false}, {true, true, true}},
        {"MarkNone", [](TQuarVixModule_Default& M) { M.MarkNone(nullptr); }, {true, false, true}, {false, false, false}},
        {"InvertMarks", [](TQuarVixModule_Default& M) { M.InvertMarks(nullptr); }, {true, false, true}, {false, true, false}},
    };
    for (const TCase& K : Cases) {
        A->SetSelected(K.Before[0]);
        B->SetSelected(K.Before[1]);
        C->SetSelected(K.Before[2]);
        K.Command(*Module);
        EXPECT_EQ(A->Selected, K.After[0]) << K.Name;
        EXPECT_EQ(B->Selected, K.After[1]) << K.Name;
        EXPECT_EQ(C->Selected, K.After[2]) << K.Name;
        // Marks never change the visibility.
        EXPECT_TRUE(A->Visible && B->Visible && !C->Visible) << K.Name;
    }
}

// The four parts cover the four combinations of mark and visibility, so each command's rule shows
// in which parts change and which stay.
TEST_F(DefaultModuleView, VisibilityCommandsFollowTheirRuleAndKeepTheMarks)
{
    // A marked visible, B unmarked visible, C marked hidden, D unmarked hidden.
    std::vector<TQGM_MeshTreeMesh*> P = {AddBox({0, 0, 0}, 5, "A"), AddBox({10, 0, 0}, 5, "B"),
                                         AddBox({20, 0, 0}, 5, "C"), AddBox({30, 0, 0}, 5, "D")};
    const std::vector<bool> Marked = {true, false, true, false};
    const std::vector<bool> Visible = {true, true, false, false};
    struct TCase {
        const char* Name;
        TCommand Command;
        std::vector<bool> After;
    };
    // From visible, visible, hidden, hidden, ShowMarked adds just C, HideMarked takes away just A,
    // and HideUnmarked takes away just B. D is unmarked and hidden and comes into view with
    // ShowAll and InvertVisibility alone.
    const std::vector<TCase> Cases = {
        {"ShowAll", [](TQuarVixModule_Default& M) { M.ShowAll(nullptr); }, {true, true, true, true}},
        {"ShowNone", [](TQuarVixModule_Default& M) { M.ShowNone(nullptr); }, {false, false, false, false}},
        {"InvertVisibility", [](TQuarVixModule_Default& M) { M.InvertVisibility(nullptr); }, {false, false, true, true}},
        {"ShowMarked", [](TQuarVixModule_Default& M) { M.ShowMarked(nullptr); }, {true, true, true, false}},
        {"HideMarked", [](TQuarVixModule_Default& M) { M.HideMarked(nullptr); }, {false, true, false, false}},
        {"HideUnmarked", [](TQuarVixModule_Default& M) { M.HideUnmarked(nullptr); }, {true, false, false, false}},
    };
    for (const TCase& K : Cases) {
        // Both states are set again before each command, since the command before has changed the
        // visibility.
        for (size_t i = 0; i < P.size(); ++i) {
            P[i]->SetSelected(Marked[i]);
            P[i]->Visible = Visible[i];
        }
        K.Command(*Module);
        for (size_t i = 0; i < P.size(); ++i) {
            EXPECT_EQ(P[i]->Visible, K.After[i]) << K.Name << " part " << P[i]->Name;
            EXPECT_EQ(P[i]->Selected, Marked[i]) << K.Name << " part " << P[i]->Name;
        }
    }
}

// Hiding and showing by mark must bring back A and B without touching the two unmarked parts, one
// of which starts hidden and the other visible.
TEST_F(DefaultModuleView, HideMarkedThenShowMarkedRestoresTheMarkedParts)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 5, "A");
    TQGM_MeshTreeMesh* B = AddBox({10, 0, 0}, 5, "B");
    TQGM_MeshTreeMesh* Hidden = AddBox({20, 0, 0}, 5, "hidden");
    TQGM_MeshTreeMesh* Shown = AddBox({30, 0, 0}, 5, "shown");
    A->SetSelected(true);
    B->SetSelected(true);
    Hidden->Visible = false;
    // The parts were changed directly in the scene, so the tree has to be told before an entry can
    // be looked up in it.
    Scene()->NotifyTreeChanged(); // the module tree shows the parts

    Module->HideMarked(nullptr);
    EXPECT_FALSE(A->Visible);
    EXPECT_FALSE(B->Visible);
    // The module tree's check boxes follow.
    TQuarVixTreeEntry_QGM_Mesh* EntryA = Module->FindPartTreeEntry(A->GetId());
    ASSERT_NE(EntryA, nullptr);
    EXPECT_FALSE(EntryA->IsChecked);
    Module->ShowMarked(nullptr);
    EXPECT_TRUE(A->Visible);
    EXPECT_TRUE(B->Visible);
    // Read through the pointer fetched before ShowMarked: the command has to update the existing
    // entry, not replace it with a new one.
    EXPECT_TRUE(EntryA->IsChecked);
    EXPECT_FALSE(Hidden->Visible);
    EXPECT_TRUE(Shown->Visible);
}

// ---------------------------------------------------------------------------
// Display switches

TEST_F(DefaultModuleView, TriangleMeshSwitchesTheMarkedPartsOrAllOfThem)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 5, "A");
    TQGM_MeshTreeMesh* B = AddBox({10, 0, 0}, 5, "B");
    TQGM_MeshTreeMesh* C = AddBox({20, 0, 0}, 5, "C");
    C->SetShowTriangleMesh(true); // mixed states stay mixed

    Module->ToggleTriangleMesh(nullptr); // none marked: all of them
    // Each part flips its own flag instead of taking over a common value: off, off, on becomes on,
    // on, off.
    EXPECT_TRUE(A->GetShowTriangleMesh());
    EXPECT_TRUE(B->GetShowTriangleMesh());
    EXPECT_FALSE(C->GetShowTriangleMesh());

    B->SetSelected(true);
    ResetCounts();
    Module->ToggleTriangleMesh(nullptr); // only the marked one
    EXPECT_TRUE(A->GetShowTriangleMesh());
    EXPECT_FALSE(B->GetShowTriangleMesh());
    EXPECT_FALSE(C->GetShowTriangleMesh());
    EXPECT_EQ(Times("dorender"), 1);
}

TEST_F(DefaultModuleView, BackFacesAndSharpEdgesSwitchTheSettingAndTheDrawing)
{
    TSettings* S = GlobalSettings();
    // Both start values are run, so a command that always wrote the same value would fail in one
    // of the passes.
    for (bool Start : {false, true}) {
        S->HighlightBackFaces = Start;
        S->MeshRenderEdges = !Start;
        ResetCounts();
        Module->ToggleBackFaces(nullptr);
        EXPECT_EQ(S->HighlightBackFaces, !Start);
        EXPECT_EQ(GlobalRenderSettings().DisplayOptions.BackFaces, !Start);
        Module->ToggleSharpEdges(nullptr);
        EXPECT_EQ(S->MeshRenderEdges, Start);
        // The surface mode follows the edge setting, 1 for on and 0 for off. With Start false the
        // edges begin switched on, the command turns them off, and the mode must be 0.
        EXPECT_EQ(GlobalRenderSettings().DisplayOptions.SurfaceMode, Start ? 1 : 0);
        // Two commands have run since the counts were reset, with one repaint each.
        EXPECT_EQ(Times("dorender"), 2);
    }
}

// In the scene with index 0 the switch changes the user's setting along with the scene. In any
// other scene it changes that scene alone.
TEST_F(DefaultModuleView, PlatformSwitchOfTheFirstSceneIsTheUsersSetting)
{
    TSettings* S = GlobalSettings();
    S->ShowPlatform = true;
    // The setting was changed behind the module's back and has to be carried into the scene before
    // the switch is tried.
    Module->ApplySettingsToTree();
    ASSERT_EQ(Scene(), GlobalMeshTreeHandler->GetTreeByIndex(0));
    ASSERT_TRUE(Scene()->ShowPlatform);
    Module->TogglePlatform(nullptr);
    EXPECT_FALSE(Scene()->ShowPlatform);
    EXPECT_FALSE(S->ShowPlatform);

    // Another scene has its own switch.
    const TUUID U = TUUID::CreateNew();
    // A fresh id makes the handler supply a scene that differs from the first one.
    TQGM_MeshTree* Other = GlobalMeshTreeHandler->GetTree(&U);
    Module->SetMeshTree(Other->GetId());
    ASSERT_EQ(Scene(), Other);
    Other->ShowPlatform = false;
    ResetCounts();
    Module->TogglePlatform(nullptr);
    // The other scene is now switched on while the setting and the first scene stay off, as the
    // first half left them. A command that wrote to the setting here would show up in the next
    // check.
    EXPECT_TRUE(Other->ShowPlatform);
    EXPECT_FALSE(S->ShowPlatform);
    EXPECT_FALSE(GlobalMeshTreeHandler->GetTreeByIndex(0)->ShowPlatform);
    EXPECT_EQ(Times("dorender"), 1);
}

// ---------------------------------------------------------------------------
// Zoom

TEST_F(DefaultModuleView, ZoomToMarkedWithoutVisibleMarkedPartsTakesAllParts)
{
    // A reaches from 0 to 10 and B from 100 to 110 in x. The box of both is 0 to 110 with its
    // centre at 55; without the hidden part the centre would be 5.
    AddBox({0, 0, 0}, 10, "A");
    TQGM_MeshTreeMesh* B = AddBox({100, 0, 0}, 10, "B");
    B->Visible = false;
    B->SetSelected(true); // marked but hidden: no visible marked part
    const TOutbox All = Scene()->GetBoundingBox(false, false);
    // A separate viewport works out the expected zoom. It needs the same window size and model
    // matrix as the module's before ZoomToBox, or the two zooms would belong to different views.
    TViewPort Expected;
    Expected.SetViewport(0, 0, 800, 600);
    Expected.SetModelMatrix(Module->ViewPort->GetModelMatrix());
    Expected.ZoomToBox(All);

    ResetCounts();
    Module->ZoomToMarked();
    EXPECT_FLOAT_EQ(Module->ViewPort->GetZoom(), Expected.GetZoom());
    EXPECT_NEAR(Module->ViewPort->GetCenter().x, 55.0f, 1e-3f); // the hidden part counts
    EXPECT_NEAR(Module->ViewPort->GetCenter().y, 5.0f, 1e-3f);
    EXPECT_EQ(Times("dorender"), 1);
    EXPECT_TRUE(Module->Redraw);
}

TEST_F(DefaultModuleView, ZoomWithoutPartsTakesThePlatform)
{
    BuiltInEngine()->PlatformSize = {300.0f, 200.0f, 100.0f};
    for (int32_t Kind : {cZoomModels, cZoomMarked}) {
        // Moves the centre off the platform before each kind, so the second pass cannot succeed
        // with the centre left by the first.
        Module->ViewPort->SetCenter({-50, -50, -50});
        Module->ZoomToKind(Kind);
        const TVector3f C = Module->ViewPort->GetCenter();
        // The platform starts at the origin, so its centre is half its size: 300, 200 and 100 give
        // 150, 100 and 50.
        EXPECT_NEAR(C.x, 150.0f, 1e-3f) << "kind " << Kind;
        EXPECT_NEAR(C.y, 100.0f, 1e-3f) << "kind " << Kind;
        EXPECT_NEAR(C.z, 50.0f, 1e-3f) << "kind " << Kind;
    }
}

TEST_F(DefaultModuleView, ZoomToAllKeepsTheOriginInView)
{
    // The platform is small and the part stands apart from it, from 50 to 60 in x and 60 to 70 in
    // y. Zooming to the part alone would push the origin out of the window.
    BuiltInEngine()->PlatformSize = {10.0f, 10.0f, 10.0f};
    AddBox({50, 60, 5}, 10, "far");
    for (const char* Orientation : {"orientation_top", "orientation_iso", "orientation_front"}) {
        Module->SetViewOrientationByName(Orientation);
        Module->ZoomToKind(cZoomAll);
        // The window is 800 by 600 pixels; the checks below allow one pixel beyond each border for
        // rounding.
        const TWindowPoint O = Module->ViewPort->ProjectToWindow(0, 0, 0);
        // The origin is a corner of the box: on the border at most.
        EXPECT_GE(O.X, -1) << Orientation;
        EXPECT_LE(O.X, 801) << Orientation;
        EXPECT_GE(O.Y, -1) << Orientation;
        EXPECT_LE(O.Y, 601) << Orientation;
    }
}

TEST_F(DefaultModuleView, ZoomMenuEntriesChooseTheirBox)
{
    ASSERT_NE(Module->MainMenu, nullptr);
    BuiltInEngine()->PlatformSize = {300.0f, 200.0f, 100.0f};
    // The part lies well beyond the platform, so the two centres, 150 and 1005 in x, cannot be
    // confused.
    AddBox({1000, 1000, 0}, 10, "part");
    TModuleMenuTreeEntry* Platform = MenuEntry("view\\zoom\\platform");
    TModuleMenuTreeEntry* Models = MenuEntry("view\\zoom\\models");
    TModuleMenuTreeEntry* View = MenuEntry("view\\zoom\\view");
    TModuleMenuTreeEntry* Elsewhere = MenuEntry("view\\other");

    Module->ZoomMenuClick(Platform);
    EXPECT_NEAR(Module->ViewPort->GetCenter().x, 150.0f, 1e-3f);
    Module->ZoomMenuClick(Models);
    EXPECT_NEAR(Module->ViewPort->GetCenter().x, 1005.0f, 1e-3f);

    // Another sender: no zoom, but the view is redrawn.
    const TVector3f Before = Module->ViewPort->GetCenter();
    // Centre and zoom are kept for two checks: the unrelated entry must leave both alone, and so
    // must the entry for the zoom rectangle.
    const float Zoom = Module->ViewPort->GetZoom();
    ResetCounts();
    Module->ZoomMenuClick(Elsewhere);
    EXPECT_EQ(Module->ViewPort->GetCenter().x, Before.x);
    EXPECT_EQ(Module->ViewPort->GetZoom(), Zoom);
    EXPECT_EQ(Times("dorender"), 1);

    // No sender: nothing at all.
    ResetCounts();
    Module->ZoomMenuClick(nullptr);
    EXPECT_EQ(Times("dorender"), 0);

    // The zoom rectangle: a mouse mode, no zoom.
    Module->ZoomMenuClick(View);
    // This entry merely prepares the mouse. The zoom itself has to wait until the user has drawn
    // the rectangle, so the saved centre and zoom still apply.
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeZoom);
    EXPECT_EQ(Module->ViewPort->GetZoom(), Zoom);
    EXPECT_EQ(Module->ViewPort->GetCenter().x, Before.x);
}

// ---------------------------------------------------------------------------
// View commands

TEST_F(DefaultModuleView, OrientationNamesSetTheView)
{
    struct TCase {
        const char* Name;
        TViewPortOrientation Orientation;
    };
    const std::vector<TCase> Cases = {
        {"orientation_iso", voIso},     {"orientation_front", voFront}, {"orientation_back", voBack},
        {"orientation_left", voLeft},   {"orientation_right", voRight}, {"orientation_top", voTop},
        {"orientation_bottom", voBottom},
    };
    for (const TCase& C : Cases) {
        // Writing the viewport's own matrix back leaves the picture alone but turns the
        // orientation into voCustom. Without it, a command that did nothing could pass if the
        // wanted orientation were already set.
        Module->ViewPort->SetModelMatrix(Module->ViewPort->GetModelMatrix()); // custom
        ResetCounts();
        Module->SetViewOrientationByName(C.Name);
        EXPECT_EQ(Module->ViewPort->GetOrientation(), C.Orientation) << C.Name;
        EXPECT_EQ(Times("dorender"), 1) << C.Name;
    }
    // Starts from voCustom again, so that a view set by one of the two unknown names would be
    // noticed.
    Module->ViewPort->SetModelMatrix(Module->ViewPort->GetModelMatrix());
    ResetCounts();
    Module->SetViewOrientationByName("orientation_sideways");
    Module->SetViewOrientationByName("iso"); // only the button names
    EXPECT_EQ(Module->ViewPort->GetOrientation(), voCustom);
    // An unknown name changes nothing, so it must not cause a repaint either.
    EXPECT_EQ(Times("dorender"), 0);
}

TEST_F(DefaultModuleView, StatusTextsFollowTheMouseMode)
{
    // The expected captions are the English ones, so this object stays in scope for the whole
    // test.
    TEnglishTexts English;
    struct TCase {
        uint8_t Mode;
        // The numbering does not follow x, y, z: 0 is z, 1 is X and 2 is Y.
        uint8_t AlignAxis;
        const char* Caption;
        const char* Description;
    };
    const char* Align = "By double-clicking on the surface, you can align the selected parts on the z axis.";
    const std::vector<TCase> Cases = {
        {cMouseModeZoom, 0, "Change view", "Draw a rectangle around the area to be zoomed to"},
        {cMouseModeSelect, 0, "rotate/move", "move and rotate the selected parts by the mouse and the cursor keys"},
        {cMouseModeAlign, 0, "Align on z", Align},
        {cMouseModeAlign, 1, "Align on X", Align},
        {cMouseModeAlign, 2, "Align on Y", Align},
        {cMouseModeCenterView, 0, "Center View", "Please select the point you want to center."},
    };
    for (const TCase& C : Cases) {
        Module->SetMouseMode(C.Mode);
        Module->AlignToolFlag = C.AlignAxis;
        // The placeholders differ from all expected texts, so a text that was not written shows
        // up.
        std::string Caption = "given", Description = "given";
        Module->GetStatusText(Caption, Description);
        EXPECT_EQ(Caption, C.Caption) << "mode " << int(C.Mode) << " axis " << int(C.AlignAxis);
        EXPECT_EQ(Description, C.Description) << "mode " << int(C.Mode);
    }
    Module->AlignToolFlag = 0;
    // A mode without texts of its own (placing a cut plane) leaves them.
    Module->SetMouseMode(5);
    // Two different placeholders, so that swapped or copied texts would be noticed as well.
    std::string Kept = "given", KeptDescription = "given too";
    Module->GetStatusText(Kept, KeptDescription);
    EXPECT_EQ(Kept, "given");
    EXPECT_EQ(KeptDescription, "given too");

    // A snap-in with texts of its own speaks first; one without leaves the
    // mode's texts.
    Module->SetMouseMode(cMouseModeSelect);
    // The handler takes ownership of the snap-ins; from here on they are addressed by name.
    Module->SnapInHandler.AddSnapIn(std::make_unique<TStatusSnapIn>("view_status_on", true));
    Module->SnapInHandler.AddSnapIn(std::make_unique<TStatusSnapIn>("view_status_off", false));
    ASSERT_TRUE(Module->SnapInHandler.SetCurrentSnapIn("view_status_on"));
    std::string Caption, Description;
    Module->GetStatusText(Caption, Description);
    EXPECT_EQ(Caption, "snap-in caption");
    EXPECT_EQ(Description, "snap-in description");
    // This snap-in writes its texts but returns false, and the strings still hold the texts of the
    // call before.
    ASSERT_TRUE(Module->SnapInHandler.SetCurrentSnapIn("view_status_off"));
    Module->GetStatusText(Caption, Description);
    // The mode's caption has to be written over both leftovers, which shows that the module goes
    // by the snap-in's result and not by whether the strings are filled.
    EXPECT_EQ(Caption, "rotate/move");
    Module->SnapInHandler.ReleaseCurrentSnapIn();
}

TEST_F(DefaultModuleView, CentringTheView)
{
    // The centre is first moved to a known place, so that the command has something to change.
    Module->ViewPort->SetCenter({40, 30, 20});
    ResetCounts();
    Module->CenterViewHere(nullptr);
    const TVector3f C = Module->ViewPort->GetCenter();
    // Compared exactly: the context point is taken over as it is, without any calculation that
    // could round.
    EXPECT_EQ(C.x, Module->GetContextPoint().x);
    EXPECT_EQ(C.y, Module->GetContextPoint().y);
    EXPECT_EQ(C.z, Module->GetContextPoint().z);
    EXPECT_EQ(Times("dorender"), 1);

    // This command waits for the user to pick a point, so the mouse mode is what can be checked
    // here.
    Module->StartCenterViewOnPoint(nullptr);
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeCenterView);
}

// Checks for several views that the whole scene lies between the near and far planes and that
// depth runs the right way. If the first failed, parts would be cut off; if the second did, hidden
// surfaces would cover visible ones.
TEST_F(DefaultModuleView, DepthRangeHoldsTheScene)
{
    BuiltInEngine()->PlatformSize = {200.0f, 150.0f, 100.0f};
    // Both parts reach beyond the platform, one to -80 in x and the other to 360 in y and 200 in
    // z, so a range worked out from the platform alone would be too small.
    AddBox({-80, 20, 0}, 30, "left");
    AddBox({250, 300, 140}, 60, "high");
    // The box of everything is the measure: if its eight corners lie within the range, so does all
    // that is inside it.
    const TOutbox Box = Module->GetZoomBox(cZoomAll);
    for (const char* Orientation : {"orientation_top", "orientation_iso", "orientation_front", "orientation_left"}) {
        // The range has to hold for any position of the view, so each orientation is tried once
        // centred and once with the centre far away.
        for (bool Centred : {false, true}) {
            Module->SetViewOrientationByName(Orientation);
            if (Centred)
                Module->ZoomToKind(cZoomAll);
            else
                Module->ViewPort->MoveCenterTo({-500, 400, 900}); // far off the scene
            // Has to come after orientation and centre are set, and before the projection matrix
            // is read on the next line.
            Module->UpdateDepthRange();
            const TOGLmatrix4f& P = Module->ViewPort->GetProjectionMatrix();
            // The start values are the extremes on the wrong side, so the first corner replaces
            // both of them.
            float NearestZ = -std::numeric_limits<float>::max(), FarthestZ = std::numeric_limits<float>::max();
            float NearestDepth = 0, FarthestDepth = 0;
            // The three bits of k choose minimum or maximum for x, y and z. With k = 5, for
            // example, x and z take the maximum and y the minimum.
            for (int k = 0; k < 8; ++k) {
                const TVector3f C{(k & 1) ? Box.Max.x : Box.Min.x, (k & 2) ? Box.Max.y : Box.Min.y,
                                  (k & 4) ? Box.Max.z : Box.Min.z};
                const TVector3f V = Module->ViewPort->TransformByModelMatrix(C);
                // Orthographic: w stays 1, the depth is the third row.
                const float Depth = P[2] * V.x + P[6] * V.y + P[10] * V.z + P[14];
                // OpenGL clips whatever lies outside -1 to 1 in normalized depth, so each corner
                // has to stay within these limits.
                EXPECT_GE(Depth, -1.0f) << Orientation << " centred " << Centred << " corner " << k;
                EXPECT_LE(Depth, 1.0f) << Orientation << " centred " << Centred << " corner " << k;
                // View z grows towards the viewer.
                if (V.z > NearestZ) {
                    NearestZ = V.z;
                    NearestDepth = Depth;
                }
                // Not an else branch: the first corner must set both the nearest and the farthest
                // value.
                if (V.z < FarthestZ) {
                    FarthestZ = V.z;
                    FarthestDepth = Depth;
                }
            }
            // What is nearer the viewer lies in front in the depth buffer.
            ASSERT_GT(NearestZ, FarthestZ);
            // With the usual depth test the smaller value wins, so the nearest corner must have
            // the smaller depth.
            EXPECT_LT(NearestDepth, FarthestDepth) << Orientation << " centred " << Centred;
        }
    }
}

TEST_F(DefaultModuleView, DepthRangeOfASceneWithoutDepthStaysUsable)
{
    // Without parts and with a platform of size zero the box shrinks to a point. Near and far
    // planes taken straight from it would coincide, and an orthographic projection divides by
    // their distance.
    BuiltInEngine()->PlatformSize = {0.0f, 0.0f, 0.0f};
    Module->ViewPort->SetOrientation(voTop);
    Module->ViewPort->MoveCenterTo({0, 0, 0});
    // Both values start at 0, which fails the strict comparisons below, so GetDepthRange has to
    // write each of them.
    float Near = 0, Far = 0;
    Module->GetDepthRange(Near, Far);
    EXPECT_TRUE(std::isfinite(Near) && std::isfinite(Far));
    EXPECT_LT(Near, 0.0f);
    EXPECT_GT(Far, 0.0f);
}

// ---------------------------------------------------------------------------
// The project

TEST_F(DefaultModuleView, ProjectRoundTripKeepsTheParts)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10, "Housing");
    // A part inside a group, with its own colour and position, lets the test see whether nesting,
    // colour and matrix survive the project.
    TQGM_MeshTreeGroup* G = Scene()->GetRoot()->AddGroup("Lids");
    TQGM_MeshTreeMesh* B =
        G->AddMesh(treetest::AddBoxEntry({0, 0, 0}, 4), "Cover", 0x123456, true, nullptr, nullptr);
    // A shift that differs on each axis would reveal swapped or lost matrix fields after loading.
    B->Translate(3, 4, 5);
    B->UpdateBoundingBox();
    // The project keeps the meshes while the scenes are replaced.
    TQGM_MeshManagerEntry* EA = A->GetEntry();
    TQGM_MeshManagerEntry* EB = B->GetEntry();
    // These references outlast ClearProject, so the load can still find the meshes. The two
    // Release calls at the end balance them.
    EA->AddRef();
    EB->AddRef();
    // Taken as text now, because the parts belong to the scene and their pointers must not be used
    // after ClearProject.
    const std::string MatrixA = A->Matrix->GetAsText();
    const std::string MatrixB = B->Matrix->GetAsText();

    TXMLNode Root("project");
    Module->SaveToProject(nullptr, &Root);
    ASSERT_NE(Root.FindChild("meshtrees", false), nullptr);
    TXMLNode* EnginesNode = Root.FindChild("engines", false);
    ASSERT_NE(EnginesNode, nullptr);
    EXPECT_EQ(EnginesNode->GetValueDef("viewtest", ""), "engine data");

    Module->ClearProject();
    // The scene has to be empty here, or the parts found after loading might be the old ones.
    ASSERT_EQ(Scene()->GetMeshCount(), 0);
    // A state other than 0, so that the reset expected from the load can be seen.
    Module->SetNetProjectState(2);
    // ClearProject has already notified the engine once; the count starts again so that it covers
    // the load alone.
    TestEngine()->Changes = 0;
    Module->LoadFromProject(nullptr, &Root);
    ASSERT_EQ(Scene()->GetMeshCount(), 2);
    // The scene lists the group's parts first once it is read back.
    auto Named = [&](const std::string& Name) -> TQGM_MeshTreeMesh* {
        // Parts are looked up by name because their index may change through saving and loading.
        for (int32_t i = 0; i < Scene()->GetMeshCount(); ++i)
            if (Scene()->GetMesh(i)->Name == Name)
                return Scene()->GetMesh(i);
        return nullptr;
    };
    TQGM_MeshTreeMesh* LA = Named("Housing");
    TQGM_MeshTreeMesh* LB = Named("Cover");
    ASSERT_NE(LA, nullptr);
    ASSERT_NE(LB, nullptr);
    EXPECT_EQ(LA->Matrix->GetAsText(), MatrixA);
    EXPECT_EQ(LB->Matrix->GetAsText(), MatrixB);
    ASSERT_NE(LB->GetGroup(), nullptr);
    EXPECT_EQ(LB->GetGroup()->Name, "Lids");
    EXPECT_EQ(LB->GetColor(), 0x123456u);
    // The module tree shows the loaded scene; the engines heard of it.
    EXPECT_NE(dynamic_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(Scene()->GetListener()), nullptr);
    EXPECT_NE(Module->FindPartTreeEntry(LA->GetId()), nullptr);
    EXPECT_EQ(TestEngine()->Loaded, "engine data");
    EXPECT_EQ(TestEngine()->Changes, 1);
    EXPECT_EQ(TestEngine()->GetTreeHandler(), GlobalMeshTreeHandler);
    // The load has to bring the state back from the 2 set above.
    EXPECT_EQ(Module->GetNetProjectState(), 0);

    // The scenes go first and this test's references last, so no part is left using an entry that
    // has been released.
    GlobalMeshTreeHandler->Clear();
    EA->Release();
    EB->Release();
}

TEST_F(DefaultModuleView, OlderProjectFormLoadsPartsWithOrWithoutSavedView)
{
    // The project names its meshes by hash, so two different boxes are needed to tell the parts
    // apart.
    TQGM_MeshManagerEntry* E1 = treetest::AddBoxEntry({0, 0, 0}, 1.0f);
    TQGM_MeshManagerEntry* E2 = treetest::AddBoxEntry({3, 0, 0}, 1.5f);
    // No scene uses these entries yet and the project holds nothing but their hashes, so these
    // references are what keeps them alive between the loads.
    E1->AddRef();
    E2->AddRef();
    // Builds a project in the older form: a "parts" list with hash, name and id, and on request a
    // "slide" with a saved view. The caller owns the result and has to keep it until the load is
    // done.
    auto MakeProject = [&](bool WithSlide) {
        auto Root = std::make_unique<TXMLNode>("project");
        TXMLNode* List = Root->AddChild("parts");
        TXMLNode* P1 = List->AddChild("part");
        P1->SetValue("hash", treetest::DigestHex(E1->GetHash()), true);
        P1->SetValue("name", "Housing", true);
        P1->SetIntValue("id", 7);
        TXMLNode* P2 = List->AddChild("part");
        P2->SetValue("hash", treetest::DigestHex(E2->GetHash()), true);
        P2->SetValue("name", "Cover", true);
        P2->SetIntValue("id", 8);
        if (WithSlide) {
            TSlide View;
            // The saved view lists part 8 alone, moved by 2 in z. Part 7 is absent from it and
            // must therefore be loaded but hidden.
            View.AddPart(E2->GetHash(), 8, *TMMatrix::CreateTranslationXYZ(0, 0, 2), 0x00FF0000, true, true);
            View.Zoom = 80.0f;
            View.CenterPoint = {4, 5, 6};
            View.SaveToXML(*Root->AddChild("slide"));
        }
        return Root;
    };

    auto WithView = MakeProject(true);
    Module->LoadFromProject(nullptr, WithView.get());
    ASSERT_EQ(Scene()->GetMeshCount(), 2);
    EXPECT_EQ(Scene()->GetMesh(0)->Name, "Housing");
    EXPECT_FALSE(Scene()->GetMesh(0)->Visible); // the saved view does not show it
    EXPECT_TRUE(Scene()->GetMesh(1)->Visible);
    // Row 2, column 3 holds the shift in z, the 2 that came from the saved view.
    EXPECT_EQ(Scene()->GetMesh(1)->Matrix->GetField(2, 3), 2.0f);
    // The saved camera is the view's now.
    EXPECT_EQ(Module->ViewPort->GetZoom(), 80.0f);
    EXPECT_EQ(Module->ViewPort->GetCenter().z, 6.0f);

    // Loaded on top of the first project on purpose: its hidden part and its shift must not carry
    // over.
    auto PartsOnly = MakeProject(false);
    Module->LoadFromProject(nullptr, PartsOnly.get());
    ASSERT_EQ(Scene()->GetMeshCount(), 2);
    EXPECT_EQ(Scene()->GetMesh(1)->Name, "Cover");
    EXPECT_TRUE(Scene()->GetMesh(0)->Visible && Scene()->GetMesh(1)->Visible);
    // Without a saved view the part stands where its mesh puts it, so the shift in z is back to 0.
    EXPECT_EQ(Scene()->GetMesh(1)->Matrix->GetField(2, 3), 0.0f);
    EXPECT_EQ(TestEngine()->Loaded, ""); // no "engines": not asked to read
    // One notification for each of the two loads, even though neither project contains data for
    // the engine.
    EXPECT_EQ(TestEngine()->Changes, 2);

    // Neither form: the scenes stay as they are.
    TXMLNode Empty("project");
    Module->LoadFromProject(nullptr, &Empty);
    // The two parts of the second project are still there.
    EXPECT_EQ(Scene()->GetMeshCount(), 2);

    GlobalMeshTreeHandler->Clear();
    E1->Release();
    E2->Release();
}

TEST_F(DefaultModuleView, AFailedLoadLeavesTheModuleOnTheDefaultScene)
{
    TXMLNode Root("project");
    TXMLNode* Tree = Root.AddChild("meshtrees")->AddChild("tree"); // no "root": damaged
    Tree->SetValue("viewportsize", "0", true);
    // The exception has to reach the caller, but the module must first put itself into a usable
    // state, which the checks below look at.
    EXPECT_THROW(Module->LoadFromProject(nullptr, &Root), Exception);
    ASSERT_NE(Scene(), nullptr);
    // The module's tree must be listening to the scene again, or later changes to the parts would
    // not reach it.
    EXPECT_NE(dynamic_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(Scene()->GetListener()), nullptr);
    // The engines hear of the change once even when the load fails, since the scenes they knew may
    // have been replaced.
    EXPECT_EQ(TestEngine()->Changes, 1);
}

TEST_F(DefaultModuleView, NetProjectStateTakesOnlyKnownStates)
{
    struct TCase {
        int32_t Value;
        uint8_t Expected;
    };
    // The order matters: each refused value follows an accepted one and must leave it in place. 3
    // keeps the 1, -1 keeps the 2, and 255 keeps the 0.
    const std::vector<TCase> Cases = {{1, 1}, {3, 1}, {2, 2}, {-1, 2}, {0, 0}, {255, 0}};
    for (const TCase& C : Cases) {
        ResetCounts();
        Module->SetNetProjectState(C.Value);
        EXPECT_EQ(Module->GetNetProjectState(), C.Expected) << "value " << C.Value;
        // The repaint is expected for refused values too.
        EXPECT_EQ(Times("dorender"), 1) << "value " << C.Value;
    }
    // Through the module's event too.
    Events.FireIntValueEvent("default_resetcachednetprojecttexture", 2);
    // The loop ended with state 0, so the 2 must come from the event.
    EXPECT_EQ(Module->GetNetProjectState(), 2);
}

TEST_F(DefaultModuleView, ClearProjectEmptiesTheSceneAndResetsTheState)
{
    TSettings* S = GlobalSettings();
    // The settings are changed without being applied, so the new scene can have them only if
    // ClearProject applies them.
    S->ShowPlatform = false;
    S->DefaultPlatformSizeX = 123.0f;
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 5, "A");
    AddBox({10, 0, 0}, 5, "B");
    // The part is about to be removed, so its id must not remain the current one; 0 stands for no
    // part.
    Module->SetCurrentPart(A->GetId());
    Module->SetNetProjectState(1);
    ResetCounts();
    Module->ClearProject();
    ASSERT_NE(Scene(), nullptr);
    EXPECT_EQ(Scene()->GetMeshCount(), 0);
    // The new scene has a root but no groups below it.
    EXPECT_EQ(Scene()->GetRoot()->GetGroupCount(), 0);
    EXPECT_EQ(Module->GetCurrentPartId(), 0);
    EXPECT_EQ(Module->GetNetProjectState(), 0);
    EXPECT_EQ(Times("default_clearbackstates"), 1);
    EXPECT_EQ(TestEngine()->Changes, 1);
    EXPECT_EQ(TestEngine()->GetTreeHandler(), GlobalMeshTreeHandler);
    EXPECT_NE(dynamic_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(Scene()->GetListener()), nullptr);
    // The new default scene has the user's platform.
    EXPECT_FALSE(Scene()->ShowPlatform);
    EXPECT_EQ(Scene()->PlatformSize.x, 123.0f);
}

TEST_F(DefaultModuleView, SettingsReachTheFirstSceneAndTheBuiltInEngine)
{
    TSettings* S = GlobalSettings();
    S->DefaultPlatformSizeX = 210.0f;
    S->DefaultPlatformSizeY = 220.0f;
    S->DefaultPlatformSizeZ = 230.0f;
    S->ShowPlatform = true;
    const TUUID U = TUUID::CreateNew();
    TQGM_MeshTree* Other = GlobalMeshTreeHandler->GetTree(&U);
    // The opposite of the user's setting, so that a change to this scene by mistake would be
    // visible.
    Other->ShowPlatform = false;
    Module->ApplySettingsToTree();
    TQGM_MeshTree* First = GlobalMeshTreeHandler->GetTreeByIndex(0);
    EXPECT_EQ(First->PlatformSize.x, 210.0f);
    EXPECT_EQ(First->PlatformSize.y, 220.0f);
    EXPECT_EQ(First->PlatformSize.z, 230.0f);
    EXPECT_TRUE(First->ShowPlatform);
    EXPECT_FALSE(Other->ShowPlatform);
    TQuarvixEngineBuiltIn* B = BuiltInEngine();
    EXPECT_EQ(B->PlatformSize.y, 220.0f);
    // Stops the test if the callback is not set, because the next check calls it.
    ASSERT_TRUE(static_cast<bool>(B->ColorOf));
    EXPECT_EQ(B->ColorOf("platform"), S->Colors->GetColor("platform"));
    // Through the module's event too.
    S->DefaultPlatformSizeZ = 99.0f;
    Events.FireSimpleEvent("default_applysettingstodefaulttree");
    // Read through the same pointer as before: the event has to update the existing scene, not put
    // a new one in its place.
    EXPECT_EQ(First->PlatformSize.z, 99.0f);
}

TEST_F(DefaultModuleView, UnsavedChangesOfAnyEngine)
{
    EXPECT_FALSE(Module->HasUnsavedChanges());
    // One engine with unsaved changes is enough for the module to report them.
    TestEngine()->Unsaved = true;
    EXPECT_TRUE(Module->HasUnsavedChanges());
}

// ---------------------------------------------------------------------------
// Level of detail

TEST_F(DefaultModuleView, LevelOfDetailTagsStandForTheirShare)
{
    struct TCase {
        int32_t Tag;
        float Factor;
    };
    // Tags up to 100 are percentages, so 75 gives 0.75. The tags 1000 and 5000 stand for shares
    // below one percent, 0.001 and 0.005. Unknown tags give 0, and the next test shows that
    // ApplyTriangleReduction then takes 0.75.
    const std::vector<TCase> Cases = {{1000, 0.001f}, {5000, 0.005f}, {1, 0.01f}, {2, 0.02f},
                                      {5, 0.05f},     {10, 0.1f},     {20, 0.2f}, {50, 0.5f},
                                      {75, 0.75f},    {100, 1.0f},    {0, 0.0f},  {4242, 0.0f}};
    for (const TCase& C : Cases)
        EXPECT_EQ(LevelOfDetailFactorOfTag(C.Tag), C.Factor) << "tag " << C.Tag;
}

TEST_F(DefaultModuleView, TriangleReductionOfTheMarkedPartsOrAllOfThem)
{
    TModuleMenuTree Menu;
    TModuleMenuTreeEntry* Item = Menu.AddEntry("lod\\entry", "", cMenuPositionAppend, 0, "", nullptr);
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 5, "A");
    // A different size from A, so that each part has a mesh entry of its own. The reduction is
    // stored in the entry, and a shared one would change for both parts.
    TQGM_MeshTreeMesh* B = AddBox({10, 0, 0}, 6, "B");
    // Adding the parts may have marked the scene as modified; cleared here, the flag must come
    // from the reduction.
    Scene()->ClearModified();

    Item->Tag = 50; // none marked: all parts
    StatusCount = 0;
    Module->ApplyTriangleReduction(Item);
    EXPECT_EQ(A->GetEntry()->GetReductionFactor(), 0.5f);
    EXPECT_EQ(B->GetEntry()->GetReductionFactor(), 0.5f);
    EXPECT_NE(A->GetEntry()->GetReducedSurface(), nullptr);
    EXPECT_TRUE(Scene()->IsModified());
    EXPECT_GT(StatusCount, 1); // the computation reports its progress
    EXPECT_EQ(LastStatusCode, 0); // and the status is cleared at the end
    EXPECT_EQ(LastStatusText, "");

    // Parts already at the share are not computed again: only the status
    // is cleared.
    StatusCount = 0;
    Module->ApplyTriangleReduction(Item);
    // The single call is the one that clears the status; a new computation would have added its
    // progress messages.
    EXPECT_EQ(StatusCount, 1);

    // One marked: only that one, by the plain method too.
    const bool Advanced = GlobalConfigHandler()->GetBoolSettingDef("default", "useadvancedlodmethod", true);
    for (bool UseAdvanced : {false, true}) {
        GlobalConfigHandler()->SetBoolSetting("default", "useadvancedlodmethod", UseAdvanced, true);
        B->SetSelected(true);
        // The share differs in the two passes. With the same tag the second pass would find the
        // part already reduced and skip the computation, and the advanced method would go
        // untested.
        Item->Tag = UseAdvanced ? 10 : 20;
        Module->ApplyTriangleReduction(Item);
        EXPECT_EQ(B->GetEntry()->GetReductionFactor(), UseAdvanced ? 0.1f : 0.2f);
        EXPECT_NE(B->GetEntry()->GetReducedSurface(), nullptr);
        // A is unmarked and must keep the share from the first run.
        EXPECT_EQ(A->GetEntry()->GetReductionFactor(), 0.5f);
    }
    // The configuration is global and the fixture does not restore this value, so the test puts it
    // back itself.
    GlobalConfigHandler()->SetBoolSetting("default", "useadvancedlodmethod", Advanced, true);

    Item->Tag = 100; // the full mesh
    Module->ApplyTriangleReduction(Item);
    EXPECT_EQ(B->GetEntry()->GetReductionFactor(), 1.0f);
    // At full share the reduced surface is dropped, so null means that the original mesh is the
    // one in use.
    EXPECT_EQ(B->GetEntry()->GetReducedSurface(), nullptr);

    // An unknown tag, and a sender that is no menu item, reduce to 0.75.
    Item->Tag = 4242;
    Module->ApplyTriangleReduction(Item);
    EXPECT_EQ(B->GetEntry()->GetReductionFactor(), 0.75f);
    // The mark moves to A, which is still at 0.5, so that the call without a sender has a visible
    // effect.
    B->SetSelected(false);
    A->SetSelected(true);
    Module->ApplyTriangleReduction(nullptr);
    EXPECT_EQ(A->GetEntry()->GetReductionFactor(), 0.75f);
}

// ---------------------------------------------------------------------------
// Groups and part numbers

TEST_F(DefaultModuleView, NewGroupTakesTheFirstFreeNumber)
{
    TEnglishTexts English;
    TQGM_MeshTreeGroup* Root = Scene()->GetRoot();
    // Numbers 1 and 3 are taken and the lower-case name does not count, which leaves 2 as the
    // first free number and then 4.
    Root->AddGroup("New Group 1");
    Root->AddGroup("New Group 3");
    Root->AddGroup("new group 2"); // names compare exactly
    // The groups were added directly to the scene, so the module tree has to be told about them.
    Scene()->NotifyTreeChanged();
    TQuarVixModuleTreeEntry* SelectedEntry = nullptr;
    // Records which entry the tree is asked to select, so that the test can check that it is the
    // new group's.
    Tree.OnSelectNode = [&](TQuarVixModuleTreeEntry* E) { SelectedEntry = E; };

    Module->CreateNewGroup(nullptr);
    // Three groups were there already; the new one is appended and has index 3.
    ASSERT_EQ(Root->GetGroupCount(), 4);
    TQGM_MeshTreeGroup* G = Root->GetGroup(3);
    EXPECT_EQ(G->Name, "New Group 2");
    // The project tree shows the new group selected.
    auto* GroupEntry = dynamic_cast<TQuarVixTreeEntry_QGM_Group*>(SelectedEntry);
    ASSERT_NE(GroupEntry, nullptr);
    EXPECT_EQ(GroupEntry->GetGroup(), G);
    Module->CreateNewGroup(nullptr);
    EXPECT_EQ(Root->GetGroup(4)->Name, "New Group 4");

    // Under the current part's group, else the current group.
    TQGM_MeshTreeMesh* P = G->AddMesh(treetest::AddBoxEntry(), "P", 0x808080, true, nullptr, nullptr);
    AddBox({5, 5, 5}, 1, "Q");
    Module->SetCurrentPart(P->GetId());
    Module->CreateNewGroup(nullptr);
    ASSERT_EQ(G->GetGroupCount(), 1);
    // Numbers are counted within the parent group. This one had no subgroups, so counting starts
    // at 1 although the root already has a "New Group 1".
    EXPECT_EQ(G->GetGroup(0)->Name, "New Group 1");
    // The current group now decides where the next one goes, so the new group ends up one level
    // deeper.
    Module->SetCurrentGroup(G->GetGroup(0)->GetId());
    Module->CreateNewGroup(nullptr);
    ASSERT_EQ(G->GetGroup(0)->GetGroupCount(), 1);
    // The handler refers to a local variable and has to be removed before that goes out of scope.
    Tree.OnSelectNode = nullptr;
}

TEST_F(DefaultModuleView, EmptyGroupsGoChildrenFirst)
{
    TQGM_MeshTreeGroup* Root = Scene()->GetRoot();
    // The outer two groups become empty only when their child is gone. Removing all three in one
    // call therefore needs the innermost to go first.
    TQGM_MeshTreeGroup* Nest = Root->AddGroup("nest");
    Nest->AddGroup("inner")->AddGroup("innermost"); // only empty groups inside
    TQGM_MeshTreeGroup* Kept = Root->AddGroup("kept");
    TQGM_MeshTreeGroup* KeptInner = Kept->AddGroup("kept inner");
    KeptInner->AddMesh(treetest::AddBoxEntry(), "P", 0x808080, true, nullptr, nullptr);
    Kept->AddGroup("empty beside");
    Root->AddGroup("empty");
    Scene()->ClearModified();

    Module->RemoveEmptyGroups(nullptr);
    ASSERT_EQ(Root->GetGroupCount(), 1);
    EXPECT_EQ(Root->GetGroup(0), Kept);
    // "kept" holds no part itself but stays because its subgroup has one; the empty group beside
    // that one is gone.
    ASSERT_EQ(Kept->GetGroupCount(), 1);
    EXPECT_EQ(Kept->GetGroup(0), KeptInner);
    EXPECT_EQ(Scene()->GetMeshCount(), 1);
    EXPECT_TRUE(Scene()->IsModified());

    // A scene of nothing but its root keeps the root.
    Module->ClearProject();
    Module->RemoveEmptyGroups(nullptr);
    // The root is empty here and would meet the condition for removal, but the scene cannot do
    // without it.
    EXPECT_NE(Scene()->GetRoot(), nullptr);
}

TEST_F(DefaultModuleView, PartNumbersFollowTheTreeOrder)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 5, "A");
    TQGM_MeshTreeMesh* B = AddBox({10, 0, 0}, 5, "B");
    TQGM_MeshTreeMesh* C = AddBox({20, 0, 0}, 5, "C");
    // The old numbers have a gap and a duplicate and do not follow the tree. The rebuild must
    // ignore them and count from 1.
    A->Properties.FindPartNumber()->Value = 40;
    B->Properties.FindPartNumber()->Value = 7;
    C->Properties.FindPartNumber()->Value = 7;
    Scene()->ClearModified();
    Module->RebuildPartNumbers(nullptr);
    EXPECT_EQ(A->GetPartNumber(), 1);
    EXPECT_EQ(B->GetPartNumber(), 2);
    EXPECT_EQ(C->GetPartNumber(), 3);
    EXPECT_TRUE(Scene()->IsModified());
}

// ---------------------------------------------------------------------------
// Unit conversion

TEST_F(DefaultModuleView, InchAndMillimetreConversionRoundTripsInOneUndoStepEach)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10, "A");
    TQGM_MeshTreeMesh* Other = AddBox({100, 0, 0}, 10, "other");
    A->SetSelected(true);
    // The unmarked part's matrix as text, so that even a tiny change to it would be found at the
    // end.
    const std::string Untouched = Other->Matrix->GetAsText();
    // The undo history may already hold steps, so the test counts from here instead of from zero.
    const int32_t Steps = GlobalUndoManager()->GetUndoCount();

    // The scaling by 25.4 keeps the centre: a part from 0 to 10 becomes 254 long and reaches from
    // -122 to 132, still centred at 5.
    Module->ConvertInchesToMillimetres(nullptr);
    for (int Axis = 0; Axis < 3; ++Axis)
        EXPECT_NEAR(BoxSize(*A, Axis), 254.0f, 254.0f * 1e-6f) << "axis " << Axis;
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), Steps + 1);
    // About the centre of the marked parts.
    EXPECT_NEAR(BoxCentre3(A->BoundingBox).x, 5.0f, 1e-3f);

    Module->ConvertMillimetresToInches(nullptr);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), Steps + 2);
    // The tolerance is a few rounding steps of a float, so converting there and back must not let
    // the size drift.
    for (int Axis = 0; Axis < 3; ++Axis)
        EXPECT_NEAR(BoxSize(*A, Axis), 10.0f, 10.0f * 4 * std::numeric_limits<float>::epsilon()) << "axis " << Axis;
    EXPECT_EQ(Other->Matrix->GetAsText(), Untouched);

    // Each conversion is undone on its own.
    GlobalUndoManager()->Undo();
    // One undo takes back the second conversion alone, so the size is 254 again and not the
    // original 10.
    EXPECT_NEAR(BoxSize(*A, 0), 254.0f, 1e-3f);
}

// ---------------------------------------------------------------------------
// Other modules

TEST_F(DefaultModuleView, BooleanModuleNeedsMarkedParts)
{
    TEnglishTexts English;
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 5, "A");
    Module->OpenBooleanModule(nullptr);
    // The command's work may wait in the queue, so it has to be run before messages and activation
    // are checked.
    RunQueue();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "No parts selected...");
    EXPECT_EQ(Activated, "");

    A->SetSelected(true);
    Module->OpenBooleanModule(nullptr);
    EXPECT_EQ(Activated, ""); // queued, not yet run
    RunQueue();
    EXPECT_EQ(Activated, "boolean");
    // Still the one message from the first call: with a marked part there is nothing to complain
    // about.
    EXPECT_EQ(Messages.size(), 1u);
}

TEST_F(DefaultModuleView, StereoViewOpensForTheCurrentPart)
{
    std::vector<std::string> Opened;
    // 0 means that no part has been announced yet.
    int32_t ShownId = 0;
    Events.RegisterEvent(
        std::make_unique<TModuleStringValueEvent>("openmodule", [&](const std::string& N) { Opened.push_back(N); }),
        "global");
    Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>("stereographic_showcurrentmesh",
                                                                [&](int32_t Id) { ShownId = Id; }),
                         "global");
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 5, "A");
    TQGM_MeshTreeMesh* B = AddBox({10, 0, 0}, 5, "B");

    // Neither part is current, so the command has no part to show and must not open the other
    // module.
    Module->ShowStereoView(nullptr); // two parts, none current: nothing
    RunQueue();
    EXPECT_TRUE(Opened.empty());
    EXPECT_EQ(Activated, "");

    Module->SetCurrentPart(B->GetId());
    // The second attempt goes through the menu's event instead of the method, which also checks
    // that the event is connected to the command.
    Events.FireNotifyEvent("default_menu_stereoview", nullptr);
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0], "stereographic");
    // The other module is asked to open at once, while the part follows through the queue. It
    // would be of no use to announce the part before the module that shows it is open.
    EXPECT_EQ(ShownId, 0); // queued
    RunQueue();
    // The id has to be that of the current part, B, and not that of the first part in the scene.
    EXPECT_EQ(ShownId, B->GetId());
    EXPECT_EQ(Activated, "stereographic");
    (void)A;
}
