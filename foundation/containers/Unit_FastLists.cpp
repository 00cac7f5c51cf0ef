/*
 * Implements a pointer list and an integer list whose entries live in fixed-size blocks, so
 * growing adds a block and moves no entry, and a simpler integer list on a vector. In the block
 * lists, Add writes at FFill in the current block and calls NewBlock when that block is full. Add,
 * SetCount and Clear must keep FBlocks, FCurrentBlock, FCount and FFill in step. Sorting swaps
 * entries in place.
 */
#include "foundation/containers/Unit_FastLists.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/containers/Unit_Format.h"

namespace {

// Allocates a zero-filled block and records it; nothing changes when either
// step fails.
template <typename T>
T* AppendZeroedBlock(std::vector<T*>& Blocks, int32_t Entries)
{
    // Room first, so that a failed push cannot lose the block; growth by
    // doubling keeps the block list from being copied at every block.
    if (Blocks.size() == Blocks.capacity())
        Blocks.reserve(Blocks.size() * 2 + 8);
    // calloc makes the entries zero, so those that SetCount adds in a new block read as 0 or null.
    T* b = static_cast<T*>(std::calloc(static_cast<size_t>(Entries), sizeof(T)));
    if (!b)
        throw EOutOfMemory("Out of memory");
    Blocks.push_back(b);
    return b;
}

template <typename T>
void FreeBlocks(std::vector<T*>& Blocks)
{
    for (T* b : Blocks)
        std::free(b);
    Blocks.clear();
}

[[noreturn]] void InvalidArrayIndex()
{
    throw EListError("invalid array index");
}

} // namespace

// ---------------------------------------------------------------------------
// TFastPointerList

TFastPointerList::TFastPointerList(int32_t ABlockSize)
    : FFill(ABlockSize < 1 ? 1 : ABlockSize), FBlockSize(ABlockSize < 1 ? 1 : ABlockSize)
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0, and the loop then ends
    // with a shift of 6. Other sizes, such as 100, skip this step.
    if ((FBlockSize & (FBlockSize - 1)) == 0) {
        FBlockShift = 0;
        while ((int32_t{1} << FBlockShift) < FBlockSize)
            ++FBlockShift;
    }
}

void TFastPointerList::RaiseInvalidIndex()
{
    InvalidArrayIndex();
}

TFastPointerList::~TFastPointerList()
{
    Clear();
}

void TFastPointerList::Clear()
{
    FreeBlocks(FBlocks);
    FCurrentBlock = nullptr;
    FCount = 0;
    // A full mark without a block makes the next Add allocate one before it writes.
    FFill = FBlockSize;
}

void** TFastPointerList::NewBlock()
{
    return AppendZeroedBlock(FBlocks, FBlockSize);
}

void TFastPointerList::Add(void* P)
{
    if (FFill >= FBlockSize) {
        // Allocated before FFill is reset, so a failed allocation leaves the list as it was.
        FCurrentBlock = NewBlock();
        FFill = 0;
    }
    FCurrentBlock[FFill++] = P;
    ++FCount;
}

void TFastPointerList::SetCount(int32_t NewCount)
{
    if (NewCount <= 0) {
        Clear();
        return;
    }
    // Rounds up: 250 entries in blocks of 100 need (250 + 99) / 100 = 3 blocks. The 64-bit sum
    // cannot overflow for counts near the int32_t limit.
    const size_t needed = static_cast<size_t>((static_cast<int64_t>(NewCount) + FBlockSize - 1) / FBlockSize);
    while (FBlocks.size() < needed)
        FCurrentBlock = NewBlock();
    // NewCount is at least 1 here, so needed is too, and back() after the pop still finds a block.
    // The last block kept is not cleared beyond the new count.
    while (FBlocks.size() > needed) {
        std::free(FBlocks.back());
        FBlocks.pop_back();
        FCurrentBlock = FBlocks.back();
    }
    FCount = NewCount;
    // 250 entries in blocks of 100 give 50. A count of 200 gives 0, which becomes 100 because the
    // last block is full, not empty.
    FFill = NewCount % FBlockSize;
    if (FFill == 0)
        FFill = FBlockSize;
}

void TFastPointerList::ZeroAll()
{
    // Clears whole blocks, including the unused room behind the last entry.
    for (void** b : FBlocks)
        std::memset(static_cast<void*>(b), 0, sizeof(void*) * static_cast<size_t>(FBlockSize));
}

void TFastPointerList::Sort(const TFastPointerListCompare& Compare)
{
    // Kept in a member so that the recursion need not pass it on; the guard below empties it again
    // even when the compare raises.
    FSortCompare = Compare;
    struct TReset {
        TFastPointerListCompare& F;
        ~TReset() { F = nullptr; }
    } reset{FSortCompare};
    if (FCount >= 1)
        QuickSort(0, FCount - 1);
}

// Partition around the value of the middle entry; the smaller part is sorted
// by recursion and the larger one by iteration, which bounds the stack depth
// by log2(Count) without changing the outcome of the partitioning.
void TFastPointerList::QuickSort(int32_t L, int32_t R)
{
    while (L < R) {
        int32_t I = L;
        int32_t J = R;
        // Copied, because the swaps below may move the middle entry.
        void* const P = *Slot(L + (R - L) / 2);
        do {
            // The bounds only matter for a compare that is not a consistent
            // order; a consistent one stops at the pivot's value anyway.
            while (I < R && FSortCompare(*Slot(I), P) < 0)
                ++I;
            while (J > L && FSortCompare(*Slot(J), P) > 0)
                --J;
            if (I <= J) {
                std::swap(*Slot(I), *Slot(J));
                ++I;
                --J;
            }
        } while (I <= J);
        // With the range 0 to 9 split at J = 2 and I = 3, 2 is less than 6, so 0 to 2 is sorted by
        // recursion and the loop goes on with 3 to 9.
        if (J - L < R - I) {
            if (L < J)
                QuickSort(L, J);
            L = I;
        } else {
            if (I < R)
                QuickSort(I, R);
            R = J;
        }
    }
}

