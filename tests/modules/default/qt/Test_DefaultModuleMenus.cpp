// The default module's menus, popups and toolbars, the hooks of its child
// modules, the platform overview and the collision test as the user starts
// them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "DefaultModuleTestBase.h"
#include "app/services/Unit_KeyboardShortcuts.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/qt/Unit_WidgetHelpers.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "modules/default/qt/form_CopyParts.h"
#include "modules/default/qt/form_ModelInfo.h"
#include "modules/default/qt/form_ModelleDrehen.h"
#include "modules/default/qt/form_ModelleSkalieren.h"
#include "modules/default/qt/form_ModelleVerschieben.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

// An engine whose features a test chooses; registered once for the whole
// executable.
class TMenuTestEngine : public TQuarvixEngine {
public:
    // Tests write this name into the scene's EngineName to make the scene use this engine.
    std::string GetName() const override { return "menu_test_engine"; }
    int32_t GetEngineType() const override { return 78; }
    // The range is checked before the array is read, so a feature number outside 0 to 7 counts as
    // unsupported instead of reading past the end.
    bool SupportsFeature(int32_t Feature) const override { return Feature >= 0 && Feature < 8 && Features[Feature]; }
    // Tests switch these flags directly. The engine lives as long as the process, so a flag set to
    // false stays so until SetUp of the next fixture test sets it back.
    bool Features[8] = {true, true, true, true, true, true, true, true};
};

// The first call registers the engine and hands its ownership to the global handler; later calls
// return the same pointer. The cast relies on RegisterEngine returning the object it was given.
TMenuTestEngine* MenuEngine()
{
    static TMenuTestEngine* E = static_cast<TMenuTestEngine*>(
        GlobalQuarvixEngineHandler().RegisterEngine(std::make_unique<TMenuTestEngine>()));
    return E;
}

// A part module under the default module: another module to make current.
class TChildModule : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TChildModule"; }
};

// A child factory that records the hooks the default module calls.
class TRecordingChildFactory : public TModuleFactory {
public:
    // The same name is needed again to unregister the factory at the end of its test.
    std::string GetModuleName() const override { return "recordingchild"; }
    const TQuarVixModuleClass* GetModuleClass() const override { return ModuleClassOf<TChildModule>(); }
    // The parent is looked up by name on each call, so the default module's factory has to be
    // registered before this one is used.
    TModuleFactory* GetParentFactoryClass() const override { return TModuleFactoryRegistrator::FindFactory("default"); }
    void RegisterParentMainMenu(TQuarVixModule_Virtual* P) override { Log.push_back(Tag("mainmenu", P)); }
    // Besides logging, this adds a real entry to the part popup and reports its name through
    // Entries. The test reads that name back from the default module's GetPopupEntries.
    void RegisterParentPopupMenus(TQuarVixModule_Virtual* P, std::vector<std::string>& Entries) override
    {
        Log.push_back(Tag("popups", P));
        P->AddPopupMenuEntry("bauteil", "childentry", cMenuPositionAppend, 0, "", "POPUP_DEFAULT_REMOVE", nullptr);
        Entries.push_back("childentry");
    }
    void RegisterParentToolbar(TQuarVixModule_Virtual* P) override { Log.push_back(Tag("toolbar", P)); }
    void UpdateParentPopupMenus(TQuarVixModule_Virtual* P, TQuarvixEngine* E) override
    {
        // An absent engine is logged as "none", so the line always has a word after the module
        // tag.
        Log.push_back(Tag("updatepopups", P) + (E ? " " + E->GetName() : " none"));
    }
    void AddTreePopupEntries(const std::string& Name, TModuleMenuTreeEntry* Item, TQuarvixEngine* E,
                             TModulePopupMenuTreeList* Popups) override
    {
        // Only the presence of each pointer is logged, not its value, which lets a test compare
        // the whole line with a fixed string.
        Log.push_back("tree " + Name + (Item ? " item" : " noitem") + (E ? " engine" : "") +
                      (Popups ? " popups" : ""));
    }
    // The dynamic type of P decides the suffix. A null P also gives " other", as a dynamic_cast of
    // null yields null.
    static std::string Tag(const char* What, TQuarVixModule_Virtual* P)
    {
        return std::string(What) + (dynamic_cast<TQuarVixModule_Default*>(P) ? " default" : " other");
    }
    // Static because the registrator owns the factory object and the test keeps no pointer to it.
    // It outlives a test, so it has to be cleared before use.
    static std::vector<std::string> Log;
};
std::vector<std::string> TRecordingChildFactory::Log;

// A project module with the entries the default module places itself
// behind.
class TMenuProjectModule : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TMenuProjectModule"; }
    // The order matters: the default module puts "addpart" behind "open", and "close" is there to
    // show that it lands between the two and not at the end. There is deliberately no "saveas"
    // entry.
    void RegisterMainMenu() override
    {
        for (const char* P : {"project\\new", "project\\open", "project\\close"})
            AddMainMenuEntry(P, "MENU_PROJECT", cMenuPositionAppend, 0, "", nullptr);
    }
};

// Gives the direct children in menu order, separators included under their own names. A null entry
// gives an empty list, because E is tested before each use, so a failed lookup shows as a list
// mismatch and not as a crash.
std::vector<std::string> ChildNames(TModuleMenuTreeEntry* E)
{
    std::vector<std::string> R;
    for (int32_t i = 0; E && i < E->GetChildCount(); ++i)
        R.push_back(E->GetChild(i)->GetName());
    return R;
}

