/*
 * Builds the stitching dialog in code and turns its widgets into three result fields. The
 * constructor lays out the widgets, fills in the language texts and then the starting values; OK
 * reads the widgets back, checks the tolerance, saves it and closes. The fields and the settings
 * hold millimetres and only the edit text is in the user's length unit, so each crossing divides
 * or multiplies by LengthUnitFactor.
 */
#include "mesh/repair/module/qt/form_MeshRepairStitching.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Below this many millimetres a stitch would join nothing.
constexpr float cMinimumTolerance = 0.0001f;
constexpr float cDefaultTolerance = 0.005f;

} // namespace

TMeshRepairStitchingForm::TMeshRepairStitchingForm(QWidget* Owner, bool HasSelection) : QDialog(Owner)
{
    setObjectName("MeshRepairStitchingForm");
    resize(224, 127);
    GroupBoxSettings = new QGroupBox(this);
    Label_Tolerance = new QLabel(GroupBoxSettings);
    Edit_Tolerance = new QLineEdit("0.005", GroupBoxSettings);
    Edit_Tolerance->setObjectName("Edit_Tolerance");
    Label_mm = new QLabel(GroupBoxSettings);
    CheckBox_OnlySelectedTriangles = new QCheckBox(GroupBoxSettings);
    CheckBox_OnlySelectedTriangles->setObjectName("CheckBox_OnlySelectedTriangles");
    CheckBox_OnlySelectedTriangles->setEnabled(false);
    CheckBox_VerifyOrientation = new QCheckBox(GroupBoxSettings);
    CheckBox_VerifyOrientation->setObjectName("CheckBox_VerifyOrientation");
    auto* grid = new QGridLayout(GroupBoxSettings);
    grid->addWidget(Label_Tolerance, 0, 0);
    grid->addWidget(Edit_Tolerance, 0, 1);
    grid->addWidget(Label_mm, 0, 2);
    grid->addWidget(CheckBox_OnlySelectedTriangles, 1, 0, 1, 3);
    grid->addWidget(CheckBox_VerifyOrientation, 2, 0, 1, 3);
    Button_OK = new QPushButton(this);
    Button_Cancel = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(GroupBoxSettings);
    main->addLayout(buttons);
    connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });

    setWindowTitle(Q(GetText("MESHREPAIR_STITCHINGFORM_CAPTION")));
    Label_Tolerance->setText(Q(GetText("MESHREPAIR_STITCHINGFORM_TOLERANCE")));
    CheckBox_OnlySelectedTriangles->setText(Q(GetText("MESHREPAIR_STITCHINGFORM_ONLYSELECTED")));
    CheckBox_VerifyOrientation->setText(Q(GetText("MESHREPAIR_STITCHINGFORM_IGNOREORIENTATION")));
    Label_mm->setText(Q(GetLengthUnitText()));
    Button_OK->setText(Q(GetText("GENERAL_OK")));
    Button_Cancel->setText(Q(GetText("GENERAL_CANCEL")));

    // The box was disabled above, so a click cannot change it and OK reads back HasSelection.
    CheckBox_OnlySelectedTriangles->setChecked(HasSelection);
    const TSettings* s = GlobalSettings();
    const float stored = s ? s->DefaultStitchTolerance : cDefaultTolerance;
    // Replaces the text given at construction. A stored 0.0254 mm with a factor of 25.4 shows as
    // 0.0010.
    Edit_Tolerance->setText(Q(Format("%.4f", static_cast<double>(stored / LengthUnitFactor))));
}

void TMeshRepairStitchingForm::Button_OKClick()
{
    OnlySelected = CheckBox_OnlySelectedTriangles->isChecked();
    // A checked box means that the orientation is ignored, hence the negation.
    RespectOrientation = !CheckBox_VerifyOrientation->isChecked();
    // Text that is no number falls back to the default in display units, so the multiplication
    // below brings it back to about 0.005 mm.
    const float shown =
        StrToFloatPointDef(Edit_Tolerance->text().toStdString(), cDefaultTolerance / LengthUnitFactor);
    Tolerance = shown * LengthUnitFactor;
    // Also catches a NaN typed as "nan".
    if (!(Tolerance >= cMinimumTolerance)) {
        // Returning here keeps the dialog open for another try and leaves the stored default
        // alone.
        ShowMessageDialog(GetText("MESHREPAIR_STITCHINGFORM_INVALIDVALUE"), pmtError, pmbOK);
        return;
    }
    // Saved in millimetres, so the value does not depend on the display unit. Without settings the
    // dialog still closes with OK.
    if (TSettings* s = GlobalSettings())
        s->DefaultStitchTolerance = Tolerance;
    done(mrOK);
}

void TMeshRepairStitchingForm::Button_CancelClick() { done(mrCancel); }
