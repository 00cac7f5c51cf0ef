// The nut: the metric presets, the clearance, the limits of wrench size and
// diameter, height and turns, the end faces, and closed meshes over every
// preset and clearance.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Nut.h"
#include "tests/modules/primitives/MechanicalTestSupport.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"
#include "tests/modules/primitives/SolidCheckSupport.h"

namespace {

// Ratio of a hexagon's inner to its outer radius. It turns a wrench size into the largest
// diameter, wrench * 5 / 6 / cos 30 = 0.9623 * wrench. In the height formulas cos 30 / (6 tan 60)
// comes to 1 / 12, so that term is a twelfth of the pitch.
const float cCos30 = static_cast<float>(std::cos(std::numbers::pi / 6));

class PrimitiveNut : public ::testing::Test {
protected:
    void SetUp() override
    {
        primtest::LoadEnglish();
        S = std::make_unique<TQGPrimitive_Nut>(&Registry);
    }
    // Tests read settings back through these helpers, so they see the value after limits and
    // couplings have acted, not the value that was typed.
    float F(const char* K) { return S->GetFloatSetting(K, true); }
    int32_t I(const char* K) { return S->GetIntegerSetting(K, true); }
    std::string ListText(const char* K)
    {
        // Compares the text a user would see, not the index, so a reordered list shows up as a
        // wrong text.
        TQGPrimitive_EntityDisplayItem_StringList* Row = S->FindStringListDisplayItem(K, true);
        return S->GetText(Row->GetItemText(Row->GetValue()));
    }
    // Computed anew from the current settings at each call. The result is a copy that later
    // assignments do not change, so take it after the settings it should reflect.
    Nut::TNutGeometry Geometry()
    {
        return Nut::TNutGeometry(F("diameter"), F("pitch"), F("wrench"), F("height"), S->Clearance());
    }
    void CheckSolid(TQGM_VirtualMesh& M, const std::string& Name)
    {
        // Closed and oriented alone would also accept a solid turned inside out; the positive
        // volume rules that out. Name sets the file used in the temporary folder, so several
        // meshes of one test stay apart.
        std::string Why;
        EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
        EXPECT_GT(primtest::SignedVolume(M), 0);
        EXPECT_EQ(solidcheck::GtsCheck(M, Dir.File(Name)), 0);
    }
    // The outline point (0 ... 11 of the 12-gon) each bottom ring segment
    // is joined to by its segment triangle.
    std::map<int, int> BottomJoins(TQGM_VirtualMesh& M)
    {
        const Nut::TNutGeometry G = Geometry();
        const int32_t E = I("edges");
        std::map<int, int> Joins;
        // atan2 answers from -pi to pi. Shifting the negative half up by a full turn lets the
        // angle be rounded to an index counted from 0.
        auto Angle = [](const TMeshNode* N) {
            const double A = std::atan2(N->Y, N->X);
            return A < 0 ? A + 2 * std::numbers::pi : A;
        };
        for (int32_t f = 0; f < M.GetFaceCount(); ++f) {
            TMeshNode* V[3];
            GetFaceNodes(M.GetFace(f), V[0], V[1], V[2]);
            // The heights are compared exactly, so a face counts only if all three nodes carry the
            // very value of the bottom plane. Walls and flanks that merely touch the plane drop
            // out.
            if (V[0]->Z != G.Zb || V[1]->Z != G.Zb || V[2]->Z != G.Zb)
                continue;
            std::vector<int> Ring, Outline;
            for (TMeshNode* N : V) {
                // An angle just short of a full turn rounds up to the count itself, and the
                // remainder brings it back to 0: with 84 edges, 359.9 degrees gives 84 and so
                // index 0.
                if (std::fabs(mechtest::Radius(N) - G.Ra) < 1e-3)
                    Ring.push_back(static_cast<int>(std::lround(Angle(N) / (2 * std::numbers::pi / E))) % E);
                else
                    Outline.push_back(static_cast<int>(std::lround(Angle(N) / (std::numbers::pi / 6))) % 12);
            }
            // Triangles with one ring node and two outline nodes only fill the gaps and are
            // skipped. The key is the segment's first point whatever the node order: the pair 83
            // and 0 is stored under 83 both ways.
            if (Ring.size() == 2 && Outline.size() == 1)
                Joins[(Ring[0] + 1) % E == Ring[1] ? Ring[0] : Ring[1]] = Outline[0];
        }
        return Joins;
    }
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_Nut> S;
    formatstest::TTempFolder Dir;
};

TEST_F(PrimitiveNut, DefaultsKeepTheirStoredCounts)
{
    EXPECT_EQ(S->GetName(), "nut");
    EXPECT_EQ(S->GetIconName(), "qgprimitive_nut");
    EXPECT_EQ(S->GetCaption(), "Nut");
    EXPECT_EQ(S->FindIntegerSetting("color", true)->GetValue(), 16744448);
    const Nut::TNutGeometry G = Geometry();
    EXPECT_EQ(G.N, 5);
    EXPECT_EQ(I("turns"), 5);
    EXPECT_NEAR(G.O, 0.896f, 0.001f);
    // The two values lie 22.5 apart, which is the default height.
    EXPECT_NEAR(G.Zb, -1.771f, 0.001f);
    EXPECT_NEAR(G.Zt, 20.729f, 0.001f);
    // Not derived until the first assignment: 0.01 at diameter 30 would
    // give 88.
    EXPECT_EQ(I("edges"), 84);
    EXPECT_FLOAT_EQ(F("tolerance"), 0.01f);
    EXPECT_EQ(mechtest::ExpectedEdges(15, 0.01f), 88);
    // Assigning the value already held still counts as an assignment: the edges move from 84 to
    // 88.
    S->SetFloatSetting("tolerance", 0.01f, true);
    EXPECT_EQ(I("edges"), 88);
    EXPECT_EQ(ListText("clearance"), "0.0");
}

TEST_F(PrimitiveNut, MetricPresetAndCustom)
{
    // A clearance other than 0.0 is chosen first, so that the preset's resetting of it can be
    // seen.
    S->SetStringListSetting("clearance", 3, true);
    S->SetStringListSetting("metric", 7, true);
    EXPECT_EQ(ListText("metric"), "M8");
    EXPECT_FLOAT_EQ(F("pitch"), 1.25f);
    EXPECT_FLOAT_EQ(F("diameter"), 8);
    EXPECT_FLOAT_EQ(F("height"), 6);
    EXPECT_FLOAT_EQ(F("wrench"), 13);
    EXPECT_EQ(ListText("clearance"), "0.0");
    EXPECT_EQ(I("turns"), Geometry().N);
    // Writing back the same value is enough to leave the preset. Each round selects M8 again
    // because the round before ended in Custom.
    for (const char* Key : {"diameter", "pitch", "wrench"}) {
        SCOPED_TRACE(Key);
        S->SetStringListSetting("metric", 7, true);
        S->SetFloatSetting(Key, F(Key), true);
        EXPECT_EQ(ListText("metric"), "Custom");
    }
    // The largest preset passes the diameter's maximum before its wrench.
    S->SetStringListSetting("metric", 18, true);
    // Held against the wrench of 13 left by M8, the diameter would stop at about 12.5 and not
    // reach 64.
    EXPECT_FLOAT_EQ(F("diameter"), 64);
    EXPECT_FLOAT_EQ(F("wrench"), 95);
}

TEST_F(PrimitiveNut, ClearanceWidensTheThreadAndLowersTheDiameterMaximum)
{
    const Nut::TNutGeometry Before = Geometry();
    S->SetStringListSetting("clearance", 4, true);
    EXPECT_EQ(ListText("clearance"), "0.4");
    const Nut::TNutGeometry After = Geometry();
    // The clearance counts on the diameter, so each radius grows by half of it, 0.2, while the
    // diameter's maximum falls by the full 0.4, from 44.26 to 43.86.
    EXPECT_NEAR(After.Ra - Before.Ra, 0.2f, 1e-5f);
    EXPECT_NEAR(After.Ri - Before.Ri, 0.2f, 1e-5f);
    EXPECT_NEAR(S->FindFloatSetting("diameter", true)->GetMaximum(), 46 * 5.0f / 6 / cCos30 - 0.4f, 1e-4f);
}

TEST_F(PrimitiveNut, WrenchAndDiameterLimitEachOther)
{
    // The two limits are not inverses of each other. Diameter 30 holds the wrench at 36, yet a
    // wrench of 36 lets the diameter rise to 34.64.
    S->SetFloatSetting("wrench", 20, true);
    EXPECT_FLOAT_EQ(F("wrench"), 36);
    S->SetFloatSetting("diameter", 40, true);
    EXPECT_NEAR(F("diameter"), 36 * 5.0f / 6 / cCos30, 1e-4f);
    EXPECT_NEAR(F("diameter"), 0.9623f * 36, 0.01f);
}

TEST_F(PrimitiveNut, PitchKeepsTheHeightAndTurnsSetIt)
{
    S->SetFloatSetting("pitch", 2, true);
    EXPECT_FLOAT_EQ(F("height"), 22.5f);
    // Whole pitches in the height plus a twelfth of a pitch, less one: (0.167 + 22.5) / 2 = 11.33
    // gives 11, so 10 turns.
    EXPECT_EQ(I("turns"), static_cast<int32_t>((2.0f / 12 + 22.5f) / 2) - 1);
    S->SetIntegerSetting("turns", 7, true);
    EXPECT_EQ(I("turns"), 7);
    // The reverse direction: 7 turns at pitch 2 need 8 * 2 - 0.167 = 15.83.
    EXPECT_FLOAT_EQ(F("height"), 8 * 2.0f - 2.0f * cCos30 / (6 * std::tan(static_cast<float>(std::numbers::pi / 3))));
    EXPECT_EQ(Geometry().O, 0);
    // The limits: at least three turns, at most sixty.
    S->SetIntegerSetting("turns", 1, true);
    EXPECT_EQ(I("turns"), 3);
    S->SetFloatSetting("height", 5000, true);
    EXPECT_EQ(I("turns"), 60);
}

TEST_F(PrimitiveNut, EveryToleranceAndEdgeAssignmentKeepsTheTypedValue)
{
    // A wrench of 100 lifts the diameter's maximum from 44.3 to 96.2 before the sweep starts.
    S->SetFloatSetting("wrench", 100, true);
    mechtest::SweepToleranceEdges(*S, "diameter");
}

TEST_F(PrimitiveNut, EndFacesFollowTheMidpointsOrTheTwelveGon)
{
    // Wrench 46 (not below 1.5 x 30): the midpoints lead, the sixth (point
    // 11 of the 12-gon) is reached at segment 71 and takes 72 ... 83.
    TQGM_BasicMesh M;
    S->BuildMesh(M);
    std::map<int, int> J = BottomJoins(M);
    // Each ring segment must own exactly one triangle. The size is asserted first because reading
    // a missing key from the map would insert a 0 and hide the gap.
    ASSERT_EQ(J.size(), 84u);
    EXPECT_NE(J[70], 11);
    for (int i = 71; i <= 83; ++i)
        EXPECT_EQ(J[i], 11) << i;
    CheckSolid(M, "midpoints");

    // Wrench 36: the 12-gon's last point (corner 0 again) at segment 82.
    S->SetFloatSetting("wrench", 36, true);
    // 36 is below 1.5 * 30 = 45, so this mesh takes the other layout of the end faces.
    TQGM_BasicMesh M2;
    S->BuildMesh(M2);
    J = BottomJoins(M2);
    EXPECT_NE(J[81], 0);
    EXPECT_EQ(J[82], 0);
    EXPECT_EQ(J[83], 0);
    CheckSolid(M2, "twelvegon");
}

TEST_F(PrimitiveNut, EveryPresetAndClearanceIsSolidWithTheThreadBetweenBoreAndRoot)
{
    for (int32_t Index = 1; Index <= 18; ++Index) {
        SCOPED_TRACE(Index);
        S->SetStringListSetting("metric", Index, true);
        TQGM_BasicMesh M;
        S->BuildMesh(M);
        CheckSolid(M, "m" + std::to_string(Index));
    }
    S->SetStringListSetting("metric", 7, true);
    // The preset has to come before this loop, since selecting one sets the clearance back to 0.0.
    for (int32_t Play = 0; Play <= 8; ++Play) {
        SCOPED_TRACE(Play);
        S->SetStringListSetting("clearance", Play, true);
        TQGM_BasicMesh M;
        S->BuildMesh(M);
        CheckSolid(M, "c" + std::to_string(Play));
        const Nut::TNutGeometry G = Geometry();
        int Thread = 0;
        for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
            const double R = mechtest::Radius(M.GetNode(i));
            if (R > G.Ra + 1e-4)
                continue; // the outline and the end faces outside the root
            // The count proves that the radius filter left a real thread to test; if all nodes
            // were skipped, the bound below would never be tried.
            ++Thread;
            EXPECT_GE(R, G.Ri - 1e-4);
        }
        EXPECT_GT(Thread, 500);
    }
}

