#pragma once
// Ordered map from a 32-bit key to an untyped pointer, which it does not own.

#include <cstdint>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_IntKeyMapRBTree.h"
#include "foundation/containers/Unit_RBTree.h"

struct TIntPtrMap {
    int32_t Key;
    void* Value; // not owned
};
using PIntPtrMap = TIntPtrMap*;

class TIntPtrMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TIntPtrMap>> {
public:
    TIntPtrMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<TIntPtrMap, TIntPtrMapRBTNodeHeap, TIntKeyOrder<TIntPtrMap>>;
extern template class TIntValueMapRBTree<TIntPtrMap, void*, TIntPtrMapRBTNodeHeap>;

// SetValue, TryGetValue and Remove by key; the rest is the tree's.
class TIntPtrMapRBTree : public TIntValueMapRBTree<TIntPtrMap, void*, TIntPtrMapRBTNodeHeap> {
    using TMap = TIntValueMapRBTree<TIntPtrMap, void*, TIntPtrMapRBTNodeHeap>;

public:
    // NodeHeap: an optional pool shared with other maps of this class; nil makes an own one.
    explicit TIntPtrMapRBTree(TIntPtrMapRBTNodeHeap* NodeHeap = nullptr) : TMap(NodeHeap) {}
    TIntPtrMapRBTree(const TIntPtrMapRBTree& Source, TIntPtrMapRBTNodeHeap* NodeHeap) : TMap(Source, NodeHeap) {}
};
