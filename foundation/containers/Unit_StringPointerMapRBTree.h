#pragma once
// Ordered map from a string key to an untyped pointer (not owned), either
// case-sensitive or case-insensitive, chosen at construction. In the
// case-insensitive map keys that differ only in ASCII letter case are one
// key, stored as first inserted.

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"
#include "foundation/containers/Unit_StringKeyMapRBTree.h"

struct TStringPointerMap {
    std::string Key;
    void* Value; // not owned
};

class TStringPointerMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TStringPointerMap>> {
public:
    TStringPointerMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<TStringPointerMap, TStringPointerMapRBTNodeHeap, void>;
extern template class TStringValueMapRBTree<TStringPointerMap, void*, TStringPointerMapRBTNodeHeap, void>;

class TStringPointerMapRBTree
    : public TStringValueMapRBTree<TStringPointerMap, void*, TStringPointerMapRBTNodeHeap, void> {
    using TMap = TStringValueMapRBTree<TStringPointerMap, void*, TStringPointerMapRBTNodeHeap, void>;

public:
    // NodeHeap: an optional pool shared with other maps of this class; nil makes an own one.
    explicit TStringPointerMapRBTree(bool ACaseSensitive, TStringPointerMapRBTNodeHeap* NodeHeap = nullptr);
    // A copy of Source with Source's case sensitivity; it compares with its
    // own flag, so it does not depend on Source staying alive.
    TStringPointerMapRBTree(const TStringPointerMapRBTree& Source, TStringPointerMapRBTNodeHeap* NodeHeap);

    int32_t CompareElements(const TStringPointerMap& fstElement, const TStringPointerMap& secElement) const;

    bool CaseSensitive() const { return FCaseSensitive; }

private:
    bool FCaseSensitive;
};
