/*
 * Builds and runs a tree of editable settings: a handler owns pages, pages own rows, and rows can
 * own child rows. Rows that hold a value copy it from the global settings, the colour and path
 * tables or the config handler when they are constructed. Edits then change only that copy, and
 * the live setting stays as it was until ApplySettings runs down the tree and writes the copies
 * back. The value kinds turn a value into cell text and into the start state of an editor, while
 * the concrete rows add the caption and the place the value is stored. Dialogs for colours and
 * folders come through one installed interface, so rows work without it but then cannot ask the
 * user.
 */
#include "app/services/Unit_SettingGUIHandler.h"

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"

namespace {

// Not owned here. It is null until SetSettingDialogs is called, so each user of GetSettingDialogs
// has to test it.
ISettingDialogs* GInstalledDialogs = nullptr;

// Returns a raw pointer into a list of unique_ptr, so ownership stays with the list and the
// pointer lasts only as long as the element.
template <class L>
auto ItemAt(const L& List, int32_t Index) -> decltype(List[0].get())
{
    // The sign is tested before the cast, because -1 as size_t would become a huge index. With
    // three elements, indexes 0 to 2 pass and 3 raises "List index (3) out of bounds".
    if (Index < 0 || Index >= static_cast<int32_t>(List.size()))
        throw EListError(Format("List index (%d) out of bounds", Index));
    return List[static_cast<size_t>(Index)].get();
}

// Pre-order through the rows of a list: a row that matches is the answer,
// else its descendants are searched before the next row.
TGUISettingHandlerSetting* FindInRows(const std::vector<std::unique_ptr<TGUISettingHandlerSetting>>& Rows,
                                      const std::function<bool(TGUISettingHandlerSetting*)>& Match)
{
    // For rows A (with child A1) and B the order of tests is A, A1, B, so a match in A1 wins over
    // one in B.
    for (const auto& R : Rows) {
        if (Match(R.get()))
            return R.get();
        if (TGUISettingHandlerSetting* Found = FindInRows(R->Children, Match))
            return Found;
    }
    return nullptr;
}

// Dereferences the global settings unchecked, so they must exist before a row that uses them is
// constructed or applied. Inside TGUISettingHandlerModule the plain name Settings means the page's
// row list instead of this function.
TSettings& Settings()
{
    return *GlobalSettings();
}

} // namespace

// Hands back the previous interface so that a caller can install its own for a while and then
// restore the old one. Passing null uninstalls.
ISettingDialogs* SetSettingDialogs(ISettingDialogs* Dialogs)
{
    ISettingDialogs* Old = GInstalledDialogs;
    GInstalledDialogs = Dialogs;
    return Old;
}

ISettingDialogs* GetSettingDialogs()
{
    return GInstalledDialogs;
}

// ---- TGUISettingHandlerSetting ----

void TGUISettingHandlerSetting::LoadIcons(ISettingIconList& IconList)
{
    const std::string Name = GetIconName();
    // A row without an icon name gets -1 as its index. Otherwise the icon is loaded first and its
    // index asked for afterwards. Either way the children are visited too.
    if (Name.empty()) {
        ImageIndex = -1;
    } else {
        IconList.LoadIcon(Name);
        ImageIndex = IconList.GetIconIndex(Name);
    }
    for (const auto& C : Children)
        C->LoadIcons(IconList);
}

// The base version stores nothing itself and only passes the call on. An override whose row may
// have children must call it, as the colour and path rows do.
void TGUISettingHandlerSetting::ApplySettings()
{
    for (const auto& C : Children)
        C->ApplySettings();
}

void TGUISettingHandlerSetting::AddChild(std::unique_ptr<TGUISettingHandlerSetting> Row)
{
    // The links are set before the move, since Row is null once the list has taken it over.
    Row->Parent = this;
    Row->Page = Page;
    Children.push_back(std::move(Row));
}

TGUISettingHandlerSetting* TGUISettingHandlerSetting::GetChild(int32_t Index) const
{
    return ItemAt(Children, Index);
}

// Searches only below this row; the row itself is never handed to Match.
TGUISettingHandlerSetting*
TGUISettingHandlerSetting::FindSetting(const std::function<bool(TGUISettingHandlerSetting*)>& Match) const
{
    return FindInRows(Children, Match);
}

