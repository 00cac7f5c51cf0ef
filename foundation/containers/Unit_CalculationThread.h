#pragma once
// The base of every long calculation that runs beside the user interface.
// A subclass supplies the body (Execute); the base gives the thread an id,
// hands progress and the final outcome over to the main thread, and offers
// the termination test that long algorithms poll.
//
// The body reports its outcome with ReportFinished. A body that does not
// (it returns, or an exception escapes it) is finished by the base:
// frSuccess after a normal end, frAborted when termination was requested
// or an ECalculationTerminated escaped, frException with the message of any
// other exception. So a cancelled calculation never shows as an error.
//
// Owners call WaitFor before destroying the thread: the body belongs to the
// subclass, which is gone by the time the base destructor runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/containers/Unit_ProgressCallback.h"

enum TCalculationThreadFinishResult : uint8_t {
    frUnknown = 0,
    frSuccess = 1,
    frFailed = 2,
    frAborted = 3,
    frException = 4,
};

using TCalculationThreadFinishCallback = std::function<void(TCalculationThreadFinishResult AResult)>;
using TCalculationCheckIfTerminatedCallback = std::function<bool()>;

class ECalculationTerminated : public Exception {
public:
    ECalculationTerminated() : Exception("calculation terminated") {}
};

class TCalculationThread_IDGenerator {
public:
    // 1, 2, 3, ... for the whole process.
    static int32_t NextID();
};

class TCalculationThread {
public:
    // The thread is created suspended; Run starts it. Hand-overs go to
    // ADispatcher, or to the process-wide dispatcher when it is nullptr.
    explicit TCalculationThread(IMainThreadDispatcher* ADispatcher = nullptr);
    // Requests termination and waits when the thread is still running.
    virtual ~TCalculationThread();

    TCalculationThread(const TCalculationThread&) = delete;
    TCalculationThread& operator=(const TCalculationThread&) = delete;

    // Main thread: stores both events (either may be empty) and starts the
    // thread. A thread starts once; a later Run does nothing.
    void Run(TProgressCallback AProgress, TCalculationThreadFinishCallback AFinish);

    // Worker: has the TProgressCallback signature. Hands the report to the
    // main thread and waits, but only when the caption is not empty or the
    // percentage differs from the last one handed over.
    void ReportProgress(int32_t Percentage, const std::string& Caption);
    // Worker: stores result and message, hands the finish event to the main
    // thread and waits. The first hand-over clears both events, so a second
    // report only stores. An exception of the finish event is raised here.
    void ReportFinished(TCalculationThreadFinishResult AResult, const std::string& AMessage);

    // Has the TCalculationCheckIfTerminatedCallback signature.
    bool CheckIfTerminated() const { return FTerminated.load(); }
    // Requests termination; the flag only ever goes from false to true.
    void Cancel() { FTerminated.store(true); }
    void Terminate() { Cancel(); }

    // Waits until the body has returned. On the main thread it serves the
    // hand-overs meanwhile, so a reporting worker cannot dead-lock it.
    void WaitFor();
    bool Finished() const { return FFinished.load(); }
    bool Started() const { return FStarted; }

    int32_t ID() const { return FID; }
    TCalculationThreadFinishResult FinishResult() const { return FFinishResult; }
    const std::string& ResultMessage() const { return FResultMessage; }

protected:
    // The thread body.
    virtual void Execute() = 0;
    bool Terminated() const { return FTerminated.load(); }

private:
    void ThreadProc();
    void FinishQuietly(TCalculationThreadFinishResult AResult, const std::string& AMessage);
    void SyncProgress();
    void SyncFinished();

    int32_t FID;
    std::string FResultMessage;
    TProgressCallback FProgressEvent;
    TCalculationThreadFinishCallback FFinishEvent;
    std::string FProgressCaption;
    int32_t FLastPercentage = -1;
    TCalculationThreadFinishResult FFinishResult = frUnknown;

    IMainThreadDispatcher* FDispatcher;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    bool FReported = false; // the body (or the base) called ReportFinished
    bool FStarted = false;
    std::thread FThread;
};
