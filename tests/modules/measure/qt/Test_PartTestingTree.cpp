// The module-tree subtree of a test definition: its folders, views and rows,
// the check boxes that select test points and characteristic values, the
// coloured result rows, the zones, popups and hints, and the undo state of
// a new test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_ColorManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/qt/Unit_QMS_UndoManager_Pruefung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Pruefung.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "tests/mesh/model/MeshTreeTestUtil.h"
#include "tests/modules/measure/MarkingTestUtil.h"

using namespace markingtest;

namespace {

// Checks the tree rows of a test definition by what they paint and which events they fire, then
// the undo of a newly added test. Rows paint on TPainter, which records icons, text and colour
// instead of drawing, and the module events are recorders that append to one Log, so tests can
// compare the exact order of calls. PartTestingTree builds a measurement, a test synced to it and
// the tree over both; data changed directly on the test reaches the rows through Rebuild.
// PartTestingUndo works on the global scene instead and removes its part afterwards.
class TPainter : public TQuarVixTreePainter {
public:
    // Returns the offset behind the icon, so whatever the entry draws next can follow it. The side
    // and the offset go into the recorded string, which lets one comparison cover name, position
    // and order.
    int32_t DrawIcon(const std::string& IconName, int32_t XOffset, uint32_t, bool RightAligned, int32_t) override
    {
        Icons.push_back(IconName + (RightAligned ? " right " : " left ") + std::to_string(XOffset));
        return XOffset + IconWidth;
    }
    // Keeps the last text drawn and copies the colour in force at that moment, so a colour set
    // afterwards cannot change the result. The advance is a fixed 10, whatever the length of the
    // text.
    int32_t DrawText(const std::string& AText, int32_t XOffset, bool, int32_t) override
    {
        Text = AText;
        TextX = XOffset;
        TextColour = Colour;
        return XOffset + 10;
    }
    void SetTextColor(uint32_t C) override { Colour = C; }
    int32_t GetCellWidth() const override { return 200; }

    std::vector<std::string> Icons;
    std::string Text;
    int32_t TextX = -1;
    uint32_t Colour = 0x01020304; // no colour set
    // Starts at the same marker value as Colour, so a row that draws without setting a colour
    // still reads 0x01020304 and can be told from a coloured one.
    uint32_t TextColour = 0x01020304;
};

// The entry painted on a fresh painter.
TPainter Painted(TQuarVixModuleTreeEntry& E)
{
    TPainter P;
    E.Paint(P);
    return P;
}

// SetUp leaves three distance markings of 10, 20 and 30 mm, three selected test points numbered 1
// to 3, no characteristic values and no results. Tests add what else they need and rebuild.
class PartTestingTree : public ::testing::Test {
protected:
    // The zones at the right edge are addressed from this width: 300 - 5 = 295 hits the outermost
    // zone and 300 - 25 = 275 the one beside it.
    static constexpr int32_t cWidth = 300;

