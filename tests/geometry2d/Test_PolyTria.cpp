#include "geometry2d/PolyTria.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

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

TNodeType TypeOf(PIntNode V)
{
    return static_cast<PNodeData>(V->Data1)->Type;
}

// Builds the loops, triangulates them and checks the result.
void TriangulateAndCheck(const std::vector<TLoop>& Loops)
{
    TIntContours c;
    for (const TLoop& l : Loops) {
        AddLoop(c, l);
    }
    TPolyTria t(&c);
    t.Triangulate();
    ExpectTriangulationOf(c, Loops);
}

TEST(PolyTria, CreateAndProgressHandlerErrors)
{
    ExpectRaises<EPolyTria>([] { TPolyTria t(nullptr); }, "Contour is not set");
    TIntContours c;
    TPolyTria t(&c);
    ExpectRaises<EPolyTria>([&] { t.SetProgressHandler(nullptr); }, "Illegal progress handler");
    t.Triangulate(); // empty contours: nothing to do
    EXPECT_EQ(c.FaceCount(), 0);
}

TEST(PolyTria, CompareNodes)
{
    TIntContours c;
    auto node = [&](int32_t x, int32_t y) {
        PIntNode n = c.AddNode();
        n->Pos = {x, y};
        return n;
    };
    PIntNode a = node(0, 5);
    PIntNode b = node(3, 2);
    PIntNode d = node(-4, 2);
    PIntNode same = node(3, 2);
    EXPECT_EQ(TPolyTria::CompareNodes(a, b), 1);
    EXPECT_EQ(TPolyTria::CompareNodes(b, a), -1);
    EXPECT_EQ(TPolyTria::CompareNodes(d, b), 1); // equal y: smaller x is higher
    EXPECT_EQ(TPolyTria::CompareNodes(b, d), -1);
    EXPECT_EQ(TPolyTria::CompareNodes(b, same), 0);
    EXPECT_EQ(ComparePolyTriaNodes(a, b), -1); // topmost first
    EXPECT_EQ(ComparePolyTriaNodes(b, b), 0);
    EXPECT_EQ(ComparePolyTriaNodes(b, same), 0);
    ExpectRaises<EPolyTria>([&] { TPolyTria::CompareNodes(nullptr, a); }, "Illegal node");
}

TEST(PolyTria, SquareGivesTwoTriangles)
{
    TIntContours c;
    const TLoop square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    AddLoop(c, square);
    TPolyTria t(&c);
    t.Triangulate();
    EXPECT_EQ(c.FaceCount(), 2);
    EXPECT_EQ(c.EdgeCount(), 6);
    ExpectTriangulationOf(c, {square});
}

TEST(PolyTria, ConvexPolygonsGiveNMinus2Triangles)
{
    for (int32_t n : {3, 4, 5, 8, 17, 64}) {
        TLoop pts;
        for (int32_t i = 0; i < n; ++i) {
            const double a = 2 * 3.14159265358979323846 * i / n;
            pts.push_back({int32_t(std::lround(100000 * std::cos(a))),
                           int32_t(std::lround(100000 * std::sin(a)))});
        }
        TIntContours c;
        AddLoop(c, pts);
        TPolyTria t(&c);
        t.Triangulate();
        SCOPED_TRACE(n);
        EXPECT_EQ(c.FaceCount(), n - 2);
        EXPECT_EQ(c.EdgeCount(), n + 2 * (n - 3)); // n - 3 diagonals, two half-edges each
        ExpectTriangulationOf(c, {pts});
    }
}

TEST(PolyTria, TriangleIsLeftAlone)
{
    TIntContours c;
    PIntFace f = AddLoop(c, {{0, 0}, {7, 1}, {2, 9}});
    PIntEdge e = f->Edge;
    TPolyTria t(&c);
    t.Triangulate();
    EXPECT_EQ(c.FaceCount(), 1);
    EXPECT_EQ(c.EdgeCount(), 3);
    EXPECT_EQ(f->Edge, e);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.GetEdge(i)->Next, c.GetEdge((i + 1) % 3));
        EXPECT_EQ(c.GetEdge(i)->Data1, nullptr); // edge data went back
    }
}

