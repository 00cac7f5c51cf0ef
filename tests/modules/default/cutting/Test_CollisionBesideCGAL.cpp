// The collision test beside CGAL on a real scan: a 20 mm cube in random
// placements around the head of the OpenCASCADE sample data. Where CGAL
// finds the two surfaces intersecting, the rasters must report it at both
// tolerances; where the cube keeps clear of the head by more than 6 mm (its
// sampled distance to the head's AABB tree), the 1 mm test must not.
#include <gtest/gtest.h>

#include <CGAL/AABB_face_graph_triangle_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/IO/STL.h>
#include <CGAL/Polygon_mesh_processing/intersection.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_polygon_soup.h>
#include <CGAL/Surface_mesh.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/default/cutting/Unit_CollisionRaster.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = K::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
namespace PMP = CGAL::Polygon_mesh_processing;
using Primitive = CGAL::AABB_face_graph_triangle_primitive<Mesh>;
using Tree = CGAL::AABB_tree<CGAL::AABB_traits<K, Primitive>>;

const char* const cHead = "/usr/share/opencascade/data/stl/head.stl";

// Reads the STL file as loose triangles that refer to Points by index. Returns false if the file
// can't be read or no triangle is left after the repair.
bool ReadSoup(const char* File, std::vector<Point>& Points, std::vector<std::array<size_t, 3>>& Faces)
{
    std::vector<std::vector<size_t>> Polygons;
    if (!CGAL::IO::read_STL(File, Points, Polygons))
        return false;
    // Merges equal points, so that neighbouring triangles share corner indices. MeshOf needs this
    // to connect them.
    PMP::repair_polygon_soup(Points, Polygons);
    for (const auto& P : Polygons)
        if (P.size() == 3)
            Faces.push_back({P[0], P[1], P[2]});
    return !Faces.empty();
}

// Turns loose triangles into a connected CGAL mesh. It works on a copy of the points because
// orienting may duplicate some of them, and the polygons then refer to the extended list.
// Orienting must come before the conversion, which expects neighbouring faces to agree in
// direction.
Mesh MeshOf(const std::vector<Point>& Points, const std::vector<std::array<size_t, 3>>& Faces)
{
    Mesh M;
    std::vector<std::vector<size_t>> Polygons;
    for (const auto& F : Faces)
        Polygons.push_back({F[0], F[1], F[2]});
    std::vector<Point> P = Points;
    PMP::orient_polygon_soup(P, Polygons);
    PMP::polygon_soup_to_polygon_mesh(P, Polygons, M);
    return M;
}

// Builds the project's own mesh from the same triangles as MeshOf, rounded to single precision, so
// that both collision tests judge the same shape.
std::unique_ptr<TQGM_VirtualMesh> OwnMesh(const std::vector<Point>& Points,
                                          const std::vector<std::array<size_t, 3>>& Faces)
{
    std::vector<TSTLFacetRecord> Facets;
    Facets.reserve(Faces.size());
    for (const auto& F : Faces) {
        TVector3f V[3];
        for (int J = 0; J < 3; ++J)
            V[J] = {float(Points[F[J]].x()), float(Points[F[J]].y()), float(Points[F[J]].z())};
        Facets.push_back(meshtest::Facet(V[0], V[1], V[2]));
    }
    return TQGM_BasicMesh::CreateFromSTLFacets(Facets.data(), static_cast<int32_t>(Facets.size()), 1, {});
}

} // namespace

