#pragma once
// Singly linked list of pooled nodes, used as a work queue (SLL_FIFO) or a
// stack (SLL_LIFO) of indexes in the inner loops of the 2D kernels, the mesh
// dissection and the renderer. Values go in and out at the ends; Push and
// Pop follow ListType. Extracting from an empty list answers 0 and changes
// nothing, so a caller that may hold zeros tests Count() first.
//
// Several lists may share one node pool; its creator frees it after them.

#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_ElementHeap.h"

enum TSLListType : uint8_t { SLL_FIFO = 0, SLL_LIFO = 1 };

template <typename TValue>
struct TSLLNode {
    TValue Value;
    TSLLNode* Next; // towards the tail; nullptr at the tail
};

template <typename TValue, typename TNodeHeap = TElementHeap<TSLLNode<TValue>>>
class TSinglyLinkedList {
public:
    using TNode = TSLLNode<TValue>;
    using PNode = TNode*;

    // NodeHeap: an optional shared pool; nil makes the list create its own.
    explicit TSinglyLinkedList(TNodeHeap* NodeHeap = nullptr)
    {
        if (NodeHeap != nullptr) {
            FHeap = NodeHeap;
            FSharedHeap = true;
        } else {
            FOwnHeap = std::make_unique<TNodeHeap>();
            FHeap = FOwnHeap.get();
        }
    }

    // With a shared pool every node goes back to it; an own pool is freed
    // with all its blocks at once.
    ~TSinglyLinkedList()
    {
        if (FSharedHeap)
            Clear();
    }

    TSinglyLinkedList(const TSinglyLinkedList&) = delete;
    TSinglyLinkedList& operator=(const TSinglyLinkedList&) = delete;

    TNodeHeap* Heap() const { return FHeap; }
    bool SharedHeap() const { return FSharedHeap; }
    int32_t Count() const { return FCount; }
    PNode Head() const { return FHead; }
    PNode Tail() const { return FTail; }

    void AddFirst(TValue Value)
    {
        PNode N = NewNode(Value);
        if (FHead == nullptr) {
            FHead = N;
            FTail = N;
        } else {
            N->Next = FHead;
            FHead = N;
        }
        ++FCount;
    }

    void AddLast(TValue Value)
    {
        PNode N = NewNode(Value);
        if (FHead == nullptr) {
            FHead = N;
            FTail = N;
        } else {
            FTail->Next = N;
            FTail = N;
        }
        ++FCount;
    }

    TValue ExtractFirst()
    {
        if (FCount == 0)
            return TValue{};
        PNode N = FHead;
        const TValue Result = N->Value;
        FHead = N->Next;
        if (FHead == nullptr)
            FTail = nullptr;
        N->Next = nullptr;
        FHeap->DisposeElement(N);
        --FCount;
        return Result;
    }

    // Linear: the node before the tail is found by walking from the head.
    TValue ExtractLast()
    {
        if (FCount == 0)
            return TValue{};
        PNode N = FTail;
        const TValue Result = N->Value;
        PNode P = FHead;
        while (P != nullptr && P->Next != N)
            P = P->Next;
        if (P == nullptr) {
            FHead = nullptr;
            FTail = nullptr;
        } else {
            P->Next = nullptr;
            FTail = P;
        }
        FHeap->DisposeElement(N);
        --FCount;
        return Result;
    }

    // SLL_FIFO: at the tail; SLL_LIFO: at the head; any other type: nothing.
    void Push(TValue Value)
    {
        if (ListType == SLL_FIFO)
            AddLast(Value);
        else if (ListType == SLL_LIFO)
            AddFirst(Value);
    }

    TValue Pop() { return ExtractFirst(); }

    // Node of this list, never nil.
    static PNode GetNext(PNode Node) { return Node->Next; }
    static void MoveNext(PNode& Node) { Node = Node->Next; }

    // Gives every node back to the pool, zeroed.
    void Clear()
    {
        PNode N = FHead;
        while (N != nullptr) {
            PNode Following = N->Next;
            *N = TNode{};
            FHeap->DisposeElement(N);
            N = Following;
        }
        FCount = 0;
        FHead = nullptr;
        FTail = nullptr;
    }

    // Decides where Push puts a value; set right after construction.
    TSLListType ListType = SLL_FIFO;

private:
    PNode NewNode(TValue Value)
    {
        PNode N = FHeap->NewElement();
        *N = TNode{};
        N->Value = Value;
        return N;
    }

    TNodeHeap* FHeap = nullptr;
    bool FSharedHeap = false;
    int32_t FCount = 0;
    PNode FHead = nullptr;
    PNode FTail = nullptr;
    std::unique_ptr<TNodeHeap> FOwnHeap;
};

class TIntSLLNodeHeap final : public TElementHeap<TSLLNode<int32_t>> {
public:
    TIntSLLNodeHeap() : TElementHeap(128, 32, 42) {}
};

// Compiled once, in the unit's source.
extern template class TSinglyLinkedList<int32_t, TIntSLLNodeHeap>;

class TIntSLL : public TSinglyLinkedList<int32_t, TIntSLLNodeHeap> {
public:
    explicit TIntSLL(TIntSLLNodeHeap* NodeHeap = nullptr) : TSinglyLinkedList(NodeHeap) {}
};
