#pragma once
// Red-black tree: the ordered container behind every map and set of the
// system. Elements are stored by value in nodes that come from an element
// pool (Unit_ElementHeap.h), ordered by a compare method, duplicates
// rejected. A node pointer stays valid until that node itself is deleted:
// deleting moves the successor node into place instead of copying elements.
//
// Compares get the element being inserted or searched for first and the
// element of a tree node second; negative goes left, so an in-order walk
// (First, then Next) ascends. Only the sign of the result is looked at.
//
// An instance is a concrete tree class over
//     TRBTree<TElement, TNodeHeap, TDefaultOrder>
// where TNodeHeap is the instance's pool class (a TElementHeap of
// TRBTreeNode<TElement>) and TDefaultOrder, when not void, is a type with
//     static int32_t Compare(const TElement& fstElement, const TElement& secElement);
// The concrete class's constructor passes TDefaultOrderTag to install that
// order as the default compare; Add, AddNode, Find and Remove then call it
// inline instead of through the method pointer. Any other compare given at
// construction goes through the method pointer as usual.
//
// Elements that are not trivially copyable (strings) are copy-constructed
// into fresh node storage and destroyed when their node is deleted or the
// tree cleared, so instances need no special code for them.
//
// The tree object embeds its sentinel and is therefore neither copyable nor
// movable; the copy constructor form takes the pool argument explicitly.
//
// A derived class that overrides Clear or DeleteNode and must have them run
// on destruction calls them from its own destructor: the base destructor
// only runs the base Clear.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBBalance.h"

enum TNodeColor : uint8_t { ncBlack = 0, ncRed = 1 };

template <typename TElement>
struct TRBTreeNode {
    TRBTreeNode* Left;   // left child or the tree's sentinel
    TRBTreeNode* Right;  // right child or the tree's sentinel
    TRBTreeNode* Parent; // nullptr for the root
    TNodeColor Color;
    TElement Element;
};

// Tag of the constructor that installs the instance's TDefaultOrder.
struct TDefaultOrderTag {};

template <typename TElement, typename TNodeHeap = TElementHeap<TRBTreeNode<TElement>>, typename TDefaultOrder = void>
class TRBTree {
public:
    using TElementType = TElement;
    using TNode = TRBTreeNode<TElement>;
    using PNode = TNode*;
    using THeap = TNodeHeap;
    using TRBTCompareFunction = std::function<int32_t(const TElement& fstElement, const TElement& secElement)>;
    using TRBTNodeCompareFunction = std::function<int32_t(PNode fstNode, PNode secNode)>;
    using TRBTBulkRemoveCompareFunction = std::function<bool(const TElement& element)>;

    static_assert(std::is_base_of_v<TElementHeap<TNode>, TNodeHeap>, "the node pool must hand out tree nodes");

    // Without a default compare: only the operations that take a compare may be used.
    explicit TRBTree(TNodeHeap* NodeHeap = nullptr) { Init(NodeHeap); }

    TRBTree(TRBTCompareFunction Compare, TNodeHeap* NodeHeap = nullptr) : FCompare(std::move(Compare))
    {
        Init(NodeHeap);
    }

    // A copy of Source's nodes with Source's shape and colours, and Source's
    // default compare.
    TRBTree(const TRBTree& Source, TNodeHeap* NodeHeap)
        : FCompare(Source.FCompare), FDefaultOrderInstalled(Source.FDefaultOrderInstalled)
    {
        Init(NodeHeap);
        CopyFrom(Source);
    }

    // As above with another compare, which must order Source's elements the same way.
    TRBTree(const TRBTree& Source, TRBTCompareFunction Compare, TNodeHeap* NodeHeap) : FCompare(std::move(Compare))
    {
        Init(NodeHeap);
        CopyFrom(Source);
    }

    TRBTree(const TRBTree&) = delete;
    TRBTree& operator=(const TRBTree&) = delete;

    virtual ~TRBTree() { TRBTree::Clear(); }

    PNode Root() const { return FRoot; }
    PNode Sentinel() const { return const_cast<PNode>(&FSentinel); }
    int32_t Count() const { return FCount; }
    bool SharedHeap() const { return FSharedHeap; }
    TNodeHeap* Heap() const { return FHeap; }
    // The default compare; empty when the tree was created without one.
    const TRBTCompareFunction& DefaultCompare() const { return FCompare; }

    PNode First() const
    {
        if (FRoot == Nil())
            return nullptr;
        return Leftmost(FRoot);
    }

