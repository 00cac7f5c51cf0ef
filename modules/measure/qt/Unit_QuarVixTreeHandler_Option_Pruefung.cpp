/*
 * Shows test definitions in the module tree. A definition entry holds the Definition folder, with
 * its values folder and one view per measurement, and next to it one entry per result. Rebuild
 * runs from the top down: each level sets its children's Data to 0, sets 1 on those the model
 * still backs, removes the rest and sorts. Focusing an entry selects its parent first and then
 * fires its own "pruefung_" events, so the broader choice is made before the narrower one. Check
 * marks are written straight to the model here, followed by renumbering and a rebuild from the
 * definition down.
 */
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Pruefung.h"

#include <cmath>
#include <memory>
#include <set>
#include <unordered_map>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_ColorManager.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_MeshMarking.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"

namespace {

constexpr uint32_t cNoColour = 0xFFFFFF;
// Serves both the icon and text offsets in the Paint methods and the hit test in ZoneAt, so icons
// and click zones change width together.
constexpr int32_t W = cPruefungTreeZoneWidth;

// The events of the entry's parts section, else the global bus.
TModuleEventHandler* EntryEvents(const TQuarVixModuleTreeEntry* Entry)
{
    // The nearest section's bus is final, even when it is null; the Fire helpers below accept
    // that.
    for (const TQuarVixModuleTreeEntry* E = Entry; E; E = E->GetParent())
        if (auto* S = dynamic_cast<const TQuarVixTreeEntry_Section_QGM_Meshes*>(E))
            return S->GetEvents();
    return GlobalModuleEventHandler();
}

// 2 in the last zone of the row, 1 in the one before it, else 0.
int32_t ZoneAt(const TQuarVixModuleTreeEntry* Entry, int32_t X)
{
    // With a zone width of 20 and a client width of 300, X from 281 up gives 2, 261 to 280 gives 1
    // and 260 or less gives 0. Entry is used without a null test, so callers pass themselves.
    const TQuarVixModuleTreeHandler* H = Entry->GetTreeHandler();
    if (!H)
        return 0;
    if (X > H->ClientWidth - W)
        return 2;
    if (X > H->ClientWidth - 2 * W)
        return 1;
    return 0;
}

// The test definition entry at or above the entry.
TQuarVixTreeOptionEntry_Pruefung* OptionEntryOf(const TQuarVixModuleTreeEntry* Entry)
{
    // The walk is const so that const getters can start it. The cast hands back the mutable entry,
    // which Checked needs in order to call Rebuild.
    for (const TQuarVixModuleTreeEntry* E = Entry; E; E = E->GetParent())
        if (auto* O = dynamic_cast<const TQuarVixTreeOptionEntry_Pruefung*>(E))
            return const_cast<TQuarVixTreeOptionEntry_Pruefung*>(O);
    return nullptr;
}

// Asked anew at each call, so folders, views and rows keep no pointer to the definition. Null when
// no definition entry lies above or its option is of another type. The result entry is the
// exception and stores the pointer it is given.
TModuleOption_Pruefung* PruefungOf(const TQuarVixModuleTreeEntry* Entry)
{
    TQuarVixTreeOptionEntry_Pruefung* O = OptionEntryOf(Entry);
    return O ? O->GetPruefung() : nullptr;
}

// This and the two helpers below do nothing on a null bus, which lets the handlers pass on the
// result of EntryEvents untested.
void FireSimple(TModuleEventHandler* E, const char* Name)
{
    if (E)
        E->FireSimpleEvent(Name);
}
void FireNotify(TModuleEventHandler* E, const char* Name, TObject* Sender)
{
    if (E)
        E->FireNotifyEvent(Name, Sender);
}
void FireInt(TModuleEventHandler* E, const char* Name, int32_t Value)
{
    if (E)
        E->FireIntValueEvent(Name, Value);
}

uint32_t SettingColour(const char* Name)
{
    // Falls back to 0 as long as the settings or their colour table do not exist.
    TSettings* S = GlobalSettings();
    return S && S->Colors ? S->Colors->GetColor(Name) : 0;
}

// Number 3 gives " (3)"; 0 or less gives an empty string, so an item without a number shows its
// bare name.
std::string NumberSuffix(int32_t Number) { return Number > 0 ? " (" + std::to_string(Number) + ")" : ""; }

// Nearest integer, halves to even, clamped to int32.
int32_t RoundToId(float Value)
{
    // NaN and the infinities become 0 here. NaN would pass through the clamp, and converting it to
    // an integer has no defined result.
    if (!std::isfinite(Value))
        return 0;
    // Clamped in double because 2147483647 is exact there; as a float it would turn into
    // 2147483648, which does not fit an int32. After that 2.5 rounds to 2 and 3.5 to 4.
    const double v = std::clamp(static_cast<double>(Value), -2147483648.0, 2147483647.0);
    return static_cast<int32_t>(PascalRound(v));
}

std::string YesNoText(float Value) { return GetText(RoundToId(Value) == 0 ? "GENERAL_NO" : "GENERAL_YES"); }

// A menu entry that fires the event when clicked; the path is the event's
// name so two entries never share one.
void AddEventItem(TModuleMenuTree& Menu, TModuleEventHandler* E, const std::string& Event, const char* Caption,
                  const char* Icon, bool Notify)
{
    // The callback keeps its own copy of Event, but E stays a raw pointer and must outlive the
    // menu. Notify selects the kind of event and has to match how the same name is fired
    // elsewhere: pruefung_createpruefergebnis, for one, is a notify event in DoubleClick too.
    Menu.AddEntry(Event, Caption, cMenuPositionAppend, 0, Icon, [E, Event, Notify](TObject*) {
        if (!E)
            return;
        if (Notify)
            E->FireNotifyEvent(Event, nullptr);
        else
            E->FireSimpleEvent(Event);
    });
}

// The children of class T by the key they represent, the first of each key
// (as FindChild answers), so a rebuild of n rows looks each up once instead
// of walking the list n times.
template <class T, class TKey>
std::unordered_map<intptr_t, T*> ChildIndex(const TQuarVixModuleTreeEntry& Parent, TKey Key)
{
    // Children of other types are skipped, and emplace leaves a key alone once it is present, so
    // the first child wins. The index is a snapshot with borrowed pointers: it does not see rows
    // added later and must not be used after rows have been removed.
    std::unordered_map<intptr_t, T*> Index;
    for (int32_t I = 0; I < Parent.GetChildCount(); ++I)
        if (auto* C = dynamic_cast<T*>(Parent.GetChild(I)))
            Index.emplace(Key(*C), C);
    return Index;
}

template <class T>
T* Lookup(const std::unordered_map<intptr_t, T*>& Index, intptr_t Key)
{
    auto It = Index.find(Key);
    return It == Index.end() ? nullptr : It->second;
}

} // namespace

