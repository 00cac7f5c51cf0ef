/*
 * Keeps data pointers in a red-black tree ordered by Compare. Find and Insert descend from FRoot
 * by the sign of Compare until they meet an equal node or the sentinel, which stands for every
 * missing child; TBalance does the linking and rebalancing. Nodes live in blocks that stay in
 * place, and removed ones are reused before new ones are handed out. Stored keys must keep their
 * relative order, or a descent misses them.
 */
#include "geometry2d/BinarySweepTree.h"

#include "foundation/containers/Unit_RBBalance.h"

namespace {
using TBalance = TRBBalance<TSweepTreeNode, ncRed, ncBlack>;
}

TSweepTree::TSweepTree()
{
    FSentinelNode.Left = &FSentinelNode;
    FSentinelNode.Right = &FSentinelNode;
    FSentinelNode.Parent = nullptr;
    FSentinelNode.Color = ncBlack;
    FSentinelNode.Data = nullptr;
    FSentinel = &FSentinelNode;
    FRoot = FSentinel;
}

// A negative result sends Key to the left of Node, a positive one to the right. This answer makes
// all keys equal, so the tree would hold one node at most.
int32_t TSweepTree::Compare(void* /*Key*/, TSweepTreeNode* /*Node*/)
{
    return 0;
}

TSweepTreeNode* TSweepTree::Find(void* Key)
{
    TSweepTreeNode* x = FRoot;
    while (x != FSentinel) {
        const int32_t c = Compare(Key, x);
        if (c == 0) {
            return x;
        }
        x = c < 0 ? x->Left : x->Right;
    }
    return nullptr;
}

TSweepTreeNode* TSweepTree::Insert(void* Key)
{
    TSweepTreeNode* parent = nullptr;
    TSweepTreeNode* x = FRoot;
    int32_t c = 0;
    while (x != FSentinel) {
        c = Compare(Key, x);
        if (c == 0) {
            // An equal key adds nothing: the existing node comes back with its old Data.
            return x;
        }
        parent = x;
        x = c < 0 ? x->Left : x->Right;
    }
    return LinkNewNode(Key, parent, c < 0);
}

void TSweepTree::Remove(void* Key)
{
    TSweepTreeNode* n = Find(Key);
    if (n != nullptr) {
        DeleteNode(n);
    }
}

// Counts in the order nodes were first handed out, not in sorted order; a removed node still has
// its index, with null Data until reuse.
TSweepTreeNode* TSweepTree::GetNode(int32_t i) const
{
    if (i < 0 || i >= FHandedOut) {
        return nullptr;
    }
    return &FBlocks[static_cast<size_t>(i / NodesPerBlock)][static_cast<size_t>(i % NodesPerBlock)];
}

// Walks with its own stack instead of recursion. The next call overwrites the returned list.
const std::vector<void*>& TSweepTree::GetDataInOrder()
{
    FDataInOrder.clear();
    std::vector<TSweepTreeNode*> stack;
    TSweepTreeNode* x = FRoot;
    while (x != FSentinel || !stack.empty()) {
        while (x != FSentinel) {
            stack.push_back(x);
            x = x->Left;
        }
        x = stack.back();
        stack.pop_back();
        FDataInOrder.push_back(x->Data);
        x = x->Right;
    }
    return FDataInOrder;
}

TSweepTreeNode* TSweepTree::TakeNode()
{
    if (!FFreeNodes.empty()) {
        TSweepTreeNode* n = FFreeNodes.back();
        FFreeNodes.pop_back();
        return n;
    }
    if (FHandedOut == FAllocated) {
        FBlocks.push_back(std::make_unique<TSweepTreeNode[]>(NodesPerBlock));
        FAllocated += NodesPerBlock;
    }
    TSweepTreeNode* n = &FBlocks.back()[static_cast<size_t>(FHandedOut % NodesPerBlock)];
    ++FHandedOut;
    return n;
}

TSweepTreeNode* TSweepTree::LinkNewNode(void* Key, TSweepTreeNode* Parent, bool LeftOfParent)
{
    TSweepTreeNode* z = TakeNode();
    z->Data = Key;
    TBalance::Link(FRoot, FSentinel, z, Parent, LeftOfParent);
    return z;
}

void TSweepTree::DeleteNode(TSweepTreeNode* Node)
{
    if (Node == nullptr || Node == FSentinel) {
        return;
    }
    // With two children the successor (a node with no left child) is the one
    // unlinked; its data moves into Node.
    TSweepTreeNode* y = Node;
    if (Node->Left != FSentinel && Node->Right != FSentinel) {
        y = TBalance::Leftmost(Node->Right, FSentinel);
    }
    TSweepTreeNode* x = y->Left != FSentinel ? y->Left : y->Right;
    x->Parent = y->Parent; // also on the sentinel: the fix-up walks up from it
    TBalance::ReplaceChild(FRoot, y, x);
    if (y != Node) {
        // The successor's data now lives in Node, so a pointer kept to the successor's node no
        // longer leads to it.
        Node->Data = y->Data;
    }
    // Unlinking a black node leaves its paths one black node short; a red one changes no black
    // count.
    if (y->Color == ncBlack) {
        TBalance::DeleteFixup(FRoot, FSentinel, x);
    }
    y->Data = nullptr;
    FFreeNodes.push_back(y);
}
