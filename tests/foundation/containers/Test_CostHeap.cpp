#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "foundation/containers/Unit_CostHeap.h"
#include "foundation/containers/Unit_PriorityQueue.h"

namespace {

struct TRec {
    float Cost;
};

float CostOf(void* Data) { return static_cast<TRec*>(Data)->Cost; }

} // namespace

// Random inserts, removals, re-queues and pops over few distinct costs (so
// most comparisons are ties), with zeros of both signs and non-numbers: the
// heap's top is the tree queue's top after every step, and both empty alike.
TEST(CostHeap, PopsInTheTreeQueuesOrder)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float costs[] = {0.0f, -0.0f, 1.0f, 1.0f, 2.5f, -3.0f, nan, std::numeric_limits<float>::infinity()};
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::mt19937 random(seed);
        std::vector<TRec> records(600);
        TPriorityQueue tree(CostOf, TPriorityQueueTieOrder::ptoId);
        TCostHeap heap;
        std::vector<bool> queued(records.size(), false);
        for (int step = 0; step < 20000; ++step) {
            const int32_t id = static_cast<int32_t>(random() % records.size());
            const uint32_t action = random() % 10;
            TRec& r = records[static_cast<size_t>(id)];
            if (action < 5) {
                // A new cost: out first, as both queues' callers do.
                tree.Remove(id, false);
                heap.Remove(id);
                r.Cost = costs[random() % (sizeof costs / sizeof costs[0])];
                tree.Insert(&r, id);
                heap.Insert(&r, id, r.Cost);
                queued[static_cast<size_t>(id)] = true;
            } else if (action < 7) {
                tree.Remove(id, false);
                heap.Remove(id);
                queued[static_cast<size_t>(id)] = false;
            } else if (void* top = tree.GetTop()) {
                ASSERT_EQ(heap.GetTop(), top) << "seed " << seed << " step " << step;
                const auto popped = static_cast<int32_t>(static_cast<TRec*>(top) - records.data());
                tree.Remove(popped, true);
                heap.Remove(popped);
                queued[static_cast<size_t>(popped)] = false;
            }
            ASSERT_EQ(heap.GetTop(), tree.GetTop()) << "seed " << seed << " step " << step;
            ASSERT_EQ(heap.Count(), tree.Count());
            ASSERT_EQ(heap.Contains(id), queued[static_cast<size_t>(id)]);
        }
        while (void* top = tree.GetTop()) {
            ASSERT_EQ(heap.GetTop(), top);
            const auto popped = static_cast<int32_t>(static_cast<TRec*>(top) - records.data());
            tree.Remove(popped, true);
            heap.Remove(popped);
        }
        EXPECT_EQ(heap.GetTop(), nullptr);
        EXPECT_EQ(heap.Count(), 0);
    }
}

TEST(CostHeap, IdsRuleTheEntries)
{
    TRec a{2.0f}, b{1.0f}, c{0.5f};
    TCostHeap heap;
    EXPECT_THROW(heap.Insert(&a, -1, 1.0f), EListError);
    EXPECT_EQ(heap.Count(), 0);
    heap.Remove(7); // no entry: nothing happens
    heap.Remove(-3);
    heap.Insert(&a, 5, a.Cost);
    heap.Insert(&b, 9, b.Cost);
    EXPECT_EQ(heap.GetTop(), &b);
    // Inserting under an id that has an entry replaces it.
    heap.Insert(&c, 9, c.Cost);
    EXPECT_EQ(heap.Count(), 2);
    EXPECT_EQ(heap.GetTop(), &c);
    heap.Remove(9);
    EXPECT_EQ(heap.GetTop(), &a);
    EXPECT_TRUE(heap.Contains(5));
    EXPECT_FALSE(heap.Contains(9));
    heap.Remove(5);
    EXPECT_EQ(heap.GetTop(), nullptr);
}
