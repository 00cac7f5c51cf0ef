/*
 * Collects the cleaning options from the personal settings and the configuration, then applies
 * them to a finished boolean mesh. The mesh is handed from step to step by ownership: degenerate
 * faces go first, and the shell filter works on what that step leaves.
 */
#include "mesh/boolean/module/Unit_BooleanResultCleaning.h"

#include <algorithm>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_DegenerateFaceRemoval.h"

TBooleanResultCleaning BooleanResultCleaningFromSettings()
{
    // A missing settings object or configuration handler leaves the struct's defaults, with both
    // cleanings off.
    TBooleanResultCleaning C;
    if (TSettings* S = GlobalSettings()) {
        C.RemoveDegenerateFaces = S->RemoveDegenerateFaces;
        C.DegenerateFacesTolerance = S->RemoveDegenerateFacesTolerance;
    }
    if (TConfigHandler* H = GlobalConfigHandler()) {
        C.FilterShells = H->GetBoolSettingDef("boolean", "filtershells", false);
        if (H->FindSetting("boolean", "filtershellstolerance", false)) {
            C.FilterShellsTolerance = H->GetFloatSetting("boolean", "filtershellstolerance");
        }
    }
    return C;
}

std::unique_ptr<TQGM_BasicMesh> CleanBooleanResult(std::unique_ptr<TQGM_BasicMesh> Mesh,
                                                   const TBooleanResultCleaning& Cleaning)
{
    // A null mesh passes straight through, and an empty one skips both steps.
    if (!Mesh) {
        return Mesh;
    }
    if (Cleaning.RemoveDegenerateFaces && Mesh->GetFaceCount() > 0) {
        // A tolerance below the removal's grid limit would put every node
        // off the grid; the smallest one it takes is used instead.
        const float T = std::max(Cleaning.DegenerateFacesTolerance, TDegenerateFaceRemoval::MinTolerance);
        // Mesh is null from here until TakeResult hands the mesh back, so an exception from
        // Execute loses it.
        TDegenerateFaceRemoval R(std::move(Mesh), T);
        R.Execute();
        Mesh.reset(R.TakeResult());
    }
    if (Cleaning.FilterShells && Mesh && Mesh->GetFaceCount() > 0) {
        // The filter gets a borrowed pointer; Mesh stays the owner and is what the caller
        // receives.
        TQGM_Mesh_Advanced A(Mesh.get(), false);
        A.RemoveGhostShells(Cleaning.FilterShellsTolerance);
    }
    return Mesh;
}
