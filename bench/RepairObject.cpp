// The repair's long operations beside their peers, one run each:
//  - the self-intersection search thread on one mesh of two overlapping UV
//    spheres of about 350,000 faces each (700,000 in all), from the float
//    mesh (integer conversion in the constructor, degenerate removal, bucket
//    tree, exact pair tests), beside CGAL's self_intersections on a
//    Surface_mesh of the same triangles, sequential and (with TBB) on TBB's
//    threads, since the thread's search runs on helper threads too. The
//    thread's fixed 1 s pause before its report is not counted (work_s);
//  - "Default repair" on a broken UV sphere of 2,000,000 faces (holes of
//    two faces, flipped faces) beside the admesh program with
//    -e -n -u -f -d -v on the same triangles as binary STL (its time
//    includes reading the file);
//  - MeshChanged on 1,000,000 faces with the rebuild of the drawing data
//    that the next draw makes; the whole keeping-index copy of the working
//    mesh, new and into the last copy's memory, and the record snapshot
//    that the commands which may fail keep instead, into the last one's
//    arrays.
// The repair's time includes building the repair object and, after the
// script, the drawing data of the result, as the repair view shows it.
#include <benchmark/benchmark.h>

#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#ifdef QV_BENCH_CGAL_TBB
#include <tbb/global_control.h>
#endif

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/repair/module/Unit_CalculationThread_MeshSelfIntersection.h"
#include "mesh/repair/module/Unit_RepairAction.h"
#include "mesh/repair/module/Unit_RepairActionList.h"

extern char** environ;

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;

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

std::unique_ptr<TQGM_BasicMesh> MeshOf(const TSoup& S)
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    for (const auto& p : S.P)
        m->AddNodeXYZ(p[0], p[1], p[2]);
    std::map<std::pair<int, int>, TMeshEdge*> edges;
    for (const auto& t : S.T) {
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

const TSoup& TwoSpheres()
{
    static TSoup s = [] {
        TSoup t;
        AddSphere(t, 0.0f, 30.0f, 0.0, 600, 292);
        AddSphere(t, 17.0f, 30.0f, 0.37, 601, 291);
        return t;
    }();
    return s;
}

// 2 * 1000 * 999 = 1,998,000 faces; every 997th pair of faces is left out
// (a hole of two faces) and every 101st face is turned over.
const TSoup& BrokenSphere()
{
    static TSoup s = [] {
        TSoup t;
        AddSphere(t, 0.0f, 50.0f, 0.0, 1000, 1000);
        TSoup broken;
        broken.P = t.P;
        for (size_t i = 0; i < t.T.size(); ++i) {
            if ((i / 2) % 997 == 500)
                continue;
            std::array<int, 3> f = t.T[i];
            if (i % 101 == 7)
                std::swap(f[1], f[2]);
            broken.T.push_back(f);
        }
        return broken;
    }();
    return s;
}

double PeakBytesPerFace(size_t Faces)
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) * 1024.0 / double(Faces);
}

TModuleOptionMeshContainer& ContainerOf(const TSoup& S)
{
    static std::map<const TSoup*, std::unique_ptr<TModuleOptionMeshContainer>> made;
    auto& c = made[&S];
    if (!c) {
        c = std::make_unique<TModuleOptionMeshContainer>();
        std::unique_ptr<TQGM_VirtualMesh> m = MeshOf(S);
        TQGM_MeshManagerEntry* e = GlobalMeshManager->AddMesh(std::move(m), nullptr, false);
        std::unique_ptr<TMMatrix> identity = TMMatrix::Create();
        c->AddEntry(TUUID::CreateNew(), e, *identity);
    }
    return *c;
}

void BM_SelfIntersectionThread_Ours(benchmark::State& State)
{
    auto mesh = MeshOf(TwoSpheres());
    int64_t infos = 0;
    double work = 0.0;
    for (auto _ : State) {
        THeadlessMainThreadDispatcher dispatcher;
        const auto start = std::chrono::steady_clock::now();
        TCalculationThread_MeshSelfIntersection thread(*mesh, GMPLibraryFileName, &dispatcher);
        TCalculationThread_MeshSelfIntersection* t = &thread;
        thread.Run({}, [&](TCalculationThreadFinishResult) {
            if (t->ResultContainer != nullptr)
                infos = t->ResultContainer->InfoCount();
        });
        while (!thread.Finished())
            dispatcher.WaitAndProcess(std::chrono::milliseconds(5));
        thread.WaitFor();
        work = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
               TCalculationThread_MeshSelfIntersection::FinishPauseMilliseconds / 1000.0;
    }
    State.counters["faces"] = double(TwoSpheres().T.size());
    State.counters["crossings"] = double(infos);
    State.counters["work_s"] = work;
    State.counters["peak_bytes_per_face"] = PeakBytesPerFace(TwoSpheres().T.size());
}

