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

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"

class TProgressHandler;
class TIntegerBucketTree;

class TIntegerBucketTreeNode {
public:
    // Takes the faces (positions in the tree's SortedFaces) over and splits
    // recursively; made by the tree only.
    TIntegerBucketTreeNode(TIntegerBucketTreeNode* AParent, std::vector<int32_t>&& APositions,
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
    // while the tree is used.
    explicit TIntegerBucketTree(TIntegerMesh* AMesh);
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
    int32_t NodeCount() const { return FNodeCount; }
    int32_t VisitedCount() const { return FVisitedCount; }
    int64_t MemoryUsage() const { return FMemoryUsage; }

private:
    friend class TIntegerBucketTreeNode;

    bool AskTerminated() const { return FTerminated && FTerminated(); }
    void Report(int32_t Percent) const;
    bool NodePhase();
    bool EdgePhase();
    // False when terminated.
    bool Visit(TIntegerBucketTreeNode* Node);
    // Tests every pair of a leaf whose boxes overlap; false when terminated.
    bool SweepLeaf(const TIntegerBucketTreeNode* Node);
    bool RefineCell(std::vector<int32_t>&& Positions, const TInt32Outbox& Cell, const TInt32Outbox& Leaf,
                    int32_t Depth);
    // False when terminated or when the leaf has more pairs for the full
    // test than FCandidateLimit.
    bool SweepCell(const std::vector<int32_t>& Positions, const TInt32Outbox& Cell, const TInt32Outbox& Leaf);
    // One sweep by ascending minimum Z, each pair tested as it is met.
    bool SweepLeafInOrder(const std::vector<TIntegerFace*>& Faces);

    TIntegerMesh* FMesh;
    TInt32Outbox FBounds{};
    std::vector<TIntegerFace*> FSortedFaces;
    // The boxes of SortedFaces in the same order, while the tree is built.
    TInt32Outbox* FBuildBoxes = nullptr;
    std::unique_ptr<TIntegerBucketTreeNode> FRoot;
    int64_t FPairCount = 0;
    int32_t FNodeCount = 0;
    int32_t FVisitedCount = 0;
    int64_t FMemoryUsage = 72;
    // One record per face by Index, made with the tree and given back when
    // FindIntersections ends; held during FindIntersections only: for the
    // leaf being swept its records in leaf order, its boxes in sweep
    // order and the pairs left for the full test.
    struct TSweepBox {
        int32_t Hi;          // on the sweep axis
        int32_t Min1, Max1;  // on the next axis
        int32_t Min2, Max2;  // on the last axis
        int32_t Position;    // in the leaf's order
        int32_t Node[3];
    };
    std::vector<TQGB_PairFace> FPairFaces;
    std::vector<TQGB_PairFace> FLeafFaces;
    std::vector<TInt32Outbox> FLeafBoxes;
    std::vector<int32_t> FSweepLo;
    std::vector<TSweepBox> FSweepBoxes;
    std::vector<uint64_t> FSweepKeys;
    std::vector<uint64_t> FCandidates;
    size_t FCandidateLimit = 0;
    bool FCandidatesOverflow = false;
    int32_t FSweepCount = 0;
    TQGB_SelfIntersectionContainer* FContainer = nullptr;
    TProgressHandler* FProgress = nullptr;
    TTerminatedQuery FTerminated;
};