    void SetUp() override
    {
        RegisterMeasurementOptionClass();
        RegisterPartTestingOptionClass();
        Tree.ClientWidth = cWidth;
        for (const char* Name :
             {"pruefung_deletecurrentoption", "pruefung_showbasetab", "pruefung_showdefinitiontab",
              "pruefung_showpruefpunkttab", "pruefung_showkennwertetab", "pruefung_showkennwerttab",
              "pruefung_showpruefergebnistab", "pruefung_showpruefentab", "pruefung_updatemesswerte", "dorender",
              "pruefung_renamecurrentoption"})
            Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name, [this, N = std::string(Name)] {
                                     // Events without an argument log their bare name. The closure
                                     // holds its own copy of the name, so it does not depend on
                                     // the loop variable.
                                     Log.push_back(N);
                                 }),
                                 "test");
        for (const char* Name : {"pruefung_createpruefergebnis", "pruefung_setcurrentmessung", "pruefung_addkennwert",
                                 "pruefung_removecurrentkennwert", "pruefung_removecurrentpruefergebnis"})
            Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>(Name,
                                                                       [this, N = std::string(Name)](TObject* S) {
                                                                           // The suffix records whether a sender came along,
                                                                           // which tells setting a current measurement from
                                                                           // calling the same event with null.
                                                                           Log.push_back(N + (S ? " sender" : ""));
                                                                       }),
                                 "test");
        for (const char* Name : {"pruefung_setcurrentoption", "pruefung_selectcurrentpruefergebnis",
                                 "pruefung_selectmarking", "pruefung_selectkennwert", "pruefung_selectpruefpunkt"})
            Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(Name,
                                                                         [this, N = std::string(Name)](int32_t V) {
                                                                             // The number is part of the log line, so a test sees
                                                                             // which ID was passed; for a result or a
                                                                             // characteristic value, 0 stands for none selected.
                                                                             Log.push_back(N + " " +
                                                                                           std::to_string(V));
                                                                         }),
                                 "test");
        Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                                 "activatemodule", [this](const std::string& V) { Log.push_back("activate " + V); }),
                             "test");

        // The measurement has to exist before the sync below, which makes the test points from its
        // markings.
        Messung = AddMessung({10.0f, 20.0f, 30.0f});
        Test = static_cast<TModuleOption_Pruefung*>(Options.AddOption(TModuleOption_Pruefung::OptionClass(), Container));
        Test->Description = "Test 1";
        Test->SyncWithMarkings(Messung->GetUUID(), Messung->GetMarkingHandler());
        for (const auto& P : Test->Pruefpunkte)
            P->Selected = true;
        // Runs after the selection, because numbers go to selected points only; an unselected one
        // gets 0.
        Test->Renumber();

        // Only the section is given the event handler. The test entry receives the section in its
        // place, so the section has to be made first.
        Section = Tree.AddRootEntry(std::make_unique<TQuarVixTreeEntry_Section_QGM_Meshes>(&Tree, &Events));
        Entry = static_cast<TQuarVixTreeOptionEntry_Pruefung*>(
            Tree.AddRootEntry(std::make_unique<TQuarVixTreeOptionEntry_Pruefung>(&Tree, Section, Test)));
        // Creates the folders and rows below the entry; the lookups further down would find
        // nothing before it has run.
        Entry->Rebuild();
    }

    // Adds a measurement whose markings run from the origin to (L, 0, 0), so the measured distance
    // equals L. The test is not synced with it here, so a measurement added later has no test
    // points.
    TModuleOption_Messung* AddMessung(const std::vector<float>& Lengths)
    {
        auto* M = static_cast<TModuleOption_Messung*>(
            Options.AddOption(TModuleOption_Messung::OptionClass(), Container));
        M->Name = "Messung " + std::to_string(M->GetId());
        for (float L : Lengths) {
            TMeshMarking* m = M->GetMarkingHandler().AddMarking(
                std::make_unique<TMeshMarking_Distance_PointPoint>(MeshAnchor({0, 0, 0}), MeshAnchor({L, 0, 0})));
            // The value has to be calculated before the tolerance is set up, since the marking has
            // no distance of its own until then.
            m->Recalculate();
            m->InitToleranceFromSettings();
        }
        return M;
    }

    // Looked up anew on each call rather than kept in a field, so a rebuild that replaces entries
    // cannot leave a stale pointer behind.
    TQuarVixTreeEntry_Pruefdefinition* Definition() const
    {
        return Entry->FindChild<TQuarVixTreeEntry_Pruefdefinition>(0);
    }
    TQuarVixTreeEntry_PruefAnsicht* View() const
    {
        return Definition()->FindChild<TQuarVixTreeEntry_PruefAnsicht>(Messung->GetId());
    }
    // Found by type as well as by ID: the views in the same folder are keyed by the ID of their
    // measurement, this folder by 0.
    TQuarVixTreeEntry_Kennwerte* Values() const { return Definition()->FindChild<TQuarVixTreeEntry_Kennwerte>(0); }
    // Results are numbered from 1 in the order they are added, so Result(1) is the first one of a
    // test. Returns null if the tree has no such entry.
    TQuarVixTreeEntry_Pruefergebnis* Result(int32_t ID) const
    {
        return Entry->FindChild<TQuarVixTreeEntry_Pruefergebnis>(ID);
    }
    // Uses at(), so a wrong index throws instead of reading past the end of the list.
    TPruefpunkt* Point(int32_t Index) const { return Test->Pruefpunkte.at(static_cast<size_t>(Index)).get(); }
    static std::vector<std::string> Texts(const TQuarVixModuleTreeEntry& Parent)
    {
        std::vector<std::string> Out;
        for (int32_t I = 0; I < Parent.GetChildCount(); ++I)
            Out.push_back(Painted(*Parent.GetChild(I)).Text);
        return Out;
    }
    static uint32_t SettingColour(const char* Name) { return GlobalSettings()->Colors->GetColor(Name); }

    TMillimetres Mm;
    TModuleEventHandler Events;
    std::vector<std::string> Log;
    TModuleOptionMeshContainer Container;
    TModuleOptionHandler Options;
    // Declared after Events and Options and therefore destroyed before them, so the entries, which
    // were given pointers to both, go first.
    TQuarVixModuleTreeHandler Tree;
    TModuleOption_Messung* Messung = nullptr;
    TModuleOption_Pruefung* Test = nullptr;
    TQuarVixModuleTreeEntry* Section = nullptr;
    TQuarVixTreeOptionEntry_Pruefung* Entry = nullptr;
};

} // namespace

