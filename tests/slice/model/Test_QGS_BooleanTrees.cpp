#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "slice/model/Unit_QGS_BooleanTrees.h"

namespace {

TMixedNumber Mixed(int32_t Int, int32_t Num, int32_t Den)
{
    return TMixedNumber{Num, Den, Int};
}

// Edges on their own lines, as the sweep sees them.
struct TEdgeFixture {
    std::vector<std::unique_ptr<TBooleanGraphLine>> Lines;
    std::vector<std::unique_ptr<TBooleanGraphEdge>> Edges;

    PBooleanGraphEdge Add(int32_t X, int32_t Y, int32_t DX, int32_t DY)
    {
        Lines.push_back(std::make_unique<TBooleanGraphLine>(TBooleanGraphLine{X, Y, DX, DY, nullptr}));
        auto e = std::make_unique<TBooleanGraphEdge>();
        e->Line = Lines.back().get();
        e->Index = static_cast<int32_t>(Edges.size());
        e->GoesRight = DX > 0;
        e->GoesLeft = DX < 0;
        Edges.push_back(std::move(e));
        return Edges.back().get();
    }
};

std::vector<PBooleanGraphEdge> Order(TTreeCurrentEdgeList& L)
{
    return L.GetTree().ToList();
}

} // namespace

TEST(BooleanTree, EqualValuesFromDifferentFractionsFindOneNode)
{
    TBooleanTree tree;
    TBooleanGraphNode half{{Mixed(0, 1, 2), Mixed(3, 0, 1)}, nullptr, 0, false};
    TBooleanGraphNode twoQuarters{{Mixed(0, 2, 4), Mixed(3, 0, 5)}, nullptr, 1, false};
    TBooleanGraphNode other{{Mixed(0, 2, 3), Mixed(3, 0, 1)}, nullptr, 2, false};
    TBooleanTreeNode* first = tree.Insert(&half);
    EXPECT_EQ(tree.Insert(&twoQuarters), first);
    EXPECT_EQ(tree.Insert(&twoQuarters)->GraphNode, &half);
    EXPECT_NE(tree.Insert(&other), first);
    EXPECT_EQ(tree.GetCount(), 2);
    EXPECT_EQ(tree.Find(twoQuarters.Point), &half);
    EXPECT_EQ(tree.Find(TExactPoint{Mixed(0, 1, 2), Mixed(3, 1, 2)}), nullptr);
}

