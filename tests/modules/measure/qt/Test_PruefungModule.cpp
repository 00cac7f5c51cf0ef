// The part-testing module on the default module (no window): the wheel
// steps, the rectangle zoom, the Delete key and removing a measurement that
// carries values.

#include <gtest/gtest.h>

#include <QLineEdit>

#include "app/services/Unit_KeyboardShortcuts.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/qt/Unit_Module_Messung.h"
#include "modules/measure/qt/Unit_Module_Pruefung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Pruefung.h"
#include "tests/modules/default/qt/DefaultModuleTestBase.h"

namespace {

// Drives the part-testing module through named events and direct mouse, wheel and key calls, with
// no window behind it. The fixture places a box part, gives it a measurement with three distance
// markings, then creates a test from them by event and makes it current. The tests then act on
// that shared state and read the outcome from the viewport, the part's options and the recorded
// messages. The dialog answer and the focused control are plain variables which a test sets before
// it fires the next event.
class PruefungModule : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        // Before the default module exists, so its menus get the entries.
        RegisterMeasurementModuleFactory();
        RegisterPartTestingModuleFactory();
        TDefaultModuleTest::SetUp();
        // The module is created on Handler, so this has to follow the base SetUp.
        Pruefung = static_cast<TQuarVixModule_Pruefung*>(
            TModuleFactoryRegistrator::FindFactory("pruefung")->CreateModule(*Handler));
        Tree.ClientWidth = 200;
        Part = AddBox({0, 0, 0}, 10.0f, "box");
        Module->SetCurrentPart(Part->GetId());
        // The lambda reads Focus when the event fires, so a test can change the focused control
        // later without registering again.
        Events.RegisterEvent(std::make_unique<TModuleControlEvent>("getactivecontrol", [this] { return Focus; }),
                             "global");
        TModuleOptionMeshContainer Container;
        Messung = static_cast<TModuleOption_Messung*>(
            Part->GetModuleOptions().AddOption(TModuleOption_Messung::OptionClass(), Container));
        // The anchors lie on the top face at z = 10, L apart along x, giving distances of 2, 4 and
        // 6.
        for (float L : {2.0f, 4.0f, 6.0f}) {
            TMeshMarking* m = Messung->GetMarkingHandler().AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
                std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{0, 0, 10}, TVector3f{0, 0, 1}),
                std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{L, 0, 10}, TVector3f{0, 0, 1})));
            m->Recalculate();
        }
        // Fired after the markings exist, because the new test takes one test point from each of
        // the three.
        Events.FireNotifyEvent("pruefung_createnew", nullptr);
        // The window's tree makes the new test current when its row is
        // selected; this tree has no view, so the row's event does.
        TModuleOptionHandler& H = Part->GetModuleOptions();
        // The new option is the last in the list. If none was added, the last one is the
        // measurement, the cast gives null, and the tests stop at their ASSERT_NE.
        Test = dynamic_cast<TModuleOption_Pruefung*>(H.GetOption(H.GetOptionCount() - 1));
        if (Test)
            Events.FireIntValueEvent("pruefung_setcurrentoption", Test->GetId());
        // With a view of 200 by 200, the mouse positions used below lie inside it and (100, 100)
        // is its middle.
        Pruefung->ViewPort->SetViewport(0, 0, 200, 200);
        Pruefung->ViewPort->SetOrientation(1);
        Pruefung->ViewPort->ZoomToBox({0, 0, 0}, {10, 10, 10});
    }
    void TearDown() override
    {
        // Handler is released while the base fixture is still set up; the base TearDown comes
        // after it.
        Handler.reset();
        TDefaultModuleTest::TearDown();
    }
    int32_t TestCount() const
    {
        // The cast result adds 1 for a test and 0 for another kind of option, so the measurement
        // on the same part is not counted.
        int32_t N = 0;
        for (int32_t i = 0; i < Part->GetModuleOptions().GetOptionCount(); ++i)
            N += dynamic_cast<TModuleOption_Pruefung*>(Part->GetModuleOptions().GetOption(i)) != nullptr;
        return N;
    }

    // A member is constructed before SetUp runs, so the English texts are there before the modules
    // are.
    TEnglishTexts English;
    TQuarVixModule_Pruefung* Pruefung = nullptr;
    TQGM_MeshTreeMesh* Part = nullptr;
    TModuleOption_Messung* Messung = nullptr;
    TModuleOption_Pruefung* Test = nullptr;
    QWidget* Focus = nullptr;
};

TEST_F(PruefungModule, ANewTestIsCurrentWithAPointPerMarking)
{
    ASSERT_NE(Test, nullptr);
    EXPECT_EQ(Test->ID, 1);
    EXPECT_EQ(Test->Description, "Test 1");
    EXPECT_EQ(Test->GetPruefpunktCount(), 3);
    EXPECT_EQ(Pruefung->GetCurrentTest(), Test);
}

