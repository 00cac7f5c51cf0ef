#pragma once
// Starts tests/project/qgn_collector.py as a child process on the loopback
// address and hands its port to the test. The collector ends when the test
// closes the pipe to its standard input (or on its own, see the script).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class TQGNTestCollector {
public:
    explicit TQGNTestCollector(std::vector<std::string> Options)
    {
        char Tmpl[] = "/tmp/qgn_collector_XXXXXX";
        int Fd = ::mkstemp(Tmpl);
        if (Fd >= 0)
            ::close(Fd);
        OutFile = Tmpl;
        std::vector<std::string> Args = {"python3", QV_SOURCE_DIR "/tests/project/qgn_collector.py", "--out", OutFile};
        Args.insert(Args.end(), Options.begin(), Options.end());
        std::vector<char*> Argv;
        for (auto& S : Args)
            Argv.push_back(S.data());
        Argv.push_back(nullptr);
        int Out[2], In[2];
        if (::pipe(Out) != 0 || ::pipe(In) != 0)
            return;
        posix_spawn_file_actions_t A;
        posix_spawn_file_actions_init(&A);
        posix_spawn_file_actions_adddup2(&A, Out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&A, In[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&A, Out[0]);
        posix_spawn_file_actions_addclose(&A, In[1]);
        int Rc = ::posix_spawnp(&Pid, Argv[0], &A, nullptr, Argv.data(), environ);
        posix_spawn_file_actions_destroy(&A);
        ::close(Out[1]);
        ::close(In[0]);
        StdIn = In[1];
        if (Rc != 0) {
            Pid = -1;
            ::close(Out[0]);
            return;
        }
        FILE* F = ::fdopen(Out[0], "r");
        if (F && std::fscanf(F, "%d", &Port) != 1)
            Port = 0;
        if (F)
            std::fclose(F);
    }
    ~TQGNTestCollector()
    {
        Stop();
        std::remove(OutFile.c_str());
    }

    int GetPort() const { return Port; }
    // Ends the collector (closing its input) and waits for it.
    void Stop()
    {
        if (StdIn >= 0)
            ::close(StdIn);
        StdIn = -1;
        Wait();
    }
    // Waits until the collector has ended by itself.
    void Wait()
    {
        if (Pid > 0) {
            int Status = 0;
            ::waitpid(Pid, &Status, 0);
            Pid = -1;
        }
    }
    // What it received, once it has ended.
    std::string Received() const
    {
        std::ifstream F(OutFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(F), {});
    }

private:
    pid_t Pid = -1;
    int StdIn = -1;
    int Port = 0;
    std::string OutFile;
};
