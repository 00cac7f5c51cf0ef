// Classification of a boolean arrangement: 1,000 small closed cubes in a
// block above one UV sphere of 500,000 faces, on the 0.001 grid, so that
// every cube's ray also passes the sphere and nine other cubes. Ours runs
// TQGB_BooleanMesh::Classify (seed search, one exact ray per shell,
// propagation) with the ray index and with the plain loop over all faces;
// CGAL's Side_of_triangle_mesh locates one inside point per shell of the
// same triangles (its AABB tree built once, at the first query), in the same
// run. The counters give rays per second, the share of GMP fallbacks of the
// filtered predicates and the peak resident bytes per face.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Side_of_triangle_mesh.h>
#include <CGAL/Surface_mesh.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/math/Unit_ExactPredicates.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_BooleanMesh.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/boolean/BooleanMeshTestUtil.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;

// 2 * 500 * (501 - 1) = 500,000 faces.
constexpr int Segments = 500;
constexpr int Rings = 501;
constexpr float Radius = 30.0f;
constexpr int CubesPerSide = 10;

void AddSphere(TQGM_BasicMesh& M)
{
    std::vector<TVector3f> p;
    std::vector<meshtest::Tri> t;
    p.push_back({0, 0, Radius});
    for (int r = 1; r < Rings; ++r) {
        const double th = M_PI * r / Rings;
        for (int s = 0; s < Segments; ++s) {
            const double ph = 2 * M_PI * s / Segments;
            p.push_back({static_cast<float>(Radius * std::sin(th) * std::cos(ph)),
                         static_cast<float>(Radius * std::sin(th) * std::sin(ph)),
                         static_cast<float>(Radius * std::cos(th))});
        }
    }
    p.push_back({0, 0, -Radius});
    const int south = static_cast<int>(p.size()) - 1;
    auto at = [](int r, int s) { return 1 + (r - 1) * Segments + (s % Segments); };
    for (int s = 0; s < Segments; ++s)
        t.push_back({0, at(1, s), at(1, s + 1)});
    for (int r = 1; r + 1 < Rings; ++r)
        for (int s = 0; s < Segments; ++s) {
            t.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            t.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    for (int s = 0; s < Segments; ++s)
        t.push_back({south, at(Rings - 1, s + 1), at(Rings - 1, s)});
    meshtest::AddTriangles(M, p, t);
}

// Cube k of the block: 1 mm, 2 mm apart, from (-10, -10, 35).
TVector3f CubeMin(int K)
{
    const int i = K % CubesPerSide, j = (K / CubesPerSide) % CubesPerSide, k = K / (CubesPerSide * CubesPerSide);
    return {-10.0f + 2.0f * i, -10.0f + 2.0f * j, 35.0f + 2.0f * k};
}

struct TArrangement {
    std::unique_ptr<TIntegerMesh> Mesh;
    std::vector<std::array<double, 3>> InsidePoints; // grid units, one per shell
};

TArrangement& Arrangement()
{
    static TArrangement a = [] {
        TArrangement r;
        TQGM_BasicMesh m;
        AddSphere(m);
        r.InsidePoints.push_back({0, 0, 0});
        for (int k = 0; k < CubesPerSide * CubesPerSide * CubesPerSide; ++k) {
            const TVector3f c = CubeMin(k);
            meshtest::AddTriangles(m, meshtest::CubeCorners(c, 1.0f), meshtest::CubeTriangles());
            r.InsidePoints.push_back({(c.x + 0.5) * 1000.0, (c.y + 0.5) * 1000.0, (c.z + 0.5) * 1000.0});
        }
        r.Mesh = std::make_unique<TIntegerMesh>(m, 0.001f, false);
        // As the boolean thread does: the grid turns some pole slivers flat.
        r.Mesh->RemoveDegenerateFaces();
        return r;
    }();
    return a;
}

int64_t LiveFaces(const TIntegerMesh& M)
{
    int64_t n = 0;
    for (int32_t i = 0; i < M.FaceCount(); ++i)
        n += IntegerFaceIsLive(M.GetFace(i)) ? 1 : 0;
    return n;
}

double PeakBytesPerFace()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0 / double(LiveFaces(*Arrangement().Mesh));
}

