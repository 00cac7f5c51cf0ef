#include "modules/system/Unit_QMS_MeshTreeEntries.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshTree.h"

namespace {

// Marks of the children during a rebuild.
constexpr intptr_t cUnseen = 0;
constexpr intptr_t cSeen = 1;
// Option entries carry their option's id (ids start at 1); this marks one
// whose option is gone.
constexpr intptr_t cStaleOption = 0;

std::map<int32_t, TOptionEntryFactory>& OptionEntryClasses()
{
    static std::map<int32_t, TOptionEntryFactory> Classes;
    return Classes;
}

// Update and silent brackets of a handler for one scope: the view resets
// once at the end, and focus moves inside fire no events.
class TQuietChanges {
public:
    explicit TQuietChanges(TQuarVixModuleTreeHandler* AHandler) : FHandler(AHandler)
    {
        if (FHandler) {
            FHandler->BeginSilent();
            FHandler->BeginUpdate();
        }
    }
    ~TQuietChanges()
    {
        if (FHandler) {
            FHandler->EndUpdate();
            FHandler->EndSilent();
        }
    }
    TQuietChanges(const TQuietChanges&) = delete;
    TQuietChanges& operator=(const TQuietChanges&) = delete;

private:
    TQuarVixModuleTreeHandler* FHandler;
};

bool IsBelow(const TQuarVixModuleTreeEntry* Entry, const TQuarVixModuleTreeEntry* Ancestor)
{
    for (const TQuarVixModuleTreeEntry* P = Entry ? Entry->GetParent() : nullptr; P; P = P->GetParent())
        if (P == Ancestor)
            return true;
    return false;
}

TQuarVixTreeEntry_Section_QGM_Meshes* SectionOf(const TQuarVixModuleTreeEntry* Entry)
{
    for (TQuarVixModuleTreeEntry* P = Entry ? Entry->GetParent() : nullptr; P; P = P->GetParent())
        if (auto* S = dynamic_cast<TQuarVixTreeEntry_Section_QGM_Meshes*>(P))
            return S;
    return nullptr;
}

TModuleEventHandler* EventsOf(const TQuarVixModuleTreeEntry* Entry)
{
    TQuarVixTreeEntry_Section_QGM_Meshes* S = SectionOf(Entry);
    return S ? S->GetEvents() : GlobalModuleEventHandler();
}

// After a check box changed the visibility: the other boxes follow, and the
// scene is drawn again.
void VisibilityChanged(TQuarVixModuleTreeEntry* Entry)
{
    if (TQuarVixTreeEntry_Section_QGM_Meshes* S = SectionOf(Entry))
        S->UpdateCheckStates(true);
    if (TModuleEventHandler* E = EventsOf(Entry))
        E->FireSimpleEvent("dorender");
}

std::string NameOrUnnamed(const std::string& Name)
{
    return Name.empty() ? GetText("QUARVIXTREE_UNNAMED") : Name;
}

// Depth first over the entries below Root (Root excluded).
template <class F>
void ForEachBelow(const TQuarVixModuleTreeEntry* Root, F&& Visit)
{
    std::vector<const TQuarVixModuleTreeEntry*> Todo{Root};
    while (!Todo.empty()) {
        const TQuarVixModuleTreeEntry* E = Todo.back();
        Todo.pop_back();
        if (E != Root && !Visit(const_cast<TQuarVixModuleTreeEntry*>(E)))
            return;
        if (E->AllowsChildren())
            for (int32_t I = E->GetChildCount() - 1; I >= 0; --I)
                Todo.push_back(E->GetChild(I));
    }
}

// The entry of one scene object under Parent: the object's TreeEntry when
// that is an entry of class T of this handler, shows the object and sits
// under Parent; nullptr otherwise. An entry elsewhere is released (it shows
// the object in a place it left); a back pointer to one of our entries that
// shows something else is only cleared, since that entry is not the
// object's to free.
template <class T, class O, class GetObject>
T* ReuseEntry(O* Object, TQuarVixModuleTreeEntry* Parent, TQuarVixModuleTreeHandler* Handler, GetObject Get)
{
    if (!Object->TreeEntry)
        return nullptr;
    auto* E = dynamic_cast<T*>(Object->TreeEntry);
    if (E && E->GetTreeHandler() == Handler && Get(E) != Object) {
        Object->TreeEntry = nullptr;
        return nullptr;
    }
    if (E && E->GetTreeHandler() == Handler && E->GetParent() == Parent)
        return E;
    Object->ReleaseTreeEntry();
    return nullptr;
}

} // namespace

