/*
 * Holds menus as trees of named entries that a view mirrors through two hooks, one for structure
 * and one for the state of a single entry. AddEntry splits a path, walks down from an unnamed root
 * and creates what is missing; the lookups and the bulk setters walk the same tree. Each entry
 * points back to its tree, which is how its setters reach the hooks and how a click finds the
 * event bus. Parents own their children, so removing an entry frees everything below it.
 */
#include "modules/system/Unit_QMS_ModuleMenuTree.h"

#include <algorithm>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"

namespace {
// Whether the main menu shows icons.
struct TMenuSettingDefaults {
    // Runs during static initialisation and registers the default only if a global config handler
    // is available by then.
    TMenuSettingDefaults()
    {
        if (TConfigHandler* C = GlobalConfigHandler())
            C->RegisterSettingDefault("general", "showmenuicons", "1");
    }
} const MenuSettingDefaults;
} // namespace

std::vector<std::string> SplitMenuPath(const std::string& Path)
{
    std::vector<std::string> Parts;
    std::string Cur;
    for (char C : Path) {
        if (C == '\\') {
            // Empty parts are dropped, so "\Project\\Exit\" gives "project" and "exit".
            if (!Cur.empty())
                Parts.push_back(LowerCaseASCII(Cur));
            Cur.clear();
        } else
            Cur += C;
    }
    if (!Cur.empty())
        Parts.push_back(LowerCaseASCII(Cur));
    return Parts;
}

// ---- TModuleMenuTreeEntry ----

TModuleMenuTreeEntry::TModuleMenuTreeEntry(TModuleMenuTree* ATree, TModuleMenuTreeEntry* AParent,
                                           const std::string& AName)
    : FTree(ATree), FParent(AParent), FName(LowerCaseASCII(AName))
{
}

std::string TModuleMenuTreeEntry::GetPath() const
{
    // The root yields an empty path, which ends the recursion and keeps a leading backslash off:
    // "project" stays "project", and its child becomes "project\exit".
    if (!FParent)
        return "";
    std::string P = FParent->GetPath();
    return P.empty() ? FName : P + "\\" + FName;
}

