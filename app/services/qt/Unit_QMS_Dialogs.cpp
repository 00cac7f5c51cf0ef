/*
 * Shows modal dialogs, unless a hook in the shared DialogTestHooks answers first, and carries work
 * and progress between worker threads and the widget thread. Synchronize queues a call, posts an
 * event to the dispatcher and blocks until ProcessQueued has run the call. TCalculationThreadForm
 * is fed through a progress and a finish callback, while its timer polls for the finish and closes
 * the dialog with a modal result. The finish callback must therefore have run before the timer can
 * close the dialog.
 */
#include "app/services/qt/Unit_QMS_Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/qt/Unit_WidgetHelpers.h"

namespace {
QString Q(const std::string& S)
{
    // The length is passed along, so a zero byte inside the text does not cut it short.
    return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size()));
}
} // namespace

TDialogTestHooks& DialogTestHooks()
{
    // One instance serves the whole program and is built on the first call; a hook that is set
    // answers later dialogs too until it is reset.
    static TDialogTestHooks Hooks;
    return Hooks;
}

bool ExecColorDialog(uint32_t& Colour)
{
    if (DialogTestHooks().Color)
        return DialogTestHooks().Color(Colour);
    // Red is the lowest byte: 0x000080FF gives red 255, green 128 and blue 0. The result is packed
    // the same way, with the top byte 0.
    const QColor Start(static_cast<int>(Colour & 0xFF), static_cast<int>((Colour >> 8) & 0xFF),
                       static_cast<int>((Colour >> 16) & 0xFF));
    const QColor C = QColorDialog::getColor(Start, QApplication::activeWindow());
    // A cancelled dialog returns an invalid colour; Colour then keeps its start value.
    if (!C.isValid())
        return false;
    Colour = static_cast<uint32_t>(C.red()) | (static_cast<uint32_t>(C.green()) << 8) |
             (static_cast<uint32_t>(C.blue()) << 16);
    return true;
}

bool ExecOpenFilesDialog(const std::string& Title, const std::string& Filter, const std::string& Folder,
                         const std::string& DefaultExtension, std::vector<std::string>& FileNames)
{
    // Cleared before the hook or the dialog runs, so names from an earlier call never mix with the
    // new ones.
    FileNames.clear();
    if (DialogTestHooks().OpenFiles)
        return DialogTestHooks().OpenFiles(Title, Filter, FileNames);
    QFileDialog D(QApplication::activeWindow(), Q(Title), Q(Folder));
    D.setFileMode(QFileDialog::ExistingFiles);
    D.setAcceptMode(QFileDialog::AcceptOpen);
    D.setDefaultSuffix(Q(DefaultExtension));
    // The filter text is "caption|pattern|caption|pattern..."; Qt wants
    // "caption (pattern)" lines with blank-separated patterns.
    QStringList Filters;
    const QStringList Parts = Q(Filter).split('|');
    // Takes caption and pattern in pairs: "Meshes|*.stl;*.obj" becomes "Meshes (*.stl *.obj)". A
    // last caption without a pattern is dropped, and an empty filter yields no pair, so the dialog
    // keeps its default filter.
    for (qsizetype i = 0; i + 1 < Parts.size(); i += 2) {
        QString Patterns = Parts[i + 1];
        Patterns.replace(';', ' ');
        Filters << Parts[i] + " (" + Patterns + ")";
    }
    if (!Filters.isEmpty())
        D.setNameFilters(Filters);
    if (D.exec() != QDialog::Accepted)
        return false;
    for (const QString& F : D.selectedFiles())
        FileNames.push_back(F.toStdString());
    return !FileNames.empty();
}

int32_t ExecModalForm(QDialog& Form)
{
    if (DialogTestHooks().Form)
        return DialogTestHooks().Form(Form);
    return Form.exec();
}

