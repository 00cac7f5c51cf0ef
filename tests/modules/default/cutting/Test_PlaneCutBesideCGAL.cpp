// The exact plane cut beside CGAL's clip: two CAD parts read through the
// program's CAD import library, a sphere and a torus, each cut by 20
// random planes. Both pieces must be closed, their volumes must add up to
// the part's, and the piece below the plane must have the volume of what
// CGAL keeps of the part on the negative side of the same plane.
//
// The cut runs on a grid of 0.0001 mm: on the program's 0.001 mm grid the
// 5 mm link rods already lose 1.8e-4 of their volume to the snap of their
// nodes, before any cut.
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/clip.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Surface_mesh.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_Mesh_OpenCascade.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_QGM_FreePlaneMeshCutting.h"
#include "modules/default/cutting/Unit_QGM_PlanarMeshCutting.h"
#include "tests/modules/default/cutting/CutTestShapes.h"

// OpenCASCADE keeps some of its static data until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libTKernel.so\nleak:libTKXSBase.so\nleak:libTKSTEP.so\nleak:libTKIGES.so\n";
}

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<K::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

constexpr float cGrid = 0.0001f;

TGMPLibrary& GMP()
{
    static TGMPLibrary Lib("libgmp.so.10");
    return Lib;
}

Mesh ToCGAL(TQGM_VirtualMesh& M)
{
    std::vector<K::Point_3> Points;
    std::vector<std::vector<size_t>> Faces;
    for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
        const TMeshNode* N = M.GetNode(i);
        Points.emplace_back(N->X, N->Y, N->Z);
    }
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshFace* F = M.GetFace(i);
        if (!IsFaceLive(F))
            continue;
        TMeshNode *A, *B, *C;
        GetFaceNodes(F, A, B, C);
        Faces.push_back({static_cast<size_t>(A->Tag), static_cast<size_t>(B->Tag), static_cast<size_t>(C->Tag)});
    }
    Mesh R;
    PMP::polygon_soup_to_polygon_mesh(Points, Faces, R);
    return R;
}

struct TPart {
    std::string Name;
    std::unique_ptr<TQGM_BasicMesh> Mesh;
};

std::vector<TPart> Parts()
{
    std::vector<TPart> R;
    R.push_back({"sphere", cuttest::Sphere(20, 5).Mesh()});
    R.push_back({"torus", cuttest::Torus(20, 6, 96, 48).Mesh()});
    for (const char* F : {"linkrods.step", "screw.step"}) {
        const std::string Path = std::string("/usr/share/opencascade/data/step/") + F;
        if (!std::filesystem::exists(Path))
            continue;
        std::unique_ptr<TQGM_BasicMesh> M = TQGM_Mesh_OpenCascadeFile::CreateFromSTEP(Path);
        R.push_back({F, std::move(M)});
    }
    return R;
}

TEST(PlaneCutBesideCGAL, RandomPlanesGiveClosedPiecesOfCGALsVolumes)
{
    std::vector<TPart> All = Parts();
    if (All.size() < 4)
        std::cout << "the OpenCASCADE samples (occt-misc) are missing; only the sphere and the torus run\n";
    std::mt19937 Random(48);
    std::uniform_real_distribution<double> Unit(0.0, 1.0);
    for (TPart& P : All) {
        SCOPED_TRACE(P.Name);
        ASSERT_TRUE(P.Mesh->IsClosed());
        const double Whole = cuttest::VolumeOf(*P.Mesh);
        ASSERT_GT(Whole, 0);
        const Mesh Reference = ToCGAL(*P.Mesh);
        TOutbox Box;
        P.Mesh->GetBoundingBox(nullptr, Box);
        int Cut = 0;
        for (int Plane = 0; Plane < 20; ++Plane) {
            SCOPED_TRACE(Plane);
            // A point in the middle of the box, a direction on the sphere.
            TVector3f O;
            for (int a = 0; a < 3; ++a)
                O[a] = static_cast<float>(Box.Min[a] + (0.3 + 0.4 * Unit(Random)) * (Box.Max[a] - Box.Min[a]));
            const double Z = 2 * Unit(Random) - 1, Phi = 2 * M_PI * Unit(Random), R = std::sqrt(1 - Z * Z);
            const std::array<double, 3> N{R * std::cos(Phi), R * std::sin(Phi), Z};
            // Two axes across N, so that AxisX x AxisY = N.
            std::array<double, 3> X = std::fabs(N[0]) < 0.9 ? std::array<double, 3>{0, -N[2], N[1]}
                                                             : std::array<double, 3>{-N[2], 0, N[0]};
            const double XL = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
            for (double& c : X)
                c /= XL;
            const std::array<double, 3> Y{N[1] * X[2] - N[2] * X[1], N[2] * X[0] - N[0] * X[2],
                                          N[0] * X[1] - N[1] * X[0]};
            const TVector3f AX{float(X[0]), float(X[1]), float(X[2])}, AY{float(Y[0]), float(Y[1]), float(Y[2])};
            TFreePlaneMeshCutting C(*P.Mesh, nullptr, O, AX, AY, &GMP(), cGrid, true, false, 1e4f, 1e4f);
            if (!C.GetPlanarCutting()->HasBothSides())
                continue;
            ++Cut;
            // The plane's own normal, as the cutter's frame has it.
            const TMMatrix& F = C.GetMatrix();
            const double NX = F.GetField(0, 2), NY = F.GetField(1, 2), NZ = F.GetField(2, 2);
            double Above = 0, Below = 0;
            int Pieces = 0;
            while (auto Piece = C.GetNextMesh(true, 0.005f)) {
                ++Pieces;
                EXPECT_TRUE(Piece->IsClosed()) << "piece " << Pieces;
                EXPECT_FALSE(Piece->HasOrientationConflict()) << "piece " << Pieces;
                double Side = 0;
                for (int32_t i = 0; i < Piece->NodeCount(); ++i) {
                    const TMeshNode* Node = Piece->Node(i);
                    Side += (Node->X - O.x) * NX + (Node->Y - O.y) * NY + (Node->Z - O.z) * NZ;
                }
                (Side > 0 ? Above : Below) += cuttest::VolumeOf(*Piece);
            }
            EXPECT_EQ(Pieces, 2);
            EXPECT_NEAR(Above + Below, Whole, 1e-4 * Whole);
            Mesh Clipped = Reference;
            const K::Plane_3 CP(NX, NY, NZ, -(NX * O.x + NY * O.y + NZ * O.z));
            ASSERT_TRUE(PMP::clip(Clipped, CP, CGAL::parameters::clip_volume(true)));
            const double Kept = CGAL::to_double(PMP::volume(Clipped));
            EXPECT_NEAR(Below, Kept, 1e-4 * Whole);
        }
        EXPECT_GT(Cut, 10);
    }
}

} // namespace