TGUISettingHandler* TGUISettingHandlerSetting::GetHandler() const
{
    // A row that is on no page has no handler, so callers must expect null.
    return Page ? Page->Handler : nullptr;
}

void TGUISettingHandlerSetting::NotifySettingChanged()
{
    TGUISettingHandler* H = GetHandler();
    // Does nothing when there is no handler or when no callback is assigned, so rows can be used
    // outside a handler.
    if (H && H->OnSettingChanged)
        H->OnSettingChanged(this);
}

// ---- TGUISettingHandlerModule ----

void TGUISettingHandlerModule::ApplySettings()
{
    for (const auto& S : Settings)
        S->ApplySettings();
}

void TGUISettingHandlerModule::AddSetting(std::unique_ptr<TGUISettingHandlerSetting> Row)
{
    // A null Parent marks a top-level row of the page.
    Row->Parent = nullptr;
    Row->Page = this;
    Settings.push_back(std::move(Row));
}

TGUISettingHandlerSetting* TGUISettingHandlerModule::GetSetting(int32_t Index) const
{
    return ItemAt(Settings, Index);
}

TGUISettingHandlerSetting*
TGUISettingHandlerModule::FindSetting(const std::function<bool(TGUISettingHandlerSetting*)>& Match) const
{
    return FindInRows(Settings, Match);
}

// ---- TGUISettingHandler ----

TGUISettingHandlerModule* TGUISettingHandler::AddModule(std::unique_ptr<TGUISettingHandlerModule> Page)
{
    Page->Handler = this;
    Pages.push_back(std::move(Page));
    // Read back from the list because Page was emptied by the move. The handler keeps ownership;
    // the caller gets a pointer for adding rows.
    return Pages.back().get();
}

TGUISettingHandlerModule* TGUISettingHandler::GetModule(int32_t Index) const
{
    return ItemAt(Pages, Index);
}

TGUISettingHandlerSetting*
TGUISettingHandler::FindSetting(const std::function<bool(TGUISettingHandlerSetting*)>& Match) const
{
    // Pages are searched in the order they were added, each one completely before the next, and
    // the first match ends the search.
    for (const auto& P : Pages)
        if (TGUISettingHandlerSetting* Found = P->FindSetting(Match))
            return Found;
    return nullptr;
}

void TGUISettingHandler::LoadIcons(ISettingIconList& IconList)
{
    for (const auto& P : Pages) {
        // Pages themselves get no icon; only their rows ask the icon list for one.
        P->ImageIndex = -1;
        for (const auto& S : P->Settings)
            S->LoadIcons(IconList);
    }
}

void TGUISettingHandler::ApplySettings()
{
    for (const auto& P : Pages)
        P->ApplySettings();
}

// ---- value kinds ----

std::string TGUISettingHandlerSetting_Integer_Value::GetValueText()
{
    return Format("%d", Value);
}

void TGUISettingHandlerSetting_Integer_Value::InitIntValueFieldEdit(TIntLiveChange& OnLiveChange, int32_t& AValue)
{
    // A null callback means that edits are not reported while the user is still typing; the editor
    // just starts from the current value.
    OnLiveChange = nullptr;
    AValue = Value;
}

std::string TGUISettingHandlerSetting_Integer_Percentage::GetValueText()
{
    // The doubled percent sign prints a single one, so 40 shows as "40 %".
    return Format("%d %%", Value);
}

void TGUISettingHandlerSetting_String_Value::InitTextEditField(std::string& Text, char32_t& PasswordChar)
{
    Text = Value;
    PasswordChar = 0;
}

std::string TGUISettingHandlerSetting_Boolean_Value::GetValueText()
{
    return GetText(Value ? "GENERAL_YES" : "GENERAL_NO");
}

void TGUISettingHandlerSetting_Boolean_Value::InitDropDownEdit(std::vector<std::string>& Items, int32_t& ItemIndex,
                                                               TDropDownLiveChange& /*OnLiveChange*/)
{
    // Yes comes first, so true is entry 0 and false entry 1. The entries are appended, so
    // ItemIndex fits only when Items arrives empty.
    Items.push_back(GetText("GENERAL_YES"));
    Items.push_back(GetText("GENERAL_NO"));
    ItemIndex = Value ? 0 : 1;
}

std::string TGUISettingHandlerSetting_Float_Value::GetValueText()
{
    return Format("%.3f", static_cast<double>(Value));
}