template <typename TConcurrency>
void SelfIntersectionCGAL(benchmark::State& State)
{
    const TSoup& s = TwoSpheres();
    CMesh m;
    std::vector<CMesh::Vertex_index> v;
    for (const auto& p : s.P)
        v.push_back(m.add_vertex(K::Point_3(p[0], p[1], p[2])));
    for (const auto& t : s.T)
        m.add_face(v[t[0]], v[t[1]], v[t[2]]);
    size_t found = 0;
    for (auto _ : State) {
        std::vector<std::pair<CMesh::Face_index, CMesh::Face_index>> out;
        CGAL::Polygon_mesh_processing::self_intersections<TConcurrency>(m, std::back_inserter(out));
        found = out.size();
        benchmark::DoNotOptimize(found);
    }
    State.counters["faces"] = double(s.T.size());
    State.counters["pairs_found"] = double(found);
    State.counters["peak_bytes_per_face"] = PeakBytesPerFace(s.T.size());
}

void BM_SelfIntersection_CGAL(benchmark::State& State) { SelfIntersectionCGAL<CGAL::Sequential_tag>(State); }

#ifdef QV_BENCH_CGAL_TBB
// On as many threads as TBB likes, and on four: the calling thread and the
// three helpers that ours takes.
void BM_SelfIntersection_CGAL_TBB(benchmark::State& State)
{
    std::optional<tbb::global_control> limit;
    if (State.range(0) > 0)
        limit.emplace(tbb::global_control::max_allowed_parallelism, size_t(State.range(0)));
    SelfIntersectionCGAL<CGAL::Parallel_tag>(State);
    State.counters["threads"] = double(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
}
#endif

void BM_DefaultRepair_Ours(benchmark::State& State)
{
    RegisterRepairActionClasses();
    TModuleOptionMeshContainer& c = ContainerOf(BrokenSphere());
    TRepairActionHandler scripts;
    scripts.CreateDefaultScripts();
    int32_t holes = 0, flipped = 0, faces = 0;
    const bool steps = std::getenv("QV_BENCH_STEPS") != nullptr;
    for (auto _ : State) {
        const auto built0 = std::chrono::steady_clock::now();
        TQGM_MeshRepairObject object(c);
        if (steps)
            std::fprintf(stderr, "object built: %.3f s\n",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - built0).count());
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleObjectEvent>(EventGetCurrentMeshRepairObject,
                                                 [&object] { return static_cast<TObject*>(&object); }),
            "meshrepair");
        if (steps) {
            // Each step's time, for finding where a run goes.
            for (int32_t i = 0; i < scripts.GetList(0)->Count(); ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                scripts.GetList(0)->GetAction(i)->Execute(nullptr);
                std::fprintf(stderr, "step %d (action %d): %.3f s\n", i, scripts.GetList(0)->GetAction(i)->GetActionID(),
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            const auto t0 = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(object.GetSurface());
            benchmark::DoNotOptimize(object.GetBadEdgeCount());
            std::fprintf(stderr, "drawing data: %.3f s\n",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        } else {
            scripts.GetList(0)->Execute(nullptr);
            benchmark::DoNotOptimize(object.GetSurface());
            benchmark::DoNotOptimize(object.GetBadEdgeCount());
        }
        State.PauseTiming();
        holes = object.GetHoleCount();
        flipped = object.GetFlippedFaceCount();
        faces = object.GetFaceCount();
        GlobalModuleEventHandler()->RegisterEvent(
            std::make_unique<TModuleObjectEvent>(EventGetCurrentMeshRepairObject, TModuleObjectEvent::TMethod()),
            "meshrepair");
        State.ResumeTiming();
    }
    State.counters["faces_in"] = double(BrokenSphere().T.size());
    State.counters["faces_out"] = faces;
    State.counters["holes_left"] = holes;
    State.counters["flipped_left"] = flipped;
    State.counters["peak_bytes_per_face"] = PeakBytesPerFace(BrokenSphere().T.size());
}

void BM_DefaultRepair_Admesh(benchmark::State& State)
{
    const TSoup& s = BrokenSphere();
    char name[] = "/tmp/qv_bench_repair_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
        State.SkipWithError("no temporary file");
        return;
    }
    {
        std::string out(80, '\0');
        const uint32_t n = static_cast<uint32_t>(s.T.size());
        out.append(reinterpret_cast<const char*>(&n), 4);
        for (const auto& t : s.T) {
            float v[12] = {0, 0, 0};
            for (int k = 0; k < 3; ++k)
                std::memcpy(v + 3 + 3 * k, s.P[static_cast<size_t>(t[k])].data(), 12);
            out.append(reinterpret_cast<const char*>(v), 48);
            out.append(2, '\0');
        }
        if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
            State.SkipWithError("write failed");
        ::close(fd);
    }
    for (auto _ : State) {
        std::vector<std::string> args = {"admesh", "-e", "-n", "-u", "-f", "-d", "-v", name};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "admesh", &fa, nullptr, argv.data(), environ) != 0) {
            posix_spawn_file_actions_destroy(&fa);
            State.SkipWithError("admesh not found");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&fa);
    }
    ::unlink(name);
    State.counters["faces_in"] = double(s.T.size());
}

