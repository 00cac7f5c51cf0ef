#pragma once
// The default module's two slicing commands live in a later folder (they
// need the slicer and the slice files); the module reaches them through
// these two hooks, which the program plugs in at start-up. An entry whose
// command is not plugged in stays disabled.

#include <functional>

class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
class TModuleEventHandler;

struct TDefaultSlicingCommands {
    // Slices the part straight into a slice file the user chooses.
    std::function<void(TQGM_MeshTree& Tree, TQGM_MeshTreeMesh& Part, TModuleEventHandler* Events)> SliceCurrentPart;
    // Hands the marked parts of the tree to the slice commander as one
    // slice group.
    std::function<void(TQGM_MeshTree& Tree, TModuleEventHandler* Events)> SliceMarkedToSliceGroup;
};

// The program's commands (empty until plugged in).
TDefaultSlicingCommands& DefaultSlicingCommands();
