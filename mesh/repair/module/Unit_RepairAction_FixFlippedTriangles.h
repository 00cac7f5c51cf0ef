/*
 * An action without options, described to its base by the shared entry of ActionClass and carried
 * out by the protected Run override.
 */
#pragma once
#include "mesh/repair/module/Unit_RepairAction.h"

// Action 2: FixFlippedTriangles on the current repair object.
class TRepairAction_FixFlippedTriangles : public TRepairAction {
public:
    static constexpr int32_t ActionID = 2;
    TRepairAction_FixFlippedTriangles() : TRepairAction(ActionClass()) {}
    static const TRepairActionClass& ActionClass();

protected:
    void Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress) override;
};
