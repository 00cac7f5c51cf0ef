// The measurement module on the default module (no window): measurements
// made, named, undone and deleted; markings picked on a 10 mm box, listed
// in the module tree and guarded against losing test values; the frame's
// cut views and defaults; the settings page rows.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_KeyboardShortcuts.h"
#include "app/services/Unit_LengthUnit.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "modules/measure/qt/Frame_Module_Messung.h"
#include "modules/measure/qt/Unit_Module_Messung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Messung.h"
#include "modules/measure/qt/Unit_SettingGUIHandler_Messung.h"
#include "modules/measure/qt/form_EditMarking.h"
#include "tests/mesh/model/MeshTestUtil.h"
#include "tests/modules/default/qt/DefaultModuleTestBase.h"

namespace {

// Drives the measurement module without a window: the tests fire its events, feed pixel positions
// to its mouse handlers, work its frame's widgets and read back options, markings, tree rows and
// messages. SetUp builds the module beside the default module and makes one 10 mm box the current
// part. Much of the work goes by the current part and option, so tests select these before they
// act. NewOne makes a measurement there, and MeasureTopEdge clicks two corners to give it a
// marking. The length unit and the configuration are global, so tests that change them put them
// back.
class MessungModule : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        // Before the default module exists, so its menus get the entries.
        RegisterMeasurementModuleFactory();
        TDefaultModuleTest::SetUp();
        Messung = static_cast<TQuarVixModule_Messung*>(
            TModuleFactoryRegistrator::FindFactory("messung")->CreateModule(*Handler));
        // The tree tests aim by pixel inside this width: a double click at x = 195 removes a row,
        // a press at 170 locks the view and one at 100 does neither.
        Tree.ClientWidth = 200;
        Part = AddBox({0, 0, 0}, 10.0f, "box");
        Module->SetCurrentPart(Part->GetId());
        // The module asks this event which control has the focus. Focus is read at the time of the
        // call, so a test can name a widget as focused although no window is shown.
        Events.RegisterEvent(std::make_unique<TModuleControlEvent>("getactivecontrol", [this] { return Focus; }),
                             "global");
    }
    void TearDown() override
    {
        Handler.reset();
        TDefaultModuleTest::TearDown();
    }

    // The event creates the measurement on the current part and appends it, so the last option of
    // that part is the new one. On names the part to look in when it is not Part; the caller must
    // have made it current first. The result is null if the last option is of another kind.
    TModuleOption_Messung* NewOne(TQGM_MeshTreeMesh* On = nullptr)
    {
        Events.FireNotifyEvent("messung_createnew", nullptr);
        TModuleOptionHandler& H = (On ? On : Part)->GetModuleOptions();
        return dynamic_cast<TModuleOption_Messung*>(H.GetOption(H.GetOptionCount() - 1));
    }
    // Searches the entries of the current part, so O's part has to be current; the result is null
    // if no entry of the measurement kind is found.
    TQuarVixTreeOptionEntry_Messung* EntryOf(TModuleOption_Messung* O)
    {
        return dynamic_cast<TQuarVixTreeOptionEntry_Messung*>(Module->FindCurrentPartOptionTreeEntry(O));
    }
    // A point-point distance between two top corners of the box, picked
    // through the module's mouse handlers in a top view.
    void MeasureTopEdge(TModuleOption_Messung& O)
    {
        // The view has to be set before the points are projected, because the clicks are given in
        // pixels of this 200 by 200 window.
        Messung->ViewPort->SetViewport(0, 0, 200, 200);
        Messung->ViewPort->SetOrientation(1);
        Messung->ViewPort->ZoomToBox({0, 0, 0}, {10, 10, 10});
        O.GetMessungHandler().SetMeasureMode(mmPointPoint);
        // Corner mode snaps a click to a nearby corner. The clicks at x = 0.4 and 9.6 are 9.2 mm
        // apart, yet the marking reads 10.00 mm since it joins the corners at 0 and 10.
        O.GetMessungHandler().SetPointMode(mmCorner);
        for (TVector3f P : {TVector3f{0.4f, 0.4f, 10.0f}, TVector3f{9.6f, 0.4f, 10.0f}}) {
            const TWindowPoint W = Messung->ViewPort->ProjectToWindow(P.x, P.y, P.z);
            // A point is taken by a full click, press and release at the same pixel; the second
            // one completes the marking.
            Messung->MouseDown(mbLeft, TShiftState(), W.X, W.Y);
            Messung->MouseUp(mbLeft, TShiftState(), W.X, W.Y);
        }
    }

    TEnglishTexts English;
    TQuarVixModule_Messung* Messung = nullptr;
    TQGM_MeshTreeMesh* Part = nullptr;
    QWidget* Focus = nullptr;
};

} // namespace

