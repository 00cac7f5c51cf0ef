// The helix: edge counts, the lead and height rows, the meshes of both
// directions, several starts, the cap kinds and the shell, and a tube far
// beyond the triangle limit refused before it creates anything.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "modules/primitives/Unit_QGPrimitive_Helix.h"
#include "tests/modules/primitives/PrimitivesTestSupport.h"
#include "tests/modules/primitives/SweptTestSupport.h"

namespace {

class PrimitiveHelix : public ::testing::Test {
protected:
    void SetUp() override
    {
        primtest::LoadEnglish();
        Helix = std::make_unique<TQGPrimitive_Helix>(&Registry);
        ReassignFloatSetting(Helix.get(), "tolerance_helix");
        ReassignFloatSetting(Helix.get(), "tolerance_profil");
    }
    void Check(TQGM_VirtualMesh& M)
    {
        std::string Why;
        EXPECT_TRUE(primtest::ClosedAndOriented(M, &Why)) << Why;
        EXPECT_GT(primtest::SignedVolume(M), 0);
    }
    TQGPrimitive_Handler Registry;
    std::unique_ptr<TQGPrimitive_Helix> Helix;
};

TEST_F(PrimitiveHelix, DefaultsGiveTheirCounts)
{
    EXPECT_EQ(Helix->GetHelixEdges(), 16);
    EXPECT_EQ(Helix->GetProfileEdges(), 10);
    EXPECT_FLOAT_EQ(Helix->FindFloatDisplayItem("sizez", true)->GetValue(), 57.5f);
    TQGM_BasicMesh M;
    Helix->BuildMesh(M);
    EXPECT_EQ(M.GetNodeCount(), 252);
    EXPECT_EQ(M.GetFaceCount(), 500);
    EXPECT_EQ(Helix->FindIntegerDisplayItem("triangles", true)->GetValue(), 500);
    EXPECT_DOUBLE_EQ(Helix->CountTriangles(), 500.0);
    Check(M);
    // 24 segments of 22.5 degrees: the last station's centre is 1.5 turns on
    // and 37.5 up; vertex 0 of a section is its outermost point.
    const TMeshNode* First = M.GetNode(0);
    EXPECT_NEAR(First->X, 40.0f, 1e-4);
    EXPECT_NEAR(First->Y, 90.0f, 1e-4);
    EXPECT_NEAR(First->Z, 0.0f, 1e-4);
}

TEST_F(PrimitiveHelix, CapKindsAndShellAreClosed)
{
    struct TCase {
        int32_t Good, Type, Starts, Direction;
        float Turns;
        int32_t Faces; // -1: only the count the helix predicts
    } Cases[] = {{1, 0, 1, 0, 1.5f, 480 + 2 * 20}, {0, 1, 1, 0, 1.5f, 960 + 2 * 20}, {1, 1, 1, 0, 1.5f, -1},
                 {0, 0, 2, 0, 1.5f, 1000},         {0, 0, 1, 1, 1.5f, 500},         {1, 1, 3, 1, 0.3f, -1},
                 {0, 0, 1, 0, 1.01f, 2 * 17 * 10 + 20}};
    for (const TCase& C : Cases) {
        SCOPED_TRACE(::testing::Message() << C.Good << C.Type << C.Starts << C.Direction << " " << C.Turns);
        Helix->SetStringListSetting("good_triangles", C.Good, true);
        Helix->SetStringListSetting("helixtype", C.Type, true);
        Helix->SetIntegerSetting("gearnumber", C.Starts, true);
        Helix->SetStringListSetting("direction", C.Direction, true);
        Helix->SetFloatSetting("turns", C.Turns, true);
        TQGM_BasicMesh M;
        Helix->BuildMesh(M);
        if (C.Faces >= 0) {
            EXPECT_EQ(M.GetFaceCount(), C.Faces);
        }
        EXPECT_DOUBLE_EQ(Helix->CountTriangles(), M.GetFaceCount());
        Check(M);
    }
}

TEST_F(PrimitiveHelix, GoodCapIsOneRingStepAndAFan)
{
    Helix->SetStringListSetting("good_triangles", 1, true);
    TQGM_BasicMesh M;
    Helix->BuildMesh(M);
    // Per cap 5 ring nodes and one centre beside the 250 of the tube.
    EXPECT_EQ(M.GetNodeCount(), 250 + 2 * 6);
    // The inner ring lies at 10 (1 - 2 sin 18 deg) from the first section's
    // centre (40, 80, 0).
    const double Rho = 10.0 * (1 - 2 * std::sin(std::numbers::pi / 10));
    const TMeshNode* C0 = M.GetNode(0);     // outermost point of section 0
    const TMeshNode* I0 = M.GetNode(10);    // first inner ring node of the start cap
    // Section 0 lies in the plane x = 40 with its centre at (40, 80, 0).
    EXPECT_NEAR(C0->Y, 90.0f, 1e-4);
    EXPECT_NEAR(I0->X, 40.0f, 1e-4);
    EXPECT_NEAR(std::hypot(I0->Y - 80.0, I0->Z), Rho, 1e-4);
}

TEST_F(PrimitiveHelix, SecondStartIsTheFirstTurnedHalfRound)
{
    Helix->SetIntegerSetting("gearnumber", 2, true);
    TQGM_BasicMesh M;
    Helix->BuildMesh(M);
    const int32_t Half = M.GetNodeCount() / 2;
    for (int32_t i = 0; i < Half; i += 7) {
        const TMeshNode* A = M.GetNode(i);
        const TMeshNode* B = M.GetNode(Half + i);
        // Turned about the axis through (40, 40).
        EXPECT_NEAR(B->X - 40, -(A->X - 40), 1e-3) << i;
        EXPECT_NEAR(B->Y - 40, -(A->Y - 40), 1e-3) << i;
        EXPECT_NEAR(B->Z, A->Z, 1e-4) << i;
    }
}

TEST_F(PrimitiveHelix, LeftIsTheMirrorImage)
{
    TQGM_BasicMesh Right, Left;
    Helix->BuildMesh(Right);
    Helix->SetStringListSetting("direction", 1, true);
    Helix->BuildMesh(Left);
    ASSERT_EQ(Right.GetNodeCount(), Left.GetNodeCount());
    // Mirrored in the plane x = 40 (the axis plane through the start).
    for (int32_t i = 0; i < Right.GetNodeCount(); ++i) {
        EXPECT_NEAR(Left.GetNode(i)->X - 40, -(Right.GetNode(i)->X - 40), 1e-3) << i;
        EXPECT_NEAR(Left.GetNode(i)->Y, Right.GetNode(i)->Y, 1e-3) << i;
        EXPECT_NEAR(Left.GetNode(i)->Z, Right.GetNode(i)->Z, 1e-3) << i;
    }
    EXPECT_NEAR(primtest::SignedVolume(Left), primtest::SignedVolume(Right), 1e-6 * primtest::SignedVolume(Right));
    Check(Left);
}

TEST_F(PrimitiveHelix, LeadZeroAndHeight)
{
    auto* Height = Helix->FindFloatDisplayItem("sizez", true);
    Height->SetValue(70);
    EXPECT_FLOAT_EQ(Helix->GetFloatSetting("turns", true), 2.0f);
    Helix->SetFloatSetting("lead", 0, true);
    EXPECT_FLOAT_EQ(Helix->GetFloatSetting("turns", true), 1.0f);
    Helix->SetFloatSetting("turns", 5, true);
    EXPECT_FLOAT_EQ(Helix->GetFloatSetting("turns", true), 1.0f);
    // No turns give a height with no lead: the typed height is ignored.
    Height->SetValue(100);
    EXPECT_FLOAT_EQ(Helix->GetFloatSetting("turns", true), 1.0f);
    EXPECT_FLOAT_EQ(Height->GetValue(), 20.0f);
    TQGM_BasicMesh M;
    Helix->BuildMesh(M);
    Check(M);
    Helix->SetFloatSetting("lead", 10, true);
    Helix->SetFloatSetting("turns", 5000, true);
    EXPECT_FLOAT_EQ(Helix->GetFloatSetting("turns", true), 5000.0f);
}

TEST_F(PrimitiveHelix, RangeEndsAreClosedSolidsForGtscheck)
{
    formatstest::TTempFolder Dir;
    ASSERT_TRUE(Dir.Valid());
    struct TCase {
        const char* Name;
        float R, r, W, Lead, Turns, TolH, TolP;
        int32_t Type, Good;
    } Cases[] = {
        {"default", 50, 10, 2.5f, 25, 1.5f, 1, 0.5f, 0, 0},
        {"shell", 50, 10, 2.5f, 25, 1.5f, 1, 0.5f, 1, 0},
        {"shell_good", 50, 10, 2.5f, 25, 1.5f, 1, 0.1f, 1, 1},
        {"fine_good", 50, 10, 2.5f, 25, 1.5f, 0.01f, 0.001f, 0, 1},
        {"coarse", 10000, 4999, 1, 20000, 0.01f, 5000, 5000, 0, 0},
        {"flat_shell", 30, 10, 9.9f, 0, 0.5f, 0.05f, 0.05f, 1, 1},
        // Far out float steps are 0.002: a profile of 0.001, a wall of 0.004;
        // and the smallest helix.
        {"far_thin", 10000, 0.001f, 0.001f, 1, 0.01f, 0.001f, 0.001f, 0, 0},
        {"far_thin_good", 10000, 0.001f, 0.001f, 1, 0.01f, 0.001f, 0.001f, 0, 1},
        {"far_walled_shell", 10000, 0.01f, 0.004f, 20000, 0.01f, 0.001f, 0.001f, 1, 0},
        {"tiny_shell", 0.005f, 0.0015f, 0.001f, 0.01f, 2, 0.001f, 0.001f, 1, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The profile first, so that a small helix radius is not raised to
        // fit the previous profile.
        Helix->SetFloatSetting("radius_profil", C.r, true);
        Helix->SetFloatSetting("radius_helix", C.R, true);
        Helix->SetFloatSetting("radius_profil", C.r, true);
        Helix->SetFloatSetting("wallthickness", C.W, true);
        Helix->SetFloatSetting("lead", C.Lead, true);
        Helix->SetFloatSetting("turns", C.Turns, true);
        Helix->SetFloatSetting("tolerance_helix", C.TolH, true);
        Helix->SetFloatSetting("tolerance_profil", C.TolP, true);
        Helix->SetStringListSetting("helixtype", C.Type, true);
        Helix->SetStringListSetting("good_triangles", C.Good, true);
        ASSERT_FLOAT_EQ(Helix->GetFloatSetting("radius_helix", true), C.R);
        ASSERT_FLOAT_EQ(Helix->GetFloatSetting("radius_profil", true), C.r);
        TQGM_BasicMesh M;
        Helix->BuildMesh(M);
        EXPECT_DOUBLE_EQ(Helix->CountTriangles(), M.GetFaceCount());
        Check(M);
        std::string Out;
        EXPECT_EQ(swepttest::GtsCheck(M, Dir, C.Name, &Out), 0) << Out;
    }
}

TEST_F(PrimitiveHelix, TooManyTrianglesRefusedBeforeAnyNode)
{
    Helix->SetFloatSetting("radius_helix", 10000, true);
    Helix->SetFloatSetting("radius_profil", 4000, true);
    Helix->SetFloatSetting("turns", 100, true);
    Helix->SetIntegerSetting("gearnumber", 5, true);
    Helix->SetFloatSetting("tolerance_helix", 0.001f, true);
    Helix->SetFloatSetting("tolerance_profil", 0.001f, true);
    ASSERT_EQ(Helix->GetHelixEdges(), 1500);
    ASSERT_EQ(Helix->GetProfileEdges(), 1500);
    EXPECT_GE(Helix->CountTriangles(), 2.25e9);
    TQGM_BasicMesh M;
    try {
        Helix->BuildMesh(M);
        ADD_FAILURE() << "built";
    } catch (const Exception& E) {
        EXPECT_NE(std::string(E.what()).find("Helix"), std::string::npos) << E.what();
    }
    EXPECT_EQ(M.GetNodeCount(), 0);
    EXPECT_EQ(M.GetFaceCount(), 0);
}

TEST_F(PrimitiveHelix, Registered)
{
    TQGPrimitive_Handler_quarvix Shapes;
    ASSERT_NE(Shapes.FindPrimitive("helix"), nullptr);
    EXPECT_EQ(Shapes.FindPrimitive("helix")->GetIconName(), "qgprimitive_helix");
}

// A shell wall within two float steps at the helix's size would let the
// tubes touch: refused before any node; twice the step is built.
TEST_F(PrimitiveHelix, ShellWallBelowTheFloatStepIsRefused)
{
    Helix->SetStringListSetting("helixtype", 1, true);
    Helix->SetFloatSetting("wallthickness", 0.001f, true);
    Helix->SetFloatSetting("radius_profil", 0.01f, true);
    Helix->SetFloatSetting("radius_helix", 10000, true);
    Helix->SetFloatSetting("lead", 20000, true);
    Helix->SetFloatSetting("turns", 0.01f, true);
    TQGM_BasicMesh M;
    try {
        Helix->BuildMesh(M);
        ADD_FAILURE() << "built";
    } catch (const Exception& E) {
        EXPECT_STREQ(E.what(), "The helix is too fine for its size: its wall would be thinner than the coordinates can "
                               "tell apart.");
    }
    EXPECT_EQ(M.GetNodeCount(), 0);
    Helix->SetFloatSetting("wallthickness", 0.004f, true);
    Helix->BuildMesh(M);
    EXPECT_GT(M.GetFaceCount(), 0);
    Check(M);
}

} // namespace
