/*
 * Takes an added option off its part again. The constructor records UUIDs instead of pointers, and
 * Undo looks up tree, part and option in that order, skipping the removal as soon as one lookup
 * fails. Nothing of the option's content is recorded, which is why redo is refused.
 */
#include "mesh/repair/module/Unit_QMS_UndoManagerState_MeshRepair.h"

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"

TQMS_UndoManagerState_MeshRepair_CreateOption::TQMS_UndoManagerState_MeshRepair_CreateOption(
    TQMS_UndoManager* AManager, const TUUID& ATreeUUID, const TModuleOption& Option, TModuleEventHandler* AEvents)
    : TQMS_UndoManagerState(AManager), TreeUUID(ATreeUUID), OptionUUID(Option.GetUUID()), Events(AEvents)
{
    if (Option.GetOwner())
        PartUUID = Option.GetOwner()->GetUUID();
}

void TQMS_UndoManagerState_MeshRepair_CreateOption::Undo()
{
    TModuleEventHandler* E = Events ? Events : GlobalModuleEventHandler();
    // The current option is reset before the removal, so listeners can let go of the option while
    // it still exists.
    if (E)
        E->FireIntValueEvent("default_setcurrentbauteiloption", 0);
    if (TQGM_MeshTree* T = GlobalMeshTreeHandler ? GlobalMeshTreeHandler->FindTreeByUUID(TreeUUID) : nullptr) {
        if (TModuleOptionHandler* H = T->FindModuleOptionByUUID(PartUUID)) {
            if (TModuleOption* O = H->FindOptionByUUID(OptionUUID)) {
                H->RemoveOption(O);
                T->NotifyTreeChanged();
            }
        }
    }
    if (E)
        E->FireSimpleEvent("default_setfocustocurrentbauteilorgroup");
}

std::string TQMS_UndoManagerState_MeshRepair_CreateOption::GetCaption()
{
    return GetText("MENU_UNDOSTATE_MESHREPAIR_CREATEOPTION");
}
