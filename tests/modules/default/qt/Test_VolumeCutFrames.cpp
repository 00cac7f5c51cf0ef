// The default side frame and the volume-cut tool through the module: the
// cut planes typed, toggled and reset, the summary of the marked parts, the
// question for the axis, the set-cut click, and a cut from the side frame
// through the volume-cut frame.
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>

#include "DefaultModuleTestBase.h"
#include "app/services/Unit_LengthUnit.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/math/Unit_GMP.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "modules/default/qt/Form_Default_ChooseCuttingAxis.h"
#include "modules/default/qt/Frame_Module_Extras.h"
#include "modules/default/qt/Frame_Module_VolumeCut.h"
#include "modules/default/qt/Unit_SnapIn_VolumeCut.h"
#include "modules/system/Unit_GMPLibraryObject.h"

namespace {

// Drives the side frame as a user would, through typed text, icon clicks, the mode box and the cut
// button, and reads the outcome from the scene's culling options, the snap-in and the frames.
// Typed planes become culling values; the cut button passes the one active plane to the snap-in,
// whose own frame then replaces the part by its pieces. SetUp registers the arithmetic library and
// the frame handler's events before it asks the module for the frame. After a click on the cut
// button the tests run the queue before they look up the volume-cut frame.
class VolumeCutFrames : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        TDefaultModuleTest::SetUp();
        // Static, so one library object serves all tests of the process and the callback can
        // return its address without a capture, however long the event stays registered.
        static TGMPLibraryObject Library(std::make_unique<TGMPLibrary>("libgmp.so.10"));
        Events.RegisterEvent(std::make_unique<TModuleObjectEvent>("getglobalgmplibrary", [] { return &Library; }),
                             "global");
        Handler->FrameHandler.RegisterEvents(Events);
        Frame = Module->GetExtrasFrame();
        ASSERT_NE(Frame, nullptr);
    }
    void TearDown() override
    {
        // The length unit is process-wide; without this reset a test that switched to inches would
        // make the next one read its typed numbers in inches.
        SetLengthUnit(1);
        TDefaultModuleTest::TearDown();
    }
    const TQGM_CullingOptions& Options() const { return Scene()->GetCullingOptions(); }
    // Yields null both when no snap-in has that name and when it has another type, so the first
    // test asserts it before others rely on it.
    TSnapIn_VolumeCut* SnapIn() const
    {
        return dynamic_cast<TSnapIn_VolumeCut*>(Module->SnapInHandler.FindSnapIn("volumecut"));
    }

    TDefaultModuleFrame* Frame = nullptr;
    TEnglishTexts English;
};

TEST_F(VolumeCutFrames, ModuleHoldsTheSnapInAndRegistersBothFrames)
{
    ASSERT_NE(SnapIn(), nullptr);
    EXPECT_EQ(Handler->FrameHandler.FindFrame("default_extras"), Frame);
    // The side frame exists from the start, but the volume-cut frame is only found once the module
    // has switched to the tool.
    EXPECT_EQ(Handler->FrameHandler.FindFrame("default_volumecut"), nullptr);
    Module->SwitchToVolumeCut();
    EXPECT_NE(dynamic_cast<TDefaultModuleFrame_VolumeCut*>(Handler->FrameHandler.FindFrame("default_volumecut")),
              nullptr);
    EXPECT_EQ(Module->SnapInHandler.GetCurrentSnapIn(), SnapIn());
}

TEST_F(VolumeCutFrames, TypedInchesBecomeMillimetresAndLettersAreDropped)
{
    // The box spans 0 to 400 in x, which fixes the scale of the scroll bar: 317.5 / 400 = 0.79375,
    // or 794 in rounded thousandths.
    AddBox({0, 0, 0}, 400.0f);
    SetLengthUnit(2);
    QLineEdit* Edit = Frame->Edit_Schnitte[0];
    Edit->clear();
    Edit->setFocus();
    // Real key events pass through the field's key filter, which setText would bypass. Of "1a2.b5"
    // the characters 12.5 remain, and 12.5 in x 25.4 = 317.5 mm.
    QTest::keyClicks(Edit, "1a2.b5");
    EXPECT_EQ(Edit->text(), "12.5");
    EXPECT_FLOAT_EQ(Options().X.Value, 317.5f);
    EXPECT_TRUE(Options().X.ShowSlices);
    // Typing a value also moves the mode box to entry 1, since entry 0 means that cutting is
    // disabled.
    EXPECT_EQ(Frame->ComboBox_NurMarkierteBauteile->currentIndex(), 1);
    EXPECT_TRUE(Frame->Button_Cut->isEnabled());
    // The scroll bar follows the value over the box 0 .. 400 mm.
    EXPECT_EQ(Frame->ScrollBar_Schnitte[0]->value(), 794);
    // An empty field counts as 0 and must not leave the old 317.5 behind.
    Edit->clear();
    EXPECT_FLOAT_EQ(Options().X.Value, 0.0f);
}