// Which form a modal call showed.
std::string FormKind(QDialog& F)
{
    // Casting the address yields null on a mismatch, so the chain can go on to the next type;
    // casting the reference would throw.
    if (dynamic_cast<TModelInfoForm*>(&F))
        return "overview";
    if (dynamic_cast<TModelleVerschiebenForm*>(&F))
        return "move";
    if (dynamic_cast<TModellDrehForm*>(&F))
        return "rotate";
    if (dynamic_cast<TModelleSkalierenForm*>(&F))
        return "scale";
    if (dynamic_cast<TCopyPartsForm*>(&F))
        return "duplicate";
    // An unexpected dialog is still recorded, so it shows up in the count and in the compared
    // name.
    return "other";
}

// Fixture that puts the shared engine into a known state and catches modal forms, so that a test
// can click an entry and then look in Forms for what would have opened.
class DefaultMenusTest : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        TDefaultModuleTest::SetUp();
        MenuEngine();
        // The engine is shared by all tests of the executable, so flags turned off by an earlier
        // test must be turned on again here.
        for (bool& F : MenuEngine()->Features)
            F = true;
        // The hook gets the form in place of a user, notes its kind and answers at once with a
        // fixed result, so no test waits for input.
        DialogTestHooks().Form = [this](QDialog& F) {
            Forms.push_back(FormKind(F));
            return 2;
        };
    }
    // Levels of a path are parted by a backslash, written doubled in the literals: "part\\export"
    // is the entry "export" in the menu "part".
    TModuleMenuTreeEntry* Menu(const char* Path) { return Module->GetMainMenuEntry(Path, false); }
    TModuleToolbarHandlerEntry* Button(const char* Name) { return Handler->ToolbarHandler.FindButton(Name); }
    // One item for each form passed to the hook, in order. A test that runs several commands
    // clears it in between.
    std::vector<std::string> Forms;
    // Held for the whole test, as the expectations compare English texts such as "valid mesh".
    TEnglishTexts English;
};

} // namespace

// ---------------------------------------------------------------------------
// Menus

TEST_F(DefaultMenusTest, EntriesStandInTheTablesOrderWithSeparators)
{
    // Comparing the full list checks the order, the place of each separator and that nothing extra
    // was added.
    EXPECT_EQ(ChildNames(Menu("part")),
              (std::vector<std::string>{"add", "remove", "-", "export", "duplicate", "merge", "shellstoparts", "-",
                                        "rename", "changecolor", "-", "move", "rotate", "scale", "-",
                                        "invertnormals", "mirror", "convertunits"}));
    EXPECT_EQ(ChildNames(Menu("part\\export")),
              (std::vector<std::string>{"stl", "asciistl", "gts", "amf", "x3d", "x3db", "3ds", "qcm", "obj", "ply",
                                        "vrml", "slice"}));
    EXPECT_EQ(Menu("part\\export\\qcm")->CaptionKey, "MENU_DEFAULT_EXPORT_QCM");
    EXPECT_EQ(ChildNames(Menu("view\\orientation")),
              (std::vector<std::string>{"front", "back", "left", "right", "top", "bottom", "-", "iso"}));
    EXPECT_EQ(ChildNames(Menu("view\\reduction")).size(), 10u);
    // The tag is a code and not the percentage: 0.1% carries 1000 while 100% carries 100. Whoever
    // adds a level must choose a tag that ApplyTriangleReduction knows.
    EXPECT_EQ(Menu("view\\reduction\\0.1%")->Tag, 1000);
    EXPECT_EQ(Menu("view\\reduction\\100%")->Tag, 100);
    // "edit\quer2" is a line although its name is no "-"; the "-" entries
    // are lines.
    EXPECT_TRUE(Menu("edit\\quer2")->IsLine());
    EXPECT_TRUE(Menu("edit")->GetChild(Menu("edit\\markall")->GetPosition() - 2)->IsSeparator());
    // The top menus follow each other; the project menu keeps the new entry.
    const std::vector<std::string> Top = ChildNames(Handler->MainMenu.GetRoot());
    // Gives the index of a top menu. A name that is not found gives Top.size(), which compares as
    // behind every existing entry.
    const auto At = [&](const char* N) { return std::find(Top.begin(), Top.end(), N) - Top.begin(); };
    // The three comparisons chain to edit, part, extras, view. Other top menus may stand between
    // them without failing the test.
    EXPECT_LT(At("edit"), At("part"));
    EXPECT_LT(At("part"), At("extras"));
    EXPECT_LT(At("extras"), At("view"));
    // With no "project\open" yet the entry is appended, not put first.
    EXPECT_NE(Menu("project\\addpart"), nullptr);
    // The popups.
    TModuleMenuTree* G = Module->PopupMenus.GetPopupMenu("global", false);
    // Asserted and not merely expected, since the next check dereferences the pointer.
    ASSERT_NE(G, nullptr);
    EXPECT_EQ(ChildNames(G->GetRoot()),
              (std::vector<std::string>{"addpart", "platforminfo", "-", "markall", "marknone", "markinvert", "-",
                                        "viewall", "viewnone", "viewinvert", "hideunselected", "-", "collision"}));
    TModuleMenuTree* B = Module->PopupMenus.GetPopupMenu("bauteil", false);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(ChildNames(B->FindEntry("extras")),
              (std::vector<std::string>{"sliceselected", "volumecut", "booleanoperation", "stereoview", "-"}));
    // The popup has as many export formats as the main menu's export list above; a format added to
    // one changes the count only there.
    EXPECT_EQ(ChildNames(B->FindEntry("export")).size(), 12u);
    EXPECT_EQ(B->FindEntry("duplicate")->ShortCut, 22);
    // The four bars in their places.
    EXPECT_EQ(Handler->ToolbarHandler.GetBar("main")->GetPosition(), 0);
    EXPECT_EQ(Handler->ToolbarHandler.GetBar("orientation")->GetEntryCount(), 7);
    EXPECT_EQ(Handler->ToolbarHandler.GetBar("tools")->GetPosition(), 2);
    EXPECT_EQ(Handler->ToolbarHandler.GetBar("bauteil")->GetPosition(), 5);
}

