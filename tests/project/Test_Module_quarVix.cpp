// The project module's menus, its undo and redo commands, the undo-menu
// event and its registration (factory, settings defaults, icons), headless.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "project/Unit_Module_quarVix.h"

namespace {

// One recorded action: "moves" a value from Before to After.
class TTestState : public TQMS_UndoManagerState {
public:
    // The state keeps the raw pointer AValue and writes through it later, so the int has to
    // outlive the state. AFailUndo picks a state whose Undo throws.
    TTestState(TQMS_UndoManager* M, std::string ACaption, int* AValue, bool AFailUndo = false)
        : TQMS_UndoManagerState(M), Caption(std::move(ACaption)), Value(AValue), FailUndo(AFailUndo)
    {
    }
    void Undo() override
    {
        // The throw comes before the write, so a failed undo leaves the value at the 1 that
        // PushAction set.
        if (FailUndo)
            throw Exception("undo failed");
        *Value = 0;
    }
    void Redo() override { *Value = 1; }
    std::string GetCaption() override { return Caption; }
    std::string GetModuleName() override { return "test"; }

    std::string Caption;
    int* Value;
    bool FailUndo;
};

// Gives each test a new global undo manager and a project module built by the real factory, with
// the module handler and the test listening on one event bus. Renders counts the redraw events.
// Value is the int the recorded actions write to: 1 when done or redone, 0 when undone.
class ProjectModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language has to be set before LoadLanguage, and both before the module is made,
        // because the tests compare menu captions with the loaded texts.
        GlobalStringResourceHandler()->Language = "english";
        GlobalStringResourceHandler()->LoadLanguage();
        SetGlobalUndoManager(std::make_unique<TQMS_UndoManager>());
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("dorender", [this] { ++Renders; }), "global");
        // Registration hands back the same factory when it is repeated, so SetUp can call it for
        // every test.
        Factory = RegisterProjectModuleFactory();
        ASSERT_NE(Factory, nullptr);
        Module = Factory->CreateModule(Handler);
        ASSERT_NE(Module, nullptr);
    }
    // TearDown runs before the fixture's members are destroyed, so the recorded states, which
    // point at Value, are given up while Value still exists.
    void TearDown() override { SetGlobalUndoManager(nullptr); }

    TModuleMenuTreeEntry* Entry(const std::string& Path) { return Handler.MainMenu.FindEntry(Path); }

    // Pushes a finished action, as a module does after doing it.
    void PushAction(const std::string& Caption, bool FailUndo = false)
    {
        // The action counts as already done when it is pushed, hence the 1 before PushState. A
        // push, an undo and a redo thus take Value through 1, 0 and 1.
        Value = 1;
        GlobalUndoManager()->PushState(
            std::make_unique<TTestState>(GlobalUndoManager(), Caption, &Value, FailUndo));
    }

    // Reads the text of a language key and fails the test if it begins with four percent signs,
    // the mark of a key without a text. Searching backwards from position 0 can only match at the
    // start, so this is a prefix test. The check does not stop the test, and the text is returned
    // either way.
    static std::string Text(const std::string& Key)
    {
        std::string T = GetText(Key);
        EXPECT_NE(T.rfind("%%%%", 0), 0u) << "no language text for " << Key;
        return T;
    }

    // The bus outlives the module handler, as the program's does.
    TModuleEventHandler Events;
    // Members are destroyed in reverse order of declaration, so this has to stay below Events,
    // whose address it is given.
    TQuarVixModuleHandler Handler{&Events};
    TModuleFactory* Factory = nullptr;
    // A plain pointer that the fixture does not delete; the module goes when Handler goes.
    TQuarVixModule_Virtual* Module = nullptr;
    int Renders = 0;
    int Value = 0;
};

} // namespace

