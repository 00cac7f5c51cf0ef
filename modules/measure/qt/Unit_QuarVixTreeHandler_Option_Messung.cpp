/*
 * Shows measurements and their markings as rows of the module tree and turns clicks, focus and
 * menu choices into "messung_" events, sent on the bus found by walking up to the parts section.
 * Rebuild matches the marking rows to the option's marking handler by marking them stale or kept
 * in their Data field. Several events carry no id and mean the current measurement, so focusing or
 * selecting a row first sends activatemodule and messung_setcurrentoption; a marking row has its
 * parent do this before it names its marking.
 */
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Messung.h"

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"

namespace {

// The keep mark of marking rows while a rebuild runs.
constexpr intptr_t cStale = 0;
constexpr intptr_t cKeep = 1;

} // namespace

int32_t MessungTreeZoneAt(const TQuarVixModuleTreeEntry* Entry, int32_t X)
{
    const TQuarVixModuleTreeHandler* H = Entry ? Entry->GetTreeHandler() : nullptr;
    if (!H || H->ClientWidth <= 0) {
        return 0;
    }
    // With a client width of 200, X from 183 up is zone 1, 165 to 182 is zone 2 and 164 or less is
    // zone 0. The comparisons are strict, so the pixel at W - 18 still belongs to the zone on its
    // left.
    const int32_t W = H->ClientWidth;
    if (X > W - cMessungTreeZoneWidth) {
        return 1;
    }
    if (X > W - 2 * cMessungTreeZoneWidth) {
        return 2;
    }
    return 0;
}

TModuleEventHandler* MessungTreeEvents(const TQuarVixModuleTreeEntry* Entry)
{
    // The walk starts at the entry itself and the nearest section decides. Its bus is returned as
    // it is, without a second try on the global one, so callers test the pointer.
    for (const TQuarVixModuleTreeEntry* E = Entry; E; E = E->GetParent()) {
        if (auto* S = dynamic_cast<const TQuarVixTreeEntry_Section_QGM_Meshes*>(E)) {
            return S->GetEvents();
        }
    }
    return GlobalModuleEventHandler();
}

// ---- measurement -------------------------------------------------------------------

TModuleOption_Messung* TQuarVixTreeOptionEntry_Messung::GetMessung() const
{
    return dynamic_cast<TModuleOption_Messung*>(GetOption());
}

bool TQuarVixTreeOptionEntry_Messung::IsViewLocked() const
{
    const TModuleOption_Messung* O = GetMessung();
    return O && O->HasViewPortStatus;
}

std::string TQuarVixTreeOptionEntry_Messung::GetDisplayName() const
{
    const TModuleOption_Messung* O = GetMessung();
    return O && !O->Name.empty() ? O->Name : GetText("QUARVIXTREE_MESSUNG");
}

void TQuarVixTreeOptionEntry_Messung::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_messung", 0, 0xFFFFFF, false);
    Painter.DrawIcon("bttree_close", 0, 0xFFFFFF, true);
    // The offsets of the two right-hand icons follow MessungTreeZoneAt: close at 0 pairs with zone
    // 1, the lock at 18 with zone 2. Moving an icon means moving its zone too.
    Painter.DrawIcon(IsViewLocked() ? "bttree_locked" : "bttree_unlocked", cMessungTreeZoneWidth, 0xFFFFFF, true);
    Painter.DrawText(GetDisplayName(), cMessungTreeZoneWidth, false, 2 * cMessungTreeZoneWidth);
}

void TQuarVixTreeOptionEntry_Messung::DoubleClick(int32_t X, int32_t /*Y*/)
{
    if (MessungTreeZoneAt(this, X) != 1) {
        return;
    }
    if (TModuleEventHandler* E = MessungTreeEvents(this)) {
        // The event carries no id; which measurement it means rests on the
        // messung_setcurrentoption sent by Focused or Select.
        E->FireSimpleEvent("messung_deletemessung");
    }
}

// Activates the module first and names the measurement second. An entry without a measurement
// sends the activation alone.
void TQuarVixTreeOptionEntry_Messung::FireOptionEvents(TModuleEventHandler& E) const
{
    E.FireStringValueEvent("activatemodule", "messung");
    if (const TModuleOption_Messung* O = GetMessung()) {
        E.FireIntValueEvent("messung_setcurrentoption", O->GetId());
    }
}

