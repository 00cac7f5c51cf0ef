#pragma once
// An ordered set of signed 32-bit integers, walked ascending with First and
// Next. No set algebra; a copy is the copying constructor.

#include <cstdint>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"

class TIntSetRBTNodeHeap final : public TElementHeap<TRBTreeNode<int32_t>> {
public:
    TIntSetRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

struct TIntSetOrder {
    static int32_t Compare(const int32_t& fstElement, const int32_t& secElement)
    {
        return static_cast<int32_t>(fstElement > secElement) - static_cast<int32_t>(fstElement < secElement);
    }
};

// Compiled once, in the unit's source.
extern template class TRBTree<int32_t, TIntSetRBTNodeHeap, TIntSetOrder>;

class TIntSet : public TRBTree<int32_t, TIntSetRBTNodeHeap, TIntSetOrder> {
public:
    // NodeHeap: an optional pool shared with other sets; nil makes an own one.
    explicit TIntSet(TIntSetRBTNodeHeap* NodeHeap = nullptr) : TRBTree(TDefaultOrderTag{}, NodeHeap) {}
    // A copy of Source with its shape and order.
    TIntSet(const TIntSet& Source, TIntSetRBTNodeHeap* NodeHeap) : TRBTree(Source, NodeHeap) {}

    static int32_t CompareElements(const int32_t& fstElement, const int32_t& secElement)
    {
        return TIntSetOrder::Compare(fstElement, secElement);
    }

    bool Contains(int32_t Value) { return Find(Value) != nullptr; }
};
