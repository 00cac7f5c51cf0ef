#include "foundation/containers/Unit_PriorityQueue.h"

#include <cmath>
#include <type_traits>

template <typename TCost>
TPriorityQueueOf<TCost>::TPriorityQueueOf(TCostFunction ACostFunction)
    : FCostFunction(std::move(ACostFunction)), FFreeNodes(NodesPerBlock), FIdIndex(NodesPerBlock)
{
    FSentinel.Left = &FSentinel;
    FSentinel.Right = &FSentinel;
    FSentinel.Parent = nullptr;
    FSentinel.Color = TPriorityQueueNodeColor::ncBlack;
    FSentinel.Data = nullptr;
    FSentinel.Id = -1;
    FSentinel.Cost = 0;
    FNil = &FSentinel;
    FRoot = FNil;
}

template <typename TCost>
TPriorityQueueOf<TCost>::~TPriorityQueueOf()
{
    for (TNode* b : FBlocks)
        delete[] b;
}

template <typename TCost>
int32_t TPriorityQueueOf<TCost>::Compare(TCost CostA, const void* DataA, const TNode* B)
{
    if (CostA < B->Cost)
        return -1;
    if (CostA > B->Cost)
        return 1;
    if constexpr (std::is_floating_point_v<TCost>) {
        if (!(CostA == B->Cost)) {
            // At least one is not a number: those sort after every number.
            const bool a = std::isnan(CostA);
            const bool b = std::isnan(B->Cost);
            if (a != b)
                return a ? 1 : -1;
        }
    }
    const auto pa = reinterpret_cast<uintptr_t>(DataA);
    const auto pb = reinterpret_cast<uintptr_t>(B->Data);
    return pa < pb ? -1 : (pa > pb ? 1 : 0);
}

template <typename TCost>
typename TPriorityQueueOf<TCost>::TNode* TPriorityQueueOf<TCost>::NewNode()
{
    if (!FFreeNodes.IsEmpty())
        return static_cast<TNode*>(FFreeNodes.Pop());
    if (FUsed >= FCapacity) {
        FBlocks.reserve(FBlocks.size() + 1);
        FBlocks.push_back(new TNode[NodesPerBlock]); // not cleared: every field is set on use
        FCapacity += NodesPerBlock;
    }
    TNode* n = &FBlocks[static_cast<size_t>(FUsed / NodesPerBlock)][FUsed % NodesPerBlock];
    ++FUsed;
    return n;
}

template <typename TCost>
void TPriorityQueueOf<TCost>::Insert(void* Data, int32_t Id)
{
    if (Id < 0)
        throw EListError("invalid array index");
    const TCost cost = FCostFunction(Data);
    TNode* parent = nullptr;
    TNode* x = FRoot;
    int32_t c = 0;
    while (x != FNil) {
        parent = x;
        c = Compare(cost, Data, x);
        if (c == 0)
            return; // the record is queued with this cost already
        x = c < 0 ? x->Left : x->Right;
    }
    if (Id >= FIdIndex.Count())
        FIdIndex.SetCount(Id + 1);
    TNode* z = NewNode();
    z->Data = Data;
    z->Id = Id;
    z->Cost = cost;
    z->Parent = parent;
    z->Left = FNil;
    z->Right = FNil;
    z->Color = TPriorityQueueNodeColor::ncRed;
    if (!parent)
        FRoot = z;
    else if (c < 0)
        parent->Left = z;
    else
        parent->Right = z;
    InsertFixup(z);
    ++FEntryCount;
    FIdIndex.Put(Id, z);
}

template <typename TCost>
void TPriorityQueueOf<TCost>::Remove(int32_t Id, bool MustExist)
{
    TNode* z = NodeOfId(Id);
    if (!z) {
        if (MustExist)
            throw EListError("node not found");
        return;
    }
    FIdIndex.Put(Id, nullptr);
    DeleteNode(z);
    --FEntryCount;
}

template <typename TCost>
void* TPriorityQueueOf<TCost>::GetTop() const
{
    if (FRoot == FNil)
        return nullptr;
    const TNode* n = FRoot;
    while (n->Left != FNil)
        n = n->Left;
    return n->Data;
}

