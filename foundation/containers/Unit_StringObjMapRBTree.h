#pragma once
// Ordered map from a string key to an object, the system's main name table
// (events, factories, language texts, settings, colours, slice files ...).
// The map never frees an object unless told to: Remove with FreeObject, or
// FreeObjects before the map is cleared or freed.

#include <cstdint>
#include <string>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_RBTree.h"
#include "foundation/containers/Unit_StringKeyMapRBTree.h"

struct TStringObjMap {
    std::string Key;
    TObject* Value; // not owned
};

class TStringObjMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TStringObjMap>> {
public:
    TStringObjMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<TStringObjMap, TStringObjMapRBTNodeHeap, TStringKeyOrder<TStringObjMap>>;
extern template class TStringValueMapRBTree<TStringObjMap, TObject*, TStringObjMapRBTNodeHeap,
                                            TStringKeyOrder<TStringObjMap>>;

class TStringObjMapRBTree
    : public TStringValueMapRBTree<TStringObjMap, TObject*, TStringObjMapRBTNodeHeap, TStringKeyOrder<TStringObjMap>> {
    using TMap = TStringValueMapRBTree<TStringObjMap, TObject*, TStringObjMapRBTNodeHeap, TStringKeyOrder<TStringObjMap>>;

public:
    // NodeHeap: an optional pool shared with other maps of this class; nil makes an own one.
    explicit TStringObjMapRBTree(TStringObjMapRBTNodeHeap* NodeHeap = nullptr) : TMap(NodeHeap) {}
    TStringObjMapRBTree(const TStringObjMapRBTree& Source, TStringObjMapRBTNodeHeap* NodeHeap) : TMap(Source, NodeHeap) {}

    static int32_t CompareElements(const TStringObjMap& fstElement, const TStringObjMap& secElement)
    {
        return CompareStringKeys(fstElement.Key, secElement.Key);
    }

    using TRBTree::Remove;
    // Deletes the key's node, first freeing its object when FreeObject is
    // true; an absent key changes nothing.
    void Remove(const std::string& Key, bool FreeObject);
    // Frees every stored object and sets its value to nil; the keys stay.
    void FreeObjects();
};
