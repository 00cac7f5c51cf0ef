#pragma once
// The default module's hand-over of the marked parts to the slice
// commander: one slice object with the parts' ids, addressed to the root
// group of the slice tree's default view.

class TModuleEventHandler;
class TQGM_MeshTree;

// Sends the ids of the marked parts of Tree, in tree order, with the notify
// event "slicecommander_slicetoslicegroup"; nothing without a marked part
// or an event handler.
void SliceMarkedPartsToSliceGroup(TQGM_MeshTree& Tree, TModuleEventHandler* Events);

// Plugs SliceMarkedPartsToSliceGroup in as the default module's "Slice
// selected parts" command (the direct slicing of a part needs the widgets:
// InstallDefaultDirectSlicingCommand in qt/).
void InstallDefaultSliceGroupCommand();
