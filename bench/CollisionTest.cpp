// The collision test of 20 parts of 100,000 faces each (a UV sphere in 20
// rotations, placed so that neighbours overlap), on rasters of 1 mm and
// 2.5 mm cells, beside CGAL's do_intersect on the same pairs whose boxes
// overlap. The raster runs build every raster (each part has its own
// rotation) and collect every shared cell as the module does; CGAL's meshes
// are placed before the timing starts. Counter RasterBytesPerPart: the
// raster memory of the run divided by the parts; LargestRasterBytes: the
// largest single raster.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/intersection.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QGM_STLFacet.h"
#include "modules/default/cutting/Unit_CollisionRaster.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Mesh = CGAL::Surface_mesh<K::Point_3>;

constexpr int cParts = 20;

struct TScene {
    std::vector<TVector3f> Points;
    std::vector<std::array<int32_t, 3>> Triangles;
    std::unique_ptr<TQGM_VirtualMesh> Own;
    std::vector<std::unique_ptr<TMMatrix>> Placements;
    std::vector<TOutbox> Boxes;
    std::vector<Mesh> Placed;
    std::vector<std::pair<int, int>> Pairs; // boxes overlap
};

// A closed UV sphere of 2 x Slices x (Stacks - 1) outward triangles.
void Sphere(TScene& S, int Slices, int Stacks, float Radius)
{
    const double Pi = 3.14159265358979323846;
    S.Points.push_back({0, 0, Radius});
    for (int s = 1; s < Stacks; ++s) {
        const double Theta = Pi * s / Stacks;
        for (int i = 0; i < Slices; ++i) {
            const double Phi = 2.0 * Pi * i / Slices;
            S.Points.push_back({float(Radius * std::sin(Theta) * std::cos(Phi)),
                                float(Radius * std::sin(Theta) * std::sin(Phi)), float(Radius * std::cos(Theta))});
        }
    }
    S.Points.push_back({0, 0, -Radius});
    const int Bottom = static_cast<int>(S.Points.size()) - 1;
    auto Ring = [&](int s, int i) { return 1 + (s - 1) * Slices + (i % Slices); };
    for (int i = 0; i < Slices; ++i)
        S.Triangles.push_back({0, Ring(1, i), Ring(1, i + 1)});
    for (int s = 1; s < Stacks - 1; ++s)
        for (int i = 0; i < Slices; ++i) {
            S.Triangles.push_back({Ring(s, i), Ring(s + 1, i), Ring(s + 1, i + 1)});
            S.Triangles.push_back({Ring(s, i), Ring(s + 1, i + 1), Ring(s, i + 1)});
        }
    for (int i = 0; i < Slices; ++i)
        S.Triangles.push_back({Bottom, Ring(Stacks - 1, i + 1), Ring(Stacks - 1, i)});
}

TScene& Scene()
{
    static TScene S = [] {
        TScene R;
        // 2 * 250 * 200 = 100,000 faces.
        Sphere(R, 250, 201, 20.0f);
        std::vector<TSTLFacetRecord> Facets;
        for (const auto& T : R.Triangles) {
            TSTLFacetRecord F{};
            const TVector3f& A = R.Points[T[0]];
            const TVector3f& B = R.Points[T[1]];
            const TVector3f& C = R.Points[T[2]];
            F.Vertex1 = A;
            F.Vertex2 = B;
            F.Vertex3 = C;
            Facets.push_back(F);
        }
        R.Own = TQGM_BasicMesh::CreateFromSTLFacets(Facets.data(), static_cast<int32_t>(Facets.size()), 1, {});
        std::mt19937 Random(7);
        std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
        for (int P = 0; P < cParts; ++P) {
            const TMVector Axis(Unit(Random) - 0.5f, Unit(Random) - 0.5f, Unit(Random) + 0.1f);
            auto M = TMMatrix::CreateRotation(Axis, Unit(Random) * 6.2831853f);
            // Four rows of five, 36 mm apart: neighbours overlap by 4 mm.
            M->m[0][3] = float(P % 5) * 36.0f;
            M->m[1][3] = float(P / 5) * 36.0f;
            M->m[2][3] = 20.0f;
            TOutbox B;
            R.Own->GetBoundingBox(M.get(), B);
            R.Boxes.push_back(B);
            Mesh Placed;
            std::vector<Mesh::Vertex_index> V;
            for (const TVector3f& Q : R.Points) {
                float X = Q.x, Y = Q.y, Z = Q.z;
                M->TransformXYZ(X, Y, Z);
                V.push_back(Placed.add_vertex(K::Point_3(X, Y, Z)));
            }
            for (const auto& T : R.Triangles)
                Placed.add_face(V[T[0]], V[T[1]], V[T[2]]);
            R.Placed.push_back(std::move(Placed));
            R.Placements.push_back(std::move(M));
        }
        for (int I = 0; I < cParts; ++I)
            for (int J = I + 1; J < cParts; ++J)
                if (OutboxesOverlap(R.Boxes[I], R.Boxes[J]))
                    R.Pairs.emplace_back(I, J);
        return R;
    }();
    return S;
}

void BM_Collision_Rasters(benchmark::State& State)
{
    TScene& S = Scene();
    const float Cell = State.range(0) / 10.0f;
    int64_t Bytes = 0, Largest = 0, Hits = 0;
    for (auto _ : State) {
        TAutoCollisionDetector D(Cell);
        TGLPointVertexBuffer Points(1024);
        Hits = 0;
        // Every pair, with the box test first, as the module runs it.
        for (int I = 0; I < cParts; ++I)
            for (int J = I + 1; J < cParts; ++J) {
                if (!OutboxesOverlap(S.Boxes[I], S.Boxes[J]))
                    continue;
                Hits += D.Execute(1, *S.Own, *S.Placements[I], 1, *S.Own, *S.Placements[J], nullptr, &Points);
            }
        Bytes = D.GetTotalBytes();
        for (int32_t R = 0; R < D.GetRasterCount(); ++R)
            Largest = std::max(Largest, D.GetRasterByIndex(R)->GetByteSize());
        benchmark::DoNotOptimize(Points.PointCount());
    }
    State.counters["Pairs"] = static_cast<double>(S.Pairs.size());
    State.counters["Colliding"] = static_cast<double>(Hits);
    State.counters["RasterBytesPerPart"] = static_cast<double>(Bytes) / cParts;
    State.counters["LargestRasterBytes"] = static_cast<double>(Largest);
}
BENCHMARK(BM_Collision_Rasters)->Arg(10)->Arg(25)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Collision_CGAL_do_intersect(benchmark::State& State)
{
    TScene& S = Scene();
    int64_t Hits = 0;
    for (auto _ : State) {
        Hits = 0;
        for (const auto& [I, J] : S.Pairs)
            Hits += CGAL::Polygon_mesh_processing::do_intersect(S.Placed[I], S.Placed[J]);
    }
    State.counters["Pairs"] = static_cast<double>(S.Pairs.size());
    State.counters["Colliding"] = static_cast<double>(Hits);
}
BENCHMARK(BM_Collision_CGAL_do_intersect)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
