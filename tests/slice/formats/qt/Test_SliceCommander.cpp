// The slice commander's view arithmetic, layer stepping, side frame and
// slicing dialog on the offscreen platform, with a module that has no
// window around it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_XmlNode.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "slice/formats/Unit_DragDrop_QGS_Slice.h"
#include "slice/formats/qt/Frame_Module_SliceCommander.h"
#include "slice/formats/qt/Unit_Module_SliceCommander.h"
#include "slice/formats/qt/form_QGS_Slicer.h"
#include "slice/formats/qt/form_Slice_Manual_Transform.h"
#include "slice/formats/qt/form_SliceManagerBooleanTransformation.h"
#include "slice/formats/qt/form_SliceOffsetCreation.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"
#include "tests/foundation/containers/qt/QtTestApp.h"
#include "tests/slice/formats/FixedSliceFile.h"
#include "tests/slice/model/SliceFormatTestUtil.h"

using namespace slicetest;

namespace {

// Adds one square whose lower left corner is (X, 0). A closed square repeats its first point,
// giving five points, while an open one stops after four. Nothing else marks it as closed, so the
// open-contour counts checked further down rest on whether the last point meets the first.
void AddSquare(TQGS_Slice& S, float X, float Size, bool Closed)
{
    PQGS_SliceContour C = S.AddContour();
    S.AddContourPoint(C, nullptr, X, 0);
    S.AddContourPoint(C, nullptr, X + Size, 0);
    S.AddContourPoint(C, nullptr, X + Size, Size);
    S.AddContourPoint(C, nullptr, X, Size);
    if (Closed)
        S.AddContourPoint(C, nullptr, X, 0);
}

// Shared base for the tests that need a live module. SetUp builds the texts, the handler and the
// module over an 800 x 600 view and listens to three global events. AddLayers then gives the
// module data and MakeFrame adds the side frame for the tests that want it. Length unit, layer
// thickness and event registrations are process-wide state, so TearDown has to put them back for
// the next test.
class SliceCommander : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because Qt widgets, such as the frame and the dialogs, can only be built
        // once an application object exists.
        TestApplication();
        Texts = std::make_unique<TEnglishTexts>();
        // Unit 1 shows millimetres and unit 2 inches. The unit is global, so each test starts from
        // a fixed value instead of what an earlier one left.
        SetLengthUnit(1);
        // The handler has to exist before the module, which receives it as a raw pointer, and has
        // to stay alive until the module is gone.
        Handler = std::make_unique<TQuarVixModuleHandler>();
        Module = std::make_unique<TQuarVixModule_SliceCommander>(Handler.get(), nullptr);
        // Many expected numbers depend on this size: the view centre is (400, 300), and a zoom to
        // a box has 780 x 580 pixels to fill, ten pixels being left free on each side.
        Module->ViewPort->SetViewport(0, 0, 800, 600);
        // The frame follows the layer as the factory's event makes it.
        for (const char* N : {"dorender", "forcerender", "slicecommander_adjustcurrentlayerscrollbar"})
            GlobalModuleEventHandler()->RegisterEvent(std::make_unique<TModuleSimpleEvent>(N,
                                                                                           [this, N] {
                                                                                               // Records the event names in firing order, so a test
                                                                                               // can check which events came and in what sequence.
                                                                                               // N points to a string literal, so the captured
                                                                                               // pointer stays valid after the loop has ended.
                                                                                               Fired.push_back(N);
                                                                                               // Of the three names only the scroll bar event
                                                                                               // starts with 's', so the first letter is enough to
                                                                                               // pick it. Many tests never make a frame, hence the
                                                                                               // null check.
                                                                                               if (Frame && N[0] == 's')
                                                                                                   Frame->AdjustCurrentLayerScrollBar();
                                                                                           }),
                                                      "test");
        // Kept because the slicing dialog writes the layer thickness back to the global settings
        // when it is confirmed.
        LayerThickness = GlobalSettings()->LayerThickness;
    }
    void TearDown() override
    {
        GlobalSettings()->LayerThickness = LayerThickness;
        SetLengthUnit(1);
        // The frame holds a raw pointer to the module and the module one to the handler, so they
        // are destroyed in the reverse order of their creation.
        Frame.reset();
        Module.reset();
        Handler.reset();
        // The callbacks registered in SetUp capture this fixture. Registering the same names with
        // an empty callback keeps a later event from reaching an object that no longer exists.
        for (const char* N : {"dorender", "forcerender", "slicecommander_adjustcurrentlayerscrollbar"})
            GlobalModuleEventHandler()->RegisterEvent(std::make_unique<TModuleSimpleEvent>(N, nullptr), "test");
    }
    // A slice of Count layers 1 mm apart from 1 mm, each with three closed
    // and two open contours, made current.
    TQGS_SliceTreeSlice* AddLayers(int Count)
    {
        // Layer i lies at height i + 1, so index 0 is at 1 mm and index Count - 1 at Count mm. The
        // squares start at x = 0, 10, 20, 30 and 40, and k < 3 closes the first three.
        auto F = std::make_unique<TGivenLayersFile>();
        for (int i = 0; i < Count; ++i) {
            TQGS_Slice& L = F->Add(static_cast<float>(i + 1));
            for (int k = 0; k < 5; ++k)
                AddSquare(L, k * 10.0f, 5.0f, k < 3);
        }
        // The box is given by hand and must agree with the squares: the last one starts at 40 and
        // is 5 wide, so x ends at 45, y at 5 and z runs from 1 to Count.
        F->OutboxValue = TOutbox{{0, 0, 1, 0}, {45, 5, static_cast<float>(Count), 0}};
        // The raw pointer is taken before the move below empties F. It refers to the file added
        // last, so after two calls Given is the file of the second slice.
        Given = F.get();
        TQGS_SliceTreeSlice* S = Module->AddSliceFileToTree("/x/given.lay", std::move(F),
                                                            Module->CurrentView->Tree->Root->ID, Module->CurrentView);
        // Adding alone is not relied on to make the slice current. Tests that need only the
        // selection to count set another current ID afterwards.
        Module->CurrentView->SetCurrentID(S->ID);
        return S;
    }
    // Made on demand, after the layers and the length unit are set, so that a test decides what
    // the frame sees when it is built.
    void MakeFrame() { Frame = std::make_unique<TQuarVix_SliceCommanderFrame>(nullptr, Module.get()); }

    std::unique_ptr<TEnglishTexts> Texts;
    std::unique_ptr<TQuarVixModuleHandler> Handler;
    std::unique_ptr<TQuarVixModule_SliceCommander> Module;
    std::unique_ptr<TQuarVix_SliceCommanderFrame> Frame;
    TGivenLayersFile* Given = nullptr;
    // Event names since the last clear. Tests clear it after their preparation, since adding
    // slices and stepping layers may fire events too.
    std::vector<std::string> Fired;
    float LayerThickness = 0;
};

} // namespace

// The node's own ID comes first in both constructors and the tree's ID second. Both are plain
// integers, so swapped arguments would still compile; the different numbers here show such a swap.
TEST(SliceDragItems, ItemsCarryTheirIdsAndTypes)
{
    TDragDropItem_QGS_SliceGroup G(17, 4);
    EXPECT_EQ(G.GroupID, 17);
    EXPECT_EQ(G.TreeID, 4);
    EXPECT_EQ(G.GetItemType(), 6);
    TDragDropItem_QGS_SliceFile S(3, 9);
    EXPECT_EQ(S.SliceID, 3);
    EXPECT_EQ(S.TreeID, 9);
    EXPECT_EQ(S.GetItemType(), 5);
}

// The expected steps come from the series 1, 5, 10 in each decade, taking the largest that keeps
// lines at most 20 pixels apart. At scale 0.25 a step of 50 gives 12.5 pixels, while 100 would
// give 25. Scale 2 with step 10 lands exactly on 20, which still counts. The row with scale 30000
// is different: 0.001 gives 30 pixels there, so it fixes the smallest step instead.
TEST(SliceViewGrid, StepKeepsLinesAtMostTwentyPixelsApart)
{
    const struct {
        double Scale, Step;
    } Cases[] = {{1, 10}, {0.25, 50}, {100, 0.1}, {30000, 0.001}, {2, 10}, {0.05, 100}};
    for (const auto& C : Cases)
        EXPECT_DOUBLE_EQ(TQuarVixModule_SliceCommander::GridStep(C.Scale, 1.0), C.Step) << C.Scale;
    // The weight follows the line's index: a multiple of ten weighs 3, another multiple of five 2
    // and the rest 1. The value -15 shows that lines left of or below the origin are weighted the
    // same way.
    EXPECT_EQ(TQuarVixModule_SliceCommander::GridWeight(20), 3);
    EXPECT_EQ(TQuarVixModule_SliceCommander::GridWeight(-15), 2);
    EXPECT_EQ(TQuarVixModule_SliceCommander::GridWeight(7), 1);
}

// The value shown is Index times Step. 1200 x 0.5 is 600 mm and becomes 0.600m, 100 x 0.5 stays
// 50mm, and -100 x 10 shows that the size and not the sign decides. In metres the decimals suit
// the distance of ten steps: step 0.005 means 0.05 mm, which needs five decimals, while step 100
// means a whole metre and needs none.
TEST(SliceViewGrid, LabelsSwitchToMetresFromHalfAMetreExceptInInches)
{
    const struct {
        int64_t Index;
        double Step;
        bool Inch;
        const char* Text;
    } Cases[] = {{1200, 0.5, false, "0.600m"}, {100, 0.5, false, "50mm"},     {1200, 0.5, true, "600in"},
                 {10, 0.001, false, "0.01mm"}, {10, 0.01, false, "0.1mm"},    {-100, 10, false, "-1.0m"},
                 {20, 100, false, "2m"},       {100000, 0.005, false, "0.50000m"}};
    for (const auto& C : Cases)
        EXPECT_EQ(TQuarVixModule_SliceCommander::GridLabel(C.Index, C.Step, C.Inch, C.Inch ? "in" : "mm"), C.Text);
}

// The scale is held between 0.05 and 80000 pixels per millimetre. The world point under the view
// centre is read before and after, because clamping the scale must not shift the picture: the move
// vector has to be worked out from the clamped value, not from the requested one.
TEST_F(SliceCommander, ScaleIsKeptWithinItsLimitsAndTheCentreStays)
{
    TQGS_SliceTreeHandlerEntry* V = Module->CurrentView;
    ASSERT_NE(V, nullptr);
    TVector3f Before, After;
    Module->ScreenToWorld(400, 300, Before);
    Module->SetScaleAroundCentre(0.01f);
    EXPECT_FLOAT_EQ(V->Scale, 0.05f);
    Module->ScreenToWorld(400, 300, After);
    EXPECT_NEAR(After.x, Before.x, 1e-2);
    EXPECT_NEAR(After.y, Before.y, 1e-2);
    Module->SetScaleAroundCentre(1e6f);
    EXPECT_FLOAT_EQ(V->Scale, 80000.0f);
}

