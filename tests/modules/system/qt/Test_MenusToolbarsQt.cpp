/*
 * Checks that Qt menus and toolbars mirror the module handlers' trees and bars, in both
 * directions. Entries are added to a tree or bar, a view turns them into QActions, and triggering
 * an action must run the entry's callback, which writes to a log the test reads. Changes made on
 * the handler side, such as disabling, pressing or adding an entry, must in turn reach the
 * actions. The last tests cover an entry that alters its own menu and one that throws.
 */
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"
#include "tests/modules/system/qt/SystemQtTestApp.h"

namespace {
// Registers a small menu and one toolbar; the callbacks append a word to Log, so a test can tell
// which entry ran.
class TMenuModule : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "menumodule"; }
    void RegisterMainMenu() override
    {
        AddMainMenuEntry("project\\exit", "MENU_EXIT", cMenuPositionAppend, 0, "exit",
                         [this](TObject*) { Log.push_back("exit"); });
        // The search answers the position after the found entry. With "exit" alone at 0 it gives
        // 1, and minus 1 puts the separator in front of it. "new" then goes in at 0, which makes
        // the order new, separator, exit.
        AddMainMenuEntry("project\\-", "", FindMainMenuEntry("project\\exit", true) - 1, 0, "", nullptr);
        AddMainMenuEntry("project\\new", "MENU_NEW", 0, 0, "project_new", [this](TObject*) { Log.push_back("new"); });
        AddMainMenuEntry("edit\\undo", "MENU_UNDO", 0, 19, "undo", [this](TObject*) { Log.push_back("undo"); });
    }
    void RegisterToolbars() override
    {
        TModuleToolbarHandlerBar* B = ToolbarHandler->AddBar("tools", "TOOLBARHINT_TOOLS", 2, ModuleName);
        B->AddButton("zoom_model", "zoom", "", [this](TObject*) { Log.push_back("zoom"); });
        B->AddSpacer();
        // Both buttons carry the number 1 and so form one group, in which pressing one releases
        // the other.
        B->AddCheckButton("mode_zoom", "zoom", 1, "", false, nullptr);
        B->AddCheckButton("mode_select", "move", 1, "", false, nullptr);
    }
    std::vector<std::string> Log;
};

// Writes separators as "-", so a menu's whole order can be compared as a list of strings.
QStringList Texts(const QList<QAction*>& L)
{
    QStringList R;
    for (QAction* A : L)
        R << (A->isSeparator() ? QStringLiteral("-") : A->text());
    return R;
}
} // namespace