std::string PruefpunktValueText(const TPruefpunkt& Point, float Value)
{
    // Reads the unit text on each call. A loop over many points reads it once and uses the
    // overload below, as the result's Rebuild does.
    return PruefpunktValueText(Point, Value, GetLengthUnitText());
}

std::string PruefpunktValueText(const TPruefpunkt& Point, float Value, const std::string& LengthUnitText)
{
    // Lengths are held in millimetres and converted for display alone: with a factor of 10, a
    // value of 25 is shown as 2.50. Other units are printed unscaled with their own unit text.
    if (Point.MarkingUnit == muMM)
        return Format("%.2f %s", static_cast<double>(Value / LengthUnitFactor), LengthUnitText);
    return Format("%.2f %s", static_cast<double>(Value), GetUnitText(Point.MarkingUnit));
}

int32_t PruefpunktValueState(const TPruefpunkt& Point, float Value)
{
    // The limits themselves still pass: with limits 1 and 5, the values 1 and 5 give 1 and 5.5
    // gives -1. The raw value is compared, not the converted one, so the limits must be in the
    // same unit as the value. State 0, for a missing value, is set by the result's Rebuild.
    return (Value > Point.ObereGrenze || Value < Point.GetClampedUntereGrenze()) ? -1 : 1;
}

// ---------------------------------------------------------------- definition

TQuarVixTreeOptionEntry_Pruefung::TQuarVixTreeOptionEntry_Pruefung(TQuarVixModuleTreeHandler* AHandler,
                                                                   TQuarVixModuleTreeEntry* AParent,
                                                                   TModuleOption* AOption)
    : TQuarVixTreeOptionEntry(AHandler, AParent, AOption)
{
}

TModuleOption_Pruefung* TQuarVixTreeOptionEntry_Pruefung::GetPruefung() const
{
    return dynamic_cast<TModuleOption_Pruefung*>(GetOption());
}

void TQuarVixTreeOptionEntry_Pruefung::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_pruefung", 0, cNoColour, false);
    // Close stands for zone 2 and plus for zone 1 of ZoneAt, the order that DoubleClick and
    // GetHint rely on.
    Painter.DrawIcon("bttree_close", W, cNoColour, true);
    Painter.DrawIcon("bttree_plus", 2 * W, cNoColour, true);
    TModuleOption_Pruefung* P = GetPruefung();
    Painter.DrawText(P ? P->Description : std::string(), W, false, 2 * W);
}

void TQuarVixTreeOptionEntry_Pruefung::DoubleClick(int32_t X, int32_t /*Y*/)
{
    TModuleEventHandler* E = EntryEvents(this);
    // Neither event names a definition; both mean the current one, which Focused and Select set
    // through pruefung_setcurrentoption.
    switch (ZoneAt(this, X)) {
    case 2:
        FireSimple(E, "pruefung_deletecurrentoption");
        break;
    case 1:
        FireNotify(E, "pruefung_createpruefergebnis", nullptr);
        break;
    default:
        break;
    }
}

void TQuarVixTreeOptionEntry_Pruefung::Focused()
{
    if (GetParent())
        GetParent()->Select();
    TModuleEventHandler* E = EntryEvents(this);
    if (!E || !GetOption())
        return;
    // The module is activated before it is told the option, and the tab comes last, when the
    // option it belongs to is already current.
    E->FireStringValueEvent("activatemodule", "pruefung");
    E->FireIntValueEvent("pruefung_setcurrentoption", GetOption()->GetId());
    E->FireSimpleEvent("pruefung_showbasetab");
}

void TQuarVixTreeOptionEntry_Pruefung::Select()
{
    // Selecting leaves the tab alone, because children call this on their way to the focus and
    // then choose a tab of their own.
    TQuarVixModuleTreeEntry::Select();
    TModuleEventHandler* E = EntryEvents(this);
    if (!E || !GetOption())
        return;
    E->FireStringValueEvent("activatemodule", "pruefung");
    E->FireIntValueEvent("pruefung_setcurrentoption", GetOption()->GetId());
}

