/*
 * Keeps a red-black tree ordered by cost and tie key beside an index from id to node, so the
 * cheapest entry is the leftmost node and an entry is removed by id without a search. Insert asks
 * for the cost once and stores it in the node; later comparisons use the stored value. Tree and
 * index must change together, also when DeleteNode moves an entry to another node. Freed nodes
 * wait on a stack that NewNode draws from before it takes fresh slots.
 */
#include "foundation/containers/Unit_PriorityQueue.h"

#include <cmath>
#include <type_traits>

#include "foundation/containers/Unit_RBBalance.h"

namespace {
template <typename TCost>
using TBalance = TRBBalance<TPriorityQueueTreeNodeOf<TCost>, TPriorityQueueNodeColor::ncRed,
                            TPriorityQueueNodeColor::ncBlack>;
}

template <typename TCost>
TPriorityQueueOf<TCost>::TPriorityQueueOf(TCostFunction ACostFunction, TPriorityQueueTieOrder ATieOrder)
    : FCostFunction(std::move(ACostFunction)), FTieOrder(ATieOrder), FFreeNodes(NodesPerBlock), FIdIndex(NodesPerBlock)
{
    // A black sentinel lets the fix-ups read the colour of a missing child without a null test.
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
int32_t TPriorityQueueOf<TCost>::Compare(TCost CostA, const void* DataA, int32_t IdA, const TNode* B) const
{
    if (CostA < B->Cost)
        return -1;
    if (CostA > B->Cost)
        return 1;
    if constexpr (std::is_floating_point_v<TCost>) {
        // Both comparisons above are false for NaN, so only NaN enters here. Two NaNs fall through
        // to the tie key, which keeps the order total.
        if (!(CostA == B->Cost)) {
            // At least one is not a number: those sort after every number.
            const bool a = std::isnan(CostA);
            const bool b = std::isnan(B->Cost);
            if (a != b)
                return a ? 1 : -1;
        }
    }
    if (FTieOrder == TPriorityQueueTieOrder::ptoId)
        return IdA < B->Id ? -1 : (IdA > B->Id ? 1 : 0);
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
        // Reserving first means push_back cannot throw and leak the new block.
        FBlocks.reserve(FBlocks.size() + 1);
        FBlocks.push_back(new TNode[NodesPerBlock]); // not cleared: every field is set on use
        FCapacity += NodesPerBlock;
    }
    // FUsed counts the slots ever handed out: 1030 gives block 1, slot 6.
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
        c = Compare(cost, Data, Id, x);
        if (c == 0)
            return; // the record is queued with this cost already
        x = c < 0 ? x->Left : x->Right;
    }
    // The index grows before a node is taken, so a failure here leaves the tree unchanged.
    if (Id >= FIdIndex.Count())
        FIdIndex.SetCount(Id + 1);
    TNode* z = NewNode();
    z->Data = Data;
    z->Id = Id;
    z->Cost = cost;
    // c still holds the comparison with parent, the last node visited, and so picks the side; in
    // an empty queue parent is null and z becomes the root.
    TBalance<TCost>::Link(FRoot, FNil, z, parent, c < 0);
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
    return TBalance<TCost>::Leftmost(FRoot, FNil)->Data;
}

template <typename TCost>
std::vector<void*>& TPriorityQueueOf<TCost>::GetSortedList()
{
    FSortedList.clear();
    FSortedList.reserve(static_cast<size_t>(FEntryCount));
    // In-order walk without recursion: the stack holds nodes whose left subtree is still being
    // visited.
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

// Unlinks the node that holds Z's entry. When Z has two children its
// successor's entry moves into Z and the successor's node is the one freed;
// the id index follows the moved entry.
template <typename TCost>
void TPriorityQueueOf<TCost>::DeleteNode(TNode* Z)
{
    // y has at most one real child, so x can take its place directly.
    TNode* y = (Z->Left == FNil || Z->Right == FNil) ? Z : TBalance<TCost>::Leftmost(Z->Right, FNil);
    TNode* x = y->Left != FNil ? y->Left : y->Right;
    // x may be the sentinel; its Parent is set even then because DeleteFixup climbs from there.
    x->Parent = y->Parent;
    TBalance<TCost>::ReplaceChild(FRoot, y, x);
    if (y != Z) {
        Z->Data = y->Data;
        Z->Id = y->Id;
        Z->Cost = y->Cost;
        if (Z->Id >= 0 && Z->Id < FIdIndex.Count())
            FIdIndex.Put(Z->Id, Z);
    }
    // Unlinking a red node leaves the number of black nodes on each path unchanged.
    if (y->Color == TPriorityQueueNodeColor::ncBlack)
        TBalance<TCost>::DeleteFixup(FRoot, FNil, x);
    // Keep the sentinel's parent link from pointing at a freed node.
    FSentinel.Parent = nullptr;
    y->Data = nullptr;
    y->Id = -1;
    y->Cost = 0;
    FFreeNodes.Push(y);
}

template class TPriorityQueueOf<float>;
template class TPriorityQueueOf<int64_t>;
