// Building a frustum of pyramid with 1500 sides, both radii 50, height 100
// and 332 height partitions (999,000 side triangles and two fans of 1500:
// the solid of a 1500-sided cylinder) and writing it as binary STL, in
// triangles per second; beside it openscad making the same side
// triangulation (linear_extrude with 333 slices of a 1500-gon) into an STL
// file as a child process. At the end the ratio of the two and the peak
// memory per triangle of one build and write (taken in a fresh child
// process, from its peak resident size).
#include <benchmark/benchmark.h>

#include "bench/BenchOpenscad.h"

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
#include "modules/primitives/Unit_QGPrimitive_FrustumPyramid.h"

extern char** environ;

namespace {

// 332 partitions inside the height give 333 bands: 1500 x 2 x 333 = 999,000 side triangles, plus 2
// x 1500 = 3,000 in the end fans, makes 1,002,000.
constexpr int32_t kTriangles = 1500 * 2 * 333 + 2 * 1500;

// The working folder for the files of both programs. main sets it in the parent and in the child
// before anything builds or writes.
std::string& Folder()
{
    static std::string P;
    return P;
}

// Gathers all the records in memory and writes them in one call. The buffer lives beside the mesh,
// so it is part of the measured peak.
void WriteSTL(TQGM_VirtualMesh& M, const std::string& File)
{
    FILE* F = std::fopen(File.c_str(), "wb");
    if (F == nullptr)
        return;
    char Header[80] = {};
    std::fwrite(Header, 1, 80, F);
    const uint32_t N = static_cast<uint32_t>(M.GetFaceCount());
    std::fwrite(&N, 4, 1, F);
    std::vector<char> Buffer;
    // Reserves the exact size, 50 bytes per triangle or 50,100,000 for the frustum, so the buffer
    // never grows by copying and the peak holds no second copy.
    Buffer.reserve(static_cast<size_t>(N) * 50);
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        TVector3f Nrm;
        GetFaceNormal(M.GetFace(i), Nrm);
        const float V[12] = {Nrm.x, Nrm.y, Nrm.z, A->X, A->Y, A->Z, B->X, B->Y, B->Z, C->X, C->Y, C->Z};
        const char* P = reinterpret_cast<const char*>(V);
        // The 48 bytes of floats are followed by two zero attribute bytes, which fill the record
        // to 50.
        Buffer.insert(Buffer.end(), P, P + sizeof V);
        Buffer.push_back(0);
        Buffer.push_back(0);
    }
    std::fwrite(Buffer.data(), 1, Buffer.size(), F);
    std::fclose(F);
}

// One complete job, from an empty registry to the finished file. Registry, primitive and mesh are
// locals, so setting them up and freeing them is part of each timed iteration. The return value is
// the mesh's triangle count, which callers compare with kTriangles.
int32_t BuildAndWrite()
{
    TQGPrimitive_Handler Registry;
    TQGPrimitive_FrustumPyramid F(&Registry);
    F.SetIntegerSetting("edges", 1500, true);
    // Equal radii at the bottom and the top make the frustum a straight prism, the shape that
    // extruding a 1500-sided circle gives.
    F.SetFloatSetting("radius_bottom", 50, true);
    F.SetFloatSetting("radius_top", 50, true);
    F.SetFloatSetting("sizez", 100, true);
    // The cuts between the two ends, one fewer than the bands; the OpenSCAD script asks for the
    // same bands as slices=333.
    F.SetIntegerSetting("height_partitions", 332, true);
    TQGM_BasicMesh M;
    F.BuildMesh(M);
    WriteSTL(M, Folder() + "/ours.stl");
    return M.GetFaceCount();
}

// Seconds per iteration of the two benchmarks, stored by TRatioReporter; zero stands for no
// result.
double gOurSeconds = 0;
double gPeerSeconds = 0;

void BM_BuildAndWriteFrustum1500x333(benchmark::State& State)
{
    for (auto _ : State) {
        const int32_t N = BuildAndWrite();
        if (N != kTriangles)
            State.SkipWithError("the frustum built does not have 1,002,000 triangles");
    }
    State.SetItemsProcessed(State.iterations() * kTriangles);
    State.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}

using benchopenscad::RunOpenscad;

