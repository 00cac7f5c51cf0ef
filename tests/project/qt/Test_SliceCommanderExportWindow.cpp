// Two real slice files in the program's window, one dragged onto the other,
// combined into a boolean with the first one subtracted, the calculations
// applied from the view's popup and the result exported from the "Slices"
// menu as SLI and CLI; the written files are read back by our readers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "render/qt/Unit_OGLscreenWidget.h"
#include "slice/formats/Unit_QGS_SliceFile_Derived.h"
#include "slice/formats/qt/Unit_Module_SliceCommander.h"
#include "slice/formats/qt/Unit_SliceExportGUI.h"
#include "slice/formats/qt/form_NewSliceExport.h"
#include "slice/formats/qt/form_SliceManagerBooleanTransformation.h"
#include "slice/formats/qt/frame_SliceExport.h"
#include "slice/model/Unit_QGS_CLIFile.h"
#include "slice/model/Unit_QGS_SLIFile.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceFile.h"
#include "slice/model/Unit_QGS_SliceFileList.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"
#include "slice/model/Unit_QGS_USFFile.h"
#include "tests/project/qt/ProgramWindowTestBase.h"

namespace fs = std::filesystem;

namespace {

// The shared data directory is fixed at build time and its files may be absent, so each test
// checks for its files and skips itself without them.
fs::path RealCLI(const std::string& Name) { return fs::path(QV_SHARED_DATA_DIR) / "slices" / "cli" / Name; }

// Area and outline length of the closed contours of a layer.
struct TLayerMeasure {
    double Area = 0;
    double Perimeter = 0;
};

TLayerMeasure Measure(TQGS_SliceFile& F, int32_t I)
{
    TQGS_Slice S;
    F.LoadLayer(I, S, true, nullptr, nullptr);
    TLayerInfo Info{};
    S.ComputeLayerInfo(Info);
    TLayerMeasure M;
    M.Area = Info.Area;
    for (int32_t c = 0; c < S.GetContourCount(); ++c) {
        const TQGS_SliceContour* C = S.GetContour(c);
        // Only edges between neighbouring stored points are added. A closed square therefore
        // counts in full when its first point is repeated at the end: 5 points give 4 edges.
        for (int32_t k = 0; k + 1 < C->PointCount; ++k) {
            const TQGS_SlicePoint* P = S.GetContourPoint(C, k);
            const TQGS_SlicePoint* Q = S.GetContourPoint(C, k + 1);
            M.Perimeter += std::hypot(double(Q->x) - P->x, double(Q->y) - P->y);
        }
    }
    return M;
}

// Gives the first action whose caption without '&' equals Text, or nullptr. The '&' is removed
// from a copy, so the menu keeps its captions.
QAction* ActionByText(const QList<QAction*>& Actions, const QString& Text)
{
    for (QAction* A : Actions)
        if (A->text().remove('&') == Text)
            return A;
    return nullptr;
}

// A mouse event as the window system hands it to the GL control.
void SendMouse(QWidget* W, QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Held)
{
    // Button is the one that caused the event and Held the buttons down after it: a press has left
    // and left, a move during the drag none and left, the release left and none. sendEvent
    // delivers at once and takes no ownership, so the event can live on the stack.
    QMouseEvent E(Type, QPointF(At), W->mapToGlobal(QPointF(At)), Button, Held, Qt::NoModifier);
    QApplication::sendEvent(W, &E);
    QApplication::processEvents();
}

// The steps of a test share the three fields at the end: Commander must be set before Root or
// PopupEntry is used, and the dialog hook of AnswerExport fills Units and Layers, which
// ExpectSameLayers then reads.
class SliceCommanderExportWindowTest : public TProgramWindowTestBase {
protected:
    SliceCommanderExportWindowTest() : TProgramWindowTestBase(mrOK) {}

