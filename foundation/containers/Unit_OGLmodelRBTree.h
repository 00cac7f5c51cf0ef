#pragma once
// The render models of a scene keyed by model id (unsigned order), walked by
// the engines from First with Next in key order. A tree made owning frees the
// model of every entry it deletes (whichever removal path deletes it), the
// model that SetValue replaces, and all models when it is destroyed; Clear
// alone frees none. A tree not owning leaves the models to the caller.

#include <cstdint>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"
#include "render/Unit_OGLmodel.h"

struct TOGLmodelRBTelement {
    uint32_t Key;      // the model's id; the only part of the order
    TOGLmodel* Model;
};

// Scenes hold a few models: small blocks.
class TOGLmodelRBTnodeHeap final : public TElementHeap<TRBTreeNode<TOGLmodelRBTelement>> {
public:
    TOGLmodelRBTnodeHeap() : TElementHeap(32, 32, 10) {}
};

struct TOGLmodelRBTreeOrder {
    static int32_t Compare(const TOGLmodelRBTelement& fstElement, const TOGLmodelRBTelement& secElement)
    {
        return static_cast<int32_t>(fstElement.Key > secElement.Key) -
               static_cast<int32_t>(fstElement.Key < secElement.Key);
    }
};

// Compiled once, in the unit's source.
extern template class TRBTree<TOGLmodelRBTelement, TOGLmodelRBTnodeHeap, TOGLmodelRBTreeOrder>;

class TOGLmodelRBTree : public TRBTree<TOGLmodelRBTelement, TOGLmodelRBTnodeHeap, TOGLmodelRBTreeOrder> {
public:
    explicit TOGLmodelRBTree(bool AOwnsModels, TOGLmodelRBTnodeHeap* NodeHeap = nullptr);
    TOGLmodelRBTree(TRBTCompareFunction Compare, bool AOwnsModels, TOGLmodelRBTnodeHeap* NodeHeap = nullptr);
    ~TOGLmodelRBTree() override;

    static int32_t CompareElements(const TOGLmodelRBTelement& fstElement, const TOGLmodelRBTelement& secElement)
    {
        return TOGLmodelRBTreeOrder::Compare(fstElement, secElement);
    }

    // Frees the node's model first when the tree owns its models.
    void DeleteNode(PNode Node) override;

    // Stores Model under Key. A model already stored under Key is replaced,
    // and freed when the tree owns its models (unless it is Model itself).
    void SetValue(uint32_t Key, TOGLmodel* Model);
    // nil when Key is absent.
    TOGLmodel* GetValue(uint32_t Key);
    // Deletes the entry of Key (freeing its model when owning); an absent
    // Key changes nothing.
    void Remove(uint32_t Key);
    using TRBTree::Remove;

    // Extraction hands the entry's model to the caller: it is not freed,
    // even by an owning tree, so the extracted model is never a freed one.
    bool ExtractFirst(TOGLmodelRBTelement& Element);
    bool ExtractLast(TOGLmodelRBTelement& Element);

    // The union of all models' boxes; Box is not written when the tree is
    // empty. The fourth component of each corner is the first model's.
    void GetOutbox(TOutbox& Box) const;
    // The same as a value; the zero box when the tree is empty.
    TOutbox GetOutbox() const;

    bool OwnsModels() const { return FOwnsModels; }

private:
    bool Extract(PNode Node, TOGLmodelRBTelement& Element);

    bool FOwnsModels;
};
