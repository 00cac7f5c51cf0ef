// A torus of 1500 x 1500 edges (radius 1000, profile radius 460, both
// tolerances 0.001: 4,500,000 triangles) built and written as binary STL,
// in triangles per second; beside it openscad exporting the same polyhedron
// (rotate_extrude of a 1500-gon, $fn=1500) as a child process, run once. At
// the end the ratio of the two and the peak memory per triangle of one
// build and write (taken in a fresh child process, from its peak resident
// size).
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
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_Torus.h"

// Builds and writes one large torus under the benchmark timer, has openscad export its
// counterpart, and compares the two. BuildAndWrite does the work for both the timed benchmark and
// the memory measurement, which runs in a second copy of this program started with
// --measure-memory. The parent passes its temporary folder to that copy on the command line, and
// the result comes back as one line through a pipe. The reporter fills the two global seconds that
// main needs for the ratio.
extern char** environ;

namespace {

constexpr int32_t kTriangles = 4500000;

std::string& Folder()
{
    static std::string P;
    return P;
}

// Builds the torus and writes it; answers the triangles written.
int32_t BuildAndWrite(const std::string& File)
{
    static TQGPrimitive_Handler Registry;
    static TQGPrimitive_Torus* Torus = [] {
        auto* T = static_cast<TQGPrimitive_Torus*>(Registry.RegisterPrimitive(std::make_unique<TQGPrimitive_Torus>(&Registry)));
        T->SetFloatSetting("radius_torus", 1000, true);
        T->SetFloatSetting("radius_profil", 460, true);
        T->SetFloatSetting("tolerance_torus", 0.001f, true);
        T->SetFloatSetting("tolerance_profil", 0.001f, true);
        return T;
    }();
    auto M = std::make_unique<TQGM_BasicMesh>();
    Torus->BuildMesh(*M);
    TSTLWriter W(File);
    std::vector<TSTLFacetRecord> Block;
    // The flush below compares with capacity(), so the vector never grows past this reservation,
    // and clear() keeps the memory for the next block. With a capacity of 65,536 the 4,500,000
    // records go out as 68 full blocks and a last one of 43,552.
    Block.reserve(65536);
    for (int32_t i = 0; i < M->GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M->GetFace(i), A, B, C);
        TSTLFacetRecord F{};
        GetFaceNormal(M->GetFace(i), F.Normal);
        F.Vertex1 = {A->X, A->Y, A->Z};
        F.Vertex2 = {B->X, B->Y, B->Z};
        F.Vertex3 = {C->X, C->Y, C->Z};
        Block.push_back(F);
        if (Block.size() == Block.capacity()) {
            W.AddFacets(Block.data(), static_cast<int32_t>(Block.size()));
            Block.clear();
        }
    }
    // Hands over the remainder, which the loop leaves behind unless the face count is a multiple
    // of the block size; it must come before Finish.
    W.AddFacets(Block.data(), static_cast<int32_t>(Block.size()));
    W.Finish();
    return W.FacetCount;
}

double gOurSeconds = 0;
double gPeerSeconds = 0;

void BM_TorusBuildAndWrite4_5M(benchmark::State& State)
{
    const std::string File = Folder() + "/own.stl";
    // The mesh is local to BuildAndWrite, so the measured time includes freeing it as well as
    // building and writing. The file is overwritten in each iteration and stays until the end of
    // main.
    for (auto _ : State) {
        const int32_t N = BuildAndWrite(File);
        if (N != kTriangles)
            State.SkipWithError("the torus is not the one of 4,500,000 triangles");
    }
    State.SetItemsProcessed(State.iterations() * kTriangles);
    // kIsIterationInvariantRate multiplies by the number of iterations itself, so the counter
    // takes the triangles of one iteration, whereas SetItemsProcessed above takes the total.
    State.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
}

using benchopenscad::RunOpenscad;

void BM_OpenscadTorus4_5M(benchmark::State& State)
{
    const std::string Scad = Folder() + "/t.scad", Out = Folder() + "/t.stl";
    if (FILE* F = std::fopen(Scad.c_str(), "w")) {
        std::fputs("rotate_extrude($fn=1500) translate([1000,0]) circle(r=460,$fn=1500);\n", F);
        std::fclose(F);
    }
    for (auto _ : State) {
        const auto T0 = std::chrono::steady_clock::now();
        const bool Ok = RunOpenscad(Scad, Out);
        const auto T1 = std::chrono::steady_clock::now();
        if (!Ok) {
            State.SkipWithError("openscad could not be run (package openscad)");
            break;
        }
        // The work is done in a child process, whose CPU time the library does not count here, so
        // the wall time of the whole run, start-up included, is passed in by hand.
        State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
    }
    State.SetItemsProcessed(State.iterations() * kTriangles);
    State.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
    ::unlink(Out.c_str());
    ::unlink(Scad.c_str());
}

BENCHMARK(BM_TorusBuildAndWrite4_5M)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OpenscadTorus4_5M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs) {
            // Aggregates and failed runs must not reach the ratio; main prints it only if both
            // values were set.
            if (R.run_type != Run::RT_Iteration || R.iterations == 0 || R.error_occurred)
                continue;
            const double Seconds = R.real_accumulated_time / static_cast<double>(R.iterations);
            if (R.benchmark_name().find("BM_TorusBuildAndWrite") == 0)
                gOurSeconds = Seconds;
            else if (R.benchmark_name().find("BM_OpenscadTorus") == 0)
                gPeerSeconds = Seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

// In the child: the growth of the peak resident size over one build and write.
int MeasureMemory(const char* Dir)
{
    const long Before = benchtorus::PeakResidentKiB();
    // The folder belongs to the parent, which removes it with rmdir later, so this file has to be
    // deleted before the child ends.
    const std::string File = std::string(Dir) + "/mem.stl";
    const int32_t N = BuildAndWrite(File);
    const long After = benchtorus::PeakResidentKiB();
    ::unlink(File.c_str());
    // The second value tells the parent whether the triangle count was the expected one, because
    // the parent divides by kTriangles and not by a count from the child.
    std::printf("%ld %d\n", (After - Before) * 1024, N == kTriangles ? 1 : 0);
    return 0;
}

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
    std::vector<char*> Argv = {SelfName.data(), Flag.data(), Folder().data(), nullptr};
    pid_t Pid = 0;
    // /proc/self/exe leads to the running executable whatever the current directory or argv[0] is;
    // Self only becomes the child's argv[0].
    const int Rc = ::posix_spawn(&Pid, "/proc/self/exe", &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Fds[1]);
    std::string Out;
    char Buf[256];
    ssize_t N;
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
                    static_cast<double>(Peak) / kTriangles, Peak / 1e6, Ok ? "" : " (the build was not the torus)");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--measure-memory") == 0)
        return MeasureMemory(argv[2]);

    char Dir[] = "/tmp/qvbenchsweptXXXXXX";
    if (::mkdtemp(Dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    Folder() = Dir;

    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();

    if (gOurSeconds > 0 && gPeerSeconds > 0)
        std::printf("building and writing the torus is %.2f times as fast as openscad (%.0f ms against %.0f ms)\n",
                    gPeerSeconds / gOurSeconds, gOurSeconds * 1e3, gPeerSeconds * 1e3);
    // Has to run while the folder still exists, as the child writes its STL there.
    ReportMemory(argv[0]);

    ::unlink((Folder() + "/own.stl").c_str());
    ::rmdir(Dir);
    return 0;
}