// Uses no fixture because the project module must be in place before the default module, so the
// test builds its own handler and does the preparation itself.
TEST(DefaultMenusOrder, AnEntryPlacedAfterAProjectEntryStandsRightBehindIt)
{
    TestApplication();
    RegisterDefaultModuleFactory();
    // The mesh tree is global, so parts of an earlier test are cleared before the modules are
    // built, and again at the end.
    GlobalMeshTreeHandler->Clear();
    // Declared before the handler, which holds a pointer to it: locals are destroyed in reverse
    // order, so the events outlive the handler.
    TModuleEventHandler Events;
    TQuarVixModuleHandler H(&Events);
    // Registered first so that "open" already exists when the default module looks for the entry
    // to stand behind.
    TQuarVixModule_Virtual* P = H.RegisterModule(ModuleClassOf<TMenuProjectModule>(), nullptr, "quarvix");
    H.RegisterModule(ModuleClassOf<TQuarVixModule_Default>(), P, "default");
    // From new, open, close, the entry "addpart" goes directly behind "open" and "exportstl" goes
    // to the end.
    EXPECT_EQ(ChildNames(H.MainMenu.FindEntry("project")),
              (std::vector<std::string>{"new", "open", "addpart", "close", "exportstl"}))
        << "without a \"project\\saveas\" the project export is appended";
    GlobalMeshTreeHandler->Clear();
}

// Sends real key presses to a window with the menu bar attached, which covers the way from the
// shortcut through the menu view to the command.
TEST_F(DefaultMenusTest, ShortcutsOfTheMenusRunTheirEntries)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10, "a");
    QMainWindow W;
    TModuleMenuView View(&Handler->MainMenu, &Handler->IconList, true);
    View.AttachMenuBar(W.menuBar());
    W.show();
    W.activateWindow();
    // Qt runs menu shortcuts only in the active window, so key presses sent before activation
    // would be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    struct TCase {
        Qt::Key Key;
        Qt::KeyboardModifiers Mods;
        const char* Form;
    } Cases[] = {
        {Qt::Key_F5, Qt::NoModifier, "overview"}, {Qt::Key_V, Qt::ControlModifier, "move"},
        {Qt::Key_R, Qt::ControlModifier, "rotate"}, {Qt::Key_S, Qt::ControlModifier, "scale"},
        {Qt::Key_X, Qt::ControlModifier, "duplicate"},
    };
    for (const TCase& C : Cases) {
        // Marked anew in each round, so that no case depends on what the previous command did to
        // the selection; the update then brings the entries in line with it.
        A->SetSelected(true);
        Module->UpdateMenuState();
        Forms.clear();
        QTest::keyClick(&W, C.Key, C.Mods);
        // Exactly one form proves that the key ran its entry once. The assert also guards the
        // access to Forms[0] below.
        ASSERT_EQ(Forms.size(), 1u) << C.Form;
        EXPECT_EQ(Forms[0], C.Form);
    }
    // Ctrl+K: the collision test at 2.5 mm (one part: nothing collides).
    Messages.clear();
    QTest::keyClick(&W, Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "No collision detected!");
    // Ctrl+H hides the marked part.
    A->SetSelected(true);
    QTest::keyClick(&W, Qt::Key_H, Qt::ControlModifier);
    EXPECT_FALSE(A->Visible);
}

// Walks through nothing marked, one part marked, and an engine lacking a feature, refreshing the
// menu state after each change before looking at the entries.
TEST_F(DefaultMenusTest, MarkedPartsAndTheEngineEnableThePartEntries)
{
    TQGM_MeshTreeMesh* A = AddBox();
    const char* const PartEntries[] = {"part\\duplicate", "part\\rename",       "part\\changecolor",
                                       "part\\remove",    "part\\invertnormals", "part\\mirror",
                                       "part\\convertunits"};
    Module->UpdateMenuState();
    for (const char* P : PartEntries)
        EXPECT_FALSE(Menu(P)->Enabled) << P;
    EXPECT_FALSE(Menu("extras\\booleanoperation")->Enabled);
    A->SetSelected(true);
    Module->UpdateMenuState();
    for (const char* P : PartEntries)
        EXPECT_TRUE(Menu(P)->Enabled) << P;
    EXPECT_TRUE(Menu("extras\\booleanoperation")->Enabled);
    // An engine without boolean operations keeps that entry off.
    Scene()->EngineName = MenuEngine()->GetName();
    // Only this one flag goes off. The part stays marked, so the boolean entry can be disabled by
    // the engine alone, and "duplicate" must remain enabled.
    MenuEngine()->Features[cEngineFeatureBoolean] = false;
    Module->UpdateMenuState();
    EXPECT_FALSE(Menu("extras\\booleanoperation")->Enabled);
    EXPECT_TRUE(Menu("part\\duplicate")->Enabled);
    // The check marks follow the scene and the settings.
    Scene()->ShowPlatform = false;
    // Set to true here so that the click further down has a mark to take away.
    GlobalSettings()->MeshRenderEdges = true;
    Module->UpdateMenuState();
    EXPECT_FALSE(Menu("view\\showplatform")->Checked);
    EXPECT_TRUE(Menu("view\\showsharpedges")->Checked);
    // The click has to flip the setting and refresh the mark by itself: there is no
    // UpdateMenuState before the next check.
    Menu("view\\showsharpedges")->Click();
    EXPECT_FALSE(Menu("view\\showsharpedges")->Checked);
    // The scene stops naming the test engine, so the choice does not last beyond this test.
    Scene()->EngineName.clear();
}