TEST_F(MessungModule, IsAPartSubModuleWithItsCaptionAndCreationEntries)
{
    EXPECT_EQ(Messung->ParentModule, Module);
    EXPECT_EQ(Messung->ModuleName, "messung");
    EXPECT_EQ(TQuarVixModule_Messung::GetModuleCaption(), "Messung");
    EXPECT_NE(dynamic_cast<IBauteilSubModuleInterface*>(Messung), nullptr);
    EXPECT_NE(Module->GetMainMenuEntry("extras\\messung_createnew", false), nullptr);
    ASSERT_NE(Module->PopupMenus.GetPopupMenu("bauteil", false), nullptr);
    EXPECT_NE(Module->PopupMenus.GetPopupMenu("bauteil", false)->FindEntry("messung_createnew"), nullptr);
    EXPECT_EQ(Messung->EditMode, emMeasure);
    EXPECT_EQ(Messung->PreviousEditMode, emMeasure);
}

TEST_F(MessungModule, TheNextMeasurementTakesTheFirstFreeDefaultNumber)
{
    TModuleOption_Messung* A = NewOne();
    TModuleOption_Messung* B = NewOne();
    TModuleOption_Messung* C = NewOne();
    ASSERT_TRUE(A && B && C);
    EXPECT_EQ(A->Name, "Measuring 1");
    EXPECT_EQ(C->Name, "Measuring 3");
    // n = 1 and n = 3 left: the next is 2.
    Module->SetCurrentPartOption(B->GetId());
    Events.FireSimpleEvent("messung_deletemessung");
    // Two are left, and counting them would give 3, a name C still has; the search for the first
    // gap gives 2.
    ASSERT_EQ(Part->GetModuleOptions().GetOptionCount(), 2);
    EXPECT_EQ(NewOne()->Name, "Measuring 2");
    EXPECT_EQ(GlobalUndoManager()->GetUndoCaption(), "New measuring");
    // Undone, the creation is not redone.
    GlobalUndoManager()->Undo();
    EXPECT_FALSE(GlobalUndoManager()->CanRedo());
}

TEST_F(MessungModule, UndoingANewMeasurementDeletesItUnlessATestUsesIt)
{
    TModuleOption_Messung* O = NewOne();
    ASSERT_NE(O, nullptr);
    // Another part current: the undo still finds the measurement's part.
    TQGM_MeshTreeMesh* Other = AddBox({20, 0, 0}, 5.0f, "other");
    Module->SetCurrentPart(Other->GetId());
    GlobalUndoManager()->Undo();
    EXPECT_EQ(Part->GetModuleOptions().GetOptionCount(), 0);

    Module->SetCurrentPart(Part->GetId());
    O = NewOne();
    MeasureTopEdge(*O);
    ASSERT_EQ(O->GetMarkingHandler().Count(), 1);
    TModuleOptionMeshContainer Container;
    auto* T = static_cast<TModuleOption_Pruefung*>(
        Part->GetModuleOptions().AddOption(TModuleOption_Pruefung::OptionClass(), Container));
    T->SyncWithMarkings(O->GetUUID(), O->GetMarkingHandler());
    ASSERT_EQ(T->GetPruefpunktCount(), 1);
    // The test gets a recorded value here, so deleting the measurement would take away what that
    // value belongs to.
    T->AddErgebnis()->SetPruefpunktValue(T->GetPruefpunkt(0)->ID, 10.0f);
    Messages.clear();
    GlobalUndoManager()->Undo();
    // Both options are still there, the measurement and the test: the undo was refused and gave
    // one message instead.
    EXPECT_EQ(Part->GetModuleOptions().GetOptionCount(), 2);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "The measureing cant be deleted while it is used by a test.");
}

TEST_F(MessungModule, TwoCornerClicksMakeADistanceRowInTheTree)
{
    TModuleOption_Messung* O = NewOne();
    MeasureTopEdge(*O);
    ASSERT_EQ(O->GetMarkingHandler().Count(), 1);
    TQuarVixTreeOptionEntry_Messung* E = EntryOf(O);
    ASSERT_NE(E, nullptr);
    ASSERT_EQ(E->GetChildCount(), 1);
    auto* Row = dynamic_cast<TQuarVixTreePropertyEntry_Messung*>(E->GetChild(0));
    ASSERT_NE(Row, nullptr);
    EXPECT_EQ(Row->GetRowText(), "Distance: 10.00 mm");
    EXPECT_EQ(E->GetDisplayName(), "Measuring 1");
    // An empty name is shown as "Measurement", which differs from the default "Measuring 1", so
    // the check tells the two apart.
    O->Name.clear();
    EXPECT_EQ(E->GetDisplayName(), "Measurement");
    EXPECT_TRUE(Messages.empty());
}

