/*
 * Undo state for a newly created test definition. The constructor notes the uuids of the
 * definition and of the list that owns it; Undo looks them up again, from the mesh tree down to
 * the option, and removes what it finds. The current option is dropped before that search and the
 * focus event follows it, whether or not anything was removed.
 */
#include "modules/measure/qt/Unit_QMS_UndoManager_Pruefung.h"

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"

TQMS_UndoManagerState_Pruefung_CreateOption::TQMS_UndoManagerState_Pruefung_CreateOption(
    TQMS_UndoManager* AManager, const TModuleOption& Option, const TUUID& AMeshTreeUUID, TModuleEventHandler* AEvents)
    : TQMS_UndoManagerState(AManager), MeshTreeUUID(AMeshTreeUUID), OptionUUID(Option.GetUUID()), Events(AEvents)
{
    if (Option.GetOwner())
        OptionListUUID = Option.GetOwner()->GetUUID();
}

void TQMS_UndoManagerState_Pruefung_CreateOption::Undo()
{
    TModuleEventHandler* E = Events ? Events : GlobalModuleEventHandler();
    // Id 0 goes out before RemoveOption frees the object, so listeners can let go of the current
    // option while it still exists.
    if (E)
        E->FireIntValueEvent("default_setcurrentbauteiloption", 0);
    if (TQGM_MeshTree* T = GlobalMeshTreeHandler ? GlobalMeshTreeHandler->FindTreeByUUID(MeshTreeUUID) : nullptr) {
        if (TModuleOptionHandler* H = T->FindModuleOptionByUUID(OptionListUUID)) {
            if (TModuleOption* O = H->FindOptionByUUID(OptionUUID)) {
                // Frees the definition with its test points, values and
                // results, locked ones included.
                H->RemoveOption(O);
                T->NotifyTreeChanged();
            }
        }
    }
    if (E)
        E->FireSimpleEvent("default_setfocustocurrentbauteilorgroup");
}

std::string TQMS_UndoManagerState_Pruefung_CreateOption::GetCaption()
{
    return GetText("MENU_UNDOSTATE_PRUEFUNG_CREATEOPTION");
}
