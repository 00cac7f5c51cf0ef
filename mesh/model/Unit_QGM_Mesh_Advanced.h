#pragma once
// The editable, topological view of a triangle mesh. It wraps one basic mesh,
// which keeps storing every node, edge and face record, and adds what editing
// needs: for every node the list of the edges that meet there (its incidence
// list, addressed through the node's Tag, which must therefore hold the
// node's index while the advanced mesh exists) and three free stacks of
// deleted face, edge and node records. Deleted faces and edges are reused by
// later AddFace and AddEdge calls, last deleted first; deleted nodes are only
// collected. Operations that change topology go through this class so the
// incidence lists stay right; changing the wrapped mesh directly leaves them
// stale until BuildIncidence.
//
// Information channels of the wrapped mesh follow every edit: a face that is
// replaced leaves a backup of its records, and the faces taking its place get
// their corners from it at the parametric positions of their corners in the
// old triangle (first node (0, 0), second (1, 0), third (0, 1)).
//
// Face and edge tags are scratch space of the passes; node tags are not.
//
// The operations fall into three groups, kept in three sources:
//   editing: the structure, element operations and local edits;
//   clean-up: welding, double and degenerate faces, stitching, small holes,
//     ghost and inverted shells, duplicate edges;
//   refinement: edge splits, edge collapses, quadric reduction, smoothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

class TPackedBitArray;
class TPriorityQueue;
class TCostHeap;
class TSimpleStat;
class TMeshHole;
class TMeshHoleList;
class TQGM_MeshInformationBackupObject;

// Where SplitEdge cuts an edge: its midpoint, or the foot of the nearer
// opposite node (GetSplitPoint).
enum TSplitEdgeType : uint8_t { seCenter = 0, seFootPoint = 1 };

// One entry of a node's incidence list.
struct TMeshIncidenceItem {
    TMeshEdge* Edge;
    TMeshIncidenceItem* Next;
};
using PMeshIncidenceItem = TMeshIncidenceItem*;

// Called by CollapseEdge with every edge around the kept node.
using TMeshEdgeChangedCallback = std::function<void(TMeshEdge* Edge)>;

class TQGM_Mesh_Advanced : public TQGM_VirtualMesh {
public:
    static constexpr int32_t IncidenceBlockSize = 512;
    static constexpr int32_t IncidenceHeadBlockSize = 1024;
    static constexpr int32_t FreeStackBlockSize = 128;
    // Welding grid of MergeCoincidentNodes: cells of 1 / 10000.
    static constexpr double WeldGridFactor = 10000.0;
    // Edges shorter than this count as tiny (CountFacesWithTinyEdges).
    static constexpr float TinyEdgeLength = 0.0001f;
    // Border edge groups of this size or more are not stitched.
    static constexpr int32_t MaxStitchGroup = 16;

    // Wraps ABasicMesh and builds the incidence lists; the free stacks start
    // empty even when the mesh already holds deleted records.
    TQGM_Mesh_Advanced(TQGM_BasicMesh* ABasicMesh, bool AOwnsBasicMesh);
    // A new empty basic mesh, owned.
    static std::unique_ptr<TQGM_Mesh_Advanced> CreateOwning();
    ~TQGM_Mesh_Advanced() override;

    // Hands the basic mesh over to the caller; raises "advanced mesh does
    // not own basic mesh for extraction" when it is not owned (any more).
    std::unique_ptr<TQGM_BasicMesh> ExtractBasicMesh();
    TQGM_BasicMesh* GetBasicMesh() const { return FBasicMesh; }
    bool GetOwnsBasicMesh() const { return FOwnsBasicMesh; }

