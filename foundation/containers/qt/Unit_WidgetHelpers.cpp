/*
 * Translates the standard dialog texts, steps a number beside an edit box, and sorts, edits and
 * sizes a flat item list. The dialog texts live in one table: translating rewrites its values,
 * then a Qt translator that reads the same table is installed so the standard buttons pick them
 * up. An up-down click updates position and text first and calls its handler last, which lets the
 * shared fix object pass the new text on as a user edit. The list functions work on top-level
 * items and on sizing data kept beside Qt's own columns.
 */
#include "foundation/containers/qt/Unit_WidgetHelpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>

#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_LanguageTextHook.h"
#include "foundation/containers/Unit_StringMapRBTree.h"

// ---- dialog texts ----

namespace {

// One row per TDialogString value, in the same order, because GetDialogString uses the enum value
// as the index.
struct TDialogStringEntry {
    const char* Identifier; // the widget set's name of the text
    const char* LanguageKey;
    const char* QtSource;   // the text the standard buttons ask the translators for, or nullptr
    std::string Value;      // in effect
};

// Yes and No take the general keys, not MSGDIALOG_YES / MSGDIALOG_NO.
TDialogStringEntry DialogStrings[DialogStringCount] = {
    {"mtWarning", "MSGDIALOG_WARNING", nullptr, "Warning"},
    {"mtError", "MSGDIALOG_ERROR", nullptr, "Error"},
    {"mtInformation", "MSGDIALOG_INFORMATION", nullptr, "Information"},
    {"mtConfirmation", "MSGDIALOG_CONFIRMATION", nullptr, "Confirmation"},
    {"mbYes", "GENERAL_YES", "&Yes", "&Yes"},
    {"mbNo", "GENERAL_NO", "&No", "&No"},
    {"mbOK", "MSGDIALOG_OK", "OK", "&OK"},
    {"mbCancel", "MSGDIALOG_CANCEL", "Cancel", "Cancel"},
    {"mbAbort", "MSGDIALOG_ABORT", "Abort", "Abort"},
    {"mbRetry", "MSGDIALOG_RETRY", "Retry", "&Retry"},
    {"mbIgnore", "MSGDIALOG_IGNORE", "Ignore", "&Ignore"},
    {"mbAll", "MSGDIALOG_ALL", nullptr, "&All"},
    {"mbYesToAll", "MSGDIALOG_YESTOALL", "Yes to &All", "Yes to &All"},
    {"mbNoToAll", "MSGDIALOG_NOTOALL", "N&o to All", "No to all"},
};

// Also true after a failed attempt, so an error is not met again at every dialog.
bool DialogStringsTranslated = false;

// Answers the standard buttons' texts from the table once it is translated;
// every other text is left to the other translators.
class TDialogStringTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    // No translation file is loaded, so the base class would report empty, and Qt announces no
    // language change when an empty translator is installed.
    bool isEmpty() const override { return false; }
    QString translate(const char* Context, const char* SourceText, const char* Disambiguation,
                      int N) const override
    {
        (void)Disambiguation;
        (void)N;
        // Qt asks for its standard button texts in this context. A null QString means no answer
        // here and sends Qt on to the next translator.
        if (Context == nullptr || SourceText == nullptr || std::strcmp(Context, "QPlatformTheme") != 0)
            return QString();
        // The source text is the key, with its ampersand: "N&o to All" gets the value of
        // mbNoToAll. Rows without a source text are never matched.
        for (const TDialogStringEntry& E : DialogStrings)
            if (E.QtSource != nullptr && std::strcmp(E.QtSource, SourceText) == 0)
                return QString::fromStdString(E.Value);
        return QString();
    }
};

// Owned by the application object, so it goes with it.
QPointer<TDialogStringTranslator> InstalledTranslator;

// (Re)installs the translator, which makes open widgets refresh their texts.
void ApplyToWidgetSet()
{
    QCoreApplication* App = QCoreApplication::instance();
    if (App == nullptr)
        return;
    // The pointer turns null when the application object deletes the translator, so a later
    // application object gets a new one.
    if (InstalledTranslator.isNull())
        InstalledTranslator = new TDialogStringTranslator(App);
    else
        QCoreApplication::removeTranslator(InstalledTranslator);
    // Removed above first, so it is listed once; installing it again puts it ahead of the other
    // translators and sends the language change.
    QCoreApplication::installTranslator(InstalledTranslator);
}

// Re-translates every text of the table through Callback.
void RetranslateDialogStrings(const std::function<std::string(const std::string& Identifier,
                                                               const std::string& Current)>& Callback)
{
    for (TDialogStringEntry& E : DialogStrings)
        E.Value = Callback(E.Identifier, E.Value);
}

} // namespace

std::string GetDialogString(TDialogString Id)
{
    if (Id >= DialogStringCount)
        return "";
    return DialogStrings[Id].Value;
}

