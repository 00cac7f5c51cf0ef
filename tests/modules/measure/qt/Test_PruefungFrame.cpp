// The part-testing frame on the module (no window): which panel each tree
// event shows, lengths in inches, what typed text stores, the entry edit
// that a fill never writes back, Apply all or nothing, the choice list, the
// kind of a used value, the lock, walking through a test, and a locked
// result read back from the project's XML.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstring>

#include "app/services/Unit_LengthUnit.h"
#include "foundation/math/Unit_XmlNode.h"
#include "foundation/containers/qt/Unit_WidgetHelpers.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/qt/Frame_Module_Pruefung.h"
#include "modules/measure/qt/Unit_Module_Messung.h"
#include "modules/measure/qt/Unit_Module_Pruefung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Pruefung.h"
#include "modules/system/qt/Unit_ControlSender.h"
#include "tests/modules/default/qt/DefaultModuleTestBase.h"

namespace {

// Gives the float's four bytes as an integer, so that two values compare equal only when the bits
// match. A plain float comparison would accept 0.0 for -0.0. The memcpy reads the bytes without
// breaking the aliasing rules, as a pointer cast would.
uint32_t Bits(float V)
{
    uint32_t B;
    std::memcpy(&B, &V, 4);
    return B;
}

// The Base role is the background that a line edit paints behind its text, so a change of the
// edit's colour can be read from the palette without painting anything.
QColor Base(const QWidget* W) { return W->palette().color(QPalette::Base); }

// Fixture with one box part that carries a measurement of three distances (2, 4 and 6) and a test
// created from it. The tests mostly drive the module by named events, as the tree would. These act
// on what is current (part, test, point, result), so a selecting event has to come before the
// event that shows a panel.
class PruefungFrame : public TDefaultModuleTest {
protected:
    void SetUp() override
    {
        // Both factories must be registered before FindFactory is asked for "pruefung" further
        // down.
        RegisterMeasurementModuleFactory();
        RegisterPartTestingModuleFactory();
        TDefaultModuleTest::SetUp();
        Pruefung = static_cast<TQuarVixModule_Pruefung*>(
            TModuleFactoryRegistrator::FindFactory("pruefung")->CreateModule(*Handler));
        Frame = Pruefung->Frame;
        Tree.ClientWidth = 200;
        Part = AddBox({0, 0, 0}, 10.0f, "box");
        // The events that follow name no part. The module works on the current one, so it is set
        // before the test is created.
        Module->SetCurrentPart(Part->GetId());
        // Stands in for the window that would move the keyboard focus. Each request adds one entry
        // to Focused, or a null when the sender is not a TControlSender, so tests can check both
        // the number of requests and the last target.
        Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("setactivecontrol",
                                                                  [this](TObject* S) {
                                                                      auto* C = dynamic_cast<TControlSender*>(S);
                                                                      Focused.push_back(C ? C->Control : nullptr);
                                                                  }),
                             "global");
        TModuleOptionMeshContainer Container;
        Messung = static_cast<TModuleOption_Messung*>(
            Part->GetModuleOptions().AddOption(TModuleOption_Messung::OptionClass(), Container));
        // Both anchors lie at y = 0 and z = 10 and differ only in x, so each marking's distance
        // equals L. Recalculate runs once the marking is in its handler and before the test is
        // created from the measurement.
        for (float L : {2.0f, 4.0f, 6.0f}) {
            TMeshMarking* m =
                Messung->GetMarkingHandler().AddMarking(std::make_unique<TMeshMarking_Distance_PointPoint>(
                    std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{0, 0, 10}, TVector3f{0, 0, 1}),
                    std::make_unique<TMeshMarking_MeshObjectAnchor>(TUUID(), TVector3f{L, 0, 10}, TVector3f{0, 0, 1})));
            m->Recalculate();
        }
        // Comes after the markings are in place, because the test gets its points from them: the
        // tests below use points 0 to 2, and each of these leads back to its marking by MarkingID.
        Events.FireNotifyEvent("pruefung_createnew", nullptr);
        TModuleOptionHandler& H = Part->GetModuleOptions();
        // The new test is expected as the last option of the part. The cast gives null if the last
        // option is of another type, which is why every test starts by asserting Test.
        Test = dynamic_cast<TModuleOption_Pruefung*>(H.GetOption(H.GetOptionCount() - 1));
        // Creating the test is not relied on to make it current; the event does that by id. The
        // check keeps SetUp from crashing when no test was made, so that the assertion in the test
        // body reports it.
        if (Test)
            Events.FireIntValueEvent("pruefung_setcurrentoption", Test->GetId());
    }
    void TearDown() override
    {
        // The length unit is global state that some tests switch to inches. Without this reset the
        // next test would start in inches and its expected texts would be wrong.
        SetLengthUnit(1);
        Handler.reset();
        TDefaultModuleTest::TearDown();
    }
    // Takes an index from 0 to 2 and does not check it. The point belongs to whatever Test refers
    // to at the moment, which one test changes after loading.
    TPruefpunkt* Point(int32_t I) const { return Test->GetPruefpunkt(I); }
    // The point made current as its row in the tree makes it.
    void SelectPoint(int32_t I) { Events.FireIntValueEvent("pruefung_selectpruefpunkt", Point(I)->ID); }
    // Adds a result and makes it current, as the entry and result panels need. Tests that only
    // need a result to exist call AddErgebnis on the test directly.
    TPruefErgebnis* NewResult()
    {
        TPruefErgebnis* R = Test->AddErgebnis();
        Events.FireIntValueEvent("pruefung_selectcurrentpruefergebnis", R->ID);
        return R;
    }
    // Creates the value by the same event as the user interface and finds it through the id the
    // module then holds as current. Returns null if that id leads nowhere, so callers assert it.
    TKennwert* NewKennwert(TKennwertArt Art)
    {
        Events.FireNotifyEvent("pruefung_addkennwert", nullptr);
        TKennwert* K = Test->FindKennwert(Pruefung->CurrentKennwertID);
        if (K) {
            K->Art = Art;
            K->Selected = true;
        }
        // Art and Selected were written straight into the object, so the numbers have to be
        // brought up to date by hand. This also picks up a point that a test unchecked beforehand.
        Test->Renumber();
        return K;
    }
    // Types as a user would, key by key, so the edit's key filter applies and every partial text
    // is handled on the way: "3,25" passes through "3", "3," and "3,2". The clear is a text change
    // of its own, so an existing value first sees an empty text. Calling setText instead bypasses
    // the key filter.
    static void Type(QLineEdit* E, const QString& S)
    {
        E->clear();
        QTest::keyClicks(E, S);
    }

    TEnglishTexts English;
    TQuarVixModule_Pruefung* Pruefung = nullptr;
    TQuarVixPruefungFrame* Frame = nullptr;
    TQGM_MeshTreeMesh* Part = nullptr;
    TModuleOption_Messung* Messung = nullptr;
    TModuleOption_Pruefung* Test = nullptr;
    std::vector<QWidget*> Focused;
};