TEST(PolyTria, SquareWithHoleSplitAndMergeGetDiagonals)
{
    TIntContours c;
    const TLoop outer = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const TLoop hole = {{40, 30}, {30, 50}, {50, 70}, {70, 50}}; // clockwise diamond
    AddLoop(c, outer);
    AddLoop(c, hole);
    PIntNode holeTop = c.GetNode(6);    // (50, 70)
    PIntNode holeBottom = c.GetNode(4); // (40, 30)
    TPolyTria t(&c);
    t.PrepareNodes();
    EXPECT_EQ(TypeOf(holeTop), TNodeType::pSplit);
    EXPECT_EQ(TypeOf(holeBottom), TNodeType::pMerge);
    EXPECT_EQ(TypeOf(c.GetNode(5)), TNodeType::pRegular);
    EXPECT_EQ(TypeOf(c.GetNode(7)), TNodeType::pRegular);
    EXPECT_EQ(TypeOf(c.GetNode(3)), TNodeType::pStart);
    EXPECT_EQ(TypeOf(c.GetNode(1)), TNodeType::pEnd);
    // Sorted topmost first.
    const std::vector<PIntNode>& s = t.SortedNodes();
    ASSERT_EQ(s.size(), 8u);
    for (size_t i = 1; i < s.size(); ++i) {
        EXPECT_EQ(TPolyTria::CompareNodes(s[i - 1], s[i]), 1);
    }

    const int32_t edgesBefore = c.EdgeCount();
    t.MakeMonotone();
    // The split node got a diagonal up to its helper, the merge node one
    // down from the node that replaced it as helper.
    auto hasDiagonal = [&](PIntNode v) {
        for (int32_t i = edgesBefore; i < c.EdgeCount(); ++i) {
            if (c.GetEdge(i)->Origin == v || c.GetEdge(i)->Dest == v) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(hasDiagonal(holeTop));
    EXPECT_TRUE(hasDiagonal(holeBottom));
    EXPECT_EQ(c.FaceCount(), 2); // the join removed the hole's face, the second diagonal split
    ExpectConsistent(c);

    t.TriangulateFaces();
    ExpectTriangulationOf(c, {outer, hole});
    for (int32_t i = 0; i < c.FaceCount(); ++i) {
        EXPECT_EQ(LoopLength(c.GetFace(i)), 3);
    }
}

TEST(PolyTria, ClassificationTable)
{
    struct Case {
        TLoop loop;
        int32_t node;
        TNodeType type;
    };
    const Case cases[] = {
        // Spikes: both neighbours on one ray from V.
        {{{1, 0}, {0, 0}, {2, 0}, {1, -5}}, 1, TNodeType::pSplit},
        {{{1, 0}, {2, 0}, {0, 0}, {1, 5}}, 1, TNodeType::pMerge},
        // A horizontal top edge: one start node and one regular node.
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 3, TNodeType::pStart},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 2, TNodeType::pRegular},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1, TNodeType::pEnd},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0, TNodeType::pRegular},
        // A notch from above: a merge node; from below: a split node.
        {{{0, 0}, {10, 0}, {10, 10}, {5, 3}, {0, 10}}, 3, TNodeType::pMerge},
        {{{0, 0}, {5, 7}, {10, 0}, {10, 10}, {0, 10}}, 1, TNodeType::pSplit},
        // Collinear neighbours on one side of a horizontal run.
        {{{0, 0}, {5, 0}, {10, 0}, {5, 10}}, 1, TNodeType::pRegular},
    };
    for (const Case& cs : cases) {
        TIntContours c;
        AddLoop(c, cs.loop);
        TPolyTria t(&c);
        t.PrepareNodes();
        EXPECT_EQ(TypeOf(c.GetNode(cs.node)), cs.type) << "node " << cs.node;
    }
}