int32_t ShowMessageDialog(const std::string& Message, int32_t DialogType, int32_t Buttons)
{
    // The hook gets Buttons as passed in, before an empty set is replaced by OK.
    if (DialogTestHooks().Message)
        return DialogTestHooks().Message(Message, DialogType, Buttons);
    TranslateLCLDialogStrings();
    QMessageBox Box;
    // Warning is preset, so pmtWarning and any unknown kind share the default branch.
    QMessageBox::Icon Icon = QMessageBox::Warning;
    TDialogString CaptionId = dsCaptionWarning;
    switch (DialogType) {
    case pmtError:
        Icon = QMessageBox::Critical;
        CaptionId = dsCaptionError;
        break;
    case pmtInformation:
        Icon = QMessageBox::Information;
        CaptionId = dsCaptionInformation;
        break;
    case pmtConfirmation:
        Icon = QMessageBox::Question;
        CaptionId = dsCaptionConfirmation;
        break;
    default:
        break;
    }
    Box.setIcon(Icon);
    Box.setWindowTitle(Q(GetDialogString(CaptionId)));
    Box.setText(Q(Message));
    if ((Buttons & (pmbYes | pmbNo | pmbOK | pmbCancel)) == 0)
        Buttons = pmbOK;
    // One row ties a button bit to its Qt button, text and modal result; adding the buttons and
    // decoding the click both walk this table, so they cannot disagree.
    struct {
        int32_t Bit;
        QMessageBox::StandardButton Std;
        TDialogString Text;
        int32_t Result;
    } const Defs[] = {{pmbYes, QMessageBox::Yes, dsButtonYes, mrYes},
                      {pmbNo, QMessageBox::No, dsButtonNo, mrNo},
                      {pmbOK, QMessageBox::Ok, dsButtonOK, mrOK},
                      {pmbCancel, QMessageBox::Cancel, dsButtonCancel, mrCancel}};
    for (const auto& D : Defs)
        if (Buttons & D.Bit)
            Box.addButton(D.Std)->setText(Q(GetDialogString(D.Text)));
    // Qt treats Escape and the window's close button as a click on the escape button. For Yes and
    // No together that is No.
    if (Buttons & pmbCancel)
        Box.setEscapeButton(QMessageBox::Cancel);
    else if (Buttons & pmbNo)
        Box.setEscapeButton(QMessageBox::No);
    else if (Buttons & pmbOK)
        Box.setEscapeButton(QMessageBox::Ok);
    Box.exec();
    QAbstractButton* Clicked = Box.clickedButton();
    for (const auto& D : Defs)
        if ((Buttons & D.Bit) && Clicked == Box.button(D.Std))
            return D.Result;
    // Reached only when the clicked button matches no table row; the order is the same as for the
    // escape button.
    if (Buttons & pmbCancel)
        return mrCancel;
    if (Buttons & pmbNo)
        return mrNo;
    return mrOK;
}

void AskTranslatedQuestion(const std::string& Caption, const std::string& Prompt, const std::string& Default,
                           std::string& Value)
{
    // Input works on a copy, so Default is still intact for the cancelled case. Value is assigned
    // either way, and the caller cannot tell a cancel from confirming the default.
    std::string Text = Default;
    if (DialogTestHooks().Input) {
        Value = DialogTestHooks().Input(Caption, Prompt, Text) ? Text : Default;
        return;
    }
    if (ShowTranslatedMessage(Caption, Prompt, Text))
        Value = Text;
    else
        Value = Default;
}

// ---- TQtMainThreadDispatcher ----

TQtMainThreadDispatcher::TQtMainThreadDispatcher() : FMainThread(std::this_thread::get_id()) {}

TQtMainThreadDispatcher::~TQtMainThreadDispatcher()
{
    // Runs calls that are still queued, because the workers that queued them are blocked until
    // their items are done.
    ProcessQueued();
}

bool TQtMainThreadDispatcher::IsMainThread() const
{
    return std::this_thread::get_id() == FMainThread;
}

