/*
 * Runs the segment intersection on small hand-made graphs and checks the lines and points it
 * leaves, once for each of two graph variants. The fixture fills a graph line by line, hands it to
 * a fresh intersection object and reads the result back in a form that depends neither on
 * identifiers nor on line direction. The calls go in the order SetGraph, Run, ApplyToGraph. Tests
 * that look between these steps, or reuse one object, drive it themselves instead of calling
 * Intersect.
 */
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "tests/geometry2d/GraphTestSupport.h"

namespace {

template <typename TVariant>
class LineSegmentIntersection : public ::testing::Test {
protected:
    int32_t Line(double X1, double Y1, double X2, double Y2, int32_t Data)
    {
        int32_t Id = -1;
        V.Graph->AddLine(V.Point(X1, Y1), V.Point(X2, Y2), Data, Id);
        return Id;
    }

    void Intersect()
    {
        auto I = V.MakeIntersection();
        I->SetGraph(V.Graph.get());
        I->Run();
        I->ApplyToGraph();
        // After applying, the object no longer holds the graph, so another pass needs a new
        // SetGraph.
        EXPECT_EQ(I->Graph(), nullptr);
    }

    // The lines in use as (lower end, higher end, data), sorted.
    std::multiset<std::tuple<TXY, TXY, int32_t>> Lines()
    {
        // A multiset keeps equal entries, so a stretch left twice with the same data shows up as
        // an extra line instead of vanishing.
        std::multiset<std::tuple<TXY, TXY, int32_t>> S;
        for (int32_t L = 0; L < V.Graph->LineCount(); ++L) {
            auto* R = V.Graph->GetLine(L);
            // An identifier below LineCount may have no line behind it; GetLine then gives null.
            if (R == nullptr)
                continue;
            TXY A = PointXY(*V.Graph, R->FirstPoint), B = PointXY(*V.Graph, R->SecondPoint);
            // Ordering the ends makes direction irrelevant: a line entered from (3, 2) to (3, 0)
            // reads as (3, 0), (3, 2).
            if (B < A)
                std::swap(A, B);
            S.insert({A, B, V.Graph->GetLineData(L)});
        }
        return S;
    }

    int32_t UsedPoints()
    {
        int32_t N = 0;
        for (int32_t P = 0; P < V.Graph->PointCount(); ++P)
            N += V.Graph->IsPointUsed(P);
        return N;
    }

    TVariant V;
};

using Variants = ::testing::Types<TDVariant, TRVariant>;
TYPED_TEST_SUITE(LineSegmentIntersection, Variants);

using TLineSet = std::multiset<std::tuple<TXY, TXY, int32_t>>;

} // namespace

TYPED_TEST(LineSegmentIntersection, CrossingLinesAreSplitAtTheCrossing)
{
    // Four ends plus the crossing at (2, 2) make five points, and each line falls into two pieces
    // that keep its data.
    this->Line(0, 0, 4, 4, 7);
    this->Line(0, 4, 4, 0, 8);
    this->Intersect();
    EXPECT_EQ(this->UsedPoints(), 5);
    EXPECT_EQ(this->Lines(), (TLineSet{{{0, 0}, {2, 2}, 7},
                                       {{2, 2}, {4, 4}, 7},
                                       {{0, 4}, {2, 2}, 8},
                                       {{2, 2}, {4, 0}, 8}}));
    // The crossing is a new point with data -1.
    for (int32_t P = 0; P < this->V.Graph->PointCount(); ++P) {
        if (PointXY(*this->V.Graph, P) == TXY(2, 2)) {
            EXPECT_EQ(this->V.Graph->GetPointData(P), -1);
        }
    }
}

TYPED_TEST(LineSegmentIntersection, ACrossingOffTheGridIsExactEnough)
{
    // y = x/3 and y = 1 - x/3 meet at (1.5, 0.5). Both coordinates are exact in binary, so the
    // comparisons below need no tolerance.
    this->Line(0, 0, 3, 1, 1);
    this->Line(0, 1, 3, 0, 2);
    this->Intersect();
    ASSERT_EQ(this->UsedPoints(), 5);
    const TLineSet L = this->Lines();
    EXPECT_EQ(L.size(), 4u);
    for (const auto& E : L) {
        const TXY A = std::get<0>(E), B = std::get<1>(E);
        const bool TouchesCrossing = (A == TXY(1.5, 0.5)) || (B == TXY(1.5, 0.5));
        EXPECT_TRUE(TouchesCrossing);
    }
}

