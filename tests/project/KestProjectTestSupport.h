#pragma once
// Helpers of the project file tests: a memory file whose writes start
// failing after a budget of bytes, byte access to files, and the
// independent container tool (tests/project/kestproject_tool.py).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "foundation/containers/Unit_Stream.h"

extern char** environ;

namespace kestproject_test {

// A stream over shared memory whose writes fail, whole, once Budget bytes
// are written: what a disk that fills up or goes away does to each write.
class TFailingStream : public TStream {
public:
    TFailingStream(std::shared_ptr<TMemoryStream> AMemory, int64_t ABudget) : Memory(std::move(AMemory)), Budget(ABudget)
    {
    }
    int64_t GetSize() override { return Memory->GetSize(); }
    void SetSize(int64_t NewSize) override { Memory->SetSize(NewSize); }
    int32_t Read(void* Buffer, int32_t Count) override { return Memory->Read(Buffer, Count); }
    int32_t Write(const void* Buffer, int32_t Count) override
    {
        if (Budget >= 0 && Written + Count > Budget)
            return 0;
        Written += Count;
        return Memory->Write(Buffer, Count);
    }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return Memory->Seek(Offset, Origin); }

    std::shared_ptr<TMemoryStream> Memory;
    int64_t Budget;
    int64_t Written = 0;
};

inline std::string ReadFileBytes(const std::string& Name)
{
    std::ifstream F(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
}

inline void WriteFileBytes(const std::string& Name, const std::string& Bytes)
{
    std::ofstream F(Name, std::ios::binary | std::ios::trunc);
    F.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// Runs the container tool and answers its standard output.
inline std::string RunKestProjectTool(std::vector<std::string> Args)
{
    Args.insert(Args.begin(), {"python3", QV_SOURCE_DIR "/tests/project/kestproject_tool.py"});
    std::vector<char*> Argv;
    for (auto& S : Args)
        Argv.push_back(S.data());
    Argv.push_back(nullptr);
    int Out[2];
    if (::pipe(Out) != 0)
        return "";
    posix_spawn_file_actions_t A;
    posix_spawn_file_actions_init(&A);
    posix_spawn_file_actions_adddup2(&A, Out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&A, Out[0]);
    pid_t Pid = -1;
    const int Rc = ::posix_spawnp(&Pid, Argv[0], &A, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&A);
    ::close(Out[1]);
    std::string Text;
    if (Rc == 0) {
        char Buf[4096];
        ssize_t n;
        while ((n = ::read(Out[0], Buf, sizeof(Buf))) > 0)
            Text.append(Buf, static_cast<size_t>(n));
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
    }
    ::close(Out[0]);
    return Text;
}

// A folder of its own for one test, removed with its files afterwards.
class TTempFolder {
public:
    TTempFolder()
    {
        char T[] = "/tmp/kestproject_test_XXXXXX";
        Path = ::mkdtemp(T) ? T : "/tmp";
    }
    ~TTempFolder()
    {
        std::error_code E;
        std::filesystem::remove_all(Path, E);
    }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> N;
        for (const auto& D : std::filesystem::directory_iterator(Path))
            N.push_back(D.path().filename().string());
        std::sort(N.begin(), N.end());
        return N;
    }
    std::string File(const std::string& Name) const { return Path + "/" + Name; }
    std::string Path;
};

} // namespace kestproject_test
