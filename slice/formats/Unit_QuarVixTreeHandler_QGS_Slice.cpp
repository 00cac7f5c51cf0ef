/*
 * Keeps a tree of rows in step with a slice tree and turns clicks, menus and drops on those rows
 * into changes of the model or named events. RebuildTreeEntries carries model changes to the rows,
 * matching them by id, and SelectFromSlices carries the Selected flags the same way. In the other
 * direction, focusing a row marks it with MarkOnly, and UpdateSelectionFromNodes then writes the
 * marks into the slices. Rows and model objects hold plain pointers to each other, set in the row
 * constructors and cleared in the destructors, so a changed tree needs a rebuild before its rows
 * are relied on. Drops pass ids to the global slice tree handler and rebuild the rows after each
 * moved item.
 */
#include "slice/formats/Unit_QuarVixTreeHandler_QGS_Slice.h"

#include <functional>
#include <memory>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QMS_DragDrop.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "slice/formats/Unit_DragDrop_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTree.h"

namespace {

constexpr int32_t cIcon = TQuarVixTreePainter::IconWidth;
// Passed for the icons that keep their own look; the slice icon gets the slice's display color
// instead.
constexpr uint32_t cNoTint = 0xFFFFFF;

// CellWidth is the width stored by the last Paint and is 0 before that, so a row not yet painted
// has no right icon to hit. In a cell 200 wide with an icon 18 wide, X from 183 on is a hit and
// 182 is not.
bool InRightmostIcon(int32_t X, int32_t CellWidth) { return CellWidth > 0 && X > CellWidth - cIcon; }
// Both ends are excluded, so X 0 and X equal to the icon width miss.
bool InColorIcon(int32_t X) { return X > 0 && X < cIcon; }
// Hits are X 21 to 37. The bounds are fixed numbers, not derived from cIcon, so they have to be
// changed together with the position at which the slice row paints its eye icon.
bool InEyeIcon(int32_t X) { return X > 20 && X < 38; }

std::string NameOrUnnamed(const std::string& Name) { return Name.empty() ? GetText("QUARVIXTREE_UNNAMED") : Name; }

// Walks depth first and calls Call on a row before going into its children. Call must therefore
// leave the row alive and must not add or remove rows; the callers here just read rows or flip
// their marks.
template <class F>
void ForEachRow(const TQuarVixModuleTreeEntry* Parent, const F& Call)
{
    if (!Parent->AllowsChildren())
        return;
    for (int32_t i = 0; i < Parent->GetChildCount(); ++i) {
        TQuarVixModuleTreeEntry* C = Parent->GetChild(i);
        Call(C);
        ForEachRow(C, Call);
    }
}

// Rows below P in step with group G: the marks say which rows still have a
// counterpart.
void Rebuild(TQuarVixTreeEntry_Section_QGS_Slices* Section, TQuarVixModuleTreeEntry* P, TQGS_SliceTreeGroup* G)
{
    TQuarVixModuleTreeHandler* H = Section->GetTreeHandler();
    // Mark and sweep on the rows below P: all start at 0, rows with a counterpart in G get 1, and
    // whatever is still 0 at the end is removed. With rows for slices 4, 5 and 7 and a group now
    // holding 5, 7 and 9, rows 5 and 7 are kept, 9 is created and 4 goes.
    P->SetChildrenData<TQuarVixTreeEntry_QGS_SliceGroup>(0);
    P->SetChildrenData<TQuarVixTreeEntry_QGS_SliceFile>(0);
    for (int32_t i = 0; i < G->GetGroupCount(); ++i) {
        TQGS_SliceTreeGroup* S = G->GetGroup(i);
        // The lookup names the row type as well as the id, so a slice row with the same number is
        // not taken for the group.
        auto* E = P->FindChild<TQuarVixTreeEntry_QGS_SliceGroup>(S->ID);
        // Row and group must agree: either both know of each other or neither does. A group that
        // has a TreeEntry but no row here, or a row here but no TreeEntry, stops the rebuild.
        if (E == nullptr) {
            if (S->TreeEntry != nullptr)
                throw Exception("unknown VD-TreeSliceGroup");
            // The handler becomes the owner, while P, given to the constructor, is the row's
            // parent. That constructor also sets S->TreeEntry, which the check above expects on
            // the next rebuild.
            E = static_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(
                H->AddRootEntry(std::make_unique<TQuarVixTreeEntry_QGS_SliceGroup>(H, P, Section, S)));
        } else if (S->TreeEntry == nullptr) {
            throw Exception("unknown VD-TreeSliceGroup");
        }
        E->Data = 1;
        Rebuild(Section, E, S);
    }
    for (int32_t i = 0; i < G->GetSliceCount(); ++i) {
        TQGS_SliceTreeSlice* L = G->GetSlice(i);
        auto* E = P->FindChild<TQuarVixTreeEntry_QGS_SliceFile>(L->ID);
        // The same agreement as for groups, checked in two steps: here a row without a TreeEntry,
        // below a TreeEntry without a row.
        if (E != nullptr && L->TreeEntry == nullptr)
            throw Exception("unknown VD-TreeSliceFile");
        if (E == nullptr) {
            if (L->TreeEntry != nullptr)
                throw Exception("unknown VD-TreeSliceFile");
            E = static_cast<TQuarVixTreeEntry_QGS_SliceFile*>(
                H->AddRootEntry(std::make_unique<TQuarVixTreeEntry_QGS_SliceFile>(H, P, Section, L)));
        }
        // The slice's flag wins over the row's mark during a rebuild. New rows start unmarked and
        // pass through here too, so a slice that is already selected shows up marked at once. The
        // row is repainted just when the mark differs.
        if (E->NodeSelected != L->Selected) {
            E->NodeSelected = L->Selected;
            H->InvalidateEntry(E);
        }
        E->Data = 1;
    }
    // An exception above skips the sweep, so outdated rows stay until a later rebuild runs to its
    // end.
    P->RemoveChildrenWithData<TQuarVixTreeEntry_QGS_SliceGroup>(0);
    P->RemoveChildrenWithData<TQuarVixTreeEntry_QGS_SliceFile>(0);
}

// The tree view's current row counts as selected even when its NodeSelected is false; the
// selection update, the deletion and the count all add this test to the mark.
bool IsFocused(const TQuarVixModuleTreeEntry* E) { return E->GetTreeHandler()->GetFocusedEntry() == E; }

// A group may take the items unless one is a group that holds it.
bool GroupTakes(TQGS_SliceTreeGroup* Target, TDragDropHandler& Drag)
{
    // Without a target the answer is yes, but the drop methods then return without doing anything.
    if (Target == nullptr)
        return true;
    for (int32_t i = 0; i < Drag.GetItemCount(); ++i) {
        TDragDropItem* It = Drag.GetItem(i);
        switch (It->GetItemType()) {
        case cDragDropItemType_SliceFile:
        case cDragDropItemType_Mesh:
            break;
        case cDragDropItemType_SliceGroup: {
            auto* G = static_cast<TDragDropItem_QGS_SliceGroup*>(It);
            // A group can lie inside the dragged one only when both are in the same tree, so the
            // tree ids are compared first. Dragging group 3 onto its own subgroup 7 is refused,
            // because the move would cut both off from the root. A group id no longer found in the
            // tree is let through.
            if (Target->Tree != nullptr && Target->Tree->ID == G->TreeID) {
                TQGS_SliceTreeGroup* Dragged = Target->Tree->Root->FindGroupByID(G->GroupID);
                if (Dragged != nullptr && Target->IsInside(Dragged))
                    return false;
            }
            break;
        }
        // One item of another type refuses the whole drag, even if the rest would fit.
        default:
            return false;
        }
    }
    return true;
}

// Moves the dragged slices and groups into Target and sends the dragged
// parts, all in one slice object, to be sliced into it.
void DropIntoGroupUnguarded(TQuarVixTreeEntry_Section_QGS_Slices* Section, TQuarVixModuleTreeEntry* TargetRow,
                            TQGS_SliceTreeGroup* Target, TDragDropHandler& Drag)
{
    if (Target == nullptr)
        return;
    // Target is not read again after this; the moves and the slicing request below go by id.
    const int32_t TargetID = Target->ID;
    std::unique_ptr<TSliceObject> Parts;
    for (int32_t i = 0; i < Drag.GetItemCount(); ++i) {
        TDragDropItem* It = Drag.GetItem(i);
        const int32_t Type = It->GetItemType();
        if (Type == cDragDropItemType_SliceFile || Type == cDragDropItemType_SliceGroup) {
            if (Type == cDragDropItemType_SliceFile) {
                auto* S = static_cast<TDragDropItem_QGS_SliceFile*>(It);
                GlobalSliceTreeHandler()->DropSlice(TargetID, S->SliceID, S->TreeID);
            } else {
                auto* G = static_cast<TDragDropItem_QGS_SliceGroup*>(It);
                GlobalSliceTreeHandler()->DropGroup(TargetID, G->GroupID, G->TreeID);
            }
            // Rebuilding after each item keeps the rows in line with the moves already made if a
            // later item throws.
            if (Section != nullptr)
                Section->RebuildTreeEntries();
            TargetRow->GetTreeHandler()->Expand(TargetRow);
        } else if (Type == cDragDropItemType_Mesh) {
            // Created with the first mesh, so a drag of slices and groups alone sends no slicing
            // event.
            if (!Parts)
                Parts = std::make_unique<TSliceObject>();
            Parts->AddMeshID(static_cast<TDragDropItem_QGM_Mesh*>(It)->MeshID);
        }
    }
    if (Parts && Parts->GetMeshCount() > 0) {
        Parts->TargetGroupId = TargetID;
        // The event gets a bare pointer and Parts is freed when this function returns, so a
        // listener may use it only during the call.
        if (TModuleEventHandler* E = Section ? Section->GetEvents() : GlobalModuleEventHandler())
            E->FireNotifyEvent("slicecommander_slicetoslicegroup", Parts.get());
    }
}

// A popup item that fires the module event of its name.
void AddItem(TModuleMenuTree& Menu, const char* CaptionKey, const char* Event)
{
    Menu.AddEntry(Event, CaptionKey, cMenuPositionAppend, 0, "", nullptr, Event);
}

void AddSeparator(TModuleMenuTree& Menu) { Menu.AddEntry("-", "-", cMenuPositionAppend, 0, "", nullptr); }

// The items every row of the section offers.
void AddTreeItems(TModuleMenuTree& Menu, const TQGS_SliceTreeGroup* Root)
{
    AddItem(Menu, "MENU_SLICECOMMANDER_CREATE_NEWGROUP", "slicecommander_menu_createnewgroup");
    AddItem(Menu, "MENU_SLICECOMMANDER_OPEN", "slicecommander_menu_openslicefile");
    // The removal items appear only when there is something to remove. A null Root leaves just the
    // two items above.
    if (Root && Root->GetGroupCount() > 0)
        AddItem(Menu, "MENU_SLICECOMMANDER_REMOVE_NEWGROUPS", "slicecommander_menu_removenewgroups");
    if (Root && Root->GetNodeCount() > 0)
        AddItem(Menu, "MENU_SLICECOMMANDER_REMOVE_ALL", "slicecommander_menu_closeall");
}

// The items of a group or slice row that work on the selection.
void AddRowItems(TModuleMenuTree& Menu)
{
    // Separates these from the tree items, which both callers add first.
    AddSeparator(Menu);
    AddItem(Menu, "MENU_SLICECOMMANDER_REMOVE_SELECTED", "slicecommander_menu_closeselected");
    AddItem(Menu, "MENU_SLICECOMMANDER_COPY", "slicecommander_menu_copy");
    AddItem(Menu, "MENU_SLICECOMMANDER_RENAME", "slicecommander_menu_rename");
    AddItem(Menu, "MENU_SLICECOMMANDER_CHANGECOLOR", "slicecommander_menu_changecolor");
}

// Runs the drop and turns an exception into a message. Items moved before the failure stay moved,
// the remaining ones are skipped, and meshes collected so far are not sent, since that happens
// after the loop.
void DropIntoGroup(TQuarVixTreeEntry_Section_QGS_Slices* Section, TQuarVixModuleTreeEntry* TargetRow,
                   TQGS_SliceTreeGroup* Target, TDragDropHandler& Drag)
{
    try {
        DropIntoGroupUnguarded(Section, TargetRow, Target, Drag);
    } catch (const std::exception& E) {
        if (Section)
            Section->ReportError(E.what());
        else if (TCrashLogger* L = GlobalCrashLogger())
            L->AddWarning(E.what(), 4096, true, true);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Section

void TQuarVixTreeEntry_Section_QGS_Slices::ReportError(const std::string& Text)
{
    if (OnError)
        OnError(Text);
    else if (TCrashLogger* L = GlobalCrashLogger())
        L->AddWarning(Text, 4096, true, true);
}

// Neither AViewEntry nor AEvents is owned. No rows are built here or on attaching; they come with
// the first RebuildTreeEntries.
TQuarVixTreeEntry_Section_QGS_Slices::TQuarVixTreeEntry_Section_QGS_Slices(TQuarVixModuleTreeHandler* AHandler,
                                                                           TQuarVixModuleTreeEntry* AParent,
                                                                           TQGS_SliceTreeHandlerEntry* AViewEntry,
                                                                           TModuleEventHandler* AEvents)
    : TQuarVixTreeEntry_QGS_Slice_BaseEntry(AHandler, AParent), FEvents(AEvents)
{
    Expanded = true;
    if (AViewEntry != nullptr)
        AttachViewEntry(AViewEntry);
}

// Detaching reads the view entry, so an entry that goes away before the section has to be detached
// first. Without this call the entry and its root group would keep pointers to a destroyed
// section.
TQuarVixTreeEntry_Section_QGS_Slices::~TQuarVixTreeEntry_Section_QGS_Slices() { DetachViewEntry(); }

TModuleEventHandler* TQuarVixTreeEntry_Section_QGS_Slices::GetEvents() const
{
    // The global handler is looked up on each call instead of being stored in the constructor, so
    // a change of it takes effect at once.
    return FEvents ? FEvents : GlobalModuleEventHandler();
}

void TQuarVixTreeEntry_Section_QGS_Slices::AttachViewEntry(TQGS_SliceTreeHandlerEntry* Entry)
{
    // Releases the former view first, so its root group no longer points to this section. A null
    // Entry therefore just detaches.
    DetachViewEntry();
    ViewEntry = Entry;
    if (Entry == nullptr)
        return;
    // The entry must already have a tree with a root group, as both are used unchecked here and in
    // the rebuild.
    Entry->TreeInterface = this;
    Entry->Tree->Root->TreeEntry = this;
    Entry->Tree->Root->Name = "SLICES";
}

void TQuarVixTreeEntry_Section_QGS_Slices::DetachViewEntry()
{
    if (ViewEntry == nullptr)
        return;
    // The root group must not take the section with it when its tree goes.
    if (ViewEntry->Tree && ViewEntry->Tree->Root && ViewEntry->Tree->Root->TreeEntry == this)
        ViewEntry->Tree->Root->TreeEntry = nullptr;
    // Links are cleared only while they still point here: another section may have attached to the
    // same entry since, and its links must survive.
    if (ViewEntry->TreeInterface == this)
        ViewEntry->TreeInterface = nullptr;
    ViewEntry = nullptr;
}

int32_t TQuarVixTreeEntry_Section_QGS_Slices::GetTreeID() { return ViewEntry ? ViewEntry->GetTreeID() : 0; }

void TQuarVixTreeEntry_Section_QGS_Slices::RebuildTreeEntries()
{
    if (ViewEntry == nullptr)
        return;
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    // Both brackets must be closed on every way out, in reverse order, or the handler would stay
    // in update and silent mode. The catch does this for a failed rebuild and then passes the
    // error on to the caller.
    H->BeginUpdate();
    H->BeginSilent();
    try {
        // The section itself stands for the root group, so the root gets no row of its own and its
        // groups and slices hang directly below the section.
        Rebuild(this, this, ViewEntry->Tree->Root.get());
    } catch (...) {
        H->EndSilent();
        H->EndUpdate();
        throw;
    }
    H->EndSilent();
    H->EndUpdate();
}

void TQuarVixTreeEntry_Section_QGS_Slices::UpdateSelectionFromNodes()
{
    // Writes the rows' marks and the focus into the slices' Selected flags. With a marked group
    // holding slices 1 and 2, and an unmarked slice 3 outside it that was selected before, 1 and 2
    // end up selected and 3 does not.
    bool Changed = false;
    // A selected or focused group row selects every slice of its group.
    std::function<void(TQuarVixModuleTreeEntry*)> Visit = [&](TQuarVixModuleTreeEntry* P) {
        for (int32_t i = 0; i < P->GetChildCount(); ++i) {
            TQuarVixModuleTreeEntry* C = P->GetChild(i);
            if (auto* G = dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(C)) {
                if (G->Group == nullptr)
                    continue;
                // The rows below a selected group are not visited, as their own unmarked state
                // would deselect the slices again. This branch requests a redraw even if the
                // slices were all selected before.
                if (G->NodeSelected || IsFocused(G)) {
                    G->Group->SetAllSelected(true);
                    Changed = true;
                } else {
                    Visit(G);
                }
            } else if (auto* S = dynamic_cast<TQuarVixTreeEntry_QGS_SliceFile*>(C)) {
                if (S->Slice == nullptr)
                    continue;
                const bool Sel = S->NodeSelected || IsFocused(S);
                if (Sel != S->Slice->Selected) {
                    S->Slice->Selected = Sel;
                    Changed = true;
                }
            }
        }
    };
    Visit(this);
    // One redraw after the walk covers all changed slices.
    if (Changed)
        GetEvents()->FireSimpleEvent("dorender");
}

void TQuarVixTreeEntry_Section_QGS_Slices::MarkOnly(TQuarVixModuleTreeEntry* Row)
{
    // A null Row clears all marks. Neither the focus nor the slices' Selected flags change here;
    // callers that want the slices to follow call UpdateSelectionFromNodes afterwards.
    ForEachRow(this, [this, Row](TQuarVixModuleTreeEntry* C) {
        // Group and slice rows each have their own NodeSelected, so a pointer to the right one
        // lets both share the comparison and the repaint.
        bool* Flag = nullptr;
        if (auto* G = dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(C))
            Flag = &G->NodeSelected;
        else if (auto* S = dynamic_cast<TQuarVixTreeEntry_QGS_SliceFile*>(C))
            Flag = &S->NodeSelected;
        if (Flag && *Flag != (C == Row)) {
            *Flag = C == Row;
            GetTreeHandler()->InvalidateEntry(C);
        }
    });
}

// The type test is needed because group rows also answer Represents with an id, which could equal
// the slice's. The walk does not stop at a hit; Found keeps the first one.
TQuarVixModuleTreeEntry* TQuarVixTreeEntry_Section_QGS_Slices::FindSliceRow(int32_t SliceID) const
{
    TQuarVixModuleTreeEntry* Found = nullptr;
    ForEachRow(this, [&](TQuarVixModuleTreeEntry* C) {
        if (!Found && dynamic_cast<TQuarVixTreeEntry_QGS_SliceFile*>(C) && C->Represents(SliceID))
            Found = C;
    });
    return Found;
}

// The root group is shown by the section, which the walk does not visit, so asking for the root's
// id does not return the section.
TQuarVixModuleTreeEntry* TQuarVixTreeEntry_Section_QGS_Slices::FindGroupRow(int32_t GroupID) const
{
    TQuarVixModuleTreeEntry* Found = nullptr;
    ForEachRow(this, [&](TQuarVixModuleTreeEntry* C) {
        if (!Found && dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(C) && C->Represents(GroupID))
            Found = C;
    });
    return Found;
}

// Makes the slice the only selected one and brings the model in line. An id without a row clears
// the whole selection.
void TQuarVixTreeEntry_Section_QGS_Slices::SelectSliceNode(int32_t SliceID)
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    TQuarVixModuleTreeEntry* Row = FindSliceRow(SliceID);
    MarkOnly(Row);
    if (Row != nullptr) {
        H->BeginSilent();
        Row->SelectNode();
        H->EndSilent();
    } else if (H->GetFocusedEntry() != nullptr) {
        // The focused row counts as selected, so clearing the marks is not enough: left focused,
        // it would be selected again by the update below.
        H->BeginUpdate();
        H->BeginSilent();
        H->SetFocusedEntry(nullptr);
        H->EndSilent();
        H->EndUpdate();
    }
    UpdateSelectionFromNodes();
}

// Unlike SelectSliceNode, this leaves the slices' Selected flags to the caller, and an id without
// a row clears the marks but keeps the focus.
void TQuarVixTreeEntry_Section_QGS_Slices::SelectGroupNode(int32_t GroupID)
{
    TQuarVixModuleTreeEntry* Row = FindGroupRow(GroupID);
    MarkOnly(Row);
    if (Row != nullptr) {
        GetTreeHandler()->BeginSilent();
        Row->SelectNode();
        GetTreeHandler()->EndSilent();
    }
}

// Differs from SelectSliceNode in that the row is selected outside a silent block and an unknown
// id changes nothing.
void TQuarVixTreeEntry_Section_QGS_Slices::FocusSliceNode(int32_t SliceID)
{
    if (TQuarVixModuleTreeEntry* Row = FindSliceRow(SliceID)) {
        MarkOnly(Row);
        Row->SelectNode();
    }
}

void TQuarVixTreeEntry_Section_QGS_Slices::FocusGroupNode(int32_t GroupID)
{
    if (TQuarVixModuleTreeEntry* Row = FindGroupRow(GroupID)) {
        MarkOnly(Row);
        Row->SelectNode();
    }
}

// The reverse of UpdateSelectionFromNodes: the slices' flags decide and the rows follow. The
// focused row stays as it is.
void TQuarVixTreeEntry_Section_QGS_Slices::SelectFromSlices()
{
    ForEachRow(this, [this](TQuarVixModuleTreeEntry* C) {
        if (auto* G = dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(C)) {
            // Group marks are dropped because a marked group selects all its slices on the next
            // update; with just one slice of a group selected, that would add its neighbors.
            if (G->NodeSelected) {
                G->NodeSelected = false;
                GetTreeHandler()->InvalidateEntry(G);
            }
        } else if (auto* S = dynamic_cast<TQuarVixTreeEntry_QGS_SliceFile*>(C)) {
            if (S->Slice && S->NodeSelected != S->Slice->Selected) {
                S->NodeSelected = S->Slice->Selected;
                GetTreeHandler()->InvalidateEntry(S);
            }
        }
    });
}

void TQuarVixTreeEntry_Section_QGS_Slices::DeleteSelected()
{
    std::function<void(TQuarVixModuleTreeEntry*)> Visit = [&](TQuarVixModuleTreeEntry* P) {
        // Runs backwards and tests the index against the count again, so the walk stays in range
        // even if a removal shortens the list of rows.
        for (int32_t i = P->GetChildCount() - 1; i >= 0; --i) {
            if (i >= P->GetChildCount())
                continue;
            TQuarVixModuleTreeEntry* C = P->GetChild(i);
            if (auto* G = dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(C)) {
                if (G->Group == nullptr)
                    continue;
                // A selected group is removed as a whole, so its rows are not visited. Without a
                // parent there is nothing to remove it from, and it stays.
                if (G->NodeSelected || IsFocused(G)) {
                    if (G->Group->Parent)
                        G->Group->Parent->RemoveGroup(G->Group);
                } else {
                    Visit(G);
                }
            } else if (auto* S = dynamic_cast<TQuarVixTreeEntry_QGS_SliceFile*>(C)) {
                if (S->Slice && (S->NodeSelected || IsFocused(S)) && S->Slice->Parent)
                    S->Slice->Parent->RemoveSlice(S->Slice);
            }
        }
    };
    Visit(this);
}

int32_t TQuarVixTreeEntry_Section_QGS_Slices::CountSelectedNodes()
{
    int32_t N = 0;
    // Inside tells the rows below a selected group that they count too, whatever their own marks
    // say. A selected group with two slices plus a focused slice elsewhere gives 1 + 2 + 1 = 4,
    // and a marked slice inside the group still counts once.
    std::function<void(TQuarVixModuleTreeEntry*, bool)> Visit = [&](TQuarVixModuleTreeEntry* P, bool Inside) {
        for (int32_t i = 0; i < P->GetChildCount(); ++i) {
            TQuarVixModuleTreeEntry* C = P->GetChild(i);
            if (auto* G = dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(C)) {
                const bool Sel = Inside || G->NodeSelected || IsFocused(G);
                N += Sel ? 1 : 0;
                Visit(G, Sel);
            } else if (auto* S = dynamic_cast<TQuarVixTreeEntry_QGS_SliceFile*>(C)) {
                N += (Inside || S->NodeSelected || IsFocused(S)) ? 1 : 0;
            }
        }
    };
    Visit(this, false);
    return N;
}

void TQuarVixTreeEntry_Section_QGS_Slices::Paint(TQuarVixTreePainter& Painter)
{
    // Kept for the mouse and hint methods, which get an X but no cell width.
    LastCellWidth = Painter.GetCellWidth();
    Painter.DrawIcon("bttree_slices", 0, cNoTint, false);
    Painter.DrawIcon("bttree_open", 0, cNoTint, true);
    // The section has no mark of its own, so it passes false where the other rows pass
    // NodeSelected.
    Painter.DrawText(GetText("QUARVIXTREE_SECTION_SLICECOMMANDER"), cIcon, false, cIcon);
}

void TQuarVixTreeEntry_Section_QGS_Slices::DoubleClick(int32_t X, int32_t)
{
    if (InRightmostIcon(X, LastCellWidth))
        GetEvents()->FireNotifyEvent("slicecommander_menu_openslicefile", nullptr);
}

void TQuarVixTreeEntry_Section_QGS_Slices::Focused()
{
    TQuarVixModuleTreeEntry::Select();
    TModuleEventHandler* E = GetEvents();
    E->FireStringValueEvent("activatemodule", "slicecommander");
    if (ViewEntry)
        E->FireIntValueEvent("slicecommander_setslicetree", ViewEntry->GetTreeID());
    // The root group's id stands for the section as the current item, and 0 for a section without
    // a view.
    E->FireIntValueEvent("slicecommander_setcurrentslice", ViewEntry ? ViewEntry->Tree->Root->ID : 0);
    // With the marks cleared and the focus on the section, the update that follows deselects the
    // slices. The tool buttons are refreshed after it so that they see the new selection.
    MarkOnly(nullptr);
    UpdateSelectionFromNodes();
    E->FireSimpleEvent("slicecommander_updatetoolbuttonstatus");
    E->FireSimpleEvent("dorender");
}

void TQuarVixTreeEntry_Section_QGS_Slices::BuildPopupMenu(TModuleMenuTree& Menu)
{
    // The parent's items come first. There is no test for the focus here, in contrast to the group
    // and slice rows.
    if (GetParent())
        GetParent()->BuildPopupMenu(Menu);
    AddTreeItems(Menu, ViewEntry ? ViewEntry->Tree->Root.get() : nullptr);
}

// Takes any drag; the drop loop passes over item types it does not know.
bool TQuarVixTreeEntry_Section_QGS_Slices::AcceptsDrop(TDragDropHandler&) { return true; }

void TQuarVixTreeEntry_Section_QGS_Slices::DropItems(TDragDropHandler& Drag)
{
    if (ViewEntry == nullptr)
        return;
    DropIntoGroup(this, this, ViewEntry->Tree->Root.get(), Drag);
    // After the drop has ended.
    GetEvents()->QueueIntValueEvent("slicecommander_setslicetree", ViewEntry->GetTreeID());
}

void TQuarVixTreeEntry_Section_QGS_Slices::GetHint(int32_t X, std::string& Text)
{
    // Uses the same hit test as DoubleClick, so the hint shows exactly where a double click opens
    // a slice file.
    Text = InRightmostIcon(X, LastCellWidth) ? GetText("TREEHINT_OPENSLICEFILE") : std::string();
}

TQuarVixTreeEntry_Section_QGS_Slices* FindSlicesSection(TQuarVixModuleTreeHandler* Handler)
{
    return Handler ? Handler->FindRootEntry<TQuarVixTreeEntry_Section_QGS_Slices>(cSlicesSectionKey) : nullptr;
}

// ---------------------------------------------------------------------------
// Group

TQuarVixTreeEntry_QGS_SliceGroup::TQuarVixTreeEntry_QGS_SliceGroup(TQuarVixModuleTreeHandler* AHandler,
                                                                   TQuarVixModuleTreeEntry* AParent,
                                                                   TQuarVixTreeEntry_Section_QGS_Slices* ASection,
                                                                   TQGS_SliceTreeGroup* AGroup)
    : TQuarVixModuleTreeEntry(AHandler, AParent, true), Group(AGroup), Section(ASection)
{
    Expanded = true;
    if (Group)
        Group->TreeEntry = this;
}

// The group must still exist when its row is destroyed, unless Group was set to null before. The
// link is cleared only if it still points here, so that a newer row of the same group keeps its
// own.
TQuarVixTreeEntry_QGS_SliceGroup::~TQuarVixTreeEntry_QGS_SliceGroup()
{
    if (Group && Group->TreeEntry == this)
        Group->TreeEntry = nullptr;
}

void TQuarVixTreeEntry_QGS_SliceGroup::Paint(TQuarVixTreePainter& Painter)
{
    if (!Group)
        return;
    LastCellWidth = Painter.GetCellWidth();
    Painter.DrawIcon("bttree_folder_closed", 0, cNoTint, false);
    Painter.DrawIcon("bttree_close", 0, cNoTint, true);
    Painter.DrawText(NameOrUnnamed(Group->Name), cIcon, NodeSelected, cIcon);
}

void TQuarVixTreeEntry_QGS_SliceGroup::DoubleClick(int32_t X, int32_t)
{
    // The event names no row and works on the selection, so it relies on this row having been
    // selected already.
    if (Group && InRightmostIcon(X, LastCellWidth))
        GlobalModuleEventHandler()->FireNotifyEvent("slicecommander_menu_closeselected", nullptr);
}

void TQuarVixTreeEntry_QGS_SliceGroup::Focused()
{
    Select();
    TModuleEventHandler* E = Section ? Section->GetEvents() : GlobalModuleEventHandler();
    E->FireStringValueEvent("activatemodule", "slicecommander");
    // A row without a group activates the module and does no more.
    if (!Group)
        return;
    E->FireIntValueEvent("slicecommander_setcurrentslice", Group->ID);
    if (Section) {
        // Old marks go first, then the update selects all slices of this group and deselects those
        // outside it, and only then are the tool buttons refreshed.
        Section->MarkOnly(this);
        E->FireIntValueEvent("slicecommander_setslicetree", Section->GetTreeID());
        Section->UpdateSelectionFromNodes();
        E->FireSimpleEvent("slicecommander_updatetoolbuttonstatus");
    }
    E->FireSimpleEvent("dorender");
}

void TQuarVixTreeEntry_QGS_SliceGroup::BuildPopupMenu(TModuleMenuTree& Menu)
{
    if (!Group || !Group->Tree || !IsFocused(this))
        return;
    AddTreeItems(Menu, Group->Tree->Root.get());
    AddRowItems(Menu);
    AddItem(Menu, "MENU_SLICECOMMANDER_EXPORT", "slicecommander_menu_export");
    // The count covers the whole tree, not just this group. One selected slice offers the Boolean
    // item; two or more add merging and intersection.
    const int32_t Selected = Group->Tree->GetSelectedCount();
    if (Selected > 0) {
        AddSeparator(Menu);
        AddItem(Menu, "MENU_SLICECOMMANDER_DOBOOLEAN", "slicecommander_menu_doboolean");
    }
    if (Selected > 1) {
        AddItem(Menu, "MENU_SLICECOMMANDER_MERGESLICES", "slicecommander_menu_mergeslices");
        AddItem(Menu, "MENU_SLICECOMMANDER_DOINTERSECTION", "slicecommander_menu_dointersection");
    }
}

void TQuarVixTreeEntry_QGS_SliceGroup::Changed()
{
    if (Group && Section)
        Section->UpdateSelectionFromNodes();
}

bool TQuarVixTreeEntry_QGS_SliceGroup::StartDrag(TDragDropHandler& Drag)
{
    if (!Group)
        return false;
    // The item carries ids instead of pointers, so it stays usable if the rows are rebuilt during
    // the drag. GroupTakes compares the tree id to find out whether a group would land inside
    // itself.
    Drag.AddItem(std::make_unique<TDragDropItem_QGS_SliceGroup>(Group->ID, Group->Tree ? Group->Tree->ID : 0));
    return true;
}

bool TQuarVixTreeEntry_QGS_SliceGroup::AcceptsDrop(TDragDropHandler& Drag)
{
    const bool Ok = GroupTakes(Group, Drag);
    // Accepting a drag also opens the group, so its content shows before the drop.
    if (Ok)
        GetTreeHandler()->Expand(this);
    return Ok;
}

void TQuarVixTreeEntry_QGS_SliceGroup::DropItems(TDragDropHandler& Drag)
{
    if (!Group)
        return;
    // The tree id and the section are copied before the drop because members of this row may be
    // gone afterwards.
    const int32_t TreeID = Group->Tree ? Group->Tree->ID : 0;
    TQuarVixTreeEntry_Section_QGS_Slices* S = Section;
    DropIntoGroup(S, this, Group, Drag);
    // The rebuild may have freed this row; only the section is used now.
    if (S)
        S->GetEvents()->FireIntValueEvent("slicecommander_setslicetree", TreeID);
}

void TQuarVixTreeEntry_QGS_SliceGroup::GetHint(int32_t X, std::string& Text)
{
    Text = Group && InRightmostIcon(X, LastCellWidth) ? GetText("TREEHINT_REMOVESLICEGROUP") : std::string();
}

// ---------------------------------------------------------------------------
// Slice

TQuarVixTreeEntry_QGS_SliceFile::TQuarVixTreeEntry_QGS_SliceFile(TQuarVixModuleTreeHandler* AHandler,
                                                                 TQuarVixModuleTreeEntry* AParent,
                                                                 TQuarVixTreeEntry_Section_QGS_Slices* ASection,
                                                                 TQGS_SliceTreeSlice* ASlice)
    : TQuarVixModuleTreeEntry(AHandler, AParent, false), Slice(ASlice), Section(ASection)
{
    if (Slice)
        Slice->TreeEntry = this;
}

// As with group rows, the slice has to outlive its row, and a link that a newer row has taken over
// is left alone.
TQuarVixTreeEntry_QGS_SliceFile::~TQuarVixTreeEntry_QGS_SliceFile()
{
    if (Slice && Slice->TreeEntry == this)
        Slice->TreeEntry = nullptr;
}

void TQuarVixTreeEntry_QGS_SliceFile::Paint(TQuarVixTreePainter& Painter)
{
    if (!Slice)
        return;
    LastCellWidth = Painter.GetCellWidth();
    Painter.DrawIcon("bttree_slice", 0, static_cast<uint32_t>(Slice->Display.Color), false);
    // Stands right after the slice icon, where InEyeIcon expects it.
    Painter.DrawIcon(Slice->Visible ? "bttree_visible" : "bttree_invisible", cIcon, cNoTint, false);
    Painter.DrawIcon("bttree_close", 0, cNoTint, true);
    // The text starts behind both left icons, at 36 for icons 18 wide.
    Painter.DrawText(NameOrUnnamed(Slice->GetName(false)), 2 * cIcon, NodeSelected, cIcon);
}

void TQuarVixTreeEntry_QGS_SliceFile::DoubleClick(int32_t X, int32_t)
{
    if (!Slice)
        return;
    // The color icon is tested first and wins where the icons overlap: in a cell 30 wide, X 15
    // lies in both ranges and changes the color instead of closing the slice.
    if (InColorIcon(X))
        GlobalModuleEventHandler()->FireNotifyEvent("slicecommander_menu_changecolor", nullptr);
    else if (InRightmostIcon(X, LastCellWidth))
        GlobalModuleEventHandler()->FireNotifyEvent("slicecommander_menu_closeselected", nullptr);
}

bool TQuarVixTreeEntry_QGS_SliceFile::MouseDown(TMouseButton Button, int32_t X, int32_t)
{
    if (!Slice || Button != mbLeft || !InEyeIcon(X))
        return false;
    // Visible is independent of Selected, so hiding a slice leaves the selection as it is.
    Slice->Visible = !Slice->Visible;
    GetTreeHandler()->InvalidateEntry(this);
    (Section ? Section->GetEvents() : GlobalModuleEventHandler())->FireSimpleEvent("dorender");
    return true;
}

void TQuarVixTreeEntry_QGS_SliceFile::Focused()
{
    Select();
    TModuleEventHandler* E = Section ? Section->GetEvents() : GlobalModuleEventHandler();
    E->FireStringValueEvent("activatemodule", "slicecommander");
    if (!Slice || !Section)
        return;
    const int32_t ID = Slice->ID;
    // Together with UpdateSelectionFromNodes below, this leaves the focused slice as the only
    // selected one. The marks have to be set before that update, and the tool buttons refreshed
    // after it.
    Section->MarkOnly(this);
    E->FireIntValueEvent("slicecommander_setslicetree", Section->GetTreeID());
    E->FireIntValueEvent("slicecommander_setcurrentslice", ID);
    E->FireSimpleEvent("slicecommander_updateslicepositiontext");
    Section->UpdateSelectionFromNodes();
    E->FireSimpleEvent("slicecommander_updatetoolbuttonstatus");
    E->FireSimpleEvent("dorender");
}

void TQuarVixTreeEntry_QGS_SliceFile::BuildPopupMenu(TModuleMenuTree& Menu)
{
    if (!Slice || !IsFocused(this))
        return;
    // A slice without a parent group has no tree: the menu then lacks the removal items for the
    // tree, and the selected count is 0.
    TQGS_SliceTree* Tree = Slice->Parent ? Slice->Parent->Tree : nullptr;
    AddTreeItems(Menu, Tree ? Tree->Root.get() : nullptr);
    AddRowItems(Menu);
    AddItem(Menu, "POPUP_SLICECOMMANDER_APPLYCALCULATION", "slicecommander_menu_docalculation");
    AddItem(Menu, "MENU_SLICECOMMANDER_EXPORT", "slicecommander_menu_export");
    if (Slice->IsGroupedFile())
        AddItem(Menu, "MENU_SLICECOMMANDER_RELEASEGROUP", "slicecommander_menu_releasegroup");
    const int32_t Selected = Tree ? Tree->GetSelectedCount() : 0;
    // Goes by the number of selected slices in the tree. With one selected, the Boolean and point
    // reduction items appear, plus the offset item if this slice has a slice file; from two on,
    // merging and intersection join them.
    if (Section && Selected > 0) {
        AddSeparator(Menu);
        if (Slice->GetSliceFile())
            AddItem(Menu, "POPUP_SLICECOMMANDER_OFFSET", "slicecommander_menu_createoffset");
        AddItem(Menu, "MENU_SLICECOMMANDER_DOBOOLEAN", "slicecommander_menu_doboolean");
        if (Selected > 1) {
            AddItem(Menu, "MENU_SLICECOMMANDER_MERGESLICES", "slicecommander_menu_mergeslices");
            AddItem(Menu, "MENU_SLICECOMMANDER_DOINTERSECTION", "slicecommander_menu_dointersection");
        }
        AddItem(Menu, "MENU_SLICECOMMANDER_DOPOINTREDUCTION", "slicecommander_menu_dopointreduction");
    }
}

void TQuarVixTreeEntry_QGS_SliceFile::Changed()
{
    if (Slice && Section)
        Section->UpdateSelectionFromNodes();
}

bool TQuarVixTreeEntry_QGS_SliceFile::StartDrag(TDragDropHandler& Drag)
{
    if (!Slice)
        return false;
    const int32_t TreeID = Slice->Parent && Slice->Parent->Tree ? Slice->Parent->Tree->ID : 0;
    Drag.AddItem(std::make_unique<TDragDropItem_QGS_SliceFile>(Slice->ID, TreeID));
    return true;
}

bool TQuarVixTreeEntry_QGS_SliceFile::AcceptsDrop(TDragDropHandler& Drag)
{
    // A drop on a slice means a drop into its group, so the group decides.
    return Slice != nullptr && GroupTakes(Slice->Parent, Drag);
}

void TQuarVixTreeEntry_QGS_SliceFile::DropItems(TDragDropHandler& Drag)
{
    if (!Slice || !Slice->Parent)
        return;
    TQGS_SliceTreeGroup* Group = Slice->Parent;
    std::unique_ptr<TSliceObject> Parts;
    // Goes backwards because removing an item moves up those behind it. The meshes are taken out
    // so that the parent row's drop does not send them a second time. From mesh 4, slice 9 and
    // mesh 6, Parts gets 6 and then 4, and slice 9 remains.
    for (int32_t i = Drag.GetItemCount() - 1; i >= 0; --i) {
        if (Drag.GetItem(i)->GetItemType() != cDragDropItemType_Mesh)
            continue;
        if (!Parts)
            Parts = std::make_unique<TSliceObject>();
        Parts->AddMeshID(static_cast<TDragDropItem_QGM_Mesh*>(Drag.GetItem(i))->MeshID);
        Drag.RemoveItem(i);
    }
    // Sent before the rest is handed over, as the rebuild in that step may free this row.
    if (Parts) {
        Parts->TargetGroupId = Group->ID;
        (Section ? Section->GetEvents() : GlobalModuleEventHandler())
            ->FireNotifyEvent("slicecommander_slicetoslicegroup", Parts.get());
    }
    if (Drag.GetItemCount() == 0)
        return;
    // The rest lands in the slice's group, handed to the group's row.
    TQuarVixModuleTreeEntry* Parent = GetParent();
    // A slice directly in the root group has the section as its parent row, others have a group
    // row. Either one moves the items and then announces the slice tree.
    if (auto* G = dynamic_cast<TQuarVixTreeEntry_QGS_SliceGroup*>(Parent))
        G->DropItems(Drag);
    else if (auto* S = dynamic_cast<TQuarVixTreeEntry_Section_QGS_Slices*>(Parent))
        S->DropItems(Drag);
}

void TQuarVixTreeEntry_QGS_SliceFile::GetHint(int32_t X, std::string& Text)
{
    // Cleared first, so a missing slice or a position over the name gives no hint. The color icon
    // is tested before the right one, as in DoubleClick, so hint and action agree where they
    // overlap.
    Text.clear();
    if (!Slice)
        return;
    if (InColorIcon(X))
        Text = GetText("TREEHINT_CHANGESLICECOLOR");
    else if (InEyeIcon(X))
        Text = GetText(Slice->Visible ? "TREEHINT_HIDESLICE" : "TREEHINT_SHOWSLICE");
    else if (InRightmostIcon(X, LastCellWidth))
        Text = GetText("TREEHINT_REMOVESLICE");
}
