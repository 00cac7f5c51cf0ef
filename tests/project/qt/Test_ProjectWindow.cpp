// The project module in the program's window: its menus, the undo entry's
// caption, saving and loading through the menu and dropped files, the
// caption, the forms of the help and settings menus, and the question at
// closing.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/qt/form_Settings.h"
#include "project/Unit_KestProjectDataHandler_File.h"
#include "project/qt/Unit_ProjectModuleUI.h"
#include "project/qt/form_Info.h"
#include "project/qt/form_Warnings.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

namespace {

// The '&' characters that mark shortcut letters are dropped, so "&Open" compares as "Open".
// QAction::text returns a copy, so the removal leaves the caption shown in the menu untouched.
QString Plain(QAction* A)
{
    return A->text().remove('&');
}

// The first match wins and nullptr means no match. Only the captions are stripped of '&'; Text is
// compared as passed, so a Text that holds an '&' can never match.
QAction* ActionByText(const QList<QAction*>& Actions, const std::string& Text)
{
    for (QAction* A : Actions)
        if (Plain(A) == QString::fromStdString(Text))
            return A;
    return nullptr;
}

// Writes an ASCII STL with one corner at the origin and three edges of length 10 along the axes.
// The stream closes when the function returns, so the file is complete before the window is told
// to load it.
void WriteTetrahedronSTL(const std::string& FileName)
{
    std::ofstream F(FileName);
    F << "solid t\n";
    const float P[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    // Corner indices into P, wound so that each triangle faces outward. For {0, 2, 1} the edges
    // (0,10,0) and (10,0,0) have the cross product (0,0,-100), pointing down and away from the
    // body. The order matters because the normals are written as 0 0 0 and say nothing about the
    // side.
    const int T[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    for (const auto& Tri : T) {
        F << "facet normal 0 0 0\nouter loop\n";
        for (int k = 0; k < 3; ++k)
            F << "vertex " << P[Tri[k]][0] << " " << P[Tri[k]][1] << " " << P[Tri[k]][2] << "\n";
        F << "endloop\nendfacet\n";
    }
    F << "endsolid t\n";
}

// An undo state whose fixed caption lets the test predict the text of the menu entry. The
// inherited constructors let it be built directly from the undo manager.
class TNamedState : public TQMS_UndoManagerState {
public:
    using TQMS_UndoManagerState::TQMS_UndoManagerState;
    std::string GetCaption() override { return "Move part"; }
    std::string GetModuleName() override { return "test"; }
};

// The base class gets mrYes; the save test counts on this when "project\new" asks whether to
// discard the changes.
class ProjectWindowTest : public TProgramWindowTestBase {
protected:
    ProjectWindowTest() : TProgramWindowTestBase(mrYes) {}
    void TearDown() override
    {
        // The hook outlives the test, while the lambda set in it refers to the test's local
        // variables. TearDown also runs after a failed ASSERT, so the reset belongs here and not
        // at the end of the test body.
        ProjectSaveDialogTestHook() = nullptr;
        TProgramWindowTestBase::TearDown();
    }
    // Looks the menu up by its text from GetText, so no caption is hard-coded. The result is
    // nullptr when the bar has no such action or when the action has no submenu.
    QMenu* Menu(TQuarVixForm& F, const std::string& Key)
    {
        QAction* A = ActionByText(F.menuBar()->actions(), GetText(Key));
        return A ? A->menu() : nullptr;
    }
    // A missing menu and a missing entry both give nullptr, so a check that an entry is absent
    // means something only once the menu itself is known to exist.
    QAction* Entry(TQuarVixForm& F, const std::string& MenuKey, const std::string& Key)
    {
        QMenu* M = Menu(F, MenuKey);
        return M ? ActionByText(M->actions(), GetText(Key)) : nullptr;
    }
    // Static, so that the lambdas without a capture given to ProcessEventsUntil can call it. The
    // tree is fetched anew on each call, so the count follows a change of the current tree.
    static int32_t Parts() { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount(); }
};

} // namespace

TEST_F(ProjectWindowTest, TheMenusOfTheProjectModuleInTheirOrder)
{
    auto F = Start();
    QStringList Bar;
    for (QAction* A : F->menuBar()->actions())
        Bar << Plain(A);
    const QStringList Want = {QString::fromStdString(GetText("MENU_PROJECT")), QString::fromStdString(GetText("MENU_EDIT")),
                              QString::fromStdString(GetText("MENU_HELP")), QString::fromStdString(GetText("MENU_SETTINGS"))};
    // Starting at -1 lets a menu at index 0 pass. indexOf also gives -1 for a missing text, which
    // is never greater than Last, so this one check covers both absence and wrong order.
    int Last = -1;
    for (const QString& W : Want) {
        const int At = static_cast<int>(Bar.indexOf(W));
        EXPECT_GT(At, Last) << W.toStdString() << " in " << Bar.join(",").toStdString();
        Last = At;
    }
    // The loop above allows other menus before and between these four; this pins the project menu
    // to the very first place.
    EXPECT_EQ(Bar.indexOf(QString::fromStdString(GetText("MENU_PROJECT"))), 0);
    // The project menu: ours in their order, the other modules' between.
    QMenu* P = Menu(*F, "MENU_PROJECT");
    ASSERT_NE(P, nullptr);
    std::vector<std::string> Ours;
    // The outer loop runs over the menu and the inner one over the keys, so Ours takes the menu's
    // order, not that of the key list. Entries of other modules are passed over, and an entry that
    // appeared twice would be pushed twice and fail the comparison.
    for (QAction* A : P->actions())
        for (const char* K : {"MENU_PROJECT_NEW", "MENU_PROJECT_OPEN", "MENU_DEFAULT_MESHLOADER", "MENU_PROJECT_SAVE",
                              "MENU_PROJECT_SAVEAS", "MENU_PROJECT_EXIT"})
            if (Plain(A).toStdString() == GetText(K))
                Ours.push_back(K);
    EXPECT_EQ(Ours, (std::vector<std::string>{"MENU_PROJECT_NEW", "MENU_PROJECT_OPEN", "MENU_DEFAULT_MESHLOADER",
                                              "MENU_PROJECT_SAVE", "MENU_PROJECT_SAVEAS", "MENU_PROJECT_EXIT"}));
    for (const char* K : {"MENU_PROGRAMINFO", "MENU_WARNINGS", "MENU_WEBPAGE", "MENU_WEBHELP"})
        EXPECT_NE(Entry(*F, "MENU_HELP", K), nullptr) << K;
    // The loop above has found entries in the help menu, so nullptr here can only mean that this
    // entry is absent.
    EXPECT_EQ(Entry(*F, "MENU_HELP", "MENU_CUSTOMWEBPAGE"), nullptr);
    EXPECT_NE(Entry(*F, "MENU_SETTINGS", "MENU_PROGRAMOPTIONS"), nullptr);
}

TEST_F(ProjectWindowTest, TheUndoEntryNamesTheTopState)
{
    auto F = Start();
    QMenu* Edit = Menu(*F, "MENU_EDIT");
    ASSERT_NE(Edit, nullptr);
    // The manager is global, so it is emptied first to reach the state with nothing to undo.
    GlobalUndoManager()->Clear();
    GlobalModuleEventHandler()->FireSimpleEvent("quarvix_updateundomenu");
    QApplication::processEvents();
    QAction* Undo = ActionByText(Edit->actions(), GetText("MENU_NOUNDO"));
    ASSERT_NE(Undo, nullptr);
    EXPECT_FALSE(Undo->isEnabled());
    // The manager takes ownership of the state. The menu is brought up to date by the event fired
    // next, followed by processing the pending events.
    GlobalUndoManager()->PushState(std::make_unique<TNamedState>(GlobalUndoManager()));
    GlobalModuleEventHandler()->FireSimpleEvent("quarvix_updateundomenu");
    QApplication::processEvents();
    // Looked up again because the entry is now found under another text: the undo word, a space
    // and the caption of the top state.
    Undo = ActionByText(Edit->actions(), GetText("MENU_UNDO") + " Move part");
    ASSERT_NE(Undo, nullptr);
    EXPECT_TRUE(Undo->isEnabled());
    GlobalUndoManager()->Clear();
}

// Save from the menu with the save dialog, then a new project, then the
// saved project dropped on the window: the caption follows each step.
TEST_F(ProjectWindowTest, SaveNewAndLoadThroughTheWindow)
{
    const std::string Part = Home + "/tetra.stl";
    WriteTetrahedronSTL(Part);
    TQuarVixFormOptions O;
    O.FileNames = {Part};
    auto F = Start(O);
    // The part given in the options arrives while events are processed, so the test has to wait
    // for it before it looks at the scene.
    ASSERT_TRUE(ProcessEventsUntil([] { return Parts() == 1; }));
    EXPECT_EQ(F->windowTitle().toStdString(), "QuarVix");

    std::string Filter;
    // Stands in for the file dialog and keeps the filter it was offered. The name is given without
    // an extension on purpose: the file is expected as "scene.kestproject", so saving has to
    // append it.
    ProjectSaveDialogTestHook() = [&](const std::string& AFilter, std::string& Name) {
        Filter = AFilter;
        Name = Home + "/scene";
        return true;
    };
    QAction* Save = Entry(*F, "MENU_PROJECT", "MENU_PROJECT_SAVE");
    ASSERT_NE(Save, nullptr);
    // Emptied so that the exact comparison below sees only what saving reports.
    Messages.clear();
    Save->trigger();
    const std::string File = Home + "/scene.kestproject";
    ASSERT_TRUE(std::filesystem::exists(File));
    EXPECT_NE(Filter.find("kestproject"), std::string::npos);
    EXPECT_EQ(Messages, std::vector<std::string>{GetText("MESSAGE_PROJECT_SAVED")});
    EXPECT_EQ(F->windowTitle().toStdString(), "QuarVix - scene.kestproject");
    EXPECT_EQ(TKestProjectDataHandler_File::Open(File)->GetEntryCount(), 2);

    // "project\new", answered Yes: the scene empties.
    Messages.clear();
    Entry(*F, "MENU_PROJECT", "MENU_PROJECT_NEW")->trigger();
    EXPECT_EQ(Messages, std::vector<std::string>{GetText("MESSAGE_DISCARDCHANGES")});
    EXPECT_EQ(Parts(), 0);
    EXPECT_EQ(F->windowTitle().toStdString(), "QuarVix");

    // A dropped project and a dropped part: both arrive.
    F->ImportFiles({File, Part});
    // The scene was empty after "project\new", so 2 means one part from the project and one from
    // the STL file; losing either would leave the count at 1.
    ASSERT_TRUE(ProcessEventsUntil([] { return Parts() == 2; }));
    // The project names the window even though a plain part was dropped along with it.
    EXPECT_EQ(F->windowTitle().toStdString(), "QuarVix - scene.kestproject");
}

TEST_F(ProjectWindowTest, TheHelpAndSettingsEntriesShowTheirForms)
{
    auto F = Start();
    std::vector<std::string> Forms;
    // Returns an answer without running the dialog, so no modal loop blocks the test. The type of
    // each form is noted in the order of opening.
    DialogTestHooks().Form = [&Forms](QDialog& D) {
        if (dynamic_cast<TInfoForm*>(&D))
            Forms.push_back("info");
        else if (dynamic_cast<TWarningLogForm*>(&D))
            Forms.push_back("warnings");
        else if (dynamic_cast<TSettingsForm*>(&D))
            Forms.push_back("settings");
        return static_cast<int32_t>(mrCancel);
    };
    std::vector<std::string> URLs;
    ProjectOpenURLTestHook() = [&URLs](const std::string& U) { URLs.push_back(U); };
    Entry(*F, "MENU_HELP", "MENU_PROGRAMINFO")->trigger();
    Entry(*F, "MENU_HELP", "MENU_WARNINGS")->trigger();
    Entry(*F, "MENU_SETTINGS", "MENU_PROGRAMOPTIONS")->trigger();
    Entry(*F, "MENU_HELP", "MENU_WEBHELP")->trigger();
    // Reset before the checks, because the lambda refers to the local URLs and a failed ASSERT
    // would leave the function early.
    ProjectOpenURLTestHook() = nullptr;
    EXPECT_EQ(Forms, (std::vector<std::string>{"info", "warnings", "settings"}));
    ASSERT_EQ(URLs.size(), 1u);
    EXPECT_NE(URLs[0].find("?quarvix="), std::string::npos);
    EXPECT_NE(URLs[0].find("&version=4.9"), std::string::npos);
}

// Closing asks only about a project that changed since it was saved,
// loaded or cleared; Cancel keeps the window open, No closes it.
TEST_F(ProjectWindowTest, ClosingAsksOnlyAboutChanges)
{
    {
        auto F = Start();
        Messages.clear();
        EXPECT_TRUE(F->close());
        EXPECT_TRUE(Messages.empty());
    }
    auto F = Start();
    // This event is the only difference from the window above, which closed without a question; it
    // is what makes the project count as changed.
    GlobalModuleEventHandler()->FireSimpleEvent("quarvix_updateundomenu");
    // One answer for each question, used from the front. The list must not run out, since front()
    // on an empty vector is undefined.
    std::vector<int32_t> Answers = {mrCancel, mrNo};
    DialogTestHooks().Message = [&](const std::string& Text, int32_t, int32_t Buttons) {
        Messages.push_back(Text);
        EXPECT_EQ(Buttons, pmbYes | pmbNo | pmbCancel);
        const int32_t A = Answers.front();
        Answers.erase(Answers.begin());
        return A;
    };
    Messages.clear();
    EXPECT_FALSE(F->close());
    EXPECT_TRUE(F->isVisible());
    EXPECT_TRUE(F->close());
    EXPECT_EQ(Messages, (std::vector<std::string>(2, GetText("MESSAGE_SAVEPROJECTONEXIT"))));
}
