#pragma once
// Starts tests/project/netproject_server.py on the loopback address: its
// replies come from a JSON file the test writes (SetRoutes), every request
// it receives lands in a log of JSON lines (Requests). The server ends when
// the object closes the pipe to its standard input.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace netproject_test {

inline std::string Slurp(const std::string& Name)
{
    std::ifstream F(Name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
}

// A JSON string literal of S.
inline std::string Json(const std::string& S)
{
    std::string R = "\"";
    for (unsigned char C : S) {
        if (C == '"' || C == '\\') {
            R += '\\';
            R += static_cast<char>(C);
        } else if (C < 0x20) {
            char B[8];
            std::snprintf(B, sizeof B, "\\u%04x", C);
            R += B;
        } else {
            R += static_cast<char>(C);
        }
    }
    return R + "\"";
}

// A port on the loopback address that nobody listens on (bound and closed).
inline int ClosedPort()
{
    int S = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
    socklen_t L = sizeof A;
    ::getsockname(S, reinterpret_cast<sockaddr*>(&A), &L);
    ::close(S);
    return ntohs(A.sin_port);
}

// Runs a program with an argument vector; its standard output becomes a
// pipe the caller reads (Out), its standard input one the caller holds (In).
inline pid_t Spawn(std::vector<std::string> Args, int* Out, int* In, bool QuietErrors = false)
{
    std::vector<char*> Argv;
    for (auto& S : Args)
        Argv.push_back(S.data());
    Argv.push_back(nullptr);
    int O[2] = {-1, -1}, I[2] = {-1, -1};
    if ((Out && ::pipe(O) != 0) || (In && ::pipe(I) != 0))
        return -1;
    posix_spawn_file_actions_t A;
    posix_spawn_file_actions_init(&A);
    if (Out) {
        posix_spawn_file_actions_adddup2(&A, O[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&A, O[0]);
    }
    if (In) {
        posix_spawn_file_actions_adddup2(&A, I[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&A, I[1]);
    }
    if (QuietErrors)
        posix_spawn_file_actions_addopen(&A, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t Pid = -1;
    const int Rc = ::posix_spawnp(&Pid, Argv[0], &A, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&A);
    if (Out) {
        ::close(O[1]);
        *Out = O[0];
    }
    if (In) {
        ::close(I[0]);
        *In = I[1];
    }
    return Rc == 0 ? Pid : -1;
}

class TNetProjectTestServer {
public:
    explicit TNetProjectTestServer(const std::string& CertFile = "", const std::string& KeyFile = "")
    {
        char T[] = "/tmp/netproject_server_XXXXXX";
        Dir = ::mkdtemp(T) ? T : "/tmp";
        Config = Dir + "/routes.json";
        Log = Dir + "/requests.log";
        SetRoutes("");
        std::vector<std::string> Args = {"python3", QV_SOURCE_DIR "/tests/project/netproject_server.py", "--config",
                                         Config, "--log", Log};
        if (!CertFile.empty())
            Args.insert(Args.end(), {"--certfile", CertFile, "--keyfile", KeyFile});
        int Out = -1;
        Pid = Spawn(Args, &Out, &StdIn);
        if (Pid > 0) {
            FILE* F = ::fdopen(Out, "r");
            if (F && std::fscanf(F, "%d", &Port) != 1)
                Port = 0;
            if (F)
                std::fclose(F);
        }
    }
    ~TNetProjectTestServer()
    {
        if (StdIn >= 0)
            ::close(StdIn);
        if (Pid > 0) {
            int Status = 0;
            ::waitpid(Pid, &Status, 0);
        }
        std::remove(Config.c_str());
        std::remove(Log.c_str());
        ::rmdir(Dir.c_str());
    }

    // Routes is the inside of the "routes" object: "\"/p\": {...}, ...".
    void SetRoutes(const std::string& Routes)
    {
        const std::string Tmp = Config + ".new";
        {
            std::ofstream F(Tmp, std::ios::binary);
            F << "{\"routes\": {" << Routes << "}}";
        }
        std::rename(Tmp.c_str(), Config.c_str());
    }
    static std::string Route(const std::string& Path, const std::string& Body, int Status = 200,
                             const std::string& Extra = "")
    {
        return Json(Path) + ": {\"status\": " + std::to_string(Status) + ", \"body\": " + Json(Body) +
               (Extra.empty() ? "" : ", " + Extra) + "}";
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(Port); }
    int GetPort() const { return Port; }

    // The log lines so far (one JSON object per request).
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> R;
        std::istringstream S(Slurp(Log));
        for (std::string L; std::getline(S, L);)
            if (!L.empty())
                R.push_back(L);
        return R;
    }
    // The requests whose log line contains every one of Needles.
    std::vector<std::string> Matching(const std::vector<std::string>& Needles) const
    {
        std::vector<std::string> R;
        for (const std::string& L : Requests()) {
            bool All = true;
            for (const std::string& N : Needles)
                All = All && L.find(N) != std::string::npos;
            if (All)
                R.push_back(L);
        }
        return R;
    }
    static std::string Path(const std::string& P) { return "\"path\": " + Json(P); }
    // Waits up to Seconds until Pred holds.
    template <class P>
    static bool WaitUntil(P Pred, double Seconds)
    {
        const auto End = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(Seconds * 1000));
        while (std::chrono::steady_clock::now() < End) {
            if (Pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Pred();
    }

    std::string Dir, Config, Log;

private:
    pid_t Pid = -1;
    int StdIn = -1;
    int Port = 0;
};

} // namespace netproject_test