bool TQuarVixTreeOptionEntry_Messung::MouseDown(TMouseButton Button, int32_t X, int32_t /*Y*/)
{
    if (Button != mbLeft || MessungTreeZoneAt(this, X) != 2) {
        return false;
    }
    TModuleEventHandler* E = MessungTreeEvents(this);
    if (!E || !GetMessung()) {
        return false;
    }
    // The state is read before the events: the module flips it.
    const bool Locked = IsViewLocked();
    // The lock events carry no id either, so this measurement is made current right before them.
    FireOptionEvents(*E);
    E->FireSimpleEvent(Locked ? "messung_unlockview" : "messung_lockview");
    if (TQuarVixModuleTreeHandler* H = GetTreeHandler()) {
        // The lock icon is derived from HasViewPortStatus while painting, so the row needs a
        // repaint after the event.
        H->InvalidateEntry(this);
    }
    return true;
}

void TQuarVixTreeOptionEntry_Messung::Focused()
{
    if (GetParent()) {
        GetParent()->Focused();
    }
    TModuleEventHandler* E = MessungTreeEvents(this);
    if (!E) {
        return;
    }
    FireOptionEvents(*E);
    // Sends 0 where a marking row sends its own id, so a marking chosen earlier does not stay
    // selected once the measurement itself has the focus.
    E->FireIntValueEvent("messung_selectmarking", 0);
}

// Unlike Focused, this sends nothing about the selected marking, so a marking row can call it
// before it names its own.
void TQuarVixTreeOptionEntry_Messung::Select()
{
    TQuarVixTreeOptionEntry::Select();
    if (TModuleEventHandler* E = MessungTreeEvents(this)) {
        FireOptionEvents(*E);
    }
}

void TQuarVixTreeOptionEntry_Messung::BuildPopupMenu(TModuleMenuTree& Menu)
{
    TModuleEventHandler* E = MessungTreeEvents(this);
    // The bus is looked up once, when the menu is built, and captured as a raw pointer, so it must
    // outlive the menu. Name is kept as a pointer as well, which holds for the string literals
    // passed here.
    auto Fire = [E](const char* Name) {
        return [E, Name](TObject*) {
            if (E) {
                E->FireSimpleEvent(Name);
            }
        };
    };
    Menu.AddEntry("messung_deletemessung", "MEASURING_DELETEMEASUREMENT", cMenuPositionAppend, 0, "mess_remove",
                  Fire("messung_deletemessung"));
    Menu.AddEntry("messung_rename", "MEASURING_RENAMEMEASUREMENT", cMenuPositionAppend, 0, "mess_rename",
                  Fire("messung_rename"));
}

void TQuarVixTreeOptionEntry_Messung::GetHint(int32_t X, std::string& Text)
{
    switch (MessungTreeZoneAt(this, X)) {
    case 1:
        Text = GetText("TREEHINT_MEASURING_DELETEMEASUREMENT");
        break;
    case 2:
        Text = GetText(IsViewLocked() ? "TREEHINT_MEASURING_UNLOCKVIEW" : "TREEHINT_MEASURING_LOCKVIEW");
        break;
    default:
        Text.clear();
    }
}

TQuarVixTreePropertyEntry_Messung* TQuarVixTreeOptionEntry_Messung::FindMarkingRow(int32_t MarkingID) const
{
    return FindChild<TQuarVixTreePropertyEntry_Messung>(MarkingID);
}

void TQuarVixTreeOptionEntry_Messung::Rebuild()
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!H) {
        return;
    }
    // Existing rows start out stale and those whose marking still exists are set to keep. With
    // rows 1, 2, 3 and markings 1, 3, 4, rows 1 and 3 are updated, 4 is added and 2 is removed at
    // the end.
    SetChildrenData<TQuarVixTreePropertyEntry_Messung>(cStale);
    if (TModuleOption_Messung* O = GetMessung()) {
        TMeshMarkingHandler& M = O->GetMarkingHandler();
        // Runs before the value texts are read below, so they come from markings whose anchors
        // have been resolved.
        M.ResolveMeshAnchors(O->GetMeshContainer());
        for (int32_t i = 0; i < M.Count(); ++i) {
            TMeshMarking* Marking = M.GetMarking(i);
            TQuarVixTreePropertyEntry_Messung* Row = FindMarkingRow(Marking->ID);
            if (Row) {
                Row->Value = Marking->GetValueText();
                H->InvalidateEntry(Row);
            } else {
                Row = static_cast<TQuarVixTreePropertyEntry_Messung*>(
                    H->AddRootEntry(std::make_unique<TQuarVixTreePropertyEntry_Messung>(
                        H, this, Marking->GetTypeCaption(), Marking->GetValueText(), Marking->ID)));
            }
            Row->Data = cKeep;
        }
    }
    // Without a measurement the loop above is skipped, no row is kept and the entry ends up
    // without marking rows.
    RemoveChildrenWithData<TQuarVixTreePropertyEntry_Messung>(cStale);
}

