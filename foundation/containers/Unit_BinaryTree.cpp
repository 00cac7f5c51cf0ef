/*
 * Looks up and adds map entries by descending from FRoot with the caller's compare until a match
 * or FNil, the address of the sentinel member. SetValue goes through FindOrAddNode, which takes a
 * node from NewNode and has TRBBalance link it into the tree. GetValue uses FindNode and so adds
 * nothing.
 */
#include "foundation/containers/Unit_BinaryTree.h"

#include <utility>

#include "foundation/containers/Unit_RBBalance.h"

namespace {
using TBalance = TRBBalance<TGenericBinaryTree::TNode, TGenericBinaryTree::TNodeColor::ncRed,
                            TGenericBinaryTree::TNodeColor::ncBlack>;
}

TGenericBinaryTree::TGenericBinaryTree(TGenericTreeKeyCompareFunc ACompare) : FCompare(std::move(ACompare))
{
    FSentinel.Left = &FSentinel;
    FSentinel.Right = &FSentinel;
    FSentinel.Parent = nullptr;
    FSentinel.Color = TNodeColor::ncBlack;
    FSentinel.Key = nullptr;
    FSentinel.Value = nullptr;
    FNil = &FSentinel;
    FRoot = FNil;
}

TGenericBinaryTree::~TGenericBinaryTree()
{
    for (TNode* b : FBlocks)
        delete[] b;
}

TGenericBinaryTree::TNode* TGenericBinaryTree::NewNode()
{
    if (FUsed >= FCapacity) {
        // Room is reserved first so that push_back cannot throw and leak the block just allocated.
        FBlocks.reserve(FBlocks.size() + 1);
        FBlocks.push_back(new TNode[NodesPerBlock]); // not cleared: every field is set on use
        FCapacity += NodesPerBlock;
    }
    // Nodes are numbered across blocks: number 16384 is slot 0 of block 1.
    TNode* n = &FBlocks[static_cast<size_t>(FUsed / NodesPerBlock)][FUsed % NodesPerBlock];
    ++FUsed;
    return n;
}

TGenericBinaryTree::TNode* TGenericBinaryTree::FindNode(void* Key) const
{
    TNode* n = FRoot;
    while (n != FNil) {
        const int32_t c = FCompare(Key, n->Key);
        if (c == 0)
            return n;
        n = c < 0 ? n->Left : n->Right;
    }
    return nullptr;
}

TGenericBinaryTree::TNode* TGenericBinaryTree::FindOrAddNode(void* Key)
{
    // One descent both finds the key and leaves the parent of a new node.
    TNode* parent = nullptr;
    TNode* n = FRoot;
    int32_t c = 0;
    while (n != FNil) {
        c = FCompare(Key, n->Key);
        if (c == 0)
            return n;
        parent = n;
        n = c < 0 ? n->Left : n->Right;
    }
    TNode* z = NewNode();
    z->Key = Key;
    z->Value = nullptr;
    // c is left from the comparison with parent, so it gives the side; in an empty tree it stays
    // 0.
    TBalance::Link(FRoot, FNil, z, parent, c < 0);
    return z;
}

void* TGenericBinaryTree::GetValue(void* Key) const
{
    const TNode* n = FindNode(Key);
    return n ? n->Value : nullptr;
}

void TGenericBinaryTree::SetValue(void* Key, void* Value)
{
    FindOrAddNode(Key)->Value = Value;
}