// ---- option entry classes ----

void RegisterOptionEntryClass(int32_t OptionTypeId, TOptionEntryFactory Factory)
{
    if (!Factory)
        throw Exception("invalid option entry class");
    auto& Classes = OptionEntryClasses();
    if (Classes.count(OptionTypeId))
        throw Exception(Format("class already registered: %d", OptionTypeId));
    Classes.emplace(OptionTypeId, std::move(Factory));
}

void UnregisterOptionEntryClass(int32_t OptionTypeId)
{
    OptionEntryClasses().erase(OptionTypeId);
}

// ---- TQuarVixTreeEntry_Section_QGM_Meshes ----

TQuarVixTreeEntry_Section_QGM_Meshes::TQuarVixTreeEntry_Section_QGM_Meshes(TQuarVixModuleTreeHandler* AHandler,
                                                                           TModuleEventHandler* AEvents)
    : TQuarVixModuleTreeEntry(AHandler, nullptr, true), FEvents(AEvents)
{
}

TQuarVixTreeEntry_Section_QGM_Meshes::~TQuarVixTreeEntry_Section_QGM_Meshes()
{
    // The children go with the base destructor, each clearing its part's or
    // group's back pointer; the scene must only stop calling this entry.
    if (FTree && FTree->GetListener() == this)
        FTree->SetListener(nullptr);
    FTree = nullptr;
}

TModuleEventHandler* TQuarVixTreeEntry_Section_QGM_Meshes::GetEvents() const
{
    return FEvents ? FEvents : GlobalModuleEventHandler();
}

void TQuarVixTreeEntry_Section_QGM_Meshes::AttachToTree(TQGM_MeshTree* ATree)
{
    if (ATree != FTree) {
        if (FTree) {
            if (FTree->GetListener() == this)
                FTree->SetListener(nullptr);
            FTree = nullptr;
            RemoveAllChildren();
        }
        if (ATree) {
            // One listener per scene: the one before lets go of it first.
            if (ATree->GetListener() && ATree->GetListener() != this)
                ATree->ReleaseListener();
            ATree->SetListener(this);
            FTree = ATree;
        }
    } else if (FTree && FTree->GetListener() != this) {
        if (FTree->GetListener())
            FTree->ReleaseListener();
        FTree->SetListener(this);
    }
    TreeChanged();
}

void TQuarVixTreeEntry_Section_QGM_Meshes::RemoveAllChildren()
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!H)
        return;
    TQuietChanges Quiet(H);
    for (int32_t I = GetChildCount() - 1; I >= 0; --I)
        if (I < GetChildCount())
            H->RemoveEntry(GetChild(I));
}

void TQuarVixTreeEntry_Section_QGM_Meshes::Detach()
{
    FTree = nullptr;
    RemoveAllChildren();
}

