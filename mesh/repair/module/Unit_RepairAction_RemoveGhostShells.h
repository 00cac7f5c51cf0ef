/*
 * An action with one option: MinVolume stays null until BindOptions has run, and Run takes the
 * volume limit through it.
 */
#pragma once
#include "mesh/repair/module/Unit_RepairAction.h"

// Action 7: RemoveGhostShells on the current repair object.
class TRepairAction_RemoveGhostShells : public TRepairAction {
public:
    static constexpr int32_t ActionID = 7;
    TRepairAction_RemoveGhostShells() : TRepairAction(ActionClass()) {}
    static const TRepairActionClass& ActionClass();
    void BindOptions() override;

    // Point into Options.
    TRepairActionOption_Float* MinVolume = nullptr;

protected:
    void Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress) override;
};