int64_t TFastPointerList::GetAllocatedSize() const
{
    // Counts whole blocks, not used entries: 250 entries in blocks of 100 with 8-byte pointers
    // give 2400. The block list's own memory is left out.
    return static_cast<int64_t>(FBlocks.size()) * FBlockSize * static_cast<int64_t>(sizeof(void*));
}

// ---------------------------------------------------------------------------
// TFastIntegerList

TFastIntegerList::TFastIntegerList() = default;

TFastIntegerList::~TFastIntegerList()
{
    Clear();
}

void TFastIntegerList::Clear()
{
    FreeBlocks(FBlocks);
    FCurrentBlock = nullptr;
    FCount = 0;
    FFill = BlockEntries;
}

int32_t* TFastIntegerList::NewBlock()
{
    return AppendZeroedBlock(FBlocks, BlockEntries);
}

void TFastIntegerList::Add(int32_t Value)
{
    if (FFill >= BlockEntries) {
        FCurrentBlock = NewBlock();
        FFill = 0;
    }
    FCurrentBlock[FFill++] = Value;
    ++FCount;
}

int32_t TFastIntegerList::Get(int32_t Index) const
{
    if (Index < 0 || Index >= FCount)
        InvalidArrayIndex();
    return At(Index);
}

void TFastIntegerList::Put(int32_t Index, int32_t Value)
{
    if (Index < 0 || Index >= FCount)
        InvalidArrayIndex();
    At(Index) = Value;
}

void TFastIntegerList::SetCount(int32_t NewCount)
{
    if (NewCount <= 0) {
        Clear();
        return;
    }
    const size_t needed = static_cast<size_t>((static_cast<int64_t>(NewCount) + BlockEntries - 1) / BlockEntries);
    while (FBlocks.size() < needed)
        FCurrentBlock = NewBlock();
    while (FBlocks.size() > needed) {
        std::free(FBlocks.back());
        FBlocks.pop_back();
        FCurrentBlock = FBlocks.back();
    }
    FCount = NewCount;
    FFill = NewCount % BlockEntries;
    if (FFill == 0)
        FFill = BlockEntries;
}

void TFastIntegerList::Sort(bool Descending)
{
    if (FCount <= 0)
        return;
    // The direction is chosen once here and compiled into each QuickSort, so the comparisons need
    // no run-time test for it.
    if (Descending)
        QuickSort<true>(0, FCount - 1);
    else
        QuickSort<false>(0, FCount - 1);
}

template <bool Descending>
void TFastIntegerList::QuickSort(int32_t L, int32_t R)
{
    auto before = [](int32_t A, int32_t B) { return Descending ? A > B : A < B; };
    while (L < R) {
        int32_t I = L;
        int32_t J = R;
        const int32_t P = At(L + (R - L) / 2);
        do {
            // No bounds test is needed: the strict comparison stops at the pivot's value, and
            // after a swap the exchanged entries stop both scans.
            while (before(At(I), P))
                ++I;
            while (before(P, At(J)))
                --J;
            if (I <= J) {
                std::swap(At(I), At(J));
                ++I;
                --J;
            }
        } while (I <= J);
        if (J - L < R - I) {
            if (L < J)
                QuickSort<Descending>(L, J);
            L = I;
        } else {
            if (I < R)
                QuickSort<Descending>(I, R);
            R = J;
        }
    }
}

void TFastIntegerList::Delete(int32_t Index)
{
    if (Index < 0 || Index >= FCount)
        return;
    // Moves each later entry down by one, across block borders too: deleting index 1 from 5, 6, 7
    // gives 5, 7, 7, and the lower count drops the last 7. An index outside the list was ignored
    // above, where Get and Put raise.
    for (int32_t i = Index; i < FCount - 1; ++i)
        At(i) = At(i + 1);
    // Goes through SetCount so that a block left without entries is freed; removing the only entry
    // ends in Clear.
    SetCount(FCount - 1);
}

// ---------------------------------------------------------------------------
// TIntegerList

void TIntegerList::IndexError(int32_t Index)
{
    throw EListError(Format("List index out of bounds (%d)", Index));
}

int32_t TIntegerList::Get(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        IndexError(Index);
    return FItems[static_cast<size_t>(Index)];
}

void TIntegerList::Put(int32_t Index, int32_t Value)
{
    if (Index < 0 || Index >= Count())
        IndexError(Index);
    FItems[static_cast<size_t>(Index)] = Value;
}

int32_t TIntegerList::Add(int32_t Value)
{
    FItems.push_back(Value);
    return Count() - 1;
}

void TIntegerList::Insert(int32_t Index, int32_t Value)
{
    // An Index equal to Count() is allowed and appends the value.
    if (Index < 0 || Index > Count())
        IndexError(Index);
    FItems.insert(FItems.begin() + Index, Value);
}

bool TIntegerList::Contains(int32_t Value) const
{
    return std::find(FItems.begin(), FItems.end(), Value) != FItems.end();
}

void TIntegerList::Remove(int32_t Value)
{
    // std::remove moves the kept values forward in their order, and erase cuts off the rest, so
    // every match goes and a missing value changes nothing.
    FItems.erase(std::remove(FItems.begin(), FItems.end(), Value), FItems.end());
}

void TIntegerList::Delete(int32_t Index)
{
    // Raises for a bad index, unlike TFastIntegerList::Delete.
    if (Index < 0 || Index >= Count())
        IndexError(Index);
    FItems.erase(FItems.begin() + Index);
}
