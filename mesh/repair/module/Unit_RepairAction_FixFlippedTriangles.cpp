/*
 * Ties action 2 to its caption key and factory; the factory only runs when called, so building the
 * static entry does not itself create an action.
 */
#include "mesh/repair/module/Unit_RepairAction_FixFlippedTriangles.h"

#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

const TRepairActionClass& TRepairAction_FixFlippedTriangles::ActionClass()
{
    static const TRepairActionClass cls{ActionID, "REPAIRACTION_FIXFLIPPEDTRIANGLES", [] {
        return std::unique_ptr<TRepairAction>(std::make_unique<TRepairAction_FixFlippedTriangles>());
    }};
    return cls;
}

void TRepairAction_FixFlippedTriangles::Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress)
{
    (void)Progress;
    Object.FixFlippedTriangles();
}
