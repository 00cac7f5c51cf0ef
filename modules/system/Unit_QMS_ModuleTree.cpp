/*
 * Builds, sorts and frees a tree of entries and reports changes through hooks. A new entry carries
 * its parent from construction but joins a list in AddRootEntry, which sorts that list and expands
 * the entry. Parents and handler own entries through raw pointers, so removal goes through
 * RemoveEntry or Clear, which drop the focus and call OnBeforeRemove ahead of the delete. Update
 * brackets put structure reports off to the outermost EndUpdate; silent brackets hold back the
 * entries' Focused and Checked calls.
 */
#include "modules/system/Unit_QMS_ModuleTree.h"

#include <algorithm>

#include "foundation/containers/Unit_Format.h"
#include "mesh/model/Unit_ModuleOption.h"

namespace {
const char* const cNoChildren = "Entry is not allowed to have children!";
}

// ---- TQuarVixModuleTreeEntry ----

TQuarVixModuleTreeEntry::TQuarVixModuleTreeEntry(TQuarVixModuleTreeHandler* AHandler,
                                                 TQuarVixModuleTreeEntry* AParent, bool AAllowsChildren)
    : TQuarVixTreeEntry(AHandler), FTreeHandler(AHandler), FParent(AParent), FHasChildList(AAllowsChildren)
{
}

TQuarVixModuleTreeEntry::~TQuarVixModuleTreeEntry()
{
    std::vector<TQuarVixModuleTreeEntry*> Children;
    // The list is swapped out and each child's parent link cut, so a dying child does not erase
    // itself from a list being walked. OnBeforeRemove thus sees these children without a parent.
    Children.swap(FChildren);
    for (auto It = Children.rbegin(); It != Children.rend(); ++It) {
        (*It)->FParent = nullptr;
        if (FTreeHandler)
            FTreeHandler->Forget(*It);
        delete *It;
    }
    // Only a parent's list is cleaned here; a root must be taken out of FRoots by the handler
    // before its delete.
    if (FParent) {
        auto& L = FParent->FChildren;
        L.erase(std::remove(L.begin(), L.end(), this), L.end());
    }
}

void TQuarVixModuleTreeEntry::Select()
{
    // Climbs until an ancestor overrides Select; when none does, nothing happens.
    if (FParent)
        FParent->Select();
}

int32_t TQuarVixModuleTreeEntry::GetChildCount() const
{
    if (!FHasChildList)
        throw Exception(cNoChildren);
    return static_cast<int32_t>(FChildren.size());
}

