#pragma once
// Runs the built program with --list-modules (offscreen, without splash, in a
// temporary home) and gives what it printed: the modules the window made.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace programtest {

inline std::string ProgramExecutable() { return std::string(QV_BINARY_DIR) + "/app/main/quarvix"; }

// Fails the calling test (with the output) when the program cannot be
// started or does not end cleanly.
inline void ListProgramModules(std::string& Out)
{
    const std::string Exe = ProgramExecutable();
    std::string Tmp = (std::filesystem::temp_directory_path() / "qvlistXXXXXX").string();
    ASSERT_NE(::mkdtemp(Tmp.data()), nullptr);
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 1);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    std::vector<std::string> Env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + Tmp, "QV_NO_SPLASH=1"};
    for (char** E = environ; *E; ++E)
        if (std::string(*E).rfind("HOME=", 0) != 0 && std::string(*E).rfind("QT_QPA_PLATFORM=", 0) != 0)
            Env.emplace_back(*E);
    std::vector<char*> EnvP;
    for (auto& E : Env)
        EnvP.push_back(E.data());
    EnvP.push_back(nullptr);
    std::string Arg = "--list-modules";
    char* Argv[] = {const_cast<char*>(Exe.c_str()), Arg.data(), nullptr};
    pid_t Pid = 0;
    ASSERT_EQ(posix_spawn(&Pid, Exe.c_str(), &Actions, nullptr, Argv, EnvP.data()), 0);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(Pipe[1]);
    char Buf[256];
    for (ssize_t N; (N = ::read(Pipe[0], Buf, sizeof Buf)) > 0;)
        Out.append(Buf, static_cast<size_t>(N));
    ::close(Pipe[0]);
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Out;
    std::error_code EC;
    std::filesystem::remove_all(Tmp, EC);
}

} // namespace programtest
