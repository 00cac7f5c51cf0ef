/*
 * Checks the tree that keeps sweep edges ordered from left to right. Each test builds edges in a
 * local store, inserts them into a tree and then checks the stored order, a neighbour lookup or a
 * comparison. A comparison answers 1 or -1 for the two sides of an edge, and a point that cannot
 * be ordered raises an exception whose exact text is checked. The tree receives raw pointers, so
 * the store has to live as long as the tree uses its edges.
 */
#include "geometry2d/PolyTriaTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <typeinfo>

namespace {

constexpr int32_t kMax = 2147483647;
constexpr int32_t kMin = -2147483647 - 1;

// Loose nodes and half-edges for tree tests; a deque keeps them in place.
struct TEdges {
    std::deque<TIntNode> Nodes;
    std::deque<TIntEdge> Edges;
    // Both node records are new in each call, even for positions used before, so two edges never
    // share a node and can only match by position.
    PIntEdge Make(TIntPos From, TIntPos To)
    {
        Nodes.push_back(TIntNode{From, 0, nullptr, nullptr, nullptr});
        PIntNode a = &Nodes.back();
        Nodes.push_back(TIntNode{To, 0, nullptr, nullptr, nullptr});
        PIntNode b = &Nodes.back();
        Edges.push_back(TIntEdge{a, b, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr});
        return &Edges.back();
    }
};

// E is named by the caller, F is deduced. A class derived from E passes too, since the catch is by
// reference; an exception of another type escapes and fails the test.
template <typename E, typename F>
void ExpectRaises(F&& f, const std::string& msg)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected \"" << msg << "\"";
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), msg);
    }
}

// The two messages differ only in the case of one letter, so codes 2 and 3 tell apart which rule
// refused the point; 1 and -1 are plain return values.
struct TCompareCase {
    TIntPos from, to, q;
    int32_t expected; // 2: "Identical points", 3: "Identical Points"
};

TEST(PolyTriaTree, ComparePointToEdgeTable)
{
    // Worked example: (0,10)->(10,0) lies on x + y = 10, so (6,6) with sum 12 gives 1 and (4,4)
    // with sum 8 gives -1. (-20,30) also sums to 10 and raises, although it is far outside the
    // segment.
    const TCompareCase cases[] = {
        // Vertical edge, downwards as the sweep inserts it.
        {{5, 10}, {5, 0}, {8, 5}, 1},
        {{5, 10}, {5, 0}, {2, 5}, -1},
        {{5, 10}, {5, 0}, {5, 20}, 3},
        // Inclined edges: the side is decided on the edge's whole line.
        {{0, 10}, {10, 0}, {6, 6}, 1},
        {{0, 10}, {10, 0}, {4, 4}, -1},
        {{0, 10}, {10, 0}, {-20, 30}, 3},
        {{10, 0}, {0, 10}, {6, 6}, 1},
        // Horizontal from left to right: only x counts.
        {{0, 0}, {10, 0}, {11, -50}, 1},
        {{0, 0}, {10, 0}, {-1, 50}, -1},
        {{0, 0}, {10, 0}, {5, 3}, 2},
        {{0, 0}, {10, 0}, {0, -4}, 2},
        {{0, 0}, {10, 0}, {10, 0}, 2},
        // Horizontal from right to left: outside the range by x, inside by side.
        {{10, 0}, {0, 0}, {11, 5}, 1},
        {{10, 0}, {0, 0}, {-1, -5}, -1},
        {{10, 0}, {0, 0}, {5, 3}, -1},
        {{10, 0}, {0, 0}, {5, -3}, 1},
        {{10, 0}, {0, 0}, {5, 0}, 3},
    };
    for (const TCompareCase& c : cases) {
        TEdges store;
        TPolyTriaTree tree;
        tree.InsertEdge(store.Make(c.from, c.to));
        TSweepTreeNode* n = tree.GetRoot();
        auto call = [&] { return tree.ComparePointToEdge(c.q, nullptr, n); };
        SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.y << "->" << c.to.x << ","
                                        << c.to.y << " q " << c.q.x << "," << c.q.y);
        if (c.expected == 2) {
            ExpectRaises<EPolyTria>(call, "Identical points");
        } else if (c.expected == 3) {
            ExpectRaises<EPolyTria>(call, "Identical Points");
        } else {
            EXPECT_EQ(call(), c.expected);
        }
    }
}

TEST(PolyTriaTree, SameEndPositionsCompareEqual)
{
    TEdges store;
    TPolyTriaTree tree;
    PIntEdge e = store.Make({0, 10}, {3, 0});
    tree.InsertEdge(e);
    PIntEdge twin = store.Make({0, 10}, {3, 0}); // other records, same positions
    EXPECT_EQ(tree.ComparePointToEdge({0, 10}, twin, tree.GetRoot()), 0);
    tree.InsertEdge(twin);
    EXPECT_EQ(tree.GetDataInOrder().size(), 1u);
    // The reverse edge is another edge: its origin lies on the line.
    PIntEdge rev = store.Make({3, 0}, {0, 10});
    ExpectRaises<EPolyTria>([&] { tree.ComparePointToEdge({3, 0}, rev, tree.GetRoot()); },
                            "Identical Points");
}

