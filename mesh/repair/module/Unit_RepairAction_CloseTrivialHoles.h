/*
 * An action without options: the class entry from ActionClass identifies it to the base, and Run
 * makes the one call on the mesh.
 */
#pragma once
#include "mesh/repair/module/Unit_RepairAction.h"

// Action 3: CloseTrivialHoles on the current repair object.
class TRepairAction_CloseTrivialHoles : public TRepairAction {
public:
    static constexpr int32_t ActionID = 3;
    TRepairAction_CloseTrivialHoles() : TRepairAction(ActionClass()) {}
    static const TRepairActionClass& ActionClass();

protected:
    void Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress) override;
};