void TranslateLCLDialogStrings()
{
    if (DialogStringsTranslated)
        return;
    try {
        TStringMapRBTree Map;
        for (const TDialogStringEntry& E : DialogStrings)
            Map.SetValue(E.Identifier, E.LanguageKey);
        // The map leads from identifier to language key; an identifier it lacks keeps its current
        // text.
        RetranslateDialogStrings([&Map](const std::string& Identifier, const std::string& Current) {
            std::string Key;
            if (Map.TryGetValue(Identifier, Key))
                return LookupLanguageText(Key);
            return Current;
        });
        ApplyToWidgetSet();
    } catch (...) {
        // The dialogs keep the texts they had.
    }
    DialogStringsTranslated = true;
}

void ResetDialogStringsTranslation()
{
    // Only the flag changes: the old texts stay in effect until the next translation.
    DialogStringsTranslated = false;
}

bool ShowTranslatedMessage(const std::string& Caption, const std::string& Prompt, std::string& Text)
{
    // Must come before the dialog is built, so its buttons are created with the translated texts.
    TranslateLCLDialogStrings();
    QInputDialog Dialog(QApplication::activeWindow());
    Dialog.setInputMode(QInputDialog::TextInput);
    Dialog.setWindowTitle(QString::fromStdString(Caption));
    Dialog.setLabelText(QString::fromStdString(Prompt));
    Dialog.setTextValue(QString::fromStdString(Text));
    if (Dialog.exec() != QDialog::Accepted)
        return false;
    Text = Dialog.textValue().toStdString();
    return true;
}

// ---- up-down control ----

TUpDown::TUpDown(QWidget* Parent) : QWidget(Parent), FUp(new QToolButton(this)), FDown(new QToolButton(this))
{
    FUp->setArrowType(Qt::UpArrow);
    FDown->setArrowType(Qt::DownArrow);
    // Holding a button down repeats clicked, and each repeat is a full Click with its own OnClick.
    FUp->setAutoRepeat(true);
    FDown->setAutoRepeat(true);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    Layout->addWidget(FUp);
    Layout->addWidget(FDown);
    QObject::connect(FUp, &QToolButton::clicked, this, [this] { Click(btNext); });
    QObject::connect(FDown, &QToolButton::clicked, this, [this] { Click(btPrev); });
}

void TUpDown::Click(TUDBtnType Button)
{
    // Computed in 64 bits so that a step near the int32_t limits cannot overflow before the clamp.
    // Position 98 with Increment 5 and Max 100 gives 103, clamped to 100.
    const int64_t Step = Button == btNext ? int64_t(Increment) : -int64_t(Increment);
    // Ordering the bounds accepts a Min above Max; std::clamp requires the low one first.
    const int64_t Lo = std::min(Min, Max);
    const int64_t Hi = std::max(Min, Max);
    Position = static_cast<int32_t>(std::clamp(int64_t(Position) + Step, Lo, Hi));
    if (Associate != nullptr)
        Associate->setText(QString::fromStdString(IntToStr(Position)));
    if (OnClick)
        OnClick(this, Button);
}

void TUpdownFixObject::UpDownClick(QObject* Sender, TUDBtnType Button)
{
    (void)Button;
    // Yields null for a null sender as well as for another kind of object.
    auto* UpDown = dynamic_cast<TUpDown*>(Sender);
    if (UpDown == nullptr || UpDown->Associate == nullptr)
        return;
    QLineEdit* Edit = UpDown->Associate;
    // The text is already the new one, because Click sets it before it calls OnClick.
    emit Edit->textEdited(Edit->text());
}

namespace {

std::unique_ptr<TUpdownFixObject> SharedUpdownFix;

} // namespace

void InstallUpDownFix(TUpDown* UpDown)
{
    if (!SharedUpdownFix)
        SharedUpdownFix = std::make_unique<TUpdownFixObject>();
    if (UpDown == nullptr)
        return;
    TUpdownFixObject* Fix = SharedUpdownFix.get();
    // The raw pointer stays good while the program runs: the shared object is made once and never
    // replaced.
    UpDown->OnClick = [Fix](QObject* Sender, TUDBtnType Button) { Fix->UpDownClick(Sender, Button); };
}

// ---- list view ----

TListView::TListView(QWidget* Parent) : QTreeWidget(Parent)
{
    setRootIsDecorated(false);
    // With Qt's own sorting on, inserted items would be moved again and the positions chosen by
    // TListViewSorter::Sort would not hold.
    setSortingEnabled(false);
    header()->setStretchLastSection(false);
    // Lets a column shrink to nothing; the style's default minimum would otherwise widen narrow
    // ones.
    header()->setMinimumSectionSize(0);
}

void TListView::SetColumnAutoSize(int32_t Column, bool AutoSize)
{
    if (Column < 0)
        return;
    // Grows on demand: marking column 3 first makes four entries, and 0 to 2 get the defaults. The
    // getters answer those same defaults for columns beyond the end.
    if (static_cast<std::size_t>(Column) >= FColumns.size())
        FColumns.resize(static_cast<std::size_t>(Column) + 1);
    FColumns[Column].AutoSize = AutoSize;
}

bool TListView::GetColumnAutoSize(int32_t Column) const
{
    return Column >= 0 && static_cast<std::size_t>(Column) < FColumns.size() && FColumns[Column].AutoSize;
}

