#pragma once
// Finds the face pairs of an integer mesh that can touch and hands each to a
// self-intersection container: all pairs around each node, the two faces of
// each edge, and the pairs with overlapping boxes inside the buckets of an
// adaptive binary split of the mesh's box.
//
// A bucket is split on its longest axis only when that axis is longer than
// 9 grid units and only when the split lowers the number of candidate pairs
// (a^2 + b^2 < n^2); a face across the cut goes to both halves, so a pair
// can be tested in more than one leaf, and the container then records it
// again (the boolean pipeline merges the repeats).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"

class TProgressHandler;
class TIntegerBucketTree;

// Leaves new records of a list uninitialised: each is written before it is
// read, and the pages of a large list are then first touched where they are
// filled, on whichever thread fills them.
template <typename T> struct TUninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = TUninitialisedAllocator<U>;
    };
    TUninitialisedAllocator() noexcept = default;
    template <typename U> TUninitialisedAllocator(const TUninitialisedAllocator<U>&) noexcept {}
    template <typename U, typename... TArgs> void construct(U* P, TArgs&&... Args)
    {
        if constexpr (sizeof...(TArgs) == 0)
            ::new (static_cast<void*>(P)) U;
        else
            ::new (static_cast<void*>(P)) U(std::forward<TArgs>(Args)...);
    }
};

// Positions in a list of faces, made at a known size and filled before
// they are read.
using TFacePositions = std::vector<int32_t, TUninitialisedAllocator<int32_t>>;

class TIntegerBucketTreeNode {
public:
    // Takes the faces (positions in the tree's SortedFaces) over and splits
    // recursively; made by the tree only.
    TIntegerBucketTreeNode(TIntegerBucketTreeNode* AParent, TFacePositions&& APositions,
                           const TInt32Outbox& ABounds, TIntegerBucketTree* ATree);
    ~TIntegerBucketTreeNode();
    TIntegerBucketTreeNode(const TIntegerBucketTreeNode&) = delete;
    TIntegerBucketTreeNode& operator=(const TIntegerBucketTreeNode&) = delete;

    bool IsLeaf() const { return Child1 == nullptr; }

    TIntegerBucketTree* Tree;
    std::unique_ptr<TIntegerBucketTreeNode> Child1, Child2;
    TInt32Outbox Bounds1{}, Bounds2{};
    int32_t SplitAxis = 0;
    bool Splittable = false;
    TIntegerBucketTreeNode* Parent;
    TInt32Outbox Bounds;
    // The faces of a leaf in ascending minimum Z; empty after a split.
    std::vector<TIntegerFace*> Faces;
};

class TIntegerBucketTree {
public:
    using TTerminatedQuery = std::function<bool()>;

    // Fills every live face's Box; the mesh is not owned and must not change
    // while the tree is used. With AOnHelperThreads the face records are made,
    // the tree's first two levels are split, and FindIntersections tests the
    // pairs around the nodes and in the leaves, on four threads (the
    // caller's among them); the container still gets every pair on the
    // calling thread in the order of one thread, so it records the same
    // crossings in the same order. Terminated is then asked on the helper
    // threads too.
    explicit TIntegerBucketTree(TIntegerMesh* AMesh, bool AOnHelperThreads = false);
    ~TIntegerBucketTree();
    TIntegerBucketTree(const TIntegerBucketTree&) = delete;
    TIntegerBucketTree& operator=(const TIntegerBucketTree&) = delete;

    // Raises Exception "degenerate faces in mesh!" before anything else when
    // a live face is degenerate. Returns early, without an exception, when
    // Terminated answers true. Progress may be nil; with it, the three phases
    // fill the intervals up to 20, 30 and 100 %.
    void FindIntersections(TQGB_SelfIntersectionContainer* AContainer, TProgressHandler* AProgress,
                           const TTerminatedQuery& ATerminated);

    const TInt32Outbox& Bounds() const { return FBounds; }
    TIntegerBucketTreeNode* Root() const { return FRoot.get(); }
    // Every live face by ascending Box minimum Z, ties by Index.
    const std::vector<TIntegerFace*>& SortedFaces() const { return FSortedFaces; }
    int64_t PairCount() const { return FPairCount; }
    int32_t NodeCount() const { return FNodeCount.load(std::memory_order_relaxed); }
    int32_t VisitedCount() const { return FVisitedCount; }
    int64_t MemoryUsage() const { return FMemoryUsage.load(std::memory_order_relaxed); }

private:
    friend class TIntegerBucketTreeNode;

