// The export check of a binary STL of 2,000,000 facets (a torus): our read
// plus the degeneration check at 0.002 mm, beside admesh merging nearby
// corners at the same tolerance on the same file (a child process), and our
// read and check as a child process too. At the end the ratios (in process
// and whole processes), the checker's bytes per triangle, and the
// single repair pipeline on the same mesh: seconds and the peak memory per
// triangle (in a fresh child process, from its peak resident size).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchTorusSTL.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_DegenerationChecker.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

// Runs one executable in three roles, which main picks by the first argument. The parent writes
// the torus to a temporary file, runs the benchmarks on it and prints the ratios afterwards; the
// two child roles get the file's path as an argument and answer by exit code or a line on stdout.
// TRatioReporter carries the measured seconds to main through the global variables. FilePath() and
// SelfPath() must be set before the benchmarks start, since the benchmark functions have no other
// way to get them.
extern char** environ;

namespace {

using benchtorus::FilePath;
using benchtorus::kFacets;
// BM_AdmeshNearbySameFile spells the same tolerance as text on the admesh command line, so both
// must change together or the two sides check different things.
constexpr float kTolerance = 0.002f;

std::unique_ptr<TQGM_BasicMesh> ReadMesh(const std::string& Path)
{
    TUniCodeFileStream s(Path, fmOpenRead | fmShareDenyWrite);
    TSTLFile f(s);
    return CreateBasicMeshFromSTL(f, TProgressCallback());
}

std::string& SelfPath()
{
    static std::string path;
    return path;
}

// Seconds per iteration. A value stays 0 when its benchmark is filtered out or fails, and main
// then leaves out the ratios that need it.
double gOurSeconds = 0;
double gOurProcessSeconds = 0;
double gAdmeshSeconds = 0;
int64_t gCheckerBytes = 0;

void BM_ReadAndCheck(benchmark::State& State)
{
    for (auto _ : State) {
        std::unique_ptr<TQGM_BasicMesh> m = ReadMesh(FilePath());
        TQGM_DegenerationChecker c(kTolerance);
        c.AddMesh(*m, nullptr);
        gCheckerBytes = c.GetMemoryUsage();
        if (c.GetDegenerateFaceCount() != 0 || c.GetNonManifoldEdgeCount() != 0) {
            State.SkipWithError("the torus should check clean");
            break;
        }
    }
    State.SetItemsProcessed(State.iterations() * kFacets);
}

// The check alone on a mesh read once, to see where the time goes.
void BM_CheckOnly(benchmark::State& State)
{
    std::unique_ptr<TQGM_BasicMesh> m = ReadMesh(FilePath());
    for (auto _ : State) {
        TQGM_DegenerationChecker c(kTolerance);
        c.AddMesh(*m, nullptr);
        benchmark::DoNotOptimize(c.GetNonManifoldEdgeCount());
    }
    State.SetItemsProcessed(State.iterations() * kFacets);
}

// Starts a program and waits for it. The result is true only for a normal exit with code 0, so a
// failed start, death by a signal and the check's exit code 2 all give false. A negative OutFd
// discards the child's stdout.
bool Run(const std::vector<std::string>& Args, int OutFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (OutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, OutFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The argument pointers must be writable and point into this local copy, which therefore must
    // not change before the spawn call returns.
    std::vector<std::string> args = Args;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Searches PATH when the name has no slash, which is how plain admesh is found.
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_AdmeshNearbySameFile(benchmark::State& State)
{
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = Run({"admesh", "--tolerance=0.002", "--nearby", FilePath()}, -1);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            State.SkipWithError("admesh could not be run (package admesh)");
            break;
        }
        State.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    State.SetItemsProcessed(State.iterations() * kFacets);
}

// Our read and check as a whole process, as admesh is measured.
void BM_OurProcessSameFile(benchmark::State& State)
{
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = Run({SelfPath(), "--read-and-check", FilePath()}, -1);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            State.SkipWithError("the check process failed");
            break;
        }
        State.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    State.SetItemsProcessed(State.iterations() * kFacets);
}

BENCHMARK(BM_ReadAndCheck)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// The parent sleeps in waitpid and uses almost no CPU time, by which the library would otherwise
// choose the iteration count, giving far too many runs. The manual time makes it count the child's
// duration.
BENCHMARK(BM_OurProcessSameFile)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_CheckOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AdmeshNearbySameFile)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// Prints the usual console table and picks out the three times main needs. Inside this class Run
// means the library's result record, not the spawning function above.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs) {
            // Leaves out aggregates such as the mean, and failed runs; with repetitions the last
            // one reported wins.
            if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred)
                continue;
            // The accumulated time is a sum in seconds whatever the display unit, and holds the
            // manual times where those are used: 6 s over 4 iterations gives 1.5.
            const double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
            // Compares only the start of the name, because the library appends settings such as
            // the minimum time.
            if (r.benchmark_name().find("BM_ReadAndCheck") == 0)
                gOurSeconds = seconds;
            else if (r.benchmark_name().find("BM_OurProcessSameFile") == 0)
                gOurProcessSeconds = seconds;
            else if (r.benchmark_name().find("BM_AdmeshNearbySameFile") == 0)
                gAdmeshSeconds = seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