TEST_F(PruefungFrame, ShowframeFindsTheFrameAndEachTreeEventShowsItsPanelAlone)
{
    ASSERT_NE(Frame, nullptr);
    ASSERT_NE(Test, nullptr);
    EXPECT_EQ(Handler->FrameHandler.FindFrame("pruefung"), static_cast<IModuleFrameInterface*>(Frame));
    EXPECT_EQ(Frame->PanelList.size(), 7u);
    // Has to name every panel in PanelList, hence the check for seven above. A new panel needs a
    // row here as well. The base panel is last so that it is the one showing when its button is
    // clicked after the loop.
    const std::pair<const char*, QWidget*> Cases[] = {{"pruefung_showdefinitiontab", Frame->Panel_Definition},
                                                      {"pruefung_showpruefpunkttab", Frame->Panel_TestPoint},
                                                      {"pruefung_showkennwertetab", Frame->Panel_TestValues},
                                                      {"pruefung_showkennwerttab", Frame->Panel_TestValue},
                                                      {"pruefung_showpruefentab", Frame->Panel_Test},
                                                      {"pruefung_showpruefergebnistab", Frame->Panel_TestResult},
                                                      {"pruefung_showbasetab", Frame->Panel_Base}};
    for (const auto& [Event, Panel] : Cases) {
        Events.FireSimpleEvent(Event);
        // The frame itself is never shown, so isVisible would be false for every panel.
        // isVisibleTo tells whether the panel would appear if the frame did.
        for (QWidget* P : Frame->PanelList)
            EXPECT_EQ(P->isVisibleTo(Frame), P == Panel) << Event;
    }
    // The base panel's button makes a result.
    QTest::mouseClick(Frame->Button_NewTestResult, Qt::LeftButton);
    ASSERT_EQ(Test->GetErgebnisCount(), 1);
    // No refresh is requested between the click and this lookup, so the entry can only be there if
    // making the result updated the tree. Result entries are found by the result's ID, not by
    // position.
    TQuarVixTreeOptionEntry_Pruefung* Entry = Pruefung->GetTestTreeEntry();
    ASSERT_NE(Entry, nullptr);
    auto* ResultEntry = Entry->FindChild<TQuarVixTreeEntry_Pruefergebnis>(Test->GetErgebnis(0)->ID);
    ASSERT_NE(ResultEntry, nullptr) << "the test's entry shows the new result at once";
    EXPECT_TRUE(Messages.empty());
}

