/*
 * Lists the crash logger's warnings and switches the crash log's stream. FillList builds the rows
 * from the logger and stores each warning's address in its row; sorting reads the warnings back
 * through WarningOf instead of comparing the displayed texts. The rows therefore depend on the
 * logger's entries and are rebuilt after the log is cleared. A header click sets the sort state
 * first and then sorts, since ListViewCompare reads that state.
 */
#include "project/qt/form_Warnings.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidgetItem>

#include <ctime>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/qt/Unit_WidgetHelpers.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

// Item data role, set on column 0, that holds the address of the row's warning as an integer.
constexpr int WarningRole = Qt::UserRole + 1;

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

std::string LocalTimeText(TCrashLoggerTime T)
{
    std::time_t Secs = std::chrono::system_clock::to_time_t(T);
    std::tm Parts{};
    localtime_r(&Secs, &Parts);
    // tm_year counts from 1900 and tm_mon from 0, so 127, 0 and 15 give "2027-01-15"; the
    // precision in the format pads with zeros.
    return Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", Parts.tm_year + 1900, Parts.tm_mon + 1, Parts.tm_mday,
                  Parts.tm_hour, Parts.tm_min, Parts.tm_sec);
}

} // namespace

TWarningLogForm::TWarningLogForm(QWidget* Parent) : QDialog(Parent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Warnings");
    setFixedSize(648, 416);
    QFont F("Tahoma");
    F.setPixelSize(11);
    setFont(F);

    ListView = new TListView(this);
    ListView->setGeometry(8, 8, 630, 352);
    ListView->setColumnCount(3);
    ListView->setHeaderLabels({"Warning Time", "Warning Message", "Category"});
    ListView->setColumnWidth(0, 120);
    ListView->setColumnWidth(2, 130);
    ListView->SetColumnAutoSize(1, true);
    ListView->setRootIsDecorated(false);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setFocusPolicy(Qt::ClickFocus);
    ListView->header()->setSectionsClickable(true);
    ListView->header()->setSectionsMovable(false);
    // The list passes the result back through R. The sort direction is already applied in
    // ListViewCompare, so it must not be applied again here.
    ListView->OnCompare = [this](QObject*, QTreeWidgetItem* A, QTreeWidgetItem* B, int32_t, int32_t& R) {
        R = ListViewCompare(A, B);
    };
    connect(ListView->header(), &QHeaderView::sectionClicked, this, [this](int C) { ListViewColumnClick(C); });

    Button_CrashLogger = new QPushButton("Enable Crashlogger", this);
    Button_CrashLogger->setGeometry(141, 366, 161, 25);
    Button_Clear = new QPushButton("Clear", this);
    Button_Clear->setGeometry(309, 366, 161, 25);
    Button_Close = new QPushButton("Close", this);
    Button_Close->setGeometry(477, 366, 161, 25);
    connect(Button_CrashLogger, &QPushButton::clicked, this, [this] { Button_CrashLoggerClick(); });
    connect(Button_Clear, &QPushButton::clicked, this, [this] { Button_ClearClick(); });
    connect(Button_Close, &QPushButton::clicked, this, [this] { Button_CloseClick(); });

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setGeometry(0, 416 - 19, 648, 19);

    // Needs the list, buttons and status bar created above. The texts come before the rows, and
    // the logger state comes last because it sets the caption of the crash logger button, which
    // Localize leaves alone.
    Localize();
    AutoSizeListViewColumns(ListView);
    FillList();
    UpdateCrashLoggerState();
}

void TWarningLogForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    ListView->SetColumnAutoSize(1, true); // each sizing clears the mark
    AutoSizeListViewColumns(ListView);
}

void TWarningLogForm::Localize()
{
    setWindowTitle(Q(GetText("WARNINGDIALOG_CAPTION")));
    ListView->setHeaderLabels({Q(GetText("WARNINGDIALOG_COLUMN_TIME")), Q(GetText("WARNINGDIALOG_COLUMN_MESSAGE")),
                               Q(GetText("WARNINGDIALOG_COLUMN_CATEGORY"))});
    Button_Clear->setText(Q(GetText("WARNINGDIALOG_CLEARWARNINGS")));
    Button_Close->setText(Q(GetText("GENERAL_CLOSE")));
}

const TCrashLoggerWarning* TWarningLogForm::WarningOf(QTreeWidgetItem* Item)
{
    if (!Item)
        return nullptr;
    // A row without data under this role yields an invalid variant, whose value is 0 and so
    // becomes nullptr; that is how the placeholder row is recognised.
    return reinterpret_cast<const TCrashLoggerWarning*>(Item->data(0, WarningRole).value<quintptr>());
}

