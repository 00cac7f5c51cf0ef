/*
 * Owns the scenes in one list, in order of creation or loading, and remembers the current one by
 * id, so removing a scene cannot leave a stale pointer behind as the current scene. Look-ups walk
 * that list and return the first match. A drop resolves its source scene and target group by id,
 * then moves within a scene or copies between two. Clearing and loading empty the list first and
 * finish through MakeDefaultCurrent, which finds or makes the default scene.
 */
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"

#include <algorithm>

#include "foundation/math/Unit_XmlNode.h"

#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_Slide.h"

TQGM_MeshTreeHandler* GlobalMeshTreeHandler = nullptr;

TQGM_MeshTree* GetCurrentMeshTree()
{
    return GlobalMeshTreeHandler ? GlobalMeshTreeHandler->GetCurrentTree() : nullptr;
}

namespace {

// Lives from the start of the program to its end. The parts refer to mesh
// manager entries: when the manager is already gone at exit, the scenes are
// left to the process's end rather than released into freed entries.
struct TGlobalMeshTreeHandlerHolder {
    // The handler's constructor already builds a scene, so this runs during static initialisation.
    // The global is assigned only after that constructor returns; until then GetCurrentMeshTree
    // gives nullptr.
    TGlobalMeshTreeHandlerHolder() { GlobalMeshTreeHandler = new TQGM_MeshTreeHandler(); }
    ~TGlobalMeshTreeHandlerHolder()
    {
        if (GlobalMeshManager) {
            delete GlobalMeshTreeHandler;
        }
        GlobalMeshTreeHandler = nullptr;
    }
};
TGlobalMeshTreeHandlerHolder GlobalMeshTreeHandlerHolder;

} // namespace

TQGM_MeshTreeHandler::TQGM_MeshTreeHandler()
{
    MakeDefaultCurrent();
}

TQGM_MeshTreeHandler::~TQGM_MeshTreeHandler()
{
    // Newest first, so parts copied between scenes let go of their meshes
    // in the reverse order of their creation.
    while (!Trees.empty()) {
        Trees.pop_back();
    }
}

void TQGM_MeshTreeHandler::MakeDefaultCurrent()
{
    // GetTree reuses a default scene already in the list, such as one just loaded, and appends a
    // new one only when none is found.
    CurrentTreeId = GetTree(nullptr)->GetId();
}

TQGM_MeshTree* TQGM_MeshTreeHandler::GetTreeById(int32_t Id) const
{
    // Id 0 means no scene; RemoveTree stores it when the current scene goes.
    if (Id == 0) {
        return nullptr;
    }
    for (const auto& t : Trees) {
        if (t->GetId() == Id) {
            return t.get();
        }
    }
    return nullptr;
}

TQGM_MeshTree* TQGM_MeshTreeHandler::FindTreeByUUID(const TUUID& AUUID) const
{
    for (const auto& t : Trees) {
        if (t->AssociatedUUID.IsEqual(AUUID)) {
            return t.get();
        }
    }
    return nullptr;
}

TQGM_MeshTree* TQGM_MeshTreeHandler::GetTree(const TUUID* AUUID)
{
    const TUUID key = AUUID ? *AUUID : TUUID();
    if (TQGM_MeshTree* t = FindTreeByUUID(key)) {
        return t;
    }
    Trees.push_back(std::make_unique<TQGM_MeshTree>());
    // For a null AUUID the scene keeps the AssociatedUUID it was constructed with. That must equal
    // a default TUUID, or the next GetTree(nullptr) would add another scene.
    if (AUUID) {
        Trees.back()->AssociatedUUID.SetAsString(AUUID->GetAsString());
    }
    return Trees.back().get();
}

TQGM_MeshTree* TQGM_MeshTreeHandler::FindGroupInTrees(int32_t GroupId, TQGM_MeshTreeGroup*& Group) const
{
    Group = nullptr;
    for (const auto& t : Trees) {
        if ((Group = t->GetRoot()->FindGroupById(GroupId)) != nullptr) {
            return t.get();
        }
    }
    return nullptr;
}

TQGM_MeshTree* TQGM_MeshTreeHandler::FindMeshInTrees(int32_t PartId, TQGM_MeshTreeMesh*& Part) const
{
    Part = nullptr;
    for (const auto& t : Trees) {
        if ((Part = t->FindMeshById(PartId)) != nullptr) {
            return t.get();
        }
    }
    return nullptr;
}

TQGM_MeshTree* TQGM_MeshTreeHandler::FindModuleOptionInTrees(int32_t OptionId, TQGM_MeshTreeMesh*& Part,
                                                             TModuleOption*& Option) const
{
    Part = nullptr;
    Option = nullptr;
    for (const auto& t : Trees) {
        Part = t->FindModuleOptionById(OptionId, Option);
        // Both results are needed to accept a scene; a part without its option counts as a miss,
        // and the resets below keep such a half result from the caller.
        if (Part && Option) {
            return t.get();
        }
    }
    Part = nullptr;
    Option = nullptr;
    return nullptr;
}

