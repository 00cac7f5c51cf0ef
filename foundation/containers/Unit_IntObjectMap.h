#pragma once
// Ordered map from a 32-bit key to an object. The map never frees an object
// unless told to: Remove with FreeObject, or FreeObjects before the map is
// cleared or freed. A stored nil and an absent key look the same to GetObject.

#include <cstdint>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_IntKeyMapRBTree.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_RBTree.h"

struct TIntObjectMapRecord {
    int32_t Key;
    TObject* Value; // not owned; nil allowed
};
using PIntObjectMapRecord = TIntObjectMapRecord*;

class TIntObjectMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TIntObjectMapRecord>> {
public:
    TIntObjectMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<TIntObjectMapRecord, TIntObjectMapRBTNodeHeap, TIntKeyOrder<TIntObjectMapRecord>>;

class TIntObjectMap : public TRBTree<TIntObjectMapRecord, TIntObjectMapRBTNodeHeap, TIntKeyOrder<TIntObjectMapRecord>> {
public:
    // NodeHeap: an optional pool shared with other maps of this class; nil makes an own one.
    explicit TIntObjectMap(TIntObjectMapRBTNodeHeap* NodeHeap = nullptr) : TRBTree(TDefaultOrderTag{}, NodeHeap) {}
    TIntObjectMap(const TIntObjectMap& Source, TIntObjectMapRBTNodeHeap* NodeHeap) : TRBTree(Source, NodeHeap) {}

    static int32_t CompareElements(const TIntObjectMapRecord& fstElement, const TIntObjectMapRecord& secElement)
    {
        return TIntKeyOrder<TIntObjectMapRecord>::Compare(fstElement, secElement);
    }

    // Stores Obj under Key; an object stored there before is not freed.
    void SetObject(int32_t Key, TObject* Obj)
    {
        PNode N = nullptr;
        if (!AddNode(TIntObjectMapRecord{Key, Obj}, N))
            N->Element.Value = Obj;
    }

    // The stored object; nil when the key is absent.
    TObject* GetObject(int32_t Key)
    {
        PNode N = Find(TIntObjectMapRecord{Key, nullptr});
        return N != nullptr ? N->Element.Value : nullptr;
    }

    using TRBTree::Remove;
    // Deletes the key's node, first freeing its object when FreeObject is
    // true; an absent key changes nothing.
    void Remove(int32_t Key, bool FreeObject)
    {
        RemoveMappedObject(*this, Find(TIntObjectMapRecord{Key, nullptr}), FreeObject);
    }

    // Frees every stored object in key order and sets its value to nil; the keys stay.
    void FreeObjects() { FreeMappedObjects(*this); }
};