void TQuarVixTreeOptionEntry_Pruefung::BuildPopupMenu(TModuleMenuTree& Menu)
{
    TModuleEventHandler* E = EntryEvents(this);
    AddEventItem(Menu, E, "pruefung_deletecurrentoption", "MENU_TESTING_DELETETEST", "test_remove", false);
    AddEventItem(Menu, E, "pruefung_renamecurrentoption", "MENU_TESTING_RENAMETEST", "test_rename", false);
    AddEventItem(Menu, E, "pruefung_createpruefergebnis", "MENU_TESTING_ADDRESULT", "test_addresult", true);
}

void TQuarVixTreeOptionEntry_Pruefung::GetHint(int32_t X, std::string& Text)
{
    switch (ZoneAt(this, X)) {
    case 2:
        Text = GetText("TREEHINT_TESTING_DELETETEST");
        break;
    case 1:
        Text = GetText("TREEHINT_TESTING_ADDRESULT");
        break;
    default:
        Text.clear();
        break;
    }
}

void TQuarVixTreeOptionEntry_Pruefung::Rebuild()
{
    TModuleOption_Pruefung* P = GetPruefung();
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!P || !H)
        return;
    // The update bracket spans the whole level and nests, since the Rebuild calls of the children
    // open brackets of their own. A return between BeginUpdate and EndUpdate would leave it open.
    H->BeginUpdate();
    auto* Def = FindChild<TQuarVixTreeEntry_Pruefdefinition>(0);
    if (!Def)
        Def = static_cast<TQuarVixTreeEntry_Pruefdefinition*>(
            H->AddRootEntry(std::make_unique<TQuarVixTreeEntry_Pruefdefinition>(H, this)));
    // Has to come before the results: it renumbers the test points and values, and the result rows
    // copy those numbers when they are rebuilt below.
    Def->Rebuild();

    // Result entries are matched by id. With entries 1, 2, 3 and results 1, 3, 4, entries 1 and 3
    // stay, 4 is made and 2 is removed. Staying entries are the same objects as before.
    SetChildrenData<TQuarVixTreeEntry_Pruefergebnis>(0);
    const auto Results = ChildIndex<TQuarVixTreeEntry_Pruefergebnis>(
        *this, [](const TQuarVixTreeEntry_Pruefergebnis& E) { return E.ErgebnisID; });
    for (const auto& R : P->Ergebnisse) {
        auto* Entry = Lookup(Results, R->ID);
        if (!Entry)
            Entry = static_cast<TQuarVixTreeEntry_Pruefergebnis*>(
                H->AddRootEntry(std::make_unique<TQuarVixTreeEntry_Pruefergebnis>(H, this, R->ID, P)));
        Entry->Rebuild();
        Entry->Data = 1;
    }
    RemoveChildrenWithData<TQuarVixTreeEntry_Pruefergebnis>(0);
    H->SortChildren(this);
    H->EndUpdate();
}

// ---------------------------------------------------------- Definition folder

TQuarVixTreeEntry_Pruefdefinition::TQuarVixTreeEntry_Pruefdefinition(TQuarVixModuleTreeHandler* AHandler,
                                                                     TQuarVixModuleTreeEntry* AParent)
    : TQuarVixModuleTreeEntry(AHandler, AParent, true)
{
}

TModuleOption_Pruefung* TQuarVixTreeEntry_Pruefdefinition::GetPruefung() const { return PruefungOf(this); }

void TQuarVixTreeEntry_Pruefdefinition::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_folder_closed", 0, cNoColour, false);
    Painter.DrawText(GetText("QUARVIXTREE_TESTING_DEFINITION"), W, false);
}

void TQuarVixTreeEntry_Pruefdefinition::Focused()
{
    if (GetParent())
        GetParent()->Select();
    TModuleEventHandler* E = EntryEvents(this);
    // Null and 0 stand where a view sends its uuid and a result its id, so a choice made on one of
    // those entries does not stay current when the definition tab opens.
    FireNotify(E, "pruefung_setcurrentmessung", nullptr);
    FireInt(E, "pruefung_selectcurrentpruefergebnis", 0);
    FireSimple(E, "pruefung_showdefinitiontab");
}

void TQuarVixTreeEntry_Pruefdefinition::Select()
{
    // The current measurement is left alone here, unlike in Focused. A view selects this folder
    // first and then names its own measurement.
    TQuarVixModuleTreeEntry::Select();
    FireInt(EntryEvents(this), "pruefung_selectcurrentpruefergebnis", 0);
}

void TQuarVixTreeEntry_Pruefdefinition::Rebuild()
{
    TModuleOption_Pruefung* P = GetPruefung();
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!P || !H)
        return;
    H->BeginUpdate();
    auto* Values = FindChild<TQuarVixTreeEntry_Kennwerte>(0);
    if (!Values)
        Values = static_cast<TQuarVixTreeEntry_Kennwerte*>(
            H->AddRootEntry(std::make_unique<TQuarVixTreeEntry_Kennwerte>(H, this)));
    Values->Rebuild();

    SetChildrenData<TQuarVixTreeEntry_PruefAnsicht>(0);
    std::set<std::string> Done;
    for (const auto& Point : P->Pruefpunkte) {
        // Several test points can belong to one measurement. The set lets the first through and
        // skips the others, so points of measurements A, B, A rebuild two views, not three.
        if (!Done.insert(Point->MessungUUID.GetAsString()).second)
            continue;
        // The key is the measurement's option id, while the set above goes by uuid. Represents
        // resolves the view's uuid to that id, so the two must name the same measurement for a
        // view to be found again.
        auto* View = FindChild<TQuarVixTreeEntry_PruefAnsicht>(Point->MessungOptionID);
        if (!View)
            View = static_cast<TQuarVixTreeEntry_PruefAnsicht*>(
                H->AddRootEntry(std::make_unique<TQuarVixTreeEntry_PruefAnsicht>(H, this, Point->MessungUUID)));
        View->Rebuild();
        // A view without rows, because its measurement is gone or has no markings, is not marked
        // to stay.
        if (View->GetChildCount() > 0)
            View->Data = 1;
    }
    // The rows rebuilt above read their number from the model while painting, so renumbering after
    // them still reaches the screen.
    P->Renumber();
    RemoveChildrenWithData<TQuarVixTreeEntry_PruefAnsicht>(0);
    H->SortChildren(this);
    H->EndUpdate();
}