TEST_F(PruefungFrame, WithInchUnitsLengthsShowAndStoreInInches)
{
    ASSERT_NE(Test, nullptr);
    // The frame was built in SetUp before the unit changed, so its texts are applied again
    // afterwards.
    SetLengthUnit(2);
    Frame->ApplyTexts();
    Point(0)->Basiswert = 25.4f;
    // Basiswert was written directly, so the nominal value must be derived again before the panel
    // shows it. With no offset and a scale of 100 percent it equals the base value, and 25.4 shows
    // as 1.00 in both edits.
    Point(0)->Recalculate(Test->Offset, Test->Scale, Test->Distance, Test->Angle, Test->Relative);
    SelectPoint(0);
    Events.FireSimpleEvent("pruefung_showpruefpunkttab");
    EXPECT_EQ(Frame->Edit_TestPoint_Value->text(), "1.00");
    EXPECT_EQ(Frame->Edit_TestPoint_ReferenceValue->text(), "1.00");
    // Typing 2 stores 2 * 25.4 = 50.8, and the nominal value and its edit follow without the panel
    // being shown again.
    Type(Frame->Edit_TestPoint_Value, "2");
    EXPECT_FLOAT_EQ(Point(0)->Basiswert, 50.8f);
    EXPECT_FLOAT_EQ(Point(0)->Sollwert, 50.8f);
    EXPECT_EQ(Frame->Edit_TestPoint_ReferenceValue->text(), "2.00");

    // The measured value goes the same way.
    TPruefErgebnis* R = NewResult();
    R->SetPruefpunktValue(Point(0)->ID, 25.4f);
    Events.FireSimpleEvent("pruefung_showpruefentab");
    EXPECT_EQ(Frame->Edit_Test_Value_Value->text(), "1.00");
    Type(Frame->Edit_Test_Value_Value, "2");
    float V = 0;
    // The return value tells whether the result holds a value for the point; V is meaningful only
    // when it is true.
    ASSERT_TRUE(R->GetPruefpunktValue(Point(0)->ID, V));
    EXPECT_FLOAT_EQ(V, 50.8f);

    // Apply converts the offset and the length tolerance alike.
    Events.FireSimpleEvent("pruefung_showdefinitiontab");
    Frame->Edit_DefaultTolerances_Length->setText("0.004");
    QTest::mouseClick(Frame->Button_Apply, Qt::LeftButton);
    // 0.004 inch * 25.4 = 0.1016. The offset edit was left alone, and zero stays exactly zero
    // through the conversion.
    EXPECT_NEAR(Test->Distance, 0.1016f, 1e-6f);
    EXPECT_EQ(Test->Offset, 0.0f);
}

