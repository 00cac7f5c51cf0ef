/*
 * An action without options: the base is constructed from the shared class entry, and the override
 * of Run does the work on the object.
 */
#pragma once
#include "mesh/repair/module/Unit_RepairAction.h"

// Action 8: InvertNegativeShells on the current repair object.
class TRepairAction_InvertShellsWithNegativeVolume : public TRepairAction {
public:
    static constexpr int32_t ActionID = 8;
    TRepairAction_InvertShellsWithNegativeVolume() : TRepairAction(ActionClass()) {}
    static const TRepairActionClass& ActionClass();

protected:
    void Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress) override;
};