TEST(PolyTriaTree, InsertFindAndDeleteOrderedLeftToRight)
{
    TEdges store;
    TPolyTriaTree tree;
    std::vector<PIntEdge> edges;
    // Vertical edges at x = 0, 10, ..., 190 spanning y 0..100, inserted shuffled.
    for (int32_t i = 0; i < 20; ++i) {
        // 7 and 20 have no common factor, so i * 7 mod 20 hits each value from 0 to 19 once: x
        // runs 0, 70, 140, 10, 80 and so on.
        const int32_t x = ((i * 7) % 20) * 10;
        edges.push_back(store.Make({x, 100}, {x, 0}));
        tree.InsertEdge(edges.back());
    }
    const std::vector<void*>& d = tree.GetDataInOrder();
    ASSERT_EQ(d.size(), 20u);
    for (size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(static_cast<PIntEdge>(d[i])->Origin->Pos.x, int32_t(i) * 10);
    }

    TIntNode probe{{-5, 50}, 0, nullptr, nullptr, nullptr};
    EXPECT_EQ(tree.FindEdgeLeftOf(&probe), nullptr);
    probe.Pos = {15, 50};
    ASSERT_NE(tree.FindEdgeLeftOf(&probe), nullptr);
    EXPECT_EQ(tree.FindEdgeLeftOf(&probe)->Origin->Pos.x, 10);
    probe.Pos = {500, 0};
    EXPECT_EQ(tree.FindEdgeLeftOf(&probe)->Origin->Pos.x, 190);

    // Even i gives even multiples of ten, so x = 0, 20, ..., 180 go and 10, 30, ..., 190 stay; the
    // nearest edge left of 15 is still the one at 10.
    for (size_t i = 0; i < edges.size(); i += 2) {
        tree.DeleteEdge(edges[i]);
    }
    EXPECT_EQ(tree.GetDataInOrder().size(), 10u);
    probe.Pos = {15, 50};
    const PIntEdge left = tree.FindEdgeLeftOf(&probe);
    ASSERT_NE(left, nullptr);
    // Which one remains depends only on the deletions: check against the list.
    const std::vector<void*>& rest = tree.GetDataInOrder();
    int32_t best = INT32_MIN;
    for (void* p : rest) {
        const int32_t x = static_cast<PIntEdge>(p)->Origin->Pos.x;
        if (x < 15) {
            best = std::max(best, x);
        }
    }
    EXPECT_EQ(left->Origin->Pos.x, best);

    TPolyTriaTree empty;
    EXPECT_EQ(empty.FindEdgeLeftOf(&probe), nullptr);
}

TEST(PolyTriaTree, DeletingAnEdgeNeverInsertedRaises)
{
    TEdges store;
    TPolyTriaTree tree;
    tree.InsertEdge(store.Make({0, 10}, {0, 0}));
    PIntEdge other = store.Make({5, 10}, {5, 0});
    TPolyTriaTree empty;
    for (TPolyTriaTree* t : {&tree, &empty}) {
        try {
            t->DeleteEdge(other);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            // typeid on the caught reference gives the dynamic type, so a derived exception would
            // be caught here but fail this check.
            EXPECT_EQ(typeid(e), typeid(Exception)); // the general class, not EPolyTria
            EXPECT_STREQ(e.what(), "Edge was not found!");
        }
    }
    EXPECT_EQ(tree.GetDataInOrder().size(), 1u);
}

TEST(PolyTriaTree, DifferencesBeyond32BitsRaiseOverflow)
{
    TEdges store;
    TPolyTriaTree tree;
    // kMax - kMin is 4294967295, too large for int32_t, both as the edge's height and as the
    // point's distance in x. The insertion stands outside the check because it has to succeed.
    tree.InsertEdge(store.Make({kMin, kMax}, {kMin, kMin}));
    ExpectRaises<EIntOverflow>([&] { tree.ComparePointToEdge({kMax, 0}, nullptr, tree.GetRoot()); },
                               "Integer overflow");
    // Differences just inside the range give exact products.
    TPolyTriaTree fits;
    // Here -1 - kMin is exactly 2147483647, the largest int32_t, so the differences still fit
    // while their product needs 64 bits.
    fits.InsertEdge(store.Make({kMin, -1}, {kMin, kMin}));
    EXPECT_EQ(fits.ComparePointToEdge({-1, -5}, nullptr, fits.GetRoot()), 1);
}

} // namespace