// ------------------------------------------------------------ measuring view

TQuarVixTreeEntry_PruefAnsicht::TQuarVixTreeEntry_PruefAnsicht(TQuarVixModuleTreeHandler* AHandler,
                                                               TQuarVixModuleTreeEntry* AParent,
                                                               const TUUID& AMessungUUID)
    : TQuarVixModuleTreeEntry(AHandler, AParent, true), MessungUUID(AMessungUUID)
{
}

TModuleOption_Pruefung* TQuarVixTreeEntry_PruefAnsicht::GetPruefung() const { return PruefungOf(this); }

TModuleOption_Messung* TQuarVixTreeEntry_PruefAnsicht::GetMessung() const
{
    TModuleOption_Pruefung* P = GetPruefung();
    TModuleOptionHandler* Owner = P ? P->GetOwner() : nullptr;
    // Searches the option list that holds the definition, so a measurement is found only when it
    // belongs to the same list. A null result means it is gone, and the methods below handle that.
    return Owner ? dynamic_cast<TModuleOption_Messung*>(Owner->FindOptionByUUID(MessungUUID.UUID)) : nullptr;
}

int32_t TQuarVixTreeEntry_PruefAnsicht::GetSortOrder() const
{
    TModuleOption_Messung* M = GetMessung();
    // Measurement 7 sorts at 107; a view whose measurement cannot be found gets 100.
    return M ? 100 + M->GetId() : 100;
}

bool TQuarVixTreeEntry_PruefAnsicht::Represents(intptr_t Key) const
{
    TModuleOption_Messung* M = GetMessung();
    // The id is resolved through the uuid at each call, so a view whose measurement is gone
    // answers to no key at all.
    return M && M->GetId() == Key;
}

void TQuarVixTreeEntry_PruefAnsicht::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_messung", 0, cNoColour, false);
    TModuleOption_Messung* M = GetMessung();
    Painter.DrawText(M ? M->Name : GetText("QUARVIXTREE_TESTING_MEASURINGVIEW"), W, false);
}

void TQuarVixTreeEntry_PruefAnsicht::Focused()
{
    if (GetParent())
        GetParent()->Select();
    TModuleEventHandler* E = EntryEvents(this);
    // The sender is a member of this entry and lives no longer than the entry does. A listener
    // that wants to keep the uuid has to copy it.
    FireNotify(E, "pruefung_setcurrentmessung", &MessungUUID);
    FireInt(E, "pruefung_selectcurrentpruefergebnis", 0);
    FireSimple(E, "pruefung_showdefinitiontab");
}

void TQuarVixTreeEntry_PruefAnsicht::Select()
{
    TQuarVixModuleTreeEntry::Select();
    TModuleEventHandler* E = EntryEvents(this);
    FireNotify(E, "pruefung_setcurrentmessung", &MessungUUID);
    FireInt(E, "pruefung_selectcurrentpruefergebnis", 0);
}

void TQuarVixTreeEntry_PruefAnsicht::Rebuild()
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!H)
        return;
    H->BeginUpdate();
    SetChildrenData<TQuarVixTreePropertyEntry_Pruefpunkt>(0);
    // Each marking of the measurement gets a row, whether or not the definition tests it; the
    // check box tells the two apart.
    if (TModuleOption_Messung* M = GetMessung()) {
        TMeshMarkingHandler& Markings = M->GetMarkingHandler();
        // Recalculated once before the loop, so the value texts read below are up to date.
        Markings.RecalculateAll();
        const auto Rows = ChildIndex<TQuarVixTreePropertyEntry_Pruefpunkt>(
            *this, [](const TQuarVixTreePropertyEntry_Pruefpunkt& R) { return R.PropertyData; });
        for (int32_t I = 0; I < Markings.Count(); ++I) {
            TMeshMarking* Marking = Markings.GetMarking(I);
            auto* Row = Lookup(Rows, Marking->ID);
            // An existing row takes over just the new value text. Its name, the marking's type
            // caption, was set when the row was made.
            if (!Row)
                Row = static_cast<TQuarVixTreePropertyEntry_Pruefpunkt*>(
                    H->AddRootEntry(std::make_unique<TQuarVixTreePropertyEntry_Pruefpunkt>(
                        H, this, Marking->GetTypeCaption(), Marking->GetValueText(), Marking->ID)));
            else
                Row->Value = Marking->GetValueText();
            // Read again from the model for kept rows too, so a selection changed elsewhere shows
            // up here.
            Row->UpdateCheckBox();
            Row->Data = 1;
        }
    }
    RemoveChildrenWithData<TQuarVixTreePropertyEntry_Pruefpunkt>(0);
    H->SortChildren(this);
    H->EndUpdate();
}

// ---------------------------------------------------------- marking of a view