TEST_F(PruefungFrame, TypedNumbersTakeCommaOrPointAndOtherTextKeepsTheValue)
{
    ASSERT_NE(Test, nullptr);
    SelectPoint(1);
    Events.FireSimpleEvent("pruefung_showpruefpunkttab");
    const float Before = Point(1)->ObereGrenze;
    // The rows run in order on the same point, so the rejected texts expect 2.5, the value stored
    // by the second row. "-" is what stands in the edit while a negative number is being typed,
    // and 1e39 is a valid number but beyond the range of a float. The accepted values are exact in
    // binary, so plain equality works.
    const struct {
        const char* Text;
        float Expected;
    } Cases[] = {{"1,5", 1.5f}, {"2.5", 2.5f}, {"1.5.2", 2.5f}, {"-", 2.5f}, {"nan", 2.5f}, {"1e39", 2.5f}};
    for (const auto& C : Cases) {
        Frame->Edit_TestPoint_UpperLimit->setText(C.Text);
        EXPECT_EQ(Point(1)->ObereGrenze, C.Expected) << C.Text;
        EXPECT_EQ(Frame->Edit_TestPoint_UpperLimit->text(), C.Text) << "the edit keeps what was typed";
    }
    // Shows that 2.5 came from the typing and was not the limit the point started with.
    EXPECT_NE(Before, 2.5f);
    // Typing filters: letters never reach a number edit.
    Type(Frame->Edit_TestPoint_LowerLimit, "a0,x7");
    EXPECT_EQ(Frame->Edit_TestPoint_LowerLimit->text(), "0,7");
    EXPECT_FLOAT_EQ(Point(1)->UntereGrenze, 0.7f);
    // The filter judges single keys, so an exponent cannot be typed at all, while setText above
    // could still bring one in. Backspace arrives as a character too and must pass, or nothing
    // could be deleted.
    EXPECT_FALSE(TQuarVixPruefungFrame::Edit_KeyPress(U'e'));
    EXPECT_TRUE(TQuarVixPruefungFrame::Edit_KeyPress(U'\b'));
}

TEST_F(PruefungFrame, AddOffsetStoresPlusTwoAndMovesTheNominalValueByTwiceTheOffset)
{
    ASSERT_NE(Test, nullptr);
    Test->Offset = 0.1f;
    Point(0)->Basiswert = 4.0f;
    Point(0)->OffsetFactor = 0;
    Point(0)->Recalculate(Test->Offset, Test->Scale, Test->Distance, Test->Angle, Test->Relative);
    // Taken with a factor of 0, so it is the nominal value without any offset.
    const float Nominal = Point(0)->Sollwert;
    SelectPoint(0);
    Events.FireSimpleEvent("pruefung_showpruefpunkttab");
    EXPECT_EQ(Frame->ComboBox_TestPoint_OffsetType->currentIndex(), 0);
    // Index 1 stores a factor of 2, so the nominal value moves by 2 * 0.1 = 0.2. The comparison is
    // near rather than exact because 0.1 has no exact float form.
    Frame->ComboBox_TestPoint_OffsetType->setCurrentIndex(1);
    EXPECT_EQ(Point(0)->OffsetFactor, 2);
    EXPECT_NEAR(Point(0)->Sollwert, Nominal + 0.2f, 1e-5f);
    Frame->ComboBox_TestPoint_OffsetType->setCurrentIndex(2);
    EXPECT_EQ(Point(0)->OffsetFactor, -2);
    // Showing the point again selects what it holds, and stores nothing.
    Point(0)->OffsetFactor = 2;
    // The box still stands on index 2, so this fill really changes its index. If that change were
    // handled like a user's choice, it could overwrite the factor just set.
    Events.FireSimpleEvent("pruefung_showpruefpunkttab");
    EXPECT_EQ(Frame->ComboBox_TestPoint_OffsetType->currentIndex(), 1);
    EXPECT_EQ(Point(0)->OffsetFactor, 2);
}

TEST_F(PruefungFrame, FillingTheEntryPanelLeavesTheStoredValueBitForBit)
{
    ASSERT_NE(Test, nullptr);
    TPruefErgebnis* R = NewResult();
    // Both values lose digits when shown. If the fill wrote its own text back, 1.23456 would
    // become 1.23, and 10 mm, shown as 0.39 inch, would become 0.39 * 25.4 = 9.906.
    const struct {
        int32_t Unit;
        float Value;
        const char* Shown;
    } Cases[] = {{1, 1.23456f, "1.23"}, {2, 10.0f, "0.39"}};
    for (const auto& C : Cases) {
        SetLengthUnit(C.Unit);
        R->SetPruefpunktValue(Point(2)->ID, C.Value);
        SelectPoint(2);
        Events.FireSimpleEvent("pruefung_showpruefentab");
        EXPECT_EQ(Frame->Edit_Test_Value_Value->text(), C.Shown);
        float V = 0;
        ASSERT_TRUE(R->GetPruefpunktValue(Point(2)->ID, V));
        EXPECT_EQ(Bits(V), Bits(C.Value)) << C.Shown;
    }
}