TEST_F(VolumeCutFrames, FlatSceneKeepsTheScrollBar)
{
    // A part flat in x: min = max on that axis.
    Scene()->GetRoot()->AddMesh(treetest::AddBoxEntry({0, 0, 0}, 10.0f), "flat", 0x808080, true, nullptr, nullptr);
    // Zeroing the x scale in the matrix maps every corner of the box to the same x. The bounding
    // box must be recomputed afterwards, because the matrix was written directly.
    Scene()->GetMesh(0)->Matrix->SetField(0, 0, 0.0f);
    Scene()->GetMesh(0)->UpdateBoundingBox();
    // With signals blocked, 17 is set without the frame taking it for a scroll by the user. The
    // typed 5 then has no range to be scaled over, so the bar has to stay at 17.
    Frame->ScrollBar_Schnitte[0]->blockSignals(true);
    Frame->ScrollBar_Schnitte[0]->setValue(17);
    Frame->ScrollBar_Schnitte[0]->blockSignals(false);
    Frame->Edit_Schnitte[0]->setText("5");
    EXPECT_EQ(Frame->ScrollBar_Schnitte[0]->value(), 17);
}

TEST_F(VolumeCutFrames, IconClicksToggleHalvesAndSection)
{
    AddBox();
    // The x position inside the icon picks the part that is toggled: 2 hits the lower half, 20 the
    // upper half and 10 the section in the middle. The first argument is the axis, 2 for z.
    Frame->PaintBox_Schnitte_MouseDown(2, true, 2, 10);
    EXPECT_FALSE(Options().Z.LowerHalf);
    EXPECT_EQ(Frame->PlaneIconName(2), "schnitte_r");
    Frame->PaintBox_Schnitte_MouseDown(2, true, 20, 10);
    EXPECT_FALSE(Options().Z.UpperHalf);
    // With both halves off and no section there is nothing left to draw, so the icon name is
    // empty.
    EXPECT_EQ(Frame->PlaneIconName(2), "");
    Frame->PaintBox_Schnitte_MouseDown(2, true, 10, 10);
    EXPECT_TRUE(Options().Z.ShowSlices);
    EXPECT_EQ(Frame->PlaneIconName(2), "schnitte_s");
    // The x axis was not clicked and still shows both halves, so the clicks on z stayed on their
    // own axis.
    EXPECT_EQ(Frame->PlaneIconName(0), "schnitte_lr");
    EXPECT_TRUE(Frame->Button_Cut->isEnabled());
}

TEST_F(VolumeCutFrames, CuttingDisabledResetsThePlanes)
{
    AddBox({0, 0, 0}, 100.0f);
    Frame->Edit_Schnitte[0]->setText("30");
    Frame->Edit_Schnitte[2]->setText("60");
    // Makes sure the bar has really moved, otherwise the check for 0 after the reset would prove
    // nothing.
    ASSERT_GT(Frame->ScrollBar_Schnitte[2]->value(), 0);
    Frame->ComboBox_NurMarkierteBauteile->setCurrentIndex(0);
    // All three axes are checked, including y, which was never typed: both halves visible, no
    // section, value and bar at 0.
    for (int32_t a = 0; a < 3; ++a) {
        const TQGM_CullingAxis& A = GetCullingAxis(Options(), a);
        EXPECT_TRUE(A.UpperHalf && A.LowerHalf && !A.ShowSlices) << a;
        EXPECT_FLOAT_EQ(A.Value, 0.0f) << a;
        EXPECT_EQ(Frame->ScrollBar_Schnitte[a]->value(), 0) << a;
    }
    EXPECT_FALSE(Frame->Button_Cut->isEnabled());
    // Cut only selected parts: cut_mode 1.
    Frame->Edit_Schnitte[1]->setText("5");
    Frame->ComboBox_NurMarkierteBauteile->setCurrentIndex(2);
    EXPECT_EQ(Options().OnlySelected, 1);
}