TEST(CollisionBesideCGAL, EveryIntersectionIsFoundAndFarPlacementsAreNotReported)
{
    if (!std::filesystem::exists(cHead))
        GTEST_SKIP() << "the sample data of occt-misc is not installed";
    std::vector<Point> HeadPoints;
    std::vector<std::array<size_t, 3>> HeadFaces;
    ASSERT_TRUE(ReadSoup(cHead, HeadPoints, HeadFaces));
    const Mesh Head = MeshOf(HeadPoints, HeadFaces);
    const std::unique_ptr<TQGM_VirtualMesh> OwnHead = OwnMesh(HeadPoints, HeadFaces);
    // The tree refers to the faces of Head without copying the mesh, so Head must stay alive and
    // unchanged as long as the tree is queried.
    Tree HeadTree(faces(Head).first, faces(Head).second, Head);
    HeadTree.accelerate_distance_queries();
    TOutbox Box;
    OwnHead->GetBoundingBox(nullptr, Box);

    // The cube, centred on its own origin.
    const auto Corners = meshtest::CubeCorners({-10, -10, -10}, 20.0f);
    const auto Tris = meshtest::CubeTriangles();
    std::vector<Point> CubePoints;
    for (const TVector3f& C : Corners)
        CubePoints.emplace_back(C.x, C.y, C.z);
    std::vector<std::array<size_t, 3>> CubeFaces;
    for (const auto& T : Tris)
        CubeFaces.push_back({size_t(T[0]), size_t(T[1]), size_t(T[2])});
    // This mesh stays unplaced, and Execute gets the placement as a matrix. CGAL has no such
    // argument here, so its cube is rebuilt from moved corners in each round.
    const std::unique_ptr<TQGM_VirtualMesh> OwnCube = OwnMesh(CubePoints, CubeFaces);

    // The fixed seed repeats the same placements on each run with the same standard library, so a
    // reported placement number can be looked up again.
    std::mt19937 Random(20240229);
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    // Both detectors live outside the loop so that they can keep the head's raster from one
    // placement to the next.
    TAutoCollisionDetector Fine(1.0f), Coarse(2.5f);
    const TMMatrix Identity;
    int32_t Intersecting = 0, Far = 0;
    for (int32_t Placement = 0; Placement < 200; ++Placement) {
        // The z part lies between 0.1 and 1.1, so the axis can never have zero length.
        const TMVector Axis(Unit(Random) - 0.5f, Unit(Random) - 0.5f, Unit(Random) + 0.1f);
        std::unique_ptr<TMMatrix> M = TMMatrix::CreateRotation(Axis, Unit(Random) * 6.2831853f);
        // Puts the cube's centre anywhere from 15 mm below the head's box to 15 mm above it on
        // each axis: a draw of 0 gives Min - 15, a draw near 1 gives almost Max + 15. The margin
        // is what yields clear misses as well as hits.
        for (int A = 0; A < 3; ++A)
            M->m[A][3] = Box.Min[A] - 15.0f + Unit(Random) * (Box.Max[A] - Box.Min[A] + 30.0f);
        std::vector<Point> Placed;
        for (const TVector3f& C : Corners) {
            float X = C.x, Y = C.y, Z = C.z;
            M->TransformXYZ(X, Y, Z);
            Placed.emplace_back(X, Y, Z);
        }
        const Mesh Cube = MeshOf(Placed, CubeFaces);
        // Compares surfaces only, so a cube lying wholly inside the head without touching its skin
        // is no hit.
        const bool CGALHit = PMP::do_intersect(Head, Cube);
        // The cube's surface sampled every millimetre.
        double Nearest = 1e30;
        for (const auto& T : CubeFaces)
            for (int I = 0; I <= 20; ++I)
                for (int J = 0; I + J <= 20; ++J) {
                    const Point& A = Placed[T[0]];
                    const Point& B = Placed[T[1]];
                    const Point& C = Placed[T[2]];
                    // U and V are steps along AB and AC. I + J <= 20 keeps the point inside the
                    // triangle: (0, 0) is A, (20, 0) is B and (0, 20) is C, 231 points in all.
                    const double U = I / 20.0, V = J / 20.0;
                    const Point P(A.x() + U * (B.x() - A.x()) + V * (C.x() - A.x()),
                                  A.y() + U * (B.y() - A.y()) + V * (C.y() - A.y()),
                                  A.z() + U * (B.z() - A.z()) + V * (C.z() - A.z()));
                    // The smallest sample can only overstate the true distance. With cells of 1 mm
                    // legs, a surface point is at most about 0.71 mm from a sample, so Nearest > 6
                    // still means more than 5.2 mm of real clearance.
                    Nearest = std::min(Nearest, std::sqrt(CGAL::to_double(HeadTree.squared_distance(P))));
                }
        // The keys 1 and 2 stand for the head and the cube and must stay the same through the
        // loop, since rasters are kept by key.
        const bool AtOne = Fine.Execute(1, *OwnHead, Identity, 2, *OwnCube, *M, nullptr, nullptr);
        const bool AtTwoAndHalf = Coarse.Execute(1, *OwnHead, Identity, 2, *OwnCube, *M, nullptr, nullptr);
        // The check runs one way only. A report without a CGAL hit is no failure here, because the
        // rasters work with whole cells and may join surfaces that merely come close.
        if (CGALHit) {
            ++Intersecting;
            EXPECT_TRUE(AtOne) << "placement " << Placement;
            EXPECT_TRUE(AtTwoAndHalf) << "placement " << Placement;
        }
        // Placements with no hit but within 6 mm are left unjudged, and the 2.5 mm result is not
        // checked for false reports at all.
        if (Nearest > 6.0) {
            ++Far;
            EXPECT_FALSE(AtOne) << "placement " << Placement << " is " << Nearest << " mm away";
        }
    }
    // The placements cover both kinds.
    EXPECT_GT(Intersecting, 10);
    // Without these two counts the test could pass with one of the branches above never entered.
    EXPECT_GT(Far, 10);
    // The head's raster was built once per tolerance.
    EXPECT_EQ(Fine.GetRasterByIndex(0)->MeshKey, 1);
}
