#include "geometry2d/BinarySweepTree.h"

TSweepTree::TSweepTree()
{
    FSentinelNode.Left = &FSentinelNode;
    FSentinelNode.Right = &FSentinelNode;
    FSentinelNode.Parent = &FSentinelNode;
    FSentinelNode.Color = ncBlack;
    FSentinelNode.Data = nullptr;
    FSentinel = &FSentinelNode;
    FRoot = FSentinel;
}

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
    TSweepTreeNode* parent = FSentinel;
    TSweepTreeNode* x = FRoot;
    int32_t c = 0;
    while (x != FSentinel) {
        c = Compare(Key, x);
        if (c == 0) {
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

TSweepTreeNode* TSweepTree::GetNode(int32_t i) const
{
    if (i < 0 || i >= FHandedOut) {
        return nullptr;
    }
    return &FBlocks[static_cast<size_t>(i / NodesPerBlock)][static_cast<size_t>(i % NodesPerBlock)];
}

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
    z->Parent = Parent;
    z->Left = FSentinel;
    z->Right = FSentinel;
    z->Color = ncRed;
    if (Parent == FSentinel) {
        FRoot = z;
    } else if (LeftOfParent) {
        Parent->Left = z;
    } else {
        Parent->Right = z;
    }
    InsertFixup(z);
    return z;
}

void TSweepTree::RotateLeft(TSweepTreeNode* X)
{
    TSweepTreeNode* y = X->Right;
    X->Right = y->Left;
    if (y->Left != FSentinel) {
        y->Left->Parent = X;
    }
    y->Parent = X->Parent;
    if (X->Parent == FSentinel) {
        FRoot = y;
    } else if (X == X->Parent->Left) {
        X->Parent->Left = y;
    } else {
        X->Parent->Right = y;
    }
    y->Left = X;
    X->Parent = y;
}

void TSweepTree::RotateRight(TSweepTreeNode* X)
{
    TSweepTreeNode* y = X->Left;
    X->Left = y->Right;
    if (y->Right != FSentinel) {
        y->Right->Parent = X;
    }
    y->Parent = X->Parent;
    if (X->Parent == FSentinel) {
        FRoot = y;
    } else if (X == X->Parent->Right) {
        X->Parent->Right = y;
    } else {
        X->Parent->Left = y;
    }
    y->Right = X;
    X->Parent = y;
}

void TSweepTree::InsertFixup(TSweepTreeNode* Z)
{
    while (Z->Parent->Color == ncRed) {
        TSweepTreeNode* g = Z->Parent->Parent;
        if (Z->Parent == g->Left) {
            TSweepTreeNode* y = g->Right;
            if (y->Color == ncRed) {
                Z->Parent->Color = ncBlack;
                y->Color = ncBlack;
                g->Color = ncRed;
                Z = g;
            } else {
                if (Z == Z->Parent->Right) {
                    Z = Z->Parent;
                    RotateLeft(Z);
                }
                Z->Parent->Color = ncBlack;
                Z->Parent->Parent->Color = ncRed;
                RotateRight(Z->Parent->Parent);
            }
        } else {
            TSweepTreeNode* y = g->Left;
            if (y->Color == ncRed) {
                Z->Parent->Color = ncBlack;
                y->Color = ncBlack;
                g->Color = ncRed;
                Z = g;
            } else {
                if (Z == Z->Parent->Left) {
                    Z = Z->Parent;
                    RotateRight(Z);
                }
                Z->Parent->Color = ncBlack;
                Z->Parent->Parent->Color = ncRed;
                RotateLeft(Z->Parent->Parent);
            }
        }
    }
    FRoot->Color = ncBlack;
}

void TSweepTree::DeleteNode(TSweepTreeNode* Node)
{
    if (Node == nullptr || Node == FSentinel) {
        return;
    }
    TSweepTreeNode* y = Node;
    if (Node->Left != FSentinel && Node->Right != FSentinel) {
        y = Node->Right;
        while (y->Left != FSentinel) {
            y = y->Left;
        }
    }
    TSweepTreeNode* x = y->Left != FSentinel ? y->Left : y->Right;
    x->Parent = y->Parent; // also on the sentinel: the fix-up walks up from it
    if (y->Parent == FSentinel) {
        FRoot = x;
    } else if (y == y->Parent->Left) {
        y->Parent->Left = x;
    } else {
        y->Parent->Right = x;
    }
    if (y != Node) {
        Node->Data = y->Data;
    }
    if (y->Color == ncBlack) {
        DeleteFixup(x);
    }
    y->Data = nullptr;
    FFreeNodes.push_back(y);
}

void TSweepTree::DeleteFixup(TSweepTreeNode* X)
{
    while (X != FRoot && X->Color == ncBlack) {
        if (X == X->Parent->Left) {
            TSweepTreeNode* w = X->Parent->Right;
            if (w->Color == ncRed) {
                w->Color = ncBlack;
                X->Parent->Color = ncRed;
                RotateLeft(X->Parent);
                w = X->Parent->Right;
            }
            if (w->Left->Color == ncBlack && w->Right->Color == ncBlack) {
                w->Color = ncRed;
                X = X->Parent;
            } else {
                if (w->Right->Color == ncBlack) {
                    w->Left->Color = ncBlack;
                    w->Color = ncRed;
                    RotateRight(w);
                    w = X->Parent->Right;
                }
                w->Color = X->Parent->Color;
                X->Parent->Color = ncBlack;
                w->Right->Color = ncBlack;
                RotateLeft(X->Parent);
                X = FRoot;
            }
        } else {
            TSweepTreeNode* w = X->Parent->Left;
            if (w->Color == ncRed) {
                w->Color = ncBlack;
                X->Parent->Color = ncRed;
                RotateRight(X->Parent);
                w = X->Parent->Left;
            }
            if (w->Right->Color == ncBlack && w->Left->Color == ncBlack) {
                w->Color = ncRed;
                X = X->Parent;
            } else {
                if (w->Left->Color == ncBlack) {
                    w->Right->Color = ncBlack;
                    w->Color = ncRed;
                    RotateLeft(w);
                    w = X->Parent->Left;
                }
                w->Color = X->Parent->Color;
                X->Parent->Color = ncBlack;
                w->Left->Color = ncBlack;
                RotateRight(X->Parent);
                X = FRoot;
            }
        }
    }
    X->Color = ncBlack;
}
