// The floating-point plane cutter beside the exact one: a sphere and a torus,
// each cut by 20 random planes with caps; the float pieces on each side
// must have the exact pieces' volumes within 1e-3 of them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_MeshCutting.h"
#include "modules/default/cutting/Unit_QGM_FreePlaneMeshCutting.h"
#include "modules/default/cutting/Unit_QGM_PlanarMeshCutting.h"
#include "tests/modules/default/cutting/CutTestShapes.h"

namespace {

// The library is loaded on the first call and then shared by every exact cut. As a static it
// outlives the cutters, which hold a pointer to it.
TGMPLibrary& GMP()
{
    static TGMPLibrary Lib("libgmp.so.10");
    return Lib;
}

// Sum of (node - O) . N over the mesh's nodes: its side of the plane.
double SideOf(TQGM_VirtualMesh& M, const TVector3f& O, const TVector3f& N)
{
    // Nodes on the cut add almost nothing to the sum, so the nodes away from the plane decide the
    // sign. Callers use just that sign, so the sum is not divided by the node count.
    double S = 0;
    for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
        const TMeshNode* P = M.GetNode(i);
        S += (P->X - O.x) * N.x + (P->Y - O.y) * N.y + (P->Z - O.z) * N.z;
    }
    return S;
}

TEST(MeshCuttingBesideExactCut, CappedPiecesHaveTheExactVolumes)
{
    struct TCase {
        const char* Name;
        cuttest::TShape Shape;
    };
    const TCase Cases[] = {{"sphere", cuttest::Sphere(20, 5)}, {"torus", cuttest::Torus(20, 6, 96, 48)}};
    // The fixed seed repeats the same sequence of planes on each run, so a failing plane number
    // can be reproduced.
    std::mt19937 Random(48);
    std::uniform_real_distribution<double> Unit(0.0, 1.0);
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        std::unique_ptr<TQGM_BasicMesh> Source = Case.Shape.Mesh();
        TOutbox Box;
        Source->GetBoundingBox(nullptr, Box);
        int Compared = 0;
        for (int Plane = 0; Plane < 20; ++Plane) {
            SCOPED_TRACE(Plane);
            TVector3f O;
            // The origin stays within 30 to 70 percent of the box along each axis, which keeps
            // most planes well inside the solid.
            for (int a = 0; a < 3; ++a)
                O[a] = static_cast<float>(Box.Min[a] + (0.3 + 0.4 * Unit(Random)) * (Box.Max[a] - Box.Min[a]));
            // A uniform height Z and a uniform angle Phi give directions spread evenly over the
            // unit sphere. R completes the unit length: Z = 0.6 gives R = 0.8.
            const double Z = 2 * Unit(Random) - 1, Phi = 2 * M_PI * Unit(Random), R = std::sqrt(1 - Z * Z);
            const std::array<double, 3> N{R * std::cos(Phi), R * std::sin(Phi), Z};
            // Either choice is perpendicular to N, since its dot product with N cancels. The first
            // one shrinks to nothing as N nears the x axis, so from 0.9 on the second is used; the
            // length before scaling thus stays above 0.43.
            std::array<double, 3> X = std::fabs(N[0]) < 0.9 ? std::array<double, 3>{0, -N[2], N[1]}
                                                             : std::array<double, 3>{-N[2], 0, N[0]};
            const double XL = std::sqrt(X[0] * X[0] + X[1] * X[1] + X[2] * X[2]);
            for (double& c : X)
                c /= XL;
            // Y is N x X, already of unit length, and makes X x Y equal N. The side that SideOf
            // calls positive therefore matches the plane's own orientation.
            const std::array<double, 3> Y{N[1] * X[2] - N[2] * X[1], N[2] * X[0] - N[0] * X[2],
                                          N[0] * X[1] - N[1] * X[0]};
            const TVector3f AX{float(X[0]), float(X[1]), float(X[2])}, AY{float(Y[0]), float(Y[1]), float(Y[2])};
            const TVector3f NF{float(N[0]), float(N[1]), float(N[2])};

            // The exact cut.
            TFreePlaneMeshCutting Exact(*Source, nullptr, O, AX, AY, &GMP(), 0.0001f, true, false, 1e4f, 1e4f);
            // A plane that misses the solid has no pieces to compare. The random numbers for this
            // plane are already drawn, so skipping does not shift the later ones.
            if (!Exact.GetPlanarCutting()->HasBothSides())
                continue;
            double ExactAbove = 0, ExactBelow = 0;
            // A side may come out as several pieces, so their volumes are added up per side until
            // GetNextMesh returns null.
            while (auto Piece = Exact.GetNextMesh(true, 0.005f))
                (SideOf(*Piece, O, NF) > 0 ? ExactAbove : ExactBelow) += cuttest::VolumeOf(*Piece);

            // The float cut of the same part in a tree.
            TQGM_MeshTree Tree;
            // The manager takes ownership of what it is given, while Source is still needed for
            // the next planes, so the tree gets a clone.
            TQGM_MeshManagerEntry* E = GlobalMeshManager->AddMesh(
                std::unique_ptr<TQGM_VirtualMesh>(TQGM_BasicMesh::Clone(*Source)), nullptr, false);
            Tree.GetRoot()->AddMesh(E, Case.Name, 0x808080, true, nullptr, nullptr);
            TMeshCutting Float(&Tree);
            Float.SetPlane(O, AX, AY, 1e4f, 1e4f);
            Float.Execute(false, false, false, true, false, false);
            ASSERT_EQ(Tree.GetMeshCount(), 2);
            double Above = 0, Below = 0;
            for (int32_t i = 0; i < 2; ++i) {
                TQGM_VirtualMesh& M = *Tree.GetMesh(i)->GetMesh();
                // Counted for the failure message: a live edge that lacks a face on one side is
                // where a piece is open.
                int32_t Open = 0;
                for (int32_t e = 0; e < M.GetEdgeCount(); ++e) {
                    const TMeshEdge* X = M.GetEdge(e);
                    if (IsEdgeLive(X) && (X->Face1 == nullptr || X->Face2 == nullptr))
                        ++Open;
                }
                EXPECT_TRUE(M.IsClosed()) << "piece " << i << ": " << Open << " open edges";
                (SideOf(M, O, NF) > 0 ? Above : Below) += cuttest::VolumeOf(M);
            }
            // The tolerance is relative: a side of volume 2000 may differ by 2.
            EXPECT_NEAR(Above, ExactAbove, 1e-3 * ExactAbove);
            EXPECT_NEAR(Below, ExactBelow, 1e-3 * ExactBelow);
            ++Compared;
        }
        // Without this check, a run in which every plane was skipped would pass without comparing
        // anything.
        EXPECT_GT(Compared, 10);
    }
}

} // namespace
