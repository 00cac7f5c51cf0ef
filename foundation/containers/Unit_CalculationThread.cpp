#include "foundation/containers/Unit_CalculationThread.h"

#include <chrono>

int32_t TCalculationThread_IDGenerator::NextID()
{
    static std::atomic<int32_t> next{1};
    return next.fetch_add(1);
}

TCalculationThread::TCalculationThread(IMainThreadDispatcher* ADispatcher)
    : FID(TCalculationThread_IDGenerator::NextID()),
      FDispatcher(ADispatcher != nullptr ? ADispatcher : &MainThreadDispatcher())
{
}

TCalculationThread::~TCalculationThread()
{
    if (FThread.joinable()) {
        Cancel();
        WaitFor();
    }
}

void TCalculationThread::Run(TProgressCallback AProgress, TCalculationThreadFinishCallback AFinish)
{
    if (FStarted) {
        return;
    }
    FProgressEvent = std::move(AProgress);
    FFinishEvent = std::move(AFinish);
    FStarted = true;
    FThread = std::thread([this] { ThreadProc(); });
}

void TCalculationThread::ThreadProc()
{
    // Nothing may escape a std::thread body; whatever the subclass's body
    // leaves unreported is reported here.
    try {
        Execute();
        if (!FReported) {
            ReportFinished(Terminated() ? frAborted : frSuccess, std::string());
        }
    } catch (const ECalculationTerminated&) {
        FinishQuietly(frAborted, std::string());
    } catch (const std::exception& e) {
        FinishQuietly(frException, e.what());
    } catch (...) {
        FinishQuietly(frException, "unknown exception");
    }
    FFinished.store(true);
}

void TCalculationThread::FinishQuietly(TCalculationThreadFinishResult AResult, const std::string& AMessage)
{
    if (FReported) {
        return; // e.g. the finish event itself raised
    }
    try {
        ReportFinished(AResult, AMessage);
    } catch (...) {
        // The finish event raised; the events are cleared all the same.
    }
}

void TCalculationThread::ReportProgress(int32_t Percentage, const std::string& Caption)
{
    if (Caption.empty() && Percentage == FLastPercentage) {
        return;
    }
    FProgressCaption = Caption;
    FLastPercentage = Percentage;
    FDispatcher->Synchronize([this] { SyncProgress(); });
}

void TCalculationThread::SyncProgress()
{
    if (FProgressEvent) {
        FProgressEvent(FLastPercentage, FProgressCaption);
    }
}

void TCalculationThread::ReportFinished(TCalculationThreadFinishResult AResult, const std::string& AMessage)
{
    FReported = true;
    FFinishResult = AResult;
    FResultMessage = AMessage;
    FDispatcher->Synchronize([this] { SyncFinished(); });
}

void TCalculationThread::SyncFinished()
{
    TCalculationThreadFinishCallback finish = FFinishEvent;
    try {
        if (finish) {
            finish(FFinishResult);
        }
    } catch (...) {
        FFinishEvent = nullptr;
        FProgressEvent = nullptr;
        throw;
    }
    FFinishEvent = nullptr;
    FProgressEvent = nullptr;
}

void TCalculationThread::WaitFor()
{
    if (!FThread.joinable()) {
        return;
    }
    if (FThread.get_id() == std::this_thread::get_id()) {
        return; // the body cannot wait for itself
    }
    if (FDispatcher->IsMainThread()) {
        // Headless, the wait ends as soon as the worker hands a call over:
        // a worker blocks in every progress report until it is served, and
        // a fixed sleep there cost up to a millisecond a report.
        auto* headless = dynamic_cast<THeadlessMainThreadDispatcher*>(FDispatcher);
        while (!FFinished.load()) {
            if (headless != nullptr)
                headless->WaitAndProcess(std::chrono::milliseconds(1));
            else if (FDispatcher->ProcessQueued() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        FDispatcher->ProcessQueued();
    }
    FThread.join();
}