TModuleMenuTreeEntry* TModuleMenuTreeEntry::GetChild(int32_t Index) const
{
    if (Index < 0 || Index >= GetChildCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FChildren[static_cast<size_t>(Index)].get();
}

TModuleMenuTreeEntry* TModuleMenuTreeEntry::FindChild(const std::string& Name) const
{
    std::string N = LowerCaseASCII(Name);
    // Separators all share the name "-", so they are passed over and cannot be found by name here.
    for (const auto& C : FChildren)
        if (!C->IsSeparator() && C->FName == N)
            return C.get();
    return nullptr;
}

int32_t TModuleMenuTreeEntry::GetPosition() const
{
    if (!FParent)
        return 0;
    // The third child has index 2 and answers 3, which AddEntry takes as the place right behind
    // it. The root answers 0.
    for (size_t I = 0; I < FParent->FChildren.size(); ++I)
        if (FParent->FChildren[I].get() == this)
            return static_cast<int32_t>(I) + 1;
    return 0;
}

std::string TModuleMenuTreeEntry::GetDisplayCaption() const
{
    if (IsSeparator())
        return "-";
    // A set caption wins over the key's text, and the entry's name serves when there is neither.
    if (!Caption.empty())
        return Caption;
    return CaptionKey.empty() ? FName : GetText(CaptionKey);
}

void TModuleMenuTreeEntry::SetEnabled(bool Value)
{
    Enabled = Value;
    // The field is public, but only the setter tells the tree; writing the field directly leaves
    // the view unaware. The same holds for the setters below.
    FTree->EntryChanged(this);
}

void TModuleMenuTreeEntry::SetChecked(bool Value)
{
    Checked = Value;
    FTree->EntryChanged(this);
}

void TModuleMenuTreeEntry::SetVisible(bool Value)
{
    Visible = Value;
    FTree->EntryChanged(this);
}

void TModuleMenuTreeEntry::SetCaption(const std::string& Value)
{
    Caption = Value;
    FTree->EntryChanged(this);
}

void TModuleMenuTreeEntry::SetItemCaptionByTag(int32_t ATag, const std::string& Value)
{
    // Tags start at 0, so passing 0 also matches entries that were never given a tag.
    if (Tag == ATag)
        SetCaption(Value);
    for (auto& C : FChildren)
        C->SetItemCaptionByTag(ATag, Value);
}

void TModuleMenuTreeEntry::Click()
{
    if (!Enabled || IsSeparator())
        return;
    // A handler takes precedence: the event name is not looked at when one is set.
    if (Handler) {
        Handler(this);
        return;
    }
    if (EventName.empty())
        return;
    // The tree's own bus is used if set, otherwise the global one.
    TModuleEventHandler* H = FTree->EventHandler ? FTree->EventHandler : GlobalModuleEventHandler();
    if (!H)
        return;
    // The simple event is fired only when the notify event reports false.
    if (!H->FireNotifyEvent(EventName, nullptr))
        H->FireSimpleEvent(EventName);
}

// ---- TModuleMenuTree ----

TModuleMenuTree::TModuleMenuTree(const std::string& AName)
    : FName(LowerCaseASCII(AName)), FRoot(std::make_unique<TModuleMenuTreeEntry>(this, nullptr, ""))
{
}

TModuleMenuTreeEntry* TModuleMenuTree::AddEntry(const std::string& Path, const std::string& CaptionKey,
                                                int32_t Position, uint8_t ShortCut, const std::string& IconName,
                                                TMenuClickHandler Handler, const std::string& EventName)
{
    std::vector<std::string> Parts = SplitMenuPath(Path);
    if (Parts.empty())
        throw Exception("empty menu path");
    TModuleMenuTreeEntry* Parent = FRoot.get();
    // Handles every part but the last: for "project\file\exit" it finds or creates "project" and
    // "file". A created entry is appended and uses its own name as caption key.
    for (size_t I = 0; I + 1 < Parts.size(); ++I) {
        TModuleMenuTreeEntry* C = Parent->FindChild(Parts[I]);
        if (!C) {
            Parent->FChildren.push_back(std::make_unique<TModuleMenuTreeEntry>(this, Parent, Parts[I]));
            C = Parent->FChildren.back().get();
            C->CaptionKey = Parts[I];
        }
        Parent = C;
    }
    const std::string& Last = Parts.back();
    // A separator is never looked up, so each call with a path ending in "-" adds a new one.
    TModuleMenuTreeEntry* E = Last == "-" ? nullptr : Parent->FindChild(Last);
    if (!E) {
        auto New = std::make_unique<TModuleMenuTreeEntry>(this, Parent, Last);
        // The raw pointer is taken before the move below empties New.
        E = New.get();
        int32_t N = Parent->GetChildCount();
        // With three siblings, position 1000000 becomes 3 and appends, while -5 becomes 0 and goes
        // first.
        int32_t P = std::clamp(Position, 0, N);
        Parent->FChildren.insert(Parent->FChildren.begin() + P, std::move(New));
    }
    if (!E->IsSeparator()) {
        E->CaptionKey = CaptionKey;
        E->ShortCut = ShortCut;
        E->IconName = IconName;
        E->Handler = std::move(Handler);
        E->EventName = LowerCaseASCII(EventName);
    }
    StructureChanged();
    return E;
}

TModuleMenuTreeEntry* TModuleMenuTree::FindEntry(const std::string& PathOrName) const
{
    std::vector<std::string> Parts = SplitMenuPath(PathOrName);
    if (Parts.empty())
        return nullptr;
    // A backslash anywhere asks for an exact path from the root, so "\exit" matches only a
    // top-level entry, while "exit" is searched for at every depth.
    if (Parts.size() > 1 || PathOrName.find('\\') != std::string::npos) {
        TModuleMenuTreeEntry* E = FRoot.get();
        for (const std::string& P : Parts) {
            E = E->FindChild(P);
            if (!E)
                return nullptr;
        }
        return E;
    }
    TModuleMenuTreeEntry* Found = nullptr;
    // The walk does not stop early, so the first match is kept and later ones are ignored. Parents
    // come before their children.
    ForEachNamed(Parts[0], [&](TModuleMenuTreeEntry* E) {
        if (!Found)
            Found = E;
    });
    return Found;
}

TModuleMenuTreeEntry* TModuleMenuTree::GetEntry(const std::string& Path, bool RaiseIfMissing) const
{
    TModuleMenuTreeEntry* E = FindEntry(Path);
    if (!E && RaiseIfMissing)
        throw Exception("menu entry not found: " + Path);
    return E;
}

void TModuleMenuTree::RemoveEntry(TModuleMenuTreeEntry* Entry)
{
    // The root has no parent and so cannot be removed; entries of another tree are ignored too.
    if (!Entry || !Entry->FParent || Entry->FTree != this)
        return;
    auto& L = Entry->FParent->FChildren;
    for (auto It = L.begin(); It != L.end(); ++It)
        if (It->get() == Entry) {
            // Frees the entry and its subtree, so Entry must not be used afterwards. The loop has
            // to end here because the erase invalidates its iterator.
            L.erase(It);
            StructureChanged();
            return;
        }
}

void TModuleMenuTree::Clear()
{
    // The root itself stays, so pointers to it remain valid while all other entries are freed.
    FRoot->FChildren.clear();
    StructureChanged();
}

void TModuleMenuTree::ForEachNamed(const std::string& Name,
                                   const std::function<void(TModuleMenuTreeEntry*)>& Do) const
{
    // A path of several parts names at most one entry; a single name may match many.
    std::vector<std::string> Parts = SplitMenuPath(Name);
    if (Parts.size() > 1) {
        if (TModuleMenuTreeEntry* E = FindEntry(Name))
            Do(E);
        return;
    }
    if (Parts.empty())
        return;
    std::function<void(TModuleMenuTreeEntry*)> Walk = [&](TModuleMenuTreeEntry* E) {
        // Do runs while the children are being iterated, so it must not add or remove entries.
        for (auto& C : E->FChildren) {
            if (C->FName == Parts[0])
                Do(C.get());
            Walk(C.get());
        }
    };
    Walk(FRoot.get());
}

void TModuleMenuTree::SetEntryEnabled(const std::string& Name, bool Enabled)
{
    // The change hook is called once for each matching entry, not once for the whole call.
    ForEachNamed(Name, [&](TModuleMenuTreeEntry* E) { E->SetEnabled(Enabled); });
}

void TModuleMenuTree::SetEntryVisible(const std::string& Name, bool Visible)
{
    ForEachNamed(Name, [&](TModuleMenuTreeEntry* E) { E->SetVisible(Visible); });
}

void TModuleMenuTree::SetEntryChecked(const std::string& Name, bool Checked)
{
    ForEachNamed(Name, [&](TModuleMenuTreeEntry* E) { E->SetChecked(Checked); });
}

void TModuleMenuTree::StructureChanged()
{
    if (OnStructureChanged)
        OnStructureChanged(this);
}

void TModuleMenuTree::EntryChanged(TModuleMenuTreeEntry* Entry)
{
    if (OnEntryChanged)
        OnEntryChanged(Entry);
}

// ---- TModulePopupMenuTreeList ----

TModuleMenuTree* TModulePopupMenuTreeList::GetPopupMenu(const std::string& Name, bool CreateIfMissing)
{
    std::string N = LowerCaseASCII(Name);
    for (auto& M : FMenus)
        if (M->GetName() == N)
            return M.get();
    if (!CreateIfMissing)
        return nullptr;
    FMenus.push_back(std::make_unique<TModuleMenuTree>(N));
    // The bus is copied when the popup is created; changing the list's EventHandler later does not
    // reach existing popups. It is set before the hook runs, so the hook sees it.
    FMenus.back()->EventHandler = EventHandler;
    if (OnPopupCreated)
        OnPopupCreated(FMenus.back().get());
    return FMenus.back().get();
}

TModuleMenuTree* TModulePopupMenuTreeList::GetPopupMenuByIndex(int32_t Index) const
{
    if (Index < 0 || Index >= GetCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FMenus[static_cast<size_t>(Index)].get();
}