// In the child: the single pipeline on the read torus, its time and the
// growth of the peak resident size over it.
int MeasurePipeline(const std::string& Path)
{
    TQGM_MeshManager manager;
    TQGM_MeshManagerEntry* entry = manager.AddMesh(ReadMesh(Path), nullptr, true);
    // Taken after the read, so only growth beyond the peak reached by then counts. A peak never
    // falls, so in the parent the earlier benchmarks would already have raised it.
    const long before = benchtorus::PeakResidentKiB();
    TModuleOptionMeshContainer parts;
    parts.AddEntry(TUUID::CreateNew(), entry, TMMatrix());
    const auto t0 = std::chrono::steady_clock::now();
    TQGM_MeshManagerEntry* result = RepairMeshForExport(parts.GetEntry(0), kTolerance, manager);
    const auto t1 = std::chrono::steady_clock::now();
    const long after = benchtorus::PeakResidentKiB();
    // main parses these three fields with sscanf, so both formats must change together. Growth of
    // 100,000 KiB is printed as 102400000 bytes, which main shows as 51.2 per triangle at
    // 2,000,000 facets. A null result prints -1 faces.
    std::printf("%f %ld %d\n", std::chrono::duration<double>(t1 - t0).count(), (after - before) * 1024,
                result != nullptr ? result->GetMesh()->GetFaceCount() : -1);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Child roles are handled before the temporary file is made, so a child neither writes a torus
    // nor starts the benchmarks.
    if (argc == 3 && std::strcmp(argv[1], "--measure-pipeline") == 0)
        return MeasurePipeline(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--read-and-check") == 0) {
        std::unique_ptr<TQGM_BasicMesh> m = ReadMesh(argv[2]);
        TQGM_DegenerationChecker c(kTolerance);
        c.AddMesh(*m, nullptr);
        std::printf("%d %d\n", c.GetDegenerateFaceCount(), c.GetNonManifoldEdgeCount());
        return c.GetDegenerateFaceCount() == 0 && c.GetNonManifoldEdgeCount() == 0 ? 0 : 2;
    }
    SelfPath() = argv[0];
    char tmpl[] = "/tmp/qv_exportcheck_XXXXXX";
    const int fd = ::mkstemp(tmpl);
    if (fd < 0)
        return 1;
    ::close(fd);
    FilePath() = tmpl;
    benchtorus::WriteTorus(FilePath(), 0.5);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (gOurSeconds > 0 && gAdmeshSeconds > 0)
        std::printf("read + check / admesh --nearby: %.2f (%.3f s vs %.3f s)\n", gOurSeconds / gAdmeshSeconds,
                    gOurSeconds, gAdmeshSeconds);
    if (gOurProcessSeconds > 0 && gAdmeshSeconds > 0)
        std::printf("whole processes, read + check / admesh --nearby: %.2f (%.3f s vs %.3f s)\n",
                    gOurProcessSeconds / gAdmeshSeconds, gOurProcessSeconds, gAdmeshSeconds);
    std::printf("checker maps: %.1f bytes per triangle\n", static_cast<double>(gCheckerBytes) / kFacets);
    int fds[2];
    if (::pipe(fds) == 0) {
        // Run returns only after the child has exited, so its line waits in the pipe until read
        // below. This works for short output; more than the pipe can hold would block the child
        // and this call.
        const bool ok = Run({argv[0], "--measure-pipeline", FilePath()}, fds[1]);
        ::close(fds[1]);
        // The zero fill and the spare last byte keep the text terminated for sscanf. The write end
        // is closed first, or read would wait forever if the child printed nothing.
        char buf[256] = {0};
        const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
        ::close(fds[0]);
        double seconds = 0;
        long bytes = 0;
        int faces = 0;
        if (ok && n > 0 && std::sscanf(buf, "%lf %ld %d", &seconds, &bytes, &faces) == 3)
            std::printf("single pipeline: %.2f s, peak %.1f bytes per triangle, %d faces out\n", seconds,
                        static_cast<double>(bytes) / kFacets, faces);
        else
            std::printf("single pipeline: measurement failed\n");
    }
    ::unlink(FilePath().c_str());
    benchmark::Shutdown();
    return 0;
}
