#include "mesh/model/Unit_QGM_STLTree.h"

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
    TTreeNode* parent = FNil;
    TTreeNode* n = FRoot;
    while (n != FNil) {
        if (KeyEqual(Key, n->Key))
            return n;
        parent = n;
        n = KeyLess(Key, n->Key) ? n->Left : n->Right;
    }
    if (FCount == FCapacity) {
        FBlocks.push_back(std::make_unique<TTreeNode[]>(NodesPerBlock));
        FCapacity += NodesPerBlock;
    }
    TTreeNode* z = &FBlocks.back()[FCount % NodesPerBlock];
    ++FCount;
    z->Parent = parent == FNil ? nullptr : parent;
    z->Left = FNil;
    z->Right = FNil;
    z->Color = ncRed;
    z->Key = Key;
    z->Data = nullptr;
    if (parent == FNil)
        FRoot = z;
    else if (KeyLess(Key, parent->Key))
        parent->Left = z;
    else
        parent->Right = z;
    InsertFixup(z);
    return z;
}

// The root's Parent is nullptr rather than the sentinel, so the sentinel is
// never written through a parent link.
void TSTLBinaryTree::RotateLeft(TTreeNode* X)
{
    TTreeNode* y = X->Right;
    X->Right = y->Left;
    if (y->Left != FNil)
        y->Left->Parent = X;
    y->Parent = X->Parent;
    if (X->Parent == nullptr)
        FRoot = y;
    else if (X == X->Parent->Left)
        X->Parent->Left = y;
    else
        X->Parent->Right = y;
    y->Left = X;
    X->Parent = y;
}

void TSTLBinaryTree::RotateRight(TTreeNode* X)
{
    TTreeNode* y = X->Left;
    X->Left = y->Right;
    if (y->Right != FNil)
        y->Right->Parent = X;
    y->Parent = X->Parent;
    if (X->Parent == nullptr)
        FRoot = y;
    else if (X == X->Parent->Right)
        X->Parent->Right = y;
    else
        X->Parent->Left = y;
    y->Right = X;
    X->Parent = y;
}

void TSTLBinaryTree::InsertFixup(TTreeNode* Z)
{
    while (Z->Parent != nullptr && Z->Parent->Color == ncRed) {
        TTreeNode* p = Z->Parent;
        TTreeNode* g = p->Parent; // a red node is never the root, so g exists
        if (p == g->Left) {
            TTreeNode* u = g->Right;
            if (u != FNil && u->Color == ncRed) {
                p->Color = ncBlack;
                u->Color = ncBlack;
                g->Color = ncRed;
                Z = g;
            } else {
                if (Z == p->Right) {
                    Z = p;
                    RotateLeft(Z);
                    p = Z->Parent;
                }
                p->Color = ncBlack;
                g->Color = ncRed;
                RotateRight(g);
            }
        } else {
            TTreeNode* u = g->Left;
            if (u != FNil && u->Color == ncRed) {
                p->Color = ncBlack;
                u->Color = ncBlack;
                g->Color = ncRed;
                Z = g;
            } else {
                if (Z == p->Left) {
                    Z = p;
                    RotateRight(Z);
                    p = Z->Parent;
                }
                p->Color = ncBlack;
                g->Color = ncRed;
                RotateLeft(g);
            }
        }
    }
    FRoot->Color = ncBlack;
}