TEST_F(MessungModule, TreeZonesFireTheirEvents)
{
    TModuleOption_Messung* O = NewOne();
    // The same edge is measured twice, so the two rows read alike and have to be told apart by
    // marking ID.
    MeasureTopEdge(*O);
    MeasureTopEdge(*O);
    TQuarVixTreeOptionEntry_Messung* E = EntryOf(O);
    ASSERT_NE(E, nullptr);
    ASSERT_EQ(E->GetChildCount(), 2);
    auto* First = static_cast<TQuarVixTreePropertyEntry_Messung*>(E->GetChild(0));
    auto* Second = static_cast<TQuarVixTreePropertyEntry_Messung*>(E->GetChild(1));
    const int32_t SecondID = Second->GetMarkingID();
    // A double click on the row's text opens the marking's editor; OK
    // takes its colours.
    int32_t Edited = 0;
    // The hook stands in for the modal run of the dialog. It writes the result field as Save would
    // and returns mrOK; the caller then stores the fields into the marking. Another dialog, or one
    // without a marking, is cancelled and leaves Edited at 0.
    DialogTestHooks().Form = [&](QDialog& D) {
        auto* Form = dynamic_cast<TMarkingEditForm*>(&D);
        if (!Form || !Form->Marking)
            return mrCancel;
        Edited = Form->Marking->ID;
        Form->TextColor = 0x123456;
        return mrOK;
    };
    Second->DoubleClick(50, 5);
    DialogTestHooks().Form = nullptr;
    EXPECT_EQ(Edited, SecondID);
    EXPECT_EQ(O->GetMarkingHandler().FindByID(SecondID)->TextColor, 0x123456);
    // Close zone of the first row: exactly that marking goes.
    First->DoubleClick(195, 5);
    ASSERT_EQ(O->GetMarkingHandler().Count(), 1);
    EXPECT_EQ(O->GetMarkingHandler().GetMarking(0)->ID, SecondID);
    ASSERT_EQ(E->GetChildCount(), 1);
    EXPECT_EQ(static_cast<TQuarVixTreePropertyEntry_Messung*>(E->GetChild(0))->GetMarkingID(), SecondID);

    // Lock zone: locks, then unlocks; the right button there does nothing.
    Handler->ActivateModule("messung");
    // The return value tells whether the click was used: the right button at 170 and the left one
    // at 100 give false and lock nothing.
    EXPECT_FALSE(E->MouseDown(mbRight, 170, 5));
    EXPECT_FALSE(O->HasViewPortStatus);
    EXPECT_FALSE(E->MouseDown(mbLeft, 100, 5));
    EXPECT_TRUE(E->MouseDown(mbLeft, 170, 5));
    EXPECT_TRUE(O->HasViewPortStatus);
    std::string Hint;
    // The hint names what a click would do next, so a locked view offers "Unlock view".
    E->GetHint(170, Hint);
    EXPECT_EQ(Hint, "Unlock view");
    EXPECT_TRUE(E->MouseDown(mbLeft, 170, 5));
    EXPECT_FALSE(O->HasViewPortStatus);
    E->GetHint(190, Hint);
    EXPECT_EQ(Hint, "Remove measurement");
    // Hint still holds the previous text here; away from the zones GetHint has to empty it.
    E->GetHint(100, Hint);
    EXPECT_EQ(Hint, "");
}

TEST_F(MessungModule, AMarkingWithATestValueIsNotDeleted)
{
    TModuleOption_Messung* O = NewOne();
    MeasureTopEdge(*O);
    TModuleOptionMeshContainer Container;
    auto* T = static_cast<TModuleOption_Pruefung*>(
        Part->GetModuleOptions().AddOption(TModuleOption_Pruefung::OptionClass(), Container));
    Module->SetCurrentPartOption(O->GetId());
    T->SyncWithMarkings(O->GetUUID(), O->GetMarkingHandler());
    const int32_t ID = O->GetMarkingHandler().GetMarking(0)->ID;
    // A test point without a value does not hold the marking back.
    EXPECT_FALSE(Messung->IsMarkingUsedByTest(ID));
    // From here on the point has a value, 9.9, and the marking counts as used by the test.
    T->AddErgebnis()->SetPruefpunktValue(T->GetPruefpunkt(0)->ID, 9.9f);
    Events.FireIntValueEvent("messung_deletemarking", ID);
    EXPECT_EQ(O->GetMarkingHandler().Count(), 1);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "The measure point cant be removed while it is used by a test.");
    // The Delete key takes the same guard.
    Messung->SelectedMarkingID = ID;
    int32_t Key = VK_DELETE;
    // The key counts as handled though the marking stays; the refusal shows in the second message.
    EXPECT_TRUE(Messung->KeyDown(Key, TShiftState()));
    EXPECT_EQ(O->GetMarkingHandler().Count(), 1);
    EXPECT_EQ(Messages.size(), 2u);
}

TEST_F(MessungModule, DeleteInACutEditEditsTextAndDeletesNothing)
{
    TModuleOption_Messung* O = NewOne();
    MeasureTopEdge(*O);
    Module->SetCurrentPartOption(O->GetId());
    Messung->SelectedMarkingID = O->GetMarkingHandler().GetMarking(0)->ID;
    Focus = Messung->Frame->Edit_Schnitte[0];
    int32_t Key = VK_DELETE;
    Messung->KeyDown(Key, TShiftState());
    // The key code has to come back unchanged so that the edit can still act on it; the last part
    // of this test also uses it again.
    EXPECT_EQ(Key, VK_DELETE);
    EXPECT_EQ(O->GetMarkingHandler().Count(), 1);
    // Without a marking selected the key deletes the measurement.
    Focus = nullptr;
    // Neither a focused edit nor a selected marking is left, so the whole measurement goes: 1
    // option becomes 0.
    Messung->SelectedMarkingID = 0;
    Messung->KeyDown(Key, TShiftState());
    EXPECT_EQ(Part->GetModuleOptions().GetOptionCount(), 0);
}

