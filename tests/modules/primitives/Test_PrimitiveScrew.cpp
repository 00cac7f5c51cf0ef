// The screw: the metric presets and the couplings of tolerance and edges
// and of length and turns, and closed meshes over presets and edge counts.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Screw.h"
#include "tests/modules/primitives/MechanicalTestSupport.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"
#include "tests/modules/primitives/SolidCheckSupport.h"

namespace {

// Gives each test a fresh screw at its defaults. The screw is created with a pointer to Registry,
// which is declared before S and therefore destroyed after it; keep that order.
class PrimitiveScrew : public ::testing::Test {
protected:
    void SetUp() override
    {
        primtest::LoadEnglish();
        S = std::make_unique<TQGPrimitive_Screw>(&Registry);
    }
    float F(const char* K) { return S->GetFloatSetting(K, true); }
    int32_t I(const char* K) { return S->GetIntegerSetting(K, true); }
    // The row's value is an index into its item list, and the item found there is passed through
    // GetText. The tests therefore compare the text shown, such as "M8", and not the index.
    std::string Metric()
    {
        TQGPrimitive_EntityDisplayItem_StringList* Row = S->FindStringListDisplayItem("metric", true);
        return S->GetText(Row->GetItemText(Row->GetValue()));
    }
    // Closed, outward, and accepted by gtscheck.
    void CheckSolid(TQGM_VirtualMesh& M, const std::string& Name)
    {
        // Why receives the reason when the check fails, so that the failure message names the
        // defect. The volume test after it catches a mesh that is closed but faces inwards.
        std::string Why;
        EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
        EXPECT_GT(primtest::SignedVolume(M), 0);
        EXPECT_EQ(solidcheck::GtsCheck(M, Dir.File(Name)), 0);
    }
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_Screw> S;
    formatstest::TTempFolder Dir;
};

TEST_F(PrimitiveScrew, DefaultsMatchTheirDerivedValues)
{
    EXPECT_EQ(S->GetName(), "screw");
    EXPECT_EQ(S->GetIconName(), "qgprimitive_screw");
    EXPECT_EQ(S->GetCaption(), "Screw");
    EXPECT_EQ(S->FindIntegerSetting("color", true)->GetValue(), 16512);
    const Screw::TThreadGeometry T(30, 3.5f, 60);
    // What is left of the length for full turns: 45.36 / 3.5 = 12.96, which holds the 12 whole
    // turns expected below.
    EXPECT_NEAR(52.5f - T.Z0 - 3.5f / 2 - T.C - T.R1 / 5, 45.36f, 0.01f);
    // A sagitta of 0.021 on a radius of 15 needs pi / acos(1 - 0.0014), about 59.4 segments; the
    // next even count is 60.
    EXPECT_EQ(mechtest::ExpectedEdges(15, 0.021f), 60);
    EXPECT_EQ(I("edges"), 60);
    EXPECT_EQ(I("windungen"), 12);
    EXPECT_EQ(Metric(), "Custom");
    // Typing the defaults again derives the same counts.
    S->SetFloatSetting("tolerance", 0.021f, true);
    S->SetFloatSetting("length", 52.5f, true);
    EXPECT_EQ(I("edges"), 60);
    EXPECT_EQ(I("windungen"), 12);
    EXPECT_FLOAT_EQ(F("tolerance"), 0.021f);
    EXPECT_FLOAT_EQ(F("length"), 52.5f);
    // The rows: parents, options and the count unit.
    struct TRow {
        const char* Key;
        const char* Parent;
        const char* Option;
    };
    for (const TRow& R : {TRow{"metric", "entity", "option_general"}, TRow{"nenndurchmesser", "metric", "option_length"},
                          TRow{"steigung", "metric", "option_length"}, TRow{"edges", "tolerance", "option_general"},
                          TRow{"windungen", "length", "option_general"}, TRow{"inbus", "entity", "option_length"}}) {
        SCOPED_TRACE(R.Key);
        TQGPrimitive_EntityDisplayItem* Row = S->FindDisplayItem(R.Key, true);
        EXPECT_EQ(Row->GetParentKey(), R.Parent);
        EXPECT_EQ(Row->GetOptionKey(), R.Option);
        EXPECT_TRUE(Row->GetOptions().Enabled);
    }
    EXPECT_EQ(S->FindDisplayItem("edges", true)->GetOptions().UnitText, "QGPRIMITIVE_DISPLAYITEM_COUNT");
    // With false as the second argument a missing key yields nullptr, which is how the absence of
    // this row is tested.
    EXPECT_EQ(S->FindDisplayItem("triangles", false), nullptr);
}

TEST_F(PrimitiveScrew, MetricPresetFillsTheSizesAndAnyTypedValueShowsCustom)
{
    // Index 0 of the list is "Custom" and 1 to 18 are the presets; 7 is M8.
    S->SetStringListSetting("metric", 7, true);
    EXPECT_EQ(Metric(), "M8");
    EXPECT_FLOAT_EQ(F("radiushead"), 6);
    EXPECT_FLOAT_EQ(F("inbus"), 6);
    EXPECT_FLOAT_EQ(F("steigung"), 1.25f);
    EXPECT_FLOAT_EQ(F("nenndurchmesser"), 8);
    EXPECT_FLOAT_EQ(F("headheight"), 4);
    // 15 pitches of 1.25, the same ratio as the default length of 52.5 at a pitch of 3.5.
    EXPECT_FLOAT_EQ(F("length"), 18.75f);
    EXPECT_EQ(I("windungen"), Screw::TurnCountForLength(18.75f, 8, 1.25f, I("edges")));

    // "Custom" changes nothing.
    S->SetStringListSetting("metric", 0, true);
    EXPECT_FLOAT_EQ(F("nenndurchmesser"), 8);
    EXPECT_FLOAT_EQ(F("length"), 18.75f);

    for (const char* Key : {"nenndurchmesser", "steigung", "inbus"}) {
        SCOPED_TRACE(Key);
        // The previous key left the row at "Custom", so the preset has to be chosen again before
        // the next one is tried.
        S->SetStringListSetting("metric", 7, true);
        // The value written back is the one already stored: the assignment itself switches the row
        // to "Custom", not a change of the number.
        S->SetFloatSetting(Key, F(Key), true);
        EXPECT_EQ(Metric(), "Custom");
    }
}

TEST_F(PrimitiveScrew, PitchRaisesTheLengthAndTheLengthFollowsThePitch)
{
    S->SetFloatSetting("length", 20, true);
    // At a pitch of 6 the shortest length is 5 * 6 = 30, so the 20 set before is raised at once,
    // without a new assignment of the length.
    S->SetFloatSetting("steigung", 6, true);
    EXPECT_FLOAT_EQ(F("length"), 30);
    // The next length assignment takes the limits 5 ... 100 pitches.
    S->SetFloatSetting("length", 10, true);
    EXPECT_FLOAT_EQ(F("length"), 30);
    S->SetFloatSetting("length", 1000, true);
    EXPECT_FLOAT_EQ(F("length"), 600);
    EXPECT_FLOAT_EQ(S->FindFloatSetting("length", true)->GetMinimum(), 30);
    EXPECT_FLOAT_EQ(S->FindFloatSetting("length", true)->GetMaximum(), 600);
}

TEST_F(PrimitiveScrew, OddEdgesBecomeEvenAndSetTheTolerance)
{
    // The count is made even first and the tolerance is derived afterwards, from 62 and not from
    // the typed 61: 15 * (1 - cos(pi / 62)) is about 0.01925.
    S->SetIntegerSetting("edges", 61, true);
    EXPECT_EQ(I("edges"), 62);
    EXPECT_FLOAT_EQ(F("tolerance"), static_cast<float>(1 - std::cos(std::numbers::pi / 62)) * 15);
}

TEST_F(PrimitiveScrew, HeadRadiusLimitsTheKey)
{
    // The largest key is the width across flats of a hexagon whose corners lie on the head's
    // circle: 2 * 10 * cos 30 = 17.32. Shrinking the head cuts a larger key down at once, and
    // typing 25 later runs into the same limit, while 12 fits and is kept.
    S->SetFloatSetting("radiushead", 10, true);
    EXPECT_NEAR(F("inbus"), 17.32f, 0.01f);
    S->SetFloatSetting("inbus", 25, true);
    EXPECT_NEAR(F("inbus"), 17.32f, 0.01f);
    S->SetFloatSetting("inbus", 12, true);
    EXPECT_FLOAT_EQ(F("inbus"), 12);
}

TEST_F(PrimitiveScrew, LengthAndTurnsFollowEachOther)
{
    S->SetIntegerSetting("windungen", 5, true);
    EXPECT_EQ(I("windungen"), 5);
    EXPECT_FLOAT_EQ(F("length"), Screw::LengthForTurns(5, 30, 3.5f, 60));
    // A typed length is kept as it is and not snapped to whole turns; the turn count is what gets
    // rounded to fit it.
    S->SetFloatSetting("length", 80, true);
    EXPECT_FLOAT_EQ(F("length"), 80);
    EXPECT_EQ(I("windungen"), Screw::TurnCountForLength(80, 30, 3.5f, 60));
    // The turns' maximum is the count of the longest length, 100 pitches.
    S->SetIntegerSetting("windungen", 100, true);
    EXPECT_EQ(I("windungen"), Screw::TurnCountForLength(350, 30, 3.5f, 60));
}

TEST_F(PrimitiveScrew, EveryToleranceAndEdgeAssignmentKeepsTheTypedValue)
{
    mechtest::SweepToleranceEdges(*S, "nenndurchmesser");
}

TEST_F(PrimitiveScrew, HeadTopJoinsTheRingToTheHexagonCorners)
{
    TQGM_BasicMesh M;
    S->BuildMesh(M);
    // At the defaults the head top lies at z0 + rho + hh, the ring at radius
    // 22, the hexagon corners at 11 cos 30.
    float Top = -1e9f;
    // Top is taken from the stored floats themselves, so the exact comparison further down picks
    // just the faces whose three nodes all lie in the plane of the head top.
    for (int32_t i = 0; i < M.GetNodeCount(); ++i)
        Top = std::max(Top, M.GetNode(i)->Z);
    const double Q = 11 * std::cos(std::numbers::pi / 6);
    // atan2 returns -pi to pi. Negative angles are moved up by a full circle so that dividing by
    // the step gives an index that is never negative.
    auto Angle = [](const TMeshNode* N) {
        double A = std::atan2(N->Y, N->X);
        return A < 0 ? A + 2 * std::numbers::pi : A;
    };
    // Corners are numbered 1 to 6 counterclockwise, corner V lying at 60 * V degrees. Corner 6
    // therefore sits at angle 0 and is found as index 0, which the code below turns back into 6.
    std::map<int, std::set<int>> SegmentsOfCorner; // corner 1 ... 6 -> ring segments
    std::set<std::pair<int, int>> CornerSteps;     // (corner v, ring point) of (Q(v), Ht, Q(v + 1))
    for (int32_t f = 0; f < M.GetFaceCount(); ++f) {
        TMeshNode* V[3];
        GetFaceNodes(M.GetFace(f), V[0], V[1], V[2]);
        if (V[0]->Z != Top || V[1]->Z != Top || V[2]->Z != Top)
            continue;
        std::vector<int> Ring, Hex;
        for (TMeshNode* N : V) {
            // A node is sorted by its distance from the axis into ring or hexagon. Its index is
            // the angle divided by 6 or 60 degrees and rounded; the modulo folds an angle just
            // under a full circle, which rounds to 60 or 6, back to 0.
            const double R = mechtest::Radius(N);
            if (std::fabs(R - 22) < 1e-3)
                Ring.push_back(static_cast<int>(std::lround(Angle(N) / (2 * std::numbers::pi / 60))) % 60);
            else if (std::fabs(R - Q) < 1e-3)
                Hex.push_back(static_cast<int>(std::lround(Angle(N) / (std::numbers::pi / 3))) % 6);
        }
        if (Ring.size() == 2 && Hex.size() == 1) {
            // The segment is named after its first point going counterclockwise, whatever order
            // the face lists them in. The pair 59 and 0 gives 59, since (59 + 1) % 60 = 0.
            const int Seg = (Ring[0] + 1) % 60 == Ring[1] ? Ring[0] : Ring[1];
            SegmentsOfCorner[Hex[0] == 0 ? 6 : Hex[0]].insert(Seg);
        } else if (Ring.size() == 1 && Hex.size() == 2) {
            // The same rule for a side of the hexagon: the corners 5 and 0 give 5, the side from
            // corner 5 to corner 6.
            const int V0 = (Hex[0] + 1) % 6 == Hex[1] ? Hex[0] : Hex[1];
            CornerSteps.insert({V0 == 0 ? 6 : V0, Ring[0]});
        }
    }
    // Corner V faces ring point 10 * V and takes the ten segments leading up to it and just past
    // it, for V = 2 the segments 11 to 20. The fan then moves on to the next corner at ring point
    // 10 * V + 1, here 21.
    for (int V = 1; V <= 5; ++V) {
        std::set<int> Expected;
        for (int i = 10 * V - 9; i <= 10 * V; ++i)
            Expected.insert(i);
        if (V == 1)
            Expected.insert(0); // the closing triangle (Q(1), Ht(60), Ht(1))
        EXPECT_EQ(SegmentsOfCorner[V], Expected) << V;
        EXPECT_TRUE(CornerSteps.count({V, 10 * V + 1})) << V;
    }
    // Corner 6 gets nine segments, because segment 0 belongs to corner 1. Together that is 11 + 4
    // * 10 + 9 = 60, so the whole ring is covered once.
    std::set<int> Last;
    for (int i = 51; i <= 59; ++i)
        Last.insert(i);
    EXPECT_EQ(SegmentsOfCorner[6], Last);
    EXPECT_TRUE(CornerSteps.count({6, 0}));
    EXPECT_EQ(CornerSteps.size(), 6u);
}

TEST_F(PrimitiveScrew, DefaultAndEdgeCountMeshesAreSolid)
{
    struct TCase {
        const char* Name;
        int32_t Edges;
    };
    for (const TCase& C : {TCase{"default", 60}, TCase{"e30", 30}, TCase{"e5000", 5000}}) {
        SCOPED_TRACE(C.Name);
        S->SetIntegerSetting("edges", C.Edges, true);
        // Three turns keep gtscheck's run on the finest thread short.
        if (C.Edges == 5000)
            S->SetIntegerSetting("windungen", 3, true);
        TQGM_BasicMesh M;
        S->BuildMesh(M);
        // The count kept on the screw has to agree with the mesh it has just built.
        EXPECT_EQ(S->TriangleCount, M.GetFaceCount());
        CheckSolid(M, C.Name);
    }
}

TEST_F(PrimitiveScrew, EveryMetricPresetIsSolidAndTheM8ThreadStaysBetweenCoreAndDiameter)
{
    for (int32_t Index = 1; Index <= 18; ++Index) {
        SCOPED_TRACE(Index);
        S->SetStringListSetting("metric", Index, true);
        TQGM_BasicMesh M;
        S->BuildMesh(M);
        CheckSolid(M, "m" + std::to_string(Index));
        if (Index != 7)
            continue;
        // Built with the edge count that the preset has just led to, so that its radii and heights
        // match the mesh being checked.
        const Screw::TThreadGeometry T(8, 1.25f, I("edges"));
        int Thread = 0;
        for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
            const TMeshNode* N = M.GetNode(i);
            // The threaded part: below the shank's top ring, above the end
            // ring where the tip begins.
            const float Ze = -static_cast<float>(I("windungen")) * 1.25f - 1.25f / 2 - T.C;
            // The thread runs downwards from Z0 by the full turns, half a pitch and C. The small
            // allowance at the lower end absorbs the rounding of this sum.
            if (N->Z > T.Z0 || N->Z < Ze - 1e-4f)
                continue;
            ++Thread;
            EXPECT_GE(mechtest::Radius(N), T.R1 - 1e-4);
            EXPECT_LE(mechtest::Radius(N), 4 + 1e-4);
        }
        // Guards the loop above: if the height band matched hardly any nodes, the radius checks
        // would pass without having tested the thread.
        EXPECT_GT(Thread, 1000);
    }
}

