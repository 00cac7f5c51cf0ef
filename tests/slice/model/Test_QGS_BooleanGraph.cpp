#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "slice/model/Unit_QGS_BooleanGraph.h"
#include "tests/slice/model/BooleanGraphTestUtil.h"

using namespace booleantest;

namespace {

std::string MessageOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

const TPolygon SquareA{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const TPolygon SquareB{{5, 5}, {15, 5}, {15, 15}, {5, 15}};

std::vector<std::vector<TExactKey>> Union(const std::vector<TPolygon>& Polygons, int32_t Level = 0,
                                          int64_t DX = 0, int64_t DY = 0)
{
    TBooleanGraph g;
    for (const TPolygon& p : Polygons)
        AddPolygon(g, Shifted(p, static_cast<int32_t>(DX), static_cast<int32_t>(DY)));
    g.CalculateIntersections(false);
    if (Level == 0)
        g.KeepUnionBoundary();
    else
        g.KeepWindingBoundary(Level);
    return Canonical(TraceAll(g), DX, DY);
}

} // namespace

TEST(BooleanGraph, CornerOverlapUnionKeepsTheCrossingsAndLevelTwoTheOverlap)
{
    // The vertical sides jog one unit to the right at their middle, so the
    // two outlines meet where the jogs touch the other square's sides,
    // at (11, 5) and (6, 10); the jog points themselves are not traced.
    const std::vector<std::vector<TExactKey>> unionExpected{{Key(0, 0), Key(10, 0), Key(11, 5), Key(15, 5), Key(15, 15),
                                                             Key(5, 15), Key(6, 10), Key(0, 10)}};
    // Tracing goes along the edges' directions: the union is clockwise
    // when read from the smallest point, because its outline is counter-
    // clockwise starting elsewhere; the canonical rotation keeps the order.
    std::vector<std::vector<TExactKey>> u = Union({SquareA, SquareB});
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u, unionExpected);
    const std::vector<std::vector<TExactKey>> overlap{{Key(5, 5), Key(11, 5), Key(10, 10), Key(6, 10)}};
    EXPECT_EQ(Union({SquareA, SquareB}, 2), overlap);
}

TEST(BooleanGraph, SquaresSharingAnEdgeGiveOneRectangle)
{
    TBooleanGraph g;
    AddPolygon(g, SquareA);
    AddPolygon(g, Shifted(SquareA, 10, 0));
    g.CalculateIntersections(false);
    g.KeepUnionBoundary();
    int32_t alive = 0;
    for (PBooleanGraphEdge e = g.FirstEdge(); e != nullptr; e = g.NextEdge())
        alive += e->Alive;
    // 4 pieces of each square minus the two opposite pairs of the shared side.
    EXPECT_EQ(alive, 8);
    const auto contours = TraceAll(g);
    const std::vector<std::vector<TExactKey>> expected{
        {Key(0, 0), Key(10, 0), Key(20, 0), Key(20, 10), Key(10, 10), Key(0, 10)}};
    EXPECT_EQ(Canonical(contours), expected);
    TFastPointerList list(16);
    for (PBooleanGraphNode n : contours[0])
        list.Add(n);
    EXPECT_FLOAT_EQ(g.GetContourArea(list, 0.5f), -50.0f); // counter-clockwise: negative
}

TEST(BooleanGraph, LongSegmentIsCutIntoPiecesWhoseInnerEndsAreNotSignificant)
{
    TBooleanGraph g;
    g.AddSegment({0, 0}, {1200, 1600}, bgkContour, true, true);
    ASSERT_EQ(g.GetEdgeCount(), 3);
    ASSERT_EQ(g.GetNodeCount(), 4);
    const TIntPoint ends[] = {{0, 0}, {400, 533}, {800, 1067}, {1200, 1600}};
    for (int32_t i = 0; i < 3; ++i) {
        PBooleanGraphEdge e = g.GetEdge(i);
        EXPECT_EQ(e->Node1->Point.x.Int, ends[i].x);
        EXPECT_EQ(e->Node1->Point.y.Int, ends[i].y);
        EXPECT_EQ(e->Node2->Point.x.Int, ends[i + 1].x);
        EXPECT_EQ(e->Node2->Point.y.Int, ends[i + 1].y);
        EXPECT_EQ(e->Node1->Significant, i == 0);
        EXPECT_EQ(e->Node2->Significant, i == 2);
    }
}

