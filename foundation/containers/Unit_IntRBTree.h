#pragma once
// An ordered set of signed 32-bit integers without a membership query: users
// insert with Add and read the distinct values back ascending with First and
// Next.

#include <cstdint>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"

class TIntRBTNodeHeap final : public TElementHeap<TRBTreeNode<int32_t>> {
public:
    TIntRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

struct TIntRBTreeOrder {
    static int32_t Compare(const int32_t& fstElement, const int32_t& secElement)
    {
        return static_cast<int32_t>(fstElement > secElement) - static_cast<int32_t>(fstElement < secElement);
    }
};

// Compiled once, in the unit's source.
extern template class TRBTree<int32_t, TIntRBTNodeHeap, TIntRBTreeOrder>;

class TIntRBTree : public TRBTree<int32_t, TIntRBTNodeHeap, TIntRBTreeOrder> {
public:
    explicit TIntRBTree(TIntRBTNodeHeap* NodeHeap = nullptr) : TRBTree(TDefaultOrderTag{}, NodeHeap) {}
    TIntRBTree(const TIntRBTree& Source, TIntRBTNodeHeap* NodeHeap) : TRBTree(Source, NodeHeap) {}

    static int32_t CompareElements(const int32_t& fstElement, const int32_t& secElement)
    {
        return TIntRBTreeOrder::Compare(fstElement, secElement);
    }
};
