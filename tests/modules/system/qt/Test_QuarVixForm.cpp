// The main window: start-up, the status service, screenshots, placement kept
// in the settings across starts, and a start with a damaged settings file.

#include <gtest/gtest.h>

#include "modules/system/Unit_QuarVixModuleHandler.h"

#include <QAction>

#include <QMenu>

#include <QMenuBar>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "SystemQtTestApp.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "app/services/Unit_XMLRegistry.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"
#include "mesh/model/Unit_FileImportList.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/qt/Unit_QuarVixForm.h"
#include "render/qt/Unit_OGLscreenWidget.h"

#include "tests/modules/system/qt/QuarVixFormTestBase.h"

namespace {

// Adds nothing to the base; it only gives these tests their suite name.
class QuarVixFormTest : public TQuarVixFormTestBase {};

TEST_F(QuarVixFormTest, StartsWithViewStatusBarAndServices)
{
    auto F = Start();
    ASSERT_NE(F->GetScreen(), nullptr);
    EXPECT_TRUE(F->isAncestorOf(F->GetScreen()));
    EXPECT_NE(F->GetModuleHandler(), nullptr);
    // A time other than 0 means that the window has already painted once when Start returns.
    EXPECT_NE(F->GetFirstPaintTime(), 0);
    TModuleEventHandler* H = GlobalModuleEventHandler();
    // Looks each service up by name without firing it, since some, such as the exit event, would
    // act. The name goes into the message to show which one is absent.
    for (const char* N : {EventDoRender, EventForceRender, EventSetStatus, EventSetCursor,
                          EventScreenshotSaveToPNG, EventScreenshotSaveToClipboard, EventGetGMPLibraryName,
                          EventGetGlobalGMPLibrary, EventAddFiles, EventExit, EventSettingsHaveChanged,
                          EventLanguageHasChanged, EventGetQuarVixShellFolder, EventShowFrame, EventActivateModule})
        EXPECT_NE(H->FindEvent(N), nullptr) << N;
    EXPECT_EQ(H->FireGetTextEvent(EventGetGMPLibraryName), "libgmp.so.10");
    EXPECT_EQ(H->FireGetTextEvent(EventGetQuarVixShellFolder), Home + "/.quarvix/");
}

TEST_F(QuarVixFormTest, TheModulesMainMenuIsTheMenuBar)
{
    auto F = Start();
    TModuleMenuTree& Menu = F->GetModuleHandler()->MainMenu;
    // The backslash separates menu levels: "project\exit" makes a top entry "project" with "exit"
    // below it. That is why one action is expected in the bar and one in its menu.
    Menu.AddEntry("project\\exit", "MENU_PROJECT_EXIT", 1000000, 0, "", {});
    // Gives the menu bar a turn of the event loop, for 10 ms at most, before its actions are read.
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    const QList<QAction*> Top = F->menuBar()->actions();
    ASSERT_EQ(Top.size(), 1);
    ASSERT_NE(Top[0]->menu(), nullptr);
    EXPECT_EQ(Top[0]->menu()->actions().size(), 1);
}

TEST_F(QuarVixFormTest, GlobalGMPLibraryIsMadeOnceAndNeverRetried)
{
    auto F = Start();
    TModuleEventHandler* H = GlobalModuleEventHandler();
    auto* First = dynamic_cast<TGMPLibraryObject*>(H->FireObjectEvent(EventGetGlobalGMPLibrary));
    ASSERT_NE(First, nullptr);
    EXPECT_NE(First->GetLibrary(), nullptr);
    // The same pointer again shows that the object is kept and not made per request.
    EXPECT_EQ(H->FireObjectEvent(EventGetGlobalGMPLibrary), First);

    // A failed creation answers nil, also when the library would load later.
    F.reset();
    // A new window is needed because the first one already holds a library object; a changed name
    // would no longer matter to it.
    auto G = Start();
    H->RegisterEvent(std::make_unique<TModuleGetTextEvent>(EventGetGMPLibraryName, [] { return std::string("libnogmp-qv.so"); }),
                     EventGroupGlobal);
    EXPECT_EQ(H->FireObjectEvent(EventGetGlobalGMPLibrary), nullptr);
    H->RegisterEvent(std::make_unique<TModuleGetTextEvent>(EventGetGMPLibraryName, [] { return std::string("libgmp.so.10"); }),
                     EventGroupGlobal);
    // The name is good again, yet the answer stays nil: the failed attempt is remembered for as
    // long as this window lives.
    EXPECT_EQ(H->FireObjectEvent(EventGetGlobalGMPLibrary), nullptr);
}

TEST_F(QuarVixFormTest, SetStatusFillsThirdPanelAndProgress)
{
    auto F = Start();
    // One event feeds two widgets: 50 goes to the progress bar and "x" to the third panel, which
    // has index 2.
    ASSERT_TRUE(GlobalModuleEventHandler()->FireIntStringValueEvent(EventSetStatus, 50, "x"));
    EXPECT_EQ(F->GetStatusPanel(2)->text().toStdString(), "x");
    EXPECT_EQ(F->GetProgressBar()->value(), 50);
    EXPECT_TRUE(F->GetStatusPanel(0)->text().isEmpty());
    // An empty text leaves the panel; the percentage still moves.
    GlobalModuleEventHandler()->FireIntStringValueEvent(EventSetStatus, 80, "");
    EXPECT_EQ(F->GetStatusPanel(2)->text().toStdString(), "x");
    EXPECT_EQ(F->GetProgressBar()->value(), 80);
}

TEST_F(QuarVixFormTest, ScreenshotWritesPNGOfTheView)
{
    auto F = Start();
    const std::string Name = Home + "/shot.png";
    // The event carries no path, so the file name has to be set before it is fired.
    F->SetScreenshotFileName(Name);
    ASSERT_TRUE(GlobalModuleEventHandler()->FireSimpleEvent(EventScreenshotSaveToPNG));
    QImage I(QString::fromStdString(Name));
    ASSERT_FALSE(I.isNull());
    EXPECT_GT(I.width(), 0);
    // The gradient background: light blue-grey at the top, darker below.
    const QColor Top = I.pixelColor(I.width() / 2, 2);
    const QColor Bottom = I.pixelColor(I.width() / 2, I.height() - 3);
    EXPECT_NEAR(Top.red(), 200, 4);
    EXPECT_NEAR(Top.blue(), 230, 4);
    EXPECT_NEAR(Bottom.red(), 90, 4);
    EXPECT_NEAR(Bottom.blue(), 130, 4);
}

TEST_F(QuarVixFormTest, ClosingSavesPlacementAndNextStartRestoresIt)
{
    {
        auto F = Start();
        F->resize(640, 480);
        F->move(33, 44);
        // Lets the resize and move events arrive before closing stores the placement.
        QApplication::processEvents();
        EXPECT_TRUE(F->close());
    }
    ASSERT_TRUE(std::filesystem::exists(Home + "/.quarvix/reg.xml"));
    // The settings object is global and still holds the size from the first window. With zeros in
    // it, 640 by 480 can only come back from the file.
    GlobalSettings()->MainFormWidth = 0;
    GlobalSettings()->MainFormHeight = 0;
    auto F = Start();
    EXPECT_EQ(F->width(), 640);
    EXPECT_EQ(F->height(), 480);
}

TEST_F(QuarVixFormTest, SaveProjectAnsweringFalseKeepsWindowOpen)
{
    auto F = Start();
    // The save handler captures both by reference, so the test can count its calls and change its
    // answer later without registering it again.
    int Calls = 0;
    bool Answer = false;
    GlobalModuleEventHandler()->RegisterEvent(std::make_unique<TModuleGetBooleanFromSimpleEvent>(
                                                  EventQuarVixSaveProject, [&] { ++Calls; return Answer; }),
                                              EventGroupQuarVix);
    // Without a question of its own the window asks about unsaved changes
    // (answered Yes here) and then saves.
    GlobalModuleEventHandler()->RegisterEvent(
        std::make_unique<TModuleGetBooleanFromSimpleEvent>(EventQuarVixHasUnsavedChanges, [] { return true; }),
        EventGroupQuarVix);
    std::vector<std::string> Questions;
    // Answers the message box in place of a user and records its text, so the test neither blocks
    // nor misses a second question.
    DialogTestHooks().Message = [&Questions](const std::string& Text, int32_t, int32_t) {
        Questions.push_back(Text);
        return mrYes;
    };
    // The path is: unsaved changes, the question, Yes, then the save. The save answers false, so
    // the close is refused after one call.
    EXPECT_FALSE(F->close());
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Questions, std::vector<std::string>{GetText("MESSAGE_SAVEPROJECTONEXIT")});
    // The hooks are global and the lambda refers to the local Questions, so it must not outlive
    // this test.
    DialogTestHooks() = {};
    GlobalModuleEventHandler()->RegisterEvent(
        std::make_unique<TModuleGetBooleanFromSimpleEvent>(EventQuarVixHasUnsavedChanges, [] { return false; }),
        EventGroupQuarVix);
    // OnAskSave takes the place of the window's own question. The answer 0 keeps the window open
    // without saving, so Calls stays at 1.
    F->OnAskSave = [] { return 0; };
    EXPECT_FALSE(F->close());
    EXPECT_EQ(Calls, 1);
    // The answer 1 asks for a save. Now that the save answers true the window closes, and Calls
    // goes from 1 to 2.
    F->OnAskSave = [] { return 1; };
    Answer = true;
    EXPECT_TRUE(F->close());
    EXPECT_EQ(Calls, 2);
    // The event handler is global, and the save method captured Calls and Answer by reference. An
    // empty method takes its place before those locals go.
    GlobalModuleEventHandler()->RegisterEvent(
        std::make_unique<TModuleGetBooleanFromSimpleEvent>(EventQuarVixSaveProject, TModuleGetBooleanFromSimpleEvent::TMethod{}),
        EventGroupQuarVix);
}

