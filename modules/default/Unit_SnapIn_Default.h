#pragma once
// What the view snap-ins of the default module (the volume cut, for one)
// ask of it beyond the module base's snap-in interface: the scene, the
// current part, the part refreshes, the transform undo brackets and the
// tool state.

#include <cstdint>
#include <functional>
#include <string>

#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
class TQMS_ModuleSnapInHandler;
class TRectangleSelection;

using TSetStatusMethod = std::function<void(int32_t Code, const std::string& Text)>;

class ISnapIn_DefaultModuleInterface : public virtual ISnapIn_ModuleInterface {
public:
    virtual TQGM_MeshTree* GetCurrentMeshTree() = 0;
    virtual TQGM_MeshTreeMesh* GetCurrentPart() = 0;
    // The module's SetStatus: fires "setstatus" with code and text.
    virtual TSetStatusMethod GetSetStatusMethod() = 0;
    virtual void UpdatePartInformation(bool KeepSections) = 0;
    virtual void UpdatePartState() = 0;
    virtual void RestoreCurrentSelection() = 0;
    // Opens a transform undo state of the kind (1 move, 2 rotate, 3 scale,
    // 4 align) for all parts or the marked ones; EndTransformUndoState
    // records the matrices after the change and pushes it.
    virtual void BeginTransformUndoState(bool OnlyMarked, uint8_t Kind) = 0;
    virtual void EndTransformUndoState(bool OnlyMarked) = 0;
    virtual TQMS_ModuleSnapInHandler* GetSnapInHandler() = 0;
    // Ends the active snap-in tool.
    virtual void ResetSnapIn() = 0;
    virtual TRectangleSelection* GetSelectionRectangle() = 0;
};