// One entry stands for each mode: "markall" gets disabled, "zoom\all" gets hidden, and "part\add"
// stays as it was while a child module is current.
TEST_F(DefaultMenusTest, WithAnotherModuleCurrentItsModeEntriesAreOffOrHidden)
{
    Handler->RegisterModule(ModuleClassOf<TChildModule>(), Module, "child");
    EXPECT_TRUE(Menu("edit\\markall")->Enabled);
    EXPECT_TRUE(Menu("view\\zoom\\all")->Visible);
    ASSERT_TRUE(Handler->ActivateModule("child"));
    EXPECT_FALSE(Menu("edit\\markall")->Enabled) << "mode 1";
    EXPECT_FALSE(Menu("view\\zoom\\all")->Visible) << "mode 2";
    EXPECT_TRUE(Menu("part\\add")->Enabled) << "mode 0";
    EXPECT_TRUE(Menu("view\\orientation\\top")->Visible);
    // Going back must undo both effects, so disabling and hiding may not be one-way.
    ASSERT_TRUE(Handler->ActivateModule("default"));
    EXPECT_TRUE(Menu("edit\\markall")->Enabled);
    EXPECT_TRUE(Menu("view\\zoom\\all")->Visible);
}

TEST_F(DefaultMenusTest, ZoomToPartsOnAnEmptySceneZoomsToEverything)
{
    // A second viewport works out the expected zoom. It needs the same size and orientation as the
    // module's, as both influence how a box fits the window.
    TViewPort Expected;
    Expected.SetViewport(0, 0, 800, 600);
    Expected.SetOrientation(Module->ViewPort->GetOrientation());
    Expected.ZoomToBox(Module->GetZoomBox(cZoomAll));
    // A known starting value: if the button did nothing, the zoom would still be 3 and the last
    // check would fail.
    Module->ViewPort->SetZoom(3.0f);
    Button("zoom_models")->Click();
    EXPECT_FLOAT_EQ(Module->ViewPort->GetZoom(), Expected.GetZoom());
    EXPECT_GT(Module->ViewPort->GetZoom(), 3.0f);
}

// The view is reached once by menu and once by toolbar, and the two saved states are compared; the
// button has to follow the orientation whichever way it was set.
TEST_F(DefaultMenusTest, TheTopEntryAndTheTopButtonGiveOneViewAndLeaveTheButtonDown)
{
    Menu("view\\orientation\\top")->Click();
    EXPECT_EQ(Module->ViewPort->GetOrientation(), voTop);
    EXPECT_TRUE(Button("orientation_top")->Down);
    EXPECT_FALSE(Button("orientation_iso")->Down);
    TViewPortStatus FromMenu;
    Module->ViewPort->SaveStatus(FromMenu);
    // Leaving the top view in between forces the top button to set the view itself; otherwise the
    // second state could simply be the first one.
    Button("orientation_iso")->Click();
    EXPECT_TRUE(Button("orientation_iso")->Down);
    EXPECT_FALSE(Button("orientation_top")->Down);
    Button("orientation_top")->Click();
    EXPECT_TRUE(Button("orientation_top")->Down);
    TViewPortStatus FromButton;
    Module->ViewPort->SaveStatus(FromButton);
    // All 16 matrix values are compared, since an equal orientation value alone would not rule out
    // a different rotation.
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(FromButton.Matrix[i], FromMenu.Matrix[i]);
    // The mode buttons show the mouse mode.
    Button("mode_zoom")->Click();
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeZoom);
    EXPECT_TRUE(Button("mode_zoom")->Down);
    EXPECT_FALSE(Button("mode_select")->Down);
    Button("tool_align")->Click();
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeAlign);
    EXPECT_TRUE(Button("tool_align")->Down);
}

// Each click is followed by a look at the factor of the part's mesh entry. Successive expected
// values differ, so a click without effect cannot pass.
TEST_F(DefaultMenusTest, LevelOfDetailTagsGiveTheirFactors)
{
    TQGM_MeshTreeMesh* A = AddBox();
    Menu("view\\reduction\\100%")->Click();
    EXPECT_FLOAT_EQ(A->GetEntry()->GetReductionFactor(), 1.0f);
    Menu("view\\reduction\\50%")->Click();
    EXPECT_FLOAT_EQ(A->GetEntry()->GetReductionFactor(), 0.5f);
    // A separate tree supplies an entry with a tag that no menu uses, without touching the
    // module's own menus.
    TModuleMenuTree Other;
    TModuleMenuTreeEntry* Unknown = Other.AddEntry("odd", "", 0, 0, "", nullptr);
    Unknown->Tag = 12345;
    Module->ApplyTriangleReduction(Unknown);
    // An unknown tag falls back to 0.75. The factor was 0.5 before, so the value must come from
    // this call.
    EXPECT_FLOAT_EQ(A->GetEntry()->GetReductionFactor(), 0.75f);
    // The toolbar's drop-down carries the same tags.
    TModuleMenuTree* Popup = Module->GetReductionPopup();
    ASSERT_EQ(Popup->GetRoot()->GetChildCount(), 10);
    // The last of the ten entries. It must raise the factor from 0.75 to 1.0, as the menu's 100%
    // entry does.
    Popup->GetRoot()->GetChild(9)->Click();
    EXPECT_FLOAT_EQ(A->GetEntry()->GetReductionFactor(), 1.0f);
}

