/*
 * Shows an analysis option and its analyses in the project tree and turns clicks on them into
 * module events. The entries change no analysis themselves: deleting, activating and selecting are
 * fired as named events on the bus that PartAnalysisEntryEvents finds. UpdateChildren matches the
 * result entries to the analyzer by analysis ID, and the select and reveal methods work only on
 * entries it has already made. The undo state at the end does act directly, removing the option
 * from its part, with events before and after to reset the current option and the focus.
 */
#include "mesh/repair/analysis/Unit_PartAnalysisTreeEntries.h"

#include <algorithm>
#include <climits>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"

namespace {

// The keep mark of result entries while the children are brought up to date.
constexpr intptr_t cStale = 0;
constexpr intptr_t cKeep = 1;

// The icon takes the last 18 units of the client width: at a width of 200, X from 182 on counts as
// a hit. An entry without a tree handler has no hit area.
bool InCloseIcon(const TQuarVixModuleTreeEntry* Entry, int32_t X)
{
    const TQuarVixModuleTreeHandler* H = Entry->GetTreeHandler();
    return H && X >= H->ClientWidth - cPartAnalysisCloseIconWidth;
}

} // namespace

// The walk starts at the entry itself, and the nearest parts section decides, even if its events
// are null. The global bus is used only when no section lies above, so callers have to check the
// result.
TModuleEventHandler* PartAnalysisEntryEvents(const TQuarVixModuleTreeEntry* Entry)
{
    for (const TQuarVixModuleTreeEntry* E = Entry; E; E = E->GetParent()) {
        if (auto* S = dynamic_cast<const TQuarVixTreeEntry_Section_QGM_Meshes*>(E)) {
            return S->GetEvents();
        }
    }
    return GlobalModuleEventHandler();
}

// ---- option entry ----------------------------------------------------------------

TQuarVixTreeOptionEntry_PartAnalysis::TQuarVixTreeOptionEntry_PartAnalysis(TQuarVixModuleTreeHandler* AHandler,
                                                                           TQuarVixModuleTreeEntry* AParent,
                                                                           TModuleOption* AOption)
    : TQuarVixTreeOptionEntry(AHandler, AParent, AOption)
{
}

// Gives nullptr when the entry's option is of another class, which the callers treat as having no
// analyses.
TModuleOption_PartAnalysis* TQuarVixTreeOptionEntry_PartAnalysis::GetAnalysisOption() const
{
    return dynamic_cast<TModuleOption_PartAnalysis*>(GetOption());
}

void TQuarVixTreeOptionEntry_PartAnalysis::Paint(TQuarVixTreePainter& Painter)
{
    Painter.DrawIcon("bttree_analysis", 0, 0xFFFFFF, false);
    Painter.DrawIcon("bttree_close", cPartAnalysisCloseIconWidth, 0xFFFFFF, true);
    Painter.DrawText(GetText("QUARVIXTREE_PARTANALYSIS"), cPartAnalysisCloseIconWidth, false,
                     cPartAnalysisCloseIconWidth);
}

void TQuarVixTreeOptionEntry_PartAnalysis::DoubleClick(int32_t X, int32_t /*Y*/)
{
    if (InCloseIcon(this, X)) {
        if (TModuleEventHandler* E = PartAnalysisEntryEvents(this)) {
            // This event carries no option ID, unlike the one of a result entry, which names its
            // analysis; the option's ID is sent by Focused.
            E->FireSimpleEvent("partanalysis_deleteanalyse");
        }
    }
}

// Goes from the outside in: the part first, then the module, the option and the result.
void TQuarVixTreeOptionEntry_PartAnalysis::Focused()
{
    if (GetParent()) {
        GetParent()->Focused();
    }
    TModuleEventHandler* E = PartAnalysisEntryEvents(this);
    TModuleOption_PartAnalysis* O = GetAnalysisOption();
    if (!E || !O) {
        return;
    }
    E->FireStringValueEvent("activatemodule", "partanalysis");
    E->FireIntValueEvent("partanalysis_setcurrentoption", O->GetId());
    // The handlers are sorted by analysis ID, so the lowest ID is sent: with handlers 4 and 7 it
    // is 4, even if analysis 7 has the lower type number and comes first in the analyzer. Without
    // handlers only the option is set.
    if (!O->GetGUIHandlers().empty()) {
        E->FireIntValueEvent("partanalysis_setcurrentanalysisresult", O->GetGUIHandlers().begin()->first);
    }
}

