#pragma once
// The rotate dialog: an angle in degrees about the x, y or z axis for the
// marked parts. It only collects the numbers; the module reads
// RotationAngle and RotationAxis after a modal result of 1.

#include <cstdint>

#include "modules/default/qt/form_PlacementDialog.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

class TModellDrehForm : public TPlacementDialog {
public:
    explicit TModellDrehForm(QWidget* Owner);

    void UpdateLanguage();

    void Button_RotateClick();
    void Button_45Click();
    void Button_90Click();
    void Button_180Click();
    void Button_270Click();

    QRadioButton* RadioButton_X;
    QRadioButton* RadioButton_Y;
    QRadioButton* RadioButton_Z;
    QLineEdit* Edit_Degree;
    QPushButton* Button_45;
    QPushButton* Button_90;
    QPushButton* Button_180;
    QPushButton* Button_270;
    QPushButton* Button_Rotate;
    QPushButton* Button_Cancel;

    float RotationAngle = 0.0f; // degrees as typed
    uint8_t RotationAxis = 2;   // 0 x, 1 y, 2 z
};