TEST(PolyTria, IdenticalNeighboursRaise)
{
    TIntContours c;
    AddLoop(c, {{0, 0}, {10, 0}, {10, 0}, {0, 10}});
    TPolyTria t(&c);
    ExpectRaises<EPolyTria>([&] { t.Triangulate(); }, "Identical points deteced");
}

TEST(PolyTria, BrokenLoopRaisesInfiniteLoop)
{
    TIntContours c;
    AddLoop(c, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    c.GetEdge(3)->Next = c.GetEdge(1); // the walk from edge 0 never returns
    TPolyTria t(&c);
    ExpectRaises<EPolyTria>([&] { t.Triangulate(); }, "Infinite loop detected");
}

TEST(PolyTria, MissingStructureRaises)
{
    TIntContours c;
    AddLoop(c, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    c.GetEdge(2)->Origin = nullptr;
    TPolyTria t(&c);
    ExpectRaises<EPolyTria>([&] { t.Triangulate(); }, "Illegal node");

    TIntContours c2;
    AddLoop(c2, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    c2.GetEdge(1)->Face = nullptr; // a half-edge that does not name its face
    TPolyTria t2(&c2);
    t2.PrepareNodes();
    t2.MakeMonotone();
    ExpectRaises<EPolyTria>([&] { t2.TriangulateFaces(); }, "Illegal contour structure");
}

TEST(PolyTria, ProgressPerFace)
{
    TIntContours c;
    std::vector<TLoop> loops;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t x = i * 20;
        loops.push_back({{x, 0}, {x + 10, 0}, {x + 12, 10}, {x + 5, 14}, {x - 2, 10}});
        AddLoop(c, loops.back());
    }
    std::vector<int32_t> reports;
    TProgressHandler handler([&](int32_t p, const std::string&) { reports.push_back(p); });
    TPolyTria t(&c);
    t.SetProgressHandler(&handler);
    t.Triangulate();
    // The initial report of the handler, then one per face as its interval closes.
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    ExpectTriangulationOf(c, loops);
}

TEST(PolyTria, NullProgressHandlerKeepsThePreviousOne)
{
    TIntContours c;
    AddLoop(c, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    AddLoop(c, {{20, 0}, {30, 0}, {30, 10}, {20, 10}});
    std::vector<int32_t> reports;
    TProgressHandler handler([&](int32_t p, const std::string&) { reports.push_back(p); });
    TPolyTria t(&c);
    t.SetProgressHandler(&handler);
    EXPECT_THROW(t.SetProgressHandler(nullptr), EPolyTria);
    t.Triangulate();
    EXPECT_EQ(reports, (std::vector<int32_t>{0, 50, 100}));
}

TEST(PolyTria, HolesAndTouchingVerticesCoverTheAreaExactly)
{
    // A comb whose teeth and holes share many rows: nodes of different loops
    // on one sweep line, horizontal edges in both directions, holes whose
    // corners sit one grid step from the outer boundary and from each other.
    const TLoop outer = {{0, 0},   {100, 0}, {100, 60}, {80, 60}, {80, 20}, {70, 20},
                         {70, 60}, {50, 60}, {50, 20}, {40, 20}, {40, 60}, {0, 60}};
    const TLoop hole1 = {{1, 1}, {1, 59}, {19, 59}, {19, 1}};   // touches the outer rows 0 and 60
    const TLoop hole2 = {{20, 20}, {20, 40}, {39, 40}, {39, 20}}; // shares rows 20 with notch nodes
    const TLoop hole3 = {{81, 1}, {81, 19}, {99, 19}, {99, 1}};
    const TLoop hole4 = {{20, 1}, {20, 19}, {39, 19}, {39, 1}}; // one step from hole1 and hole2
    const std::vector<TLoop> loops = {outer, hole1, hole2, hole3, hole4};

    TIntContours c;
    for (const TLoop& l : loops) {
        AddLoop(c, l);
    }
    std::vector<int32_t> reports;
    TProgressHandler handler([&](int32_t p, const std::string&) { reports.push_back(p); });
    TPolyTria t(&c);
    t.SetProgressHandler(&handler);
    t.Triangulate();
    ExpectTriangulationOf(c, loops);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back(), 100);
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_LE(reports[i - 1], reports[i]);
    }
}

TEST(PolyTria, StarPolygonsWithHoles)
{
    std::mt19937 rng(2024);
    for (int32_t round = 0; round < 40; ++round) {
        std::vector<TLoop> loops;
        const int32_t corners = 10 + round * 7;
        loops.push_back(StarLoop(rng, corners, 0, 0, 600000, 1000000, false));
        // Holes in the inner disc, which every star of this size contains.
        const int32_t holes = round % 5;
        for (int32_t h = 0; h < holes; ++h) {
            const double a = 2 * 3.14159265358979323846 * h / 5;
            loops.push_back(StarLoop(rng, 5 + h * 3, 350000 * std::cos(a), 350000 * std::sin(a),
                                     60000, 150000, true));
        }
        SCOPED_TRACE(round);
        TriangulateAndCheck(loops);
    }
}

TEST(PolyTria, AxisAlignedGridPolygon)
{
    // A staircase: every node shares its y with others, every edge horizontal
    // or vertical.
    TLoop l;
    const int32_t steps = 30;
    l.push_back({0, 0});
    for (int32_t i = 0; i < steps; ++i) {
        l.push_back({10 * (i + 1), 10 * i});
        l.push_back({10 * (i + 1), 10 * (i + 1)});
    }
    l.push_back({0, 10 * steps});
    TriangulateAndCheck({l});
}

TEST(PolyTria, CoordinatesNearTheLimits)
{
    // Differences fill 31 bits: the 64-bit turn tests stay exact.
    const int32_t b = (1 << 30) - 1;
    TriangulateAndCheck({{{-b, -b}, {b, -b}, {b, b}, {0, 1}, {-b, b}},
                         {{-b / 2, -b / 2}, {-b / 2, 0}, {-b / 4, -b / 8}, {0, -b / 2}}});
}

TEST(PolyTria, TurnTestOverflowRaises)
{
    // Differences of almost 2^32 make the products pass 64 bits.
    TIntContours c;
    AddLoop(c, {{kMin, kMin}, {kMax, 0}, {kMin + 1, kMax}});
    TPolyTria t(&c);
    ExpectRaises<EIntOverflow>([&] { t.Triangulate(); }, "Integer overflow");

    // The same check in the monotone triangulation's inside test.
    TNodeData du{TNodeType::pRegular, 1, nullptr};
    TNodeData dl{TNodeType::pRegular, 1, nullptr};
    TNodeData dt{TNodeType::pRegular, 1, nullptr};
    TIntNode uj{{kMax, kMin}, 0, nullptr, &du, nullptr};
    TIntNode l{{kMin, kMin}, 1, nullptr, &dl, nullptr};
    TIntNode top{{0, kMax}, 2, nullptr, &dt, nullptr};
    ExpectRaises<EIntOverflow>([&] { TPolyTria::DiagonalInside(&uj, &l, &top); },
                               "Integer overflow");
}

TEST(PolyTria, DiagonalInsideTable)
{
    struct Case {
        TIntPos uj, l, t;
        int32_t chainL, chainUj;
        bool inside;
    };
    const Case cases[] = {
        // Left chain: L bulging into the face blocks the diagonal.
        {{0, 0}, {1, 5}, {0, 10}, 1, 1, false},
        {{0, 0}, {-1, 5}, {0, 10}, 1, 1, true},
        // Right chain: the mirror image.
        {{0, 0}, {1, 5}, {0, 10}, 2, 2, true},
        {{0, 0}, {-1, 5}, {0, 10}, 2, 2, false},
        // L on the top: the chain of u_j decides.
        {{0, 0}, {-1, 5}, {0, 10}, 0, 1, true},
        // T on u_j's row.
        {{5, 0}, {3, 0}, {1, 0}, 1, 1, false},
    };
    for (const Case& cs : cases) {
        TNodeData du{TNodeType::pRegular, cs.chainUj, nullptr};
        TNodeData dl{TNodeType::pRegular, cs.chainL, nullptr};
        TNodeData dt{TNodeType::pRegular, 1, nullptr};
        TIntNode uj{cs.uj, 0, nullptr, &du, nullptr};
        TIntNode l{cs.l, 1, nullptr, &dl, nullptr};
        TIntNode t{cs.t, 2, nullptr, &dt, nullptr};
        EXPECT_EQ(TPolyTria::DiagonalInside(&uj, &l, &t), cs.inside);
    }
    TNodeData d0{TNodeType::pRegular, 0, nullptr};
    TNodeData d1{TNodeType::pRegular, 1, nullptr};
    TIntNode top{{0, 0}, 0, nullptr, &d0, nullptr};
    TIntNode low{{0, -5}, 1, nullptr, &d1, nullptr};
    TIntNode high{{3, 5}, 2, nullptr, &d1, nullptr};
    // No chain on L nor on u_j.
    ExpectRaises<EPolyTria>([&] { TPolyTria::DiagonalInside(&top, &top, &high); },
                            "Illegal contour structure");
    // L below u_j.
    ExpectRaises<EPolyTria>([&] { TPolyTria::DiagonalInside(&high, &low, &top); }, "Illegal nodes");
}

} // namespace

