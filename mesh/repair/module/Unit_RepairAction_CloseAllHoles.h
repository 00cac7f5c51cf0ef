/*
 * An action without options: its constructor hands the shared class entry to the base, and Run is
 * the only behaviour it adds.
 */
#pragma once
#include "mesh/repair/module/Unit_RepairAction.h"

// Action 4: CloseAllHoles on the current repair object.
class TRepairAction_CloseAllHoles : public TRepairAction {
public:
    static constexpr int32_t ActionID = 4;
    TRepairAction_CloseAllHoles() : TRepairAction(ActionClass()) {}
    static const TRepairActionClass& ActionClass();

protected:
    void Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress) override;
};
