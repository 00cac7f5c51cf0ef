/*
 * Renews a server lock periodically from a pthread of its own and releases it at the end. Execute
 * sleeps in short slices, sends the keep-alive when the interval has passed and leaves its loop on
 * a terminate request or an exception; both ways lead to the kill request. The owner and the
 * thread communicate through atomic flags and one callback that runs through the dispatcher. To
 * shut down, the callback is dropped first, then termination is requested, then the thread is
 * joined.
 */
#include "project/Thread_KestProjectNetSynchronization.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/math/Unit_XmlNode.h"
#include "project/Unit_HTTPClient.h"

TKestProjectNetSynchronizationThread::TKestProjectNetSynchronizationThread(const std::string& AKeepAliveURL,
                                                                           std::function<void()> AOnConnectionLost,
                                                                           int32_t AIntervalMs,
                                                                           IMainThreadDispatcher* ADispatcher)
    : FURL(AKeepAliveURL), FOnConnectionLost(std::move(AOnConnectionLost)), FIntervalMs(AIntervalMs),
      FDispatcher(ADispatcher != nullptr ? ADispatcher : &MainThreadDispatcher()),
      FClient(std::make_unique<THTTPClient>())
{
    pthread_attr_t Attr;
    int Rc = pthread_attr_init(&Attr);
    if (Rc == 0) {
        Rc = pthread_attr_setstacksize(&Attr, StackSize);
        // The thread starts in the constructor body, when all members are initialised, because it
        // uses them at once.
        if (Rc == 0)
            Rc = pthread_create(&FThread, &Attr, &TKestProjectNetSynchronizationThread::ThreadProc, this);
        pthread_attr_destroy(&Attr);
    }
    // The pthread calls return their error code instead of setting errno, so Rc goes to strerror.
    // After this exception the destructor does not run, and there is no thread to join.
    if (Rc != 0)
        throw Exception(Format("could not start the keep-alive thread (%s)", std::string(std::strerror(Rc))));
    FStarted = true;
}

TKestProjectNetSynchronizationThread::~TKestProjectNetSynchronizationThread()
{
    DropCallback();
    Terminate();
    WaitFor();
}

void* TKestProjectNetSynchronizationThread::ThreadProc(void* Self)
{
    auto* T = static_cast<TKestProjectNetSynchronizationThread*>(Self);
    try {
        T->Execute();
    } catch (...) {
        // Nothing may leave a thread body.
    }
    // Has to be set on every way out, since WaitFor on the main thread loops until it sees this
    // flag.
    T->FFinished.store(true);
    return nullptr;
}

void TKestProjectNetSynchronizationThread::Execute()
{
    pthread_attr_t Attr;
    if (pthread_getattr_np(pthread_self(), &Attr) == 0) {
        size_t Size = 0;
        if (pthread_attr_getstacksize(&Attr, &Size) == 0)
            FActualStackSize.store(Size);
        pthread_attr_destroy(&Attr);
    }
    using Clock = std::chrono::steady_clock;
    Clock::time_point Reference = Clock::now();
    while (!FTerminated.load()) {
        // Short slices let a terminate request through after about 100 ms instead of a whole
        // interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (Clock::now() - Reference <= std::chrono::milliseconds(FIntervalMs))
            continue;
        // Restarted before the request, so its duration counts towards the next interval: after a
        // request of 3 s, 42 of the 45 s remain.
        Reference = Clock::now();
        try {
            SendKeepAlive();
        } catch (...) {
            if (!FDropped.load()) {
                try {
                    FDispatcher->Synchronize([this] {
                        // Checked a second time because the owner may drop the callback while this
                        // step waits in the queue.
                        if (!FDropped.load() && FOnConnectionLost)
                            FOnConnectionLost();
                    });
                } catch (...) {
                    // The owner's reaction is its own affair.
                }
            }
            break;
        }
    }
    try {
        SendKill();
    } catch (...) {
    }
}

// A failed transfer counts as neither success nor refusal: the loop goes on and tries again after
// the next interval.
void TKestProjectNetSynchronizationThread::SendKeepAlive()
{
    FClient->Clear();
    if (FClient->HTTPMethod("GET", FURL)) {
        TXMLFile Reply(FClient->Document, static_cast<int32_t>(FClient->Document.GetSize()), false);
        if (Reply.Root->GetIntValue("ok") != 1) {
            FClient->Clear();
            throw Exception("keepalive failed");
        }
    }
    FClient->Clear();
}

void TKestProjectNetSynchronizationThread::SendKill()
{
    FClient->Clear();
    // The parameter is appended with an ampersand, so the URL must already contain a query.
    FClient->HTTPMethod("GET", FURL + "&action=kill");
    FClient->Clear();
}

void TKestProjectNetSynchronizationThread::WaitFor()
{
    // A second call must not reach pthread_join again, and a thread cannot join itself.
    if (!FStarted || FJoined)
        return;
    if (pthread_equal(FThread, pthread_self()))
        return;
    // The thread may be blocked in a hand-over that needs the main thread; joining at once would
    // leave both waiting for each other.
    if (FDispatcher->IsMainThread()) {
        while (!FFinished.load()) {
            if (FDispatcher->ProcessQueued() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    pthread_join(FThread, nullptr);
    FJoined = true;
}