TEST_F(PartTestingTree, ADefinitionShowsItsViewWithOneCheckedNumberedRowPerMarkingThenTheValuesFolder)
{
    // Without any result the definition is the sole child; result entries would follow as further
    // children of the same parent.
    ASSERT_EQ(Entry->GetChildCount(), 1);
    TQuarVixTreeEntry_Pruefdefinition* Def = Definition();
    ASSERT_NE(Def, nullptr);
    EXPECT_EQ(Painted(*Def).Text, "Definition");
    // The view first, the Values folder last, empty.
    ASSERT_EQ(Def->GetChildCount(), 2);
    EXPECT_EQ(Def->GetChild(0), View());
    EXPECT_EQ(Def->GetChild(1), Values());
    EXPECT_EQ(Values()->GetChildCount(), 0);
    EXPECT_EQ(Painted(*View()).Text, Messung->Name);

    ASSERT_EQ(View()->GetChildCount(), 3);
    const std::vector<std::string> Expected = {"Distance (1): 10.00 mm", "Distance (2): 20.00 mm",
                                               "Distance (3): 30.00 mm"};
    for (int32_t I = 0; I < 3; ++I) {
        auto* Row = dynamic_cast<TQuarVixTreePropertyEntry_Pruefpunkt*>(View()->GetChild(I));
        ASSERT_NE(Row, nullptr);
        EXPECT_TRUE(Row->ShowCheckBox);
        EXPECT_TRUE(Row->IsChecked);
        // The row carries the ID of the marking, not of the test point. Result rows are looked up
        // by the ID of the test point, so the two must not be mixed.
        EXPECT_EQ(Row->PropertyData, Messung->GetMarkingHandler().GetMarking(I)->ID);
        EXPECT_EQ(Painted(*Row).Text, Row->Name + " (" + std::to_string(I + 1) + "): " + Row->Value);
        EXPECT_EQ(Row->Value, Messung->GetMarkingHandler().GetMarking(I)->GetValueText());
    }
    EXPECT_EQ(Painted(*Entry).Text, "Test 1");
}