void BM_OpenscadExtrudes1500x333(benchmark::State& State)
{
    const std::string Scad = Folder() + "/c.scad", Out = Folder() + "/c.stl";
    // The script is written once before the loop and so is not timed. Height 100, radius 50 and
    // 1500 sides repeat the settings in BuildAndWrite; a change to one has to be made in the
    // other.
    if (FILE* F = std::fopen(Scad.c_str(), "w")) {
        std::fputs("linear_extrude(height=100, slices=333) circle(r=50, $fn=1500);\n", F);
        std::fclose(F);
    }
    for (auto _ : State) {
        const auto T0 = std::chrono::steady_clock::now();
        const bool Ok = RunOpenscad(Scad, Out);
        const auto T1 = std::chrono::steady_clock::now();
        if (!Ok) {
            // Leaves the loop at the first failure. The run is then marked as an error,
            // TRatioReporter passes over it and main prints no ratio.
            State.SkipWithError("openscad could not be run (package openscad)");
            break;
        }
        State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
    }
    // The rate rests on this program's triangle count, not on one read from the file OpenSCAD
    // wrote.
    State.SetItemsProcessed(State.iterations() * kTriangles);
    State.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_BuildAndWriteFrustum1500x333)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// A fixed count of two runs instead of a minimum time. The time is the one measured round the
// child process, as the work is not done in this one.
BENCHMARK(BM_OpenscadExtrudes1500x333)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Remembers the seconds per iteration of each side while the base class prints the table.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs) {
            if (R.run_type != Run::RT_Iteration || R.iterations == 0 || R.error_occurred)
                continue;
            const double Seconds = R.real_accumulated_time / static_cast<double>(R.iterations);
            // The start of the name is enough, because the library adds suffixes for settings such
            // as the minimum time or manual timing.
            if (R.benchmark_name().find("BM_BuildAndWriteFrustum") == 0)
                gOurSeconds = Seconds;
            else if (R.benchmark_name().find("BM_Openscad") == 0)
                gPeerSeconds = Seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

// Runs in the child. The difference of two peaks is the growth over one build and write, provided
// nothing large was built earlier in the process. BuildAndWrite writes into Folder(), so main has
// to set that first.
int MeasureMemory()
{
    const long Before = benchtorus::PeakResidentKiB();
    const int32_t N = BuildAndWrite();
    const long After = benchtorus::PeakResidentKiB();
    std::printf("%ld %d\n", (After - Before) * 1024, N == kTriangles ? 1 : 0);
    return 0;
}

// Starts this program again with the flag and the folder, and reads back the growth in bytes and a
// flag for the right count. If both do not arrive, it prints nothing.
void ReportMemory(const char* Self)
{
    int Fds[2];
    if (::pipe(Fds) != 0)
        return;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Fds[0]);
    // Named copies, since argv needs writable char pointers and the strings must live until the
    // spawn has returned. The child writes its ours.stl into this same folder, where main removes
    // it.
    std::string Flag = "--measure-memory", Dir = Folder();
    std::string SelfName = Self;
    std::vector<char*> Argv = {SelfName.data(), Flag.data(), Dir.data(), nullptr};
    pid_t Pid = 0;
    const int Rc = ::posix_spawn(&Pid, "/proc/self/exe", &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Fds[1]);
    std::string Out;
    char Buf[256];
    ssize_t N;
    // Stops when the child's end of the pipe is closed. Reading first and waiting afterwards means
    // that a child with much output cannot block on a full pipe.
    while (Rc == 0 && (N = ::read(Fds[0], Buf, sizeof Buf)) > 0)
        Out.append(Buf, static_cast<size_t>(N));
    ::close(Fds[0]);
    if (Rc != 0)
        return;
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    long Peak = 0;
    int Ok = 0;
    if (std::sscanf(Out.c_str(), "%ld %d", &Peak, &Ok) == 2)
        std::printf("peak memory of one build and write: %.1f bytes per triangle (%.1f MB)%s\n",
                    static_cast<double>(Peak) / kTriangles, Peak / 1e6, Ok ? "" : " (the build was wrong)");
}

} // namespace

int main(int argc, char** argv)
{
    // The child needs both the flag and the folder, hence three arguments. It returns before
    // mkdtemp and leaves the clean-up to the parent.
    if (argc == 3 && std::strcmp(argv[1], "--measure-memory") == 0) {
        Folder() = argv[2];
        return MeasureMemory();
    }
    char Dir[] = "/tmp/qvbenchconeXXXXXX";
    if (::mkdtemp(Dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    Folder() = Dir;

    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();

    // Peer time divided by own time: 6 s against 0.5 s prints 12.00 times as fast.
    if (gOurSeconds > 0 && gPeerSeconds > 0)
        std::printf("building and writing the frustum is %.2f times as fast as openscad (%.0f ms against %.0f ms)\n",
                    gPeerSeconds / gOurSeconds, gOurSeconds * 1e3, gPeerSeconds * 1e3);
    // Has to run before the clean-up, as the child still writes into the folder.
    ReportMemory(argv[0]);

    // The files go first because rmdir removes only an empty folder. Unlinking one that was never
    // made, for instance after a filtered run, fails without effect.
    for (const char* F : {"/ours.stl", "/c.stl", "/c.scad"})
        ::unlink((Folder() + F).c_str());
    ::rmdir(Dir);
    return 0;
}
