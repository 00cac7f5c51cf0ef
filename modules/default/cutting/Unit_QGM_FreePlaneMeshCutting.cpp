/*
 * The constructor performs the entire cut, and GetNextMesh only hands out the results, one piece
 * per call. Both rely on Matrix, which maps the plane's frame to world coordinates: its inverse
 * carries a clone of the input into that frame, and the matrix itself carries each finished piece
 * back. Between those two steps the geometry exists as an integer grid, which is moved into
 * PlanarCutting.
 */
#include "modules/default/cutting/Unit_QGM_FreePlaneMeshCutting.h"

#include <cmath>
#include <limits>

#include "foundation/math/Unit_Matrix.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/repair/Unit_QGM_Mesh_Stitcher.h"
#include "modules/default/cutting/Unit_QGM_PlanarMeshCutting.h"

namespace {

TVector3f Normalised(const TVector3f& V)
{
    const float L = std::sqrt(V.x * V.x + V.y * V.y + V.z * V.z);
    // A vector of length 1e-4 or less is returned unscaled, so a zero vector stays zero instead of
    // turning into NaN.
    if (L > 1e-4f)
        return {V.x / L, V.y / L, V.z / L};
    return V;
}

TVector3f Cross(const TVector3f& A, const TVector3f& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}

// Half extents in grid units; a plane larger than the grid can hold is as
// good as unbounded.
int32_t GridHalf(float Extent, float GridUnit)
{
    // Rounds up so that the grid rectangle covers the full extent: 10.1 at a unit of 0.25 gives
    // 40.4, hence 41.
    const double H = std::ceil(static_cast<double>(Extent) / static_cast<double>(GridUnit));
    // Written as a negated less-than so that NaN and infinity also take this branch; converting
    // either to int32_t would be undefined.
    if (!(H < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(H);
}

} // namespace

TFreePlaneMeshCutting::TFreePlaneMeshCutting(TQGM_VirtualMesh& Mesh, const TMMatrix* PartMatrix,
                                             const TVector3f& Origin, const TVector3f& AxisX,
                                             const TVector3f& AxisY, TGMPLibrary* GMP, float GridUnit,
                                             bool CloseCut, bool Bounded, float AExtentX, float AExtentY)
    : Matrix(std::make_unique<TMMatrix>()), ExtentX(AExtentX < 0.1f ? 0.1f : AExtentX),
      ExtentY(AExtentY < 0.1f ? 0.1f : AExtentY)
{
    const TVector3f X = Normalised(AxisX);
    const TVector3f Y = Normalised(AxisY);
    const TVector3f Z = Normalised(Cross(AxisX, AxisY));
    const float Columns[4][3] = {{X.x, X.y, X.z}, {Y.x, Y.y, Y.z}, {Z.x, Z.y, Z.z}, {Origin.x, Origin.y, Origin.z}};
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t r = 0; r < 3; ++r)
            Matrix->SetField(r, c, Columns[c][r]);
    const int32_t HalfX = GridHalf(ExtentX, GridUnit);
    const int32_t HalfY = GridHalf(ExtentY, GridUnit);

    // Declared outside the block so that the grid outlives the floating-point work mesh, which is
    // freed before the cut starts.
    std::unique_ptr<TIntegerMesh> Grid;
    {
        std::unique_ptr<TMMatrix> Inverse = Matrix->GetInverse();
        TQGM_Mesh_Advanced Work(TQGM_BasicMesh::Clone(Mesh).release(), true);
        if (PartMatrix != nullptr)
            Work.Transform(*PartMatrix);
        Work.Transform(*Inverse);
        // Must follow both transforms, because a scaling part matrix changes edge lengths. With a
        // GridUnit of 0.001 the limit is 30.4.
        Work.SplitLongEdges(nullptr, cPlaneCutMaxEdgeGridUnits * GridUnit);
        Grid = std::make_unique<TIntegerMesh>(Work, GridUnit, false);
    }
    PlanarCutting = std::make_unique<TQGM_PlanarCutting>(std::move(Grid), GMP, CloseCut, Bounded, HalfX, HalfY);
}

TFreePlaneMeshCutting::~TFreePlaneMeshCutting() = default;

std::unique_ptr<TQGM_BasicMesh> TFreePlaneMeshCutting::GetNextMesh(bool CloseHoles, float Tolerance)
{
    std::unique_ptr<TQGM_BasicMesh> R = PlanarCutting->TakeAbove();
    if (!R)
        R = PlanarCutting->TakeBelow();
    if (!R)
        R = PlanarCutting->TakeBoth();
    if (!R)
        return nullptr;
    // Done before stitching, so Tolerance is measured in world units.
    R->Transform(*Matrix);
    if (!CloseHoles)
        return R;
    TQGM_Mesh_Advanced Mesh(R.release(), true);
    {
        TQGM_Mesh_Stitcher Stitcher(&Mesh, Tolerance, false, nullptr);
        Stitcher.Stitch(nullptr);
    }
    if (std::unique_ptr<TMeshHoleList> Holes = Mesh.GetHoles()) {
        for (int32_t i = 0; i < Holes->GetCount(); ++i) {
            TMeshHole* H = Holes->GetHole(i);
            // Two straight edges between the same two nodes enclose no area, so closing such a
            // hole leaves the visible shape unchanged.
            if (H != nullptr && H->GetEdgeCount() == 2)
                Mesh.CloseSmallHole(*H);
        }
    }
    return TQGM_BasicMesh::Clone(Mesh);
}
