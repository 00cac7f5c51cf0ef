// Building the box 100 x 100 x 100 at a triangle length of 0.2 (3,000,000
// triangles through the subdividing builder, sides shared, edges paired) in
// triangles per second; beside it admesh reading and matching the binary
// STL of the same box as a child process. At the end the ratio of the two
// and the peak memory per triangle of one build (taken in a fresh child
// process, from its peak resident size).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchTorusSTL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Box.h"

extern char** environ;

namespace {

// Each side of 100 is split into 100 / 0.2 = 500 steps, giving 500 x 500 x 2 = 500,000 triangles
// on a face and 3,000,000 on six.
constexpr int32_t kTriangles = 3000000;

// The registry and the box are set up on the first call and kept; each later call just builds a
// new mesh, which the caller owns. The registry takes over the primitive through the unique_ptr,
// so Box is a borrowed pointer and must not be deleted.
std::unique_ptr<TQGM_BasicMesh> BuildBox()
{
    static TQGPrimitive_Handler Registry;
    static TQGPrimitive_Box* Box = [] {
        auto* B = static_cast<TQGPrimitive_Box*>(Registry.RegisterPrimitive(std::make_unique<TQGPrimitive_Box>(&Registry)));
        B->SetFloatSetting("trianglelength", 0.2f, true);
        return B;
    }();
    auto M = std::make_unique<TQGM_BasicMesh>();
    Box->BuildMesh(*M);
    return M;
}

// Path of the STL. main fills it before the benchmarks run, because a registered benchmark
// function receives nothing but its State.
std::string& FilePath()
{
    static std::string P;
    return P;
}

// Writes binary STL: 80 header bytes, a 32-bit count, then 50 bytes per triangle. For the box that
// is 84 + 50 x 3,000,000 = 150,000,084 bytes.
void WriteSTL(TQGM_VirtualMesh& M, const std::string& File)
{
    FILE* F = std::fopen(File.c_str(), "wb");
    char Header[80] = {};
    std::fwrite(Header, 1, 80, F);
    const uint32_t N = static_cast<uint32_t>(M.GetFaceCount());
    std::fwrite(&N, 4, 1, F);
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        TVector3f Nrm;
        GetFaceNormal(M.GetFace(i), Nrm);
        // Twelve floats, 48 bytes without padding: the normal and then the three corners, in the
        // order GetFaceNodes gives them.
        const float V[12] = {Nrm.x, Nrm.y, Nrm.z, A->X, A->Y, A->Z, B->X, B->Y, B->Z, C->X, C->Y, C->Z};
        std::fwrite(V, sizeof V, 1, F);
        // The two attribute bytes that end each STL record; without them each following triangle
        // would be read two bytes off.
        std::fwrite("\0\0", 1, 2, F);
    }
    std::fclose(F);
}

// Seconds per iteration, filled in by TRatioReporter and read by main at the end. Zero means that
// the benchmark gave no result.
double gOurSeconds = 0;
double gAdmeshSeconds = 0;

void BM_BuildBox3MTriangles(benchmark::State& State)
{
    for (auto _ : State) {
        std::unique_ptr<TQGM_BasicMesh> M = BuildBox();
        benchmark::DoNotOptimize(M.get());
        State.PauseTiming();
        if (M->GetFaceCount() != kTriangles || !M->IsClosed())
            State.SkipWithError("the box built is not the closed box of 3,000,000 triangles");
        // The mesh is freed while the clock is stopped, so the time covers building it but not
        // tearing it down.
        M.reset();
        State.ResumeTiming();
    }
    State.SetItemsProcessed(State.iterations() * kTriangles);
    // The library multiplies this by the iterations and divides by the time: at 0.3 s per build,
    // 3,000,000 triangles give 10,000,000 per second.
    State.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}

// Runs admesh on the file and waits for it. Returns true only if it started and exited with code
// 0.
bool RunAdmesh(const std::string& Path)
{
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    // The child's output goes to /dev/null so that it does not mix with the benchmark table.
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string Prog = "admesh";
    std::vector<char*> Argv = {Prog.data(), const_cast<char*>(Path.c_str()), nullptr};
    pid_t Pid = 0;
    // posix_spawnp looks the name up in PATH. A failure comes back as the return value, and then
    // there is no child to wait for.
    const int Rc = ::posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Rc != 0)
        return false;
    int Status = 0;
    // waitpid returns -1 when a signal interrupts it, so it is called again until the child's
    // status is there.
    while (::waitpid(Pid, &Status, 0) < 0) {
    }
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

void BM_AdmeshReadsTheBoxSTL(benchmark::State& State)
{
    for (auto _ : State) {
        // The clock runs from before the spawn until the child is reaped, so starting the process
        // counts as well. SetIterationTime hands the span over, since the work is done in another
        // process.
        const auto T0 = std::chrono::steady_clock::now();
        const bool Ok = RunAdmesh(FilePath());
        const auto T1 = std::chrono::steady_clock::now();
        if (!Ok) {
            State.SkipWithError("admesh could not be run (package admesh)");
            break;
        }
        State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
    }
    State.SetItemsProcessed(State.iterations() * kTriangles);
    State.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_BuildBox3MTriangles)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// UseManualTime makes the library report the spans from SetIterationTime and also use them to
