#pragma once
// Working lists and stacks of the algorithms. Entries live in fixed-size
// blocks that never move, so growth never copies what is already stored: an
// append costs a constant amount, an indexed read one division. The stacks
// keep the blocks that popping empties, so long push/pop cycles (free lists)
// allocate nothing once they have been filled the first time.
//
// The lists and stacks own their blocks, never what the entries refer to.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/containers/Unit_Exception.h"

// Compare of TFastPointerList.Sort: negative when AEntry sorts before APivot,
// positive when after, 0 when equal. The entry always comes first.
using TFastPointerListCompare = std::function<int32_t(void* AEntry, void* APivot)>;

class TFastPointerList {
public:
    // A block size below 1 is taken as 1.
    explicit TFastPointerList(int32_t ABlockSize);
    ~TFastPointerList();
    TFastPointerList(const TFastPointerList&) = delete;
    TFastPointerList& operator=(const TFastPointerList&) = delete;

    void Clear();
    void Add(void* P);
    // Both raise EListError "invalid array index" when Index is outside
    // 0 .. Count - 1. Inline: the incidence lists of the advanced mesh are
    // reached through them at every step.
    void* Get(int32_t Index) const
    {
        if (Index < 0 || Index >= FCount)
            RaiseInvalidIndex();
        return *Slot(Index);
    }
    void Put(int32_t Index, void* P)
    {
        if (Index < 0 || Index >= FCount)
            RaiseInvalidIndex();
        *Slot(Index) = P;
    }
    // Grows with zeroed blocks or frees blocks from the end. Slots of kept
    // blocks are not touched, so entries that come back into range keep what
    // they held.
    void SetCount(int32_t NewCount);
    void ZeroAll();
    // Quicksort (not stable). The compare is held only while the sort runs.
    void Sort(const TFastPointerListCompare& Compare);
    // Bytes held in blocks.
    int64_t GetAllocatedSize() const;

    int32_t Count() const { return FCount; }
    int32_t BlockSize() const { return FBlockSize; }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }
    // True only while Sort runs.
    bool SortCompareAssigned() const { return static_cast<bool>(FSortCompare); }

private:
    void** NewBlock();
    // A power-of-two block size (the usual case) needs no division.
    void** Slot(int32_t Index) const
    {
        if (FBlockShift >= 0)
            return &FBlocks[static_cast<size_t>(Index) >> FBlockShift][Index & (FBlockSize - 1)];
        return &FBlocks[Index / FBlockSize][Index % FBlockSize];
    }
    [[noreturn]] static void RaiseInvalidIndex();
    void QuickSort(int32_t L, int32_t R);

    std::vector<void**> FBlocks;
    void** FCurrentBlock = nullptr;
    int32_t FCount = 0;
    int32_t FFill;
    int32_t FBlockSize;
    int32_t FBlockShift = -1;
    TFastPointerListCompare FSortCompare;
};

class TFastIntegerList {
public:
    static constexpr int32_t BlockEntries = 1024;

    TFastIntegerList();
    ~TFastIntegerList();
    TFastIntegerList(const TFastIntegerList&) = delete;
    TFastIntegerList& operator=(const TFastIntegerList&) = delete;

    void Clear();
    void Add(int32_t Value);
    // Both raise EListError "invalid array index" when Index is outside
    // 0 .. Count - 1.
    int32_t Get(int32_t Index) const;
    void Put(int32_t Index, int32_t Value);
    void SetCount(int32_t NewCount);
    // Quicksort of the whole list as signed values (not stable).
    void Sort(bool Descending);
    // Removes the entry and moves the later ones down; an index out of range
    // is ignored.
    void Delete(int32_t Index);

    int32_t Count() const { return FCount; }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }

private:
    int32_t* NewBlock();
    int32_t& At(int32_t Index) const { return FBlocks[Index / BlockEntries][Index % BlockEntries]; }
    template <bool Descending>
    void QuickSort(int32_t L, int32_t R);

    std::vector<int32_t*> FBlocks;
    int32_t* FCurrentBlock = nullptr;
    int32_t FCount = 0;
    int32_t FFill = BlockEntries;
};

// Last-in-first-out stack kept in blocks; blocks emptied by popping stay and
// are reused by later pushes. Shared by the pointer and the integer stack.
template <typename T>
class TFastStackOf {
public:
    // Callers pass 16 to 1024; a block size below 1 is taken as 1 (a block
    // of no entries could not hold the entry that made it).
    explicit TFastStackOf(int32_t ABlockSize) : FBlockSize(ABlockSize < 1 ? 1 : ABlockSize), FTop(FBlockSize) {}
    ~TFastStackOf()
    {
        for (T* b : FBlocks)
            delete[] b;
    }
    TFastStackOf(const TFastStackOf&) = delete;
    TFastStackOf& operator=(const TFastStackOf&) = delete;

    void Push(T Entry)
    {
        if (FTop >= FBlockSize) {
            if (FBlockIndex < static_cast<int32_t>(FBlocks.size()) - 1) {
                ++FBlockIndex;
                FCurrentBlock = FBlocks[FBlockIndex];
            } else {
                // Contents are not cleared: every slot is written before it
                // can be popped. Room first, so that a failed push cannot
                // lose the block; doubling keeps the block list from being
                // copied at every block.
                if (FBlocks.size() == FBlocks.capacity())
                    FBlocks.reserve(FBlocks.size() * 2 + 8);
                FCurrentBlock = new T[FBlockSize];
                FBlocks.push_back(FCurrentBlock);
                FBlockIndex = static_cast<int32_t>(FBlocks.size()) - 1;
            }
            FTop = 0;
        }
        FCurrentBlock[FTop++] = Entry;
    }

    // Raises EListError "tried to pop from empty stack" when IsEmpty.
    T Pop()
    {
        if (IsEmpty())
            throw EListError("tried to pop from empty stack");
        if (FTop < 1) {
            --FBlockIndex;
            FCurrentBlock = FBlocks[FBlockIndex];
            FTop = FBlockSize - 1;
        } else {
            --FTop;
        }
        return FCurrentBlock[FTop];
    }

    bool IsEmpty() const { return FBlockIndex < 0 || (FBlockIndex == 0 && FTop <= 0); }
    int32_t GetCount() const { return FBlocks.empty() ? 0 : FBlockIndex * FBlockSize + FTop; }

    int32_t BlockSize() const { return FBlockSize; }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }

private:
    T* FCurrentBlock = nullptr;
    std::vector<T*> FBlocks;
    int32_t FBlockSize;
    int32_t FTop;
    int32_t FBlockIndex = -1;
};

class TFastStack : public TFastStackOf<void*> {
public:
    using TFastStackOf<void*>::TFastStackOf;
};

class TFastIntegerStack : public TFastStackOf<int32_t> {
public:
    using TFastStackOf<int32_t>::TFastStackOf;
};

// A plain growable list of 32-bit integers with the list operations of the
// platform's pointer list. Index errors raise EListError
// "List index out of bounds (%d)".
class TIntegerList {
public:
    TIntegerList() = default;

    int32_t Get(int32_t Index) const;
    void Put(int32_t Index, int32_t Value);
    int32_t Add(int32_t Value);
    // Inserts before Index; Index = Count appends.
    void Insert(int32_t Index, int32_t Value);
    bool Contains(int32_t Value) const;
    // Deletes every entry equal to Value.
    void Remove(int32_t Value);
    void Delete(int32_t Index);
    void Clear() { FItems.clear(); }
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

private:
    [[noreturn]] static void IndexError(int32_t Index);
    std::vector<int32_t> FItems;
};