TEST_F(PrimitiveScrew, ShortThreadIsRefusedAndTheOneTurnLengthBuilds)
{
    S->SetFloatSetting("steigung", 0.25f, true);
    S->SetFloatSetting("nenndurchmesser", 100, true);
    // The length range of 5 to 100 pitches, here 1.25 to 25, does not ensure a full turn on so
    // thick a screw. A length can thus be stored and still be refused when the mesh is built.
    const float Shortest = Screw::ShortestLength(100, 0.25f);
    S->SetFloatSetting("length", Shortest - 0.01f, true);
    TQGM_BasicMesh Refused;
    try {
        S->BuildMesh(Refused);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& E) {
        EXPECT_EQ(std::string(E.what()), "The thread is too short for one full turn; the length must be at least " +
                                             Format("%.3f", Shortest) + ".");
    }
    EXPECT_EQ(Refused.GetFaceCount(), 0);

    S->SetFloatSetting("length", Shortest + 0.001f, true);
    // The turns setting does not go below 2, so the single turn is asked of the function and not
    // read from the setting.
    EXPECT_EQ(Screw::TurnCountForLength(F("length"), 100, 0.25f, I("edges")), 1);
    TQGM_BasicMesh M;
    S->BuildMesh(M);
    CheckSolid(M, "oneturn");
}

