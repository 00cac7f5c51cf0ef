#pragma once
// The question which cut plane becomes the volume cut when more than one is
// active: one button per axis (enabled for the allowed ones) and Cancel.

#include <cstdint>

#include "modules/default/qt/form_PlacementDialog.h"

class QPushButton;

class TChooseCuttingAxisForm : public TPlacementDialog {
public:
    TChooseCuttingAxisForm(QWidget* Owner, bool XAllowed, bool YAllowed, bool ZAllowed);

    // 0 x, 1 y, 2 z, -1 none.
    int32_t ChosenAxis = -1;

    QPushButton* Button_UseXPlane;
    QPushButton* Button_UseYPlane;
    QPushButton* Button_UseZPlane;
    QPushButton* Button_Cancel;
};
