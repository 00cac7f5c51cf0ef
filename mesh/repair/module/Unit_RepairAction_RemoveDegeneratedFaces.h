/*
 * An action with one option: BindOptions fills the Tolerance pointer, which is null after
 * construction, and Run reads the value through it.
 */
#pragma once
#include "mesh/repair/module/Unit_RepairAction.h"

// Action 6: RemoveDegeneratedFaces on the current repair object.
class TRepairAction_RemoveDegeneratedFaces : public TRepairAction {
public:
    static constexpr int32_t ActionID = 6;
    TRepairAction_RemoveDegeneratedFaces() : TRepairAction(ActionClass()) {}
    static const TRepairActionClass& ActionClass();
    void BindOptions() override;

    // Point into Options.
    TRepairActionOption_Float* Tolerance = nullptr;

protected:
    void Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress) override;
};
