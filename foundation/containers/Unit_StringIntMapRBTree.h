#pragma once
// Ordered map from a string key to a 32-bit integer: file extensions and
// icon indexes by name.

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"
#include "foundation/containers/Unit_StringKeyMapRBTree.h"

struct TStringIntMap {
    std::string Key;
    int32_t Value;
};

class TStringIntMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TStringIntMap>> {
public:
    TStringIntMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<TStringIntMap, TStringIntMapRBTNodeHeap, TStringKeyOrder<TStringIntMap>>;
extern template class TStringValueMapRBTree<TStringIntMap, int32_t, TStringIntMapRBTNodeHeap, TStringKeyOrder<TStringIntMap>>;

// SetValue, TryGetValue and Remove by key; the rest is the tree's.
class TStringIntMapRBTree : public TStringValueMapRBTree<TStringIntMap, int32_t, TStringIntMapRBTNodeHeap, TStringKeyOrder<TStringIntMap>> {
    using TMap = TStringValueMapRBTree<TStringIntMap, int32_t, TStringIntMapRBTNodeHeap, TStringKeyOrder<TStringIntMap>>;

public:
    // NodeHeap: an optional pool shared with other maps of this class; nil makes an own one.
    explicit TStringIntMapRBTree(TStringIntMapRBTNodeHeap* NodeHeap = nullptr) : TMap(NodeHeap) {}
    TStringIntMapRBTree(const TStringIntMapRBTree& Source, TStringIntMapRBTNodeHeap* NodeHeap) : TMap(Source, NodeHeap) {}

    static int32_t CompareElements(const TStringIntMap& fstElement, const TStringIntMap& secElement)
    {
        return CompareStringKeys(fstElement.Key, secElement.Key);
    }
};
