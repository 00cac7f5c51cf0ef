#pragma once
// An ordered set of object references, by default in address order (as
// unsigned addresses), or in an order of the caller's own under which two
// objects it calls equal are one entry. The set never frees the objects.

#include <cstdint>
#include <utility>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"

class TObjectSetRBTNodeHeap final : public TElementHeap<TRBTreeNode<void*>> {
public:
    TObjectSetRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

struct TObjectSetOrder {
    static int32_t Compare(void* const& fstElement, void* const& secElement)
    {
        const auto a = reinterpret_cast<uintptr_t>(fstElement);
        const auto b = reinterpret_cast<uintptr_t>(secElement);
        return static_cast<int32_t>(a > b) - static_cast<int32_t>(a < b);
    }
};

// Compiled once, in the unit's source.
extern template class TRBTree<void*, TObjectSetRBTNodeHeap, TObjectSetOrder>;

class TObjectSet : public TRBTree<void*, TObjectSetRBTNodeHeap, TObjectSetOrder> {
public:
    explicit TObjectSet(TObjectSetRBTNodeHeap* NodeHeap = nullptr) : TRBTree(TDefaultOrderTag{}, NodeHeap) {}
    // Ordered by Compare instead of the address.
    TObjectSet(TRBTCompareFunction Compare, TObjectSetRBTNodeHeap* NodeHeap = nullptr)
        : TRBTree(std::move(Compare), NodeHeap)
    {
    }
    TObjectSet(const TObjectSet& Source, TObjectSetRBTNodeHeap* NodeHeap) : TRBTree(Source, NodeHeap) {}

    static int32_t CompareElements(void* const& fstElement, void* const& secElement)
    {
        return TObjectSetOrder::Compare(fstElement, secElement);
    }

    // Searched with the compare the set was created with.
    bool Contains(void* Obj) { return Find(Obj) != nullptr; }
};