void TGUISettingHandlerSetting_Float_Value::InitFloatValueFieldEdit(TFloatLiveChange& OnLiveChange, float& AValue)
{
    OnLiveChange = nullptr;
    AValue = Value;
}

std::string TGUISettingHandlerSetting_Length_Value::GetValueText()
{
    // Value is kept in the internal unit and divided by the factor only for display. With a factor
    // of 10, a Value of 25 shows as 2.500 followed by the unit text.
    return Format("%.3f %s", static_cast<double>(Value / LengthUnitFactor), GetLengthUnitText());
}

void TGUISettingHandlerSetting_Length_Value::InitFloatValueFieldEdit(TFloatLiveChange& OnLiveChange, float& AValue)
{
    OnLiveChange = nullptr;
    AValue = Value / LengthUnitFactor;
}

void TGUISettingHandlerSetting_Length_Value::FloatValueFieldEditResult(float AValue)
{
    // Reverses the division made for the editor: with a factor of 10, an entered 3 is kept as 30.
    // The factor must be the same as when the edit began.
    Value = AValue * LengthUnitFactor;
}

// ---- colours ----

TGUISettingHandlerColorGroupSetting::TGUISettingHandlerColorGroupSetting(TColorManagerCategory ACategory)
    : Category(ACategory)
{
    // Makes one child row for each colour of the category, in the colour manager's order. The
    // child keeps the colour's name, not its index, and finds it again by that name.
    TColorManager& Colors = *Settings().Colors;
    for (int32_t I = 0; I < Colors.Count(); ++I) {
        const TColorManagerEntry* E = Colors.Entries(I);
        if (E->Category == Category)
            AddChild(std::make_unique<TGUISettingHandlerColorSetting>(E->Name));
    }
}

std::string TGUISettingHandlerColorGroupSetting::GetCaption()
{
    return GetText("SETTING_COLORGROUP");
}

std::string TGUISettingHandlerColorGroupSetting::GetValueText()
{
    return GetText("SETTING_CHOOSECOLOR");
}

// Takes a working copy of the colour; the manager sees a changed one only when ApplySettings runs.
TGUISettingHandlerColorSetting::TGUISettingHandlerColorSetting(const std::string& AColorName)
    : ColorName(AColorName), Color(Settings().Colors->GetColor(AColorName))
{
}

std::string TGUISettingHandlerColorSetting::GetCaption()
{
    // Two steps: the manager supplies a language key for the colour, and GetText turns that key
    // into the shown text.
    return GetText(Settings().Colors->GetCaption(ColorName));
}

void TGUISettingHandlerColorSetting::PaintValueCell(ISettingCanvas& Canvas, const TCellRect& CellRect)
{
    Canvas.SetPenColor(0);
    Canvas.SetBrushColor(Color);
    // The swatch is inset by 5 on the left, 16 on the right and 2 above and below. A cell from 0,0
    // to 100,20 gives a rectangle from 5,2 to 84,18.
    Canvas.Rectangle(CellRect.Left + 5, CellRect.Top + 2, CellRect.Right - 16, CellRect.Bottom - 2);
}

void TGUISettingHandlerColorSetting::DoubleClick()
{
    ISettingDialogs* D = GetSettingDialogs();
    // The dialog works on a local copy, so whatever it writes there is dropped unless it reports
    // success.
    uint32_t C = Color;
    if (D && D->SelectColor(C))
        Color = C;
}

void TGUISettingHandlerColorSetting::ApplySettings()
{
    TGUISettingHandlerSetting::ApplySettings();
    Settings().Colors->SetColor(ColorName, Color);
}

// ---- folders ----

TGUISettingHandlerPathGroupSetting::TGUISettingHandlerPathGroupSetting()
{
    // One child row per entry of the path table, in table order, each bound to its entry by name.
    TPathHandler& Paths = *Settings().Paths;
    for (int32_t I = 0; I < Paths.Count(); ++I)
        AddChild(std::make_unique<TGUISettingHandlerPathSetting>(Paths.Items(I)->Name));
}

std::string TGUISettingHandlerPathGroupSetting::GetCaption()
{
    return GetText("SETTING_DEFAULTPATHS");
}

TGUISettingHandlerPathSetting::TGUISettingHandlerPathSetting(const std::string& APathName)
    : PathName(APathName), Path(Settings().Paths->GetPath(APathName))
{
}

