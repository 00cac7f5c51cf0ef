#pragma once
// The stitching dialog: the tolerance (in the user's length unit), whether
// only the selected triangles are stitched (fixed by whether there is a
// selection) and whether the orientation is ignored. OK stores the tolerance
// as the default for the next stitch run.
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TMeshRepairStitchingForm : public QDialog {
public:
    TMeshRepairStitchingForm(QWidget* Owner, bool HasSelection);

    void Button_OKClick();
    void Button_CancelClick();

    QGroupBox* GroupBoxSettings;
    QLabel* Label_Tolerance;
    QLineEdit* Edit_Tolerance;
    QLabel* Label_mm;
    QCheckBox* CheckBox_OnlySelectedTriangles;
    QCheckBox* CheckBox_VerifyOrientation;
    QPushButton* Button_OK;
    QPushButton* Button_Cancel;

    // Valid after the dialog closed with OK.
    bool OnlySelected = false;
    bool RespectOrientation = true;
    float Tolerance = 0.005f; // millimetres
};
