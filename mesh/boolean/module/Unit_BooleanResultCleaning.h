#pragma once
// What the boolean frame's settings do to every result before it is shown:
// degenerate faces go exactly on the integer grid of their tolerance, and
// shells below the noise volume are dropped.
#include <memory>

class TQGM_BasicMesh;

struct TBooleanResultCleaning {
    bool RemoveDegenerateFaces = false;
    float DegenerateFacesTolerance = 0.001f; // mm
    bool FilterShells = false;
    float FilterShellsTolerance = 0.1f; // mm³
};

// The cleaning of the user's settings (the personal settings and the
// configuration group "boolean").
TBooleanResultCleaning BooleanResultCleaningFromSettings();

// Consumes Mesh; the removal's errors go on and nothing is left then.
std::unique_ptr<TQGM_BasicMesh> CleanBooleanResult(std::unique_ptr<TQGM_BasicMesh> Mesh,
                                                   const TBooleanResultCleaning& Cleaning);