std::string TGUISettingHandlerPathSetting::GetCaption()
{
    // The caption key of the table: "path_" and the name, whether or not
    // the table still has it.
    TPathHandlerItem Item(PathName, "");
    return GetText(Item.GetCaption());
}

std::string TGUISettingHandlerPathSetting::GetValueText()
{
    // The placeholder is for display only; Path itself stays empty and is applied as empty.
    return Path.empty() ? GetText("SETTING_PATH_NONE") : Path;
}

void TGUISettingHandlerPathSetting::PathEditFieldEditResult(const std::string& APath, bool Browse)
{
    // The typed text is stored first. It is then the folder the dialog starts with, and it stays
    // in place when the dialog is cancelled or none is installed.
    Path = APath;
    if (!Browse)
        return;
    ISettingDialogs* D = GetSettingDialogs();
    std::string Folder = Path;
    if (D && D->SelectFolder(GetCaption(), Folder))
        Path = Folder;
}

void TGUISettingHandlerPathSetting::ApplySettings()
{
    TGUISettingHandlerSetting::ApplySettings();
    Settings().Paths->SetPath(PathName, Path);
}

// ---- read-only and button rows ----

TGUISettingHandlerSetting_General::TGUISettingHandlerSetting_General(const std::string& ACaptionKey,
                                                                     const std::string& AValueKey,
                                                                     const std::string& AIconName)
    : CaptionKey(ACaptionKey), ValueKey(AValueKey), IconName(AIconName)
{
}

std::string TGUISettingHandlerSetting_General::GetCaption()
{
    // An empty key yields an empty text without a language lookup, so a row can leave out its
    // caption or its value.
    return CaptionKey.empty() ? std::string() : GetText(CaptionKey);
}

std::string TGUISettingHandlerSetting_General::GetValueText()
{
    return ValueKey.empty() ? std::string() : GetText(ValueKey);
}

void TGUISettingHandlerSetting_PrefixSuffix_Value::InitCustomButtonEditField(std::string& Text, bool& Flag1,
                                                                             bool& Flag2)
{
    Text = GetFieldText();
    Flag1 = true;
    Flag2 = true;
}

void TGUISettingHandlerSetting_PrefixSuffix_Value::CustomButtonEditFieldResult(bool Clicked)
{
    // Leaving the field without pressing the button changes nothing; the work is done in
    // ButtonClick.
    if (Clicked)
        ButtonClick();
}

void TGUISettingHandlerSetting_Button::CustomButtonFieldResult(bool Clicked)
{
    if (Clicked)
        ButtonClick();
}

// ---- display page ----

TGUISettingHandlerSetting_BackgroundGradientStrength::TGUISettingHandlerSetting_BackgroundGradientStrength()
{
    Value = Settings().BackgroundGradientStrength;
}

std::string TGUISettingHandlerSetting_BackgroundGradientStrength::GetCaption()
{
    return GetText("SETTING_BACKGROUND_GRADIENTSTRENGTH");
}

void TGUISettingHandlerSetting_BackgroundGradientStrength::ApplySettings()
{
    // Limits the stored strength to 0 to 100: 130 is stored as 100 and -5 as 0. Only the setting
    // is limited, while the row's own Value keeps what was entered.
    Settings().BackgroundGradientStrength = Value > 100 ? 100 : (Value < 0 ? 0 : Value);
}

TGUISettingHandlerSetting_UseEnhancedEngine::TGUISettingHandlerSetting_UseEnhancedEngine()
{
    // Read straight from the config handler instead of the global settings object. The group and
    // key must stay the same as those in ApplySettings, or the row would show one entry and write
    // another.
    Value = GlobalConfigHandler()->GetBoolSetting("default", "useenhancedengine");
}

std::string TGUISettingHandlerSetting_UseEnhancedEngine::GetCaption()
{
    return GetText("SETTING_USEENHANCEDENGINE");
}

void TGUISettingHandlerSetting_UseEnhancedEngine::ApplySettings()
{
    GlobalConfigHandler()->SetBoolSetting("default", "useenhancedengine", Value, true);
}

TGUISettingHandlerSetting_UseAdvancedLODMethod::TGUISettingHandlerSetting_UseAdvancedLODMethod()
{
    Value = GlobalConfigHandler()->GetBoolSettingDef("default", "useadvancedlodmethod", true);
}

