// The companion link receiving one 100 MB file from a fake phone over the
// loopback address, into the received-part cache (the data is no STL, so
// the STL read stops at once), beside socat taking the same 100 MB over a
// loopback TCP connection into /dev/null. Both report bytes a second.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "project/Unit_IPhoneHandler.h"
#include "project/Unit_IPhoneStates.h"
#include "project/Unit_Iphone_MeshCache.h"

// Builds one big packet in a static string and sends it over plain sockets in both benchmarks. For
// the handler, a sender thread writes while the benchmark thread keeps running the main-thread
// queue until the cache holds the file. For socat, a fresh process takes the packet and the
// iteration ends when that process has exited. SendFilePacket rewrites the shared string, so no
// send may be under way when it is called.
extern char** environ;

namespace {

constexpr int32_t cDataSize = 100 * 1000 * 1000;

// The four bytes of V as they lie in memory, so the packet's fields have the machine's byte order.
std::string Int(int32_t V)
{
    return std::string(reinterpret_cast<const char*>(&V), 4);
}

// One SendFile packet of cDataSize bytes (no STL: every byte 1).
const std::string& SendFilePacket(int32_t FileID)
{
    static std::string P;
    if (P.empty()) {
        const std::string Name = "big.stl";
        const std::string Body = Int(0) + Int(cDataSize) + Int(static_cast<int32_t>(Name.size())) + Name;
        // The third field is the length of the whole packet: 16 header bytes, 19 of Body (three
        // 4-byte fields and the 7 letters of the name) and the data, 100,000,035 in all.
        P = Int(0x762AB82D) + Int(1) + Int(static_cast<int32_t>(16 + Body.size() + cDataSize)) + Int(10) + Body;
        P.append(static_cast<size_t>(cDataSize), '\1');
    }
    // The file ID is the first field of Body, so it starts right after the 16 header bytes; later
    // calls change nothing else.
    std::memcpy(P.data() + 16, &FileID, 4);
    return P;
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname then reads back.
int32_t FreePort()
{
    const int S = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof(A));
    socklen_t L = sizeof(A);
    ::getsockname(S, reinterpret_cast<sockaddr*>(&A), &L);
    ::close(S);
    return ntohs(A.sin_port);
}

int ConnectLoopback(int32_t Port)
{
    const int S = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    A.sin_port = htons(static_cast<uint16_t>(Port));
    if (::connect(S, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0) {
        ::close(S);
        return -1;
    }
    return S;
}

bool SendAll(int S, const char* Data, size_t Size)
{
    while (Size > 0) {
        // send may take less than it was offered, so the loop advances by N. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that would end the process.
        const ssize_t N = ::send(S, Data, std::min<size_t>(Size, 1 << 20), MSG_NOSIGNAL);
        if (N <= 0)
            return false;
        Data += N;
        Size -= static_cast<size_t>(N);
    }
    return true;
}

void ServeMainThread()
{
    auto* D = dynamic_cast<THeadlessMainThreadDispatcher*>(&MainThreadDispatcher());
    if (D)
        D->WaitAndProcess(std::chrono::milliseconds(1));
    else
        MainThreadDispatcher().ProcessQueued();
}

void BM_CompanionLinkReceive(benchmark::State& State)
{
    TIphoneMeshCache Cache;
    TIPhoneHandler Handler(Cache);
    TIphoneLinkOptions O;
    O.AcceptPort = FreePort();
    O.DiscoveryPort = FreePort();
    // The phone here only sends and never answers a ping.
    O.PingInterval = 3600;
    O.PongTimeout = 3600;
    Handler.Start(nullptr, "Bench", O);
    const int Phone = ConnectLoopback(O.AcceptPort);
    if (Phone < 0) {
        State.SkipWithError("no connection");
        return;
    }
    while (Handler.StateHandler()->Count() == 0)
        ServeMainThread();
    const int32_t ID = Handler.StateHandler()->GetState(0)->ID;
    int32_t FileID = 0;
    for (auto _ : State) {
        // Each iteration needs a new ID, or Find would return the file of the iteration before at
        // once.
        ++FileID;
        const std::string& P = SendFilePacket(FileID);
        // Sending blocks once the socket buffers are full, so it has its own thread while this one
        // serves the queue.
        std::thread Sender([&] { SendAll(Phone, P.data(), P.size()); });
        while (Cache.Find(ID, FileID) == nullptr)
            ServeMainThread();
        Sender.join();
    }
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(cDataSize));
    ::close(Phone);
}
BENCHMARK(BM_CompanionLinkReceive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_SocatLoopback(benchmark::State& State)
{
    const std::string& P = SendFilePacket(1);
    for (auto _ : State) {
        State.PauseTiming();
        const std::string Listen = "TCP-LISTEN:" + std::to_string(FreePort()) + ",bind=127.0.0.1,reuseaddr";
        // "TCP-LISTEN:" has 11 characters and stoi stops at the comma, so this reads back the port
        // chosen above.
        const int32_t Port = std::stoi(Listen.substr(11));
        std::string Prog = "socat", U = "-u", Sink = "OPEN:/dev/null";
        std::vector<char*> Argv = {Prog.data(), U.data(), const_cast<char*>(Listen.c_str()), Sink.data(), nullptr};
        pid_t Pid = 0;
        if (::posix_spawnp(&Pid, "socat", nullptr, nullptr, Argv.data(), environ) != 0) {
            State.SkipWithError("socat is not installed");
            return;
        }
        int S = -1;
        // socat needs a moment before it listens, so refused connections are retried, 1 ms apart.
        for (int Try = 0; Try < 2000 && S < 0; ++Try) {
            S = ConnectLoopback(Port);
            if (S < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        State.ResumeTiming();
        SendAll(S, P.data(), P.size());
        ::close(S);
        // Closing the socket ends socat's input; waiting for its exit counts the time until it has
        // taken everything.
        int Status = 0;
        while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
        }
    }
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(cDataSize));
}
BENCHMARK(BM_SocatLoopback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace

BENCHMARK_MAIN();
