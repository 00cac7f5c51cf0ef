#pragma once
// Whole-mesh repairs on an advanced mesh it does not own: closing holes with
// least-area patches (small loops of two or three edges without one), and
// topological extrusions: a face region pulled away with side walls, edges
// pulled into strips, and a closed body made from an open surface and a
// transformed copy of it. The extrusions add elements through the mesh's
// own operations, so its adjacency stays valid; those that change the mesh
// end by deleting the edges that lost all their faces. They assume edges
// with at most two faces; a border loop the hole search cannot split gets
// no walls and leaves the result open there.

#include <cstdint>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

class TQGM_Mesh_Advanced;
class TMeshHole;
class TProgressHandler;
class TFastIntegerList;
class TPackedBitArray;
class TQGM_VirtualMesh;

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

    // Detaches the faces flagged in FaceFlags (bit = face index), moves them
    // by Offset and joins the border left behind to the moved one with
    // walls of two triangles per border edge. The flags are read for every
    // face next to an edge: a shorter array raises its index error.
    void ExtrudeSelection(const TVector3f& Offset, TPackedBitArray& FaceFlags);
    // Every flagged edge (bit = edge index) gets a copy moved by Offset and
    // a strip of two triangles between the two, run as the edge's face runs
    // it continues; flagged edges meeting at a node share its top node, and
    // a wall edge there serves at most two of them. An edge that has two
    // faces already is left alone.
    void ExtrudeEdges(const TVector3f& Offset, TPackedBitArray& EdgeFlags);
    // Writes into Target a copy of the surface, a second copy moved by
    // Offset and walls along every border: the two copies face away from
    // each other (without Flip the moved copy keeps the surface's
    // orientation, with Flip the other one does).
    void BuildSolidCopy(TQGM_VirtualMesh& Target, const TVector3f& Offset, bool Flip);
    // A closed body from the surface: a copy of every node at position +
    // Vector (or dropped to z = Height), the copied faces reversed with
    // Flip, and walls along every border.
    void ExtrudeShellByVector(const TVector3f& Vector, bool Flip);
    void ExtrudeShellToHeight(float Height, bool Flip);

    TQGM_Mesh_Advanced* GetMesh() const { return FMesh; }

    TVector3f ShellOffset{0.0f, 0.0f, 0.0f};
    float ShellHeight = 0.0f;

private:
    template <typename TTransform>
    void ExtrudeShell(const TTransform& Transform, bool Flip);

    bool FillHole(TMeshHole* Hole, TProgressHandler* Progress, const TCalculationCheckIfTerminatedCallback& Cancel,
                  bool SkipPinched, TFastIntegerList* NewFaces);

    TQGM_Mesh_Advanced* FMesh;
};
