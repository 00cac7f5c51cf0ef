#pragma once
// Runs "openscad -o OUT SCAD" as a whole process, its output discarded, for
// the benchmarks that time a shape beside openscad's.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace benchopenscad {

inline bool RunOpenscad(const std::string& Scad, const std::string& Out)
{
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string Prog = "openscad", O = "-o";
    std::vector<char*> Argv = {Prog.data(), O.data(), const_cast<char*>(Out.c_str()), const_cast<char*>(Scad.c_str()),
                               nullptr};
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

} // namespace benchopenscad
