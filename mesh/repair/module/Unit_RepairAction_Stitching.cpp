/*
 * Carries out action 1 with a tolerance and an orientation switch, both bound by BindOptions
 * before Run reads them.
 */
#include "mesh/repair/module/Unit_RepairAction_Stitching.h"

#include "app/services/Unit_PersonalSettings.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

namespace {

// Kept in ten-thousandths by the settings, read when the action is made.
float DefaultFloat(float TSettings::*Field, float Fallback)
{
    const TSettings* s = GlobalSettings();
    // Without settings the caller's fallback applies, here 0.005.
    return s != nullptr ? s->*Field : Fallback;
}

} // namespace

const TRepairActionClass& TRepairAction_Stitching::ActionClass()
{
    static const TRepairActionClass cls{ActionID, "REPAIRACTION_STITCHING", [] {
        return std::unique_ptr<TRepairAction>(std::make_unique<TRepairAction_Stitching>());
    }};
    return cls;
}

void TRepairAction_Stitching::BindOptions()
{
    Tolerance = Bind<TRepairActionOption_Float>(1, "REPAIRACTION_STITCHING_TOLERANCE", DefaultFloat(&TSettings::DefaultStitchTolerance, 0.005f));
    // Off by default, and not taken from the settings as the tolerance is.
    IgnoreOrientation = Bind<TRepairActionOption_Boolean>(2, "REPAIRACTION_STITCHING_IGNOREORIENTATION", false);
}

void TRepairAction_Stitching::Run(TQGM_MeshRepairObject& Object, TProgressHandler* Progress)
{
    // The option is passed on negated: false, the default, becomes true for the second argument of
    // Stitch.
    Object.Stitch(false, !IgnoreOrientation->Value, Tolerance->Value, Progress);
}
