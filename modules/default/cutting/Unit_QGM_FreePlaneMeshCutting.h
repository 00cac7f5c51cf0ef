#pragma once
// The cut of one part by a free plane: the part's mesh is moved into the
// plane's frame (origin, x and y axes; the plane is local z = 0), put on an
// integer grid of GridUnit and cut by TQGM_PlanarCutting. GetNextMesh hands
// the pieces out in world coordinates: the material above, then below, then
// the shells that reach both sides.

#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

class TGMPLibrary;
class TMMatrix;
class TQGM_BasicMesh;
class TQGM_VirtualMesh;
class TQGM_PlanarCutting;

// Edges of at least this many grid units are split before the mesh goes on
// the grid: the integer mesh allows 31999, and the crossing products stay
// well inside 64 bits.
inline constexpr float cPlaneCutMaxEdgeGridUnits = 30400.0f;

class TFreePlaneMeshCutting : public TObject {
public:
    // Performs the whole cut; Mesh is not changed. Extents below 0.1 count
    // as 0.1.
    TFreePlaneMeshCutting(TQGM_VirtualMesh& Mesh, const TMMatrix* PartMatrix, const TVector3f& Origin,
                          const TVector3f& AxisX, const TVector3f& AxisY, TGMPLibrary* GMP, float GridUnit,
                          bool CloseCut, bool Bounded, float AExtentX, float AExtentY);
    ~TFreePlaneMeshCutting() override;
    TFreePlaneMeshCutting(const TFreePlaneMeshCutting&) = delete;
    TFreePlaneMeshCutting& operator=(const TFreePlaneMeshCutting&) = delete;

    // The next non-empty piece in world coordinates, nullptr when none is
    // left. With CloseHoles its cracks are stitched (Tolerance, orientation
    // ignored) and holes of two edges closed.
    std::unique_ptr<TQGM_BasicMesh> GetNextMesh(bool CloseHoles, float Tolerance);

    TQGM_PlanarCutting* GetPlanarCutting() const { return PlanarCutting.get(); }
    const TMMatrix& GetMatrix() const { return *Matrix; }
    float GetExtentX() const { return ExtentX; }
    float GetExtentY() const { return ExtentY; }

private:
    std::unique_ptr<TQGM_PlanarCutting> PlanarCutting;
    std::unique_ptr<TMMatrix> Matrix;
    float ExtentX;
    float ExtentY;
};
