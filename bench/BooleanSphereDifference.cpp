// A sphere minus the same sphere moved by half its radius along each axis,
// at 8,192, 131,072 and 524,288 triangles per sphere (subdivided
// octahedra, radius 30 mm). Ours runs the headless boolean runner from the
// float meshes to the result mesh on one worker thread (second argument 0:
// nothing goes to helper threads, the figure set against CGAL's; 1: the
// operation as the module runs it, large passes in shares on threads); CGAL's
// corefine_and_compute_difference (Surface_mesh, Epick) runs from Surface
// meshes of the same floats in the same process. Counters: seconds per
// stage (from the status reports), the share of the filtered predicates
// that fell back to GMP, the result volume and the peak resident bytes per
// operand triangle.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Surface_mesh.h>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/math/Unit_ExactPredicates.h"
#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/boolean/Unit_CalculationThread_Boolean.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "bench/BenchSphereSoup.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;
using benchsphere::Sphere;
using benchsphere::TSoup;

double PeakBytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0;
}

void BM_OursSphereDifference(benchmark::State& State)
{
    const int level = int(State.range(0));
    const TSoup a = Sphere(level, 30, 0), b = Sphere(level, 30, 15);
    const std::vector<std::string> keys = {"BOOLEAN_PREPARING", "BOOLEAN_CALCULATINGINTERSECTIONS",
                                           "BOOLEAN_PERFORMINGRETRIANGULATIONS",
                                           "BOOLEAN_PERFORMINGBOOLEANOPERATIONS"};
    std::map<std::string, int> stageOf;
    for (size_t i = 0; i < keys.size(); ++i)
        stageOf[GetText(keys[i])] = int(i);
    std::array<double, 5> stage{};
    double volume = 0;
    ResetExactPredicateCounters();
    for (auto _ : State) {
        State.PauseTiming();
        auto ma = std::make_unique<TQGM_BasicMesh>(), mb = std::make_unique<TQGM_BasicMesh>();
        meshtest::AddTriangles(*ma, a.P, a.T);
        meshtest::AddTriangles(*mb, b.P, b.T);
        State.ResumeTiming();
        using clock = std::chrono::steady_clock;
        auto last = clock::now();
        int current = 4; // merging and the operands' own checks
        TBooleanRunOptions o;
        o.OneThread = State.range(1) == 0;
        o.OnProgress = [&](TCalculationThread_Boolean&, int32_t, const std::string& Caption) {
            auto it = stageOf.find(Caption);
            if (it == stageOf.end() || it->second == current)
                return;
            const auto now = clock::now();
            stage[size_t(current)] += std::chrono::duration<double>(now - last).count();
            last = now;
            current = it->second;
        };
        TBooleanRunResult r = RunBooleanOperation({{ma.get(), nullptr, 1}, {mb.get(), nullptr, 2}}, 1, o);
        stage[size_t(current)] += std::chrono::duration<double>(clock::now() - last).count();
        if (r.Status != frSuccess || r.Mesh == nullptr) {
            State.SkipWithError(("boolean failed: " + r.Message).c_str());
            return;
        }
        float v = 0, area = 0;
        r.Mesh->GetVolumeAndArea(v, area, nullptr);
        volume = v;
    }
    const double n = double(State.iterations());
    State.counters["s_check_merge"] = stage[4] / n;
    State.counters["s_prepare"] = stage[0] / n;
    State.counters["s_search"] = stage[1] / n;
    State.counters["s_retriangulate"] = stage[2] / n;
    State.counters["s_classify_evaluate"] = stage[3] / n;
    const TExactPredicateCounters c = GetExactPredicateCounters();
    State.counters["gmp_fallback_share"] = c.Calls > 0 ? double(c.Fallbacks) / double(c.Calls) : 0.0;
    State.counters["volume"] = volume;
    State.counters["triangles"] = double(a.T.size());
    State.counters["peak_bytes_per_operand_triangle"] = PeakBytes() / double(a.T.size() + b.T.size());
}

void BM_CgalSphereDifference(benchmark::State& State)
{
    const int level = int(State.range(0));
    const TSoup a = Sphere(level, 30, 0), b = Sphere(level, 30, 15);
    auto toMesh = [](const TSoup& S) {
        CMesh m;
        std::vector<CMesh::Vertex_index> v;
        for (const TVector3f& p : S.P)
            v.push_back(m.add_vertex(K::Point_3(p.x, p.y, p.z)));
        for (const meshtest::Tri& t : S.T)
            m.add_face(v[size_t(t[0])], v[size_t(t[1])], v[size_t(t[2])]);
        return m;
    };
    double volume = 0;
    for (auto _ : State) {
        State.PauseTiming();
        CMesh ma = toMesh(a), mb = toMesh(b), out;
        State.ResumeTiming();
        if (!CGAL::Polygon_mesh_processing::corefine_and_compute_difference(ma, mb, out)) {
            State.SkipWithError("CGAL difference failed");
            return;
        }
        volume = CGAL::to_double(CGAL::Polygon_mesh_processing::volume(out));
    }
    State.counters["volume"] = volume;
    State.counters["triangles"] = double(a.T.size());
}

} // namespace

// 8 * 4^5 = 8,192, 8 * 4^7 = 131,072 and 8 * 4^8 = 524,288 triangles per sphere.
BENCHMARK(BM_OursSphereDifference)->ArgsProduct({{5, 7, 8}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CgalSphereDifference)->Arg(5)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