TEST_F(SliceCommander, ZoomToBoxFillsTheViewAndIgnoresTinyBoxes)
{
    TQGS_SliceTreeHandlerEntry* V = Module->CurrentView;
    Module->ZoomToBox(TOutbox{{10, 20, 0, 0}, {90, 60, 0, 0}});
    // The box is 80 x 40 mm, so the width allows 780 / 80 = 9.75 and the height 580 / 40 = 14.5.
    // The smaller factor wins, otherwise the box would be wider than the view.
    EXPECT_FLOAT_EQ(V->Scale, std::min(780.0f / 80.0f, 580.0f / 40.0f));
    int32_t X, Y;
    Module->WorldToScreen(10, 20, X, Y);
    // The width is the tight side, so the box's left edge lands exactly on the ten pixel margin.
    // Its height takes only 390 of the 580 pixels, which is why y is not compared.
    EXPECT_EQ(X, 10);
    const float Old = V->Scale;
    // One side that is too small is enough to ignore the box. It is 10 mm high but only 0.0005 mm
    // wide, and a zoom to it would run to an extreme scale.
    Module->ZoomToBox(TOutbox{{0, 0, 0, 0}, {0.0005f, 10, 0, 0}});
    EXPECT_FLOAT_EQ(V->Scale, Old);
}

// The outputs start with values other than zero, so the test can tell a result that was written
// from one that was left alone. Both conversions have to set zeros when there is no view to read a
// scale from.
TEST_F(SliceCommander, WithoutAViewScreenPointsAreTheOrigin)
{
    Module->CurrentView = nullptr;
    TVector3f P{5, 5, 5};
    Module->ScreenToWorld(100, 100, P);
    EXPECT_EQ(P.x, 0.0f);
    EXPECT_EQ(P.y, 0.0f);
    int32_t X = 7, Y = 7;
    Module->WorldToScreen(3, 4, X, Y);
    EXPECT_EQ(X, 0);
    EXPECT_EQ(Y, 0);
}

TEST_F(SliceCommander, StepLayerStopsAtTheEndsAndFiresOnlyOnAChange)
{
    AddLayers(4);
    // Three steps reach the last of the four layers, index 3, which lies at 4 mm.
    Module->StepLayer(3, true);
    ASSERT_EQ(Module->CurrentLayerIndex, 3);
    EXPECT_FLOAT_EQ(Module->CurrentView->CurrentZ, 4.0f);
    // The step to the top fired events itself. Only what comes from the next step is of interest,
    // and a step beyond the end must not cause a redraw.
    Fired.clear();
    Module->StepLayer(5, true);
    EXPECT_EQ(Module->CurrentLayerIndex, 3);
    EXPECT_TRUE(Fired.empty());
    // An oversized step is cut to the first layer and still counts as a change, since the index
    // goes from 3 to 0. It asks for the layer to be loaded again and fires the redraw before the
    // scroll bar event.
    Module->StepLayer(-1000, false);
    EXPECT_EQ(Module->CurrentLayerIndex, 0);
    EXPECT_TRUE(Module->ReloadLayer);
    EXPECT_EQ(Fired, (std::vector<std::string>{"dorender", "slicecommander_adjustcurrentlayerscrollbar"}));
}

TEST_F(SliceCommander, TheFrameFollowsTheLayersAndCountsContours)
{
    AddLayers(3);
    MakeFrame();
    Frame->UpdateScrollBar();
    Frame->UpdateCurrentSlice();
    // Bar positions run from 0 to the layer count minus one, so three layers give a maximum of 2.
    EXPECT_EQ(Frame->ScrollBar->maximum(), 2);
    EXPECT_TRUE(Frame->Button_Start->isEnabled());
    // The bar is upside down against the layer index: position = maximum - index. The first layer,
    // index 0, therefore sits at position 2.
    ASSERT_EQ(Frame->ScrollBar->value(), 2) << Module->CurrentLayerIndex;
    // Top of the bar is the highest layer.
    Frame->ScrollBar->setValue(0);
    EXPECT_EQ(Module->CurrentLayerIndex, 2);
    // The text counts layers from one, so index 2 reads as 3. The height after it is the layer's
    // own z, which happens to be 3 mm here as well.
    EXPECT_EQ(Frame->Edit_CurrentLayer->text().toStdString(), "3 (3.000 mm)");
    EXPECT_EQ(Frame->Edit_SliceLayer->text().toStdString(), "3");
    const std::string Info = Frame->Memo_Comment->toPlainText().toStdString();
    // AddLayers puts three closed and two open squares on each layer, so the total is 5 with 2
    // open. Both numbers are padded to two digits.
    EXPECT_NE(Info.find("Contour count = 05 Open contour count = 02"), std::string::npos) << Info;
    // While the frame fills its controls the bar changes no layer.
    Frame->Updating = true;
    // Setting the value makes the bar emit its change signal. Without the Updating flag position 2
    // would select layer 0, so the index staying at 2 shows that the flag holds the signal back.
    Frame->ScrollBar->setValue(2);
    EXPECT_EQ(Module->CurrentLayerIndex, 2);
}

// With a single layer there is nothing to scroll to and nothing to play, so both controls are
// switched off instead of working on a range of zero.
TEST_F(SliceCommander, OneLayerDisablesTheBarAndPlay)
{
    AddLayers(1);
    MakeFrame();
    Frame->UpdateScrollBar();
    EXPECT_FALSE(Frame->ScrollBar->isEnabled());
    EXPECT_FALSE(Frame->Button_Start->isEnabled());
}

TEST_F(SliceCommander, InchesShowTheLayerHeightWithFourDecimals)
{
    AddLayers(12);
    SetLengthUnit(2);
    MakeFrame();
    Module->StepLayer(11, true);
    Frame->UpdateGlobalLayerText();
    // The twelfth layer lies at 12 mm, and 12 / 25.4 = 0.47244, shown with four decimals. The unit
    // is switched before the frame is built, and the layer number itself does not depend on it.
    EXPECT_EQ(Frame->Edit_CurrentLayer->text().toStdString(), "12 (0.4724 in)");
}

TEST_F(SliceCommander, TheAreaLineShowsWithCalculationPreview)
{
    TQGS_SliceTreeSlice* S = AddLayers(2);
    // The infos are created only when the file has none yet. Entry 0 belongs to the layer at 1 mm,
    // the one the slice stands on here, and it has to be marked valid before the area can be
    // shown.
    if (Given->LayerInfos.GetCount() == 0)
        Given->InitLayerInfos();
    Given->LayerInfos.Get(0)->Valid = true;
    Given->LayerInfos.Get(0)->Area = 250.0;
    ASSERT_TRUE(S->HasLayerInfo()) << Given->LayerInfos.GetCount() << " " << S->CurrentZ;
    MakeFrame();
    // The click goes through the check box's signal, so it also proves that the box is connected
    // to the module's DoCalculations flag.
    Frame->CheckBox_DoCalculations->click();
    ASSERT_TRUE(Module->DoCalculations);
    ASSERT_TRUE(S->HasLayerInfo());
    Frame->UpdateSliceInfo();
    const std::string Info = Frame->Memo_Comment->toPlainText().toStdString();
    // Areas are kept in square millimetres and shown in square centimetres: 250 / 100 = 2.500.
    EXPECT_NE(Info.find("\nArea  = 2.500 cm²"), std::string::npos) << Info;
}

TEST_F(SliceCommander, TrackBarSetsTheAnimationSpeed)
{
    AddLayers(3);
    MakeFrame();
    Frame->UpdateScrollBar();
    const struct {
        int Position, Interval;
        // The rate grows tenfold with every 180 positions here: position 0 gives 1 layer per
        // second, 180 gives 10 and 360 gives 100. The interval is 1000 ms divided by that rate.
        const char* Label;
    } Cases[] = {{0, 1000, "1.00/s"}, {180, 100, "10.00/s"}, {360, 10, "100.00/s"}};
    // Started before the speeds are tried, so the interval is changed on a running timer. The same
    // button stops it at the end, and its caption reads Stop in between.
    Frame->Button_Start->click();
    ASSERT_TRUE(Frame->Running);
    EXPECT_TRUE(Frame->Timer_SliceAnim->isActive());
    EXPECT_EQ(Frame->Button_Start->text().toStdString(), "Stop");
    for (const auto& C : Cases) {
        Frame->TrackBar_Anim->setValue(C.Position);
        Frame->UpdateAnimationSpeed();
        EXPECT_EQ(Frame->Timer_SliceAnim->interval(), C.Interval) << C.Position;
        EXPECT_EQ(Frame->Label_AnimInterval->text().toStdString(), C.Label);
    }
    // The animation turns at both ends.
    Module->StepLayer(2, true);
    // The timer's slot is called by hand. No event loop runs in this test, so the real timer never
    // fires and the layer moves only with these calls.
    Frame->Timer_SliceAnimTimer();
    EXPECT_EQ(Module->CurrentLayerIndex, 1);
    // From layer 1 the first of these two ticks reaches layer 0. The second finds no layer below,
    // turns round and goes up to 1 again, so ending at 1 proves the turn.
    Frame->Timer_SliceAnimTimer();
    Frame->Timer_SliceAnimTimer();
    EXPECT_EQ(Module->CurrentLayerIndex, 1);
    Frame->Button_Start->click();
    EXPECT_FALSE(Frame->Timer_SliceAnim->isActive());
}

