/*
 * Checks two graph containers, one with double coordinates that merges points within a tolerance,
 * one with GMP rationals that merges only equal points. Points go in first, since a line is
 * entered by the identifiers of its two end points, and the records are then read back by
 * identifier. Identifiers are table positions that removal frees for reuse, which is why many
 * expectations are plain small numbers. Line data records exist only while that option is switched
 * on. The last test also writes a graph to an XML file and parses it again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "tests/geometry2d/GraphTestSupport.h"

namespace {

// One row of the table: Second is added after First, and Merges tells whether it must come back as
// First's identifier.
struct MergeCase {
    const char* Name;
    double Tolerance;
    TXY First;
    TXY Second;
    bool Merges;
};

// Two limits act together, one per axis and one on the squared distance. The diagonal rows have a
// squared distance of 1.62e-10 and merge, while 0.0000101 on x alone gives only about 1.02e-10 and
// does not, so there the axis limit decides. With tolerance 0 a difference of 5e-10 still merges
// and 2e-9 does not.
const MergeCase MergeCases[] = {
    {"within tolerance", 1e-5, {0, 0}, {0.000005, 0.000005}, true},
    {"beyond tolerance on x", 1e-5, {0, 0}, {0.00002, 0}, false},
    // Each axis within the tolerance and the squared test against epsilon:
    // merges although the distance (about 1.27e-5) exceeds the tolerance.
    {"diagonal, found by the lower scan", 1e-5, {0, 0}, {0.000009, 0.000009}, true},
    {"diagonal, found by the upper scan", 1e-5, {0.000009, 0.000009}, {0, 0}, true},
    {"just outside on x, equal y", 1e-5, {0, 3}, {0.0000101, 3}, false},
    {"beyond tolerance on y only", 1e-5, {1, 1}, {1, 1.00002}, false},
    {"tolerance 0, both within epsilon", 0, {0, 0}, {5e-10, -5e-10}, true},
    {"tolerance 0, x beyond epsilon", 0, {0, 0}, {2e-9, 0}, false},
    {"tolerance 0, y beyond epsilon", 0, {0, 0}, {0, 2e-9}, false},
};

} // namespace

TEST(DGraphContainer, PointsMergeWithinTheTolerance)
{
    for (const MergeCase& C : MergeCases) {
        SCOPED_TRACE(C.Name);
        TDGraphContainer G(C.Tolerance);
        int32_t A = -1, B = -1;
        // Neighbours on both sides in tree order that must not interfere.
        int32_t Far = -1;
        ASSERT_TRUE(G.AddPoint(-5, -5, 7, Far));
        ASSERT_TRUE(G.AddPoint(5, 5, 8, Far));
        ASSERT_TRUE(G.AddPoint(C.First.first, C.First.second, 11, A));
        // AddPoint returns true only when it creates a point, hence the negation. On a merge it
        // returns false but still hands back the identifier of the existing point.
        EXPECT_EQ(G.AddPoint(C.Second.first, C.Second.second, 12, B), !C.Merges);
        if (C.Merges) {
            EXPECT_EQ(B, A);
            EXPECT_EQ(G.GetPointData(A), 11); // the existing point keeps its data
            EXPECT_EQ(G.PointCount(), 3);
        } else {
            EXPECT_NE(B, A);
            EXPECT_EQ(G.GetPointData(B), 12);
            EXPECT_EQ(G.PointCount(), 4);
        }
    }
}

TEST(DGraphContainer, FirstMatchOfTheLowerScanWins)
{
    TDGraphContainer G(1e-5);
    int32_t Low = -1, High = -1, New = -1;
    G.AddPoint(0, 0, Low);
    // The two stored points are 1.8e-5 apart, too far to merge with each other, while the probe
    // halfway between is 9e-6 from both.
    G.AddPoint(0.000018, 0, High);
    ASSERT_NE(Low, High);
    // Within the tolerance of both: the one below in tree order is taken.
    EXPECT_FALSE(G.AddPoint(0.000009, 0, New));
    EXPECT_EQ(New, Low);
}

TEST(DGraphContainer, LinesAreUniqueInEitherDirection)
{
    TDVariant V;
    int32_t P[6];
    for (int i = 0; i < 6; ++i)
        P[i] = V.Point(i, i * i);
    // Starts at a value AddLine would not produce here, so the -1 below proves that a refused line
    // still writes its output.
    int32_t Id = 99;
    EXPECT_FALSE(V.Graph->AddLine(P[3], P[3], 1, Id));
    EXPECT_EQ(Id, -1);
    EXPECT_EQ(V.Graph->LineCount(), 0);

    int32_t First = -1;
    ASSERT_TRUE(V.Graph->AddLine(P[2], P[5], 40, First));
    // The reversed line counts as the same one: its identifier comes back, and the data and end
    // point order of the first insertion stay.
    EXPECT_FALSE(V.Graph->AddLine(P[5], P[2], 41, Id));
    EXPECT_EQ(Id, First);
    EXPECT_EQ(V.Graph->GetLineData(First), 40);
    EXPECT_EQ(V.Graph->GetLine(First)->FirstPoint, P[2]);
    EXPECT_EQ(V.Graph->GetLine(First)->SecondPoint, P[5]);
    EXPECT_EQ(V.Graph->LineCount(), 1);
}

TEST(DGraphContainer, FreedIdentifiersComeBackOldestFirst)
{
    TDVariant V;
    int32_t P[5];
    for (int i = 0; i < 5; ++i)
        P[i] = V.Point(i, 0);
    int32_t L[4];
    for (int i = 0; i < 4; ++i)
        V.Graph->AddLine(P[i], P[i + 1], i, L[i]);
    V.Graph->RemoveLine(L[2]);
    V.Graph->RemoveLine(L[0]);
    EXPECT_FALSE(V.Graph->IsLineUsed(L[2]));
    EXPECT_EQ(V.Graph->GetLine(L[2]), nullptr);
    int32_t A = -1, B = -1, C = -1;
    V.Graph->AddLine(P[0], P[2], A);
    V.Graph->AddLine(P[0], P[3], B);
    V.Graph->AddLine(P[0], P[4], C);
    EXPECT_EQ(A, L[2]);
    EXPECT_EQ(B, L[0]);
    EXPECT_EQ(C, 4);
    // A removed line may be entered again.
    int32_t D = -1;
    // These are the ends of the removed L[2], given the other way round; success shows that
    // removal also cleared the entry used to detect duplicates.
    EXPECT_TRUE(V.Graph->AddLine(P[3], P[2], D));

    V.Graph->RemovePoint(P[1]);
    EXPECT_FALSE(V.Graph->IsPointUsed(P[1]));
    const int32_t Again = V.Point(1, 0);
    EXPECT_EQ(Again, P[1]); // the point tree lost it, its identifier is reused
}

TEST(DGraphContainer, LineDataOfTheLine)
{
    // A and B are the ends as entered, the rest is what the record must hold. First is the end
    // with the smaller x, or the smaller y when x is equal; Upper has the larger y, or the larger
    // x when y is equal. Dx and Dy run from First to Second: (2,1) to (0,3) is turned round and
    // gives 2 and -2.
    struct Case {
        TXY A, B;
        TLineOrientation Orientation;
        TXY First, Second, Upper, Lower;
        double Dx, Dy;
    };
    const Case Cases[] = {
        {{2, 1}, {0, 3}, loNone, {0, 3}, {2, 1}, {0, 3}, {2, 1}, 2, -2},
        {{0, 5}, {0, 1}, loVertical, {0, 1}, {0, 5}, {0, 5}, {0, 1}, 0, 4},
        {{3, 2}, {1, 2}, loHorizontal, {1, 2}, {3, 2}, {3, 2}, {1, 2}, 2, 0},
        {{1, 1}, {4, 5}, loNone, {1, 1}, {4, 5}, {4, 5}, {1, 1}, 3, 4},
    };
    for (const Case& C : Cases) {
        TDVariant V;
        // Switched on before the line is added, so the record must be filled on insertion; the
        // next test covers switching on afterwards.
        V.Graph->SetLineDataEnabled(true);
        int32_t L = -1;
        V.Graph->AddLine(V.Point(C.A.first, C.A.second), V.Point(C.B.first, C.B.second), L);
        auto* D = V.Graph->GetLineDataRecord(L);
        ASSERT_NE(D, nullptr);
        EXPECT_EQ(D->Orientation, C.Orientation);
        EXPECT_EQ(TXY(D->FirstEnd->x, D->FirstEnd->y), C.First);
        EXPECT_EQ(TXY(D->SecondEnd->x, D->SecondEnd->y), C.Second);
        EXPECT_EQ(TXY(D->UpperEnd->x, D->UpperEnd->y), C.Upper);
        EXPECT_EQ(TXY(D->LowerEnd->x, D->LowerEnd->y), C.Lower);
        EXPECT_DOUBLE_EQ(D->dx, C.Dx);
        EXPECT_DOUBLE_EQ(D->dy, C.Dy);
        // Direction is the unit vector from first to second end, so the last row, 3 by 4 with
        // length 5, gives 0.6 and 0.8.
        const double Len = std::hypot(C.Dx, C.Dy);
        EXPECT_DOUBLE_EQ(D->Direction[0], C.Dx / Len);
        EXPECT_DOUBLE_EQ(D->Direction[1], C.Dy / Len);
    }
}

TEST(DGraphContainer, SwitchingLineDataOnFillsEveryLineAndRebuilds)
{
    TDVariant V;
    AddPolygon(V, {{0, 0}, {4, 0}, {4, 3}});
    int32_t Removed = -1;
    // Added and removed at once to leave a hole in the line table. Switching line data on must
    // pass over it, and its record must stay null.
    ASSERT_TRUE(V.Graph->AddLine(0, V.Point(9, 9), Removed));
    V.Graph->RemoveLine(Removed);
    EXPECT_EQ(V.Graph->GetLineDataRecord(0), nullptr); // off
    // The second round shows that switching off drops the records and switching on again rebuilds
    // them.
    for (int Round = 0; Round < 2; ++Round) {
        V.Graph->SetLineDataEnabled(true);
        EXPECT_TRUE(V.Graph->GetLineDataEnabled());
        for (int32_t i = 0; i < 3; ++i) {
            auto* D = V.Graph->GetLineDataRecord(i);
            ASSERT_NE(D, nullptr) << i;
            EXPECT_NE(D->FirstEnd, nullptr);
        }
        EXPECT_DOUBLE_EQ(V.Graph->GetLineDataRecord(1)->dy, 3);
        EXPECT_EQ(V.Graph->GetLineDataRecord(Removed), nullptr);
        V.Graph->SetLineDataEnabled(false);
        EXPECT_FALSE(V.Graph->GetLineDataEnabled());
        EXPECT_EQ(V.Graph->GetLineDataRecord(1), nullptr);
    }
}

TEST(DGraphContainer, AccessorsOutsideTheTables)
{
    TDVariant V;
    // The only point has identifier 0, so 1 is the first one outside the table. Reads out there
    // give nullptr, false or 0, and writes and removals change nothing.
    const int32_t P = V.Point(1, 2, 5);
    EXPECT_EQ(V.Graph->GetPoint(-1), nullptr);
    EXPECT_EQ(V.Graph->GetPoint(1), nullptr);
    EXPECT_FALSE(V.Graph->IsPointUsed(7));
    EXPECT_EQ(V.Graph->GetPointData(7), 0);
    V.Graph->SetPointData(7, 3); // nothing
    V.Graph->SetPointData(P, 6);
    EXPECT_EQ(V.Graph->GetPointData(P), 6);
    EXPECT_EQ(V.Graph->GetLine(0), nullptr);
    EXPECT_EQ(V.Graph->GetLineData(0), 0);
    V.Graph->SetLineData(0, 4);
    EXPECT_EQ(V.Graph->GetLineData(0), 0);
    EXPECT_EQ(V.Graph->GetTriangle(0), nullptr);
    V.Graph->RemoveLine(3);
    V.Graph->RemovePoint(3);
    EXPECT_EQ(V.Graph->PointCount(), 1);
}

TEST(DGraphContainer, TrianglesAndTheTableGrowth)
{
    TDVariant V;
    // Set before anything is added, so that the tables must be enlarged while the few records go
    // in and the earlier ones must stay readable.
    V.Graph->SetTriangleGrowth(2);
    V.Graph->SetPointGrowth(1);
    V.Graph->SetLineGrowth(1);
    AddPolygon(V, {{0, 0}, {1, 0}, {0, 1}});
    for (int32_t i = 0; i < 5; ++i) {
        // The same three lines each time: unlike points and lines, triangles are not checked for
        // duplicates, and each call gets a new identifier.
        const int32_t T = V.Graph->AddTriangle(V.Graph->GetLine(0), V.Graph->GetLine(1), V.Graph->GetLine(2));
        EXPECT_EQ(T, i);
        EXPECT_EQ(V.Graph->GetTriangle(T)->Identifier, i);
        EXPECT_EQ(V.Graph->GetTriangle(T)->Lines[2], 2);
    }
    EXPECT_EQ(V.Graph->TriangleCount(), 5);
    EXPECT_EQ(V.Graph->GetTriangle(5), nullptr);
}

TEST(DGraphContainer, ClearEmptiesAndKeepsTheLineDataFlag)
{
    TDVariant V;
    V.Graph->SetLineDataEnabled(true);
    AddPolygon(V, {{0, 0}, {1, 0}, {0, 1}});
    V.Graph->AddTriangle(V.Graph->GetLine(0), V.Graph->GetLine(1), V.Graph->GetLine(2));
    // Leaves a freed identifier behind. Clear has to forget it too, or the first line added
    // afterwards would take 1 instead of 0.
    V.Graph->RemoveLine(1);
    V.Graph->Clear();
    EXPECT_EQ(V.Graph->PointCount(), 0);
    EXPECT_EQ(V.Graph->LineCount(), 0);
    EXPECT_EQ(V.Graph->TriangleCount(), 0);
    EXPECT_EQ(V.Graph->FreeLineIdCount(), 0);
    EXPECT_TRUE(V.Graph->GetLineDataEnabled());
    // The same coordinates enter again from identifier 0.
    const auto Ids = AddPolygon(V, {{0, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(Ids[0], 0);
    EXPECT_EQ(V.Graph->LineCount(), 3);
    // Line data was not switched on again, so this record exists only because the flag outlived
    // Clear.
    EXPECT_NE(V.Graph->GetLineDataRecord(2), nullptr);
}

TEST(RGraphContainer, PointsMergeOnlyWhenExactlyEqual)
{
    TRVariant V;
    TGMPLibrary& L = TestGMPLibrary();
    // Parsing does not reduce a fraction, and GMP expects canonical operands, so 2/6 has to be
    // reduced to 1/3 before it is compared.
    auto Q = [&](const char* S) {
        PMPQ_Struct R = V.Heap->NewElement();
        L.MPQ_set_str(R, S, 10);
        L.MPQ_canonicalize(R);
        return R;
    };
    int32_t A = -1, B = -1, C = -1;
    ASSERT_TRUE(V.Graph->AddPoint(Q("1/3"), Q("0"), 1, A));
    EXPECT_FALSE(V.Graph->AddPoint(Q("2/6"), Q("0"), 2, B));
    EXPECT_EQ(B, A);
    // Smaller than 1/3 by 1/(3 * 10^18), a gap too fine for doubles of this size, yet the points
    // stay apart and compare as -1.
    EXPECT_TRUE(V.Graph->AddPoint(Q("333333333333333333/1000000000000000000"), Q("0"), 3, C));
    EXPECT_NE(C, A);
    EXPECT_EQ(V.Graph->CompareCoordinates(V.Graph->GetPoint(C)->x, V.Graph->GetPoint(A)->x), -1);
}

TEST(RGraphContainer, LineDataIsExact)
{
    TRVariant V;
    TGMPLibrary& L = TestGMPLibrary();
    V.Graph->SetLineDataEnabled(true);
    PMPQ_Struct X1 = V.Heap->NewElement(), Y1 = V.Heap->NewElement();
    PMPQ_Struct X2 = V.Heap->NewElement(), Y2 = V.Heap->NewElement();
    L.MPQ_set_si(X1, 2, 3);
    L.MPQ_set_si(Y1, 1, 1);
    L.MPQ_set_si(X2, -1, 7);
    L.MPQ_set_si(Y2, 5, 2);
    int32_t P1, P2, Line;
    V.Graph->AddPoint(X1, Y1, P1);
    V.Graph->AddPoint(X2, Y2, P2);
    V.Graph->AddLine(P1, P2, Line);
    auto* D = V.Graph->GetLineDataRecord(Line);
    ASSERT_NE(D, nullptr);
    // P2 has the smaller x, so the line is turned round: dx = 2/3 + 1/7 = 17/21 and dy = 1 - 5/2 =
    // -3/2.
    EXPECT_EQ(D->FirstEnd->Identifier, P2);
    EXPECT_EQ(D->SecondEnd->Identifier, P1);
    EXPECT_EQ(D->UpperEnd->Identifier, P2);
    EXPECT_EQ(L.MPZToString(&D->dx->mp_num) + "/" + L.MPZToString(&D->dx->mp_den), "17/21");
    EXPECT_EQ(L.MPZToString(&D->dy->mp_num) + "/" + L.MPZToString(&D->dy->mp_den), "-3/2");
    // A unit vector needs a square root, which is rarely rational, so the exact record leaves the
    // direction null.
    EXPECT_EQ(D->Direction[0], nullptr);
    EXPECT_EQ(D->Direction[1], nullptr);
}

TEST(RGraphContainer, SaveDebugXMLWritesPointsAndLines)
{
    const std::filesystem::path Dir =
        std::filesystem::temp_directory_path() / ("qv-rgraph-" + std::to_string(::getpid()));
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    std::filesystem::create_directories(Dir);
    const char* Old = std::getenv("TMPDIR");
    // Copied because the pointer from getenv may no longer be valid once setenv has replaced the
    // variable.
    const std::string Saved = Old != nullptr ? Old : "";
    setenv("TMPDIR", (Dir.string() + "/").c_str(), 1);

    TRVariant V;
    TGMPLibrary& L = TestGMPLibrary();
    PMPQ_Struct X = V.Heap->NewElement(), Y = V.Heap->NewElement();
    L.MPQ_set_si(X, -7, 3);
    L.MPQ_set_si(Y, 4, 1);
    int32_t P0, P1, Line;
    V.Graph->AddPoint(X, Y, P0);
    P1 = V.Point(2, 5);
    V.Point(9, 9);
    // Identifier 2 is the point (9,9) entered just before; no line uses it.
    V.Graph->RemovePoint(2);
    V.Graph->AddLine(P1, P0, Line);
    const std::string FileName = V.Graph->SaveDebugXML();

    // Put back before the first assertion that can leave the test, since the environment is shared
    // by the whole process. A variable that was not set is removed rather than left empty.
    if (Old != nullptr)
        setenv("TMPDIR", Saved.c_str(), 1);
    else
        unsetenv("TMPDIR");

    const std::string Base = std::filesystem::path(FileName).filename().string();
    EXPECT_EQ(std::filesystem::path(FileName).parent_path(), Dir);
    // RGraph-yyyymmdd-hhnnss-<32 hex digits>.xml
    ASSERT_EQ(Base.size(), std::string("RGraph-20240101-120000-").size() + 32 + 4);
    EXPECT_EQ(Base.substr(0, 7), "RGraph-");
    EXPECT_EQ(Base.substr(Base.size() - 4), ".xml");
    // The prefix, date and time take 7 + 9 + 7 = 23 characters, so the digits start at 23. The
    // length was asserted first, because substr throws when the start lies past the end.
    for (char C : Base.substr(23, 32))
        EXPECT_TRUE((C >= '0' && C <= '9') || (C >= 'A' && C <= 'F')) << Base;

    TFileStream F(FileName, fmOpenRead);
    TXMLFile Doc(F, static_cast<int32_t>(F.GetSize()), false);
    TXMLNode* Points = Doc.Root->FindChild("points", true);
    // The count covers the whole point table, including the removed entry, so it is 3 although
    // only two point nodes follow.
    EXPECT_EQ(Points->GetIntValue("count"), 3);
    int32_t PointNodes = 0;
    for (auto& C : Points->Children)
        PointNodes += C->Name == "point";
    EXPECT_EQ(PointNodes, 2); // the removed point is left out
    TXMLNode* First = Points->Children[1].get(); // after "count"
    EXPECT_EQ(First->GetValue("id"), "0");
    EXPECT_EQ(First->FindChild("x", true)->GetValue("numerator"), "-7");
    EXPECT_EQ(First->FindChild("x", true)->GetValue("denominator"), "3");
    EXPECT_EQ(First->FindChild("y", true)->GetValue("numerator"), "4");
    TXMLNode* Lines = Doc.Root->FindChild("lines", true);
    EXPECT_EQ(Lines->GetIntValue("count"), 1);
    TXMLNode* LineNode = Lines->FindChild("line", true);
    // The line was entered from P1 to P0 and is written in that order, not sorted by x as in a
    // line data record.
    EXPECT_EQ(LineNode->GetIntValue("fstPtId"), P1);
    EXPECT_EQ(LineNode->GetIntValue("secPtId"), P0);
    std::filesystem::remove_all(Dir);
}
