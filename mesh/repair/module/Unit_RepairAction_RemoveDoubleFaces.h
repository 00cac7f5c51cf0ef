/*
 * An action without options, so BindOptions is not overridden: the class entry and the Run
 * override are all it adds to the base.
 */
#pragma once
#include "mesh/repair/module/Unit_RepairAction.h"

// Action 5: RemoveDoubleFaces on the current repair object.
class TRepairAction_RemoveDoubleFaces : public TRepairAction {
public:
    static constexpr int32_t ActionID = 5;
    TRepairAction_RemoveDoubleFaces() : TRepairAction(ActionClass()) {}
    static const TRepairActionClass& ActionClass();

protected:
    void Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress) override;
};