void TQuarVixTreeOptionEntry_PartAnalysis::BuildPopupMenu(TModuleMenuTree& Menu)
{
    TModuleEventHandler* E = PartAnalysisEntryEvents(this);
    // The action captures the event handler found now and not the entry, so it still works if the
    // entry is removed while the menu is open. The handler itself has to outlive the menu.
    Menu.AddEntry("partanalysis_deleteanalyse", "PARTANALYSIS_REMOVEANALYSIS", cMenuPositionAppend, 0,
                  "tool_remove_analysis", [E](TObject*) {
                      if (E) {
                          E->FireSimpleEvent("partanalysis_deleteanalyse");
                      }
                  });
}

void TQuarVixTreeOptionEntry_PartAnalysis::GetHint(int32_t X, std::string& Text)
{
    Text = InCloseIcon(this, X) ? GetText("TREEHINT_REMOVEPARTANALYSIS") : std::string();
}

TQuarVixTreeEntry_PartAnalysisResult* TQuarVixTreeOptionEntry_PartAnalysis::FindResultEntry(int32_t AnalysisID) const
{
    return FindChild<TQuarVixTreeEntry_PartAnalysisResult>(AnalysisID);
}

// Marks and sweeps so that entries of surviving analyses keep their objects. With children 3 and 5
// and analyses 5 and 8, all children are first marked stale, 5 is kept, 8 is created and 3 is
// removed. Without an option nothing is kept and all result entries go. The marks overwrite the
// Data field of the result entries.
void TQuarVixTreeOptionEntry_PartAnalysis::UpdateChildren()
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    TModuleOption_PartAnalysis* O = GetAnalysisOption();
    if (!H) {
        return;
    }
    SetChildrenData<TQuarVixTreeEntry_PartAnalysisResult>(cStale);
    if (O) {
        const TMeshAnalyzer& A = O->GetAnalyzer();
        for (int32_t i = 0; i < A.Count(); ++i) {
            const TMeshAnalysis* a = A.GetAnalysis(i);
            TQuarVixModuleTreeEntry* child = FindResultEntry(a->GetID());
            if (!child) {
                child = H->AddRootEntry(
                    std::make_unique<TQuarVixTreeEntry_PartAnalysisResult>(H, this, a->GetID(), a->GetTypeID()));
            }
            // New entries need the mark as well, since the removal below goes by Data alone.
            child->Data = cKeep;
        }
    }
    RemoveChildrenWithData<TQuarVixTreeEntry_PartAnalysisResult>(cStale);
}

// An analysis that has no entry yet is ignored, so UpdateChildren must have run since it was
// added.
void TQuarVixTreeOptionEntry_PartAnalysis::SelectResultEntry(int32_t AnalysisID)
{
    TQuarVixTreeEntry_PartAnalysisResult* R = FindResultEntry(AnalysisID);
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!R || !H) {
        return;
    }
    // Selecting is no click: the module already shows the result.
    H->BeginSilent();
    H->SetFocusedEntry(R);
    H->EndSilent();
    H->InvalidateEntry(R);
}

void TQuarVixTreeOptionEntry_PartAnalysis::RevealResultEntry(int32_t AnalysisID)
{
    TQuarVixTreeEntry_PartAnalysisResult* R = FindResultEntry(AnalysisID);
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!R || !H) {
        return;
    }
    // A new result is focused as a click would: the module opens on it.
    H->SetFocusedEntry(R);
    // The focus change above stays outside the silent span so that it takes effect like a click;
    // only the node selection is muted.
    H->BeginSilent();
    R->SelectNode();
    H->EndSilent();
}

// ---- result entry -----------------------------------------------------------------

TQuarVixTreeEntry_PartAnalysisResult::TQuarVixTreeEntry_PartAnalysisResult(
    TQuarVixModuleTreeHandler* AHandler, TQuarVixTreeOptionEntry_PartAnalysis* AOptionEntry, int32_t AAnalysisID,
    int32_t ATypeID)
    : TQuarVixModuleTreeEntry(AHandler, AOptionEntry, false), OptionEntry(AOptionEntry), AnalysisID(AAnalysisID),
      TypeID(ATypeID)
{
}

