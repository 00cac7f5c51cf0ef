/*
 * Collects an angle and an axis for a rotation and turns nothing itself. The preset buttons only
 * write into the degree field, so typed and preset angles take the same path: Button_RotateClick
 * reads the field and the radio buttons, stores both results and then ends the dialog. The key
 * handling comes from TPlacementDialog and is attached once the controls exist.
 */
#include "modules/default/qt/form_ModelleDrehen.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "modules/default/Unit_CopyPartsLayout.h"

// Builds the controls, lays them out, connects them and fills in the texts last, because
// UpdateLanguage writes to nearly all of them.
TModellDrehForm::TModellDrehForm(QWidget* Owner) : TPlacementDialog(Owner)
{
    RadioButton_X = MakeNamedWidget<QRadioButton>(this, "RadioButton_X");
    RadioButton_Y = MakeNamedWidget<QRadioButton>(this, "RadioButton_Y");
    RadioButton_Z = MakeNamedWidget<QRadioButton>(this, "RadioButton_Z");
    // Matches the initial RotationAxis of 2. Radio buttons with the same parent exclude each
    // other, so from here on one of the three is checked.
    RadioButton_Z->setChecked(true);
    Edit_Degree = MakeNamedWidget<QLineEdit>(this, "Edit_Degree");
    Edit_Degree->setText(QStringLiteral("0"));
    Button_45 = MakeNamedWidget<QPushButton>(this, "Button_45");
    Button_90 = MakeNamedWidget<QPushButton>(this, "Button_90");
    Button_180 = MakeNamedWidget<QPushButton>(this, "Button_180");
    Button_270 = MakeNamedWidget<QPushButton>(this, "Button_270");
    Button_Rotate = MakeNamedWidget<QPushButton>(this, "Button_Rotate");
    Button_Cancel = MakeNamedWidget<QPushButton>(this, "Button_Cancel");
    // In a QDialog push buttons are auto-default, and Enter could press one of them, for instance
    // a preset. Enter in the field is bound to Button_RotateClick below instead.
    for (QPushButton* B : {Button_45, Button_90, Button_180, Button_270, Button_Rotate, Button_Cancel})
        B->setAutoDefault(false);

    auto* Axes = new QHBoxLayout;
    Axes->addWidget(RadioButton_X);
    Axes->addWidget(RadioButton_Y);
    Axes->addWidget(RadioButton_Z);
    auto* Presets = new QHBoxLayout;
    for (QPushButton* B : {Button_45, Button_90, Button_180, Button_270})
        Presets->addWidget(B);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(Button_Rotate);
    Buttons->addWidget(Button_Cancel);
    auto* Main = new QVBoxLayout(this);
    Main->addLayout(Axes);
    Main->addWidget(Edit_Degree);
    Main->addLayout(Presets);
    Main->addLayout(Buttons);
    // The window follows the size the layout asks for and cannot be resized by hand, so longer
    // translations widen it.
    Main->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button_45, &QPushButton::clicked, this, [this] { Button_45Click(); });
    connect(Button_90, &QPushButton::clicked, this, [this] { Button_90Click(); });
    connect(Button_180, &QPushButton::clicked, this, [this] { Button_180Click(); });
    connect(Button_270, &QPushButton::clicked, this, [this] { Button_270Click(); });
    connect(Button_Rotate, &QPushButton::clicked, this, [this] { Button_RotateClick(); });
    // Ends without reading the controls, so RotationAngle and RotationAxis keep their earlier
    // values.
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { done(ResultCancel); });

    SetNumericKeyFilter(Edit_Degree);
    SetEnterAction(Edit_Degree, [this] { Button_RotateClick(); });
    InstallKeyPreview();

    UpdateLanguage();
}

// Replaces captions only; the typed angle and the chosen axis survive a change of language.
void TModellDrehForm::UpdateLanguage()
{
    setWindowTitle(LangText("FORM_DEFAULT_ROTATEPARTS_TITLE"));
    RadioButton_X->setText(LangText("FORM_DEFAULT_ROTATEPARTS_XAXIS"));
    RadioButton_Y->setText(LangText("FORM_DEFAULT_ROTATEPARTS_YAXIS"));
    RadioButton_Z->setText(LangText("FORM_DEFAULT_ROTATEPARTS_ZAXIS"));
    Button_45->setText(LangText("FORM_DEFAULT_ROTATEPARTS_ROTATE_45"));
    Button_90->setText(LangText("FORM_DEFAULT_ROTATEPARTS_ROTATE_90"));
    Button_180->setText(LangText("FORM_DEFAULT_ROTATEPARTS_ROTATE_180"));
    Button_270->setText(LangText("FORM_DEFAULT_ROTATEPARTS_ROTATE_270"));
    Button_Rotate->setText(LangText("FORM_DEFAULT_ROTATEPARTS_ROTATE"));
    Button_Cancel->setText(LangText("GENERAL_CANCEL"));
}

// Both results are stored before done, since the caller reads them as soon as the modal call
// returns.
void TModellDrehForm::Button_RotateClick()
{
    RotationAngle = ReadRotationAngle(Edit_Degree->text().toStdString());
    // Passing x and y is enough: when neither is checked, z is.
    RotationAxis = RotationAxisOf(RadioButton_X->isChecked(), RadioButton_Y->isChecked());
    done(ResultAccept);
}

// Like the other presets, it replaces the field and leaves the dialog open: 45 followed by 90
// gives 90, not 135, and the number can still be edited before Rotate reads it.
void TModellDrehForm::Button_45Click()
{
    Edit_Degree->setText(QStringLiteral("45"));
}

void TModellDrehForm::Button_90Click()
{
    Edit_Degree->setText(QStringLiteral("90"));
}

void TModellDrehForm::Button_180Click()
{
    Edit_Degree->setText(QStringLiteral("180"));
}

void TModellDrehForm::Button_270Click()
{
    Edit_Degree->setText(QStringLiteral("270"));
}