TQuarVixModuleTreeEntry* TQuarVixModuleTreeEntry::GetChild(int32_t Index) const
{
    // Without a child list, an index of 0 or more raises the error from GetChildCount, while a
    // negative one raises EListError first.
    if (Index < 0 || Index >= GetChildCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FChildren[static_cast<size_t>(Index)];
}

int32_t TQuarVixModuleTreeEntry::IndexOf(const TQuarVixModuleTreeEntry* Child) const
{
    for (size_t I = 0; I < FChildren.size(); ++I)
        if (FChildren[I] == Child)
            return static_cast<int32_t>(I);
    return -1;
}

void TQuarVixModuleTreeEntry::SelectNode()
{
    if (FTreeHandler && FTreeHandler->OnSelectNode)
        FTreeHandler->OnSelectNode(this);
}

// ---- TQuarVixModuleTreeHandler ----

TQuarVixModuleTreeHandler::~TQuarVixModuleTreeHandler()
{
    // Deleting the roots still calls Forget for their children, so the hooks are cleared first to
    // keep a view from being called during teardown.
    OnStructureChanged = nullptr;
    OnEntryChanged = nullptr;
    OnBeforeRemove = nullptr;
    FFocused = nullptr;
    std::vector<TQuarVixModuleTreeEntry*> Roots;
    Roots.swap(FRoots);
    for (auto It = Roots.rbegin(); It != Roots.rend(); ++It)
        delete *It;
}

TQuarVixModuleTreeEntry* TQuarVixModuleTreeHandler::AddRootEntry(std::unique_ptr<TQuarVixModuleTreeEntry> Entry)
{
    if (!Entry)
        return nullptr;
    TQuarVixModuleTreeEntry* P = Entry->FParent;
    // Checked before release, so on the exception the unique_ptr still owns the entry and frees
    // it.
    if (P && !P->FHasChildList)
        throw Exception(cNoChildren);
    TQuarVixModuleTreeEntry* E = Entry.release();
    // RemoveEntry ignores entries whose handler is not this one, so the link is set whatever the
    // constructor was given.
    E->FTreeHandler = this;
    if (P)
        P->FChildren.push_back(E);
    else
        FRoots.push_back(E);
    SortChildren(P);
    StructureChanged();
    Expand(E);
    return E;
}

void TQuarVixModuleTreeHandler::Forget(TQuarVixModuleTreeEntry* Entry)
{
    // The hook runs while the entry is still alive, so a view can drop its node for it.
    if (OnBeforeRemove)
        OnBeforeRemove(Entry);
    if (FFocused == Entry)
        FFocused = nullptr;
}

void TQuarVixModuleTreeHandler::RemoveEntry(TQuarVixTreeEntry* Entry)
{
    auto* E = dynamic_cast<TQuarVixModuleTreeEntry*>(Entry);
    if (!E || E->FTreeHandler != this)
        return;
    // The focus must not stay on the entry or below it.
    for (TQuarVixModuleTreeEntry* F = FFocused; F; F = F->FParent)
        if (F == E) {
            FFocused = nullptr;
            break;
        }
    // The destructor announces only the children, so the entry itself is announced here.
    Forget(E);
    if (!E->FParent)
        FRoots.erase(std::remove(FRoots.begin(), FRoots.end(), E), FRoots.end());
    delete E;
    StructureChanged();
}

void TQuarVixModuleTreeHandler::Clear()
{
    BeginUpdate();
    BeginSilent();
    FFocused = nullptr;
    while (!FRoots.empty()) {
        TQuarVixModuleTreeEntry* E = FRoots.back();
        // Taken off the list before the hook and the delete, so FRoots never holds a freed entry.
        FRoots.pop_back();
        Forget(E);
        delete E;
    }
    // Makes EndUpdate report even when the tree was empty; inside an outer bracket the report
    // waits for that one.
    FPendingChange = true;
    EndSilent();
    EndUpdate();
}

TQuarVixModuleTreeEntry* TQuarVixModuleTreeHandler::GetRoot(int32_t Index) const
{
    if (Index < 0 || Index >= GetRootCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FRoots[static_cast<size_t>(Index)];
}

int32_t TQuarVixModuleTreeHandler::IndexOfRoot(const TQuarVixModuleTreeEntry* Entry) const
{
    for (size_t I = 0; I < FRoots.size(); ++I)
        if (FRoots[I] == Entry)
            return static_cast<int32_t>(I);
    return -1;
}

void TQuarVixModuleTreeHandler::SortChildren(TQuarVixModuleTreeEntry* Parent)
{
    auto& L = Parent ? Parent->FChildren : FRoots;
    // Orders 100, 50, 100 become 50, 100, 100, and the two equal entries keep their order while
    // CompareWith gives 0.
    auto Less = [](TQuarVixModuleTreeEntry* A, TQuarVixModuleTreeEntry* B) {
        if (A->GetSortOrder() != B->GetSortOrder())
            return A->GetSortOrder() < B->GetSortOrder();
        return A->CompareWith(*B) < 0;
    };
    // Entries are added one at a time and each add sorts, so the list is
    // mostly in order already; a stable sort of a sorted list changes
    // nothing, and the check costs one pass instead of a merge sort.
    if (!std::is_sorted(L.begin(), L.end(), Less))
        std::stable_sort(L.begin(), L.end(), Less);
    StructureChanged();
}

void TQuarVixModuleTreeHandler::EndUpdate()
{
    FUpdate = FUpdate > 0 ? FUpdate - 1 : 0;
    if (FUpdate == 0 && FPendingChange)
        StructureChanged();
}

void TQuarVixModuleTreeHandler::StructureChanged()
{
    if (FUpdate > 0) {
        FPendingChange = true;
        return;
    }
    // Cleared before the hook, so a change the hook makes within its own update bracket is
    // recorded anew.
    FPendingChange = false;
    if (OnStructureChanged)
        OnStructureChanged();
}

void TQuarVixModuleTreeHandler::SetFocusedEntry(TQuarVixModuleTreeEntry* Entry)
{
    if (Entry == FFocused)
        return;
    // Stored before Focused runs, so the entry already finds itself focused. In silent mode the
    // focus still moves.
    FFocused = Entry;
    if (Entry && !IsSilent())
        Entry->Focused();
}

void TQuarVixModuleTreeHandler::SetEntryChecked(TQuarVixModuleTreeEntry* Entry, bool Value)
{
    if (!Entry || !Entry->ShowCheckBox)
        return;
    Entry->IsChecked = Value;
    // The repaint is requested in silent mode too; only Checked is held back. Setting the same
    // value again runs both.
    InvalidateEntry(Entry);
    if (!IsSilent())
        Entry->Checked();
}

void TQuarVixModuleTreeHandler::InvalidateEntry(TQuarVixModuleTreeEntry* Entry)
{
    if (Entry && OnEntryChanged)
        OnEntryChanged(Entry);
}

void TQuarVixModuleTreeHandler::Expand(TQuarVixModuleTreeEntry* Entry)
{
    if (!Entry)
        return;
    Entry->Expanded = true;
    // Runs before the hook, so children an entry adds here are in its list when the view expands
    // the node.
    Entry->Expanding();
    if (OnExpand)
        OnExpand(Entry);
}

// ---- TQuarVixTreeOptionEntry ----

TQuarVixTreeOptionEntry::TQuarVixTreeOptionEntry(TQuarVixModuleTreeHandler* AHandler,
                                                 TQuarVixModuleTreeEntry* AParent, TModuleOption* AOption)
    : TQuarVixModuleTreeEntry(AHandler, AParent, true), FOption(AOption)
{
}

bool TQuarVixTreeOptionEntry::Represents(intptr_t Key) const
{
    // An entry without an option matches no key.
    return FOption && Key == FOption->GetId();
}

// ---- TQuarVixTreePropertyEntry ----

TQuarVixTreePropertyEntry::TQuarVixTreePropertyEntry(TQuarVixModuleTreeHandler* AHandler,
                                                     TQuarVixModuleTreeEntry* AParent, const std::string& AName,
                                                     const std::string& AValue, int32_t AData)
    : TQuarVixModuleTreeEntry(AHandler, AParent, false), Name(AName), Value(AValue), PropertyData(AData)
{
}

void TQuarVixTreePropertyEntry::Paint(TQuarVixTreePainter& Painter)
{
    int32_t X = Painter.DrawText(Name, 2, false, 0);
    // Values line up at half the cell unless the name reaches too far. In a cell 200 wide, a name
    // ending at 60 puts the value at 100, and one ending at 120 puts it at 128.
    Painter.DrawText(Value, std::max(X + 8, Painter.GetCellWidth() / 2), true, 0);
}
