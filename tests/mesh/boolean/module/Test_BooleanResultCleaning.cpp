#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/boolean/module/Unit_BooleanResultCleaning.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

void AddCube(TQGM_BasicMesh& M, float X, float Size)
{
    std::vector<TVector3f> P;
    for (int k = 0; k < 8; ++k)
        P.push_back({X + ((k & 1) ? Size : 0.0f), (k & 2) ? Size : 0.0f, (k & 4) ? Size : 0.0f});
    meshtest::AddTriangles(M, P, meshtest::CubeTriangles());
}

float Volume(TQGM_BasicMesh& M)
{
    float V = 0, A = 0;
    M.GetVolumeAndArea(V, A, nullptr);
    return V;
}

// Faces that have no area once their corners are on the grid of Step: the
// needles and caps the removal takes out.
int Needles(TQGM_BasicMesh& M, double Step)
{
    int N = 0;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode* C[3];
        GetFaceNodes(M.GetFace(i), C[0], C[1], C[2]);
        int64_t G[3][3];
        for (int k = 0; k < 3; ++k) {
            const float P[3] = {C[k]->X, C[k]->Y, C[k]->Z};
            for (int a = 0; a < 3; ++a)
                G[k][a] = std::llround(P[a] / Step);
        }
        int64_t U[3], V[3];
        for (int a = 0; a < 3; ++a) {
            U[a] = G[1][a] - G[0][a];
            V[a] = G[2][a] - G[0][a];
        }
        N += U[1] * V[2] == U[2] * V[1] && U[2] * V[0] == U[0] * V[2] && U[0] * V[1] == U[1] * V[0];
    }
    return N;
}

} // namespace

TEST(BooleanResultCleaning, DegenerateFaceRemovalLeavesNoNeedleOfANearTangentCrossing)
{
    // The second cube is tilted by 1e-3 rad about the line y = 5, z = 10:
    // its top face crosses the first cube's top at a grazing angle, and its
    // side walls stick out of it by 5 µm, which the union turns into strips
    // of needles.
    auto A = std::make_unique<TQGM_BasicMesh>();
    AddCube(*A, 0, 10);
    auto B = std::make_unique<TQGM_BasicMesh>();
    std::vector<TVector3f> P;
    const double Angle = 1e-3;
    for (int k = 0; k < 8; ++k) {
        const double X = 5 + ((k & 1) ? 10 : 0), Y = (k & 2) ? 10 : 0, Z = (k & 4) ? 10 : 0;
        const double DY = Y - 5, DZ = Z - 10;
        P.push_back({static_cast<float>(X), static_cast<float>(5 + DY * std::cos(Angle) - DZ * std::sin(Angle)),
                     static_cast<float>(10 + DY * std::sin(Angle) + DZ * std::cos(Angle))});
    }
    meshtest::AddTriangles(*B, P, meshtest::CubeTriangles());
    TBooleanRunResult R = RunBooleanOperation({{A.get(), nullptr, 1}, {B.get(), nullptr, 1}}, 0);
    ASSERT_EQ(R.Status, frSuccess) << R.Message;
    ASSERT_NE(R.Mesh, nullptr);
    EXPECT_GT(Needles(*R.Mesh, 0.01), 0) << "the crossing makes needles";

    TBooleanResultCleaning Cl;
    Cl.RemoveDegenerateFaces = true;
    Cl.DegenerateFacesTolerance = 0.01f;
    auto Clean = CleanBooleanResult(std::move(R.Mesh), Cl);
    ASSERT_NE(Clean, nullptr);
    EXPECT_EQ(Needles(*Clean, 0.01), 0);
    EXPECT_TRUE(Clean->IsClosedMesh());
    float V = 0, Ar = 0;
    Clean->GetVolumeAndArea(V, Ar, nullptr);
    // Nodes go to the 0.01 mm grid below them.
    EXPECT_NEAR(V, 1500.0f, 4.5f);
}

TEST(BooleanResultCleaning, TheNoiseFilterDropsOnlyShellsBelowItsVolume)
{
    struct TCase {
        bool Filter;
        float Tolerance;
        bool Kept;
    } const Cases[] = {
        {true, 0.1f, false},   // the 0.001 mm³ shell goes
        {false, 0.1f, true},   // without the filter it stays
        {true, 0.0001f, true}, // above the tolerance it stays
    };
    for (const TCase& C : Cases) {
        auto M = std::make_unique<TQGM_BasicMesh>();
        AddCube(*M, 0, 10);
        AddCube(*M, 20, 0.1f);
        TBooleanResultCleaning Cl;
        Cl.FilterShells = C.Filter;
        Cl.FilterShellsTolerance = C.Tolerance;
        auto R = CleanBooleanResult(std::move(M), Cl);
        ASSERT_NE(R, nullptr);
        // Float sums at 1000 resolve far below the small shell's 0.001.
        EXPECT_NEAR(Volume(*R), C.Kept ? 1000.001f : 1000.0f, 0.0003f) << C.Filter << " " << C.Tolerance;
    }
}

TEST(BooleanResultCleaning, DegenerateFaceRemovalKeepsASoundSolidAndReportsOffGridNodes)
{
    auto M = std::make_unique<TQGM_BasicMesh>();
    AddCube(*M, 0, 10);
    TBooleanResultCleaning Cl;
    Cl.RemoveDegenerateFaces = true;
    auto R = CleanBooleanResult(std::move(M), Cl);
    ASSERT_NE(R, nullptr);
    EXPECT_TRUE(R->IsClosedMesh());
    // Nodes go to the grid below them: one step less per side at most.
    EXPECT_NEAR(Volume(*R), 1000.0f, 0.31f);

    auto Far = std::make_unique<TQGM_BasicMesh>();
    AddCube(*Far, 1.0e7f, 10);
    EXPECT_THROW(CleanBooleanResult(std::move(Far), Cl), std::exception);
}