TYPED_TEST(LineSegmentIntersection, ThreeLinesThroughOnePointAddOnePoint)
{
    // Each pair of lines meets at (2, 2), yet only one point may be added: six ends plus one give
    // seven.
    this->Line(0, 0, 4, 4, 1);
    this->Line(0, 4, 4, 0, 2);
    this->Line(2, -1, 2, 5, 3);
    this->Intersect();
    EXPECT_EQ(this->UsedPoints(), 7);
    EXPECT_EQ(this->Lines(), (TLineSet{{{0, 0}, {2, 2}, 1},
                                       {{2, 2}, {4, 4}, 1},
                                       {{0, 4}, {2, 2}, 2},
                                       {{2, 2}, {4, 0}, 2},
                                       {{2, -1}, {2, 2}, 3},
                                       {{2, 2}, {2, 5}, 3}}));
}

TYPED_TEST(LineSegmentIntersection, ATJunctionSplitsWithoutANewPoint)
{
    // The junctions (2, 0) and (3, 0) are already line ends, so the six ends stay the only points.
    // The first line is cut into three, the other two stay whole.
    this->Line(0, 0, 4, 0, 1);
    this->Line(2, 0, 2, 3, 2);
    this->Line(3, 2, 3, 0, 3); // from above onto the line, second end on it
    this->Intersect();
    EXPECT_EQ(this->UsedPoints(), 6);
    EXPECT_EQ(this->Lines(), (TLineSet{{{0, 0}, {2, 0}, 1},
                                       {{2, 0}, {3, 0}, 1},
                                       {{3, 0}, {4, 0}, 1},
                                       {{2, 0}, {2, 3}, 2},
                                       {{3, 0}, {3, 2}, 3}}));
}

TYPED_TEST(LineSegmentIntersection, CollinearOverlapsEndAsOneLine)
{
    // The ends at x = 0, 2, 4 and 6 cut the horizontal pair into three stretches; the diagonal
    // pair gives three more, cut at (1, 2) and (2, 3).
    this->Line(0, 0, 4, 0, 1);
    this->Line(2, 0, 6, 0, 2);
    this->Line(0, 1, 3, 4, 5);
    this->Line(1, 2, 2, 3, 6); // inside the other one
    this->Intersect();
    const TLineSet L = this->Lines();
    // The shared stretch is one line, kept with the data of whichever came first.
    EXPECT_EQ(L.size(), 6u);
    // Keyed by the ends alone, without data. Six keys for six lines mean that no stretch is kept
    // twice under different data.
    std::map<std::pair<TXY, TXY>, int32_t> Stretches;
    for (const auto& E : L)
        Stretches[{std::get<0>(E), std::get<1>(E)}]++;
    EXPECT_EQ(Stretches.size(), 6u);
    EXPECT_EQ(Stretches.count({{0, 0}, {2, 0}}), 1u);
    EXPECT_EQ(Stretches.count({{2, 0}, {4, 0}}), 1u);
    EXPECT_EQ(Stretches.count({{4, 0}, {6, 0}}), 1u);
    EXPECT_EQ(Stretches.count({{0, 1}, {1, 2}}), 1u);
    EXPECT_EQ(Stretches.count({{1, 2}, {2, 3}}), 1u);
    EXPECT_EQ(Stretches.count({{2, 3}, {3, 4}}), 1u);
    EXPECT_EQ(this->UsedPoints(), 8);
}

TYPED_TEST(LineSegmentIntersection, AVerticalAndAHorizontalLineCross)
{
    this->Line(5, 0, 5, 10, 1);
    this->Line(0, 5, 10, 5, 2);
    this->Intersect();
    EXPECT_EQ(this->UsedPoints(), 5);
    EXPECT_EQ(this->Lines(), (TLineSet{{{5, 0}, {5, 5}, 1},
                                       {{5, 5}, {5, 10}, 1},
                                       {{0, 5}, {5, 5}, 2},
                                       {{5, 5}, {10, 5}, 2}}));
}

TYPED_TEST(LineSegmentIntersection, LinesMeetingOnlyAtTheirEndsStayAsTheyAre)
{
    const std::vector<TXY> Poly = {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}};
    AddPolygon(this->V, Poly);
    int32_t D = -1;
    // The first two arguments are identifiers of points already in the graph, not coordinates.
    this->V.Graph->AddLine(0, 3, 9, D); // a diagonal to a corner
    const TLineSet Before = this->Lines();
    const int32_t LineCount = this->V.Graph->LineCount();
    this->Intersect();
    EXPECT_EQ(this->Lines(), Before);
    EXPECT_EQ(this->V.Graph->LineCount(), LineCount); // no line was deleted and re-entered
    EXPECT_EQ(this->UsedPoints(), 5);
}