// Follows one uncheck through the model, the log and both results, then checks the row again.
TEST_F(PartTestingTree, UncheckingARowRenumbersAndTheWholePointLeavesEveryResultWhileItsValuesStay)
{
    for (int32_t R = 0; R < 2; ++R) {
        TPruefErgebnis* E = Test->AddErgebnis();
        for (int32_t I = 0; I < 3; ++I)
            E->SetPruefpunktValue(Point(I)->ID, 10.0f * static_cast<float>(I + 1));
    }
    Entry->Rebuild();
    ASSERT_EQ(Result(1)->GetChildCount(), 3);

    auto* Row = View()->FindChild<TQuarVixTreePropertyEntry_Pruefpunkt>(Point(1)->MarkingID);
    ASSERT_NE(Row, nullptr);
    // Goes through the tree, as a click on the box would, so the entry itself has to update the
    // point, the numbers, the results and the markings. No Rebuild call follows.
    Tree.SetEntryChecked(Row, false);

    EXPECT_FALSE(Point(1)->Selected);
    EXPECT_EQ(Point(0)->Number, 1);
    EXPECT_EQ(Point(1)->Number, 0);
    // The numbers close up: with the second point out, 1, 2, 3 becomes 1, 0, 2.
    EXPECT_EQ(Point(2)->Number, 2);
    // The markings have to be updated before the scene is drawn, otherwise the picture would still
    // show the unchecked one. Each event may come just once.
    EXPECT_EQ(Log, (std::vector<std::string>{"pruefung_updatemesswerte", "dorender"}));
    for (int32_t R : {1, 2}) {
        ASSERT_EQ(Result(R)->GetChildCount(), 2);
        EXPECT_EQ(Result(R)->FindChild<TQuarVixTreePropertyEntry_Pruefergebnis_Pruefpunkt>(Point(1)->ID), nullptr);
        auto* Third = Result(R)->FindChild<TQuarVixTreePropertyEntry_Pruefergebnis_Pruefpunkt>(Point(2)->ID);
        ASSERT_NE(Third, nullptr);
        EXPECT_EQ(Third->Number, 2);
        float V = 0;
        // Only the row is gone. The result keeps 20.0 under the ID of the point, so checking the
        // point again can bring the value back.
        EXPECT_TRUE(Test->FindErgebnis(R)->GetPruefpunktValue(Point(1)->ID, V));
        EXPECT_EQ(V, 20.0f);
    }
    // The unchecked row stays, unchecked and without a number.
    EXPECT_FALSE(Row->IsChecked);
    EXPECT_EQ(Painted(*Row).Text, Row->Name + ": " + Row->Value);

    // Checking it again while it has the focus also shows its panel.
    Tree.BeginSilent();
    Tree.SetFocusedEntry(Row);
    Tree.EndSilent();
    // Cleared after the focus is set, so the log holds only what the check itself fires.
    Log.clear();
    Tree.SetEntryChecked(Row, true);
    EXPECT_EQ(Point(1)->Number, 2);
    EXPECT_EQ(Log.back(), "pruefung_showpruefpunkttab");
    EXPECT_EQ(Result(1)->GetChildCount(), 3);
}

TEST_F(PartTestingTree, ResultRowsAreColouredByTheirLimits)
{
    Point(0)->ObereGrenze = 10.5f;
    Point(0)->UntereGrenze = 9.5f;
    Point(1)->ObereGrenze = 0.5f;
    // Taken as they stand, these limits would admit -0.1, since -0.5 <= -0.1 <= 0.5. With the
    // lower one raised to 0 the range is 0 to 0.5, and the value falls outside.
    Point(1)->UntereGrenze = -0.5f;
    TPruefErgebnis* E = Test->AddErgebnis();
    E->SetPruefpunktValue(Point(0)->ID, 10.5f);  // equal to the upper limit: within
    E->SetPruefpunktValue(Point(1)->ID, -0.1f);  // the lower limit counts as 0: outside
    Entry->Rebuild();

    struct TCase {
        int32_t Index;
        int32_t State;
        // Null means that the row must not set a colour at all, which is expected of a point
        // without a value (State 0).
        const char* Colour;
        std::string Text;
    };
    const TCase Cases[] = {
        {0, 1, "value_ok", "1 Distance: 10.50 mm"},
        {1, -1, "value_bad", "2 Distance: -0.10 mm"},
        {2, 0, nullptr, "3 Distance: <n/a>"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Index);
        auto* Row = Result(1)->FindChild<TQuarVixTreePropertyEntry_Pruefergebnis_Pruefpunkt>(Point(C.Index)->ID);
        ASSERT_NE(Row, nullptr);
        EXPECT_EQ(Row->State, C.State);
        TPainter P = Painted(*Row);
        EXPECT_EQ(P.Text, C.Text);
        if (C.Colour)
            EXPECT_EQ(P.TextColour, SettingColour(C.Colour));
        else
            EXPECT_EQ(P.TextColour, 0x01020304u);
    }
    // If both settings held the same colour, the checks above could not tell a good row from a bad
    // one.
    EXPECT_NE(SettingColour("value_ok"), SettingColour("value_bad"));
}

