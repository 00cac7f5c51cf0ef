#pragma once
// The warning log form: the warnings the crash logger collected during the
// run, sortable by column, clearable, and the switch of the network crash
// log (off at once, on from the next start).

#include <QDialog>

#include <cstdint>

class QPushButton;
class QStatusBar;
class QTreeWidgetItem;
class TListView;
class TCrashLoggerWarning;

class TWarningLogForm : public QDialog {
public:
    explicit TWarningLogForm(QWidget* Parent = nullptr);

    void Localize();
    // Rows in the logger's order; one placeholder row when there are none.
    void FillList();
    void UpdateCrashLoggerState();

    void Button_ClearClick();
    void Button_CloseClick();
    void Button_CrashLoggerClick();
    void ListViewColumnClick(int32_t Column);
    // Time column: by time; every other column: by the warning texts,
    // byte-wise. Rows without a warning compare equal.
    int32_t ListViewCompare(QTreeWidgetItem* Item1, QTreeWidgetItem* Item2) const;

    // The warning a row shows; nullptr for the placeholder row.
    static const TCrashLoggerWarning* WarningOf(QTreeWidgetItem* Item);

    TListView* ListView = nullptr;
    QPushButton* Button_CrashLogger = nullptr;
    QPushButton* Button_Clear = nullptr;
    QPushButton* Button_Close = nullptr;
    QStatusBar* StatusBar = nullptr;

protected:
    // The auto-size column gets its width once the list has its real size.
    void showEvent(QShowEvent* Event) override;

private:
    int32_t SortColumn = 0;
    bool Descending = false;
};