TEST_F(PrimitiveNut, HeightSetThroughTheTurnsStartsTheHelixOnTheFaceRing)
{
    S->SetIntegerSetting("turns", 4, true);
    ASSERT_EQ(Geometry().O, 0);
    // The two wrench sizes lie on either side of 1.5 * 30 = 45, so the flush start is tried with
    // both layouts of the end faces.
    for (float Wrench : {46.0f, 40.0f}) {
        SCOPED_TRACE(Wrench);
        S->SetFloatSetting("wrench", Wrench, true);
        TQGM_BasicMesh M;
        S->BuildMesh(M);
        CheckSolid(M, "flush" + std::to_string(static_cast<int>(Wrench)));
    }
}

} // namespace

namespace {

TEST(PrimitiveNutCoupling, EveryTurnCountAndHeightKeepsTheTypedValue)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler Registry;
    for (float P : {0.25f, 1.25f, 3.5f, 6.0f}) {
        SCOPED_TRACE(P);
        TQGPrimitive_Nut S(&Registry);
        S.SetFloatSetting("pitch", P, true);
        const float A = P * cCos30 / (6 * std::tan(static_cast<float>(std::numbers::pi / 3)));
        for (int32_t N = 3; N <= 60; ++N) {
            S.SetIntegerSetting("turns", N, true);
            // Turns set the height and the height yields the turns again, through a division that
            // lands almost exactly on N + 1. A rounding error downwards would be truncated to one
            // turn less, which is why every count is tried at several pitches.
            ASSERT_EQ(S.GetIntegerSetting("turns", true), N);
            // Three turns would be a twelfth of a pitch below the height's
            // minimum of four pitches, which keeps three turns.
            ASSERT_FLOAT_EQ(S.GetFloatSetting("height", true), std::max(static_cast<float>(N + 1) * P - A, 4 * P));
        }
        // Runs from the smallest height to that of 60 turns. The step of 0.37 pitches meets the
        // whole pitches at changing offsets: at pitch 1.25, height 5.4625 gives 5.567 / 1.25 =
        // 4.45, so 3 turns.
        for (float H = 4 * P; H <= 61 * P - A; H += 0.37f * P) {
            S.SetFloatSetting("height", H, true);
            ASSERT_FLOAT_EQ(S.GetFloatSetting("height", true), H);
            ASSERT_EQ(S.GetIntegerSetting("turns", true), static_cast<int32_t>((A + H) / P) - 1);
        }
    }
}

} // namespace