TEST_F(PartTestingTree, LengthsFollowTheUnitAndCharacteristicValuesShowTheirKind)
{
    // Switches the display to inches while the stored values stay in millimetres: 25.4 is shown as
    // 1.00 in. Weight brings its own unit and is not converted.
    SetLengthUnit(2);
    TKennwert* YesNo = Test->AddKennwert();
    YesNo->Description = "Burr free";
    YesNo->Art = ktYesNO;
    YesNo->Selected = true;
    // A yes/no value is kept as a float and goes to the nearer side: 0.6 reads as Yes, 0.4 as No.
    YesNo->Sollwert = 0.6f;
    TKennwert* Choice = Test->AddKennwert();
    Choice->Description = "Surface";
    Choice->Art = ktOptions;
    Choice->Selected = true;
    TKennwertOption* Rough = Choice->AddOption("rough");
    TKennwertOption* Fine = Choice->AddOption("fine");
    // For a choice, the nominal value is the ID of the option held in a float, not its position in
    // the list.
    Choice->Sollwert = static_cast<float>(Fine->ID);
    TKennwert* Weight = Test->AddKennwert();
    Weight->Description = "Weight";
    Weight->Units = "g";
    // The float nearest to 12.345 lies slightly above it, at about 12.3450003, so two decimals
    // give 12.35.
    Weight->Sollwert = 12.345f;
    Weight->UntereGrenze = 12.0f;
    Weight->ObereGrenze = 13.0f;
    Weight->Selected = true;
    // Characteristic values are numbered after the test points: three points take 1 to 3, these
    // values 4 to 6.
    Test->Renumber();

    TPruefErgebnis* E = Test->AddErgebnis();
    E->SetPruefpunktValue(Point(0)->ID, 25.4f);
    E->SetKennwertValue(YesNo->ID, 0.4f);
    // The 0.3 checks that a stored value which is not a whole number still finds the option whose
    // ID it is closest to.
    E->SetKennwertValue(Choice->ID, static_cast<float>(Rough->ID) + 0.3f);
    E->SetKennwertValue(Weight->ID, 13.5f);
    TPruefErgebnis* E2 = Test->AddErgebnis();
    E2->SetKennwertValue(YesNo->ID, 0.6f);
    E2->SetKennwertValue(Choice->ID, 99.0f);
    Entry->Rebuild();

    EXPECT_EQ(Values()->GetChildCount(), 3);
    EXPECT_EQ(Texts(*Values()), (std::vector<std::string>{"Burr free (4): Yes", "Surface (5): fine",
                                                          "Weight (6): 12.35 g"}));
    EXPECT_EQ(Texts(*Result(1)),
              (std::vector<std::string>{"1 Distance: 1.00 in", "2 Distance: <n/a>", "3 Distance: <n/a>",
                                        "4 Burr free: No", "5 Surface: rough", "6 Weight: 13.50 g"}));
    EXPECT_EQ(Result(1)->FindChild<TQuarVixTreePropertyEntry_Pruefergebnis_Kennwert>(Weight->ID)->State, -1);
    // No choice of that id: an empty text.
    EXPECT_EQ(Texts(*Result(2))[3], "4 Burr free: Yes");
    EXPECT_EQ(Texts(*Result(2))[4], "5 Surface: ");

    // Unchecking a value drops it from the results and renumbers the rest.
    auto* Row = Values()->FindChild<TQuarVixTreePropertyEntry_Kennwert>(YesNo->ID);
    Tree.SetEntryChecked(Row, false);
    EXPECT_FALSE(YesNo->Selected);
    // Choice moves from 5 to 4, and each result goes from six rows to five.
    EXPECT_EQ(Choice->Number, 4);
    EXPECT_EQ(Result(1)->GetChildCount(), 5);
    // Unlike a test point, a characteristic value has no marking, so redrawing is enough and no
    // update of the measured values is expected.
    EXPECT_EQ(Log, (std::vector<std::string>{"dorender"}));
}

TEST_F(PartTestingTree, MeasuringViewsComeAndGoWithTheirMarkings)
{
    // A measurement without test points in the test gets no view.
    AddMessung({5.0f});
    // The new measurement was never synced into the test, so the count stays at two: the first
    // view and the Values folder.
    Entry->Rebuild();
    EXPECT_EQ(Definition()->GetChildCount(), 2);

    // A view whose measurement lost its markings goes at the next rebuild.
    Messung->GetMarkingHandler().Clear();
    Entry->Rebuild();
    ASSERT_EQ(Definition()->GetChildCount(), 1);
    EXPECT_EQ(Definition()->GetChild(0), Values());
}

