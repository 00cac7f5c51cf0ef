#pragma once
// Ordered map from a pair of 32-bit keys to an object, in lexicographic key
// order: (-1, 7) before (0, -3) before (0, 2). The map never frees an object
// unless told to: Remove with FreeObject, or FreeObjects.

#include <cstdint>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_IntKeyMapRBTree.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_RBTree.h"

struct TIntIntObjectMapRecord {
    int32_t Key1;
    int32_t Key2;
    TObject* Value; // not owned; nil allowed
};
using PIntIntObjectMapRecord = TIntIntObjectMapRecord*;

class TIntIntObjectMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TIntIntObjectMapRecord>> {
public:
    TIntIntObjectMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<TIntIntObjectMapRecord, TIntIntObjectMapRBTNodeHeap,
                              TIntPairKeyOrder<TIntIntObjectMapRecord>>;

class TIntIntObjectMap
    : public TRBTree<TIntIntObjectMapRecord, TIntIntObjectMapRBTNodeHeap, TIntPairKeyOrder<TIntIntObjectMapRecord>> {
public:
    // NodeHeap: an optional pool shared with other maps of this class; nil makes an own one.
    explicit TIntIntObjectMap(TIntIntObjectMapRBTNodeHeap* NodeHeap = nullptr) : TRBTree(TDefaultOrderTag{}, NodeHeap)
    {
    }
    TIntIntObjectMap(const TIntIntObjectMap& Source, TIntIntObjectMapRBTNodeHeap* NodeHeap) : TRBTree(Source, NodeHeap)
    {
    }

    static int32_t CompareElements(const TIntIntObjectMapRecord& fstElement, const TIntIntObjectMapRecord& secElement)
    {
        return TIntPairKeyOrder<TIntIntObjectMapRecord>::Compare(fstElement, secElement);
    }

    // Stores Obj under (Key1, Key2); an object stored there before is not freed.
    void SetObject(int32_t Key1, int32_t Key2, TObject* Obj)
    {
        PNode N = nullptr;
        if (!AddNode(TIntIntObjectMapRecord{Key1, Key2, Obj}, N))
            N->Element.Value = Obj;
    }

    // The stored object; nil when the pair is absent.
    TObject* GetObject(int32_t Key1, int32_t Key2)
    {
        PNode N = Find(TIntIntObjectMapRecord{Key1, Key2, nullptr});
        return N != nullptr ? N->Element.Value : nullptr;
    }

    using TRBTree::Remove;
    // Deletes the pair's node, first freeing its object when FreeObject is
    // true; an absent pair changes nothing.
    void Remove(int32_t Key1, int32_t Key2, bool FreeObject)
    {
        RemoveMappedObject(*this, Find(TIntIntObjectMapRecord{Key1, Key2, nullptr}), FreeObject);
    }

    // Frees every stored object in key order and sets its value to nil; the keys stay.
    void FreeObjects() { FreeMappedObjects(*this); }
};
