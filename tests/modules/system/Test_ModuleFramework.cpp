/*
 * Runs the module factory, module handler, module base classes and frame handlers against small
 * test modules and frames that record the hooks called on them. A registration object at namespace
 * scope makes TTestFactory findable by name, and its CreateModule builds the module, registers its
 * frame and adds its events. The call log gCalls and the frame gFrame are shared by the tests, so
 * a test that compares a whole log clears it at the point it starts counting from. Where a module
 * handler is used, the event handler it points to is declared first and so is destroyed after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QMS_ModuleFrames.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"

namespace {

// Nothing empties this log between tests. Exact comparisons need a clear() beforehand, while
// checks on back() look only at the latest entry and work without one.
std::vector<std::string> gCalls;

// Logs each hook as it runs. The hooks that add ModuleName let one class stand behind two modules,
// "one" and "two", whose entries can still be told apart.
class TTestModule : public TQuarVixModule_Virtual {
public:
    TTestModule(TQuarVixModuleHandler* H, TQuarVixModule_Virtual* O) : TQuarVixModule_Virtual(H, O)
    {
        gCalls.push_back("constructor");
    }
    static std::string ClassName() { return "TTestModule"; }
    static std::string GetModuleCaption()
    {
        // The function is static and can run before an instance exists. Logging here lets the
        // factory test prove that the caption is asked for ahead of the constructor.
        gCalls.push_back("caption");
        return "test module";
    }
    void RegisterIcons() override { gCalls.push_back("RegisterIcons"); }
    void RegisterMainMenu() override
    {
        gCalls.push_back("RegisterMainMenu");
        // Exit is registered first with the append position and open second with position 0, so
        // the menu ends up as open, exit. The reverse of the registration order shows that the
        // position argument is obeyed.
        AddMainMenuEntry("project\\exit", "MENU_EXIT", cMenuPositionAppend, 0, "exit",
                         [](TObject*) { gCalls.push_back("exit chosen"); });
        AddMainMenuEntry("project\\open", "MENU_OPEN", 0, 0, "project_open", nullptr);
    }
    void RegisterPopupMenus() override { gCalls.push_back("RegisterPopupMenus"); }
    void RegisterToolbars() override { gCalls.push_back("RegisterToolbars"); }
    void Initialize() override { gCalls.push_back("Initialize"); }
    void Activate() override { gCalls.push_back("Activate " + ModuleName); }
    void Deactivate() override { gCalls.push_back("Deactivate " + ModuleName); }
    void UpdateToolbarState() override { gCalls.push_back("UpdateToolbarState " + ModuleName); }
};

// Records the zoom steps in the order they arrive. The class serves both as the child in the
// parent lookup test and as the receiver of the zoom shortcuts.
class TChildModule : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TChildModule"; }
    void ZoomStep(int32_t D) override { Steps.push_back(D); }
    std::vector<int32_t> Steps;
};

// Keeps its log per instance, unlike gCalls, so a test with two frames can check what each of them
// was told.
class TTestFrame : public IModuleFrameInterface {
public:
    void UpdateLanguage() override { Log.push_back("UpdateLanguage"); }
    void FrameShown() override { Log.push_back("FrameShown"); }
    void FrameHidden() override { Log.push_back("FrameHidden"); }
    std::vector<std::string> Log;
};

// Lives at namespace scope because the factory registers only its address, and the frame must
// outlast the module handler of whichever test created the module. Its log grows with each
// creation.
TTestFrame gFrame;

class TTestFactory : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "testmodule"; }
    const TQuarVixModuleClass* GetModuleClass() const override { return ModuleClassOf<TTestModule>(); }
    void CreateFrames(TQuarVixModuleHandler& H, TQuarVixModule_Virtual*) override
    {
        RegisterFrame(H, &gFrame, "TestModule");
    }
    void RegisterEvents(TModuleEventHandler& E, TQuarVixModule_Virtual*) override
    {
        // The event object is handed over by unique_ptr. Its callback captures nothing, so it does
        // not depend on the module's lifetime.
        E.RegisterEvent(std::make_unique<TModuleSimpleEvent>("testmodule_ping", [] { gCalls.push_back("ping"); }),
                        "testmodule");
    }
};

// Not registered anywhere here: tests build it locally and call CreateModule directly. Parent is a
// plain field so that one class can run through the failing parent names as well as the good one.
class TChildFactory : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "child"; }
    const TQuarVixModuleClass* GetModuleClass() const override { return ModuleClassOf<TChildModule>(); }
    std::string GetParentModuleName() const override { return Parent; }
    std::string Parent = "testmodule";
};

// Its construction during static initialisation is what makes FindFactory("testmodule") succeed.
// Without it the ModuleFactory tests have nothing to find.
TModuleFactoryRegistration<TTestFactory> gRegisterTestFactory;

} // namespace

TEST(ModuleFactory, RegisteredFactoryCreatesModuleInRegistrationOrder)
{
    // Another test may already have created a testmodule, since the tests can run in any order,
    // and its entries would spoil the exact comparisons below.
    gCalls.clear();
    gFrame.Log.clear();
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler(&Events);
    // The upper-case spelling checks that the lookup ignores case, as the factory calls itself
    // "testmodule".
    TModuleFactory* F = TModuleFactoryRegistrator::FindFactory("TESTMODULE");
    ASSERT_NE(F, nullptr);
    TQuarVixModule_Virtual* M = F->CreateModule(Handler);
    ASSERT_NE(M, nullptr);
    // The whole vector is compared, so an extra, missing or reordered hook fails. Initialize comes
    // last, when icons, menus and toolbars are already registered.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"caption", "constructor", "RegisterIcons", "RegisterMainMenu",
                                                "RegisterPopupMenus", "RegisterToolbars", "Initialize"}));
    EXPECT_EQ(M->ModuleName, "testmodule");
    EXPECT_EQ(Handler.FindModule(ModuleClassOf<TTestModule>()), M);
    // The factory registered the frame (language texts at once) and the events.
    EXPECT_EQ(gFrame.Log, (std::vector<std::string>{"UpdateLanguage"}));
    EXPECT_TRUE(Events.FireSimpleEvent("testmodule_ping"));
    EXPECT_EQ(gCalls.back(), "ping");
    // The exit entry appended after open, which went to position 0.
    TModuleMenuTreeEntry* Project = Handler.MainMenu.FindEntry("project");
    ASSERT_NE(Project, nullptr);
    ASSERT_EQ(Project->GetChildCount(), 2);
    EXPECT_EQ(Project->GetChild(0)->GetName(), "open");
    EXPECT_EQ(Project->GetChild(1)->GetName(), "exit");
    // The result is a number and not a pointer: 2 for this entry, while a missing one is expected
    // to give 0 in the menu lookup test further down.
    EXPECT_EQ(M->FindMainMenuEntry("project\\exit", true), 2);
    Project->GetChild(1)->Click();
    EXPECT_EQ(gCalls.back(), "exit chosen");
}

TEST(ModuleFactory, RegistratorKeepsOrderAndRefusesSecondName)
{
    // The registrator is global and may hold further factories, so the checks are relative to N.
    // Valid indexes run from 0 to N - 1.
    int32_t N = TModuleFactoryRegistrator::GetCount();
    ASSERT_GE(N, 1);
    EXPECT_EQ(TModuleFactoryRegistrator::GetFactoryClass(N - 1)->GetModuleName().empty(), false);
    EXPECT_EQ(TModuleFactoryRegistrator::FindFactory("nosuchmodule"), nullptr);
    try {
        // A second factory with the same name must be refused by an exception, and the list must
        // stay as it was, which the count check after the catch confirms.
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TTestFactory>());
        FAIL() << "no exception";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "module factory already registered: testmodule");
    }
    EXPECT_EQ(TModuleFactoryRegistrator::GetCount(), N);
    // N is one past the last index, the smallest value that has to be rejected at the upper end.
    EXPECT_THROW(TModuleFactoryRegistrator::GetFactoryClass(N), EListError);
}

TEST(ModuleFactory, ParentLookupErrors)
{
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler(&Events);
    // The first name has no factory at all. The second has a registered factory, but no such
    // module exists yet in this handler, so the two failures give different messages.
    struct TCase {
        const char* Parent;
        bool CreateParent;
        const char* Message;
    } Cases[] = {
        {"nosuchparent", false, "main class does not exist"},
        {"testmodule", false, "parent does not exist"},
    };
    for (const TCase& C : Cases) {
        TChildFactory F;
        F.Parent = C.Parent;
        try {
            F.CreateModule(Handler);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << C.Parent;
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
    // Both failed attempts must leave the handler empty, with no half-made child in it.
    EXPECT_EQ(Handler.GetModuleCount(), 0);
    // With the parent there the child is made under it.
    TQuarVixModule_Virtual* P = TModuleFactoryRegistrator::FindFactory("testmodule")->CreateModule(Handler);
    TChildFactory F;
    TQuarVixModule_Virtual* C = F.CreateModule(Handler);
    EXPECT_EQ(C->ParentModule, P);
    ASSERT_EQ(P->GetChildModuleCount(), 1);
    EXPECT_EQ(P->GetChildModule(0), C);
}

TEST(ModuleHandler, ActivationOrderAndEventRouting)
{
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler(&Events);
    Handler.RegisterModule(ModuleClassOf<TTestModule>(), nullptr, "one");
    Handler.RegisterModule(ModuleClassOf<TTestModule>(), nullptr, "two");
    // Cleared after the two registrations, so that the entries logged while the modules were built
    // stay out of the activation order.
    gCalls.clear();
    EXPECT_TRUE(Handler.ActivateModule("one"));
    EXPECT_TRUE(Handler.ActivateModule("TWO"));
    EXPECT_FALSE(Handler.ActivateModule("three"));
    // Switching to "two" deactivates "one" before activating the new module, and the toolbar state
    // is refreshed after each activation. The failed call for "three" adds nothing, so "two" stays
    // current.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"Activate one", "UpdateToolbarState one", "Deactivate one",
                                                "Activate two", "UpdateToolbarState two"}));
    TQuarVixModule_Virtual* Two = Handler.GetCurrentModule();
    Handler.MouseDown(mbLeft, {}, 17, 23);
    EXPECT_EQ(Two->LastMouseX, 17);
    EXPECT_EQ(Two->LastMouseY, 23);
    // The one-shot flag swallows one press.
    Two->IgnoreNextMouseDown = true;
    // With the flag set, the press at 1, 2 is dropped: LastMouseX stays 17 and the flag resets
    // itself. The identical press after it gets through and sets 1.
    Handler.MouseDown(mbLeft, {}, 1, 2);
    EXPECT_EQ(Two->LastMouseX, 17);
    EXPECT_FALSE(Two->IgnoreNextMouseDown);
    Handler.MouseDown(mbLeft, {}, 1, 2);
    EXPECT_EQ(Two->LastMouseX, 1);
}

TEST(ModuleBase, StatusRenderAndMenuLookup)
{
    TModuleEventHandler Events;
    // Starts at a value the test never sends, so that 40 can only come from the event callback.
    int32_t Percent = -1;
    std::string Text;
    int32_t Renders = 0;
    Events.RegisterEvent(std::make_unique<TModuleIntStringValueEvent>("setstatus",
                                                                      [&](int32_t P, const std::string& T) {
                                                                          Percent = P;
                                                                          Text = T;
                                                                      }),
                         "global");
    Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("dorender", [&] { ++Renders; }), "global");
    // Declared after the variables the callbacks capture by reference, so the handler is destroyed
    // while they still exist.
    TQuarVixModuleHandler Handler(&Events);
    TQuarVixModule_Virtual* M = Handler.RegisterModule(ModuleClassOf<TTestModule>(), nullptr);
    M->SetStatus(40, "working");
    EXPECT_EQ(Percent, 40);
    EXPECT_EQ(Text, "working");
    // One call must both mark the module for redraw and fire "dorender" exactly once.
    M->ViewChanged();
    EXPECT_TRUE(M->Redraw);
    EXPECT_EQ(Renders, 1);
    // The last argument selects how a missing entry is reported: false gives 0 or a null pointer,
    // true throws with the full path in the message.
    EXPECT_EQ(M->FindMainMenuEntry("project\\missing", false), 0);
    EXPECT_EQ(M->GetMainMenuEntry("project\\missing", false), nullptr);
    try {
        M->FindMainMenuEntry("project\\missing", true);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "menu entry not found: project\\missing");
    }
    // Base behaviours: nothing handled, empty status texts.
    int32_t Key = 'Q';
    EXPECT_FALSE(M->KeyDown(Key, {}));
    // Filled beforehand so that the empty results prove the base class overwrites both strings.
    std::string A = "x", B = "y";
    M->GetStatusText(A, B);
    EXPECT_EQ(A, "");
    EXPECT_EQ(B, "");
    // A popup is made empty on first use and handed to the window's hook.
    TModuleMenuTree* Shown = nullptr;
    Handler.OnShowPopup = [&](TModuleMenuTree* P, int32_t, int32_t) { Shown = P; };
    M->MapClientToScreen("Tree_Popup", 5, 6);
    ASSERT_NE(Shown, nullptr);
    // The popup was asked for as "Tree_Popup", so this also fixes that names are kept in lower
    // case.
    EXPECT_EQ(Shown->GetName(), "tree_popup");
    EXPECT_EQ(Shown->GetRoot()->GetChildCount(), 0);
}

TEST(ModuleBase, ZoomShortcutsOfThePartModules)
{
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler(&Events);
    auto* M = static_cast<TChildModule*>(Handler.RegisterModule(ModuleClassOf<TChildModule>(), nullptr));
    EXPECT_TRUE(ApplyZoomShortcuts(M, 'Q', {}));
    EXPECT_TRUE(ApplyZoomShortcuts(M, 'A', {}));
    EXPECT_FALSE(ApplyZoomShortcuts(M, 'A', ssCtrl)); // Ctrl+A is another shortcut
    EXPECT_FALSE(ApplyZoomShortcuts(M, 'W', {}));
    // Q steps by 200 and A by -200. Just two entries for four calls shows that a refused shortcut
    // does not zoom.
    EXPECT_EQ(M->Steps, (std::vector<int32_t>{200, -200}));
}

namespace {
class TPartModule : public TQuarVixModule_Bauteil_Virtual {
public:
    using TQuarVixModule_Bauteil_Virtual::TQuarVixModule_Bauteil_Virtual;
    static std::string ClassName() { return "TPartModule"; }
    void ZoomStep(int32_t D) override { Steps.push_back(D); }
    std::vector<int32_t> Steps;
};
} // namespace

TEST(PartModuleBase, OrientationsKeysAndButtons)
{
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler(&Events);
    auto* M = static_cast<TPartModule*>(Handler.RegisterModule(ModuleClassOf<TPartModule>(), nullptr));
    // Names are accepted with or without the "orientation_" prefix and in either case. The ISO row
    // must stay last, because the check after the loop expects voIso to survive an unknown name.
    struct {
        const char* Name;
        TViewPortOrientation O;
    } Cases[] = {{"orientation_iso", voIso},     {"orientation_front", voFront}, {"orientation_back", voBack},
                 {"orientation_left", voLeft},   {"orientation_right", voRight}, {"orientation_top", voTop},
                 {"orientation_bottom", voBottom}, {"front", voFront},            {"ISO", voIso}};
    for (const auto& C : Cases) {
        EXPECT_TRUE(M->SetViewOrientation(C.Name)) << C.Name;
        EXPECT_EQ(M->ViewPort->GetOrientation(), C.O) << C.Name;
    }
    EXPECT_FALSE(M->SetViewOrientation("orientation_diagonal"));
    EXPECT_EQ(M->ViewPort->GetOrientation(), voIso);
    // The orientation bar's buttons have no handler of their own.
    TModuleToolbarHandlerBar* Bar = Handler.ToolbarHandler.AddBar("orientation", "TOOLBARHINT_VIEW", 1, "tpartmodule");
    Bar->AddCheckButton("orientation_top", "orientation_top", 1, "TOOLBARHINT_ORIENTATION_TOP", true, nullptr);
    Bar->AddCheckButton("orientation_left", "orientation_left", 1, "TOOLBARHINT_ORIENTATION_LEFT", true, nullptr);
    // With null handlers on the buttons, the click has to fall through to the module, which takes
    // the button name as an orientation. The pressed state must follow: left down, top up.
    M->ToolbarButtonClick("orientation", "orientation_left");
    EXPECT_EQ(M->ViewPort->GetOrientation(), voLeft);
    EXPECT_TRUE(Handler.ToolbarHandler.FindButton("orientation_left")->Down);
    EXPECT_FALSE(Handler.ToolbarHandler.FindButton("orientation_top")->Down);
    // Keys: nothing while a text control has the focus.
    int32_t Key = 'Q';
    bool InEdit = true;
    // InEdit is captured by reference, so changing the variable later changes the answer without
    // setting the hook again.
    M->FocusIsInTextControl = [&] { return InEdit; };
    EXPECT_FALSE(M->KeyDown(Key, {}));
    InEdit = false;
    EXPECT_TRUE(M->KeyDown(Key, {}));
    // Q was sent twice but only one step is recorded, so the press during text input was ignored
    // and not merely reported as unhandled.
    EXPECT_EQ(M->Steps, (std::vector<int32_t>{200}));
}

TEST(Frames, ShowFrameEventHidesOldAndShowsNew)
{
    TModuleEventHandler Events;
    TModuleFrameHandler H;
    H.RegisterEvents(Events);
    TTestFrame A, B;
    std::vector<std::string> Views;
    // Packs each change into two letters, old frame then new, with "-" for no old frame. Showing A
    // and then B gives "-A" and "AB".
    H.OnVisibleFrameChanged = [&](IModuleFrameInterface* Old, IModuleFrameInterface* New) {
        Views.push_back(std::string(Old == &A ? "A" : Old == &B ? "B" : "-") + (New == &A ? "A" : "B"));
    };
    H.RegisterFrame(&A, "Default");
    H.RegisterFrame(&B, "partanalysis");
    // A null frame is skipped without an error, which leaves the count at 2.
    H.RegisterFrame(nullptr, "nothing");
    EXPECT_EQ(H.GetFrameCount(), 2);
    EXPECT_TRUE(Events.FireStringValueEvent("showframe", "default"));
    EXPECT_EQ(H.GetVisibleFrame(), &A);
    EXPECT_TRUE(Events.FireStringValueEvent("showframe", "PartAnalysis"));
    // The event still returns true for an unknown name because it was found and fired. The visible
    // frame does not change.
    EXPECT_TRUE(Events.FireStringValueEvent("showframe", "unknown"));
    EXPECT_EQ(H.GetVisibleFrameName(), "partanalysis");
    EXPECT_EQ(A.Log, (std::vector<std::string>{"UpdateLanguage", "FrameShown", "FrameHidden"}));
    EXPECT_EQ(B.Log, (std::vector<std::string>{"UpdateLanguage", "FrameShown"}));
    EXPECT_EQ(Views, (std::vector<std::string>{"-A", "AB"}));
    // Showing the visible frame again changes nothing.
    EXPECT_TRUE(H.ShowFrame("partanalysis"));
    EXPECT_EQ(B.Log.size(), 2u);
    // A language change must reach the hidden frame A as well as the visible B, or A would show
    // old texts when it comes back.
    H.UpdateLanguage();
    EXPECT_EQ(A.Log.back(), "UpdateLanguage");
    EXPECT_EQ(B.Log.back(), "UpdateLanguage");
}

namespace {
class TTestContent : public IContentFrameInterface {
public:
    void UpdateLanguage() override { Log.push_back("UpdateLanguage"); }
    void FrameShown() override { Log.push_back("FrameShown"); }
    void FrameHidden() override { Log.push_back("FrameHidden"); }
    std::vector<std::string> Log;
};
class TContentModule : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TContentModule"; }
    static int32_t GetPageControlMode() { return 3; }
};
} // namespace

TEST(Frames, ContentFrameOfModuleShownInContentMode)
{
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler(&Events);
    Handler.RegisterModule(ModuleClassOf<TContentModule>(), nullptr, "list");
    TTestContent C;
    // The frame is tied to the module by name alone, "List" against "list". Activating the module
    // is then enough to show it, with no "showframe" event.
    Handler.ContentFrameHandler.AddFrame(&C, "List");
    EXPECT_TRUE(Handler.ActivateModule("list"));
    EXPECT_EQ(Handler.ContentFrameHandler.GetVisibleFrame(), &C);
    EXPECT_EQ(C.Log, (std::vector<std::string>{"UpdateLanguage", "FrameShown"}));
}