    TQGS_SliceTreeGroup* Root() const { return Commander->CurrentView->Tree->Root.get(); }
    // A right click in the 2D view, then the popup entry of that caption.
    bool PopupEntry(TQuarVixForm& F, const QString& Caption)
    {
        QTest::mouseClick(F.GetScreen(), Qt::RightButton, Qt::NoModifier, QPoint(300, 200));
        QApplication::processEvents();
        QMenu* Popup = nullptr;
        // The popup is not handed out by the view, so it is searched among the visible top-level
        // widgets. It has to stay open after the click for this to find it.
        for (QWidget* W : QApplication::topLevelWidgets())
            if (auto* M = qobject_cast<QMenu*>(W); M && M->isVisible())
                Popup = M;
        if (!Popup)
            return false;
        QAction* A = ActionByText(Popup->actions(), Caption);
        // The menu is closed before the action runs, so that a dialog opened by the action does
        // not meet an open popup. The action was looked up before that and must outlive the
        // closing.
        Popup->close();
        QApplication::processEvents();
        if (!A)
            return false;
        // The result true says that the entry was found and triggered, not that its work
        // succeeded; the callers check the outcome themselves.
        A->trigger();
        QApplication::processEvents();
        return true;
    }
    // Answers the export dialog with the frame of Format writing Out, with
    // the units the frame chose itself; other forms run as they are.
    void AnswerExport(int32_t Format, const std::string& Out)
    {
        // Format and Out are copied into the lambda because it runs only later, when the menu
        // entry is triggered. It stays in place until the hook is set again, so the second export
        // needs its own call.
        DialogTestHooks().Form = [this, Format, Out](QDialog& D) -> int32_t {
            auto* S = dynamic_cast<TNewSliceExportForm*>(&D);
            if (!S)
                return D.exec();
            for (int32_t i = 0; i < S->GetFrameCount(); ++i) {
                if (S->GetFrame(i)->GetFormatID() != Format)
                    continue;
                // The combo box rows carry the frame index as data, so the row is found through
                // findData and need not equal i.
                S->ComboBox_Format->setCurrentIndex(S->ComboBox_Format->findData(i));
                auto* Frame = dynamic_cast<TCLISLIExportFrameBase*>(S->GetFrame(i));
                EXPECT_NE(Frame, nullptr);
                if (!Frame)
                    return mrCancel;
                // Taken from the frame and not set by the test, so the later comparison uses the
                // same units as the written file.
                Units = Frame->GetUnits();
                S->GetFramePanel(i)->findChild<QLineEdit*>("Edit_FileName")->setText(QString::fromStdString(Out));
            }
            Layers = S->Edit_Layers->text().toInt();
            EXPECT_TRUE(S->Button_OK->isEnabled());
            // The form is never run with exec. Its OK handler is called directly and the result it
            // leaves behind is returned in place of the one from exec.
            S->Button_OKClick();
            return S->result();
        };
    }
    // The calculated slice against a file read back: every layer at the
    // same height with the same area within the rounding of the units.
    void ExpectSameLayers(TQGS_SliceFile& Calculated, TQGS_SliceFile& Back)
    {
        // The number of layers shown in the dialog is the measure here, not the count in the
        // calculated file. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(Back.GetLayerCount(), Layers);
        int Compared = 0;
        for (int32_t i = 0; i < Back.GetLayerCount(); ++i) {
            const float Z = Back.GetLayerZ(i);
            // Layers are paired by height and not by index, as the written file need not hold the
            // same number of layers. A height within one unit counts as equal, and -1 means that
            // none was found.
            int32_t j = -1;
            for (int32_t k = 0; k < Calculated.GetLayerCount(); ++k)
                if (std::fabs(Calculated.GetLayerZ(k) - Z) <= Units)
                    j = k;
            ASSERT_GE(j, 0) << "no calculated layer at " << Z;
            const TLayerMeasure Want = Measure(Calculated, j);
            // Moving the outline by half a unit in x and y shifts it by at most about 0.71 units,
            // so outline length times units is an ample bound. With a length of 40 and units of
            // 0.005 the areas may differ by 0.2 plus 0.001.
            const TLayerMeasure Got = Measure(Back, i);
            // Each point moves by at most half a unit in x and y.
            EXPECT_NEAR(Got.Area, Want.Area, Want.Perimeter * Units + 1e-3) << i;
            // Adds 1 for each layer with an area above 1. Without this count, two files full of
            // empty layers would agree perfectly and pass. With 101 layers the integer half is 50,
            // so at least 51 must hold material.
            Compared += Want.Area > 1.0;
        }
        EXPECT_GT(Compared, Layers / 2) << "most layers hold material";
    }

    TQuarVixModule_SliceCommander* Commander = nullptr;
    // Stays 0 until the export dialog has been answered, so a value above 0 shows that the hook
    // reached a frame.
    float Units = 0;
    int32_t Layers = 0;
};

} // namespace