void TListView::SetColumnMinWidth(int32_t Column, int32_t MinWidth)
{
    if (Column < 0)
        return;
    if (static_cast<std::size_t>(Column) >= FColumns.size())
        FColumns.resize(static_cast<std::size_t>(Column) + 1);
    FColumns[Column].MinWidth = MinWidth;
}

int32_t TListView::GetColumnMinWidth(int32_t Column) const
{
    if (Column < 0 || static_cast<std::size_t>(Column) >= FColumns.size())
        return 0;
    return FColumns[Column].MinWidth;
}

int32_t TListView::ClientWidth() const
{
    return viewport()->width();
}

int32_t TListViewSorter::Compare(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2) const
{
    if (ListView->OnCompare) {
        int32_t Result = 0;
        ListView->OnCompare(ListView, Item1, Item2, 0, Result);
        return Result;
    }
    const QByteArray A = Item1->text(0).toUtf8();
    const QByteArray B = Item2->text(0).toUtf8();
    const qsizetype N = std::min(A.size(), B.size());
    for (qsizetype i = 0; i < N; ++i) {
        // Compared unsigned, since char may be signed: the lead byte 0xC3 of an accented letter
        // must sort after ASCII. "B" (0x42) comes before "a" (0x61).
        const auto CA = static_cast<unsigned char>(A[i]);
        const auto CB = static_cast<unsigned char>(B[i]);
        if (CA != CB)
            return CA < CB ? -1 : 1;
    }
    // Reached when one caption begins with the other or both are equal: "ab" against "abc" gives 2
    // - 3 = -1, equal ones 0.
    return static_cast<int32_t>(A.size() - B.size());
}

void TListViewSorter::Sort()
{
    TFastPointerList Items(256);
    try {
        const int Count = ListView->topLevelItemCount();
        // The pointers are sorted apart from the tree, which stays unchanged until the full order
        // is known.
        for (int i = 0; i < Count; ++i)
            Items.Add(ListView->topLevelItem(i));
        Items.Sort([this](void* Entry, void* Pivot) {
            return Compare(static_cast<QTreeWidgetItem*>(Entry), static_cast<QTreeWidgetItem*>(Pivot));
        });
        // After step i the places 0 to i are final, so the item sought is at i or later. C, A, B
        // becomes A, C, B at step 0 and A, B, C at step 1; step 2 finds C in place.
        for (int32_t i = 0; i < Items.Count(); ++i) {
            auto* Item = static_cast<QTreeWidgetItem*>(Items.Get(i));
            const int At = ListView->indexOfTopLevelItem(Item);
            if (At == i)
                continue;
            // Taking an item out does not delete it; the list owns it again after the insert.
            ListView->takeTopLevelItem(At);
            ListView->insertTopLevelItem(i, Item);
        }
    } catch (...) {
        // This deletes the items, so pointers to them held elsewhere must not be used after an
        // error.
        ListView->clear();
        throw;
    }
}

// Sorts by OnCompare if set, else by the caption in column 0; no other column is chosen here.
void SortListViewByColumn(TListView* ListView)
{
    if (ListView == nullptr)
        return;
    TListViewSorter Sorter(ListView);
    Sorter.Sort();
}

void EditListItemCaption(QObject* Sender, QTreeWidgetItem* Item, const std::string& PromptKey,
                         const TLVEditedEvent& OnEdited, const std::string& CaptionKey)
{
    if (Item == nullptr)
        return;
    const std::string Caption = Item->text(0).toStdString();
    std::string Text = Caption;
    if (!ShowTranslatedMessage(LookupLanguageText(CaptionKey), LookupLanguageText(PromptKey), Text))
        return;
    // Runs for every confirmed entry, even an unchanged one. A handler can refuse an edit by
    // putting the old caption back into Text, as the item is then left alone. Item must outlive
    // both the dialog and this call.
    if (OnEdited)
        OnEdited(Sender, Item, Text);
    if (Text != Caption)
        Item->setText(0, QString::fromStdString(Text));
}

void AutoSizeListViewColumns(TListView* ListView)
{
    if (ListView == nullptr)
        return;
    int32_t W = ListView->ClientWidth();
    int32_t AutoColumn = -1;
    for (int32_t i = 0; i < ListView->columnCount(); ++i) {
        if (ListView->GetColumnAutoSize(i)) {
            // The mark serves one run: a column must be marked again before the next call to be
            // resized again.
            ListView->SetColumnAutoSize(i, false);
            // A column replaced by a later marked one keeps its width, so
            // it counts like any other.
            if (AutoColumn >= 0)
                W -= ListView->columnWidth(AutoColumn);
            AutoColumn = i;
        } else {
            W -= ListView->columnWidth(i);
        }
    }
    // With a client width of 500 and other columns of 100 and 150, the marked one gets 250. At a
    // width of 300 only 50 would be left, so a minimum of 80 wins.
    if (AutoColumn >= 0)
        ListView->setColumnWidth(AutoColumn, std::max(W, ListView->GetColumnMinWidth(AutoColumn)));
}
