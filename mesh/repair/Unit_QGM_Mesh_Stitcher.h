#pragma once
// Stitching of cracks between parts of a surface that should meet. One run
// welds border vertices that lie within the tolerance of each other (the
// closest pair first, and only where the weld keeps every edge at two faces
// at most and no two faces on the same three nodes), splits border edges at border vertices that lie on
// them (T-junctions), and merges border edges that end up joining the same
// two vertices. It works in place on an advanced mesh; the plane cutters and
// the repair object use it.
//
// Face tags mark the faces that take part (1) or not (0); they are left that
// way, with 1 on every face a split made, so the caller can rebuild its
// selection from them. Edge tags are scratch.
//
// One stitcher per run: construct, Stitch once, destroy.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "mesh/model/Unit_QGM_RecordChunks.h"
#include "mesh/repair/Unit_KDTree.h"

class TQGM_Mesh_Advanced;
class TPackedBitArray;
class TPriorityQueue;
class TProgressHandler;
struct TMeshNode;
struct TMeshEdge;

// A border vertex lying on a border edge; Key is its distance from the edge.
struct TStitchEdgeCandidate {
    int32_t Id;
    TMeshNode* Vertex;
    TMeshEdge* Edge;
    float Key;
    TStitchEdgeCandidate* Next;
};

// Two border vertices to weld; Key is their distance.
struct TStitchVertexCandidate {
    int32_t Id;
    TMeshNode* A;
    TMeshNode* B;
    float Key;
};

struct TStitchVertexLink {
    TStitchVertexCandidate* Candidate;
    TStitchVertexLink* Next;
};

// Records in blocks that never move, reused through a free stack, so that a
// run allocates only when a pool grows.
template <typename T>
class TStitchRecordPool {
public:
    static constexpr int32_t BlockSize = 1024;

    T* New()
    {
        if (!FFree.empty()) {
            T* r = FFree.back();
            FFree.pop_back();
            return r;
        }
        if (FFill == BlockSize) {
            FBlocks.push_back(std::unique_ptr<T[]>(new T[BlockSize]()));
            FFill = 0;
        }
        return &FBlocks.back()[static_cast<size_t>(FFill++)];
    }
    void Free(T* Record) { FFree.push_back(Record); }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }
    int32_t InUse() const
    {
        return static_cast<int32_t>(FBlocks.size()) * BlockSize - (BlockSize - FFill) -
               static_cast<int32_t>(FFree.size());
    }

private:
    std::vector<std::unique_ptr<T[]>> FBlocks;
    int32_t FFill = BlockSize;
    std::vector<T*> FFree;
};

class TQGM_Mesh_Stitcher : public TObject {
public:
    // 2 / sqrt(3): the vertex search box, the weld distance and the
    // end-point distance of T-junctions are the tolerance times this.
    static constexpr double VertexFactor = 1.154700538379251529;
    // Groups of coincident border edges of this size or more are not merged.
    static constexpr int32_t GroupBound = 16;

    // Selection (may be nullptr: every face) by face index; faces beyond its
    // end do not take part.
    TQGM_Mesh_Stitcher(TQGM_Mesh_Advanced* AMesh, float ATolerance, bool ARespectOrientation,
                       TPackedBitArray* Selection);
    ~TQGM_Mesh_Stitcher() override;
    TQGM_Mesh_Stitcher(const TQGM_Mesh_Stitcher&) = delete;
    TQGM_Mesh_Stitcher& operator=(const TQGM_Mesh_Stitcher&) = delete;

    // Raises Exception "invalid mesh topology (stitch start)" before and
    // "invalid mesh topology (stitch end)" after the run when a live face is
    // not well formed; the mesh is then left as it is at that moment.
    void Stitch(TProgressHandler* Progress);

    TKDTree& GetTree() { return FTree; }
    float GetTolerance() const { return FTolerance; }
    // Welds and splits done by the last Stitch.
    int32_t GetWeldCount() const { return FWeldCount; }
    int32_t GetSplitCount() const { return FSplitCount; }
    // Close pairs left apart because welding them would have made the
    // surface non-manifold.
    int32_t GetRefusedWeldCount() const { return FRefusedWeldCount; }
    // T-junctions left as they were because the vertex already has an edge
    // to the far corner of the face to split.
    int32_t GetRefusedSplitCount() const { return FRefusedSplitCount; }
    // Taking-part triangles that the run left without any neighbour and
    // deleted.
    int32_t GetRemovedLoneCount() const { return FRemovedLoneCount; }

private:
    void MergeCoincidentBorderEdges();
    void RemoveDuplicateFaces();
    void MarkLoneTriangles();
    void BeforeFirstChange();
    void RemoveLoneTriangles();
    void CreateVertexCandidates(TMeshNode* P);
    void FreeVertexCandidates(TMeshNode* Node);
    void UnlinkVertexCandidate(TMeshNode* Node, TStitchVertexCandidate* Candidate);
    void Weld(TMeshNode* A, TMeshNode* B);
    // False when welding the two would leave two faces on the same three
    // nodes or an edge with more than two faces.
    bool CanWeld(TMeshNode* A, TMeshNode* B);
    void CreateEdgeCandidates(TMeshEdge* Edge);
    void FreeEdgeCandidates(TMeshEdge* Edge);
    void UnlinkEdgeCandidate(TStitchEdgeCandidate* Candidate);
    void SplitEdge(TMeshEdge* Edge, TMeshNode* Vertex);
    TStitchVertexLink*& VertexHead(const TMeshNode* Node);
    TStitchEdgeCandidate*& EdgeHead(const TMeshEdge* Edge);

    TQGM_Mesh_Advanced* FMesh;
    bool FOnlySelected;
    bool FRespectOrientation;
    TKDTree FTree;
    float FTolerance;
    TStitchRecordPool<TStitchEdgeCandidate> FEdgeCandidates;
    std::vector<TStitchEdgeCandidate*, TMappedArrayAllocator<TStitchEdgeCandidate*>> FEdgeHeads;
    TStitchRecordPool<TStitchVertexCandidate> FVertexCandidates;
    TStitchRecordPool<TStitchVertexLink> FVertexLinks;
    std::vector<TStitchVertexLink*, TMappedArrayAllocator<TStitchVertexLink*>> FVertexHeads;
    std::unique_ptr<TPriorityQueue> FQueue;
    // Creation number of the next candidate: equal distances leave the
    // queue in creation order, so a run is the same every time.
    int32_t FNextId = 0;
    int32_t FWeldCount = 0;
    int32_t FSplitCount = 0;
    int32_t FRefusedWeldCount = 0;
    int32_t FRefusedSplitCount = 0;
    int32_t FRemovedLoneCount = 0;
    std::vector<int32_t> FLoneAtStart;
    bool FLoneMarked = false;
    std::vector<TMeshNode*> FFound;
    std::vector<TMeshEdge*> FEdgeScratch;
};
