#pragma once
// Element pool: hands out fixed-size element records from large blocks and
// takes them back for reuse, so that trees, lists and the 2D kernels never
// call the general allocator per element.
//
// Each element type gets its own instance, usually through a typed subclass
// that only sets the block-size defaults:
//
//     class TIntMapRBTNodeHeap final : public TElementHeap<TRBTreeNode<TIntMap>> {
//     public:
//         TIntMapRBTNodeHeap() : TElementHeap(256, 32, 85) {}
//     };
//
// Blocks are never moved or released before the destructor, so an element
// pointer stays valid until the element is disposed or the pool cleared. The
// pool never constructs, destroys or inspects an element: the record belongs
// to the user from NewElement to DisposeElement, and a fresh element holds
// whatever its memory held.
//
// Subclasses that keep live values in every slot (the rational pool) can
// read the blocks through Block()/BlockCount() and override the three
// virtual operations; NewElement allocates a new block exactly when
// BlockCount() grows.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "foundation/containers/Unit_Exception.h"

template <typename TElement>
struct THeapMemoryBlock {
    int32_t Count;      // elements in this block: the block size in force when it was allocated
    TElement* Elements; // first element
};

template <typename TElement>
class TElementHeap {
public:
    using PElement = TElement*;
    using TMemoryBlock = THeapMemoryBlock<TElement>;
    static constexpr int64_t ElementSize = static_cast<int64_t>(sizeof(TElement));

    explicit TElementHeap(int32_t ABlockSize = 256, int32_t ABlockListGrowth = 32, int32_t AFreeListGrowth = 85)
        : FBlockSize(ABlockSize), FBlockListGrowth(ABlockListGrowth), FFreeListGrowth(AFreeListGrowth)
    {
    }

    virtual ~TElementHeap()
    {
        for (int32_t i = 0; i < FBlockCount; ++i)
            ReleaseBlockMemory(FBlocks[static_cast<size_t>(i)].Elements);
    }

    TElementHeap(const TElementHeap&) = delete;
    TElementHeap& operator=(const TElementHeap&) = delete;

    // Apply to blocks allocated, and to list growth done, from now on.
    void SetBlockSize(int32_t Value) { FBlockSize = Value; }
    void SetBlockListGrowth(int32_t Value) { FBlockListGrowth = Value; }
    void SetFreeListGrowth(int32_t Value) { FFreeListGrowth = Value; }

    // Puts the element on the free list; it is handed out again before any
    // unused block space, last disposed first.
    virtual void DisposeElement(TElement* Element)
    {
        if (FFreeCount >= static_cast<int32_t>(FFreeList.size()))
            GrowFreeList();
        FFreeList[static_cast<size_t>(FFreeCount)] = Element;
        ++FFreeCount;
    }

    // Raises EOutOfMemory when a needed block cannot be allocated; the pool
    // is then unchanged.
    virtual TElement* NewElement()
    {
        if (FFreeCount > 0) {
            --FFreeCount;
            TElement* E = FFreeList[static_cast<size_t>(FFreeCount)];
            FFreeList[static_cast<size_t>(FFreeCount)] = nullptr;
            return E;
        }
        if (FCurrentRemaining <= 0)
            OpenNextBlock();
        TElement* E = FCurrent;
        ++FCurrent;
        --FCurrentRemaining;
        return E;
    }

    // Makes every block spare and forgets all handed-out and free elements;
    // keeps the memory. The block allocated last is handed out first again.
    virtual void Clear()
    {
        FSpareBlocks.resize(static_cast<size_t>(FBlockCount));
        for (int32_t i = 0; i < FBlockCount; ++i)
            FSpareBlocks[static_cast<size_t>(i)] = i;
        FSpareCount = FBlockCount;
        FCurrent = nullptr;
        FCurrentRemaining = 0;
        FFreeCount = 0;
        FFreeList.assign(static_cast<size_t>(FFreeListGrowth > 0 ? FFreeListGrowth : 0), nullptr);
    }