TEST_F(SliceCommander, SlicingDialogStoresMillimetresAndRefusesLayerSizesThatAreNoStep)
{
    // Receives the values of the dialog. O has to outlive the form, which holds only its address.
    TSliceObject O;
    SetLengthUnit(2);
    // Gives the form a known proposal in millimetres although the display unit is inches. The old
    // value is put back in TearDown.
    GlobalSettings()->LayerThickness = 0.15f;
    TQGSSliceForm F(nullptr, &O);
    EXPECT_EQ(F.windowTitle().toStdString(), "Slice part");
    EXPECT_EQ(F.width(), 430);
    EXPECT_EQ(F.height(), 65);
    EXPECT_EQ(F.Label_Start_Units->text().toStdString(), "in");
    const struct {
        const char* Layer;
        bool Enabled;
    } Cases[] = {{"0", false}, {"abc", false}, {"-1", false}, {"", false}, {"0.006", true}, {"0,006", true}};
    for (const auto& C : Cases) {
        // setText does not pass through a validator, so text such as "abc" can arrive here and the
        // button has to judge it by itself. A decimal comma counts the same as a point.
        F.Edit_Layersize->setText(C.Layer);
        EXPECT_EQ(F.Button_Start->isEnabled(), C.Enabled) << C.Layer;
    }
    F.Edit_Start->setText("0");
    F.Edit_Stop->setText("1");
    F.Edit_Layersize->setText("0.006");
    F.Button_Start->click();
    EXPECT_EQ(F.result(), 1);
    // The form reads inches and stores millimetres: 0.006 x 25.4 = 0.1524 for the layer and 1 x
    // 25.4 = 25.4 for the end height.
    EXPECT_NEAR(O.LayerSize, 0.1524f, 1e-6);
    EXPECT_NEAR(O.EndHeight, 25.4f, 1e-5);
    EXPECT_NEAR(GlobalSettings()->LayerThickness, 0.1524f, 1e-6);
    // A stop below the start is passed on.
    TSliceObject P;
    SetLengthUnit(1);
    TQGSSliceForm G(nullptr, &P);
    // The second form proposes the 0.1524 mm that the first one left in the settings, now in
    // millimetres and with three decimals.
    EXPECT_EQ(G.Edit_Layersize->text().toStdString(), "0.152");
    G.Edit_Start->setText("5");
    G.Edit_Stop->setText("2");
    // The order of start and stop is not checked by the form: 5 and 2 leave the button enabled,
    // and both values are handed over as typed.
    EXPECT_TRUE(G.Button_Start->isEnabled());
    G.Button_Start->click();
    EXPECT_FLOAT_EQ(P.StartHeight, 5.0f);
    EXPECT_FLOAT_EQ(P.EndHeight, 2.0f);
    // Letters do not get into the edits.
    G.Edit_Stop->clear();
    // Simulated key presses do pass the edit's input filter, unlike setText. The "a" is dropped
    // and the digits and the comma remain.
    QTest::keyClicks(G.Edit_Stop, "1a,5");
    EXPECT_EQ(G.Edit_Stop->text().toStdString(), "1,5");
}

TEST_F(SliceCommander, ActivatingTwiceResetsTheMouseModeAndCentresTheMouse)
{
    // Runs twice so that a second activation is seen to do the same work as the first. Mode and
    // mouse position are disturbed before each pass, and the mouse has to come back to half of 800
    // x 600.
    for (int i = 0; i < 2; ++i) {
        Module->SetMouseMode(1);
        Module->LastMouseX = 3;
        Module->Activate();
        EXPECT_EQ(Module->GetMouseMode(), 0);
        EXPECT_EQ(Module->LastMouseX, 400);
        EXPECT_EQ(Module->LastMouseY, 300);
    }
}

TEST_F(SliceCommander, TheSameTreeOrSliceAgainChangesNothing)
{
    TQGS_SliceTreeSlice* S = AddLayers(2);
    // Brings the module to a defined tree first. The events of that call are cleared, so the two
    // calls that follow name exactly the tree and the slice already in use.
    Module->SetSliceTree(Module->CurrentView->GetTreeID());
    TQGS_SliceTreeHandlerEntry* V = Module->CurrentView;
    Fired.clear();
    Module->SetSliceTree(Module->SliceTreeID);
    Module->SetCurrentSlice(S->ID);
    EXPECT_TRUE(Fired.empty());
    EXPECT_EQ(Module->CurrentView, V);
    // The root is a different node from the current slice, so this is a real change, and it fires
    // one redraw and nothing else.
    Module->SetCurrentSlice(Module->CurrentView->Tree->Root->ID);
    EXPECT_EQ(Fired, (std::vector<std::string>{"dorender"}));
}

// A bare TObject stands where a project is expected, and the saver has to leave the XML element as
// it is. The slice is added first, so that the missing "slices" child cannot be put down to an
// empty tree.
TEST_F(SliceCommander, AProjectWithoutTheSliceWriterGetsNoSlices)
{
    AddLayers(2);
    TXMLNode Element("scene");
    TObject NotAProject;
    Module->SaveToProject(&NotAProject, &Element);
    EXPECT_EQ(Element.FindChild("slices", false), nullptr);
}

namespace {

// The commander's answers to the transform dialog, as its factory wires
// them, for the length of a test.
class TTransformEvents {
public:
    // The callbacks keep the raw module pointer. An object of this type is a local of the test, so
    // it is destroyed before TearDown deletes the module.
    explicit TTransformEvents(TQuarVixModule_SliceCommander* M)
    {
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleSimpleEvent>("slicecommander_slice_translate", [M] { M->ApplyManualTransform(); }),
            "test");
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleSimpleEvent>("slicecommander_rebuildlayermap", [M] { M->RebuildLayerMap(); }),
            "test");
    }
    // Puts empty callbacks under both names and clears the form hook, whose lambdas capture locals
    // of the test by reference and must not outlive them.
    ~TTransformEvents()
    {
        for (const char* N : {"slicecommander_slice_translate", "slicecommander_rebuildlayermap"})
            GlobalModuleEventHandler()->RegisterEvent(std::make_unique<TModuleSimpleEvent>(N, nullptr), "test");
        DialogTestHooks().Form = nullptr;
    }
};

} // namespace

TEST_F(SliceCommander, TypedMoveMovesEverySelectedSliceAndInchesCount)
{
    TTransformEvents Events(Module.get());
    TQGS_SliceTreeSlice* A = AddLayers(2);
    TQGS_SliceTreeSlice* B = AddLayers(2);
    A->Selected = B->Selected = true;
    struct {
        int32_t Unit;
        const char* X;
        float Moved;
    } const Cases[] = {{1, "10", 10.0f}, {2, "1", 25.4f}};
    // The first row moves by 10 mm, the second by 1 inch = 25.4 mm. The moves add up over the
    // rows, so the starting positions are read anew in each pass and only the difference is
    // compared.
    for (const auto& C : Cases) {
        SetLengthUnit(C.Unit);
        const float AX = A->GetOutbox().Min.x, BX = B->GetOutbox().Min.x;
        bool Shown = false;
        // The hook is handed the dialog and acts as the user. Its return value is the dialog's
        // result. Shown is checked afterwards, because the expectations inside prove nothing if
        // the hook never ran.
        DialogTestHooks().Form = [&](QDialog& D) {
            auto& F = dynamic_cast<TTransform_Slice_Form&>(D);
            Shown = true;
            // Two slices: only relative values.
            EXPECT_TRUE(F.CheckBox_Move_Relative->isChecked());
            EXPECT_FALSE(F.CheckBox_Move_Relative->isEnabled());
            EXPECT_EQ(F.PageControl->currentWidget(), F.TabSheet_Move);
            // Mode 1 is the pending move. It is set while the dialog is open and is back to 0 once
            // MoveSliceDialog has returned.
            EXPECT_EQ(Module->GetManualTransformMode(), 1);
            F.Edit_MovingX->setText(C.X);
            QTest::mouseClick(F.Button_Move_Apply, Qt::LeftButton);
            // Apply takes effect at once, so ending the dialog with Cancel does not undo the move.
            return mrCancel;
        };
        Module->MoveSliceDialog();
        ASSERT_TRUE(Shown);
        EXPECT_NEAR(A->GetOutbox().Min.x - AX, C.Moved, 1e-4f) << C.Unit;
        EXPECT_NEAR(B->GetOutbox().Min.x - BX, C.Moved, 1e-4f) << C.Unit;
        EXPECT_EQ(Module->GetManualTransformMode(), 0);
        // The pending offset has to be cleared after it was applied. Otherwise the next move would
        // begin with a leftover shift.
        EXPECT_FLOAT_EQ(Module->ManualPosition->Offset.x, 0.0f);
    }
}

TEST_F(SliceCommander, TypedAbsoluteMovePlacesASingleSliceAndReturnApplies)
{
    TTransformEvents Events(Module.get());
    TQGS_SliceTreeSlice* A = AddLayers(3);
    // With exactly one slice selected absolute values make sense, so the relative check box stays
    // enabled, unlike with two slices.
    A->Selected = true;
    // Moves the slice away from zero in x and y, so that a typed zero can be told from no move at
    // all.
    A->ApplyPosition([] {
        TQGS_Position P;
        P.SetTranslation({7, 3, 0});
        return P;
    }());
    A->MoveZ(true, 2.0f);
    DialogTestHooks().Form = [&](QDialog& D) {
        auto& F = dynamic_cast<TTransform_Slice_Form&>(D);
        EXPECT_TRUE(F.CheckBox_Move_Relative->isEnabled());
        // From here the typed numbers name a target, not a distance: the lowest corner of the
        // slice's box is to lie at exactly these coordinates.
        F.CheckBox_Move_Relative->setChecked(false);
        // Key presses are inserted into the text already there, so the proposed values have to go
        // first.
        for (QLineEdit* E : {F.Edit_MovingX, F.Edit_MovingY, F.Edit_MovingZ})
            E->clear();
        // Letters are dropped; Return applies the page of the edit.
        QTest::keyClicks(F.Edit_MovingX, "a0b");
        QTest::keyClicks(F.Edit_MovingY, "0");
        QTest::keyClicks(F.Edit_MovingZ, "0");
        EXPECT_EQ(F.Edit_MovingX->text().toStdString(), "0");
        // Return is pressed in the z edit, yet it applies x, y and z together, because they belong
        // to the same page.
        QTest::keyClick(F.Edit_MovingZ, Qt::Key_Return);
        return mrCancel;
    };
    Module->MoveSliceDialog();
    const TOutbox Box = A->GetOutbox();
    EXPECT_NEAR(Box.Min.x, 0.0f, 1e-4f);
    EXPECT_NEAR(Box.Min.y, 0.0f, 1e-4f);
    EXPECT_NEAR(Box.Min.z, 0.0f, 1e-4f);
}

// A factor of zero would flatten the slice for good, since no later factor could bring its size
// back. Each row must therefore leave box, scale and z scale as they were, and the edit shows what
// was made of the text: 0.00 for the unusable numbers and 1.00 for "abc", which counts as no
// scaling.
TEST_F(SliceCommander, TypedScaleFactorsThatWouldCollapseASliceChangeNothing)
{
    TTransformEvents Events(Module.get());
    TQGS_SliceTreeSlice* A = AddLayers(2);
    A->Selected = true;
    const TOutbox Before = A->GetOutbox();
    struct {
        const char* XY;
        const char* Z;
        const char* ShownXY;
    } const Cases[] = {{"0", "0", "0.00"}, {"0,00001", "0.00001", "0.00"}, {"-0", "-1", "0.00"}, {"abc", "1", "1.00"}};
    for (const auto& C : Cases) {
        DialogTestHooks().Form = [&](QDialog& D) {
            auto& F = dynamic_cast<TTransform_Slice_Form&>(D);
            EXPECT_EQ(F.PageControl->currentWidget(), F.TabSheet_Scale);
            F.Edit_ZoomXY->setText(C.XY);
            F.Edit_ZoomZ->setText(C.Z);
            QTest::mouseClick(F.Button_Scale, Qt::LeftButton);
            EXPECT_EQ(F.Edit_ZoomXY->text().toStdString(), C.ShownXY);
            return mrCancel;
        };
        Module->ScaleSliceDialog();
        const TOutbox After = A->GetOutbox();
        EXPECT_FLOAT_EQ(After.Min.x, Before.Min.x) << C.XY;
        EXPECT_FLOAT_EQ(After.Max.x, Before.Max.x) << C.XY;
        EXPECT_FLOAT_EQ(After.Max.z, Before.Max.z) << C.Z;
        EXPECT_FLOAT_EQ(A->Display.Position.Scale, 1.0f);
        EXPECT_FLOAT_EQ(A->GetZScale(), 1.0f);
    }
    // The slice can still be picked where it lies.
    Module->SetLayerByZ(1.0f);
    // The point (2.5, 0) lies on the lower edge of the first square, which runs from x = 0 to 5,
    // and 0.5 is the reach of the pick. A collapsed or moved slice would not be found there.
    EXPECT_EQ(Module->CurrentView->Tree->Root->PickSlice(2.5f, 0.0f, 0.5f), A);
    // A usable factor scales about the selection's centre.
    DialogTestHooks().Form = [&](QDialog& D) {
        auto& F = dynamic_cast<TTransform_Slice_Form&>(D);
        F.Edit_ZoomXY->setText("2");
        QTest::mouseClick(F.Button_Scale, Qt::LeftButton);
        return mrCancel;
    };
    Module->ScaleSliceDialog();
    // The box is 45 mm wide, so factor 2 has to give 90 mm. The wider tolerance allows for float
    // rounding in the larger numbers.
    EXPECT_NEAR(A->GetOutbox().Max.x - A->GetOutbox().Min.x, 2 * (Before.Max.x - Before.Min.x), 1e-3f);
}