TEST_F(ProjectModule, FactoryNamesTheModuleAndMakesItsClass)
{
    EXPECT_EQ(Factory->GetModuleName(), "quarvix");
    EXPECT_EQ(Factory->GetParentModuleName(), "");
    // The lookup by name has to give the very object that registration returned, hence the
    // comparison of pointers.
    EXPECT_EQ(TModuleFactoryRegistrator::FindFactory("quarvix"), Factory);
    EXPECT_NE(dynamic_cast<TQuarVixModule_quarVix*>(Module), nullptr);
    EXPECT_EQ(Module->ModuleName, "quarvix");
    EXPECT_EQ(Module->ParentModule, nullptr);
    EXPECT_EQ(Handler.FindModuleByName("quarvix"), Module);
    // The caption stays the base's.
    EXPECT_EQ(Module->GetModuleClass()->GetModuleCaption(), TQuarVixModule_Virtual::GetModuleCaption());

    // Registering again changes nothing.
    const int32_t N = TModuleFactoryRegistrator::GetCount();
    EXPECT_EQ(RegisterProjectModuleFactory(), Factory);
    EXPECT_EQ(TModuleFactoryRegistrator::GetCount(), N);
}

TEST_F(ProjectModule, MenuEntriesAndTheirStartState)
{
    // One expected menu entry. Path joins the names of the levels with a backslash, and Key is the
    // language key stored in the entry, not the text shown on screen.
    struct TWant {
        const char* Path;
        const char* Key;
        uint8_t ShortCut;
        const char* Icon;
    };
    const TWant Want[] = {
        {"project", "MENU_PROJECT", 0, ""},
        {"project\\new", "MENU_PROJECT_NEW", 0, "newproject"},
        {"project\\open", "MENU_PROJECT_OPEN", 0, "openfile"},
        {"project\\meshloader", "MENU_DEFAULT_MESHLOADER", 0, "modul_meshloader"},
        {"project\\save", "MENU_PROJECT_SAVE", 0, "save"},
        {"project\\saveas", "MENU_PROJECT_SAVEAS", 0, "saveas"},
        {"project\\exit", "MENU_PROJECT_EXIT", 0, "modul_close"},
        {"edit", "MENU_EDIT", 0, ""},
        {"edit\\undo", "MENU_UNDO", 19, "tool_undo"},
        {"edit\\redo", "MENU_REDO", 20, "tool_redo"},
        {"edit\\screenshot", "MENU_SCREENSHOTTOCLIPBOARD", 11, "tool_screenshot2clipboard"},
        {"edit\\savescreenshot", "MENU_SAVESCREENSHOT", 0, "tool_screenshot2file"},
        {"edit\\newprimitive", "PRIMITIVE_PREREGISTER_MENU", 0, "modul_primitive"},
        {"help", "MENU_HELP", 0, ""},
        {"help\\homepage", "MENU_WEBPAGE", 0, "browser_home"},
        {"help\\homepagehelp", "MENU_WEBHELP", 0, "tool_info"},
        {"help\\programinfo", "MENU_PROGRAMINFO", 0, "tool_info"},
        {"help\\warnings", "MENU_WARNINGS", 0, "tool_warning"},
        {"settings", "MENU_SETTINGS", 0, ""},
        {"settings\\options", "MENU_PROGRAMOPTIONS", 0, "tool_settings"},
    };
    for (const TWant& W : Want) {
        // Every row runs through the same checks, so the trace adds the path to a failure message
        // to tell which row failed.
        SCOPED_TRACE(W.Path);
        TModuleMenuTreeEntry* E = Entry(W.Path);
        // This must be an ASSERT, since the next checks dereference E.
        ASSERT_NE(E, nullptr);
        EXPECT_EQ(E->CaptionKey, W.Key);
        EXPECT_EQ(E->ShortCut, W.ShortCut);
        EXPECT_EQ(E->IconName, W.Icon);
    }
    // The menus and their entries in order; "settings" goes right after "help",
    // the screenshot entries between redo and the primitive entry, and
    // without a customisation there is no custom home page.
    auto Names = [](TModuleMenuTreeEntry* P) {
        // Joins the names of the direct children with spaces and writes a dash for a separator.
        // The children new, open, a separator and save would give "new open - save".
        std::string S;
        for (int32_t i = 0; i < P->GetChildCount(); ++i)
            S += (i ? " " : "") + (P->GetChild(i)->IsSeparator() ? std::string("-") : P->GetChild(i)->GetName());
        return S;
    };
    TModuleMenuTreeEntry* Root = Handler.MainMenu.GetRoot();
    EXPECT_EQ(Names(Root), "project edit help settings");
    EXPECT_EQ(Names(Entry("project")), "new open meshloader - save saveas - exit");
    // The entry quer1 appears by its name and not as a dash, so IsSeparator is false for it
    // although IsLine, checked below, is true.
    EXPECT_EQ(Names(Entry("edit")), "undo redo quer1 screenshot savescreenshot newprimitive");
    EXPECT_EQ(Names(Entry("help")), "homepage homepagehelp - programinfo warnings");
    EXPECT_TRUE(Entry("edit\\quer1")->IsLine());

    // Nothing to undo or redo yet.
    EXPECT_FALSE(Entry("edit\\undo")->Enabled);
    EXPECT_FALSE(Entry("edit\\redo")->Enabled);
    // The stored CaptionKey is still MENU_UNDO, as the table above checks; only the displayed
    // caption switches to the "nothing to undo" text.
    EXPECT_EQ(Entry("edit\\undo")->GetDisplayCaption(), Text("MENU_NOUNDO"));
    EXPECT_EQ(Entry("edit\\redo")->GetDisplayCaption(), Text("MENU_NOREDO"));
    EXPECT_EQ(Entry("project\\exit")->GetDisplayCaption(), Text("MENU_PROJECT_EXIT"));
}