std::string TGUISettingHandlerSetting_UseAdvancedLODMethod::GetCaption()
{
    return GetText("SETTING_USEADVANCEDLODMETHOD");
}

std::string TGUISettingHandlerSetting_UseAdvancedLODMethod::GetValueText()
{
    // Replaces the yes and no texts of the boolean kind with the names of the two methods.
    return GetText(Value ? "SETTING_USEADVANCEDLODMETHOD_ADVANCED" : "SETTING_USEADVANCEDLODMETHOD_SIMPLE");
}

void TGUISettingHandlerSetting_UseAdvancedLODMethod::InitDropDownEdit(std::vector<std::string>& Items,
                                                                      int32_t& ItemIndex,
                                                                      TDropDownLiveChange& /*OnLiveChange*/)
{
    // Simple comes first here, so true is entry 1, the reverse of the yes/no list. Code that turns
    // the chosen index back into Value has to follow this order.
    Items.push_back(GetText("SETTING_USEADVANCEDLODMETHOD_SIMPLE"));
    Items.push_back(GetText("SETTING_USEADVANCEDLODMETHOD_ADVANCED"));
    ItemIndex = Value ? 1 : 0;
}

void TGUISettingHandlerSetting_UseAdvancedLODMethod::ApplySettings()
{
    GlobalConfigHandler()->SetBoolSetting("default", "useadvancedlodmethod", Value, true);
}

std::string TGUISettingHandlerCoordGroupSetting::GetCaption()
{
    return GetText("SETTING_COORDSYSTEM");
}

TGUISettingHandlerSetting_CoordSize::TGUISettingHandlerSetting_CoordSize()
{
    // Like the other coordinate rows, copies the setting unconverted and writes it back the same
    // way, so Value and the setting share one unit.
    Value = Settings().CoordSize;
}

std::string TGUISettingHandlerSetting_CoordSize::GetCaption()
{
    return GetText("SETTING_COORDSYSTEM_SIZE");
}

void TGUISettingHandlerSetting_CoordSize::ApplySettings()
{
    Settings().CoordSize = Value;
}

TGUISettingHandlerSetting_CoordShowPlanes::TGUISettingHandlerSetting_CoordShowPlanes()
{
    Value = Settings().CoordShowPlanes;
}

std::string TGUISettingHandlerSetting_CoordShowPlanes::GetCaption()
{
    return GetText("SETTING_COORDSYSTEM_SHOWPLANES");
}

void TGUISettingHandlerSetting_CoordShowPlanes::ApplySettings()
{
    Settings().CoordShowPlanes = Value;
}

TGUISettingHandlerSetting_CoordMinPlaneSize::TGUISettingHandlerSetting_CoordMinPlaneSize()
{
    Value = Settings().CoordMinPlaneSize;
}

std::string TGUISettingHandlerSetting_CoordMinPlaneSize::GetCaption()
{
    return GetText("SETTING_COORDSYSTEM_MINPLANESIZE");
}

void TGUISettingHandlerSetting_CoordMinPlaneSize::ApplySettings()
{
    // The minimum and maximum plane sizes are separate rows, and each writes just its own setting.
    Settings().CoordMinPlaneSize = Value;
}

TGUISettingHandlerSetting_CoordMaxPlaneSize::TGUISettingHandlerSetting_CoordMaxPlaneSize()
{
    Value = Settings().CoordMaxPlaneSize;
}

std::string TGUISettingHandlerSetting_CoordMaxPlaneSize::GetCaption()
{
    return GetText("SETTING_COORDSYSTEM_MAXPLANESIZE");
}

void TGUISettingHandlerSetting_CoordMaxPlaneSize::ApplySettings()
{
    Settings().CoordMaxPlaneSize = Value;
}

TGUISettingHandlerSetting_CoordPlaneThickness::TGUISettingHandlerSetting_CoordPlaneThickness()
{
    // Read once at construction, so a later change of the setting from elsewhere does not show in
    // this row and is overwritten when the row is applied.
    Value = Settings().CoordPlaneThickness;
}

std::string TGUISettingHandlerSetting_CoordPlaneThickness::GetCaption()
{
    return GetText("SETTING_COORDSYSTEM_PLANETHICKNESS");
}

void TGUISettingHandlerSetting_CoordPlaneThickness::ApplySettings()
{
    Settings().CoordPlaneThickness = Value;
}