TEST_F(VolumeCutFrames, SelectedPartsTextAndSummary)
{
    TQGM_MeshTreeMesh* A = AddBox({0, 0, 0}, 10.0f, "a");
    A->SetSelected(true);
    Frame->ShowInformation();
    // The trailing blank belongs to the expected text; the note about hidden parts is appended
    // after it, which gives two blanks there.
    EXPECT_EQ(Frame->Label_SelectedParts->text().toStdString(), "1 of 1 part is selected. ");
    EXPECT_EQ(Frame->Edit_Size[0]->text(), "10.00");
    // Volume and area are shown in centimetres: a 10 mm cube has 1000 mm³ = 1.00 cm³ and 6 x 100
    // mm² = 6.00 cm², while the edge length stays in millimetres.
    EXPECT_EQ(Frame->Edit_Volume->text(), "1.00");
    EXPECT_EQ(Frame->Edit_Area->text(), "6.00");
    EXPECT_EQ(Frame->Edit_TriangleCount->text(), "12");
    AddBox({20, 0, 0}, 10.0f, "b");
    TQGM_MeshTreeMesh* C = AddBox({40, 0, 0}, 10.0f, "c");
    // A hidden part still counts in the total of 3 and is reported separately.
    C->Visible = false;
    Frame->ShowInformation();
    EXPECT_EQ(Frame->Label_SelectedParts->text().toStdString(), "1 of 3 parts is selected.  (1 is hidden)");
}

TEST_F(VolumeCutFrames, OpenMeshShowsNoVolume)
{
    // Three triangles cannot enclose a body, so the mesh has open edges and a volume would be
    // meaningless.
    auto Open = meshtest::MeshOf(meshtest::CubeCorners(), {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}});
    TQGM_MeshManagerEntry* E = GlobalMeshManager->AddMesh(std::unique_ptr<TQGM_VirtualMesh>(std::move(Open)), nullptr, false);
    Scene()->GetRoot()->AddMesh(E, "open", 0x808080, true, nullptr, nullptr)->SetSelected(true);
    Frame->ShowInformation();
    EXPECT_EQ(Frame->Edit_Volume->text(), "---");
}

TEST_F(VolumeCutFrames, TwoActiveAxesAskAndCancelChangesNothing)
{
    AddBox({0, 0, 0}, 10.0f);
    Frame->Edit_Schnitte[0]->setText("3");
    Frame->Edit_Schnitte[2]->setText("4");
    std::vector<bool> Allowed;
    // The hook receives the dialog and its return value is taken as the dialog's result, so the
    // test answers without a window waiting for input.
    DialogTestHooks().Form = [&](QDialog& D) {
        auto& F = dynamic_cast<TChooseCuttingAxisForm&>(D);
        Allowed = {F.Button_UseXPlane->isEnabled(), F.Button_UseYPlane->isEnabled(), F.Button_UseZPlane->isEnabled()};
        F.Button_Cancel->click();
        return F.result();
    };
    Frame->Button_Cut->click();
    // Only axes with an active plane can be chosen; y had no value typed and stays disabled.
    EXPECT_EQ(Allowed, (std::vector<bool>{true, false, true}));
    EXPECT_FLOAT_EQ(Options().X.Value, 3.0f);
    EXPECT_FLOAT_EQ(Options().Z.Value, 4.0f);
    EXPECT_TRUE(Options().X.ShowSlices);
    // Running the queue after the cancel shows that no switch to the tool was left pending.
    RunQueue();
    EXPECT_EQ(Module->SnapInHandler.GetCurrentSnapIn(), nullptr);
}