TEST(BooleanGraph, SegmentsUpTo800UnitsLongStayOnePiece)
{
    struct Case {
        TIntPoint B;
        int32_t Edges;
    };
    // From the origin; just past 800 long, a segment is cut in two.
    const Case cases[] = {
        {{480, 640}, 1},   {{481, 640}, 2},  {{-480, -640}, 1}, {{640, -481}, 2}, {{800, 0}, 1},
        {{-800, 1}, 2},    {{799, 39}, 1},   {{799, 40}, 2},    {{800, 800}, 2},  {{1600, 0}, 2},
        {{1601, 0}, 3},
    };
    for (const Case& c : cases) {
        TBooleanGraph g;
        g.AddSegment({0, 0}, c.B, bgkContour, true, true);
        EXPECT_EQ(g.GetEdgeCount(), c.Edges) << c.B.x << ", " << c.B.y;
        PBooleanGraphEdge last = g.GetEdge(g.GetEdgeCount() - 1);
        EXPECT_EQ(last->Node2->Point.x.Int, c.B.x);
        EXPECT_EQ(last->Node2->Point.y.Int, c.B.y);
    }
}

TEST(BooleanGraph, VerticalSegmentsJogOneUnitRight)
{
    struct Case {
        TIntPoint A, B;
        std::vector<TIntPoint> Nodes;
    };
    const Case cases[] = {
        {{5, 0}, {5, 100}, {{5, 0}, {6, 50}, {5, 100}}},
        {{5, 0}, {5, -7}, {{5, 0}, {6, -3}, {5, -7}}},
        // Longer than a piece: split at the jog first, then cut.
        {{0, 0}, {0, 1000}, {{0, 0}, {1, 500}, {0, 1000}}},
        // Its halves are cut again; rounding makes two of the pieces
        // vertical, and those jog too.
        {{0, 0}, {0, 2000}, {{0, 0}, {1, 250}, {0, 500}, {1, 1000}, {0, 1500}, {1, 1750}, {0, 2000}}},
    };
    for (const Case& c : cases) {
        TBooleanGraph g;
        g.AddSegment(c.A, c.B, bgkContour, true, true);
        ASSERT_EQ(g.GetNodeCount(), static_cast<int32_t>(c.Nodes.size()));
        for (int32_t i = 0; i < g.GetEdgeCount(); ++i) {
            EXPECT_NE(CompareMixed(g.GetEdge(i)->Node1->Point.x, g.GetEdge(i)->Node2->Point.x), 0);
        }
        // Nodes are made along the segment, in order.
        for (size_t i = 0; i < c.Nodes.size(); ++i) {
            PBooleanGraphNode n = g.GetNode(static_cast<int32_t>(i));
            EXPECT_EQ(n->Point.x.Int, c.Nodes[i].x);
            EXPECT_EQ(n->Point.y.Int, c.Nodes[i].y);
            EXPECT_EQ(n->Significant, i == 0 || i + 1 == c.Nodes.size());
        }
    }
}

TEST(BooleanGraph, TJunctionSplitsOnlyTheTouchedEdgeAtTheExistingVertex)
{
    TBooleanGraph g;
    AddPolygon(g, {{0, 0}, {20, 0}, {10, 10}});
    AddPolygon(g, {{10, 0}, {5, -10}, {15, -10}});
    const int32_t nodes = g.GetNodeCount();
    const int32_t edges = g.GetEdgeCount();
    EXPECT_EQ(g.CalculateIntersections(false), 2);
    EXPECT_EQ(g.GetNodeCount(), nodes);
    EXPECT_EQ(g.GetEdgeCount(), edges + 1);
    // The bottom side now ends at the lower triangle's apex.
    PBooleanGraphEdge bottom = g.GetEdge(0);
    EXPECT_EQ(bottom->Node2->Point.x.Int, 10);
    EXPECT_EQ(bottom->Node2->Point.y.Int, 0);
    EXPECT_EQ(bottom->Node2, g.GetEdge(3)->Node1);
    g.KeepUnionBoundary();
    EXPECT_DOUBLE_EQ(TracedArea(g, TraceAll(g)), 150.0);
}

