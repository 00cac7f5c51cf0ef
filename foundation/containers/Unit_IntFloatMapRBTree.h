#pragma once
// Ordered map from a 32-bit key to a single-precision value; a double
// passed in is kept at single precision.

#include <cstdint>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_IntKeyMapRBTree.h"
#include "foundation/containers/Unit_RBTree.h"

struct TIntFloatMap {
    int32_t Key;
    float Value;
};
using PIntFloatMap = TIntFloatMap*;

class TIntFloatMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TIntFloatMap>> {
public:
    TIntFloatMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<TIntFloatMap, TIntFloatMapRBTNodeHeap, TIntKeyOrder<TIntFloatMap>>;
extern template class TIntValueMapRBTree<TIntFloatMap, float, TIntFloatMapRBTNodeHeap>;

// SetValue, TryGetValue and Remove by key; the rest is the tree's.
class TIntFloatMapRBTree : public TIntValueMapRBTree<TIntFloatMap, float, TIntFloatMapRBTNodeHeap> {
    using TMap = TIntValueMapRBTree<TIntFloatMap, float, TIntFloatMapRBTNodeHeap>;

public:
    // NodeHeap: an optional pool shared with other maps of this class; nil makes an own one.
    explicit TIntFloatMapRBTree(TIntFloatMapRBTNodeHeap* NodeHeap = nullptr) : TMap(NodeHeap) {}
    TIntFloatMapRBTree(const TIntFloatMapRBTree& Source, TIntFloatMapRBTNodeHeap* NodeHeap) : TMap(Source, NodeHeap) {}
};