TEST_F(MessungModule, AnAnchorThatVanishedBeforeTheSecondClickIsReportedAndTheModuleGoesOn)
{
    TModuleOption_Messung* O = NewOne();
    MeasureTopEdge(*O);
    TMeshMarkingHandler& MH = O->GetMarkingHandler();
    TMessungHandler& H = O->GetMessungHandler();
    const int32_t ID = MH.GetMarking(0)->ID;
    // First click on the marking's anchor, then the marking goes.
    H.AddAnchorStep(ID, atPoint1, MH, {0, 0, 10});
    ASSERT_EQ(H.GetStepCount(), 1);
    // Deleting straight on the handler leaves the pending step in place, now with an ID that leads
    // to no marking. The next click tries to complete the pair and so runs into it.
    MH.DeleteMarking(0);
    const TWindowPoint W = Messung->ViewPort->ProjectToWindow(9.6f, 9.6f, 10.0f);
    Messung->MouseDown(mbLeft, TShiftState(), W.X, W.Y);
    Messung->MouseUp(mbLeft, TShiftState(), W.X, W.Y);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "Invalid Measure Point");
    // The step is dropped along with the failed click and no drag is left open; otherwise the next
    // two clicks would meet the stale point.
    EXPECT_EQ(H.GetStepCount(), 0);
    EXPECT_FALSE(Messung->MeasureDragging);
    MeasureTopEdge(*O);
    EXPECT_EQ(MH.Count(), 1);
}

TEST_F(MessungModule, LockedViewsComeBackAndUnlockedOnesFallBack)
{
    TModuleOption_Messung* A = NewOne();
    TModuleOption_Messung* B = NewOne();
    Handler->ActivateModule("messung");
    Events.FireIntValueEvent("messung_setcurrentoption", A->GetId());
    Messung->ViewPort->SetViewport(0, 0, 200, 200);
    Messung->ViewPort->SetOrientation(1);
    // The zooms 123 and 50 mark whose camera is in use: A is locked at 123, and 50 is set while B
    // is current.
    Messung->ViewPort->SetZoom(123.0f);
    Events.FireSimpleEvent("messung_lockview");
    EXPECT_TRUE(A->HasViewPortStatus);
    Events.FireIntValueEvent("messung_setcurrentoption", B->GetId());
    Messung->ViewPort->SetZoom(50.0f);
    Events.FireIntValueEvent("messung_setcurrentoption", A->GetId());
    EXPECT_FLOAT_EQ(Messung->ViewPort->GetZoom(), 123.0f);
    // Unlocked, B takes the part's camera the module left last.
    Events.FireIntValueEvent("messung_setcurrentoption", B->GetId());
    // Leaving A made its 123 the part's camera, so the 50 set earlier under B does not return.
    EXPECT_FLOAT_EQ(Messung->ViewPort->GetZoom(), 123.0f);
    // Without a camera of the part either: the iso view of the parts.
    ASSERT_EQ(Messung->GetCurrentOption(), B);
    Part->GetModuleOptions().GetViewPortStatus() = TViewPortStatus();
    // Turned away from the iso view first, so the 7 below can come only from LoadOptionCamera.
    Messung->ViewPort->SetOrientation(1);
    Messung->LoadOptionCamera();
    EXPECT_EQ(static_cast<int32_t>(Messung->ViewPort->GetOrientation()), 7);
}