TEST_F(ProjectModule, ProjectMenuGoesFirstBeforeEarlierMenus)
{
    // A second handler with a bus of its own, so the module made here cannot take over the event
    // that the fixture's module registered on Events.
    TModuleEventHandler OtherEvents;
    TQuarVixModuleHandler Other(&OtherEvents);
    Other.MainMenu.AddEntry("view", "MENU_VIEW", cMenuPositionAppend, 0, "", nullptr);
    Factory->CreateModule(Other);
    // The five are "view", added before the module, and the module's own project, edit, help and
    // settings.
    ASSERT_EQ(Other.MainMenu.GetRoot()->GetChildCount(), 5);
    EXPECT_EQ(Other.MainMenu.GetRoot()->GetChild(0)->GetName(), "project");
    EXPECT_EQ(Other.MainMenu.GetRoot()->GetChild(1)->GetName(), "view");
    EXPECT_EQ(Other.MainMenu.GetRoot()->GetChild(2)->GetName(), "edit");
}

TEST_F(ProjectModule, UpdateUndoMenuEventShowsTheTopStates)
{
    TModuleEvent* E = Events.FindEvent("quarvix_updateundomenu");
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->GetGroup(), "quarvix");
    EXPECT_NE(dynamic_cast<TModuleSimpleEvent*>(E), nullptr);

    // Two actions are pushed so that the check can tell the newest state from the oldest: the
    // caption must name "Scale part", the later one.
    PushAction("Move part");
    PushAction("Scale part");
    // The entries follow the stack only when told to.
    EXPECT_FALSE(Entry("edit\\undo")->Enabled);
    ASSERT_TRUE(Events.FireSimpleEvent("quarvix_updateundomenu"));
    EXPECT_TRUE(Entry("edit\\undo")->Enabled);
    // The displayed caption is the menu text, a space and the caption of the top state.
    EXPECT_EQ(Entry("edit\\undo")->GetDisplayCaption(), Text("MENU_UNDO") + " Scale part");
    EXPECT_FALSE(Entry("edit\\redo")->Enabled);
    EXPECT_EQ(Entry("edit\\redo")->GetDisplayCaption(), Text("MENU_NOREDO"));

    // A cleared stack turns them off again.
    GlobalUndoManager()->Clear();
    ASSERT_TRUE(Events.FireSimpleEvent("quarvix_updateundomenu"));
    EXPECT_FALSE(Entry("edit\\undo")->Enabled);
    EXPECT_EQ(Entry("edit\\undo")->GetDisplayCaption(), Text("MENU_NOUNDO"));

    // Without an undo manager the menu is left as it is.
    PushAction("Rotate part");
    ASSERT_TRUE(Events.FireSimpleEvent("quarvix_updateundomenu"));
    // The handler of the event has to cope with a null manager. Had it treated that as an empty
    // stack, the entry would now be disabled instead of still naming "Rotate part".
    SetGlobalUndoManager(nullptr);
    ASSERT_TRUE(Events.FireSimpleEvent("quarvix_updateundomenu"));
    EXPECT_TRUE(Entry("edit\\undo")->Enabled);
    EXPECT_EQ(Entry("edit\\undo")->GetDisplayCaption(), Text("MENU_UNDO") + " Rotate part");
}

