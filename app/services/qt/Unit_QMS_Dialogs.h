#pragma once
// The program's message and input dialogs, its simple progress form, the
// progress dialog of calculation threads, and the hand-over of calls from
// worker threads to the widget thread.

#include <QDialog>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// Dialog kinds.
enum TPortableMsgDlgType : int32_t {
    pmtWarning = 0,
    pmtError = 1,
    pmtInformation = 2,
    pmtConfirmation = 3
};
// Button bits, combined by adding.
inline constexpr int32_t pmbYes = 1;
inline constexpr int32_t pmbNo = 2;
inline constexpr int32_t pmbOK = 4;
inline constexpr int32_t pmbCancel = 8;
// Modal results.
inline constexpr int32_t mrNone = 0;
inline constexpr int32_t mrOK = 1;
inline constexpr int32_t mrCancel = 2;
inline constexpr int32_t mrAbort = 3;
inline constexpr int32_t mrYes = 6;
inline constexpr int32_t mrNo = 7;

// Where tests answer the program's modal dialogs instead of a person. A
// hook that is set answers its dialog and nothing is shown; an unset hook
// leaves the dialog as it is.
struct TDialogTestHooks {
    // The modal result of a message box.
    std::function<int32_t(const std::string& Message, int32_t DialogType, int32_t Buttons)> Message;
    // An input box: false cancels, true confirms with Value (preset with
    // the default).
    std::function<bool(const std::string& Caption, const std::string& Prompt, std::string& Value)> Input;
    // An open dialog for one or more files: false cancels, true confirms
    // the names.
    std::function<bool(const std::string& Title, const std::string& Filter, std::vector<std::string>& FileNames)>
        OpenFiles;
    // A colour dialog (0x00BBGGRR, preset with the start colour): false
    // cancels.
    std::function<bool(uint32_t& Colour)> Color;
    // A modal form of the program: the hook may fill the form's controls
    // and answers its modal result.
    std::function<int32_t(QDialog& Form)> Form;
};
TDialogTestHooks& DialogTestHooks();

// A colour dialog preset with Colour (0x00BBGGRR); true and the chosen
// colour when confirmed.
bool ExecColorDialog(uint32_t& Colour);
// An open dialog for several existing files; true with the chosen names
// when confirmed.
bool ExecOpenFilesDialog(const std::string& Title, const std::string& Filter, const std::string& Folder,
                         const std::string& DefaultExtension, std::vector<std::string>& FileNames);
// Shows a form of the program modally and answers its modal result.
int32_t ExecModalForm(QDialog& Form);

// A modal message box with the texts of the program's language: the kind's
// caption and icon and the buttons of the set (OK alone for an empty set).
// Answers the modal result of the button pressed; closing the box answers
// Cancel when it has one, else No, else OK.
int32_t ShowMessageDialog(const std::string& Message, int32_t DialogType, int32_t Buttons);

// A modal input box with the caption, the prompt and an edit line preset
// with Default, its buttons in the program's language. Value is the edited
// text after OK and Default after Cancel.
void AskTranslatedQuestion(const std::string& Caption, const std::string& Prompt, const std::string& Default,
                           std::string& Value);

// Runs handed-over calls on the widget thread through its event loop.
class TQtMainThreadDispatcher : public QObject, public IMainThreadDispatcher {
public:
    // The thread that creates it is the widget thread.
    TQtMainThreadDispatcher();
    ~TQtMainThreadDispatcher() override;

    void Synchronize(const std::function<void()>& Call) override;
    int32_t ProcessQueued() override;
    bool IsMainThread() const override;

private:
    struct TItem {
        const std::function<void()>* Call;
        std::exception_ptr Error;
        bool Done = false;
    };
    std::thread::id FMainThread;
    std::mutex FLock;
    std::condition_variable FDone;
    std::deque<TItem*> FQueue;
};

// A form with a bar and a caption, shown without being modal.
class TProgressForm : public QDialog {
public:
    explicit TProgressForm(QWidget* Parent = nullptr);
    // Bar position (clamped to 0..100) and caption; then the pending window
    // messages are processed.
    void SetProgress(int32_t Percent, const std::string& Caption);

    QProgressBar* Bar() const { return FBar; }
    QLabel* CaptionLabel() const { return FCaption; }

private:
    QProgressBar* FBar;
    QLabel* FCaption;
};

using TCalculationThreadFormCallback = std::function<void(TCalculationThread* Thread)>;

// The modal progress dialog of a calculation thread. The owner hands
// ProgressHandler and FinishHandler to the thread's Run, shows the dialog
// with exec, frees it when that returns, then waits for the thread and
// frees it. The dialog closes itself once the thread has finished: 1 for
// frSuccess, 3 for frFailed and frAborted, 2 for frException (after showing
// the thread's message).
class TCalculationThreadForm : public QDialog {
public:
    TCalculationThreadForm(QWidget* Owner, TCalculationThreadFormCallback OnFinished, TCalculationThread* Thread);
    ~TCalculationThreadForm() override;

    // Has the TProgressCallback signature: a caption that is not empty
    // becomes the info text, the percentage the bar position.
    void ProgressHandler(int32_t Percentage, const std::string& Caption);
    // Has the TCalculationThreadFinishCallback signature.
    void FinishHandler(TCalculationThreadFinishResult Result);
    TProgressCallback GetProgressCallback();
    TCalculationThreadFinishCallback GetFinishCallback();

    // The cancel button: disables the cancel and pause buttons and asks the
    // thread to terminate (when enabled and a thread is attached).
    void CancelClick();

    bool IsFinished() const { return FFinished; }
    TCalculationThreadFinishResult GetResult() const { return FResult; }
    QPushButton* CancelButton() const { return FCancel; }
    QPushButton* PauseButton() const { return FPause; }
    QLabel* InfoLabel() const { return FInfo; }
    QLabel* TimeLabel() const { return FTime; }
    QProgressBar* Bar() const { return FBar; }

    // "hh:mm:ss" of a number of seconds.
    static std::string FormatElapsed(int64_t Seconds);

private:
    void TimerTick();

    TCalculationThreadFormCallback FOnFinished;
    TCalculationThread* FThread;
    std::chrono::steady_clock::time_point FStart;
    std::chrono::steady_clock::time_point FLastTimeUpdate;
    bool FFinished = false;
    bool FClosing = false;
    TCalculationThreadFinishResult FResult = frUnknown;
    QLabel* FInfo;
    QLabel* FTime;
    QProgressBar* FBar;
    QPushButton* FCancel;
    QPushButton* FPause;
    QTimer* FTimer;
};
