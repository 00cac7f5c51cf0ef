#include <gtest/gtest.h>

#include <memory>
#include <vector>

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

} // namespace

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
