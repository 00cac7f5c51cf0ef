#pragma once
// A three-dimensional point index over mesh nodes for the stitcher: points
// are collected, the tree is built once by median splits, and points can be
// removed again while it is queried with axis-aligned boxes. The tree refers
// to the nodes (their first three singles are x, y, z) and never owns them.
//
// Point order on axis a: coordinate a first, then (a + 1) mod 3, then
// (a + 2) mod 3; the first difference decides, smaller first.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

struct TMeshNode;

enum TKDTreeNodeKind : uint8_t { kdSplitX = 0, kdSplitY = 1, kdSplitZ = 2, kdPoint = 3, kdRemoved = 4 };

struct TKDTreeNode {
    uint8_t Kind;
    float SplitPoint[3];
    TKDTreeNode* Parent;
    // Inner node: the points ordered before the split point; leaf: the point.
    void* Left;
    // Inner node: the points at or after the split point; pending leaf: the
    // next pending leaf.
    void* Right;
};

class TKDTree : public TObject {
public:
    static constexpr int32_t NodeBlockSize = 256;

    TKDTree() = default;
    ~TKDTree() override = default;
    TKDTree(const TKDTree&) = delete;
    TKDTree& operator=(const TKDTree&) = delete;

    void Clear();
    // Puts a leaf for Point on the pending list; Build makes them the tree.
    void AddPoint(TMeshNode* Point);
    void Build();
    // Marks the leaf of that very point removed (nothing when it is not in
    // the tree) and prunes the inner nodes that are left without points.
    void RemovePoint(TMeshNode* Point);
    // Every live point with Min <= point <= Max on all three axes.
    void QueryBox(const TVector3f& Min, const TVector3f& Max, std::vector<TMeshNode*>& Result) const;
    void GetAllPoints(std::vector<TMeshNode*>& Result) const;

    TKDTreeNode* GetRoot() const { return FRoot; }
    int32_t GetPendingCount() const { return FPendingCount; }

    // <0, 0, >0 as A orders before, equal to or after B on Axis.
    static int ComparePoints(const float* A, const float* B, int Axis);

private:
    TKDTreeNode* NewNode();
    TKDTreeNode* BuildRange(std::vector<TKDTreeNode*>& Leaves, size_t First, size_t Last, int Axis);
    TKDTreeNode* FindLeaf(TKDTreeNode* Node, const TMeshNode* Point) const;
    void Prune(TKDTreeNode* Node);

    std::vector<std::unique_ptr<TKDTreeNode[]>> FBlocks;
    int32_t FBlockFill = NodeBlockSize;
    TKDTreeNode* FRoot = nullptr;
    TKDTreeNode* FPending = nullptr;
    int32_t FPendingCount = 0;
    mutable std::vector<TKDTreeNode*> FStack;
};
