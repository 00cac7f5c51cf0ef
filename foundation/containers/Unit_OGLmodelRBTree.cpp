/*
 * Keeps models in a red-black tree by key and uses the ownership flag given at construction to
 * decide whether a model is deleted along with its entry. Removal by key and extraction both end
 * in the overridden DeleteNode, and a null model pointer tells it that nothing is left to free.
 * The box union walks the same nodes in key order.
 */
#include "foundation/containers/Unit_OGLmodelRBTree.h"

#include <utility>

template class TRBTree<TOGLmodelRBTelement, TOGLmodelRBTnodeHeap, TOGLmodelRBTreeOrder>;

TOGLmodelRBTree::TOGLmodelRBTree(bool AOwnsModels, TOGLmodelRBTnodeHeap* NodeHeap)
    : TRBTree(TDefaultOrderTag{}, NodeHeap), FOwnsModels(AOwnsModels)
{
}

TOGLmodelRBTree::TOGLmodelRBTree(TRBTCompareFunction Compare, bool AOwnsModels, TOGLmodelRBTnodeHeap* NodeHeap)
    : TRBTree(std::move(Compare), NodeHeap), FOwnsModels(AOwnsModels)
{
}

TOGLmodelRBTree::~TOGLmodelRBTree()
{
    // The models must go while the nodes can still be walked; the base destructor runs only after
    // this body.
    if (FOwnsModels) {
        PNode N = First();
        for (int32_t i = 0; i < Count() && N != nullptr; ++i) {
            delete N->Element.Model;
            N->Element.Model = nullptr;
            N = Next(N);
        }
    }
}

void TOGLmodelRBTree::DeleteNode(PNode Node)
{
    if (FOwnsModels && Node != nullptr && Node != Nil()) {
        delete Node->Element.Model;
        Node->Element.Model = nullptr;
    }
    TRBTree::DeleteNode(Node);
}

void TOGLmodelRBTree::SetValue(uint32_t Key, TOGLmodel* Model)
{
    PNode Node;
    if (AddNode(TOGLmodelRBTelement{Key, Model}, Node))
        return;
    // Storing the same pointer again must stop here, or an owning tree would delete the very model
    // it goes on to keep.
    if (Node->Element.Model == Model)
        return;
    if (FOwnsModels)
        delete Node->Element.Model;
    Node->Element.Model = Model;
}

TOGLmodel* TOGLmodelRBTree::GetValue(uint32_t Key)
{
    const PNode Node = Find(TOGLmodelRBTelement{Key, nullptr});
    return Node != nullptr ? Node->Element.Model : nullptr;
}

void TOGLmodelRBTree::Remove(uint32_t Key)
{
    const PNode Node = Find(TOGLmodelRBTelement{Key, nullptr});
    if (Node == nullptr)
        return;
    if (FOwnsModels) {
        delete Node->Element.Model;
        Node->Element.Model = nullptr;
    }
    DeleteNode(Node);
}

bool TOGLmodelRBTree::Extract(PNode Node, TOGLmodelRBTelement& Element)
{
    if (Node == nullptr)
        return false;
    // The copy must come before the pointer is cleared, or the caller would receive null.
    Element = Node->Element;
    Node->Element.Model = nullptr; // handed over: DeleteNode finds nothing to free
    DeleteNode(Node);
    return true;
}

bool TOGLmodelRBTree::ExtractFirst(TOGLmodelRBTelement& Element)
{
    return Extract(First(), Element);
}

bool TOGLmodelRBTree::ExtractLast(TOGLmodelRBTelement& Element)
{
    return Extract(Last(), Element);
}

void TOGLmodelRBTree::GetOutbox(TOutbox& Box) const
{
    PNode N = First();
    if (N == nullptr)
        return;
    // Starting from the first model's box instead of zeros keeps the origin out of the union: 2..3
    // and 5..7 on one axis give 2..7, not 0..7.
    Box = N->Element.Model->Outbox;
    for (N = Next(N); N != nullptr; N = Next(N)) {
        const TOutbox& B = N->Element.Model->Outbox;
        for (int i = 0; i < 3; ++i) {
            if (B.Min[i] < Box.Min[i])
                Box.Min[i] = B.Min[i];
            if (B.Max[i] > Box.Max[i])
                Box.Max[i] = B.Max[i];
        }
    }
}

TOutbox TOGLmodelRBTree::GetOutbox() const
{
    TOutbox Box{};
    GetOutbox(Box);
    return Box;
}