void TQGM_MeshTreeHandler::DropMeshOnGroup(int32_t GroupId, int32_t PartId, bool MoveToOrigin,
                                           const TIntMapRBTree* IdMap, int32_t SourceTreeId)
{
    TQGM_MeshTree* source = GetTreeById(SourceTreeId);
    TQGM_MeshTreeGroup* target = nullptr;
    TQGM_MeshTree* targetTree = FindGroupInTrees(GroupId, target);
    if (!source || !targetTree || !target) {
        return;
    }
    // Within one scene MoveToOrigin and IdMap have no effect, and the selection is not changed
    // here.
    if (source == targetTree) {
        target->MoveMeshHere(PartId);
        return;
    }
    TQGM_MeshTreeMesh* part = source->GetRoot()->FindMeshById(PartId);
    if (!part) {
        return;
    }
    TQGM_MeshTreeMesh* copy = target->CopyPart(*part, IdMap, MoveToOrigin);
    part->SetSelected(false);
    copy->SetSelected(true);
    source->NotifySelectionChanged();
}

void TQGM_MeshTreeHandler::DropGroupOnGroup(int32_t TargetGroupId, int32_t DraggedGroupId, bool MoveToOrigin,
                                            const TIntMapRBTree* IdMap, int32_t SourceTreeId)
{
    TQGM_MeshTree* source = GetTreeById(SourceTreeId);
    TQGM_MeshTreeGroup* target = nullptr;
    TQGM_MeshTree* targetTree = FindGroupInTrees(TargetGroupId, target);
    if (!source || !targetTree || !target) {
        return;
    }
    if (source == targetTree) {
        target->MoveGroupHere(DraggedGroupId);
        return;
    }
    // Unlike a dropped part, a copied group leaves the selection alone here, and an unknown
    // dragged id does nothing.
    if (TQGM_MeshTreeGroup* dragged = source->GetRoot()->FindGroupById(DraggedGroupId)) {
        target->CopyGroupInto(*dragged, IdMap, MoveToOrigin);
    }
}

void TQGM_MeshTreeHandler::RemoveTree(const TUUID& AUUID)
{
    TQGM_MeshTree* t = FindTreeByUUID(AUUID);
    if (!t) {
        return;
    }
    // Compared before the erase, which frees t. No other scene takes over as current until one is
    // set.
    if (t->GetId() == CurrentTreeId) {
        CurrentTreeId = 0;
    }
    Trees.erase(std::find_if(Trees.begin(), Trees.end(), [&](const auto& p) { return p.get() == t; }));
}

void TQGM_MeshTreeHandler::Clear()
{
    while (!Trees.empty()) {
        Trees.pop_back();
    }
    MakeDefaultCurrent();
}

void TQGM_MeshTreeHandler::SaveToXML(TXMLNode& Node, TObject* Context) const
{
    // The current id is not written, so loading makes the default scene current whichever was
    // current when saving.
    for (const auto& t : Trees) {
        t->SaveToXML(*Node.AddChild("tree"), Context);
    }
}

void TQGM_MeshTreeHandler::LoadFromXML(const TXMLNode& Node, TObject* Context)
{
    while (!Trees.empty()) {
        Trees.pop_back();
    }
    try {
        for (int32_t i = 0; i < Node.GetChildCount(); ++i) {
            const TXMLNode* c = Node.GetChild(i);
            if (c->Name == "tree") {
                // A scene joins the list only once fully loaded. If the second of three fails, the
                // first stays, the third is never read, and the exception is passed on after a
                // default scene is current.
                Trees.push_back(TQGM_MeshTree::CreateFromXML(*c, Context));
            }
        }
    } catch (...) {
        MakeDefaultCurrent();
        throw;
    }
    MakeDefaultCurrent();
}

void TQGM_MeshTreeHandler::LoadFromProjectXML(const TXMLNode& PartList, const TXMLNode& SavedView, TObject* Context)
{
    // Clear guarantees a current scene, so the pointer fetched next is not null.
    Clear();
    TQGM_MeshTree* tree = GetCurrentTree();
    tree->LoadPartsFromProjectXML(PartList);
    {
        // Freed on every way out, also when applying fails.
        std::unique_ptr<TSlide> slide = TSlide::CreateFromXML(SavedView, Context);
        // The parts must be loaded by now, because the slide finds them by project id and digest.
        // If this throws, they stay in the scene without their module options.
        tree->ApplySlide(slide.get());
    }
    tree->LoadModuleOptionsFromProjectXML(PartList, Context);
}