TEST_F(SliceCommanderExportWindowTest, ABooleanOfTwoRealFilesIsAppliedAndExportedAsSLIAndCLI)
{
    if (!fs::exists(RealCLI("s_MiniCooper_ex.cli")) || !fs::exists(RealCLI("s_Henry_sup_2_ex.cli")))
        GTEST_SKIP() << "../shared/data/slices/cli not present";
    // The test works on copies in Home, next to the files it writes, and leaves the shared data
    // alone.
    fs::copy_file(RealCLI("s_MiniCooper_ex.cli"), Home + "/s_MiniCooper_ex.cli");
    fs::copy_file(RealCLI("s_Henry_sup_2_ex.cli"), Home + "/s_Henry_sup_2_ex.cli");
    auto F = Start();
    F->resize(1000, 800);
    QApplication::processEvents();
    Commander = dynamic_cast<TQuarVixModule_SliceCommander*>(F->GetModuleHandler()->FindModuleByName("slicecommander"));
    ASSERT_NE(Commander, nullptr);
    F->ImportFiles({Home + "/s_MiniCooper_ex.cli", Home + "/s_Henry_sup_2_ex.cli"});
    // The import goes through the event queue, so the slices are complete only once the queue has
    // run empty.
    ProcessEventsUntil([&] { return GlobalModuleEventHandler()->GetQueueCount() == 0; });
    QApplication::processEvents();
    ASSERT_EQ(Root()->GetSliceCount(), 2);
    TQGS_SliceTreeSlice* Mini = Root()->GetSlice(0);
    TQGS_SliceTreeSlice* Henry = Root()->GetSlice(1);
    ASSERT_EQ(Mini->Name, "s_MiniCooper_ex.cli");
    F->GetModuleHandler()->ActivateModule("slicecommander");
    QApplication::processEvents();

    // The first slice dragged by the frame's centre handle with the mouse
    // onto the second, corner on corner, where the car's outline covers
    // some of the support walls.
    F->show();
    QApplication::processEvents();
    // Brings the slices into view first, because the drag below is worked out in pixels and both
    // of its ends must lie inside the widget.
    Commander->ZoomAll();
    QApplication::processEvents();
    // Both boxes are taken before the drag; they give its target and later the expected position.
    const TOutbox MB = Mini->GetOutbox(), HB = Henry->GetOutbox();
    Root()->SetAllSelected(false);
    // The slice to be dragged is the only one selected and also the current one, so the handle at
    // its centre is the one grabbed.
    Mini->Selected = true;
    Commander->CurrentView->SetCurrentID(Mini->ID);
    auto At = [&](float X, float Y) {
        int32_t SX, SY;
        Commander->WorldToScreen(X, Y, SX, SY);
        return QPoint(SX, SY);
    };
    QWidget* View = F->GetScreen();
    const TVector3f MC = BoxGetCenter(MB);
    // The centre is moved by the difference of the two lower corners. With corners at x = 10 and x
    // = 50 and the centre at 30, the drag ends at 70 and the corners meet.
    const QPoint From = At(MC.x, MC.y), To = At(MC.x + HB.Min.x - MB.Min.x, MC.y + HB.Min.y - MB.Min.y);
    ASSERT_TRUE(View->rect().contains(From) && View->rect().contains(To));
    // A move without a button comes first, so that the view can find the handle under the mouse
    // before the press; the cursor shows that it did.
    SendMouse(View, QEvent::MouseMove, From, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Commander->CurrentCursor, 6) << "the move handle under the mouse";
    SendMouse(View, QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton);
    SendMouse(View, QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Qt::LeftButton);
    SendMouse(View, QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton);
    SendMouse(View, QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton);
    TVector3f P0, P1;
    // The ends of the drag were rounded to whole pixels. Turning these pixels back into world
    // coordinates gives the shift really asked for, so it can be checked to 0.01, while the
    // corners themselves meet only within two pixels.
    Commander->ScreenToWorld(From.x(), From.y(), P0);
    Commander->ScreenToWorld(To.x(), To.y(), P1);
    const TOutbox Moved = Mini->GetOutbox();
    EXPECT_NEAR(Moved.Min.x, MB.Min.x + P1.x - P0.x, 0.01);
    EXPECT_NEAR(Moved.Min.y, MB.Min.y + P1.y - P0.y, 0.01);
    // Size of one pixel in world units: at a scale of 5 it is 0.2, which allows a gap of 0.4
    // between the corners.
    const float Pixel = 1.0f / Commander->CurrentView->Scale;
    EXPECT_NEAR(Moved.Min.x, HB.Min.x, 2 * Pixel);
    EXPECT_NEAR(Moved.Min.y, HB.Min.y, 2 * Pixel);
    EXPECT_NE(Mini->Display.Position.Offset.x, 0.0f);
    // The streamed text is evaluated only when the check fails, and then Messages has a first
    // entry.
    EXPECT_TRUE(Messages.empty()) << Messages.front();

    // At a height inside both: the support's area and the part of it the
    // car covers (an intersection file of the two as they lie now).
    const float ZMid = (std::max(Moved.Min.z, HB.Min.z) + std::min(Moved.Max.z, HB.Max.z)) / 2;
    // Takes the layer nearest to Z, the lower index on a tie, and measures it as placed by P, or
    // without a placement for nullptr. The file must have at least one layer, otherwise K stays
    // -1.
    auto AreaAt = [](TQGS_SliceFile& F, const TQGS_Position* P, float Z) {
        int32_t K = -1;
        for (int32_t q = 0; q < F.GetLayerCount(); ++q)
            if (K < 0 || std::fabs(F.GetLayerZ(q) - Z) < std::fabs(F.GetLayerZ(K) - Z))
                K = q;
        TQGS_Slice L;
        F.LoadLayer(K, L, true, P, nullptr);
        TLayerInfo Info{};
        L.ComputeLayerInfo(Info);
        return Info.Area;
    };
    // Measured before the boolean is made, because afterwards the root no longer holds the two
    // slices side by side.
    const double HenryArea = AreaAt(*Henry->GetSliceFile(), &Henry->Display.Position, ZMid);
    double Covered = 0;
    {
        TQGS_SliceFileList Both;
        Both.AddEntry(Mini->ManagerEntry, Mini->Name, &Mini->Display.Position);
        Both.AddEntry(Henry->ManagerEntry, Henry->Name, &Henry->Display.Position);
        Covered = AreaAt(*TQGS_SliceFile_Intersection::CreateFromList(Both), nullptr, ZMid);
    }
    // Without an overlap the subtraction would change nothing, and the comparison of areas further
    // down would pass even if it had not been carried out.
    ASSERT_GT(Covered, 5.0) << "the two must overlap for the test to mean anything";

    // Boolean from the popup, the first slice on the subtract side.
    Root()->SetAllSelected(true);
    Commander->CurrentView->SetCurrentID(0);
    std::vector<std::string> Sides;
    // Moves the first entry of the add list to the subtract side through the form's own handlers,
    // and notes that side before OK. The cast to a reference throws if another dialog turns up.
    DialogTestHooks().Form = [&](QDialog& D) -> int32_t {
        auto& B = dynamic_cast<TSliceManagerBooleanTransformationForm&>(D);
        B.ListBox_Add->item(0)->setSelected(true);
        B.Button_AddtoSubtractClick();
        for (int i = 0; i < B.ListBox_Subtract->count(); ++i)
            Sides.push_back(B.ListBox_Subtract->item(i)->text().toStdString());
        B.Button_OKClick();
        return mrOK;
    };
    ASSERT_TRUE(PopupEntry(*F, "Boolean-Operation"));
    EXPECT_EQ(Sides, (std::vector<std::string>{"s_MiniCooper_ex.cli"}));
    ASSERT_EQ(Root()->GetSliceCount(), 1);
    TQGS_SliceTreeSlice* Boolean = Root()->GetSlice(0);
    ASSERT_EQ(Boolean->Name, "Boolean of 2 slices");

    // Apply calculations from the popup on the boolean as current slice.
    DialogTestHooks().Form = [](QDialog& D) { return D.exec(); };
    Root()->SetAllSelected(false);
    Boolean->Selected = true;
    Commander->CurrentView->SetCurrentID(Boolean->ID);
    ASSERT_TRUE(PopupEntry(*F, "apply calculations"));
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    // The calculation adds its result behind the boolean and keeps the boolean, hence two slices
    // and index 1.
    ASSERT_EQ(Root()->GetSliceCount(), 2);
    TQGS_SliceTreeSlice* Calculated = Root()->GetSlice(1);
    EXPECT_EQ(Calculated->Name, "Boolean of 2 slices (calculated)");
    ASSERT_NE(dynamic_cast<TQGS_USFFile*>(Calculated->GetSliceFile()), nullptr);
    // The boolean still has its layers to compare with, so none may be lost or added by the
    // calculation.
    ASSERT_EQ(Calculated->GetSliceFile()->GetLayerCount(), Boolean->GetSliceFile()->GetLayerCount());

    // The calculated slice holds the support without what the car covers.
    TQGS_SliceFile& Computed = *Calculated->GetSliceFile();
    // What remains of the support is its own area less the covered part: 30 with 8 covered would
    // leave 22. Both numbers come from the same height, and the intersection file gives a second
    // way to the result.
    EXPECT_NEAR(AreaAt(Computed, nullptr, ZMid), HenryArea - Covered, 0.01);

    // Export from the "Slices" menu, SLI then CLI, of the calculated slice.
    Root()->SetAllSelected(false);
    // Only the calculated slice is selected, so the boolean beside it stays out of the export.
    Calculated->Selected = true;
    Commander->CurrentView->SetCurrentID(0);
    QAction* Slices = ActionByText(F->menuBar()->actions(), "Slices");
    ASSERT_NE(Slices, nullptr);
    ASSERT_NE(Slices->menu(), nullptr);
    QAction* Export = ActionByText(Slices->menu()->actions(), "export");
    ASSERT_NE(Export, nullptr);

    const std::string SLI = Home + "/result.sli";
    // The frame with format 10 writes SLI; format 11 below writes CLI.
    AnswerExport(10, SLI);
    Export->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    ASSERT_TRUE(fs::exists(SLI));
    EXPECT_GT(Units, 0.0f);
    ExpectSameLayers(Computed, *TQGS_SLIFile::CreateFromFile(SLI));

    const std::string CLI = Home + "/result.cli";
    // Sets the hook again, so that Units and Layers are filled anew from the CLI frame and the
    // comparison does not use the values of the SLI export.
    AnswerExport(11, CLI);
    Export->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(Messages.empty()) << Messages.front();
    ASSERT_TRUE(fs::exists(CLI));
    ExpectSameLayers(Computed, *TQGS_CLIFile::CreateFromFile(CLI, nullptr));
    // The module remembers the format of the latest export, not that of the first.
    EXPECT_EQ(Commander->DefaultExportFormat, 11);
}