const TSoup& Sphere1M()
{
    static TSoup s = [] {
        TSoup t;
        AddSphere(t, 0.0f, 50.0f, 0.0, 1000, 501);
        return t;
    }();
    return s;
}

void BM_MeshChanged_1M(benchmark::State& State)
{
    TQGM_MeshRepairObject object(ContainerOf(Sphere1M()));
    // Each rebuild recycles the storage of the one before, as in the view.
    benchmark::DoNotOptimize(object.GetSurface());
    for (auto _ : State) {
        object.MeshChanged();
        benchmark::DoNotOptimize(object.GetSurface());
    }
    State.counters["faces"] = object.GetFaceCount();
}

void BM_RepairCopy_1M(benchmark::State& State)
{
    TQGM_MeshRepairObject object(ContainerOf(Sphere1M()));
    for (auto _ : State) {
        std::unique_ptr<TQGM_BasicMesh> copy = TQGM_BasicMesh::CloneKeepingIndices(*object.GetMesh());
        benchmark::DoNotOptimize(copy.get());
    }
    State.counters["faces"] = object.GetFaceCount();
}

// The same copy into the memory of the one before, as the steps of a
// script take it.
void BM_RepairCopyReused_1M(benchmark::State& State)
{
    TQGM_MeshRepairObject object(ContainerOf(Sphere1M()));
    std::unique_ptr<TQGM_BasicMesh> copy = TQGM_BasicMesh::CloneKeepingIndices(*object.GetMesh());
    for (auto _ : State) {
        TQGM_BasicMesh::CopyKeepingIndices(*object.GetMesh(), *copy);
        benchmark::DoNotOptimize(copy.get());
    }
    State.counters["faces"] = object.GetFaceCount();
}

// The snapshot a stitch or hole filling takes before it runs, into the
// arrays of the one before, as the steps of a script take it.
void BM_RepairSnapshotReused_1M(benchmark::State& State)
{
    TQGM_MeshRepairObject object(ContainerOf(Sphere1M()));
    TMeshRecordSnapshot snapshot;
    TQGM_BasicMesh::TakeSnapshot(*object.GetMesh(), snapshot);
    for (auto _ : State) {
        TQGM_BasicMesh::TakeSnapshot(*object.GetMesh(), snapshot);
        benchmark::DoNotOptimize(&snapshot);
    }
    State.counters["faces"] = object.GetFaceCount();
}

} // namespace

BENCHMARK(BM_SelfIntersectionThread_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SelfIntersection_CGAL)->Unit(benchmark::kMillisecond)->Iterations(1);
#ifdef QV_BENCH_CGAL_TBB
BENCHMARK(BM_SelfIntersection_CGAL_TBB)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif
BENCHMARK(BM_DefaultRepair_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DefaultRepair_Admesh)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MeshChanged_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepairCopy_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepairCopyReused_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepairSnapshotReused_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
