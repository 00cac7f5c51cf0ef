// Dropping a binary STL of 2,000,000 facets (a closed wavy torus, every
// vertex shared by six facets, so merging has real work) on the default
// module: its LoadFile reads the file, merges the vertices, hands the mesh to
// the mesh manager and the engine's part import, and the part's display
// surface is built as the first frame would. Beside it "assimp info" loads
// the same file with its full post-processing. The peer is a program, so
// both sides are whole processes, timed from the spawn to the exit: ours is
// this executable run with "--load <file>" (offscreen widget application,
// module handler, stand-in project module, the default module from its
// factory). At the end a table of the median wall times, the peak resident
// sizes (wait4's ru_maxrss of each child), the ratio and our peak bytes per
// triangle.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchDefaultModule.h"
#include "bench/BenchTorusSTL.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_FileImportList.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"

extern char** environ;

namespace {

using benchtorus::FilePath;
using benchtorus::kFacets;
using benchtorus::kNodes;
using benchtorus::PeakResidentKiB;
// Whole-process runs of each side; the table shows their median.
constexpr int kRuns = 5;
// How much the tube radius of the torus waves (mm).
constexpr double kWave = 1.5;

double SecondsSince(std::chrono::steady_clock::time_point T0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

// ---- the child: one import through the default module ----

int LoadInThisProcess(const char* Path)
{
    const auto t0 = std::chrono::steady_clock::now();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_LoadFileSTL";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    double setup = 0, load = 0, surface = 0, teardown = 0;
    int32_t parts = -1, faces = -1, nodes = -1, surfaceFaces = -1, messages = 0;
    int surfaceByImport = 0;
    long hwmLoaded = 0;
    long long meshBytes = 0, surfaceBytes = 0;
    std::string error;
    std::chrono::steady_clock::time_point tearDownStart;
    {
        benchmodule::TDefaultModuleSetup s;
        setup = SecondsSince(t0);
        auto t = std::chrono::steady_clock::now();
        try {
            TFileImportList list;
            list.AddFile(Path);
            s.Module->LoadFile(&list, true);
        } catch (const std::exception& e) {
            error = e.what();
        }
        load = SecondsSince(t);
        hwmLoaded = PeakResidentKiB();
        TQGM_MeshTree* scene = s.Scene();
        parts = scene != nullptr ? scene->GetMeshCount() : -1;
        if (parts == 1) {
            TQGM_MeshTreeMesh* part = scene->GetMesh(0);
            faces = part->GetMesh()->GetFaceCount();
            nodes = part->GetMesh()->GetNodeCount();
            // What the first frame would build, unless the import did.
            const int64_t before = part->GetEntry()->GetMemoryUsage();
            t = std::chrono::steady_clock::now();
            TGLColorSurface* display = part->GetEntry()->GetDisplaySurface();
            surface = SecondsSince(t);
            const int64_t after = part->GetEntry()->GetMemoryUsage();
            surfaceByImport = after == before ? 1 : 0;
            meshBytes = display != nullptr ? after - display->GetMemoryUsage() : before;
            surfaceBytes = display != nullptr ? display->GetMemoryUsage() : 0;
            surfaceFaces = display != nullptr ? display->GetFaceCount() : -1;
        }
        messages = static_cast<int32_t>(s.Messages.size());
        // The scope's end frees the modules, the scene and the meshes, as
        // closing the program does.
        tearDownStart = std::chrono::steady_clock::now();
    }
    teardown = SecondsSince(tearDownStart);
    const bool ok = error.empty() && parts == 1 && faces == kFacets && surfaceFaces == kFacets && messages == 0;
    std::printf("%d %d %d %d %d %d %.6f %.6f %.6f %.6f %ld %lld %lld\n", ok ? 1 : 0, parts, faces, nodes,
                surfaceFaces, surfaceByImport, setup, load, surface, teardown, hwmLoaded, meshBytes, surfaceBytes);
    if (!error.empty())
        std::fprintf(stderr, "LoadFile raised: %s\n", error.c_str());
    return ok ? 0 : 1;
}

// ---- the driver ----

struct TRun {
    double Seconds = 0;
    long PeakKiB = 0; // ru_maxrss of the child
    bool Ok = false;
    std::string Output;
};

// Spawns Args (no shell) with stdout into a pipe (Capture; read until the
// child closes it) or /dev/null and stderr to /dev/null, and waits for its
// exit.
TRun Spawn(std::vector<std::string> Args, bool Capture)
{
    TRun r;
    int fds[2] = {-1, -1};
    if (Capture && ::pipe(fds) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (Capture) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (Capture)
        ::close(fds[1]);
    if (rc != 0) {
        if (Capture)
            ::close(fds[0]);
        return r;
    }
    if (Capture) {
        char buf[256];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            r.Output.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    r.Seconds = SecondsSince(t0);
    r.PeakKiB = usage.ru_maxrss;
    r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::string& SelfPath()
{
    static std::string path;
    return path;
}

// What our child reported about its run.
struct TChildReport {
    int Ok = 0, Parts = 0, Faces = 0, Nodes = 0, SurfaceFaces = 0, SurfaceByImport = 0;
    double Setup = 0, Load = 0, Surface = 0, TearDown = 0;
    long HwmLoaded = 0;
    long long MeshBytes = 0, SurfaceBytes = 0;
    bool Parse(const std::string& Text)
    {
        return std::sscanf(Text.c_str(), "%d %d %d %d %d %d %lf %lf %lf %lf %ld %lld %lld", &Ok, &Parts, &Faces,
                           &Nodes, &SurfaceFaces, &SurfaceByImport, &Setup, &Load, &Surface, &TearDown, &HwmLoaded,
                           &MeshBytes, &SurfaceBytes) == 13;
    }
};

// The statistics of "assimp info" hold a line "Faces: <n>".
bool AssimpReadAllFacets(const std::string& Output)
{
    const size_t at = Output.find("\nFaces:");
    long faces = 0;
    return at != std::string::npos && std::sscanf(Output.c_str() + at + 7, "%ld", &faces) == 1 && faces == kFacets;
}

std::vector<TRun> gOurs, gAssimp;
std::vector<TChildReport> gReports;

void BM_DefaultModuleLoadFileProcess(benchmark::State& State)
{
    for (auto _ : State) {
        TRun r = Spawn({SelfPath(), "--load", FilePath()}, true);
        TChildReport c;
        if (!r.Ok || !c.Parse(r.Output) || c.Ok != 1) {
            State.SkipWithError("the import did not give one part of 2,000,000 faces");
            break;
        }
        State.SetIterationTime(r.Seconds);
        gOurs.push_back(r);
        gReports.push_back(c);
    }
    if (!gOurs.empty())
        State.counters["peak_MB"] = static_cast<double>(gOurs.back().PeakKiB) * 1024.0 / 1e6;
    State.counters["facets/s"] =
        benchmark::Counter(static_cast<double>(kFacets), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AssimpInfoProcess(benchmark::State& State)
{
    for (auto _ : State) {
        TRun r = Spawn({"assimp", "info", FilePath()}, true);
        if (!r.Ok) {
            State.SkipWithError("assimp info could not be run (package assimp-utils)");
            break;
        }
        if (!AssimpReadAllFacets(r.Output)) {
            State.SkipWithError("assimp info did not report the 2,000,000 faces");
            break;
        }
        State.SetIterationTime(r.Seconds);
        gAssimp.push_back(r);
    }
    if (!gAssimp.empty())
        State.counters["peak_MB"] = static_cast<double>(gAssimp.back().PeakKiB) * 1024.0 / 1e6;
    State.counters["facets/s"] =
        benchmark::Counter(static_cast<double>(kFacets), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_DefaultModuleLoadFileProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
BENCHMARK(BM_AssimpInfoProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);

template <typename T, typename F>
double Median(const std::vector<T>& Items, F Value)
{
    std::vector<double> v;
    for (const T& i : Items)
        v.push_back(Value(i));
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void PrintSummary()
{
    if (gOurs.empty() || gAssimp.empty()) {
        std::printf("no comparison: a side did not run\n");
        return;
    }
    const double ours = Median(gOurs, [](const TRun& r) { return r.Seconds; });
    const double peer = Median(gAssimp, [](const TRun& r) { return r.Seconds; });
    const double oursPeak = Median(gOurs, [](const TRun& r) { return static_cast<double>(r.PeakKiB) * 1024.0; });
    const double peerPeak = Median(gAssimp, [](const TRun& r) { return static_cast<double>(r.PeakKiB) * 1024.0; });
    const TChildReport& c = gReports.back();
    std::printf("\nwhole processes, %zu runs each, median wall time and peak resident size (ru_maxrss):\n",
                gOurs.size());
    std::printf("  %-34s %10s %10s %14s\n", "", "wall ms", "peak MB", "peak B/facet");
    std::printf("  %-34s %10.0f %10.1f %14.1f\n", "default module LoadFile", ours * 1e3, oursPeak / 1e6,
                oursPeak / kFacets);
    std::printf("  %-34s %10.0f %10.1f %14.1f\n", "assimp info", peer * 1e3, peerPeak / 1e6, peerPeak / kFacets);
    std::printf("  LoadFile is %.2f times as fast as assimp info (goal 2)\n", peer / ours);
    const double inside =
        Median(gReports, [](const TChildReport& r) { return r.Setup + r.Load + r.Surface + r.TearDown; });
    std::printf("  inside our process (median): application and modules %.0f ms, LoadFile %.0f ms, display "
                "surface %.0f ms%s, freeing %.0f ms; the rest (loading the program, exit) %.0f ms\n",
                Median(gReports, [](const TChildReport& r) { return r.Setup; }) * 1e3,
                Median(gReports, [](const TChildReport& r) { return r.Load; }) * 1e3,
                Median(gReports, [](const TChildReport& r) { return r.Surface; }) * 1e3,
                c.SurfaceByImport ? " (already built by the import)" : "",
                Median(gReports, [](const TChildReport& r) { return r.TearDown; }) * 1e3, (ours - inside) * 1e3);
    std::printf("  the part: %d faces, %d vertices after merging (%d in the file's torus); peak after LoadFile "
                "%.1f MB; kept: the mesh %.1f, its display surface %.1f bytes per facet\n",
                c.Faces, c.Nodes, kNodes, static_cast<double>(c.HwmLoaded) * 1024.0 / 1e6,
                static_cast<double>(c.MeshBytes) / kFacets, static_cast<double>(c.SurfaceBytes) / kFacets);
    std::printf("  the driver's own peak is %.1f MB (a floor of each child's ru_maxrss)\n",
                static_cast<double>(PeakResidentKiB()) * 1024.0 / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0)
        return LoadInThisProcess(argv[2]);

    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("readlink");
        return 1;
    }
    self[n] = '\0';
    SelfPath() = self;

    char dir[] = "/tmp/qvbenchloadXXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    FilePath() = std::string(dir) + "/wavytorus.stl";
    benchtorus::WriteTorus(FilePath(), kWave);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();

    ::unlink(FilePath().c_str());
    ::rmdir(dir);
    return 0;
}