TEST_F(MessungModule, ZoomRectanglesWheelAndCursors)
{
    TModuleOption_Messung* O = NewOne();
    ASSERT_NE(O, nullptr);
    Messung->ViewPort->SetViewport(0, 0, 200, 200);
    Messung->ViewPort->ZoomToBox({0, 0, 0}, {10, 10, 10});
    Messung->SetEditMode(emZoom);
    EXPECT_EQ(Cursor, 5);
    Messung->SetEditMode(emCenterViewOnPoint);
    EXPECT_EQ(Cursor, -3);
    // Entering the zoom from emCenterViewOnPoint makes that the mode to return to when the zoom
    // ends.
    Messung->SetEditMode(emZoom);
    const TVector3f Centre = Messung->ViewPort->GetCenter();
    // Five pixels: no recentring, and the mode goes back.
    Messung->MouseDown(mbLeft, TShiftState(), 10, 10);
    Messung->MouseMove(TShiftState(), 15, 15);
    Messung->MouseUp(mbLeft, TShiftState(), 15, 15);
    EXPECT_EQ(Messung->EditMode, emCenterViewOnPoint);
    EXPECT_FLOAT_EQ(Messung->ViewPort->GetCenter().x, Centre.x);
    EXPECT_FLOAT_EQ(Messung->ViewPort->GetCenter().y, Centre.y);
    // Over a label the cursor shows it can be dragged.
    Messung->SetEditMode(emMeasure);
    MeasureTopEdge(*O);
    TVector3f Label{}, Leader{};
    bool HasLeader = false;
    std::string Text;
    O->GetMarkingHandler().GetMarking(0)->GetLabelInfo(Label, Leader, HasLeader, Text);
    const TWindowPoint L = Messung->ViewPort->ProjectToWindow(Label.x, Label.y, Label.z);
    Messung->MouseMove(TShiftState(), L.X, L.Y);
    EXPECT_EQ(Cursor, 6);
    Messung->MouseMove(TShiftState(), 199, 199);
    EXPECT_EQ(Cursor, 0);
    // The wheel: Ctrl a tenth, Shift three times a step.
    for (const auto& [Shift, Steps] : {std::pair<TShiftState, int>{TShiftState({ssCtrl}), 12},
                                       std::pair<TShiftState, int>{TShiftState({ssShift}), 360},
                                       std::pair<TShiftState, int>{TShiftState(), 120}}) {
        // The copy takes the wheel turn already scaled, 120 * 0.1 = 12 or 120 * 3 = 360, while the
        // module gets the plain 120 and the keys; both must end at the same zoom. It is copied
        // anew in each pass because the zoom has moved on.
        TViewPort Ref = *Messung->ViewPort;
        Ref.ZoomByWheel(Steps);
        Messung->MouseWheel(Shift, 120, 100, 100);
        EXPECT_FLOAT_EQ(Messung->ViewPort->GetZoom(), Ref.GetZoom()) << Steps;
    }
}

TEST_F(MessungModule, ADoubleClickOnALabelEditsItsMarkingAndADragMovesIt)
{
    TModuleOption_Messung* O = NewOne();
    MeasureTopEdge(*O);
    TMeshMarking* M = O->GetMarkingHandler().GetMarking(0);
    TVector3f Label{}, Leader{};
    bool HasLeader = false;
    std::string Text;
    M->GetLabelInfo(Label, Leader, HasLeader, Text);
    const TWindowPoint L = Messung->ViewPort->ProjectToWindow(Label.x, Label.y, Label.z);
    // Dragging the label away from the edge moves it by the mouse movement.
    Messung->MouseDown(mbLeft, TShiftState(), L.X, L.Y);
    EXPECT_TRUE(Messung->LabelDragging);
    // Window y grows downwards, so 20 pixels less moves the label up, to a larger y in the top
    // view.
    Messung->MouseMove(TShiftState(), L.X, L.Y - 20);
    Messung->MouseUp(mbLeft, TShiftState(), L.X, L.Y - 20);
    // The next drawing recomputes the marking.
    O->GetMarkingHandler().RecalculateAll();
    TVector3f Moved{};
    M->GetLabelInfo(Moved, Leader, HasLeader, Text);
    EXPECT_GT(Moved.y, Label.y + 0.5f);
    EXPECT_EQ(O->GetMarkingHandler().Count(), 1);
    int32_t Edited = 0;
    DialogTestHooks().Form = [&](QDialog& D) {
        auto* Form = dynamic_cast<TMarkingEditForm*>(&D);
        // Edited stays 0 if no dialog opens and becomes -1 for a wrong one, so the ID check fails
        // in both cases.
        Edited = Form && Form->Marking ? Form->Marking->ID : -1;
        return mrCancel;
    };
    const TWindowPoint P = Messung->ViewPort->ProjectToWindow(Moved.x, Moved.y, Moved.z);
    // A double click arrives as a press and release followed by the double click itself, so the
    // test sends the same sequence. The label has moved, hence the new position.
    Messung->MouseDown(mbLeft, TShiftState(), P.X, P.Y);
    Messung->MouseUp(mbLeft, TShiftState(), P.X, P.Y);
    Messung->DoubleClick(P.X, P.Y);
    DialogTestHooks().Form = nullptr;
    EXPECT_EQ(Edited, M->ID);
    EXPECT_EQ(Messung->SelectedMarkingID, M->ID);
    // The press after the double click belongs to it.
    EXPECT_TRUE(Messung->IgnoreNextMouseDown);
}

TEST_F(MessungModule, ARightClickThatMovedOpensNoPopup)
{
    TModuleOption_Messung* O = NewOne();
    ASSERT_NE(O, nullptr);
    std::vector<std::string> Opened;
    Handler->OnShowPopup = [&](TModuleMenuTree* P, int32_t, int32_t) { Opened.push_back(P ? "popup" : ""); };
    Messung->ViewPort->SetViewport(0, 0, 200, 200);
    Messung->ViewPort->SetOrientation(1);
    Messung->ViewPort->ZoomToBox({0, 0, 0}, {10, 10, 10});
    Messung->MouseDown(mbRight, TShiftState(), 100, 100);
    Messung->MouseUp(mbRight, TShiftState(), 105, 100);
    EXPECT_TRUE(Opened.empty());
    Messung->MouseDown(mbRight, TShiftState(), 100, 100);
    // The limit holds for each axis on its own: 5 pixels in x suppress the popup, while 4 in x and
    // 4 in y, about 5.7 pixels in a straight line, still open it.
    Messung->MouseUp(mbRight, TShiftState(), 104, 104);
    EXPECT_EQ(Opened.size(), 1u);
}