    PNode Last() const
    {
        if (FRoot == Nil())
            return nullptr;
        return Rightmost(FRoot);
    }

    // In-order neighbours of a node of this tree (never nullptr or the
    // sentinel); nullptr past either end.
    PNode Next(PNode Node) const
    {
        if (Node->Right != Nil())
            return Leftmost(Node->Right);
        PNode P = Node->Parent;
        while (P != nullptr && Node == P->Right) {
            Node = P;
            P = P->Parent;
        }
        return P;
    }

    PNode Prev(PNode Node) const
    {
        if (Node->Left != Nil())
            return Rightmost(Node->Left);
        PNode P = Node->Parent;
        while (P != nullptr && Node == P->Left) {
            Node = P;
            P = P->Parent;
        }
        return P;
    }

    void MoveNext(PNode& Node) const { Node = Next(Node); }
    void MovePrev(PNode& Node) const { Node = Prev(Node); }

    // Writes the element of a new node into its raw storage.
    virtual void CopyElement(TElement& Dest, const TElement& Source)
    {
        ::new (static_cast<void*>(std::addressof(Dest))) TElement(Source);
    }

    // False when empty (Element untouched); else copies the first (last)
    // element out and deletes its node.
    bool ExtractFirst(TElement& Element)
    {
        PNode N = First();
        if (N == nullptr)
            return false;
        Element = N->Element;
        DeleteNode(N);
        return true;
    }

    bool ExtractLast(TElement& Element)
    {
        PNode N = Last();
        if (N == nullptr)
            return false;
        Element = N->Element;
        DeleteNode(N);
        return true;
    }

    // Inserts with the default compare; false (nothing changed) when an
    // equal element is stored.
    virtual bool Add(const TElement& Element)
    {
        PNode Node;
        return AddNode(Element, Node);
    }

    // As Add; Node receives the new node, or the stored equal node.
    virtual bool AddNode(const TElement& Element, PNode& Node)
    {
        if constexpr (!std::is_void_v<TDefaultOrder>) {
            if (FDefaultOrderInstalled)
                return InsertWith(Element, TOrderCall{}, Node);
        }
        return InsertWith(Element, FCompare, Node);
    }

    virtual bool AddWith(const TElement& Element, const TRBTCompareFunction& Compare)
    {
        PNode Node;
        return AddWithNode(Element, Compare, Node);
    }

    virtual bool AddWithNode(const TElement& Element, const TRBTCompareFunction& Compare, PNode& Node)
    {
        return InsertWith(Element, Compare, Node);
    }

    virtual bool AddByNodeCompare(const TElement& Element, const TRBTNodeCompareFunction& NodeCompare)
    {
        PNode Node;
        return AddByNodeCompareNode(Element, NodeCompare, Node);
    }

    // Insert ordered by a node compare: the new node is made first, since
    // the compare needs it. On an equal node the new one goes back to the
    // pool and Node receives the stored equal node.
    virtual bool AddByNodeCompareNode(const TElement& Element, const TRBTNodeCompareFunction& NodeCompare,
                                      PNode& Node)
    {
        PNode N = MakeNode(Element, nullptr);
        PNode X = FRoot;
        PNode P = nullptr;
        int32_t C = 0;
        while (X != Nil()) {
            P = X;
            C = NodeCompare(N, X);
            if (C < 0)
                X = X->Left;
            else if (C > 0)
                X = X->Right;
            else {
                DestroyElement(N);
                FHeap->DisposeElement(N);
                Node = X;
                return false;
            }
        }
        Link(N, P, C);
        Node = N;
        return true;
    }

    virtual PNode Find(const TElement& Element)
    {
        if constexpr (!std::is_void_v<TDefaultOrder>) {
            if (FDefaultOrderInstalled)
                return SearchWith(Element, TOrderCall{});
        }
        return SearchWith(Element, FCompare);
    }

    virtual PNode FindWith(const TElement& Element, const TRBTCompareFunction& Compare)
    {
        return SearchWith(Element, Compare);
    }

    virtual PNode FindByNodeCompare(const TElement& Element, const TRBTNodeCompareFunction& NodeCompare)
    {
        TNode Probe{nullptr, nullptr, nullptr, ncBlack, Element};
        PNode X = FRoot;
        while (X != Nil()) {
            const int32_t C = NodeCompare(&Probe, X);
            if (C < 0)
                X = X->Left;
            else if (C > 0)
                X = X->Right;
            else
                return X;
        }
        return nullptr;
    }

