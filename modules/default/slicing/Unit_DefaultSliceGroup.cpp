/*
 * Collects the ids of the selected meshes in one slice object and fires it as a notify event aimed
 * at the root group of the default slice tree. The install function puts this behind the shared
 * command table.
 */
#include "modules/default/slicing/Unit_DefaultSliceGroup.h"

#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/default/Unit_DefaultSlicing.h"
#include "slice/model/Unit_QGS_SliceManager.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"

void SliceMarkedPartsToSliceGroup(TQGM_MeshTree& Tree, TModuleEventHandler* Events)
{
    TSliceObject Object;
    for (int32_t i = 0; i < Tree.GetMeshCount(); ++i)
        if (Tree.GetMesh(i)->Selected)
            Object.AddMeshID(Tree.GetMesh(i)->GetId());
    if (Object.GetMeshCount() == 0 || !Events)
        return;
    // If the handler, the tree or its root is absent, the event is still fired, with TargetGroupId
    // at its initial value.
    if (TQGS_SliceTreeHandler* H = GlobalSliceTreeHandler())
        if (TQGS_SliceTree* T = H->GetDefaultTree(); T && T->Root)
            Object.TargetGroupId = T->Root->ID;
    // Object is a local, so a listener must not keep the pointer after the event returns.
    Events->FireNotifyEvent("slicecommander_slicetoslicegroup", &Object);
}

void InstallDefaultSliceGroupCommand()
{
    DefaultSlicingCommands().SliceMarkedToSliceGroup = [](TQGM_MeshTree& Tree, TModuleEventHandler* Events) {
        SliceMarkedPartsToSliceGroup(Tree, Events);
    };
}
