#pragma once
// Fills one hole of an advanced mesh. The filler builds a patch, a small
// mesh of its own whose first nodes and edges are copies of the hole's
// border (node i = hole vertex i; edges 0 .. k-2 join node i to node i + 1,
// edge k - 1 joins node 0 to node k - 1; border edges tagged 1), from the
// least-area triangulation of the hole polygon, and then copies the patch
// into the mesh onto the hole's own vertices and border edges. The
// triangulation avoids pairs of hole vertices that an edge of the mesh
// already joins, so a patch does not fold back over the faces at an ear or
// a pinch of the border. The patch
// can be densified first (RefinePatch) towards the spacing of the border.
//
// Failures are exceptions with fixed texts; the mesh then keeps what was
// done so far (ApplyPatch keeps the faces it added before the failure).

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Object.h"
#include "mesh/model/Unit_QGM_MeshHoleTria.h"

class TMeshHole;
class TQGM_Mesh_Advanced;
class TProgressHandler;
class TFastIntegerList;
struct TMeshNode;
struct TMeshEdge;
struct TMeshFace;

class TMeshHoleFilling : public TObject {
public:
    // Rounds of centroid splits of RefinePatch, and the swap sweeps after
    // each round.
    static constexpr int32_t DefaultMaxRefineIterations = 10;
    static constexpr int32_t MaxSwapSweeps = 1001;

    TMeshHoleFilling();
    // Neither is owned.
    TMeshHoleFilling(TQGM_Mesh_Advanced* AMesh, TMeshHole* AHole);
    ~TMeshHoleFilling() override;
    TMeshHoleFilling(const TMeshHoleFilling&) = delete;
    TMeshHoleFilling& operator=(const TMeshHoleFilling&) = delete;

    // Clears the hole and frees any patch.
    void SetMesh(TQGM_Mesh_Advanced* AMesh);
    // Frees any patch.
    void SetHole(TMeshHole* AHole);
    // Raises Exception "patching mesh is not sane" when a patch face or the
    // patch is not well formed; ECalculationTerminated through Cancel.
    void BuildPatch(TProgressHandler* Progress, const TCalculationCheckIfTerminatedCallback& Cancel);
    // Copies the patch into the mesh and frees it; NewFaces (may be nullptr)
    // gets the new face indices. Raises "patching mesh is not sane!" for a
    // patch that is not sane and "mesh sanity failed while applying patch"
    // when the hole's edges are no longer a border of the mesh or a new face
    // is not well formed. Without a patch nothing happens.
    void ApplyPatch(TFastIntegerList* NewFaces);
    // Densifies the patch: centroid splits of faces too large for the
    // spacing of their corners, then edge swaps towards empty circumcircles.
    // Raises Exception "invalid triangle" on three collinear points met by a
    // swap test.
    void RefinePatch();

    TQGM_Mesh_Advanced* GetPatch() const { return FPatch.get(); }
    TMeshHole* GetHole() const { return FHole; }

    float DensityFactor = 1.0f;
    float SpacingFactor = 1.0f;
    int32_t MaxRefineIterations = DefaultMaxRefineIterations;

private:
    void FreePatch();
    std::vector<std::pair<int32_t, int32_t>> ExistingChords() const;
    // The order in which the patch faces go into the mesh.
    void OrderFaces(std::vector<TMeshFace*>& Order, bool WithInformation);
    void SplitAtCentroid(TMeshFace* Face, float Scale);
    bool SwapEdge(TMeshEdge* Edge);
    float ScaleOf(const TMeshNode* Node) const;

    TMeshHole* FHole = nullptr;
    TQGM_Mesh_Advanced* FMesh = nullptr;
    TMeshHoleTria FTriangulator;
    std::unique_ptr<TQGM_Mesh_Advanced> FPatch;
    // Scale per patch node, by node index.
    std::vector<float> FVertexScales;
    std::vector<TMeshNode*> FNewNodes;
    int32_t FBorderCount = 0;
};
