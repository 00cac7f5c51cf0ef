/*
 * Runs small bodies on worker threads and checks what reaches the main thread, a role played by
 * the thread that runs the test. A body's report waits in the dispatcher until the test thread
 * serves it, by pumping or by waiting for the thread, and the callbacks then record it there. That
 * is why the recorded events sit in plain containers without a lock. Dispatcher and recorder are
 * declared before the thread that uses them, so they are destroyed after it. The last tests
 * exercise the dispatcher alone.
 */
#include "foundation/containers/Unit_CalculationThread.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using TReport = std::pair<int32_t, std::string>;

class TTestThread : public TCalculationThread {
public:
    TTestThread(IMainThreadDispatcher* D, std::function<void(TTestThread&)> ABody)
        : TCalculationThread(D), Body(std::move(ABody))
    {
    }
    // The join has to happen in this class: Body is a member here and is destroyed right after
    // this destructor's body, while Execute could still be running it. Cancel comes first so that
    // a polling body ends early; a body that does not poll is waited for until it returns. Threads
    // that were never started pass through here too.
    ~TTestThread() override
    {
        Cancel();
        WaitFor();
    }
    using TCalculationThread::Terminated;

protected:
    void Execute() override
    {
        // Calling an empty std::function throws std::bad_function_call, so a thread built with
        // nullptr as its body simply does nothing.
        if (Body) {
            Body(*this);
        }
    }

private:
    std::function<void(TTestThread&)> Body;
};

// Events as the main thread saw them; each records whether it ran there.
struct TMainSide {
    std::vector<TReport> Progress;
    std::vector<TCalculationThreadFinishResult> Finishes;
    // Sticks at false once one event has run elsewhere, so a single check at the end covers all
    // events.
    bool AllOnMainThread = true;
    // Taken when the object is built, so a TMainSide must be created on the thread that serves the
    // dispatcher.
    std::thread::id Main = std::this_thread::get_id();

    // The callback captures this, so the TMainSide must neither move nor end while the thread can
    // still report.
    TProgressCallback ProgressEvent()
    {
        return [this](int32_t p, const std::string& c) {
            AllOnMainThread = AllOnMainThread && std::this_thread::get_id() == Main;
            Progress.emplace_back(p, c);
        };
    }
    TCalculationThreadFinishCallback FinishEvent()
    {
        return [this](TCalculationThreadFinishResult r) {
            AllOnMainThread = AllOnMainThread && std::this_thread::get_id() == Main;
            Finishes.push_back(r);
        };
    }
};

// Serves hand-overs until the thread's body has returned, then joins.
void PumpToEnd(THeadlessMainThreadDispatcher& D, TCalculationThread& T)
{
    while (!T.Finished()) {
        // The time limit brings the loop back to Finished even when nothing is handed over, as
        // when the body returns without a further report.
        D.WaitAndProcess(std::chrono::milliseconds(10));
    }
    T.WaitFor();
}

} // namespace

TEST(CalculationThread, ProgressReachesTheMainThreadWhenItChanges)
{
    THeadlessMainThreadDispatcher d;
    TMainSide side;
    TTestThread t(&d, [](TTestThread& self) {
        const std::vector<TReport> reports = {{0, ""}, {0, ""}, {50, ""}, {50, ""}, {50, "A"}, {50, "A"}, {100, ""}};
        for (const auto& r : reports) {
            self.ReportProgress(r.first, r.second);
        }
    });
    t.Run(side.ProgressEvent(), side.FinishEvent());
    PumpToEnd(d, t);
    // Seven reports make five events. The second {0, ""} and the second {50, ""} are dropped as
    // repeats, but the second {50, "A"} comes through: a repeat is passed on when it carries a
    // text.
    EXPECT_EQ(side.Progress, (std::vector<TReport>{{0, ""}, {50, ""}, {50, "A"}, {50, "A"}, {100, ""}}));
    EXPECT_EQ(side.Finishes, (std::vector<TCalculationThreadFinishResult>{frSuccess}));
    EXPECT_TRUE(side.AllOnMainThread);
    EXPECT_EQ(t.FinishResult(), frSuccess);
    EXPECT_EQ(t.ResultMessage(), "");
}

