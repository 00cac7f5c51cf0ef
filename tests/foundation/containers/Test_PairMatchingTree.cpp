/*
 * Tests an ordered tree that maps a pair of addresses to a pointer, with (a, b) and (b, a) being
 * one entry unless the tree is directed. The cube tests use it the way mesh code does: for each
 * triangle side they look up the two corners, and either update the edge found or store a new one.
 * Edges live in a vector and the tree holds pointers to them, so the vector must not reallocate
 * while the tree is in use. The remaining tests cover key order, removal during a walk, reuse of
 * memory after Clear, and agreement with a std::map.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_PairMatchingTree.h"

namespace {

void* P(uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}

// Collects the keys in tree order, from First through Next until null, so that order and
// normalisation can be compared in one go.
std::vector<std::pair<void*, void*>> Walk(const TPairMatchingTree& t)
{
    std::vector<std::pair<void*, void*>> r;
    for (auto* n = t.First(); n != nullptr; n = t.Next(n))
        r.emplace_back(n->Element.Key1, n->Element.Key2);
    return r;
}

// The cube's eight corners and its twelve triangles, two per face, wound
// outwards.
struct TCube {
    // Only the addresses of these elements matter, as keys; the numbers stored in them are not
    // read.
    std::array<int, 8> Corners{};
    // Twelve triangles have 36 sides. Each side is shared by two triangles, which gives 18 edges:
    // the cube's 12 and one diagonal on each of the 6 faces.
    static constexpr int Faces[12][3] = {
        {0, 2, 1}, {0, 3, 2}, // bottom
        {4, 5, 6}, {4, 6, 7}, // top
        {0, 1, 5}, {0, 5, 4}, // front
        {1, 2, 6}, {1, 6, 5}, // right
        {2, 3, 7}, {2, 7, 6}, // back
        {3, 0, 4}, {3, 4, 7}, // left
    };
};

// A and B keep the direction in which the first triangle walked the side.
struct TEdge {
    void* A;
    void* B;
    int FaceCount;
};

} // namespace

TEST(PairMatchingTree, UndirectedPairsMatchInEitherDirection)
{
    TPairMatchingTree t(false);
    EXPECT_FALSE(t.Directed());
    t.SetValue(P(0x100), P(0x200), P(1));
    void* v = nullptr;
    EXPECT_TRUE(t.TryGetValue(P(0x200), P(0x100), v));
    EXPECT_EQ(v, P(1));
    EXPECT_TRUE(t.TryGetValue(P(0x100), P(0x200), v));
    EXPECT_EQ(v, P(1));
    EXPECT_EQ(t.Count(), 1);
    EXPECT_TRUE(t.Remove(P(0x200), P(0x100)));
    EXPECT_EQ(t.Count(), 0);
    EXPECT_FALSE(t.TryGetValue(P(0x100), P(0x200), v));
}

TEST(PairMatchingTree, SetValueTwiceOverwrites)
{
    TPairMatchingTree t(false);
    t.SetValue(P(5), P(9), P(1));
    t.SetValue(P(9), P(5), P(2));
    EXPECT_EQ(t.Count(), 1);
    void* v = nullptr;
    ASSERT_TRUE(t.TryGetValue(P(5), P(9), v));
    EXPECT_EQ(v, P(2));
}

TEST(PairMatchingTree, AbsentPairs)
{
    TPairMatchingTree t(false);
    // A value that no entry holds, so a miss that wrote to the output would be noticed.
    void* v = P(0xABC);
    EXPECT_FALSE(t.TryGetValue(P(1), P(2), v));
    EXPECT_EQ(v, P(0xABC));
    EXPECT_FALSE(t.Remove(P(1), P(2)));
    t.SetValue(P(1), P(3), P(7));
    EXPECT_FALSE(t.TryGetValue(P(1), P(2), v));
    EXPECT_EQ(v, P(0xABC));
    // Address 3 occurs in the stored pair (1, 3), but half a match must not remove it.
    EXPECT_FALSE(t.Remove(P(3), P(3)));
    EXPECT_EQ(t.Count(), 1);
}

TEST(PairMatchingTree, PairOfOneReference)
{
    TPairMatchingTree t(false);
    t.SetValue(P(4), P(4), P(1));
    t.SetValue(P(4), P(4), P(2));
    EXPECT_EQ(t.Count(), 1);
    void* v = nullptr;
    ASSERT_TRUE(t.TryGetValue(P(4), P(4), v));
    EXPECT_EQ(v, P(2));
    EXPECT_TRUE(t.Remove(P(4), P(4)));
}

TEST(PairMatchingTree, KeysCompareAsUnsignedAddresses)
{
    // As a signed number this address would be negative and sort before 3.
    const uintptr_t high = static_cast<uintptr_t>(INTPTR_MAX) + 16; // sign bit set
    const uintptr_t mid = 0x80000000u;
    TPairMatchingTree t(false);
    t.SetValue(P(high), P(3), P(1));
    t.SetValue(P(mid), P(high), P(2));
    t.SetValue(P(7), P(mid), P(3));
    t.SetValue(P(7), P(3), P(4));
    using V = std::vector<std::pair<void*, void*>>;
    // Normalisation puts the higher address second; the walk ascends by
    // Key1, then Key2.
    EXPECT_EQ(Walk(t), (V{{P(3), P(7)}, {P(3), P(high)}, {P(7), P(mid)}, {P(mid), P(high)}}));
    EXPECT_EQ(TPairMatchingTree::CompareElements({P(high), P(1), nullptr}, {P(1), P(1), nullptr}), 1);
    // Key1 ties at 1, so Key2 decides; the Value fields differ here and in the next line and play
    // no part.
    EXPECT_EQ(TPairMatchingTree::CompareElements({P(1), P(2), P(8)}, {P(1), P(high), nullptr}), -1);
    EXPECT_EQ(TPairMatchingTree::CompareElements({P(1), P(2), P(8)}, {P(1), P(2), P(9)}), 0);
}

TEST(PairMatchingTree, DirectedKeepsBothOrders)
{
    TPairMatchingTree t(true);
    t.SetValue(P(0x20), P(0x10), P(1));
    t.SetValue(P(0x10), P(0x20), P(2));
    EXPECT_EQ(t.Count(), 2);
    void* v = nullptr;
    ASSERT_TRUE(t.TryGetValue(P(0x20), P(0x10), v));
    EXPECT_EQ(v, P(1));
    ASSERT_TRUE(t.TryGetValue(P(0x10), P(0x20), v));
    EXPECT_EQ(v, P(2));
    EXPECT_TRUE(t.Remove(P(0x20), P(0x10)));
    EXPECT_FALSE(t.TryGetValue(P(0x20), P(0x10), v));
    EXPECT_TRUE(t.TryGetValue(P(0x10), P(0x20), v));
}

TEST(PairMatchingTree, CubeHasEighteenEdges)
{
    TCube cube;
    std::vector<TEdge> edges;
    // Keeps the pointers handed to the tree valid: 18 edges fit into 64 places, so push_back never
    // moves them.
    edges.reserve(64);
    TPairMatchingTree t(false);
    int found = 0;
    for (const auto& f : TCube::Faces) {
        for (int i = 0; i < 3; ++i) {
            void* a = &cube.Corners[static_cast<size_t>(f[i])];
            // The remainder closes the triangle: for i = 2 the side runs from f[2] back to f[0].
            void* b = &cube.Corners[static_cast<size_t>(f[(i + 1) % 3])];
            void* e = nullptr;
            if (t.TryGetValue(a, b, e)) {
                ++found;
                auto* edge = static_cast<TEdge*>(e);
                // The later triangle walks the shared side the other way.
                EXPECT_EQ(edge->A, b);
                EXPECT_EQ(edge->B, a);
                ++edge->FaceCount;
            } else {
                edges.push_back({a, b, 1});
                t.SetValue(a, b, &edges.back());
            }
        }
    }
    EXPECT_EQ(edges.size(), 18u);
    EXPECT_EQ(t.Count(), 18);
    // Of the 36 lookups, 18 miss and create an edge, and the other 18 find one.
    EXPECT_EQ(found, 18);
    for (const auto& e : edges)
        EXPECT_EQ(e.FaceCount, 2);
    // Every stored pair is normalised and the walk ascends.
    const auto w = Walk(t);
    for (size_t i = 0; i < w.size(); ++i) {
        EXPECT_LT(reinterpret_cast<uintptr_t>(w[i].first), reinterpret_cast<uintptr_t>(w[i].second));
        if (i > 0) {
            EXPECT_LT(w[i - 1], w[i]);
        }
    }
}

TEST(PairMatchingTree, CubeWithRemovalOnSecondTriangleEndsEmpty)
{
    // The primitive builders drop a pair once its second triangle took it.
    TCube cube;
    std::vector<TEdge> edges;
    edges.reserve(64);
    TPairMatchingTree t(false);
    int maxWaiting = 0;
    for (const auto& f : TCube::Faces) {
        for (int i = 0; i < 3; ++i) {
            void* a = &cube.Corners[static_cast<size_t>(f[i])];
            void* b = &cube.Corners[static_cast<size_t>(f[(i + 1) % 3])];
            void* e = nullptr;
            if (t.TryGetValue(a, b, e)) {
                ++static_cast<TEdge*>(e)->FaceCount;
                // Removing the pair at its second use means the tree holds just the sides that
                // still wait for a partner.
                EXPECT_TRUE(t.Remove(a, b));
            } else {
                edges.push_back({a, b, 1});
                t.SetValue(a, b, &edges.back());
            }
            maxWaiting = std::max(maxWaiting, t.Count());
        }
    }
    EXPECT_EQ(edges.size(), 18u);
    EXPECT_EQ(t.Count(), 0);
    // Shows that pairs were stored in between, as an empty tree at the end would also result from
    // storing nothing.
    EXPECT_GT(maxWaiting, 0);
    for (const auto& e : edges)
        EXPECT_EQ(e.FaceCount, 2);
}

TEST(PairMatchingTree, CubeReaderReplacesFullEdges)
{
    // Mesh readers reuse a found edge only while it has fewer than two faces;
    // a third triangle on a side gets a new edge that replaces the stored one.
    TCube cube;
    std::vector<TEdge> edges;
    edges.reserve(64);
    TPairMatchingTree t(false);
    auto addFace = [&](const int (&f)[3]) {
        for (int i = 0; i < 3; ++i) {
            void* a = &cube.Corners[static_cast<size_t>(f[i])];
            void* b = &cube.Corners[static_cast<size_t>(f[(i + 1) % 3])];
            void* e = nullptr;
            // The lookup must come first, because e is null until it succeeds and the cast pointer
            // is read only after that.
            if (t.TryGetValue(a, b, e) && static_cast<TEdge*>(e)->FaceCount < 2) {
                ++static_cast<TEdge*>(e)->FaceCount;
            } else {
                edges.push_back({a, b, 1});
                // For a full edge this overwrites the tree's pointer, while the old edge stays in
                // the vector; the tree's count does not change.
                t.SetValue(a, b, &edges.back());
            }
        }
    };
    for (const auto& f : TCube::Faces)
        addFace(f);
    addFace(TCube::Faces[0]); // the bottom's first triangle once more
    // All three sides of the repeated triangle already have two faces, so it adds 3 edges to the
    // 18.
    EXPECT_EQ(edges.size(), 21u);
    EXPECT_EQ(t.Count(), 18);
    void* e = nullptr;
    ASSERT_TRUE(t.TryGetValue(&cube.Corners[0], &cube.Corners[2], e));
    // The repeated triangle is {0, 2, 1}, so its first side, from corner 0 to 2, made the
    // nineteenth edge, at index 18.
    EXPECT_EQ(e, &edges[18]);
}

TEST(PairMatchingTree, RemovalWhileWalking)
{
    TPairMatchingTree t(false);
    for (uintptr_t i = 1; i <= 200; ++i)
        t.SetValue(P(i), P(i + 1000), P(i));
    // Delete every third entry while walking, taking the successor first.
    int removed = 0;
    for (auto* n = t.First(); n != nullptr;) {
        // The successor must be fetched before DeleteNode, since n may not be used afterwards.
        auto* next = t.Next(n);
        if (reinterpret_cast<uintptr_t>(n->Element.Value) % 3 == 0) {
            t.DeleteNode(n);
            ++removed;
        }
        n = next;
    }
    // Between 1 and 200 lie 66 multiples of 3, which leaves 134.
    EXPECT_EQ(removed, 66);
    EXPECT_EQ(t.Count(), 134);
    // Of the 100 even values, the 33 multiples of 6 are gone already, so 67 go now and 67 odd ones
    // stay.
    EXPECT_EQ(t.RemoveIf([](const TPairMatchingTreeEntry& e) { return reinterpret_cast<uintptr_t>(e.Value) % 2 == 0; }),
              67);
    EXPECT_EQ(t.Count(), 67);
    void* v;
    for (uintptr_t i = 1; i <= 200; ++i)
        EXPECT_EQ(t.TryGetValue(P(i + 1000), P(i), v), i % 3 != 0 && i % 2 != 0) << i;
}

TEST(PairMatchingTree, ClearAndReuse)
{
    TPairMatchingTree t(false);
    for (uintptr_t i = 0; i < 1000; ++i)
        t.SetValue(P(i), P(i * 7 + 3), P(i + 1));
    // Measured while 1000 pairs are stored; filling the tree again with as many must not raise it.
    const int64_t bytes = t.Heap()->AllocatedBytes();
    t.Clear();
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.First(), nullptr);
    void* v;
    EXPECT_FALSE(t.TryGetValue(P(1), P(10), v));
    for (uintptr_t i = 0; i < 1000; ++i)
        t.SetValue(P(i * 7 + 3), P(i), P(i + 2));
    EXPECT_EQ(t.Count(), 1000);
    EXPECT_EQ(t.Heap()->AllocatedBytes(), bytes); // the same blocks again
    ASSERT_TRUE(t.TryGetValue(P(10), P(1), v));
    // The second round stored i + 2 for the pair (i * 7 + 3, i), which for i = 1 is the value 3
    // under (10, 1).
    EXPECT_EQ(v, P(3));
}

TEST(PairMatchingTree, RandomOperationsMatchMap)
{
    std::mt19937 rng(7);
    TPairMatchingTree t(false);
    std::map<std::pair<uintptr_t, uintptr_t>, uintptr_t> ref;
    for (int step = 0; step < 30000; ++step) {
        // Only 300 addresses are in play, so stores often hit existing pairs; zero and pairs of
        // two equal addresses occur too.
        uintptr_t a = (rng() % 300) * 16, b = (rng() % 300) * 16;
        // Holds references to a and b, not copies, so neither may change before the last use of
        // key in this step.
        const auto key = std::minmax(a, b);
        switch (rng() % 3) {
        case 0: {
            const uintptr_t val = rng();
            t.SetValue(P(a), P(b), P(val));
            ref[key] = val;
            break;
        }
        case 1:
            ASSERT_EQ(t.Remove(P(a), P(b)), ref.erase(key) == 1);
            break;
        default: {
            void* v = nullptr;
            const auto it = ref.find(key);
            // Looks up in the reverse order of the store, so this also tests the matching in
            // either direction.
            ASSERT_EQ(t.TryGetValue(P(b), P(a), v), it != ref.end());
            if (it != ref.end()) {
                ASSERT_EQ(v, P(it->second));
            }
        }
        }
        ASSERT_EQ(t.Count(), static_cast<int32_t>(ref.size()));
    }
    auto it = ref.begin();
    // Both containers sort by the lower address and then the higher one, so they can be walked in
    // step; the equal counts checked above keep the iterator within the map.
    for (auto* n = t.First(); n != nullptr; n = t.Next(n), ++it) {
        ASSERT_EQ(n->Element.Key1, P(it->first.first));
        ASSERT_EQ(n->Element.Key2, P(it->first.second));
        ASSERT_EQ(n->Element.Value, P(it->second));
    }
}