void TQuarVixTreeEntry_Section_QGM_Meshes::TreeChanged()
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!H)
        return;
    if (!FTree) {
        RemoveAllChildren();
        return;
    }
    {
        TQuietChanges Quiet(H);
        // Level by level from the root group; a level is only visited once
        // its own entry is known to be right, so releasing an entry that is
        // in the wrong place never frees the level being worked on.
        std::vector<std::pair<TQuarVixModuleTreeEntry*, TQGM_MeshTreeGroup*>> Todo{{this, FTree->GetRoot()}};
        while (!Todo.empty()) {
            auto [P, G] = Todo.back();
            Todo.pop_back();
            P->SetChildrenData<TQuarVixTreeEntry_QGM_Group>(cUnseen);
            P->SetChildrenData<TQuarVixTreeEntry_QGM_Mesh>(cUnseen);
            for (int32_t I = 0; I < G->GetGroupCount(); ++I) {
                TQGM_MeshTreeGroup* S = G->GetGroup(I);
                auto* E = ReuseEntry<TQuarVixTreeEntry_QGM_Group>(
                    S, P, H, [](TQuarVixTreeEntry_QGM_Group* X) { return X->GetGroup(); });
                if (E) {
                    E->FPosition = I;
                } else {
                    auto N = std::make_unique<TQuarVixTreeEntry_QGM_Group>(H, P, S);
                    N->FPosition = I;
                    E = static_cast<TQuarVixTreeEntry_QGM_Group*>(H->AddRootEntry(std::move(N)));
                }
                E->Data = cSeen;
                Todo.emplace_back(E, S);
            }
            std::vector<TQuarVixTreeEntry_QGM_Mesh*> Parts;
            for (int32_t I = 0; I < G->GetMeshCount(); ++I) {
                TQGM_MeshTreeMesh* M = G->GetMesh(I);
                auto* E = ReuseEntry<TQuarVixTreeEntry_QGM_Mesh>(
                    M, P, H, [](TQuarVixTreeEntry_QGM_Mesh* X) { return X->GetPart(); });
                if (E) {
                    E->FPosition = I;
                } else {
                    auto N = std::make_unique<TQuarVixTreeEntry_QGM_Mesh>(H, P, M);
                    N->FPosition = I;
                    E = static_cast<TQuarVixTreeEntry_QGM_Mesh*>(H->AddRootEntry(std::move(N)));
                }
                E->Data = cSeen;
                Parts.push_back(E);
            }
            P->RemoveChildrenWithData<TQuarVixTreeEntry_QGM_Group>(cUnseen);
            P->RemoveChildrenWithData<TQuarVixTreeEntry_QGM_Mesh>(cUnseen);
            H->SortChildren(P);
            for (TQuarVixTreeEntry_QGM_Mesh* E : Parts)
                E->UpdateOptionEntries();
        }
        UpdateCheckStates(false);
    }
    // The view starts over after a structure change; the focused entry, when
    // it survived, is shown as selected again (silently: it is current
    // already).
    if (TQuarVixModuleTreeEntry* F = H->GetFocusedEntry(); F && IsBelow(F, this)) {
        H->BeginSilent();
        F->SelectNode();
        H->EndSilent();
    }
}

void TQuarVixTreeEntry_Section_QGM_Meshes::SelectionChanged()
{
    UpdateCheckStates(true);
}

void TQuarVixTreeEntry_Section_QGM_Meshes::UpdateCheckStates(bool Repaint)
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    ForEachBelow(this, [&](TQuarVixModuleTreeEntry* E) {
        if (auto* M = dynamic_cast<TQuarVixTreeEntry_QGM_Mesh*>(E)) {
            if (M->GetPart())
                M->IsChecked = M->GetPart()->Visible;
        } else if (auto* G = dynamic_cast<TQuarVixTreeEntry_QGM_Group*>(E)) {
            if (G->GetGroup())
                G->IsChecked = G->GetGroup()->GetVisibleState() == gvsVisible;
        }
        if (Repaint && H)
            H->InvalidateEntry(E);
        return true;
    });
}

TQuarVixTreeEntry_QGM_Mesh* TQuarVixTreeEntry_Section_QGM_Meshes::FindPartEntry(int32_t PartId) const
{
    TQuarVixTreeEntry_QGM_Mesh* Found = nullptr;
    ForEachBelow(this, [&](TQuarVixModuleTreeEntry* E) {
        auto* M = dynamic_cast<TQuarVixTreeEntry_QGM_Mesh*>(E);
        if (M && M->Represents(PartId))
            Found = M;
        return Found == nullptr;
    });
    return Found;
}