TEST_F(PartTestingTree, ZonesPopupsAndHintsOfTheDefinitionAndItsResults)
{
    const int32_t Close = cWidth - 5, Second = cWidth - 25, Middle = 100;
    Entry->DoubleClick(Close, 0);
    Entry->DoubleClick(Second, 0);
    Entry->DoubleClick(Middle, 0);
    // Three double clicks leave two log lines, because the middle of the row belongs to no zone.
    EXPECT_EQ(Log, (std::vector<std::string>{"pruefung_deletecurrentoption", "pruefung_createpruefergebnis"}));
    std::string Hint;
    Entry->GetHint(Close, Hint);
    EXPECT_EQ(Hint, "Remove test");
    Entry->GetHint(Second, Hint);
    EXPECT_EQ(Hint, "Add result");

    TModuleMenuTree Menu;
    Entry->BuildPopupMenu(Menu);
    ASSERT_EQ(Menu.GetRoot()->GetChildCount(), 3);
    Log.clear();
    // The items are clicked in menu order, so the log checks their order as well as the event
    // behind each.
    for (int32_t I = 0; I < 3; ++I)
        Menu.GetRoot()->GetChild(I)->Click();
    EXPECT_EQ(Log, (std::vector<std::string>{"pruefung_deletecurrentoption", "pruefung_renamecurrentoption",
                                             "pruefung_createpruefergebnis"}));

    Log.clear();
    Entry->Focused();
    // The module and the option have to be current before the panel is shown, as the panel works
    // on the current option.
    EXPECT_EQ(Log, (std::vector<std::string>{"activate pruefung", "pruefung_setcurrentoption " +
                                                                      std::to_string(Test->GetId()),
                                             "pruefung_showbasetab"}));

    // An open result can be deleted from its close zone and its popup.
    Test->AddErgebnis();
    // The IDs are 1 for the open result and 2 for the locked one.
    Test->AddErgebnis()->Lock();
    Entry->Rebuild();
    TQuarVixTreeEntry_Pruefergebnis* Open = Result(1);
    TQuarVixTreeEntry_Pruefergebnis* Locked = Result(2);
    EXPECT_EQ(Painted(*Open).Text, GetText("QUARVIXTREE_TESTING_RESULT") + " 1");
    EXPECT_EQ(Painted(*Open).TextX, 18);
    // The lock icon takes up another 18 pixels, so the text moves from 18 to 36.
    EXPECT_EQ(Painted(*Locked).TextX, 36);
    EXPECT_EQ(Painted(*Locked).Icons, (std::vector<std::string>{"bttree_testresult left 0", "bttree_locked left 18"}));
    Log.clear();
    Open->DoubleClick(Close, 0);
    Locked->DoubleClick(Close, 0);
    // One line for two double clicks: the locked result ignores its close zone.
    EXPECT_EQ(Log, (std::vector<std::string>{"pruefung_removecurrentpruefergebnis"}));
    TModuleMenuTree OpenMenu, LockedMenu;
    Open->BuildPopupMenu(OpenMenu);
    Locked->BuildPopupMenu(LockedMenu);
    EXPECT_EQ(OpenMenu.GetRoot()->GetChildCount(), 1);
    EXPECT_EQ(LockedMenu.GetRoot()->GetChildCount(), 0);
    struct THint {
        TQuarVixTreeEntry_Pruefergebnis* E;
        int32_t X;
        const char* Text;
    };
    // The values sit on both sides of the edges: the lock hint covers 21 to 37 inclusive, so 20
    // and 38 give nothing. At 25 the open result has no lock and therefore no hint.
    for (const THint& H : {THint{Locked, 20, ""}, THint{Locked, 21, "Locked"}, THint{Locked, 37, "Locked"},
                           THint{Locked, 38, ""}, THint{Locked, Close, ""}, THint{Open, 25, ""},
                           THint{Open, Close, "Delete result"}}) {
        // Hint still holds the text of the previous call, so the empty cases also require GetHint
        // to clear it.
        H.E->GetHint(H.X, Hint);
        EXPECT_EQ(Hint, H.Text) << H.X;
    }
}

