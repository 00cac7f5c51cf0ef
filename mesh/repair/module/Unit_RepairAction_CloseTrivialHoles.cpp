/*
 * Ties action 3 to its caption key and factory, and carries it out through CloseTrivialHoles,
 * which takes no progress handler, so no progress is passed on.
 */
#include "mesh/repair/module/Unit_RepairAction_CloseTrivialHoles.h"

#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

const TRepairActionClass& TRepairAction_CloseTrivialHoles::ActionClass()
{
    static const TRepairActionClass cls{ActionID, "REPAIRACTION_CLOSETRIVIALHOLES", [] {
        return std::unique_ptr<TRepairAction>(std::make_unique<TRepairAction_CloseTrivialHoles>());
    }};
    return cls;
}

void TRepairAction_CloseTrivialHoles::Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress)
{
    (void)Progress;
    Object.CloseTrivialHoles();
}