namespace {

// The names come in the group's own order, so comparing the result with a list checks the order of
// the groups as well.
std::vector<std::string> GroupNames(const TQGS_SliceTreeGroup& G)
{
    std::vector<std::string> R;
    for (int32_t I = 0; I < G.GetGroupCount(); ++I)
        R.push_back(G.GetGroup(I)->Name);
    return R;
}

// The factory's events on a handler of the test's own, so they go with it.
struct TFactoryEvents {
    // M is kept by the registered events as a raw pointer. The events live in E, so they disappear
    // with this object before the fixture deletes the module.
    explicit TFactoryEvents(TQuarVixModule_SliceCommander* M) { TModuleFactory_SliceCommander().RegisterEvents(E, M); }
    // Clears the message, input and colour hooks, because the lambdas placed there capture locals
    // of the test by reference.
    ~TFactoryEvents()
    {
        DialogTestHooks().Message = nullptr;
        DialogTestHooks().Input = nullptr;
        DialogTestHooks().Color = nullptr;
    }
    // Triggers a menu command by event name, without needing a menu. Tests assert the result
    // first, so that an event that did not run is not mistaken for a command that changed nothing.
    bool Menu(const std::string& Name) { return E.FireNotifyEvent("slicecommander_menu_" + Name, nullptr); }
    TModuleEventHandler E;
};

} // namespace

TEST_F(SliceCommander, NewGroupTakesTheFirstFreeNumberBesideTheCurrentSlice)
{
    TFactoryEvents Events(Module.get());
    TQGS_SliceTreeGroup* Root = Module->CurrentView->Tree->Root.get();
    Root->AddGroup("New Group 1");
    Root->AddGroup("New Group 3");
    Root->AddGroup("new group 2"); // names compare with case
    ASSERT_TRUE(Events.Menu("createnewgroup"));
    // Numbers 1 and 3 are taken and "new group 2" differs in case, so 2 is the first free number.
    // The new group goes to the end of the list, not into the gap.
    EXPECT_EQ(GroupNames(*Root),
              (std::vector<std::string>{"New Group 1", "New Group 3", "new group 2", "New Group 2"}));
    // With a slice current the group goes into the slice's group.
    TQGS_SliceTreeGroup* Sub = Root->GetGroup(0);
    TQGS_SliceTreeSlice* S = AddLayers(2);
    S->MoveToGroup(Sub);
    Module->CurrentView->SetCurrentID(S->ID);
    ASSERT_TRUE(Events.Menu("createnewgroup"));
    // The number is looked for only inside the group that takes the new one. Sub holds no group
    // yet, so it gets number 1 although the root already has a "New Group 1".
    EXPECT_EQ(GroupNames(*Sub), (std::vector<std::string>{"New Group 1"}));
    ASSERT_TRUE(Events.Menu("removenewgroups"));
    // Of the root's four groups only Sub stays, as it holds the slice. The empty ones go, the
    // lower-case one included, and so does the empty group just made inside Sub.
    EXPECT_EQ(Root->GetGroupCount(), 1);
    EXPECT_EQ(Sub->GetGroupCount(), 0);
}

TEST_F(SliceCommander, RemovalsAskFirstAndKeepTheRoot)
{
    TFactoryEvents Events(Module.get());
    std::vector<std::string> Asked;
    // Captured by reference, so the test can change the reply between two commands without setting
    // a new hook.
    int32_t Answer = mrCancel;
    DialogTestHooks().Message = [&](const std::string& M, int32_t Type, int32_t Buttons) {
        Asked.push_back(M);
        EXPECT_EQ(Type, pmtConfirmation);
        EXPECT_EQ(Buttons, pmbOK + pmbCancel);
        return Answer;
    };
    TQGS_SliceTree& Tree = *Module->CurrentView->Tree;
    // An empty tree asks nothing.
    ASSERT_TRUE(Events.Menu("closeall"));
    EXPECT_TRUE(Asked.empty());
    // The root as current group: asked, nothing removed.
    TQGS_SliceTreeSlice* S = AddLayers(2);
    Module->CurrentView->SetCurrentID(Tree.Root->ID);
    Answer = mrOK;
    ASSERT_TRUE(Events.Menu("close"));
    // The question does come for the root, but even OK removes nothing: the root has to stay, and
    // its slice stays with it.
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Tree.Root->GetSliceCount(), 1);
    // The current slice, named between line breaks; Cancel keeps it.
    Module->CurrentView->SetCurrentID(S->ID);
    Answer = mrCancel;
    ASSERT_TRUE(Events.Menu("close"));
    // The name is part of the question, so the user sees which slice would go. The slice is still
    // in the tree when the message is built.
    EXPECT_EQ(Asked.back(), "Do you really want to remove \r" + S->Name + "\r?");
    EXPECT_EQ(Tree.Root->GetSliceCount(), 1);
    Answer = mrOK;
    ASSERT_TRUE(Events.Menu("close"));
    EXPECT_EQ(Tree.Root->GetSliceCount(), 0);
    AddLayers(2);
    Tree.Root->AddGroup("g");
    ASSERT_TRUE(Events.Menu("closeall"));
    EXPECT_EQ(Asked.back(), "Really remove all?");
    // Counts slices and groups together: both the slice and the group "g" are gone, while the root
    // itself remains usable.
    EXPECT_EQ(Tree.Root->GetNodeCount(), 0);
}

TEST_F(SliceCommander, RenameDuplicateAndColourWorkOnTheCurrentSlice)
{
    TFactoryEvents Events(Module.get());
    TQGS_SliceTreeSlice* S = AddLayers(2);
    S->Name = "part";
    // Three answers in turn: the same name again, an empty one and a new one. All are taken as
    // typed, so an empty name is no refusal, and the next question has to propose the name given
    // before.
    std::vector<std::string> Answers = {"part", "", "wheel"};
    size_t Next = 0;
    DialogTestHooks().Input = [&](const std::string& Caption, const std::string& Prompt, std::string& Value) {
        EXPECT_EQ(Caption, "Rename slice");
        EXPECT_EQ(Prompt, "New name:");
        EXPECT_EQ(Value, S->Name);
        Value = Answers[Next++];
        return true;
    };
    for (const char* Expected : {"part", "", "wheel"}) {
        ASSERT_TRUE(Events.Menu("rename"));
        EXPECT_EQ(S->Name, Expected);
    }
    ASSERT_TRUE(Events.Menu("copy"));
    TQGS_SliceTreeGroup* Root = Module->CurrentView->Tree->Root.get();
    ASSERT_EQ(Root->GetSliceCount(), 2);
    // The copy's place in the group is not assumed. It is found as the one of the two nodes that
    // is not S.
    TQGS_SliceTreeSlice* Copy = Root->GetSlice(0) == S ? Root->GetSlice(1) : Root->GetSlice(0);
    EXPECT_TRUE(Copy->Selected);
    EXPECT_NE(Copy->Name, S->Name);
    // Both nodes refer to the same manager entry, so the copy shares the loaded file and has only
    // its own name, position and display values.
    EXPECT_EQ(Copy->ManagerEntry, S->ManagerEntry);
    // The colour goes to the selected slices only.
    const int32_t Before = S->Display.Color;
    DialogTestHooks().Color = [&](uint32_t& C) {
        // The colour proposed is that of the copy, which is the selected one. S keeps its colour
        // although it comes from the same file.
        EXPECT_EQ(C, static_cast<uint32_t>(Copy->Display.Color));
        C = 0x123456;
        return true;
    };
    Fired.clear();
    ASSERT_TRUE(Events.Menu("changecolor"));
    EXPECT_EQ(Copy->Display.Color, 0x123456);
    EXPECT_EQ(S->Display.Color, Before);
    // Other events may fire as well, so this only looks for the redraw among them instead of
    // comparing the whole list.
    EXPECT_NE(std::find(Fired.begin(), Fired.end(), "dorender"), Fired.end());
}

namespace {

std::vector<std::string> SliceNames(const TQGS_SliceTreeGroup& G)
{
    std::vector<std::string> R;
    for (int32_t I = 0; I < G.GetSliceCount(); ++I)
        R.push_back(G.GetSlice(I)->Name);
    return R;
}

} // namespace

TEST_F(SliceCommander, MergeAndIntersectionGoToTheDeepestCommonGroup)
{
    TFactoryEvents Events(Module.get());
    TQGS_SliceTreeGroup* Root = Module->CurrentView->Tree->Root.get();
    TQGS_SliceTreeGroup* Sub = Root->AddGroup("sub");
    TQGS_SliceTreeSlice* A = AddLayers(2);
    TQGS_SliceTreeSlice* B = AddLayers(2);
    A->MoveToGroup(Sub);
    B->MoveToGroup(Sub);
    // AddLayers left B as the current node. Setting ID 0 takes that away, so what the commands do
    // below depends on the Selected flags.
    Module->CurrentView->SetCurrentID(0);
    // One selected slice: nothing to combine.
    A->Selected = true;
    // Both commands are accepted with a single selected slice but do nothing: Sub still holds its
    // two slices after each.
    for (const char* Name : {"mergeslices", "dointersection"}) {
        ASSERT_TRUE(Events.Menu(Name));
        EXPECT_EQ(Sub->GetSliceCount(), 2) << Name;
    }
    B->Selected = true;
    ASSERT_TRUE(Events.Menu("mergeslices"));
    // The result takes the place of its members: two slices go and one comes, in Sub, because both
    // members were there and no deeper group holds them both.
    EXPECT_EQ(SliceNames(*Sub), (std::vector<std::string>{"Group of 2 slices"}));
    EXPECT_TRUE(SliceNames(*Root).empty());
    // One in the root and one below: the root takes the result.
    TQGS_SliceTreeSlice* C = AddLayers(2);
    // Selects the merged slice left in Sub. Its partner C is in the root, so the root is the
    // deepest group that contains both, and Sub ends up empty.
    Sub->GetSlice(0)->Selected = true;
    C->Selected = true;
    ASSERT_TRUE(Events.Menu("dointersection"));
    EXPECT_EQ(SliceNames(*Root), (std::vector<std::string>{"Intersection of 2 slices"}));
    EXPECT_EQ(Sub->GetSliceCount(), 0);
}