template <typename TCost>
std::vector<void*>& TPriorityQueueOf<TCost>::GetSortedList()
{
    FSortedList.clear();
    FSortedList.reserve(static_cast<size_t>(FEntryCount));
    std::vector<TNode*> stack;
    TNode* n = FRoot;
    while (n != FNil || !stack.empty()) {
        while (n != FNil) {
            stack.push_back(n);
            n = n->Left;
        }
        n = stack.back();
        stack.pop_back();
        FSortedList.push_back(n->Data);
        n = n->Right;
    }
    return FSortedList;
}

template <typename TCost>
void TPriorityQueueOf<TCost>::RotateLeft(TNode* X)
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

template <typename TCost>
void TPriorityQueueOf<TCost>::RotateRight(TNode* X)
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

template <typename TCost>
void TPriorityQueueOf<TCost>::InsertFixup(TNode* X)
{
    constexpr auto red = TPriorityQueueNodeColor::ncRed;
    constexpr auto black = TPriorityQueueNodeColor::ncBlack;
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

template <typename TCost>
void TPriorityQueueOf<TCost>::DeleteFixup(TNode* X)
{
    constexpr auto red = TPriorityQueueNodeColor::ncRed;
    constexpr auto black = TPriorityQueueNodeColor::ncBlack;
    while (X != FRoot && X->Color == black) {
        if (X == X->Parent->Left) {
            TNode* w = X->Parent->Right;
            if (w->Color == red) {
                w->Color = black;
                X->Parent->Color = red;
                RotateLeft(X->Parent);
                w = X->Parent->Right;
            }
            if (w->Left->Color == black && w->Right->Color == black) {
                w->Color = red;
                X = X->Parent;
            } else {
                if (w->Right->Color == black) {
                    w->Left->Color = black;
                    w->Color = red;
                    RotateRight(w);
                    w = X->Parent->Right;
                }
                w->Color = X->Parent->Color;
                X->Parent->Color = black;
                w->Right->Color = black;
                RotateLeft(X->Parent);
                X = FRoot;
            }
        } else {
            TNode* w = X->Parent->Left;
            if (w->Color == red) {
                w->Color = black;
                X->Parent->Color = red;
                RotateRight(X->Parent);
                w = X->Parent->Left;
            }
            if (w->Right->Color == black && w->Left->Color == black) {
                w->Color = red;
                X = X->Parent;
            } else {
                if (w->Left->Color == black) {
                    w->Right->Color = black;
                    w->Color = red;
                    RotateLeft(w);
                    w = X->Parent->Left;
                }
                w->Color = X->Parent->Color;
                X->Parent->Color = black;
                w->Left->Color = black;
                RotateRight(X->Parent);
                X = FRoot;
            }
        }
    }
    X->Color = black;
}

// Unlinks the node that holds Z's entry. When Z has two children its
// successor's entry moves into Z and the successor's node is the one freed;
// the id index follows the moved entry.
template <typename TCost>
void TPriorityQueueOf<TCost>::DeleteNode(TNode* Z)
{
    TNode* y = (Z->Left == FNil || Z->Right == FNil) ? Z : Z->Right;
    if (y != Z)
        while (y->Left != FNil)
            y = y->Left;
    TNode* x = y->Left != FNil ? y->Left : y->Right;
    x->Parent = y->Parent;
    if (!y->Parent)
        FRoot = x;
    else if (y == y->Parent->Left)
        y->Parent->Left = x;
    else
        y->Parent->Right = x;
    if (y != Z) {
        Z->Data = y->Data;
        Z->Id = y->Id;
        Z->Cost = y->Cost;
        if (Z->Id >= 0 && Z->Id < FIdIndex.Count())
            FIdIndex.Put(Z->Id, Z);
    }
    if (y->Color == TPriorityQueueNodeColor::ncBlack)
        DeleteFixup(x);
    // Keep the sentinel's parent link from pointing at a freed node.
    FSentinel.Parent = nullptr;
    y->Data = nullptr;
    y->Id = -1;
    y->Cost = 0;
    FFreeNodes.Push(y);
}

template class TPriorityQueueOf<float>;
template class TPriorityQueueOf<int64_t>;