TQuarVixTreePropertyEntry_Pruefpunkt::TQuarVixTreePropertyEntry_Pruefpunkt(TQuarVixModuleTreeHandler* AHandler,
                                                                           TQuarVixModuleTreeEntry* AParent,
                                                                           const std::string& AName,
                                                                           const std::string& AValue,
                                                                           int32_t AMarkingID)
    : TQuarVixTreePropertyEntry(AHandler, AParent, AName, AValue, AMarkingID)
{
    ShowCheckBox = true;
    // Reaches the model through GetParent, so it depends on the base constructor having set the
    // parent.
    UpdateCheckBox();
}

TPruefpunkt* TQuarVixTreePropertyEntry_Pruefpunkt::GetPruefpunkt() const
{
    // The row holds a marking id alone, and the parent view supplies the measurement's uuid; it
    // takes both to identify a test point. Null when the definition has no point for this marking
    // or the row does not sit under a view.
    auto* View = dynamic_cast<TQuarVixTreeEntry_PruefAnsicht*>(GetParent());
    TModuleOption_Pruefung* P = PruefungOf(this);
    return View && P ? P->FindPruefpunktByMarking(&View->MessungUUID.UUID, PropertyData) : nullptr;
}

void TQuarVixTreePropertyEntry_Pruefpunkt::UpdateCheckBox()
{
    TPruefpunkt* Point = GetPruefpunkt();
    // A marking without a test point is shown unticked, the same as a point that is not selected.
    IsChecked = Point && Point->Selected;
}

void TQuarVixTreePropertyEntry_Pruefpunkt::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_property", 0, cNoColour, false);
    TPruefpunkt* Point = GetPruefpunkt();
    Painter.DrawText(Name + NumberSuffix(Point ? Point->Number : 0) + ": " + Value, W, false);
}

void TQuarVixTreePropertyEntry_Pruefpunkt::Focused()
{
    if (GetParent())
        GetParent()->Select();
    TModuleEventHandler* E = EntryEvents(this);
    // The id belongs to the measurement that the parent's Select has just made current, so the
    // parent has to go first.
    FireInt(E, "pruefung_selectmarking", PropertyData);
    FireSimple(E, "pruefung_showpruefpunkttab");
}

void TQuarVixTreePropertyEntry_Pruefpunkt::Checked()
{
    TModuleEventHandler* E = EntryEvents(this);
    TQuarVixTreeOptionEntry_Pruefung* Owner = OptionEntryOf(this);
    TModuleOption_Pruefung* P = Owner ? Owner->GetPruefung() : nullptr;
    // IsChecked already holds the new state when this runs. It is written to the model before
    // anything else, because the rebuild below sets the check box from Selected and would
    // otherwise take the tick back.
    if (TPruefpunkt* Point = GetPruefpunkt())
        Point->Selected = IsChecked;
    // The rebuild below keeps this row, but nothing of it is used after it.
    const bool HasFocus = GetTreeHandler() && GetTreeHandler()->GetFocusedEntry() == this;
    FireSimple(E, "pruefung_updatemesswerte");
    FireSimple(E, "dorender");
    if (P)
        P->Renumber();
    // Rebuilds from the definition down and not just this view, since ticking or unticking a point
    // adds or removes its row under each result.
    if (Owner)
        Owner->Rebuild();
    if (HasFocus)
        FireSimple(E, "pruefung_showpruefpunkttab");
}

// ------------------------------------------------------------- Values folder

TQuarVixTreeEntry_Kennwerte::TQuarVixTreeEntry_Kennwerte(TQuarVixModuleTreeHandler* AHandler,
                                                         TQuarVixModuleTreeEntry* AParent)
    : TQuarVixModuleTreeEntry(AHandler, AParent, true)
{
}

TModuleOption_Pruefung* TQuarVixTreeEntry_Kennwerte::GetPruefung() const { return PruefungOf(this); }

void TQuarVixTreeEntry_Kennwerte::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_folder_closed", 0, cNoColour, false);
    Painter.DrawIcon("bttree_plus", W, cNoColour, true);
    Painter.DrawText(GetText("QUARVIXTREE_TESTING_VALUES"), W, false, W);
}

void TQuarVixTreeEntry_Kennwerte::DoubleClick(int32_t X, int32_t /*Y*/)
{
    // The folder has a single icon on the right, so zone 1 does nothing here.
    if (ZoneAt(this, X) == 2)
        FireNotify(EntryEvents(this), "pruefung_addkennwert", nullptr);
}

void TQuarVixTreeEntry_Kennwerte::Focused()
{
    if (GetParent())
        GetParent()->Select();
    TModuleEventHandler* E = EntryEvents(this);
    FireNotify(E, "pruefung_setcurrentmessung", nullptr);
    FireInt(E, "pruefung_selectcurrentpruefergebnis", 0);
    // Sends 0 where a value row sends its own id, so no single value stays selected while the
    // folder has the focus.
    FireInt(E, "pruefung_selectkennwert", 0);
    FireSimple(E, "pruefung_showkennwertetab");
}

void TQuarVixTreeEntry_Kennwerte::Select()
{
    // Sends no pruefung_selectkennwert, since a value row calls this first and then names its own
    // value. Measurement and result are reset, because neither belongs to the values.
    TQuarVixModuleTreeEntry::Select();
    TModuleEventHandler* E = EntryEvents(this);
    FireNotify(E, "pruefung_setcurrentmessung", nullptr);
    FireInt(E, "pruefung_selectcurrentpruefergebnis", 0);
}

void TQuarVixTreeEntry_Kennwerte::BuildPopupMenu(TModuleMenuTree& Menu)
{
    AddEventItem(Menu, EntryEvents(this), "pruefung_addkennwert", "MENU_TESTING_ADDVALUE", "test_addvalue", true);
}

