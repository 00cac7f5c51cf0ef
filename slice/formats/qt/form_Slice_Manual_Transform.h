#pragma once
// The dialog "Manual transformation": typed move, rotation and scale of the
// selected slices of a slice view. The planar part goes into the pending
// transform the commander composes onto the selection when the dialog fires
// "slicecommander_slice_translate"; z changes go straight to the selected
// slices. Absolute values are offered only for a single selected slice.
// Every apply leaves the dialog open.

#include <QDialog>

#include <cstdint>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;
class TQGS_Position;
class TQGS_SliceTree;

class TTransform_Slice_Form : public QDialog {
public:
    // Tree and Position stay the caller's. Mode: 1 move, 2 scale, 3 rotate.
    TTransform_Slice_Form(QWidget* Owner, TQGS_SliceTree* ATree, TQGS_Position* APosition, uint8_t AMode);

    void FormCreate();
    void Button_Move_ApplyClick();
    void Button_RotateClick();
    void Button_ScaleClick();
    // Whether a typed character passes (control characters, ',', '-', '.',
    // digits).
    static bool KeyAllowed(QChar C);

    QTabWidget* PageControl;
    QWidget* TabSheet_Move;
    QLabel* Label_MoveX;
    QLabel* Label_MoveY;
    QLabel* Label_MoveZ;
    QLineEdit* Edit_MovingX;
    QLineEdit* Edit_MovingY;
    QLineEdit* Edit_MovingZ;
    QLabel* Label_Units;
    QCheckBox* CheckBox_Move_Relative;
    QPushButton* Button_Move_Apply;
    QPushButton* Button_Move_Close;
    QWidget* TabSheet_Rotate;
    QLabel* Label_Angle;
    QLineEdit* Edit_Rot_Deg;
    QCheckBox* CheckBox_Rotate_Relative;
    QPushButton* Button_Rotate;
    QPushButton* Button_Rotate_Cancel;
    QWidget* TabSheet_Scale;
    QLabel* Label_ScaleXY;
    QLabel* Label_ScaleZ;
    QLineEdit* Edit_ZoomXY;
    QLineEdit* Edit_ZoomZ;
    QCheckBox* CheckBox_Scale_Relative;
    QPushButton* Button_Scale;
    QPushButton* Button_Scale_Cancel;

    TQGS_SliceTree* Tree;     // not owned
    TQGS_Position* Position;  // not owned
    uint8_t Mode;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};
