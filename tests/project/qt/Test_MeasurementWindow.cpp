// The measurement module in the program's window, reached as a person
// reaches it: a 10 mm cube written by OpenSCAD is loaded, Extras > New
// measurement opens the module on "Measuring 1", two clicks on the view at
// two corners measure the edge, and the view shows the label at the
// projected midpoint while the module tree lists the distance (Xvfb, Mesa).

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "modules/measure/qt/Frame_Module_Messung.h"
#include "modules/measure/qt/Unit_Module_Messung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Messung.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "tests/project/qt/ProgramListModules.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

// Drives the whole program window and reads the outcome in three places: the module's own objects,
// the rows of its tree and the pixels of the grabbed view. The fixture's steps build on each
// other: StartWithCube loads the part, NewFromMenu opens a measurement on it, and MeasureEdge
// turns the view before it clicks, because the click positions are projected through that view.
// Messages collects what the program reports, so a test checks it after a step and clears it
// before counting again. The window tests skip when the cube cannot be written.
extern char** environ;

namespace {

// openscad -o File with a 10 mm cube at the origin; false when it failed.
bool WriteOpenSCADCube(const std::string& Folder, const std::string& File)
{
    const std::string Scad = Folder + "/cube.scad";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before openscad starts.
    std::ofstream(Scad) << "cube([10, 10, 10]);\n";
    std::vector<std::string> Args{"openscad", "-o", File, Scad};
    // The spawn call wants non-const pointers, so these point into the strings of Args, which must
    // neither grow nor go away until the spawn has returned.
    std::vector<char*> Argv;
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Fa;
    posix_spawn_file_actions_init(&Fa);
    // The child's output and errors are discarded to keep them out of the test log.
    posix_spawn_file_actions_addopen(&Fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t Pid = 0;
    const int Rc = posix_spawnp(&Pid, "openscad", &Fa, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Fa);
    int Status = 0;
    // The order matters: Pid is only valid when the spawn returned 0, and the exit code only means
    // something after a normal exit. A missing openscad therefore ends as false and not as a wait
    // on a wrong process.
    return Rc == 0 && waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// Matches the visible text: "&Extras" is found as "Extras", since the mark for the shortcut key is
// removed from a copy. The first match wins, and nullptr means there is none.
QAction* ActionByText(const QList<QAction*>& Actions, const QString& Text)
{
    for (QAction* A : Actions)
        if (A->text().remove('&') == Text)
            return A;
    return nullptr;
}

class MeasurementWindowTest : public TProgramWindowTestBase {
protected:
    MeasurementWindowTest() : TProgramWindowTestBase(mrOK) {}

    // Returns null only when the cube could not be written. The results of the waits are not
    // checked here, so a load that never finishes shows up in the caller's assertions.
    std::unique_ptr<TQuarVixForm> StartWithCube()
    {
        const std::string Cube = Home + "/cube.stl";
        if (!WriteOpenSCADCube(Home, Cube))
            return nullptr;
        TQuarVixFormOptions O;
        O.FileNames = {Cube};
        auto F = Start(O);
        F->resize(1000, 800);
        ProcessEventsUntil([&] { return GlobalMeshTreeHandler->GetCurrentTree()->GetMeshCount() == 1; });
        TModuleEventHandler* E = F->GetModuleHandler()->FindModuleByName("default")->GetEventHandler();
        // The part being in the tree is not enough: events still queued from loading could
        // otherwise run between the test's own clicks.
        ProcessEventsUntil([&] { return E->GetQueueCount() == 0; });
        QApplication::processEvents();
        return F;
    }
    // Null when the module is absent or of another type, so callers assert on it first.
    static TQuarVixModule_Messung* MessungOf(TQuarVixForm& F)
    {
        return dynamic_cast<TQuarVixModule_Messung*>(F.GetModuleHandler()->FindModuleByName("messung"));
    }
    // Extras > New measurement with the part current.
    static void NewFromMenu(TQuarVixForm& F)
    {
        auto* D = dynamic_cast<TQuarVixModule_Default*>(F.GetModuleHandler()->FindModuleByName("default"));
        ASSERT_NE(D, nullptr);
        // The part is made current directly and not by a click in the view. Index 0 needs the
        // finished load of StartWithCube. A failed ASSERT here leaves only this function, so
        // callers check the option afterwards.
        D->SetCurrentPart(GlobalMeshTreeHandler->GetCurrentTree()->GetMesh(0)->Id);
        QAction* Extras = ActionByText(F.menuBar()->actions(), "Extras");
        ASSERT_NE(Extras, nullptr);
        ASSERT_NE(Extras->menu(), nullptr);
        QAction* New = ActionByText(Extras->menu()->actions(), "New measurement");
        ASSERT_NE(New, nullptr);
        New->trigger();
        QApplication::processEvents();
    }
    static QImage Shot(TQuarVixForm& F)
    {
        F.GetScreen()->update();
        QApplication::processEvents();
        return F.GetScreen()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    // A press and release of the left button on the 3D view.
    static void Click(TQuarVixForm& F, TWindowPoint P)
    {
        QWidget* S = F.GetScreen();
        const QPointF Pos(P.X, P.Y);
        QMouseEvent Down(QEvent::MouseButtonPress, Pos, S->mapToGlobal(Pos), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(S, &Down);
        // The release carries NoButton as its held buttons, because none is down any more once the
        // left one is up. sendEvent delivers at once, so press and release keep their order.
        QMouseEvent Up(QEvent::MouseButtonRelease, Pos, S->mapToGlobal(Pos), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(S, &Up);
        QApplication::processEvents();
    }
    // Pixels of the label near P: its dark text, and the box lighter than
    // anything the view shows there without it.
    static int LabelInk(const QImage& I, TWindowPoint P)
    {
        int N = 0;
        // The box is 81 by 21 pixels: P = (500, 400) covers x 460 to 540 and y 390 to 410. The
        // bounds are tested before the pixel is read, since a label near the border reaches past
        // the image.
        for (int y = P.Y - 10; y <= P.Y + 10; ++y)
            for (int x = P.X - 40; x <= P.X + 40; ++x)
                if (x >= 0 && y >= 0 && x < I.width() && y < I.height() && qRed(I.pixel(x, y)) < 70 &&
                    qGreen(I.pixel(x, y)) < 70 && qBlue(I.pixel(x, y)) < 70)
                    ++N;
        return N;
    }
    // Two corner clicks of the top front edge in the top view.
    static void MeasureEdge(TQuarVixForm& F, TQuarVixModule_Messung& M, TModuleOption_Messung& O)
    {
        M.SetViewOrientation("orientation_top");
        M.ZoomToParts();
        // Draws the turned and zoomed view before any point is projected, so that the clicks fit
        // what is on the screen.
        Shot(F);
        O.GetMessungHandler().SetPointMode(mmCorner);
        // Both points lie half a millimetre inside the top face, so the clicks hit the part and
        // not its outline. Corner mode takes the corners (0, 0, 10) and (10, 0, 10) instead, which
        // is why the tests expect 10.00 mm and not the 9 mm between the clicked points.
        for (TVector3f P : {TVector3f{0.5f, 0.5f, 10.0f}, TVector3f{9.5f, 0.5f, 10.0f}})
            Click(F, M.ViewPort->ProjectToWindow(P.x, P.y, P.z));
    }
};

} // namespace

TEST_F(MeasurementWindowTest, TheProgramHasTheMeasurementModule)
{
    const std::string Exe = programtest::ProgramExecutable();
    if (::access(Exe.c_str(), X_OK) != 0)
        GTEST_SKIP() << "the program is not built: " << Exe;
    std::string Out;
    programtest::ListProgramModules(Out);
    // A fatal failure inside the helper ends only the helper, so it has to be asked for here.
    ASSERT_FALSE(HasFatalFailure());
    // The line break is part of the search, so a module whose name merely begins this way does not
    // count.
    EXPECT_NE(Out.find("messung\n"), std::string::npos) << Out;
}

TEST_F(MeasurementWindowTest, TwoCornerClicksMeasureTheEdgeOnTheViewAndInTheTree)
{
    auto F = StartWithCube();
    if (!F)
        GTEST_SKIP() << "openscad could not write the cube";
    TQuarVixModule_Messung* M = MessungOf(*F);
    ASSERT_NE(M, nullptr);
    NewFromMenu(*F);
    // The streamed text is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(Messages.empty()) << Messages.front();
    EXPECT_TRUE(ProcessEventsUntil([&] { return F->GetModuleHandler()->GetCurrentModule() == M; }));
    TModuleOption_Messung* O = M->GetCurrentOption();
    ASSERT_NE(O, nullptr);
    EXPECT_EQ(O->Name, "Measuring 1");
    ASSERT_NE(M->Frame, nullptr);
    EXPECT_TRUE(ProcessEventsUntil([&] { return M->Frame->isVisible(); }));

    MeasureEdge(*F, *M, *O);
    ASSERT_TRUE(Messages.empty()) << Messages.front();
    ASSERT_EQ(O->GetMarkingHandler().Count(), 1);
    TMeshMarking* Marking = O->GetMarkingHandler().GetMarking(0);
    EXPECT_EQ(Marking->GetValueText(), "10.00 mm");

    // The label at the projected midpoint of the marking.
    TVector3f Label{}, Leader{};
    bool HasLeader = false;
    std::string Text;
    Marking->GetLabelInfo(Label, Leader, HasLeader, Text);
    EXPECT_EQ(Text, "10.00 mm");
    // Computed once and reused, so that all three ink counts below look at the same spot.
    const TWindowPoint L = M->ViewPort->ProjectToWindow(Label.x, Label.y, Label.z);
    // Hiding the marking gives the count of dark pixels the part itself has there; the label must
    // add more than 15 to it.
    Marking->Visible = false;
    const int Without = LabelInk(Shot(*F), L);
    Marking->Visible = true;
    const int With = LabelInk(Shot(*F), L);
    EXPECT_GT(With, Without + 15) << "the label's text at " << L.X << "," << L.Y;

    // The tree: "Distance: 10.00 mm" under "Measuring 1".
    auto* E = M->GetOptionTreeEntry();
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(E->GetDisplayName(), "Measuring 1");
    ASSERT_EQ(E->GetChildCount(), 1);
    auto* Row = dynamic_cast<TQuarVixTreePropertyEntry_Messung*>(E->GetChild(0));
    ASSERT_NE(Row, nullptr);
    EXPECT_EQ(Row->GetRowText(), "Distance: 10.00 mm");

    // The marking goes through the tree's close zone, and the label with it.
    const int32_t W = E->GetTreeHandler()->ClientWidth;
    ASSERT_GT(W, 40);
    // Five pixels from the right edge: a width of 200 gives x = 195. From here on only O, E and L
    // are used, because the row and its marking are gone.
    Row->DoubleClick(W - 5, 3);
    EXPECT_EQ(O->GetMarkingHandler().Count(), 0);
    EXPECT_EQ(E->GetChildCount(), 0);
    EXPECT_EQ(LabelInk(Shot(*F), L), Without);
}

TEST_F(MeasurementWindowTest, AFailingStepIsAMessageAndTheWindowGoesOn)
{
    auto F = StartWithCube();
    if (!F)
        GTEST_SKIP() << "openscad could not write the cube";
    TQuarVixModule_Messung* M = MessungOf(*F);
    ASSERT_NE(M, nullptr);
    NewFromMenu(*F);
    TModuleOption_Messung* O = M->GetCurrentOption();
    ASSERT_NE(O, nullptr);
    MeasureEdge(*F, *M, *O);
    ASSERT_EQ(O->GetMarkingHandler().Count(), 1);
    // A click on the marking's end starts a measurement on its anchor; the
    // marking goes before the second click.
    const int32_t ID = O->GetMarkingHandler().GetMarking(0)->ID;
    Click(*F, M->ViewPort->ProjectToWindow(0.0f, 0.0f, 10.0f));
    ASSERT_EQ(O->GetMessungHandler().GetStepCount(), 1);
    F->GetModuleHandler()->FindModuleByName("default")->GetEventHandler()->FireIntValueEvent("messung_deletemarking",
                                                                                              ID);
    // The second click would finish a measurement whose first point hangs on the deleted marking.
    // The step count must fall back to 0, or the next click would count as a second point.
    Click(*F, M->ViewPort->ProjectToWindow(9.5f, 9.5f, 10.0f));
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Invalid Measure Point");
    EXPECT_EQ(O->GetMessungHandler().GetStepCount(), 0);
    // Still usable.
    Messages.clear();
    MeasureEdge(*F, *M, *O);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(O->GetMarkingHandler().Count(), 1);

    // A test value on the new marking keeps it from the Delete key.
    TModuleOptionHandler* H = O->GetOwner();
    ASSERT_NE(H, nullptr);
    TModuleOptionMeshContainer Container;
    // The static_cast relies on AddOption creating the class that OptionClass() names.
    auto* T = static_cast<TModuleOption_Pruefung*>(H->AddOption(TModuleOption_Pruefung::OptionClass(), Container));
    T->SyncWithMarkings(O->GetUUID(), O->GetMarkingHandler());
    ASSERT_EQ(T->GetPruefpunktCount(), 1);
    // One marking gives one test point, and a result value on that point is what makes the marking
    // count as used.
    T->AddErgebnis()->SetPruefpunktValue(T->GetPruefpunkt(0)->ID, 10.0f);
    // Selected by number and not by a click, so the key press has a definite target.
    M->SelectedMarkingID = O->GetMarkingHandler().GetMarking(0)->ID;
    F->GetScreen()->setFocus();
    QKeyEvent Del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(F->GetScreen(), &Del);
    QApplication::processEvents();
    EXPECT_EQ(O->GetMarkingHandler().Count(), 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "The measure point cant be removed while it is used by a test.");
}
