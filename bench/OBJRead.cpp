// Reading a Wavefront OBJ of 1,000,000 triangles (a closed torus written as
// text) into a basic mesh, in faces per second; beside it assimp reading the
// same file ("assimp info", which imports and validates it) as a child
// process. At the end the ratio of the two.
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "mesh/formats/Unit_QGM_Mesh_OBJ.h"

// Generates the torus file once, times two readers on it and prints how their times compare. main
// stores the file's path behind FilePath() before the benchmarks run, because both take it from
// there. TRatioReporter copies the seconds per iteration of each finished run into two globals.
// They stay 0 for a benchmark that failed or was filtered out, and main prints the ratio only when
// both are above 0. The file is removed after the last run.
extern char** environ;

namespace {

constexpr int32_t kAround = 1000; // segments around the torus axis
constexpr int32_t kTube = 500;    // segments around the tube
// Each grid cell is split into two triangles: 2 * 1000 * 500 = 1,000,000 faces on 500,000 nodes.
// With 1,500,000 edges the Euler sum is 500,000 - 1,500,000 + 1,000,000 = 0, as a torus needs.
constexpr int32_t kFaces = 2 * kAround * kTube;
constexpr int32_t kNodes = kAround * kTube;

void AppendNumber(std::string& Out, double V)
{
    char Buf[32];
    // Seven significant digits, and a decimal point whatever the locale. to_chars writes no
    // terminating zero, so the length comes from R.ptr.
    auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::general, 7);
    Out.append(Buf, R.ptr);
}

void AppendInt(std::string& Out, int32_t V)
{
    char Buf[16];
    auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
    Out.append(Buf, R.ptr);
}

// OBJ indexes start at 1. The remainders join the last ring and the last segment to the first,
// which closes the surface: Vertex(1000, 0) and Vertex(0, 500) are both 1, and the highest index
// is Vertex(999, 499) = 500,000.
int32_t Vertex(int32_t I, int32_t J) { return 1 + (I % kAround) * kTube + (J % kTube); }

// The torus as "v" and "f" lines, written to a new file in the temporary
// folder; answers its path (empty on failure).
std::string WriteTorus()
{
    const char* Tmp = std::getenv("TMPDIR");
    std::string Pattern = std::string(Tmp != nullptr && *Tmp != '\0' ? Tmp : "/tmp") + "/qv_objbench_XXXXXX.obj";
    std::vector<char> Name(Pattern.begin(), Pattern.end());
    Name.push_back('\0');
    // The 4 is the length of ".obj", which mkstemps leaves in place behind the X characters it
    // replaces. It writes into the buffer, hence the zero-terminated copy of the pattern.
    const int Fd = ::mkstemps(Name.data(), 4);
    if (Fd < 0)
        return "";
    std::string Text;
    Text.reserve(64 << 20);
    Text += "# torus\n";
    // The order, i outside and j inside, must match the numbering in Vertex(), since OBJ vertices
    // are numbered by their place in the file.
    for (int32_t i = 0; i < kAround; ++i)
        for (int32_t j = 0; j < kTube; ++j) {
            const double u = 2.0 * M_PI * i / kAround, v = 2.0 * M_PI * j / kTube;
            const double R = 60.0, r = 20.0;
            Text += "v ";
            AppendNumber(Text, (R + r * std::cos(v)) * std::cos(u));
            Text += ' ';
            AppendNumber(Text, (R + r * std::cos(v)) * std::sin(u));
            Text += ' ';
            AppendNumber(Text, r * std::sin(v));
            Text += '\n';
        }
    for (int32_t i = 0; i < kAround; ++i)
        for (int32_t j = 0; j < kTube; ++j) {
            // The cell is cut along A-C, which its two triangles run through in opposite
            // directions, so the orientation is consistent. Cell (0, 0) has A = 1, B = 501, C =
            // 502, D = 2 and gives "f 1 501 502" and "f 1 502 2".
            const int32_t A = Vertex(i, j), B = Vertex(i + 1, j), C = Vertex(i + 1, j + 1), D = Vertex(i, j + 1);
            Text += "f ";
            AppendInt(Text, A);
            Text += ' ';
            AppendInt(Text, B);
            Text += ' ';
            AppendInt(Text, C);
            Text += "\nf ";
            AppendInt(Text, A);
            Text += ' ';
            AppendInt(Text, C);
            Text += ' ';
            AppendInt(Text, D);
            Text += '\n';
        }
    size_t Done = 0;
    while (Done < Text.size()) {
        // write may take only part of the data, so the loop goes on from Done. On an error the
        // partial file is removed and the empty path makes main stop.
        const ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
        if (N <= 0) {
            ::close(Fd);
            ::unlink(Name.data());
            return "";
        }
        Done += static_cast<size_t>(N);
    }
    ::close(Fd);
    return Name.data();
}

