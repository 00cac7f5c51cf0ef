// Reading an X3D file of one IndexedFaceSet of 1,000,000 triangles (a closed
// torus, coordinates in metres, written here) into a basic mesh through the
// X3D model library, in faces per second; beside it "assimp info" on the
// same file as a child process, in the same run. Then writing that mesh
// as X3D, in MB/s of output. At the end the ratio of the read rates and
// the peak resident bytes per triangle of a read in a fresh process of
// this program (its VmHWM less that of the same process that only loads
// the library) and of assimp (its ru_maxrss; both children are made with
// fork, not vfork, before the benchmarks, so they do not start from this
// process's peak).
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchX3DTorus.h"
#include "mesh/formats/Unit_QGM_MeshWriter.h"
#include "mesh/formats/Unit_QGM_MeshWriter_X3D.h"
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"
#include "mesh/formats/Unit_Xiot.h"

extern char** environ;

namespace {

using namespace benchx3d;

std::string& FilePath()
{
    static std::string Path;
    return Path;
}

double gOurSeconds = 0;
double gAssimpSeconds = 0;

void BM_ReadX3DIntoBasicMesh(benchmark::State& State)
{
    for (auto _ : State) {
        TQGM_Mesh_X3DFile Mesh(FilePath());
        benchmark::DoNotOptimize(&Mesh);
        State.PauseTiming();
        if (Mesh.GetNodeCount() != kNodes || Mesh.GetFaceCount() != kFaces || !Mesh.IsClosed())
            State.SkipWithError("the mesh read is not the torus written");
        State.ResumeTiming();
    }
    State.counters["faces/s"] =
        benchmark::Counter(static_cast<double>(kFaces), benchmark::Counter::kIsIterationInvariantRate);
}

struct TChild {
    bool Ok = false;
    double Seconds = 0;
    long PeakKiB = 0;
};

// Runs Args (no shell), all output to /dev/null; its time and ru_maxrss.
TChild Spawn(std::vector<std::string> Args)
{
    TChild R;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> Argv;
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Pid = 0;
    const auto T0 = std::chrono::steady_clock::now();
    const int Rc = ::posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Rc != 0)
        return R;
    int Status = 0;
    rusage Usage{};
    while (::wait4(Pid, &Status, 0, &Usage) < 0) {
    }
    R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    R.PeakKiB = Usage.ru_maxrss;
    R.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    return R;
}

