#pragma once
// The integer-coordinate copy of a float mesh on which every exact operation
// (booleans, degenerate-face removal, self-intersection search, planar cuts,
// the export check) works: a float coordinate c becomes floor(c / Scale) as
// int32, a grid value g goes back as the single g * Scale.
//
// Edges are at most 31999 grid units long, so every coordinate difference
// inside one face stays below 2^15 and a face normal is exact even in 32-bit
// arithmetic. Coordinates are limited to -2^29 .. 2^29 - 1 grid units so that
// differences of any two nodes, squared bounding-box diagonals and plane
// offsets fit their 32- and 64-bit fields.
//
// Records live in blocks of 1024 carved from chunk memory (2 MiB huge pages
// once a mesh is large) and are never moved or freed while the mesh exists (Compact is the one exception and says so), so pointers serve as
// identities everywhere. Deleted edges and faces are linked to three
// process-wide marker records and keep their slot and Index; nodes are never
// deleted.
//
// Face orientation: N1, N2 are the ends of Edge1 with N2 the node that Edge1
// shares with Edge2, N3 the other end of Edge2; the normal is
// (N2 - N1) x (N3 - N1).

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_BinaryTree.h"
#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_GenericRecordBuffer.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_PriorityQueue.h"
#include "foundation/math/Unit_Generic2DFloatGeometry.h"
#include "foundation/math/Unit_IntegerVectors.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "mesh/model/Unit_QGM_RecordChunks.h"

class TQGM_VirtualMesh;
class TQGM_BasicMesh;
class TMMatrix;
class TQGM_MeshInformationHandler;
struct TIntegerFace;

struct TIntegerNode {
    int32_t X, Y, Z;
    int32_t Index;

    TInt32Vector Position() const { return {X, Y, Z}; }
};

struct TIntegerEdge {
    // The direction carries no meaning.
    TIntegerNode* Node1;
    TIntegerNode* Node2;
    int32_t Index;
    int32_t Tag;
    // A new face goes into Face1 when it is empty, else into Face2.
    TIntegerFace* Face1;
    TIntegerFace* Face2;
};

struct TIntegerFace {
    TIntegerEdge* Edge1;
    TIntegerEdge* Edge2;
    TIntegerEdge* Edge3;
    // Written by the bucket tree, zero otherwise.
    TInt32Outbox Box;
    int32_t Index;
    // Lent to the boolean mesh and the pair filter; zero when created and
    // after deletion.
    int32_t Group;
    // 0 when created, -1 after deletion.
    int32_t Tag;
};

using PIntegerNode = TIntegerNode*;
using PIntegerEdge = TIntegerEdge*;
using PIntegerFace = TIntegerFace*;

// The markers are constants of the program: set up before any code runs and
// never written, so threads may share them.
extern TIntegerNode* const IntegerDeletedNodeMarker;
extern TIntegerEdge* const IntegerDeletedEdgeMarker;
extern TIntegerFace* const IntegerDeletedFaceMarker;

// Grid values beyond these are refused by TIntegerMesh::Create.
inline constexpr int32_t IntegerMeshMinCoordinate = -(int32_t(1) << 29);
inline constexpr int32_t IntegerMeshMaxCoordinate = (int32_t(1) << 29) - 1;
inline constexpr double IntegerMeshMaxEdgeLength = 31999.0;

// ---- record routines ------------------------------------------------------

inline bool IntegerEdgeIsLive(const TIntegerEdge* Edge)
{
    return Edge != nullptr && Edge->Node1 != IntegerDeletedNodeMarker;
}
inline bool IntegerFaceIsLive(const TIntegerFace* Face)
{
    return Face != nullptr && Face->Edge1 != IntegerDeletedEdgeMarker;
}