TEST_F(PrimitiveScrew, ThreadWithoutShankAndHeadFlushWithTheShankAreSolid)
{
    // A length set through the turns leaves no plain shank; a head radius of
    // d / 2 adds no annulus, one below it a step facing up.
    S->SetIntegerSetting("windungen", 6, true);
    // 22 is the default head, 15 equals d / 2 and 12 lies below it. Each smaller head also lowers
    // the limit of the key, at 12 to 2 * 12 * cos 30 = 20.78.
    for (float Head : {22.0f, 15.0f, 12.0f}) {
        SCOPED_TRACE(Head);
        S->SetFloatSetting("radiushead", Head, true);
        TQGM_BasicMesh M;
        S->BuildMesh(M);
        CheckSolid(M, "head" + std::to_string(static_cast<int>(Head)));
    }
}

} // namespace

namespace {

TEST(PrimitiveScrewCoupling, EveryTurnCountAndLengthKeepsTheTypedValue)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler Registry;
    for (float D : {2.0f, 8.0f, 30.0f, 100.0f})
        for (float P : {0.25f, 1.25f, 3.5f, 6.0f}) {
            SCOPED_TRACE(std::to_string(D) + " / " + std::to_string(P));
            TQGPrimitive_Screw S(&Registry);
            S.SetFloatSetting("nenndurchmesser", D, true);
            S.SetFloatSetting("steigung", P, true);
            // Ten pitches lie within the range of 5 to 100 for whichever pitch is being tried, so
            // each combination starts from a valid length.
            S.SetFloatSetting("length", 10 * P, true);
            const int32_t E = S.GetIntegerSetting("edges", true);
            const int32_t Max = Screw::TurnCountForLength(100 * P, D, P, E);
            for (int32_t N = 2; N <= 100; ++N) {
                S.SetIntegerSetting("windungen", N, true);
                // The typed count is capped at what the longest length holds, and that cap itself
                // never drops below 2.
                const int32_t Kept = std::min(N, std::max(Max, 2));
                ASSERT_EQ(S.GetIntegerSetting("windungen", true), Kept);
                // The length that belongs to the count is held within 5 to 100 pitches. When few
                // turns need less than 5 pitches, the length stops at that limit while the count
                // keeps its value.
                ASSERT_FLOAT_EQ(S.GetFloatSetting("length", true),
                                std::clamp(Screw::LengthForTurns(Kept, D, P, E), 5 * P, 100 * P));
            }
            // The step of 0.37 pitches makes the lengths fall between whole turns, where a length
            // rebuilt from its turn count would differ from the typed one.
            for (float L = 5 * P; L <= 100 * P; L += 0.37f * P) {
                S.SetFloatSetting("length", L, true);
                ASSERT_FLOAT_EQ(S.GetFloatSetting("length", true), L);
                const int32_t N = Screw::TurnCountForLength(L, D, P, E);
                const int32_t Stored = S.GetIntegerSetting("windungen", true);
                ASSERT_EQ(Stored, std::clamp(N, 2, std::max(Max, 2)));
            }
        }
}

} // namespace

