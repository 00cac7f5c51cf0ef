// Reading and writing binary X3D (Fast Infoset) of one IndexedFaceSet of
// 1,000,000 triangles (the closed torus of the X3D benchmark, written as XML
// here and turned into X3DB by the binary writer): reading into a basic
// mesh in faces per second and MB/s, beside our own XML path and "assimp
// info" on the XML form (a child process), in the same run; writing in
// MB/s of output and bytes per face. At the end the ratios of the read
// rates and the peak resident bytes per triangle of one X3DB read in a
// fresh process (its VmHWM less that of the same process with only the
// library loaded) and of assimp on the XML (its ru_maxrss).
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
#include "mesh/formats/Unit_QGM_MeshWriter_X3DB.h"
#include "mesh/formats/Unit_QGM_MeshWriter_X3D.h"
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"
#include "mesh/formats/Unit_Xiot.h"

// Started normally, main writes the torus as XML, converts it once to X3DB, prints memory peaks
// and file sizes, then runs the benchmarks and prints the speed ratios. The paths in gXml and
// gBinary must be set before the rest, since the benchmarks and ReportPeaks read them as globals.
// For the memory figures the program starts itself again with --library-only or --read-once, and
// that child answers with one number on its stdout. TRatioReporter takes the seconds per iteration
// from finished runs and leaves them in globals, from which main forms the ratios.
extern char** environ;

