// The widget helpers on the offscreen platform: translated dialog texts,
// the input query, the up-down fix, and sorting, sizing and editing list
// views.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <map>
#include <stdexcept>

#include "foundation/containers/Unit_LanguageTextHook.h"
#include "foundation/containers/qt/Unit_WidgetHelpers.h"
#include "tests/foundation/containers/qt/QtTestApp.h"

namespace {

// Language texts of the form "<lang>:<key>".
class WidgetHelpers : public ::testing::Test {
protected:
    // The order matters: the text function must be in place before the translation runs, and the
    // reset must come between them, because a translation already done by an earlier test would
    // make the new one do nothing.
    void SetUp() override
    {
        TestApplication();
        // The function reads Prefix at each call, so a test can change the language later by
        // assigning Prefix, without setting a new function.
        Old = SetLanguageTextFunction([this](const std::string& Key) { return Prefix + Key; });
        ResetDialogStringsTranslation();
        TranslateLCLDialogStrings();
    }
    // The function set in SetUp captures this fixture, so it has to be replaced before the fixture
    // is destroyed. Tests that set another function are covered too, since Old holds the one from
    // before SetUp.
    void TearDown() override { SetLanguageTextFunction(Old); }

    std::string Prefix = "xx:";
    TLanguageTextFunction Old;
};

// The expected pairing of dialog text and language key. The keys do not follow one scheme: Yes and
// No use the GENERAL_ group, the others MSGDIALOG_.
const std::pair<TDialogString, const char*> DialogKeys[] = {
    {dsCaptionWarning, "MSGDIALOG_WARNING"},
    {dsCaptionError, "MSGDIALOG_ERROR"},
    {dsCaptionInformation, "MSGDIALOG_INFORMATION"},
    {dsCaptionConfirmation, "MSGDIALOG_CONFIRMATION"},
    {dsButtonYes, "GENERAL_YES"},
    {dsButtonNo, "GENERAL_NO"},
    {dsButtonOK, "MSGDIALOG_OK"},
    {dsButtonCancel, "MSGDIALOG_CANCEL"},
    {dsButtonAbort, "MSGDIALOG_ABORT"},
    {dsButtonRetry, "MSGDIALOG_RETRY"},
    {dsButtonIgnore, "MSGDIALOG_IGNORE"},
    {dsButtonAll, "MSGDIALOG_ALL"},
    {dsButtonYesToAll, "MSGDIALOG_YESTOALL"},
    {dsButtonNoToAll, "MSGDIALOG_NOTOALL"},
};

TEST_F(WidgetHelpers, DialogTextsComeFromTheirLanguageKeys)
{
    for (const auto& [Id, Key] : DialogKeys)
        EXPECT_EQ(GetDialogString(Id), std::string("xx:") + Key) << Key;
}

TEST_F(WidgetHelpers, DialogTextsAreTranslatedOnceUntilReset)
{
    // The language changes after SetUp has already translated, so the second call is expected to
    // leave the xx: text alone. Only after the reset does a translation fetch yy:.
    Prefix = "yy:";
    TranslateLCLDialogStrings();
    EXPECT_EQ(GetDialogString(dsButtonYes), "xx:GENERAL_YES");
    ResetDialogStringsTranslation();
    TranslateLCLDialogStrings();
    EXPECT_EQ(GetDialogString(dsButtonYes), "yy:GENERAL_YES");
}

TEST_F(WidgetHelpers, FailedTranslationKeepsTheTextsAndCountsAsDone)
{
    // Without this reset the translation would count as done since SetUp, and the throwing
    // function would not be called at all.
    ResetDialogStringsTranslation();
    SetLanguageTextFunction([](const std::string&) -> std::string { throw std::runtime_error("no texts"); });
    EXPECT_NO_THROW(TranslateLCLDialogStrings());
    EXPECT_EQ(GetDialogString(dsButtonNo), "xx:GENERAL_NO");
    // A working function does not help after the failure: the failed attempt used up the one
    // translation, so the text is still the xx: one from SetUp and not zz:.
    SetLanguageTextFunction([](const std::string& Key) { return "zz:" + Key; });
    TranslateLCLDialogStrings();
    EXPECT_EQ(GetDialogString(dsButtonNo), "xx:GENERAL_NO");
}

TEST_F(WidgetHelpers, StandardButtonsShowTheTranslatedTexts)
{
    QMessageBox Box;
    const std::pair<QMessageBox::StandardButton, TDialogString> Buttons[] = {
        {QMessageBox::Yes, dsButtonYes},       {QMessageBox::No, dsButtonNo},
        {QMessageBox::Ok, dsButtonOK},         {QMessageBox::Cancel, dsButtonCancel},
        {QMessageBox::Abort, dsButtonAbort},   {QMessageBox::Retry, dsButtonRetry},
        {QMessageBox::Ignore, dsButtonIgnore}, {QMessageBox::YesToAll, dsButtonYesToAll},
        {QMessageBox::NoToAll, dsButtonNoToAll},
    };
    // The flags are collected first and set in one call, because setStandardButtons replaces the
    // whole set of buttons rather than adding to it.
    QMessageBox::StandardButtons All;
    for (const auto& B : Buttons)
        All |= B.first;
    Box.setStandardButtons(All);
    for (const auto& [Button, Id] : Buttons) {
        // A missing button ends the test here, before the next line would use a null pointer.
        ASSERT_NE(Box.button(Button), nullptr);
        EXPECT_EQ(Box.button(Button)->text().toStdString(), GetDialogString(Id));
    }
    // Other texts of the widget set keep their own.
    Box.setStandardButtons(QMessageBox::Save);
    EXPECT_EQ(Box.button(QMessageBox::Save)->text().toStdString(), "Save");
}

TEST_F(WidgetHelpers, InputQueryConfirmed)
{
    ResetDialogStringsTranslation(); // the query translates before it asks
    Prefix = "ww:";
    std::string Seen, OkText, Title, Label;
    // This must be arranged before the query is called, because the query does not return until
    // its dialog is closed. The timer fires inside the dialog's own event loop, reads what the
    // user would see, types a new text and accepts. The captured locals outlive the dialog, so
    // taking them by reference works.
    WhenDialogOpens<QInputDialog>([&](QInputDialog* D) {
        Seen = D->textValue().toStdString();
        Title = D->windowTitle().toStdString();
        Label = D->labelText().toStdString();
        OkText = D->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->text().toStdString();
        D->setTextValue("Bracket \xC3\xA4");
        return true;
    });
    // Text goes in as the suggested value and comes back as the answer. The non-ASCII letter in
    // the new value checks that UTF-8 survives the way through the dialog in both directions.
    std::string Text = "old";
    EXPECT_TRUE(ShowTranslatedMessage("Rename", "New name:", Text));
    EXPECT_EQ(Seen, "old");
    EXPECT_EQ(Title, "Rename");
    EXPECT_EQ(Label, "New name:");
    EXPECT_EQ(OkText, "ww:MSGDIALOG_OK");
    EXPECT_EQ(Text, "Bracket \xC3\xA4");
}

TEST_F(WidgetHelpers, InputQueryCancelled)
{
    // Something is typed before the dialog is rejected, so an unchanged Text shows that the typed
    // value was dropped and not merely that nothing was entered.
    WhenDialogOpens<QInputDialog>([](QInputDialog* D) {
        D->setTextValue("typed");
        return false;
    });
    std::string Text = "old";
    EXPECT_FALSE(ShowTranslatedMessage("Rename", "New name:", Text));
    EXPECT_EQ(Text, "old");
}

// ---- up-down ----

TEST_F(WidgetHelpers, UpDownClickReachesTheEditBoxChangeHandler)
{
    // Qt emits textEdited for changes by the user but not for setText, so a handler on that signal
    // stays silent when a control sets the text by program. The first click shows this, the later
    // ones show the signal arriving once the fix is installed.
    QLineEdit Edit;
    TUpDown UpDown;
    UpDown.Associate = &Edit;
    std::vector<std::string> Heard;
    QObject::connect(&Edit, &QLineEdit::textEdited, [&](const QString& S) { Heard.push_back(S.toStdString()); });

    // Without the fix the edit box's text changes unheard.
    UpDown.UpButton()->click();
    EXPECT_EQ(Edit.text().toStdString(), "1");
    EXPECT_TRUE(Heard.empty());

    int Earlier = 0;
    UpDown.OnClick = [&](QObject*, TUDBtnType) { ++Earlier; };
    InstallUpDownFix(&UpDown);
    UpDown.UpButton()->click();
    UpDown.DownButton()->click();
    UpDown.DownButton()->click();
    // The first click had already moved the position to 1, so one step up and two down are heard
    // as 2, 1, 0.
    EXPECT_EQ(Heard, (std::vector<std::string>{"2", "1", "0"}));
    EXPECT_EQ(Earlier, 0) << "the fix replaces the handler the control had";
}

TEST_F(WidgetHelpers, UpDownStaysInItsRange)
{
    TUpDown UpDown;
    // The range is no multiple of the step, so the bounds can be told from the last full step.
    // Going down from 3 the clicks pass 1 and -1; the next would reach -3 and stops at -2, where
    // the fourth click stays.
    UpDown.Min = -2;
    UpDown.Max = 3;
    UpDown.Increment = 2;
    for (int i = 0; i < 4; ++i)
        UpDown.Click(btNext);
    EXPECT_EQ(UpDown.Position, 3);
    for (int i = 0; i < 4; ++i)
        UpDown.Click(btPrev);
    EXPECT_EQ(UpDown.Position, -2);
}

TEST_F(WidgetHelpers, UpDownFixIgnoresOtherSendersAndSilentEditBoxes)
{
    // The handler is called directly here with senders it has to refuse: a widget of another type,
    // null, and an up-down without an edit box. Edit has a listener, so a signal sent to it by
    // mistake would be counted.
    TUpdownFixObject Fix;
    QLineEdit Edit;
    int Heard = 0;
    QObject::connect(&Edit, &QLineEdit::textEdited, [&](const QString&) { ++Heard; });
    Fix.UpDownClick(&Edit, btNext); // not an up-down
    Fix.UpDownClick(nullptr, btNext);
    TUpDown Unattached;
    Fix.UpDownClick(&Unattached, btNext);
    EXPECT_EQ(Heard, 0);

    // An edit box without a change handler: nothing happens.
    QLineEdit Silent;
    // The click still writes the new position into the edit box; having no listener only means
    // that nobody hears of it.
    TUpDown UpDown;
    UpDown.Associate = &Silent;
    InstallUpDownFix(&UpDown);
    UpDown.UpButton()->click();
    EXPECT_EQ(Silent.text().toStdString(), "1");
    EXPECT_EQ(Heard, 0);
}

// ---- list views ----

std::vector<std::string> Captions(const TListView& L)
{
    // Reads the first column of the top-level items in their present order, so a test can compare
    // the whole list at once.
    std::vector<std::string> R;
    for (int i = 0; i < L.topLevelItemCount(); ++i)
        R.push_back(L.topLevelItem(i)->text(0).toStdString());
    return R;
}

void Fill(TListView& L, std::initializer_list<const char*> Texts)
{
    // The constructor appends the item to the list and gives the list ownership, so the pointer
    // need not be kept or deleted.
    for (const char* T : Texts)
        new QTreeWidgetItem(&L, QStringList{QString::fromUtf8(T)});
}

TEST_F(WidgetHelpers, SortsCaptionsByTheirBytes)
{
    TListView L;
    // Byte order puts B (0x42) before a (0x61) and the umlaut, whose first byte is 0xC3, after all
    // ASCII letters. The two equal captions check that duplicates are kept.
    Fill(L, {"b", "B", "a", "ab", "\xC3\xA4", "a"});
    // Remembered before the sort: "b" starts at index 0 and must be found as the same object at
    // index 4, so pointers to items stay usable after sorting.
    QTreeWidgetItem* First = L.topLevelItem(0);
    SortListViewByColumn(&L);
    EXPECT_EQ(Captions(L), (std::vector<std::string>{"B", "a", "a", "ab", "b", "\xC3\xA4"}));
    EXPECT_EQ(L.topLevelItem(4), First) << "the items themselves move";

    // The sorter is tried on the list as just sorted, so the indexes below refer to the order B,
    // a, a, ab, b.
    TListViewSorter S(&L);
    EXPECT_GT(S.Compare(L.topLevelItem(3), L.topLevelItem(1)), 0); // "ab" after "a"
    EXPECT_EQ(S.Compare(L.topLevelItem(1), L.topLevelItem(2)), 0);
    EXPECT_LT(S.Compare(L.topLevelItem(0), L.topLevelItem(1)), 0); // case-sensitive: B before a
}

TEST_F(WidgetHelpers, SortUsesTheCompareEvent)
{
    TListView L;
    Fill(L, {"3", "10", "2"});
    std::vector<int32_t> Data;
    // Result arrives as 0 and the handler leaves the answer in it, where the sign decides the
    // order. The numeric comparison gives 2, 3, 10, while comparing captions by bytes would put 10
    // first.
    L.OnCompare = [&](QObject* Sender, QTreeWidgetItem* A, QTreeWidgetItem* B, int32_t D, int32_t& Result) {
        EXPECT_EQ(Sender, &L);
        Data.push_back(D);
        EXPECT_EQ(Result, 0);
        Result = A->text(0).toInt() - B->text(0).toInt();
    };
    SortListViewByColumn(&L);
    EXPECT_EQ(Captions(L), (std::vector<std::string>{"2", "3", "10"}));
    // Without this check the loop below would pass even if the event had never been called.
    ASSERT_FALSE(Data.empty());
    for (int32_t D : Data)
        EXPECT_EQ(D, 0);
}

TEST_F(WidgetHelpers, FailedSortEmptiesTheListAndPassesTheError)
{
    // An error in the compare event reaches the caller, but the list is left empty, not in its old
    // order. Whoever catches the error has to fill the list again. A null list is simply ignored.
    TListView L;
    Fill(L, {"b", "a", "c"});
    L.OnCompare = [](QObject*, QTreeWidgetItem*, QTreeWidgetItem*, int32_t, int32_t&) {
        throw std::runtime_error("compare failed");
    };
    EXPECT_THROW(SortListViewByColumn(&L), std::runtime_error);
    EXPECT_EQ(L.topLevelItemCount(), 0);
    EXPECT_NO_THROW(SortListViewByColumn(nullptr));
}

// A list view whose client area is exactly Width pixels wide.
void ShowWithClientWidth(TListView& L, int Width)
{
    // Frame and scroll bars would take pixels away from the client area, so they are removed
    // before the size is set. Running the pending events lets the layout settle, so the client
    // width can be relied on afterwards.
    L.setFrameShape(QFrame::NoFrame);
    L.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    L.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    L.resize(Width, 120);
    L.show();
    QApplication::processEvents();
}

TEST_F(WidgetHelpers, AutoSizeColumnTakesTheRestOrItsMinimum)
{
    struct Case {
        int32_t MinWidth;
        int32_t Expected;
    };
    // The fixed columns take 100 + 50 of the 200 pixels, which leaves 50 for the third. With a
    // minimum of 80 the minimum wins, even though the columns then need 230; with a minimum of 30
    // the column gets the remaining 50.
    for (const Case& C : {Case{80, 80}, Case{30, 50}}) {
        TListView L;
        L.setColumnCount(3);
        ShowWithClientWidth(L, 200);
        ASSERT_EQ(L.ClientWidth(), 200);
        L.setColumnWidth(0, 100);
        L.setColumnWidth(1, 50);
        L.setColumnWidth(2, 10);
        L.SetColumnAutoSize(2, true);
        L.SetColumnMinWidth(2, C.MinWidth);
        AutoSizeListViewColumns(&L);
        EXPECT_EQ(L.columnWidth(0), 100);
        EXPECT_EQ(L.columnWidth(1), 50);
        EXPECT_EQ(L.columnWidth(2), C.Expected) << "minimum " << C.MinWidth;
        EXPECT_FALSE(L.GetColumnAutoSize(2));
        // The mark is gone: a second call changes nothing.
        L.setColumnWidth(2, 10);
        AutoSizeListViewColumns(&L);
        EXPECT_EQ(L.columnWidth(2), 10);
    }
    EXPECT_NO_THROW(AutoSizeListViewColumns(nullptr));
}

TEST_F(WidgetHelpers, LaterAutoSizeColumnWinsAndTheColumnsFit)
{
    TListView L;
    L.setColumnCount(3);
    ShowWithClientWidth(L, 200);
    ASSERT_EQ(L.ClientWidth(), 200);
    // Columns 0 and 2 are both marked, but one column takes the rest: the later one gets 200 - 40
    // - 100 = 60, and column 0 keeps its 40. Both marks are cleared, including that of the column
    // that was not resized.
    L.setColumnWidth(0, 40);
    L.setColumnWidth(1, 100);
    L.SetColumnAutoSize(0, true);
    L.SetColumnAutoSize(2, true);
    AutoSizeListViewColumns(&L);
    EXPECT_EQ(L.columnWidth(0), 40);
    EXPECT_EQ(L.columnWidth(2), 60);
    EXPECT_EQ(L.columnWidth(0) + L.columnWidth(1) + L.columnWidth(2), L.ClientWidth());
    EXPECT_FALSE(L.GetColumnAutoSize(0));
    EXPECT_FALSE(L.GetColumnAutoSize(2));
}

TEST_F(WidgetHelpers, EditCaptionConfirmedRunsTheEditedEvent)
{
    TListView L;
    Fill(L, {"part"});
    QTreeWidgetItem* Item = L.topLevelItem(0);
    std::string Title, Label;
    // The dialog shows "xx:" texts because the prompt and caption arguments are language keys that
    // are looked up, not texts to display.
    WhenDialogOpens<QInputDialog>([&](QInputDialog* D) {
        Title = D->windowTitle().toStdString();
        Label = D->labelText().toStdString();
        D->setTextValue("bracket");
        return true;
    });
    QObject Sender;
    std::string Given;
    // After the dialog is accepted, the event gets the typed text by reference and may change it
    // before it becomes the caption. Here "bracket" goes in, the handler adds " 2", and the item
    // ends up with "bracket 2".
    EditListItemCaption(
        &Sender, Item, "PROMPT_KEY",
        [&](QObject* S, QTreeWidgetItem* I, std::string& Text) {
            EXPECT_EQ(S, &Sender);
            EXPECT_EQ(I, Item);
            Given = Text;
            Text += " 2";
        },
        "CAPTION_KEY");
    EXPECT_EQ(Title, "xx:CAPTION_KEY");
    EXPECT_EQ(Label, "xx:PROMPT_KEY");
    EXPECT_EQ(Given, "bracket");
    EXPECT_EQ(Item->text(0).toStdString(), "bracket 2");
}

TEST_F(WidgetHelpers, EditCaptionCancelledChangesNothing)
{
    TListView L;
    Fill(L, {"part"});
    WhenDialogOpens<QInputDialog>([](QInputDialog* D) {
        D->setTextValue("other");
        return false;
    });
    // Rejecting the dialog must skip the event as well as the change of caption, so a handler
    // never sees a text the user gave up.
    bool Called = false;
    EditListItemCaption(
        nullptr, L.topLevelItem(0), "P", [&](QObject*, QTreeWidgetItem*, std::string&) { Called = true; }, "C");
    EXPECT_FALSE(Called);
    EXPECT_EQ(L.topLevelItem(0)->text(0).toStdString(), "part");

    // No item: no dialog at all (one would be rejected by the guard and
    // leave the event loop's timer unused).
    EXPECT_NO_THROW(EditListItemCaption(nullptr, nullptr, "P", {}, "C"));
}

} // namespace