void IntegerFaceNodes(const TIntegerFace* Face, TIntegerNode*& N1, TIntegerNode*& N2, TIntegerNode*& N3);
// Edge3 joins N1 and N3, the three edges are live and distinct, the three
// nodes are distinct.
bool IntegerFaceIsWellFormed(const TIntegerFace* Face);
TInt64Vector IntegerFaceNormal(const TIntegerFace* Face);
TInt32Vector IntegerFaceNormal32(const TIntegerFace* Face);
bool IntegerFaceIsDegenerate(const TIntegerFace* Face);
// The axis of the largest absolute component of IntegerFaceNormal32; ties
// go to the lower axis.
int32_t IntegerFaceDominantAxis(const TIntegerFace* Face);
void IntegerFaceBox(const TIntegerFace* Face, TInt32Outbox& Box);
bool IntegerFacesShareEdge(const TIntegerFace* A, const TIntegerFace* B);
bool IntegerFacesShareNode(const TIntegerFace* A, const TIntegerFace* B);
bool IntegerEdgeConnects(const TIntegerEdge* Edge, const TIntegerNode* A, const TIntegerNode* B);
int64_t IntegerEdgeSquaredLength(const TIntegerEdge* Edge);
int32_t IntegerEdgeFaceCount(const TIntegerEdge* Edge);
TIntegerNode* IntegerFaceOppositeNode(const TIntegerFace* Face, const TIntegerEdge* Edge);
// 0..2, -1 when the node is none of N1..N3.
int32_t IntegerFaceNodePosition(const TIntegerFace* Face, const TIntegerNode* Node);
// (Edge.Node1, Edge.Node2) is (N1, N2), (N2, N3) or (N3, N1) of the face.
bool IntegerFaceHasEdgeForward(const TIntegerEdge* Edge, const TIntegerFace* Face);
// The float point's coordinates in the frame of N1, N2, N3 (times Scale),
// all projected along the face's dominant axis d: the first 2D coordinate
// is axis (d + 2) mod 3, the second axis (d + 1) mod 3.
void IntegerFacePointToFrame(const TIntegerFace* Face, const TVector3f& Point, TGF2DPoint& UV, float Scale);
void IntegerFacePointsToFrame(const TIntegerFace* Face, const TVector3f& P1, const TVector3f& P2,
                              const TVector3f& P3, TGF2DPoint& UV1, TGF2DPoint& UV2, TGF2DPoint& UV3,
                              float Scale);

// An append-only store of one record type in blocks of 1024 that never move.
// The blocks come uninitialised from a chunk allocator, whose chunks grow to
// 2 MiB huge pages: a 2,000,000-face mesh then takes its memory a fault per
// 2 MiB instead of one per 4 KiB small-heap page, and each record is zeroed
// as it is handed out, while it is about to be written anyway.
template <class T>
class TIntegerRecordBuffer {
public:
    static constexpr int32_t BlockShift = 10;
    static constexpr int32_t BlockSize = int32_t(1) << BlockShift;

    TIntegerRecordBuffer() = default;
    TIntegerRecordBuffer(const TIntegerRecordBuffer&) = delete;
    TIntegerRecordBuffer& operator=(const TIntegerRecordBuffer&) = delete;

