/*
 * Asks for three scale factors and keeps them equal while the uniform box is checked. In that
 * state the y and z fields are disabled and copy the x text on each change, so Button_ScaleClick
 * can read all three fields the same way in both modes. The dialog ends with an accept result only
 * if the factors are usable; the scaling itself is not done here.
 */
#include "modules/default/qt/form_ModelleSkalieren.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "modules/default/Unit_CopyPartsLayout.h"

// Sets the start values before connecting the signals, so no handler runs on a half-built dialog.
// The closing call to CheckBox_UniformClick then brings the fields in line with the checked box.
TModelleSkalierenForm::TModelleSkalierenForm(QWidget* Owner) : TPlacementDialog(Owner)
{
    Label_X = MakeNamedWidget<QLabel>(this, "Label_X");
    Label_Y = MakeNamedWidget<QLabel>(this, "Label_Y");
    Label_Z = MakeNamedWidget<QLabel>(this, "Label_Z");
    Edit_X = MakeNamedWidget<QLineEdit>(this, "Edit_X");
    Edit_Y = MakeNamedWidget<QLineEdit>(this, "Edit_Y");
    Edit_Z = MakeNamedWidget<QLineEdit>(this, "Edit_Z");
    CheckBox_Uniform = MakeNamedWidget<QCheckBox>(this, "CheckBox_Uniform");
    CheckBox_Uniform->setChecked(true);
    Button_Scale = MakeNamedWidget<QPushButton>(this, "Button_Scale");
    Button_Cancel = MakeNamedWidget<QPushButton>(this, "Button_Cancel");
    // Keeps Enter from pressing a button by QDialog's auto-default rule; the fields bind Enter to
    // Button_ScaleClick themselves.
    for (QPushButton* B : {Button_Scale, Button_Cancel})
        B->setAutoDefault(false);

    QLabel* AxisLabels[3] = {Label_X, Label_Y, Label_Z};
    QLineEdit* Edits[3] = {Edit_X, Edit_Y, Edit_Z};
    auto* Grid = new QGridLayout;
    for (int i = 0; i < 3; ++i) {
        Edits[i]->setText(QStringLiteral("1.00"));
        Grid->addWidget(AxisLabels[i], i, 0);
        Grid->addWidget(Edits[i], i, 1);
    }
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(Button_Scale);
    Buttons->addWidget(Button_Cancel);
    auto* Main = new QVBoxLayout(this);
    Main->addLayout(Grid);
    Main->addWidget(CheckBox_Uniform);
    Main->addLayout(Buttons);
    Main->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button_Scale, &QPushButton::clicked, this, [this] { Button_ScaleClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { done(ResultCancel); });
    // Uses toggled rather than clicked, so a change made by code also updates the fields.
    connect(CheckBox_Uniform, &QCheckBox::toggled, this, [this] { CheckBox_UniformClick(); });
    // Only the x field is watched. The copies written to y and z trigger nothing further, so there
    // is no loop.
    connect(Edit_X, &QLineEdit::textChanged, this, [this] { Edit_XChange(); });

    for (QLineEdit* E : Edits) {
        SetNumericKeyFilter(E);
        SetEnterAction(E, [this] { Button_ScaleClick(); });
    }
    InstallKeyPreview();

    UpdateLanguage();
    CheckBox_UniformClick();
}

void TModelleSkalierenForm::UpdateLanguage()
{
    setWindowTitle(LangText("FORM_DEFAULT_SCALEPARTS_TITLE"));
    Label_X->setText(LangTextColon("GENERAL_X"));
    Label_Y->setText(LangTextColon("GENERAL_Y"));
    Label_Z->setText(LangTextColon("GENERAL_Z"));
    CheckBox_Uniform->setText(LangText("FORM_DEFAULT_SCALEPARTS_UNIFORM"));
    Button_Scale->setText(LangText("FORM_DEFAULT_SCALEPARTS_SCALE"));
    Button_Cancel->setText(LangText("GENERAL_CANCEL"));
}

// Runs on each toggle and once from the constructor, so it sets both states completely rather than
// only the change.
void TModelleSkalierenForm::CheckBox_UniformClick()
{
    const bool Uniform = CheckBox_Uniform->isChecked();
    for (QWidget* W : {static_cast<QWidget*>(Edit_Y), static_cast<QWidget*>(Edit_Z),
                       static_cast<QWidget*>(Label_Y), static_cast<QWidget*>(Label_Z)})
        W->setEnabled(!Uniform);
    // The edits that follow the x edit look like the form, not like fields
    // to type into.
    QPalette P = Edit_Y->palette();
    // Both colours come from the form's own palette, not from the field, whose colour may already
    // have been replaced; this is how unchecking restores the normal look.
    P.setColor(QPalette::Base, Uniform ? palette().color(QPalette::Button) : palette().color(QPalette::Base));
    Edit_Y->setPalette(P);
    QPalette PZ = Edit_Z->palette();
    PZ.setColor(QPalette::Base, Edit_Y->palette().color(QPalette::Base));
    Edit_Z->setPalette(PZ);
    // Checking the box overwrites y and z with x at once. Unchecking changes no text, so y and z
    // start from the last copied value.
    Edit_XChange();
}

// Copies the text unparsed, at each keystroke: typing 1.5 over an empty field puts "1", "1." and
// "1.5" into y and z in turn.
void TModelleSkalierenForm::Edit_XChange()
{
    if (!CheckBox_Uniform->isChecked())
        return;
    Edit_Y->setText(Edit_X->text());
    Edit_Z->setText(Edit_X->text());
}

// Also reached by Enter in one of the fields. ScaleFactors is written before the check and holds
// the refused values when the dialog stays open, so it counts only after an accept result.
void TModelleSkalierenForm::Button_ScaleClick()
{
    ScaleFactors.x = ReadScaleFactor(Edit_X->text().toStdString());
    ScaleFactors.y = ReadScaleFactor(Edit_Y->text().toStdString());
    ScaleFactors.z = ReadScaleFactor(Edit_Z->text().toStdString());
    // A factor of (almost) zero would flatten the parts into a singular
    // matrix that no later step can undo; the dialog stays open for a
    // usable one. Negative factors mirror and pass.
    if (!AreScaleFactorsUsable(ScaleFactors))
        return;
    done(ResultAccept);
}
