/*
 * Wraps a socket handle that several threads may use, and runs worker threads owned by a list.
 * Start runs Execute and sets a finished flag at the very end; the list goes by that flag to drop
 * ended threads when new ones are added and to wait for the rest at shutdown. Steps for the main
 * thread go through Synchronize, which skips them once the thread is detached. FLock guards the
 * list, and threads are destroyed, and so joined, after it is released.
 */
#include "project/Thread_IPhone.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/containers/Unit_MainThreadDispatcher.h"

// ---- TIphoneSocket ----

void TIphoneSocket::Adopt(int AHandle)
{
    // Close takes FLock itself, so it has to run before the guard; a std::mutex must not be locked
    // twice by one thread.
    Close();
    std::lock_guard<std::mutex> G(FLock);
    FHandle.store(AHandle);
}

void TIphoneSocket::Close()
{
    std::lock_guard<std::mutex> G(FLock);
    // A second Close finds -1 and does nothing, so a number the system has since given to another
    // descriptor is not closed by mistake.
    const int H = FHandle.exchange(-1);
    if (H >= 0)
        ::close(H);
}

void TIphoneSocket::Shutdown()
{
    std::lock_guard<std::mutex> G(FLock);
    const int H = FHandle.load();
    // Wakes a thread blocked on the socket but keeps the descriptor number taken until Close.
    if (H >= 0)
        ::shutdown(H, SHUT_RDWR);
}

bool TIphoneSocket::WaitReadable(int32_t TimeoutMs) const
{
    // poll, not select: a descriptor number of 1024 or more would lie
    // outside a descriptor set.
    pollfd P{};
    P.fd = Handle();
    P.events = POLLIN;
    int R;
    do {
        // A negative timeout would make poll wait without end, so it becomes 0. A handle of -1 is
        // ignored by poll and ends as not readable.
        R = ::poll(&P, 1, TimeoutMs < 0 ? 0 : TimeoutMs);
    } while (R < 0 && errno == EINTR);
    // An error or a hang-up also counts as readable; the read that follows reports it.
    return R > 0;
}

bool TIphoneSocket::SendAll(const void* Data, size_t Length) const
{
    const auto* P = static_cast<const uint8_t*>(Data);
    while (Length > 0) {
        // A phone that closed its end must not end the program with
        // SIGPIPE; the error stays with the socket instead.
        const ssize_t N = ::send(Handle(), P, Length, MSG_NOSIGNAL);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // send may take only a part: if 400 of 1000 bytes went out, the loop goes on with the
        // remaining 600.
        P += N;
        Length -= static_cast<size_t>(N);
    }
    return true;
}

std::string IphoneAddressText(uint32_t NetworkAddress)
{
    char Buf[INET_ADDRSTRLEN] = {};
    in_addr A{};
    A.s_addr = NetworkAddress;
    ::inet_ntop(AF_INET, &A, Buf, sizeof(Buf));
    return Buf;
}