TEST_F(PruefungFrame, ClearingTheMeasuredValueRemovesItAndTurnsTheEditYellow)
{
    ASSERT_NE(Test, nullptr);
    TPruefErgebnis* R = NewResult();
    SelectPoint(0);
    Events.FireSimpleEvent("pruefung_showpruefentab");
    EXPECT_EQ(Base(Frame->Edit_Test_Value_Value), QColor(255, 255, 0)) << "no value yet";
    Type(Frame->Edit_Test_Value_Value, "3,25");
    float V = 0;
    ASSERT_TRUE(R->GetPruefpunktValue(Point(0)->ID, V));
    EXPECT_FLOAT_EQ(V, 3.25f);
    // The yellow means only that a value is absent, so it has to go as soon as one is stored.
    EXPECT_NE(Base(Frame->Edit_Test_Value_Value), QColor(255, 255, 0));
    // The marking's label shows the value at once.
    TMeshMarking* M = Messung->GetMarkingHandler().FindByID(Point(0)->MarkingID);
    ASSERT_NE(M, nullptr);
    EXPECT_TRUE(M->HasMeasuredValue);
    EXPECT_FLOAT_EQ(M->MeasuredValue, 3.25f);
    // An empty text is handled differently from an unreadable one here: it removes the value from
    // the result instead of keeping the last one.
    Frame->Edit_Test_Value_Value->clear();
    EXPECT_FALSE(R->GetPruefpunktValue(Point(0)->ID, V));
    EXPECT_EQ(Base(Frame->Edit_Test_Value_Value), QColor(255, 255, 0));
}

TEST_F(PruefungFrame, ApplyStoresAllFiveSettingsOrNone)
{
    ASSERT_NE(Test, nullptr);
    Point(0)->Basiswert = 4.0f;
    Test->RecalculateAll();
    const float Nominal = Point(0)->Sollwert;
    // Settings, Edits, Typed and After share one order: scale, offset, relative, angle, distance.
    // The loops pair them by index, so a change of order must be made in all four.
    const float Settings[5] = {Test->Scale, Test->Offset, Test->Relative, Test->Angle, Test->Distance};
    Events.FireSimpleEvent("pruefung_showdefinitiontab");
    EXPECT_EQ(Frame->Edit_Skalierung->text(), "100.00");
    QLineEdit* Edits[] = {Frame->Edit_Skalierung, Frame->Edit_Offset, Frame->Edit_DefaultTolerances_Percentage,
                          Frame->Edit_DefaultTolerances_Angle, Frame->Edit_DefaultTolerances_Length};
    // Only the angle is unreadable, and it stands between good entries, so storing the fields one
    // after another would leave the first three changed. It is set with setText because the key
    // filter would not let the letter through.
    const char* Typed[] = {"50", "1", "2", "x", "0,5"};
    for (int i = 0; i < 5; ++i)
        Edits[i]->setText(Typed[i]);
    QTest::mouseClick(Frame->Button_Apply, Qt::LeftButton);
    const float After[5] = {Test->Scale, Test->Offset, Test->Relative, Test->Angle, Test->Distance};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(After[i], Settings[i]) << i;
    EXPECT_EQ(Point(0)->Sollwert, Nominal);
    // The typed texts remain after the refusal, so the user corrects one field and applies again,
    // as the next step does.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Edits[i]->text(), Typed[i]);

    Edits[3]->setText("3");
    QTest::mouseClick(Frame->Button_Apply, Qt::LeftButton);
    EXPECT_EQ(Test->Scale, 50.0f);
    EXPECT_EQ(Test->Offset, 1.0f);
    EXPECT_EQ(Test->Relative, 2.0f);
    EXPECT_EQ(Test->Angle, 3.0f);
    EXPECT_EQ(Test->Distance, 0.5f);
    EXPECT_NE(Point(0)->Sollwert, Nominal) << "recalculated";
}