    // ---- the abstract mesh (counts include deleted records) -------------
    TMeshNode* GetNode(int32_t Index) override { return FBasicMesh->Node(Index); }
    TMeshEdge* GetEdge(int32_t Index) override { return FBasicMesh->Edge(Index); }
    TMeshFace* GetFace(int32_t Index) override { return FBasicMesh->Face(Index); }
    int32_t GetNodeCount() override { return FBasicMesh->NodeCount(); }
    int32_t GetEdgeCount() override { return FBasicMesh->EdgeCount(); }
    int32_t GetFaceCount() override { return FBasicMesh->FaceCount(); }
    // A new node record (deleted nodes are not reused).
    TMeshNode* AddNode() override;
    // A deleted record when there is one, else a new one; listed at Node1,
    // then at Node2.
    TMeshEdge* AddEdge(TMeshNode* Node1, TMeshNode* Node2) override;
    // A deleted record (keeping its index and channel records) when there
    // is one, else a new one; linked into the three edges, Edge1 first.
    TMeshFace* AddFace(TMeshEdge* Edge1, TMeshEdge* Edge2, TMeshEdge* Edge3) override;
    void SaveToStream(TStream& Stream, const TMMatrix* Matrix) override;
    void SaveToCompressedStream(TStream& Stream, const TMMatrix* Matrix) override;
    void GetHash(TMeshDigest& Digest) override;
    TQGM_MeshInformation* GetInformation(const TQGM_MeshInformationClass& ChannelClass) override;
    TQGM_MeshInformationHandler* GetInformationHandler() override;
    TQGM_MeshInformationHandler* GetOrCreateInformationHandler() override;
    void FreeInformation() override;

    // ---- incidence lists ---------------------------------------------------
    // Rebuilds every list from the live edges in index order (first node,
    // then second); node tags := their indices.
    void BuildIncidence();
    void ClearIncidence();
    TMeshIncidenceItem* AddIncidence(TMeshNode* Node, TMeshEdge* Edge);
    // Unlinks the first item of Node's list that holds Edge (none: nothing).
    void RemoveIncidence(TMeshNode* Node, TMeshEdge* Edge);
    int32_t GetNodeDegree(TMeshNode* Node);
    // The first item of the node's list, nullptr when it has no edge.
    TMeshIncidenceItem* GetIncidenceHead(const TMeshNode* Node) const
    {
        return static_cast<TMeshIncidenceItem*>(FIncidenceHeads.Get(Node->Tag));
    }
    int32_t GetIncidenceItemCount() const { return FItemCount; }
    int32_t GetIncidenceBlockCount() const { return static_cast<int32_t>(FIncidenceBlocks.size()); }

    // ---- deletion ------------------------------------------------------------
    // Unlinks the face from its edges (which stay), marks it deleted, puts it
    // on the free stack and resets its channel records. A face that is not
    // live is left alone.
    void DeleteFace(TMeshFace* Face);
    // DeleteFace, then each of its edges that is left without a face.
    void DeleteFaceAndEdges(TMeshFace* Face);
    // Raises "deleted edge is part of a face!" while the edge has a face. An
    // edge that is not live is left alone.
    void DeleteEdge(TMeshEdge* Edge);
    // Raises "deleted edge is part of an edge!" while the node has edges.
    // The record keeps its coordinates.
    void DeleteNode(TMeshNode* Node);
    // Puts every deleted face and edge record of the wrapped mesh that no
    // free stack holds yet on its stack, in index order: for a mesh wrapped
    // after it was copied with its deleted records (a kept copy put back).
    // Meant for fresh wrappers, whose stacks are empty.
    void CollectDeletedRecords();
    int32_t GetFreeFaceCount() const { return FFreeFaces.GetCount(); }
    int32_t GetFreeEdgeCount() const { return FFreeEdges.GetCount(); }
    int32_t GetFreeNodeCount() const { return FFreeNodes.GetCount(); }
    int32_t GetLiveFaceCount() { return GetFaceCount() - GetFreeFaceCount(); }
    int32_t GetLiveEdgeCount() { return GetEdgeCount() - GetFreeEdgeCount(); }

