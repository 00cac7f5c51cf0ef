/*
 * Carries out action 7 with one option, the minimum volume, which BindOptions must have bound
 * before Run dereferences it.
 */
#include "mesh/repair/module/Unit_RepairAction_RemoveGhostShells.h"

#include "app/services/Unit_PersonalSettings.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

namespace {

// Kept in ten-thousandths by the settings, read when the action is made.
float DefaultFloat(float TSettings::*Field, float Fallback)
{
    const TSettings* s = GlobalSettings();
    // Without settings the caller's fallback applies, here 0.001.
    return s != nullptr ? s->*Field : Fallback;
}

} // namespace

const TRepairActionClass& TRepairAction_RemoveGhostShells::ActionClass()
{
    static const TRepairActionClass cls{ActionID, "REPAIRACTION_REMOVEGHOSTSHELLS", [] {
        return std::unique_ptr<TRepairAction>(std::make_unique<TRepairAction_RemoveGhostShells>());
    }};
    return cls;
}

void TRepairAction_RemoveGhostShells::BindOptions()
{
    // Option ids go on across the actions: Stitching has 1 and 2, RemoveDegeneratedFaces has 3, so
    // this one is 4.
    MinVolume = Bind<TRepairActionOption_Float>(4, "REPAIRACTION_REMOVEGHOSTSHELLS_MINVOLUME", DefaultFloat(&TSettings::DefaultGhostShellMinVolume, 0.001f));
}

void TRepairAction_RemoveGhostShells::Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress)
{
    (void)Progress;
    Object.RemoveGhostShells(MinVolume->Value);
}