TEST_F(PruefungFrame, ExactlyOneChoiceStaysCheckedAndItBecomesNominalAndLimits)
{
    ASSERT_NE(Test, nullptr);
    TKennwert* K = NewKennwert(ktOptions);
    ASSERT_NE(K, nullptr);
    const int32_t A = K->AddOption("a")->ID;
    const int32_t B = K->AddOption("b")->ID;
    // For a value of kind ktOptions the nominal value is the ID of the chosen option, held as a
    // float. Setting it before the panel is shown decides which item starts out checked.
    K->Sollwert = static_cast<float>(A);
    Events.FireSimpleEvent("pruefung_showkennwerttab");
    EXPECT_TRUE(Frame->Panel_TestValue_Option->isVisibleTo(Frame));
    EXPECT_TRUE(Frame->RadioButton_TestValue_Option->isChecked());
    ASSERT_EQ(Frame->ListView_Optionen->topLevelItemCount(), 2);
    QTreeWidgetItem* ItemA = Frame->ListView_Optionen->topLevelItem(0);
    QTreeWidgetItem* ItemB = Frame->ListView_Optionen->topLevelItem(1);
    EXPECT_EQ(ItemA->checkState(0), Qt::Checked);
    // Unchecking the last checked item would leave no nominal value, so the list checks it again
    // at once.
    ItemA->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(ItemA->checkState(0), Qt::Checked) << "the only checked choice stays checked";
    ItemB->setCheckState(0, Qt::Checked);
    EXPECT_EQ(ItemA->checkState(0), Qt::Unchecked);
    // Nominal value and both limits all take the ID of the new choice, so the range from lower to
    // upper limit holds that ID alone.
    EXPECT_EQ(K->Sollwert, static_cast<float>(B));
    EXPECT_EQ(K->ObereGrenze, static_cast<float>(B));
    EXPECT_EQ(K->UntereGrenze, static_cast<float>(B));

    // A rename to nothing keeps the name.
    for (const auto& [Typed, Expected] : {std::pair<std::string, std::string>{"", "b"}, {"big", "big"}}) {
        // The edit handler takes the text by reference and may replace it: for an empty name it
        // puts the old one back, so both the list and the option keep "b". A copy is needed
        // because the table entries are const.
        std::string S = Typed;
        Frame->ListView_OptionenEdited(ItemB, S);
        EXPECT_EQ(S, Expected);
        EXPECT_EQ(K->FindOption(B)->Name, Expected);
    }

    // A choice a result uses cannot be removed; the popup follows the
    // selection.
    TPruefErgebnis* R = Test->AddErgebnis();
    // The result holds option A although B is now the checked one, so the refusal below depends on
    // use in results and not on the current choice.
    R->SetKennwertValue(K->ID, static_cast<float>(A));
    Frame->ListView_Optionen->setCurrentItem(ItemA);
    Frame->ListView_OptionenContextPopup();
    // The menu entry stays enabled for a used option; the refusal comes only with the removal
    // itself, as a message that leaves both options in place.
    EXPECT_TRUE(Frame->MenuItem_DeleteOption->isEnabled());
    Frame->Button_RemoveOptionClick();
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "This option was already used and cant be deleted.");
    EXPECT_EQ(K->GetOptionCount(), 2);
    Frame->ListView_Optionen->clearSelection();
    // Clearing the selection in Qt does not clear the current item, so both are done to reach the
    // state of nothing selected. Adding is then the default action.
    Frame->ListView_Optionen->setCurrentItem(nullptr);
    Frame->ListView_OptionenContextPopup();
    EXPECT_EQ(Frame->PopupMenu_Option->defaultAction(), Frame->MenuItem_AddOption);
    EXPECT_FALSE(Frame->MenuItem_EditOption->isEnabled());
}

TEST_F(PruefungFrame, ACharacteristicValueWithAValueInAResultKeepsItsKind)
{
    ASSERT_NE(Test, nullptr);
    TKennwert* K = NewKennwert(ktValue);
    ASSERT_NE(K, nullptr);
    Events.FireSimpleEvent("pruefung_showkennwerttab");
    EXPECT_TRUE(Frame->RadioButton_TestValue_YesNo->isEnabled());
    QTest::mouseClick(Frame->RadioButton_TestValue_YesNo, Qt::LeftButton);
    EXPECT_EQ(K->Art, ktYesNO);
    EXPECT_TRUE(Frame->Panel_TestValue_YesNo->isVisibleTo(Frame));

    // The result is not made current, so the kind is held by a value in any result of the test. A
    // stored number has its meaning only through the kind: for ktOptions it would be an option's
    // ID.
    Test->AddErgebnis()->SetKennwertValue(K->ID, 1.0f);
    Events.FireSimpleEvent("pruefung_showkennwerttab");
    for (QRadioButton* B :
         {Frame->RadioButton_TestValue_Value, Frame->RadioButton_TestValue_YesNo, Frame->RadioButton_TestValue_Option})
        EXPECT_FALSE(B->isEnabled());
    EXPECT_TRUE(Frame->RadioButton_TestValue_YesNo->isChecked());
    // The name is still editable.
    EXPECT_FALSE(Frame->Edit_TestValue_Name->isReadOnly());
}

