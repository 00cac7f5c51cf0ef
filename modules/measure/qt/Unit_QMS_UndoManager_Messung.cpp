/*
 * Undoes the creation of a measurement by firing named events instead of deleting the option
 * itself. The constructor copies UUIDs out of the option, and Undo follows them from tree to
 * option set to option, each lookup giving null if the one before it failed. Only a complete chain
 * reaches the delete event, while the closing focus event fires whenever there is an event bus.
 */
#include "modules/measure/qt/Unit_QMS_UndoManager_Messung.h"

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"

TQMS_UndoManagerState_Messung_CreateOption::TQMS_UndoManagerState_Messung_CreateOption(TQMS_UndoManager* AManager,
                                                                                       const TUUID& ATreeUUID,
                                                                                       const TModuleOption& Option,
                                                                                       TModuleEventHandler* AEvents)
    : TQMS_UndoManagerState(AManager), TreeUUID(ATreeUUID), OptionUUID(Option.GetUUID()), Events(AEvents)
{
    if (Option.GetOwner()) {
        HandlerUUID = Option.GetOwner()->GetUUID();
    }
}

std::string TQMS_UndoManagerState_Messung_CreateOption::GetCaption()
{
    return GetText("MENU_UNDOSTATE_MESSUNG_CREATEOPTION");
}

void TQMS_UndoManagerState_Messung_CreateOption::Undo()
{
    TModuleEventHandler* E = Events ? Events : GlobalModuleEventHandler();
    if (!E) {
        return;
    }
    E->FireIntValueEvent("default_setcurrentbauteiloption", 0);
    TQGM_MeshTree* T = GlobalMeshTreeHandler ? GlobalMeshTreeHandler->FindTreeByUUID(TreeUUID) : nullptr;
    TModuleOptionHandler* H = T ? T->FindModuleOptionByUUID(HandlerUUID) : nullptr;
    if (TModuleOption* O = H ? H->FindOptionByUUID(OptionUUID) : nullptr) {
        // The option is looked up in the current part: the user may have
        // moved on to another part since.
        for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
            // Comparing addresses finds the mesh that holds this option set, because the event
            // needs the mesh's Id and the state keeps only UUIDs.
            if (&T->GetMesh(i)->GetModuleOptions() == H) {
                E->FireIntValueEvent("default_setcurrentbauteil", T->GetMesh(i)->Id);
                break;
            }
        }
        // The delete event carries no ID, so the option has to be made current first.
        E->FireIntValueEvent("messung_setcurrentoption", O->GetId());
        E->FireSimpleEvent("messung_deletemessung");
    }
    E->FireSimpleEvent("default_setfocustocurrentbauteilorgroup");
}
