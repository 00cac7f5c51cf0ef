// Two primitives against peers, in one run:
//  - the sphere of radius 1000 at tolerance 0.001 (latitude grid, 3,381,000
//    triangles) built and written as binary STL, beside openscad writing
//    sphere(r=1000, $fn=1840) (about as many triangles) to STL;
//  - the Menger sponge of depth 4 (672,768 triangles, every corner of every
//    emitted face looked up in the grid index, every edge in the builder's
//    open-edge table), beside admesh reading and matching the unmerged
//    binary STL of the same sponge.
// Ratios (peer time / our time) and, from fresh child processes, the peak
// memory per triangle of one build; the same for the sponge of depth 5.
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
#include "foundation/containers/Unit_Stream.h"
#include "mesh/formats/Unit_QGM_MeshWriter_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "modules/primitives/Unit_QGPrimitive_MengerSponge.h"
#include "modules/primitives/Unit_QGPrimitive_Sphere.h"

// Times two mesh builds against outside programs, then measures the memory of single builds by
// starting its own executable again. main first makes a temporary folder and the raw sponge STL,
// which admesh reads, and runs the benchmarks. TRatioReporter takes the seconds per iteration on
// their way to the console and leaves them in the global doubles, from which main prints the
// ratios; a value still 0 means that benchmark gave no result. With --measure-memory the program
// builds one mesh and prints one line, which ReportMemory reads through a pipe.
extern char** environ;

namespace {

std::string gDir;
double gSphere = 0, gOpenscad = 0, gSponge = 0, gAdmesh = 0;
int32_t gSphereTriangles = 0, gSpongeTriangles = 0;

TQGPrimitive_Handler& Registry()
{
    static TQGPrimitive_Handler R;
    return R;
}

std::unique_ptr<TQGM_BasicMesh> BuildSphere()
{
    // The lambda runs once per process: the registry takes over the unique_ptr, S keeps a typed
    // pointer, and the two settings hold for later calls. Each call fills a new mesh that the
    // caller owns.
    static TQGPrimitive_Sphere* S = [] {
        auto* P = static_cast<TQGPrimitive_Sphere*>(
            Registry().RegisterPrimitive(std::make_unique<TQGPrimitive_Sphere>(&Registry())));
        P->SetFloatSetting("radius", 1000.0f, true);
        P->SetFloatSetting("tolerance", 0.001f, true);
        return P;
    }();
    auto M = std::make_unique<TQGM_BasicMesh>();
    S->BuildMesh(*M);
    return M;
}

std::unique_ptr<TQGM_BasicMesh> BuildSponge(int32_t Depth)
{
    static TQGPrimitive_MengerSponge* S = static_cast<TQGPrimitive_MengerSponge*>(
        Registry().RegisterPrimitive(std::make_unique<TQGPrimitive_MengerSponge>(&Registry())));
    // Set on every call, since one sponge object serves every depth asked for in this process.
    S->SetStringListSetting("steps", Depth, true);
    auto M = std::make_unique<TQGM_BasicMesh>();
    S->BuildMesh(*M);
    return M;
}

void WriteProgramSTL(TQGM_VirtualMesh& M, const std::string& File)
{
    TFileStream Out(File, fmCreate);
    TQGM_MeshWriter_STL W(&Out, false, true, "sphere");
    W.BeginExport();
    W.AddMesh(&M, nullptr, nullptr);
    W.EndExport(nullptr);
}

// Every triangle on its own, as a generator without merging would write it.
void WriteRawSTL(TQGM_VirtualMesh& M, const std::string& File)
{
    FILE* F = std::fopen(File.c_str(), "wb");
    if (F == nullptr)
        return;
    char Header[80] = {};
    std::fwrite(Header, 1, 80, F);
    // Binary STL is 80 header bytes, a 4-byte count and 50 bytes per triangle, so the sponge of
    // depth 4 takes 84 + 672,768 x 50 = 33,638,484 bytes.
    const uint32_t N = static_cast<uint32_t>(M.GetFaceCount());
    std::fwrite(&N, 4, 1, F);
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        TVector3f Nrm;
        GetFaceNormal(M.GetFace(i), Nrm);
        // Twelve floats make 48 bytes; the two zero bytes written after them are the attribute
        // count that completes the 50-byte record. A struct holding both would be padded to 52
        // bytes.
        const float V[12] = {Nrm.x, Nrm.y, Nrm.z, A->X, A->Y, A->Z, B->X, B->Y, B->Z, C->X, C->Y, C->Z};
        std::fwrite(V, sizeof V, 1, F);
        std::fwrite("\0\0", 1, 2, F);
    }
    std::fclose(F);
}