TEST(BooleanGraph, ContourEnteredTwiceHasStackedWindingsAndKeepsOneCopy)
{
    const TPolygon p{{0, 0}, {30, 1}, {20, 25}, {2, 20}};
    TBooleanGraph g;
    AddPolygon(g, p);
    AddPolygon(g, p);
    g.CalculateIntersections(false);
    ASSERT_EQ(g.GetEdgeCount(), 8);
    for (int32_t i = 0; i < 4; ++i) {
        const TBooleanGraphComponent* first = g.GetEdge(i)->Component;
        const TBooleanGraphComponent* second = g.GetEdge(i + 4)->Component;
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // One copy lies between 0 and 1, the other between 1 and 2.
        EXPECT_EQ(std::min(first->Lower, second->Lower), 0);
        EXPECT_EQ(std::max(first->Upper, second->Upper), 2);
        EXPECT_EQ(first->Upper - first->Lower, 1);
        EXPECT_EQ(second->Upper - second->Lower, 1);
    }
    const std::vector<std::vector<TExactKey>> expected{{Key(0, 0), Key(30, 1), Key(20, 25), Key(2, 20)}};
    EXPECT_EQ(Union({p, p}), expected);
    EXPECT_EQ(Union({p, p}, 2), expected);
}

TEST(BooleanGraph, CrossingsAreExactFractions)
{
    // The diagonals of a 7 x 3 box cross at (7/2, 3/2); the edges of a
    // bow-tie meet there and the union keeps both triangles.
    TBooleanGraph g;
    AddPolygon(g, {{0, 0}, {7, 3}, {7, 0}, {0, 3}});
    EXPECT_EQ(g.CalculateIntersections(false), 1);
    g.KeepUnionBoundary();
    const auto c = Canonical(TraceAll(g));
    ASSERT_FALSE(c.empty());
    bool found = false;
    for (const auto& contour : c)
        for (const TExactKey& k : contour)
            found = found || k == TExactKey{3, 1, 2, 1, 1, 2};
    EXPECT_TRUE(found);
    EXPECT_EQ(TBooleanGraph::FormatMixed(NormaliseMixed(0, 7, 2)), "3 + 1/2");
    EXPECT_EQ(TBooleanGraph::FormatMixed(NormaliseMixed(0, -1, 3)), "-1 + 2/3");
}

TEST(BooleanGraph, FarFromTheOriginTheUnionIsTheSame)
{
    // Crossing numerators of coordinates this far out need more than 32 bits.
    std::mt19937 rnd(11);
    std::uniform_int_distribution<int32_t> c(0, 3000);
    std::vector<TPolygon> polygons{SquareA, SquareB};
    for (int32_t k = 0; k < 4; ++k) {
        TPolygon p;
        for (int32_t i = 0; i < 7; ++i)
            p.push_back({c(rnd), c(rnd)});
        polygons.push_back(p);
    }
    for (int32_t level : {0, 2}) {
        const auto nearOrigin = Union(polygons, level);
        ASSERT_FALSE(nearOrigin.empty());
        EXPECT_EQ(Union(polygons, level, 2000000000, -2000000000), nearOrigin) << level;
        EXPECT_EQ(Union(polygons, level, -2147480000, 2147480000), nearOrigin) << level;
    }
}

namespace {

void PutRecord(TStream& S, TMixedNumber T0, TMixedNumber T1, int32_t OX, int32_t OY, int32_t DX, int32_t DY)
{
    const int32_t v[] = {T0.Num, T0.Den, T0.Int, T1.Num, T1.Den, T1.Int, OX, OY, DX, DY, 0, 0};
    S.WriteBuffer(v, sizeof(v));
}

} // namespace

TEST(BooleanGraph, OverflowRaisesInsteadOfWrapping)
{
    TBooleanGraph g;
    // The jog of a vertical side at the largest x has nowhere to go.
    EXPECT_THROW(g.AddSegment({INT32_MAX, 0}, {INT32_MAX, 10}, bgkContour, true, true), EIntOverflow);
    // A stream edge whose end lies beyond the 32-bit grid.
    TMemoryStream s;
    PutRecord(s, MixedFromInt(0), MixedFromInt(1), INT32_MAX - 5, 0, 10, 3);
    s.SetPosition(0);
    EXPECT_THROW(g.LoadFromStream(s), EIntOverflow);
    // Mixed sums whose denominator does not fit after reduction.
    EXPECT_THROW(MixedSum(NormaliseMixed(0, 1, 2147483647), NormaliseMixed(0, 1, 2147483629)), EIntOverflow);
    EXPECT_EQ(CompareMixed(MixedSum(NormaliseMixed(0, 1, 6), NormaliseMixed(0, 1, 3)), NormaliseMixed(0, 1, 2)), 0);
    EXPECT_EQ(CompareMixed(MixedDifference(NormaliseMixed(1, 0, 1), NormaliseMixed(0, 1, 3)), NormaliseMixed(0, 2, 3)),
              0);
    EXPECT_EQ(CompareMixed(MixedMean(NormaliseMixed(1, 0, 1), NormaliseMixed(2, 1, 2)), NormaliseMixed(1, 3, 4)), 0);
    EXPECT_EQ(MixedSign(NormaliseMixed(0, -1, 5)), -1);
    EXPECT_EQ(MixedSign(NormaliseMixed(0, 0, 5)), 0);
}

