#pragma once
// The duplicate dialog: the total number of parts after duplicating the
// marked parts (the originals included) and, when the copies are arranged,
// a grid of rows along x, y and z with the gaps between neighbours. The
// dialog keeps the rows and the total count consistent and shows how large
// the grid of parts becomes next to the platform size; it changes no part.
// The module reads TotalCount, Gaps, ArrangeParts and RowsX/Y/Z after a
// modal result of 1.
//
// Remembered between uses: the arrangement, the gaps and the auto-adjust
// choice in the user settings (written when Duplicate is accepted with
// arrangement), the axis boxes in the configuration group "default"
// (written on each click of an axis box).

#include <cstdint>

#include <QColor>

#include "foundation/math/Unit_VectorTypes.h"
#include "modules/default/Unit_CopyPartsLayout.h"
#include "modules/default/qt/form_PlacementDialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TCopyPartsForm : public TPlacementDialog {
public:
    // Box: the marked parts' bounding box; PX, PY, PZ: the platform size;
    // NoZRows: the machine cannot take rows of parts above each other, so
    // the z box starts unchecked. All in millimetres.
    TCopyPartsForm(QWidget* Owner, const TOutbox& Box, float PX, float PY, float PZ, bool NoZRows);

    void UpdateLanguage();

    void Button_DuplicateClick();
    void Button_CancelClick();
    void Edit_CountChange();
    void Edit_X_RowsChange();
    void Edit_Y_RowsChange();
    void Edit_Z_RowsChange();
    void Edit_SizeXChange();
    void CheckBox_ArrangementClick();
    void CheckBox_XClick();
    void CheckBox_YClick();
    void CheckBox_ZClick();

    void DistributeCount();
    void ComputeExpectedBox();
    void UpdateDisplay();
    void UpdateArrangementLayout();

    QLabel* Label_Count;
    // The count and the rows are spin boxes: edit and up-down in one
    // control, so Edit_Count and UpDown_Count are the same widget (object
    // name "Edit_Count"), and likewise for the rows.
    QSpinBox* Edit_Count;
    QSpinBox* UpDown_Count;
    QCheckBox* CheckBox_Arrangement;
    QGroupBox* GroupBox_Display;
    QLabel* Label_Rows;
    QSpinBox* Edit_X_Rows;
    QSpinBox* Edit_Y_Rows;
    QSpinBox* Edit_Z_Rows;
    QSpinBox* UpDown_X_Rows;
    QSpinBox* UpDown_Y_Rows;
    QSpinBox* UpDown_Z_Rows;
    QCheckBox* CheckBox_X;
    QCheckBox* CheckBox_Y;
    QCheckBox* CheckBox_Z;
    QLabel* Label_Gaps;
    QLineEdit* Edit_SizeX;
    QLineEdit* Edit_SizeY;
    QLineEdit* Edit_SizeZ;
    QLabel* Label_X_Unit1;
    QLabel* Label_Y_Unit1;
    QLabel* Label_Z_Unit1;
    QCheckBox* CheckBox_AutoAdjust;
    QGroupBox* GroupBox_Outbox;
    QLabel* Label_Size;
    QLabel* Label_Platform;
    QLineEdit* Edit_NewSizeX;
    QLineEdit* Edit_NewSizeY;
    QLineEdit* Edit_NewSizeZ;
    QLineEdit* Edit_PlatformSizeX;
    QLineEdit* Edit_PlatformSizeY;
    QLineEdit* Edit_PlatformSizeZ;
    QLabel* Label_X2;
    QLabel* Label_Y2;
    QLabel* Label_Z2;
    QLabel* Label_X_Unit2;
    QLabel* Label_Y_Unit2;
    QLabel* Label_Z_Unit2;
    QPushButton* Button_Duplicate;
    QPushButton* Button_Cancel;

    TVector3f Gaps{};      // millimetres
    TOutbox PartsBox{};    // the marked parts
    TOutbox ExpectedBox{}; // all parts of the grid
    int32_t TotalCount = 2;
    bool ArrangeParts = false;
    int32_t RowsX = 1;
    int32_t RowsY = 1;
    int32_t RowsZ = 1;
    TVector3f PlatformSize{}; // millimetres
    // Set while the dialog writes its own controls: the count and row
    // handlers then leave the fields alone.
    bool Updating = false;

private:
    TCopyPartsRows Rows() const;
    void SetRows(const TCopyPartsRows& R);
    TCopyPartsAxes CheckedAxes() const;
    void RowsChange(int32_t Axis);
    void AxisBoxClick(int32_t Axis);
    void ReadGaps();
    // Places the top-level controls; the button rows follow
    // UpdateArrangementLayout.
    void PlaceControls();

    QCheckBox* FAxisBoxes[3];
    QSpinBox* FRowEdits[3];
    QLineEdit* FGapEdits[3];
    QLineEdit* FNewSizeEdits[3];
    QColor FNormalTextColor;
};
