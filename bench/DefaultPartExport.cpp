// The default module's part export of a 2,000,000-face part (a torus) as
// binary STL through ExportPartToFile, the export check included (weld,
// doubled faces, tiny and doubled edges on the placed copy), beside admesh
// reading the same mesh and writing it as binary STL ("admesh -c -b"), in
// one run. At the end the ratio of the two and our rate in MB/s of STL
// written.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/BenchDefaultModule.h"
#include "bench/BenchTorusSTL.h"
#include "foundation/containers/Unit_UniCode.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

// Loads a torus from a temporary STL file into a module set up for the bench and exports it
// repeatedly, then has admesh convert the same file as a child process. main creates the files and
// writes the input before the benchmarks run. The reporter picks the seconds per iteration out of
// the results and leaves them in globals, from which main prints the ratio, the rate and the
// memory peak. Those globals stay 0 when a benchmark did not run or failed, and main then leaves
// out the lines that need them.
extern char** environ;

namespace {

using benchtorus::FilePath;
using benchtorus::kFacets;

// The file the export writes to; its size at the end gives the MB/s.
std::string gOut;
std::string gAdmeshOut;
double gOurSeconds = 0;
double gAdmeshSeconds = 0;
double gPeakBytes = 0;

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM"), 0 when unknown.
double StatusBytes(const char* Key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    double kb = 0;
    const size_t n = std::strlen(Key);
    // A line reads like "VmHWM:   123456 kB". The colon test keeps longer keys with the same
    // beginning out, and atof skips the blanks and stops before the unit; 123456 kB become
    // 126,418,944 bytes.
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, Key, n) == 0 && line[n] == ':')
            kb = std::atof(line + n + 1);
    std::fclose(f);
    return kb * 1024.0;
}

// Starts the peak of the resident set anew at the current size.
void ResetPeak()
{
    // Where this file cannot be opened nothing is reset, and VmHWM then still covers the loading
    // of the part.
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Runs a program found through PATH with its output discarded, and waits for it. True only if it
// started and ended by itself with exit code 0.
bool Run(const std::vector<std::string>& Args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // posix_spawnp takes non-const char pointers, so they point into this copy, which must not
    // change until the call is done.
    std::vector<std::string> args = Args;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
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

void BM_ExportPartToFile(benchmark::State& State)
{
    benchmodule::TDefaultModuleSetup Setup;
    TQGM_MeshManagerEntry* Entry;
    {
        TUniCodeFileStream s(FilePath(), fmOpenRead | fmShareDenyWrite);
        TSTLFile f(s);
        Entry = GlobalMeshManager->AddMesh(CreateBasicMeshFromSTL(f, TProgressCallback()), nullptr, true);
    }
    TQGM_MeshTreeMesh* Part = Setup.Scene()->GetRoot()->AddMesh(Entry, "torus", 0x808080, true, nullptr, nullptr);
    TModuleOptionMeshContainer Container;
    Container.AddEntry(Part->UUID, Part->GetEntry(), Part->GetMatrix());
    // Stands in for the save dialog: it supplies the file name and returns true, so the export
    // runs without a user.
    TQuarVixModule_Default::ExportSaveDialogHook() = [](const std::string&, const std::string&, std::string& F) {
        F = gOut;
        return true;
    };
    // The order matters: the part is loaded first, then the peak is reset and the resident size
    // read, so that the difference taken after the loop is what the export needs on top of the
    // loaded part.
    ResetPeak();
    const double Resident = StatusBytes("VmRSS");
    for (auto _ : State) {
        if (!Setup.Module->ExportPartToFile(Container, 1, "torus")) {
            State.SkipWithError("the export did not write");
            break;
        }
    }
    // Cleared again so that the hook does not outlive this benchmark.
    TQuarVixModule_Default::ExportSaveDialogHook() = {};
    const double Peak = StatusBytes("VmHWM");
    if (Peak > Resident && Resident > 0)
        gPeakBytes = Peak - Resident;
    State.SetItemsProcessed(State.iterations() * kFacets);
}

void BM_AdmeshSameMesh(benchmark::State& State)
{
    for (auto _ : State) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = Run({"admesh", "-c", "-b", gAdmeshOut, FilePath()});
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            State.SkipWithError("admesh could not be run (package admesh)");
            break;
        }
        // The work happens in another process, whose CPU time is not counted here, so the wall
        // time from start to exit is handed over by hand.
        State.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    State.SetItemsProcessed(State.iterations() * kFacets);
}

BENCHMARK(BM_ExportPartToFile)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_AdmeshSameMesh)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

// Prints like the console reporter and also notes the seconds per iteration of the two benchmarks.
// Inside this class, Run is the library's result type and not the function above.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override
    {
        for (const Run& r : Runs) {
            // Aggregates, such as means over repetitions, and failed runs are passed over.
            if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred)
                continue;
            const double seconds = r.real_accumulated_time / static_cast<double>(r.iterations);
            // Compared by beginning only, because the library appends settings such as the minimum
            // time to the name.
            if (r.benchmark_name().find("BM_ExportPartToFile") == 0)
                gOurSeconds = seconds;
            else if (r.benchmark_name().find("BM_AdmeshSameMesh") == 0)
                gAdmeshSeconds = seconds;
        }
        ConsoleReporter::ReportRuns(Runs);
    }
};

std::string TempName(const char* Pattern)
{
    std::string t = Pattern;
    // mkstemp replaces the six X in place and creates the file, which reserves the name; an empty
    // string reports failure.
    const int fd = ::mkstemp(t.data());
    if (fd >= 0)
        ::close(fd);
    return fd >= 0 ? t : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt chooses its platform when this object is built, so the variable has to be set before. The
    // 0 in setenv keeps a value the user has already set.
    QApplication App(argc, argv);
    FilePath() = TempName("/tmp/qv_partexport_in_XXXXXX");
    gOut = TempName("/tmp/qv_partexport_out_XXXXXX");
    gAdmeshOut = TempName("/tmp/qv_partexport_admesh_XXXXXX");
    if (FilePath().empty() || gOut.empty() || gAdmeshOut.empty())
        return 1;
    benchtorus::WriteTorus(FilePath(), 0.5);
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    struct stat st {};
    // Read before the files are removed below. A binary STL takes 84 bytes and 50 more per facet,
    // so 2,000,000 facets give 100,000,084 bytes; written in 0.5 s that is 200 MB/s.
    const double bytes = ::stat(gOut.c_str(), &st) == 0 ? static_cast<double>(st.st_size) : 0.0;
    if (gOurSeconds > 0 && gAdmeshSeconds > 0)
        std::printf("ExportPartToFile / admesh -c -b: %.2f (%.3f s vs %.3f s), %.1f MB/s of STL written\n",
                    gOurSeconds / gAdmeshSeconds, gOurSeconds, gAdmeshSeconds, bytes / gOurSeconds / 1e6);
    if (gPeakBytes > 0)
        std::printf("ExportPartToFile peak above the loaded part: %.0f bytes per triangle\n",
                    gPeakBytes / static_cast<double>(kFacets));
    for (const std::string& f : {FilePath(), gOut, gAdmeshOut})
        ::unlink(f.c_str());
    benchmark::Shutdown();
    return 0;
}