void TWarningLogForm::FillList()
{
    // The old rows go first, also when there is no logger, so the list then ends up with just the
    // placeholder.
    ListView->clear();
    if (TCrashLogger* L = GlobalCrashLogger()) {
        for (int32_t i = 0; i < L->GetWarningCount(); ++i) {
            const TCrashLoggerWarning* W = L->GetWarning(i);
            if (!W)
                continue;
            std::string Key = GetWarningCategoryName(W);
            // A category without a name key is shown by its number within the text for unknown
            // categories.
            std::string Category = Key.empty() ? FormatLanguageText(GetText("WARNINGCATEGORY_UNKNOWN"), W->Category)
                                               : GetText(Key);
            auto* Item = new QTreeWidgetItem(ListView, {Q(LocalTimeText(W->Time)), Q(W->Text), Q(Category)});
            Item->setData(0, WarningRole, QVariant::fromValue(reinterpret_cast<quintptr>(W)));
        }
    }
    // No address is stored in this row, so WarningOf returns nullptr for it and comparing leaves
    // it alone.
    if (ListView->topLevelItemCount() == 0)
        new QTreeWidgetItem(ListView, {QString(), Q(GetText("WARNINGDIALOG_NOWARNINGS")), QString()});
}

void TWarningLogForm::UpdateCrashLoggerState()
{
    TCrashLogger* L = GlobalCrashLogger();
    // A missing logger is shown like a disconnected one.
    bool Connected = L && L->IsStreamConnected();
    StatusBar->showMessage(Q(GetText(Connected ? "WARNINGDIALOG_CRASHLOGGER_ENABLED" : "WARNINGDIALOG_CRASHLOGGER_DISABLED")));
    Button_CrashLogger->setText(Q(GetText(Connected ? "WARNINGDIALOG_DISABLECRASHLOGGER" : "WARNINGDIALOG_ENABLECRASHLOGGER")));
}

void TWarningLogForm::Button_CrashLoggerClick()
{
    if (TCrashLogger* L = GlobalCrashLogger()) {
        TConfigHandler* C = GlobalConfigHandler();
        // The stream decides the branch, not the stored setting. After switching on, the stream is
        // still unconnected, so the button keeps offering to enable and another click stores true
        // again.
        if (L->IsStreamConnected()) {
            // The setting is stored as well as the stream closed, so that the choice also holds
            // for later starts.
            C->SetBoolSetting("default", "usecrashlogger", false, false);
            L->CloseStream();
            ShowMessageDialog(GetText("WARNINGDIALOG_CRASHLOGGERDISABLED"), pmtInformation, pmbOK);
        } else {
            // The stream is attached by the window at the next start.
            C->SetBoolSetting("default", "usecrashlogger", true, false);
            ShowMessageDialog(GetText("WARNINGDIALOG_CRASHLOGGERSTARTED"), pmtInformation, pmbOK);
        }
    }
    FillList();
    UpdateCrashLoggerState();
}

void TWarningLogForm::Button_ClearClick()
{
    if (TCrashLogger* L = GlobalCrashLogger())
        L->ClearWarnings();
    // Must follow the clearing: the old rows still carry addresses of warnings that the logger has
    // dropped, and a sort would read through them.
    FillList();
}

void TWarningLogForm::Button_CloseClick()
{
    reject();
}

void TWarningLogForm::ListViewColumnClick(int32_t Column)
{
    // A click on the current column flips the direction, and a new column starts ascending. As the
    // state begins with column 0 ascending, a first click on the time column sorts the newest
    // warnings to the top.
    if (Column == SortColumn)
        Descending = !Descending;
    else {
        SortColumn = Column;
        Descending = false;
    }
    SortListViewByColumn(ListView);
}

int32_t TWarningLogForm::ListViewCompare(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2) const
{
    const TCrashLoggerWarning* A = WarningOf(Item1);
    const TCrashLoggerWarning* B = WarningOf(Item2);
    if (!A || !B)
        return 0;
    int32_t R;
    // Compares the full time stamps, so warnings whose texts show the same second can still be
    // told apart.
    if (SortColumn == 0)
        R = A->Time < B->Time ? -1 : (A->Time > B->Time ? 1 : 0);
    else {
        int C = A->Text.compare(B->Text); // byte-wise, shorter first on a common start
        // compare returns any negative or positive number; reducing it to -1, 0 or 1 lets the
        // negation below reverse the order without overflow.
        R = C < 0 ? -1 : (C > 0 ? 1 : 0);
    }
    return Descending ? -R : R;
}
