/*
 * Checks how the contours of a slice become edges of a boolean graph whose points lie on an
 * integer grid. Float polylines go into a slice, AddContourToGraph or AddClosedContoursToGraph
 * divides their coordinates by a resolution and enters the edges, and Edges reads these back as
 * integers for comparison. The tests pin down edge order and direction, rounding, which contours
 * are refused, and the error for a coordinate that does not fit the grid.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "slice/model/Unit_QGS_BooleanGraph.h"
#include "slice/model/Unit_QGS_Slice.h"

namespace {

using TPoints = std::vector<std::pair<float, float>>;

// Points go in exactly as listed, so a caller who wants a closed contour must repeat the first
// point at the end.
PQGS_SliceContour AddPolyline(TQGS_Slice& S, const TPoints& P)
{
    PQGS_SliceContour c = S.AddContour();
    for (auto [x, y] : P)
        S.AddContourPoint(c, nullptr, x, y);
    return c;
}

// (x1, y1, x2, y2) of every edge, in creation order.
std::vector<std::vector<int32_t>> Edges(TBooleanGraph& G)
{
    std::vector<std::vector<int32_t>> r;
    // NextEdge takes no argument: the graph itself keeps the position of the walk, so do not start
    // a second walk inside this loop.
    for (PBooleanGraphEdge e = G.FirstEdge(); e != nullptr; e = G.NextEdge())
        r.push_back({e->Node1->Point.x.Int, e->Node1->Point.y.Int, e->Node2->Point.x.Int, e->Node2->Point.y.Int});
    return r;
}

// A quadrilateral without vertical sides, so no side jogs; the last point
// repeats the first.
const TPoints Quad{{0, 0}, {2, 0.5f}, {3, 2}, {0.5f, 2.5f}, {0, 0}};

} // namespace

TEST(SliceBooleanGraph, ClosedContourEntersAsARingWithoutTheRepeatedPoint)
{
    // Reversal swaps the two ends of each edge but keeps the creation order: the first edge runs
    // (0, 0) to (4, 1) forward and (4, 1) to (0, 0) reversed. Five stored points give four edges,
    // as the repeated one only closes the ring.
    struct Case {
        bool Reversed;
        std::vector<std::vector<int32_t>> Expected;
    };
    // Resolution 0.5: the grid points are (0, 0), (4, 1), (6, 4), (1, 5).
    const Case cases[] = {
        {false, {{0, 0, 4, 1}, {4, 1, 6, 4}, {6, 4, 1, 5}, {1, 5, 0, 0}}},
        {true, {{4, 1, 0, 0}, {6, 4, 4, 1}, {1, 5, 6, 4}, {0, 0, 1, 5}}},
    };
    for (const Case& c : cases) {
        TQGS_Slice s;
        PQGS_SliceContour q = AddPolyline(s, Quad);
        TBooleanGraph g;
        EXPECT_TRUE(s.AddContourToGraph(q, g, 0.5f, c.Reversed));
        EXPECT_EQ(Edges(g), c.Expected) << c.Reversed;
        for (PBooleanGraphNode n = g.FirstNode(); n != nullptr; n = g.NextNode())
            EXPECT_TRUE(n->Significant);
    }
}

TEST(SliceBooleanGraph, ThreeStoredPointsEnterTwoEdgesAndTwoDoNotEnter)
{
    TQGS_Slice s;
    PQGS_SliceContour three = AddPolyline(s, {{0, 0}, {3, 1}, {0, 0}});
    PQGS_SliceContour two = AddPolyline(s, {{0, 0}, {0, 0}});
    TBooleanGraph g;
    // Out and back along one line still counts as closed, so three stored points give two opposite
    // edges.
    EXPECT_TRUE(s.AddContourToGraph(three, g, 1.0f, false));
    const std::vector<std::vector<int32_t>> expected{{0, 0, 3, 1}, {3, 1, 0, 0}};
    EXPECT_EQ(Edges(g), expected);
    EXPECT_FALSE(s.AddContourToGraph(two, g, 1.0f, false));
    EXPECT_EQ(g.GetEdgeCount(), 2);
}

TEST(SliceBooleanGraph, GridRoundsHalvesToEven)
{
    TQGS_Slice s;
    // 1.25 / 0.5 = 2.5 -> 2 and 1.75 / 0.5 = 3.5 -> 4; -1.25 -> -2.
    PQGS_SliceContour c = AddPolyline(s, {{1.25f, -1.25f}, {1.75f, 0}, {0, 1.75f}, {1.25f, -1.25f}});
    TBooleanGraph g;
    ASSERT_TRUE(s.AddContourToGraph(c, g, 0.5f, false));
    // The halves are exact in binary, so these are real ties; rounding them away from zero would
    // start the edge at (3, -3).
    EXPECT_EQ(Edges(g)[0], (std::vector<int32_t>{2, -2, 4, 0}));
}

TEST(SliceBooleanGraph, ContoursNotEnteredAreCopiedUnchangedIntoTheTarget)
{
    TQGS_Slice s;
    AddPolyline(s, Quad);
    AddPolyline(s, {{0, 0}, {1, 1}, {2, 0}});          // open
    AddPolyline(s, {{5, 5}, {5, 5}});                  // closed, two points
    AddPolyline(s, {{10, 0}, {12, 1}, {11, 3}, {10, 0}}); // closed triangle
    TQGS_Slice target;
    TBooleanGraph g;
    s.AddClosedContoursToGraph(g, &target, 0.5f, false);
    // Four edges come from the quadrilateral and three from the triangle.
    EXPECT_EQ(g.GetEdgeCount(), 7);
    ASSERT_EQ(target.GetContourCount(), 2);
    const TQGS_SliceContour* open = target.GetContour(0);
    ASSERT_EQ(open->PointCount, 3);
    // The copy keeps float coordinates; in units of the 0.5 grid this x would read 2.
    EXPECT_EQ(target.GetContourPoint(open, 1)->x, 1.0f);
    EXPECT_EQ(target.GetContour(1)->PointCount, 2);
    EXPECT_EQ(target.GetContourPoint(target.GetContour(1), 0)->y, 5.0f);

    TBooleanGraph without;
    // Without a target the contours that cannot enter are passed over, and the graph gets the same
    // edges.
    s.AddClosedContoursToGraph(without, nullptr, 0.5f, false);
    EXPECT_EQ(without.GetEdgeCount(), 7);
}

TEST(SliceBooleanGraph, PointOffTheGridRaisesOverflow)
{
    TQGS_Slice s;
    // 3e6 / 0.001 is 3e9, above the 32-bit maximum of 2147483647, so the call has to raise instead
    // of wrapping.
    PQGS_SliceContour c = AddPolyline(s, {{0, 0}, {3e6f, 1}, {1, 2}, {0, 0}});
    TBooleanGraph g;
    EXPECT_THROW(s.AddContourToGraph(c, g, 0.001f, false), EIntOverflow);
}
