#pragma once
// The hand-over of calls from worker threads to the main thread. A worker
// calls Synchronize and waits until the main thread has run the call; the
// main thread serves such hand-overs from its event loop (the widget
// dispatcher) or, headless, by pumping ProcessQueued.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class IMainThreadDispatcher {
public:
    virtual ~IMainThreadDispatcher() = default;
    // Runs Call on the main thread and returns when it has run; an exception
    // of Call is raised again in the caller. Called on the main thread
    // itself, runs Call at once.
    virtual void Synchronize(const std::function<void()>& Call) = 0;
    // On the main thread: runs every call handed over so far and answers
    // how many ran.
    virtual int32_t ProcessQueued() = 0;
    virtual bool IsMainThread() const = 0;
};

// A dispatcher without an event loop: the thread that constructs it is the
// main thread, which serves hand-overs by calling ProcessQueued or
// WaitAndProcess.
class THeadlessMainThreadDispatcher : public IMainThreadDispatcher {
public:
    THeadlessMainThreadDispatcher();

    void Synchronize(const std::function<void()>& Call) override;
    int32_t ProcessQueued() override;
    bool IsMainThread() const override;

    // Waits up to Timeout for a hand-over, then runs what is queued.
    int32_t WaitAndProcess(std::chrono::milliseconds Timeout);

private:
    struct TItem {
        const std::function<void()>* Call;
        std::exception_ptr Error;
        bool Done = false;
    };

    std::thread::id FMainThread;
    std::mutex FLock;
    std::condition_variable FQueued;
    std::condition_variable FDone;
    std::deque<TItem*> FQueue;
};

// The process-wide dispatcher: a headless one made at start-up (its main
// thread is the one that runs the static initialisation) until the
// application installs its own. nullptr restores the headless one.
IMainThreadDispatcher& MainThreadDispatcher();
void SetMainThreadDispatcher(IMainThreadDispatcher* Dispatcher);
