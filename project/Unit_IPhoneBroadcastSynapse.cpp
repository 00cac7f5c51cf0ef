/*
 * Answers a phone's UDP discovery datagram by connecting back over TCP and sending one fixed-size
 * packet. The connector puts a listener thread into the caller's thread list; for each valid
 * datagram that thread stores the sender's address and then runs Answer, which connects to
 * whatever address was stored last, so the order of the two callbacks matters. Connector and
 * callbacks share a reference-counted TShared: its lock guards name and address, and its Closed
 * flag ends the attempts once the connector is gone.
 */
#include "project/Unit_IPhoneBroadcastSynapse.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int32_t cAnswerAttempts = 7;
constexpr int32_t cListenWaitMs = 20;
constexpr int32_t cConnectTimeoutMs = 2000;
// Slices of the connect wait, so that a stopping link is not held up.
constexpr int32_t cConnectSliceMs = 50;

std::string ErrorText(int Code)
{
    // Relies on the GNU strerror_r, which returns the text and may leave Buf unused.
    char Buf[256] = {};
    return ::strerror_r(Code, Buf, sizeof(Buf));
}

// One connection attempt with a time-out: the connected descriptor, or -1
// with Error set.
int ConnectWithTimeout(const std::string& Address, int32_t Port, const std::function<bool()>& Cancelled, int& Error)
{
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(static_cast<uint16_t>(Port));
    // Only dotted IPv4 text is accepted; an empty address fails here with EINVAL, before a socket
    // exists.
    if (::inet_pton(AF_INET, Address.c_str(), &A.sin_addr) != 1) {
        Error = EINVAL;
        return -1;
    }
    const int S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (S < 0) {
        Error = errno;
        return -1;
    }
    int R = ::connect(S, reinterpret_cast<sockaddr*>(&A), sizeof(A));
    // On a non-blocking socket EINPROGRESS means that the connection is still being made, which
    // the wait below follows; a result of 0 skips that wait.
    if (R < 0 && errno != EINPROGRESS) {
        Error = errno;
        ::close(S);
        return -1;
    }
    if (R < 0) {
        int Waited = 0;
        for (;;) {
            pollfd P{};
            P.fd = S;
            P.events = POLLOUT;
            R = ::poll(&P, 1, cConnectSliceMs);
            if (R > 0)
                break;
            if (R < 0 && errno != EINTR) {
                Error = errno;
                ::close(S);
                return -1;
            }
            // Each pass counts as a full 50 ms, even one cut short by a signal, so the wait ends
            // after at most 40 passes (40 x 50 = 2000). A cancelled attempt reports ETIMEDOUT too.
            Waited += cConnectSliceMs;
            if (Waited >= cConnectTimeoutMs || Cancelled()) {
                Error = ETIMEDOUT;
                ::close(S);
                return -1;
            }
        }
        // Being writable only shows that the attempt has ended; SO_ERROR tells whether it
        // succeeded or was, for instance, refused.
        int SoError = 0;
        socklen_t L = sizeof(SoError);
        ::getsockopt(S, SOL_SOCKET, SO_ERROR, &SoError, &L);
        if (SoError != 0) {
            Error = SoError;
            ::close(S);
            return -1;
        }
    }
    // Blocking again for the send, bounded like the connect.
    ::fcntl(S, F_SETFL, ::fcntl(S, F_GETFL) & ~O_NONBLOCK);
    timeval TV{cConnectTimeoutMs / 1000, 0};
    ::setsockopt(S, SOL_SOCKET, SO_SNDTIMEO, &TV, sizeof(TV));
    return S;
}

} // namespace

bool IphoneParseBroadcastHello(const uint8_t* Data, size_t Length, int32_t& Key, int32_t& Version)
{
    if (Data == nullptr || Length != IphoneBroadcastHelloSize)
        return false;
    TIPhoneBroadcastHelloPacket P;
    // Copied rather than cast, since Data need not be aligned for int32_t. Key and Version are
    // left untouched when the datagram is rejected.
    std::memcpy(&P, Data, sizeof(P));
    if (P.Magic != IphoneBroadcastMagic)
        return false;
    Key = P.ASessionKey;
    Version = P.ASessionVersion;
    return true;
}

TIphoneBroadcastConnectorHelloPacket IphoneBuildBroadcastAnswer(const std::string& Name)
{
    TIphoneBroadcastConnectorHelloPacket P;
    std::memset(&P, 0, sizeof(P));
    P.Magic = IphoneBroadcastMagic;
    P.Version = 1;
    // At most 15 of the 16 zeroed bytes are filled, so a zero always ends the name; "ABC" is
    // followed by 13 zeros.
    std::memcpy(P.Name, Name.data(), std::min<size_t>(Name.size(), IphoneBroadcastNameBytes));
    return P;
}

// ---- TUDPServerThread ----

TUDPServerThread::~TUDPServerThread() = default;

