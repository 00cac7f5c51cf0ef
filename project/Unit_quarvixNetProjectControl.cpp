/*
 * Receives text messages over a local socket on a background thread and hands them to the main
 * thread. The constructor sets up the socket and a wake pipe and then starts Run, which accepts
 * one connection at a time and lets Serve collect its bytes. Serve passes a complete message
 * through the main-thread dispatcher to HandleMessage, which calls the handler. For shutdown, the
 * destructor sets FStop, wakes the thread through the pipe and waits for FDone before it closes
 * the descriptors.
 */
#include "project/Unit_quarvixNetProjectControl.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/containers/Unit_TempFileStream.h"
#include "project/Unit_RemoteCommand.h"

namespace {

constexpr int32_t cWarningCategoryRemote = 4096;
// A peer that neither sends nor closes for this long is dropped, so one
// stuck sender cannot hold the channel.
constexpr int cReadTimeoutMs = 2000;

bool IsOwnPrivateFolder(const std::string& Folder)
{
    struct stat S {};
    // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test. The
    // mask 077 demands that group and others have no rights at all.
    return ::lstat(Folder.c_str(), &S) == 0 && S_ISDIR(S.st_mode) && S.st_uid == ::geteuid() &&
           (S.st_mode & 077) == 0;
}

std::string ErrnoText(const std::string& What)
{
    return "remote control: " + What + ": " + std::strerror(errno);
}

} // namespace

std::string RemoteControlSocketPath()
{
    const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
    if (Runtime && *Runtime) {
        std::string Folder = Runtime;
        struct stat S {};
        if (::stat(Folder.c_str(), &S) == 0 && S_ISDIR(S.st_mode)) {
            if (Folder.back() != '/')
                Folder += '/';
            return Folder + RemoteControlServerId;
        }
    }
    const std::string Folder = GetTempDirectory() + "quarvix-" + std::to_string(::geteuid());
    // An existing folder is accepted at this point, since an earlier run may have made it. Its
    // owner and mode are therefore checked separately below.
    if (::mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Exception(ErrnoText("cannot create " + Folder));
    if (!IsOwnPrivateFolder(Folder))
        throw Exception("remote control: " + Folder + " is not a private folder of this user");
    return Folder + "/" + RemoteControlServerId;
}

bool RemoteControlPeerAllowed(uid_t PeerUid, uid_t OwnUid)
{
    return PeerUid == OwnUid;
}

TquarvixNetProjectController::TquarvixNetProjectController(std::function<void(TObject*)> AOnCommand,
                                                           const std::string& SocketPath)
    : OnCommand(std::move(AOnCommand)), FPath(SocketPath.empty() ? RemoteControlSocketPath() : SocketPath)
{
    sockaddr_un A{};
    A.sun_family = AF_UNIX;
    // The comparison is >= because the terminating zero must fit too; memcpy below copies size() +
    // 1 bytes.
    if (FPath.size() >= sizeof A.sun_path)
        throw Exception("remote control: socket path too long: " + FPath);
    std::memcpy(A.sun_path, FPath.c_str(), FPath.size() + 1);

    FListen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListen < 0)
        throw Exception(ErrnoText("socket"));
    // A constructor that throws gets no destructor call, so the listening socket has to be closed
    // here. The text is built first because close may change errno.
    auto Fail = [this](const std::string& What) {
        const std::string T = ErrnoText(What);
        ::close(FListen);
        FListen = -1;
        throw Exception(T);
    };
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
        if (errno != EADDRINUSE)
            Fail("bind " + FPath);
        // Someone listening means another instance owns the channel; a
        // socket file nobody answers on is left from a program that is gone.
        const int Probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool Alive = Probe >= 0 && ::connect(Probe, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0;
        if (Probe >= 0)
            ::close(Probe);
        struct stat S {};
        // Only a socket file that nobody answers on is removed; a regular file or folder at this
        // path is left alone. errno is set again because the probing calls may have changed it,
        // and Fail builds its text from it.
        if (Alive || ::lstat(FPath.c_str(), &S) != 0 || !S_ISSOCK(S.st_mode)) {
            errno = EADDRINUSE;
            Fail("bind " + FPath);
        }
        ::unlink(FPath.c_str());
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0)
            Fail("bind " + FPath);
    }
    // The mode is set before listen: until then connection attempts are refused, so no peer gets
    // in under the wider default rights.
    if (::chmod(FPath.c_str(), 0600) != 0 || ::listen(FListen, 8) != 0) {
        ::unlink(FPath.c_str());
        Fail("listen " + FPath);
    }
    if (::pipe2(FWake, O_CLOEXEC) != 0) {
        ::unlink(FPath.c_str());
        Fail("pipe");
    }
    // Started last, because Run uses FListen and FWake at once, and so that the failures above
    // have no thread to stop.
    FThread = std::thread([this] { Run(); });
}

