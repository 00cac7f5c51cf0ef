// Loading a binary STL of 2,000,000 facets (a closed torus) and running the
// standard part analysis on it, beside admesh reading the same file and
// printing its statistics, as a child process. At the end the ratio of the
// two and the peak memory per triangle of one load and analysis (taken in a
// fresh child process, from its peak resident size).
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
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchTorusSTL.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis.h"
#include "mesh/repair/analysis/Unit_MeshAnalysis_Default.h"

// Writes a torus STL, times loading and analysing it against admesh, then starts this same program
// again to measure memory. main therefore has two modes: with "--measure-memory PATH" it performs
// one load and analysis and prints two numbers, otherwise it runs the benchmarks and afterwards
// spawns the first mode and reads those numbers through a pipe. LoadAndAnalyse serves both modes,
// so time and memory describe the same work. FilePath() must be set before the benchmarks run, and
// the file must last until the memory child has ended.
extern char** environ;

namespace {

using benchtorus::FilePath;
using benchtorus::kFacets;
using benchtorus::kNodes;

// Reads the file into the mesh manager and analyses it; true when the
// figures are the torus's.
bool LoadAndAnalyse(const std::string& Path)
{
    std::unique_ptr<TQGM_VirtualMesh> mesh;
    {
        // The inner block closes the reader and its stream before the analysis begins, so they do
        // not add to its memory. The mesh is declared outside and outlives them.
        TUniCodeFileStream s(Path, fmOpenRead | fmShareDenyWrite);
        TSTLFile f(s);
        mesh = CreateBasicMeshFromSTL(f, TProgressCallback());
    }
    TModuleOptionMeshContainer container;
    // The mesh is moved into the manager, and the container refers to it through the entry
    // returned. The container is declared before the option built on it and so is destroyed after
    // it.
    container.AddEntry(TUUID::CreateNew(), GlobalMeshManager->AddMesh(std::move(mesh), nullptr, true),
                       *TMMatrix::Create());
    TModuleOption_PartAnalysis option(container, nullptr);
    TMeshAnalysis* a = option.GetAnalyzer().AddAnalysis(TMeshAnalysis_Default::AnalysisClass());
    a->Execute({});
    // All six figures must fit: a closed, orientable surface in one piece with no flipped
    // triangle. A run that lost facets or failed to join nodes is reported as an error instead of
    // as a fast time.
    return a->GetResult("facecount") == kFacets && a->GetResult("nodecount") == kNodes &&
           a->GetResult("isclosed") == 1 && a->GetResult("isorientable") == 1 && a->GetResult("shellcount") == 1 &&
           a->GetResult("flippedtrianglecount") == 0;
}

double gOurSeconds = 0;
double gAdmeshSeconds = 0;

void BM_LoadAndAnalyse(benchmark::State& State)
{
    for (auto _ : State) {
        if (!LoadAndAnalyse(FilePath()))
            State.SkipWithError("the figures are not the torus's");
    }
    State.SetItemsProcessed(State.iterations() * kFacets);
}

// admesh with its default checks; its statistics go to /dev/null.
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
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_AdmeshStatisticsOfTheSameFile(benchmark::State& State)
{
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = RunAdmesh(FilePath());
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            State.SkipWithError("admesh could not be run (package admesh)");
            // Leaves the loop at once, as a program that cannot be started would fail in each
            // further iteration too.
            break;
        }
        State.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    State.SetItemsProcessed(State.iterations() * kFacets);
}

BENCHMARK(BM_LoadAndAnalyse)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AdmeshStatisticsOfTheSameFile)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs) {
            // Only single, successful runs count, so an aggregate cannot overwrite the time used
            // for the ratio.
            if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred)
                continue;
            const double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
            if (r.benchmark_name().find("BM_LoadAndAnalyse") == 0)
                gOurSeconds = seconds;
            else if (r.benchmark_name().find("BM_AdmeshStatisticsOfTheSameFile") == 0)
                gAdmeshSeconds = seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

long PeakResidentBytes()
{
    // A result of 0 is taken as "not available", and getrusage steps in. On Linux ru_maxrss is in
    // KiB as well, so one factor of 1024 serves both sources.
    long kib = benchtorus::PeakResidentKiB();
    if (kib == 0) {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        kib = u.ru_maxrss;
    }
    return kib * 1024;
}

// In the child: the growth of the peak resident size over one load and
// analysis.
int MeasureMemory(const std::string& Path)
{
    // The peak never falls while the process runs, so the difference is what this one call added
    // on top of program start. After the benchmarks, in the parent, the peak would already be high
    // and the difference close to 0.
    const long before = PeakResidentBytes();
    const bool ok = LoadAndAnalyse(Path);
    const long after = PeakResidentBytes();
    std::printf("%ld %d\n", after - before, ok ? 1 : 0);
    return 0;
}

void ReportMemory(const char* Self)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the write end of the pipe, so the printf in
    // MeasureMemory arrives here.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string flag = "--measure-memory";
    std::string self = Self;
    std::vector<char*> argv = {self.data(), flag.data(), FilePath().data(), nullptr};
    pid_t pid = 0;
    // /proc/self/exe names the running binary however it was started; Self only fills the child's
    // argv[0].
    const int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    // End of file arrives only because the parent has closed its own write end above; with that
    // still open, read would wait forever.
    while (rc == 0 && (n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    if (rc != 0)
        return;
    int status = 0;
    ::waitpid(pid, &status, 0);
    long peak = 0;
    int ok = 0;
    // Both numbers must be present, so a child that died early leads to no line. As an example, a
    // growth of 300,000,000 bytes over 2,000,000 facets prints 150.0 bytes per triangle (300.0
    // MB).
    if (std::sscanf(out.c_str(), "%ld %d", &peak, &ok) == 2)
        std::printf("peak memory of one load and analysis: %.1f bytes per triangle (%.1f MB)%s\n",
                    static_cast<double>(peak) / kFacets, peak / 1e6, ok ? "" : " (the figures were wrong)");
}

} // namespace

int main(int argc, char** argv)
{
    RegisterMeshAnalysisClasses();
    // Checked before the temporary folder is made and the benchmark library starts, so the child
    // carries neither. The registration above comes first because both modes run the analysis.
    if (argc == 3 && std::strcmp(argv[1], "--measure-memory") == 0)
        return MeasureMemory(argv[2]);

    char dir[] = "/tmp/qvbenchanalysisXXXXXX";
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

    if (gOurSeconds > 0 && gAdmeshSeconds > 0)
        std::printf("load and analysis take %.2f times the time of admesh (%.0f ms against %.0f ms)\n",
                    gOurSeconds / gAdmeshSeconds, gOurSeconds * 1e3, gAdmeshSeconds * 1e3);
    // The child reads the same STL, so this precedes the unlink. The file goes before the folder,
    // since rmdir removes only an empty one.
    ReportMemory(argv[0]);

    ::unlink(FilePath().c_str());
    ::rmdir(dir);
    return 0;
}