TEST(MenuView, MainMenuOrderSeparatorsShortcutAndIcons)
{
    TestApplication();
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler(&Events);
    // The module's entries exist before the view is made, so the view has to pick up what is
    // already in the tree.
    auto* M = static_cast<TMenuModule*>(Handler.RegisterModule(ModuleClassOf<TMenuModule>(), nullptr));
    QMainWindow W;
    TModuleMenuView View(&Handler.MainMenu, &Handler.IconList, true);
    View.AttachMenuBar(W.menuBar());
    W.show();
    ASSERT_EQ(W.menuBar()->actions().size(), 2);
    QMenu* Project = W.menuBar()->actions()[0]->menu();
    ASSERT_NE(Project, nullptr);
    QStringList T = Texts(Project->actions());
    ASSERT_EQ(T.size(), 3);
    EXPECT_EQ(T[1], "-");
    EXPECT_EQ(View.GetEntryMenuItem("project\\exit"), Project->actions().last());
    EXPECT_FALSE(View.GetEntryMenuItem("project\\exit")->icon().isNull());
    // Choosing the action runs the entry.
    View.GetEntryMenuItem("project\\exit")->trigger();
    EXPECT_EQ(M->Log.back(), "exit");
    // The shortcut of table entry 19 (Ctrl+Z) triggers "edit\undo".
    QAction* Undo = View.GetEntryMenuItem("edit\\undo");
    EXPECT_EQ(Undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    W.activateWindow();
    // Qt gives a shortcut only to the active window; without this wait the key press could get
    // lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
    QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(M->Log.back(), "undo");
    // State changes reach the action; disabled entries do not run.
    Handler.MainMenu.SetEntryEnabled("undo", false);
    EXPECT_FALSE(Undo->isEnabled());
    // The log still ends with "undo" from the first key press, so it is emptied to make a second
    // run visible.
    M->Log.clear();
    QTest::keyClick(&W, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(M->Log.empty());
    // A later entry rebuilds the menus.
    M->AddMainMenuEntry("project\\open", "MENU_OPEN", M->FindMainMenuEntry("project\\new", true), 0, "", nullptr);
    // Fetched again, as the rebuild may have replaced the menu the old pointer stood for.
    Project = W.menuBar()->actions()[0]->menu();
    EXPECT_EQ(Texts(Project->actions()).size(), 4);
    EXPECT_EQ(Project->actions()[1], View.GetEntryMenuItem("project\\open"));
}

TEST(MenuView, PopupMenuAndEventItems)
{
    TestApplication();
    TModuleEventHandler Events;
    std::vector<std::string> Log;
    Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("default_deletepart",
                                                              [&](TObject* S) {
                                                                  Log.push_back(S ? "sender" : "nil");
                                                              }),
                         "default");
    Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("dorender", [&] { Log.push_back("simple"); }),
                         "global");
    QMenu Menu;
    // The first two items fire the same event but differ in the sender: this one passes null,
    // TMenuEventItem passes an object. The log below tells them apart.
    auto* A = new TMenuEventResourceItem(&Menu, "default_deletepart", "MENU_DELETE", &Events);
    auto* B = new TMenuEventItem(&Menu, "default_deletepart", "Delete", &Events);
    auto* C = new TMenuEventItem(&Menu, "dorender", "Render", &Events);
    // The text "-" turns the item into a separator, whatever its event name is.
    auto* S = new TMenuEventResourceItem(&Menu, "x", "-", &Events);
    bool Called = false;
    auto* D = new TMenuCallbackResourceItem(&Menu, "MENU_X", [&] { Called = true; });
    auto* Sp = new TMenuSpacerItem(&Menu);
    A->trigger();
    B->trigger();
    C->trigger();
    D->trigger();
    EXPECT_EQ(Log, (std::vector<std::string>{"nil", "sender", "simple"}));
    EXPECT_TRUE(Called);
    EXPECT_TRUE(S->isSeparator());
    EXPECT_TRUE(Sp->isSeparator());
    // A module popup tree as a menu.
    TModuleMenuTree Popup("bauteil");
    Popup.AddEntry("delete", "MENU_DELETE", 0, 0, "delete", [&](TObject*) { Log.push_back("tree"); });
    Popup.AddEntry("-", "", cMenuPositionAppend, 0, "", nullptr);
    QMenu P;
    // A view also works without an icon list, as here for a popup.
    TModuleMenuView View(&Popup, nullptr, false);
    View.AttachMenu(&P);
    ASSERT_EQ(P.actions().size(), 2);
    EXPECT_TRUE(P.actions()[1]->isSeparator());
    P.actions()[0]->trigger();
    EXPECT_EQ(Log.back(), "tree");
}

TEST(ToolbarView, BarsButtonsAndCheckGroups)
{
    TestApplication();
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler(&Events);
    auto* M = static_cast<TMenuModule*>(Handler.RegisterModule(ModuleClassOf<TMenuModule>(), nullptr));
    QMainWindow W;
    TModuleToolbarView View(&Handler.ToolbarHandler, &Handler.IconList, &W);
    TModuleToolbarHandlerBar* Bar = Handler.ToolbarHandler.GetBar("tools");
    QToolBar* TB = View.GetToolBar(Bar);
    ASSERT_NE(TB, nullptr);
    // Two buttons, the spacer and the zoom button before it make four actions; the spacer becomes
    // a separator at 1.
    ASSERT_EQ(TB->actions().size(), 4);
    EXPECT_TRUE(TB->actions()[1]->isSeparator());
    TB->actions()[0]->trigger();
    EXPECT_EQ(M->Log.back(), "zoom");
    QAction* Z = View.GetAction(Bar->FindEntry("mode_zoom"));
    QAction* S = View.GetAction(Bar->FindEntry("mode_select"));
    Z->trigger();
    EXPECT_TRUE(Z->isChecked());
    S->trigger();
    EXPECT_TRUE(S->isChecked());
    EXPECT_FALSE(Z->isChecked());
    S->trigger(); // the group keeps one button down
    EXPECT_TRUE(S->isChecked());
    // For a check button this call presses it: "mode_zoom" goes down and its partner comes up, as
    // with a click.
    Handler.ToolbarHandler.SetButtonEnabled("mode_zoom", true);
    EXPECT_TRUE(Z->isChecked());
    EXPECT_FALSE(S->isChecked());
    EXPECT_FALSE(Z->icon().isNull());
}

TEST(Icons, PngPictureBecomesImage)
{
    TestApplication();
    TPNGImage P;
    P.SetSize(2, 1);
    // Channels have 16 bits here and 8 in QColor, so 65535 must become 255.
    P.SetPixel(0, 0, TPNGPixel{65535, 0, 0, 65535});
    P.SetPixel(1, 0, TPNGPixel{0, 0, 65535, 0});
    QImage I = PNGImageToQImage(P);
    ASSERT_EQ(I.width(), 2);
    EXPECT_EQ(I.pixelColor(0, 0), QColor(255, 0, 0, 255));
    // Only the alpha is compared, since the colour of a fully transparent pixel does not show.
    EXPECT_EQ(I.pixelColor(1, 0).alpha(), 0);
    TModuleIconList L;
    EXPECT_TRUE(ModuleIcon(&L, "no_such_icon").isNull());
    EXPECT_FALSE(ModuleIcon(&L, "part").isNull());
}

