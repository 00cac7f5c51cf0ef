#pragma once
// Retriangulates chosen faces of a triangle mesh so that cut polylines
// become chains of mesh edges. The caller describes, face by face, the
// points where a cut meets the face and the lines joining them; the points
// are snapped onto corners and edges (tolerance 0.01), every affected edge
// is split at its points, every affected face (also a neighbour that only
// received a point on a shared edge) is retriangulated in its own plane,
// and the result replaces the faces of the caller's mesh. In mmCut mode an
// edge that lies on a cut line exists once per face that uses it (tag 2),
// so the two sides of a cut fall into different shells.
//
// One object per run: SetMesh, Execute, ApplyToMesh.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_IntMapRBTree.h"
#include "foundation/containers/Unit_IntSLL.h"
#include "foundation/containers/Unit_Object.h"
#include "modules/default/cutting/Unit_MD_EdgeDataHeap.h"
#include "modules/default/cutting/Unit_MD_EdgeRBTree.h"
#include "modules/default/cutting/Unit_MD_ImEdgeDataHeap.h"
#include "modules/default/cutting/Unit_MeshDissectionTypes.h"

class TQGM_Mesh_Advanced;
class TXMLNode;
struct TMeshFace;
struct TMeshEdge;

class TMeshDissection : public TObject {
public:
    static constexpr double DefaultTolerance = 0.01;

    TMeshDissection();
    ~TMeshDissection() override;

    void SetMesh(TQGM_Mesh_Advanced* Mesh) { FTargetMesh = Mesh; }
    // Dissects the first Count records (which must be assigned). Records it
    // adds for neighbouring faces come from Heap; Records is not extended.
    void Execute(int32_t Count, TDissectionHeap* Heap, const TDissections& Records);
    // Replaces the dissected faces of the target mesh. Raises "Invalid
    // topology" before touching the target when the work mesh is broken or
    // when a face that had to be left as it was has an edge that its
    // neighbours split (keeping it would crack the surface).
    void ApplyToMesh();
    void SaveDebugXML(int32_t RecordIndex, TXMLNode* Parent);

    TMeshDissectionMode GetMode() const { return FMode; }
    TQGM_Mesh_Advanced* GetWorkMesh() const { return FWorkMesh.get(); }
    int32_t GetRecordCount() const { return static_cast<int32_t>(FRecords.size()); }
    PDissection GetRecord(int32_t Index) const { return FRecords[static_cast<size_t>(Index)]; }

    // Test seam: called before each record is retriangulated, after its
    // boundary faces may already exist; an exception thrown here fails the
    // record like one of the triangulation.
    std::function<void(int32_t RecordIndex)> OnBeforeRetriangulate;
    // Test seam: called after a record's faces were added to the work mesh.
    std::function<void(int32_t RecordIndex)> OnAfterRetriangulate;

private:
    void RegisterFace(TMeshFace* Face);
    int32_t WorkNodeOf(int32_t TargetNode);
    int32_t AddWorkNode(double X, double Y, double Z);
    int32_t AddWorkEdge(int32_t NodeA, int32_t NodeB, bool CutFlag);
    void ResolvePoints();
    void ResolvePoint(rDissection& R, TMeshFace* Face, rMDPoint& P);
    void MarkEdgeCuts();
    void SplitPendingEdges();
    void Retriangulate(int32_t RecordIndex);
    PMDEdgeData EdgeData(const TMeshEdge* Edge) const;

    double FTolerance = DefaultTolerance;
    double FSquaredTolerance = DefaultTolerance * DefaultTolerance;
    TMeshDissectionMode FMode = mmCut;
    TQGM_Mesh_Advanced* FTargetMesh = nullptr;
    std::unique_ptr<TQGM_Mesh_Advanced> FWorkMesh;
    TDissections FRecords;
    TDissectionHeap* FHeap = nullptr;
    int32_t FCount = 0;
    int32_t MaxPointCount = 0;

    TIntMapRBTNodeHeap FNodeMapHeap;
    std::unique_ptr<TIntMapRBTree> FTargetToWork;
    std::unique_ptr<TIntMapRBTree> FWorkToTarget;
    std::vector<PMDEdgeData> FEdgeData;
    TMDEdgeDataHeap FEdgeDataHeap;
    TEdgeRBTNodeHeap FPointTreeHeap;
    std::vector<PMDImEdgeData> FImEdgeData;
    TMDImEdgeDataHeap FImEdgeDataHeap;
    TIntSLLNodeHeap FListHeap;
    std::unique_ptr<TIntSLL> FPending;
    std::vector<int32_t> FGraphPointOfPoint;
    bool FCurrentCutFlag = false;
    bool FExecuted = false;
};