void TQuarVixTreeEntry_Kennwerte::GetHint(int32_t X, std::string& Text)
{
    if (ZoneAt(this, X) == 2)
        Text = GetText("TREEHINT_TESTING_ADDVALUE");
    else
        Text.clear();
}

void TQuarVixTreeEntry_Kennwerte::Rebuild()
{
    TModuleOption_Pruefung* P = GetPruefung();
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!P || !H)
        return;
    H->BeginUpdate();
    SetChildrenData<TQuarVixTreePropertyEntry_Kennwert>(0);
    const auto Rows = ChildIndex<TQuarVixTreePropertyEntry_Kennwert>(
        *this, [](const TQuarVixTreePropertyEntry_Kennwert& R) { return R.PropertyData; });
    for (const auto& K : P->Kennwerte) {
        auto* Row = Lookup(Rows, K->ID);
        if (!Row)
            Row = static_cast<TQuarVixTreePropertyEntry_Kennwert*>(
                H->AddRootEntry(std::make_unique<TQuarVixTreePropertyEntry_Kennwert>(H, this, K->ID)));
        // Name, value and check mark are taken over for kept rows as well as new ones, so an
        // edited description or target appears at the next rebuild.
        Row->Name = K->Description;
        // The kind decides how the stored float is read: as the id of an option, as yes or no, or
        // as a number with units. A target of 2 shows the name of option 2 for ktOptions, yes for
        // ktYesNO and otherwise "2.00" with the units.
        switch (K->Art) {
        case ktOptions:
            if (TKennwertOption* O = K->FindOption(RoundToId(K->Sollwert)))
                Row->Value = O->Name;
            break;
        case ktYesNO:
            Row->Value = YesNoText(K->Sollwert);
            break;
        default:
            Row->Value = Format("%.2f %s", static_cast<double>(K->Sollwert), K->Units);
            break;
        }
        Row->IsChecked = K->Selected;
        Row->Data = 1;
    }
    RemoveChildrenWithData<TQuarVixTreePropertyEntry_Kennwert>(0);
    H->SortChildren(this);
    H->EndUpdate();
}

// ------------------------------------------------------ characteristic value

TQuarVixTreePropertyEntry_Kennwert::TQuarVixTreePropertyEntry_Kennwert(TQuarVixModuleTreeHandler* AHandler,
                                                                       TQuarVixModuleTreeEntry* AParent,
                                                                       int32_t AKennwertID)
    : TQuarVixTreePropertyEntry(AHandler, AParent, "", "", AKennwertID)
{
    ShowCheckBox = true;
    // Name and value start out empty; the folder's Rebuild fills them right after adding the row.
    // The check mark is read here, so a new row is right from the start.
    TModuleOption_Pruefung* P = PruefungOf(this);
    TKennwert* K = P ? P->FindKennwert(AKennwertID) : nullptr;
    IsChecked = K && K->Selected;
}

void TQuarVixTreePropertyEntry_Kennwert::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_property", 0, cNoColour, false);
    Painter.DrawIcon("bttree_close", W, cNoColour, true);
    TModuleOption_Pruefung* P = PruefungOf(this);
    TKennwert* K = P ? P->FindKennwert(PropertyData) : nullptr;
    Painter.DrawText(Name + NumberSuffix(K ? K->Number : 0) + ": " + Value, W, false, W);
}

void TQuarVixTreePropertyEntry_Kennwert::DoubleClick(int32_t X, int32_t /*Y*/)
{
    // The event names no value; it means the one that Focused announced with
    // pruefung_selectkennwert.
    if (ZoneAt(this, X) == 2)
        FireNotify(EntryEvents(this), "pruefung_removecurrentkennwert", nullptr);
}

void TQuarVixTreePropertyEntry_Kennwert::Focused()
{
    if (GetParent())
        GetParent()->Select();
    TModuleEventHandler* E = EntryEvents(this);
    FireInt(E, "pruefung_selectkennwert", PropertyData);
    FireSimple(E, "pruefung_showkennwerttab");
}

void TQuarVixTreePropertyEntry_Kennwert::Checked()
{
    TModuleEventHandler* E = EntryEvents(this);
    TQuarVixTreeOptionEntry_Pruefung* Owner = OptionEntryOf(this);
    TModuleOption_Pruefung* P = Owner ? Owner->GetPruefung() : nullptr;
    // The model is written first, as for a test point: the rebuild reads Selected back into the
    // check box and lists selected values alone under the results.
    if (TKennwert* K = P ? P->FindKennwert(PropertyData) : nullptr)
        K->Selected = IsChecked;
    // The focus is read while this row is certain to exist. After the rebuild the method uses its
    // local copies and no longer touches the row.
    const bool HasFocus = GetTreeHandler() && GetTreeHandler()->GetFocusedEntry() == this;
    FireSimple(E, "dorender");
    if (P)
        P->Renumber();
    if (Owner)
        Owner->Rebuild();
    if (HasFocus)
        FireSimple(E, "pruefung_showkennwerttab");
}

void TQuarVixTreePropertyEntry_Kennwert::BuildPopupMenu(TModuleMenuTree& Menu)
{
    AddEventItem(Menu, EntryEvents(this), "pruefung_removecurrentkennwert", "MENU_TESTING_DELETEVALUE",
                 "test_removevalue", true);
}

void TQuarVixTreePropertyEntry_Kennwert::GetHint(int32_t X, std::string& Text)
{
    if (ZoneAt(this, X) == 2)
        Text = GetText("TREEHINT_TESTING_DELETEVALUE");
    else
        Text.clear();
}