TEST_F(SliceCommander, AMergeThatFailsLeavesTheSlicesAndTheirFiles)
{
    TFactoryEvents Events(Module.get());
    std::vector<std::string> Shown;
    DialogTestHooks().Message = [&](const std::string& M, int32_t Type, int32_t) {
        Shown.push_back(M);
        EXPECT_EQ(Type, pmtError);
        return mrOK;
    };
    TQGS_SliceTreeSlice* A = AddLayers(2);
    TQGS_SliceTreeSlice* B = AddLayers(2);
    A->Selected = B->Selected = true;
    // File count and reference count are taken once both slices are in place. A failed merge has
    // to bring both back to these values, or a file would be kept too long or released too early.
    const int32_t Files = GlobalSliceManager().GetCount();
    const int32_t RefsA = A->ManagerEntry->GetRefCount();
    // The second member can no longer name its layer heights.
    std::vector<float> Kept = Given->Z;
    // Given is the file of B, the one added last. Without heights the merge fails after A may
    // already have been looked at, which makes the unchanged reference count of A worth checking.
    Given->Z.clear();
    ASSERT_TRUE(Events.Menu("mergeslices"));
    // The heights are put back before the checks, so the file is whole again for everything that
    // still uses it.
    Given->Z = Kept;
    ASSERT_EQ(Shown.size(), 1u);
    TQGS_SliceTreeGroup* Root = Module->CurrentView->Tree->Root.get();
    ASSERT_EQ(Root->GetSliceCount(), 2);
    EXPECT_EQ(Root->GetSlice(0), A);
    EXPECT_EQ(Root->GetSlice(1), B);
    EXPECT_EQ(GlobalSliceManager().GetCount(), Files);
    EXPECT_EQ(A->ManagerEntry->GetRefCount(), RefsA);
}

TEST_F(SliceCommander, BooleanAsksForSidesOnlyForTwoOrMoreMembers)
{
    TFactoryEvents Events(Module.get());
    int32_t Dialogs = 0;
    // Plays the user in the sides dialog: picks the second entry of the add list, deletes it and
    // confirms. The counter shows how often the dialog was opened.
    DialogTestHooks().Form = [&](QDialog& D) {
        auto& F = dynamic_cast<TSliceManagerBooleanTransformationForm&>(D);
        ++Dialogs;
        // The second member goes; the rest is confirmed.
        F.ListBox_Add->item(1)->setSelected(true);
        F.Button_DeleteClick();
        F.Button_OKClick();
        return mrOK;
    };
    TQGS_SliceTreeGroup* Root = Module->CurrentView->Tree->Root.get();
    TQGS_SliceTreeSlice* One = AddLayers(2);
    Module->CurrentView->SetCurrentID(0);
    One->Selected = true;
    ASSERT_TRUE(Events.Menu("doboolean"));
    // With one member there are no sides to choose, so the result is made at once, without the
    // dialog.
    EXPECT_EQ(Dialogs, 0);
    EXPECT_EQ(SliceNames(*Root), (std::vector<std::string>{"Boolean of 1 slices"}));
    // Clears the flag of every slice in the root, so that the first result does not become a
    // member of the next operation.
    Root->SetAllSelected(false);
    TQGS_SliceTreeSlice* A = AddLayers(2);
    TQGS_SliceTreeSlice* B = AddLayers(2);
    TQGS_SliceTreeSlice* C = AddLayers(2);
    A->Name = "a";
    B->Name = "b";
    C->Name = "c";
    A->Selected = B->Selected = C->Selected = true;
    ASSERT_TRUE(Events.Menu("doboolean"));
    EXPECT_EQ(Dialogs, 1);
    // Three slices were offered and b was deleted in the dialog. So a and c are replaced by the
    // result, which is named after the two that remained, and b stays in the tree untouched.
    EXPECT_EQ(SliceNames(*Root), (std::vector<std::string>{"Boolean of 1 slices", "b", "Boolean of 2 slices"}));
    // Cancel combines nothing.
    DialogTestHooks().Form = [](QDialog&) { return mrCancel; };
    // All three slices are selected, so the dialog does open. Cancelling it must leave the count
    // at 3.
    Root->SetAllSelected(true);
    ASSERT_TRUE(Events.Menu("doboolean"));
    EXPECT_EQ(Root->GetSliceCount(), 3);
}

TEST_F(SliceCommander, ReleasingAMovedGroupKeepsItsMembersInPlace)
{
    TFactoryEvents Events(Module.get());
    TQGS_SliceTreeGroup* Root = Module->CurrentView->Tree->Root.get();
    TQGS_SliceTreeSlice* A = AddLayers(2);
    TQGS_SliceTreeSlice* B = AddLayers(2);
    // Gives B a position of its own, so that its offset of 50 can be told apart from the move that
    // the merged slice gets later.
    B->ApplyPosition([] {
        TQGS_Position P;
        P.SetTranslation({50, 0, 0});
        return P;
    }());
    A->Selected = B->Selected = true;
    ASSERT_TRUE(Events.Menu("mergeslices"));
    ASSERT_EQ(Root->GetSliceCount(), 1);
    TQGS_SliceTreeSlice* Merged = Root->GetSlice(0);
    // Moves the merged slice as a whole. On release this move has to be passed on to each member,
    // on top of the member's own position.
    TQGS_Position Move;
    Move.SetTranslation({10, 0, 0});
    Merged->ApplyPosition(Move);
    Module->CurrentView->SetCurrentID(Merged->ID);
    ASSERT_TRUE(Events.Menu("releasegroup"));
    ASSERT_EQ(Root->GetGroupCount(), 1);
    TQGS_SliceTreeGroup* G = Root->GetGroup(0);
    EXPECT_EQ(G->Name, "Group of 2 slices");
    EXPECT_EQ(Root->GetSliceCount(), 0);
    ASSERT_EQ(G->GetSliceCount(), 2);
    // Member one started at 0 and gets 0 + 10 = 10, member two gets 50 + 10 = 60. If the move were
    // lost, they would jump back to 0 and 50.
    EXPECT_NEAR(G->GetSlice(0)->GetOutbox().Min.x, 10.0f, 1e-4f);
    EXPECT_NEAR(G->GetSlice(1)->GetOutbox().Min.x, 60.0f, 1e-4f);
    // A plain slice leaves an empty group named like it and stays.
    TQGS_SliceTreeSlice* Plain = G->GetSlice(0);
    Module->CurrentView->SetCurrentID(Plain->ID);
    ASSERT_TRUE(Events.Menu("releasegroup"));
    ASSERT_EQ(G->GetGroupCount(), 1);
    EXPECT_EQ(G->GetGroup(0)->Name, Plain->Name);
    EXPECT_EQ(G->GetGroup(0)->GetSliceCount(), 0);
    // The slice is not moved into the new group: both slices are still counted in G, and the new
    // group beside them is empty.
    EXPECT_EQ(G->GetSliceCount(), 2);
}

TEST_F(SliceCommander, OffsetAndPointReductionAddADerivedSliceBesideTheActionSlice)
{
    TFactoryEvents Events(Module.get());
    TQGS_SliceTreeGroup* Root = Module->CurrentView->Tree->Root.get();
    TQGS_SliceTreeGroup* Sub = Root->AddGroup("sub");
    TQGS_SliceTreeSlice* S = AddLayers(2);
    S->MoveToGroup(Sub);
    S->Name = "part";
    Module->CurrentView->SetCurrentID(S->ID);
    // Types an offset with a decimal comma and presses OK. The result is taken from the form, so a
    // value the form refuses would come back as Cancel.
    DialogTestHooks().Form = [](QDialog& D) {
        auto& F = dynamic_cast<TSliceOffsetCreationForm&>(D);
        F.Edit_Offset->setText("0,5");
        F.Button_OKClick();
        return F.result() == QDialog::Accepted ? mrOK : mrCancel;
    };
    ASSERT_TRUE(Events.Menu("createoffset"));
    EXPECT_EQ(SliceNames(*Sub), (std::vector<std::string>{"part", "Offset of part"}));
    // The tolerance is asked in the display unit, proposed from the setting.
    const float Kept = GlobalSettings()->SlicePointReductionTolerance;
    GlobalSettings()->SlicePointReductionTolerance = 0.05f;
    std::string Proposed;
    std::string Typed = "0,1";
    // Records the proposed text before overwriting it. Typed is captured by reference, so the
    // second run can answer differently through the same hook.
    DialogTestHooks().Input = [&](const std::string& Caption, const std::string&, std::string& Value) {
        EXPECT_EQ(Caption, "Point reduction");
        Proposed = Value;
        Value = Typed;
        return true;
    };
    // The command works on the current slice, and the one before it may have left another node
    // current, so S is named again before each call.
    Module->CurrentView->SetCurrentID(S->ID);
    ASSERT_TRUE(Events.Menu("dopointreduction"));
    EXPECT_EQ(Proposed, "0.050");
    // The reduced slice is made from S and not from its offset, as the name shows, and is added
    // behind the others in the same group.
    EXPECT_EQ(SliceNames(*Sub), (std::vector<std::string>{"part", "Offset of part", "part (reduced)"}));
    // A tolerance that is no positive number makes nothing.
    std::vector<std::string> Shown;
    DialogTestHooks().Message = [&](const std::string& M, int32_t, int32_t) {
        Shown.push_back(M);
        return mrOK;
    };
    Typed = "x";
    Module->CurrentView->SetCurrentID(S->ID);
    ASSERT_TRUE(Events.Menu("dopointreduction"));
    // The input "x" gives no positive tolerance, so no fourth slice appears and exactly one
    // message is shown.
    EXPECT_EQ(Sub->GetSliceCount(), 3);
    EXPECT_EQ(Shown, (std::vector<std::string>{"Please enter a positive value"}));
    GlobalSettings()->SlicePointReductionTolerance = Kept;
}

