#pragma once
// The dialog "Boolean-Operations": the members of a boolean slice file on an
// add side and a subtract side. The arrows move the selected members across
// (their invert flag), "X" removes them from the list.

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class TQGS_SliceFileList;

class TSliceManagerBooleanTransformationForm : public QDialog {
public:
    // The list is edited in place and stays the caller's.
    TSliceManagerBooleanTransformationForm(QWidget* Owner, TQGS_SliceFileList* ASliceList);

    void FormCreate();
    // Both lists anew from SliceList: inverted members on the subtract side.
    void FillLists();
    void Button_AddtoSubtractClick();
    void Button_SubtractToAddClick();
    void Button_DeleteClick();
    void Button_OKClick();
    void Button_CancelClick();

    QLabel* Label_Listbox_Add;
    QListWidget* ListBox_Add;
    QLabel* Label_Listbox_Subtract;
    QListWidget* ListBox_Subtract;
    QPushButton* Button_AddtoSubtract;
    QPushButton* Button_SubtractToAdd;
    QPushButton* Button_Delete;
    QPushButton* Button_OK;
    QPushButton* Button_Cancel;

    TQGS_SliceFileList* SliceList; // not owned
    bool Accepted = true;

public:
    // Escape and the window's close button cancel as Cancel does.
    void reject() override;
};
