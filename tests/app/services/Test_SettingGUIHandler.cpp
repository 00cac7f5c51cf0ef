// The settings model (handler, pages, rows) and the reusable row kinds.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SettingModelTestBase.h"
#include "app/services/Unit_SettingGUIHandler.h"
#include "app/services/Unit_VirtualTreeObjects.h"
#include "foundation/containers/Unit_Exception.h"

namespace {

// A row of no kind: only a caption.
class TPlainRow : public TGUISettingHandlerSetting {
public:
    // The icon name defaults to empty, which stands for a row without an icon.
    explicit TPlainRow(std::string AName = "plain", std::string AIcon = "")
        : Name(std::move(AName)), Icon(std::move(AIcon))
    {
    }
    std::string GetCaption() override { return Name; }
    std::string GetIconName() override { return Icon; }
    std::string Name, Icon;
};

// Adds no behaviour. It is a separate type so that a search by class can tell it from TPlainRow,
// while a search for TPlainRow still matches it.
class TOtherRow : public TPlainRow {
public:
    using TPlainRow::TPlainRow;
};

// Records its turn in ApplySettings; raises when told to.
class TApplyRow : public TPlainRow {
public:
    // Keeps a reference to the caller's log, so the log must outlive the row. Rows sharing one log
    // reveal their order across groups and pages.
    TApplyRow(std::string AName, std::vector<std::string>& ALog, bool ARaise = false)
        : TPlainRow(std::move(AName)), Log(ALog), Raise(ARaise)
    {
    }
    void ApplySettings() override
    {
        // Logged before the possible exception, so a failing row still appears in the log as the
        // last one reached.
        Log.push_back(Name);
        if (Raise)
            throw Exception("write failed");
        // The base method passes the call on to the children. Without it a row's children would
        // not be applied, and a row that raises never gets this far.
        TPlainRow::ApplySettings();
    }
    std::vector<std::string>& Log;
    bool Raise;
};

class TPage : public TGUISettingHandlerModule {
public:
    // The sort order can be chosen per page. The tests here use the default of 500.
    explicit TPage(int32_t AOrder = 500) : Order(AOrder) {}
    std::string GetCaption() override { return "page"; }
    int32_t GetSortOrder() override { return Order; }
    int32_t Order;
};

// A group that builds a child in its own constructor.
class TSelfBuiltGroup : public TPlainRow {
public:
    // Runs before the group can be added to a page, so the child gets its parent but no page.
    TSelfBuiltGroup() : TPlainRow("group") { AddChild(std::make_unique<TPlainRow>("inner")); }
};

using SettingModel = TSettingModelTest;

// Pairs an edit operation with the exact text of the exception it must raise.
struct TAbstractCase {
    const char* Message;
    std::function<void(TGUISettingHandlerTreeObject&)> Call;
};

TEST_F(SettingModel, EditOperationsARowDoesNotOverrideRaiseTheirMessages)
{
    // Each call supplies whatever variables its operation needs. The messages are compared
    // character for character, so a changed text in the model needs the same change here.
    const std::vector<TAbstractCase> Cases = {
        {"abstract function (initdropdownedit)",
         [](TGUISettingHandlerTreeObject& R) {
             std::vector<std::string> I;
             int32_t X = 7;
             TDropDownLiveChange L;
             R.InitDropDownEdit(I, X, L);
         }},
        {"abstract function (dropdowneditresult)", [](TGUISettingHandlerTreeObject& R) { R.DropDownEditResult(0); }},
        {"abstract function (inittexteditfield)",
         [](TGUISettingHandlerTreeObject& R) {
             std::string T = "x";
             char32_t P = 0;
             R.InitTextEditField(T, P);
         }},
        {"abstract function (textfieldeditresult)", [](TGUISettingHandlerTreeObject& R) { R.TextFieldEditResult(""); }},
        {"abstract function (inithostfieldedit)",
         [](TGUISettingHandlerTreeObject& R) {
             std::string H;
             int32_t P = 0;
             R.InitHostFieldEdit(H, P);
         }},
        {"abstract function (hostfieldeditresult)",
         [](TGUISettingHandlerTreeObject& R) { R.HostFieldEditResult("", 0); }},
        {"abstract function (ini_platformsize_field_edit)",
         [](TGUISettingHandlerTreeObject& R) {
             float X, Y, Z;
             bool F;
             R.InitPlatformSizeFieldEdit(X, Y, Z, F);
         }},
        {"abstract function (platformsize_field_edit_result)",
         [](TGUISettingHandlerTreeObject& R) { R.PlatformSizeFieldEditResult(false, 1, 1, 1); }},
        {"abstract function (ini_pathedit_field_edit)",
         [](TGUISettingHandlerTreeObject& R) {
             std::string P;
             R.InitPathEditFieldEdit(P);
         }},
        {"abstract function (pathedit_field_edit_result)",
         [](TGUISettingHandlerTreeObject& R) { R.PathEditFieldEditResult("", false); }},
        {"abstract function (ini_intvalue_field_edit_result)",
         [](TGUISettingHandlerTreeObject& R) {
             TIntLiveChange L;
             int32_t V;
             R.InitIntValueFieldEdit(L, V);
         }},
        {"abstract function (intvalue_field_edit_result)",
         [](TGUISettingHandlerTreeObject& R) { R.IntValueFieldEditResult(0); }},
        {"abstract function (ini_floatvalue_field_edit_result)",
         [](TGUISettingHandlerTreeObject& R) {
             TFloatLiveChange L;
             float V;
             R.InitFloatValueFieldEdit(L, V);
         }},
        {"abstract function (floatvalue_field_edit_result)",
         [](TGUISettingHandlerTreeObject& R) { R.FloatValueFieldEditResult(0); }},
        {"abstract function (IniVectorValue_field_edit_result)",
         [](TGUISettingHandlerTreeObject& R) {
             double X, Y, Z;
             TFloatLiveChange A, B, C;
             R.InitVectorValueFieldEdit(X, Y, Z, A, B, C);
         }},
        {"abstract function (VectorValue_field_edit_result)",
         [](TGUISettingHandlerTreeObject& R) { R.VectorValueFieldEditResult(0, 0, 0); }},
        {"abstract function (ustomButtonEditField_field_edit_fieldedit)",
         [](TGUISettingHandlerTreeObject& R) {
             std::string T;
             bool A, B;
             R.InitCustomButtonEditField(T, A, B);
         }},
        {"abstract function (ustomButtonEditField_field_edit_result)",
         [](TGUISettingHandlerTreeObject& R) { R.CustomButtonEditFieldResult(true); }},
        {"abstract function (ustomButtonField_field_edit_fieldedit)",
         [](TGUISettingHandlerTreeObject& R) {
             std::string C;
             R.InitCustomButtonField(C);
         }},
        {"abstract function (ustomButtonField_field_edit_result)",
         [](TGUISettingHandlerTreeObject& R) { R.CustomButtonFieldResult(true); }},
    };
    // One row serves for the whole table, as it overrides none of these operations.
    TPlainRow Row;
    for (const auto& C : Cases) {
        try {
            C.Call(Row);
            // Records the failure and goes on with the next case, so one missing exception does
            // not hide others.
            ADD_FAILURE() << "no exception for " << C.Message;
        } catch (const Exception& E) {
            EXPECT_STREQ(E.what(), C.Message);
        }
    }
    // The Init operations clear (or zero) what they hand out before they raise.
    std::vector<std::string> Items;
    // Starts at 7 so that the 0 checked below can come only from the call, although that call ends
    // in an exception.
    int32_t Index = 7;
    TDropDownLiveChange Live;
    EXPECT_THROW(Row.InitDropDownEdit(Items, Index, Live), Exception);
    EXPECT_EQ(Index, 0);
    // Starts non-empty for the same reason: the empty text afterwards shows that the operation
    // cleared it.
    std::string Text = "kept?";
    char32_t Pass = 0;
    EXPECT_THROW(Row.InitTextEditField(Text, Pass), Exception);
    EXPECT_EQ(Text, "");
    // Base answers of a plain row.
    EXPECT_EQ(Row.GetValueText(), "");
    // Joined with "or", so a single property answering true is enough to fail the check.
    EXPECT_FALSE(Row.IsBold() || Row.IsItalic() || Row.IsStrikeOut() || Row.IsDisabled() || Row.AffectsOtherRows());
    EXPECT_EQ(Row.GetEditDelay(), 10);
    EXPECT_EQ(Row.GetEditKind(), ekNone);
    // An index of -1 means that the row shows no image.
    EXPECT_EQ(Row.GetImageIndex(), -1);
}

TEST_F(SettingModel, AddingSetsParentPageAndHandler)
{
    TGUISettingHandler H;
    // The handler takes ownership, and the pointer it returns stays valid as long as the handler
    // holds the page.
    auto* P = H.AddModule(std::make_unique<TPage>());
    EXPECT_EQ(P->Handler, &H);
    EXPECT_TRUE(P->IsBold());
    P->AddSetting(std::make_unique<TPlainRow>("top"));
    TGUISettingHandlerSetting* Top = P->GetSetting(0);
    // A top-level row has no parent row. Its link upwards is the page.
    EXPECT_EQ(Top->Parent, nullptr);
    EXPECT_EQ(Top->Page, P);
    // The row is already on the page here, so the new child takes over both its parent and its
    // page. Adding the child first would leave it without a page, as in the group below.
    Top->AddChild(std::make_unique<TPlainRow>("child"));
    EXPECT_EQ(Top->GetChild(0)->Parent, Top);
    EXPECT_EQ(Top->GetChild(0)->Page, P);
    // A child made in the group's constructor, before the group joined a
    // page, has no page.
    P->AddSetting(std::make_unique<TSelfBuiltGroup>());
    EXPECT_EQ(P->GetSetting(1)->GetChild(0)->Page, nullptr);
    EXPECT_EQ(P->GetSetting(1)->GetChild(0)->Parent, P->GetSetting(1));

    EXPECT_EQ(H.ModuleCount(), 1);
    EXPECT_EQ(P->SettingCount(), 2);
    EXPECT_EQ(Top->ChildCount(), 1);
    try {
        // With one page, index 1 is just past the end. The access raises a list error with the
        // index in its message instead of returning null.
        H.GetModule(1);
        ADD_FAILURE();
    } catch (const EListError& E) {
        EXPECT_STREQ(E.what(), "List index (1) out of bounds");
    }
    // Negative indices are rejected in the same way, on pages as well as in the handler and in
    // rows.
    EXPECT_THROW(P->GetSetting(-1), EListError);
    EXPECT_THROW(Top->GetChild(1), EListError);
}

TEST_F(SettingModel, EmptyPageAppliesNothing)
{
    TGUISettingHandler H;
    H.AddModule(std::make_unique<TPage>());
    // Taken after the page was added, so the comparison covers the apply step alone.
    const auto Before = ConfigSnapshot();
    H.ApplySettings();
    EXPECT_EQ(H.GetModule(0)->SettingCount(), 0);
    EXPECT_EQ(ConfigSnapshot(), Before);
}

TEST_F(SettingModel, FindSettingByClassIsPreOrderInPageOrderAndNeverTheNodeItself)
{
    TGUISettingHandler H;
    auto* P1 = H.AddModule(std::make_unique<TPage>());
    auto* P2 = H.AddModule(std::make_unique<TPage>());
    // Without a match the search returns null and does not raise.
    EXPECT_EQ(H.FindSettingByClass<TOtherRow>(), nullptr);

    // Builds a, a.1, a.1.1 and b on the first page and c on the second. The searched class is used
    // for a.1.1, b and c, so depth, row order and page order can be told apart.
    P1->AddSetting(std::make_unique<TPlainRow>("a"));
    P1->GetSetting(0)->AddChild(std::make_unique<TPlainRow>("a.1"));
    P1->GetSetting(0)->GetChild(0)->AddChild(std::make_unique<TOtherRow>("a.1.1"));
    P1->AddSetting(std::make_unique<TOtherRow>("b"));
    P2->AddSetting(std::make_unique<TOtherRow>("c"));

    // Depth first: the grandchild of the first row comes before the second row.
    EXPECT_EQ(H.FindSettingByClass<TOtherRow>()->GetCaption(), "a.1.1");
    // Starting at a page limits the search to that page, so the matches on the first page are not
    // considered.
    EXPECT_EQ(P2->FindSettingByClass<TOtherRow>()->GetCaption(), "c");
    // A derived class matches its base.
    EXPECT_EQ(H.FindSettingByClass<TPlainRow>()->GetCaption(), "a");
    // A row searches its descendants only.
    TGUISettingHandlerSetting* Inner = P1->GetSetting(0)->GetChild(0)->GetChild(0);
    // This row is itself of the searched class but has no children, so the result is null: the
    // starting row does not count.
    EXPECT_EQ(Inner->FindSettingByClass<TOtherRow>(), nullptr);
    EXPECT_EQ(P1->GetSetting(0)->FindSettingByClass<TOtherRow>(), Inner);
}

TEST_F(SettingModel, IconsResolveThroughTheListAndPagesShowNone)
{
    TGUISettingHandler H;
    auto* P = H.AddModule(std::make_unique<TPage>());
    // A page reports -1 even though an index was set on it.
    P->ImageIndex = 5;
    P->AddSetting(std::make_unique<TPlainRow>("none", ""));
    P->AddSetting(std::make_unique<TPlainRow>("unknown", "no_such_icon"));
    P->AddSetting(std::make_unique<TPlainRow>("known", "option_proxy"));
    P->GetSetting(2)->AddChild(std::make_unique<TPlainRow>("child", "option_palette"));
    P->GetSetting(0)->ImageIndex = 3; // stale: resolved anew
    // A name's position in this list is its image index: "option_proxy" is 0 and "option_palette"
    // is 1.
    TFakeIconList Icons({"option_proxy", "option_palette"});
    // Has to run after the rows are in place, because it stores an index in each row it reaches,
    // children included.
    H.LoadIcons(Icons);
    EXPECT_EQ(P->GetImageIndex(), -1);
    EXPECT_EQ(P->GetSetting(0)->GetImageIndex(), -1);
    EXPECT_EQ(P->GetSetting(1)->GetImageIndex(), -1);
    EXPECT_EQ(P->GetSetting(2)->GetImageIndex(), 0);
    EXPECT_EQ(P->GetSetting(2)->GetChild(0)->GetImageIndex(), 1);
    // The empty name is not looked up at all, while the unknown one is asked for and gives -1. The
    // order shows that a row is resolved before its children.
    EXPECT_EQ(Icons.Requested, (std::vector<std::string>{"no_such_icon", "option_proxy", "option_palette"}));
}

TEST_F(SettingModel, ApplyGoesThroughPagesRowsAndChildrenInOrderAndStopsAtAFailure)
{
    std::vector<std::string> Log;
    TGUISettingHandler H;
    auto* P1 = H.AddModule(std::make_unique<TPage>());
    auto* P2 = H.AddModule(std::make_unique<TPage>());
    P1->AddSetting(std::make_unique<TApplyRow>("1", Log));
    P1->GetSetting(0)->AddChild(std::make_unique<TApplyRow>("1.1", Log));
    // A plain row leaves no trace in the log, but its children must still be reached through it.
    P1->AddSetting(std::make_unique<TPlainRow>("group"));
    P1->GetSetting(1)->AddChild(std::make_unique<TApplyRow>("2.1", Log));
    P2->AddSetting(std::make_unique<TApplyRow>("3", Log));
    H.ApplySettings();
    EXPECT_EQ(Log, (std::vector<std::string>{"1", "1.1", "2.1", "3"}));

    // The rows of the first run would otherwise stay in the log and spoil the second comparison.
    Log.clear();
    P1->GetSetting(1)->AddChild(std::make_unique<TApplyRow>("2.2", Log, true));
    P1->GetSetting(1)->AddChild(std::make_unique<TApplyRow>("2.3", Log));
    EXPECT_THROW(H.ApplySettings(), Exception);
    // The exception leaves the whole run: neither the next sibling "2.3" nor "3" on the second
    // page is applied. The rows before the failure have already had their turn.
    EXPECT_EQ(Log, (std::vector<std::string>{"1", "1.1", "2.1", "2.2"}));
}

// ---- row kinds ----

class TIntRow : public TGUISettingHandlerSetting_Integer_Percentage {
public:
    // Value, display and editing come from the row kind. The test rows of these kinds add just a
    // caption.
    std::string GetCaption() override { return "int"; }
};
class TBoolRow : public TGUISettingHandlerSetting_Boolean_Value {
public:
    std::string GetCaption() override { return "bool"; }
};
class TLengthRow : public TGUISettingHandlerSetting_Length_Value {
public:
    std::string GetCaption() override { return "length"; }
};
class TFloatRow : public TGUISettingHandlerSetting_Float_Value {
public:
    std::string GetCaption() override { return "float"; }
};
class TStringRow : public TGUISettingHandlerSetting_String_Value {
public:
    std::string GetCaption() override { return "string"; }
};

TEST_F(SettingModel, ValueKindsShowAndEditTheirValue)
{
    TIntRow Percent;
    // Zero is shown as "0 %" like other values, not as an empty cell.
    Percent.Value = 0;
    EXPECT_EQ(Percent.GetValueText(), "0 %");
    Percent.Value = 40;
    EXPECT_EQ(Percent.GetValueText(), "40 %");
    EXPECT_EQ(Percent.GetIconName(), "option_general");
    EXPECT_EQ(Percent.GetEditKind(), ekIntValue);
    // Starts with a callable function so that the check below proves that the row clears it. This
    // kind offers no live change.
    TIntLiveChange IntLive = [](int32_t) {};
    int32_t IntValue = 0;
    Percent.InitIntValueFieldEdit(IntLive, IntValue);
    EXPECT_FALSE(IntLive);
    EXPECT_EQ(IntValue, 40);
    // The row itself checks no range: -3 is stored and shown as it was entered.
    Percent.IntValueFieldEditResult(-3);
    EXPECT_EQ(Percent.GetValueText(), "-3 %");

    TBoolRow Bool;
    Bool.Value = true;
    EXPECT_EQ(Bool.GetValueText(), GetText("GENERAL_YES"));
    std::vector<std::string> Items;
    int32_t Index = -1;
    TDropDownLiveChange Live;
    Bool.InitDropDownEdit(Items, Index, Live);
    // The order of the items gives the index its meaning: 0 is yes and 1 is no, both when the list
    // opens and when a choice comes back.
    EXPECT_EQ(Items, (std::vector<std::string>{GetText("GENERAL_YES"), GetText("GENERAL_NO")}));
    EXPECT_EQ(Index, 0);
    Bool.DropDownEditResult(1);
    EXPECT_FALSE(Bool.Value);
    EXPECT_EQ(Bool.GetValueText(), GetText("GENERAL_NO"));
    Items.clear();
    Bool.InitDropDownEdit(Items, Index, Live);
    EXPECT_EQ(Index, 1);

    TFloatRow Float;
    Float.Value = 2.5f;
    // Float values are shown with three decimals.
    EXPECT_EQ(Float.GetValueText(), "2.500");
    EXPECT_EQ(Float.GetEditKind(), ekFloatValue);

    TStringRow Text;
    Text.Value = "Grüße";
    std::string Shown;
    // Starts as '#' so that the 0 below can be seen to come from the row.
    char32_t Pass = U'#';
    Text.InitTextEditField(Shown, Pass);
    EXPECT_EQ(Shown, "Grüße");
    EXPECT_EQ(Pass, 0u);
    Text.TextFieldEditResult("neu");
    EXPECT_EQ(Text.GetValueText(), "neu");
}

TEST_F(SettingModel, LengthRowsStoreMillimetresAndShowTheCurrentUnit)
{
    TLengthRow Row;
    // The stored value is in millimetres whatever unit is shown. Here 25.4 is chosen because it is
    // exactly one inch.
    Row.Value = 25.4f;
    SetLengthUnit(1);
    EXPECT_EQ(Row.GetValueText(), "25.400 " + GetText("GENERAL_MM"));
    // Switches the display to inches: 25.4 / 25.4 gives "1.000". The row needs no update, because
    // it looks up the unit each time it shows its value.
    SetLengthUnit(2);
    EXPECT_EQ(Row.GetValueText(), "1.000 " + GetText("GENERAL_INCH"));
    TFloatLiveChange Live;
    float Shown = 0;
    Row.InitFloatValueFieldEdit(Live, Shown);
    // The edit field also works in the current unit, so it receives 1 and not 25.4.
    EXPECT_FLOAT_EQ(Shown, 1.0f);
    // The entry is taken as inches and converted back for storage: 2 * 25.4 = 50.8.
    Row.FloatValueFieldEditResult(2);
    EXPECT_FLOAT_EQ(Row.Value, 50.8f);
    // Going back to millimetres changes only the display. The stored 50.8 stays as it is.
    SetLengthUnit(1);
    EXPECT_EQ(Row.GetValueText(), "50.800 " + GetText("GENERAL_MM"));
}

TEST_F(SettingModel, ColourGroupListsItsCategoryAndRowsDrawAndChooseTheirColour)
{
    TColorManager& Colors = *GlobalSettings()->Colors;
    // Must come before the group is built, because the rows take their colours from the manager at
    // that moment.
    Colors.SetColor("background", 255);
    TGUISettingHandlerColorGroupSetting Group(ccDefault);
    std::vector<std::string> Expected;
    // Collects the expected names in the manager's own order, which the group's rows have to
    // follow.
    for (int32_t I = 0; I < Colors.Count(); ++I)
        if (Colors.Entries(I)->Category == ccDefault)
            Expected.push_back(Colors.Entries(I)->Name);
    ASSERT_EQ(Group.ChildCount(), static_cast<int32_t>(Expected.size()));
    // An empty category would let the loop below pass without checking anything.
    ASSERT_GT(Group.ChildCount(), 0);
    for (int32_t I = 0; I < Group.ChildCount(); ++I) {
        auto* C = static_cast<TGUISettingHandlerColorSetting*>(Group.GetChild(I));
        EXPECT_EQ(C->ColorName, Expected[static_cast<size_t>(I)]);
        // The group builds its rows in its constructor, before it belongs to a page.
        EXPECT_EQ(C->Page, nullptr);
    }
    EXPECT_EQ(Group.GetCaption(), GetText("SETTING_COLORGROUP"));
    EXPECT_EQ(Group.GetValueText(), GetText("SETTING_CHOOSECOLOR"));
    EXPECT_EQ(Group.GetIconName(), "option_palette");
    // A category without colours: no rows.
    EXPECT_EQ(TGUISettingHandlerColorGroupSetting(static_cast<TColorManagerCategory>(200)).ChildCount(), 0);

    auto* Background = static_cast<TGUISettingHandlerColorSetting*>(Group.GetChild(0));
    ASSERT_EQ(Background->ColorName, "background");
    EXPECT_EQ(Background->GetCaption(), GetText("COLOR_BACKGROUND"));
    // The value cell has no text, because the row paints its colour there.
    EXPECT_EQ(Background->GetValueText(), "");
    TRecordingCanvas Canvas;
    // The painted box is smaller than the cell 100, 20, 400, 40: 5 in from the left, 2 from top
    // and bottom and 16 from the right, giving 105, 22, 384, 38.
    Background->PaintValueCell(Canvas, TCellRect{100, 20, 400, 40});
    ASSERT_EQ(Canvas.Rects.size(), 1u);
    EXPECT_EQ(Canvas.Rects[0].X1, 105);
    EXPECT_EQ(Canvas.Rects[0].Y1, 22);
    EXPECT_EQ(Canvas.Rects[0].X2, 384);
    EXPECT_EQ(Canvas.Rects[0].Y2, 38);
    EXPECT_EQ(Canvas.Rects[0].Pen, 0u);
    // The fill is the row's own colour, 255, and the outline is 0.
    EXPECT_EQ(Canvas.Rects[0].Brush, 255u);

    // Without choosers a double click changes nothing.
    Background->DoubleClick();
    EXPECT_EQ(Background->Color, 255u);
    TFakeDialogs Dialogs;
    SetSettingDialogs(&Dialogs);
    Background->DoubleClick(); // cancelled
    // The chooser opens with the row's current colour, and cancelling keeps that colour.
    EXPECT_EQ(Dialogs.StartColor, 255u);
    EXPECT_EQ(Background->Color, 255u);
    Dialogs.ConfirmColor = true;
    Dialogs.ChosenColor = 0x00FF00;
    Background->DoubleClick();
    EXPECT_EQ(Background->Color, 0x00FF00u);
    EXPECT_EQ(Colors.GetColor("background"), 255u) << "pending until applied";
    // The group has no colour of its own to write. It passes the call on to its rows, which store
    // theirs in the manager.
    Group.ApplySettings();
    EXPECT_EQ(Colors.GetColor("background"), 0x00FF00u);
    // A cancelled chooser with Save writes the unchanged colour back.
    Colors.SetColor("platform", 77);
    auto* Platform = static_cast<TGUISettingHandlerColorSetting*>(Group.GetChild(1));
    Dialogs.ConfirmColor = false;
    Platform->DoubleClick();
    // Applying writes the row's colour without checking whether it was edited, so the 77 is
    // overwritten.
    Platform->ApplySettings();
    EXPECT_EQ(Colors.GetColor("platform"), Platform->Color);
    EXPECT_NE(Colors.GetColor("platform"), 77u);
}

TEST_F(SettingModel, FolderRowsShowNoneEditAndBrowse)
{
    TPathHandler& Paths = *GlobalSettings()->Paths;
    // Both paths are set before the group is built, so that its rows start with them: one empty,
    // one filled.
    Paths.SetPath("default_openpart", "");
    Paths.SetPath("slicecommander_openslice", "/data/slices");
    TGUISettingHandlerPathGroupSetting Group;
    ASSERT_EQ(Group.ChildCount(), Paths.Count());
    EXPECT_EQ(Group.GetCaption(), GetText("SETTING_DEFAULTPATHS"));
    EXPECT_EQ(Group.GetIconName(), "");
    // The rows follow the order of the path handler: the first belongs to "default_openpart", the
    // second to "slicecommander_openslice".
    auto* Open = static_cast<TGUISettingHandlerPathSetting*>(Group.GetChild(0));
    auto* Slices = static_cast<TGUISettingHandlerPathSetting*>(Group.GetChild(1));
    EXPECT_EQ(Open->GetCaption(), GetText("PATH_DEFAULT_OPENPART"));
    // An empty path is shown as a text meaning none, but the row's path itself stays empty.
    EXPECT_EQ(Open->GetValueText(), GetText("SETTING_PATH_NONE"));
    EXPECT_EQ(Slices->GetValueText(), "/data/slices");
    EXPECT_EQ(Open->GetEditKind(), ekPath);
    std::string Shown = "x";
    Slices->InitPathEditFieldEdit(Shown);
    EXPECT_EQ(Shown, "/data/slices");

    TFakeDialogs Dialogs;
    SetSettingDialogs(&Dialogs);
    // With false the typed text is taken directly and no folder dialog opens. An empty text is
    // allowed and clears the path.
    Slices->PathEditFieldEditResult("", false);
    EXPECT_EQ(Slices->Path, "");
    EXPECT_EQ(Dialogs.FolderCalls, 0);
    // With true the typed text is stored first and then used as the dialog's start folder. That is
    // why "/typed" remains after the cancel.
    Open->PathEditFieldEditResult("/typed", true); // browse, cancelled
    EXPECT_EQ(Dialogs.StartFolder, "/typed");
    EXPECT_EQ(Dialogs.FolderTitle, Open->GetCaption());
    EXPECT_EQ(Open->Path, "/typed");
    Dialogs.ConfirmFolder = true;
    Dialogs.ChosenFolder = "/chosen";
    Open->PathEditFieldEditResult("/typed", true);
    EXPECT_EQ(Open->Path, "/chosen");
    // The choice is held in the row until it is applied, so the path handler still has the old
    // value.
    EXPECT_EQ(Paths.GetPath("default_openpart"), "");
    Group.ApplySettings();
    EXPECT_EQ(Paths.GetPath("default_openpart"), "/chosen");
    // The cleared path is written too: an empty value replaces "/data/slices" and is not skipped.
    EXPECT_EQ(Paths.GetPath("slicecommander_openslice"), "");
}

class TPrefixRow : public TGUISettingHandlerSetting_PrefixSuffix_Value {
public:
    std::string GetCaption() override { return "prefix"; }
    // Text for the edit field. It is separate from the text in the value cell, which this class
    // does not override.
    std::string GetFieldText() override { return "field"; }
    // Counts the calls, so a test can tell a pressed button from an edit that ended without one.
    void ButtonClick() override { ++Clicks; }
    int Clicks = 0;
};

class TButtonRow : public TGUISettingHandlerSetting_Button {
public:
    std::string GetCaption() override { return "button"; }
    std::string GetButtonCaption() override { return "Press"; }
    // Reached both through the button's edit result and through a double click on the row.
    void ButtonClick() override { ++Clicks; }
    int Clicks = 0;
};

TEST_F(SettingModel, ReadOnlyAndButtonRows)
{
    // The arguments are the key of the caption, the key of the value text and the name of the
    // icon. The first two are looked up in the language texts.
    TGUISettingHandlerSetting_General General("SETTING_PROXY", "", "option_proxy");
    EXPECT_EQ(General.GetCaption(), GetText("SETTING_PROXY"));
    EXPECT_EQ(General.GetValueText(), "");
    EXPECT_EQ(General.GetIconName(), "option_proxy");
    EXPECT_EQ(General.GetEditKind(), ekNone);
    TGUISettingHandlerSetting_General Both("", "GENERAL_YES", "");
    EXPECT_EQ(Both.GetCaption(), "");
    EXPECT_EQ(Both.GetValueText(), GetText("GENERAL_YES"));

    TPrefixRow Prefix;
    // This text comes from the base class and does not depend on what GetFieldText returns.
    EXPECT_EQ(Prefix.GetValueText(), "Testprefix");
    EXPECT_EQ(Prefix.GetEditKind(), ekCustomButtonEdit);
    std::string Text;
    // Both start as false so that the row must set them for the check below to pass.
    bool Flag1 = false, Flag2 = false;
    Prefix.InitCustomButtonEditField(Text, Flag1, Flag2);
    EXPECT_EQ(Text, "field");
    EXPECT_TRUE(Flag1 && Flag2);
    // The argument tells whether the button was pressed: false does nothing, true leads to
    // ButtonClick.
    Prefix.CustomButtonEditFieldResult(false);
    EXPECT_EQ(Prefix.Clicks, 0);
    Prefix.CustomButtonEditFieldResult(true);
    EXPECT_EQ(Prefix.Clicks, 1);

    std::vector<std::string> Log;
    TButtonRow Button;
    // The child would log its name if the call reached it, which makes the check at the end
    // meaningful.
    Button.AddChild(std::make_unique<TApplyRow>("child", Log));
    EXPECT_EQ(Button.GetEditKind(), ekCustomButton);
    std::string Caption;
    Button.InitCustomButtonField(Caption);
    EXPECT_EQ(Caption, "Press");
    Button.CustomButtonFieldResult(false);
    Button.CustomButtonFieldResult(true);
    Button.DoubleClick();
    // Two clicks from three calls: the result false adds none, the result true adds one and the
    // double click adds one.
    EXPECT_EQ(Button.Clicks, 2);
    // Unlike the group rows above, a button row does not hand the call on. Settings placed below
    // such a row would not be saved this way.
    Button.ApplySettings();
    EXPECT_TRUE(Log.empty()) << "a button row applies not even its children";
}

} // namespace
