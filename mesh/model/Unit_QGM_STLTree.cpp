/*
 * Searches go down from the root by exact key comparison, and a key that isn't found gets a new
 * node at the spot where the search ended. TRBBalance then links and rebalances it. One sentinel
 * stands for the missing children, so walks end on FNil, while FindNode reports a miss as nullptr.
 * In an empty tree the root is the sentinel itself.
 */
#include "mesh/model/Unit_QGM_STLTree.h"

#include "foundation/containers/Unit_RBBalance.h"

namespace {
using TBalance = TRBBalance<TTreeNode, ncRed, ncBlack>;
}

TSTLBinaryTree::TSTLBinaryTree()
{
    FSentinel.Parent = nullptr;
    FSentinel.Left = &FSentinel;
    FSentinel.Right = &FSentinel;
    FSentinel.Color = ncBlack;
    FSentinel.Key = {0.0f, 0.0f, 0.0f};
    FSentinel.Data = nullptr;
    FNil = &FSentinel;
    FRoot = FNil;
}

TTreeNode* TSTLBinaryTree::FindNode(const TTreeKey& Key) const
{
    TTreeNode* n = FRoot;
    while (n != FNil) {
        if (KeyEqual(Key, n->Key))
            return n;
        n = KeyLess(Key, n->Key) ? n->Left : n->Right;
    }
    return nullptr;
}

void* TSTLBinaryTree::Find(const TTreeKey& Key) const
{
    const TTreeNode* n = FindNode(Key);
    return n != nullptr ? n->Data : nullptr;
}

void TSTLBinaryTree::Insert(const TTreeKey& Key, void* Data) { FindOrInsertNode(Key)->Data = Data; }

TTreeNode* TSTLBinaryTree::FindOrInsertNode(const TTreeKey& Key)
{
    TTreeNode* parent = nullptr;
    TTreeNode* n = FRoot;
    bool left = false;
    while (n != FNil) {
        if (KeyEqual(Key, n->Key))
            return n;
        parent = n;
        left = KeyLess(Key, n->Key);
        n = left ? n->Left : n->Right;
    }
    if (FCount == FCapacity) {
        FBlocks.push_back(std::make_unique<TTreeNode[]>(NodesPerBlock));
        FCapacity += NodesPerBlock;
    }
    // When 16384 nodes exist, a second block has just been added and 16384 % 16384 = 0 picks its
    // first slot.
    TTreeNode* z = &FBlocks.back()[FCount % NodesPerBlock];
    ++FCount;
    z->Key = Key;
    z->Data = nullptr;
    // parent is still nullptr here when the tree was empty.
    TBalance::Link(FRoot, FNil, z, parent, left);
    return z;
}
