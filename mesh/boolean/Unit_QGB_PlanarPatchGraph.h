#pragma once
// The triangles into which one coplanar region was triangulated, grouped into
// patches that the region's input edges (outline, seams between oppositely
// oriented faces, crossing segments) bound, with the number of times and the
// orientation in which the region's faces cover each patch.

#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "foundation/math/Unit_ExactPredicates.h"
#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_QGB_PlanarPatches.h"

class TQGB_BooleanMesh;
struct TQGB_PlanarPatchFace;

struct TQGB_PlanarPatchEdge {
    TQGB_BooleanEdge* BooleanEdge;
    // The first face added takes Face1, every later one Face2.
    TQGB_PlanarPatchFace* Face1;
    TQGB_PlanarPatchFace* Face2;
    // -1 for an input edge, 0 for a diagonal of the triangulation.
    int32_t Barrier;
};

struct TQGB_PlanarPatchFace {
    TQGB_PlanarPatchEdge* Edge1;
    TQGB_PlanarPatchEdge* Edge2;
    TQGB_PlanarPatchEdge* Edge3;
    TQGB_PlaneIdentificationPatch* Patch; // nil until BuildPatches
};

// The corners in cyclic order, from the boolean edges of Edge1 and Edge2.
void GraphFaceNodes(const TQGB_PlanarPatchFace* Face, TQGB_BooleanPoint*& P1, TQGB_BooleanPoint*& P2,
                    TQGB_BooleanPoint*& P3);

class TQGB_PlanarPatchGraph {
public:
    TQGB_PlanarPatchGraph(TQGB_PlanarPatching* APatching, TGMPLibrary* AGMP, TQGB_BooleanMesh* AMesh,
                          TQGB_PlaneIdentificationRegion* ARegion);
    ~TQGB_PlanarPatchGraph();
    TQGB_PlanarPatchGraph(const TQGB_PlanarPatchGraph&) = delete;
    TQGB_PlanarPatchGraph& operator=(const TQGB_PlanarPatchGraph&) = delete;

    TQGB_PlanarPatchEdge* AddEdge(TQGB_BooleanEdge* Edge, int32_t Barrier);
    TQGB_PlanarPatchFace* AddFace(TQGB_PlanarPatchEdge* E1, TQGB_PlanarPatchEdge* E2, TQGB_PlanarPatchEdge* E3);
    // Flood-fills the faces across non-barrier edges; each group becomes a
    // patch of the planar patching, seeded with its first face.
    void BuildPatches();
    void ComputeWindings();
    // Winding: half the weighted cover count at the seed face's centroid
    // (2 inside an input face, 1 on its edge; plus for a face along the
    // region's normal, minus against it), truncated. CoveringFace: the first
    // input face that covers the centroid. Raises Exception "Point on Node
    // in overlap calculation." and "Degenerate face in overlap
    // calculation.". Writes the patch id into the Tag of every face of the
    // region.
    void ComputeWinding(TQGB_PlaneIdentificationPatch* Patch);

    int32_t EdgeCount() const { return FEdges.Count(); }
    TQGB_PlanarPatchEdge* GetEdge(int32_t I) const { return static_cast<TQGB_PlanarPatchEdge*>(FEdges.GetRecord(I)); }
    int32_t FaceCount() const { return FFaces.Count(); }
    TQGB_PlanarPatchFace* GetFace(int32_t I) const { return static_cast<TQGB_PlanarPatchFace*>(FFaces.GetRecord(I)); }
    int32_t PatchCount() const { return static_cast<int32_t>(FPatches.size()); }
    TQGB_PlaneIdentificationPatch* GetPatch(int32_t I) const { return FPatches[static_cast<size_t>(I)]; }
    TQGB_PlaneIdentificationRegion* Region() const { return FRegion; }

private:
    TQGB_PlanarPatching* FPatching;
    TQGB_PlaneIdentificationRegion* FRegion;
    std::vector<TQGB_PlaneIdentificationPatch*> FPatches;
    TGenericRecordBuffer FEdges;
    TGenericRecordBuffer FFaces;
    TMPQBuffer FRationals;
    TQGB_BooleanMesh* FMesh;
    TGMPLibrary* FGMP;
    TExactPredicates FPredicates;
};