TEST(BooleanTree, ManyPointsAcrossBlocksAreAllFound)
{
    // More than one block of tree nodes, in shuffled order, each point once
    // as a whole number and once as an equal fraction.
    const int32_t n = TBooleanTree::NodesPerBlock + 500;
    std::vector<TBooleanGraphNode> nodes(static_cast<size_t>(n));
    std::vector<TBooleanGraphNode> again(static_cast<size_t>(n));
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    TBooleanTree tree;
    for (int32_t i : order) {
        nodes[static_cast<size_t>(i)].Point = TExactPoint{Mixed(i % 97, 0, 1), Mixed(i / 97, i % 5, 5)};
        tree.Insert(&nodes[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(tree.GetCount(), n);
    EXPECT_EQ(tree.GetCapacity(), 2 * TBooleanTree::NodesPerBlock);
    for (int32_t i = 0; i < n; ++i) {
        again[static_cast<size_t>(i)].Point = TExactPoint{Mixed(i % 97, 0, 3), Mixed(i / 97, 2 * (i % 5), 10)};
        ASSERT_EQ(tree.Insert(&again[static_cast<size_t>(i)])->GraphNode, &nodes[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(tree.GetCount(), n);
}

TEST(TreeCurrentEdgeList, EdgesFromOnePointGoBySlopeAndCollinearOnesByCreation)
{
    TEdgeFixture f;
    // Four edges leaving (10, 10): slopes 1, -1/2, 3 and, on a second line
    // through the same point, 1 again (collinear with the first).
    PBooleanGraphEdge up = f.Add(10, 10, 5, 5);
    PBooleanGraphEdge down = f.Add(10, 10, 8, -4);
    PBooleanGraphEdge steep = f.Add(10, 10, 2, 6);
    PBooleanGraphEdge collinear = f.Add(5, 5, 20, 20);
    // A line drawn right to left with slope 2 through the same point.
    PBooleanGraphEdge backwards = f.Add(20, 30, -10, -20);
    TTreeCurrentEdgeList sweep;
    sweep.SetCurrentX(TExactPoint{Mixed(10, 0, 1), Mixed(0, 0, 1)});
    for (PBooleanGraphEdge e : {collinear, steep, up, backwards, down})
        sweep.InsertEdge(e);
    const std::vector<PBooleanGraphEdge> expected{down, up, collinear, backwards, steep};
    EXPECT_EQ(Order(sweep), expected);
}

TEST(TreeCurrentEdgeList, OrdersByExactYAtAFractionalX)
{
    TEdgeFixture f;
    // At x = 1/3 the lines y = 3x and y = 1 - 0 x meet exactly; y = 2x is below.
    PBooleanGraphEdge a = f.Add(0, 0, 1, 3);
    PBooleanGraphEdge b = f.Add(-5, 1, 10, 0);
    PBooleanGraphEdge c = f.Add(0, 0, 1, 2);
    TTreeCurrentEdgeList sweep;
    sweep.SetCurrentX(TExactPoint{Mixed(0, 1, 3), Mixed(0, 0, 1)});
    EXPECT_EQ(CompareMixed(sweep.EdgeYAt(a), MixedFromInt(1)), 0);
    for (PBooleanGraphEdge e : {a, b, c})
        sweep.InsertEdge(e);
    const std::vector<PBooleanGraphEdge> expected{c, b, a};
    EXPECT_EQ(Order(sweep), expected);
}

TEST(BooleanSweepTree, ReleasedNodesAreReusedAndTheTreeStaysOrdered)
{
    TEdgeFixture f;
    std::vector<PBooleanGraphEdge> edges;
    for (int32_t i = 0; i < 1500; ++i)
        edges.push_back(f.Add(0, i * 3, 100, 1)); // parallel, bottom to top by i
    std::vector<PBooleanGraphEdge> shuffled = edges;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    TTreeCurrentEdgeList sweep;
    sweep.SetCurrentX(TExactPoint{Mixed(50, 0, 1), Mixed(0, 0, 1)});
    TBooleanSweepTree& tree = sweep.GetTree();
    for (PBooleanGraphEdge e : shuffled)
        sweep.InsertEdge(e);
    EXPECT_EQ(Order(sweep), edges);
    EXPECT_EQ(tree.Insert(edges[7])->Item, edges[7]); // present: the same node
    EXPECT_EQ(tree.GetCount(), 1500);
    const int32_t capacity = tree.GetCapacity();
    EXPECT_EQ(capacity, 2 * TBooleanSweepTree::NodesPerBlock);

    // Remove every other edge, check the order, then the rest.
    for (size_t i = 0; i < shuffled.size(); i += 2)
        sweep.RemoveEdge(shuffled[i]);
    std::vector<PBooleanGraphEdge> rest;
    for (size_t i = 1; i < shuffled.size(); i += 2)
        rest.push_back(shuffled[i]);
    std::sort(rest.begin(), rest.end(), [](PBooleanGraphEdge a, PBooleanGraphEdge b) { return a->Index < b->Index; });
    EXPECT_EQ(Order(sweep), rest);
    for (size_t i = 1; i < shuffled.size(); i += 2)
        sweep.RemoveEdge(shuffled[i]);
    EXPECT_EQ(tree.GetCount(), 0);
    EXPECT_TRUE(Order(sweep).empty());
    EXPECT_EQ(tree.GetReleasedCount(), 1500);
    EXPECT_FALSE(tree.Delete(edges[0]));

    for (PBooleanGraphEdge e : edges)
        sweep.InsertEdge(e);
    EXPECT_EQ(tree.GetCapacity(), capacity);
    EXPECT_EQ(tree.GetReleasedCount(), 0);
    EXPECT_EQ(Order(sweep), edges);
}

TEST(TreeCurrentEdgeList, ColumnGivesEachComponentTheWindingsOfItsSides)
{
    TEdgeFixture f;
    // Bottom to top at x = 5: an edge going right, one going right, one
    // going left: windings 0|1, 1|2, 2|1.
    PBooleanGraphEdge a = f.Add(0, 0, 10, 0);
    PBooleanGraphEdge b = f.Add(0, 5, 10, 0);
    PBooleanGraphEdge c = f.Add(10, 9, -10, 0);
    TBooleanGraphComponent ca{}, cb{}, cc{};
    a->Component = &ca;
    b->Component = &cb;
    c->Component = &cc;
    cc.Upper = 7; // already set: kept
    TTreeCurrentEdgeList sweep;
    sweep.SetCurrentX(TExactPoint{Mixed(5, 0, 1), Mixed(0, 0, 1)});
    for (PBooleanGraphEdge e : {c, a, b})
        sweep.InsertEdge(e);
    sweep.EvaluateColumn();
    EXPECT_EQ(ca.Lower, 0);
    EXPECT_EQ(ca.Upper, 1);
    EXPECT_EQ(cb.Lower, 1);
    EXPECT_EQ(cb.Upper, 2);
    EXPECT_EQ(cc.Lower, 1);
    EXPECT_EQ(cc.Upper, 7);
}

TEST(TreeCurrentEdgeList, NewEdgeAmongSettledOnesTakesTheWindingsAboveItsNeighbourBelow)
{
    // Twenty stacked edges, alternately going right and left, settle in a
    // first column (windings 0|1, 1|0, 0|1, ...); in the next column a new
    // edge enters between the ninth and tenth from the bottom and a second
    // one right above it. Their windings come from the settled edge below
    // them, as a walk from the bottom of the column gives them.
    for (bool fromBelow : {false, true}) {
        TEdgeFixture f;
        std::vector<TBooleanGraphComponent> comps(22);
        std::vector<PBooleanGraphEdge> stack;
        for (int32_t i = 0; i < 20; ++i) {
            PBooleanGraphEdge e = (i % 2 == 0) ? f.Add(0, 10 * i, 100, 0) : f.Add(100, 10 * i, -100, 0);
            e->Component = &comps[static_cast<size_t>(i)];
            stack.push_back(e);
        }
        PBooleanGraphEdge entering = f.Add(50, 85, 10, 0); // between y = 80 and y = 90
        PBooleanGraphEdge second = f.Add(50, 87, -10, 0);
        entering->Component = &comps[20];
        second->Component = &comps[21];
        TTreeCurrentEdgeList sweep;
        sweep.SetCurrentX(TExactPoint{Mixed(0, 0, 1), Mixed(0, 0, 1)});
        for (PBooleanGraphEdge e : stack)
            sweep.InsertEdge(e);
        sweep.EvaluateColumn();
        sweep.SetCurrentX(TExactPoint{Mixed(50, 0, 1), Mixed(0, 0, 1)});
        for (int32_t i = 0; i < 20; ++i) {
            EXPECT_EQ(comps[static_cast<size_t>(i)].Lower, 0) << i;
            EXPECT_EQ(comps[static_cast<size_t>(i)].Upper, 1) << i;
        }
        sweep.InsertEdge(second);
        sweep.InsertEdge(entering);
        if (fromBelow) {
            // A removal after them makes the column walk from the bottom;
            // the removed edge lies above all, so it changes no winding.
            PBooleanGraphEdge extra = f.Add(40, 500, 20, 0);
            sweep.InsertEdge(extra);
            sweep.RemoveEdge(extra);
        }
        sweep.EvaluateColumn();
        // Above the ninth edge (going right, index 8): winding 1. The new
        // edge goes right (1|2), the one above it left (2|1).
        EXPECT_EQ(comps[20].Lower, 1) << fromBelow;
        EXPECT_EQ(comps[20].Upper, 2) << fromBelow;
        EXPECT_EQ(comps[21].Lower, 1) << fromBelow;
        EXPECT_EQ(comps[21].Upper, 2) << fromBelow;
        EXPECT_TRUE(comps[20].Settled);
    }
}

TEST(TreeCurrentEdgeList, OrderAtAWholeXIsTheExactOrderOfShortAndLongLines)
{
    // Lines through a few shared points (equal heights, told apart by slope
    // and then by creation) and through scattered ones, far from the origin,
    // drawn either way; short directions mixed with directions too long for
    // the 64-bit comparison. The list must hold them in the exact order of
    // height at x, slope, creation.
    const int32_t x = 1000000007;
    std::mt19937 rnd(11);
    std::uniform_int_distribution<int32_t> shortStep(-1024, 1024);
    std::uniform_int_distribution<int32_t> longStep(-300000, 300000);
    std::uniform_int_distribution<int32_t> near(-2000, 2000);
    std::uniform_int_distribution<int32_t> pick(0, 3);
    TEdgeFixture f;
    std::vector<PBooleanGraphEdge> edges;
    for (int32_t i = 0; i < 600; ++i) {
        const bool isLong = pick(rnd) == 0;
        int32_t dx = isLong ? longStep(rnd) : shortStep(rnd);
        if (dx == 0)
            dx = 1;
        const int32_t dy = isLong ? longStep(rnd) : shortStep(rnd);
        // A third of the lines pass through one of four points at x.
        const bool shared = pick(rnd) == 0;
        const int32_t y = shared ? -900000000 + 1000 * pick(rnd) : -900000000 + near(rnd);
        const int32_t t = shared ? 1 : (near(rnd) % 3);
        edges.push_back(f.Add(x - t * dx, y - t * dy, dx, dy));
    }
    const auto below = [x](PBooleanGraphEdge a, PBooleanGraphEdge b) {
        const TBooleanGraphLine& la = *a->Line;
        const TBooleanGraphLine& lb = *b->Line;
        // (oy dx + dy (x - ox)) / dx for each, compared across.
        const __int128 na = static_cast<__int128>(la.OriginY) * la.DX + static_cast<__int128>(la.DY) * (x - la.OriginX);
        const __int128 nb = static_cast<__int128>(lb.OriginY) * lb.DX + static_cast<__int128>(lb.DY) * (x - lb.OriginX);
        const __int128 l = na * lb.DX, r = nb * la.DX;
        const bool flip = (static_cast<int64_t>(la.DX) * lb.DX) < 0;
        if (l != r)
            return flip ? l > r : l < r;
        const int64_t slope = static_cast<int64_t>(la.DY) * lb.DX - static_cast<int64_t>(lb.DY) * la.DX;
        if (slope != 0)
            return flip ? slope > 0 : slope < 0;
        return a->Index < b->Index;
    };
    std::vector<PBooleanGraphEdge> expected = edges;
    std::sort(expected.begin(), expected.end(), below);
    std::vector<PBooleanGraphEdge> shuffled = edges;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    TTreeCurrentEdgeList sweep;
    sweep.SetCurrentX(TExactPoint{Mixed(x, 0, 1), Mixed(0, 0, 1)});
    for (PBooleanGraphEdge e : shuffled)
        sweep.InsertEdge(e);
    EXPECT_EQ(Order(sweep), expected);
    // Half of them out again by their nodes, the rest still in order.
    std::vector<PBooleanGraphEdge> rest;
    for (size_t i = 0; i < shuffled.size(); ++i) {
        if (i % 2 == 0)
            sweep.RemoveInsertedEdge(shuffled[i]);
    }
    for (PBooleanGraphEdge e : expected) {
        if (e->SweepNode != nullptr)
            rest.push_back(e);
    }
    EXPECT_EQ(rest.size(), shuffled.size() / 2);
    EXPECT_EQ(Order(sweep), rest);
    sweep.ForgetEdges();
    for (PBooleanGraphEdge e : edges)
        EXPECT_EQ(e->SweepNode, nullptr);
}

// The array line must keep the tree line's order, edge for edge, at whole
// and fractional columns, for short and long lines and collinear ones, as
// edges come and go.
TEST(ArrayCurrentEdgeList, KeepsTheTreeLinesOrderAsEdgesComeAndGo)
{
    struct TColumn {
        TMixedNumber X;
        bool LongLines;
    };
    const TColumn columns[] = {{Mixed(500, 0, 1), false}, {Mixed(500, 0, 1), true}, {Mixed(500, 2, 7), false},
                               {Mixed(-3, 5, 9), true}};
    for (const TColumn& col : columns) {
        std::mt19937 rnd(static_cast<uint32_t>(col.X.Num * 31 + col.LongLines));
        std::uniform_int_distribution<int32_t> step(col.LongLines ? -200000 : -1024, col.LongLines ? 200000 : 1024);
        std::uniform_int_distribution<int32_t> near(-3000, 3000);
        std::uniform_int_distribution<int32_t> pick(0, 3);
        TEdgeFixture f;
        std::vector<PBooleanGraphEdge> edges;
        for (int32_t i = 0; i < 400; ++i) {
            int32_t dx = step(rnd);
            if (dx == 0)
                dx = 1;
            // A quarter of the lines repeat an earlier one: equal heights
            // and slopes, told apart by creation.
            if (i > 0 && pick(rnd) == 0) {
                const TBooleanGraphLine& l = *edges[static_cast<size_t>(near(rnd) + 3000) % edges.size()]->Line;
                edges.push_back(f.Add(l.OriginX, l.OriginY, l.DX, l.DY));
                continue;
            }
            // A quarter pass through one of four points on the column:
            // equal heights, told apart by slope.
            if (pick(rnd) == 0) {
                const int32_t den = col.X.Den, num = col.X.Num;
                const int32_t m = near(rnd) % 10, a = pick(rnd), ys = 100 * pick(rnd);
                edges.push_back(f.Add(col.X.Int - den * a, ys - den * den * a * m - num * m, den, m * den * den));
                continue;
            }
            edges.push_back(f.Add(col.X.Int + near(rnd) % 5, near(rnd), dx, step(rnd)));
        }
        std::vector<PBooleanGraphEdge> shuffled = edges;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(9));
        TTreeCurrentEdgeList tree;
        TArrayCurrentEdgeList array;
        array.Reserve(static_cast<int32_t>(edges.size()) / 2); // grows past it
        tree.SetCurrentX(TExactPoint{col.X, Mixed(0, 0, 1)});
        array.SetCurrentX(TExactPoint{col.X, Mixed(0, 0, 1)});
        for (size_t i = 0; i < shuffled.size(); ++i) {
            tree.InsertEdge(shuffled[i]);
            array.InsertEdge(shuffled[i]);
            // Every third edge leaves again some inserts later.
            if (i >= 6 && (i - 6) % 3 == 0) {
                tree.RemoveInsertedEdge(shuffled[i - 6]);
                array.RemoveInsertedEdge(shuffled[i - 6]);
            }
        }
        // An edge already in the line is not entered twice.
        array.InsertEdge(shuffled[1]);
        EXPECT_EQ(array.GetCount(), tree.GetTree().GetCount());
        EXPECT_EQ(array.ToList(), Order(tree)) << col.X.Int << " " << col.X.Num << "/" << col.X.Den;
        EXPECT_GT(array.GetCount(), 200);
    }
}

// The windings a column gives the components: the count below each edge,
// up by one for an edge going right and down by one for one going left.
TEST(ArrayCurrentEdgeList, ColumnsGiveTheComponentsTheirWindings)
{
    // Ten parallel edges bottom to top; the counts between them run
    // 0 | 1 | 2 | 1 | 2 | 1 | 0 | 1 | 0 | 1 | 0.
    const bool right[] = {true, true, false, true, false, false, true, false, true, false};
    const int32_t lower[] = {0, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    const int32_t upper[] = {1, 2, 2, 2, 2, 1, 1, 1, 1, 1};
    TEdgeFixture f;
    std::vector<TBooleanGraphComponent> comps(10, TBooleanGraphComponent{0, 0, 0, false});
    std::vector<PBooleanGraphEdge> edges;
    for (int32_t i = 0; i < 10; ++i) {
        PBooleanGraphEdge e = right[i] ? f.Add(0, 10 * i, 100, 1) : f.Add(100, 10 * i + 1, -100, -1);
        comps[static_cast<size_t>(i)].Number = i + 1;
        e->Component = &comps[static_cast<size_t>(i)];
        edges.push_back(e);
    }
    TArrayCurrentEdgeList line;
    line.SetCurrentX(TExactPoint{Mixed(50, 0, 1), Mixed(0, 0, 1)});
    for (int32_t i : {3, 0, 9, 5, 1, 7, 4, 8, 2, 6})
        line.InsertEdge(edges[static_cast<size_t>(i)]);
    line.EvaluateColumn();
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(comps[i].Lower, lower[i]) << i;
        EXPECT_EQ(comps[i].Upper, upper[i]) << i;
        EXPECT_TRUE(comps[i].Settled) << i;
        EXPECT_FALSE(edges[i]->SweepPending) << i;
    }
    EXPECT_EQ(line.GetSettledCount(), 10);
    // One new edge among many settled ones counts from the nearest settled
    // edge below it: between the second and the third, 2 | 3.
    TBooleanGraphComponent late{11, 0, 0, false};
    PBooleanGraphEdge added = f.Add(0, 15, 100, 1);
    added->Component = &late;
    line.SetCurrentX(TExactPoint{Mixed(60, 0, 1), Mixed(0, 0, 1)});
    line.InsertEdge(added);
    line.EvaluateColumn();
    EXPECT_EQ(late.Lower, 2);
    EXPECT_EQ(late.Upper, 3);
    EXPECT_FALSE(added->SweepPending);
    EXPECT_EQ(line.GetSettledCount(), 11);
    // Edges leave; the line keeps the others in order.
    line.RemoveInsertedEdge(edges[4]);
    line.RemoveInsertedEdge(added);
    const std::vector<PBooleanGraphEdge> rest{edges[0], edges[1], edges[2], edges[3], edges[5],
                                              edges[6], edges[7], edges[8], edges[9]};
    EXPECT_EQ(line.ToList(), rest);
}
