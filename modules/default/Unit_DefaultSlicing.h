#pragma once
// The default module's two slicing commands live in a later folder (they
// need the slicer and the slice files); the module reaches them through
// this interface, which the program plugs in at start-up. Without it the
// module's slicing entries stay disabled.

#include <memory>

class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
class TModuleEventHandler;

class IDefaultSlicingCommands {
public:
    virtual ~IDefaultSlicingCommands() = default;
    // Slices the part straight into a slice file the user chooses.
    virtual void SliceCurrentPart(TQGM_MeshTree& Tree, TQGM_MeshTreeMesh& Part, TModuleEventHandler* Events) = 0;
    // Hands the marked parts of the tree to the slice commander as one
    // slice group.
    virtual void SliceMarkedToSliceGroup(TQGM_MeshTree& Tree, TModuleEventHandler* Events) = 0;
};

// Replaces the plugged-in commands (nullptr removes them).
void SetDefaultSlicingCommands(std::unique_ptr<IDefaultSlicingCommands> Commands);
IDefaultSlicingCommands* GetDefaultSlicingCommands();
