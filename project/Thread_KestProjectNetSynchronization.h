#pragma once
// Keeps the lock of an open version-1 network project: every interval
// (45 s in the program) the thread asks the server to renew the lock; a
// refusal ends the loop and is handed to the main thread once. When the
// thread is asked to stop, or after a refusal, it releases the lock with
// the "kill" request. It has its own HTTP client and touches nothing of its
// owner but the callback.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <pthread.h>

class IMainThreadDispatcher;
class THTTPClient;

class TKestProjectNetSynchronizationThread {
public:
    static constexpr size_t StackSize = 4194304;
    static constexpr int32_t DefaultIntervalMs = 45000;

    // Starts at once. OnConnectionLost runs on the main thread after a
    // refused keep-alive, unless dropped before.
    TKestProjectNetSynchronizationThread(const std::string& AKeepAliveURL, std::function<void()> AOnConnectionLost,
                                         int32_t AIntervalMs = DefaultIntervalMs,
                                         IMainThreadDispatcher* ADispatcher = nullptr);
    // Stops the thread and waits for it.
    ~TKestProjectNetSynchronizationThread();
    TKestProjectNetSynchronizationThread(const TKestProjectNetSynchronizationThread&) = delete;
    TKestProjectNetSynchronizationThread& operator=(const TKestProjectNetSynchronizationThread&) = delete;

    // The owner is closing: a refusal that arrives now is not passed on, so
    // an owner waiting for the thread never waits for its own callback.
    void DropCallback() { FDropped.store(true); }
    void Terminate() { FTerminated.store(true); }
    // Waits until the thread has ended (after its kill request); on the
    // main thread it serves hand-overs meanwhile.
    void WaitFor();
    bool Finished() const { return FFinished.load(); }
    // The stack size the running thread was given.
    size_t ActualStackSize() const { return FActualStackSize.load(); }

private:
    static void* ThreadProc(void* Self);
    void Execute();
    // Raises when the server answers without "ok" 1; a failed transfer
    // raises nothing.
    void SendKeepAlive();
    void SendKill();

    std::string FURL;
    std::function<void()> FOnConnectionLost;
    int32_t FIntervalMs;
    IMainThreadDispatcher* FDispatcher;
    std::unique_ptr<THTTPClient> FClient;
    pthread_t FThread{};
    bool FStarted = false;
    bool FJoined = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FDropped{false};
    std::atomic<bool> FFinished{false};
    std::atomic<size_t> FActualStackSize{0};
};