TEST_F(QuarVixFormTest, UnreadableSettingsFileStillOpensWithWarning)
{
    // No window has run yet in this test, so the settings folder has to be made by hand.
    std::filesystem::create_directories(Home + "/.quarvix");
    // The temporary stream is closed at the end of this statement, so the broken text is on disk
    // before Start reads it.
    std::ofstream(Home + "/.quarvix/reg.xml") << "<not a registry";
    auto F = Start();
    EXPECT_TRUE(F->isVisible());
    ASSERT_GT(GlobalCrashLogger()->GetWarningCount(), 0);
    EXPECT_TRUE(HasWarning("settings file \"" + Home + "/.quarvix/reg.xml\" is damaged (xml parse error); the "
                           "defaults are used and the file is replaced at the next save"));
}

TEST_F(QuarVixFormTest, LanguageTextsThatFailToLoadStillOpenWithWarning)
{
    // The loader must be swapped before Start, because the texts are loaded while the window
    // starts.
    TCustomTextsLoader Old = SetCustomTextsLoader(
        [](const std::string&, const std::function<void(const std::string&, const std::string&)>&) {
            throw Exception("text CUSTOM_ENGLISH not found");
        });
    auto F = Start();
    // The previous loader goes back before the checks, so later tests get their real texts.
    SetCustomTextsLoader(Old);
    EXPECT_TRUE(F->isVisible());
    EXPECT_TRUE(HasWarning("language texts: text CUSTOM_ENGLISH not found"));
}

