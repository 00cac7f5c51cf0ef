/*
 * Tests a hash table that stores one pointer value per pair of addresses, where an undirected
 * table treats (a, b) and (b, a) as the same pair and a directed one keeps them apart. Small cases
 * fix the results of setting, finding, taking and removing. A long random run then applies the
 * same operations to the table and to a std::map and compares their answers and sizes at every
 * step. The addresses are made from plain numbers, serve as keys and values only, and are never
 * dereferenced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_PairMatchingHash.h"

namespace {

void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

using TKey = std::pair<uintptr_t, uintptr_t>;

// Gives the reference map the same pair identity as the table: undirected, (5, 3) becomes (3, 5);
// directed, it stays as it is.
TKey KeyOf(uintptr_t A, uintptr_t B, bool Directed)
{
    return Directed || A < B ? TKey{A, B} : TKey{B, A};
}

} // namespace

TEST(PairMatchingHash, UndirectedPairsMatchInEitherDirectionDirectedOnesDoNot)
{
    TPairMatchingHash u(false), d(true);
    EXPECT_FALSE(u.Directed());
    EXPECT_TRUE(d.Directed());
    for (TPairMatchingHash* h : {&u, &d}) {
        h->SetValue(P(0x100), P(0x200), P(1));
        h->SetValue(P(0x100), P(0x200), P(2)); // overwrites
    }
    void* v = nullptr;
    EXPECT_TRUE(u.TryGetValue(P(0x200), P(0x100), v));
    EXPECT_EQ(v, P(2));
    EXPECT_EQ(u.Count(), 1);
    // Reset so that the null check after the failed lookup shows that a miss does not write the
    // output.
    v = nullptr;
    EXPECT_FALSE(d.TryGetValue(P(0x200), P(0x100), v));
    EXPECT_EQ(v, nullptr);
    EXPECT_TRUE(d.TryGetValue(P(0x100), P(0x200), v));
    EXPECT_EQ(v, P(2));
    d.SetValue(P(0x200), P(0x100), P(3));
    EXPECT_EQ(d.Count(), 2);

    EXPECT_TRUE(u.Take(P(0x200), P(0x100), v));
    EXPECT_EQ(v, P(2));
    EXPECT_FALSE(u.Take(P(0x100), P(0x200), v));
    EXPECT_FALSE(u.Remove(P(0x100), P(0x200)));
    EXPECT_EQ(u.Count(), 0);
}

TEST(PairMatchingHash, TakeOrAddMakesTheValueOnlyForANewPair)
{
    TPairMatchingHash h(false);
    int made = 0;
    // Yields 16 on the first call and 32 on the second, so the value itself tells which call made
    // it.
    auto make = [&]() -> void* { return P(static_cast<uintptr_t>(++made) * 16); };
    void* v = nullptr;
    EXPECT_FALSE(h.TakeOrAdd(P(0x10), P(0x20), v, make));
    EXPECT_EQ(v, P(16));
    EXPECT_EQ(h.Count(), 1);
    // The second side of the same pair finds it and takes it out.
    EXPECT_TRUE(h.TakeOrAdd(P(0x20), P(0x10), v, make));
    EXPECT_EQ(v, P(16));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(h.Count(), 0);
    // A third side starts over.
    EXPECT_FALSE(h.TakeOrAdd(P(0x10), P(0x20), v, make));
    EXPECT_EQ(v, P(32));
    // A value that cannot be made leaves nothing stored.
    EXPECT_THROW(h.TakeOrAdd(P(0x30), P(0x40), v, []() -> void* { throw std::runtime_error("no edge"); }),
                 std::runtime_error);
    EXPECT_EQ(h.Count(), 1);
    EXPECT_FALSE(h.TryGetValue(P(0x30), P(0x40), v));
}

// Random operations on pairs from a small pool of addresses, the way mesh
// nodes are aligned, against a map: the table grows from its first size past
// thousands of pairs, and removals inside probe runs that wrap around the
// table end keep every remaining pair findable.
TEST(PairMatchingHash, AgreesWithAMapUnderRandomOperations)
{
    for (const bool directed : {false, true}) {
        SCOPED_TRACE(directed ? "directed" : "undirected");
        std::mt19937 rng(directed ? 7u : 11u);
        std::uniform_int_distribution<uintptr_t> node(1, 120);
        std::uniform_int_distribution<int> op(0, 9);
        TPairMatchingHash h(directed);
        std::map<TKey, uintptr_t> model;
        uintptr_t next = 1;
        for (int step = 0; step < 60000; ++step) {
            // A first phase that mostly adds, then a balanced one.
            const int o = op(rng);
            // Node numbers 1 to 120 become addresses 48 bytes apart; the small pool makes pairs
            // repeat often, and a may equal b.
            const uintptr_t a = node(rng) * 48 + 0x7f0000000000u, b = node(rng) * 48 + 0x7f0000000000u;
            const TKey k = KeyOf(a, b, directed);
            void* v = nullptr;
            // Of the ten draws, 0 to 6 store a pair in the first 20000 steps, which leaves no draw
            // for Take; later 0 to 3 store and 4 to 6 take. In both phases 7 removes, and 8 and 9
            // take or add.
            if (o < (step < 20000 ? 7 : 4)) {
                h.SetValue(P(a), P(b), P(next));
                model[k] = next++;
            } else if (o < 7) {
                const bool had = model.count(k) != 0;
                EXPECT_EQ(h.Take(P(a), P(b), v), had);
                if (had) {
                    EXPECT_EQ(v, P(model[k]));
                    model.erase(k);
                }
            } else if (o < 8) {
                // The arguments are swapped on purpose: a directed table must then remove (b, a),
                // so the map key is built in that order too.
                EXPECT_EQ(h.Remove(P(b), P(a)), model.erase(KeyOf(b, a, directed)) != 0);
            } else {
                // The callback leaves next alone; it advances below, after an add, so stored
                // values stay distinct.
                const bool had = h.TakeOrAdd(P(a), P(b), v, [&]() -> void* { return P(next); });
                EXPECT_EQ(had, model.count(k) != 0);
                if (had) {
                    EXPECT_EQ(v, P(model[k]));
                    model.erase(k);
                } else {
                    EXPECT_EQ(v, P(next));
                    model[k] = next++;
                }
            }
            ASSERT_EQ(h.Count(), static_cast<int32_t>(model.size()));
        }
        // Guards the test itself: with few pairs left, the full comparison below would prove
        // little.
        EXPECT_GT(model.size(), 1000u);
        // Looks up all 14400 ordered pairs, so pairs that must be absent are checked as well as
        // stored ones.
        for (uintptr_t a = 1; a <= 120; ++a)
            for (uintptr_t b = 1; b <= 120; ++b) {
                const uintptr_t x = a * 48 + 0x7f0000000000u, y = b * 48 + 0x7f0000000000u;
                void* v = nullptr;
                const auto it = model.find(KeyOf(x, y, directed));
                ASSERT_EQ(h.TryGetValue(P(x), P(y), v), it != model.end());
                if (it != model.end()) {
                    EXPECT_EQ(v, P(it->second));
                }
            }
    }
}
