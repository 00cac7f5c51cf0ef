// Self-intersection search on one mesh of two overlapping UV spheres of
// about 350,000 faces each (700,000 in all). Ours runs from the float mesh
// through the integer mesh on the 0.001 grid, degenerate-face removal, the
// bucket tree and the exact pair tests, on one thread as the boolean runs it
// and with the helper threads the repair's search takes; CGAL's self_intersections runs from
// a Surface_mesh of the same triangles, in the same run. The counters give
// the pairs tested, the crossings found, the share of GMP fallbacks of the
// filtered predicates and the peak resident bytes per face.
//
// With QV_SELFINTERSECTION_DUMP=FILE set, the first run of ours writes every
// crossing (in order, with its ends, nodes and edges), every touch point and
// the intersected faces to FILE as text, so two builds can be compared byte
// for byte; the run with the repair's helper threads writes FILE.helpers,
// which must be the same.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/math/Unit_ExactPredicates.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;

// 2 * 600 * 291 = 349,200 and 2 * 601 * 290 = 348,580 faces.
constexpr int SegmentsA = 600;
constexpr int RingsA = 292;

struct TSoup {
    std::vector<std::array<float, 3>> P;
    std::vector<std::array<int, 3>> T;
};

void AddSphere(TSoup& S, float CX, float R, double Turn, int Segments, int Rings)
{
    const int base = static_cast<int>(S.P.size());
    S.P.push_back({CX, 0, R});
    for (int r = 1; r < Rings; ++r) {
        const double th = M_PI * r / Rings;
        for (int s = 0; s < Segments; ++s) {
            const double ph = 2 * M_PI * (s + Turn) / Segments;
            S.P.push_back({static_cast<float>(CX + R * std::sin(th) * std::cos(ph)),
                           static_cast<float>(R * std::sin(th) * std::sin(ph)), static_cast<float>(R * std::cos(th))});
        }
    }
    S.P.push_back({CX, 0, -R});
    const int south = static_cast<int>(S.P.size()) - 1;
    auto at = [&](int r, int s) { return base + 1 + (r - 1) * Segments + (s % Segments); };
    for (int s = 0; s < Segments; ++s)
        S.T.push_back({base, at(1, s), at(1, s + 1)});
    for (int r = 1; r + 1 < Rings; ++r)
        for (int s = 0; s < Segments; ++s) {
            S.T.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            S.T.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    for (int s = 0; s < Segments; ++s)
        S.T.push_back({south, at(Rings - 1, s + 1), at(Rings - 1, s)});
}

const TSoup& Soup()
{
    static TSoup s = [] {
        TSoup t;
        AddSphere(t, 0.0f, 30.0f, 0.0, SegmentsA, RingsA);
        // Turned by a fraction of a segment and on other latitudes, so the
        // two are not mirror images and share no ring planes: their
        // crossings do not all lie on edges of both.
        AddSphere(t, 17.0f, 30.0f, 0.37, SegmentsA + 1, RingsA - 1);
        return t;
    }();
    return s;
}

std::unique_ptr<TQGM_BasicMesh> FloatMesh()
{
    const TSoup& s = Soup();
    auto m = std::make_unique<TQGM_BasicMesh>();
    for (const auto& p : s.P)
        m->AddNodeXYZ(p[0], p[1], p[2]);
    std::map<std::pair<int, int>, TMeshEdge*> edges;
    for (const auto& t : s.T) {
        TMeshEdge* e[3];
        for (int j = 0; j < 3; ++j) {
            const auto key = std::minmax(t[j], t[(j + 1) % 3]);
            auto it = edges.find(key);
            if (it == edges.end())
                it = edges.emplace(key, m->AddEdge(m->GetNode(key.first), m->GetNode(key.second))).first;
            e[j] = it->second;
        }
        m->AddFace(e[0], e[1], e[2]);
    }
    return m;
}

double PeakBytesPerFace()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0 / double(Soup().T.size());
}

int32_t IndexOf(const TIntegerNode* N) { return N != nullptr ? N->Index : -1; }
int32_t IndexOf(const TIntegerEdge* E) { return E != nullptr ? E->Index : -1; }

void DumpPoint(FILE* F, const TIntegerEdgePoint& P)
{
    std::fprintf(F, " e%d %lld/%lld n%d n%d", IndexOf(P.Edge), static_cast<long long>(P.Numerator),
                 static_cast<long long>(P.Denominator), IndexOf(P.FromNode), IndexOf(P.ToNode));
}

