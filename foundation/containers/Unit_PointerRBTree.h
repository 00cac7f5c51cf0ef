#pragma once
// A tree of untyped pointers with no order of its own: its owner always
// supplies the compare, which receives the two pointers and orders whatever
// they point to. Only the constructor that takes the compare is offered, so
// the operations that use the default compare always have one.

#include <cstdint>
#include <utility>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"

class TPointerRBTNodeHeap final : public TElementHeap<TRBTreeNode<void*>> {
public:
    TPointerRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<void*, TPointerRBTNodeHeap>;

class TPointerRBTree : public TRBTree<void*, TPointerRBTNodeHeap> {
public:
    TPointerRBTree(TRBTCompareFunction Compare, TPointerRBTNodeHeap* NodeHeap = nullptr)
        : TRBTree(std::move(Compare), NodeHeap)
    {
    }
    TPointerRBTree(const TPointerRBTree& Source, TPointerRBTNodeHeap* NodeHeap) : TRBTree(Source, NodeHeap) {}
};