TEST_F(PartTestingTree, FocusingRowsTellsTheModuleWhatToSelectAndWhichPanelToShow)
{
    // Gives each result a fourth row after the three points, which is the one used as GetChild(3)
    // below.
    Test->AddKennwert()->Selected = true;
    Test->AddErgebnis()->SetPruefpunktValue(Point(0)->ID, 1.0f);
    Test->Renumber();
    Entry->Rebuild();
    const std::string Option = "pruefung_setcurrentoption " + std::to_string(Test->GetId());
    struct TCase {
        TQuarVixModuleTreeEntry* E;
        // Has the same name as the log of the fixture; the check in the loop compares that one
        // with C.Log.
        std::vector<std::string> Log;
    };
    // Rows of the definition select result 0, so no result stays current, while rows of a result
    // select its ID. A point is announced by its marking ID in the view but by its own ID in a
    // result, and the panel comes last in each case.
    const TCase Cases[] = {
        {Definition(),
         {"activate pruefung", Option, "pruefung_setcurrentmessung", "pruefung_selectcurrentpruefergebnis 0",
          "pruefung_showdefinitiontab"}},
        {View()->GetChild(1),
         {"activate pruefung", Option, "pruefung_selectcurrentpruefergebnis 0", "pruefung_setcurrentmessung sender",
          "pruefung_selectcurrentpruefergebnis 0", "pruefung_selectmarking " + std::to_string(Point(1)->MarkingID),
          "pruefung_showpruefpunkttab"}},
        {Values(),
         {"activate pruefung", Option, "pruefung_selectcurrentpruefergebnis 0", "pruefung_setcurrentmessung",
          "pruefung_selectcurrentpruefergebnis 0", "pruefung_selectkennwert 0", "pruefung_showkennwertetab"}},
        {Result(1)->GetChild(0),
         {"activate pruefung", Option, "pruefung_selectcurrentpruefergebnis 1",
          "pruefung_selectpruefpunkt " + std::to_string(Point(0)->ID), "pruefung_showpruefentab"}},
        {Result(1)->GetChild(3),
         {"activate pruefung", Option, "pruefung_selectcurrentpruefergebnis 1", "pruefung_selectkennwert 1",
          "pruefung_showpruefentab"}},
    };
    for (const TCase& C : Cases) {
        Log.clear();
        C.E->Focused();
        EXPECT_EQ(Log, C.Log) << Painted(*C.E).Text;
    }
}

TEST_F(PartTestingTree, TheSectionMakesTheTestEntryOfAPartsTestDefinition)
{
    RegisterPartTestingTreeEntries();
    // The second call is deliberate: registering again must not stop the section from making the
    // entry.
    RegisterPartTestingTreeEntries();
    TQGM_MeshTree Scene;
    TQGM_MeshTreeMesh* Part = Scene.GetRoot()->AddMesh(treetest::AddBoxEntry(), "box", 0x808080, true, nullptr, nullptr);
    auto* Option = static_cast<TModuleOption_Pruefung*>(
        Part->GetModuleOptions().AddOption(TModuleOption_Pruefung::OptionClass(), Container));
    Option->Description = "Test 1";
    auto* S = static_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(Section);
    // The option is already on the part at this point, so attaching alone has to create both the
    // part entry and the test entry below it.
    S->AttachToTree(&Scene);
    TQuarVixModuleTreeEntry* PartEntry = S->FindPartEntry(Part->GetId());
    ASSERT_NE(PartEntry, nullptr);
    auto* E = PartEntry->FindChild<TQuarVixTreeOptionEntry_Pruefung>(Option->GetId());
    ASSERT_NE(E, nullptr);
    EXPECT_EQ(Painted(*E).Text, "Test 1");
    EXPECT_NE(E->FindChild<TQuarVixTreeEntry_Pruefdefinition>(0), nullptr);
    // Scene is local and is destroyed before the tree of the fixture, so the section has to let go
    // of it here.
    S->AttachToTree(nullptr);
}

// ------------------------------------------------------------------ undo

