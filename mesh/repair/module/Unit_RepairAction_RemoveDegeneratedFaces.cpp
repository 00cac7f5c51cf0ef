/*
 * Carries out action 6 with one option, the tolerance. BindOptions sets the pointer that Run
 * dereferences, so it has to come first.
 */
#include "mesh/repair/module/Unit_RepairAction_RemoveDegeneratedFaces.h"

#include "app/services/Unit_PersonalSettings.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

namespace {

// Kept in ten-thousandths by the settings, read when the action is made.
float DefaultFloat(float TSettings::*Field, float Fallback)
{
    const TSettings* s = GlobalSettings();
    // Without settings the caller's fallback applies, here 0.002.
    return s != nullptr ? s->*Field : Fallback;
}

} // namespace

const TRepairActionClass& TRepairAction_RemoveDegeneratedFaces::ActionClass()
{
    static const TRepairActionClass cls{ActionID, "REPAIRACTION_REMOVEDEGENERATEDFACES", [] {
        return std::unique_ptr<TRepairAction>(std::make_unique<TRepairAction_RemoveDegeneratedFaces>());
    }};
    return cls;
}

void TRepairAction_RemoveDegeneratedFaces::BindOptions()
{
    // This is only the starting value: Run reads the option afresh, so a value edited or loaded
    // later is the one that counts.
    Tolerance = Bind<TRepairActionOption_Float>(3, "REPAIRACTION_REMOVEDEGENERATEDFACES_TOLERANCE", DefaultFloat(&TSettings::DefaultDegeneratedFacesTolerance, 0.002f));
}

void TRepairAction_RemoveDegeneratedFaces::Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress)
{
    (void)Progress;
    Object.RemoveDegeneratedFaces(Tolerance->Value);
}