// reach the minimum time.
BENCHMARK(BM_AdmeshReadsTheBoxSTL)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// Prints the usual table and on the way picks out the time per iteration of the two benchmarks for
// the closing ratio.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs) {
            // Leaves out aggregates such as mean and median, and runs that failed. If a benchmark
            // is repeated, the last repetition stays.
            if (R.run_type != Run::RT_Iteration || R.iterations == 0 || R.error_occurred)
                continue;
            // The accumulated time is the sum over the iterations, in seconds: 3.6 s over 12
            // iterations gives 0.3. The name is matched by its start, as the library appends parts
            // such as the minimum time.
            const double Seconds = R.real_accumulated_time / static_cast<double>(R.iterations);
            if (R.benchmark_name().find("BM_BuildBox3MTriangles") == 0)
                gOurSeconds = Seconds;
            else if (R.benchmark_name().find("BM_AdmeshReadsTheBoxSTL") == 0)
                gAdmeshSeconds = Seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

// In the child: the growth of the peak resident size over one build.
int MeasureMemory()
{
    // The peak of a process never falls by itself, so this must be the first build in it; after an
    // earlier one the difference would be near zero.
    const long Before = benchtorus::PeakResidentKiB();
    std::unique_ptr<TQGM_BasicMesh> M = BuildBox();
    const long After = benchtorus::PeakResidentKiB();
    // Three fields for ReportMemory to parse: the growth in bytes, what the mesh says it uses, and
    // 1 if the triangle count is right. A growth of 300,000 KiB is 307,200,000 bytes, or 102.4 per
    // triangle.
    std::printf("%ld %ld %d\n", (After - Before) * 1024, static_cast<long>(M->GetMemoryUsage()),
                M->GetFaceCount() == kTriangles ? 1 : 0);
    return 0;
}

// Starts the program again as the child and prints its figures per triangle. If the pipe or the
// start fails, or the three numbers do not arrive, nothing is printed.
void ReportMemory(const char* Self)
{
    int Fds[2];
    if (::pipe(Fds) != 0)
        return;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Fds[0]);
    std::string Flag = "--measure-memory";
    std::string SelfName = Self;
    std::vector<char*> Argv = {SelfName.data(), Flag.data(), nullptr};
    pid_t Pid = 0;
    // The program to run is found through /proc/self/exe; Self merely serves as the child's
    // argv[0].
    const int Rc = ::posix_spawn(&Pid, "/proc/self/exe", &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Fds[1]);
    std::string Out;
    char Buf[256];
    ssize_t N;
    // Reads up to the end of the data, which comes once the child has exited, because the parent's
    // write end is closed above.
    while (Rc == 0 && (N = ::read(Fds[0], Buf, sizeof Buf)) > 0)
        Out.append(Buf, static_cast<size_t>(N));
    ::close(Fds[0]);
    if (Rc != 0)
        return;
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    long Peak = 0, Mesh = 0;
    int Ok = 0;
    if (std::sscanf(Out.c_str(), "%ld %ld %d", &Peak, &Mesh, &Ok) == 3)
        std::printf("peak memory of one build: %.1f bytes per triangle (%.1f MB), of which the mesh keeps %.1f "
                    "bytes per triangle%s\n",
                    static_cast<double>(Peak) / kTriangles, Peak / 1e6, static_cast<double>(Mesh) / kTriangles,
                    Ok ? "" : " (the build was not the box)");
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before anything else is built, so that the child starts from a low peak; it also
    // keeps the child from making a folder of its own.
    if (argc == 2 && std::strcmp(argv[1], "--measure-memory") == 0)
        return MeasureMemory();

    // mkdtemp writes the name it chose over the X characters, so this has to be a writable array.
    char Dir[] = "/tmp/qvbenchboxXXXXXX";
    if (::mkdtemp(Dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    FilePath() = std::string(Dir) + "/box.stl";
    {
        // The file is written before the benchmarks, so admesh finds it even if a filter leaves
        // out the build. The block frees the mesh before the timing starts.
        std::unique_ptr<TQGM_BasicMesh> M = BuildBox();
        WriteSTL(*M, FilePath());
    }

    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();

    // Both times are needed; a filter or an error leaves one at zero, and the line is then left
    // out.
    if (gOurSeconds > 0 && gAdmeshSeconds > 0)
        std::printf("building the box is %.2f times as fast as admesh reading it (%.0f ms against %.0f ms)\n",
                    gAdmeshSeconds / gOurSeconds, gOurSeconds * 1e3, gAdmeshSeconds * 1e3);
    ReportMemory(argv[0]);

    ::unlink(FilePath().c_str());
    ::rmdir(Dir);
    return 0;
}
