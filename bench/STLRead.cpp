// Reading a binary STL of 2,000,000 facets (a closed torus) into a basic
// mesh, vertices merged and edges paired, in facets per second; beside it
// admesh reading and checking the same file as a child process. At the end
// the ratio of the two and the peak memory per triangle of one read (taken
// in a fresh child process, from its peak resident size).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchTorusSTL.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

// Times reading one generated file in this process against running admesh on it, then measures the
// memory of a read in a second run of this same program. main writes the file first, because the
// benchmarks and the measuring child all find it through the path kept in FilePath().
// TRatioReporter picks the mean times out of the reported runs and leaves them in two globals,
// from which main prints the ratio. Started with --measure-memory, main skips all this and prints
// one line of numbers, which ReportMemory reads through a pipe.
extern char** environ;

namespace {

using benchtorus::FilePath;
using benchtorus::kAround;
using benchtorus::kFacets;
using benchtorus::kNodes;
using benchtorus::kTube;
// Each cell of the grid owns one edge in either direction and one diagonal. On a closed triangle
// mesh that is three edges for two faces, so 2,000,000 facets go with 3,000,000 edges.
constexpr int32_t kEdges = 3 * kAround * kTube;

std::unique_ptr<TQGM_BasicMesh> ReadMesh(const std::string& Path)
{
    // The stream is declared before the STL file object that uses it, so it is destroyed after it.
    TUniCodeFileStream s(Path, fmOpenRead | fmShareDenyWrite);
    TSTLFile f(s);
    return CreateBasicMeshFromSTL(f, TProgressCallback());
}

bool MeshIsTheTorus(TQGM_BasicMesh& M)
{
    // The node count shows whether vertices were merged, since unmerged facets would bring three
    // nodes each; the edge count and IsClosed show whether the edges were paired.
    return M.GetNodeCount() == kNodes && M.GetEdgeCount() == kEdges && M.GetFaceCount() == kFacets && M.IsClosed();
}

// Both stay 0 when their benchmark was filtered out or failed, and main then prints no ratio.
double gOurSeconds = 0;
double gAdmeshSeconds = 0;

void BM_ReadBinarySTLIntoBasicMesh(benchmark::State& State)
{
    for (auto _ : State) {
        std::unique_ptr<TQGM_BasicMesh> m = ReadMesh(FilePath());
        benchmark::DoNotOptimize(m.get());
        // The check and the release of the mesh stay out of the timing. The explicit reset is
        // needed for that, as the destructor would otherwise run after ResumeTiming.
        State.PauseTiming();
        if (!MeshIsTheTorus(*m))
            State.SkipWithError("the mesh read is not the torus written");
        m.reset();
        State.ResumeTiming();
    }
    State.SetItemsProcessed(State.iterations() * kFacets);
    State.counters["facets/s"] =
        benchmark::Counter(static_cast<double>(kFacets), benchmark::Counter::kIsIterationInvariantRate);
}

// admesh with its default checks, its report sent to /dev/null.
bool RunAdmesh(const std::string& Path)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string prog = "admesh";
    std::vector<char*> argv = {prog.data(), const_cast<char*>(Path.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal or with a nonzero code counts as failed. This also covers systems
    // where a program that cannot be started shows up only as exit code 127.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_AdmeshReadsTheSameFile(benchmark::State& State)
{
    for (auto _ : State) {
        // The work happens in another process, so the wall time is taken by hand and passed to
        // SetIterationTime, which UseManualTime requires. It includes starting admesh and waiting
        // for its end.
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = RunAdmesh(FilePath());
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            State.SkipWithError("admesh could not be run (package admesh)");
            break;
        }
        State.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    State.SetItemsProcessed(State.iterations() * kFacets);
    State.counters["facets/s"] =
        benchmark::Counter(static_cast<double>(kFacets), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ReadBinarySTLIntoBasicMesh)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AdmeshReadsTheSameFile)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// Keeps the mean real time per iteration of both benchmarks for the ratio.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred)
                continue;
            // The accumulated time covers all iterations of the run: 3 s over 10 iterations give
            // 0.3 s. With repetitions the last run reported wins.
            const double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
            // Compares only the start of the name, because the library appends settings such as
            // the minimum time to it.
            if (r.benchmark_name().find("BM_ReadBinarySTLIntoBasicMesh") == 0)
                gOurSeconds = seconds;
            else if (r.benchmark_name().find("BM_AdmeshReadsTheSameFile") == 0)
                gAdmeshSeconds = seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

// The peak resident size of this process in bytes: VmHWM, which starts
// afresh with the new program (ru_maxrss would keep the parent's peak
// across the exec of the measuring child).
long PeakResidentBytes()
{
    long kib = benchtorus::PeakResidentKiB();
    if (kib == 0) {
        rusage u {};
        ::getrusage(RUSAGE_SELF, &u);
        // On Linux ru_maxrss is in KiB too, so the conversion below fits both sources.
        kib = u.ru_maxrss;
    }
    return kib * 1024;
}

// In the child: the growth of the peak resident size over one read.
int MeasureMemory(const std::string& Path)
{
    const long before = PeakResidentBytes();
    std::unique_ptr<TQGM_BasicMesh> m = ReadMesh(Path);
    const long after = PeakResidentBytes();
    const long meshBytes = static_cast<long>(m->GetMemoryUsage());
    // The order of these three numbers is what ReportMemory parses: growth of the peak, bytes held
    // by the mesh, and 1 or 0 for the check.
    std::printf("%ld %ld %d\n", after - before, meshBytes, MeshIsTheTorus(*m) ? 1 : 0);
    return 0;
}

void ReportMemory(const char* Self)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe. The parent has to close its
    // own copy of that end before reading, or the read would never see the end of the data.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string flag = "--measure-memory";
    std::string self = Self;
    std::vector<char*> argv = {self.data(), flag.data(), FilePath().data(), nullptr};
    pid_t pid = 0;
    // Starts the running binary itself, however it was called; argv[0] is passed on only as a
    // name. The three arguments match the test at the top of main.
    const int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    // Reads until the child closes its output and only then waits for it, so the child cannot
    // block on a full pipe.
    while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    if (rc != 0)
        return;
    int status = 0;
    ::waitpid(pid, &status, 0);
    long peak = 0, mesh = 0;
    int ok = 0;
    // Reports only if all three numbers arrived. A growth of 200,000,000 bytes over 2,000,000
    // facets prints as 100.0 bytes per triangle and 200.0 MB.
    if (std::sscanf(out.c_str(), "%ld %ld %d", &peak, &mesh, &ok) == 3)
        std::printf("peak memory of one read: %.1f bytes per triangle (%.1f MB), of which the mesh keeps %.1f "
                    "bytes per triangle%s\n",
                    static_cast<double>(peak) / kFacets, peak / 1e6, static_cast<double>(mesh) / kFacets,
                    ok ? "" : " (the mesh read was not the torus)");
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before anything else, so that the measuring child neither makes a directory nor
    // runs benchmarks.
    if (argc == 3 && std::strcmp(argv[1], "--measure-memory") == 0)
        return MeasureMemory(argv[2]);

    // A writable array, since mkdtemp replaces the X characters in place; the result is used for
    // the file path and again for rmdir.
    char dir[] = "/tmp/qvbenchstlXXXXXX";
    if (::mkdtemp(dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    FilePath() = std::string(dir) + "/torus.stl";
    benchtorus::WriteTorus(FilePath(), 0.0);

    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Admesh's time is divided by ours, so 900 ms against 300 ms prints 3.00.
    if (gOurSeconds > 0 && gAdmeshSeconds > 0)
        std::printf("reading into a basic mesh is %.2f times as fast as admesh (%.0f ms against %.0f ms)\n",
                    gAdmeshSeconds / gOurSeconds, gOurSeconds * 1e3, gAdmeshSeconds * 1e3);
    // Needs the torus file, so it runs before the file is deleted; the directory must be empty
    // before rmdir can remove it.
    ReportMemory(argv[0]);

    ::unlink(FilePath().c_str());
    ::rmdir(dir);
    return 0;
}