    // The next record, all zero bytes.
    T* Add()
    {
        if (FFill == BlockSize)
            NewBlock();
        T* r = FNext++;
        *r = T{};
        ++FFill;
        ++FCount;
        return r;
    }
    // Count more records, uninitialised: the caller writes each whole
    // (GetRecord reaches them at once), from threads of its own if it likes.
    void AddUninitialised(int32_t Count)
    {
        while (Count > 0) {
            if (FFill == BlockSize)
                NewBlock();
            const int32_t k = std::min(Count, BlockSize - FFill);
            FNext += k;
            FFill += k;
            FCount += k;
            Count -= k;
        }
    }
    // nil outside 0 .. Count - 1.
    T* GetRecord(int32_t Index) const
    {
        if (static_cast<uint32_t>(Index) >= static_cast<uint32_t>(FCount))
            return nullptr;
        return FBlocks[static_cast<size_t>(Index >> BlockShift)] + (Index & (BlockSize - 1));
    }
    int32_t Count() const { return FCount; }
    // Frees every record.
    void Clear()
    {
        FMemory.reset();
        FBlocks.clear();
        FBlocks.shrink_to_fit();
        FNext = nullptr;
        FFill = BlockSize;
        FCount = 0;
    }
    int64_t GetAllocatedSize() const { return int64_t(sizeof(T)) * BlockSize * static_cast<int64_t>(FBlocks.size()); }
    // The memory of Count more records is taken ahead, its pages on a
    // thread of their own, until StopTakingAhead: a large copy then writes
    // its records into pages the kernel has already cleared. Only a hint.
    void TakeAhead(int32_t Count)
    {
        if (Count <= 0)
            return;
        if (!FMemory)
            FMemory = std::make_unique<TRecordChunkAllocator>();
        const size_t blocks = (static_cast<size_t>(Count) + BlockSize - 1) / BlockSize;
        FMemory->TakeAhead(blocks * sizeof(T) * BlockSize);
    }
    void StopTakingAhead()
    {
        if (FMemory)
            FMemory->StopTakingAhead();
    }

private:
    void NewBlock()
    {
        if (!FMemory)
            FMemory = std::make_unique<TRecordChunkAllocator>();
        if (FBlocks.size() == FBlocks.capacity())
            FBlocks.reserve(FBlocks.size() * 2 + 8);
        FNext = static_cast<T*>(FMemory->Allocate(sizeof(T) * BlockSize));
        FBlocks.push_back(FNext);
        FFill = 0;
    }

    std::unique_ptr<TRecordChunkAllocator> FMemory;
    std::vector<T*> FBlocks;
    T* FNext = nullptr;
    int32_t FFill = BlockSize;
    int32_t FCount = 0;
};

// ---- the mesh ---------------------------------------------------------------

class TIntegerMesh : public TObject {
public:
    static constexpr int32_t RecordsPerBlock = 32;

    // Raises "coordinate out of range" for a node coordinate that is not
    // finite or whose grid value lies outside IntegerMeshMinCoordinate ..
    // IntegerMeshMaxCoordinate, "invalid edge length" for the first live edge
    // longer than 31999 grid units and "topology is not sane" when a face is
    // not well formed (or its edges are not edges of the mesh). With
    // KeepDeleted the integer indices equal the source indices.
    TIntegerMesh(TQGM_VirtualMesh& Mesh, float AScale, bool KeepDeleted);
    // A part of FromParts: its records, placed by Matrix (nil for none), its
    // faces turned over with Flip as AddMesh turns them.
    struct TPart {
        TQGM_BasicMesh* Records;
        const TMMatrix* Matrix;
        bool Flip;
    };
    // The mesh that the constructor (KeepDeleted false) would make of the
    // basic mesh that appending Parts in order to an empty one (AddMesh with
    // each Matrix and Flip) gives, made without that copy: the same records
    // with the same indices, the parts' edges tagged as that append tags
    // them. Each part's node tags must hold the node indices. nil where the
    // copy or the constructor would meet anything but live records of a
    // part (a dead record, a record of another mesh, an information
    // channel) or would raise (a node off the grid, an edge too long, a
    // face not well formed or a third face on an edge): they then decide.
    // The parts' edge tags may be written then, with what that append
    // writes in them. PartNodeCounts gets the nodes each part gave,
    // FacesAgree whether the two faces of every edge with two run it in
    // opposite directions.
    static std::unique_ptr<TIntegerMesh> FromParts(const std::vector<TPart>& Parts, float AScale,
                                                   std::vector<int32_t>* PartNodeCounts = nullptr,
                                                   bool* FacesAgree = nullptr);
    ~TIntegerMesh() override;
    TIntegerMesh(const TIntegerMesh&) = delete;
    TIntegerMesh& operator=(const TIntegerMesh&) = delete;

    float Scale() const { return FScale; }
    int32_t NodeCount() const { return FNodes.Count(); }
    int32_t EdgeCount() const { return FEdges.Count(); }
    int32_t FaceCount() const { return FFaces.Count(); }
    // nil outside 0 .. count - 1.
    TIntegerNode* GetNode(int32_t I) const { return FNodes.GetRecord(I); }
    TIntegerEdge* GetEdge(int32_t I) const { return FEdges.GetRecord(I); }
    TIntegerFace* GetFace(int32_t I) const { return FFaces.GetRecord(I); }
    TQGM_MeshInformationHandler* Information() const { return FInformation.get(); }
    int64_t MaxKey() const { return FMaxKey; }

