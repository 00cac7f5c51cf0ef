#pragma once
// The parts section of the module tree: one section entry that listens to a
// scene and mirrors its groups and parts as child entries. A part's entry
// carries a check box for its visibility and, under it, one entry per module
// option of the part (the entry class chosen by the option type). A click on
// a part or a group makes it the default module's current one through the
// module events "default_setcurrentbauteil" and "default_setcurrentmeshgroup".
//
// Entries and scene objects point at each other: a part's or group's
// TreeEntry is its entry, and the entry knows its part or group. The scene
// frees an entry (through its handler) when the part or group goes or moves;
// an entry freed by the handler clears the back pointer. So an entry never
// outlives what it shows, and every part or group has at most one entry.
//
// Focus and events: an entry fires its event from Focused, which the handler
// skips while it is silent. Rebuilds run silent, and a module that selects an
// entry itself (SelectNode) brackets that with the handler's BeginSilent and
// EndSilent, so neither makes the part current a second time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mesh/model/Unit_QuarVixTree.h"
#include "modules/system/Unit_QMS_ModuleTree.h"

class TModuleEventHandler;
class TModuleOption;
class TQGM_MeshTree;
class TQGM_MeshTreeGroup;
class TQGM_MeshTreeMesh;
class TQuarVixTreeEntry_QGM_Mesh;

// Makes the tree entry of a module option under a part's entry.
using TOptionEntryFactory = std::function<std::unique_ptr<TQuarVixTreeOptionEntry>(
    TQuarVixModuleTreeHandler* Handler, TQuarVixModuleTreeEntry* Parent, TModuleOption* Option)>;
// Registers the entry class of an option type (a second one for the same
// type raises "class already registered: " + the type number; an empty
// factory raises "invalid option entry class"); options of a type without
// one get a plain TQuarVixTreeOptionEntry.
void RegisterOptionEntryClass(int32_t OptionTypeId, TOptionEntryFactory Factory);
void UnregisterOptionEntryClass(int32_t OptionTypeId);

class TQuarVixTreeEntry_Section_QGM_Meshes : public TQuarVixModuleTreeEntry, public IQGM_QuarVixTreeMeshInterface {
public:
    // Events nullptr: the global bus.
    explicit TQuarVixTreeEntry_Section_QGM_Meshes(TQuarVixModuleTreeHandler* AHandler,
                                                  TModuleEventHandler* AEvents = nullptr);
    // Stops listening to its scene when it still is the scene's listener.
    ~TQuarVixTreeEntry_Section_QGM_Meshes() override;

    // Listens to the scene (nullptr: none) and rebuilds the children. A scene
    // that has another listener lets go of it first (ReleaseListener), so
    // that one forgets the scene.
    void AttachToTree(TQGM_MeshTree* ATree);
    TQGM_MeshTree* GetTree() const { return FTree; }
    // The entry of the part (group) of that id anywhere below the section;
    // nullptr when none. The scene's root group has no entry of its own: its
    // groups and parts are the section's children.
    TQuarVixTreeEntry_QGM_Mesh* FindPartEntry(int32_t PartId) const;
    TQuarVixModuleTreeEntry* FindGroupEntry(int32_t GroupId) const;

    // IQGM_QuarVixTreeMeshInterface
    // Brings the children in line with the scene: groups first, then parts,
    // each in the scene's order, nested like the groups; entries still right
    // are kept (with their option entries), missing ones made, the others
    // freed; then every part's option entries are brought up to date and the
    // check boxes follow the visibility. Runs silent; a focused entry that
    // survives is selected again in the view.
    void TreeChanged() override;
    // The scene lets go of the section: it forgets the scene and frees its
    // children.
    void Detach() override;
    // Check boxes follow the visibility, and every entry repaints.
    void SelectionChanged() override;

    int32_t GetSortOrder() const override { return 10; }
    void Paint(TQuarVixTreePainter& Painter) override;
    void Refresh() override { TreeChanged(); }
    TModuleEventHandler* GetEvents() const;

    // Check boxes of every entry below from the scene's visibility; with
    // Repaint each entry is repainted.
    void UpdateCheckStates(bool Repaint);

private:
    // Frees every child inside update and silent brackets.
    void RemoveAllChildren();

    TQGM_MeshTree* FTree = nullptr;
    TModuleEventHandler* FEvents;
};

// A group of the scene; its children are the group's groups and parts.
class TQuarVixTreeEntry_QGM_Group : public TQuarVixModuleTreeEntry {
public:
    // Becomes the group's TreeEntry.
    TQuarVixTreeEntry_QGM_Group(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                TQGM_MeshTreeGroup* AGroup);
    // Clears the group's TreeEntry when it is this entry.
    ~TQuarVixTreeEntry_QGM_Group() override;
    TQGM_MeshTreeGroup* GetGroup() const { return FGroup; }
    // The key is the group's id.
    bool Represents(intptr_t Key) const override;
    int32_t GetSortOrder() const override { return 90; }
    // The scene's order among the siblings.
    int32_t CompareWith(const TQuarVixModuleTreeEntry& Other) const override;
    void Paint(TQuarVixTreePainter& Painter) override;
    // Makes the group current (event "default_setcurrentmeshgroup").
    void Focused() override;
    // The check box: checked when every part below is visible; checking
    // shows (unchecking hides) them all, then "dorender".
    void Checked() override;

private:
    friend class TQuarVixTreeEntry_Section_QGM_Meshes;
    TQGM_MeshTreeGroup* FGroup; // the scene's
    int32_t FPosition = 0;
};

class TQuarVixTreeEntry_QGM_Mesh : public TQuarVixModuleTreeEntry {
public:
    // Becomes the part's TreeEntry.
    TQuarVixTreeEntry_QGM_Mesh(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                               TQGM_MeshTreeMesh* APart);
    // Clears the part's TreeEntry when it is this entry.
    ~TQuarVixTreeEntry_QGM_Mesh() override;
    TQGM_MeshTreeMesh* GetPart() const { return FPart; }
    // The key is the part's id.
    bool Represents(intptr_t Key) const override;
    // The scene's order among the siblings.
    int32_t CompareWith(const TQuarVixModuleTreeEntry& Other) const override;
    // The part's name (bold while the part is selected).
    void Paint(TQuarVixTreePainter& Painter) override;
    // Makes the part current (event "default_setcurrentbauteil").
    void Focused() override;
    // The check box: the part's visibility, then "dorender".
    void Checked() override;
    // One child entry per module option of the part: missing ones made,
    // stale ones removed, the view told. An entry is matched to its option
    // by the option's address and id (kept in the entry's mark), so the
    // entry of an option that was freed is never read through it.
    void UpdateOptionEntries();

private:
    friend class TQuarVixTreeEntry_Section_QGM_Meshes;
    TQGM_MeshTreeMesh* FPart; // the scene's
    int32_t FPosition = 0;
};
