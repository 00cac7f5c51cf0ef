/*
 * Drives the modal dialogs, the progress form and the main-thread dispatcher without a user.
 * Opening a modal dialog blocks the test, so WhenModalOpens is armed first; its timer fires inside
 * the dialog's own event loop and presses the button there. RunForm joins a TTestThread to a
 * progress form and returns the state the form had when it closed. The dispatcher test uses a
 * plain std::thread as worker, while the test's own thread pumps events so that the worker's calls
 * can run.
 */
#include <gtest/gtest.h>

#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <thread>

#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "tests/modules/system/qt/SystemQtTestApp.h"

namespace {

// Reports progress, then ends as its mode says.
class TTestThread : public TCalculationThread {
public:
    enum TMode { mSucceed, mThrow, mLoopUntilCancel, mFail };
    TTestThread(IMainThreadDispatcher* D, TMode M) : TCalculationThread(D), Mode(M) {}
    // Waits here and not just in a base class: once this destructor is done, Mode and Loops are
    // gone, and a worker still inside Execute would read dead members.
    ~TTestThread() override { WaitFor(); }

    std::atomic<int> Loops{0};

protected:
    void Execute() override
    {
        ReportProgress(10, "reading");
        ReportProgress(55, "");
        switch (Mode) {
        case mSucceed:
            return;
        case mThrow:
            throw Exception("mesh is broken");
        case mFail:
            // Reports the failure itself and then returns normally, so the form has to keep this
            // result and not take the plain return for a success.
            ReportFinished(frFailed, "no result");
            return;
        case mLoopUntilCancel:
            while (!CheckIfTerminated()) {
                ++Loops;
                // Keeps the bar moving between 60 and 69: Loops 13 gives 63.
                ReportProgress(60 + Loops % 10, "");
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // Leaves by exception, as a plain return is what mSucceed does and would count as
            // success.
            throw ECalculationTerminated();
        }
    }

private:
    TMode Mode;
};

// What is left of a run, copied out because the form and the thread are locals of RunForm.
struct TRun {
    int Result;
    int CompletionCalls;
    std::string Info;
    int Bar;
};

// Runs one thread under a modal form. During is called before the thread starts and before exec
// blocks, which makes it the place to arm a timer or look at the untouched form.
TRun RunForm(TTestThread::TMode Mode, const std::function<void(TCalculationThreadForm&)>& During = nullptr)
{
    TestApplication();
    // Declared first so that it is destroyed last; the thread holds a pointer to it.
    TQtMainThreadDispatcher Dispatcher;
    TTestThread Thread(&Dispatcher, Mode);
    int Calls = 0;
    TCalculationThreadForm Form(nullptr, [&](TCalculationThread* T) {
        EXPECT_EQ(T, &Thread);
        ++Calls;
    }, &Thread);
    if (During)
        During(Form);
    Thread.Run(Form.GetProgressCallback(), Form.GetFinishCallback());
    int R = Form.exec();
    TRun Out{R, Calls, Form.InfoLabel()->text().toStdString(), Form.Bar()->value()};
    // Locals die in reverse order, the form before the thread. Waiting here ends the worker while
    // the form's callbacks still exist; the wait in ~TTestThread would come too late for that.
    Thread.WaitFor();
    return Out;
}

} // namespace

TEST(CalculationThreadForm, SuccessClosesWithOneAndCallsCompletion)
{
    TRun R = RunForm(TTestThread::mSucceed);
    EXPECT_EQ(R.Result, 1);
    EXPECT_EQ(R.CompletionCalls, 1);
    // The empty caption of the second report left the info text alone.
    EXPECT_EQ(R.Info, "reading");
    EXPECT_EQ(R.Bar, 55);
}

TEST(CalculationThreadForm, FailureClosesWithThree)
{
    TRun R = RunForm(TTestThread::mFail);
    EXPECT_EQ(R.Result, 3);
    EXPECT_EQ(R.CompletionCalls, 0);
}

TEST(CalculationThreadForm, ExceptionShowsMessageAndClosesWithTwo)
{
    TestApplication();
    std::string Shown;
    // The box opens from within RunForm, so the poll must already be running. The progress form
    // may be the active modal widget at first; the cast to QMessageBox then fails and the poll
    // goes on.
    WhenModalOpens<QMessageBox>([&](QMessageBox* B) {
        Shown = B->text().toStdString();
        B->button(QMessageBox::Ok)->click();
    });
    TRun R = RunForm(TTestThread::mThrow);
    EXPECT_EQ(R.Result, 2);
    EXPECT_EQ(R.CompletionCalls, 0);
    EXPECT_EQ(Shown, "mesh is broken");
}

TEST(CalculationThreadForm, CancelStopsTheThreadAndClosesWithThree)
{
    TestApplication();
    bool ButtonsDisabled = false;
    TRun R = RunForm(TTestThread::mLoopUntilCancel, [&](TCalculationThreadForm& F) {
        EXPECT_TRUE(F.CancelButton()->isEnabled());
        // Waits for the form itself to be up, since a click before exec would not test cancelling
        // a running form.
        WhenModalOpens<TCalculationThreadForm>([&](TCalculationThreadForm* D) {
            D->CancelButton()->click();
            // Read straight after the click, in the same call: both buttons must lock at once,
            // before the worker has stopped and the form closes.
            ButtonsDisabled = !D->CancelButton()->isEnabled() && !D->PauseButton()->isEnabled();
        });
    });
    EXPECT_EQ(R.Result, 3);
    EXPECT_TRUE(ButtonsDisabled);
    EXPECT_EQ(R.CompletionCalls, 0);
}

TEST(CalculationThreadForm, ElapsedTimeText)
{
    // Hours do not wrap at a day: 3600 * 25 + 7 seconds give 25:00:07. A negative time counts as
    // zero.
    struct {
        int64_t S;
        const char* T;
    } Cases[] = {{0, "00:00:00"}, {59, "00:00:59"}, {61, "00:01:01"}, {3600 * 25 + 7, "25:00:07"}, {-4, "00:00:00"}};
    for (const auto& C : Cases)
        EXPECT_EQ(TCalculationThreadForm::FormatElapsed(C.S), C.T);
}

TEST(Dispatcher, HandsWorkerCallsToTheWidgetThreadAndRaisesTheirErrors)
{
    TestApplication();
    TQtMainThreadDispatcher D;
    EXPECT_TRUE(D.IsMainThread());
    std::thread::id RanOn;
    bool Raised = false;
    std::thread W([&] {
        D.Synchronize([&] { RanOn = std::this_thread::get_id(); });
        try {
            // Thrown on the test's thread, caught on the worker: Synchronize carries the exception
            // back to its caller.
            D.Synchronize([] { throw Exception("bad call"); });
        } catch (const Exception& E) {
            Raised = std::string(E.what()) == "bad call";
        }
    });
    auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Raised && std::chrono::steady_clock::now() < Until) {
        // Handing over needs this thread's event loop; sleeping alone would leave the worker's
        // calls waiting.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    W.join();
    EXPECT_EQ(RanOn, std::this_thread::get_id());
    EXPECT_TRUE(Raised);
}

TEST(MessageDialog, ButtonSetsAndResults)
{
    TestApplication();
    struct {
        int32_t Type;
        int32_t Buttons;
        QMessageBox::StandardButton Press;
        int32_t Result;
        QMessageBox::Icon Icon;
    } Cases[] = {
        {pmtConfirmation, pmbYes + pmbNo, QMessageBox::Yes, 6, QMessageBox::Question},
        {pmtConfirmation, pmbYes + pmbNo, QMessageBox::No, 7, QMessageBox::Question},
        {pmtError, pmbOK, QMessageBox::Ok, 1, QMessageBox::Critical},
        {pmtWarning, pmbOK + pmbCancel, QMessageBox::Cancel, 2, QMessageBox::Warning},
        {pmtInformation, pmbYes + pmbNo + pmbCancel, QMessageBox::Cancel, 2, QMessageBox::Information},
    };
    for (const auto& C : Cases) {
        // Neither start value fits a case, so a box that was never handled cannot pass.
        int ButtonCount = -1;
        QMessageBox::Icon Icon = QMessageBox::NoIcon;
        WhenModalOpens<QMessageBox>([&](QMessageBox* B) {
            ButtonCount = static_cast<int>(B->buttons().size());
            Icon = B->icon();
            B->button(C.Press)->click();
        });
        EXPECT_EQ(ShowMessageDialog("text", C.Type, C.Buttons), C.Result);
        // Buttons is a set of bits, one for each button: pmbYes + pmbNo has two bits set and must
        // give two buttons.
        EXPECT_EQ(ButtonCount, __builtin_popcount(static_cast<unsigned>(C.Buttons)));
        EXPECT_EQ(Icon, C.Icon);
    }
    // Closing without a button: Cancel when there is one.
    WhenModalOpens<QMessageBox>([](QMessageBox* B) { B->reject(); });
    EXPECT_EQ(ShowMessageDialog("text", pmtConfirmation, pmbYes + pmbNo + pmbCancel), 2);
}

TEST(AskTranslatedQuestion, EditedTextOnOkDefaultOnCancel)
{
    TestApplication();
    std::string V = "old";
    WhenModalOpens<QInputDialog>([](QInputDialog* D) {
        EXPECT_EQ(D->textValue().toStdString(), "part 1");
        D->setTextValue("part 2");
        D->accept();
    });
    AskTranslatedQuestion("Rename", "Name:", "part 1", V);
    EXPECT_EQ(V, "part 2");
    WhenModalOpens<QInputDialog>([](QInputDialog* D) {
        D->setTextValue("typed");
        D->reject();
    });
    // V still holds "part 2" here. Ending with "part 1" proves that cancelling writes the default,
    // and neither keeps V nor takes the typed text.
    AskTranslatedQuestion("Rename", "Name:", "part 1", V);
    EXPECT_EQ(V, "part 1");
}

// Values outside 0 to 100 are cut to the nearer end: 140 shows as 100, -3 as 0.
TEST(ProgressForm, SetProgressClampsAndShowsCaption)
{
    TestApplication();
    TProgressForm F;
    F.show();
    F.SetProgress(140, "saving");
    EXPECT_EQ(F.Bar()->value(), 100);
    EXPECT_EQ(F.CaptionLabel()->text().toStdString(), "saving");
    F.SetProgress(-3, "");
    EXPECT_EQ(F.Bar()->value(), 0);
}