    // Over all node records, unused ones included; all zero without nodes.
    void GetBoundingBox(TInt32Outbox& Box) const;
    bool IsSane() const;
    bool HasDegenerateFaces() const;
    // Appends every node record, every live edge with a face and every live
    // face to Target (coordinates grid * Scale).
    void ToMesh(TQGM_VirtualMesh& Target) const;
    // The same, with the coordinates of the nodes that CoordinateSource has
    // (same index) taken from it; later nodes come from the grid.
    void ToMesh(TQGM_VirtualMesh& Target, TQGM_VirtualMesh& CoordinateSource) const;
    int64_t GetMemoryUsage() const;
    void SetAllFaceTags(int32_t Value);
    void SetAllEdgeTags(int32_t Value);
    void SaveToText(std::vector<std::string>& Lines) const;
    void SaveToASCIISTL(std::vector<std::string>& Lines) const;
    // Drops deleted edges and faces and the nodes no live edge uses, and
    // renumbers densely, face channels kept aligned. Every record moves:
    // pointers taken before are invalid afterwards. Mode 2 is the only mode
    // (another raises "invalid compact mode"); the node-edge lists and the
    // position tree are freed.
    void Compact(int32_t Mode);

    // ---- element primitives ----------------------------------------------
    TIntegerNode* AddNode(const TInt32Vector& Position);
    TIntegerEdge* AddEdge(TIntegerNode* NodeA, TIntegerNode* NodeB);
    // Reuses the last deleted face first. Raises "topology is not sane" when
    // an edge already carries two faces (a third one would be lost).
    TIntegerFace* AddFace(TIntegerEdge* E1, TIntegerEdge* E2, TIntegerEdge* E3);
    void DeleteFace(TIntegerFace* Face);
    void DeleteEdge(TIntegerEdge* Edge);
    void BuildNodeEdgeLists();
    void FreeNodeEdgeLists();
    bool HasNodeEdgeLists() const { return FNodeEdgeItems != nullptr; }
    void LinkEdgeToNode(TIntegerNode* Node, TIntegerEdge* Edge);
    void UnlinkEdgeFromNode(TIntegerNode* Node, TIntegerEdge* Edge);
    // The edges in the node's list, newest first (deleted ones included).
    std::vector<TIntegerEdge*> NodeEdges(const TIntegerNode* Node) const;
    // Raises "duplicate node in position tree!" with CheckDuplicates when two
    // nodes with edges share a grid point. Needs the node-edge lists.
    void BuildPositionTree(bool CheckDuplicates);
    void FreePositionTree();
    // The node of the position tree at that grid point; nil when none.
    TIntegerNode* FindNodeAt(const TInt32Vector& Position) const;
    int32_t FreeEdgeCount() const { return FFreeEdges.GetCount(); }
    int32_t FreeFaceCount() const { return FFreeFaces.GetCount(); }

    // ---- degenerate-face removal -------------------------------------------
    // Raises "topology is not sane" before or after, "face is not
    // degenerate!" (channels present, neither face of a flip degenerate) and
    // "degenerate face removal does not converge" after more than
    // 4 x (live faces at the start) + 1000 flips.
    void RemoveDegenerateFaces();
    // Needs the node-edge lists.
    void MergeCoincidentNodes();
    void FlipLongestEdge(TIntegerEdge* Edge, TInt64PriorityQueue& Queue);
    // The queue key of a face (smallest first), with MaxKey as
    // RemoveDegenerateFaces sets it: the squared box diagonal plus 100,
    // above every squared edge length.
    int64_t DegenerateFaceKey(const TIntegerFace* Face) const;
    void ComputeMaxKey();
    int32_t FlipCount() const { return FFlipCount; }