    // ---- queries and edits of the basic mesh --------------------------------
    int32_t GetShellCount() { return FBasicMesh->GetShellCount(); }
    bool GetShellStatistics(int32_t& MajorityFaceCount, int32_t& MinorityFaceCount, bool Force)
    {
        return FBasicMesh->GetShellStatistics(MajorityFaceCount, MinorityFaceCount, Force);
    }
    bool IsClosedMesh() { return FBasicMesh->IsClosedMesh(); }
    void GetBorderStatistics(int32_t& BorderEdgeCount, int32_t& BadEdgeCount, float& BorderLength)
    {
        FBasicMesh->GetBorderStatistics(BorderEdgeCount, BadEdgeCount, BorderLength);
    }
    std::unique_ptr<TMeshHoleList> GetHoles();
    int32_t GetHoleCount();
    std::unique_ptr<TMeshHoleList> GetHolesOfEdges(int32_t Key, const std::vector<TMeshEdge*>& Edges);
    void FlipFace(TMeshFace* Face) { FBasicMesh->FlipFace(Face); }
    void OrientShellsByMajorityArea() { FBasicMesh->OrientShellsByMajorityArea(); }

    // ---- local edits (selections are indexed by face index, nullptr = all) --
    // Cuts the edge at its midpoint or foot point and every face on it in
    // two. With a queue, the two halves and, inside faces tagged 1, the new
    // edges to the opposite nodes are queued under their indices (the split
    // edge itself leaves the queue); the new faces take the old faces' tags.
    // An edge with a face that is not well formed is left as it is.
    void SplitEdge(TMeshEdge* Edge, TPriorityQueue* Queue, TSplitEdgeType SplitType);
    // As SplitEdge without queue and tags, the new node at
    // (1 - T) x Node1 + T x Node2. Answers the new node, nullptr when the
    // edge was left as it is.
    TMeshNode* SplitEdgeAt(TMeshEdge* Edge, float T);
    // For an edge with two faces the foot, on the edge's line, of the
    // opposite node nearer to that line (the second face's on a tie); else
    // the midpoint.
    TVector3f GetSplitPoint(TMeshEdge* Edge);
    // A new node at Point on the edge; each face on the edge becomes two,
    // keeping its selection bit (the selection grows to the face count).
    // Selection bits are read before anything changes, so a selection that
    // is too short raises before the mesh is touched. nullptr when the edge
    // has a face that is not well formed.
    TMeshNode* InsertNodeOnEdge(const TVector3f& Point, TMeshEdge* Edge, TPackedBitArray* Selection);
    // A new node at Point inside the face, which becomes three faces.
    TMeshNode* InsertNodeInFace(const TVector3f& Point, TMeshFace* Face, TPackedBitArray* Selection);
    // Keep and Remove join the same two nodes; Remove's face moves onto Keep
    // and Remove is deleted. Nothing happens unless Remove has exactly one
    // face and Keep has room for it.
    void MergeBorderEdge(TMeshEdge* Keep, TMeshEdge* Remove);
    // Cuts every edge whose two faces run it in the same direction (with a
    // selection: one of them selected), giving the second face an edge of
    // its own. No face is flipped.
    void DetachInconsistentFaces(TPackedBitArray* Selection);
    // Moves every node that has an edge with a selected face (each once).
    void MoveSelectedFaceNodes(const TVector3f& Vector, TPackedBitArray* Selection);
    // Moves every node that has a selected edge (selection by edge index).
    void MoveSelectedEdgeNodes(const TVector3f& Vector, TPackedBitArray* EdgeSelection);
    // Sum of the unit normals of the faces around the node, each once, unit
    // length when longer than 0.0001. Face tags around the node change.
    TVector3f GetNodeNormal(TMeshNode* Node);
    // Node degrees, edge face counts, edge lengths and face areas of every
    // record, each statistic computed at the end.
    void GatherStatistics(TSimpleStat& NodeDegrees, TSimpleStat& EdgeFaceCounts, TSimpleStat& EdgeLengths,
                          TSimpleStat& FaceAreas);
    // The figures of a part analysis, added to what the statistics hold
    // already and computed at the end: edges per node, faces per live edge,
    // triangle quality 4 sqrt(3) A / (l1^2 + l2^2 + l3^2) per live face (0
    // for a degenerate one) and live edge lengths.
    void GetMeshStatistics(TSimpleStat& EdgesPerPoint, TSimpleStat& TrianglesPerEdge, TSimpleStat& TriangleQuality,
                           TSimpleStat& EdgeLength);
    // The border loop of a topological disc in walking order and every node
    // off the border. Raises "mesh is not homeomorphic to the unit disc!"
    // at a second border loop. Edge tags change.
    void GetDiscBoundary(std::vector<TMeshNode*>& BoundaryNodes, std::vector<TMeshNode*>& InteriorNodes);

