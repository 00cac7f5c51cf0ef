/*
 * Owns the slice views in Entries, oldest first, and mirrors them in EntryMap, so the two change
 * together in Enter and ClearEntries. New views come from AddEntry or, during a load, from
 * CreateFromXML, and either way pass through Enter. Lookups by tree id use the map; those by
 * parameter UUID or group id search the list. DropSlice and DropGroup build on these lookups:
 * within one view they move the node, between two views they copy it. A view's destructor detaches
 * the module-tree section before it frees the tree.
 */
#include "slice/model/Unit_QGS_SliceTreeHandler.h"

#include <cmath>

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_XmlNode.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "slice/model/Unit_QGS_SliceManager.h"

namespace {

// Called from the catch blocks of the entry's destructor; without a crash logger the message is
// dropped.
void WarnRelease(const char* Message)
{
    if (TCrashLogger* log = GlobalCrashLogger()) {
        log->AddWarning(Message, SLICETREE_WARNING_CATEGORY, true, true);
    }
}

// The found child is used without a null test, so a missing element has to be reported by
// FindChild itself, which is told here that the child is required.
float RequiredFloat(const TXMLNode& Node, const std::string& Name)
{
    return static_cast<float>(StrToFloat(Node.FindChild(Name, true)->Value));
}

// The slot is a local static, so it exists from its first use on, and a handler still in it at the
// program's end is freed with it.
std::unique_ptr<TQGS_SliceTreeHandler>& GlobalHandlerSlot()
{
    static std::unique_ptr<TQGS_SliceTreeHandler> h;
    return h;
}

} // namespace

// ---- TQGS_SliceTreeHandlerEntry ----

TQGS_SliceTreeHandlerEntry::TQGS_SliceTreeHandlerEntry(TQGS_SliceTreeHandler* AHandler,
                                                       std::unique_ptr<TQGS_SliceTree> ATree)
    : Tree(std::move(ATree)), Handler(AHandler), ParamUUID(std::make_unique<TUUID>())
{
}

// The entry stays in a unique_ptr until the last value is read, so an exception from a missing
// element frees the tree with it and the handler never sees a half-read view.
std::unique_ptr<TQGS_SliceTreeHandlerEntry> TQGS_SliceTreeHandlerEntry::CreateFromXML(TQGS_SliceTreeHandler* AHandler,
                                                                                      TQGS_SliceManager& Manager,
                                                                                      const TXMLNode& Node)
{
    auto e = std::make_unique<TQGS_SliceTreeHandlerEntry>(AHandler, std::make_unique<TQGS_SliceTree>(Node, Manager));
    // Without a usable element the UUID stays as constructed, which is the value GetDefaultEntry
    // searches for.
    if (const TXMLNode* u = Node.FindChild("paramuuid", false); u != nullptr && !u->Value.empty()) {
        e->ParamUUID->SetAsString(u->Value);
    }
    Node.GetVectorValue("movevector", e->MoveVector.x, e->MoveVector.y, e->MoveVector.z);
    e->Scale = RequiredFloat(Node, "scale");
    // A zoom of (almost) nothing would make the view unusable; NaN too.
    if (!(e->Scale >= 1e-5f)) {
        e->Scale = 2.0f;
    }
    e->CurrentZ = RequiredFloat(Node, "currentz");
    return e;
}

// Each step has its own try block, so a failure in one does not skip the next. The interface goes
// first, while the tree whose groups the section shows still exists.
TQGS_SliceTreeHandlerEntry::~TQGS_SliceTreeHandlerEntry()
{
    try {
        ReleaseTreeInterface();
    } catch (...) {
        // ReleaseTreeInterface clears the pointer only after a successful detach, so after an
        // exception it is cleared here.
        TreeInterface = nullptr;
        WarnRelease("releasing IQGS_QuarVixTreeInterface");
    }
    try {
        Tree.reset();
    } catch (...) {
        WarnRelease("releasing SliceTree");
    }
    try {
        ParamUUID.reset();
    } catch (...) {
        WarnRelease("releasing ParamUUID");
    }
}

void TQGS_SliceTreeHandlerEntry::SaveToXML(TXMLNode& Node) const
{
    Node.SetChildValue("paramuuid", ParamUUID->GetAsString());
    Node.SetVectorValue("movevector", MoveVector.x, MoveVector.y, MoveVector.z);
    Node.SetFloatValue("scale", Scale);
    Node.SetFloatValue("currentz", CurrentZ);
    Tree->SaveToXML(Node);
}

void TQGS_SliceTreeHandlerEntry::ReleaseTreeInterface()
{
    if (TreeInterface == nullptr) {
        return;
    }
    // DetachViewEntry is expected to clear TreeInterface itself, so the call goes through a local
    // copy.
    IQGS_QuarVixTreeSliceInterface* i = TreeInterface;
    i->DetachViewEntry();
    TreeInterface = nullptr;
}