TEST(BooleanGraph, StreamKeepsEveryEdgeAndRefusesBrokenRecords)
{
    TBooleanGraph g;
    AddPolygon(g, SquareA);
    AddPolygon(g, SquareB);
    g.CalculateIntersections(false);
    g.KeepUnionBoundary();
    TMemoryStream s;
    g.SaveToStream(s);
    EXPECT_EQ(s.GetSize(), int64_t{48} * g.GetEdgeCount());
    s.WriteBuffer("tail", 4); // less than a record: ignored
    s.SetPosition(0);
    TBooleanGraph back;
    back.LoadFromStream(s);
    ASSERT_EQ(back.GetEdgeCount(), g.GetEdgeCount());
    for (int32_t i = 0; i < g.GetEdgeCount(); ++i) {
        EXPECT_EQ(CompareExactPoints(back.GetEdge(i)->Node1->Point, g.GetEdge(i)->Node1->Point), 0);
        EXPECT_EQ(CompareExactPoints(back.GetEdge(i)->Node2->Point, g.GetEdge(i)->Node2->Point), 0);
        EXPECT_EQ(back.GetEdge(i)->Node1->Significant, g.GetEdge(i)->Node1->Significant);
        EXPECT_EQ(back.GetEdge(i)->Kind, bgkContour);
    }
    TMemoryStream again;
    back.SaveToStream(again);
    ASSERT_EQ(again.GetSize(), s.GetSize() - 4);
    EXPECT_EQ(std::memcmp(again.Memory(), s.Memory(), static_cast<size_t>(again.GetSize())), 0);

    const TMixedNumber zero = MixedFromInt(0), one = MixedFromInt(1);
    struct Case {
        TMixedNumber T0, T1;
        int32_t DX;
    };
    const Case broken[] = {
        {TMixedNumber{0, 0, 0}, one, 5},  // zero denominator
        {zero, TMixedNumber{1, -2, 0}, 5}, // negative denominator
        {zero, one, 0},                    // vertical line
        {one, zero, 5},                    // empty parameter range
    };
    for (const Case& c : broken) {
        TMemoryStream b;
        PutRecord(b, zero, one, 0, 0, 3, 4);
        PutRecord(b, c.T0, c.T1, 0, 0, c.DX, 4);
        b.SetPosition(0);
        TBooleanGraph h;
        EXPECT_EQ(MessageOf([&] { h.LoadFromStream(b); }), "invalid boolean graph stream");
        EXPECT_EQ(h.GetEdgeCount(), 1);
    }
}

TEST(BooleanGraph, HugeDirectionsFromAStreamRaiseOverflowNotAWrongGraph)
{
    TMemoryStream s;
    const TMixedNumber zero = MixedFromInt(0), one = MixedFromInt(1);
    PutRecord(s, zero, one, 0, 0, 2000000011, 1999999973);
    PutRecord(s, zero, one, 0, 1000, 1999999927, -1999999943);
    s.SetPosition(0);
    TBooleanGraph g;
    g.LoadFromStream(s);
    EXPECT_THROW(g.CalculateIntersections(false), EIntOverflow);
}