TEST_F(MessungModule, SettingCutsThroughThePopupAndTheFrame)
{
    SetLengthUnit(1);
    TModuleOption_Messung* O = NewOne();
    Module->SetCurrentPartOption(O->GetId());
    TMessungFrame* F = Messung->Frame;
    ASSERT_NE(F, nullptr);
    Messung->ViewPort->SetViewport(0, 0, 200, 200);
    Messung->ViewPort->SetOrientation(1);
    Messung->ViewPort->ZoomToBox({0, 0, 0}, {10, 10, 10});
    // "Set cut in X", then a click on the part at x = 2.5.
    F->MenuItem_SetCutClick(1);
    EXPECT_EQ(Messung->EditMode, emMoveXCut);
    const TWindowPoint W = Messung->ViewPort->ProjectToWindow(2.5f, 5.0f, 10.0f);
    Messung->MouseDown(mbLeft, TShiftState(), W.X, W.Y);
    Messung->MouseUp(mbLeft, TShiftState(), W.X, W.Y);
    const TQGM_CullingAxis& X = O->GetMessungHandler().Culling.X;
    EXPECT_TRUE(X.ShowSlices);
    // The click falls on a whole pixel, so the cut lands near 2.5 and not exactly on it; the texts
    // expected below are therefore built from X.Value.
    EXPECT_NEAR(X.Value, 2.5f, 0.1f);
    EXPECT_EQ(Messung->EditMode, emMeasure);
    EXPECT_EQ(F->Edit_Schnitte[0]->text().toStdString(), Format("%.2f", X.Value));
    // The bar covers the part's 10 mm in 1000 steps: a cut at 2.5 puts it at 250.
    EXPECT_EQ(F->ScrollBar_Schnitte[0]->value(), PascalRound(X.Value / 10.0f * 1000.0));

    // The thirds of the icon: lower half, slices, upper half.
    struct {
        int32_t X;
        bool Lower, Slices, Upper;
        const char* Icon;
    } const Cases[] = {{3, false, true, true, "schnitte_r_s"},
                       {10, false, false, true, "schnitte_r"},
                       {20, false, false, false, ""},
                       {6, true, false, false, "schnitte_l"}};
    // A click on a third flips its part of the state, and the cases build on each other. All three
    // start on: 3 turns the lower half off, 10 the slices, 20 the upper half, and 6 turns the
    // lower half on again. Reordering the cases would break them.
    for (const auto& C : Cases) {
        F->PaintBox_Schnitte_MouseDown(0, Qt::LeftButton, C.X);
        EXPECT_EQ(X.LowerHalf, C.Lower) << C.X;
        EXPECT_EQ(X.ShowSlices, C.Slices) << C.X;
        EXPECT_EQ(X.UpperHalf, C.Upper) << C.X;
        EXPECT_EQ(F->CutIconName(0), C.Icon) << C.X;
    }

    // Typing: letters are refused, a comma is a decimal point.
    EXPECT_FALSE(TMessungFrame::Edit_Schnitte_KeyPress('a'));
    EXPECT_TRUE(TMessungFrame::Edit_Schnitte_KeyPress(','));
    EXPECT_TRUE(TMessungFrame::Edit_Schnitte_KeyPress(8));
    QKeyEvent Letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    F->Edit_Schnitte[1]->setText("1");
    // Sent as a real key event to show that the edit applies the same filter: "1" must not become
    // "1a".
    QCoreApplication::sendEvent(F->Edit_Schnitte[1], &Letter);
    EXPECT_EQ(F->Edit_Schnitte[1]->text().toStdString(), "1");
    // Setting the text acts like typing: it stores the value, switches the slices on and moves the
    // bar to 2.5 / 10 * 1000 = 250.
    F->Edit_Schnitte[1]->setText("2,5");
    EXPECT_FLOAT_EQ(O->GetMessungHandler().Culling.Y.Value, 2.5f);
    EXPECT_TRUE(O->GetMessungHandler().Culling.Y.ShowSlices);
    EXPECT_EQ(F->ScrollBar_Schnitte[1]->value(), 250);
    // A scroll bar at 1000 puts the cut at the box's maximum, shown in the
    // length unit.
    F->ScrollBar_Schnitte[2]->setValue(1000);
    EXPECT_EQ(F->Edit_Schnitte[2]->text().toStdString(), "10.00");
    EXPECT_FLOAT_EQ(O->GetMessungHandler().Culling.Z.Value, 10.0f);
    SetLengthUnit(2);
    F->ScrollBar_Schnitte[2]->setValue(500);
    EXPECT_EQ(F->Edit_Schnitte[2]->text().toStdString(), "0.20");
    // The value is taken from the rounded text: 500 is 5 mm, 5 / 25.4 = 0.197 is shown as "0.20",
    // and 0.20 * 25.4 gives 5.08.
    EXPECT_NEAR(O->GetMessungHandler().Culling.Z.Value, 5.08f, 1e-4f);
    F->UpdateCuts();
    EXPECT_EQ(F->Edit_Schnitte[0]->text().toStdString(), Format("%.2f", X.Value / 25.4f));
    SetLengthUnit(1);
}

