/*
 * Checks how a pass over a range is split among threads. Calls records the range and thread of
 * each callback, under a mutex because callbacks may run at once. The test compares a shared pass
 * with one inside a TOneThreadScope, then checks that leaving the scope restores sharing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "mesh/model/Unit_QGM_MeshShares.h"

namespace {

struct TCall {
    int32_t First, Last;
    std::thread::id Thread;
};

std::vector<TCall> Calls(int32_t Count)
{
    std::vector<TCall> calls;
    std::mutex lock;
    meshshares::Run(Count, 4, [&](int32_t First, int32_t Last) {
        std::lock_guard<std::mutex> g(lock);
        calls.push_back({First, Last, std::this_thread::get_id()});
    });
    // Callbacks finish in no fixed order; sorting by start lets the test walk the ranges in
    // sequence.
    std::sort(calls.begin(), calls.end(), [](const TCall& A, const TCall& B) { return A.First < B.First; });
    return calls;
}

} // namespace

TEST(MeshShares, OneThreadScopeKeepsTheWholePassOnTheCallingThread)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: every pass runs inline anyway";
    const std::thread::id self = std::this_thread::get_id();
    const std::vector<TCall> shared = Calls(1000);
    ASSERT_EQ(shared.size(), size_t(meshshares::Shares));
    int32_t next = 0;
    bool elsewhere = false;
    for (const TCall& c : shared) {
        // Each range must begin where the previous one ended, so no index is left out or done
        // twice.
        EXPECT_EQ(c.First, next);
        next = c.Last;
        elsewhere = elsewhere || c.Thread != self;
    }
    EXPECT_EQ(next, 1000);
    EXPECT_TRUE(elsewhere);
    {
        const meshshares::TOneThreadScope one;
        EXPECT_FALSE(meshshares::HelpersAllowed());
        {
            // An inner scope that does not ask for one thread cannot lift it.
            const meshshares::TOneThreadScope inner(false);
            const std::vector<TCall> inline_ = Calls(1000);
            ASSERT_EQ(inline_.size(), 1u);
            EXPECT_EQ(inline_[0].First, 0);
            EXPECT_EQ(inline_[0].Last, 1000);
            EXPECT_EQ(inline_[0].Thread, self);
        }
        EXPECT_TRUE(meshshares::OneThreadOnly);
        // The flag is the thread's own: a thread started here must be told.
        bool other = true;
        // Joined before the check, so the read of other cannot race with the write.
        std::thread([&other] { other = meshshares::OneThreadOnly; }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_FALSE(meshshares::OneThreadOnly);
    EXPECT_EQ(Calls(1000).size(), size_t(meshshares::Shares));
}