TYPED_TEST(LineSegmentIntersection, SplitEventsAreListedPerLineLatestFirst)
{
    const int32_t Long = this->Line(0, 0, 10, 0, 1);
    this->Line(2, -1, 2, 1, 2);
    this->Line(7, -1, 7, 1, 3);
    auto I = this->V.MakeIntersection();
    I->SetGraph(this->V.Graph.get());
    I->Run();
    std::vector<double> Xs;
    // The events are read between Run and ApplyToGraph, while the graph still has its three
    // original lines.
    for (auto* N = I->GetSplitEvents(Long); N != nullptr; N = N->Next)
        Xs.push_back(TypeParam::Value(N->Event->X));
    EXPECT_EQ(Xs, (std::vector<double>{7, 2}));
    EXPECT_EQ(I->GetSplitEvents(-1), nullptr);
    // Three lines have the identifiers 0 to 2, so 3 is the first one past the end, as -1 is just
    // before the start.
    EXPECT_EQ(I->GetSplitEvents(3), nullptr);
    I->ApplyToGraph();
    // The long line gives three pieces and the two short ones two each: 3 + 2 + 2 = 7.
    EXPECT_EQ(this->Lines().size(), 7u);
}

TYPED_TEST(LineSegmentIntersection, ANullGraphAndAnEmptyObjectChangeNothing)
{
    auto I = this->V.MakeIntersection();
    // Running without a graph must be harmless both when none was ever set and when one was set
    // and taken away again.
    I->SetGraph(nullptr);
    I->Run();
    I->ApplyToGraph();
    this->Line(0, 0, 1, 1, 1);
    I->SetGraph(this->V.Graph.get());
    I->SetGraph(nullptr); // drops the graph again
    I->Run();
    I->ApplyToGraph();
    EXPECT_EQ(this->Lines().size(), 1u);
}

TYPED_TEST(LineSegmentIntersection, OneObjectServesSeveralGraphs)
{
    auto I = this->V.MakeIntersection();
    for (int Round = 0; Round < 3; ++Round) {
        // The graph lives for one round only while the intersection object stays, so nothing from
        // an earlier round may show in the next. The crossing moves too: (1, 1), (1.5, 1.5), (2,
        // 2).
        TypeParam W;
        int32_t Id;
        W.Graph->AddLine(W.Point(0, 0), W.Point(2 + Round, 2 + Round), 1, Id);
        W.Graph->AddLine(W.Point(0, 2 + Round), W.Point(2 + Round, 0), 2, Id);
        I->SetGraph(W.Graph.get());
        I->Run();
        I->ApplyToGraph();
        // Two lines removed, four pieces: two of them on the freed identifiers.
        EXPECT_EQ(W.Graph->LineCount(), 4);
        // LineCount alone could include unused identifiers, so the lines in use are counted as
        // well.
        int32_t Used = 0;
        for (int32_t L = 0; L < W.Graph->LineCount(); ++L)
            Used += W.Graph->IsLineUsed(L);
        EXPECT_EQ(Used, 4);
    }
}

// The segment intersection prepares graphs for the triangulation: a grid of
// crossing lines then triangulates into exactly the area it encloses.
TYPED_TEST(LineSegmentIntersection, TheResultTriangulates)
{
    AddPolygon(this->V, {{0, 0}, {6, 0}, {6, 6}, {0, 6}});
    // The literal -0 is an integer, so it is plain zero. All three lines start and end on the
    // square's sides, which are split there too.
    this->Line(1, -0, 5, 6, 10);
    this->Line(0, 3, 6, 2, 11);
    this->Line(6, 5, 0, 1, 12);
    this->Intersect();
    auto Tria = this->V.MakeTria();
    Tria->SetGraph(this->V.Graph.get());
    Tria->Triangulate();
    double Area = 0;
    for (int32_t T = 0; T < this->V.Graph->TriangleCount(); ++T) {
        const double A = TriangleSignedArea(*this->V.Graph, T);
        // A positive signed area means counter-clockwise. Checking each triangle keeps a flipped
        // one from cancelling out an overlap in the sum.
        EXPECT_GT(A, 0);
        Area += A;
    }
    // The lines cross at (2.7, 2.55), (3, 3) and (2.4, 2.6), which are not all exact in binary,
    // hence the tolerance around 6 * 6.
    EXPECT_NEAR(Area, 36, 1e-9);
}
