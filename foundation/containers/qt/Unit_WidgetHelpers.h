#pragma once
// Helpers that make the widget set behave the same in every language and on
// every system:
//  - the standard captions and button texts of message and input dialogs in
//    the program's language, translated once, on first use;
//  - an up-down control whose click raises the change handler of the edit
//    box it drives;
//  - a list view (a flat, multi-column item list) with a compare event,
//    columns that take the width the others leave, sorting and editing of an
//    item's caption through an input dialog.
//
// Texts come from the language texts through LookupLanguageText. Everything
// here runs on the user-interface thread.

#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QToolButton;

// ---- dialog texts ----

// The widget set's standard dialog texts.
enum TDialogString : uint8_t {
    dsCaptionWarning,
    dsCaptionError,
    dsCaptionInformation,
    dsCaptionConfirmation,
    dsButtonYes,
    dsButtonNo,
    dsButtonOK,
    dsButtonCancel,
    dsButtonAbort,
    dsButtonRetry,
    dsButtonIgnore,
    dsButtonAll,
    dsButtonYesToAll,
    dsButtonNoToAll
};
constexpr int32_t DialogStringCount = 14;

// The text in effect: its English default until translated.
std::string GetDialogString(TDialogString Id);

// Once: replaces the dialog texts by the language texts of their keys and
// makes the standard dialog buttons show them. Does nothing while the texts
// are translated; any error on the way is swallowed and counts as done.
void TranslateLCLDialogStrings();
// The next TranslateLCLDialogStrings translates again (after a change of
// language).
void ResetDialogStringsTranslation();

// The input query of the program: translates the dialog texts, then asks
// for one line with Caption as window title, Prompt above the field and
// Text as the value to edit. True when confirmed (Text then holds the
// entry), false when cancelled (Text unchanged).
bool ShowTranslatedMessage(const std::string& Caption, const std::string& Prompt, std::string& Text);

// ---- up-down control ----

enum TUDBtnType : uint8_t { btNext, btPrev };

// Two arrow buttons that step a Position between Min and Max and write it
// into the edit box they are attached to (Associate). Writing the text is
// not an edit by the user: the edit box's change handler, the receivers of
// its textEdited signal, does not hear of it unless the up-down fix is
// installed.
class TUpDown : public QWidget {
public:
    explicit TUpDown(QWidget* Parent = nullptr);

    // What a press of a button does: Position moves by Increment (btNext up,
    // btPrev down) within Min..Max, the Associate gets its decimal text, then
    // OnClick runs with this control as sender.
    void Click(TUDBtnType Button);

    QToolButton* UpButton() const { return FUp; }
    QToolButton* DownButton() const { return FDown; }

    QLineEdit* Associate = nullptr; // not owned
    int32_t Min = 0;
    int32_t Max = 100;
    int32_t Position = 0;
    int32_t Increment = 1;
    std::function<void(QObject* Sender, TUDBtnType Button)> OnClick;

private:
    QToolButton* FUp;
    QToolButton* FDown;
};

// The shared click handler of the fix.
class TUpdownFixObject {
public:
    // When Sender is an up-down whose Associate is an edit box: raises the
    // edit box's change handler (textEdited with its text), the edit box as
    // sender. Otherwise nothing; an edit box without receivers hears nothing.
    void UpDownClick(QObject* Sender, TUDBtnType Button);
};

// Makes the shared fix object when there is none and sets UpDown's click
// event to its UpDownClick, replacing any handler the control had.
void InstallUpDownFix(TUpDown* UpDown);

// ---- list view ----

// Compare event: sets Compare (initially 0) negative, zero or positive.
using TLVCompareEvent = std::function<void(QObject* Sender, QTreeWidgetItem* Item1, QTreeWidgetItem* Item2,
                                           int32_t Data, int32_t& Compare)>;
// Item-edited event: may change S, the new caption.
using TLVEditedEvent = std::function<void(QObject* Sender, QTreeWidgetItem* Item, std::string& S)>;

// A flat list of items in columns; the caption of an item is its text in
// column 0. Columns keep exactly the widths they are given.
class TListView : public QTreeWidget {
public:
    explicit TListView(QWidget* Parent = nullptr);

    // A column marked auto-size takes what the other columns leave of the
    // client width when AutoSizeListViewColumns runs, at least MinWidth.
    void SetColumnAutoSize(int32_t Column, bool AutoSize);
    bool GetColumnAutoSize(int32_t Column) const;
    void SetColumnMinWidth(int32_t Column, int32_t MinWidth);
    int32_t GetColumnMinWidth(int32_t Column) const;

    // The width of the area that shows the items.
    int32_t ClientWidth() const;

    TLVCompareEvent OnCompare;

private:
    struct TColumnSizing {
        bool AutoSize = false;
        int32_t MinWidth = 0;
    };
    std::vector<TColumnSizing> FColumns;
};

class TListViewSorter {
public:
    explicit TListViewSorter(TListView* AListView) : ListView(AListView) {}

    // The compare event's answer when the list view has one; otherwise the
    // captions' bytes, case-sensitive, and on a common start the shorter one
    // first.
    int32_t Compare(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2) const;
    // Puts the items in the order of Compare (not stable). On an error all
    // items are removed and the error passes on.
    void Sort();

    TListView* ListView; // not owned
};

void SortListViewByColumn(TListView* ListView);

// Asks for a new caption of Item in an input dialog (title the text of
// CaptionKey, prompt the text of PromptKey); when confirmed, OnEdited may
// change the entry, and a changed entry becomes the caption. Nothing for a
// missing item.
void EditListItemCaption(QObject* Sender, QTreeWidgetItem* Item, const std::string& PromptKey,
                         const TLVEditedEvent& OnEdited, const std::string& CaptionKey);

// The last column marked auto-size (its mark cleared, like every earlier
// one) gets the client width less the widths of the unmarked columns, or its
// minimum width when that is larger. Nothing for a missing list view.
void AutoSizeListViewColumns(TListView* ListView);
