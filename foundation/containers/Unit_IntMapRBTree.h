#pragma once
// Ordered map from a 32-bit key to a 32-bit value.

#include <cstdint>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_IntKeyMapRBTree.h"
#include "foundation/containers/Unit_RBTree.h"

struct TIntMap {
    int32_t Key;
    int32_t Value;
};
using PIntMap = TIntMap*;

class TIntMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TIntMap>> {
public:
    TIntMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<TIntMap, TIntMapRBTNodeHeap, TIntKeyOrder<TIntMap>>;
extern template class TIntValueMapRBTree<TIntMap, int32_t, TIntMapRBTNodeHeap>;

// SetValue, TryGetValue and Remove by key; the rest is the tree's.
class TIntMapRBTree : public TIntValueMapRBTree<TIntMap, int32_t, TIntMapRBTNodeHeap> {
    using TMap = TIntValueMapRBTree<TIntMap, int32_t, TIntMapRBTNodeHeap>;

public:
    // NodeHeap: an optional pool shared with other maps of this class; nil makes an own one.
    explicit TIntMapRBTree(TIntMapRBTNodeHeap* NodeHeap = nullptr) : TMap(NodeHeap) {}
    TIntMapRBTree(const TIntMapRBTree& Source, TIntMapRBTNodeHeap* NodeHeap) : TMap(Source, NodeHeap) {}
};
