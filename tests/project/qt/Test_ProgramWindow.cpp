// The program's window with its modules, used as a person uses it: a part
// given on the command line, a dropped file, the camera under the mouse,
// marking, moving, deleting, undo and redo through the menu keys, and a
// damaged file. Pixels of the real GL view are checked (Xvfb, Mesa).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QToolBar>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_ExtensionHandler.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "project/qt/Unit_ProgramModules.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/modules/system/qt/QuarVixFormTestBase.h"
#include "tests/project/qt/ProgramListModules.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

extern char** environ;

namespace {

// A binary STL of an axis-aligned box [Min, Min + Size].
void WriteBoxSTL(const std::string& FileName, float MinX, float MinY, float MinZ, float Size)
{
    const float C[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int T[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream F(FileName, std::ios::binary);
    char Header[80] = "box";
    F.write(Header, 80);
    const uint32_t N = 12;
    F.write(reinterpret_cast<const char*>(&N), 4);
    for (const auto& Tri : T) {
        const float Normal[3] = {0, 0, 0};
        F.write(reinterpret_cast<const char*>(Normal), 12);
        for (int k = 0; k < 3; ++k) {
            const float V[3] = {MinX + Size * C[Tri[k]][0], MinY + Size * C[Tri[k]][1], MinZ + Size * C[Tri[k]][2]};
            F.write(reinterpret_cast<const char*>(V), 12);
        }
        const uint16_t Attr = 0;
        F.write(reinterpret_cast<const char*>(&Attr), 2);
    }
}

void WriteAsciiBoxSTL(const std::string& FileName, float MinX, float Size)
{
    const float C[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int T[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    std::ofstream F(FileName);
    F << "solid dropped\n";
    for (const auto& Tri : T) {
        F << " facet normal 0 0 0\n  outer loop\n";
        for (int k = 0; k < 3; ++k)
            F << "   vertex " << MinX + Size * C[Tri[k]][0] << " " << Size * C[Tri[k]][1] << " "
              << Size * C[Tri[k]][2] << "\n";
        F << "  endloop\n endfacet\n";
    }
    F << "endsolid dropped\n";
}

void SendMouse(QWidget* W, QEvent::Type T, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held,
               Qt::KeyboardModifiers M = Qt::NoModifier)
{
    QMouseEvent E(T, QPointF(P), QPointF(W->mapToGlobal(P)), B, Held, M);
    QApplication::sendEvent(W, &E);
}

void Drag(QWidget* W, Qt::MouseButton B, QPoint From, QPoint To, Qt::KeyboardModifiers M = Qt::NoModifier)
{
    SendMouse(W, QEvent::MouseButtonPress, From, B, B, M);
    const int Steps = 8;
    for (int i = 1; i <= Steps; ++i)
        SendMouse(W, QEvent::MouseMove, From + (To - From) * i / Steps, Qt::NoButton, B, M);
    SendMouse(W, QEvent::MouseButtonRelease, To, B, Qt::NoButton, M);
}

void SendKey(QWidget* W, int Key, Qt::KeyboardModifiers M = Qt::NoModifier)
{
    QKeyEvent Down(QEvent::KeyPress, Key, M);
    QApplication::sendEvent(W, &Down);
    QKeyEvent Up(QEvent::KeyRelease, Key, M);
    QApplication::sendEvent(W, &Up);
}

bool IsGreen(QRgb C)
{
    return qGreen(C) > qRed(C) + 60 && qGreen(C) > qBlue(C) + 60;
}

// Pixels that differ from the background at the same place in an empty
// frame: where parts are drawn.
int CountDifferent(const QImage& A, const QImage& B)
{
    int N = 0;
    for (int y = 0; y < A.height() && y < B.height(); y += 2)
        for (int x = 0; x < A.width() && x < B.width(); x += 2) {
            const QRgb P = A.pixel(x, y), Q = B.pixel(x, y);
            if (std::abs(qRed(P) - qRed(Q)) + std::abs(qGreen(P) - qGreen(Q)) + std::abs(qBlue(P) - qBlue(Q)) > 30)
                ++N;
        }
    return N;
}

class ProgramWindowTest : public TProgramWindowTestBase {
protected:
    ProgramWindowTest() : TProgramWindowTestBase(mrYes) {}
    std::unique_ptr<TQuarVixForm> StartWith(const std::vector<std::string>& Files)
    {
        TQuarVixFormOptions O;
        O.FileNames = Files;
        auto F = Start(O);
        F->resize(1000, 800);
        ProcessEventsUntil([&] { return Scene()->GetMeshCount() >= static_cast<int32_t>(Files.size()); });
        return F;
    }
    static TQGM_MeshTree* Scene() { return GlobalMeshTreeHandler->GetCurrentTree(); }
    static TQuarVixModule_Default* DefaultModule(TQuarVixForm& F)
    {
        return dynamic_cast<TQuarVixModule_Default*>(F.GetModuleHandler()->FindModuleByName("default"));
    }
    static QImage Frame(TQuarVixForm& F) { return F.GetScreen()->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }
    // The window pixel of a world point in the default module's view.
    static QPoint PixelOf(TQuarVixForm& F, float X, float Y, float Z)
    {
        const TWindowPoint P = DefaultModule(F)->ViewPort->ProjectToWindow(X, Y, Z);
        return F.GetScreen()->FromTargetPixels(P.X, P.Y);
    }

};

TEST_F(ProgramWindowTest, ThePartGivenOnTheCommandLineIsCentredAndADroppedFileAddsOne)
{
    const std::string Cube = Home + "/cube.stl";
    WriteBoxSTL(Cube, 0, 0, 0, 20);
    auto F = StartWith({Cube});
    ASSERT_EQ(Scene()->GetMeshCount(), 1);
    TQuarVixModule_Default* M = DefaultModule(*F);
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(F->GetModuleHandler()->GetCurrentModule(), M);
    // The status bar names the mouse mode of the default module.
    EXPECT_EQ(F->GetStatusPanel(0)->text().toStdString(), "rotate/move");

    // The import zooms to the new part: its centre is the middle of the view.
    const QImage Img = Frame(*F);
    const QPoint Mid = PixelOf(*F, 10, 10, 10);
    EXPECT_NEAR(Mid.x(), Img.width() / 2, 3);
    EXPECT_NEAR(Mid.y(), Img.height() / 2, 3);
    const QRgb Centre = Img.pixel(Img.width() / 2, Img.height() / 2);
    const QRgb Corner = Img.pixel(Img.width() - 5, 5);
    EXPECT_GT(std::abs(qRed(Centre) - qRed(Corner)) + std::abs(qGreen(Centre) - qGreen(Corner)) +
                  std::abs(qBlue(Centre) - qBlue(Corner)),
              30)
        << "the part does not show in the middle of the view";

    // A dropped ASCII STL comes in after the drop has returned.
    const std::string Dropped = Home + "/dropped.stl";
    WriteAsciiBoxSTL(Dropped, 40, 10);
    auto* Mime = new QMimeData;
    Mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(Dropped))});
    // The window system sends the drag's entry first: it makes the window
    // the drop's target.
    QDragEnterEvent Enter(QPoint(50, 50), Qt::CopyAction, Mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(F.get(), &Enter);
    EXPECT_TRUE(Enter.isAccepted());
    QDropEvent Drop(QPointF(50, 50), Qt::CopyAction, Mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(F.get(), &Drop);
    EXPECT_EQ(Scene()->GetMeshCount(), 1);
    EXPECT_TRUE(ProcessEventsUntil([&] { return Scene()->GetMeshCount() == 2; }));
    EXPECT_EQ(Scene()->GetMesh(1)->GetName(), "dropped");
    delete Mime;
}

TEST_F(ProgramWindowTest, RightAndMiddleDragAndTheWheelMoveTheCamera)
{
    const std::string Cube = Home + "/cube.stl";
    WriteBoxSTL(Cube, 0, 0, 0, 20);
    auto F = StartWith({Cube});
    ASSERT_EQ(Scene()->GetMeshCount(), 1);
    TQuarVixModule_Default* M = DefaultModule(*F);
    QWidget* S = F->GetScreen();
    const QPoint C(S->width() / 2, S->height() / 2);

    const QImage Before = Frame(*F);
    const TOGLmatrix4f M0 = M->ViewPort->GetModelMatrix();
    Drag(S, Qt::RightButton, C, C + QPoint(60, 25));
    EXPECT_NE(M->ViewPort->GetModelMatrix(), M0) << "a right drag turns the view";
    const QImage Turned = Frame(*F);
    EXPECT_GT(CountDifferent(Before, Turned), 50);

    const QPoint P0 = PixelOf(*F, 10, 10, 10);
    Drag(S, Qt::MiddleButton, C, C + QPoint(80, 0));
    const QPoint P1 = PixelOf(*F, 10, 10, 10);
    EXPECT_NEAR(P1.x() - P0.x(), 80, 4) << "a middle drag pans the view with the mouse";
    EXPECT_NEAR(P1.y() - P0.y(), 0, 4);

    // The wheel zooms in: the part's diagonal spans more pixels.
    auto Span = [&] {
        const QPoint A = PixelOf(*F, 0, 0, 0), B = PixelOf(*F, 20, 20, 20);
        return std::hypot(double(A.x() - B.x()), double(A.y() - B.y()));
    };
    const double Span0 = Span();
    const float Z0 = M->ViewPort->GetZoom();
    QWheelEvent Wheel(QPointF(C), QPointF(S->mapToGlobal(C)), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(S, &Wheel);
    EXPECT_LT(M->ViewPort->GetZoom(), Z0);
    EXPECT_GT(Span(), Span0 * 1.1);
    EXPECT_GT(CountDifferent(Frame(*F), Turned), 50) << "the zoomed picture differs";
}

TEST_F(ProgramWindowTest, AClickMarksADragMovesInOneStepDeleteRemovesAndUndoRedoFollow)
{
    const std::string Cube = Home + "/cube.stl";
    WriteBoxSTL(Cube, 0, 0, 0, 20);
    auto F = StartWith({Cube});
    ASSERT_EQ(Scene()->GetMeshCount(), 1);
    QWidget* S = F->GetScreen();
    TQGM_MeshTreeMesh* Part = Scene()->GetMesh(0);
    const TUUID PartUUID = Part->UUID;

    // The import marks the new part; a click beside it unmarks it, a click
    // on it marks it again and the part shows in the highlight colour.
    // The import zoomed the part to fill the view; the wheel makes room
    // around it.
    const QPoint C(S->width() / 2, S->height() / 2);
    for (int i = 0; i < 3; ++i) {
        QWheelEvent Out(QPointF(C), QPointF(S->mapToGlobal(C)), QPoint(), QPoint(0, -480), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(S, &Out);
    }
    SendMouse(S, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(S, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(Part->Selected);
    const QImage Unmarked = Frame(*F);
    const QPoint Top = PixelOf(*F, 10, 10, 20);
    const QPoint OnPart = PixelOf(*F, 14, 14, 20);
    SendMouse(S, QEvent::MouseButtonPress, OnPart, Qt::LeftButton, Qt::LeftButton);
    SendMouse(S, QEvent::MouseButtonRelease, OnPart, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(Part->Selected);
    const QImage Marked = Frame(*F);
    EXPECT_FALSE(IsGreen(Unmarked.pixel(OnPart)));
    EXPECT_TRUE(gltest::NearPixel(Marked, OnPart.x(), OnPart.y(), IsGreen)) << "the marked part is highlighted";

    // Dragging the part's handle moves it, in one undo step.
    const int32_t Undos = GlobalUndoManager()->GetUndoCount();
    Drag(S, Qt::LeftButton, Top, Top + QPoint(60, 0));
    EXPECT_EQ(GlobalUndoManager()->GetUndoCount(), Undos + 1);
    EXPECT_GT(Part->BoundingBox.Min.x, 5.0f) << "the part moved to the right";
    const TMMatrix Moved = *Part->Matrix;

    // Delete (confirmed by the hook) removes it; Ctrl+Z brings it back with
    // its matrix, Ctrl+Y removes it again.
    S->setFocus();
    SendKey(S, Qt::Key_Delete);
    EXPECT_EQ(Scene()->GetMeshCount(), 0);
    EXPECT_FALSE(Messages.empty()) << "removing asks first";
    // The removed mesh is written away for undo by the mesh manager's
    // thread, which hands its result to the window's thread: the undo
    // must find it there, not in a write that never ends.
    EXPECT_TRUE(ProcessEventsUntil(
        [] { return !GlobalMeshManager->IsSaving() && GlobalMeshManager->GetSaveQueueCount() == 0; }, 10000));
    ASSERT_EQ(GlobalMeshManager->GetUndoStackCount(), 1);
    EXPECT_EQ(GlobalMeshManager->GetUndoStackEntry(0)->GetStatus(), esOnDisk);
    // The menu keys reach the menu bar's entries as the window system's
    // keys would.
    F->activateWindow();
    ProcessEventsUntil([&] { return F->isActiveWindow(); }, 3000);
    QTest::keyClick(S, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Scene()->GetMeshCount() == 1; }));
    TQGM_MeshTreeMesh* Back = Scene()->FindMeshByUUID(PartUUID);
    ASSERT_NE(Back, nullptr);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(Back->Matrix->GetField(i, j), Moved.GetField(i, j));
    QTest::keyClick(S, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(ProcessEventsUntil([&] { return Scene()->GetMeshCount() == 0; }));
}

TEST_F(ProgramWindowTest, ADamagedFileIsReportedWithItsNameAndChangesNothing)
{
    const std::string Cube = Home + "/cube.stl";
    WriteBoxSTL(Cube, 0, 0, 0, 20);
    auto F = StartWith({Cube});
    ASSERT_EQ(Scene()->GetMeshCount(), 1);
    const std::string Bad = Home + "/damaged.stl";
    {
        std::ofstream B(Bad, std::ios::binary);
        B << std::string(80, 'x');
        const uint32_t N = 1000; // promises far more facets than follow
        B.write(reinterpret_cast<const char*>(&N), 4);
        B << std::string(100, '\0');
    }
    Messages.clear();
    F->ImportFiles({Bad});
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_NE(Messages[0].find("damaged.stl"), std::string::npos) << Messages[0];
    EXPECT_TRUE(HasWarning("damaged.stl"));
    EXPECT_EQ(Scene()->GetMeshCount(), 1);
}

TEST_F(ProgramWindowTest, AMirroredPartShowsItsOutsideAndTheModelFilesAreInTheFilters)
{
    const std::string Cube = Home + "/cube.stl";
    WriteBoxSTL(Cube, 0, 0, 0, 20);
    auto F = StartWith({Cube});
    ASSERT_EQ(Scene()->GetMeshCount(), 1);
    TQGM_MeshTreeMesh* Part = Scene()->GetMesh(0);
    Part->SetSelected(false);
    // Back faces in their own colour: a part turned inside out would show it.
    GlobalRenderSettings().DisplayOptions.BackFaces = true;
    const QPoint P = PixelOf(*F, 10, 10, 20);
    const QRgb Plain = Frame(*F).pixel(P);
    // A negative factor mirrors the part about its box centre: the same
    // cube, seen from outside, so the same shade.
    Scene()->SetAllSelected(true);
    Scene()->ScaleSelected(-1.0f, 1.0f, 1.0f);
    Scene()->SetAllSelected(false);
    EXPECT_LT(Part->Matrix->GetField(0, 0), 0.0f);
    const QRgb Mirrored = Frame(*F).pixel(P);
    EXPECT_LE(std::abs(qRed(Plain) - qRed(Mirrored)) + std::abs(qGreen(Plain) - qGreen(Mirrored)) +
                  std::abs(qBlue(Plain) - qBlue(Mirrored)),
              12)
        << std::hex << Plain << " " << Mirrored;

    // What the default module reads is offered by the open dialogs.
    const std::string Filter = GlobalExtensionHandler()->GetGroupFilter("modelfiles");
    for (const char* Mask : {"*.stl", "*.obj", "*.3ds", "*.gts", "*.qcm"})
        EXPECT_NE(Filter.find(Mask), std::string::npos) << Mask << " in " << Filter;
    EXPECT_EQ(Filter.find("*.cli"), std::string::npos) << "slice files are no models";
}

// The built program makes the modules too (not only this test process).
namespace {

// The action of a menu (or menu bar) whose shown text is Text, "&" aside.
QAction* ActionByText(const QList<QAction*>& Actions, const QString& Text)
{
    for (QAction* A : Actions)
        if (A->text().remove('&') == Text)
            return A;
    return nullptr;
}

} // namespace

TEST_F(ProgramWindowTest, TheCollisionTestRunsFromTheMenuTheViewPopupAndTheToolbarDropDown)
{
    const std::string A = Home + "/a.stl", B = Home + "/b.stl";
    WriteBoxSTL(A, 0, 0, 0, 10);
    WriteBoxSTL(B, 8, 0, 0, 10);
    auto F = StartWith({A, B});
    ASSERT_EQ(Scene()->GetMeshCount(), 2);
    TQuarVixModule_Default* M = DefaultModule(*F);
    ASSERT_NE(M, nullptr);

    // Edit > Collision detection > Tolerance: 1mm, as the menu bar shows it.
    QAction* Edit = ActionByText(F->menuBar()->actions(), "Edit");
    ASSERT_NE(Edit, nullptr);
    ASSERT_NE(Edit->menu(), nullptr);
    QAction* Collision = ActionByText(Edit->menu()->actions(), "Collision detection");
    ASSERT_NE(Collision, nullptr);
    ASSERT_NE(Collision->menu(), nullptr);
    QAction* OneMM = ActionByText(Collision->menu()->actions(), "Tolerance: 1mm");
    ASSERT_NE(OneMM, nullptr);
    OneMM->trigger();
    ASSERT_EQ(Messages, std::vector<std::string>{"Collision detected!"});
    EXPECT_GT(M->GetMarkerPoints().PointCount(), 0);
    // The points show in yellow.
    const QImage Shot = Frame(*F);
    int Yellow = 0;
    for (int y = 0; y < Shot.height(); ++y)
        for (int x = 0; x < Shot.width(); ++x) {
            const QRgb C = Shot.pixel(x, y);
            if (qRed(C) > 200 && qGreen(C) > 200 && qBlue(C) < 80)
                ++Yellow;
        }
    EXPECT_GT(Yellow, 0);

    // A right click into empty space opens the view popup; its 2.5 mm entry
    // runs the test again.
    QWidget* S = F->GetScreen();
    SendMouse(S, QEvent::MouseButtonPress, {5, 5}, Qt::RightButton, Qt::RightButton);
    SendMouse(S, QEvent::MouseButtonRelease, {5, 5}, Qt::RightButton, Qt::NoButton);
    QMenu* Popup = F->GetModulePopup();
    ASSERT_NE(Popup, nullptr);
    QAction* PopupCollision = ActionByText(Popup->actions(), "Collision detection");
    ASSERT_NE(PopupCollision, nullptr);
    QAction* Coarse = ActionByText(PopupCollision->menu()->actions(), "Tolerance: 2.5mm");
    ASSERT_NE(Coarse, nullptr);
    Popup->close();
    Messages.clear();
    Coarse->trigger();
    EXPECT_EQ(Messages, std::vector<std::string>{"Collision detected!"});

    // The toolbar's collision button drops its menu down; moved apart, the
    // parts no longer collide and the old points go.
    Scene()->GetMesh(1)->Translate(30, 0, 0);
    QAction* Button = nullptr;
    for (QToolBar* T : F->findChildren<QToolBar*>())
        if (QAction* X = ActionByText(T->actions(), "tool_collisiondetection"))
            Button = X;
    ASSERT_NE(Button, nullptr);
    Button->trigger();
    QMenu* Drop = F->GetModulePopup();
    ASSERT_NE(Drop, nullptr);
    QAction* DropOne = ActionByText(Drop->actions(), "Tolerance: 1mm");
    ASSERT_NE(DropOne, nullptr);
    Drop->close();
    Messages.clear();
    DropOne->trigger();
    EXPECT_EQ(Messages, std::vector<std::string>{"No collision detected!"});
    EXPECT_EQ(M->GetMarkerPoints().PointCount(), 0);
}

TEST(ProgramModules, TheBuiltProgramHasTheProjectAndTheDefaultModule)
{
    const std::string Exe = programtest::ProgramExecutable();
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Out;
    programtest::ListProgramModules(Out);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(Out.find("quarvix\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("default\n"), std::string::npos) << Out;
    EXPECT_NE(Out.find("pruefung\n"), std::string::npos) << Out;
}

} // namespace