TquarvixNetProjectController::~TquarvixNetProjectController()
{
    // The flag comes before the byte, so the thread finds it set when it wakes. Nobody reads the
    // byte from the pipe, so it stays readable and ends the wait in Serve as well as the next one
    // in Run.
    FStop = true;
    if (FWake[1] >= 0) {
        const char C = 0;
        [[maybe_unused]] const ssize_t W = ::write(FWake[1], &C, 1);
    }
    // The thread may be waiting for the main thread to take a message; the
    // main thread serves that hand-over while it waits, and the stop flag
    // makes the message a no-op.
    IMainThreadDispatcher& D = MainThreadDispatcher();
    while (!FDone) {
        if (D.IsMainThread())
            D.ProcessQueued();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (FThread.joinable())
        FThread.join();
    ::close(FListen);
    ::close(FWake[0]);
    ::close(FWake[1]);
    ::unlink(FPath.c_str());
}

void TquarvixNetProjectController::Run()
{
    while (!FStop) {
        pollfd P[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        // Without a timeout the thread sleeps until a peer connects or the destructor writes to
        // the pipe.
        if (::poll(P, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (FStop || (P[1].revents & POLLIN))
            break;
        if (!(P[0].revents & POLLIN))
            continue;
        const int C = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (C < 0)
            continue;
        Serve(C);
        ::close(C);
    }
    // Reached on each way out of the loop, a failed poll included; the destructor would otherwise
    // wait forever.
    FDone = true;
}

void TquarvixNetProjectController::Serve(int Connection)
{
    ucred Cred{};
    socklen_t L = sizeof Cred;
    // The kernel supplies these credentials, not the peer, and they are checked before any byte is
    // read.
    if (::getsockopt(Connection, SOL_SOCKET, SO_PEERCRED, &Cred, &L) != 0 || L != sizeof Cred ||
        !RemoteControlPeerAllowed(Cred.uid, ::geteuid()))
        return;
    std::string Message;
    char Buffer[4096];
    while (!FStop) {
        pollfd P[2] = {{Connection, POLLIN, 0}, {FWake[0], POLLIN, 0}};
        const int N = ::poll(P, 2, cReadTimeoutMs);
        if (N < 0 && errno == EINTR)
            continue;
        // N is 0 after a timeout and negative after a failure; either way the bytes collected so
        // far are discarded. P[0].revents needs no test, as a hang-up or error also ends the poll
        // and then shows in the result of read.
        if (N <= 0 || (P[1].revents & POLLIN))
            return;
        const ssize_t R = ::read(Connection, Buffer, sizeof Buffer);
        if (R < 0 && errno == EINTR)
            continue;
        if (R < 0)
            return;
        if (R == 0)
            break;
        // Tested before appending: 61440 bytes plus a read of 4096 make exactly 65536 and pass,
        // while one byte more drops the message.
        if (Message.size() + static_cast<size_t>(R) > RemoteControlMaxMessage)
            return; // too long: dropped whole, never cut into another command
        Message.append(Buffer, static_cast<size_t>(R));
    }
    // A peer that sends nothing (a second start probing whether the channel
    // is taken) has no message.
    if (FStop || Message.empty())
        return;
    try {
        // Message is captured by reference, which relies on Synchronize returning only after the
        // call has run. FStop is tested again inside because the destructor may have begun in the
        // meantime.
        MainThreadDispatcher().Synchronize([this, &Message] {
            if (!FStop)
                HandleMessage(Message);
        });
    } catch (const std::exception& E) {
        // The handler catches what its commands raise; anything else is
        // recorded and the channel goes on.
        if (GlobalCrashLogger())
            LogException(E, cWarningCategoryRemote);
    }
}

void TquarvixNetProjectController::HandleMessage(const std::string& Message)
{
    const std::string S = TrimRemoteMessage(Message);
    if (S.compare(0, 10, "quarvix://") == 0) {
        CommandText = S.substr(10);
        if (OnCommand)
            OnCommand(this);
    }
    if (TCrashLogger* C = GlobalCrashLogger())
        C->AddWarning("IPC Command: " + RemoteMessageLogText(S), cWarningCategoryRemote, true, true);
}
