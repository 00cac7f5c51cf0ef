/*
 * Ties action 5 to its caption key and factory, and carries it out through RemoveDoubleFaces,
 * which takes neither options nor the progress handler.
 */
#include "mesh/repair/module/Unit_RepairAction_RemoveDoubleFaces.h"

#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

const TRepairActionClass& TRepairAction_RemoveDoubleFaces::ActionClass()
{
    static const TRepairActionClass cls{ActionID, "REPAIRACTION_REMOVEDOUBLEFACES", [] {
        return std::unique_ptr<TRepairAction>(std::make_unique<TRepairAction_RemoveDoubleFaces>());
    }};
    return cls;
}

void TRepairAction_RemoveDoubleFaces::Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress)
{
    (void)Progress;
    Object.RemoveDoubleFaces();
}
