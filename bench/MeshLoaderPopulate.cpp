// The mesh loader's file list on a folder of 100,000 part files (scan,
// sort, rows), beside "ls -l" (coreutils) on the same folder, which also
// reads, stats and sorts every entry. Goal: at most twice the time of ls.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mesh/formats/qt/Unit_MeshLoader_ShellListView.h"

// Times refilling the mesh loader's list widget against running ls as a child process on the same
// folder. Both benchmarks take the path from Folder, which creates the files on its first call,
// ahead of either timing loop. The widget also needs App to have run first, while the ls side
// needs no Qt and hands the child this process's environment.
extern char** environ;

namespace {

constexpr int cFileCount = 100000;

QApplication* App()
{
    static QApplication* A = [] {
        // Set before the constructor, which picks the platform plugin; a value from the caller
        // wins.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication keeps referring to argc and argv after construction.
        static int Argc = 1;
        static char Name[] = "bench";
        static char* Argv[] = {Name, nullptr};
        return new QApplication(Argc, Argv);
    }();
    return A;
}

// The folder, made once per run and removed at exit.
const std::string& Folder()
{
    static const std::string Dir = [] {
        std::string T = (std::filesystem::temp_directory_path() / "qvbenchmlXXXXXX").string();
        if (!::mkdtemp(T.data()))
            std::abort();
        for (int i = 0; i < cFileCount; ++i) {
            // 7919 shares no factor with 100,000, so each number occurs once, but in scattered
            // order: i = 13 gives 102,947 % 100,000 = 2947.
            const std::string Name = T + "/Part_" + std::to_string(i * 7919 % cFileCount) + ".stl";
            const int Fd = ::open(Name.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            if (Fd >= 0) {
                // Every third file is extended to i bytes without writing data, so sizes vary; the
                // rest stay empty.
                if (i % 3 == 0 && ::ftruncate(Fd, i) != 0)
                    std::abort();
                ::close(Fd);
            }
        }
        std::atexit([] {
            std::error_code E;
            std::filesystem::remove_all(Folder(), E);
        });
        return T;
    }();
    return Dir;
}

void BM_MeshLoaderPopulate(benchmark::State& State)
{
    App();
    TMeshLoaderShellListView List;
    List.Masks = {"*.stl", "*.obj"};
    List.KnownExtensions = {".stl", ".obj"};
    List.SetDirectory(Folder());
    for (auto _ : State) {
        List.RefreshList();
        benchmark::DoNotOptimize(List.topLevelItemCount());
    }
    State.counters["rows"] = List.topLevelItemCount();
}
BENCHMARK(BM_MeshLoaderPopulate)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LsLong(benchmark::State& State)
{
    const std::string& Dir = Folder();
    for (auto _ : State) {
        posix_spawn_file_actions_t A;
        posix_spawn_file_actions_init(&A);
        // Output goes to /dev/null, so ls still formats its lines but no terminal slows it.
        posix_spawn_file_actions_addopen(&A, 1, "/dev/null", O_WRONLY, 0);
        char Ls[] = "ls", Opt[] = "-l";
        char* Argv[] = {Ls, Opt, const_cast<char*>(Dir.c_str()), nullptr};
        pid_t Pid = 0;
        if (posix_spawnp(&Pid, "ls", &A, nullptr, Argv, environ) != 0) {
            State.SkipWithError("ls could not be started");
            break;
        }
        posix_spawn_file_actions_destroy(&A);
        // Waiting puts the child's whole run inside the iteration and reaps it.
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
    }
}
BENCHMARK(BM_LsLong)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