void IphoneWriteLine(const std::string& Text)
{
    std::fputs(Text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ---- TIphoneThread ----

TIphoneThread::~TIphoneThread()
{
    Join();
}

void TIphoneThread::Start()
{
    FThread = std::thread([this] {
        try {
            Execute();
        } catch (const std::exception& E) {
            IphoneWriteLine(E.what());
        } catch (...) {
        }
        // Set last and also after an exception; without it ShutdownAndJoin would wait for this
        // thread forever.
        FFinished.store(true);
    });
}

void TIphoneThread::Join()
{
    if (FThread.joinable())
        FThread.join();
}

void TIphoneThread::Detach()
{
    // Only sets a flag for Synchronize and AddFor; the std::thread stays joinable and is still
    // joined.
    FDetached.store(true);
}

bool TIphoneThread::Synchronize(const std::function<void()>& Step)
{
    if (Detached())
        return false;
    bool Ran = false;
    MainThreadDispatcher().Synchronize([&] {
        // Asked again on the main thread, since Detach may have come while the step was queued.
        // Ran then stays false and tells the caller so.
        if (!Detached()) {
            Ran = true;
            Step();
        }
    });
    return Ran;
}

// ---- TIphoneThreadList ----

TIphoneThreadList::~TIphoneThreadList()
{
    ShutdownAndJoin(std::chrono::milliseconds(500));
}

void TIphoneThreadList::ReapFinished(std::vector<std::unique_ptr<TIphoneThread>>& Done)
{
    // The caller holds FLock and destroys the threads in Done after releasing it.
    for (auto it = FThreads.begin(); it != FThreads.end();) {
        if ((*it)->Finished()) {
            Done.push_back(std::move(*it));
            it = FThreads.erase(it);
        }
        else
            ++it;
    }
}

TIphoneThread* TIphoneThreadList::Add(std::unique_ptr<TIphoneThread> Thread)
{
    std::vector<std::unique_ptr<TIphoneThread>> Done;
    TIphoneThread* T = Thread.get();
    {
        std::lock_guard<std::mutex> G(FLock);
        ReapFinished(Done);
        FThreads.push_back(std::move(Thread));
        T->Start();
    }
    // Ended threads are joined outside the lock (their destructors join).
    Done.clear();
    // The pointer is good only while the list keeps the thread; once it has finished, a later Add
    // or AddFor may destroy it.
    return T;
}

TIphoneThread* TIphoneThreadList::AddFor(const TIphoneThread& Owner,
                                         const std::function<std::unique_ptr<TIphoneThread>()>& Create)
{
    std::vector<std::unique_ptr<TIphoneThread>> Done;
    TIphoneThread* T = nullptr;
    {
        std::lock_guard<std::mutex> G(FLock);
        ReapFinished(Done);
        // DetachAll takes the same lock, so a detached owner gets null and Create is not called,
        // while a thread added earlier is detached with the others.
        if (!Owner.Detached()) {
            std::unique_ptr<TIphoneThread> Thread = Create();
            T = Thread.get();
            FThreads.push_back(std::move(Thread));
            T->Start();
        }
    }
    Done.clear();
    return T;
}

void TIphoneThreadList::DetachAll()
{
    std::lock_guard<std::mutex> G(FLock);
    for (auto& T : FThreads) {
        T->Detach();
        T->Terminate();
    }
}

bool TIphoneThreadList::AllFinished(bool TerminateEach)
{
    std::lock_guard<std::mutex> G(FLock);
    bool All = true;
    for (auto& T : FThreads) {
        if (TerminateEach)
            T->Terminate();
        if (!T->Finished())
            All = false;
    }
    return All;
}

void TIphoneThreadList::ShutdownAndJoin(std::chrono::milliseconds Grace)
{
    const auto Deadline = std::chrono::steady_clock::now() + Grace;
    IMainThreadDispatcher& D = MainThreadDispatcher();
    const bool OnMain = D.IsMainThread();
    // Threads may still be added meanwhile (an accept that was under way),
    // so every pass asks all of them again.
    while (!AllFinished(true)) {
        // Past the grace time the sockets are shut down on every pass, but the loop still waits
        // until all threads have finished.
        if (std::chrono::steady_clock::now() >= Deadline) {
            std::lock_guard<std::mutex> G(FLock);
            for (auto& T : FThreads)
                T->ShutdownSockets();
        }
        // A worker may be waiting in Synchronize for this very thread; without running the queue
        // here, neither would get any further.
        if (OnMain)
            D.ProcessQueued();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::unique_ptr<TIphoneThread>> Done;
    {
        std::lock_guard<std::mutex> G(FLock);
        Done.swap(FThreads);
    }
    Done.clear();
}

int32_t TIphoneThreadList::Count() const
{
    std::lock_guard<std::mutex> G(FLock);
    // Includes ended threads that have not been removed yet, unlike RunningCount.
    return static_cast<int32_t>(FThreads.size());
}

int32_t TIphoneThreadList::RunningCount() const
{
    std::lock_guard<std::mutex> G(FLock);
    int32_t N = 0;
    for (auto& T : FThreads)
        if (!T->Finished())
            ++N;
    return N;
}
