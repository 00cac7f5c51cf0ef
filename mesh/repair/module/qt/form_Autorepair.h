#pragma once
// The automatic-repair dialog: the user picks one repair script to run.
#include <cstdint>
#include <string>

#include <QDialog>

class QListWidget;
class QPushButton;

class TForm_Autorepair : public QDialog {
public:
    explicit TForm_Autorepair(QWidget* Owner);

    void Localize();
    void ClearScripts();
    // Appends the name; the first entry is preselected.
    void AddScript(const std::string& DisplayName);
    void Button_ExecuteClick();
    void Button_CancelClick();

    QListWidget* ListBox_AutoRepairscripts;
    QPushButton* Button_Execute;
    QPushButton* Button_Cancel;
    // The chosen list index, -1 after Cancel.
    int32_t SelectedIndex = -1;
};