// Starts Args[0], looked up in PATH, with its output discarded, and waits for it. Only a normal
// exit with code 0 gives true; a program that could not be started or was killed by a signal gives
// false.
bool RunProgram(std::vector<std::string> Args)
{
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> Argv;
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Pid = 0;
    const int Rc = ::posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Rc != 0)
        return false;
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0) {
    }
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

void Rate(benchmark::State& State, int32_t Triangles)
{
    State.SetItemsProcessed(State.iterations() * Triangles);
    State.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(Triangles), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SphereBuildAndWriteSTL(benchmark::State& State)
{
    const std::string File = gDir + "/ours.stl";
    for (auto _ : State) {
        std::unique_ptr<TQGM_BasicMesh> M = BuildSphere();
        WriteProgramSTL(*M, File);
        gSphereTriangles = M->GetFaceCount();
        // The closed check and the release of the mesh stay out of the measured time. Without the
        // reset the destructor would run at the end of the loop body, after timing has resumed.
        State.PauseTiming();
        if (!M->IsClosed())
            State.SkipWithError("the sphere is not closed");
        M.reset();
        State.ResumeTiming();
    }
    Rate(State, gSphereTriangles);
}

void BM_OpenscadSphereSTL(benchmark::State& State)
{
    const std::string Scad = gDir + "/s.scad";
    if (FILE* F = std::fopen(Scad.c_str(), "w")) {
        std::fputs("sphere(r=1000, $fn=1840);\n", F);
        std::fclose(F);
    }
    for (auto _ : State) {
        const auto T0 = std::chrono::steady_clock::now();
        const bool Ok = RunProgram({"openscad", "-o", gDir + "/s.stl", Scad});
        const auto T1 = std::chrono::steady_clock::now();
        if (!Ok) {
            State.SkipWithError("openscad could not be run (package openscad)");
            break;
        }
        State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
    }
    Rate(State, gSphereTriangles);
}

void BM_MengerDepth4(benchmark::State& State)
{
    for (auto _ : State) {
        std::unique_ptr<TQGM_BasicMesh> M = BuildSponge(4);
        benchmark::DoNotOptimize(M.get());
        gSpongeTriangles = M->GetFaceCount();
        State.PauseTiming();
        // The surface at depth n has 2 x 20^n + 4 x 8^n unit squares; for n = 4 that is 320,000 +
        // 16,384 = 336,384 squares, or 672,768 triangles at two each.
        if (gSpongeTriangles != 672768 || !M->IsClosed())
            State.SkipWithError("the sponge is not the closed one of 672,768 triangles");
        M.reset();
        State.ResumeTiming();
    }
    Rate(State, 672768);
}

void BM_AdmeshReadsTheSpongeSTL(benchmark::State& State)
{
    for (auto _ : State) {
        const auto T0 = std::chrono::steady_clock::now();
        const bool Ok = RunProgram({"admesh", gDir + "/sponge.stl"});
        const auto T1 = std::chrono::steady_clock::now();
        if (!Ok) {
            State.SkipWithError("admesh could not be run (package admesh)");
            break;
        }
        State.SetIterationTime(std::chrono::duration<double>(T1 - T0).count());
    }
    Rate(State, 672768);
}

// Benchmarks run in the order registered here, so the sphere build has set gSphereTriangles to the
// real count before openscad's rate uses it.
BENCHMARK(BM_SphereBuildAndWriteSTL)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OpenscadSphereSTL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_MengerDepth4)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AdmeshReadsTheSpongeSTL)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& R : Runs) {
            if (R.run_type != Run::RT_Iteration || R.iterations == 0 || R.error_occurred)
                continue;
            // This gives seconds per iteration whatever unit the console shows; under manual
            // timing the sum is that of the SetIterationTime values. Names are compared by prefix
            // because the library appends parts such as the minimum time.
            const double S = R.real_accumulated_time / static_cast<double>(R.iterations);
            const std::string N = R.benchmark_name();
            if (N.find("BM_SphereBuildAndWriteSTL") == 0)
                gSphere = S;
            else if (N.find("BM_OpenscadSphereSTL") == 0)
                gOpenscad = S;
            else if (N.find("BM_MengerDepth4") == 0)
                gSponge = S;
            else if (N.find("BM_AdmeshReadsTheSpongeSTL") == 0)
                gAdmesh = S;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

// In the child: time and growth of the peak resident size over one build.
int MeasureMemory(const char* What)
{
    // A peak never falls, so a process that has already held larger meshes would show little or no
    // growth here. That is why the process that ran the benchmarks does not measure itself.
    const long Before = benchtorus::PeakResidentKiB();
    const auto T0 = std::chrono::steady_clock::now();
    // What is "sphere" or "sponge" followed by the depth; skipping the six letters of "sponge"
    // turns "sponge5" into 5.
    std::unique_ptr<TQGM_BasicMesh> M =
        std::strcmp(What, "sphere") == 0 ? BuildSphere() : BuildSponge(std::atoi(What + 6));
    const auto T1 = std::chrono::steady_clock::now();
    const long After = benchtorus::PeakResidentKiB();
    std::printf("%ld %d %.3f\n", (After - Before) * 1024, M->GetFaceCount(),
                std::chrono::duration<double>(T1 - T0).count());
    return 0;
}

void ReportMemory(const char* Self, const char* What)
{
    int Fds[2];
    if (::pipe(Fds) != 0)
        return;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Fds[0]);
    std::string Flag = "--measure-memory", Arg = What, SelfName = Self;
    std::vector<char*> Argv = {SelfName.data(), Flag.data(), Arg.data(), nullptr};
    pid_t Pid = 0;
    const int Rc = ::posix_spawn(&Pid, "/proc/self/exe", &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Fds[1]);
    std::string Out;
    char Buf[256];
    ssize_t N;
    // read reports the end only once every write end is closed, hence the parent's close before
    // this loop. Reading to the end before waiting also keeps the child from blocking on a full
    // pipe.
    while (Rc == 0 && (N = ::read(Fds[0], Buf, sizeof Buf)) > 0)
        Out.append(Buf, static_cast<size_t>(N));
    ::close(Fds[0]);
    if (Rc != 0)
        return;
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    long Peak = 0;
    int Faces = 0;
    double Seconds = 0;
    // A child that printed fewer than three values gets no report line, and Faces > 0 guards the
    // division. For example, 134,553,600 bytes over 672,768 triangles print as 200.0 bytes per
    // triangle and 134.6 MB.
    if (std::sscanf(Out.c_str(), "%ld %d %lf", &Peak, &Faces, &Seconds) == 3 && Faces > 0)
        std::printf("%s: %d triangles in %.2f s, peak memory %.1f bytes per triangle (%.1f MB)\n", What, Faces,
                    Seconds, static_cast<double>(Peak) / Faces, Peak / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--measure-memory") == 0)
        return MeasureMemory(argv[2]);

    char Dir[] = "/tmp/qvbenchsphereXXXXXX";
    if (::mkdtemp(Dir) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    gDir = Dir;
    {
        std::unique_ptr<TQGM_BasicMesh> M = BuildSponge(4);
        WriteRawSTL(*M, gDir + "/sponge.stl");
        // Counts for openscad's rate only when a filter leaves out the sphere build, which
        // otherwise replaces it.
        gSphereTriangles = 2 * 1500 * 1110;
    }

    benchmark::Initialize(&argc, argv);
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();

    if (gSphere > 0 && gOpenscad > 0)
        std::printf("sphere: built and written %.2f times as fast as openscad (%.0f ms against %.0f ms)\n",
                    gOpenscad / gSphere, gSphere * 1e3, gOpenscad * 1e3);
    if (gSponge > 0 && gAdmesh > 0)
        std::printf("sponge depth 4: built %.2f times as fast as admesh reads it (%.0f ms against %.0f ms)\n",
                    gAdmesh / gSponge, gSponge * 1e3, gAdmesh * 1e3);
    ReportMemory(argv[0], "sphere");
    ReportMemory(argv[0], "sponge4");
    ReportMemory(argv[0], "sponge5");

    // rmdir removes only an empty folder, so the files go first; a name that no benchmark wrote
    // just makes unlink fail, which is ignored.
    for (const char* F : {"/ours.stl", "/s.stl", "/s.scad", "/sponge.stl"})
        ::unlink((gDir + F).c_str());
    ::rmdir(Dir);
    return 0;
}