    // ---- duplicate-edge separation -----------------------------------------
    // False when some split found no free grid point within SearchRadius.
    bool SeparateDuplicateEdges(int32_t SearchRadius);
    // Both answer false, changing nothing, for a deleted edge or face.
    bool SplitEdgeAt(TIntegerEdge* Edge, int32_t SearchRadius, float T);
    bool SplitFaceAtRandomPoint(TIntegerFace* Face, int32_t SearchRadius);
    void SplitEdge(TIntegerEdge* Edge, TIntegerNode* P, float T);
    // Restarts the face-split generator at its fixed seed (done by every
    // SeparateDuplicateEdges).
    void ResetRandom();

private:
    // Empty, for FromParts.
    explicit TIntegerMesh(float AScale);

    // A large mesh's records fill hundreds of MiB at once; their pages are
    // cleared by the kernel on threads of their own meanwhile, from the
    // scope's start until each buffer's records are written or the build
    // fails and the scope ends.
    struct TTakeAheadScope {
        TTakeAheadScope(TIntegerMesh& AMesh, int32_t Nodes, int32_t Edges, int32_t Faces);
        ~TTakeAheadScope();
        TTakeAheadScope(const TTakeAheadScope&) = delete;
        TTakeAheadScope& operator=(const TTakeAheadScope&) = delete;
        TIntegerMesh& M;
    };

    struct TNodeEdgeItem {
        TIntegerEdge* Edge;
        TNodeEdgeItem* Next;
    };
    struct TAvoidPair {
        TInt32Vector A, B;
    };

    TIntegerFace* NewFaceRecord();
    void LinkFaceIntoEdge(TIntegerFace* Face, TIntegerEdge* Edge);
    static void UnlinkFaceFromEdge(TIntegerFace* Face, TIntegerEdge* Edge);
    TIntegerEdge* AddDeletedEdge();
    TIntegerEdge* LongestEdge(const TIntegerFace* Face) const;
    void CollapseZeroLengthEdge(TIntegerEdge* Edge);
    // MergeCoincidentNodes for a mesh without node-edge lists; false when
    // it changed nothing.
    bool MergeCoincidentNodesOfEdges();
    bool FindFreeGridPoint(const TInt32Vector& Start, int32_t Radius, const std::vector<TAvoidPair>& Avoid,
                           TInt32Vector& Found) const;
    int32_t Random(int32_t N);
    void WriteTo(TQGM_VirtualMesh& Target, TQGM_VirtualMesh* CoordinateSource) const;

    float FScale;
    TIntegerRecordBuffer<TIntegerNode> FNodes;
    TIntegerRecordBuffer<TIntegerEdge> FEdges;
    TIntegerRecordBuffer<TIntegerFace> FFaces;
    TFastStack FFreeEdges;
    TFastStack FFreeFaces;
    int64_t FMaxKey = 0;
    std::vector<TNodeEdgeItem*> FNodeEdgeLists;
    std::unique_ptr<TIntegerRecordBuffer<TNodeEdgeItem>> FNodeEdgeItems;
    std::unique_ptr<TGenericBinaryTree> FPositionTree;
    std::unique_ptr<TQGM_MeshInformationHandler> FInformation;
    int32_t FFlipCount = 0;
    std::mt19937 FRandom;
};

// Every side that faces run along from one node to another is run back by
// as many faces: a watertight, orientable surface, also where it touches
// itself along an edge (four faces on one node pair, each on an edge of its
// own). Edges with two faces running them opposite ways need nothing more;
// an edge with one face, or two the same way, counts with the other edges
// on its node pair.
bool IntegerMeshFacesPairUp(const TIntegerMesh& M);
// The same rule for a float mesh, its nodes taken by record.
bool MeshFacesPairUp(TQGM_BasicMesh& M);
// Every two live edges with one face each that join the same two nodes
// (the edges of a touch along an edge, as the readers give them), ordered
// by their nodes' and their own indices.
std::vector<std::pair<TIntegerEdge*, TIntegerEdge*>> IntegerMeshLoneTwinEdges(const TIntegerMesh& M);