// Compares the module's zoom with ZoomByWheel called directly with the expected step from the same
// saved view. The division drops the fraction towards zero: 25 gives 2, and -25 gives -2, not -3.
// With both keys held Ctrl wins, since tripling first would give 75 / 10 = 7.
TEST_F(PruefungModule, CtrlDividesTheWheelStepByTenAndShiftTriplesIt)
{
    const struct {
        TShiftState Shift;
        int32_t Delta, Expected;
    } Cases[] = {{TShiftState(), 25, 25},
                 {TShiftState{ssCtrl}, 25, 2},
                 {TShiftState{ssShift}, 25, 75},
                 {TShiftState{ssCtrl, ssShift}, 25, 2},
                 {TShiftState{ssCtrl}, -25, -2}};
    for (const auto& C : Cases) {
        TViewPortStatus Start;
        Pruefung->ViewPort->SaveStatus(Start);
        ASSERT_TRUE(Pruefung->MouseWheel(C.Shift, C.Delta, 100, 100));
        const float ByModule = Pruefung->ViewPort->GetZoom();
        Pruefung->ViewPort->LoadStatus(Start);
        Pruefung->ViewPort->ZoomByWheel(C.Expected);
        EXPECT_FLOAT_EQ(ByModule, Pruefung->ViewPort->GetZoom()) << C.Delta << " -> " << C.Expected;
        // Without this, a wheel that did nothing in both calls would pass.
        EXPECT_NE(ByModule, Start.Zoom);
        Pruefung->ViewPort->LoadStatus(Start);
    }
}

TEST_F(PruefungModule, OnlyARectangleDraggedDownAndRightRecentresOnThePartAndBothEndZoomMode)
{
    ASSERT_NE(Test, nullptr);
    // The top view looks down on the box's top face at z = 10; recentring
    // moves the rotation centre there from the box's middle.
    const struct {
        int32_t FromX, FromY, ToX, ToY;
        float CentreZ;
    } Cases[] = {{60, 60, 150, 150, 10.0f}, {150, 150, 60, 60, 5.0f}};
    for (const auto& C : Cases) {
        // Puts the centre back to the box's middle, z = (0 + 10) / 2 = 5, after the previous case
        // may have moved it to 10.
        Pruefung->ViewPort->ZoomToBox({0, 0, 0}, {10, 10, 10});
        ASSERT_FLOAT_EQ(Pruefung->ViewPort->GetCenter().z, 5.0f);
        Pruefung->SetMode(cPruefungModeSelect);
        Pruefung->SetMode(cPruefungModeZoom);
        EXPECT_EQ(Cursor, cPruefungCursorZoom);
        const float Zoom = Pruefung->ViewPort->GetZoom();
        Pruefung->MouseDown(mbLeft, TShiftState(), C.FromX, C.FromY);
        Pruefung->MouseMove(TShiftState{ssLeft}, C.ToX, C.ToY);
        Pruefung->MouseUp(mbLeft, TShiftState(), C.ToX, C.ToY);
        // Both drag directions lower the zoom value; the difference between them shows in the
        // centre.
        EXPECT_LT(Pruefung->ViewPort->GetZoom(), Zoom) << C.FromX;
        EXPECT_NEAR(Pruefung->ViewPort->GetCenter().z, C.CentreZ, 1e-3f) << C.FromX;
        EXPECT_EQ(Pruefung->Mode, cPruefungModeSelect);
        EXPECT_EQ(Cursor, 0);
    }
    EXPECT_TRUE(Messages.empty());
}

TEST_F(PruefungModule, DeleteInAnEditKeepsTheTestAndInTheViewDeletesIt)
{
    ASSERT_NE(Test, nullptr);
    QLineEdit Edit;
    Focus = &Edit;
    int32_t Key = VK_DELETE;
    Pruefung->KeyDown(Key, TShiftState());
    // KeyDown takes the key by reference and leaves it unchanged when an edit has the focus. A key
    // it has handled comes back as 0.
    EXPECT_EQ(Key, VK_DELETE);
    EXPECT_EQ(TestCount(), 1);
    Focus = nullptr;
    Pruefung->KeyDown(Key, TShiftState());
    EXPECT_EQ(Key, 0);
    EXPECT_EQ(TestCount(), 0);
    EXPECT_TRUE(Messages.empty()) << "deleting a test asks nothing";
}

TEST_F(PruefungModule, RemovingAMeasurementWithValuesNeedsOk)
{
    ASSERT_NE(Test, nullptr);
    // One value on one point is enough to make the removal ask first.
    Test->AddErgebnis()->SetPruefpunktValue(Test->GetPruefpunkt(0)->ID, 1.0f);
    TPruefungMessungUUID Sender(Messung->GetUUID());
    Events.FireNotifyEvent("pruefung_setcurrentmessung", &Sender);
    ASSERT_EQ(Pruefung->GetCurrentMessung(), Messung);
    // Hidden here so that the last check can tell whether letting go of the measurement shows it
    // again.
    Messung->GetMarkingHandler().GetMarking(1)->Visible = false;

    Answer = mrCancel;
    Events.FireSimpleEvent("pruefung_removecurrentmessung");
    // Stops here if no message came, since the next line reads the first one.
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "There are already values for this measuring. They will be deleted.");
    EXPECT_EQ(Test->GetPruefpunktCount(), 3);

    // After Cancel the measurement is still current, so the same event can be fired again. All
    // three points came from it, so none remain.
    Answer = mrOK;
    Events.FireSimpleEvent("pruefung_removecurrentmessung");
    EXPECT_EQ(Test->GetPruefpunktCount(), 0);
    EXPECT_FALSE(Test->HasValuesForMessung(Messung->GetUUID()));
    // The measurement the test let go of shows all its markings.
    EXPECT_EQ(Pruefung->GetCurrentMessung(), nullptr);
    EXPECT_TRUE(Messung->GetMarkingHandler().GetMarking(1)->Visible);
}

} // namespace