TEST_F(VolumeCutFrames, OneActiveAxisCutsWithoutAQuestionThroughTheVolumeCutFrame)
{
    TQGM_MeshTreeMesh* Box = AddBox({0, 0, 0}, 10.0f, "box");
    Frame->Edit_Schnitte[2]->setText("4");
    int Asked = 0;
    // With a single active axis there is nothing to ask, so this hook only counts and the count
    // must stay 0.
    DialogTestHooks().Form = [&](QDialog&) {
        ++Asked;
        return 2;
    };
    Frame->Button_Cut->click();
    EXPECT_EQ(Asked, 0);
    // The planes of the view are reset once the cut is handed over, yet the cutter checked below
    // still stands at z = 4: it keeps its own position.
    for (int32_t a = 0; a < 3; ++a) {
        const TQGM_CullingAxis& A = GetCullingAxis(Options(), a);
        EXPECT_TRUE(A.UpperHalf && A.LowerHalf && !A.ShowSlices) << a;
    }
    EXPECT_FALSE(Frame->Button_Cut->isEnabled());
    RunQueue();
    ASSERT_EQ(Module->SnapInHandler.GetCurrentSnapIn(), SnapIn());
    TCutterObject_Plane* P = SnapIn()->GetPlaneCutter();
    EXPECT_TRUE(P->Valid);
    EXPECT_NEAR(P->GetBasePoint().z, 4.0f, 1e-5f);
    auto* Cut = dynamic_cast<TDefaultModuleFrame_VolumeCut*>(Handler->FrameHandler.FindFrame("default_volumecut"));
    ASSERT_NE(Cut, nullptr);
    EXPECT_EQ(Handler->FrameHandler.GetVisibleFrameName(), "default_volumecut");
    EXPECT_TRUE(Cut->Button_CutPlane->isEnabled());
    EXPECT_TRUE(Cut->CheckBox_PlaneCut_RemoveOriginals->isChecked());
    // Removing the originals is switched on and locked, so the user cannot keep the source part in
    // this situation.
    EXPECT_FALSE(Cut->CheckBox_PlaneCut_RemoveOriginals->isEnabled());
    EXPECT_FALSE(Cut->PageControl_CutType->isTabVisible(1));
    EXPECT_EQ(Cut->Edit_BasePointZ->text(), "4.000");
    Cut->Button_CutPlane->click();
    // Two closed pieces in a new group, the source gone, the tool closed.
    ASSERT_EQ(Scene()->GetMeshCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        // Box is only compared as an address here; the part it pointed to has been removed by the
        // cut and must not be dereferenced.
        EXPECT_NE(Scene()->GetMesh(i), Box);
        EXPECT_TRUE(Scene()->GetMesh(i)->GetMesh()->IsClosed());
    }
    // The cut at z = 4 splits the 10 mm cube into 400 and 600 mm³. Comparing the sum keeps the
    // test independent of the order of the pieces.
    EXPECT_NEAR(Scene()->GetMesh(0)->Volume + Scene()->GetMesh(1)->Volume, 1000.0f, 0.5f);
    EXPECT_EQ(Module->SnapInHandler.GetCurrentSnapIn(), nullptr);
}

TEST_F(VolumeCutFrames, OnlySelectedWithoutSelectionAsksAndNoKeepsTheToolOpen)
{
    AddBox({0, 0, 0}, 10.0f);
    Frame->Edit_Schnitte[2]->setText("4");
    Frame->Button_Cut->click();
    RunQueue();
    auto* Cut = dynamic_cast<TDefaultModuleFrame_VolumeCut*>(Handler->FrameHandler.FindFrame("default_volumecut"));
    ASSERT_NE(Cut, nullptr);
    Cut->CheckBox_PlaneCut_OnlySelected->click();
    EXPECT_TRUE(SnapIn()->OnlySelected);
    // Answer is what the message question returns. No leaves the part uncut and the tool open, so
    // the same button can be pressed again.
    Answer = mrNo;
    Cut->Button_CutPlane->click();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "No parts selected. Do you want to cut all parts?");
    EXPECT_EQ(Scene()->GetMeshCount(), 1);
    EXPECT_EQ(Module->SnapInHandler.GetCurrentSnapIn(), SnapIn());
    Answer = mrYes;
    Cut->Button_CutPlane->click();
    EXPECT_EQ(Scene()->GetMeshCount(), 2);
    // Yes also clears the restriction to marked parts, otherwise the cut would again find nothing
    // to work on.
    EXPECT_FALSE(SnapIn()->OnlySelected);
}

TEST_F(VolumeCutFrames, MoveParallelInInches)
{
    AddBox({0, 0, 0}, 10.0f);
    Frame->Edit_Schnitte[2]->setText("4");
    Frame->Button_Cut->click();
    RunQueue();
    auto* Cut = dynamic_cast<TDefaultModuleFrame_VolumeCut*>(Handler->FrameHandler.FindFrame("default_volumecut"));
    ASSERT_NE(Cut, nullptr);
    // The unit changes after the tool has opened, so the amount has to be converted with the unit
    // in force at the click.
    SetLengthUnit(2);
    // A decimal comma is accepted like a point: 0.05 in x 25.4 = 1.27 mm.
    Cut->Edit_MoveParallelAmount->setText("0,05");
    Cut->Button_MoveParallelPlus->click();
    EXPECT_NEAR(SnapIn()->GetPlaneCutter()->GetBasePoint().z, 4.0f + 1.27f, 1e-4f);
    // Two steps back from 5.27 pass the start at 4 and end at 2.73.
    Cut->Button_MoveParallelMinus->click();
    Cut->Button_MoveParallelMinus->click();
    EXPECT_NEAR(SnapIn()->GetPlaneCutter()->GetBasePoint().z, 4.0f - 1.27f, 1e-4f);
    // Text that is not a number moves the plane by nothing instead of raising an error.
    Cut->Edit_MoveParallelAmount->setText("abc");
    Cut->Button_MoveParallelPlus->click();
    EXPECT_NEAR(SnapIn()->GetPlaneCutter()->GetBasePoint().z, 4.0f - 1.27f, 1e-4f);
    Cut->Button_Close->click();
    EXPECT_EQ(Module->SnapInHandler.GetCurrentSnapIn(), nullptr);
    EXPECT_EQ(Scene()->GetMeshCount(), 1);
}