namespace {

std::vector<std::string> ChildNames(const TModuleMenuTreeEntry* E)
{
    std::vector<std::string> R;
    for (int32_t i = 0; i < E->GetChildCount(); ++i)
        R.push_back(E->GetChild(i)->GetName());
    return R;
}

// The entries (separators left out) of the view popup a right click at
// (X, Y) opens, with the point it opened at.
struct TPopupProbe {
    explicit TPopupProbe(TQuarVixModuleHandler& H) : Handler(H)
    {
        // Stands in for the window that would display the menu. It only notes the menu, the point
        // and the number of calls, so a test can read or click the entries afterwards.
        Handler.OnShowPopup = [this](TModuleMenuTree* P, int32_t X, int32_t Y) {
            Popup = P;
            At = {X, Y};
            ++Shown;
        };
    }
    // The callback captures this probe, and the handler outlives it, so it has to be removed here.
    ~TPopupProbe() { Handler.OnShowPopup = nullptr; }
    // Valid only after a popup was shown, as Popup is null until then. Entries of submenus are not
    // listed, only the top level.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> R;
        for (const std::string& N : ChildNames(Popup->GetRoot()))
            if (N != "-")
                R.push_back(N);
        return R;
    }
    TQuarVixModuleHandler& Handler;
    TModuleMenuTree* Popup = nullptr;
    std::pair<int32_t, int32_t> At{};
    int Shown = 0;
};

} // namespace

