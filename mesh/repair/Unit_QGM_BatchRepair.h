#pragma once
// Whole-mesh repairs on an advanced mesh it does not own: closing holes with
// least-area patches (small loops of two or three edges without one).

#include <cstdint>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

class TQGM_Mesh_Advanced;
class TMeshHole;
class TProgressHandler;
class TFastIntegerList;

class TQGM_BatchRepair : public TObject {
public:
    explicit TQGM_BatchRepair(TQGM_Mesh_Advanced* AMesh) : FMesh(AMesh) {}

    // Closes every hole it can, last hole of the list first, and answers how
    // many. Raises Exception "sanity failed before closeholes" / "sanity
    // failed after closeholes" when a face is not well formed, and
    // ECalculationTerminated when Cancel (may be empty) answers true; holes
    // closed before that stay closed.
    int32_t CloseHoles(TProgressHandler* Progress, const TCalculationCheckIfTerminatedCallback& Cancel);
    // Fills one hole; true when it was taken (a hole of at least two
    // vertices that is not pinched, or SkipPinched off). Raises Exception
    // "sanity check failed for repairhole" on a mesh with a face that is not
    // well formed.
    bool RepairHole(TMeshHole* Hole, TProgressHandler* Progress, const TCalculationCheckIfTerminatedCallback& Cancel,
                    bool SkipPinched, TFastIntegerList* NewFaces);

    TQGM_Mesh_Advanced* GetMesh() const { return FMesh; }

private:
    bool FillHole(TMeshHole* Hole, TProgressHandler* Progress, const TCalculationCheckIfTerminatedCallback& Cancel,
                  bool SkipPinched, TFastIntegerList* NewFaces);

    TQGM_Mesh_Advanced* FMesh;
};