// The analysis is looked up by ID on each paint instead of being held as a pointer, because it may
// be deleted before its entry. Until the entry goes, it is drawn with the general result icon and
// no caption.
void TQuarVixTreeEntry_PartAnalysisResult::Paint(TQuarVixTreePainter& Painter)
{
    const TMeshAnalysis* a = nullptr;
    if (TModuleOption_PartAnalysis* O = OptionEntry ? OptionEntry->GetAnalysisOption() : nullptr) {
        a = O->GetAnalyzer().FindAnalysisByID(AnalysisID);
    }
    Painter.DrawIcon(a ? a->GetClass().GetTreeIconName() : "bttree_analysisresult", 0, 0xFFFFFF, false);
    Painter.DrawIcon("bttree_close", cPartAnalysisCloseIconWidth, 0xFFFFFF, true);
    Painter.DrawText(a ? GetText(a->GetClass().GetDescription()) : std::string(), cPartAnalysisCloseIconWidth, false,
                     cPartAnalysisCloseIconWidth);
}

void TQuarVixTreeEntry_PartAnalysisResult::DoubleClick(int32_t X, int32_t /*Y*/)
{
    if (InCloseIcon(this, X)) {
        if (TModuleEventHandler* E = PartAnalysisEntryEvents(this)) {
            E->FireIntValueEvent("partanalysis_deleteanalysresult", AnalysisID);
        }
    }
}

// Calls the part's entry directly and passes over the option entry, whose Focused would first make
// the lowest-ID result current and only then give way to this one.
void TQuarVixTreeEntry_PartAnalysisResult::Focused()
{
    // The part's entry makes the part current.
    if (OptionEntry && OptionEntry->GetParent()) {
        OptionEntry->GetParent()->Focused();
    }
    TModuleEventHandler* E = PartAnalysisEntryEvents(this);
    TModuleOption_PartAnalysis* O = OptionEntry ? OptionEntry->GetAnalysisOption() : nullptr;
    if (!E || !O) {
        return;
    }
    E->FireStringValueEvent("activatemodule", "partanalysis");
    E->FireIntValueEvent("partanalysis_setcurrentoption", O->GetId());
    E->FireIntValueEvent("partanalysis_setcurrentanalysisresult", AnalysisID);
}

void RegisterPartAnalysisTreeEntries()
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    // The factory makes the entry without result children; Refresh or Rebuild adds them through
    // UpdateChildren.
    RegisterOptionEntryClass(MODULEOPTION_TYPE_PARTANALYSIS, [](TQuarVixModuleTreeHandler* H,
                                                               TQuarVixModuleTreeEntry* P, TModuleOption* O) {
        return std::unique_ptr<TQuarVixTreeOptionEntry>(std::make_unique<TQuarVixTreeOptionEntry_PartAnalysis>(H, P, O));
    });
}

// ---- undo -------------------------------------------------------------------------

TQMS_UndoManagerState_PartAnalysis_CreateOption::TQMS_UndoManagerState_PartAnalysis_CreateOption(
    TQMS_UndoManager* AManager, const TUUID& ATreeUUID, const TModuleOption& Option, TModuleEventHandler* AEvents)
    : TQMS_UndoManagerState(AManager), TreeUUID(ATreeUUID), OptionUUID(Option.GetUUID()), Events(AEvents)
{
    // Tree, part and option are remembered by UUID and not by pointer, so the state stays usable
    // when any of them is deleted before the undo.
    if (Option.GetOwner()) {
        PartUUID = Option.GetOwner()->GetUUID();
    }
}

void TQMS_UndoManagerState_PartAnalysis_CreateOption::Undo()
{
    TModuleEventHandler* E = Events ? Events : GlobalModuleEventHandler();
    if (E) {
        // Sent before the removal, so that the current option is reset while the option still
        // exists.
        E->FireIntValueEvent("default_setcurrentbauteiloption", 0);
    }
    // Each lookup may fail, and then nothing is removed and no tree change is reported. The
    // pointer to the option must not be used after RemoveOption.
    if (TQGM_MeshTree* T = GlobalMeshTreeHandler ? GlobalMeshTreeHandler->FindTreeByUUID(TreeUUID) : nullptr) {
        if (TModuleOptionHandler* H = T->FindModuleOptionByUUID(PartUUID)) {
            if (TModuleOption* O = H->FindOptionByUUID(OptionUUID)) {
                H->RemoveOption(O);
                T->NotifyTreeChanged();
            }
        }
    }
    // Runs even when nothing was removed, because the current option has been reset in either
    // case.
    if (E) {
        E->FireSimpleEvent("default_setfocustocurrentbauteilorgroup");
    }
}

std::string TQMS_UndoManagerState_PartAnalysis_CreateOption::GetCaption()
{
    return GetText("MENU_UNDOSTATE_PARTANALYSIS_CREATEOPTION");
}