TEST_F(SliceCommander, SlicesComeRightAfterProjectAndTheBarHoldsItsButtonsInOrder)
{
    // The module has to know the menu and the toolbar handler before it can register its entries
    // with them.
    Module->MainMenu = &Handler->MainMenu;
    Module->ToolbarHandler = &Handler->ToolbarHandler;
    // The menu is filled beforehand with neighbours on both sides, so the check below can tell
    // "right after project" from "at the end".
    for (const char* P : {"file", "project", "view"})
        Handler->MainMenu.AddEntry(P, P, cMenuPositionAppend, 0, "", nullptr);
    Module->RegisterMainMenu();
    Module->RegisterToolbars();
    EXPECT_EQ(ChildNames(Handler->MainMenu.GetRoot()), (std::vector<std::string>{"file", "project", "slice", "view"}));
    // Entries are found by their path from the menu root, with a backslash between the levels.
    TModuleMenuTreeEntry* Open = Handler->MainMenu.FindEntry("slice\\open_slicefile");
    ASSERT_NE(Open, nullptr);
    EXPECT_EQ(Open->ShortCut, 18);
    EXPECT_EQ(Open->GetDisplayCaption(), "Open slice file");
    EXPECT_EQ(Handler->MainMenu.FindEntry("slice")->GetDisplayCaption(), "Slices");

    TModuleToolbarHandlerBar* Bar = Handler->ToolbarHandler.GetBar("tool_slicecommander", Module->ModuleName);
    ASSERT_NE(Bar, nullptr);
    EXPECT_EQ(Bar->GetPosition(), 4);
    struct TRow {
        const char* Name;
        TModuleToolbarEntryKind Kind;
    } const Rows[] = {{"tool_slicezoom_marked", tekButton},        {"tool_slicezoom_all", tekButton},
                      {"", tekSpacer},                              {"tool_slicemode_zoom", tekCheckButton},
                      {"tool_slicemode_select", tekCheckButton},    {"", tekSpacer},
                      {"tool_slice_movemanual", tekCheckButton},    {"tool_slice_rotatemanual", tekCheckButton},
                      {"tool_slice_scalemanual", tekCheckButton}};
    // Asserted before the loop, because the loop reads fixed indexes up to 8.
    ASSERT_EQ(Bar->GetEntryCount(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(Bar->GetEntry(i)->Kind, Rows[i].Kind) << i;
        // The spacers have an empty name in the table, which only fills the row, so for them the
        // kind alone is compared.
        if (Rows[i].Kind != tekSpacer) {
            EXPECT_EQ(Bar->GetEntry(i)->Name, Rows[i].Name) << i;
        }
    }

    // The mode buttons follow the mouse mode; the zoom button switches it.
    Module->SetMouseMode(0);
    EXPECT_TRUE(Bar->FindEntry("tool_slicemode_select")->Down);
    EXPECT_FALSE(Bar->FindEntry("tool_slicemode_zoom")->Down);
    // The click has to pass through the module: mode, cursor and both buttons change together, so
    // that exactly one of the two mode buttons is down.
    Bar->FindEntry("tool_slicemode_zoom")->Click();
    EXPECT_EQ(Module->GetMouseMode(), 1);
    EXPECT_TRUE(Bar->FindEntry("tool_slicemode_zoom")->Down);
    EXPECT_FALSE(Bar->FindEntry("tool_slicemode_select")->Down);
    EXPECT_EQ(Module->CurrentCursor, 5);

    // The manual transform buttons need a selected slice.
    TQGS_SliceTreeSlice* S = AddLayers(2);
    // Being current is not enough. AddLayers made the slice current but did not select it, so the
    // transform buttons are still off.
    Module->UpdateToolButtonStatus();
    EXPECT_FALSE(Bar->FindEntry("tool_slice_movemanual")->Enabled);
    S->Selected = true;
    Module->UpdateToolButtonStatus();
    for (const char* N : {"tool_slice_movemanual", "tool_slice_rotatemanual", "tool_slice_scalemanual"})
        EXPECT_TRUE(Bar->FindEntry(N)->Enabled) << N;
    S->Selected = false;
    // Setting Selected directly tells nobody. SetMouseMode refreshes the buttons as well, even
    // when the mode stays 0, so no separate update call is needed here.
    Module->SetMouseMode(0);
    for (const char* N : {"tool_slice_movemanual", "tool_slice_rotatemanual", "tool_slice_scalemanual"})
        EXPECT_FALSE(Bar->FindEntry(N)->Enabled) << N;
}

TEST_F(SliceCommander, TheViewPopupOffersWhatTheSelectionAllows)
{
    TFactoryEvents Events(Module.get());
    TPopupProbe Probe(*Handler);
    const std::vector<std::string> Always{"createnewgroup", "open"};
    Module->ShowViewPopup(10, 20);
    ASSERT_EQ(Probe.Shown, 1);
    EXPECT_EQ(Probe.Entries(), Always);

    TQGS_SliceTreeSlice* A = AddLayers(2);
    TQGS_SliceTreeSlice* B = AddLayers(2);
    // The tree now has slices, but none is selected and the last one added is no longer current.
    // Only the entry that removes everything is added.
    Module->CurrentView->SetCurrentID(0);
    Module->ShowViewPopup(0, 0);
    EXPECT_EQ(Probe.Entries(), (std::vector<std::string>{"createnewgroup", "open", "removeall"}));

    A->Selected = B->Selected = true;
    Module->ShowViewPopup(0, 0);
    EXPECT_EQ(Probe.Entries(), (std::vector<std::string>{"createnewgroup", "open", "removeall", "showoutbox",
                                                          "showpoints", "showprehatches", "translate", "rotate",
                                                          "scale", "removeselected", "copy", "changecolor",
                                                          "export", "doboolean", "mergeslices", "dointersection",
                                                          "dopointreduction"}));

    // A grouped slice, selected and current: release grouping and offset
    // come, merge and intersection go.
    Probe.Popup->FindEntry("mergeslices")->Click();
    TQGS_SliceTreeGroup* Root = Module->CurrentView->Tree->Root.get();
    ASSERT_EQ(Root->GetSliceCount(), 1);
    TQGS_SliceTreeSlice* G = Root->GetSlice(0);
    ASSERT_TRUE(G->IsGroupedFile());
    // Leaves the merged slice as the only selected one and makes it current too, since the popup
    // looks at both.
    Root->SetAllSelected(false);
    G->Selected = true;
    Module->CurrentView->SetCurrentID(G->ID);
    Module->ShowViewPopup(0, 0);
    const std::vector<std::string> E = Probe.Entries();
    for (const char* N : {"releasegroup", "offset", "doboolean", "dopointreduction", "applycalculation", "showvolume"})
        EXPECT_NE(std::find(E.begin(), E.end(), N), E.end()) << N;
    for (const char* N : {"mergeslices", "dointersection"})
        EXPECT_EQ(std::find(E.begin(), E.end(), N), E.end()) << N;
}

TEST_F(SliceCommander, ARightClickOpensThePopupAtTheClickOnlyWithoutModifiers)
{
    TPopupProbe Probe(*Handler);
    struct TCase {
        TShiftState Shift;
        int Shown;
    } const Cases[] = {{TShiftState(), 1}, {TShiftState(ssShift), 0}, {TShiftState(ssCtrl), 0}};
    // With Shift or Ctrl the right button pans or zooms, so no popup may open on release. In each
    // case the drag mode has to be back at 0.
    for (const TCase& C : Cases) {
        Probe.Shown = 0;
        Module->MouseDown(mbRight, C.Shift, 120, 80);
        Module->MouseUp(mbRight, C.Shift, 120, 80);
        EXPECT_EQ(Probe.Shown, C.Shown);
        EXPECT_EQ(Module->DragMode, 0);
    }
    // Press and release differ by ten pixels, which shows that the popup takes the point of the
    // release.
    Module->MouseDown(mbRight, TShiftState(), 120, 80);
    Module->MouseUp(mbRight, TShiftState(), 130, 90);
    EXPECT_EQ(Probe.At, (std::pair<int32_t, int32_t>{130, 90}));
}

TEST_F(SliceCommander, DisplaySwitchesOfThePopupGoToTheSelectedSlicesOnly)
{
    TPopupProbe Probe(*Handler);
    TQGS_SliceTreeSlice* A = AddLayers(2);
    TQGS_SliceTreeSlice* B = AddLayers(2);
    Module->CurrentView->SetCurrentID(0);
    A->Selected = true;
    Module->ShowViewPopup(0, 0);
    TModuleMenuTreeEntry* Outbox = Probe.Popup->FindEntry("showoutbox");
    TModuleMenuTreeEntry* Points = Probe.Popup->FindEntry("showpoints");
    ASSERT_TRUE(Outbox && Points);
    EXPECT_EQ(Outbox->Checked, A->ShowOutbox);
    EXPECT_EQ(Points->Checked, A->ShowPoints);
    // Both slices are fresh and start with the same switches, so B's values also serve as the
    // state A had before the clicks.
    const bool OutboxB = B->ShowOutbox, PointsB = B->ShowPoints;
    Outbox->Click();
    Points->Click();
    EXPECT_EQ(A->ShowOutbox, !OutboxB);
    // The check mark of the open popup has to follow the switch, not only the slice.
    EXPECT_EQ(Outbox->Checked, A->ShowOutbox);
    EXPECT_EQ(A->ShowPoints, !PointsB);
    EXPECT_EQ(B->ShowOutbox, OutboxB);
    EXPECT_EQ(B->ShowPoints, PointsB);
    Probe.Popup->FindEntry("showprehatches")->Click();
    EXPECT_TRUE(A->ShowPrehatch);
    EXPECT_FALSE(B->ShowPrehatch);
    EXPECT_TRUE(Module->ReloadLayer);
}

TEST_F(SliceCommander, KeyUpKeepsTheModifiersSwallowsAltAndIsNeverHandled)
{
    struct TCase {
        int32_t Key, After;
    } const Cases[] = {{18, 0}, {46, 46}, {65, 65}};
    for (const TCase& C : Cases) {
        int32_t Key = C.Key;
        // Key is passed by reference. 18, the key code of Alt, is set to 0 so that nobody further
        // along acts on it, while other keys keep their value. The result is false either way.
        EXPECT_FALSE(Module->KeyUp(Key, TShiftState({ssCtrl, ssAlt})));
        EXPECT_EQ(Key, C.After) << C.Key;
        EXPECT_TRUE(Module->CurrentShift.Contains(ssCtrl));
        EXPECT_FALSE(Module->CurrentShift.Contains(ssShift));
    }
}

namespace {

// The 2D view under the mouse: 20 pixels per millimetre with the slice-plane
// origin 10 mm in from the bottom left corner of the 800 x 600 view, and
// slices of one layer whose square contour sits in the middle half of
// their box, so a press on the contour is no press on the selection frame.
class SliceCommanderMouse : public SliceCommander {
protected:
    TQGS_SliceTreeSlice* AddSquare(float X, float Y, float Size)
    {
        auto F = std::make_unique<TGivenLayersFile>();
        TQGS_Slice& L = F->Add(1.0f);
        // The contour runs from a quarter to three quarters of the box: a slice of size 4 at the
        // origin has the box 0..4 and the contour 1..3, so the point (1, 2) is on the contour but
        // not on the frame.
        const float A = Size / 4, B = 3 * Size / 4;
        PQGS_SliceContour C = L.AddContour();
        for (const auto& [PX, PY] : {std::pair{A, A}, {B, A}, {B, B}, {A, B}, {A, A}})
            L.AddContourPoint(C, nullptr, X + PX, Y + PY);
        F->OutboxValue = TOutbox{{X, Y, 1, 0}, {X + Size, Y + Size, 1, 0}};
        TQGS_SliceTreeSlice* S = Module->AddSliceFileToTree("/x/square.lay", std::move(F),
                                                            Module->CurrentView->Tree->Root->ID, Module->CurrentView);
        // Set on every call, so the conversion in SX and SY holds after the last slice was added,
        // whatever adding one did to the view.
        Module->CurrentView->Scale = 20.0f;
        Module->CurrentView->MoveVector = TVector3f{10.0f, 10.0f, 0.0f};
        return S;
    }
    // World to screen with the fixed scale and offset: x = 0 is pixel 200. These numbers must be
    // changed together with the scale and the move vector in AddSquare.
    static int32_t SX(float X) { return static_cast<int32_t>(std::lround((X + 10) * 20)); }
    // Screen y grows downwards, so it is counted from the bottom of the 600 pixel view: y = 0 is
    // pixel 400 and y = 15 pixel 100.
    static int32_t SY(float Y) { return static_cast<int32_t>(std::lround(600 - (Y + 10) * 20)); }
    void Hover(float X, float Y, TShiftState S = {}) { Module->MouseMove(S, SX(X), SY(Y)); }
    // A left drag as a hand makes it: over the start, press, one move, release.
    void Drag(float X0, float Y0, float X1, float Y1, TShiftState S = {})
    {
        // The move before the press is needed, because it is hovering that finds out which handle
        // of the frame lies under the mouse. A press alone would work with the handle of an
        // earlier position.
        Hover(X0, Y0, S);
        Module->MouseDown(mbLeft, S, SX(X0), SY(Y0));
        Module->MouseMove(S, SX(X1), SY(Y1));
        Module->MouseUp(mbLeft, S, SX(X1), SY(Y1));
    }
    // A drag of no length. It goes through the same hover, press, move and release, so a click
    // also tests that a resting move starts no rectangle.
    void Click(float X, float Y, TShiftState S = {}) { Drag(X, Y, X, Y, S); }
    TQGS_SliceTreeGroup* Root() { return Module->CurrentView->Tree->Root.get(); }
    static void ExpectBox(const TOutbox& B, float X0, float Y0, float X1, float Y1, const char* What)
    {
        EXPECT_NEAR(B.Min.x, X0, 1e-3) << What;
        EXPECT_NEAR(B.Min.y, Y0, 1e-3) << What;
        EXPECT_NEAR(B.Max.x, X1, 1e-3) << What;
        EXPECT_NEAR(B.Max.y, Y1, 1e-3) << What;
    }
};

} // namespace

TEST_F(SliceCommanderMouse, AClickSelectsTheSliceUnderTheMouseCtrlTogglesAndAMissDisablesTheTransformButtons)
{
    TFactoryEvents Events(Module.get());
    Module->ToolbarHandler = &Handler->ToolbarHandler;
    Module->RegisterToolbars();
    TModuleToolbarHandlerBar* Bar = Handler->ToolbarHandler.GetBar("tool_slicecommander", Module->ModuleName);
    ASSERT_NE(Bar, nullptr);
    TQGS_SliceTreeSlice* A = AddSquare(0, 0, 4);
    TQGS_SliceTreeSlice* B = AddSquare(10, 0, 4);
    // Both are selected at the start, so the first plain click has to take B away and not only
    // keep A.
    A->Selected = B->Selected = true;
    struct TStep {
        float X, Y;
        TShiftState Shift;
        bool A, B;
        TQGS_SliceTreeSlice* Current;
    } const Steps[] = {
        {1, 2, {}, true, false, A},              // on A's contour: only A
        {11, 2, ssCtrl, true, true, B},          // Ctrl adds B
        {1, 2, ssCtrl, false, true, A},          // Ctrl takes A away again (A stays current)
        {30, 15, ssCtrl, false, true, nullptr},  // Ctrl on nothing keeps the selection
        {30, 15, {}, false, false, nullptr},     // on nothing: none
    };
    // The steps build on each other: each one starts with the selection the step before has left,
    // so their order matters.
    for (const TStep& S : Steps) {
        Click(S.X, S.Y, S.Shift);
        EXPECT_EQ(A->Selected, S.A) << S.X;
        EXPECT_EQ(B->Selected, S.B) << S.X;
        EXPECT_EQ(Module->GetCurrentSlice(), S.Current) << S.X;
        EXPECT_EQ(Bar->FindEntry("tool_slice_movemanual")->Enabled, S.A || S.B) << S.X;
        EXPECT_EQ(Module->DragMode, 0);
        EXPECT_FALSE(Module->Selecting);
    }
    // The event of the module tree's rows refreshes the buttons too.
    B->Selected = true;
    EXPECT_TRUE(Events.E.FireSimpleEvent("slicecommander_updatetoolbuttonstatus"));
    EXPECT_TRUE(Bar->FindEntry("tool_slice_scalemanual")->Enabled);
}

TEST_F(SliceCommanderMouse, AReleaseFiveMillimetresAwayInXOrYSelectsByRectangle)
{
    TQGS_SliceTreeSlice* A = AddSquare(0, 0, 2);
    TQGS_SliceTreeSlice* B = AddSquare(10, 0, 2);
    struct TCase {
        float DX, DY;
        bool A;
    } const Cases[] = {{3, 8, true}, {8, 3, true}, {5, 4, true}, {4, 5, true}, {3, 4, false}, {4.9f, 4.9f, false}};
    // The limit is 5 mm along one axis, and exactly 5 counts. 3 x 4 has a diagonal of 5 but is
    // still a click, as is 4.9 x 4.9, whose diagonal is nearly 7.
    for (const TCase& C : Cases) {
        Root()->SetAllSelected(false);
        // B starts selected in each case and lies outside every rectangle. It has to lose its
        // selection both when a rectangle is used and when the drag counts as a click on nothing.
        B->Selected = true;
        // From below left of A, far enough from its contour to pick nothing.
        Drag(-0.5f, -0.5f, -0.5f + C.DX, -0.5f + C.DY);
        EXPECT_EQ(A->Selected, C.A) << C.DX << " x " << C.DY;
        EXPECT_FALSE(B->Selected) << C.DX << " x " << C.DY;
    }
    // Shift adds what the rectangle holds, Ctrl toggles it.
    A->Selected = true;
    // The drag is 3 mm wide and 8 mm high, so it is a rectangle by its height. It holds B's box
    // from 10 to 12 and not A.
    Drag(9.5f, -0.5f, 12.5f, 7.5f, ssShift);
    EXPECT_TRUE(A->Selected);
    EXPECT_TRUE(B->Selected);
    EXPECT_EQ(Module->GetCurrentSlice(), A);
    Drag(-0.5f, -0.5f, 12.5f, 7.5f, ssCtrl);
    EXPECT_FALSE(A->Selected);
    EXPECT_FALSE(B->Selected);
    EXPECT_EQ(Module->GetCurrentSlice(), nullptr);
}

TEST_F(SliceCommanderMouse, InZoomModeARectangleZoomsOnceAndTheModeReturns)
{
    TQGS_SliceTreeSlice* A = AddSquare(0, 0, 4);
    // The second pass chooses the zoom mode twice. Choosing it again must keep it on, not switch
    // it off.
    for (int Clicks : {1, 2}) {
        Module->SetMouseMode(0);
        for (int i = 0; i < Clicks; ++i)
            Module->SelectZoomMode();
        ASSERT_EQ(Module->GetMouseMode(), 1);
        // The previous pass changed the view, so it is reset here. Otherwise SX and SY would point
        // to other places.
        Module->CurrentView->Scale = 20.0f;
        Module->CurrentView->MoveVector = TVector3f{10.0f, 10.0f, 0.0f};
        Drag(1, 1, 11, 6);
        // 10 x 5 mm into 780 x 580 pixels.
        EXPECT_FLOAT_EQ(Module->CurrentView->Scale, 78.0f) << Clicks;
        EXPECT_EQ(GlobalSettings()->SliceViewZoomState, 3);
        EXPECT_EQ(Module->GetMouseMode(), 0) << Clicks;
        EXPECT_EQ(Module->CurrentCursor, 0);
        // The rectangle starts on A, yet in zoom mode it must not select anything.
        EXPECT_FALSE(A->Selected);
    }
}

TEST_F(SliceCommanderMouse, DraggingTheFrameHandlesMovesScalesAndRotatesTheSelection)
{
    // Box 0..8 in x and y, centre (4, 4), a corner (8, 8), the right edge's
    // middle (8, 4), the top edge's (4, 8).
    struct TCase {
        const char* What;
        float X0, Y0, X1, Y1;
        TShiftState Shift;
        int16_t Cursor;
        float Box[4];
    } const Cases[] = {
        {"move", 4, 4, 10, 6, {}, 6, {6, 2, 14, 10}},
        {"scale right", 8, 4, 12, 4, {}, -9, {0, -2, 12, 10}},
        {"scale top", 4, 8, 4, 12, {}, -7, {-2, 0, 10, 12}},
        {"scale right about the centre", 8, 4, 12, 4, ssCtrl, -3, {-4, -4, 12, 12}},
        {"scale past the opposite edge", 8, 4, -4, 4, {}, -9, {0, 2, 4, 6}},
        {"scale to zero", 8, 4, 0, 4, {}, -9, {0, 0, 8, 8}},
    };
    for (const TCase& C : Cases) {
        // Each case starts with a fresh slice at the origin, since the transform of the case
        // before has been applied to the old one.
        Root()->Clear();
        TQGS_SliceTreeSlice* S = AddSquare(0, 0, 8);
        S->Selected = true;
        Hover(C.X0, C.Y0, C.Shift);
        EXPECT_EQ(Module->CurrentCursor, C.Cursor) << C.What;
        // The handle is known before any button is pressed; the press only starts the drag with
        // it.
        EXPECT_GT(Module->GetManualTransformMode(), 0) << C.What;
        Module->MouseDown(mbLeft, C.Shift, SX(C.X0), SY(C.Y0));
        EXPECT_EQ(Module->DragMode, 1) << C.What;
        Module->MouseMove(C.Shift, SX(C.X1), SY(C.Y1));
        // Pending only: the slice itself has not moved yet.
        ExpectBox(S->GetOutbox(), 0, 0, 8, 8, C.What);
        // The release writes the pending transform into the slice. After it the mode and the
        // pending position are neutral again, so the next drag starts from zero.
        Module->MouseUp(mbLeft, C.Shift, SX(C.X1), SY(C.Y1));
        ExpectBox(S->GetOutbox(), C.Box[0], C.Box[1], C.Box[2], C.Box[3], C.What);
        EXPECT_EQ(Module->GetManualTransformMode(), 0) << C.What;
        EXPECT_FLOAT_EQ(Module->ManualPosition->Scale, 1.0f);
        EXPECT_FLOAT_EQ(Module->ManualPosition->Offset.x, 0.0f);
        EXPECT_TRUE(S->Selected) << C.What;
    }

    // From the corner (8, 8), 45 degrees around the centre, to 98 degrees:
    // the slice turns with the mouse by 53 degrees; Shift snaps to 45, Ctrl
    // to 50.
    const double R = 4 * std::sqrt(2.0), To = 98 * std::numbers::pi / 180;
    // The target keeps the corner's distance of 4 x sqrt(2) = 5.66 mm from the centre and lies at
    // 98 degrees, so the pure turn is 98 - 45 = 53 degrees.
    const float PX = static_cast<float>(4 + R * std::cos(To)), PY = static_cast<float>(4 + R * std::sin(To));
    struct TTurn {
        TShiftState Shift;
        // The free turn is allowed one degree of error, since the mouse moves in whole pixels:
        // 0.05 mm at a radius of 5.66 mm is about half a degree. Snapped angles have no such
        // error.
        double Degrees, Tolerance;
    } const Turns[] = {{{}, 53, 1}, {ssShift, 45, 1e-4}, {ssCtrl, 50, 1e-4}};
    for (const TTurn& T : Turns) {
        Root()->Clear();
        TQGS_SliceTreeSlice* S = AddSquare(0, 0, 8);
        S->Selected = true;
        Hover(8, 8);
        EXPECT_EQ(Module->CurrentCursor, 7);
        EXPECT_TRUE(Module->ManualRotate);
        Module->MouseDown(mbLeft, T.Shift, SX(8), SY(8));
        Module->MouseMove(T.Shift, SX(PX), SY(PY));
        // RotationAngle is in radians and has the opposite sign to the counter-clockwise angle
        // used here.
        EXPECT_NEAR(-Module->RotationAngle * 180 / std::numbers::pi, T.Degrees, T.Tolerance);
        Module->MouseUp(mbLeft, T.Shift, SX(PX), SY(PY));
        EXPECT_FALSE(Module->ManualRotate);
        float CX = 8, CY = 8;
        // Follows the old corner through the slice's own position. It has to sit at 45 degrees
        // plus the turn and at an unchanged distance, which proves that the turn is about the
        // centre and does not scale.
        S->Display.Position.TransformPoint(CX, CY);
        const double Turned = std::atan2(CY - 4, CX - 4) * 180 / std::numbers::pi;
        EXPECT_NEAR(Turned, 45 + T.Degrees, T.Tolerance + 1e-3) << T.Degrees;
        EXPECT_NEAR(std::hypot(CX - 4, CY - 4), R, 1e-3);
    }
}

TEST_F(SliceCommanderMouse, OutsideTheFrameNoSwitchIsOnAndZoomModeShowsNoHandles)
{
    TQGS_SliceTreeSlice* S = AddSquare(0, 0, 8);
    S->Selected = true;
    Hover(4, 4);
    EXPECT_TRUE(Module->ManualMove);
    // The point is well outside the box 0..8, so the move switch set by the hover before has to be
    // cleared again.
    Hover(15, 15);
    EXPECT_EQ(Module->GetManualTransformMode(), 0);
    EXPECT_EQ(Module->CurrentCursor, 0);
    Module->SetMouseMode(1);
    // In the selection mode this corner is the rotate handle. In zoom mode it must be ignored and
    // the zoom cursor stay.
    Hover(8, 8);
    EXPECT_EQ(Module->GetManualTransformMode(), 0);
    EXPECT_EQ(Module->CurrentCursor, 5);
}

TEST_F(SliceCommanderMouse, RightAndMiddleDragsPanAndCtrlRightDragZooms)
{
    AddSquare(0, 0, 4);
    TQGS_SliceTreeHandlerEntry* V = Module->CurrentView;
    // Pan: 100 pixels right and 40 up are 5 and 2 mm at 20 pixels per mm.
    for (auto [Button, Shift] : {std::pair{mbRight, TShiftState(ssShift)}, {mbMiddle, TShiftState()}}) {
        V->MoveVector = TVector3f{10.0f, 10.0f, 0.0f};
        Module->MouseDown(Button, Shift, 200, 300);
        Module->MouseMove(Shift, 250, 280);
        Module->MouseMove(Shift, 300, 260);
        Module->MouseUp(Button, Shift, 300, 260);
        EXPECT_FLOAT_EQ(V->MoveVector.x, 15.0f);
        EXPECT_FLOAT_EQ(V->MoveVector.y, 12.0f);
        EXPECT_FLOAT_EQ(V->Scale, 20.0f);
    }
    // Zoom: down by a third of the 600 pixels or more is the least scale.
    struct TCase {
        int32_t DY;
        float Scale;
    } const Cases[] = {{60, 14.0f}, {-60, 24.0f}, {200, 0.05f}, {400, 0.05f}};
    for (const TCase& C : Cases) {
        V->Scale = 20.0f;
        Module->MouseDown(mbRight, ssCtrl, 400, 300);
        Module->MouseMove(ssCtrl, 400, 300 + C.DY);
        Module->MouseUp(mbRight, ssCtrl, 400, 300 + C.DY);
        EXPECT_NEAR(V->Scale, C.Scale, 1e-4) << C.DY;
    }
    // Two moves multiply: 0.7 twice.
    V->Scale = 20.0f;
    Module->MouseDown(mbRight, ssCtrl, 400, 300);
    Module->MouseMove(ssCtrl, 400, 360);
    Module->MouseMove(ssCtrl, 400, 420);
    Module->MouseUp(mbRight, ssCtrl, 400, 420);
    // Each move works on the scale the last one left: 20 x 0.7 x 0.7 = 9.8. One move over all 120
    // pixels would give 20 x 0.4 = 8 instead.
    EXPECT_NEAR(V->Scale, 9.8f, 1e-4);
}

TEST_F(SliceCommanderMouse, TheWheelZoomsAboutTheCentreOrWithAltStepsLayers)
{
    AddLayers(20);
    TQGS_SliceTreeHandlerEntry* V = Module->CurrentView;
    struct TZoom {
        TShiftState Shift;
        int32_t Delta;
        // One notch of 120 changes the scale by 4 percent, with Ctrl by a tenth of that and with
        // Shift by three times as much. Ctrl wins when both are held. A delta of 4 with Ctrl is
        // too small to change anything.
        float Factor;
    } const Zooms[] = {{{}, 120, 1.04f},      {{}, -120, 0.96f},  {ssCtrl, 120, 1.004f},
                       {ssShift, 120, 1.12f}, {ssCtrl, 4, 1.0f},  {TShiftState({ssCtrl, ssShift}), 120, 1.004f}};
    for (const TZoom& Z : Zooms) {
        V->Scale = 10.0f;
        V->MoveVector = TVector3f{0.0f, 0.0f, 0.0f};
        // The mouse is reported at (0, 0), away from the centre, so the check below also shows
        // that the mouse position does not serve as the fixed point.
        EXPECT_TRUE(Module->MouseWheel(Z.Shift, Z.Delta, 0, 0));
        EXPECT_NEAR(V->Scale, 10.0f * Z.Factor, 1e-4) << Z.Delta;
        // The view centre stays where it was.
        TVector3f C;
        Module->ScreenToWorld(400, 300, C);
        // With scale 10 and no offset the centre pixel (400, 300) is the point (40, 30) before the
        // zoom, and has to be the same after it.
        EXPECT_NEAR(C.x, 40.0f, 1e-3);
        EXPECT_NEAR(C.y, 30.0f, 1e-3);
    }
    struct TStep {
        TShiftState Shift;
        // The layers are totals, each step going on from the one before: 5, 6, 5, 7, 5, 6, 6, 9.
        // Shift doubles the step, Ctrl leaves one notch at one layer and ignores a tiny delta, and
        // a delta of twenty notches moves only three layers.
        int32_t Delta, Layer;
    } const Steps[] = {{ssAlt, 120, 6},
                       {ssAlt, -120, 5},
                       {TShiftState({ssAlt, ssShift}), 120, 7},
                       {TShiftState({ssAlt, ssShift}), -120, 5},
                       {TShiftState({ssAlt, ssCtrl}), 120, 6},
                       {TShiftState({ssAlt, ssCtrl}), 4, 6},
                       {ssAlt, 2400, 9}};
    // StepLayer takes a distance, so the difference to the current index is passed to land on
    // layer 5 from wherever the module stands.
    Module->StepLayer(5 - Module->CurrentLayerIndex, true);
    ASSERT_EQ(Module->CurrentLayerIndex, 5);
    for (const TStep& S : Steps) {
        const float Scale = V->Scale;
        EXPECT_TRUE(Module->MouseWheel(S.Shift, S.Delta, 0, 0));
        EXPECT_EQ(Module->CurrentLayerIndex, S.Layer) << S.Delta;
        EXPECT_FLOAT_EQ(V->Scale, Scale);
    }
    // The view is taken away only to see the wheel reported as not handled, and is then put back
    // for the end of the test.
    TQGS_SliceTreeHandlerEntry* Keep = Module->CurrentView;
    Module->CurrentView = nullptr;
    EXPECT_FALSE(Module->MouseWheel(TShiftState(), 120, 0, 0));
    Module->CurrentView = Keep;
}