namespace {

// The undo state is handed the scene only as a UUID, so the scene has to be one that can be found
// by it; hence the current tree of the global handler rather than a local one.
class PartTestingUndo : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterPartTestingOptionClass();
        Scene = GlobalMeshTreeHandler->GetCurrentTree();
        ASSERT_NE(Scene, nullptr);
        Part = Scene->GetRoot()->AddMesh(treetest::AddBoxEntry(), "box", 0x808080, true, nullptr, nullptr);
        Test = static_cast<TModuleOption_Pruefung*>(
            Part->GetModuleOptions().AddOption(TModuleOption_Pruefung::OptionClass(), Container));
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(
                                 "default_setcurrentbauteiloption",
                                 [this](int32_t V) { Log.push_back("option " + std::to_string(V)); }),
                             "test");
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("default_setfocustocurrentbauteilorgroup",
                                                                  [this] { Log.push_back("focus"); }),
                             "test");
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even if an assertion in SetUp failed, and Part is then still
        // null. Removing the part keeps the global scene unchanged for other tests and happens
        // while Container, which its option uses, still exists.
        if (Part)
            Scene->GetRoot()->RemoveMesh(Part);
    }

    TMillimetres Mm;
    TModuleEventHandler Events;
    std::vector<std::string> Log;
    TModuleOptionMeshContainer Container;
    TQMS_UndoManager Undo;
    TQGM_MeshTree* Scene = nullptr;
    TQGM_MeshTreeMesh* Part = nullptr;
    TModuleOption_Pruefung* Test = nullptr;
};

} // namespace

TEST_F(PartTestingUndo, UndoingANewTestRemovesItWithItsResultsAndOffersNoRedo)
{
    // One locked and one open result, to show that neither keeps the test from being removed.
    TPruefErgebnis* R = Test->AddErgebnis();
    R->SetPruefpunktValue(1, 2.0f);
    R->Lock();
    Test->AddErgebnis();
    const int32_t Before = Part->GetModuleOptions().GetOptionCount();
    // Made while the test is still in place, because it takes the UUIDs of the option and its list
    // from there.
    TQMS_UndoManagerState_Pruefung_CreateOption State(&Undo, *Test, Scene->AssociatedUUID, &Events);
    EXPECT_TRUE(State.MeshTreeUUID.IsEqual(Scene->AssociatedUUID));
    EXPECT_TRUE(State.OptionListUUID.IsEqual(Part->GetModuleOptions().GetUUID()));
    EXPECT_TRUE(State.OptionUUID.IsEqual(Test->GetUUID()));
    EXPECT_EQ(State.GetCaption(), "New test");
    EXPECT_EQ(State.GetModuleName(), "pruefung");
    EXPECT_TRUE(State.CanUndo());
    EXPECT_FALSE(State.CanRedo());

    State.Undo();
    EXPECT_EQ(Part->GetModuleOptions().GetOptionCount(), Before - 1);
    EXPECT_EQ(Part->GetModuleOptions().FindOptionOfClass(TModuleOption_Pruefung::OptionClass()), nullptr);
    // First the current option is reset with 0, since the one it named is gone, then the focus
    // returns to the part or group.
    EXPECT_EQ(Log, (std::vector<std::string>{"option 0", "focus"}));
}

// Undo finds its target in three steps: tree, option list, option. Each case breaks one of them
// with a fresh UUID that matches nothing.
TEST_F(PartTestingUndo, WithWhatItNamesGoneUndoChangesNothingButStillRefocuses)
{
    struct TCase {
        const char* What;
        bool OtherTree, OtherList, OtherOption;
    };
    for (const TCase& C : {TCase{"tree", true, false, false}, TCase{"part", false, true, false},
                           TCase{"option", false, false, true}}) {
        SCOPED_TRACE(C.What);
        Log.clear();
        TQMS_UndoManagerState_Pruefung_CreateOption State(&Undo, *Test, Scene->AssociatedUUID, &Events);
        if (C.OtherTree)
            State.MeshTreeUUID = TUUID::CreateNew();
        if (C.OtherList)
            State.OptionListUUID = TUUID::CreateNew();
        if (C.OtherOption)
            State.OptionUUID = TUUID::CreateNew();
        State.Undo();
        // Compares with the original pointer, so the test was neither removed nor replaced, and
        // the next round can use it again.
        EXPECT_EQ(Part->GetModuleOptions().FindOptionOfClass(TModuleOption_Pruefung::OptionClass()), Test);
        EXPECT_EQ(Log, (std::vector<std::string>{"option 0", "focus"}));
    }
}
