// Repairing a broken binary STL of 2,000,000 facets: a closed UV sphere
// (radius 100 mm, 1000 slices, 1001 stacks) with every 9973rd facet and
// the polar cap of its first ten stacks removed (about 200 one-facet holes
// and one hole of 1000 vertices, 0.02 mm apart, so that the stitching
// tolerance does not weld the rim itself). Ours reads the file,
// stitches at 0.01 mm and closes the holes; beside it admesh -e -f (exact
// check and hole filling) on the same file as a child process. The two run
// in turns, so both meet the same load of a shared machine. At the end the
// time ratio, the holes left and the peak memory per triangle of one repair
// (taken in a fresh child process, from its peak resident size).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchTorusSTL.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_QGM_BatchRepair.h"
#include "mesh/repair/Unit_QGM_Mesh_Stitcher.h"

extern char** environ;

namespace {

constexpr int kSlices = 1000;
constexpr int kStacks = 1001;
constexpr int kFacets = 2 * kSlices * (kStacks - 1);
constexpr int kGap = 9973;
constexpr float kRadius = 100.0f;
constexpr float kTolerance = 0.01f;
constexpr int kRounds = 5;
constexpr int kCapStacks = 10;

std::string gPath;

TVector3f SpherePoint(int S, int I)
{
    if (S == 0)
        return {0, 0, kRadius};
    if (S == kStacks)
        return {0, 0, -kRadius};
    const double theta = M_PI * S / kStacks;
    const double phi = 2.0 * M_PI * (I % kSlices) / kSlices;
    return {static_cast<float>(kRadius * std::sin(theta) * std::cos(phi)),
            static_cast<float>(kRadius * std::sin(theta) * std::sin(phi)), static_cast<float>(kRadius * std::cos(theta))};
}

// Band by band, in the order of the facet numbers the gaps are counted in.
int WriteBrokenSphere(const std::string& Path)
{
    TSTLWriter w(Path);
    std::vector<TSTLFacetRecord> band;
    int number = 0, written = 0;
    auto put = [&](TVector3f A, TVector3f B, TVector3f C, bool Cap) {
        const bool gap = (number + 1) % kGap == 0;
        ++number;
        if (Cap || gap)
            return;
        band.push_back(benchtorus::Triangle(A, B, C));
        ++written;
    };
    for (int s = 0; s < kStacks; ++s) {
        band.clear();
        for (int i = 0; i < kSlices; ++i) {
            if (s == 0) {
                put(SpherePoint(0, 0), SpherePoint(1, i), SpherePoint(1, i + 1), true);
            } else if (s < kCapStacks) {
                put(SpherePoint(s, i), SpherePoint(s + 1, i), SpherePoint(s + 1, i + 1), true);
                put(SpherePoint(s, i), SpherePoint(s + 1, i + 1), SpherePoint(s, i + 1), true);
            } else if (s == kStacks - 1) {
                put(SpherePoint(kStacks, 0), SpherePoint(s, i + 1), SpherePoint(s, i), false);
            } else {
                put(SpherePoint(s, i), SpherePoint(s + 1, i), SpherePoint(s + 1, i + 1), false);
                put(SpherePoint(s, i), SpherePoint(s + 1, i + 1), SpherePoint(s, i + 1), false);
            }
        }
        w.AddFacets(band.data(), static_cast<int32_t>(band.size()));
    }
    w.Finish();
    return written;
}

struct TResult {
    double ReadSeconds = 0;
    int32_t HolesBefore = 0;
    int32_t HolesAfterStitch = 0;
    int32_t Closed = 0;
    int32_t HolesLeft = 0;
    double StitchSeconds = 0;
    double CloseSeconds = 0;
};

// Read, stitch and close; the hole counts before and after are taken
// outside the three timed steps.
TResult Repair(const std::string& Path, std::string* Summary = nullptr)
{
    TResult r;
    std::unique_ptr<TQGM_BasicMesh> basic;
    const auto start = std::chrono::steady_clock::now();
    {
        TUniCodeFileStream s(Path, fmOpenRead | fmShareDenyWrite);
        TSTLFile f(s);
        basic = CreateBasicMeshFromSTL(f, TProgressCallback());
    }
    TQGM_Mesh_Advanced m(basic.get(), false);
    const auto read = std::chrono::steady_clock::now();
    r.HolesBefore = m.GetHoleCount();
    const auto t0 = std::chrono::steady_clock::now();
    {
        TQGM_Mesh_Stitcher stitcher(&m, kTolerance, true, nullptr);
        stitcher.Stitch(nullptr);
    }
    const auto t1 = std::chrono::steady_clock::now();
    r.HolesAfterStitch = m.GetHoleCount();
    const auto t1b = std::chrono::steady_clock::now();
    TQGM_BatchRepair repair(&m);
    r.Closed = repair.CloseHoles(nullptr, {});
    const auto t2 = std::chrono::steady_clock::now();
    r.HolesLeft = m.GetHoleCount();
    if (Summary != nullptr) {
        // Counts, the mesh digest and a hash of every face's edge indices:
        // what a change of speed must leave as it is.
        TMeshDigest digest{};
        m.GetHash(digest);
        uint64_t faces = 1469598103934665603ull;
        for (int32_t i = 0; i < m.GetFaceCount(); ++i) {
            const TMeshFace* f = m.GetFace(i);
            for (const TMeshEdge* e : {f->Edge1, f->Edge2, f->Edge3})
                faces = (faces ^ static_cast<uint64_t>(e != nullptr ? e->Index : -1)) * 1099511628211ull;
        }
        char text[200];
        std::snprintf(text, sizeof text, "nodes %d edges %d faces %d holes %d/%d/%d/%d face hash %016llx digest ",
                      m.GetNodeCount(), m.GetEdgeCount(), m.GetFaceCount(), r.HolesBefore, r.HolesAfterStitch,
                      r.Closed, r.HolesLeft, static_cast<unsigned long long>(faces));
        *Summary = text;
        for (uint8_t b : digest) {
            std::snprintf(text, sizeof text, "%02x", b);
            *Summary += text;
        }
    }
    r.ReadSeconds = std::chrono::duration<double>(read - start).count();
    r.StitchSeconds = std::chrono::duration<double>(t1 - t0).count();
    r.CloseSeconds = std::chrono::duration<double>(t2 - t1b).count();
    return r;
}

bool RunAdmesh(const std::string& Path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string prog = "admesh", e = "-e", f = "-f";
    std::vector<char*> argv = {prog.data(), e.data(), f.data(), const_cast<char*>(Path.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Per run: ours in full, ours without the read, admesh.
std::vector<double> gOurs, gRepairOnly, gAdmesh;
TResult gLast;

void BM_ReadStitchCloseHoles(benchmark::State& State)
{
    for (auto _ : State) {
        const TResult r = Repair(gPath);
        const double s = r.ReadSeconds + r.StitchSeconds + r.CloseSeconds;
        State.SetIterationTime(s);
        gOurs.push_back(s);
        gRepairOnly.push_back(r.StitchSeconds + r.CloseSeconds);
        gLast = r;
        State.counters["read ms"] = r.ReadSeconds * 1e3;
        State.counters["stitch ms"] = r.StitchSeconds * 1e3;
        State.counters["close ms"] = r.CloseSeconds * 1e3;
        State.counters["holes"] = r.HolesBefore;
        State.counters["holes left"] = r.HolesLeft;
    }
}

void BM_AdmeshExactFill(benchmark::State& State)
{
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = RunAdmesh(gPath);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            State.SkipWithError("admesh could not be run (package admesh)");
            break;
        }
        const double s = std::chrono::duration<double>(t1 - t0).count();
        State.SetIterationTime(s);
        gAdmesh.push_back(s);
    }
}

// In the child: the growth of the peak resident size over one repair.
int MeasureMemory(const std::string& Path)
{
    const long before = benchtorus::PeakResidentKiB();
    const TResult r = Repair(Path);
    const long after = benchtorus::PeakResidentKiB();
    std::printf("%ld %d\n", (after - before) * 1024, r.HolesLeft);
    return 0;
}

void ReportMemory(const char* Self)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string flag = "--measure-memory";
    std::string self = Self;
    std::vector<char*> argv = {self.data(), flag.data(), gPath.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    if (rc != 0)
        return;
    int status = 0;
    ::waitpid(pid, &status, 0);
    long peak = 0;
    int left = 0;
    if (std::sscanf(out.c_str(), "%ld %d", &peak, &left) == 2)
        std::printf("peak memory of one read, stitch and close: %.1f bytes per triangle (%.1f MB)\n",
                    static_cast<double>(peak) / kFacets, peak / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--measure-memory") == 0)
        return MeasureMemory(argv[2]);

    char dir[] = "/tmp/qvbenchrepairXXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    gPath = std::string(dir) + "/broken-sphere.stl";
    const int written = WriteBrokenSphere(gPath);
    // --summary: one repair, its result's counts and digests (for comparing
    // builds), nothing timed.
    if (argc == 2 && std::strcmp(argv[1], "--summary") == 0) {
        std::string summary;
        Repair(gPath, &summary);
        std::printf("%s\n", summary.c_str());
        ::unlink(gPath.c_str());
        ::rmdir(dir);
        return 0;
    }
    std::printf("broken sphere: %d of %d facets written\n", written, kFacets);

    // In turns: ours, admesh, ours, admesh, ...
    for (int r = 0; r < kRounds; ++r) {
        benchmark::RegisterBenchmark("BM_ReadStitchCloseHoles", BM_ReadStitchCloseHoles)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark("BM_AdmeshExactFill", BM_AdmeshExactFill)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!gOurs.empty() && !gAdmesh.empty()) {
        auto mean = [](const std::vector<double>& V) {
            double t = 0;
            for (double x : V)
                t += x;
            return t / static_cast<double>(V.size());
        };
        auto least = [](const std::vector<double>& V) { return *std::min_element(V.begin(), V.end()); };
        auto median = [](std::vector<double> V) {
            std::sort(V.begin(), V.end());
            const size_t n = V.size();
            return n % 2 == 1 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
        };
        // The runs alternate, so the medians met the same spread of load.
        std::printf("medians: read, stitch and close holes %.0f ms, stitch and close alone %.0f ms, admesh -e -f %.0f "
                    "ms; time ratio %.2f with the read\n",
                    median(gOurs) * 1e3, median(gRepairOnly) * 1e3, median(gAdmesh) * 1e3,
                    median(gOurs) / median(gAdmesh));
        // The least of the runs is the one the shared machine disturbed least.
        std::printf("read, stitch and close holes: mean %.0f ms, least %.0f ms; stitch and close alone: mean %.0f ms, "
                    "least %.0f ms; admesh -e -f: mean %.0f ms, least %.0f ms\n",
                    mean(gOurs) * 1e3, least(gOurs) * 1e3, mean(gRepairOnly) * 1e3, least(gRepairOnly) * 1e3,
                    mean(gAdmesh) * 1e3, least(gAdmesh) * 1e3);
        std::printf("time ratio ours / admesh (least runs): %.2f with the read, %.2f for stitch and close alone\n",
                    least(gOurs) / least(gAdmesh), least(gRepairOnly) / least(gAdmesh));
        std::printf("last run: read %.0f ms, stitch %.0f ms, close %.0f ms\n", gLast.ReadSeconds * 1e3,
                    gLast.StitchSeconds * 1e3, gLast.CloseSeconds * 1e3);
    }
    if (!gOurs.empty())
        std::printf("holes before %d, after stitching %d, closed %d, left %d\n", gLast.HolesBefore,
                    gLast.HolesAfterStitch, gLast.Closed, gLast.HolesLeft);
    ReportMemory(argv[0]);

    ::unlink(gPath.c_str());
    ::rmdir(dir);
    return 0;
}
