/*
 * Checks how a TElementHeap hands out elements, takes them back and recycles whole blocks. A
 * request is met from the disposed elements first, then from the rest of the current block, then
 * from a spare block left by Clear, and a new block is allocated only after that. The tests read
 * the pool's counters and list lengths between calls, so they hold the bookkeeping as well as the
 * pointers. Several set a small block size before the first element is taken, which brings block
 * boundaries within a few calls. The last test needs an allocation to fail and may run itself
 * again in a child process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/containers/Unit_ElementHeap.h"

namespace {

// An int32_t ahead of a double normally leaves padding, so a record can be larger than the sum of
// its fields. The byte counts below therefore go through sizeof.
struct TTestRecord {
    int32_t A;
    double B;
    void* C;
};

using TTestHeap = TElementHeap<TTestRecord>;

// Takes N elements and answers them in the order handed out.
std::vector<TTestRecord*> Take(TTestHeap& Heap, int N)
{
    std::vector<TTestRecord*> R;
    for (int i = 0; i < N; ++i)
        R.push_back(Heap.NewElement());
    return R;
}

} // namespace

TEST(ElementHeap, NewPoolHasDefaultsAndNoBlock)
{
    TTestHeap Heap;
    EXPECT_EQ(Heap.BlockSize(), 256);
    EXPECT_EQ(Heap.BlockListGrowth(), 32);
    EXPECT_EQ(Heap.FreeListGrowth(), 85);
    // The growth steps are set from the start, but the lists themselves have length 0 until an
    // element is taken or disposed.
    EXPECT_EQ(Heap.AllocatedBytes(), 0);
    EXPECT_EQ(Heap.CurrentRemaining(), 0);
    EXPECT_EQ(Heap.FreeCount(), 0);
    EXPECT_EQ(Heap.BlockCount(), 0);
    EXPECT_EQ(Heap.SpareCount(), 0);
    EXPECT_EQ(Heap.BlockListLength(), 0);
    EXPECT_EQ(Heap.FreeListLength(), 0);
    EXPECT_EQ(Heap.SpareListLength(), 0);
    EXPECT_EQ(Heap.Current(), nullptr);
}

TEST(ElementHeap, BlocksAreAllocatedOnlyWhenTheCurrentOneIsUsedUp)
{
    TTestHeap Heap;
    Heap.SetBlockSize(8);
    TTestRecord* First = Heap.NewElement();
    ASSERT_EQ(Heap.BlockCount(), 1);
    EXPECT_EQ(Heap.Block(0).Count, 8);
    EXPECT_EQ(Heap.Block(0).Elements, First);
    // Whole blocks are counted when they are allocated, not elements as they are handed out: one
    // element taken here already costs 8 records.
    EXPECT_EQ(Heap.AllocatedBytes(), 8 * static_cast<int64_t>(sizeof(TTestRecord)));
    EXPECT_EQ(Heap.CurrentRemaining(), 7);

    // The rest of the block follows at the element stride, without allocating.
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(Heap.NewElement(), First + i);
        EXPECT_EQ(Heap.BlockCount(), 1);
    }
    EXPECT_EQ(Heap.CurrentRemaining(), 0);

    // Using up the eighth slot allocates nothing by itself; the second block appears with the
    // ninth request.
    TTestRecord* Ninth = Heap.NewElement();
    ASSERT_EQ(Heap.BlockCount(), 2);
    EXPECT_EQ(Heap.Block(1).Elements, Ninth);
    EXPECT_EQ(Heap.AllocatedBytes(), 16 * static_cast<int64_t>(sizeof(TTestRecord)));
}

TEST(ElementHeap, DisposedElementsComeBackLastInFirstOutBeforeUnusedSpace)
{
    TTestHeap Heap;
    std::vector<TTestRecord*> E = Take(Heap, 3);
    const int32_t Remaining = Heap.CurrentRemaining();
    // Disposed in the order 0, 2, so element 2 is on top and has to come back first.
    Heap.DisposeElement(E[0]);
    Heap.DisposeElement(E[2]);
    EXPECT_EQ(Heap.FreeCount(), 2);
    EXPECT_EQ(Heap.NewElement(), E[2]);
    EXPECT_EQ(Heap.NewElement(), E[0]);
    EXPECT_EQ(Heap.FreeCount(), 0);
    // Reuse must not eat into the current block: 253 of the default 256 slots are left before the
    // disposals and after both reuses.
    EXPECT_EQ(Heap.CurrentRemaining(), Remaining);
    // Then the unused block space again.
    EXPECT_EQ(Heap.NewElement(), E[2] + 1);
}

TEST(ElementHeap, ListsGrowByTheirGrowthSteps)
{
    TTestHeap Heap;
    // With one element per block, each element taken adds an entry to the block list: 32 entries
    // fill the first step and the 33rd takes the length to 64.
    Heap.SetBlockSize(1);
    Take(Heap, 1);
    EXPECT_EQ(Heap.BlockListLength(), 32);
    Take(Heap, 31);
    EXPECT_EQ(Heap.BlockCount(), 32);
    EXPECT_EQ(Heap.BlockListLength(), 32);
    Take(Heap, 1);
    EXPECT_EQ(Heap.BlockCount(), 33);
    EXPECT_EQ(Heap.BlockListLength(), 64);

    TTestHeap Free;
    // Disposal needs elements that were handed out before, and the last row of the table goes up
    // to 256 of them.
    std::vector<TTestRecord*> E = Take(Free, 300);
    const struct {
        int Disposed;
        int32_t Length;
    } Steps[] = {{1, 85}, {85, 85}, {86, 170}, {170, 170}, {171, 255}, {255, 255}, {256, 340}};
    int Done = 0;
    for (const auto& S : Steps) {
        // Done carries over between rows, so a row disposes only the difference to the one before
        // it. The row for 86 disposes a single element, the first that no longer fits in 85
        // entries, and the list grows to 170.
        while (Done < S.Disposed)
            Free.DisposeElement(E[static_cast<size_t>(Done++)]);
        EXPECT_EQ(Free.FreeListLength(), S.Length) << "after " << S.Disposed << " disposals";
        EXPECT_EQ(Free.FreeCount(), S.Disposed);
    }
}

TEST(ElementHeap, ClearMakesEveryBlockSpareAndRefillsTheLastFirst)
{
    TTestHeap Heap;
    Heap.SetBlockSize(4);
    std::vector<TTestRecord*> E = Take(Heap, 10); // three blocks, the third partly used
    // Leaves one entry in the free list, so that the count of 0 after Clear shows it was dropped.
    // If it survived, the same address could be handed out twice.
    Heap.DisposeElement(E[1]);
    ASSERT_EQ(Heap.BlockCount(), 3);
    const int64_t Bytes = Heap.AllocatedBytes();

    Heap.Clear();
    EXPECT_EQ(Heap.SpareCount(), 3);
    EXPECT_EQ(Heap.SpareListLength(), 3);
    // The blocks stay listed under their old indexes while they are spare, and the spare list has
    // them in the same order. Taking from its end is what brings the third block back first.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Heap.SpareBlock(i).Elements, Heap.Block(i).Elements);
    EXPECT_EQ(Heap.FreeCount(), 0);
    // This length depends on the growth step: it is 85 here with the default, but 0 in
    // SettingsBelowOneStillWork, where the step is -3.
    EXPECT_EQ(Heap.FreeListLength(), 85);
    EXPECT_EQ(Heap.CurrentRemaining(), 0);
    EXPECT_EQ(Heap.Current(), nullptr);
    EXPECT_EQ(Heap.AllocatedBytes(), Bytes);

    // Third block first, from its first element up, then the second, then the first.
    std::vector<TTestRecord*> Again = Take(Heap, 12);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Again[static_cast<size_t>(i)], Heap.Block(2).Elements + i);
        EXPECT_EQ(Again[static_cast<size_t>(4 + i)], Heap.Block(1).Elements + i);
        EXPECT_EQ(Again[static_cast<size_t>(8 + i)], Heap.Block(0).Elements + i);
    }
    EXPECT_EQ(Heap.BlockCount(), 3);
    EXPECT_EQ(Heap.SpareCount(), 0);
    EXPECT_EQ(Heap.SpareListLength(), 0); // released when the last spare block is taken
    EXPECT_EQ(Heap.AllocatedBytes(), Bytes);

    // The thirteenth element finds no disposed element, no room and no spare block, so only now
    // does the pool allocate again.
    Take(Heap, 1);
    EXPECT_EQ(Heap.BlockCount(), 4);
    EXPECT_GT(Heap.AllocatedBytes(), Bytes);
}

TEST(ElementHeap, SpareBlocksKeepTheSizeTheyWereAllocatedWith)
{
    TTestHeap Heap;
    Heap.SetBlockSize(5);
    Take(Heap, 1);
    Heap.SetBlockSize(2);
    Heap.Clear();
    Take(Heap, 1);
    // The spare block still holds 5 elements although the setting is now 2, so 4 are left after
    // the first. Going by the setting would waste three of them.
    EXPECT_EQ(Heap.CurrentRemaining(), 4);
    Take(Heap, 4);
    EXPECT_EQ(Heap.BlockCount(), 1);
    // The sixth element needs a new block, and this one does follow the current setting of 2.
    Take(Heap, 1);
    ASSERT_EQ(Heap.BlockCount(), 2);
    EXPECT_EQ(Heap.Block(0).Count, 5);
    EXPECT_EQ(Heap.Block(1).Count, 2);
    EXPECT_EQ(Heap.CurrentRemaining(), 1);
}

TEST(ElementHeap, ClearOfAnUnusedPoolLeavesItEmpty)
{
    TTestHeap Heap;
    Heap.Clear();
    EXPECT_EQ(Heap.BlockCount(), 0);
    EXPECT_EQ(Heap.SpareCount(), 0);
    EXPECT_EQ(Heap.AllocatedBytes(), 0);
    Take(Heap, 1);
    EXPECT_EQ(Heap.BlockCount(), 1);
    EXPECT_EQ(Heap.CurrentRemaining(), 255);
}

TEST(ElementHeap, HandedOutElementsAreDistinctAndUsable)
{
    TTestHeap Heap;
    Heap.SetBlockSize(7);
    std::vector<TTestRecord*> E = Take(Heap, 100);
    // Gives back the even indexes 0 to 98. Of the 60 elements taken next, 50 are these again and
    // 10 are fresh.
    for (int i = 0; i < 50; ++i)
        Heap.DisposeElement(E[static_cast<size_t>(2 * i)]);
    for (int i = 0; i < 60; ++i)
        E.push_back(Heap.NewElement());
    // Only the still handed-out ones must be distinct: the 50 disposed came back.
    std::set<TTestRecord*> Live;
    for (size_t i = 0; i < E.size(); ++i)
        if (i >= 100 || i % 2 == 1) {
            EXPECT_TRUE(Live.insert(E[i]).second);
        }
    // 50 odd-indexed elements that were never disposed plus the 60 taken afterwards.
    EXPECT_EQ(Live.size(), 110u);
    // All records are written before any is read back, so two that overlapped would spoil each
    // other's values. The set iterates in the same order both times, which is why counting k again
    // gives the expected numbers.
    int32_t k = 0;
    for (TTestRecord* R : Live)
        *R = TTestRecord{k++, 0.5, R};
    k = 0;
    for (TTestRecord* R : Live) {
        EXPECT_EQ(R->A, k++);
        EXPECT_EQ(R->C, R);
    }
}

// Growth and block-size settings below 1 would leave no room for the
// element or entry at hand; they act as 1.
TEST(ElementHeap, SettingsBelowOneStillWork)
{
    TTestHeap Heap;
    Heap.SetBlockSize(0);
    Heap.SetBlockListGrowth(0);
    Heap.SetFreeListGrowth(-3);
    std::vector<TTestRecord*> E = Take(Heap, 3);
    EXPECT_EQ(Heap.BlockCount(), 3);
    EXPECT_EQ(Heap.Block(2).Count, 1);
    EXPECT_EQ(Heap.BlockListLength(), 3);
    for (TTestRecord* R : E)
        Heap.DisposeElement(R);
    EXPECT_EQ(Heap.FreeListLength(), 3);
    EXPECT_EQ(Heap.NewElement(), E[2]);
    Heap.Clear();
    EXPECT_EQ(Heap.FreeListLength(), 0);
    // The free list has length 0 at this point and its growth step is negative, so this call has
    // to make room for an entry from nothing. The blocks outlive Clear, so E[0] still points into
    // the pool.
    Heap.DisposeElement(E[0]);
    EXPECT_EQ(Heap.NewElement(), E[0]);
}

extern "C" char** environ;

namespace {

// The address sanitizer ends the process on an impossible allocation size
// unless allocator_may_return_null is set, and that can only be chosen at
// the start of a process: the test runs itself again in a child that sets it.
// Answers true when this process is the one to run the test.
bool RunsHereOrInAChild(const char* TestName)
{
#if defined(__SANITIZE_ADDRESS__)
    const char* Options = std::getenv("ASAN_OPTIONS");
    const std::string Current = Options ? Options : "";
    // Also what ends the recursion: the child is started with this option and takes this branch.
    if (Current.find("allocator_may_return_null=1") != std::string::npos)
        return true;
    char Self[4096];
    const ssize_t N = ::readlink("/proc/self/exe", Self, sizeof(Self) - 1);
    if (N <= 0) {
        ADD_FAILURE() << "cannot find the test executable";
        return false;
    }
    // readlink writes no terminator, hence the byte held back from its buffer size.
    Self[N] = '\0';
    std::string Filter = std::string("--gtest_filter=") + TestName;
    std::string Asan = "ASAN_OPTIONS=" + Current + (Current.empty() ? "" : ":") + "allocator_may_return_null=1";
    std::vector<std::string> Env;
    // The old entry is left out because its contents are already merged into Asan; two entries of
    // the same name would leave it open which one counts.
    for (char** E = environ; *E != nullptr; ++E)
        if (std::string(*E).rfind("ASAN_OPTIONS=", 0) != 0)
            Env.emplace_back(*E);
    Env.push_back(Asan);
    std::vector<char*> EnvP;
    // EnvP points into the strings of Env, so Env must not change from here until the child has
    // been started.
    for (std::string& E : Env)
        EnvP.push_back(E.data());
    EnvP.push_back(nullptr);
    char* Argv[] = {Self, Filter.data(), nullptr};
    pid_t Pid = 0;
    if (::posix_spawn(&Pid, Self, nullptr, nullptr, Argv, EnvP.data()) != 0) {
        ADD_FAILURE() << "cannot start the test in a child process";
        return false;
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    // Death by signal counts as a failure too. The parent then answers false, since the child has
    // already run the body.
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "the test failed in its child process";
    return false;
#else
    (void)TestName;
    return true;
#endif
}

} // namespace

TEST(ElementHeap, FailedBlockAllocationRaisesAndLeavesThePoolUnchanged)
{
    if (!RunsHereOrInAChild("ElementHeap.FailedBlockAllocationRaisesAndLeavesThePoolUnchanged"))
        return;
    struct THuge {
        char Bytes[1 << 20];
    };
    // One element per block: the first NewElement uses its block up, so the second is forced to
    // allocate.
    TElementHeap<THuge> Heap(1, 32, 10);
    Heap.NewElement();
    Heap.SetBlockSize(INT32_MAX); // 2 PiB
    const int64_t Bytes = Heap.AllocatedBytes();
    try {
        Heap.NewElement();
        FAIL() << "no exception";
    } catch (const EOutOfMemory& E) {
        EXPECT_STREQ(E.what(), "Out of memory");
    }
    // Had the block been entered in the list or the byte total before the allocation succeeded,
    // one of these would differ.
    EXPECT_EQ(Heap.BlockCount(), 1);
    EXPECT_EQ(Heap.BlockListLength(), 32);
    EXPECT_EQ(Heap.AllocatedBytes(), Bytes);
    EXPECT_EQ(Heap.CurrentRemaining(), 0);
    // The failure must not stick: with a size that can be met, the same pool goes on.
    Heap.SetBlockSize(1);
    Heap.NewElement();
    EXPECT_EQ(Heap.BlockCount(), 2);
}
