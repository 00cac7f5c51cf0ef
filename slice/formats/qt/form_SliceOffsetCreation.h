#pragma once
// The dialog "Create offset": the distance (in the display length unit),
// the roundness angle in degrees and inner or outer offset of a new offset
// slice file. OK keeps the dialog open with a message until both numbers
// are positive.

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TSliceOffsetCreationForm : public QDialog {
public:
    explicit TSliceOffsetCreationForm(QWidget* Owner);

    void Button_OKClick();
    void Button_CancelClick();

    QGroupBox* GroupBox_Parameters;
    QLabel* Label_Offset;
    QLineEdit* Edit_Offset;
    QLabel* Label_Units;
    QLabel* Label_Roundness;
    QLineEdit* Edit_Roundness;
    QLabel* Label_Degree;
    QRadioButton* RadioButton_InnerOffset;
    QRadioButton* RadioButton_OuterOffset;
    QPushButton* Button_OK;
    QPushButton* Button_Cancel;

    float Offset = 0;    // mm
    float Roundness = 0; // degrees
    bool IsInnerOffset = false;
};