    virtual bool Remove(const TElement& Element)
    {
        PNode N = Find(Element);
        if (N == nullptr)
            return false;
        DeleteNode(N);
        return true;
    }

    virtual bool RemoveWith(const TElement& Element, const TRBTCompareFunction& Compare)
    {
        PNode N = FindWith(Element, Compare);
        if (N == nullptr)
            return false;
        DeleteNode(N);
        return true;
    }

    virtual bool RemoveByNodeCompare(const TElement& Element, const TRBTNodeCompareFunction& NodeCompare)
    {
        PNode N = FindByNodeCompare(Element, NodeCompare);
        if (N == nullptr)
            return false;
        DeleteNode(N);
        return true;
    }

    // Deletes every node whose element the callback accepts; answers how many.
    int32_t RemoveIf(const TRBTBulkRemoveCompareFunction& Callback)
    {
        int32_t Removed = 0;
        PNode N = First();
        while (N != nullptr) {
            PNode Following = Next(N);
            if (Callback(N->Element)) {
                DeleteNode(N);
                ++Removed;
            }
            N = Following;
        }
        return Removed;
    }

    // Unlinks the node and gives it back to the pool; nullptr and the
    // sentinel are ignored. Every other node keeps its address and element.
    virtual void DeleteNode(PNode Z)
    {
        if (Z == nullptr || Z == Nil())
            return;
        PNode Y = (Z->Left == Nil() || Z->Right == Nil()) ? Z : Leftmost(Z->Right);
        PNode X = (Y->Left != Nil()) ? Y->Left : Y->Right;
        X->Parent = Y->Parent;
        ReplaceChild(Y, X);
        const TNodeColor RemovedColor = Y->Color;
        if (Y != Z) {
            // The successor node moves into Z's place; no element is copied.
            ReplaceChild(Z, Y);
            Y->Parent = Z->Parent;
            Y->Left = Z->Left;
            Y->Right = Z->Right;
            Y->Color = Z->Color;
            Y->Left->Parent = Y;
            Y->Right->Parent = Y;
        }
        if (RemovedColor == ncBlack)
            DeleteFixup(X);
        DestroyElement(Z);
        std::memset(static_cast<void*>(Z), 0, sizeof(TNode));
        FHeap->DisposeElement(Z);
        --FCount;
    }

    // Removes every node. With an own pool the pool recycles all its blocks
    // at once; with a shared pool each node goes back on its own, so the
    // pool's other users keep theirs.
    virtual void Clear()
    {
        if (FSharedHeap) {
            if (FRoot != Nil())
                FreeSubtree(FRoot);
        } else {
            if constexpr (!std::is_trivially_destructible_v<TElement>) {
                for (PNode N = First(); N != nullptr; N = Next(N))
                    DestroyElement(N);
            }
            FHeap->Clear();
        }
        FRoot = Nil();
        FCount = 0;
    }

protected:
    // Installs TDefaultOrder::Compare as the default compare (none when the
    // instance has no default order).
    TRBTree(TDefaultOrderTag, TNodeHeap* NodeHeap)
    {
        if constexpr (!std::is_void_v<TDefaultOrder>) {
            FCompare = &TDefaultOrder::Compare;
            FDefaultOrderInstalled = true;
        }
        Init(NodeHeap);
    }

    // The insert and search workers, for any callable compare. Probe may be
    // of another type than the element (a bare key) when Compare takes it first.
    template <typename TCompare>
    bool InsertWith(const TElement& Element, TCompare&& Compare, PNode& Node)
    {
        PNode X = FRoot;
        PNode P = nullptr;
        int32_t C = 0;
        while (X != Nil()) {
            P = X;
            C = Compare(Element, X->Element);
            if (C < 0)
                X = X->Left;
            else if (C > 0)
                X = X->Right;
            else {
                Node = X;
                return false;
            }
        }
        // Taken from the pool only now, so a rejected duplicate costs nothing.
        PNode N = MakeNode(Element, P);
        Link(N, P, C);
        Node = N;
        return true;
    }

    template <typename TProbe, typename TCompare>
    PNode SearchWith(const TProbe& Probe, TCompare&& Compare) const
    {
        PNode X = FRoot;
        while (X != Nil()) {
            const int32_t C = Compare(Probe, X->Element);
            if (C < 0)
                X = X->Left;
            else if (C > 0)
                X = X->Right;
            else
                return X;
        }
        return nullptr;
    }

    PNode Nil() const { return const_cast<PNode>(&FSentinel); }

    using TBalance = TRBBalance<TNode, ncRed, ncBlack>;