TEST_F(VolumeCutFrames, SetCutInYAndAClickPutTheYPlaneThroughThePoint)
{
    AddBox({0, 0, 0}, 10.0f);
    Frame->PopupMenu_CutXPopup(1);
    QList<QAction*> Items = Frame->PopupMenu_Cut[1]->actions();
    ASSERT_EQ(Items.size(), 3);
    EXPECT_EQ(Items[0]->text().toStdString(), "Set cut in Y");
    Items[0]->trigger();
    EXPECT_EQ(Module->GetMouseMode(), 6);
    // A miss keeps the mode.
    Module->MouseDown(mbLeft, {}, 5, 5);
    Module->MouseUp(mbLeft, {}, 5, 5);
    EXPECT_EQ(Module->GetMouseMode(), 6);
    // The point lies on the top face of the box, z = 10, so the pick has a surface to hit; its y
    // of 7 is the value the plane must take.
    const TWindowPoint W = Module->ViewPort->ProjectToWindow(3.0f, 7.0f, 10.0f);
    Module->MouseDown(mbLeft, {}, W.X, W.Y);
    // Two pixels between press and release still count as a click, not as a drag.
    Module->MouseUp(mbLeft, {}, W.X + 2, W.Y);
    EXPECT_NEAR(Options().Y.Value, 7.0f, 0.3f);
    EXPECT_TRUE(Options().Y.ShowSlices);
    EXPECT_EQ(Module->GetMouseMode(), cMouseModeSelect);
    // The default of -1 makes unreadable text in the field fail the comparison.
    EXPECT_NEAR(StrToFloatPointDef(Frame->Edit_Schnitte[1]->text().toStdString(), -1), Options().Y.Value, 0.01f);
    EXPECT_GE(Times("forcerender"), 1);
}

TEST_F(VolumeCutFrames, UndoingAMoveOfACutSourceMovesNoPiece)
{
    TQGM_MeshTreeMesh* Box = AddBox({0, 0, 0}, 10.0f, "box");
    Box->SetSelected(true);
    // The move must lie between the begin and end calls for the undo stack to receive a state for
    // it.
    Module->BeginTransformUndoState(true, 1);
    Scene()->TranslateSelected(5, 0, 0);
    Module->EndTransformUndoState(true);
    Box->SetSelected(false);
    Frame->Edit_Schnitte[2]->setText("4");
    Frame->Button_Cut->click();
    RunQueue();
    auto* Cut = dynamic_cast<TDefaultModuleFrame_VolumeCut*>(Handler->FrameHandler.FindFrame("default_volumecut"));
    ASSERT_NE(Cut, nullptr);
    Cut->Button_CutPlane->click();
    ASSERT_EQ(Scene()->GetMeshCount(), 2);
    std::vector<TOutbox> Before;
    for (int32_t i = 0; i < 2; ++i)
        Before.push_back(Scene()->GetMesh(i)->GetBoundingBox());
    ASSERT_TRUE(GlobalUndoManager()->CanUndo());
    // The state finds its part by id; the part is gone, so the state refuses
    // before it changes anything and leaves the stack.
    EXPECT_EQ(exceptiontest::MessageOf([] { GlobalUndoManager()->Undo(); }), "invalid undo stack");
    EXPECT_FALSE(GlobalUndoManager()->CanUndo());
    ASSERT_EQ(Scene()->GetMeshCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        // Recomputes the box from the current matrix; a stored box could hide that a piece was
        // moved.
        Scene()->GetMesh(i)->UpdateBoundingBox();
        treetest::ExpectBoxNear(Scene()->GetMesh(i)->GetBoundingBox(), Before[static_cast<size_t>(i)]);
    }
}

} // namespace
