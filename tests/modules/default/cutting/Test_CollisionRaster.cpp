// The voxel rasters of the collision test and the detector that keeps them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_CollisionRaster.h"
#include "tests/foundation/containers/ExceptionTestUtil.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

std::unique_ptr<TQGM_VirtualMesh> Cube(TVector3f Min, float Size)
{
    const auto F = meshtest::FacetsOf(meshtest::CubeCorners(Min, Size), meshtest::CubeTriangles());
    return TQGM_BasicMesh::CreateFromSTLFacets(F.data(), static_cast<int32_t>(F.size()), 1, {});
}

int64_t SetCells(const TCollisionRaster& R)
{
    int64_t N = 0;
    for (uint8_t B : R.Bits)
        for (int K = 0; K < 8; ++K)
            N += (B >> K) & 1;
    return N;
}

std::unique_ptr<TMMatrix> TurnAboutZ(float Degrees, float TX = 0.0f)
{
    auto M = TMMatrix::CreateRotation(TMVector(0, 0, 1), Degrees * 3.14159265f / 180.0f);
    M->m[0][3] = TX;
    return M;
}

} // namespace

TEST(CollisionRaster, SizesArePaddedToBytesAndCellsOutsideReadFalse)
{
    TCollisionRaster R(3, 2, 2, 0, 0, 0, 1);
    EXPECT_EQ(R.SizeX, 8);
    EXPECT_EQ(R.GetByteSize(), 4);
    R.SetCell(7, 1, 1);
    R.SetCell(-1, 0, 0);
    R.SetCell(8, 0, 0);
    EXPECT_TRUE(R.GetCell(7, 1, 1));
    EXPECT_FALSE(R.GetCell(-1, 0, 0));
    EXPECT_FALSE(R.GetCell(8, 0, 0));
    EXPECT_EQ(SetCells(R), 1);
    EXPECT_EQ(R.Bits[3], 0x80);
}

TEST(CollisionRaster, ASmallTriangleMarksFromFloorOfMinToFloorOfMaxPlusOne)
{
    struct TCase {
        float A[3], B[3], C[3];
        int64_t Lo[3], Hi[3];
    } Cases[] = {
        // Within one cell: that cell and its high neighbours.
        {{1.2f, 1.3f, 1.1f}, {1.5f, 1.4f, 1.2f}, {1.3f, 1.8f, 1.6f}, {1, 1, 1}, {2, 2, 2}},
        // Across a cell border: three cells on that axis.
        {{0.9f, 1.1f, 2.5f}, {1.5f, 1.2f, 2.5f}, {1.0f, 1.6f, 2.5f}, {0, 1, 2}, {2, 2, 3}},
        // Degenerate: all corners in one point.
        {{4.5f, 4.5f, 4.5f}, {4.5f, 4.5f, 4.5f}, {4.5f, 4.5f, 4.5f}, {4, 4, 4}, {5, 5, 5}},
    };
    for (const TCase& C : Cases) {
        TCollisionRaster R(8, 8, 8, 0, 0, 0, 1);
        R.RasterizeTriangle(C.A, C.B, C.C);
        int64_t Expected = 1;
        for (int K = 0; K < 3; ++K)
            Expected *= C.Hi[K] - C.Lo[K] + 1;
        EXPECT_EQ(SetCells(R), Expected);
        for (int64_t Z = 0; Z < 8; ++Z)
            for (int64_t Y = 0; Y < 8; ++Y)
                for (int64_t X = 0; X < 8; ++X) {
                    const bool In = X >= C.Lo[0] && X <= C.Hi[0] && Y >= C.Lo[1] && Y <= C.Hi[1] &&
                                    Z >= C.Lo[2] && Z <= C.Hi[2];
                    ASSERT_EQ(R.GetCell(X, Y, Z), In) << X << " " << Y << " " << Z;
                }
    }
}