TEST(CalculationThread, EachFinishResult)
{
    struct TCase {
        const char* Name;
        std::function<void(TTestThread&)> Body;
        TCalculationThreadFinishResult Result;
        const char* Message;
    };
    const TCase cases[] = {
        {"normal end", [](TTestThread&) {}, frSuccess, ""},
        {"reports failure", [](TTestThread& t) { t.ReportFinished(frFailed, ""); }, frFailed, ""},
        {"reports success itself", [](TTestThread& t) { t.ReportFinished(frSuccess, ""); }, frSuccess, ""},
        {"exception", [](TTestThread&) { throw Exception("mesh is broken"); }, frException, "mesh is broken"},
        {"standard exception", [](TTestThread&) { throw std::runtime_error("bad"); }, frException, "bad"},
        {"foreign exception", [](TTestThread&) { throw 42; }, frException, "unknown exception"},
        // A cancelled calculation is aborted, not an error.
        {"terminated exception", [](TTestThread&) { throw ECalculationTerminated(); }, frAborted, ""},
        {"flag set, normal end",
         [](TTestThread& t) {
             // The body cancels its own thread and then returns normally. The result is still
             // frAborted, so the flag alone is enough and no exception is needed.
             t.Cancel();
             if (t.Terminated()) {
                 return;
             }
         },
         frAborted, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THeadlessMainThreadDispatcher d;
        TMainSide side;
        TTestThread t(&d, c.Body);
        t.Run(side.ProgressEvent(), side.FinishEvent());
        PumpToEnd(d, t);
        // Comparing with a list of one also proves that the event came once: a body that reported
        // frFailed itself is not followed by a second event when it returns.
        EXPECT_EQ(side.Finishes, (std::vector<TCalculationThreadFinishResult>{c.Result}));
        EXPECT_EQ(t.FinishResult(), c.Result);
        EXPECT_EQ(t.ResultMessage(), c.Message);
    }
}

TEST(CalculationThread, CancelWhileAnAlgorithmPolls)
{
    THeadlessMainThreadDispatcher d;
    TMainSide side;
    std::atomic<int64_t> polls{0};
    TTestThread t(&d, [&](TTestThread& self) {
        TCalculationCheckIfTerminatedCallback check = [&self] { return self.CheckIfTerminated(); };
        // The loop has no end of its own; the exception thrown after a cancel is the way out.
        for (int64_t i = 0;; ++i) {
            if (i % 1000 == 0) {
                ++polls;
                if (check()) {
                    throw ECalculationTerminated();
                }
                // Neighbouring reports always differ, so none is dropped as a repeat: i = 3000
                // reports 3, i = 99000 reports 99 and i = 100000 starts again at 0.
                self.ReportProgress(static_cast<int32_t>((i / 1000) % 100), "");
            }
        }
    });
    t.Run(side.ProgressEvent(), side.FinishEvent());
    // Three events show that the body is well under way before the cancel. Progress can be read
    // here without a lock because this same thread fills it inside WaitAndProcess.
    while (side.Progress.size() < 3) {
        d.WaitAndProcess(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(t.Finished());
    t.Cancel();
    EXPECT_TRUE(t.CheckIfTerminated());
    // The worker may be waiting inside ReportProgress when the cancel comes, so hand-overs must
    // still be served for it to get to its next check.
    PumpToEnd(d, t);
    EXPECT_EQ(side.Finishes, (std::vector<TCalculationThreadFinishResult>{frAborted}));
    EXPECT_EQ(t.ResultMessage(), "");
    EXPECT_GE(polls.load(), 3);
}

TEST(CalculationThread, SecondReportFinishedOnlyStores)
{
    THeadlessMainThreadDispatcher d;
    TMainSide side;
    TTestThread t(&d, [](TTestThread& self) {
        self.ReportFinished(frSuccess, "");
        self.ReportProgress(70, "after"); // reaches the main thread, calls nothing
        self.ReportFinished(frFailed, "later");
    });
    t.Run(side.ProgressEvent(), side.FinishEvent());
    PumpToEnd(d, t);
    EXPECT_EQ(side.Finishes, (std::vector<TCalculationThreadFinishResult>{frSuccess}));
    EXPECT_TRUE(side.Progress.empty());
    // The event and the stored result part here: the event saw the first report, while the later
    // one replaced result and message. The normal end of the body does not overwrite them again.
    EXPECT_EQ(t.FinishResult(), frFailed);
    EXPECT_EQ(t.ResultMessage(), "later");
}

TEST(CalculationThread, UnassignedEventsAreAllowed)
{
    THeadlessMainThreadDispatcher d;
    std::atomic<int> reports{0};
    TTestThread t(&d, [&](TTestThread& self) {
        for (int p = 0; p <= 100; p += 10) {
            self.ReportProgress(p, "step");
            ++reports;
        }
    });
    t.Run(nullptr, nullptr);
    PumpToEnd(d, t);
    EXPECT_EQ(reports.load(), 11);
    EXPECT_EQ(t.FinishResult(), frSuccess);
}

TEST(CalculationThread, FinishEventExceptionTravelsBackAndEventsAreCleared)
{
    THeadlessMainThreadDispatcher d;
    TMainSide side;
    std::string caught;
    TTestThread t(&d, [&](TTestThread& self) {
        try {
            // The finish event runs on the main thread, yet its exception comes out of this call
            // on the worker, where the body can catch it.
            self.ReportFinished(frSuccess, "");
        } catch (const std::exception& e) {
            caught = e.what();
        }
        self.ReportProgress(10, "x");
    });
    int calls = 0;
    t.Run(side.ProgressEvent(), [&](TCalculationThreadFinishResult) {
        ++calls;
        throw Exception("finish failed");
    });
    PumpToEnd(d, t);
    EXPECT_EQ(caught, "finish failed");
    EXPECT_EQ(calls, 1);
    // The progress event was assigned, so an empty list shows that the failed finish event cleared
    // it as well.
    EXPECT_TRUE(side.Progress.empty());

    // Escaping the body, the same exception does not end the process.
    TTestThread u(&d, [](TTestThread&) {});
    u.Run(nullptr, [](TCalculationThreadFinishResult) { throw Exception("again"); });
    PumpToEnd(d, u);
    // The result survives although the event that announced it threw.
    EXPECT_EQ(u.FinishResult(), frSuccess);
}

TEST(CalculationThread, WaitForOnTheMainThreadServesHandOvers)
{
    THeadlessMainThreadDispatcher d;
    TMainSide side;
    TTestThread t(&d, [](TTestThread& self) {
        for (int p = 0; p <= 100; p += 25) {
            self.ReportProgress(p, "");
        }
    });
    t.Run(side.ProgressEvent(), side.FinishEvent());
    // The worker waits for its reports to be served while this thread waits for the worker. A
    // WaitFor that merely joined would leave both waiting for good.
    t.WaitFor(); // no pumping of our own
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(side.Progress.size(), 5u);
    EXPECT_EQ(side.Finishes, (std::vector<TCalculationThreadFinishResult>{frSuccess}));
    t.WaitFor(); // a second wait returns at once
}

TEST(CalculationThread, RunStartsOnceAndUnstartedThreadsFreeQuietly)
{
    THeadlessMainThreadDispatcher d;
    std::atomic<int> runs{0};
    {
        TTestThread never(&d, [&](TTestThread&) { ++runs; });
        EXPECT_FALSE(never.Started());
    }
    EXPECT_EQ(runs.load(), 0);
    TMainSide side;
    TTestThread t(&d, [&](TTestThread&) { ++runs; });
    t.Run(nullptr, side.FinishEvent());
    // The second Run is ignored: the body runs once and the finish event comes once.
    t.Run(nullptr, side.FinishEvent());
    PumpToEnd(d, t);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(side.Finishes.size(), 1u);
}

TEST(CalculationThread, IDsCountUp)
{
    THeadlessMainThreadDispatcher d;
    TTestThread a(&d, nullptr);
    TTestThread b(&d, nullptr);
    // IDs are compared with each other, not with fixed numbers, since other tests in the same
    // process may have drawn some already. NextID below uses one up itself: with a = 5 and b = 6,
    // next is 7 and c gets 8.
    EXPECT_EQ(b.ID(), a.ID() + 1);
    int32_t next = TCalculationThread_IDGenerator::NextID();
    EXPECT_EQ(next, b.ID() + 1);
    TTestThread c(nullptr, nullptr); // the process-wide dispatcher
    EXPECT_EQ(c.ID(), next + 1);
}

TEST(CalculationThreadDeathTest, FirstThreadOfTheProcessHasID1)
{
    // A fresh process: the test binary is started again for this test only.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so the outcome has to travel back as its exit code.
    // _Exit ends the child at once, without running destructors.
    EXPECT_EXIT(
        {
            TTestThread t(nullptr, nullptr);
            TTestThread u(nullptr, nullptr);
            std::_Exit(t.ID() == 1 && u.ID() == 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(CalculationThread, ECalculationTerminatedMessage)
{
    ECalculationTerminated e;
    EXPECT_STREQ(e.what(), "calculation terminated");
    const Exception& base = e;
    EXPECT_EQ(base.Message(), "calculation terminated");
}

TEST(MainThreadDispatcher, HeadlessHandOver)
{
    THeadlessMainThreadDispatcher d;
    EXPECT_TRUE(d.IsMainThread());
    int direct = 0;
    d.Synchronize([&] { ++direct; }); // on the main thread: at once
    EXPECT_EQ(direct, 1);
    EXPECT_EQ(d.ProcessQueued(), 0);

    // These plain variables are written by the worker's side and read after the join; done is
    // polled while the worker runs and so must be atomic.
    std::thread::id ranOn;
    std::string error;
    bool workerIsMain = true;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        workerIsMain = d.IsMainThread();
        d.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        try {
            d.Synchronize([] { throw Exception("from the main thread"); });
        } catch (const std::exception& e) {
            error = e.what();
        }
        done = true;
    });
    int32_t served = 0;
    while (!done) {
        served += d.WaitAndProcess(std::chrono::milliseconds(10));
    }
    worker.join();
    // Both hand-overs count as served, including the one that threw.
    EXPECT_EQ(served, 2);
    EXPECT_FALSE(workerIsMain);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(error, "from the main thread");
}

TEST(MainThreadDispatcher, ProcessWideDispatcherCanBeReplaced)
{
    IMainThreadDispatcher& def = MainThreadDispatcher();
    EXPECT_TRUE(def.IsMainThread());
    THeadlessMainThreadDispatcher mine;
    SetMainThreadDispatcher(&mine);
    EXPECT_EQ(&MainThreadDispatcher(), &mine);
    // Passing null brings the default back. It must happen before mine goes out of scope, or the
    // process-wide pointer would be left pointing at a destroyed object.
    SetMainThreadDispatcher(nullptr);
    EXPECT_EQ(&MainThreadDispatcher(), &def);
}