namespace {

TLoop AsHole(TLoop L)
{
    if (TwiceArea(L) > 0) {
        std::reverse(L.begin(), L.end());
    }
    return L;
}

TEST(PolyTria, LoopsThatTouchRaiseInsteadOfGivingBrokenFaces)
{
    // Corners of one loop on another loop's edge or corner break the
    // precondition of disjoint loops. The sweep notices most of them on the
    // edges it keeps; a corner on an edge it does not keep (the right side
    // of the outer loop) makes a face that touches itself, which the
    // triangulation check reports.
    const TLoop outer = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const TLoop square = AsHole({{10, 10}, {10, 50}, {50, 50}, {50, 10}});
    struct Case {
        const char* name;
        std::vector<TLoop> loops;
    };
    const Case cases[] = {
        {"corner on bottom edge", {outer, AsHole({{50, 0}, {30, 40}, {70, 40}})}},
        {"corner on top edge", {outer, AsHole({{50, 100}, {70, 60}, {30, 60}})}},
        {"corner on left edge", {outer, AsHole({{0, 50}, {40, 70}, {40, 30}})}},
        {"corner on right edge", {outer, AsHole({{100, 50}, {60, 30}, {60, 70}})}},
        {"corner on a hole's right edge", {outer, square, AsHole({{50, 30}, {80, 20}, {80, 60}})}},
        {"corner on a hole's top edge", {outer, square, AsHole({{30, 50}, {50, 80}, {10, 80}})}},
        {"corner on a hole's bottom edge", {outer, square, AsHole({{30, 10}, {10, 5}, {50, 5}})}},
        {"holes share a corner", {outer, square, AsHole({{50, 50}, {50, 90}, {90, 90}, {90, 50}})}},
        {"holes share a corner (other diagonal)",
         {outer, AsHole({{10, 50}, {10, 90}, {50, 90}, {50, 50}}),
          AsHole({{50, 10}, {50, 50}, {90, 50}, {90, 10}})}},
        {"hole at an outer corner", {outer, AsHole({{0, 0}, {20, 40}, {40, 20}})}},
        {"outer loops share a corner",
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}},
    };
    for (const Case& cs : cases) {
        TIntContours c;
        for (const TLoop& l : cs.loops) {
            AddLoop(c, l);
        }
        TPolyTria t(&c);
        // Either error class of the triangulation, which its users catch.
        bool raised = false;
        try {
            t.Triangulate();
        } catch (const EPolyTria&) {
            raised = true;
        } catch (const EIntContours&) {
            raised = true;
        }
        EXPECT_TRUE(raised) << cs.name;
    }

    TIntContours c;
    AddLoop(c, outer);
    AddLoop(c, AsHole({{100, 50}, {60, 30}, {60, 70}}));
    TPolyTria t(&c);
    ExpectRaises<EPolyTria>([&] { t.Triangulate(); }, "Illegal contour structure");
}

} // namespace