std::string& FilePath()
{
    static std::string Path;
    return Path;
}

double gOurSeconds = 0;
double gAssimpSeconds = 0;

void BM_ReadOBJIntoBasicMesh(benchmark::State& State)
{
    for (auto _ : State) {
        // The constructor does the reading. The mesh is destroyed at the end of the loop body,
        // after ResumeTiming, so freeing it is part of the measured time.
        TQGM_Mesh_OBJFile Mesh(FilePath(), nullptr);
        benchmark::DoNotOptimize(&Mesh);
        State.PauseTiming();
        if (Mesh.GetNodeCount() != kNodes || Mesh.GetFaceCount() != kFaces || !Mesh.IsClosed())
            State.SkipWithError("the mesh read is not the torus written");
        State.ResumeTiming();
    }
    State.counters["faces/s"] =
        benchmark::Counter(static_cast<double>(kFaces), benchmark::Counter::kIsIterationInvariantRate);
}

// "assimp info FILE", its report sent to /dev/null.
bool RunAssimp(const std::string& Path)
{
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string Prog = "assimp", Verb = "info";
    std::vector<char*> Argv = {Prog.data(), Verb.data(), const_cast<char*>(Path.c_str()), nullptr};
    pid_t Pid = 0;
    const int Rc = ::posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Rc != 0)
        return false;
    int Status = 0;
    // waitpid returns -1 when a signal interrupts it, and is then called again.
    while (::waitpid(Pid, &Status, 0) < 0) {
    }
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

void BM_AssimpReadsTheSameFile(benchmark::State& State)
{
    for (auto _ : State) {
        const auto T0 = std::chrono::steady_clock::now();
        const bool Ok = RunAssimp(FilePath());
        const auto T1 = std::chrono::steady_clock::now();
        if (!Ok) {
            State.SkipWithError("assimp could not be run (package assimp-utils)");
            break;
        }
        // The work happens in a child process, so the wall time around it is handed over by hand;
        // this goes with UseManualTime at the registration.
        State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
    }
    State.counters["faces/s"] =
        benchmark::Counter(static_cast<double>(kFaces), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ReadOBJIntoBasicMesh)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AssimpReadsTheSameFile)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// Keeps the mean time per iteration of both benchmarks for the ratio.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs) {
            // Aggregates such as mean and deviation are passed over, as are failed runs. With
            // repetitions the last run's value stays.
            if (R.run_type != Run::RT_Iteration || R.iterations == 0 || R.error_occurred)
                continue;
            // The accumulated time covers all iterations of the run: 3.2 s over 4 iterations gives
            // 0.8 s.
            const double Seconds = R.real_accumulated_time / static_cast<double>(R.iterations);
            // Only the start of the name is compared, because the library appends settings such as
            // the minimum time to it.
            if (R.benchmark_name().find("BM_ReadOBJIntoBasicMesh") == 0)
                gOurSeconds = Seconds;
            else if (R.benchmark_name().find("BM_AssimpReadsTheSameFile") == 0)
                gAssimpSeconds = Seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    FilePath() = WriteTorus();
    if (FilePath().empty()) {
        std::fprintf(stderr, "could not write the OBJ file\n");
        return 1;
    }
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    if (gOurSeconds > 0 && gAssimpSeconds > 0)
        std::printf("OBJ read time / assimp info time: %.2f\n", gOurSeconds / gAssimpSeconds);
    ::unlink(FilePath().c_str());
    benchmark::Shutdown();
    return 0;
}