TEST_F(MessungModule, AFlatPartTakesAHundredthAsItsSize)
{
    // A unit square in the plane z = 0.
    std::unique_ptr<TQGM_VirtualMesh> Square = meshtest::Grid(1);
    TQGM_MeshTreeMesh* Flat = Scene()->GetRoot()->AddMesh(GlobalMeshManager->AddMesh(std::move(Square), nullptr, true),
                                                          "flat", 0x808080, true, nullptr, nullptr);
    Module->SetCurrentPart(Flat->GetId());
    TModuleOption_Messung* O = NewOne(Flat);
    ASSERT_NE(O, nullptr);
    Module->SetCurrentPartOption(O->GetId());
    TOutbox B{};
    O->GetMeshContainer().GetOutbox(B);
    ASSERT_FLOAT_EQ(B.Max[2] - B.Min[2], 0.0f);
    O->GetMessungHandler().Culling.Z.ShowSlices = true;
    // The part has no height to divide by, so 0.01 stands in for it: 0.005 / 0.01 * 1000 = 500.
    O->GetMessungHandler().Culling.Z.Value = 0.005f;
    Messung->Frame->UpdateCuts();
    EXPECT_EQ(Messung->Frame->ScrollBar_Schnitte[2]->value(), 500);
    // Typing a value leaves that bar where it is.
    Messung->Frame->Edit_Schnitte[2]->setText("3");
    EXPECT_EQ(Messung->Frame->ScrollBar_Schnitte[2]->value(), 500);
}

TEST_F(MessungModule, RightClickOnAToolOffersItAsTheDefault)
{
    TModuleOption_Messung* O = NewOne();
    Module->SetCurrentPartOption(O->GetId());
    TMessungFrame* F = Messung->Frame;
    F->SpeedButton_MeasureClick(F->Button_KindDistance);
    QToolButton* LineLine = F->FindButtonByValue(2, mmEdgeEdge);
    ASSERT_NE(LineLine, nullptr);
    // The right press first selects the tool as a left click would, so the menu entry then stores
    // the mode of this tool.
    F->SpeedButton_MeasureToolMouseDown(LineLine);
    EXPECT_TRUE(LineLine->isChecked());
    EXPECT_EQ(O->GetMessungHandler().MeasureMode, mmEdgeEdge);
    EXPECT_EQ(F->Menu_UseThisToolAsDefault->text().toStdString(), "Use this tool as default");
    F->Menu_UseThisToolAsDefault->trigger();
    EXPECT_EQ(GlobalConfigHandler()->GetIntegerSetting("measuring", "defaultmeasuremode"), 8);
    // The note kind shows the memo and hides the mode bars.
    F->SpeedButton_MeasureClick(F->Button_KindNote);
    EXPECT_EQ(O->GetMessungHandler().MeasureMode, mmAnnotation);
    // isVisibleTo asks whether the memo would show if the frame did; isVisible would be false
    // here, as no window is open.
    EXPECT_TRUE(F->Memo_Hinweis->isVisibleTo(F));
    EXPECT_FALSE(F->ToolBar_MeasureDistance->isVisibleTo(F));
    F->Memo_Hinweis->setPlainText("note");
    // Reading the memo also empties it, so a second call would return nothing of this note.
    EXPECT_EQ(F->GetMarkingMemoText(), "note");
    EXPECT_TRUE(F->Memo_Hinweis->toPlainText().isEmpty());
    GlobalConfigHandler()->SetIntegerSetting("measuring", "defaultmeasuremode", 0, false);
}