TEST(MenuView, EntryThatChangesTheMenuWhileRunning)
{
    TestApplication();
    TModuleMenuTree Tree;
    QMenu Menu;
    TModuleMenuView View(&Tree, nullptr, false);
    View.AttachMenu(&Menu);
    int Added = 0;
    // Adds to the tree while its own action is still being triggered. Rebuilding the menu at once
    // would delete that action under its running signal, so the view must put the rebuild off
    // until the event loop runs.
    Tree.AddEntry("recent", "MENU_RECENT", 0, 0, "", [&](TObject*) {
        Tree.AddEntry("file" + std::to_string(++Added), "X", cMenuPositionAppend, 0, "", nullptr);
    });
    QAction* A = View.GetEntryMenuItem("recent");
    ASSERT_NE(A, nullptr);
    A->trigger(); // the action survives its own signal
    EXPECT_EQ(Added, 1);
    EXPECT_EQ(Menu.actions().size(), 1); // shown once the action has returned
    QApplication::processEvents();
    EXPECT_EQ(Menu.actions().size(), 2);
    EXPECT_NE(View.GetEntryMenuItem("file1"), nullptr);
}

// What a menu, popup or toolbar entry raises stays in the window: it is
// written to the warning log and shown as an error, and the entry can run
// again.
TEST(MenuView, WhatAnEntryRaisesIsLoggedAndShownAndTheViewGoesOn)
{
    TestApplication();
    // The logger is shared by the whole process: it is made only if there is none, and old
    // warnings are cleared so the counts below start at zero.
    if (!GlobalCrashLogger())
        SetGlobalCrashLogger(std::make_unique<TCrashLogger>());
    GlobalCrashLogger()->ClearWarnings();
    std::vector<std::pair<std::string, int32_t>> Shown;
    // Takes the place of the real message box, which would block the test. Type and buttons are
    // packed into one number, Type * 100 + Buttons, and compared the same way below.
    DialogTestHooks().Message = [&](const std::string& Text, int32_t Type, int32_t Buttons) {
        Shown.emplace_back(Text, Type * 100 + Buttons);
        return mrOK;
    };
    bool Raise = true;
    int Runs = 0;
    auto Click = [&](TObject*) {
        ++Runs;
        if (Raise)
            throw Exception("the entry failed");
    };
    TModuleMenuTree Popup("popup");
    Popup.AddEntry("run", "MENU_DELETE", 0, 0, "", Click);
    QMenu P;
    TModuleMenuView View(&Popup, nullptr, false);
    View.AttachMenu(&P);
    TModuleEventHandler Events;
    TQuarVixModuleHandler Handler(&Events);
    QMainWindow W;
    TModuleToolbarView Bars(&Handler.ToolbarHandler, &Handler.IconList, &W);
    TModuleToolbarHandlerBar* Bar = Handler.ToolbarHandler.AddBar("tools", "TOOLBARHINT_TOOLS", 2);
    Bar->AddButton("run", "zoom", "", Click);
    // The bar was added after the view had been built, so the view is brought up to date before
    // its toolbar is asked for.
    Bars.Rebuild();
    QApplication::processEvents();
    QToolBar* TB = Bars.GetToolBar(Bar);
    ASSERT_NE(TB, nullptr);
    ASSERT_EQ(TB->actions().size(), 1);
    // The menu action and the toolbar action go through the same steps: one click that throws,
    // then one that does not.
    for (QAction* A : {P.actions()[0], TB->actions()[0]}) {
        Shown.clear();
        GlobalCrashLogger()->ClearWarnings();
        Raise = true;
        A->trigger();
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_EQ(Shown[0].first, "the entry failed");
        EXPECT_EQ(Shown[0].second, pmtError * 100 + pmbOK);
        ASSERT_EQ(GlobalCrashLogger()->GetWarningCount(), 1);
        EXPECT_EQ(GlobalCrashLogger()->GetWarning(0)->Text, "the entry failed");
        EXPECT_EQ(GlobalCrashLogger()->GetWarning(0)->Category, WarningCategoryGeneral);
        Raise = false;
        A->trigger();
        // Still the one message from the failing click: the second ran without an error.
        EXPECT_EQ(Shown.size(), 1u);
    }
    // Two actions with two clicks each. Runs is raised before the throw, so failing clicks count
    // too.
    EXPECT_EQ(Runs, 4);
    // The hook refers to the local Shown and must not outlive it.
    DialogTestHooks() = {};
}