TQuarVixModuleTreeEntry* TQuarVixTreeEntry_Section_QGM_Meshes::FindGroupEntry(int32_t GroupId) const
{
    TQuarVixModuleTreeEntry* Found = nullptr;
    ForEachBelow(this, [&](TQuarVixModuleTreeEntry* E) {
        auto* G = dynamic_cast<TQuarVixTreeEntry_QGM_Group*>(E);
        if (G && G->Represents(GroupId))
            Found = G;
        return Found == nullptr;
    });
    return Found;
}

void TQuarVixTreeEntry_Section_QGM_Meshes::Paint(TQuarVixTreePainter& Painter)
{
    const int32_t X = Painter.DrawIcon("group", 0, 0xFFFFFF, false);
    Painter.DrawText(GetText("QUARVIXTREE_SECTION_PARTS"), X, true);
}

// ---- TQuarVixTreeEntry_QGM_Group ----

TQuarVixTreeEntry_QGM_Group::TQuarVixTreeEntry_QGM_Group(TQuarVixModuleTreeHandler* AHandler,
                                                         TQuarVixModuleTreeEntry* AParent, TQGM_MeshTreeGroup* AGroup)
    : TQuarVixModuleTreeEntry(AHandler, AParent, true), FGroup(AGroup)
{
    ShowCheckBox = true;
    if (FGroup) {
        if (FGroup->TreeEntry && FGroup->TreeEntry != this)
            FGroup->ReleaseTreeEntry();
        FGroup->TreeEntry = this;
        IsChecked = FGroup->GetVisibleState() == gvsVisible;
    }
}

TQuarVixTreeEntry_QGM_Group::~TQuarVixTreeEntry_QGM_Group()
{
    if (FGroup && FGroup->TreeEntry == this)
        FGroup->TreeEntry = nullptr;
}

bool TQuarVixTreeEntry_QGM_Group::Represents(intptr_t Key) const
{
    return FGroup && Key == FGroup->GetId();
}

int32_t TQuarVixTreeEntry_QGM_Group::CompareWith(const TQuarVixModuleTreeEntry& Other) const
{
    auto* O = dynamic_cast<const TQuarVixTreeEntry_QGM_Group*>(&Other);
    return O ? (FPosition > O->FPosition) - (FPosition < O->FPosition) : 0;
}

void TQuarVixTreeEntry_QGM_Group::Paint(TQuarVixTreePainter& Painter)
{
    const int32_t X = Painter.DrawIcon("group", 0, 0xFFFFFF, false);
    Painter.DrawText(NameOrUnnamed(FGroup ? FGroup->Name : std::string()), X, false);
}

void TQuarVixTreeEntry_QGM_Group::Focused()
{
    if (!FGroup)
        return;
    if (TModuleEventHandler* E = EventsOf(this))
        E->FireIntValueEvent("default_setcurrentmeshgroup", FGroup->GetId());
}

void TQuarVixTreeEntry_QGM_Group::Checked()
{
    if (!FGroup)
        return;
    FGroup->SetVisible(IsChecked ? 1 : 2);
    VisibilityChanged(this);
}

// ---- TQuarVixTreeEntry_QGM_Mesh ----

TQuarVixTreeEntry_QGM_Mesh::TQuarVixTreeEntry_QGM_Mesh(TQuarVixModuleTreeHandler* AHandler,
                                                       TQuarVixModuleTreeEntry* AParent, TQGM_MeshTreeMesh* APart)
    : TQuarVixModuleTreeEntry(AHandler, AParent, true), FPart(APart)
{
    ShowCheckBox = true;
    if (FPart) {
        if (FPart->TreeEntry && FPart->TreeEntry != this)
            FPart->ReleaseTreeEntry();
        FPart->TreeEntry = this;
        IsChecked = FPart->Visible;
    }
}