TGMPLibrary& GMP()
{
    static TGMPLibrary g("libgmp.so.10");
    return g;
}

void BM_Classify(benchmark::State& State, bool Index)
{
    TIntegerMesh& m = *Arrangement().Mesh;
    int64_t rays = 0;
    TExactPredicateCounters k{};
    int64_t wrong = 0;
    for (auto _ : State) {
        State.PauseTiming();
        auto b = std::make_unique<TQGB_BooleanMesh>(&GMP(), &m);
        b->SetUseRayIndex(Index);
        boolmeshtest::AddIntegerFaces(*b, m);
        b->Prepare(nullptr, nullptr);
        ResetExactPredicateCounters();
        State.ResumeTiming();
        b->Classify(nullptr);
        State.PauseTiming();
        k = GetExactPredicateCounters();
        rays += b->RayCount();
        for (int32_t i = 0; i < b->ComponentGraph()->ComponentCount(); ++i) {
            const TQGB_Component* c = b->ComponentGraph()->GetComponent(i);
            wrong += c->Front == 0 && c->Back == 1 ? 0 : 1;
        }
        b.reset();
        State.ResumeTiming();
    }
    State.counters["faces"] = double(LiveFaces(m));
    State.counters["shells"] = double(Arrangement().InsidePoints.size());
    State.counters["rays_per_s"] = benchmark::Counter(double(rays), benchmark::Counter::kIsRate);
    State.counters["misclassified"] = double(wrong);
    State.counters["gmp_fallback_share"] = k.Calls > 0 ? double(k.Fallbacks) / double(k.Calls) : 0.0;
    State.counters["predicate_calls"] = double(k.Calls);
    State.counters["peak_bytes_per_face"] = PeakBytesPerFace();
}

void BM_Classify_Index(benchmark::State& State) { BM_Classify(State, true); }
void BM_Classify_PlainLoop(benchmark::State& State) { BM_Classify(State, false); }

void BM_SideOfTriangleMesh_CGAL(benchmark::State& State)
{
    TIntegerMesh& m = *Arrangement().Mesh;
    CMesh cm;
    std::vector<CMesh::Vertex_index> v;
    for (int32_t i = 0; i < m.NodeCount(); ++i) {
        const TIntegerNode* n = m.GetNode(i);
        v.push_back(cm.add_vertex(K::Point_3(n->X, n->Y, n->Z)));
    }
    for (int32_t i = 0; i < m.FaceCount(); ++i) {
        const TIntegerFace* f = m.GetFace(i);
        if (!IntegerFaceIsLive(f))
            continue;
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(f, a, b, c);
        cm.add_face(v[static_cast<size_t>(a->Index)], v[static_cast<size_t>(b->Index)],
                    v[static_cast<size_t>(c->Index)]);
    }
    int64_t inside = 0;
    int64_t points = 0;
    for (auto _ : State) {
        CGAL::Side_of_triangle_mesh<CMesh, K> side(cm);
        for (const auto& p : Arrangement().InsidePoints) {
            inside += side(K::Point_3(p[0], p[1], p[2])) == CGAL::ON_BOUNDED_SIDE ? 1 : 0;
            ++points;
        }
    }
    State.counters["faces"] = double(cm.number_of_faces());
    State.counters["points_per_s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
    State.counters["inside_share"] = points > 0 ? double(inside) / double(points) : 0.0;
    State.counters["peak_bytes_per_face"] = PeakBytesPerFace();
}

} // namespace

BENCHMARK(BM_Classify_Index)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Classify_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SideOfTriangleMesh_CGAL)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
