#pragma once
// What a machine engine asks of the module that shows the scene, after it
// has changed the scene's parts on its own (an import, for instance). The
// default module implements it; an engine finds it on a module with
// dynamic_cast.

#include <cstdint>

class TQGM_MeshTreeMesh;

class IDefaultModuleEngineInterface {
public:
    virtual ~IDefaultModuleEngineInterface() = default;
    // Makes the part of that id current (0: none) and selects its tree
    // entry, leaving the keyboard focus where it was.
    virtual void SetCurrentPart(int32_t PartId) = 0;
    // Pushes an undo state for a part the engine added.
    virtual void PushPartAddedUndoState(TQGM_MeshTreeMesh* Part) = 0;
    // Refreshes what depends on the parts' state (sections, the current
    // snap-in, the tool menus).
    virtual void UpdatePartState() = 0;
    // Refreshes the part information; KeepSections leaves the cut sections
    // as they are.
    virtual void UpdatePartInformation(bool KeepSections) = 0;
    // Zooms the view to the marked parts.
    virtual void ZoomToMarked() = 0;
};
