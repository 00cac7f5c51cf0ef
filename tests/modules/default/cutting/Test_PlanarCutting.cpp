// The exact plane cut headless: pieces closed and of the right volume,
// sides decided on the grid, bounded planes, and the caps of rings, legs,
// coincident crossings and contours that share a line.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_QGM_FreePlaneMeshCutting.h"
#include "modules/default/cutting/Unit_QGM_PlanarMeshCutting.h"
#include "tests/modules/default/cutting/CutTestShapes.h"

namespace {

using namespace cuttest;

TGMPLibrary& GMP()
{
    static TGMPLibrary Lib("libgmp.so.10");
    return Lib;
}

// A grid the test solids sit on exactly, so volumes come out exact.
constexpr float cExactGrid = 1.0f / 1024.0f;

struct TPieces {
    std::vector<std::unique_ptr<TQGM_BasicMesh>> Meshes;
    bool BothSides = false;
};

TPieces Cut(TQGM_VirtualMesh& Mesh, TVector3f Origin, TVector3f AxisX, TVector3f AxisY, bool CloseCut = true,
            bool Bounded = false, float ExtentX = 1000, float ExtentY = 1000, float Grid = cExactGrid,
            bool CloseHoles = false)
{
    TFreePlaneMeshCutting C(Mesh, nullptr, Origin, AxisX, AxisY, &GMP(), Grid, CloseCut, Bounded, ExtentX, ExtentY);
    TPieces R;
    R.BothSides = C.GetPlanarCutting()->HasBothSides();
    while (auto M = C.GetNextMesh(CloseHoles, 0.005f))
        R.Meshes.push_back(std::move(M));
    return R;
}

// Largest |z - Plane| of a node that lies strictly on both sides of the
// plane within one face: a face crossing the plane.
bool HasFaceAcross(TQGM_BasicMesh& M, float Plane)
{
    for (int32_t i = 0; i < M.FaceCount(); ++i) {
        TMeshFace* F = M.Face(i);
        if (!IsFaceLive(F))
            continue;
        TMeshNode *A, *B, *C;
        GetFaceNodes(F, A, B, C);
        bool Up = false, Down = false;
        for (TMeshNode* N : {A, B, C}) {
            Up |= N->Z > Plane + 1e-6f;
            Down |= N->Z < Plane - 1e-6f;
        }
        if (Up && Down)
            return true;
    }
    return false;
}

TEST(PlanarCutting, UnitCubeGivesTwoClosedHalves)
{
    auto Cube = Box({0, 0, 0}, {1, 1, 1}).Mesh();
    TPieces R = Cut(*Cube, {0, 0, 0.5f}, {1, 0, 0}, {0, 1, 0});
    ASSERT_TRUE(R.BothSides);
    ASSERT_EQ(R.Meshes.size(), 2u);
    for (auto& M : R.Meshes) {
        EXPECT_TRUE(M->IsClosed());
        EXPECT_FALSE(M->HasOrientationConflict());
        EXPECT_NEAR(VolumeOf(*M), 0.5, 1e-6);
        EXPECT_FALSE(HasFaceAcross(*M, 0.5f));
    }
    // Above first: every node of the first piece at or over the plane.
    TOutbox B1, B2;
    R.Meshes[0]->GetBoundingBox(nullptr, B1);
    R.Meshes[1]->GetBoundingBox(nullptr, B2);
    EXPECT_NEAR(B1.Min.z, 0.5f, 1e-6f);
    EXPECT_NEAR(B2.Max.z, 0.5f, 1e-6f);
}

TEST(PlanarCutting, TiltedPlaneThroughSphereKeepsTheVolume)
{
    auto S = Sphere(10, 4).Mesh();
    const double Whole = VolumeOf(*S);
    TPieces R = Cut(*S, {1, 2, 0.5f}, {1, 0.2f, 0.3f}, {-0.1f, 1, 0.4f}, true, false, 1000, 1000, 0.001f);
    ASSERT_EQ(R.Meshes.size(), 2u);
    double Sum = 0;
    for (auto& M : R.Meshes) {
        EXPECT_TRUE(M->IsClosed());
        EXPECT_FALSE(M->HasOrientationConflict());
        EXPECT_GT(VolumeOf(*M), 0.0);
        Sum += VolumeOf(*M);
    }
    EXPECT_NEAR(Sum, Whole, 1e-4 * Whole);
}

TEST(PlanarCutting, NodeOnThePlaneCountsAsAbove)
{
    // Grid coordinates straight in: the cube's bottom face lies on z = 0,
    // so everything is above and nothing is cut.
    auto Cube = Box({0, 0, 0}, {4, 4, 4}).Mesh();
    auto Grid = std::make_unique<TIntegerMesh>(*Cube, 1.0f, false);
    TQGM_PlanarCutting C(std::move(Grid), &GMP(), true, false, 100, 100);
    EXPECT_TRUE(C.HasAbove);
    EXPECT_FALSE(C.HasBelow);
    EXPECT_FALSE(C.HasBothSides());
    EXPECT_EQ(C.GetSegmentCount(), 0);
}

struct TSideCase {
    const char* Name;
    float PlaneZ;
};

class PlanarCuttingOneSided : public ::testing::TestWithParam<TSideCase> {};

TEST_P(PlanarCuttingOneSided, HasNoBothSides)
{
    auto Cube = Box({0, 0, 0}, {1, 1, 1}).Mesh();
    TPieces R = Cut(*Cube, {0, 0, GetParam().PlaneZ}, {1, 0, 0}, {0, 1, 0});
    EXPECT_FALSE(R.BothSides);
    EXPECT_TRUE(R.Meshes.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanarCuttingOneSided,
                         ::testing::Values(TSideCase{"MissAbove", 2.0f}, TSideCase{"MissBelow", -1.0f},
                                           TSideCase{"TouchFromAbove", 0.0f}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PlanarCutting, BoundedPlaneSmallerThanTheContourLeavesTheShellWhole)
{
    auto Cube = Box({-1, -1, -1}, {2, 2, 2}).Mesh();
    TFreePlaneMeshCutting C(*Cube, nullptr, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, &GMP(), cExactGrid, true, true, 0.5f,
                            0.5f);
    TQGM_PlanarCutting& P = *C.GetPlanarCutting();
    EXPECT_TRUE(P.HasBothSides());
    EXPECT_EQ(P.GetCutContourCount(), 0);
    EXPECT_EQ(P.TakeAbove(), nullptr);
    EXPECT_EQ(P.TakeBelow(), nullptr);
    auto Both = P.TakeBoth();
    ASSERT_NE(Both, nullptr);
    EXPECT_EQ(Both->GetShellCount(), 1);
    EXPECT_TRUE(Both->IsClosed());
    EXPECT_NEAR(VolumeOf(*Both), 8.0, 1e-6);
}

TEST(PlanarCutting, BoundedPlaneLargerThanTheContourCuts)
{
    auto Cube = Box({-1, -1, -1}, {2, 2, 2}).Mesh();
    TPieces R = Cut(*Cube, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true, true, 1.5f, 1.5f);
    ASSERT_EQ(R.Meshes.size(), 2u);
    for (auto& M : R.Meshes)
        EXPECT_NEAR(VolumeOf(*M), 4.0, 1e-6);
}

TEST(PlanarCutting, WithoutCloseCutThePiecesStayOpen)
{
    auto Cube = Box({0, 0, 0}, {1, 1, 1}).Mesh();
    TPieces R = Cut(*Cube, {0, 0, 0.5f}, {1, 0, 0}, {0, 1, 0}, false);
    ASSERT_EQ(R.Meshes.size(), 2u);
    for (auto& M : R.Meshes)
        EXPECT_FALSE(M->IsClosed());
}

struct TCapCase {
    const char* Name;
    TShape Shape;
    int Shells;        // shells per side, -1: not asked
    double CapArea;    // exact area of the cap
    double AreaTolerance;
};

TShape TwoLegs()
{
    TShape S = Box({0, 0, 0}, {1, 1, 2});
    S.Append(Box({3, 0, 0}, {1, 1, 2}));
    return S;
}

// Two boxes side by side whose contours share the line x = 1: the regions
// outside, left and right link in a triangle, which has no two-colouring.
TShape TouchingBoxes()
{
    TShape S = Box({0, 0, 0}, {1, 1, 2});
    S.Append(Box({1, 0, 0}, {1, 1, 2}));
    return S;
}

// The tube on the exact grid, so its section is known to the last bit.
TShape GridTube() { return Snapped(Tube(2, 3, 2, 16), cExactGrid); }

// The area between the tube's outer and inner polygon at z = 0.
double GridTubeRingArea()
{
    const TShape S = GridTube();
    double A = 0;
    // Profile points 0 (inner) and 1 (outer) of every step, bottom ring.
    const int N = 16, M = 4;
    for (int i = 0; i < N; ++i) {
        const TVector3f &In0 = S.P[i * M], &In1 = S.P[((i + 1) % N) * M];
        const TVector3f &Out0 = S.P[i * M + 1], &Out1 = S.P[((i + 1) % N) * M + 1];
        A += 0.5 * (double(Out0.x) * Out1.y - double(Out1.x) * Out0.y);
        A -= 0.5 * (double(In0.x) * In1.y - double(In1.x) * In0.y);
    }
    return A;
}

class PlanarCuttingCaps : public ::testing::TestWithParam<TCapCase> {};

TEST_P(PlanarCuttingCaps, CapsTheInsideRegions)
{
    const TCapCase& Case = GetParam();
    auto Mesh = Case.Shape.Mesh();
    TOutbox Box;
    Mesh->GetBoundingBox(nullptr, Box);
    const float Mid = 0.5f * (Box.Min.z + Box.Max.z);
    TFreePlaneMeshCutting C(*Mesh, nullptr, {0, 0, Mid}, {1, 0, 0}, {0, 1, 0}, &GMP(), cExactGrid, true, false,
                            1000, 1000);
    TQGM_PlanarCutting& P = *C.GetPlanarCutting();
    ASSERT_TRUE(P.HasBothSides());
    EXPECT_NEAR(P.GetCapArea(), Case.CapArea, Case.AreaTolerance);
    auto Above = P.TakeAbove();
    auto Below = P.TakeBelow();
    ASSERT_NE(Above, nullptr);
    ASSERT_NE(Below, nullptr);
    for (TQGM_BasicMesh* M : {Above.get(), Below.get()}) {
        if (Case.Shells >= 0) {
            EXPECT_EQ(M->GetShellCount(), Case.Shells);
        }
        // Every face in or over the cap plane of its side.
        EXPECT_FALSE(HasFaceAcross(*M, 0.0f));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanarCuttingCaps,
    ::testing::Values(TCapCase{"Tube", GridTube(), 1, GridTubeRingArea(), 1e-9},
                      TCapCase{"TwoLegs", TwoLegs(), 2, 2.0, 1e-9},
                      TCapCase{"TouchingBoxes", TouchingBoxes(), -1, 2.0, 1e-9}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(PlanarCutting, TubeCapsTheRingOnlyAndClosesBothPieces)
{
    auto Mesh = GridTube().Mesh();
    const double Whole = VolumeOf(*Mesh);
    TPieces R = Cut(*Mesh, {0, 0, 0.25f}, {1, 0, 0}, {0, 1, 0});
    ASSERT_EQ(R.Meshes.size(), 2u);
    double Sum = 0;
    for (auto& M : R.Meshes) {
        EXPECT_TRUE(M->IsClosed());
        EXPECT_EQ(M->GetShellCount(), 1);
        Sum += VolumeOf(*M);
    }
    EXPECT_NEAR(Sum, Whole, 1e-5);
    // The plane at z = 0.25 leaves 0.75 of the height 2 above.
    EXPECT_NEAR(VolumeOf(*R.Meshes[0]), Whole * 0.375, 1e-5);
}

TEST(PlanarCutting, CoincidentCrossingsShareOneGraphPoint)
{
    // Two boxes that meet along the edge x = 1, y = 1 cross the plane
    // there twice at the same exact point.
    TShape S = Box({0, 0, 0}, {1, 1, 2});
    S.Append(Box({1, 1, 0}, {1, 1, 2}));
    auto Mesh = S.Mesh();
    TFreePlaneMeshCutting C(*Mesh, nullptr, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, &GMP(), cExactGrid, true, false, 1000,
                            1000);
    TQGM_PlanarCutting& P = *C.GetPlanarCutting();
    // 4 frame corners and the crossings of the 8 vertical edges, of which
    // two coincide.
    EXPECT_EQ(P.GetCrossingNodeCount(), 16);
    EXPECT_EQ(P.GetCapGraphPointCount(), 4 + 15);
    EXPECT_NEAR(P.GetCapArea(), 2.0, 1e-9);
}

TEST(PlanarCutting, CrossingContoursAreSplitAndCappedEvenOdd)
{
    // Two overlapping boxes as two shells: their contours cross; the part
    // inside both is outside by the even-odd rule.
    TShape S = Box({0, 0, 0}, {2, 2, 2});
    S.Append(Box({1, 1, 0}, {2, 2, 2}));
    auto Mesh = S.Mesh();
    TFreePlaneMeshCutting C(*Mesh, nullptr, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, &GMP(), cExactGrid, true, false, 1000,
                            1000);
    TQGM_PlanarCutting& P = *C.GetPlanarCutting();
    EXPECT_EQ(P.GetCapGraphPointCount(), 4 + 14);
    EXPECT_NEAR(P.GetCapArea(), 4.0 + 4.0 - 2.0 * 1.0, 1e-9);
}

} // namespace