TEST_F(DefaultMenusTest, MergeAddsOnePartWithTheFacesOfTheMarked)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10, "a");
    TQGM_MeshTreeMesh* B = AddBox({20, 0, 0}, 10, "b");
    // A closed box has 12 triangles, so the merged part is expected to have 12 + 12 = 24.
    const int32_t Faces = A->GetMesh()->GetFaceCount() + B->GetMesh()->GetFaceCount();
    A->SetSelected(true);
    B->SetSelected(true);
    Module->UpdateMenuState();
    ASSERT_TRUE(Menu("part\\merge")->Enabled);
    // Taken before the merge, to show that the whole command adds just one undo step.
    const int32_t Undos = GlobalUndoManager()->GetUndoCount();
    Menu("part\\merge")->Click();
    // Merging keeps its sources: two boxes plus the new part make three, with the new part last.
    ASSERT_EQ(Scene()->GetMeshCount(), 3);
    TQGM_MeshTreeMesh* M = Scene()->GetMesh(2);
    EXPECT_EQ(M->GetMesh()->GetFaceCount(), Faces);
    EXPECT_TRUE(M->Selected);
    // The selection moves from the sources to the result, so the next command works on the merged
    // part alone.
    EXPECT_FALSE(A->Selected);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), Undos + 1);
    // Its two shells become two parts again.
    Menu("part\\shellstoparts")->Click();
    // The boxes cover 0 to 10 and 20 to 30 along x and do not touch, so the merged part splits
    // into two. It is kept itself, which gives 3 + 2 = 5 parts.
    EXPECT_EQ(Scene()->GetMeshCount(), 5);
}

// ---------------------------------------------------------------------------
// Child factories

TEST(DefaultMenusChildren, AChildFactorySeesItsHooksInOrderWithTheirArguments)
{
    TestApplication();
    RegisterDefaultModuleFactory();
    GlobalMeshTreeHandler->Clear();
    TRecordingChildFactory::Log.clear();
    // Has to happen before the default module is built below, since that is when the menu, popup
    // and toolbar hooks are called.
    TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TRecordingChildFactory>());
    {
        // The inner scope destroys the modules and their handler before the factory is taken out
        // of the registrator.
        TModuleEventHandler Events;
        TQuarVixModuleHandler H(&Events);
        TQuarVixModule_Virtual* P = H.RegisterModule(ModuleClassOf<TMenuProjectModule>(), nullptr, "quarvix");
        auto* M = static_cast<TQuarVixModule_Default*>(
            H.RegisterModule(ModuleClassOf<TQuarVixModule_Default>(), P, "default"));
        // The test built the handler by hand, so it also connects the default module's events
        // itself. Without this the notification fired below would have no receiver from that
        // module.
        TModuleFactoryRegistrator::FindFactory("default")->RegisterEvents(Events, M);
        EXPECT_EQ(TRecordingChildFactory::Log,
                  (std::vector<std::string>{"mainmenu default", "popups default", "toolbar default"}));
        EXPECT_EQ(M->GetPopupEntries(), std::vector<std::string>{"childentry"});
        TRecordingChildFactory::Log.clear();
        M->UpdatePartPopup();
        ASSERT_EQ(TRecordingChildFactory::Log.size(), 1u);
        // A search limited to position 0 is a test for a prefix. The engine's name behind it is
        // left open.
        EXPECT_EQ(TRecordingChildFactory::Log[0].rfind("updatepopups default ", 0), 0u);
        TModuleMenuTree Tree;
        TModuleMenuTreeEntry* Item = Tree.AddEntry("item", "", 0, 0, "", nullptr);
        // Fired under the event's name, the call passes through the default module to the child
        // hook, which receives "default_tree_contextpopup" as the name instead.
        Events.FireNotifyEvent("default_addmodulemenu", Item);
        ASSERT_EQ(TRecordingChildFactory::Log.size(), 2u);
        EXPECT_EQ(TRecordingChildFactory::Log[1], "tree default_tree_contextpopup item engine popups");
    }
    // The registrator is global: a factory left in it would add its entries to the default modules
    // of later tests.
    TModuleFactoryRegistrator::UnregisterFactory("recordingchild");
    GlobalMeshTreeHandler->Clear();
}

// ---------------------------------------------------------------------------
// Platform overview

