#pragma once
// Ordered map from a 32-bit key to a string, of which it holds its own copy
// until the node is deleted, the map cleared or freed.

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_IntKeyMapRBTree.h"
#include "foundation/containers/Unit_RBTree.h"

struct TIntStringMap {
    int32_t Key;
    std::string Value;
};
using PIntStringMap = TIntStringMap*;

class TIntStringMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TIntStringMap>> {
public:
    TIntStringMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<TIntStringMap, TIntStringMapRBTNodeHeap, TIntKeyOrder<TIntStringMap>>;
extern template class TIntValueMapRBTree<TIntStringMap, std::string, TIntStringMapRBTNodeHeap>;

// SetValue, TryGetValue and Remove by key; the rest is the tree's.
class TIntStringMapRBTree : public TIntValueMapRBTree<TIntStringMap, std::string, TIntStringMapRBTNodeHeap> {
    using TMap = TIntValueMapRBTree<TIntStringMap, std::string, TIntStringMapRBTNodeHeap>;

public:
    // NodeHeap: an optional pool shared with other maps of this class; nil makes an own one.
    explicit TIntStringMapRBTree(TIntStringMapRBTNodeHeap* NodeHeap = nullptr) : TMap(NodeHeap) {}
    TIntStringMapRBTree(const TIntStringMapRBTree& Source, TIntStringMapRBTNodeHeap* NodeHeap) : TMap(Source, NodeHeap) {}
};
