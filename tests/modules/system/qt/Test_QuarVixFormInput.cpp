// The main window with a module: the 3D view's input reaching the current
// module, the point and module services, the cursors, the text renderer of
// the view and the scripting library through the library manager.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SystemQtTestApp.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/Unit_XMLRegistry.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_DynamicLibraryManager.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"
#include "modules/system/Unit_Lua.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/qt/Unit_QuarVixForm.h"
#include "render/Unit_OGLtextureManager.h"
#include "render/Unit_PortableTextRenderer.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "render/qt/Unit_QtTextRenderer.h"

#include "tests/modules/system/qt/QuarVixFormTestBase.h"

namespace {

// Writes down every input it gets, one line each; uses the keys in Used.
class TRecordingModule : public TQuarVixModule_Virtual {
public:
    using TQuarVixModule_Virtual::TQuarVixModule_Virtual;
    static std::string ClassName() { return "TRecordingModule"; }

    // Raise is checked before the line is logged, so a failed press leaves nothing in Log. This is
    // the only mouse handler that can throw and the only one that calls the base.
    void MouseDown(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override
    {
        if (Raise)
            throw Exception("the module failed");
        Log.push_back(Format("down %d %d %d %d", int32_t(B), int32_t(S.Bits), X, Y));
        // The base call stores the position of the press, which a test reads back through
        // LastMouseX and LastMouseY.
        TQuarVixModule_Virtual::MouseDown(B, S, X, Y);
    }
    // The base is not called for moves or releases, so through this class it hears of presses
    // only.
    void MouseMove(TShiftState S, int32_t X, int32_t Y) override
    {
        Log.push_back(Format("move %d %d %d", int32_t(S.Bits), X, Y));
    }
    void MouseUp(TMouseButton B, TShiftState S, int32_t X, int32_t Y) override
    {
        Log.push_back(Format("up %d %d %d %d", int32_t(B), int32_t(S.Bits), X, Y));
    }
    // True reports the wheel as used, and the wheel test expects the Qt event to come back
    // accepted. D is logged as it arrives, not divided into notches.
    bool MouseWheel(TShiftState S, int32_t D, int32_t X, int32_t Y) override
    {
        Log.push_back(Format("wheel %d %d %d %d", int32_t(S.Bits), D, X, Y));
        return true;
    }
    void DoubleClick(int32_t X, int32_t Y) override { Log.push_back(Format("double %d %d", X, Y)); }
    // Counts every key as used. Like MouseDown it throws before it logs, so a failure through the
    // keyboard can be told from a key that arrived.
    bool KeyDown(int32_t& Key, TShiftState S) override
    {
        if (Raise)
            throw Exception("the module failed");
        Log.push_back(Format("keydown %d %d", Key, int32_t(S.Bits)));
        return true;
    }
    bool KeyUp(int32_t& Key, TShiftState S) override
    {
        Log.push_back(Format("keyup %d %d", Key, int32_t(S.Bits)));
        return true;
    }

    // The tests compare the whole list, so an extra, missing or reordered event fails them just as
    // a wrong number does.
    std::vector<std::string> Log;
    // Read by MouseDown and KeyDown only; the other handlers go on logging while it is set.
    bool Raise = false;
};

class QuarVixFormInputTest : public TQuarVixFormTestBase {
protected:
    // A window with the recording module registered and current.
    std::unique_ptr<TQuarVixForm> StartWithModule()
    {
        auto F = Start();
        // The cast down holds because the handler is given the class of TRecordingModule to
        // register. Module is a plain pointer into the window's handler, so F has to be kept for
        // as long as Module is used.
        Module = static_cast<TRecordingModule*>(
            F->GetModuleHandler()->RegisterModule(ModuleClassOf<TRecordingModule>(), nullptr, "recorder"));
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and this method
        // has to return the window.
        EXPECT_TRUE(F->GetModuleHandler()->ActivateModule("recorder"));
        return F;
    }
    // Delivers the event directly and synchronously, so the log can be checked right after the
    // call. Held is the state after the event: it contains B on a press, no longer contains it on
    // a release, and a move passes NoButton as B.
    static void SendMouse(QWidget* W, QEvent::Type T, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held,
                          Qt::KeyboardModifiers M)
    {
        QMouseEvent E(T, QPointF(P), QPointF(W->mapToGlobal(P)), B, Held, M);
        QApplication::sendEvent(W, &E);
    }

