// A gear wheel of 200 teeth (module 1, thickness 15, hole radius 10) built
// and written as binary STL, beside openscad building the same gear with
// MCAD's involute_gears.scad as a child process, run once; at the end the
// ratio of the two. Then the screw of 5000 edges at its longest thread (100
// pitches, 97 turns) built and written, in triangles per second, with the
// peak memory per triangle of one build and write (taken in a fresh child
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
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_GearWheel.h"
#include "modules/primitives/Unit_QGPrimitive_Screw.h"

extern char** environ;

namespace {

std::string& Folder()
{
    static std::string P;
    return P;
}

// Sends the faces to the STL writer in blocks, so that memory holds at most one block of records
// beside the mesh. Returns the writer's facet count, read after Finish.
int32_t WriteMesh(TQGM_VirtualMesh& M, const std::string& File)
{
    TSTLWriter W(File);
    std::vector<TSTLFacetRecord> Block;
    Block.reserve(65536);
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        // The braces zero the whole record, so that fields not set below do not carry stray bytes.
        TSTLFacetRecord F{};
        GetFaceNormal(M.GetFace(i), F.Normal);
        F.Vertex1 = {A->X, A->Y, A->Z};
        F.Vertex2 = {B->X, B->Y, B->Z};
        F.Vertex3 = {C->X, C->Y, C->Z};
        Block.push_back(F);
        // A full block is handed over before the next push_back, so the vector never has to grow.
        // At a capacity of 65,536, a mesh of 200,000 faces goes out as three full blocks and a
        // rest of 3,392.
        if (Block.size() == Block.capacity()) {
            W.AddFacets(Block.data(), static_cast<int32_t>(Block.size()));
            Block.clear();
        }
    }
    // Writes the rest. The count is 0 if the faces filled the last block exactly or the mesh is
    // empty.
    W.AddFacets(Block.data(), static_cast<int32_t>(Block.size()));
    W.Finish();
    return W.FacetCount;
}

// One registry for the gear and the screw, made at the first use of either and kept until the
// program ends.
TQGPrimitive_Handler& Registry()
{
    static TQGPrimitive_Handler R;
    return R;
}

// Sets the gear up on the first call and from then on only builds and writes it. The mesh is new
// each time and is freed on return, so that is part of the timed iteration.
int32_t GearBuildAndWrite(const std::string& File)
{
    static TQGPrimitive_GearWheel* Gear = [] {
        // The registry receives the unique_ptr, and the static pointer kept here is just a
        // borrowed one.
        auto* G = static_cast<TQGPrimitive_GearWheel*>(
            Registry().RegisterPrimitive(std::make_unique<TQGPrimitive_GearWheel>(&Registry())));
        G->SetFloatSetting("module", 1, true);
        G->SetIntegerSetting("teeth", 200, true);
        G->SetFloatSetting("thickness", 15, true);
        G->SetFloatSetting("radiushole", 10, true);
        return G;
    }();
    auto M = std::make_unique<TQGM_BasicMesh>();
    Gear->BuildMesh(*M);
    return WriteMesh(*M, File);
}

// Works like GearBuildAndWrite, with its own static primitive. The timed benchmark and the memory
// child both use it and so build the same screw.
int32_t ScrewBuildAndWrite(const std::string& File)
{
    static TQGPrimitive_Screw* Screw = [] {
        auto* S = static_cast<TQGPrimitive_Screw*>(
            Registry().RegisterPrimitive(std::make_unique<TQGPrimitive_Screw>(&Registry())));
        S->SetIntegerSetting("edges", 5000, true);
        S->SetFloatSetting("length", 1e6f, true); // its maximum, 100 pitches
        return S;
    }();
    auto M = std::make_unique<TQGM_BasicMesh>();
    Screw->BuildMesh(*M);
    return WriteMesh(*M, File);
}

// Seconds per iteration for the gear and for OpenSCAD, kept by TRatioReporter. The screw has no
// counterpart, so its time is not stored.
double gOurSeconds = 0;
double gPeerSeconds = 0;
// Counts from the last write of each shape. They are taken from the files written rather than
// fixed in advance, and the rates and main's closing line use them.
int32_t gGearTriangles = 0;
int32_t gScrewTriangles = 0;

void BM_GearBuildAndWrite200(benchmark::State& State)
{
    const std::string File = Folder() + "/gear.stl";
    for (auto _ : State)
        gGearTriangles = GearBuildAndWrite(File);
    State.SetItemsProcessed(State.iterations() * gGearTriangles);
    State.counters["triangles"] = gGearTriangles;
}