// Returns only after Call has run. An exception from Call reaches the caller in both cases:
// directly on the widget thread, through Item.Error from a worker.
void TQtMainThreadDispatcher::Synchronize(const std::function<void()>& Call)
{
    // Queueing here would deadlock, since the waiting thread is the one whose event loop has to
    // run the call.
    if (IsMainThread()) {
        Call();
        return;
    }
    // The queue holds a plain pointer to this local item, which stays valid because this function
    // does not return before Done is set.
    TItem Item{&Call, nullptr, false};
    {
        std::lock_guard<std::mutex> G(FLock);
        FQueue.push_back(&Item);
    }
    // Each worker posts its own event, but one ProcessQueued may serve several items; later events
    // then find the queue empty and do nothing.
    QMetaObject::invokeMethod(this, [this] { ProcessQueued(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> L(FLock);
    // notify_all wakes every waiting worker, so each checks its own item. Done is also seen if it
    // was set before the wait began.
    FDone.wait(L, [&] { return Item.Done; });
    if (Item.Error)
        std::rethrow_exception(Item.Error);
}

int32_t TQtMainThreadDispatcher::ProcessQueued()
{
    int32_t N = 0;
    for (;;) {
        // The item leaves the queue and the lock is released before the call runs, so other
        // workers can queue meanwhile and a nested ProcessQueued does not run it twice.
        TItem* Item = nullptr;
        {
            std::lock_guard<std::mutex> G(FLock);
            if (FQueue.empty())
                break;
            Item = FQueue.front();
            FQueue.pop_front();
        }
        try {
            (*Item->Call)();
        } catch (...) {
            Item->Error = std::current_exception();
        }
        {
            // Once Done is set and the lock released, the worker may return and its item vanish,
            // so Item must not be touched after this block.
            std::lock_guard<std::mutex> G(FLock);
            Item->Done = true;
        }
        FDone.notify_all();
        ++N;
    }
    return N;
}

// ---- TProgressForm ----

TProgressForm::TProgressForm(QWidget* Parent) : QDialog(Parent)
{
    auto* L = new QVBoxLayout(this);
    FCaption = new QLabel(this);
    FBar = new QProgressBar(this);
    FBar->setRange(0, 100);
    L->addWidget(FCaption);
    L->addWidget(FBar);
    setModal(false);
}

void TProgressForm::SetProgress(int32_t Percent, const std::string& Caption)
{
    FBar->setValue(std::clamp(Percent, 0, 100));
    FCaption->setText(Q(Caption));
    // Handlers of other events can run inside this call, so the caller must be prepared for
    // re-entry.
    QCoreApplication::processEvents();
}

// ---- TCalculationThreadForm ----

TCalculationThreadForm::TCalculationThreadForm(QWidget* Owner, TCalculationThreadFormCallback OnFinished,
                                               TCalculationThread* Thread)
    : QDialog(Owner), FOnFinished(std::move(OnFinished)), FThread(Thread),
      FStart(std::chrono::steady_clock::now()), FLastTimeUpdate(FStart - std::chrono::seconds(1))
{
    setModal(true);
    auto* L = new QVBoxLayout(this);
    FInfo = new QLabel(this);
    FTime = new QLabel(Q(FormatElapsed(0)), this);
    FBar = new QProgressBar(this);
    FBar->setRange(0, 100);
    FCancel = new QPushButton(Q(GetText("GENERAL_CANCEL")), this);
    FPause = new QPushButton(QStringLiteral("||"), this);
    L->addWidget(FInfo);
    L->addWidget(FBar);
    auto* Row = new QHBoxLayout;
    Row->addWidget(FTime);
    Row->addStretch(1);
    Row->addWidget(FPause);
    Row->addWidget(FCancel);
    L->addLayout(Row);
    connect(FCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    // The pause button does nothing.
    FTimer = new QTimer(this);
    // Sets how often TimerTick looks for the finish; the time label is refreshed less often.
    FTimer->setInterval(50);
    connect(FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
    FTimer->start();
}

TCalculationThreadForm::~TCalculationThreadForm() = default;

void TCalculationThreadForm::ProgressHandler(int32_t Percentage, const std::string& Caption)
{
    if (!Caption.empty()) {
        FInfo->setText(Q(Caption));
        // Paints at once instead of waiting for the event loop to deliver a paint event.
        FInfo->repaint();
    }
    FBar->setValue(std::clamp(Percentage, 0, 100));
    FBar->repaint();
}

void TCalculationThreadForm::FinishHandler(TCalculationThreadFinishResult Result)
{
    FResult = Result;
    if (Result == frSuccess && FOnFinished)
        FOnFinished(FThread);
    // Set last, so that a timer tick arriving while FOnFinished runs an event loop of its own does
    // not close the dialog under it.
    FFinished = true;
}

TProgressCallback TCalculationThreadForm::GetProgressCallback()
{
    // The callback captures the form itself, so it must not be called after the form is destroyed.
    return [this](int32_t P, const std::string& C) { ProgressHandler(P, C); };
}

TCalculationThreadFinishCallback TCalculationThreadForm::GetFinishCallback()
{
    return [this](TCalculationThreadFinishResult R) { FinishHandler(R); };
}

void TCalculationThreadForm::CancelClick()
{
    // The check also covers direct calls: a second cancel does nothing. The dialog stays open
    // until the thread reports its finish.
    if (!FCancel->isEnabled() || !FThread)
        return;
    FCancel->setEnabled(false);
    FPause->setEnabled(false);
    FThread->Terminate();
}

std::string TCalculationThreadForm::FormatElapsed(int64_t Seconds)
{
    if (Seconds < 0)
        Seconds = 0;
    // For 3725 seconds H is 1, M is 62 % 60 = 2 and S is 5, giving "01:02:05". Hours are not
    // wrapped, so 360000 seconds give "100:00:00"; negative input counts as 0.
    int64_t H = Seconds / 3600, M = Seconds / 60 % 60, S = Seconds % 60;
    auto Two = [](int64_t V) { return V < 10 ? std::string("0").append(std::to_string(V)) : std::to_string(V); };
    return Two(H) + ":" + Two(M) + ":" + Two(S);
}

void TCalculationThreadForm::TimerTick()
{
    auto Now = std::chrono::steady_clock::now();
    // The constructor puts FLastTimeUpdate one second before FStart, so the first tick already
    // refreshes the label.
    if (Now - FLastTimeUpdate >= std::chrono::milliseconds(500)) {
        FLastTimeUpdate = Now;
        FTime->setText(Q(FormatElapsed(std::chrono::duration_cast<std::chrono::seconds>(Now - FStart).count())));
    }
    if (!FFinished || FClosing)
        return;
    // The message box below runs its own event loop; the flag and the stopped timer keep a second
    // tick from closing the form again.
    FClosing = true;
    FTimer->stop();
    int32_t Result = mrAbort;
    switch (FResult) {
    case frSuccess:
        Result = mrOK;
        break;
    case frException: {
        std::string Msg = FThread ? FThread->ResultMessage() : std::string();
        ShowMessageDialog(Msg, pmtError, pmbOK);
        // The message has been read by now; from here on CancelClick finds no thread and returns.
        FThread = nullptr;
        Result = mrCancel;
        break;
    }
    default:
        Result = mrAbort;
        break;
    }
    done(Result);
}