    int32_t BlockSize() const { return FBlockSize; }
    int32_t BlockListGrowth() const { return FBlockListGrowth; }
    int32_t FreeListGrowth() const { return FFreeListGrowth; }
    // Bytes obtained for blocks so far; never decreases, not touched by Clear.
    int64_t AllocatedBytes() const { return FAllocatedBytes; }
    int32_t CurrentRemaining() const { return FCurrentRemaining; }
    int32_t FreeCount() const { return FFreeCount; }
    int32_t BlockCount() const { return FBlockCount; }
    int32_t SpareCount() const { return FSpareCount; }
    TElement* Current() const { return FCurrent; }
    // Lengths of the three growable lists (entries in use and room).
    int32_t BlockListLength() const { return static_cast<int32_t>(FBlocks.size()); }
    int32_t FreeListLength() const { return static_cast<int32_t>(FFreeList.size()); }
    int32_t SpareListLength() const { return static_cast<int32_t>(FSpareBlocks.size()); }
    // Blocks in allocation order, 0 <= Index < BlockCount().
    const TMemoryBlock& Block(int32_t Index) const { return FBlocks[static_cast<size_t>(Index)]; }
    // Spare blocks, 0 <= Index < SpareCount(); the last one is handed out next.
    const TMemoryBlock& SpareBlock(int32_t Index) const
    {
        return FBlocks[static_cast<size_t>(FSpareBlocks[static_cast<size_t>(Index)])];
    }

protected:
    int32_t FBlockSize;
    int32_t FBlockListGrowth;
    int32_t FFreeListGrowth;
    int64_t FAllocatedBytes = 0;
    int32_t FCurrentRemaining = 0;
    int32_t FFreeCount = 0;
    int32_t FBlockCount = 0;
    int32_t FSpareCount = 0;
    std::vector<TMemoryBlock> FBlocks;
    std::vector<int32_t> FSpareBlocks; // indexes into FBlocks
    std::vector<TElement*> FFreeList;
    TElement* FCurrent = nullptr;

private:
    static TElement* AllocateBlockMemory(int32_t Count)
    {
        void* P = ::operator new(static_cast<size_t>(Count) * sizeof(TElement), std::align_val_t(alignof(TElement)),
                                 std::nothrow);
        if (P == nullptr)
            throw EOutOfMemory("Out of memory");
        return static_cast<TElement*>(P);
    }

    static void ReleaseBlockMemory(TElement* P) { ::operator delete(P, std::align_val_t(alignof(TElement))); }

    // A growth below 1 would leave no room for the entry about to be stored.
    static size_t Growth(int32_t Value) { return static_cast<size_t>(Value > 0 ? Value : 1); }

    [[gnu::noinline]] void GrowFreeList()
    {
        try {
            FFreeList.resize(FFreeList.size() + Growth(FFreeListGrowth), nullptr);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory("Out of memory");
        }
    }

    // Makes the last spare block current, or else allocates a new one.
    [[gnu::noinline]] void OpenNextBlock()
    {
        if (FSpareCount > 0) {
            --FSpareCount;
            const TMemoryBlock& B = FBlocks[static_cast<size_t>(FSpareBlocks[static_cast<size_t>(FSpareCount)])];
            FSpareBlocks[static_cast<size_t>(FSpareCount)] = -1;
            if (FSpareCount == 0) {
                FSpareBlocks.clear();
                FSpareBlocks.shrink_to_fit();
            }
            FCurrent = B.Elements;
            FCurrentRemaining = B.Count;
            return;
        }
        // A block of fewer than one element could hand out nothing.
        const int32_t Count = FBlockSize > 0 ? FBlockSize : 1;
        TElement* Memory = AllocateBlockMemory(Count);
        if (FBlockCount >= static_cast<int32_t>(FBlocks.size())) {
            try {
                FBlocks.resize(FBlocks.size() + Growth(FBlockListGrowth), TMemoryBlock{0, nullptr});
            } catch (const std::bad_alloc&) {
                ReleaseBlockMemory(Memory);
                throw EOutOfMemory("Out of memory");
            }
        }
        FBlocks[static_cast<size_t>(FBlockCount)] = TMemoryBlock{Count, Memory};
        ++FBlockCount;
        FAllocatedBytes += static_cast<int64_t>(Count) * ElementSize;
        FCurrent = Memory;
        FCurrentRemaining = Count;
    }
};