TQuarVixTreeEntry_QGM_Mesh::~TQuarVixTreeEntry_QGM_Mesh()
{
    if (FPart && FPart->TreeEntry == this)
        FPart->TreeEntry = nullptr;
}

bool TQuarVixTreeEntry_QGM_Mesh::Represents(intptr_t Key) const
{
    return FPart && Key == FPart->GetId();
}

int32_t TQuarVixTreeEntry_QGM_Mesh::CompareWith(const TQuarVixModuleTreeEntry& Other) const
{
    auto* O = dynamic_cast<const TQuarVixTreeEntry_QGM_Mesh*>(&Other);
    return O ? (FPosition > O->FPosition) - (FPosition < O->FPosition) : 0;
}

void TQuarVixTreeEntry_QGM_Mesh::Paint(TQuarVixTreePainter& Painter)
{
    const int32_t X = Painter.DrawIcon("part", 0, 0xFFFFFF, false);
    Painter.DrawText(NameOrUnnamed(FPart ? FPart->Name : std::string()), X, FPart && FPart->Selected);
}

void TQuarVixTreeEntry_QGM_Mesh::Focused()
{
    if (!FPart)
        return;
    if (TModuleEventHandler* E = EventsOf(this))
        E->FireIntValueEvent("default_setcurrentbauteil", FPart->GetId());
}

void TQuarVixTreeEntry_QGM_Mesh::Checked()
{
    if (!FPart)
        return;
    FPart->Visible = IsChecked;
    VisibilityChanged(this);
}

void TQuarVixTreeEntry_QGM_Mesh::UpdateOptionEntries()
{
    TQuarVixModuleTreeHandler* H = GetTreeHandler();
    if (!H)
        return;
    std::vector<TModuleOption*> Options;
    if (FPart && FPart->HasModuleOptions()) {
        TModuleOptionHandler& Handler = FPart->GetModuleOptions();
        for (int32_t I = 0; I < Handler.GetOptionCount(); ++I)
            if (TModuleOption* O = Handler.GetOption(I))
                Options.push_back(O);
    }
    TQuietChanges Quiet(H);
    // An entry stays when its option is still there and still the one it was
    // made for (the id in its mark); an option already shown once keeps
    // only the first entry. Options are compared by address only: the
    // option of a stale entry may be freed.
    std::vector<TModuleOption*> Shown;
    for (int32_t I = 0; I < GetChildCount(); ++I) {
        auto* C = dynamic_cast<TQuarVixTreeOptionEntry*>(GetChild(I));
        if (!C)
            continue;
        TModuleOption* O = C->GetOption();
        const bool Current = O && std::find(Options.begin(), Options.end(), O) != Options.end();
        if (Current && C->Data == O->GetId() && std::find(Shown.begin(), Shown.end(), O) == Shown.end())
            Shown.push_back(O);
        else
            C->Data = cStaleOption;
    }
    RemoveChildrenWithData<TQuarVixTreeOptionEntry>(cStaleOption);
    for (TModuleOption* O : Options) {
        if (std::find(Shown.begin(), Shown.end(), O) != Shown.end())
            continue;
        std::unique_ptr<TQuarVixTreeOptionEntry> E;
        auto& Classes = OptionEntryClasses();
        if (auto It = Classes.find(O->GetOptionType()); It != Classes.end())
            E = It->second(H, this, O);
        // An entry made for another place or option is not used.
        if (!E || E->GetParent() != this || E->GetOption() != O)
            E = std::make_unique<TQuarVixTreeOptionEntry>(H, this, O);
        E->Data = O->GetId();
        auto* Added = static_cast<TQuarVixTreeOptionEntry*>(H->AddRootEntry(std::move(E)));
        Added->Rebuild();
        Shown.push_back(O);
    }
}