// -------------------------------------------------------------------- result

TQuarVixTreeEntry_Pruefergebnis::TQuarVixTreeEntry_Pruefergebnis(TQuarVixModuleTreeHandler* AHandler,
                                                                 TQuarVixModuleTreeEntry* AParent,
                                                                 int32_t AErgebnisID,
                                                                 TModuleOption_Pruefung* APruefung)
    : TQuarVixModuleTreeEntry(AHandler, AParent, true), ErgebnisID(AErgebnisID), Pruefung(APruefung)
{
}

bool TQuarVixTreeEntry_Pruefergebnis::IsLocked() const
{
    // The result is looked up by id at each call, while the definition is a stored pointer and
    // must outlive this entry. A result that is no longer found counts as not locked.
    TPruefErgebnis* R = Pruefung ? Pruefung->FindErgebnis(ErgebnisID) : nullptr;
    return R && R->IsLocked();
}

void TQuarVixTreeEntry_Pruefergebnis::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_testresult", 0, cNoColour, false);
    const std::string Text = GetText("QUARVIXTREE_TESTING_RESULT") + " " + std::to_string(ErgebnisID);
    // A locked result has a lock beside its own icon in place of the close icon on the right.
    // DoubleClick, BuildPopupMenu and GetHint follow the same split, so a locked result offers no
    // way to delete it from this entry.
    if (IsLocked()) {
        Painter.DrawIcon("bttree_locked", W, cNoColour, false);
        Painter.DrawText(Text, 2 * W, false);
    } else {
        Painter.DrawIcon("bttree_close", W, cNoColour, true);
        Painter.DrawText(Text, W, false, W);
    }
}

void TQuarVixTreeEntry_Pruefergebnis::DoubleClick(int32_t X, int32_t /*Y*/)
{
    if (ZoneAt(this, X) == 2 && !IsLocked())
        FireNotify(EntryEvents(this), "pruefung_removecurrentpruefergebnis", nullptr);
}

void TQuarVixTreeEntry_Pruefergebnis::Focused()
{
    // Result ids are looked up within a definition, so the definition is made current before the
    // id goes out.
    if (GetParent())
        GetParent()->Select();
    TModuleEventHandler* E = EntryEvents(this);
    FireInt(E, "pruefung_selectcurrentpruefergebnis", ErgebnisID);
    FireSimple(E, "pruefung_showpruefergebnistab");
}

void TQuarVixTreeEntry_Pruefergebnis::Select()
{
    TQuarVixModuleTreeEntry::Select();
    FireInt(EntryEvents(this), "pruefung_selectcurrentpruefergebnis", ErgebnisID);
}

void TQuarVixTreeEntry_Pruefergebnis::BuildPopupMenu(TModuleMenuTree& Menu)
{
    if (IsLocked())
        return;
    AddEventItem(Menu, EntryEvents(this), "pruefung_removecurrentpruefergebnis", "MENU_TESTING_DELETERESULT",
                 "test_removeresult", true);
}

void TQuarVixTreeEntry_Pruefergebnis::GetHint(int32_t X, std::string& Text)
{
    Text.clear();
    // X counts from the cell's left edge, which is where the row's level
    // and the tree's indent already put it; the lock icon follows the
    // result icon there.
    if (IsLocked()) {
        // With a zone width of 20 the hint appears for X from 23 to 41. This is measured from the
        // left, where the lock is drawn, and not by ZoneAt, which measures from the right.
        if (X > W + 2 && X < 2 * W + 2)
            Text = GetText("TREEHINT_TESTING_LOCKED");
    } else if (ZoneAt(this, X) == 2) {
        Text = GetText("TREEHINT_TESTING_DELETERESULT");
    }
}

