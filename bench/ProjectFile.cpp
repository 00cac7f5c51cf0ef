// A part of 2,000,000 triangles read from binary STL and saved as a project
// file, and that project loaded back into the mesh manager, each as a whole
// process; beside them "assimp export" of the same STL to 3MF and "assimp
// info" of that 3MF (Debian assimp-utils), in the same run. Reported: wall
// time (median), MB/s of the file read or written, file bytes and peak
// resident bytes per triangle (ru_maxrss of each child).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchTorusSTL.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "project/Unit_KestProjectDataHandler_File.h"
#include "project/Unit_KestProject_Version02.h"

// Runs each load and save as a process of its own, so that time and peak memory cover the whole
// job from start to exit. The program plays three parts: with --save or --load it does one job and
// prints a face count, otherwise it writes the input STL, starts itself and assimp in turn, and
// prints a table. Spawn measures a child, Run checks its result and stores it in one of four
// global vectors, and PrintSummary takes medians from them. The paths all derive from gDir, which
// is set only in the parent; children get theirs as arguments.
extern char** environ;

namespace {

constexpr int kRuns = 3;
using benchtorus::kFacets;

double Since(std::chrono::steady_clock::time_point T0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

int SaveInThisProcess(const char* STL, const char* Project)
{
    std::unique_ptr<TQGM_BasicMesh> Mesh;
    {
        // The block closes the STL stream and drops the reader before the project is written; only
        // the mesh lives on.
        TUniCodeFileStream S(STL, fmOpenRead);
        TSTLFile Reader(S);
        Mesh = CreateBasicMeshFromSTL(Reader, TProgressCallback());
    }
    auto P = CreateKestProject(TKestProjectDataHandler_File::CreateNew(Project, 2));
    P->BeginUpload();
    P->AddQGMMesh(*Mesh, TUUID::CreateNew(), 1.0f, 1);
    TXMLFile Doc;
    P->WriteXML(Doc);
    P->FinishUpload();
    // This is the count of the mesh in memory, so it shows that the STL was read in full; the
    // contents of the project file are checked by the load benchmark.
    std::printf("%d\n", Mesh->GetFaceCount());
    return 0;
}

int LoadInThisProcess(const char* Project)
{
    TQGM_MeshManager Meshes;
    auto P = CreateKestProject(TKestProjectDataHandler_File::Open(Project));
    P->ReadMeshContainers(Meshes, nullptr);
    // A project without exactly one mesh prints -1, which can never equal kFacets and so fails the
    // check in AllFaces.
    std::printf("%d\n", Meshes.GetCount() == 1 ? Meshes.GetEntry(0)->GetMesh()->GetFaceCount() : -1);
    return 0;
}

struct TRun {
    double Seconds = 0;
    long PeakKiB = 0;
    bool Ok = false;
    std::string Output;
};

// Runs a program found through PATH, collects its stdout and discards its stderr. If the pipe or
// the start fails, the result keeps its defaults, with Ok false. The clock runs from before the
// spawn until the child is reaped, so loading the program and giving back its memory are included.
TRun Spawn(std::vector<std::string> Args)
{
    TRun r;
    int fds[2];
    if (::pipe(fds) != 0)
        return r;
    posix_spawn_file_actions_t A;
    posix_spawn_file_actions_init(&A);
    posix_spawn_file_actions_adddup2(&A, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&A, fds[0]);
    posix_spawn_file_actions_addclose(&A, fds[1]);
    posix_spawn_file_actions_addopen(&A, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = ::posix_spawnp(&pid, argv[0], &A, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&A);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return r;
    }
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        r.Output.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    // wait4 returns the resource usage of this one child, while RUSAGE_CHILDREN would give the
    // largest peak of all children so far. The loop repeats the call when a signal interrupts it.
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    r.Seconds = Since(t0);
    r.PeakKiB = usage.ru_maxrss;
    r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::string gSelf, gDir;
std::string STLPath() { return gDir + "/torus.stl"; }
std::string ProjectPath() { return gDir + "/torus.kestproject"; }
std::string ThreeMFPath() { return gDir + "/torus.3mf"; }

long long FileBytes(const std::string& Name)
{
    struct stat S {};
    return ::stat(Name.c_str(), &S) == 0 ? static_cast<long long>(S.st_size) : 0;
}

std::vector<TRun> gSave, gLoad, gExport, gInfo;

void Run(benchmark::State& State, std::vector<TRun>& Into, const std::function<std::vector<std::string>()>& Args,
         const std::function<bool(const TRun&)>& Good, const char* Error)
{
    for (auto _ : State) {
        // Args is called anew for each run. Spawn has stopped its clock before Good looks at the
        // output, so the check costs no measured time, and only runs that pass are stored.
        TRun r = Spawn(Args());
        if (!r.Ok || !Good(r)) {
            State.SkipWithError(Error);
            break;
        }
        State.SetIterationTime(r.Seconds);
        Into.push_back(r);
    }
}

bool AllFaces(const TRun& R)
{
    return std::atoi(R.Output.c_str()) == kFacets;
}

bool AssimpFaces(const TRun& R)
{
    // The leading newline accepts only a line that starts with "Faces:"; the 7 skips the newline
    // and those six characters, and %ld passes over the blanks before the number.
    const size_t at = R.Output.find("\nFaces:");
    long faces = 0;
    return at != std::string::npos && std::sscanf(R.Output.c_str() + at + 7, "%ld", &faces) == 1 && faces == kFacets;
}

void BM_SaveProjectFromSTL(benchmark::State& S)
{
    Run(S, gSave, [] { return std::vector<std::string>{gSelf, "--save", STLPath(), ProjectPath()}; }, AllFaces,
        "the project was not written with 2,000,000 faces");
}
void BM_AssimpExport3MF(benchmark::State& S)
{
    Run(S, gExport, [] { return std::vector<std::string>{"assimp", "export", STLPath(), ThreeMFPath()}; },
        [](const TRun&) { return FileBytes(ThreeMFPath()) > 0; }, "assimp export could not be run (assimp-utils)");
}
void BM_LoadProject(benchmark::State& S)
{
    Run(S, gLoad, [] { return std::vector<std::string>{gSelf, "--load", ProjectPath()}; }, AllFaces,
        "the project did not load 2,000,000 faces");
}
void BM_AssimpInfo3MF(benchmark::State& S)
{
    Run(S, gInfo, [] { return std::vector<std::string>{"assimp", "info", ThreeMFPath()}; }, AssimpFaces,
        "assimp info did not report the 2,000,000 faces of the 3MF");
}

// The order matters: loading reads the project that saving wrote, and assimp info reads the 3MF
// from the export. A fixed iteration count also keeps the library from making trial runs, which
// would end up in the vectors too.
BENCHMARK(BM_SaveProjectFromSTL)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
BENCHMARK(BM_AssimpExport3MF)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
BENCHMARK(BM_AssimpInfo3MF)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);

double Median(const std::vector<TRun>& Runs, bool Peak)
{
    std::vector<double> v;
    for (const TRun& r : Runs)
        v.push_back(Peak ? static_cast<double>(r.PeakKiB) * 1024.0 : r.Seconds);
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // With three runs this is index 1, the middle one: 900, 1000 and 1400 ms give 1000. An even
    // number of runs gives the upper of the two middle values.
    return v[v.size() / 2];
}

void PrintSummary()
{
    const double stl = static_cast<double>(FileBytes(STLPath()));
    const double kp = static_cast<double>(FileBytes(ProjectPath()));
    const double mf = static_cast<double>(FileBytes(ThreeMFPath()));
    std::printf("\nwhole processes, %d runs each, median wall time, peak resident size (ru_maxrss):\n", kRuns);
    std::printf("  %-36s %9s %9s %12s %12s\n", "", "wall ms", "MB/s", "file bytes", "peak B/tri");
    // MBytes is a size in bytes, divided by 1e6 here. A binary STL of 2,000,000 triangles has
    // 100,000,084 bytes, so a median of 0.5 s prints 200.0 MB/s.
    auto Line = [](const char* Name, const std::vector<TRun>& R, double MBytes, double File) {
        const double t = Median(R, false);
        std::printf("  %-36s %9.0f %9.1f %12.0f %12.1f\n", Name, t * 1e3, t > 0 ? MBytes / 1e6 / t : 0, File,
                    Median(R, true) / kFacets);
    };
    Line("STL -> project (ours)", gSave, stl, kp);
    Line("STL -> 3MF (assimp export)", gExport, stl, mf);
    Line("project -> mesh manager (ours)", gLoad, kp, kp);
    Line("3MF -> scene (assimp info)", gInfo, mf, mf);
    // Both divisors must be above 0; a vector without runs has the median 0, so a missing assimp
    // result prints as 0.00 times.
    if (Median(gSave, false) > 0 && Median(gLoad, false) > 0)
        std::printf("  saving is %.2f and loading %.2f times as fast as assimp (goal 2 each); MB/s of the STL read "
                    "when saving, of the file read when loading\n",
                    Median(gExport, false) / Median(gSave, false), Median(gInfo, false) / Median(gLoad, false));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--save") == 0)
        return SaveInThisProcess(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0)
        return LoadInThisProcess(argv[2]);
    char self[4096];
    // readlink adds no terminating zero, hence the byte kept free for it. The absolute path
    // contains slashes, so posix_spawnp uses it as it is and does not search PATH.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    gSelf = self;
    char dir[] = "/tmp/qvbenchprojectXXXXXX";
    if (::mkdtemp(dir) == nullptr)
        return 1;
    gDir = dir;
    benchtorus::WriteTorus(STLPath(), 0.5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Needs the files still in place, because it reads their sizes for the table.
    PrintSummary();
    for (const std::string& F : {STLPath(), ProjectPath(), ThreeMFPath()})
        ::unlink(F.c_str());
    ::rmdir(dir);
    return 0;
}