TEST_F(ProjectModule, UndoAndRedoEntriesStepThroughTheStack)
{
    PushAction("Move part");
    ASSERT_TRUE(Events.FireSimpleEvent("quarvix_updateundomenu"));

    // One click does the whole chain: it undoes the state, fires the redraw once and refreshes
    // both entries. The test fires no update event after it.
    Entry("edit\\undo")->Click();
    EXPECT_EQ(Value, 0);
    EXPECT_EQ(Renders, 1);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 0);
    EXPECT_FALSE(Entry("edit\\undo")->Enabled);
    EXPECT_EQ(Entry("edit\\undo")->GetDisplayCaption(), Text("MENU_NOUNDO"));
    EXPECT_TRUE(Entry("edit\\redo")->Enabled);
    // The undone state has moved to the redo side and now gives its caption to the redo entry.
    EXPECT_EQ(Entry("edit\\redo")->GetDisplayCaption(), Text("MENU_REDO") + " Move part");

    Entry("edit\\redo")->Click();
    EXPECT_EQ(Value, 1);
    EXPECT_EQ(Renders, 2);
    EXPECT_TRUE(Entry("edit\\undo")->Enabled);
    EXPECT_EQ(Entry("edit\\undo")->GetDisplayCaption(), Text("MENU_UNDO") + " Move part");
    EXPECT_FALSE(Entry("edit\\redo")->Enabled);

    // The commands themselves check the stack: with nothing to redo they
    // only redraw and refresh.
    auto* M = dynamic_cast<TQuarVixModule_quarVix*>(Module);
    ASSERT_NE(M, nullptr);
    // Called directly, because the redo entry is disabled at this point. Renders goes from 2 to 3,
    // while Value and the undo count both stay at 1.
    M->RedoCommand();
    EXPECT_EQ(Value, 1);
    EXPECT_EQ(Renders, 3);
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 1);
}

TEST_F(ProjectModule, FailingUndoStillRefreshesTheMenu)
{
    PushAction("Broken action", true);
    ASSERT_TRUE(Events.FireSimpleEvent("quarvix_updateundomenu"));
    // The exception leaves Click and reaches the caller, yet the checks below find the redraw and
    // the menu update done, so the command must carry them out on the failing path as well.
    EXPECT_THROW(Entry("edit\\undo")->Click(), Exception);
    // The manager dropped the state; the menu no longer offers it.
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), 0);
    EXPECT_EQ(Renders, 1);
    EXPECT_FALSE(Entry("edit\\undo")->Enabled);
    EXPECT_EQ(Entry("edit\\undo")->GetDisplayCaption(), Text("MENU_NOUNDO"));
}

TEST_F(ProjectModule, ExitEntryFiresExit)
{
    // The event holds a reference to this local, so it may fire only while the test body runs.
    int Exits = 0;
    Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("exit", [&] { ++Exits; }), "global");
    Entry("project\\exit")->Click();
    EXPECT_EQ(Exits, 1);
}

