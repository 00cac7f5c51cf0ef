/*
 * Asks for the distance, roundness and side of an offset and hands them back in public fields. The
 * constructor builds and labels the widgets and proposes a distance to suit the display unit. OK
 * reads the two edits through ReadPositive, which converts and checks them, and closes with
 * Accepted once both pass. The fields are meaningful after an accepted result; a refused OK may
 * already have written to them.
 */
#include "slice/formats/qt/form_SliceOffsetCreation.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/Unit_FloatPointText.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Text that is no number reads as 0, which the positive check refuses; so
// does an overflow to infinity, which no offset could use.
bool ReadPositive(const QLineEdit* E, float Factor, float& Value)
{
    // Value is written even when the check fails. With a factor of 1, "2.5" gives 2.5 and passes,
    // while "-2" gives -2 and "abc" gives 0, and both are refused.
    Value = StrToFloatPointDef(E->text().trimmed().toStdString(), 0.0f) * Factor;
    return std::isfinite(Value) && Value > 0;
}

} // namespace

TSliceOffsetCreationForm::TSliceOffsetCreationForm(QWidget* Owner) : QDialog(Owner)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(332, 105);
    GroupBox_Parameters = new QGroupBox(this);
    GroupBox_Parameters->setGeometry(4, 4, 321, 69);
    QWidget* G = GroupBox_Parameters;
    Label_Offset = new QLabel(G);
    Label_Offset->setGeometry(8, 20, 70, 21);
    Edit_Offset = new QLineEdit(G);
    Edit_Offset->setGeometry(80, 20, 49, 21);
    Edit_Offset->setText("0.001");
    Label_Units = new QLabel(G);
    Label_Units->setGeometry(132, 20, 30, 21);
    Label_Roundness = new QLabel(G);
    Label_Roundness->setGeometry(170, 20, 84, 21);
    Edit_Roundness = new QLineEdit(G);
    Edit_Roundness->setGeometry(256, 20, 33, 21);
    Edit_Roundness->setText("45");
    Label_Degree = new QLabel(G);
    Label_Degree->setGeometry(292, 20, 20, 21);
    RadioButton_InnerOffset = new QRadioButton(G);
    RadioButton_InnerOffset->setGeometry(80, 44, 116, 20);
    // Both radio buttons share the group box as parent, so Qt keeps them exclusive and reading
    // this one is enough to know the side.
    RadioButton_InnerOffset->setChecked(true);
    RadioButton_OuterOffset = new QRadioButton(G);
    RadioButton_OuterOffset->setGeometry(200, 44, 116, 20);
    Button_OK = new QPushButton(this);
    Button_OK->setGeometry(120, 76, 99, 25);
    // Enter in one of the edits presses OK through the default button.
    Button_OK->setDefault(true);
    Button_Cancel = new QPushButton(this);
    Button_Cancel->setGeometry(224, 76, 99, 25);
    connect(Button_OK, &QPushButton::clicked, this, [this] { Button_OKClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });

    setWindowTitle(Q(GetText("SLICECOMMANDER_OFFSETFORM_CAPTION")));
    GroupBox_Parameters->setTitle(Q(GetText("SLICECOMMANDER_OFFSETFORM_PARAMETERS")));
    Button_OK->setText(Q(GetText("GENERAL_OK")));
    Button_Cancel->setText(Q(GetText("GENERAL_CANCEL")));
    Label_Offset->setText(Q(GetText("SLICECOMMANDER_OFFSETFORM_OFFSET")));
    Label_Units->setText(Q(GetLengthUnitText()));
    Label_Roundness->setText(Q(GetText("SLICECOMMANDER_OFFSETFORM_ROUNDNESS")));
    Label_Degree->setText(Q(GetText("GENERAL_DEG")));
    RadioButton_InnerOffset->setText(Q(GetText("SLICECOMMANDER_OFFSETFORM_INNEROFFSET")));
    RadioButton_OuterOffset->setText(Q(GetText("SLICECOMMANDER_OFFSETFORM_OUTEROFFSET")));
    // Replaces the text set when the edit was made: 0.040 for length unit 2, 1.000 for other
    // units. Button_OKClick multiplies the number by LengthUnitFactor.
    Edit_Offset->setText(LengthUnit == 2 ? "0.040" : "1.000");
}

void TSliceOffsetCreationForm::Button_OKClick()
{
    // The distance is scaled to mm, the angle is taken as typed. If the distance fails, the
    // roundness is not read and keeps its earlier value.
    if (!ReadPositive(Edit_Offset, LengthUnitFactor, Offset) || !ReadPositive(Edit_Roundness, 1.0f, Roundness)) {
        ShowMessageDialog(GetText("SLICECOMMANDER_OFFSETISNEGATIVE"), pmtError, pmbOK);
        return;
    }
    IsInnerOffset = RadioButton_InnerOffset->isChecked();
    done(QDialog::Accepted);
}

void TSliceOffsetCreationForm::Button_CancelClick() { done(QDialog::Rejected); }