namespace {

// A part of the given triangles (in millimetres).
TQGM_MeshTreeMesh* AddMeshPart(TQGM_MeshTree& Tree, const std::vector<TVector3f>& P,
                               const std::vector<meshtest::Tri>& T, const std::string& Name)
{
    // The triangles in T index the corners in P. They are expanded into separate facets, the form
    // from which the mesh is built.
    const auto Facets = meshtest::FacetsOf(P, T);
    std::unique_ptr<TQGM_VirtualMesh> Mesh =
        TQGM_BasicMesh::CreateFromSTLFacets(Facets.data(), static_cast<int32_t>(Facets.size()), 1, {});
    // Ownership of the mesh moves to the global manager; the tree node made next refers to the
    // returned entry.
    TQGM_MeshManagerEntry* E = GlobalMeshManager->AddMesh(std::move(Mesh), nullptr, true);
    return Tree.GetRoot()->AddMesh(E, Name, 0x808080, true, nullptr, nullptr);
}

} // namespace

TEST_F(DefaultMenusTest, OverviewShowsAnOpenPartAsIncorrectAndTheTotalVolumeAsUnknown)
{
    AddBox({0, 0, 0}, 10, "closed");
    // A box without its top: open.
    auto Tris = meshtest::CubeTriangles();
    // The last two triangles form the top side. Without them 10 of the 12 remain, the count
    // expected for the open part below.
    Tris.pop_back();
    Tris.pop_back();
    AddMeshPart(*Scene(), meshtest::CubeCorners({20, 0, 0}, 10), Tris, "open");
    const TModelInfoData D = ComputeModelInfo(*Scene(), false);
    ASSERT_EQ(D.Rows.size(), 2u);
    EXPECT_EQ(D.Rows[0].Columns[1], "valid mesh");
    // 10 x 10 x 10 mm are 1000 mm³, which is 1.00 cm³.
    EXPECT_EQ(D.Rows[0].Columns[5], "1.00 cm³");
    EXPECT_EQ(D.Rows[0].Columns[2], "10.00 mm");
    EXPECT_EQ(D.Rows[0].Columns[7], "12");
    EXPECT_EQ(D.Rows[1].Columns[1], "incorrect mesh");
    EXPECT_EQ(D.Rows[1].Columns[5], "---");
    EXPECT_EQ(D.Rows[1].Columns[7], "10");
    // One part without a known volume makes the sum unknown too; the volume of the closed part
    // alone would be misleading as a total.
    EXPECT_EQ(D.Volume, "---");
    // The parts reach from 0 to 10 and from 20 to 30 along x, so the common box starts at 0, and
    // its far side and its width are both 30 mm.
    EXPECT_EQ(D.Box[3], "30.00 mm");
    EXPECT_EQ(D.Box[6], "30.00 mm");
}

TEST_F(DefaultMenusTest, OverviewEdgeCases)
{
    // A flat part: its box has no volume.
    AddMeshPart(*Scene(), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, {{0, 1, 2}, {0, 2, 3}}, "flat");
    // The box measures 10 x 10 x 0 mm. The degree of filling cannot be a quotient with a volume of
    // zero, and it is reported as zero.
    EXPECT_EQ(ComputeModelInfo(*Scene(), false).FillingDegree, "0.00 %");
    // Hidden parts count; "only selected" with nothing marked lists none.
    TQGM_MeshTreeMesh* Hidden = AddBox({0, 0, 0}, 10, "hidden");
    Hidden->Visible = false;
    TModelInfoData All = ComputeModelInfo(*Scene(), false);
    ASSERT_EQ(All.Rows.size(), 2u);
    EXPECT_EQ(All.Rows[1].Columns[0], "hidden");
    const TModelInfoData None = ComputeModelInfo(*Scene(), true);
    EXPECT_TRUE(None.Rows.empty());
    // With no rows the sums are zero and not "---", which is kept for parts whose volume is
    // unknown.
    EXPECT_EQ(None.Area, "0.00 cm²");
    EXPECT_EQ(None.FillingDegree, "0.00 %");
    EXPECT_EQ(None.Box[6], "10.00 mm") << "the box falls back to all parts";
    // In inches every length, area and volume is divided by its factor.
    SetLengthUnit(2);
    const TModelInfoData Inch = ComputeModelInfo(*Scene(), false);
    // 10 / 25.4 is 0.3937, shown as 0.39. Likewise 1000 mm³ give 0.06 and the surface of 6 x 100 =
    // 600 mm² gives 0.93 in their units.
    const std::string Length = Format("%.2f %s", 10.0 / 25.4, GetLengthUnitText());
    const std::string Volume = Format("%.2f %s", 1000.0 / 16387.064, GetVolumeUnitText());
    const std::string Area = Format("%.2f %s", 600.0 / 645.16, GetAreaUnitText());
    // Switched back before the checks, so that the unit is restored whatever they find.
    SetLengthUnit(1);
    // Pins the number itself, independently of the formatting call that produced the expected
    // text.
    EXPECT_NE(Length.find("0.39"), std::string::npos);
    EXPECT_EQ(Inch.Rows[1].Columns[2], Length);
    EXPECT_EQ(Inch.Rows[1].Columns[5], Volume);
    EXPECT_EQ(Inch.Rows[1].Columns[6], Area);
    // The triangle count is no measure and must not be converted.
    EXPECT_EQ(Inch.Rows[1].Columns[7], "12");
}