TEST_F(PruefungFrame, LockingNeedsAnEditorOfTwoCharactersAndLeavesTheResultReadOnly)
{
    ASSERT_NE(Test, nullptr);
    TPruefErgebnis* R = NewResult();
    Events.FireSimpleEvent("pruefung_showpruefergebnistab");
    EXPECT_TRUE(Frame->Button_TestResult_Lock->isVisibleTo(Frame));
    // The editor's name goes into the result with each key, even while it is still too short for
    // locking.
    Type(Frame->Edit_TestResult_Editor, "A");
    EXPECT_EQ(R->GetEditor(), "A");
    QTest::mouseClick(Frame->Button_TestResult_Lock, Qt::LeftButton);
    ASSERT_EQ(Messages.size(), 1u);
    EXPECT_EQ(Messages[0], "You must give an editor!");
    EXPECT_FALSE(R->IsLocked());

    // Adds to the "A" already there. The Type helper would clear the edit first and leave only
    // "B".
    QTest::keyClicks(Frame->Edit_TestResult_Editor, "B");
    Frame->Memo_TestResult_Comment->setPlainText("checked");
    QTest::mouseClick(Frame->Button_TestResult_Lock, Qt::LeftButton);
    // Still the one message from the refused attempt, so the second lock went through without any.
    EXPECT_EQ(Messages.size(), 1u);
    EXPECT_TRUE(R->IsLocked());
    EXPECT_EQ(R->GetEditor(), "AB");
    EXPECT_EQ(R->GetComment(), "checked");
    EXPECT_TRUE(Frame->Edit_TestResult_Editor->isReadOnly());
    EXPECT_TRUE(Frame->Memo_TestResult_Comment->isReadOnly());
    EXPECT_FALSE(Frame->Button_TestResult_Lock->isVisibleTo(Frame));

    // Its values are read-only too.
    SelectPoint(0);
    Events.FireSimpleEvent("pruefung_showpruefentab");
    EXPECT_TRUE(Frame->Edit_Test_Value_Value->isReadOnly());
}

TEST_F(PruefungFrame, NextAndBackWalkThePointsThenTheValuesAndStopAtTheEnds)
{
    ASSERT_NE(Test, nullptr);
    // Must come before NewKennwert, whose Renumber then counts checked items only: point 0 is 1,
    // point 2 is 2 and the new value is 3.
    Point(1)->Selected = false;
    TKennwert* K = NewKennwert(ktValue);
    ASSERT_NE(K, nullptr);
    ASSERT_EQ(Point(2)->Number, 2);
    ASSERT_EQ(K->Number, 3);
    TPruefErgebnis* R = NewResult();
    // The value gives the panel a text that can be recognised, which shows that it was filled
    // again after the step and not just that the current point changed.
    R->SetPruefpunktValue(Point(2)->ID, 7.0f);
    SelectPoint(0);
    Events.FireSimpleEvent("pruefung_showpruefentab");

    // Return in the entry edit is Next.
    QTest::keyClick(Frame->Edit_Test_Value_Value, Qt::Key_Return);
    EXPECT_EQ(Pruefung->GetCurrentPruefpunkt(), Point(2)) << "the unchecked point is skipped";
    EXPECT_EQ(Frame->Edit_Test_Value_Value->text(), "7.00") << "the panel follows";
    QTest::mouseClick(Frame->Button_Test_Next, Qt::LeftButton);
    EXPECT_EQ(Pruefung->CurrentKennwertID, K->ID);
    // A point and a value are never current together at this step: moving on to the value drops
    // the point.
    EXPECT_EQ(Pruefung->GetCurrentPruefpunkt(), nullptr);
    // Next has nowhere to go from here, yet the entry edit is still asked to take the focus, so
    // that typing can go on after the click.
    const size_t Before = Focused.size();
    QTest::mouseClick(Frame->Button_Test_Next, Qt::LeftButton);
    EXPECT_EQ(Pruefung->CurrentKennwertID, K->ID) << "Next on the last item stays";
    ASSERT_EQ(Focused.size(), Before + 1);
    EXPECT_EQ(Focused.back(), Frame->Edit_Test_Value_Value);

    QTest::mouseClick(Frame->Button_Test_Back, Qt::LeftButton);
    EXPECT_EQ(Pruefung->GetCurrentPruefpunkt(), Point(2));
    QTest::mouseClick(Frame->Button_Test_Back, Qt::LeftButton);
    EXPECT_EQ(Pruefung->GetCurrentPruefpunkt(), Point(0));
    QTest::mouseClick(Frame->Button_Test_Back, Qt::LeftButton);
    EXPECT_EQ(Pruefung->GetCurrentPruefpunkt(), Point(0)) << "Back on item 1 stays";
    // One request for the Next that stayed and one for each of the three Backs, including the last
    // one, which did not move either.
    EXPECT_EQ(Focused.size(), Before + 4);
    EXPECT_TRUE(Messages.empty());
}