void Dump(const char* Path, const TQGB_SelfIntersectionContainer& C, int64_t Pairs)
{
    FILE* f = std::fopen(Path, "w");
    if (f == nullptr)
        return;
    std::fprintf(f, "pairs %lld infos %d touch %d\n", static_cast<long long>(Pairs), C.InfoCount(),
                 C.TouchPointCount());
    for (int32_t i = 0; i < C.InfoCount(); ++i) {
        const TQGB_SelfIntersectionInfo* info = C.GetInfo(i);
        std::fprintf(f, "i%d f%d f%d", info->Index, info->FaceA->Index, info->FaceB->Index);
        DumpPoint(f, info->StartPoint);
        DumpPoint(f, info->EndPoint);
        std::fprintf(f, " e%d e%d\n", IndexOf(info->StartEdge2), IndexOf(info->EndEdge2));
    }
    for (int32_t i = 0; i < C.TouchPointCount(); ++i) {
        const TQGB_SelfIntersectionTouchPointInfo* t = C.GetTouchPoint(i);
        std::fprintf(f, "t f%d", t->Face->Index);
        DumpPoint(f, t->Point);
        std::fprintf(f, "\n");
    }
    for (const TIntegerFace* face : C.IntersectedFaces())
        std::fprintf(f, "x f%d\n", face->Index);
    std::fclose(f);
}

void RunOurs(benchmark::State& State, bool OnHelperThreads)
{
    auto mesh = FloatMesh();
    TGMPLibrary gmp("libgmp.so.10");
    int64_t pairs = 0, infos = 0, distinctPairs = 0;
    ResetExactPredicateCounters();
    const char* dumpEnv = std::getenv("QV_SELFINTERSECTION_DUMP");
    const std::string dumpName =
        dumpEnv == nullptr ? std::string() : std::string(dumpEnv) + (OnHelperThreads ? ".helpers" : "");
    const char* dumpPath = dumpEnv == nullptr ? nullptr : dumpName.c_str();
    for (auto _ : State) {
        TIntegerMesh im(*mesh, 0.001f, false);
        im.RemoveDegenerateFaces();
        TIntegerBucketTree tree(&im, OnHelperThreads);
        TQGB_SelfIntersectionContainer c(&im, 0.001f, &gmp);
        tree.FindIntersections(&c, nullptr, nullptr);
        pairs = tree.PairCount();
        infos = c.InfoCount();
        benchmark::DoNotOptimize(infos);
        State.PauseTiming();
        if (dumpPath != nullptr) {
            Dump(dumpPath, c, pairs);
            dumpPath = nullptr;
        }
        std::vector<std::pair<int32_t, int32_t>> distinct;
        for (int32_t i = 0; i < c.InfoCount(); ++i)
            distinct.push_back(std::minmax(c.GetInfo(i)->FaceA->Index, c.GetInfo(i)->FaceB->Index));
        std::sort(distinct.begin(), distinct.end());
        distinctPairs = std::unique(distinct.begin(), distinct.end()) - distinct.begin();
        State.ResumeTiming();
    }
    const TExactPredicateCounters k = GetExactPredicateCounters();
    State.counters["faces"] = double(Soup().T.size());
    State.counters["pairs_tested"] = double(pairs);
    State.counters["crossings"] = double(infos);
    State.counters["pairs_found"] = double(distinctPairs);
    State.counters["gmp_fallback_share"] = k.Calls > 0 ? double(k.Fallbacks) / double(k.Calls) : 0.0;
    State.counters["peak_bytes_per_face"] = PeakBytesPerFace();
}

void BM_SelfIntersection_Ours(benchmark::State& State) { RunOurs(State, false); }

void BM_SelfIntersection_OursOnHelperThreads(benchmark::State& State) { RunOurs(State, true); }

void BM_SelfIntersection_CGAL(benchmark::State& State)
{
    const TSoup& s = Soup();
    CMesh m;
    std::vector<CMesh::Vertex_index> v;
    for (const auto& p : s.P)
        v.push_back(m.add_vertex(K::Point_3(p[0], p[1], p[2])));
    for (const auto& t : s.T)
        m.add_face(v[t[0]], v[t[1]], v[t[2]]);
    size_t found = 0;
    for (auto _ : State) {
        std::vector<std::pair<CMesh::Face_index, CMesh::Face_index>> out;
        CGAL::Polygon_mesh_processing::self_intersections(m, std::back_inserter(out));
        found = out.size();
        benchmark::DoNotOptimize(found);
    }
    State.counters["faces"] = double(s.T.size());
    State.counters["pairs_found"] = double(found);
    State.counters["peak_bytes_per_face"] = PeakBytesPerFace();
}

} // namespace

BENCHMARK(BM_SelfIntersection_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SelfIntersection_OursOnHelperThreads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SelfIntersection_CGAL)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