TEST_F(DefaultMenusTest, OverviewOpensTickedWithMarkedPartsAndTheBoxChangesTheList)
{
    AddBox({0, 0, 0}, 10, "a");
    TQGM_MeshTreeMesh* B = AddBox({20, 0, 0}, 10, "b");
    {
        // The tick box is set from the selection when the form is built, so a second form is
        // needed after marking. The scope ends this one first.
        TModelInfoForm F(nullptr, Scene());
        EXPECT_FALSE(F.CheckBox_OnlySelected->isChecked());
        EXPECT_EQ(F.ListView->topLevelItemCount(), 2);
        // The form is never shown, so isVisible would be false for every button; isVisibleTo tells
        // whether this one would appear along with the form.
        EXPECT_FALSE(F.Button_Export->isVisibleTo(&F));
        EXPECT_EQ(F.ComboBox_MoveTable->count(), 100);
    }
    B->SetSelected(true);
    TModelInfoForm F(nullptr, Scene());
    EXPECT_TRUE(F.CheckBox_OnlySelected->isChecked());
    ASSERT_EQ(F.ListView->topLevelItemCount(), 1);
    EXPECT_EQ(F.ListView->topLevelItem(0)->text(0), "b");
    // The box covers only the listed part: b starts at x = 20, whereas both parts together would
    // start at 0.
    EXPECT_EQ(F.Edit_Box[0]->text(), "20.00 mm");
    F.CheckBox_OnlySelected->click();
    EXPECT_EQ(F.ListView->topLevelItemCount(), 2);
}

// ---------------------------------------------------------------------------
// Collision test

namespace {

// Whether V is a whole multiple of Cell (within float rounding).
bool OnGrid(float V, float Cell)
{
    // The quotient counts cells: 7.5 with a cell of 2.5 gives 3 and is on the grid, 3 gives 1.2
    // and is not. The tolerance is a thousandth of a cell, not of a millimetre.
    const double Q = V / Cell;
    return std::fabs(Q - std::round(Q)) < 1e-3;
}

} // namespace

// Runs the test twice on the same pair, first overlapping and then touching, so the second run
// must also remove the marker points of the first.
TEST_F(DefaultMenusTest, OverlappingCubesCollideAndTouchingBoxesDoNot)
{
    AddBox({0, 0, 0}, 10, "a");
    // a ends at x = 10 and b starts at 8, which leaves an overlap 2 mm wide.
    TQGM_MeshTreeMesh* B = AddBox({8, 0, 0}, 10, "b");
    Module->RunCollisionTest(1.0f);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Collision detected!");
    EXPECT_GT(Module->GetMarkerPoints().PointCount(), 0);
    // New marker points are of use only once drawn, so a redraw must have been requested.
    EXPECT_GT(Times("dorender"), 0);
    // Moved to touch only: the pair is not tested, the old points go.
    B->Translate(2, 0, 0);
    Messages.clear();
    Module->RunCollisionTest(2.5f);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "No collision detected!");
    EXPECT_EQ(Module->GetMarkerPoints().PointCount(), 0);
}

// The main menu, the popup and the toolbar's drop-down each offer both cell sizes. The size used
// is read off the grid on which the marker points lie.
TEST_F(DefaultMenusTest, EveryEntryRunsTheTestWithItsCellSize)
{
    AddBox({0, 0, 0}, 10, "a");
    TQGM_MeshTreeMesh* B = AddBox({8, 0, 0}, 10, "b");
    B->Visible = false; // hidden parts take part
    TModuleMenuTree* G = Module->PopupMenus.GetPopupMenu("global", false);
    TModuleMenuTree* Drop = Module->GetCollisionPopup();
    struct TCase {
        TModuleMenuTreeEntry* Entry;
        float Cell;
    } Cases[] = {
        {Menu("edit\\collision\\1mm"), 1.0f},     {Menu("edit\\collision\\2.5mm"), 2.5f},
        {G->FindEntry("collision\\1mm"), 1.0f},   {G->FindEntry("collision\\2.5mm"), 2.5f},
        {Drop->GetRoot()->GetChild(0), 1.0f},     {Drop->GetRoot()->GetChild(1), 2.5f},
    };
    for (const TCase& C : Cases) {
        ASSERT_NE(C.Entry, nullptr);
        Messages.clear();
        C.Entry->Click();
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0], "Collision detected!");
        const TGLPointVertexBuffer& P = Module->GetMarkerPoints();
        ASSERT_GT(P.PointCount(), 0);
        // Lying on the expected grid is not enough, as x = 10 fits both sizes. At least one point
        // must miss the other grid: x = 8 is possible only with 1 mm cells, x = 7.5 only with 2.5
        // mm.
        bool OffOther = false;
        for (int32_t i = 0; i < P.PointCount(); ++i) {
            TVector3f V;
            P.GetPoint(i, V);
            EXPECT_TRUE(OnGrid(V.x, C.Cell) && OnGrid(V.y, C.Cell) && OnGrid(V.z, C.Cell));
            OffOther = OffOther || !OnGrid(V.x, C.Cell == 1.0f ? 2.5f : 1.0f);
        }
        EXPECT_TRUE(OffOther) << "cells of " << C.Cell << " mm";
    }
    // The drop-down button opens its popup.
    std::vector<TModuleMenuTree*> Shown;
    // Takes the place of showing the popup and notes the tree, so the buttons can be checked by
    // which tree they pass on.
    Handler->OnShowPopup = [&](TModuleMenuTree* P, int32_t, int32_t) { Shown.push_back(P); };
    Button("tool_collisiondetection")->Click();
    Button("tool_trianglereduction")->Click();
    EXPECT_EQ(Shown, (std::vector<TModuleMenuTree*>{Drop, Module->GetReductionPopup()}));
}