TEST(BooleanGraph, IndexErrorsAndHatchClipping)
{
    TBooleanGraph g;
    AddPolygon(g, {{0, 0}, {100, 1}, {99, 100}, {1, 99}});
    // One hatch across the contour, one outside it, one tiny.
    g.AddSegment({-50, 50}, {150, 50}, bgkHatch, true, true);
    g.AddSegment({200, 10}, {300, 10}, bgkHatch, true, true);
    const int32_t edges = g.GetEdgeCount();
    EXPECT_EQ(MessageOf([&] { g.GetEdge(edges); }), "Invalid Edge index");
    EXPECT_EQ(MessageOf([&] { g.GetNode(-1); }), "Invalid node index");
    g.CalculateIntersections(true);
    g.ClipHatches();
    int32_t hatches = 0;
    for (PBooleanGraphEdge e = g.FirstEdge(); e != nullptr; e = g.NextEdge()) {
        if (e->Alive && e->Kind == bgkHatch) {
            ++hatches;
            EXPECT_GE(MixedToDouble(e->Node1->Point.x), 0.0);
            EXPECT_LE(MixedToDouble(e->Node2->Point.x), 100.0);
        }
    }
    EXPECT_EQ(hatches, 1);
    EXPECT_TRUE(g.IsPointInside(MixedFromInt(50), MixedFromInt(50)));
    EXPECT_FALSE(g.IsPointInside(MixedFromInt(150), MixedFromInt(50)));
}

TEST(BooleanGraph, TranslatedCopyShiftsEveryLiveEdge)
{
    TBooleanGraph a;
    AddPolygon(a, {{0, 0}, {30, 1}, {20, 25}});
    TBooleanGraph b;
    b.AddTranslatedCopy(a, 1000, -7);
    ASSERT_EQ(b.GetEdgeCount(), a.GetEdgeCount());
    for (int32_t i = 0; i < a.GetEdgeCount(); ++i) {
        EXPECT_EQ(b.GetEdge(i)->Node1->Point.x.Int, a.GetEdge(i)->Node1->Point.x.Int + 1000);
        EXPECT_EQ(b.GetEdge(i)->Node1->Point.y.Int, a.GetEdge(i)->Node1->Point.y.Int - 7);
        EXPECT_TRUE(b.GetEdge(i)->Node2->Significant);
    }
    b.CalculateIntersections(false);
    b.KeepUnionBoundary();
    EXPECT_EQ(Canonical(TraceAll(b), 1000, -7).size(), 1u);
    EXPECT_EQ(CompareIntPoints({1, 2}, {1, 3}), -1);
    EXPECT_EQ(CompareIntPoints({2, 0}, {1, 3}), 1);
    EXPECT_EQ(CompareIntPoints({2, 3}, {2, 3}), 0);
}

TEST(BooleanGraph, StreamsFromTheFuzzCorpusLoadOrFailCleanly)
{
    // Seeds and inputs the fuzz target kept for new coverage: each loads or
    // raises, and what the union keeps is traced with every kept edge once.
    int32_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(QV_TEST_DATA_DIR "/booleangraph")) {
        ++files;
        TMemoryStream s;
        s.LoadFromFile(entry.path().string());
        TBooleanGraph g;
        try {
            g.LoadFromStream(s);
            g.CalculateIntersections(false);
            g.KeepUnionBoundary();
        } catch (const Exception&) {
            continue;
        }
        TraceAll(g);
        for (PBooleanGraphEdge e = g.FirstEdge(); e != nullptr; e = g.NextEdge())
            EXPECT_TRUE(!e->Alive || e->Mark != 0) << entry.path();
    }
    EXPECT_GE(files, 4);
}

namespace {

// Crossings of two segments by brute force: the point lies on both, and
// not at an end of both (ends meeting ends are joints, not crossings).
int32_t BruteForceCrossings(const std::vector<std::pair<TIntPoint, TIntPoint>>& S)
{
    int32_t n = 0;
    for (size_t i = 0; i < S.size(); ++i) {
        for (size_t j = i + 1; j < S.size(); ++j) {
            const auto [a, b] = S[i];
            const auto [c, d] = S[j];
            const int64_t rx = b.x - a.x, ry = b.y - a.y, sx = d.x - c.x, sy = d.y - c.y;
            int64_t det = rx * sy - ry * sx;
            if (det == 0)
                continue;
            int64_t t = (c.x - a.x) * sy - (c.y - a.y) * sx; // t / det along S[i]
            int64_t u = (c.x - a.x) * ry - (c.y - a.y) * rx; // u / det along S[j]
            if (det < 0) {
                det = -det;
                t = -t;
                u = -u;
            }
            if (t < 0 || t > det || u < 0 || u > det)
                continue;
            if ((t == 0 || t == det) && (u == 0 || u == det))
                continue;
            ++n;
        }
    }
    return n;
}

} // namespace

