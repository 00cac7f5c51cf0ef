#pragma once
// What the integer-keyed maps have in common: the key orders, the typed
// value operations by key and the freeing of mapped objects.
//
// Keys are compared as signed 32-bit integers, never subtracted, so the
// extreme values cannot overflow; First holds the smallest key.

#include <cstdint>
#include <utility>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_RBTree.h"

// Order of a record with one int32_t Key.
template <typename TRecord>
struct TIntKeyOrder {
    static int32_t Compare(const TRecord& fstElement, const TRecord& secElement)
    {
        if (fstElement.Key > secElement.Key)
            return 1;
        if (fstElement.Key < secElement.Key)
            return -1;
        return 0;
    }
};

// Lexicographic order of a record with the int32_t keys Key1, then Key2.
template <typename TRecord>
struct TIntPairKeyOrder {
    static int32_t Compare(const TRecord& fstElement, const TRecord& secElement)
    {
        if (fstElement.Key1 > secElement.Key1)
            return 1;
        if (fstElement.Key1 < secElement.Key1)
            return -1;
        if (fstElement.Key2 > secElement.Key2)
            return 1;
        if (fstElement.Key2 < secElement.Key2)
            return -1;
        return 0;
    }
};

// A map from an int32_t Key to one Value, ordered by the key.
template <typename TRecord, typename TValue, typename TNodeHeap>
class TIntValueMapRBTree : public TRBTree<TRecord, TNodeHeap, TIntKeyOrder<TRecord>> {
    using TBase = TRBTree<TRecord, TNodeHeap, TIntKeyOrder<TRecord>>;

public:
    using typename TBase::PNode;
    using TBase::Remove;

    explicit TIntValueMapRBTree(TNodeHeap* NodeHeap) : TBase(TDefaultOrderTag{}, NodeHeap) {}
    TIntValueMapRBTree(const TIntValueMapRBTree& Source, TNodeHeap* NodeHeap) : TBase(Source, NodeHeap) {}

    static int32_t CompareElements(const TRecord& fstElement, const TRecord& secElement)
    {
        return TIntKeyOrder<TRecord>::Compare(fstElement, secElement);
    }

    // A new key gets a new node; a present key keeps its node and only its
    // Value is overwritten.
    void SetValue(int32_t Key, const TValue& Value)
    {
        PNode N = nullptr;
        if (!this->AddNode(TRecord{Key, Value}, N))
            N->Element.Value = Value;
    }

    // False for an absent key, Value then untouched.
    bool TryGetValue(int32_t Key, TValue& Value)
    {
        PNode N = this->Find(TRecord{Key, TValue{}});
        if (N == nullptr)
            return false;
        Value = N->Element.Value;
        return true;
    }

    // An absent key changes nothing.
    void Remove(int32_t Key) { this->Remove(TRecord{Key, TValue{}}); }
};

// Frees the object of every node of Tree, in walk order, and sets each
// Value to nil; the nodes stay.
template <typename TTree>
void FreeMappedObjects(TTree& Tree)
{
    typename TTree::PNode N = Tree.First();
    for (int32_t i = 0; i < Tree.Count(); ++i) {
        delete N->Element.Value;
        N->Element.Value = nullptr;
        Tree.MoveNext(N);
    }
}

// Frees N's object when FreeObject is true, then deletes the node; nothing
// for a nil node.
template <typename TTree>
void RemoveMappedObject(TTree& Tree, typename TTree::PNode N, bool FreeObject)
{
    if (N == nullptr)
        return;
    if (FreeObject) {
        delete N->Element.Value;
        N->Element.Value = nullptr;
    }
    Tree.DeleteNode(N);
}