TEST_F(QuarVixFormTest, FilesWithoutClaimingModuleAreReported)
{
    auto F = Start();
    // With no OnImportFiles set nobody claims the file, and the import ends in a warning that
    // names it.
    F->ImportFiles({Home + "/part.stl"});
    EXPECT_TRUE(HasWarning("no module imports the file " + Home + "/part.stl"));
    std::string Seen;
    // Answering true claims the files. The name is copied into Seen while the list is at hand, and
    // the check reads only that copy.
    F->OnImportFiles = [&](TFileImportList* L) { Seen = L->GetEntry(0)->GetFileName(); return true; };
    // Drops the warning from the first import, so only what the second one reports can be found.
    GlobalCrashLogger()->ClearWarnings();
    F->ImportFiles({Home + "/b.stl"});
    EXPECT_EQ(Seen, Home + "/b.stl");
    EXPECT_FALSE(HasWarning("b.stl"));
}

TEST(LuaState, RunsChunksAndReportsErrors)
{
    TLuaState L;
    ASSERT_TRUE(L.IsValid()) << L.GetError();
    EXPECT_TRUE(L.DoString("x = 1 + 2"));
    EXPECT_FALSE(L.DoString("error('boom')"));
    // Lua puts the chunk and line before the message, so the text is searched for and not compared
    // whole.
    EXPECT_NE(L.GetError().find("boom"), std::string::npos);
    // The library is named at run time. A name that can't be loaded gives an object that reports
    // itself invalid and keeps the reason, and the constructor does not throw.
    TLuaState Missing("libnolua-qv.so");
    EXPECT_FALSE(Missing.IsValid());
    EXPECT_NE(Missing.GetError().find("could not load so file: libnolua-qv.so"), std::string::npos);
}

} // namespace