    // A box in a cell's sweep, as 4-lane rows: box k overlaps box i on the
    // two other axes exactly when no lane of k's Low exceeds i's High (the
    // maxima, bitwise negated, turn the other two tests around). InCell
    // holds -1 in lane 0 (1) when the box's minimum on the next (last) axis,
    // clamped into the leaf, lies in the cell, in lane 2 the same for the
    // sweep axis, and -1 in lane 3.
    struct alignas(16) TSweepBox {
        int32_t Low[4];  // Min1, Min2, ~Max1, ~Max2
        int32_t High[4]; // Max1, Max2, ~Min1, ~Min2
        int32_t InCell[4];
        int32_t Node[3];
        int32_t Position; // in the leaf's order
    };
    // What one thread needs to sweep a leaf: its records in leaf order, its
    // boxes in sweep order and the pairs left for the full test.
    struct TSweepScratch {
        std::vector<TQGB_PairFace> LeafFaces;
        std::vector<TInt32Outbox> LeafBoxes;
        std::vector<int32_t> SweepLo, SweepHi;
        std::vector<TSweepBox> SweepBoxes;
        std::vector<uint64_t> SweepKeys;
        std::vector<uint64_t> Candidates;
        size_t CandidateLimit = 0;
        bool CandidatesOverflow = false;
        int32_t SweepCount = 0;
        int64_t PairCount = 0;
    };
    // A leaf swept on a helper thread, waiting for its pairs to be handed
    // over in leaf order.
    struct TLeafResult {
        const TIntegerBucketTreeNode* Leaf = nullptr;
        int32_t VisitedCount = 0;
        int64_t PairCount = 0;
        bool Overflow = false;
        std::vector<uint64_t> Candidates;
    };

    bool AskTerminated() const { return FTerminated && FTerminated(); }
    void Report(int32_t Percent) const;
    bool NodePhase();
    // Hands the pairs around the nodes First .. Last - 1 that may cross to
    // Sink(face index, face index), in the order in which they go to the
    // container; Items holds the faces of each node from Start (node runs
    // are made unique in place). False when terminated.
    template <typename TSink>
    bool VisitNodePairs(int32_t First, int32_t Last, const std::vector<int32_t>& Start, std::vector<int32_t>& Items,
                        bool AReport, const TSink& Sink) const;
    bool EdgePhase();
    // False when terminated.
    bool Visit(TIntegerBucketTreeNode* Node);
    bool VisitOnHelperThreads();
    // Tests every pair of a leaf whose boxes overlap; false when terminated.
    bool SweepLeaf(const TIntegerBucketTreeNode* Node);
    // Finds the pairs of a leaf for the full test into S.Candidates, sorted;
    // false when terminated or when they are more than S.CandidateLimit.
    bool FindLeafCandidates(const TIntegerBucketTreeNode* Node, TSweepScratch& S) const;
    bool RefineCell(TSweepScratch& S, TFacePositions&& Positions, const TInt32Outbox& Cell,
                    const TInt32Outbox& Leaf, int32_t Depth) const;
    // False when terminated or when the leaf has more pairs for the full
    // test than S.CandidateLimit.
    bool SweepCell(TSweepScratch& S, const TFacePositions& Positions, const TInt32Outbox& Cell,
                   const TInt32Outbox& Leaf) const;
    // One sweep by ascending minimum Z, each pair tested as it is met.
    bool SweepLeafInOrder(const std::vector<TIntegerFace*>& Faces);

    TIntegerMesh* FMesh;
    TInt32Outbox FBounds{};
    std::vector<TIntegerFace*> FSortedFaces;
    // The boxes of SortedFaces in the same order, while the tree is built.
    TInt32Outbox* FBuildBoxes = nullptr;
    std::unique_ptr<TIntegerBucketTreeNode> FRoot;
    int64_t FPairCount = 0;
    // Counted by the nodes as they are made, on helper threads too.
    std::atomic<int32_t> FNodeCount{0};
    int32_t FVisitedCount = 0;
    std::atomic<int64_t> FMemoryUsage{72};
    // One record per face by Index, made with the tree and given back when
    // FindIntersections ends.
    std::vector<TQGB_PairFace, TUninitialisedAllocator<TQGB_PairFace>> FPairFaces;
    // A live face of the records made with the tree is degenerate.
    bool FRecordsDegenerate = false;
    TSweepScratch FScratch;
    bool FOnHelperThreads = false;
    TQGB_SelfIntersectionContainer* FContainer = nullptr;
    TProgressHandler* FProgress = nullptr;
    TTerminatedQuery FTerminated;
};