    // Stays null in tests that call Start() instead of StartWithModule().
    TRecordingModule* Module = nullptr;
};

TEST_F(QuarVixFormInputTest, MouseInputOfTheViewReachesTheCurrentModule)
{
    auto F = StartWithModule();
    QWidget* S = F->GetScreen();
    SendMouse(S, QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    // The left button is held here, yet the expected line is "move 1 15 27": the state carries the
    // modifier keys only, and 1 is Shift.
    SendMouse(S, QEvent::MouseMove, {15, 27}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    SendMouse(S, QEvent::MouseButtonRelease, {16, 28}, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
    // Control counts 4 and Alt 2, so this press is expected as "down 1 6 30 40", with button 1 for
    // the right one.
    SendMouse(S, QEvent::MouseButtonPress, {30, 40}, Qt::RightButton, Qt::RightButton,
              Qt::ControlModifier | Qt::AltModifier);
    // The modifiers are gone by the time of the release, and the expected state is 0: it comes
    // from the event itself and is not remembered from the press.
    SendMouse(S, QEvent::MouseButtonRelease, {30, 40}, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    SendMouse(S, QEvent::MouseButtonPress, {50, 60}, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    SendMouse(S, QEvent::MouseButtonRelease, {50, 60}, Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    // A button the modules know nothing of is not passed on.
    SendMouse(S, QEvent::MouseButtonPress, {1, 1}, Qt::BackButton, Qt::BackButton, Qt::NoModifier);
    // Hover moves come as well.
    SendMouse(S, QEvent::MouseMove, {70, 80}, Qt::NoButton, Qt::NoButton, Qt::NoModifier);

    const std::vector<std::string> Expected = {"down 0 1 10 20", "move 1 15 27", "up 0 1 16 28",
                                               "down 1 6 30 40", "up 1 0 30 40",  "down 2 0 50 60",
                                               "up 2 0 50 60",   "move 0 70 80"};
    EXPECT_EQ(Module->Log, Expected);
    // The base kept the press.
    EXPECT_EQ(Module->LastMouseX, 50);
    // The last press passed on was the middle one at (50, 60). Neither the back button at (1, 1)
    // nor the hover move to (70, 80) may change the stored point.
    EXPECT_EQ(Module->LastMouseY, 60);
}

TEST_F(QuarVixFormInputTest, WhatAModuleRaisesIsLoggedAndShownAndTheWindowGoesOn)
{
    auto F = StartWithModule();
    std::vector<std::string> Shown;
    // Takes the place of the message dialog, so nothing waits for a user, and answers as if OK had
    // been pressed. It writes to Shown by reference and must not outlive it.
    DialogTestHooks().Message = [&](const std::string& Text, int32_t, int32_t) {
        Shown.push_back(Text);
        return mrOK;
    };
    QWidget* S = F->GetScreen();
    Module->Raise = true;
    // The exception has to be caught before it leaves the view's handler, since Qt does not
    // support exceptions passing through its event delivery. The press and the key below take
    // different handlers, so each is tried once.
    SendMouse(S, QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QKeyEvent Key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(S, &Key);
    // The hooks are global, so they are reset before Shown goes out of scope.
    DialogTestHooks() = {};
    EXPECT_EQ(Shown, (std::vector<std::string>{"the module failed", "the module failed"}));
    EXPECT_TRUE(HasWarning("the module failed"));
    Module->Raise = false;
    SendMouse(S, QEvent::MouseButtonPress, {11, 21}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Calling back() on an empty vector is undefined, so the test stops here if nothing was
    // logged. The two failed inputs left no line, so an entry can only come from the press after
    // them.
    ASSERT_FALSE(Module->Log.empty());
    EXPECT_EQ(Module->Log.back(), "down 0 0 11 21");
}

TEST_F(QuarVixFormInputTest, DoubleClickWheelAndKeysReachTheCurrentModule)
{
    auto F = StartWithModule();
    TOGLscreenWidget* S = F->GetScreen();
    // The sequence the platform sends for a double click.
    SendMouse(S, QEvent::MouseButtonPress, {12, 34}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    SendMouse(S, QEvent::MouseButtonRelease, {12, 34}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // Gives two lines, "down" and then "double", because the view reports the second press as well
    // as the double click.
    SendMouse(S, QEvent::MouseButtonDblClick, {12, 34}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    SendMouse(S, QEvent::MouseButtonRelease, {12, 34}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    {
        // An angle delta of -240 is two notches of 120 towards the user. With Control held it is
        // expected as "wheel 4 -240 40 50".
        QWheelEvent W(QPointF(40, 50), QPointF(S->mapToGlobal(QPoint(40, 50))), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(S, &W);
        EXPECT_TRUE(W.isAccepted());
    }
    S->setFocus();
    QTest::keyPress(S, Qt::Key_Delete);
    QTest::keyRelease(S, Qt::Key_Delete);
    // QTest first sends a press of the modifier key itself, so Control logs "keydown 17 4" before
    // the A logs "keydown 65 4". keyPress sends no releases, so no "keyup" lines follow.
    QTest::keyPress(S, Qt::Key_A, Qt::ControlModifier);
    QTest::keyPress(S, Qt::Key_F2, Qt::ShiftModifier);
    QTest::keyPress(S, Qt::Key_Left);
    QTest::keyPress(S, Qt::Key_Escape);

    // The second press of a double click is a press as well, so every
    // press has its release.
    const std::vector<std::string> Expected = {
        "down 0 0 12 34", "up 0 0 12 34",    "down 0 0 12 34",  "double 12 34",   "up 0 0 12 34",
        "wheel 4 -240 40 50", "keydown 46 0", "keyup 46 0",
        // The modifier keys are keys too.
        "keydown 17 4",   "keydown 65 4",   "keydown 16 1",   "keydown 113 1",
        "keydown 37 0",   "keydown 27 0"};
    EXPECT_EQ(Module->Log, Expected);
}

TEST_F(QuarVixFormInputTest, WithoutCurrentModuleTheViewUsesNoInput)
{
    auto F = Start();
    TOGLscreenWidget* S = F->GetScreen();
    QWheelEvent W(QPointF(5, 5), QPointF(S->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, 120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(S, &W);
    // Qt events start out accepted, so false means that the view refused the event. Qt offers a
    // refused wheel or key event to the parent widgets too, so none of them took it either.
    EXPECT_FALSE(W.isAccepted());
    QKeyEvent K(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(S, &K);
    EXPECT_FALSE(K.isAccepted());
}

TEST_F(QuarVixFormInputTest, TheMenuKeyStaysWithTheWindow)
{
    auto F = StartWithModule();
    F->activateWindow();
    F->GetScreen()->setFocus();
    // Activation is a request to the window system and is answered later, if at all, so the test
    // waits up to five seconds and skips when it does not come.
    ProcessEventsUntil([&] { return F->isActiveWindow(); }, 5000);
    if (!F->isActiveWindow())
        GTEST_SKIP() << "the window does not become active on this display";
    // F10 must leave no line in the log. The F2 after it does, as a press and a release with key
    // number 113, which shows that the module is still getting keys.
    QTest::keyPress(F->GetScreen(), Qt::Key_F10);
    QTest::keyClick(F->GetScreen(), Qt::Key_F2);
    const std::vector<std::string> Expected = {"keydown 113 0", "keyup 113 0"};
    EXPECT_EQ(Module->Log, Expected);
}

TEST_F(QuarVixFormInputTest, MapClientToScreenGivesTheViewsScreenPoint)
{
    auto F = Start();
    // Away from the screen's corner, client and screen coordinates differ, so a mapping that
    // returned its input unchanged would fail.
    F->move(50, 60);
    QApplication::processEvents();
    TModuleEventHandler* H = GlobalModuleEventHandler();
    // The last point lies left of the view: the mapping must shift it like the others and not
    // clamp it to the view.
    for (const QPoint P : {QPoint(0, 0), QPoint(17, 23), QPoint(-5, 300)}) {
        int32_t X = P.x(), Y = P.y();
        // The event takes X and Y by reference and replaces the client point with the screen
        // point.
        ASSERT_TRUE(H->FirePointEvent(EventMapClientToScreen, X, Y));
        const QPoint G = F->GetScreen()->mapToGlobal(P);
        EXPECT_EQ(X, G.x());
        EXPECT_EQ(Y, G.y());
    }
    EXPECT_EQ(H->FindEvent(EventMapClientToScreen)->GetGroup(), EventGroupGlobal);
}

TEST_F(QuarVixFormInputTest, ModulePopupOpensAtTheMappedPoint)
{
    auto F = StartWithModule();
    Module->AddPopupMenuCallbackEntry("view", "first", 0, "MENU_PROJECT_EXIT", {});
    Module->AddPopupMenuCallbackEntry("view", "second", 1, "MENU_PROJECT_EXIT", {});
    // This call is what opens the popup: the two entries added for "view" become the two actions
    // checked below, and the menu stands at the screen position of client point (20, 30).
    Module->MapClientToScreen("view", 20, 30);
    QMenu* M = F->GetModulePopup();
    ASSERT_NE(M, nullptr);
    EXPECT_TRUE(M->isVisible());
    EXPECT_EQ(M->actions().size(), 2);
    EXPECT_EQ(M->pos(), F->GetScreen()->mapToGlobal(QPoint(20, 30)));
    // An open popup takes mouse and keyboard input for itself, so it is closed before the window
    // goes away.
    M->close();
}

// A root row of the module tree that counts its paints.
class TCountingEntry : public TQuarVixModuleTreeEntry {
public:
    using TQuarVixModuleTreeEntry::TQuarVixModuleTreeEntry;
    void Paint(TQuarVixTreePainter& Painter) override
    {
        Painter.DrawText("scene", 0, false, 0);
        ++Paints;
    }
    // Raised by each Paint, so a value above zero proves that the view really drew the row and did
    // not just count it.
    int32_t Paints = 0;
};

TEST_F(QuarVixFormInputTest, TheModuleTreeStandsBesideTheViewAndShowsTheModulesEntries)
{
    auto F = StartWithModule();
    TQuarVixModuleTreeHandler* Tree = F->GetTreeHandler();
    ASSERT_NE(Tree, nullptr);
    EXPECT_EQ(Module->TreeHandler, Tree);
    TQuarVixTreeView* View = F->GetTreeView();
    ASSERT_NE(View, nullptr);
    ASSERT_TRUE(View->isVisible());
    EXPECT_GT(View->width(), 50);
    const QPoint TreeAt = View->mapTo(F.get(), QPoint(0, 0));
    const QPoint ViewAt = F->GetScreen()->mapTo(F.get(), QPoint(0, 0));
    // The added 1 makes this "less than or equal", so the two may touch: a tree from 0 with width
    // 200 beside a view at 200 gives 200 < 201.
    EXPECT_LT(TreeAt.x() + View->width(), ViewAt.x() + 1);

    // Ownership of the entry passes to the tree with the unique_ptr. E only observes it and is not
    // used after RemoveEntry.
    auto* E = static_cast<TCountingEntry*>(Tree->AddRootEntry(std::make_unique<TCountingEntry>(Tree, nullptr, false)));
    EXPECT_EQ(View->Model()->rowCount(), 1);
    EXPECT_TRUE(ProcessEventsUntil([&] { return E->Paints > 0; }, 5000));
    Tree->RemoveEntry(E);
    EXPECT_EQ(View->Model()->rowCount(), 0);
}

TEST_F(QuarVixFormInputTest, ModuleExistsAnswersTheModuleOfTheName)
{
    auto F = StartWithModule();
    TModuleEventHandler* H = GlobalModuleEventHandler();
    EXPECT_EQ(H->FireGetObjectFromStringValueEvent(EventModuleExists, "recorder"), Module);
    // The lookup ignores case, so "Recorder" finds the module registered as "recorder". Unknown
    // and empty names give null.
    EXPECT_EQ(H->FireGetObjectFromStringValueEvent(EventModuleExists, "Recorder"), Module);
    EXPECT_EQ(H->FireGetObjectFromStringValueEvent(EventModuleExists, "slicecommander"), nullptr);
    EXPECT_EQ(H->FireGetObjectFromStringValueEvent(EventModuleExists, ""), nullptr);
    EXPECT_EQ(H->FindEvent(EventModuleExists)->GetGroup(), EventGroupGeneral);
}

// Brings both pictures to one format so that they can be compared. Premultiplying also turns fully
// transparent pixels into plain zeros, so a colour hidden under zero alpha makes no difference.
QImage Premultiplied(const QImage& I) { return I.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

TEST_F(QuarVixFormInputTest, SetCursorShowsTheProgramsOwnCursors)
{
    auto F = Start();
    TModuleEventHandler* H = GlobalModuleEventHandler();
    RegisterBuiltInIcons();
    const struct {
        int32_t Number;
        const char* Resource;
    } Own[] = {{5, "CURSOR_LUPE"}, {6, "CURSOR_MOVE"}, {7, "CURSOR_ROTATE"}};
    for (const auto& C : Own) {
        ASSERT_TRUE(H->FireCursorEvent(EventSetCursor, C.Number));
        const QCursor Shown = F->GetScreen()->cursor();
        EXPECT_EQ(Shown.shape(), Qt::BitmapCursor) << C.Number;
        std::string Data;
        ASSERT_TRUE(TResourceLoader::GetResourceData(C.Resource, "CURSOR", Data));
        const QImage Expected =
            QImage::fromData(reinterpret_cast<const uchar*>(Data.data()), static_cast<int>(Data.size()), "PNG");
        ASSERT_FALSE(Expected.isNull());
        EXPECT_EQ(Premultiplied(Shown.pixmap().toImage()), Premultiplied(Expected)) << C.Resource;
        // The hot spot is the middle of the image in whole pixels; an odd size rounds down, so a
        // width of 33 would give 16.
        EXPECT_EQ(Shown.hotSpot(), QPoint(Expected.width() / 2, Expected.height() / 2));
    }
    // The three differ from one another.
    H->FireCursorEvent(EventSetCursor, 5);
    const QImage Lupe = F->GetScreen()->cursor().pixmap().toImage();
    H->FireCursorEvent(EventSetCursor, 7);
    EXPECT_NE(Premultiplied(Lupe), Premultiplied(F->GetScreen()->cursor().pixmap().toImage()));

    const struct {
        int32_t Number;
        Qt::CursorShape Shape;
    } Standard[] = {{0, Qt::ArrowCursor}, {-3, Qt::CrossCursor}, {1, Qt::ArrowCursor}};
    for (const auto& C : Standard) {
        // Sets one of the program's own cursors first, so that an arrow seen afterwards comes from
        // this row's number and is not left over from the row before.
        H->FireCursorEvent(EventSetCursor, 5);
        ASSERT_TRUE(H->FireCursorEvent(EventSetCursor, C.Number));
        EXPECT_EQ(F->GetScreen()->cursor().shape(), C.Shape) << C.Number;
    }
}

TEST_F(QuarVixFormInputTest, TextRendererIsMadeAtStartAndPurgedByEveryPaint)
{
    // Both global managers must be missing before the start; otherwise the checks below could find
    // ones that the window did not make.
    ASSERT_EQ(GetTextRenderManager(), nullptr);
    ASSERT_EQ(GetOGLtextureManager(), nullptr);
    auto F = Start();
    auto* T = dynamic_cast<TQtTextRenderManager*>(GetTextRenderManager());
    ASSERT_NE(T, nullptr);
    TOGLtextureManager* Textures = GetOGLtextureManager();
    ASSERT_NE(Textures, nullptr);
    // Counts the view's paints, so each step waits for one.
    TOGLscreenWidget* S = F->GetScreen();
    int Paints = 0;
    auto Render = S->OnRender;
    // Wraps the window's own handler and still calls it, because the scene has to be drawn for its
    // texts to count as in use.
    S->OnRender = [&](TOGLscreenWidget& W) {
        Render(W);
        ++Paints;
    };
    // update() only schedules a paint, so the count is taken first and the event loop runs until
    // it has risen.
    auto Paint = [&] {
        const int Before = Paints;
        S->update();
        return ProcessEventsUntil([&] { return Paints > Before; });
    };
    // A test clock (in days) later than the wall clock the first paints used.
    double Day = 80000.5;
    // The clock reads Day by reference, so adding to Day moves the renderer's time without any
    // waiting.
    T->Now = [&Day] { return Day; };
    // The scene's own texts (the axis names), drawn by every paint.
    ASSERT_TRUE(Paint());
    const int32_t SceneTexts = T->GetObjectCount();
    const int32_t SceneTextures = Textures->GetTextureCount();
    // GetTextObject makes a missing text together with its texture, and creating a texture needs
    // the view's context to be current. FindTextObject, used further down, only looks.
    S->MakeCurrent();
    ASSERT_NE(T->GetTextObject("12.5 mm"), nullptr);
    EXPECT_EQ(T->GetObjectCount(), SceneTexts + 1);
    EXPECT_EQ(Textures->GetTextureCount(), SceneTextures + 1);

    // Paints within the interval keep the text.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Paint());
    EXPECT_NE(T->FindTextObject("12.5 mm"), nullptr);
    // Paints after it free the text no longer drawn (the first pass marks
    // it, the next one frees it) and with it its texture; the scene's texts
    // stay.
    const int32_t Generation = T->GetGeneration();
    for (int i = 0; i < 2; ++i) {
        // Eleven seconds, written in days of 86400 seconds. Each step alone has to pass the purge
        // interval, so that two paints raise the generation by exactly two.
        Day += 11.0 / 86400.0;
        ASSERT_TRUE(Paint());
    }
    EXPECT_EQ(T->GetGeneration(), Generation + 2);
    EXPECT_EQ(T->FindTextObject("12.5 mm"), nullptr);
    EXPECT_EQ(T->GetObjectCount(), SceneTexts);
    EXPECT_EQ(Textures->GetTextureCount(), SceneTextures);

    S->MakeCurrent();
    // Leaves a text alive on purpose, so that the window is destroyed while the renderer still
    // holds something to free.
    ASSERT_NE(T->GetTextObject("left over"), nullptr);
    // T, Textures and S must not be used from here on: both global managers go with the window.
    F.reset();
    EXPECT_EQ(GetTextRenderManager(), nullptr);
    EXPECT_EQ(GetOGLtextureManager(), nullptr);
}

TEST_F(QuarVixFormInputTest, LuaStateComesFromTheLibraryManager)
{
    auto F = Start();
    ASSERT_NE(F->GetLuaState(), nullptr);
    ASSERT_TRUE(F->GetLuaState()->IsValid()) << F->GetLuaState()->GetError();
    TDynamicLibraryManager* M = GlobalDynamicLibraryManager();
    EXPECT_TRUE(M->IsLibraryLoaded(TLuaLibrary::GetLibraryClassID()));
    // The state must use the very library object held by the manager, not a second one loaded
    // beside it.
    EXPECT_EQ(F->GetLuaState()->GetLibrary(), M->GetLibrary(TLuaLibrary::GetLibraryClassID()));
    // Runs a real script to show that the library works and not just that it loaded: the tenth
    // entry is 10 * 10 = 100, and a failed assert would make DoString report an error.
    EXPECT_TRUE(F->GetLuaState()->DoString("local t = {} for i = 1, 10 do t[i] = i * i end assert(t[10] == 100)"));
    EXPECT_FALSE(HasWarning(GetText("MESSAGE_LUA_FAILED")));
}

// A Lua class whose library file is not there.
constexpr int32_t MissingLuaClassID = 9101;
// Can be called by several tests in one process. IsLibraryAvailable throws for a class ID that is
// not registered, so returning normally means an earlier test has already registered it.
void RegisterMissingLua()
{
    TDynamicLibraryManager* M = GlobalDynamicLibraryManager();
    try {
        M->IsLibraryAvailable(MissingLuaClassID);
        return;
    } catch (const Exception&) {
    }
    // Copies the description of the real Lua class and changes only its ID, so the missing library
    // goes through the same loading code without disturbing the registration of the real one.
    TDynamicLibraryClass C = DynamicLibraryClassOf<TLuaLibrary>();
    C.GetLibraryClassID = [] { return MissingLuaClassID; };
    M->RegisterLibraryClass(C, "libnolua-qv.so.0");
}

TEST_F(QuarVixFormInputTest, MissingLuaLibraryGivesTheStartUpWarning)
{
    // Has to come before Start, because the window looks up the library by this ID while it is
    // being built.
    RegisterMissingLua();
    std::vector<std::string> Shown;
    TQuarVixFormOptions O;
    O.LuaLibraryClassID = MissingLuaClassID;
    O.ShowStartupWarning = [&](const std::string& Head, const std::string& Text, uint8_t Reason) {
        Shown.push_back(Head + " " + Text + " " + IntToStr(Reason));
    };
    auto F = Start(O);
    EXPECT_TRUE(F->isVisible());
    EXPECT_FALSE(F->GetLuaState()->IsValid());
    // The callback gets the names of the texts, not the texts themselves, followed by the reason
    // as a number.
    EXPECT_EQ(Shown, std::vector<std::string>{"MESSAGE_LUA_FAILED MESSAGE_LUA_INFOTEXT 1"});
    // Makes sure that the name resolves to a real text; otherwise the next check would only
    // compare names with each other.
    ASSERT_NE(GetText("MESSAGE_LUA_FAILED"), "MESSAGE_LUA_FAILED");
    EXPECT_TRUE(HasWarning(GetText("MESSAGE_LUA_FAILED") + " " + GetText("MESSAGE_LUA_INFOTEXT") +
                           " (could not load so file: libnolua-qv.so.0)"));
    EXPECT_EQ(GlobalCrashLogger()->GetWarning(0)->Category, WarningCategoryInitialization);
}

TEST_F(QuarVixFormInputTest, EndingTheStartAtTheLuaWarningLeavesNoWindowBehind)
{
    RegisterMissingLua();
    TQuarVixFormOptions O;
    O.ShowSplash = false;
    O.LuaLibraryClassID = MissingLuaClassID;
    O.ShowStartupWarning = [](const std::string&, const std::string&, uint8_t) {
        throw EApplicationTerminateException("execution canceled");
    };
    // Taken before the window exists, as the measure of what the failed start has to restore.
    const int32_t Events = GlobalModuleEventHandler()->GetEventCount();
    // The exception leaves the constructor, so the destructor of the form never runs. The event
    // registrations and the global text renderer must be undone all the same, which the next two
    // checks confirm.
    EXPECT_THROW(TQuarVixForm Form(O), EApplicationTerminateException);
    EXPECT_EQ(GlobalModuleEventHandler()->GetEventCount(), Events);
    EXPECT_EQ(GetTextRenderManager(), nullptr);
    // A start after it works as usual.
    auto F = Start();
    EXPECT_TRUE(F->GetLuaState()->IsValid());
}

} // namespace
