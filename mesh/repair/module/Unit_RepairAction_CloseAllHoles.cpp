/*
 * Ties action 4 to its caption key and factory in one shared class entry, and carries it out by
 * passing the repair object and the progress handler to CloseAllHoles.
 */
#include "mesh/repair/module/Unit_RepairAction_CloseAllHoles.h"

#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

const TRepairActionClass& TRepairAction_CloseAllHoles::ActionClass()
{
    static const TRepairActionClass cls{ActionID, "REPAIRACTION_CLOSEALLHOLES", [] {
        return std::unique_ptr<TRepairAction>(std::make_unique<TRepairAction_CloseAllHoles>());
    }};
    return cls;
}

void TRepairAction_CloseAllHoles::Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress)
{
    Object.CloseAllHoles(Progress);
}