TEST(CollisionRaster, ALargeTriangleIsCutUntilItsPiecesFitACell)
{
    // A right triangle of 20 cells a side in the plane z = 3.2: every cell
    // it passes holds a mark, no cell beyond one past its box does.
    TCollisionRaster R(32, 32, 8, 0, 0, 0, 1);
    const float A[3] = {2.0f, 2.0f, 3.2f}, B[3] = {22.0f, 2.0f, 3.2f}, C[3] = {2.0f, 22.0f, 3.2f};
    R.RasterizeTriangle(A, B, C);
    for (int64_t Y = 2; Y < 22; ++Y)
        for (int64_t X = 2; X + Y < 24; ++X)
            ASSERT_TRUE(R.GetCell(X, Y, 3)) << X << " " << Y;
    EXPECT_FALSE(R.GetCell(20, 20, 3));
    EXPECT_FALSE(R.GetCell(5, 5, 2));
    EXPECT_FALSE(R.GetCell(5, 5, 5));
    EXPECT_FALSE(R.GetCell(0, 5, 3));
}

TEST(CollisionRaster, ARasterOfAMeshKeepsTheExtraCellAboveTheTopOfItsBox)
{
    auto A = Cube({0, 0, 0}, 10.0f);
    const auto R = TCollisionRaster::CreateFromMesh(*A, nullptr, 5, 1.0f, nullptr);
    EXPECT_EQ(R->MeshKey, 5);
    EXPECT_EQ(R->SizeY, 12);
    EXPECT_EQ(R->SizeZ, 12);
    EXPECT_EQ(R->SizeX, 16);
    // The top face at z = 10 marks the cells 10 and 11 above it.
    EXPECT_TRUE(R->GetCell(5, 5, 10));
    EXPECT_TRUE(R->GetCell(5, 5, 11));
    EXPECT_FALSE(R->GetCell(5, 5, 5)) << "the inside stays empty";
    // Two triangles that meet in a point at the top corner of the first's
    // box, with grids whose cell borders do not line up: only the extra
    // cell above that box finds it.
    const auto OneFacet = [](TVector3f P, TVector3f Q, TVector3f R) {
        const TSTLFacetRecord F = meshtest::Facet(P, Q, R);
        return TQGM_BasicMesh::CreateFromSTLFacets(&F, 1, 1, {});
    };
    auto Low = OneFacet({0, 0, 0}, {0.9f, 0.9f, 0.9f}, {0.9f, 0.9f, 0});
    auto High = OneFacet({0.9f, 0.9f, 0.9f}, {1.8f, 1.8f, 1.8f}, {1.8f, 1.8f, 0.9f});
    TMMatrix I;
    TAutoCollisionDetector D(1.0f);
    EXPECT_TRUE(D.Execute(1, *Low, I, 2, *High, I, nullptr, nullptr));
}

TEST(CollisionRaster, TooManyCellsRaiseBeforeAnythingIsAllocated)
{
    EXPECT_EQ(exceptiontest::MessageOf([] { TCollisionRaster R(1 << 20, 1 << 20, 1 << 20, 0, 0, 0, 1); }), "collision raster too large");
    EXPECT_EQ(exceptiontest::MessageOf([] { TCollisionRaster R(1290, 1290, 1291, 0, 0, 0, 1); }), "collision raster too large");
    // A 100 m part at 1 mm, and a 100 mm part read as micrometres.
    auto Big = Cube({0, 0, 0}, 100000.0f);
    EXPECT_EQ(exceptiontest::MessageOf([&] { TCollisionRaster::CreateFromMesh(*Big, nullptr, 1, 1.0f, nullptr); }), "collision raster too large");
    auto Micro = Cube({0, 0, 0}, 100.0f);
    EXPECT_EQ(exceptiontest::MessageOf([&] { TCollisionRaster::CreateFromMesh(*Micro, nullptr, 1, 0.001f, nullptr); }), "collision raster too large");
    EXPECT_EQ(exceptiontest::MessageOf([&] { TCollisionRaster::CreateFromMesh(*Micro, nullptr, 1, 0.0f, nullptr); }), "collision raster too large");
    // Just below the limit works.
    TCollisionRaster Edge(1024, 1024, 2048, 0, 0, 0, 1);
    EXPECT_EQ(Edge.GetByteSize(), int64_t(1) << 28);
}

