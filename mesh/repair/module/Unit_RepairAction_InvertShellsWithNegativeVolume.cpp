/*
 * Ties action 8 to its caption key and factory, and carries it out through InvertNegativeShells,
 * which gets no tolerance and no progress handler, so Run has nothing to read beforehand.
 */
#include "mesh/repair/module/Unit_RepairAction_InvertShellsWithNegativeVolume.h"

#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

const TRepairActionClass& TRepairAction_InvertShellsWithNegativeVolume::ActionClass()
{
    static const TRepairActionClass cls{ActionID, "REPAIRACTION_INVERTSHELLSWITHNEGATIVEVOLUME", [] {
        return std::unique_ptr<TRepairAction>(std::make_unique<TRepairAction_InvertShellsWithNegativeVolume>());
    }};
    return cls;
}

void TRepairAction_InvertShellsWithNegativeVolume::Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress)
{
    (void)Progress;
    Object.InvertNegativeShells();
}
