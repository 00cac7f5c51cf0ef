/*
 * Passes calls from workers to the main thread through a queue of pointers to the waiting workers'
 * items. Synchronize queues an item and sleeps on FDone; ProcessQueued runs the call, keeps its
 * exception for the worker and marks the item done. FLock guards the queue and the Done flags.
 */
#include "foundation/containers/Unit_MainThreadDispatcher.h"

#include <atomic>

THeadlessMainThreadDispatcher::THeadlessMainThreadDispatcher() : FMainThread(std::this_thread::get_id()) {}

bool THeadlessMainThreadDispatcher::IsMainThread() const
{
    return std::this_thread::get_id() == FMainThread;
}

void THeadlessMainThreadDispatcher::Synchronize(const std::function<void()>& Call)
{
    if (IsMainThread()) {
        Call();
        return;
    }
    // The item lives in this stack frame and the queue holds only its address, so this method must
    // not return before Done is set.
    TItem item{&Call, nullptr, false};
    std::unique_lock<std::mutex> lock(FLock);
    FQueue.push_back(&item);
    FQueued.notify_all();
    FDone.wait(lock, [&] { return item.Done; });
    if (item.Error) {
        std::rethrow_exception(item.Error);
    }
}

int32_t THeadlessMainThreadDispatcher::ProcessQueued()
{
    int32_t n = 0;
    std::unique_lock<std::mutex> lock(FLock);
    while (!FQueue.empty()) {
        TItem* item = FQueue.front();
        FQueue.pop_front();
        // Calls run without the lock, so other workers can queue meanwhile and the call itself may
        // use the dispatcher.
        lock.unlock();
        try {
            (*item->Call)();
        } catch (...) {
            item->Error = std::current_exception();
        }
        lock.lock();
        // Once the lock is released after this, the worker may return and its item is gone, so
        // item is not touched again.
        item->Done = true;
        FDone.notify_all();
        ++n;
    }
    return n;
}

int32_t THeadlessMainThreadDispatcher::WaitAndProcess(std::chrono::milliseconds Timeout)
{
    {
        std::unique_lock<std::mutex> lock(FLock);
        FQueued.wait_for(lock, Timeout, [&] { return !FQueue.empty(); });
    }
    return ProcessQueued();
}

namespace {

THeadlessMainThreadDispatcher& DefaultDispatcher()
{
    static THeadlessMainThreadDispatcher d;
    return d;
}

// Made during static initialisation, on the main thread.
std::atomic<IMainThreadDispatcher*> GDispatcher{&DefaultDispatcher()};

} // namespace

IMainThreadDispatcher& MainThreadDispatcher()
{
    // Before this unit's static initialisation has run the pointer is
    // still null; the headless dispatcher serves then as well.
    IMainThreadDispatcher* d = GDispatcher.load();
    return d != nullptr ? *d : DefaultDispatcher();
}

void SetMainThreadDispatcher(IMainThreadDispatcher* Dispatcher)
{
    GDispatcher.store(Dispatcher != nullptr ? Dispatcher : &DefaultDispatcher());
}
