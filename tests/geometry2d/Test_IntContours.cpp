#include "geometry2d/Unit_IntContours.h"

#include <gtest/gtest.h>

#include "IntContourTestUtil.h"

namespace {

using namespace IntContourTest;

constexpr int32_t kMax = 2147483647;
constexpr int32_t kMin = -2147483647 - 1;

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

TEST(IntOctant, Table)
{
    struct Case {
        int64_t dx, dy;
        int32_t octant;
    };
    const Case cases[] = {
        {1, 0, 1},   {1, 1, 2},   {0, 1, 2},   {-1, 1, 3},  {-1, 0, 4},  {-1, -1, 6},
        {0, -1, 7},  {1, -1, 7},  {2, -1, 8},  {0, 0, 2},   {5, 2, 1},   {2, 5, 2},
        {-2, 5, 3},  {-5, 2, 4},  {-5, -2, 5}, {-2, -5, 6}, {2, -5, 7},  {5, -2, 8},
        {INT64_MIN, 0, 4}, {0, INT64_MIN, 7}, {INT64_MAX, INT64_MIN, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IntOctant(c.dx, c.dy), c.octant) << c.dx << "," << c.dy;
    }
}

TEST(IntCrossLess, CounterClockwiseAndOverflowChecked)
{
    EXPECT_TRUE(IntCrossLess(1, 0, 0, 1));
    EXPECT_FALSE(IntCrossLess(0, 1, 1, 0));
    EXPECT_FALSE(IntCrossLess(2, 3, 4, 6)); // same direction
    EXPECT_TRUE(IntCrossLess(int64_t(kMax) - kMin, 1, int64_t(kMax) - kMin, 2));
    ExpectRaises<EIntOverflow>([] { IntCrossLess(INT64_MAX, 0, 0, 2); }, "Integer overflow");
}

TEST(IntContours, RecordsAndIds)
{
    TIntContours c;
    EXPECT_EQ(c.NodeCount(), 0);
    for (int32_t i = 0; i < 300; ++i) { // more than one block
        PIntNode n = c.AddNode();
        EXPECT_EQ(n->Index, i);
        EXPECT_EQ(n->Pos.x, 0);
        EXPECT_EQ(n->Pos.y, 0);
        EXPECT_EQ(n->Edge, nullptr);
        EXPECT_EQ(n->Data1, nullptr);
        PIntEdge e = c.AddEdge();
        EXPECT_EQ(e->Index, i);
        EXPECT_EQ(e->Origin, nullptr);
        EXPECT_EQ(e->Next, nullptr);
        EXPECT_EQ(e->Twin, nullptr);
        EXPECT_EQ(e->Face, nullptr);
    }
    EXPECT_EQ(c.NodeCount(), 300);
    EXPECT_EQ(c.EdgeCount(), 300);
    EXPECT_EQ(c.GetNode(299)->Index, 299);
    EXPECT_EQ(c.GetEdge(7)->Index, 7);

    PIntFace f0 = c.AddFace();
    PIntFace f1 = c.AddFace();
    PIntFace f2 = c.AddFace();
    EXPECT_EQ(f0->Id, 0);
    EXPECT_EQ(f1->Id, 1);
    EXPECT_EQ(f2->Id, 2);
    c.RemoveFace(f1);
    EXPECT_EQ(c.FaceCount(), 2);
    EXPECT_EQ(c.AddFace()->Id, 3);
    c.RemoveFace(c.GetFace(2));
    EXPECT_EQ(c.AddFace()->Id, 3); // one above the last face in the list
}

TEST(IntContours, IndexOutsideTheListsRaises)
{
    TIntContours c;
    c.AddNode();
    ExpectRaises<EListError>([&] { c.GetNode(1); }, "List index out of bounds (1)");
    ExpectRaises<EListError>([&] { c.GetEdge(0); }, "List index out of bounds (0)");
    ExpectRaises<EListError>([&] { c.GetFace(-1); }, "List index out of bounds (-1)");
}

TEST(IntContours, DiagonalSplitsSquareIntoTwoTriangles)
{
    TIntContours c;
    const TLoop square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    PIntFace f = AddLoop(c, square);
    c.InsertDiagonal(c.GetNode(0), c.GetNode(2));
    ASSERT_EQ(c.FaceCount(), 2);
    EXPECT_EQ(c.GetFace(0), f);
    EXPECT_EQ(c.GetFace(1)->Id, f->Id + 1);
    EXPECT_EQ(c.EdgeCount(), 6);
    ExpectTriangulationOf(c, {square});
    // The new face holds the B->A side.
    PIntEdge h2 = c.GetFace(1)->Edge;
    EXPECT_EQ(h2->Origin, c.GetNode(2));
    EXPECT_EQ(h2->Dest, c.GetNode(0));
    EXPECT_EQ(h2->Twin, c.GetEdge(4));
}

TEST(IntContours, FindSectorAmongDiagonals)
{
    TIntContours c;
    const TLoop pent = {{0, 0}, {10, 0}, {14, 8}, {5, 14}, {-4, 8}};
    AddLoop(c, pent);
    PIntNode v[5];
    for (int i = 0; i < 5; ++i) {
        v[i] = c.GetNode(i);
    }
    // Before any diagonal: the incoming boundary half-edge.
    EXPECT_EQ(c.FindSector(v[0], v[2]), c.GetEdge(4));
    c.InsertDiagonal(v[0], v[2]);
    // v0 -> v3 lies between the diagonal and v0 -> v4.
    EXPECT_EQ(c.FindSector(v[0], v[3]), c.GetEdge(4));
    // v2 -> v4 lies between v2 -> v3 and the diagonal: its sector follows
    // the diagonal's half-edge v0 -> v2.
    EXPECT_EQ(c.FindSector(v[2], v[4])->Dest, v[2]);
    EXPECT_EQ(c.FindSector(v[2], v[4])->Origin, v[0]);
    c.InsertDiagonal(v[3], v[0]); // the other way round
    EXPECT_EQ(c.FaceCount(), 3);
    ExpectTriangulationOf(c, {pent});
}

TEST(IntContours, NewFaceTakesTheShorterLoop)
{
    const TLoop pent = {{0, 0}, {10, 0}, {14, 8}, {5, 14}, {-4, 8}};
    for (bool reversed : {false, true}) {
        TIntContours c;
        PIntFace f = AddLoop(c, pent);
        PIntNode v0 = c.GetNode(0);
        PIntNode v2 = c.GetNode(2);
        // The loop v0 v1 v2 has three half-edges, the other one four. It
        // becomes the new face whichever way the diagonal is given: as the
        // B->A loop of (v0, v2), or as the shorter A->B loop of (v2, v0).
        if (reversed) {
            c.InsertDiagonal(v2, v0);
        } else {
            c.InsertDiagonal(v0, v2);
        }
        ASSERT_EQ(c.FaceCount(), 2);
        EXPECT_EQ(c.GetFace(0), f);
        EXPECT_EQ(LoopLength(f), 4);
        PIntFace added = c.GetFace(1);
        EXPECT_EQ(LoopLength(added), 3);
        EXPECT_TRUE(TwiceArea(FaceLoop(added)) == TwiceArea({pent[0], pent[1], pent[2]}));
        // Its Edge is the diagonal's half-edge on that loop.
        EXPECT_EQ(added->Edge, c.GetEdge(reversed ? 5 : 6));
        EXPECT_EQ(added->Edge->Origin, v2);
        ExpectConsistent(c);
    }
}

TEST(IntContours, FanOfDiagonalsInAnyOrder)
{
    // A convex 8-gon, fanned from node 0 with the diagonals in a shuffled order.
    const TLoop oct = {{0, 0}, {10, -3}, {20, 0}, {24, 10}, {20, 20}, {10, 23}, {0, 20}, {-4, 10}};
    const int order[] = {4, 2, 6, 3, 5};
    TIntContours c;
    AddLoop(c, oct);
    for (int k : order) {
        c.InsertDiagonal(c.GetNode(0), c.GetNode(k));
        ExpectConsistent(c);
    }
    ExpectTriangulationOf(c, {oct});
}

TEST(IntContours, DiagonalJoinsHoleToOuterLoop)
{
    TIntContours c;
    const TLoop outer = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const TLoop hole = {{3, 3}, {3, 7}, {7, 7}, {7, 3}}; // clockwise
    PIntFace fo = AddLoop(c, outer);
    AddLoop(c, hole);
    ASSERT_EQ(c.FaceCount(), 2);
    c.InsertDiagonal(c.GetNode(0), c.GetNode(4));
    ASSERT_EQ(c.FaceCount(), 1);
    EXPECT_EQ(c.GetFace(0), fo);
    EXPECT_EQ(LoopLength(fo), 10);
    ExpectConsistent(c); // every half-edge of the joined loop names the face
    EXPECT_TRUE(TwiceArea(FaceLoop(fo)) == TwiceArea(outer) + TwiceArea(hole));
}

TEST(IntContours, Errors)
{
    TIntContours c;
    AddLoop(c, {{0, 0}, {10, 0}, {0, 10}});
    PIntNode loose = c.AddNode();
    loose->Pos = {3, 3};
    ExpectRaises<EIntContours>([&] { c.InsertDiagonal(nullptr, c.GetNode(0)); }, "Illegal Edge");
    ExpectRaises<EIntContours>([&] { c.InsertDiagonal(c.GetNode(0), nullptr); }, "Illegal Edge");
    ExpectRaises<EIntContours>([&] { c.InsertDiagonal(loose, c.GetNode(0)); },
                               "Illegal contour structure");
    // An Edge that does not leave its node.
    c.GetNode(1)->Edge = c.GetEdge(0);
    ExpectRaises<EIntContours>([&] { c.FindSector(c.GetNode(1), loose); },
                               "Illegal contour structure");
    c.GetNode(1)->Edge = c.GetEdge(1);
    // A missing Prev.
    c.GetEdge(0)->Prev = nullptr;
    ExpectRaises<EIntContours>([&] { c.FindSector(c.GetNode(0), loose); },
                               "Illegal contour structure");
    c.GetEdge(0)->Prev = c.GetEdge(2);
    EXPECT_EQ(c.EdgeCount(), 3); // failed insertions added nothing
}

TEST(IntContours, BrokenLoopIsDetected)
{
    TIntContours c;
    PIntFace f = AddLoop(c, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    c.GetEdge(3)->Next = c.GetEdge(1); // the walk from edge 0 never returns
    try {
        c.SetLoopFace(f);
        FAIL() << "no exception";
    } catch (const EIntContours&) {
        FAIL() << "wrong class";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Infinite loop detected");
    }
}

TEST(IntContours, DifferencesBeyond32BitsRaiseOverflow)
{
    TIntContours c;
    AddLoop(c, {{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}});
    ExpectRaises<EIntOverflow>([&] { c.InsertDiagonal(c.GetNode(0), c.GetNode(2)); },
                               "Integer overflow");
    EXPECT_EQ(c.EdgeCount(), 4);
    EXPECT_EQ(c.FaceCount(), 1);
    ExpectConsistent(c);
}

} // namespace