void TUDPServerThread::Execute()
{
    const int S = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (S < 0)
        return;
    // Handed to FSocket so that ShutdownSockets can act on it while this thread waits.
    FSocket.Adopt(S);
    int On = 1;
    ::setsockopt(S, SOL_SOCKET, SO_BROADCAST, &On, sizeof(On));
    // A link stopped and started again at once binds while the old
    // listener is still winding down.
    ::setsockopt(S, SOL_SOCKET, SO_REUSEADDR, &On, sizeof(On));
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_ANY);
    A.sin_port = htons(static_cast<uint16_t>(FPort));
    if (::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0) {
        FSocket.Close();
        return;
    }
    uint8_t Buf[IphoneBroadcastHelloSize];
    while (!Terminated()) {
        // The wait ends at once when a datagram comes; its time-out only
        // bounds how late a terminate request is seen.
        if (!FSocket.WaitReadable(cListenWaitMs))
            continue;
        sockaddr_in From{};
        socklen_t FromLength = sizeof(From);
        // A longer datagram is cut to its first 12 bytes by the socket.
        const ssize_t N = ::recvfrom(S, Buf, sizeof(Buf), 0, reinterpret_cast<sockaddr*>(&From), &FromLength);
        if (N < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            break;
        }
        int32_t Key = 0;
        int32_t Version = 0;
        // A 10-byte datagram fails the length test through N, while a 20-byte one arrives as 12
        // bytes and is judged by its magic.
        if (From.sin_family != AF_INET ||
            !IphoneParseBroadcastHello(Buf, static_cast<size_t>(N), Key, Version))
            continue;
        if (OnSetCurrentIP)
            OnSetCurrentIP(IphoneAddressText(From.sin_addr.s_addr));
        if (OnHandleConnection)
            OnHandleConnection(Key, Version);
    }
    FSocket.Close();
}

// ---- TIphoneBroadcastConnector ----

TIphoneBroadcastConnector::TIphoneBroadcastConnector(int32_t APort, const std::string& AName, TIphoneThreadList& Threads)
    : FShared(std::make_shared<TShared>())
{
    // The shared fields and both callbacks are set before the thread joins the list, because the
    // listener may use them as soon as it runs.
    FShared->Port = APort;
    FShared->Name = AName;
    auto T = std::make_unique<TUDPServerThread>(APort);
    TUDPServerThread* Raw = T.get();
    // The callbacks hold the shared part, not the connector: the thread may
    // still run for a moment after the connector is gone.
    std::shared_ptr<TShared> Shared = FShared;
    T->OnSetCurrentIP = [Shared](const std::string& Address) {
        std::lock_guard<std::mutex> G(Shared->Lock);
        Shared->CurrentIP = Address;
    };
    T->OnHandleConnection = [Shared, Raw](int32_t, int32_t Version) {
        // Raw stays valid in here because the thread it points to holds this callback and runs it.
        Answer(*Shared, Version, [Shared, Raw] { return Shared->Closed.load() || Raw->Terminated(); });
    };
    FThread = Raw;
    Threads.Add(std::move(T));
}

TIphoneBroadcastConnector::~TIphoneBroadcastConnector()
{
    // Closed is seen by a connection attempt after its current 50 ms slice; Terminate ends the
    // receive loop.
    FShared->Closed.store(true);
    FThread->Terminate();
}

void TIphoneBroadcastConnector::SetName(const std::string& AName)
{
    std::lock_guard<std::mutex> G(FShared->Lock);
    FShared->Name = AName;
}

std::string TIphoneBroadcastConnector::GetName() const
{
    std::lock_guard<std::mutex> G(FShared->Lock);
    return FShared->Name;
}

void TIphoneBroadcastConnector::SetCurrentIP(const std::string& Address)
{
    std::lock_guard<std::mutex> G(FShared->Lock);
    FShared->CurrentIP = Address;
}

std::string TIphoneBroadcastConnector::GetCurrentIP() const
{
    std::lock_guard<std::mutex> G(FShared->Lock);
    return FShared->CurrentIP;
}

void TIphoneBroadcastConnector::SendAnswer(int32_t, int32_t ASessionVersion)
{
    std::shared_ptr<TShared> Shared = FShared;
    Answer(*Shared, ASessionVersion, [Shared] { return Shared->Closed.load(); });
}

void TIphoneBroadcastConnector::Answer(TShared& Shared, int32_t ASessionVersion, const std::function<bool()>& Cancelled)
{
    if (ASessionVersion != 1)
        return;
    std::string Address;
    TIphoneBroadcastConnectorHelloPacket P;
    {
        // Only the copying is done under the lock, so SetName and the other accessors need not
        // wait for the connection attempts, which can take about 14 s (7 x 2 s).
        std::lock_guard<std::mutex> G(Shared.Lock);
        Address = Shared.CurrentIP;
        P = IphoneBuildBroadcastAnswer(Shared.Name);
    }
    const int32_t AnswerPort = Shared.Port + 1;
    int Error = 0;
    int S = ConnectWithTimeout(Address, AnswerPort, Cancelled, Error);
    int32_t Reconnects = 0;
    while (S < 0) {
        IphoneWriteLine(ErrorText(Error));
        // Reconnects counts the retries: with seven attempts allowed, the loop gives up at 6,
        // after the first attempt and six more.
        if (Reconnects >= cAnswerAttempts - 1 || Cancelled())
            return;
        S = ConnectWithTimeout(Address, AnswerPort, Cancelled, Error);
        ++Reconnects;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TIphoneSocket Socket(S);
    Socket.SendAll(&P, sizeof(P));
}
