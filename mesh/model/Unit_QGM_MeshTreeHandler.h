#pragma once
// Every scene of the process: the default scene the default module shows
// (associated UUID all zero) and further scenes that belong to other things,
// found by their associated UUID. Look-ups across all scenes, drag and drop
// of parts and groups between and within scenes, and the XML form of the set.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "mesh/model/Unit_QGM_MeshTree.h"

class TQGM_MeshTreeHandler : public TObject {
public:
    // Starts with the default scene, current.
    TQGM_MeshTreeHandler();
    ~TQGM_MeshTreeHandler() override;
    TQGM_MeshTreeHandler(const TQGM_MeshTreeHandler&) = delete;
    TQGM_MeshTreeHandler& operator=(const TQGM_MeshTreeHandler&) = delete;

    int32_t GetTreeCount() const { return static_cast<int32_t>(Trees.size()); }
    TQGM_MeshTree* GetTreeByIndex(int32_t Index) const { return Trees.at(static_cast<size_t>(Index)).get(); }
    TQGM_MeshTree* GetTreeById(int32_t Id) const;
    // nullptr after the current scene was removed.
    TQGM_MeshTree* GetCurrentTree() const { return GetTreeById(CurrentTreeId); }
    int32_t GetCurrentTreeId() const { return CurrentTreeId; }
    // Any id may be set; an id no scene has leaves no scene current.
    void SetCurrentTreeId(int32_t Id) { CurrentTreeId = Id; }
    TQGM_MeshTree* FindTreeByUUID(const TUUID& AUUID) const;
    // The scene of that UUID (all zero for nullptr), made when missing.
    TQGM_MeshTree* GetTree(const TUUID* AUUID);
    TQGM_MeshTree* FindGroupInTrees(int32_t GroupId, TQGM_MeshTreeGroup*& Group) const;
    TQGM_MeshTree* FindMeshInTrees(int32_t PartId, TQGM_MeshTreeMesh*& Part) const;
    TQGM_MeshTree* FindModuleOptionInTrees(int32_t OptionId, TQGM_MeshTreeMesh*& Part, TModuleOption*& Option) const;
    // Within one scene the part moves into the group; onto another scene it
    // is copied (the dropped part stays, deselected, the copy is selected).
    void DropMeshOnGroup(int32_t GroupId, int32_t PartId, bool MoveToOrigin, const TIntMapRBTree* IdMap,
                         int32_t SourceTreeId);
    void DropGroupOnGroup(int32_t TargetGroupId, int32_t DraggedGroupId, bool MoveToOrigin,
                          const TIntMapRBTree* IdMap, int32_t SourceTreeId);
    void RemoveTree(const TUUID& AUUID);
    // Frees every scene and starts a new default scene.
    void Clear();
    // One "tree" child per scene.
    void SaveToXML(TXMLNode& Node, TObject* Context) const;
    // Replaces the scenes by those of the "tree" children; afterwards, also
    // when a scene failed to load, the default scene is current.
    void LoadFromXML(const TXMLNode& Node, TObject* Context);
    // The older project form: a new default scene, current, takes the parts
    // of PartList (by mesh digest), is arranged by the saved view (a slide
    // element) and then reads the parts' module options from PartList.
    void LoadFromProjectXML(const TXMLNode& PartList, const TXMLNode& SavedView, TObject* Context);

private:
    void MakeDefaultCurrent();
    std::vector<std::unique_ptr<TQGM_MeshTree>> Trees;
    int32_t CurrentTreeId = 0;
};

// The process's scenes, from the program's start to its end.
extern TQGM_MeshTreeHandler* GlobalMeshTreeHandler;

// The current scene of the global handler; nullptr without a handler or a
// current scene. It never makes a scene.
TQGM_MeshTree* GetCurrentMeshTree();