TEST_F(MessungModule, TheSettingsRowsStoreTheModeValues)
{
    // The module's factory brings the page to the settings dialog.
    TGUISettingHandler Settings;
    TModuleFactoryRegistrator::FindFactory("messung")->AddSettingsPages(&Settings);
    ASSERT_EQ(Settings.ModuleCount(), 1);
    EXPECT_NE(dynamic_cast<TGUISettingHandlerModule_Messung*>(Settings.GetModule(0)), nullptr);
    TGUISettingHandlerModule_Messung Page;
    EXPECT_EQ(Page.GetCaption(), "Measuring");
    EXPECT_EQ(Page.GetSortOrder(), 600);
    ASSERT_EQ(Page.SettingCount(), 3);
    EXPECT_NE(dynamic_cast<TGUISettingHandlerColorGroupSetting*>(Page.GetSetting(0)), nullptr);
    auto* Mode = dynamic_cast<TGUISettingHandlerSetting_DefaultMeasureMode*>(Page.GetSetting(1));
    auto* Point = dynamic_cast<TGUISettingHandlerSetting_DefaultPointMeasureMode*>(Page.GetSetting(2));
    ASSERT_TRUE(Mode && Point);
    std::vector<std::string> Items;
    int32_t Index = -1;
    TDropDownLiveChange Live;
    Mode->InitDropDownEdit(Items, Index, Live);
    ASSERT_EQ(Items.size(), 12u);
    // The list leaves out mode 9, so index and stored mode part from there: index 8 stores 8,
    // index 9 stores 10 and index 11 stores 15. The indexes 12 and -1 are outside the list of 12
    // entries, and 0 is stored after them.
    struct {
        int32_t Choice;
        int32_t Stored;
    } const Cases[] = {{9, 10}, {11, 15}, {8, 8}, {0, 0}, {12, 0}, {-1, 0}};
    for (const auto& C : Cases) {
        Mode->DropDownEditResult(C.Choice);
        Mode->ApplySettings();
        EXPECT_EQ(GlobalConfigHandler()->GetIntegerSetting("measuring", "defaultmeasuremode"), C.Stored) << C.Choice;
    }
    EXPECT_EQ(Items[9], "4 points on sphere");
    EXPECT_EQ(Items[11], "Note");
    // A value without an entry is shown with the text of mode 0. Value is set directly and not
    // applied, so the configuration keeps the 0 of the last case.
    Mode->Value = 9; // mmFaceEdge: no choice
    EXPECT_EQ(Mode->GetValueText(), "Distance point-point");
    Mode->Value = 15;
    EXPECT_EQ(Mode->GetValueText(), "Note");
    Point->DropDownEditResult(2);
    Point->ApplySettings();
    EXPECT_EQ(GlobalConfigHandler()->GetIntegerSetting("measuring", "defaultpointmode"), 2);
    EXPECT_EQ(Point->GetValueText(), "corner point");
    Point->Value = 7;
    EXPECT_EQ(Point->GetValueText(), "point on surface");
    GlobalConfigHandler()->SetIntegerSetting("measuring", "defaultpointmode", 0, false);
}

TEST_F(MessungModule, AMeasurementSurvivesThePartsXML)
{
    TModuleOption_Messung* O = NewOne();
    MeasureTopEdge(*O);
    O->GetMessungHandler().Culling.X.ShowSlices = true;
    O->GetMessungHandler().Culling.X.Value = 4.0f;
    Handler->ActivateModule("messung");
    Module->SetCurrentPartOption(O->GetId());
    Messung->ViewPort->SetZoom(77.0f);
    // Locking takes the camera as it is now, so the zoom has to be set first.
    Events.FireSimpleEvent("messung_lockview");
    TXMLNode Node("part");
    Part->SaveToXML(Node, nullptr);

    // The part comes back from its XML in place of the first one.
    TQGM_MeshTreeMesh* Loaded = Scene()->GetRoot()->AddMesh(Part->Entry, "again", 0x808080, true, nullptr, nullptr);
    Loaded->LoadFromXML(Node, nullptr);
    // The measurement module is left before its part goes, so it is not the active one while the
    // part is removed.
    Handler->ActivateModule("default");
    Scene()->GetRoot()->RemoveMesh(Part);
    Part = Loaded;
    // A loaded project rebuilds the tree.
    Module->RefreshMeshTree();
    Module->SetCurrentPart(Loaded->GetId());
    ASSERT_EQ(Loaded->GetModuleOptions().GetOptionCount(), 1);
    auto* L = dynamic_cast<TModuleOption_Messung*>(Loaded->GetModuleOptions().GetOption(0));
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(L->Name, "Measuring 1");
    // Moved away from 77, so that the final check shows the camera came back with the loaded
    // measurement.
    Messung->ViewPort->SetZoom(20.0f);
    Handler->ActivateModule("messung");
    Events.FireIntValueEvent("messung_setcurrentoption", L->GetId());
    ASSERT_EQ(Messung->GetCurrentOption(), L);
    // The markings with their rows, the cut view in the frame, the camera.
    ASSERT_EQ(L->GetMarkingHandler().Count(), 1);
    TQuarVixTreeOptionEntry_Messung* E = EntryOf(L);
    ASSERT_NE(E, nullptr);
    E->Rebuild();
    ASSERT_EQ(E->GetChildCount(), 1);
    EXPECT_EQ(static_cast<TQuarVixTreePropertyEntry_Messung*>(E->GetChild(0))->GetRowText(), "Distance: 10.00 mm");
    EXPECT_TRUE(L->GetMessungHandler().Culling.X.ShowSlices);
    Events.FireSimpleEvent("messung_showmessung");
    EXPECT_EQ(Messung->Frame->Edit_Schnitte[0]->text().toStdString(), "4.00");
    EXPECT_TRUE(L->HasViewPortStatus);
    EXPECT_FLOAT_EQ(Messung->ViewPort->GetZoom(), 77.0f);
}