namespace {

using namespace benchx3d;

std::string gXml, gBinary;
// Seconds per iteration, filled in by TRatioReporter. Zero means that the benchmark did not run or
// failed, and main then leaves out the ratio that needs it.
double gBinarySeconds = 0, gXmlSeconds = 0, gAssimpSeconds = 0;

int64_t FileSize(const std::string& Path)
{
    std::FILE* F = std::fopen(Path.c_str(), "rb");
    if (F == nullptr)
        return 0;
    std::fseek(F, 0, SEEK_END);
    const int64_t N = std::ftell(F);
    std::fclose(F);
    return N;
}

// Serves both main, which makes the input file with it, and BM_WriteX3DB. The writer is destroyed
// on return, so the benchmark times that as well.
void WriteBinary(TQGM_VirtualMesh& Mesh, const std::string& Out)
{
    std::unique_ptr<TQGM_MeshWriter> W = CreateMeshWriterForFile(MeshWriterClassOf<TQGM_MeshWriter_X3DB>(), Out, true);
    W->BeginExport();
    W->AddMesh(&Mesh, nullptr, nullptr);
    W->EndExport(nullptr);
    W->CommitOutput();
}

void Read(benchmark::State& State, const std::string& Path)
{
    for (auto _ : State) {
        TQGM_Mesh_X3DFile Mesh(Path);
        benchmark::DoNotOptimize(&Mesh);
        // The checks stay off the clock. Mesh is destroyed at the end of the loop body, after
        // ResumeTiming, so freeing it counts as part of the read.
        State.PauseTiming();
        if (Mesh.GetNodeCount() != kNodes || Mesh.GetFaceCount() != kFaces || !Mesh.IsClosed())
            State.SkipWithError("the mesh read is not the torus written");
        State.ResumeTiming();
    }
    // The flag multiplies the value by the iterations and divides by the time: 1,000,000 faces
    // over 4 iterations in 2 s give 2,000,000 faces/s.
    State.counters["faces/s"] =
        benchmark::Counter(static_cast<double>(kFaces), benchmark::Counter::kIsIterationInvariantRate);
    // The size is that of the file being read, so the MB/s of X3DB and of XML count different
    // bytes; faces/s is the figure that compares the two.
    State.counters["MB/s"] = benchmark::Counter(static_cast<double>(FileSize(Path)) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
    State.counters["bytes/face"] = static_cast<double>(FileSize(Path)) / kFaces;
}

void BM_ReadX3DB(benchmark::State& State) { Read(State, gBinary); }
void BM_ReadX3DXml(benchmark::State& State) { Read(State, gXml); }

// The defaults describe a child that could not be started: Spawn returns them unchanged when
// posix_spawnp fails.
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
    // Argv points into the strings of Args, which is this call's own copy and is not changed
    // afterwards, so the pointers hold for the spawn.
    std::vector<char*> Argv;
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Pid = 0;
    // The clock starts before the spawn and stops after the wait, so starting and ending the
    // process are part of the time.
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

void BM_AssimpReadsTheXml(benchmark::State& State)
{
    for (auto _ : State) {
        const TChild C = Spawn({"assimp", "info", gXml});
        if (!C.Ok) {
            State.SkipWithError("assimp could not read the file (package assimp-utils)");
            break;
        }
        // The work is done in another process, so the time measured by Spawn is handed over;
        // UseManualTime at the registration makes the library use it.
        State.SetIterationTime(C.Seconds);
    }
    State.counters["faces/s"] =
        benchmark::Counter(static_cast<double>(kFaces), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WriteX3DB(benchmark::State& State)
{
    // Read before the loop, so parsing the XML does not count as writing.
    TQGM_Mesh_X3DFile Mesh(gXml);
    const std::string Out = TempName(".x3db");
    for (auto _ : State)
        WriteBinary(Mesh, Out);
    // Each iteration writes the same mesh to the same path, so the size of the last output stands
    // for one iteration.
    const int64_t Bytes = FileSize(Out);
    ::unlink(Out.c_str());
    State.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(Bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    State.counters["bytes/face"] = static_cast<double>(Bytes) / kFaces;
}

BENCHMARK(BM_ReadX3DB)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_ReadX3DXml)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AssimpReadsTheXml)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);
BENCHMARK(BM_WriteX3DB)->Unit(benchmark::kMillisecond)->MinTime(3.0);

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs) {
            // Aggregates such as a mean over repetitions are passed over, as are failed runs; zero
            // iterations would spoil the division below.
            if (R.run_type != Run::RT_Iteration || R.iterations == 0 || R.error_occurred)
                continue;
            const double Seconds = R.real_accumulated_time / static_cast<double>(R.iterations);
            const std::string N = R.benchmark_name();
            // The reported name carries suffixes such as the minimum time, so only its beginning
            // is compared. With repetitions the last run wins.
            if (N.find("BM_ReadX3DB") == 0)
                gBinarySeconds = Seconds;
            else if (N.find("BM_ReadX3DXml") == 0)
                gXmlSeconds = Seconds;
            else if (N.find("BM_AssimpReadsTheXml") == 0)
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
    // In a line such as "VmHWM:  123456 kB" the number is sought after the six characters of the
    // label; strtol skips the blanks and stops at the unit, giving 123456.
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
    // The parent must close its own write end, or read would never see the end of the pipe.
    // Reading comes before wait4 because a child that prints more than the pipe holds would block
    // and never exit.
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
    // A failed execvp ends the child with 127, so a program that is not installed also gives
    // false.
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// malloc_trim returns freed heap before the forks: on Linux ru_maxrss carries over exec, so pages
// still held here could raise the figure for assimp. The children of this program report VmHWM,
// which starts afresh at exec, so their ru_maxrss is ignored.
void ReportPeaks()
{
    // readlink does not terminate what it writes; the zeroed buffer and the one byte held back do.
    char Exe[4096] = {};
    if (::readlink("/proc/self/exe", Exe, sizeof Exe - 1) <= 0)
        return;
    ::malloc_trim(0);
    long Ignored = 0, PeerKiB = 0;
    std::string Base, ReadOut;
    // The path is not read in this mode, but main recognises a child mode only with exactly two
    // arguments.
    const bool BaseOk = ForkRun({Exe, "--library-only", gBinary}, Ignored, &Base);
    const bool ReadOk = ForkRun({Exe, "--read-once", gBinary}, Ignored, &ReadOut);
    const bool PeerOk = ForkRun({"assimp", "info", gXml}, PeerKiB, nullptr);
    const long BaseKiB = std::strtol(Base.c_str(), nullptr, 10), ReadKiB = std::strtol(ReadOut.c_str(), nullptr, 10);
    // With 300,000 KiB for the read and 50,000 KiB for the base, 250,000 * 1024 / 1,000,000 faces
    // gives 256.0 bytes per triangle.
    if (BaseOk && ReadOk && ReadKiB > 0)
        std::printf("peak resident of one X3DB read: %.1f MB; %.1f bytes per triangle above the %.1f MB of the "
                    "process with the library loaded\n",
                    ReadKiB * 1024.0 / 1e6, (ReadKiB - BaseKiB) * 1024.0 / kFaces, BaseKiB * 1024.0 / 1e6);
    if (PeerOk)
        std::printf("peak resident of assimp info on the XML: %.1f MB, %.1f bytes per triangle\n",
                    PeerKiB * 1024.0 / 1e6, PeerKiB * 1024.0 / kFaces);
    std::printf("file sizes: X3D XML %.1f MB, X3DB %.1f MB (%.1f bytes per face, %.2f of the XML)\n",
                FileSize(gXml) / 1e6, FileSize(gBinary) / 1e6, static_cast<double>(FileSize(gBinary)) / kFaces,
                static_cast<double>(FileSize(gBinary)) / static_cast<double>(FileSize(gXml)));
}

} // namespace

int main(int argc, char** argv)
{
    // Handled before anything else, so that a child writes no files and starts no benchmarks or
    // further children.
    if (argc == 3 && (std::strcmp(argv[1], "--read-once") == 0 || std::strcmp(argv[1], "--library-only") == 0)) {
        try {
            // Loaded in both modes, so that the difference between the two peaks leaves out the
            // cost of the library.
            GetDynamicLibrary<TXiotLibrary>();
            if (std::strcmp(argv[1], "--read-once") == 0) {
                TQGM_Mesh_X3DFile Mesh(argv[2]);
                if (Mesh.GetFaceCount() != kFaces)
                    return 1;
            }
            // Mesh is already destroyed here, but VmHWM is a high-water mark and still holds the
            // peak of the read.
            std::printf("%ld\n", PeakResidentKiB());
            return 0;
        } catch (...) {
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    gXml = WriteTorus();
    gBinary = TempName(".x3db");
    if (gXml.empty() || gBinary.empty()) {
        std::fprintf(stderr, "could not write the X3D files\n");
        return 1;
    }
    try {
        // The mesh lives only in this block, so its memory is free again before ReportPeaks trims
        // the heap and forks.
        TQGM_Mesh_X3DFile Mesh(gXml);
        WriteBinary(Mesh, gBinary);
    } catch (const std::exception& E) {
        std::fprintf(stderr, "could not write the X3DB file: %s\n", E.what());
        return 1;
    }
    ReportPeaks();
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    // Both sides read the same number of faces, so the ratio of the rates is the inverse ratio of
    // the times: 0.5 s against 2 s for assimp prints 4.00.
    if (gBinarySeconds > 0 && gAssimpSeconds > 0)
        std::printf("X3DB read: our faces/s / assimp's faces/s on the XML: %.2f\n", gAssimpSeconds / gBinarySeconds);
    if (gBinarySeconds > 0 && gXmlSeconds > 0)
        std::printf("X3DB read: faces/s / our XML read's faces/s: %.2f\n", gXmlSeconds / gBinarySeconds);
    ::unlink(gXml.c_str());
    ::unlink(gBinary.c_str());
    benchmark::Shutdown();
    return 0;
}