TEST(BooleanGraph, CrossingSearchFindsEveryCrossingOfManySegments)
{
    // Segments short enough to stay one edge, none vertical: uniform
    // lengths, a few long ones among many tiny ones, a few small ones, and
    // diagonals across the whole field from a stream among tiny ones (they
    // would fill most cells of a grid).
    struct TCase {
        int32_t Count;
        int32_t Field;
        int32_t LongEvery; // 0: every segment up to 60 long
        int32_t Diagonals;
    };
    const TCase cases[] = {{1500, 3000, 0, 0}, {2000, 2000, 40, 0}, {40, 100, 0, 0}, {3000, 3000, 1000000, 6}};
    for (const TCase& tc : cases) {
        std::mt19937 rnd(static_cast<uint32_t>(tc.Count));
        std::uniform_int_distribution<int32_t> at(0, tc.Field);
        std::uniform_int_distribution<int32_t> step(-60, 60);
        std::uniform_int_distribution<int32_t> tiny(-2, 2);
        std::uniform_int_distribution<int32_t> far(-560, 560);
        std::vector<std::pair<TIntPoint, TIntPoint>> segments;
        TBooleanGraph g;
        for (int32_t i = 0; i < tc.Count; ++i) {
            const TIntPoint a{at(rnd), at(rnd)};
            const bool isLong = tc.LongEvery > 0 && i % tc.LongEvery == 0;
            TIntPoint b{a.x + (isLong ? far(rnd) : (tc.LongEvery > 0 ? tiny(rnd) : step(rnd))),
                        a.y + (isLong ? far(rnd) : (tc.LongEvery > 0 ? tiny(rnd) : step(rnd)))};
            if (b.x == a.x)
                ++b.x;
            segments.emplace_back(a, b);
            g.AddSegment(a, b, bgkContour, true, true);
        }
        TMemoryStream stream;
        for (int32_t k = 0; k < tc.Diagonals; ++k) {
            const TIntPoint a{-k * 7, k * 13};
            const TIntPoint b{tc.Field + k * 11, tc.Field - k * 5};
            segments.emplace_back(a, b);
            PutRecord(stream, MixedFromInt(0), MixedFromInt(1), a.x, a.y, b.x - a.x, b.y - a.y);
        }
        stream.Seek(0, soBeginning);
        g.LoadFromStream(stream);
        ASSERT_EQ(g.GetEdgeCount(), tc.Count + tc.Diagonals);
        const int32_t expected = BruteForceCrossings(segments);
        EXPECT_GT(expected, 0) << tc.Count;
        EXPECT_EQ(g.CalculateIntersections(true), expected) << tc.Count;
    }
}

TEST(BooleanGraph, CrossingSearchOverSplitEdgesFindsOnlyTheNewCrossings)
{
    // After a first search the split edges end at fractional crossing
    // nodes; segments entered then are searched against those pieces.
    std::mt19937 rnd(7);
    std::uniform_int_distribution<int32_t> at(0, 2000);
    std::uniform_int_distribution<int32_t> step(-60, 60);
    std::vector<std::pair<TIntPoint, TIntPoint>> segments;
    TBooleanGraph g;
    for (int32_t i = 0; i < 1200; ++i) {
        const TIntPoint a{at(rnd), at(rnd)};
        TIntPoint b{a.x + step(rnd), a.y + step(rnd)};
        if (b.x == a.x)
            ++b.x;
        segments.emplace_back(a, b);
        g.AddSegment(a, b, bgkContour, true, true);
    }
    const int32_t first = BruteForceCrossings(segments);
    ASSERT_EQ(g.CalculateIntersections(true), first);
    int32_t fractional = 0;
    for (PBooleanGraphNode n = g.FirstNode(); n != nullptr; n = g.NextNode())
        fractional += (n->Point.x.Num | n->Point.y.Num) != 0 ? 1 : 0;
    EXPECT_GT(fractional, 0);
    EXPECT_EQ(g.CalculateIntersections(true), 0);
    for (int32_t k = 0; k < 5; ++k) {
        const TIntPoint a{k * 17 - 30, 3 + k * 401};
        const TIntPoint b{a.x + 700, a.y + 350 - k * 150};
        segments.emplace_back(a, b);
        g.AddSegment(a, b, bgkContour, true, true);
    }
    const int32_t added = BruteForceCrossings(segments) - first;
    EXPECT_GT(added, 0);
    EXPECT_EQ(g.CalculateIntersections(true), added);
}