    // ---- clean-up -------------------------------------------------------------
    // Deletes every face with a repeated edge or a repeated node.
    void RemoveDegenerateFaces();
    // Welds nodes that fall into the same cell of the 0.0001 grid (exact
    // 64-bit cells) and removes the edges and faces the welding collapses.
    // Only nodes with edges take part.
    void MergeCoincidentNodes();
    // The same on a grid of Tolerance, each node looking into the 27 cells
    // around its own. Nothing happens for a Tolerance that is not positive.
    void MergeNodesWithin(float Tolerance);
    // Welds, deletes all but one face of every group with the same three
    // nodes (the copy stored last survives and takes the heaviest face's
    // channel data), stitches the borders; answers the number of faces
    // deleted.
    int32_t RemoveDoubleFaces();
    // Target's corners take Source's values at the same nodes. Raises
    // "faces are not identical!" when a node of Target is not one of Source.
    void CopyMatchingFaceData(TMeshFace* Source, TMeshFace* Target);
    // Joins border edges that join the same two nodes, pairing faces of
    // opposite orientation where a choice or AlwaysCheckOrientation asks.
    void StitchBorderEdges(bool OnlyTaggedFaces, bool AlwaysCheckOrientation);
    // The hole through StartEdge (empty for an edge that is not a live
    // border edge). Edge tags change.
    std::unique_ptr<TMeshHoleList> TraceHole(TMeshEdge* StartEdge);
    // Closes a hole of two edges (merging them) or three (adding a face);
    // false for any other hole and for one whose edges are no longer a
    // border loop of that size.
    bool CloseSmallHole(TMeshHole& Hole);
    // Closes every border loop of two or three edges; answers how many.
    int32_t CloseTrivialHoles();
    void RemoveUnusedEdges();
    // Removes every closed shell whose volume is below MaxVolume in size.
    int32_t RemoveGhostShells(float MaxVolume);
    // Removes every closed shell whose volume is not above 0.
    int32_t RemoveInvertedShells();
    // Turns parallel edges into chains through new nodes along the segment;
    // answers the largest number of duplicates of one edge.
    int32_t SeparateDuplicateEdges();
    // Groups of two or more edges joining the same two nodes.
    int32_t CountDuplicateEdges();
    // Faces with an edge shorter than TinyEdgeLength.
    int32_t CountFacesWithTinyEdges();