// Writes the script, times OpenSCAD on it and removes both files itself, also after a failure,
// since the break leads to the unlinks.
void BM_OpenscadGear200(benchmark::State& State)
{
    const std::string Scad = Folder() + "/g.scad", Out = Folder() + "/g.stl";
    if (FILE* F = std::fopen(Scad.c_str(), "w")) {
        // MCAD takes the pitch diameter as teeth x circular_pitch / 180, so 200 teeth at 180 give
        // 200, the same as module 1 x 200 teeth. The bore of 20 is twice the hole radius of 10,
        // and equal rim, hub and gear thicknesses give a flat wheel.
        std::fputs("use <MCAD/involute_gears.scad>;\n"
                   "gear(number_of_teeth=200, circular_pitch=180, gear_thickness=15, rim_thickness=15, "
                   "hub_thickness=15, bore_diameter=20, circles=0);\n",
                   F);
        std::fclose(F);
    }
    for (auto _ : State) {
        const auto T0 = std::chrono::steady_clock::now();
        const bool Ok = benchopenscad::RunOpenscad(Scad, Out);
        const auto T1 = std::chrono::steady_clock::now();
        if (!Ok) {
            State.SkipWithError("openscad could not be run (packages openscad, openscad-mcad)");
            break;
        }
        State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
    }
    ::unlink(Out.c_str());
    ::unlink(Scad.c_str());
}

void BM_Screw5000EdgesLongest(benchmark::State& State)
{
    const std::string File = Folder() + "/screw.stl";
    for (auto _ : State)
        gScrewTriangles = ScrewBuildAndWrite(File);
    State.SetItemsProcessed(State.iterations() * gScrewTriangles);
    State.counters["triangles"] = gScrewTriangles;
    // Unlike the fixed "triangles" value above, this one is scaled by the iterations and divided
    // by the elapsed time.
    State.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(gScrewTriangles), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_GearBuildAndWrite200)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Takes exactly one run, timed round the child process; the gear and the screw are repeated until
// their minimum time is reached.
BENCHMARK(BM_OpenscadGear200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Screw5000EdgesLongest)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Keeps the time per iteration of the gear and of its OpenSCAD counterpart, then lets the base
// class print all the runs, the screw included.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs) {
            // Skips aggregates and failed runs; the test for zero iterations also guards the
            // division below.
            if (R.run_type != Run::RT_Iteration || R.iterations == 0 || R.error_occurred)
                continue;
            const double Seconds = R.real_accumulated_time / static_cast<double>(R.iterations);
            if (R.benchmark_name().find("BM_GearBuildAndWrite") == 0)
                gOurSeconds = Seconds;
            else if (R.benchmark_name().find("BM_OpenscadGear") == 0)
                gPeerSeconds = Seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

// In the child: the growth of the peak resident size over one build and
// write of the screw.
int MeasureMemory(const char* Dir)
{
    // Nothing has been built in this process yet, so the growth up to the second reading covers
    // the mesh, the block of records and the one-time setup of the screw.
    const long Before = benchtorus::PeakResidentKiB();
    const std::string File = std::string(Dir) + "/mem.stl";
    const int32_t N = ScrewBuildAndWrite(File);
    const long After = benchtorus::PeakResidentKiB();
    ::unlink(File.c_str());
    // Prints the triangle count itself instead of a yes or no, because the parent has no constant
    // to divide by.
    std::printf("%ld %d\n", (After - Before) * 1024, N);
    return 0;
}

// Runs MeasureMemory in a new process and divides its growth by the count it reports. A count of 0
// or an incomplete answer prints nothing, which also avoids dividing by zero.
void ReportMemory()
{
    int Fds[2];
    if (::pipe(Fds) != 0)
        return;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Fds[0]);
    // Self is just the name shown as the child's argv[0]; the program that runs is the one behind
    // /proc/self/exe.
    std::string Flag = "--measure-memory", Self = "bench_PrimitiveGear";
    // Folder() is a static string, so its buffer can be passed directly and outlives the spawn.
    std::vector<char*> Argv = {Self.data(), Flag.data(), Folder().data(), nullptr};
    pid_t Pid = 0;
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
    int Triangles = 0;
    if (std::sscanf(Out.c_str(), "%ld %d", &Peak, &Triangles) == 2 && Triangles > 0)
        std::printf("peak memory of one screw build and write: %.1f bytes per triangle (%.1f MB, %d triangles)\n",
                    static_cast<double>(Peak) / Triangles, Peak / 1e6, Triangles);
}

} // namespace

int main(int argc, char** argv)
{
    // The folder is passed on as an argument; Folder() stays empty in the child, so code that runs
    // there must not rely on it.
    if (argc == 3 && std::strcmp(argv[1], "--measure-memory") == 0)
        return MeasureMemory(argv[2]);

    char Dir[] = "/tmp/qvbenchgearXXXXXX";
    if (::mkdtemp(Dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    Folder() = Dir;

    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();

    // Printed only if both gear benchmarks gave a time, and then gGearTriangles has been set as
    // well.
    if (gOurSeconds > 0 && gPeerSeconds > 0)
        std::printf("building and writing the gear wheel (%d triangles) is %.1f times as fast as openscad "
                    "(%.2f ms against %.0f ms)\n",
                    gGearTriangles, gPeerSeconds / gOurSeconds, gOurSeconds * 1e3, gPeerSeconds * 1e3);
    ReportMemory();

    // Only these two are left to remove: the OpenSCAD benchmark and the memory child delete their
    // own files. The folder must be empty before rmdir.
    for (const char* F : {"/gear.stl", "/screw.stl"})
        ::unlink((Folder() + F).c_str());
    ::rmdir(Dir);
    return 0;
}
