#pragma once
// Ordered map from a string key to a string value: personal settings,
// translated component texts, option lists, output file names.

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"
#include "foundation/containers/Unit_StringKeyMapRBTree.h"

struct TStringMap {
    std::string Key;
    std::string Value;
};

class TStringMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TStringMap>> {
public:
    TStringMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<TStringMap, TStringMapRBTNodeHeap, TStringKeyOrder<TStringMap>>;
extern template class TStringValueMapRBTree<TStringMap, std::string, TStringMapRBTNodeHeap, TStringKeyOrder<TStringMap>>;

// SetValue, TryGetValue and Remove by key; the rest is the tree's.
class TStringMapRBTree : public TStringValueMapRBTree<TStringMap, std::string, TStringMapRBTNodeHeap, TStringKeyOrder<TStringMap>> {
    using TMap = TStringValueMapRBTree<TStringMap, std::string, TStringMapRBTNodeHeap, TStringKeyOrder<TStringMap>>;

public:
    // NodeHeap: an optional pool shared with other maps of this class; nil makes an own one.
    explicit TStringMapRBTree(TStringMapRBTNodeHeap* NodeHeap = nullptr) : TMap(NodeHeap) {}
    TStringMapRBTree(const TStringMapRBTree& Source, TStringMapRBTNodeHeap* NodeHeap) : TMap(Source, NodeHeap) {}

    static int32_t CompareElements(const TStringMap& fstElement, const TStringMap& secElement)
    {
        return CompareStringKeys(fstElement.Key, secElement.Key);
    }
};