    // ---- refinement, simplification, smoothing ----------------------------
    // Splits, longest first, every edge not shorter than MaxLength (with a
    // selection: next to a selected face), until every queued edge is
    // shorter. An edge whose midpoint cannot be told from its ends in single
    // precision is left whole. Nothing happens for a MaxLength that is not
    // positive.
    void SplitLongEdges(TPackedBitArray* Selection, float MaxLength);
    // Splits the longest edge of flat triangles whose height is below
    // MaxHeight at the foot of the apex, flattest first. A split whose foot
    // lies within 0.001 of an end of the edge is not made.
    void SplitCapEdges(TPackedBitArray* Selection, float MaxHeight);
    // The CapHeight key: the height of a flat triangle whose longest edge
    // this is, else 10000.
    float GetCapHeight(TMeshEdge* Edge);
    // Contracts an interior edge onto one of its nodes; false when refused:
    // at or next to a border, with a second edge between the two nodes, or
    // when the two nodes share a neighbour besides the two opposite nodes
    // (the collapse would pinch the surface into parallel edges).
    bool CollapseEdge(TMeshEdge* Edge, TPriorityQueue* Queue, float MaxError,
                      const TMeshEdgeChangedCallback& OnEdgeChanged);
    // 0 or 1: which node's position the kept node takes, and the error of
    // that choice.
    int32_t ChooseCollapsePosition(TMeshEdge* Edge, float& Error);
    void CollapseShortEdges(TPackedBitArray* Selection, int32_t TargetFaceCount, float MaxError, float MaxLength,
                            const TProgressCallback& Progress);
    // The quadric collapse onto Position; false when refused.
    bool CollapseEdgeTo(TMeshEdge* Edge, TPriorityQueue* Queue, bool FastUpdate, const TVector3f& Position,
                        float Tolerance, float LongestEdge);
    // The quadric position of the edge; its cost goes into the edge's tag
    // (a single's bits).
    TVector3f ComputeQuadricCost(TMeshEdge* Edge, float Tolerance, float LongestEdge);
    void ReduceTriangles(TPackedBitArray* Selection, int32_t TargetFaceCount, float MaxError, float MaxLength,
                         const TProgressCallback& Progress, bool FastUpdate,
                         const TCalculationCheckIfTerminatedCallback& Cancel);
    // Plain Laplacian smoothing.
    void SmoothNodes(int32_t Iterations, TPackedBitArray* Selection);
    // Mode 1/3 uniform, 2/4 length-weighted; 3 and 4 bi-Laplacian. With
    // PreserveVolume the moved nodes are scaled about their own centroid so
    // the volume measure returns to its start, and put back onto their
    // start centroid. Nothing happens for a Strength that is not finite.
    void SmoothNodesEx(TPackedBitArray* Selection, bool PreserveVolume,
                       const TCalculationCheckIfTerminatedCallback& Cancel, const TProgressCallback& Progress,
                       int32_t Mode, bool AllNodes, double Strength);
    // The passes SmoothNodesEx runs for Mode and Strength, and their step.
    static void GetSmoothingPasses(int32_t Mode, double Strength, int32_t& PassCount, double& Step);
    // Sum over the live faces of the absolute volumes of the tetrahedra
    // they form with the first node of the first face.
    double VolumeMeasure();
    // Average of all node records.
    TVector3f Centroid();

    // Edge tag as the single-precision cost stored there.
    static float GetStoredCost(const TMeshEdge* Edge);
    static void SetStoredCost(TMeshEdge* Edge, float Cost);

    int32_t VisitStamp = 0;

private:
    struct TFaceSplitInfo;

    TMeshIncidenceItem* NewIncidenceItem();
    // The node on the far side of Edge from Node.
    static TMeshNode* OtherNode(const TMeshEdge* Edge, const TMeshNode* Node)
    {
        return Edge->Node1 == Node ? Edge->Node2 : Edge->Node1;
    }
    // Replaces every link of Face to From by To.
    static void ReplaceFaceEdge(TMeshFace* Face, TMeshEdge* From, TMeshEdge* To);
    // Splitting core of SplitEdge and SplitEdgeAt.
    TMeshNode* SplitEdgeCore(TMeshEdge* Edge, const TVector3f& Point, TPriorityQueue* Queue, bool CopyTags);
    // Moves every item of From's list onto To's, relinking the edges.
    void MoveIncidence(TMeshNode* From, TMeshNode* To);
    // Step 2 of the welding passes: removes edges with equal nodes.
    void RemoveCollapsedEdges();
    int32_t RemoveShells(bool Inverted, float MaxVolume);
    // The shells' choice of RemoveShells from classes of faces that share an
    // edge: faces of removed shells tagged 2, all other live faces 1, the
    // removed shells counted. Answers false, having changed nothing but
    // face tags, where the edges' face slots do not list exactly the faces
    // on them (then a walk need not reach back where it came from).
    bool TagShellsToRemove(bool Inverted, float MaxVolume, int32_t& Count);
    // Checks shared by the two collapse operations; G and K on success.
    bool CheckCollapse(TMeshEdge* Edge, TMeshFace*& F1, TMeshFace*& F2, TMeshEdge*& A1, TMeshEdge*& B1,
                       TMeshEdge*& A2, TMeshEdge*& B2, TMeshNode*& G, TMeshNode*& K);
    // Moves G's edges to K and rewires the faces around the two triangles.
    void RewireCollapse(TMeshEdge* Edge, TMeshFace* F1, TMeshFace* F2, TMeshEdge* A1, TMeshEdge* B1, TMeshEdge* A2,
                        TMeshEdge* B2, TMeshNode* G, TMeshNode* K, TPriorityQueue* Queue, bool UpdateMovedEdges);
    // CollapseEdgeTo on either queue: the tree of the public call, or the
    // heap of ReduceTriangles (the same order, fewer cache misses).
    template <typename TQueue>
    bool CollapseEdgeToQueue(TMeshEdge* Edge, TQueue* Queue, bool FastUpdate, const TVector3f& Position,
                             float Tolerance, float LongestEdge);
    bool SelectionHasFace(TPackedBitArray* Selection, const TMeshFace* Face) const;
    // Nodes all of whose live edges have only selected faces, with at least
    // two live edges.
    void CollectSmoothingNodes(TPackedBitArray* Selection, std::vector<TMeshNode*>& Nodes);

