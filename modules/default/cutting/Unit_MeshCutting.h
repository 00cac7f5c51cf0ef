#pragma once
// Floating-point plane cutter for the parts tree: a plane, optionally
// bounded to a rectangle, cuts every part it divides; the mesh dissection
// splits the faces along the cut, the pieces are separated by side, and
// each piece may be closed with a cap (a large triangle in the plane cut
// along the piece's open cut edges and sorted with the shell graph) and
// stitched. The pieces become new parts named like the volume cut's.
//
// No command of the program calls it; the volume-cut tool runs the exact
// free-plane cutter instead.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_IntMapRBTree.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_Matrix.h"
#include "modules/default/cutting/Unit_MeshDissectionTypes.h"

class TGLPointVertexBuffer;
class TQGM_BasicMesh;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
class TQGM_Mesh_Advanced;
class TQGM_VirtualMesh;
struct TMeshFace;

class TMeshCutting : public TObject {
public:
    static constexpr float SideTolerance = 0.01f;
    static constexpr float StitchTolerance = 0.01f;

    explicit TMeshCutting(TQGM_MeshTree* ATree);
    ~TMeshCutting() override;

    void SetPlane(const TVector3f& ABasePoint, const TVector3f& AAxisU, const TVector3f& AAxisV, float AHalfSizeU,
                  float AHalfSizeV);
    void Execute(bool ABounded, bool OnlySelected, bool KeepSources, bool CloseCut, bool Stitch, bool CreateGroup);
    // Closes the cut of one piece (of the part being cut) with a cap.
    void CutMesh(TQGM_BasicMesh& Piece);
    void StitchMesh(TQGM_BasicMesh& Piece);
    void RenderCutLines();

    TGLPointVertexBuffer* GetCutLines() const { return CutLines.get(); }

    // ---- the per-part steps, public so that the companion object and the
    // tests can run them on a mesh of their own ----
    // Plane in part coordinates (LocalNormal, LocalOffset, ToPlane).
    void SetupPlane(const TMMatrix& APartMatrix);
    // Signed distances per node; sets HasAbove and HasBelow.
    void ComputeDistances(TQGM_VirtualMesh& AMesh);
    // Edge tags 0 / 1 / 2 and the crossing points.
    void ComputeCrossings(TQGM_VirtualMesh& AMesh);
    // Calls Segment for every face's cut segment (mesh coordinates).
    void WalkFaceSegments(TQGM_VirtualMesh& AMesh,
                          const std::function<void(TMeshFace* Face, const TVector3f& P, const TVector3f& Q)>& Segment);
    // Adds the segment to the face's record, bounded when asked.
    void AddSegment(TMeshFace* Face, const TVector3f& P, const TVector3f& Q);
    // Dissects Mesh with the records collected so far and empties them.
    void DissectCurrent();
    // Splits the dissected mesh into pieces by side; empty pieces are left
    // out, so a part lying in the plane is not turned into an empty one.
    void SeparatePieces(std::vector<std::unique_ptr<TQGM_BasicMesh>>& Pieces, bool& FirstPieceUntouched);

    TQGM_MeshTree* Tree;
    TVector3f BasePoint{0, 0, 0};
    TVector3f AxisU{1, 0, 0};
    TVector3f AxisV{0, 1, 0};
    float HalfSizeU = 0.0f;
    float HalfSizeV = 0.0f;
    TVector3f LocalNormal{0, 0, 1};
    float LocalOffset = 0.0f;
    std::unique_ptr<TMMatrix> ToPlane;
    bool Bounded = true;
    std::unique_ptr<TQGM_Mesh_Advanced> Mesh;
    std::unique_ptr<TMMatrix> PartMatrix;
    bool SegmentsAdded = false;
    std::vector<float> Distances;
    std::vector<TVector3f> CrossingPoints;
    bool HasBelow = false;
    bool HasAbove = false;
    std::unique_ptr<TDissectionHeap> RecordHeap;
    std::unique_ptr<TIntMapRBTree> FaceRecords;
    TDissections Records;
    int32_t RecordCount = 0;
    std::unique_ptr<TGLPointVertexBuffer> CutLines;

private:
    void ProcessPart(TQGM_MeshTreeMesh* Part, bool KeepSources, bool CloseCut, bool Stitch, bool CreateGroup,
                     std::vector<TQGM_MeshTreeMesh*>& ToRemove);
};

// A per-part companion that repeats the first steps of the cut on a part's
// mesh and keeps nothing; its segment operation does nothing.
class TMeshCuttingObject : public TObject {
public:
    TMeshCuttingObject(TMeshCutting* AOwner, TQGM_MeshTreeMesh* APart);
    ~TMeshCuttingObject() override;
    // A working copy of the part's mesh (kept until destruction).
    void CreateWorkingCopy();
    void Run();
    void AddSegment(TMeshFace* Face, const TVector3f& P, const TVector3f& Q);

    TMeshCutting* Owner;
    std::unique_ptr<TMMatrix> ToPlane;
    TVector3f LocalNormal{0, 0, 1};
    float LocalOffset = 0.0f;
    TQGM_VirtualMesh* PartMesh;
    std::unique_ptr<TQGM_Mesh_Advanced> WorkingCopy;
    std::unique_ptr<TMMatrix> PartMatrix;
    bool SegmentsAdded = false;
    std::vector<float> Distances;
    std::vector<TVector3f> CrossingPoints;
    bool HasBelow = false;
    bool HasAbove = false;
};
