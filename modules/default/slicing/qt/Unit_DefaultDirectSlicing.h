#pragma once
// The direct slicing of the default module's current part: the part's mesh
// is sliced by the topological slicer at the layer size the user confirms
// in the slice export dialog and written into a slice file of the chosen
// format by the export thread, under its progress dialog.

class TModuleEventHandler;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;

void SlicePartDirectly(TQGM_MeshTree& Tree, TQGM_MeshTreeMesh& Part, TModuleEventHandler* Events);

// The layer size the dialog starts with: the stored one, read without the
// C locale, never below 0.01 mm.
float DirectSlicingDefaultLayerSize();

// Plugs SlicePartDirectly in as the default module's "as Slice" command.
void InstallDefaultDirectSlicingCommand();
