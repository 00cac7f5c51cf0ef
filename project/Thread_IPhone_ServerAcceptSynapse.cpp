/*
 * Accepts phone connections on a listening TCP socket and gives each one a thread of its own. The
 * constructor opens the socket on the creating thread; Execute then alternates between a bounded
 * wait and an accept until it is told to stop or the socket fails. The state handler and the
 * change callback are only passed through to the connection threads, and because Detach clears
 * them from the main thread, both sides take FFieldLock.
 */
#include "project/Thread_IPhone_ServerAcceptSynapse.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "project/Thread_IPhone_ServerConnectionSynapse.h"

namespace {
// An idle wait lasts this long at most, so a terminate request is noticed within about 200 ms even
// when no phone connects.
constexpr int32_t cAcceptWaitMs = 200;
}

TIphoneServerAcceptThread::TIphoneServerAcceptThread(int32_t APort, TIphoneStateHandler* AStateHandler,
                                                     TIphoneNotifyEvent AOnChange, double APingInterval,
                                                     double APongTimeout, TIphoneThreadList& Threads)
    : FPort(APort), FThreads(Threads), FPingInterval(APingInterval), FPongTimeout(APongTimeout),
      FStateHandler(AStateHandler), FOnChange(std::move(AOnChange))
{
    // Non-blocking, so that a connection the peer dropped between the wait
    // and the accept cannot hold the thread in accept.
    const int S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (S < 0) {
        IphoneWriteLine("TIphoneServerAcceptThread: Error bind.");
        return;
    }
    FSocket.Adopt(S);
    int On = 1;
    ::setsockopt(S, SOL_SOCKET, SO_REUSEADDR, &On, sizeof(On));
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_ANY);
    A.sin_port = htons(static_cast<uint16_t>(FPort));
    if (::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0) {
        FSocket.Close();
        IphoneWriteLine("TIphoneServerAcceptThread: Error bind.");
        return;
    }
    if (::listen(S, SOMAXCONN) != 0) {
        FSocket.Close();
        IphoneWriteLine("TIphoneServerAcceptThread: Error listen.");
    }
}

TIphoneServerAcceptThread::~TIphoneServerAcceptThread() = default;

// The base call comes first, so that AddFor already refuses this thread as an owner by the time
// the two fields are empty.
void TIphoneServerAcceptThread::Detach()
{
    TIphoneThread::Detach();
    std::lock_guard<std::mutex> G(FFieldLock);
    FStateHandler = nullptr;
    FOnChange = nullptr;
}

void TIphoneServerAcceptThread::Execute()
{
    while (!Terminated() && FSocket.Handle() >= 0) {
        if (!FSocket.WaitReadable(cAcceptWaitMs))
            continue;
        try {
            sockaddr_in Peer{};
            socklen_t L = sizeof(Peer);
            // The accepted socket blocks (it does not inherit O_NONBLOCK).
            const int H = ::accept4(FSocket.Handle(), reinterpret_cast<sockaddr*>(&Peer), &L, SOCK_CLOEXEC);
            if (H < 0) {
                // These errors concern one attempt and not the listener: the waiting connection
                // has gone or a signal interrupted the call, so the loop waits again.
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                    continue;
                // The listening socket failed (or was shut down): the loop ends.
                break;
            }
            const std::string Address = IphoneAddressText(Peer.sin_addr.s_addr);
            // Once built, the connection thread owns descriptor H. If AddFor answers nullptr,
            // nothing has taken H over and it must be closed here.
            TIphoneThread* T = FThreads.AddFor(*this, [&] {
                std::lock_guard<std::mutex> G(FFieldLock);
                return std::make_unique<TIphoneServerConnectionThread>(H, Address, FStateHandler, FOnChange,
                                                                       FPingInterval, FPongTimeout);
            });
            // A stopped link takes no new phones.
            if (T == nullptr)
                ::close(H);
        } catch (const std::exception& E) {
            IphoneWriteLine(E.what());
        }
    }
    FSocket.Close();
}
