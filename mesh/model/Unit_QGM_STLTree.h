#pragma once
// A red-black tree from a point (three singles) to a pointer, used as a plain
// point map: duplicate-face removal, plane sections and integer meshes look
// points up by their exact coordinates. Keys compare exactly (no tolerance;
// +0 equals -0), ordered by X, then Y, then Z. Nodes are kept in blocks of
// 16,384 that never move and are never removed before the tree.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"

enum TNodeColor : uint8_t { ncBlack = 0, ncRed = 1 };

struct TTreeKey {
    float X, Y, Z;
};

struct TTreeNode {
    TTreeNode* Parent;
    TTreeNode* Left;
    TTreeNode* Right;
    TNodeColor Color;
    TTreeKey Key;
    void* Data;
};
using PTreeNode = TTreeNode*;

// X first, then Y, then Z; exact floating-point comparisons.
inline bool KeyLess(const TTreeKey& A, const TTreeKey& B)
{
    if (A.X != B.X)
        return A.X < B.X;
    if (A.Y != B.Y)
        return A.Y < B.Y;
    return A.Z < B.Z;
}
inline bool KeyEqual(const TTreeKey& A, const TTreeKey& B) { return A.X == B.X && A.Y == B.Y && A.Z == B.Z; }

class TSTLBinaryTree : public TObject {
public:
    static constexpr int32_t NodesPerBlock = 16384;

    TSTLBinaryTree();
    ~TSTLBinaryTree() override = default;
    TSTLBinaryTree(const TSTLBinaryTree&) = delete;
    TSTLBinaryTree& operator=(const TSTLBinaryTree&) = delete;

    // The Data of the node with an equal key, nullptr when there is none.
    void* Find(const TTreeKey& Key) const;
    // Finds or creates the node of the key and sets its Data (an existing
    // node's Data is replaced).
    void Insert(const TTreeKey& Key, void* Data);

    TTreeNode* FindNode(const TTreeKey& Key) const;
    // The existing node, or a new red node (Data nullptr) inserted and
    // rebalanced.
    TTreeNode* FindOrInsertNode(const TTreeKey& Key);

    int32_t Count() const { return FCount; }
    int32_t Capacity() const { return FCapacity; }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }
    // The sentinel that stands for every missing child.
    const TTreeNode* NilNode() const { return FNil; }
    const TTreeNode* Root() const { return FRoot; }

private:
    TTreeNode FSentinel;
    TTreeNode* FNil;
    TTreeNode* FRoot;
    std::vector<std::unique_ptr<TTreeNode[]>> FBlocks;
    int32_t FCapacity = 0;
    int32_t FCount = 0;
};
