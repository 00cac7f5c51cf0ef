#pragma once
// The scale dialog: three factors for the marked parts, or with "equally"
// one factor (typed into the x edit) for all axes. The module reads
// ScaleFactors after a modal result of 1.

#include "foundation/math/Unit_VectorTypes.h"
#include "modules/default/qt/form_PlacementDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TModelleSkalierenForm : public TPlacementDialog {
public:
    explicit TModelleSkalierenForm(QWidget* Owner);

    void UpdateLanguage();

    void Button_ScaleClick();
    void CheckBox_UniformClick();
    void Edit_XChange();

    QLabel* Label_X;
    QLabel* Label_Y;
    QLabel* Label_Z;
    QLineEdit* Edit_X;
    QLineEdit* Edit_Y;
    QLineEdit* Edit_Z;
    QCheckBox* CheckBox_Uniform;
    QPushButton* Button_Scale;
    QPushButton* Button_Cancel;

    TVector3f ScaleFactors{1.0f, 1.0f, 1.0f};
};
