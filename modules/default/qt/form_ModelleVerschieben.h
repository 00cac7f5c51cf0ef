#pragma once
// The move dialog: a vector by which the marked parts move, or with
// "Absolute position" the place their minimum corner moves to. The module
// gives the current minimum corner (SetOrigin) and reads Translation, in
// millimetres, after a modal result of 1.

#include "foundation/math/Unit_VectorTypes.h"
#include "modules/default/qt/form_PlacementDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TModelleVerschiebenForm : public TPlacementDialog {
public:
    explicit TModelleVerschiebenForm(QWidget* Owner);

    void UpdateLanguage();

    // Origin in millimetres; the label shows it in the display unit.
    void SetOrigin(const TVector3f& AOrigin);

    void Button_TranslateClick();
    void Button_ToOriginClick();

    QLabel* Label_X;
    QLabel* Label_Y;
    QLabel* Label_Z;
    QLineEdit* Edit_X;
    QLineEdit* Edit_Y;
    QLineEdit* Edit_Z;
    QLabel* Label_Unit_X;
    QLabel* Label_Unit_Y;
    QLabel* Label_Unit_Z;
    QLabel* Label_OriginCaption;
    QLabel* Label_Origin;
    QCheckBox* CheckBox_Absolute;
    QPushButton* Button_ToOrigin;
    QPushButton* Button_Translate;
    QPushButton* Button_Cancel;

    TVector3f Translation{}; // millimetres, the result
    TVector3f Origin{};      // millimetres, the parts' current minimum corner
};
