#pragma once
// A map from a pair of references to one pointer, made for matching the two
// triangles that share an edge while a mesh is built from a triangle list:
// the first triangle that meets a vertex pair stores its new edge under the
// pair, a later one that meets the same pair, in either direction, finds it.
// Unless the tree is directed, (A, B) and (B, A) are the same pair: the keys
// are stored smaller address first.
//
// This sits on the hot path of reading meshes with millions of triangles:
// the order is a static compare the tree calls inline, and the class is final
// so the tree's own operations are not dispatched through the vtable.
//
// The tree owns nothing that Value points to.

#include <cstdint>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"

struct TPairMatchingTreeEntry {
    void* Key1; // the first reference (the smaller one when not directed)
    void* Key2; // the second reference
    void* Value;
};

class TPairMatchingNodeHeap final : public TElementHeap<TRBTreeNode<TPairMatchingTreeEntry>> {
public:
    TPairMatchingNodeHeap() : TElementHeap(256, 32, 85) {}
};

struct TPairMatchingOrder {
    // Key1, then Key2, both as unsigned addresses; Value is ignored.
    static int32_t Compare(const TPairMatchingTreeEntry& fstElement, const TPairMatchingTreeEntry& secElement)
    {
        const auto a1 = reinterpret_cast<uintptr_t>(fstElement.Key1);
        const auto b1 = reinterpret_cast<uintptr_t>(secElement.Key1);
        if (a1 != b1)
            return a1 < b1 ? -1 : 1;
        const auto a2 = reinterpret_cast<uintptr_t>(fstElement.Key2);
        const auto b2 = reinterpret_cast<uintptr_t>(secElement.Key2);
        return static_cast<int32_t>(a2 > b2) - static_cast<int32_t>(a2 < b2);
    }
};

class TPairMatchingTree final
    : public TRBTree<TPairMatchingTreeEntry, TPairMatchingNodeHeap, TPairMatchingOrder> {
public:
    // The tree always makes its own node pool.
    explicit TPairMatchingTree(bool ADirected) : TRBTree(TDefaultOrderTag{}, nullptr), FDirected(ADirected) {}

    static int32_t CompareElements(const TPairMatchingTreeEntry& fstElement, const TPairMatchingTreeEntry& secElement)
    {
        return TPairMatchingOrder::Compare(fstElement, secElement);
    }

    // Stores Value for the pair; an existing pair's value is overwritten.
    void SetValue(void* A, void* B, void* Value)
    {
        PNode Node;
        if (!AddNode(Normalised(A, B, Value), Node))
            Node->Element.Value = Value;
    }

    // True and Value set when the pair is stored; false and Value untouched
    // otherwise.
    bool TryGetValue(void* A, void* B, void*& Value) const
    {
        const PNode Node = SearchWith(Normalised(A, B, nullptr), [](const TPairMatchingTreeEntry& fst,
                                                                   const TPairMatchingTreeEntry& sec) {
            return TPairMatchingOrder::Compare(fst, sec);
        });
        if (Node == nullptr)
            return false;
        Value = Node->Element.Value;
        return true;
    }

    // True when the pair was stored and is now removed.
    bool Remove(void* A, void* B) { return TRBTree::Remove(Normalised(A, B, nullptr)); }
    using TRBTree::Remove;

    bool Directed() const { return FDirected; }

private:
    TPairMatchingTreeEntry Normalised(void* A, void* B, void* Value) const
    {
        if (FDirected || reinterpret_cast<uintptr_t>(A) < reinterpret_cast<uintptr_t>(B))
            return {A, B, Value};
        return {B, A, Value};
    }

    bool FDirected;
};