    PNode Leftmost(PNode N) const { return TBalance::Leftmost(N, Nil()); }
    PNode Rightmost(PNode N) const { return TBalance::Rightmost(N, Nil()); }
    void InsertFixup(PNode X) { TBalance::InsertFixup(FRoot, Nil(), X); }
    void DeleteFixup(PNode X) { TBalance::DeleteFixup(FRoot, Nil(), X); }
    void RotateLeft(PNode X) { TBalance::RotateLeft(FRoot, Nil(), X); }
    void RotateRight(PNode X) { TBalance::RotateRight(FRoot, Nil(), X); }

    // Copies the subtree under Source's node S into Slot (the root or a
    // child link of Parent). Each node is linked before its children are
    // copied, so a copy that fails half-way is still a tree that Clear empties.
    void CopySubtree(PNode& Slot, PNode Parent, const TRBTree& Source, PNode S)
    {
        PNode N = FHeap->NewElement();
        N->Parent = Parent;
        N->Left = Nil();
        N->Right = Nil();
        N->Color = S->Color;
        ConstructElement(N, S->Element);
        Slot = N;
        ++FCount;
        if (S->Left != Source.Nil())
            CopySubtree(N->Left, N, Source, S->Left);
        if (S->Right != Source.Nil())
            CopySubtree(N->Right, N, Source, S->Right);
    }

    // Gives a subtree's nodes back to the pool one by one.
    void FreeSubtree(PNode N)
    {
        PNode L = N->Left;
        PNode R = N->Right;
        DestroyElement(N);
        FHeap->DisposeElement(N);
        if (L != Nil())
            FreeSubtree(L);
        if (R != Nil())
            FreeSubtree(R);
    }

    static void DestroyElement(PNode N)
    {
        if constexpr (!std::is_trivially_destructible_v<TElement>)
            N->Element.~TElement();
    }

    TNode FSentinel{};
    PNode FRoot = nullptr;
    int32_t FCount = 0;
    TRBTCompareFunction FCompare;
    bool FSharedHeap = false;
    TNodeHeap* FHeap = nullptr;

private:
    struct TOrderCall {
        template <typename A, typename B>
        int32_t operator()(const A& fstElement, const B& secElement) const
        {
            return TDefaultOrder::Compare(fstElement, secElement);
        }
    };

    void Init(TNodeHeap* NodeHeap)
    {
        FSentinel.Left = Nil();
        FSentinel.Right = Nil();
        FSentinel.Parent = nullptr;
        FSentinel.Color = ncBlack;
        FRoot = Nil();
        FCount = 0;
        if (NodeHeap != nullptr) {
            FHeap = NodeHeap;
            FSharedHeap = true;
        } else {
            FOwnHeap = std::make_unique<TNodeHeap>();
            FHeap = FOwnHeap.get();
            FSharedHeap = false;
        }
    }

    void CopyFrom(const TRBTree& Source)
    {
        if (Source.FRoot == Source.Nil())
            return;
        try {
            CopySubtree(FRoot, nullptr, Source, Source.FRoot);
        } catch (...) {
            TRBTree::Clear();
            throw;
        }
    }

    // A new red node holding Element, children the sentinel; a failed
    // element copy gives the node back.
    PNode MakeNode(const TElement& Element, PNode Parent)
    {
        PNode N = FHeap->NewElement();
        N->Left = Nil();
        N->Right = Nil();
        N->Parent = Parent;
        N->Color = ncRed;
        ConstructElement(N, Element);
        return N;
    }

    void ConstructElement(PNode N, const TElement& Element)
    {
        if constexpr (std::is_nothrow_copy_constructible_v<TElement>) {
            CopyElement(N->Element, Element);
        } else {
            try {
                CopyElement(N->Element, Element);
            } catch (...) {
                FHeap->DisposeElement(N);
                throw;
            }
        }
    }

    // Hangs the new node N under P on the side of the last compare C.
    void Link(PNode N, PNode P, int32_t C)
    {
        N->Parent = P;
        if (P == nullptr)
            FRoot = N;
        else if (C > 0)
            P->Right = N;
        else
            P->Left = N;
        ++FCount;
        InsertFixup(N);
    }

    // Makes New take Old's place under Old's parent (or as the root).
    void ReplaceChild(PNode Old, PNode New) { TBalance::ReplaceChild(FRoot, Old, New); }

    bool FDefaultOrderInstalled = false;
    std::unique_ptr<TNodeHeap> FOwnHeap;
};