TEST_F(SliceCommanderExportWindowTest, ThePointListAndTheVolumeComeFromTheViewPopup)
{
    if (!fs::exists(RealCLI("s_Cylinder_ex.cli")))
        GTEST_SKIP() << "../shared/data/slices/cli not present";
    fs::copy_file(RealCLI("s_Cylinder_ex.cli"), Home + "/c.cli");
    auto F = Start();
    F->resize(1000, 800);
    QApplication::processEvents();
    Commander = dynamic_cast<TQuarVixModule_SliceCommander*>(F->GetModuleHandler()->FindModuleByName("slicecommander"));
    ASSERT_NE(Commander, nullptr);
    F->ImportFiles({Home + "/c.cli"});
    ProcessEventsUntil([&] { return GlobalModuleEventHandler()->GetQueueCount() == 0; });
    ASSERT_EQ(Root()->GetSliceCount(), 1);
    F->GetModuleHandler()->ActivateModule("slicecommander");
    QApplication::processEvents();
    TQGS_SliceTreeSlice* S = Root()->GetSlice(0);
    Root()->SetAllSelected(false);
    S->Selected = true;
    // The slice is chosen by its selection alone, with the current ID at 0, for both popup entries
    // below.
    Commander->CurrentView->SetCurrentID(0);

    ASSERT_TRUE(PopupEntry(*F, "Show volume"));
    // Exactly one message, and an ASSERT because the next checks read Messages[0].
    ASSERT_EQ(Messages.size(), 1u);
    // rfind from position 0 can match only at the very start, so this checks the beginning of the
    // text; the number after it is left open.
    EXPECT_EQ(Messages[0].rfind("Total volume: ", 0), 0u) << Messages[0];
    EXPECT_NE(Messages[0].find(" cm\u00b3"), std::string::npos) << Messages[0];

    const std::string Out = Home + "/points.asc";
    // Gives the file name in place of the save dialog. The lambda refers to the local Out, so the
    // hook is cleared again after the export.
    TQuarVixModule_SliceCommander::PointListSaveDialogHook() = [&](std::string& Name) {
        Name = Out;
        return true;
    };
    ASSERT_TRUE(PopupEntry(*F, "Export point list"));
    TQuarVixModule_SliceCommander::PointListSaveDialogHook() = nullptr;
    ASSERT_TRUE(fs::exists(Out));
    EXPECT_GT(fs::file_size(Out), 100u);
    // Still the one message about the volume: the export of the points reported nothing.
    EXPECT_EQ(Messages.size(), 1u);
}
