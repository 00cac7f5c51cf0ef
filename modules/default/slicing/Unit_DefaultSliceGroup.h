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

// Plugs the default module's slicing commands in (the slice group; the
// direct slicing of a part needs the widgets and is plugged in by the
// program's widget start-up).
void InstallDefaultSliceGroupCommand();