namespace {

TEST(PrimitiveNutCoarse, PitchThatOpensTheBoreToTheAxisIsRefused)
{
    primtest::LoadEnglish();
    TQGPrimitive_Handler Registry;
    formatstest::TTempFolder Dir;
    struct TCase {
        float Pitch;
        int32_t Edges;
        bool Builds;
    };
    // At diameter 2 and 30 edges the limit lies between pitch 1.8 and 2.0. The last case repeats
    // 1.8 with another number of edges and is refused, so the pitch alone does not decide.
    for (const TCase& C : {TCase{1.8f, 30, true}, TCase{2.0f, 30, false}, TCase{6.0f, 84, false},
                           TCase{1.8f, 5000, false}}) {
        SCOPED_TRACE(std::to_string(C.Pitch) + " / " + std::to_string(C.Edges));
        TQGPrimitive_Nut S(&Registry);
        // The wide wrench keeps the limits apart while pitch and diameter are set; typing 0
        // afterwards brings it down to the least that diameter 2 allows. The edges come last, so
        // no later assignment can derive them anew.
        S.SetFloatSetting("wrench", 100, true);
        S.SetFloatSetting("pitch", C.Pitch, true);
        S.SetFloatSetting("diameter", 2, true);
        S.SetFloatSetting("wrench", 0, true);
        S.SetFloatSetting("height", 6 * C.Pitch, true);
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
                // The full text is compared because other refusals throw the same exception type.
                EXPECT_EQ(std::string(E.what()),
                          "The pitch of the thread is too large for its diameter and number of edges.");
            }
            EXPECT_EQ(M.GetNodeCount(), 0);
        }
    }
    // A diameter raised to its maximum under a narrow wrench: the root of a
    // coarse thread would pass the flats.
    TQGPrimitive_Nut S(&Registry);
    S.SetFloatSetting("wrench", 100, true);
    S.SetFloatSetting("pitch", 1.84f, true);
    S.SetFloatSetting("diameter", 2, true);
    S.SetFloatSetting("wrench", 2.4f, true);
    S.SetFloatSetting("diameter", 3, true);
    // The typed 3 is cut to 0.9623 * 2.4 = 2.31. The assertion makes sure that the build below
    // really starts from a diameter at its maximum.
    ASSERT_NEAR(S.GetFloatSetting("diameter", true), 0.9623f * 2.4f, 1e-3f);
    TQGM_BasicMesh M;
    EXPECT_THROW(S.BuildMesh(M), Exception);
    EXPECT_EQ(M.GetNodeCount(), 0);
}

} // namespace
