#pragma once
// Shared helpers of the mesh format tests: a temporary folder, small text
// files, running other programs with a fixed argument vector (no shell) and
// the cube the readers are checked on.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh.h"

extern char** environ;

namespace formatstest {

// A fresh folder below the temporary folder, removed with its files.
class TTempFolder {
public:
    TTempFolder()
    {
        const char* Tmp = std::getenv("TMPDIR");
        std::string Pattern = std::string(Tmp != nullptr && *Tmp != '\0' ? Tmp : "/tmp") + "/qv_formats_XXXXXX";
        std::vector<char> Buf(Pattern.begin(), Pattern.end());
        Buf.push_back('\0');
        if (::mkdtemp(Buf.data()) != nullptr)
            FPath = Buf.data();
    }
    ~TTempFolder()
    {
        if (FPath.empty())
            return;
        if (DIR* D = ::opendir(FPath.c_str())) {
            while (dirent* E = ::readdir(D)) {
                const std::string Name = E->d_name;
                if (Name != "." && Name != "..")
                    ::unlink((FPath + "/" + Name).c_str());
            }
            ::closedir(D);
        }
        ::rmdir(FPath.c_str());
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    bool Valid() const { return !FPath.empty(); }
    std::string File(const std::string& Name) const { return FPath + "/" + Name; }

private:
    std::string FPath;
};

inline void WriteFile(const std::string& Path, const std::string& Data)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out << Data;
}

inline std::string ReadFile(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

// Runs Args[0] (looked up along PATH) with the argument vector as given.
// Standard input comes from InputFile (or /dev/null), standard output goes
// to OutputFile (or into Output when OutputFile is empty), standard error
// is dropped. Answers the exit code, -1 when the program could not be
// started or did not exit normally.
inline int RunProgram(const std::vector<std::string>& Args, const std::string& InputFile,
                      const std::string& OutputFile, std::string* Output = nullptr)
{
    int Pipe[2] = {-1, -1};
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, InputFile.empty() ? "/dev/null" : InputFile.c_str(),
                                     O_RDONLY, 0);
    if (!OutputFile.empty()) {
        posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    } else {
        if (::pipe2(Pipe, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&Actions);
            return -1;
        }
        posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    }
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> Argv;
    for (const std::string& A : Args)
        Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    pid_t Pid = 0;
    const int Rc = ::posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (Pipe[1] >= 0)
        ::close(Pipe[1]);
    if (Rc != 0) {
        if (Pipe[0] >= 0)
            ::close(Pipe[0]);
        return -1;
    }
    if (Pipe[0] >= 0) {
        char Buf[4096];
        for (;;) {
            const ssize_t N = ::read(Pipe[0], Buf, sizeof Buf);
            if (N > 0) {
                if (Output != nullptr)
                    Output->append(Buf, static_cast<size_t>(N));
            } else if (N == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(Pipe[0]);
    }
    int Status = 0;
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// The cube [0, S]^3 as ASCII STL, twelve outward triangles.
inline std::string CubeSTL(float S = 10.0f)
{
    const float C[8][3] = {{0, 0, 0}, {S, 0, 0}, {0, S, 0}, {S, S, 0}, {0, 0, S}, {S, 0, S}, {0, S, S}, {S, S, S}};
    const int T[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                          {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    std::ostringstream Out;
    Out << "solid cube\n";
    for (const auto& Tri : T) {
        Out << "facet normal 0 0 0\nouter loop\n";
        for (int K : Tri)
            Out << "vertex " << C[K][0] << " " << C[K][1] << " " << C[K][2] << "\n";
        Out << "endloop\nendfacet\n";
    }
    Out << "endsolid cube\n";
    return Out.str();
}

// Live faces and live edges of a mesh.
inline int32_t LiveFaceCount(TQGM_VirtualMesh& M)
{
    int32_t N = 0;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i)
        N += IsFaceLive(M.GetFace(i)) ? 1 : 0;
    return N;
}

inline int32_t LiveEdgeCount(TQGM_VirtualMesh& M)
{
    int32_t N = 0;
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i)
        N += IsEdgeLive(M.GetEdge(i)) ? 1 : 0;
    return N;
}

inline float Volume(TQGM_VirtualMesh& M)
{
    float V = 0, A = 0;
    M.GetVolumeAndArea(V, A, nullptr);
    return V;
}

} // namespace formatstest
