/*
 * Checks the block-based pointer and integer lists, the two stacks built from blocks, and
 * TIntegerList. Block sizes are mostly small, so that growing, shrinking and sorting cross block
 * boundaries with few entries, and BlockCount shows when storage is added, kept or freed. Expected
 * contents are literal values or a std::vector sorted by std::sort. Pointer entries are numbers
 * cast by P, and raised errors are compared by message through ErrorOf. Both stacks go through one
 * shared sequence in CheckStackCycle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/containers/Unit_FastLists.h"

namespace {

// The result is only stored and compared, never dereferenced. P(0) is a null pointer, so tests
// that must tell a stored entry from a nil slot count from 1.
void* P(uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}

// An empty answer means nothing was raised. Only Exception and types derived from it are turned
// into text; anything else passes through and fails the calling test.
template <typename F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(FastPointerList, AddGetPutAcrossBlocks)
{
    TFastPointerList l(4);
    for (uintptr_t i = 1; i <= 10; ++i)
        l.Add(P(i));
    EXPECT_EQ(l.Count(), 10);
    // Ten entries at four to a block fill 4 + 4 + 2 slots.
    EXPECT_EQ(l.BlockCount(), 3);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(l.Get(i), P(i + 1));
    l.Put(5, P(99));
    EXPECT_EQ(l.Get(5), P(99));
    EXPECT_EQ(l.Get(4), P(5));
}

TEST(FastPointerList, BlockAddressesNeverMove)
{
    TFastPointerList l(2);
    l.Add(P(1));
    // The slot of entry 0 is observed through Get after many appends.
    for (uintptr_t i = 0; i < 1000; ++i)
        l.Add(P(i + 2));
    EXPECT_EQ(l.Get(0), P(1));
    // 1001 entries at two to a block make 501 blocks; the first and last entry have to read back
    // correctly after all that growth.
    EXPECT_EQ(l.Get(1000), P(1001));
}

TEST(FastPointerList, IndexErrorsLeaveListUnchanged)
{
    TFastPointerList l(8);
    l.Add(P(7));
    l.Add(P(8));
    // Index 2 lies inside the allocated block of 8 but is the first one past the end: the check
    // goes by Count, not by the room available.
    for (int32_t idx : {-1, 2, 100}) {
        SCOPED_TRACE(idx);
        EXPECT_EQ(ErrorOf([&] { l.Get(idx); }), "invalid array index");
        EXPECT_EQ(ErrorOf([&] { l.Put(idx, P(1)); }), "invalid array index");
    }
    EXPECT_THROW(l.Get(2), EListError);
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Get(0), P(7));
    EXPECT_EQ(l.Get(1), P(8));
}

TEST(FastPointerList, BlockSizeBelowOneIsOne)
{
    for (int32_t bs : {0, -5, 1}) {
        SCOPED_TRACE(bs);
        TFastPointerList l(bs);
        EXPECT_EQ(l.BlockSize(), 1);
        l.Add(P(1));
        l.Add(P(2));
        // Two entries in two blocks show that the corrected size is really used for storage and
        // not just reported.
        EXPECT_EQ(l.BlockCount(), 2);
        EXPECT_EQ(l.Get(1), P(2));
    }
}

TEST(FastPointerList, AllocatedSizeCountsBlocks)
{
    TFastPointerList l(16);
    EXPECT_EQ(l.GetAllocatedSize(), 0);
    l.Add(P(1));
    // The size covers whole blocks, so one entry already counts as 16 pointers, and the 17th
    // doubles that.
    EXPECT_EQ(l.GetAllocatedSize(), 16 * static_cast<int64_t>(sizeof(void*)));
    for (int i = 0; i < 16; ++i)
        l.Add(P(1));
    EXPECT_EQ(l.GetAllocatedSize(), 2 * 16 * static_cast<int64_t>(sizeof(void*)));
    l.Clear();
    EXPECT_EQ(l.GetAllocatedSize(), 0);
    EXPECT_EQ(l.Count(), 0);
}

TEST(FastPointerList, SetCountToMultipleOfBlockSizeThenAdd)
{
    TFastPointerList l(4);
    // The new end falls exactly on a block boundary. The next Add has to open a third block;
    // writing into the second would land past its last slot.
    l.SetCount(8);
    EXPECT_EQ(l.BlockCount(), 2);
    l.Add(P(42));
    EXPECT_EQ(l.BlockCount(), 3);
    EXPECT_EQ(l.Count(), 9);
    EXPECT_EQ(l.Get(8), P(42));
}

TEST(FastPointerList, SetCountGrowsWithNilAndKeepsStoredEntries)
{
    TFastPointerList l(4);
    l.Add(P(1));
    l.Add(P(2));
    // Eleven entries take 4 + 4 + 3 slots. Indexes 2 and 3 sit in the block that existed before
    // the call, and they must read as nil just like those in the new blocks.
    l.SetCount(11);
    EXPECT_EQ(l.Count(), 11);
    EXPECT_EQ(l.Get(0), P(1));
    EXPECT_EQ(l.Get(1), P(2));
    for (int32_t i = 2; i < 11; ++i)
        EXPECT_EQ(l.Get(i), nullptr) << i;
    // Next Add continues at the new end inside the partly filled last block.
    l.Add(P(5));
    EXPECT_EQ(l.BlockCount(), 3);
    EXPECT_EQ(l.Get(11), P(5));
}

TEST(FastPointerList, ShrinkWithinBlockKeepsSlotsThatComeBack)
{
    TFastPointerList l(8);
    for (uintptr_t i = 1; i <= 6; ++i)
        l.Add(P(i));
    l.SetCount(2);
    EXPECT_THROW(l.Get(2), EListError);
    // Both counts fit in one block, so the slots were hidden by the count but not cleared. Growing
    // back within a block can therefore bring old values to light instead of nil.
    l.SetCount(6);
    EXPECT_EQ(l.Get(5), P(6));
}

TEST(FastPointerList, ShrinkFreesBlocksThenAddAppendsAtNewEnd)
{
    TFastPointerList l(4);
    for (uintptr_t i = 1; i <= 13; ++i)
        l.Add(P(i));
    EXPECT_EQ(l.BlockCount(), 4);
    // Five entries need two blocks of four, so the other two go. The next Add lands at index 5, in
    // the second slot of the second block, and replaces the old value there.
    l.SetCount(5);
    EXPECT_EQ(l.BlockCount(), 2);
    l.Add(P(77));
    EXPECT_EQ(l.Count(), 6);
    EXPECT_EQ(l.Get(l.Count() - 1), P(77));
    EXPECT_EQ(l.Get(4), P(5));
    EXPECT_EQ(l.BlockCount(), 2);
}

TEST(FastPointerList, SetCountZeroOrNegativeClears)
{
    for (int32_t n : {0, -3}) {
        TFastPointerList l(4);
        l.Add(P(1));
        l.SetCount(n);
        EXPECT_EQ(l.Count(), 0);
        EXPECT_EQ(l.BlockCount(), 0);
        // A cleared list has no block left, so this Add starts again from the first one.
        l.Add(P(2));
        EXPECT_EQ(l.Get(0), P(2));
    }
}

TEST(FastPointerList, ZeroAllKeepsCount)
{
    TFastPointerList l(3);
    for (uintptr_t i = 1; i <= 7; ++i)
        l.Add(P(i));
    l.ZeroAll();
    EXPECT_EQ(l.Count(), 7);
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(l.Get(i), nullptr);
}

TEST(FastPointerList, SortOrdersByCompareAndResetsIt)
{
    // Besides mixed input, the rows cover duplicates, a single entry, all entries equal, and a
    // reversed run with a null pointer in it, which is sorted like any other value.
    const std::vector<uintptr_t> cases[] = {
        {5, 3, 9, 1, 7, 3, 8},
        {1},
        {2, 1},
        {4, 4, 4, 4},
        {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
    };
    for (const auto& in : cases) {
        TFastPointerList l(3);
        for (uintptr_t v : in)
            l.Add(P(v));
        bool assignedDuring = false;
        l.Sort([&](void* a, void* b) -> int32_t {
            // Read inside the callback because the compare is assigned only while Sort runs.
            assignedDuring = l.SortCompareAssigned();
            auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        });
        // A single entry is never compared, so the flag keeps its initial false.
        EXPECT_EQ(assignedDuring, in.size() > 1);
        EXPECT_FALSE(l.SortCompareAssigned());
        auto expected = in;
        std::sort(expected.begin(), expected.end());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(l.Get(static_cast<int32_t>(i)), P(expected[i]));
    }
}

TEST(FastPointerList, SortOfLargeListMatchesStdSort)
{
    TFastPointerList l(64);
    std::vector<uintptr_t> ref;
    uint32_t s = 12345;
    for (int i = 0; i < 5000; ++i) {
        // A fixed seed makes a failure repeatable. The low bits of such a generator repeat
        // quickly, so they are shifted out, and 5000 entries over 1000 possible values guarantee
        // duplicates.
        s = s * 1103515245u + 12345u;
        ref.push_back((s >> 8) % 1000);
        l.Add(P(ref.back()));
    }
    l.Sort([](void* a, void* b) -> int32_t {
        auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
        return x > y ? -1 : (x < y ? 1 : 0); // descending
    });
    std::sort(ref.begin(), ref.end(), std::greater<>());
    for (int32_t i = 0; i < l.Count(); ++i)
        ASSERT_EQ(l.Get(i), P(ref[static_cast<size_t>(i)])) << i;
}

TEST(FastPointerList, SortPassesEntryFirstAndPivotSecond)
{
    TFastPointerList l(4);
    for (uintptr_t v : {3, 1, 2})
        l.Add(P(v));
    // The pivot of the first partition is the middle entry's value (1).
    std::vector<void*> seconds;
    l.Sort([&](void* a, void* b) -> int32_t {
        seconds.push_back(b);
        auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    });
    ASSERT_FALSE(seconds.empty());
    // For the entries 3, 1, 2 the middle one is index 1, with the value 1. Only the first call is
    // pinned down; later pivots are left open.
    EXPECT_EQ(seconds.front(), P(1));
}

TEST(FastPointerList, SortOnEmptyListNeverCallsCompare)
{
    TFastPointerList l(4);
    int calls = 0;
    l.Sort([&](void*, void*) -> int32_t {
        ++calls;
        return 0;
    });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(l.SortCompareAssigned());
}

TEST(FastPointerList, SortResetsCompareWhenItRaises)
{
    TFastPointerList l(4);
    l.Add(P(1));
    l.Add(P(2));
    EXPECT_THROW(l.Sort([](void*, void*) -> int32_t { throw Exception("boom"); }), Exception);
    // The exception leaves through Sort, so the reset has to happen on that path as well.
    // Otherwise the list would hold on to a callback after the call that supplied it is over.
    EXPECT_FALSE(l.SortCompareAssigned());
}

TEST(FastPointerList, SortWithInconsistentCompareStaysInRange)
{
    // A compare that calls everything smaller must not run off the list.
    TFastPointerList l(2);
    for (uintptr_t v = 0; v < 9; ++v)
        l.Add(P(v));
    // With this answer no entry ever stops a scan for one that is not smaller than the pivot, so
    // the index bounds have to stop it. The resulting order means nothing, and only the set of
    // values is checked.
    l.Sort([](void*, void*) -> int32_t { return -1; });
    EXPECT_EQ(l.Count(), 9);
    std::vector<uintptr_t> seen;
    for (int32_t i = 0; i < 9; ++i)
        seen.push_back(reinterpret_cast<uintptr_t>(l.Get(i)));
    std::sort(seen.begin(), seen.end());
    for (uintptr_t v = 0; v < 9; ++v)
        EXPECT_EQ(seen[v], v); // a permutation of what was there
}

TEST(FastIntegerList, AddGetPutAndIndexErrors)
{
    TFastIntegerList l;
    for (int32_t i = 0; i < 2500; ++i)
        l.Add(i * 3 - 1000);
    EXPECT_EQ(l.Count(), 2500);
    // The default block holds 1024 entries, so 2500 need a third one. Index 1024, written below,
    // is the first slot of the second block.
    EXPECT_EQ(l.BlockCount(), 3);
    EXPECT_EQ(l.Get(0), -1000);
    EXPECT_EQ(l.Get(2499), 2499 * 3 - 1000);
    l.Put(1024, 5);
    EXPECT_EQ(l.Get(1024), 5);
    for (int32_t idx : {-1, 2500}) {
        EXPECT_EQ(ErrorOf([&] { l.Get(idx); }), "invalid array index");
        EXPECT_EQ(ErrorOf([&] { l.Put(idx, 0); }), "invalid array index");
    }
    EXPECT_EQ(l.Count(), 2500);
}

TEST(FastIntegerList, SetCountBlocksOf1024)
{
    TFastIntegerList l;
    l.Add(9);
    l.SetCount(2048);
    EXPECT_EQ(l.BlockCount(), 2);
    EXPECT_EQ(l.Get(0), 9);
    EXPECT_EQ(l.Get(2047), 0);
    l.Add(4);
    EXPECT_EQ(l.BlockCount(), 3);
    EXPECT_EQ(l.Get(2048), 4);
    // Gives up the second and third block. The next Add then continues at index 1 in the block
    // that stays.
    l.SetCount(1);
    EXPECT_EQ(l.BlockCount(), 1);
    l.Add(6);
    EXPECT_EQ(l.Get(1), 6);
    l.SetCount(0);
    EXPECT_EQ(l.BlockCount(), 0);
    EXPECT_EQ(l.Count(), 0);
}

TEST(FastIntegerList, SortBothDirections)
{
    // The extreme values would expose a compare done by subtraction, since INT32_MAX - INT32_MIN
    // does not fit in an int32_t. Each mixed input is sorted both ways.
    struct {
        std::vector<int32_t> in;
        bool descending;
        std::vector<int32_t> out;
    } cases[] = {
        {{3, 1, 2}, true, {3, 2, 1}},
        {{3, 1, 2}, false, {1, 2, 3}},
        {{INT32_MIN, -1, 0, INT32_MAX, 7, -7}, false, {INT32_MIN, -7, -1, 0, 7, INT32_MAX}},
        {{INT32_MIN, -1, 0, INT32_MAX, 7, -7}, true, {INT32_MAX, 7, 0, -1, -7, INT32_MIN}},
        {{5}, false, {5}},
        {{}, true, {}},
    };
    for (const auto& c : cases) {
        TFastIntegerList l;
        for (int32_t v : c.in)
            l.Add(v);
        l.Sort(c.descending);
        ASSERT_EQ(l.Count(), static_cast<int32_t>(c.out.size()));
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(l.Get(static_cast<int32_t>(i)), c.out[i]);
    }
}

TEST(FastIntegerList, SortAcrossBlocks)
{
    TFastIntegerList l;
    std::vector<int32_t> ref;
    uint32_t s = 7;
    for (int i = 0; i < 4000; ++i) {
        // The unsigned arithmetic wraps by definition, and the cast below yields negative numbers
        // too. The 4000 entries span four blocks.
        s = s * 1664525u + 1013904223u;
        ref.push_back(static_cast<int32_t>(s));
        l.Add(ref.back());
    }
    l.Sort(false);
    std::sort(ref.begin(), ref.end());
    for (int32_t i = 0; i < l.Count(); ++i)
        ASSERT_EQ(l.Get(i), ref[static_cast<size_t>(i)]);
}

TEST(FastIntegerList, DeleteMovesLaterEntriesDown)
{
    TFastIntegerList l;
    for (int32_t i = 0; i < 1030; ++i)
        l.Add(i);
    l.Delete(1);
    EXPECT_EQ(l.Count(), 1029);
    EXPECT_EQ(l.Get(0), 0);
    EXPECT_EQ(l.Get(1), 2);
    // This value came from index 1024, the first slot of the second block: the move has to carry
    // entries across the boundary.
    EXPECT_EQ(l.Get(1023), 1024);
    EXPECT_EQ(l.Get(1028), 1029);
    l.Delete(l.Count() - 1);
    EXPECT_EQ(l.Count(), 1028);
    EXPECT_EQ(l.Get(1027), 1028);
    // Out of range: ignored.
    l.Delete(-1);
    // 1028 equals Count, the first index past the end. Delete ignores it, whereas Get and Put
    // raise an error for such an index.
    l.Delete(1028);
    EXPECT_EQ(l.Count(), 1028);
    // Deleting down across a block boundary frees the emptied block.
    TFastIntegerList m;
    for (int32_t i = 0; i < 1025; ++i)
        m.Add(i);
    // Brings 1025 entries down to 1024, which one block can hold. The Add that follows has to open
    // a second block again.
    m.Delete(0);
    EXPECT_EQ(m.BlockCount(), 1);
    m.Add(-5);
    EXPECT_EQ(m.Get(1024), -5);
    EXPECT_EQ(m.Get(1023), 1024);
}

// The callers name both template arguments, which lets a lambda without captures convert to the
// plain function pointer; T could not be deduced from the lambda itself.
template <typename TStack, typename T>
void CheckStackCycle(T (*make)(int))
{
    const int32_t bs = 16;
    TStack s(bs);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetCount(), 0);
    // The bound is inclusive: 16 values fill the first block and the 17th opens the second.
    for (int i = 0; i <= bs; ++i)
        s.Push(make(i));
    EXPECT_EQ(s.GetCount(), bs + 1);
    EXPECT_EQ(s.BlockCount(), 2);
    for (int i = bs; i >= 0; --i)
        ASSERT_EQ(s.Pop(), make(i));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetCount(), 0);
    // Pop keeps emptied blocks, unlike a list that shrinks. A stack moving back and forth over a
    // boundary therefore does not allocate each time.
    EXPECT_EQ(s.BlockCount(), 2);
    EXPECT_EQ(ErrorOf([&] { s.Pop(); }), "tried to pop from empty stack");
    EXPECT_THROW(s.Pop(), EListError);
    EXPECT_TRUE(s.IsEmpty());
    // Kept blocks are reused: a second fill allocates nothing.
    for (int i = 0; i < 2 * bs; ++i)
        s.Push(make(i + 100));
    EXPECT_EQ(s.BlockCount(), 2);
    EXPECT_EQ(s.GetCount(), 2 * bs);
    EXPECT_EQ(s.Pop(), make(2 * bs - 1 + 100));
    // Refills the slot just popped, so 32 values again fill two blocks exactly; the next push is
    // the one that needs a third.
    s.Push(make(7));
    EXPECT_EQ(s.BlockCount(), 2);
    s.Push(make(8));
    EXPECT_EQ(s.BlockCount(), 3);
    EXPECT_EQ(s.Pop(), make(8));
    EXPECT_EQ(s.Pop(), make(7));
    EXPECT_EQ(s.GetCount(), 2 * bs - 1);
}

TEST(FastStack, PushPopOverBlockBoundary)
{
    // The added 1 keeps the first value from being a null pointer.
    CheckStackCycle<TFastStack, void*>([](int i) { return P(static_cast<uintptr_t>(i) + 1); });
}

TEST(FastIntegerStack, PushPopOverBlockBoundary)
{
    CheckStackCycle<TFastIntegerStack, int32_t>([](int i) { return static_cast<int32_t>(i * 7 - 3); });
}

TEST(FastStack, NewStackIsEmptyAndPopRaises)
{
    TFastIntegerStack s(32);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.BlockCount(), 0);
    EXPECT_EQ(ErrorOf([&] { s.Pop(); }), "tried to pop from empty stack");
    EXPECT_EQ(s.GetCount(), 0);
}

TEST(FastStack, BlockSizeBelowOneStillWorks)
{
    TFastIntegerStack s(0);
    for (int32_t i = 0; i < 5; ++i)
        s.Push(i);
    EXPECT_EQ(s.GetCount(), 5);
    for (int32_t i = 4; i >= 0; --i)
        EXPECT_EQ(s.Pop(), i);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(IntegerList, TypedOperations)
{
    TIntegerList l;
    EXPECT_EQ(l.Add(4), 0);
    EXPECT_EQ(l.Add(-2), 1);
    l.Insert(1, 9);
    // An index equal to Count is allowed and appends. Index 6 further down, with four entries, is
    // refused and changes nothing.
    l.Insert(3, 11);
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Get(0), 4);
    EXPECT_EQ(l.Get(1), 9);
    EXPECT_EQ(l.Get(2), -2);
    EXPECT_EQ(l.Get(3), 11);
    l.Put(0, 5);
    EXPECT_EQ(l.Get(0), 5);
    EXPECT_TRUE(l.Contains(-2));
    // The 4 was overwritten by the Put above, so it must no longer be found.
    EXPECT_FALSE(l.Contains(4));
    EXPECT_EQ(ErrorOf([&] { l.Get(4); }), "List index out of bounds (4)");
    EXPECT_EQ(ErrorOf([&] { l.Put(-1, 0); }), "List index out of bounds (-1)");
    EXPECT_EQ(ErrorOf([&] { l.Insert(6, 0); }), "List index out of bounds (6)");
    EXPECT_EQ(l.Count(), 4);
}

TEST(IntegerList, RemoveDeletesEveryOccurrence)
{
    TIntegerList l;
    for (int32_t v : {7, 1, 7, 7})
        l.Add(v);
    // The two adjacent 7s at the end matter: a forward scan that stepped on after each deletion
    // would skip the second of them.
    l.Remove(7);
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l.Get(0), 1);
    l.Remove(3); // absent: nothing
    EXPECT_EQ(l.Count(), 1);
}