TEST_F(DefaultMenusTest, APartInTheWrongUnitEndsTheTestWithAMessage)
{
    // At 1 mm a cube of 100000 mm needs 100000 cells along each axis, far more than the raster
    // accepts.
    AddBox({0, 0, 0}, 100000, "a");
    AddBox({10, 10, 10}, 100000, "b");
    // Counted beforehand so that the last check can tell whether a progress form stayed behind
    // after the failures.
    const auto Widgets = QApplication::topLevelWidgets().size();
    // Called directly, the test reports the failure by an exception, whose text is compared here;
    // showing it is left to the caller.
    EXPECT_EQ(exceptiontest::MessageOf([&] { Module->RunCollisionTest(1.0f); }), "collision raster too large");
    EXPECT_TRUE(Messages.empty()) << "the test itself shows nothing";
    // Chosen from the menu, the failure reaches the user.
    Menu("edit\\collision\\1mm")->Click();
    ASSERT_EQ(Messages.size(), 1u);
    // Only searched for, so the shown message may have other text around the cause.
    EXPECT_NE(Messages[0].find("collision raster too large"), std::string::npos);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), Widgets) << "the progress form is gone";
}

TEST_F(DefaultMenusTest, TheEndOfADragClearsTheCollisionPoints)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10, "a");
    AddBox({8, 0, 0}, 10, "b");
    Module->RunCollisionTest(1.0f);
    ASSERT_GT(Module->GetMarkerPoints().PointCount(), 0);
    A->SetSelected(true);
    // The centre of part a in window coordinates, so the press lands on the marked part and the
    // moves drag it.
    const TWindowPoint C = Module->ViewPort->ProjectToWindow(5, 5, 5);
    Module->MouseDown(mbLeft, {}, C.X, C.Y);
    // Two moves make up the drag. The marker points must survive both and go only when the button
    // is released.
    Module->MouseMove({}, C.X + 16, C.Y);
    Module->MouseMove({}, C.X + 40, C.Y);
    EXPECT_GT(Module->GetMarkerPoints().PointCount(), 0) << "still dragging";
    Module->MouseUp(mbLeft, {}, C.X + 40, C.Y);
    EXPECT_EQ(Module->GetMarkerPoints().PointCount(), 0);
}

// A single part forms no pair, yet the run still ends with the normal message and not in silence.
TEST_F(DefaultMenusTest, FewerThanTwoPartsCollideWithNothing)
{
    AddBox({0, 0, 0}, 10, "a");
    Module->RunCollisionTest(1.0f);
    EXPECT_EQ(Messages, std::vector<std::string>{"No collision detected!"});
}

// Checks the popup twice with opposite conditions: the first time it is prepared by a right click,
// the second time by calling UpdatePartPopup directly.
TEST_F(DefaultMenusTest, ThePartPopupIsPreparedForThePartAndTheEngine)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10, "a");
    std::vector<std::string> Shown;
    Handler->OnShowPopup = [&](TModuleMenuTree* P, int32_t, int32_t) { Shown.push_back(P->GetName()); };
    A->SetShowTriangleMesh(true);
    Scene()->EngineName = MenuEngine()->GetName();
    MenuEngine()->Features[cEngineFeatureBoolean] = false;
    // A right click on the part opens its popup, prepared for it.
    const TWindowPoint C = Module->ViewPort->ProjectToWindow(5, 5, 10);
    Module->MouseDown(mbRight, {}, C.X, C.Y);
    // Released where it was pressed, so it counts as a click and not as a drag.
    Module->MouseUp(mbRight, {}, C.X, C.Y);
    ASSERT_EQ(Shown, std::vector<std::string>{"bauteil"});
    TModuleMenuTree* B = Module->PopupMenus.GetPopupMenu("bauteil", false);
    EXPECT_TRUE(B->FindEntry("showtrianglemesh")->Checked);
    EXPECT_FALSE(B->FindEntry("extras\\booleanoperation")->Visible);
    // Both conditions are reversed, so the checks below show that the entry comes back and the
    // mark goes away.
    MenuEngine()->Features[cEngineFeatureBoolean] = true;
    A->SetShowTriangleMesh(false);
    // Pricing entries are made afresh from the pricing engines, of which
    // this build has none.
    Module->AddPopupMenuEntry("bauteil", "pricecalculation", cMenuPositionAppend, 0, "pricing_general",
                              "POPUP_DEFAULT_PRICECALCULATION", nullptr);
    Module->UpdatePartPopup();
    // The entry added by hand must be gone: the update removes the old pricing entries, and no
    // pricing engine supplies a new one.
    EXPECT_EQ(B->FindEntry("pricecalculation"), nullptr);
    EXPECT_FALSE(B->FindEntry("showtrianglemesh")->Checked);
    EXPECT_TRUE(B->FindEntry("extras\\booleanoperation")->Visible);
    Scene()->EngineName.clear();
}

TEST_F(DefaultMenusTest, TheModeKeysPressTheirToolbarButtons)
{
    struct TCase {
        int32_t Key;
        const char* Button;
    } Cases[] = {{VK_F2, "mode_zoom"}, {VK_F7, "tool_align"}, {VK_F3, "mode_select"}};
    // "mode_select" comes last, so its button has to come down again after another mode was
    // active.
    for (const TCase& C : Cases) {
        int32_t K = C.Key;
        EXPECT_TRUE(Module->KeyDown(K, {}));
        // All three buttons are checked after each key, as pressing one must also release the
        // others.
        for (const char* B : {"mode_zoom", "mode_select", "tool_align"})
            EXPECT_EQ(Button(B)->Down, std::string(B) == C.Button) << C.Button << " " << B;
    }
}
