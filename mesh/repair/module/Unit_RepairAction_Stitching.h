/*
 * An action with two options: BindOptions fills both pointers, which are null after construction,
 * and Run reads the current values through them.
 */
#pragma once
#include "mesh/repair/module/Unit_RepairAction.h"

// Action 1: Stitch on the current repair object.
class TRepairAction_Stitching : public TRepairAction {
public:
    static constexpr int32_t ActionID = 1;
    TRepairAction_Stitching() : TRepairAction(ActionClass()) {}
    static const TRepairActionClass& ActionClass();
    void BindOptions() override;

    // Point into Options.
    TRepairActionOption_Float* Tolerance = nullptr;
    TRepairActionOption_Boolean* IgnoreOrientation = nullptr;

protected:
    void Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress) override;
};