TEST_F(PruefungFrame, ALockedResultReadBackFromTheProjectShowsLockedWithItsValues)
{
    ASSERT_NE(Test, nullptr);
    TPruefErgebnis* R = Test->AddErgebnis();
    R->SetPruefpunktValue(Point(0)->ID, 2.5f);
    R->SetEditor("AB");
    R->SetComment("fine");
    R->Lock();
    // The IDs are kept because the result and the point are looked up by them after loading, which
    // also proves that they survive the XML.
    const int32_t ResultID = R->ID;
    const int32_t PointID = Point(0)->ID;

    // As a project brings it: the part's options read back into another
    // part.
    TXMLNode Node("options");
    Part->GetModuleOptions().SaveToXML(Node, nullptr);
    TQGM_MeshTreeMesh* Loaded = AddBox({20, 0, 0}, 10.0f, "loaded");
    TModuleOptionHandler& H = Loaded->GetModuleOptions();
    TModuleOptionMeshContainer Container;
    H.LoadFromXML(Node, nullptr, &Container);
    // Runs after the load because the test and the measurement it draws on are separate options,
    // and both must be there before one can be linked to the other.
    H.ResolveMessungIDs();
    // Both parts now hold a result and a point with these IDs. The current part, and then the
    // current test, decide which of them the events below reach.
    Module->SetCurrentPart(Loaded->GetId());
    Module->UpdateCurrentPartTreeEntry();
    TModuleOption_Pruefung* Back = nullptr;
    // The measurement comes back as an option too, so the test is searched for by type, not by a
    // fixed position.
    for (int32_t i = 0; i < H.GetOptionCount() && !Back; ++i)
        Back = dynamic_cast<TModuleOption_Pruefung*>(H.GetOption(i));
    ASSERT_NE(Back, nullptr);
    // From here on the fixture's helpers work on the loaded test rather than on the one it was
    // saved from.
    Test = Back;
    Events.FireIntValueEvent("pruefung_setcurrentoption", Back->GetId());
    ASSERT_EQ(Pruefung->GetCurrentTest(), Back);
    Events.FireIntValueEvent("pruefung_selectcurrentpruefergebnis", ResultID);
    Events.FireSimpleEvent("pruefung_showpruefergebnistab");
    EXPECT_EQ(Frame->Edit_TestResult_Editor->text(), "AB");
    EXPECT_EQ(Frame->Memo_TestResult_Comment->toPlainText(), "fine");
    EXPECT_TRUE(Frame->Edit_TestResult_Editor->isReadOnly());
    EXPECT_FALSE(Frame->Button_TestResult_Lock->isVisibleTo(Frame));

    Events.FireIntValueEvent("pruefung_selectpruefpunkt", PointID);
    Events.FireSimpleEvent("pruefung_showpruefentab");
    EXPECT_EQ(Frame->Edit_Test_Value_Value->text(), "2.50");
    EXPECT_TRUE(Frame->Edit_Test_Value_Value->isReadOnly());
    // The keys really reach the edit, so this checks that a locked result ignores typing and not
    // only that the edit reports itself as read-only. The value is read from the loaded test, and
    // 2.5 is exact as a float.
    QTest::keyClicks(Frame->Edit_Test_Value_Value, "9");
    float V = 0;
    ASSERT_TRUE(Back->FindErgebnis(ResultID)->GetPruefpunktValue(PointID, V));
    EXPECT_EQ(V, 2.5f);
}

} // namespace