void TQGS_SliceTreeHandlerEntry::RebuildTreeEntries()
{
    if (TreeInterface != nullptr) {
        TreeInterface->RebuildTreeEntries();
    }
}

// CurrentID may name a group or a slice. Both getters search the tree anew on each call instead of
// keeping a pointer that a removal could leave dangling.
TQGS_SliceTreeGroup* TQGS_SliceTreeHandlerEntry::GetCurrentGroup() const { return Tree->Root->FindGroupByID(CurrentID); }

TQGS_SliceTreeSlice* TQGS_SliceTreeHandlerEntry::GetCurrentSlice() const { return Tree->Root->FindSliceByID(CurrentID); }

void TQGS_SliceTreeHandlerEntry::SetCurrentID(int32_t AID)
{
    // Id 0 means nothing is current. The focus must be taken from the old slice's node before
    // CurrentID is overwritten, because GetCurrentSlice still reads the old id.
    if (AID == 0) {
        if (TQGS_SliceTreeSlice* s = GetCurrentSlice(); s != nullptr && s->TreeEntry != nullptr) {
            if (TQuarVixModuleTreeHandler* h = s->TreeEntry->GetTreeHandler()) {
                h->BeginUpdate();
                h->BeginSilent();
                h->SetFocusedEntry(nullptr);
                h->EndSilent();
                h->EndUpdate();
            }
        }
    }
    CurrentID = AID;
}

// Pixel y runs down and view y runs up, hence ViewHeight - Y. With Scale 2, MoveVector (50, 20)
// and a height of 600, pixel (200, 500) gives x = 200 / 2 - 50 = 50 and y = 100 / 2 - 20 = 30.
void TQGS_SliceTreeHandlerEntry::ScreenToView(int32_t ViewHeight, int32_t X, int32_t Y, TVector3f& V) const
{
    V.x = static_cast<float>(X) / Scale - MoveVector.x;
    V.y = static_cast<float>(ViewHeight - Y) / Scale - MoveVector.y;
    V.z = 0.0f;
}

// The inverse of ScreenToView, rounded to the nearest pixel: with the same numbers (50, 30) gives
// 100 * 2 = 200 and 600 - 50 * 2 = 500.
void TQGS_SliceTreeHandlerEntry::ViewToScreen(int32_t ViewHeight, float X, float Y, int32_t& SX, int32_t& SY) const
{
    SX = static_cast<int32_t>(std::lround((static_cast<double>(X) + MoveVector.x) * Scale));
    SY = static_cast<int32_t>(std::lround(ViewHeight - (static_cast<double>(Y) + MoveVector.y) * Scale));
}

// ---- TQGS_SliceTreeHandler ----

TQGS_SliceTreeHandler::TQGS_SliceTreeHandler() { Reset(); }

TQGS_SliceTreeHandler::~TQGS_SliceTreeHandler() { ClearEntries(); }

void TQGS_SliceTreeHandler::ClearEntries()
{
    // The map holds plain pointers, so it is emptied before the views they point to are freed.
    EntryMap.Clear();
    // Newest first: a view's slices may hold files that older ones share.
    while (!Entries.empty()) {
        Entries.pop_back();
    }
}

void TQGS_SliceTreeHandler::Enter(std::unique_ptr<TQGS_SliceTreeHandlerEntry> Entry)
{
    // The map entry is made first, since Entry is null after the move. The raw pointer stays valid
    // when the vector grows, because only the unique_ptr is moved.
    EntryMap.SetObject(Entry->GetTreeID(), Entry.get());
    Entries.push_back(std::move(Entry));
}

void TQGS_SliceTreeHandler::Reset()
{
    ClearEntries();
    AddEntry(nullptr);
}

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::AddEntry(const TUUID* AParamUUID)
{
    auto e = std::make_unique<TQGS_SliceTreeHandlerEntry>(this, std::make_unique<TQGS_SliceTree>());
    if (AParamUUID != nullptr) {
        *e->ParamUUID = *AParamUUID;
    }
    TQGS_SliceTreeHandlerEntry* r = e.get();
    Enter(std::move(e));
    return r;
}

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::GetEntryByID(int32_t TreeID) const
{
    return static_cast<TQGS_SliceTreeHandlerEntry*>(EntryMap.GetObject(TreeID));
}

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::GetDefaultEntry() const { return FindEntryByUUID(TUUID()); }

TQGS_SliceTree* TQGS_SliceTreeHandler::GetDefaultTree() const
{
    TQGS_SliceTreeHandlerEntry* e = GetDefaultEntry();
    return e != nullptr ? e->Tree.get() : nullptr;
}

TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::FindEntryByUUID(const TUUID& AUUID) const
{
    for (const auto& e : Entries) {
        if (e->ParamUUID->IsEqual(AUUID)) {
            return e.get();
        }
    }
    return nullptr;
}

// A drop passes only the id of the target group, so its view is found by searching the trees in
// turn. This relies on group ids being distinct across trees.
TQGS_SliceTreeHandlerEntry* TQGS_SliceTreeHandler::FindEntryByGroupID(int32_t GroupID) const
{
    for (const auto& e : Entries) {
        if (e->Tree->Root->FindGroupByID(GroupID) != nullptr) {
            return e.get();
        }
    }
    return nullptr;
}

// The old views are freed before the first element is read, so pointers to them are invalid
// afterwards even when the load fails.
void TQGS_SliceTreeHandler::LoadFromXML(const TXMLNode& Node, TQGS_SliceManager& Manager)
{
    try {
        ClearEntries();
        for (const auto& child : Node.Children) {
            if (child->Name == "slicetree") {
                Enter(TQGS_SliceTreeHandlerEntry::CreateFromXML(this, Manager, *child));
            }
        }
        // SaveToXML leaves out views without content, so a default view that was empty when saved
        // is missing from the project and is made anew here.
        if (GetDefaultEntry() == nullptr) {
            AddEntry(nullptr);
        }
    } catch (...) {
        Reset();
        throw;
    }
}

void TQGS_SliceTreeHandler::SaveToXML(TXMLNode& Node) const
{
    for (const auto& e : Entries) {
        if (e->Tree->Root->GetSliceCount() > 0 || e->Tree->Root->GetGroupCount() > 0) {
            e->SaveToXML(*Node.AddChild("slicetree"));
        }
    }
}

void TQGS_SliceTreeHandler::DropSlice(int32_t TargetGroupID, int32_t SliceID, int32_t SourceTreeID)
{
    TQGS_SliceTreeHandlerEntry* source = GetEntryByID(SourceTreeID);
    TQGS_SliceTreeHandlerEntry* target = FindEntryByGroupID(TargetGroupID);
    if (source == nullptr || target == nullptr) {
        return;
    }
    TQGS_SliceTreeGroup* group = target->Tree->Root->FindGroupByID(TargetGroupID);
    if (group == nullptr) {
        return;
    }
    // Within one view the slice itself moves. Between views the target gets a copy, the original
    // stays in its tree, and the selection passes to the copy.
    if (source == target) {
        group->MoveSliceHere(SliceID);
        return;
    }
    TQGS_SliceTreeSlice* slice = source->Tree->Root->FindSliceByID(SliceID);
    if (slice == nullptr) {
        return;
    }
    TQGS_SliceTreeSlice* copy = group->CopySlice(*slice);
    // The flag is cleared before SelectFromSlices, which reads the flags to set the tree view's
    // selection.
    slice->Selected = false;
    if (source->TreeInterface != nullptr) {
        source->TreeInterface->SelectFromSlices();
    }
    copy->Selected = true;
}

void TQGS_SliceTreeHandler::DropGroup(int32_t TargetGroupID, int32_t GroupID, int32_t SourceTreeID)
{
    TQGS_SliceTreeHandlerEntry* source = GetEntryByID(SourceTreeID);
    TQGS_SliceTreeHandlerEntry* target = FindEntryByGroupID(TargetGroupID);
    if (source == nullptr || target == nullptr) {
        return;
    }
    TQGS_SliceTreeGroup* group = target->Tree->Root->FindGroupByID(TargetGroupID);
    if (group == nullptr) {
        return;
    }
    if (source == target) {
        group->MoveGroupHere(GroupID);
        return;
    }
    // Between views the group is duplicated and the dragged one stays where it is; an unknown id
    // does nothing.
    if (TQGS_SliceTreeGroup* dragged = source->Tree->Root->FindGroupByID(GroupID)) {
        group->DuplicateGroup(*dragged, "~");
    }
}

TQGS_SliceTreeHandler* GlobalSliceTreeHandler()
{
    std::unique_ptr<TQGS_SliceTreeHandler>& h = GlobalHandlerSlot();
    if (!h) {
        // The manager is made first so that, left to the program's end, it
        // outlives the views whose slices hold references on its entries.
        GlobalSliceManager();
        h = std::make_unique<TQGS_SliceTreeHandler>();
    }
    return h.get();
}

// Pointers from GlobalSliceTreeHandler are invalid after this, and a later call to it makes a new
// handler.
void FreeGlobalSliceTreeHandler() { GlobalHandlerSlot().reset(); }