namespace {

TEST(PrimitiveScrewCoarse, PitchThatLeavesNoCoreIsRefused)
{
    // The ranges allow a pitch of up to 6 on a diameter of 2: the groove
    // would pass the axis. A core ring too fine for its edge count is
    // refused as well; a thin but sound core builds.
    primtest::LoadEnglish();
    TQGPrimitive_Handler Registry;
    formatstest::TTempFolder Dir;
    struct TCase {
        float Pitch;
        int32_t Edges;
        bool Builds;
    };
    // The first and the last case share the pitch of 1.5 and differ in the edge count alone, which
    // shows that 5000 edges by themselves are enough for the refusal.
    for (const TCase& C : {TCase{1.5f, 30, true}, TCase{2.0f, 30, false}, TCase{6.0f, 60, false},
                           TCase{1.5f, 5000, false}}) {
        SCOPED_TRACE(std::to_string(C.Pitch) + " / " + std::to_string(C.Edges));
        TQGPrimitive_Screw S(&Registry);
        S.SetFloatSetting("nenndurchmesser", 2, true);
        S.SetFloatSetting("steigung", C.Pitch, true);
        S.SetFloatSetting("radiushead", 2, true);
        S.SetFloatSetting("length", 20 * C.Pitch, true);
        S.SetIntegerSetting("edges", C.Edges, true);
        TQGM_BasicMesh M;
        if (C.Builds) {
            S.BuildMesh(M);
            EXPECT_TRUE(primtest::ClosedAndOriented(M));
            EXPECT_EQ(solidcheck::GtsCheck(M, Dir.File("thin")), 0);
        } else {
            try {
                S.BuildMesh(M);
                ADD_FAILURE() << "no exception";
            } catch (const Exception& E) {
                EXPECT_EQ(std::string(E.what()),
                          "The pitch of the thread is too large for its diameter and number of edges.");
            }
            // The refusal has to come before the first node is added, so that the caller's mesh
            // stays empty.
            EXPECT_EQ(M.GetNodeCount(), 0);
        }
    }
}

} // namespace