void TQuarVixTreeEntry_Pruefergebnis::Rebuild()
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    TPruefErgebnis* R = Pruefung ? Pruefung->FindErgebnis(ErgebnisID) : nullptr;
    if (!H)
        return;
    H->BeginUpdate();
    // Marks by the base class of the result rows, so point and value rows are swept together at
    // the end. If the result is gone, none is marked again and all of them are removed.
    SetChildrenData<TQuarVixTreePropertyEntry_Pruefergebnis>(0);
    if (R) {
        // Points and values are indexed separately, so a point and a value with the same id do not
        // get each other's row.
        const auto PointRows = ChildIndex<TQuarVixTreePropertyEntry_Pruefergebnis_Pruefpunkt>(
            *this, [](const TQuarVixTreePropertyEntry_Pruefergebnis_Pruefpunkt& E) { return E.PropertyData; });
        const auto ValueRows = ChildIndex<TQuarVixTreePropertyEntry_Pruefergebnis_Kennwert>(
            *this, [](const TQuarVixTreePropertyEntry_Pruefergebnis_Kennwert& E) { return E.PropertyData; });
        const std::string NotApplicable = GetText("QUARVIXTREE_TESTING_NOTAPPLICABLE");
        const std::string LengthUnitText = GetLengthUnitText();
        for (const auto& Point : Pruefung->Pruefpunkte) {
            // A point that is not selected gets no row. One left from before stays unmarked and is
            // removed below.
            if (!Point->Selected)
                continue;
            float V = 0;
            const bool HasValue = R->GetPruefpunktValue(Point->ID, V);
            auto* Row = Lookup(PointRows, Point->ID);
            if (!Row) {
                // Numbered before it goes in, so it lands in its place.
                auto Made = std::make_unique<TQuarVixTreePropertyEntry_Pruefergebnis_Pruefpunkt>(
                    H, this, Point->Description, Point->ID);
                Made->Number = Point->Number;
                Row = static_cast<TQuarVixTreePropertyEntry_Pruefergebnis_Pruefpunkt*>(H->AddRootEntry(std::move(Made)));
            }
            // Set for kept rows too, since Renumber may have changed it after the row was made and
            // the sort at the end must see the present number.
            Row->Number = Point->Number;
            if (!HasValue) {
                Row->Value = NotApplicable;
                Row->State = 0;
                // NaN equals nothing, itself included, so the next real value counts as changed
                // and replaces the "not applicable" text.
                Row->ShownValue = std::numeric_limits<float>::quiet_NaN();
            } else {
                const std::string& Unit =
                    Point->MarkingUnit == muMM ? LengthUnitText : GetUnitText(Point->MarkingUnit);
                // Formats again when the value, the unit factor or the unit text differs from what
                // the row shows. Switching the length unit changes the factor and the text while V
                // stays the same, so V alone would not be enough.
                if (!(Row->ShownValue == V) || Row->ShownFactor != LengthUnitFactor || Row->ShownUnit != Unit) {
                    Row->Value = PruefpunktValueText(*Point, V, LengthUnitText);
                    Row->ShownValue = V;
                    Row->ShownFactor = LengthUnitFactor;
                    Row->ShownUnit = Unit;
                }
                // Kept outside the test above, because the limits can be edited while the value
                // and its text stay the same.
                Row->State = PruefpunktValueState(*Point, V);
            }
            Row->Data = 1;
        }
        for (const auto& K : Pruefung->Kennwerte) {
            if (!K->Selected)
                continue;
            float V = 0;
            // Text and State start out as "not applicable" and 0, so a value the result does not
            // hold needs no branch of its own.
            std::string Text = NotApplicable;
            int32_t State = 0;
            if (R->GetKennwertValue(K->ID, V)) {
                switch (K->Art) {
                case ktYesNO:
                    Text = YesNoText(V);
                    break;
                case ktOptions: {
                    TKennwertOption* O = K->FindOption(RoundToId(V));
                    // An id that matches no option gives an empty text; the state is still worked
                    // out from the number.
                    Text = O ? O->Name : std::string();
                    break;
                }
                default:
                    Text = Format("%.2f %s", static_cast<double>(V), K->Units);
                    break;
                }
                // Judged on the raw number, before the rounding used for option and yes or no
                // texts. With limits 0.8 and 1.2, a value of 1 gives 1 and 1.3 gives -1; a value
                // equal to a limit passes.
                State = (V > K->ObereGrenze || V < K->UntereGrenze) ? -1 : 1;
            }
            auto* Row = Lookup(ValueRows, K->ID);
            if (!Row) {
                auto Made =
                    std::make_unique<TQuarVixTreePropertyEntry_Pruefergebnis_Kennwert>(H, this, K->Description, K->ID);
                // Numbered before it is added, for the same reason as the point rows above.
                Made->Number = K->Number;
                Row = static_cast<TQuarVixTreePropertyEntry_Pruefergebnis_Kennwert*>(H->AddRootEntry(std::move(Made)));
            }
            Row->Name = K->Description;
            Row->Number = K->Number;
            Row->Value = Text;
            Row->State = State;
            Row->Data = 1;
        }
    }
    RemoveChildrenWithData<TQuarVixTreePropertyEntry_Pruefergebnis>(0);
    H->SortChildren(this);
    H->EndUpdate();
}

// ---------------------------------------------------------------- result rows

TQuarVixTreePropertyEntry_Pruefergebnis::TQuarVixTreePropertyEntry_Pruefergebnis(
    TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent, const std::string& AName, int32_t AData)
    : TQuarVixTreePropertyEntry(AHandler, AParent, AName, "", AData)
{
}

void TQuarVixTreePropertyEntry_Pruefergebnis::Paint(TQuarVixTreePainter& Painter)
{
    // State 0 sets no colour and leaves the painter's own. The colour has to be set before
    // DrawText to have an effect on the row.
    if (State == -1)
        Painter.SetTextColor(SettingColour("value_bad"));
    else if (State == 1)
        Painter.SetTextColor(SettingColour("value_ok"));
    Painter.DrawIcon("bttree_property", 0, cNoColour, false);
    // Number 3, name Gap and value "1.20 mm" are drawn as "3 Gap: 1.20 mm".
    Painter.DrawText(std::to_string(Number) + " " + Name + ": " + Value, W, false);
}

void TQuarVixTreePropertyEntry_Pruefergebnis::Focused()
{
    if (GetParent())
        GetParent()->Select();
    TModuleEventHandler* E = EntryEvents(this);
    // SelectEventName supplies the event that fits the id in PropertyData, so this method need not
    // know whether the row stands for a point or a value.
    FireInt(E, SelectEventName(), PropertyData);
    FireSimple(E, "pruefung_showpruefentab");
}

void RegisterPartTestingTreeEntries()
{
    // The flag lets the registration through once and makes later calls return at once. The
    // factory passes ownership of each new entry to its caller, through a pointer to the base
    // class.
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterOptionEntryClass(MODULEOPTION_TYPE_PRUEFUNG,
                             [](TQuarVixModuleTreeHandler* H, TQuarVixModuleTreeEntry* P, TModuleOption* O) {
                                 return std::unique_ptr<TQuarVixTreeOptionEntry>(
                                     std::make_unique<TQuarVixTreeOptionEntry_Pruefung>(H, P, O));
                             });
}