void TQuarVixTreeOptionEntry_Messung::SelectMarkingRow(int32_t MarkingID)
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!H) {
        return;
    }
    TQuarVixModuleTreeEntry* Target = FindMarkingRow(MarkingID);
    if (!Target) {
        Target = this;
    }
    // Selection and focus change inside the silent bracket, so the row does not send its own
    // selection events back to the module that asked for this.
    H->BeginSilent();
    Target->SelectNode();
    H->SetFocusedEntry(Target);
    H->EndSilent();
    H->InvalidateEntry(Target);
}

// ---- marking row -------------------------------------------------------------------

void TQuarVixTreePropertyEntry_Messung::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_analysisresult", 0, 0xFFFFFF, false);
    Painter.DrawIcon("bttree_close", 0, 0xFFFFFF, true);
    Painter.DrawText(GetRowText(), cMessungTreeZoneWidth, false, cMessungTreeZoneWidth);
}

void TQuarVixTreePropertyEntry_Messung::DoubleClick(int32_t X, int32_t /*Y*/)
{
    if (TModuleEventHandler* E = MessungTreeEvents(this)) {
        // A double click outside the close zone edits, even where a measurement row has its lock
        // zone. The id travels with the event, so no earlier selection is needed.
        E->FireIntValueEvent(MessungTreeZoneAt(this, X) == 1 ? "messung_deletemarking" : "messung_editmarking",
                             GetMarkingID());
    }
}

void TQuarVixTreePropertyEntry_Messung::Focused()
{
    // The measurement becomes current first.
    if (GetParent()) {
        // Select and not Focused: the parent's Focused would also send marking 0 and pass the
        // focus on to the part.
        GetParent()->Select();
    }
    if (TModuleEventHandler* E = MessungTreeEvents(this)) {
        E->FireIntValueEvent("messung_selectmarking", GetMarkingID());
    }
}

void TQuarVixTreePropertyEntry_Messung::BuildPopupMenu(TModuleMenuTree& Menu)
{
    TModuleEventHandler* E = MessungTreeEvents(this);
    // Copied so that the callbacks do not touch the row, which a rebuild may have removed before
    // the click.
    const int32_t ID = GetMarkingID();
    auto Fire = [E, ID](const char* Name) {
        return [E, ID, Name](TObject*) {
            if (E) {
                E->FireIntValueEvent(Name, ID);
            }
        };
    };
    Menu.AddEntry("messung_editmarking", "MEASURING_EDITPOINT", cMenuPositionAppend, 0, "mess_edit_point",
                  Fire("messung_editmarking"));
    Menu.AddEntry("messung_deletemarking", "MEASURING_DELETEPOINT", cMenuPositionAppend, 0, "mess_remove_point",
                  Fire("messung_deletemarking"));
}

void TQuarVixTreePropertyEntry_Messung::GetHint(int32_t X, std::string& Text)
{
    Text = MessungTreeZoneAt(this, X) == 1 ? GetText("TREEHINT_MEASURING_DELETEPOINT") : std::string();
}

void RegisterMessungTreeEntries()
{
    static bool Done = false;
    if (Done) {
        return;
    }
    Done = true;
    RegisterOptionEntryClass(MODULEOPTION_TYPE_MESSUNG,
                             [](TQuarVixModuleTreeHandler* H, TQuarVixModuleTreeEntry* P, TModuleOption* O) {
                                 return std::unique_ptr<TQuarVixTreeOptionEntry>(
                                     std::make_unique<TQuarVixTreeOptionEntry_Messung>(H, P, O));
                             });
}
