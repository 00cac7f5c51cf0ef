#pragma once
// The threads of the companion link and what they share.
//
// A thread's steps that touch the link's objects (the state handler, the
// states, the mesh cache, the change notification) run on the main thread
// through the dispatcher and wait for it. Detach, called on the main thread,
// cuts a thread off those objects: from then on its main-thread steps return
// at once without running, so the objects may go while the thread is still
// winding down.
//
// The threads never free themselves: every thread of a link is kept in the
// link's TIphoneThreadList, which ends and joins them, so no thread outlives
// the objects it uses.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The change notification of the link (sender; always nullptr here).
using TIphoneNotifyEvent = std::function<void(void* Sender)>;

// A socket descriptor one thread uses while other threads may shut it down
// to wake a blocked call. Close and Shutdown are serialised, so a shutdown
// never reaches a descriptor number that was closed and handed out again.
class TIphoneSocket {
public:
    TIphoneSocket() = default;
    explicit TIphoneSocket(int AHandle) : FHandle(AHandle) {}
    ~TIphoneSocket() { Close(); }
    TIphoneSocket(const TIphoneSocket&) = delete;
    TIphoneSocket& operator=(const TIphoneSocket&) = delete;

    // Only the owning thread sets or closes the descriptor.
    int Handle() const { return FHandle.load(std::memory_order_relaxed); }
    void Adopt(int AHandle);
    void Close();
    // Any thread: ends blocked receives and sends.
    void Shutdown();

    // Readable (or closed, or failed) within the time-out.
    bool WaitReadable(int32_t TimeoutMs) const;
    // Sends every byte unless the socket fails; never raises a signal.
    bool SendAll(const void* Data, size_t Length) const;

private:
    mutable std::mutex FLock;
    std::atomic<int> FHandle{-1};
};

// The dotted IPv4 text of an address in network byte order.
std::string IphoneAddressText(uint32_t NetworkAddress);

// Writes a line to standard output, where the link's threads report their
// errors.
void IphoneWriteLine(const std::string& Text);

class TIphoneThread {
public:
    TIphoneThread() = default;
    virtual ~TIphoneThread();
    TIphoneThread(const TIphoneThread&) = delete;
    TIphoneThread& operator=(const TIphoneThread&) = delete;

    void Start();
    // The terminate request: the loop ends within one pass.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }
    // Execute has returned.
    bool Finished() const { return FFinished.load(); }
    void Join();

    // Main thread: drops the references to the link's objects; every later
    // main-thread step of this thread does nothing.
    virtual void Detach();
    bool Detached() const { return FDetached.load(); }
    // Any thread: wakes the thread from a blocked socket call.
    virtual void ShutdownSockets() {}

protected:
    virtual void Execute() = 0;
    // Runs Step on the main thread and waits for it; false, without running
    // it, once the thread is detached (also when that happens while the
    // step waits in the dispatcher's queue).
    bool Synchronize(const std::function<void()>& Step);

private:
    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FDetached{false};
    std::atomic<bool> FFinished{false};
};

// Every thread a link started, kept until it has ended and been joined.
class TIphoneThreadList {
public:
    TIphoneThreadList() = default;
    // ShutdownAndJoin with the usual grace of 500 ms.
    ~TIphoneThreadList();
    TIphoneThreadList(const TIphoneThreadList&) = delete;
    TIphoneThreadList& operator=(const TIphoneThreadList&) = delete;

    // Keeps and starts the thread; joins and frees the threads that have
    // ended by now. Answers the started thread.
    TIphoneThread* Add(std::unique_ptr<TIphoneThread> Thread);
    // Like Add, but only while Owner is not detached, checked under the
    // list's lock so that DetachAll cannot slip in between: a thread created
    // by a detached accept thread must never reach the link's objects.
    // Answers nullptr (and drops the thread unstarted) otherwise.
    TIphoneThread* AddFor(const TIphoneThread& Owner, const std::function<std::unique_ptr<TIphoneThread>()>& Create);
    // Main thread: detaches every thread and asks it to end.
    void DetachAll();
    // Main thread: asks every thread to end, waits up to Grace for them,
    // then shuts their sockets down and joins them all. Main-thread steps
    // that are pending meanwhile are served, so no thread stays blocked in
    // one.
    void ShutdownAndJoin(std::chrono::milliseconds Grace);
    // Threads kept (running or ended, not yet joined).
    int32_t Count() const;
    // Threads whose Execute has not returned yet.
    int32_t RunningCount() const;

private:
    void ReapFinished(std::vector<std::unique_ptr<TIphoneThread>>& Done);
    bool AllFinished(bool TerminateEach);

    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TIphoneThread>> FThreads;
};
