#include "foundation/containers/Unit_BinaryTree.h"

#include <utility>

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
        FBlocks.reserve(FBlocks.size() + 1);
        FBlocks.push_back(new TNode[NodesPerBlock]); // not cleared: every field is set on use
        FCapacity += NodesPerBlock;
    }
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
    z->Left = FNil;
    z->Right = FNil;
    z->Parent = parent;
    z->Color = TNodeColor::ncRed;
    if (!parent)
        FRoot = z;
    else if (c < 0)
        parent->Left = z;
    else
        parent->Right = z;
    InsertFixup(z);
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

void TGenericBinaryTree::RotateLeft(TNode* X)
{
    TNode* y = X->Right;
    X->Right = y->Left;
    if (y->Left != FNil)
        y->Left->Parent = X;
    y->Parent = X->Parent;
    if (!X->Parent)
        FRoot = y;
    else if (X == X->Parent->Left)
        X->Parent->Left = y;
    else
        X->Parent->Right = y;
    y->Left = X;
    X->Parent = y;
}

void TGenericBinaryTree::RotateRight(TNode* X)
{
    TNode* y = X->Left;
    X->Left = y->Right;
    if (y->Right != FNil)
        y->Right->Parent = X;
    y->Parent = X->Parent;
    if (!X->Parent)
        FRoot = y;
    else if (X == X->Parent->Right)
        X->Parent->Right = y;
    else
        X->Parent->Left = y;
    y->Right = X;
    X->Parent = y;
}

void TGenericBinaryTree::InsertFixup(TNode* X)
{
    constexpr auto red = TNodeColor::ncRed;
    constexpr auto black = TNodeColor::ncBlack;
    while (X != FRoot && X->Parent->Color == red) {
        TNode* p = X->Parent;
        TNode* g = p->Parent;
        if (p == g->Left) {
            TNode* u = g->Right;
            if (u->Color == red) {
                p->Color = black;
                u->Color = black;
                g->Color = red;
                X = g;
            } else {
                if (X == p->Right) {
                    X = p;
                    RotateLeft(X);
                }
                X->Parent->Color = black;
                X->Parent->Parent->Color = red;
                RotateRight(X->Parent->Parent);
            }
        } else {
            TNode* u = g->Left;
            if (u->Color == red) {
                p->Color = black;
                u->Color = black;
                g->Color = red;
                X = g;
            } else {
                if (X == p->Left) {
                    X = p;
                    RotateRight(X);
                }
                X->Parent->Color = black;
                X->Parent->Parent->Color = red;
                RotateLeft(X->Parent->Parent);
            }
        }
    }
    FRoot->Color = black;
}