    TQGM_BasicMesh* FBasicMesh;
    // The item blocks live in chunks (huge pages for big meshes), freed
    // together by ClearIncidence.
    std::vector<TMeshIncidenceItem*> FIncidenceBlocks;
    std::unique_ptr<TRecordChunkAllocator> FIncidenceMemory;
    TFastPointerList FIncidenceHeads;
    bool FOwnsBasicMesh;
    TMeshIncidenceItem* FCurrentBlock = nullptr;
    int32_t FBlockFill = IncidenceBlockSize;
    int32_t FItemCount = 0;
    TFastStack FFreeFaces;
    TFastStack FFreeEdges;
    TFastStack FFreeNodes;
    // Scratch of the quadric cost, kept to spare an allocation per edge:
    // the faces around the edge with their nodes and unit normals.
    struct TQuadricFace {
        TMeshNode* V[3];
        double N[3];
    };
    std::vector<TQuadricFace> FScratchFaces;
    // Edges already re-costed in the current collapse, by index.
    std::vector<uint32_t> FEdgeMarks;
    uint32_t FEdgeMark = 0;

    // Memo of ReduceTriangles' quadric costs for one state of the mesh (one
    // generation): each face's corners, unit normal and plane products, and
    // each node's faces in the order its incidence list meets them. Slots by
    // face index and node tag name the generation they were filled in.
    struct TQuadricTerms {
        int32_t Tag[3];
        uint32_t Mark;
        double P[3][3];
        double N[3];
        double Q[10];
    };
    struct TQuadricSlot {
        uint32_t Generation;
        int32_t Slot;
    };
    // Forgets every memo: to be called whenever the mesh has changed.
    void NewQuadricGeneration();
    // Drops the memo's memory.
    void FreeQuadricMemo();
    uint32_t NewQuadricMark();
    int32_t QuadricFaceSlot(TMeshFace* Face);
    // Offset in FQuadricNodeFaces of the node's count and face slots.
    int32_t QuadricNodeFaces(TMeshNode* Node);
    // ComputeQuadricCost from the memo: the same position and cost bits.
    TVector3f ComputeQuadricCostMemo(TMeshEdge* Edge, float Tolerance, float LongestEdge);
    std::vector<TQuadricTerms> FQuadricFaces;
    std::vector<int32_t> FQuadricNodeFaces;
    std::vector<TQuadricTerms*> FQuadricEdgeFaces;
    std::vector<TQuadricSlot> FQuadricFaceSlots;
    std::vector<TQuadricSlot> FQuadricNodeSlots;
    uint32_t FQuadricGeneration = 0;
    uint32_t FQuadricMark = 0;
};
