/*
 * Runs the same triangulation tests against two variants of graph and triangulator. A test enters
 * points and lines into a graph, hands the graph to a triangulator, sets its options,
 * triangulates, and reads the triangles and added lines back from the graph. Results are judged by
 * triangle count, signed area and centroid, and in a few tests by the exact triangles. Options
 * have to be set after the graph, because setting a graph clears them. Tests with one input use
 * the fixture's own graph, while those that loop over inputs build a fresh one for each.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/geometry2d/GraphTestSupport.h"

namespace {

template <typename TVariant>
class SeidelTria : public ::testing::Test {
protected:
    // Triangulates what the graph holds; Randomise as asked.
    void Triangulate(bool Randomise = false)
    {
        Tria = V.MakeTria();
        Tria->SetGraph(V.Graph.get());
        // This has to follow SetGraph, which resets the flag; set earlier, the requested value
        // would be lost.
        Tria->SetRandomise(Randomise);
        Tria->Triangulate();
    }

    int32_t Triangles() const { return V.Graph->TriangleCount(); }

    // Every triangle walks counter-clockwise and has positive area.
    void ExpectCounterClockwise()
    {
        for (int32_t T = 0; T < Triangles(); ++T)
            EXPECT_GT(TriangleSignedArea(*V.Graph, T), 0) << "triangle " << T;
    }

    // The sum is signed, so a clockwise triangle would lower it. A matching total proves full
    // cover only together with the check that each area is positive.
    double TotalArea()
    {
        double A = 0;
        for (int32_t T = 0; T < Triangles(); ++T)
            A += TriangleSignedArea(*V.Graph, T);
        return A;
    }

    // Nested sets make the comparison independent of the order of the triangles and of the corner
    // each one starts at. Equal triangles collapse into one entry.
    std::set<std::set<TXY>> TriangleSets()
    {
        std::set<std::set<TXY>> S;
        for (int32_t T = 0; T < Triangles(); ++T)
            S.insert(TriangleCornerSet(*V.Graph, T));
        return S;
    }

    int32_t LinesWithData(int32_t Data)
    {
        // The used check comes first because an index below LineCount may belong to a line no
        // longer in use. Lines added by the triangulation carry -1, so asking for -1 counts the
        // diagonals.
        int32_t N = 0;
        for (int32_t L = 0; L < V.Graph->LineCount(); ++L)
            N += V.Graph->IsLineUsed(L) && V.Graph->GetLineData(L) == Data;
        return N;
    }

    std::string Failure()
    {
        try {
            Triangulate();
        } catch (const ESTria& E) {
            return E.what();
        }
        return "";
    }

    // Declared before Tria and so destroyed after it: the graph outlives the triangulator that was
    // given its pointer.
    TVariant V;
    std::unique_ptr<typename TVariant::TTria> Tria;
};

using Variants = ::testing::Types<TDVariant, TRVariant>;
// Each TYPED_TEST below is compiled once per variant. The fixture is then a dependent base class,
// which is why its members are reached through this->.
TYPED_TEST_SUITE(SeidelTria, Variants);

// All outlines run counter-clockwise. Their areas are 16 for the square, 4 for the hole, 3 for the
// L, 5 for the T and 7 for each U.
const std::vector<TXY> Square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
const std::vector<TXY> Hole = {{1, 1}, {3, 1}, {3, 3}, {1, 3}};
const std::vector<TXY> LShape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
const std::vector<TXY> TShape = {{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 3}, {1, 3}, {1, 1}, {0, 1}};
const std::vector<TXY> UOpenRight = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {3, 2}, {3, 3}, {0, 3}};
const std::vector<TXY> UOpenLeft = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {0, 2}, {2, 2}, {2, 1}, {0, 1}};

std::set<TXY> Tri(TXY A, TXY B, TXY C) { return {A, B, C}; }

// Counter-clockwise, without collinear corners (monotone chain).
std::vector<TXY> ConvexHull(std::vector<TXY> P)
{
    std::sort(P.begin(), P.end());
    P.erase(std::unique(P.begin(), P.end()), P.end());
    // Twice the signed area of O, A, B: positive for a left turn, zero when the three are
    // collinear. Popping on <= 0 therefore drops collinear corners as well, e.g. (1,0) between
    // (0,0) and (2,0).
    auto Cross = [](TXY O, TXY A, TXY B) {
        return (A.first - O.first) * (B.second - O.second) - (A.second - O.second) * (B.first - O.first);
    };
    std::vector<TXY> H(2 * P.size());
    size_t K = 0;
    for (size_t i = 0; i < P.size(); ++i) {
        while (K >= 2 && Cross(H[K - 2], H[K - 1], P[i]) <= 0)
            --K;
        H[K++] = P[i];
    }
    // The upper chain runs back from the last but one point, as the last is already in H. T keeps
    // the lower chain from being popped: with K = 3 after the lower pass, popping needs K >= 4, so
    // at least one upper point must be there.
    for (size_t i = P.size() - 1, T = K + 1; i > 0; --i) {
        while (K >= T && Cross(H[K - 2], H[K - 1], P[i - 1]) <= 0)
            --K;
        H[K++] = P[i - 1];
    }
    // The upper chain ends on P[0], which already opens the lower chain, so the repeat is cut off.
    H.resize(K - 1);
    return H;
}

} // namespace

TYPED_TEST(SeidelTria, ASingleTriangleWalksCounterClockwiseWhicheverWayItWasEntered)
{
    const std::vector<TXY> Corners = {{0, 0}, {5, 1}, {2, 4}};
    // The three bits of Mask choose the direction of each line and Reverse the sense of the loop,
    // which makes 16 inputs for one triangle. The area is (5 * 4 - 1 * 2) / 2 = 9 in each case.
    for (int Mask = 0; Mask < 8; ++Mask) {
        for (bool Reverse : {false, true}) {
            TypeParam V;
            std::vector<int32_t> P;
            for (const TXY& C : Corners)
                P.push_back(V.Point(C.first, C.second));
            if (Reverse)
                std::swap(P[1], P[2]);
            for (int i = 0; i < 3; ++i) {
                int32_t L = -1;
                const int32_t A = P[static_cast<size_t>(i)], B = P[static_cast<size_t>((i + 1) % 3)];
                // Each line in either direction.
                if ((Mask >> i) & 1)
                    V.Graph->AddLine(B, A, i, L);
                else
                    V.Graph->AddLine(A, B, i, L);
            }
            auto Tria = V.MakeTria();
            Tria->SetGraph(V.Graph.get());
            Tria->Triangulate();
            ASSERT_EQ(V.Graph->TriangleCount(), 1);
            EXPECT_DOUBLE_EQ(TriangleSignedArea(*V.Graph, 0), 9);
            EXPECT_EQ(V.Graph->LineCount(), 3); // nothing added
        }
    }
}

TYPED_TEST(SeidelTria, AConvexQuadrilateralGetsOneDiagonal)
{
    AddPolygon(this->V, {{0, 0}, {5, 1}, {6, 4}, {1, 3}});
    this->Triangulate();
    EXPECT_EQ(this->Triangles(), 2);
    // Four entered lines and one diagonal.
    EXPECT_EQ(this->V.Graph->LineCount(), 5);
    EXPECT_EQ(this->LinesWithData(-1), 1);
    for (int32_t D = 0; D < 4; ++D)
        EXPECT_EQ(this->LinesWithData(D), 1); // the entered lines keep their data
    this->ExpectCounterClockwise();
    EXPECT_DOUBLE_EQ(this->TotalArea(), PolygonArea({{0, 0}, {5, 1}, {6, 4}, {1, 3}}));
}

TYPED_TEST(SeidelTria, ASquareWithVerticalSidesTriangulates)
{
    AddPolygon(this->V, Square);
    this->Triangulate();
    EXPECT_EQ(this->Triangles(), 2);
    this->ExpectCounterClockwise();
    EXPECT_DOUBLE_EQ(this->TotalArea(), 16);
}

TYPED_TEST(SeidelTria, ASquareWithASquareHoleCoversTheRingAndTheHole)
{
    for (bool Randomise : {false, true}) {
        SCOPED_TRACE(Randomise ? "randomised" : "in order");
        TypeParam V;
        AddPolygon(V, Square, 0);
        AddPolygon(V, Hole, 10);
        auto Tria = V.MakeTria();
        Tria->SetGraph(V.Graph.get());
        Tria->SetRandomise(Randomise);
        Tria->Triangulate();
        // Eight corners and one hole give 8 + 2 - 2 = 8 triangles in the ring, and the hole,
        // closed by its own four lines, adds 2. Neither number depends on the order in which the
        // lines are inserted.
        ASSERT_EQ(V.Graph->TriangleCount(), 10);
        double Ring = 0, InHole = 0;
        int32_t RingCount = 0;
        for (int32_t T = 0; T < 10; ++T) {
            const double A = TriangleSignedArea(*V.Graph, T);
            EXPECT_GT(A, 0);
            const TXY C = TriangleCentroid(*V.Graph, T);
            ASSERT_TRUE(InsidePolygon(Square, C)) << "outside the outer square";
            if (InsidePolygon(Hole, C)) {
                InHole += A;
            } else {
                Ring += A;
                ++RingCount;
            }
        }
        EXPECT_EQ(RingCount, 8);
        EXPECT_DOUBLE_EQ(Ring, 12); // exactly the ring's area
        EXPECT_DOUBLE_EQ(InHole, 4);
    }
}

TYPED_TEST(SeidelTria, TheLShapedHexagon)
{
    AddPolygon(this->V, LShape);
    this->Triangulate();
    // Another valid division of the L would fail here. The exact set can be expected because the
    // fixture triangulates with randomising off. The areas 1, 1, 0.5 and 0.5 add up to the L's 3.
    EXPECT_EQ(this->TriangleSets(), (std::set<std::set<TXY>>{Tri({0, 0}, {1, 1}, {0, 2}),
                                                           Tri({0, 0}, {2, 0}, {1, 1}),
                                                           Tri({2, 1}, {1, 1}, {2, 0}),
                                                           Tri({1, 2}, {0, 2}, {1, 1})}));
    EXPECT_EQ(this->LinesWithData(-1), 3);
    this->ExpectCounterClockwise();
}

TYPED_TEST(SeidelTria, TheTShapedOctagonYieldsItsInsideOnly)
{
    AddPolygon(this->V, TShape);
    this->Triangulate();
    // Eight corners give 8 - 2 = 6 triangles. With all centroids inside and the full area of 5
    // reached, nothing beside the stem was closed.
    EXPECT_EQ(this->Triangles(), 6);
    this->ExpectCounterClockwise();
    for (int32_t T = 0; T < this->Triangles(); ++T)
        EXPECT_TRUE(InsidePolygon(TShape, TriangleCentroid(*this->V.Graph, T)));
    EXPECT_DOUBLE_EQ(this->TotalArea(), PolygonArea(TShape));
}

TYPED_TEST(SeidelTria, TheUShapedOctagonsCloseAPieceInTheirNotch)
{
    struct Case {
        const std::vector<TXY>* Outline;
        std::set<TXY> Notch;
    };
    const Case Cases[] = {{&UOpenRight, Tri({1, 1}, {3, 1}, {1, 2})}, {&UOpenLeft, Tri({2, 2}, {0, 2}, {2, 1})}};
    for (const Case& C : Cases) {
        TypeParam V;
        AddPolygon(V, *C.Outline);
        auto Tria = V.MakeTria();
        Tria->SetGraph(V.Graph.get());
        Tria->SetRandomise(false);
        Tria->Triangulate();
        // Six triangles fill the U and the seventh covers half of the notch. For the U open to the
        // right its centroid is (5/3, 4/3), between the arms and so outside the outline.
        // Randomising is off because this one triangle is compared corner by corner.
        ASSERT_EQ(V.Graph->TriangleCount(), 7);
        int32_t Inside = 0;
        for (int32_t T = 0; T < 7; ++T) {
            EXPECT_GT(TriangleSignedArea(*V.Graph, T), 0);
            if (InsidePolygon(*C.Outline, TriangleCentroid(*V.Graph, T)))
                ++Inside;
            else
                EXPECT_EQ(TriangleCornerSet(*V.Graph, T), C.Notch);
        }
        EXPECT_EQ(Inside, 6);
    }
}

TYPED_TEST(SeidelTria, OverlappingCollinearLinesFail)
{
    // In entry order (randomise off), with the shared and unshared ends.
    struct Case {
        std::vector<std::array<double, 4>> Lines;
        const char* Message;
    };
    // The message depends on the entry order, as the first two cases show with the same pair
    // swapped. In these cases a second line that starts on the first one gives "Line on line"; one
    // that starts off it and then runs over an end of the first gives "Point on line".
    const Case Cases[] = {
        {{{0, 0, 2, 0}, {1, 0, 3, 0}}, "Line on line"},
        {{{1, 0, 3, 0}, {0, 0, 2, 0}}, "Point on line"},
        {{{0, 0, 3, 0}, {0, 0, 2, 0}}, "Line on line"},
        {{{0, 0, 1, 1}, {0, 0, 2, 2}}, "Line on line"},
        {{{0, 1, 0, 3}, {0, 0, 0, 2}}, "Point on line"},
        // An existing line end in the interior of the line being inserted.
        {{{1, 0, 1, 1}, {0, 0, 2, 0}}, "Point on line"},
    };
    for (const Case& C : Cases) {
        TypeParam V;
        for (const auto& L : C.Lines) {
            int32_t Id;
            V.Graph->AddLine(V.Point(L[0], L[1]), V.Point(L[2], L[3]), Id);
        }
        auto Tria = V.MakeTria();
        Tria->SetGraph(V.Graph.get());
        Tria->SetRandomise(false);
        try {
            Tria->Triangulate();
            ADD_FAILURE() << "no failure for " << C.Message;
        } catch (const ESTria& E) {
            EXPECT_EQ(std::string(E.what()), C.Message);
        }
    }
}

TYPED_TEST(SeidelTria, WithoutRandomisingTheResultRepeats)
{
    auto Run = [](std::vector<std::array<int32_t, 3>>& Out, int32_t& Lines) {
        TypeParam V;
        AddPolygon(V, UOpenRight);
        // This small triangle lies wholly inside the left part of the U, touching no line of it,
        // so the run also covers separate outlines.
        AddPolygon(V, {{0.5, 0.5}, {0.75, 0.5}, {0.5, 2.5}}, 20);
        auto Tria = V.MakeTria();
        Tria->SetGraph(V.Graph.get());
        Tria->SetRandomise(false);
        Tria->Triangulate();
        for (int32_t T = 0; T < V.Graph->TriangleCount(); ++T) {
            // Line numbers are compared instead of coordinates, so the order of the triangles and
            // the numbering of added lines must repeat too.
            auto* R = V.Graph->GetTriangle(T);
            Out.push_back({R->Lines[0], R->Lines[1], R->Lines[2]});
        }
        Lines = V.Graph->LineCount();
    };
    std::vector<std::array<int32_t, 3>> A, B;
    int32_t LA = 0, LB = 0;
    Run(A, LA);
    Run(B, LB);
    EXPECT_FALSE(A.empty());
    EXPECT_EQ(A, B);
    EXPECT_EQ(LA, LB);
}

TYPED_TEST(SeidelTria, TriangulatingTwiceAddsNothing)
{
    AddPolygon(this->V, LShape);
    this->Triangulate();
    const int32_t Count = this->Triangles();
    const int32_t Lines = this->V.Graph->LineCount();
    this->Tria->Triangulate();
    // Neither a second run nor a direct call may add to the 4 triangles and 9 lines already there.
    this->Tria->InsertDiagonals();
    EXPECT_EQ(this->Triangles(), Count);
    EXPECT_EQ(this->V.Graph->LineCount(), Lines);
}

TYPED_TEST(SeidelTria, AnIsolatedPointBecomesAVertexWithTheOption)
{
    for (bool Option : {false, true}) {
        TypeParam V;
        AddPolygon(V, Square);
        const int32_t P = V.Point(1, 2, 77);
        auto Tria = V.MakeTria();
        Tria->SetGraph(V.Graph.get());
        Tria->SetInsertIsolatedPoints(Option);
        EXPECT_EQ(Tria->GetInsertIsolatedPoints(), Option);
        Tria->Triangulate();
        // An inner point joined to all four corners splits the square into 4 triangles; left out,
        // the square keeps its 2. The area is 16 either way.
        EXPECT_EQ(V.Graph->TriangleCount(), Option ? 4 : 2);
        double Area = 0;
        bool UsesPoint = false;
        for (int32_t T = 0; T < V.Graph->TriangleCount(); ++T) {
            Area += TriangleSignedArea(*V.Graph, T);
            for (int32_t C : TriangleCorners(*V.Graph, T))
                UsesPoint |= C == P;
        }
        EXPECT_DOUBLE_EQ(Area, 16);
        EXPECT_EQ(UsesPoint, Option);
        if (Option) {
            // The connection to the left wall point of its trapezoid.
            bool Connected = false;
            for (int32_t L = 0; L < V.Graph->LineCount(); ++L) {
                auto* R = V.Graph->GetLine(L);
                // GetLine can answer null for an index, so that is tested before the ends are
                // read. The line wanted is an added one that runs from P to a point on the side x
                // = 0.
                if (R != nullptr && (R->FirstPoint == P || R->SecondPoint == P) && V.Graph->GetLineData(L) == -1 &&
                    PointXY(*V.Graph, R->FirstPoint == P ? R->SecondPoint : R->FirstPoint).first == 0)
                    Connected = true;
            }
            EXPECT_TRUE(Connected);
        }
    }
}

TYPED_TEST(SeidelTria, WithoutAGraphNothingHappens)
{
    auto Tria = this->V.MakeTria();
    Tria->Triangulate();
    EXPECT_EQ(Tria->TrapezoidCount(), 0);
    EXPECT_EQ(Tria->GetTrapezoid(0), nullptr);
}

TYPED_TEST(SeidelTria, SettingAGraphAgainStartsAfresh)
{
    TypeParam V1, V2;
    AddPolygon(V1, LShape);
    AddPolygon(V2, Square);
    auto Tria = V1.MakeTria();
    EXPECT_TRUE(Tria->GetRandomise());
    EXPECT_FALSE(Tria->GetInsertIsolatedPoints());
    Tria->SetGraph(V1.Graph.get());
    EXPECT_TRUE(V1.Graph->GetLineDataEnabled());
    Tria->Triangulate();
    EXPECT_EQ(V1.Graph->TriangleCount(), 4);
    // The triangulator was used on V1, so its trapezoids and flags have to be dropped here,
    // including randomising, which a new triangulator has switched on.
    Tria->SetGraph(V2.Graph.get());
    EXPECT_FALSE(Tria->GetRandomise()); // all flags start from 0
    EXPECT_EQ(Tria->TrapezoidCount(), 0);
    Tria->Triangulate();
    EXPECT_EQ(V2.Graph->TriangleCount(), 2);
}

TYPED_TEST(SeidelTria, ConvexPolygonsGiveNMinusTwoTrianglesCoveringTheirArea)
{
    // The fixed seed repeats the run, but the standard leaves the distribution's algorithm open,
    // so the points may differ between libraries. The expected count is therefore taken from the
    // hull's own size.
    std::mt19937 Rng(17);
    for (int Round = 0; Round < 20; ++Round) {
        // The strictly convex hull of random grid points.
        std::uniform_int_distribution<int32_t> C(-1000, 1000);
        std::vector<TXY> Pts;
        for (int i = 0; i < 10 + Round * 20; ++i)
            Pts.push_back({C(Rng), C(Rng)});
        const std::vector<TXY> Poly = ConvexHull(Pts);
        const int32_t N = static_cast<int32_t>(Poly.size());
        TypeParam V;
        AddPolygon(V, Poly);
        auto Tria = V.MakeTria();
        Tria->SetGraph(V.Graph.get());
        Tria->Triangulate();
        EXPECT_EQ(V.Graph->TriangleCount(), N - 2) << N;
        double Area = 0;
        for (int32_t T = 0; T < V.Graph->TriangleCount(); ++T) {
            const double S = TriangleSignedArea(*V.Graph, T);
            EXPECT_GT(S, 0);
            Area += S;
        }
        EXPECT_NEAR(Area, PolygonArea(Poly), 1e-6 * PolygonArea(Poly));
    }
}