// Does without the fixture, because the test itself has to decide when each module handler is
// destroyed while the bus lives on.
TEST(ProjectModuleLifetime, EventOfAFreedModuleDoesNothing)
{
    SetGlobalUndoManager(std::make_unique<TQMS_UndoManager>());
    TModuleEventHandler Events;
    {
        TQuarVixModuleHandler Handler(&Events);
        RegisterProjectModuleFactory()->CreateModule(Handler);
        EXPECT_TRUE(Events.FireSimpleEvent("quarvix_updateundomenu"));
    }
    // The same call returned true inside the block. The false shows that the event can no longer
    // be run once its module is gone.
    EXPECT_FALSE(Events.FireSimpleEvent("quarvix_updateundomenu"));

    // A second module that took the name over keeps it when the first goes.
    auto First = std::make_unique<TQuarVixModuleHandler>(&Events);
    RegisterProjectModuleFactory()->CreateModule(*First);
    auto Second = std::make_unique<TQuarVixModuleHandler>(&Events);
    RegisterProjectModuleFactory()->CreateModule(*Second);
    // This is the second module's event, registered under the same name. If the first module
    // removed the event by name alone on its way out, the lookup after the reset would find
    // nothing.
    TModuleEvent* Taken = Events.FindEvent("quarvix_updateundomenu");
    First.reset();
    EXPECT_EQ(Events.FindEvent("quarvix_updateundomenu"), Taken);
    EXPECT_TRUE(Events.FireSimpleEvent("quarvix_updateundomenu"));
    Second.reset();
    EXPECT_FALSE(Events.FireSimpleEvent("quarvix_updateundomenu"));
    // There is no TearDown here, so the global manager has to be removed by hand.
    SetGlobalUndoManager(nullptr);
}

TEST(ProjectModuleSettings, DefaultsRegisteredOnceAndValuesKept)
{
    RegisterProjectModuleFactory();
    TConfigHandler* C = GlobalConfigHandler();
    ASSERT_NE(C, nullptr);
    struct TWant {
        const char* Group;
        const char* Key;
        const char* Default;
    };
    // The defaults are compared in their text form, where a switch is "0" or "1".
    const TWant Want[] = {
        {"default", "usecrashlogger", "0"},
        {"default", "resolvelnknames", "0"},
        {"default", "useenhancedengine", "1"},
        {"default", "restorelodafterprojectloading", "1"},
        {"default", "askforsavingwhiledeletion", "0"},
        {"default", "useadvancedlodmethod", "1"},
        {"default", "usenetprojectcache", "1"},
        {"default", "confirmationafterprojectsaving", "1"},
        {"general", "listenforremotecontrol", "0"},
    };
    for (const TWant& W : Want) {
        SCOPED_TRACE(W.Key);
        TConfigSetting* S = C->FindSetting(W.Group, W.Key, false);
        ASSERT_NE(S, nullptr);
        EXPECT_EQ(S->DefaultValue, W.Default);
    }
    // A value the user changed survives a second registration.
    C->SetBoolSetting("default", "useenhancedengine", false, true);
    // Both ways to register are repeated, the settings alone and the whole factory, since either
    // could write the default over the stored value.
    RegisterProjectModuleSettings();
    RegisterProjectModuleFactory();
    // The current value and the default are kept apart: the value stays "0" while DefaultValue is
    // still "1".
    EXPECT_EQ(C->GetStringSetting("default", "useenhancedengine"), "0");
    EXPECT_EQ(C->FindSetting("default", "useenhancedengine", true)->DefaultValue, "1");
    // The configuration is global, so the value is put back for tests that run later in the same
    // program.
    C->SetBoolSetting("default", "useenhancedengine", true, true);
}

TEST(ProjectModuleIcons, TheProgramDrawsEveryIconOfTheModule)
{
    RegisterBuiltInIcons();
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler(&Events);
    ASSERT_NE(RegisterProjectModuleFactory()->CreateModule(Handler), nullptr);
    // Besides icons from the menu table, the list has a few that no row there uses, such as
    // modul_quarvix and browser_reload. An index of 0 or more means that the icon was found.
    for (const char* Name : {"modul_quarvix", "modul_meshloader", "modul_close", "tool_info", "tool_undo", "tool_redo",
                             "tool_settings", "tool_extensions", "tool_warning", "browser_home", "browser_reload",
                             "openfile", "newproject", "save", "saveas", "modul_primitive"})
        EXPECT_GE(Handler.IconList.GetIconIndex(Name), 0) << Name;
}