TEST(CollisionDetector, OverlappingCubesShareCellsAndFarOnesDoNot)
{
    auto A = Cube({0, 0, 0}, 10.0f);
    auto B = Cube({8, 0, 0}, 10.0f);
    const TMMatrix I;
    TAutoCollisionDetector D(1.0f);
    TGLPointVertexBuffer Points(16);
    EXPECT_TRUE(D.Execute(1, *A, I, 2, *B, I, nullptr, &Points));
    ASSERT_GT(Points.PointCount(), 0);
    for (int32_t i = 0; i < Points.PointCount(); ++i) {
        TVector3f P;
        Points.GetPoint(i, P);
        EXPECT_GE(P.x, 7.0f);
        EXPECT_LE(P.x, 11.0f);
        EXPECT_FLOAT_EQ(P.x, std::floor(P.x));
    }
    EXPECT_TRUE(D.Execute(1, *A, I, 2, *B, I, nullptr, nullptr));
    // Moved far apart: the shifted windows do not meet.
    TMMatrix Far;
    Far.m[0][3] = 100.0f;
    EXPECT_FALSE(D.Execute(1, *A, I, 2, *B, Far, nullptr, nullptr));
    EXPECT_EQ(D.GetRasterCount(), 2) << "a translation reuses the raster";
    EXPECT_GT(D.GetTotalBytes(), 0);
}

TEST(CollisionDetector, CopiesWithOneRotationShareARaster)
{
    auto A = Cube({0, 0, 0}, 10.0f);
    TAutoCollisionDetector D(1.0f);
    auto M1 = TurnAboutZ(30.0f), M2 = TurnAboutZ(30.0f, 5.0f);
    EXPECT_TRUE(D.Execute(7, *A, *M1, 7, *A, *M2, nullptr, nullptr));
    EXPECT_EQ(D.GetRasterCount(), 1);
    auto Apart = TurnAboutZ(30.0f, 50.0f);
    EXPECT_FALSE(D.Execute(7, *A, *M1, 7, *A, *Apart, nullptr, nullptr));
    EXPECT_EQ(D.GetRasterCount(), 1);
}

TEST(CollisionDetector, ASmallTurnReusesARasterOnlyWhereItMovesLessThanHalfACell)
{
    struct TCase {
        float Size;
        float Degrees;
        int32_t Rasters;
    } Cases[] = {
        {300.0f, 0.5f, 2}, // the far corner moves about 4.5 mm
        {10.0f, 0.5f, 1},  // about 0.15 mm
        {10.0f, 1.0f, 2},  // elements differ by 0.017: never the same rotation
    };
    for (const TCase& C : Cases) {
        auto A = Cube({0, 0, 0}, C.Size);
        auto B = Cube({C.Size * 3, 0, 0}, 1.0f);
        TAutoCollisionDetector D(1.0f);
        const TMMatrix I;
        auto Turned = TurnAboutZ(C.Degrees);
        D.Execute(1, *A, I, 2, *B, I, nullptr, nullptr);
        D.Execute(1, *A, *Turned, 2, *B, I, nullptr, nullptr);
        EXPECT_EQ(D.GetRasterCount(), C.Rasters + 1) << C.Size << " mm, " << C.Degrees << " degrees";
    }
}

TEST(CollisionDetector, PurgeDropsTheRastersNotUsedSinceTheMark)
{
    auto A = Cube({0, 0, 0}, 10.0f);
    auto B = Cube({8, 0, 0}, 10.0f);
    auto C = Cube({30, 0, 0}, 10.0f);
    const TMMatrix I;
    TAutoCollisionDetector D(1.0f);
    D.Execute(1, *A, I, 2, *B, I, nullptr, nullptr);
    const int64_t Bytes = D.GetTotalBytes();
    D.MarkAll();
    D.Execute(1, *A, I, 3, *C, I, nullptr, nullptr);
    D.PurgeMarked();
    ASSERT_EQ(D.GetRasterCount(), 2);
    EXPECT_EQ(D.GetRasterByIndex(0)->MeshKey, 1);
    EXPECT_EQ(D.GetRasterByIndex(1)->MeshKey, 3);
    EXPECT_EQ(D.GetTotalBytes(), Bytes);
    // The rebuilt map still finds the kept rasters.
    D.Execute(1, *A, I, 3, *C, I, nullptr, nullptr);
    EXPECT_EQ(D.GetRasterCount(), 2);
    EXPECT_THROW(D.GetRasterByIndex(2), EListError);
}