void BM_AssimpReadsTheSameFile(benchmark::State& State)
{
    for (auto _ : State) {
        const TChild C = Spawn({"assimp", "info", FilePath()});
        if (!C.Ok) {
            State.SkipWithError("assimp could not read the file (package assimp-utils)");
            break;
        }
        State.SetIterationTime(C.Seconds);
    }
    State.counters["faces/s"] =
        benchmark::Counter(static_cast<double>(kFaces), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WriteX3D(benchmark::State& State)
{
    TQGM_Mesh_X3DFile Mesh(FilePath());
    const std::string Out = TempName(".x3d");
    int64_t Bytes = 0;
    for (auto _ : State) {
        std::unique_ptr<TQGM_MeshWriter> W =
            CreateMeshWriterForFile(MeshWriterClassOf<TQGM_MeshWriter_X3D>(), Out, true);
        W->BeginExport();
        W->AddMesh(&Mesh, nullptr, nullptr);
        W->EndExport(nullptr);
        W->CommitOutput();
        W.reset();
        State.PauseTiming();
        std::FILE* F = std::fopen(Out.c_str(), "rb");
        if (F != nullptr) {
            std::fseek(F, 0, SEEK_END);
            Bytes = std::ftell(F);
            std::fclose(F);
        }
        State.ResumeTiming();
    }
    ::unlink(Out.c_str());
    State.counters["MB/s"] = benchmark::Counter(static_cast<double>(Bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    State.counters["file_MB"] = static_cast<double>(Bytes) / 1e6;
}

BENCHMARK(BM_ReadX3DIntoBasicMesh)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AssimpReadsTheSameFile)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_WriteX3D)->Unit(benchmark::kMillisecond)->MinTime(3.0);

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs) {
            if (R.run_type != Run::RT_Iteration || R.iterations == 0 || R.error_occurred)
                continue;
            const double Seconds = R.real_accumulated_time / static_cast<double>(R.iterations);
            if (R.benchmark_name().find("BM_ReadX3DIntoBasicMesh") == 0)
                gOurSeconds = Seconds;
            else if (R.benchmark_name().find("BM_AssimpReadsTheSameFile") == 0)
                gAssimpSeconds = Seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};


// The peak resident size of this process in KiB (VmHWM); 0 when unknown.
long PeakResidentKiB()
{
    std::ifstream In("/proc/self/status");
    std::string Line;
    while (std::getline(In, Line))
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::strtol(Line.c_str() + 6, nullptr, 10);
    return 0;
}

// Runs Args with fork and exec; its exit status, its ru_maxrss and what it
// printed (Output may be nullptr: then /dev/null).
bool ForkRun(const std::vector<std::string>& Args, long& MaxRssKiB, std::string* Output)
{
    int Fds[2] = {-1, -1};
    if (Output != nullptr && ::pipe(Fds) != 0)
        return false;
    const pid_t Pid = ::fork();
    if (Pid < 0)
        return false;
    if (Pid == 0) {
        const int Null = ::open("/dev/null", O_RDWR);
        ::dup2(Null, STDIN_FILENO);
        ::dup2(Output != nullptr ? Fds[1] : Null, STDOUT_FILENO);
        ::dup2(Null, STDERR_FILENO);
        std::vector<char*> Argv;
        for (const std::string& A : Args)
            Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        ::execvp(Argv[0], Argv.data());
        ::_exit(127);
    }
    if (Output != nullptr) {
        ::close(Fds[1]);
        char Buf[256];
        ssize_t N;
        while ((N = ::read(Fds[0], Buf, sizeof Buf)) > 0)
            Output->append(Buf, static_cast<size_t>(N));
        ::close(Fds[0]);
    }
    int Status = 0;
    rusage Usage{};
    while (::wait4(Pid, &Status, 0, &Usage) < 0) {
    }
    MaxRssKiB = Usage.ru_maxrss;
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

void ReportPeaks()
{
    char Exe[4096] = {};
    if (::readlink("/proc/self/exe", Exe, sizeof Exe - 1) <= 0)
        return;
    ::malloc_trim(0);
    long Ignored = 0, PeerKiB = 0;
    std::string Base, Read;
    const bool BaseOk = ForkRun({Exe, "--library-only", FilePath()}, Ignored, &Base);
    const bool ReadOk = ForkRun({Exe, "--read-once", FilePath()}, Ignored, &Read);
    const bool PeerOk = ForkRun({"assimp", "info", FilePath()}, PeerKiB, nullptr);
    const long BaseKiB = std::strtol(Base.c_str(), nullptr, 10), ReadKiB = std::strtol(Read.c_str(), nullptr, 10);
    if (BaseOk && ReadOk && ReadKiB > 0)
        std::printf("peak resident of one read: %.1f MB; %.1f bytes per triangle above the %.1f MB of the process "
                    "with the library loaded\n",
                    ReadKiB * 1024.0 / 1e6, (ReadKiB - BaseKiB) * 1024.0 / kFaces, BaseKiB * 1024.0 / 1e6);
    if (PeerOk)
        std::printf("peak resident of assimp info: %.1f MB, %.1f bytes per triangle\n", PeerKiB * 1024.0 / 1e6,
                    PeerKiB * 1024.0 / kFaces);
}

} // namespace

int main(int argc, char** argv)
{
    // The child modes of the memory measurement: read the file once, or
    // only load the library; each prints its peak resident KiB.
    if (argc == 3 && (std::strcmp(argv[1], "--read-once") == 0 || std::strcmp(argv[1], "--library-only") == 0)) {
        try {
            GetDynamicLibrary<TXiotLibrary>();
            if (std::strcmp(argv[1], "--read-once") == 0) {
                TQGM_Mesh_X3DFile Mesh(argv[2]);
                if (Mesh.GetFaceCount() != kFaces)
                    return 1;
                std::printf("%ld\n", PeakResidentKiB());
                return 0;
            }
            std::printf("%ld\n", PeakResidentKiB());
            return 0;
        } catch (...) {
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    FilePath() = WriteTorus();
    if (FilePath().empty()) {
        std::fprintf(stderr, "could not write the X3D file\n");
        return 1;
    }
    ReportPeaks();
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    if (gOurSeconds > 0 && gAssimpSeconds > 0)
        std::printf("X3D read: our faces/s / assimp's faces/s: %.2f\n", gAssimpSeconds / gOurSeconds);
    ::unlink(FilePath().c_str());
    benchmark::Shutdown();
    return 0;
}
