/*
 * Builds a modal dialog that turns three typed numbers into a move vector. The constructor creates
 * and wires the widgets and fills in their texts; SetOrigin stores the minimum corner that both
 * click handlers read later. The to-origin button fills the edits and leaves the dialog open,
 * while the translate button, or Enter in an edit, writes Translation and closes with
 * ResultAccept. Edit texts are in the display unit and stored vectors in millimetres, with
 * LengthUnitFactor passed along wherever one becomes the other. SetOrigin belongs before the
 * dialog is shown, or the zero default counts as the corner.
 */
#include "modules/default/qt/form_ModelleVerschieben.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "modules/default/Unit_CopyPartsLayout.h"

TModelleVerschiebenForm::TModelleVerschiebenForm(QWidget* Owner) : TPlacementDialog(Owner)
{
    Label_X = MakeNamedWidget<QLabel>(this, "Label_X");
    Label_Y = MakeNamedWidget<QLabel>(this, "Label_Y");
    Label_Z = MakeNamedWidget<QLabel>(this, "Label_Z");
    Edit_X = MakeNamedWidget<QLineEdit>(this, "Edit_X");
    Edit_Y = MakeNamedWidget<QLineEdit>(this, "Edit_Y");
    Edit_Z = MakeNamedWidget<QLineEdit>(this, "Edit_Z");
    Label_Unit_X = MakeNamedWidget<QLabel>(this, "Label_Unit_X");
    Label_Unit_Y = MakeNamedWidget<QLabel>(this, "Label_Unit_Y");
    Label_Unit_Z = MakeNamedWidget<QLabel>(this, "Label_Unit_Z");
    Label_OriginCaption = MakeNamedWidget<QLabel>(this, "Label_OriginCaption");
    Label_Origin = MakeNamedWidget<QLabel>(this, "Label_Origin");
    CheckBox_Absolute = MakeNamedWidget<QCheckBox>(this, "CheckBox_Absolute");
    Button_ToOrigin = MakeNamedWidget<QPushButton>(this, "Button_ToOrigin");
    Button_Translate = MakeNamedWidget<QPushButton>(this, "Button_Translate");
    Button_Cancel = MakeNamedWidget<QPushButton>(this, "Button_Cancel");
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in an edit could
    // press one of them. With this off, Enter is left to the key preview.
    for (QPushButton* B : {Button_ToOrigin, Button_Translate, Button_Cancel})
        B->setAutoDefault(false);

    QLabel* AxisLabels[3] = {Label_X, Label_Y, Label_Z};
    QLineEdit* Edits[3] = {Edit_X, Edit_Y, Edit_Z};
    QLabel* UnitLabels[3] = {Label_Unit_X, Label_Unit_Y, Label_Unit_Z};
    auto* Grid = new QGridLayout;
    for (int i = 0; i < 3; ++i) {
        Edits[i]->setText(QStringLiteral("0.00"));
        Grid->addWidget(AxisLabels[i], i, 0);
        Grid->addWidget(Edits[i], i, 1);
        Grid->addWidget(UnitLabels[i], i, 2);
    }
    auto* OriginRow = new QHBoxLayout;
    OriginRow->addWidget(Label_OriginCaption);
    OriginRow->addWidget(Label_Origin, 1);
    auto* Options = new QHBoxLayout;
    Options->addWidget(CheckBox_Absolute);
    Options->addStretch(1);
    Options->addWidget(Button_ToOrigin);
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch(1);
    Buttons->addWidget(Button_Translate);
    Buttons->addWidget(Button_Cancel);
    auto* Main = new QVBoxLayout(this);
    Main->addLayout(Grid);
    Main->addLayout(OriginRow);
    Main->addLayout(Options);
    Main->addLayout(Buttons);
    // Ties the dialog's size to the layout's size hint: the user cannot resize it, and it adapts
    // when a translated caption or the origin line gets longer.
    Main->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button_ToOrigin, &QPushButton::clicked, this, [this] { Button_ToOriginClick(); });
    connect(Button_Translate, &QPushButton::clicked, this, [this] { Button_TranslateClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { done(ResultCancel); });

    for (QLineEdit* E : Edits) {
        SetNumericKeyFilter(E);
        SetEnterAction(E, [this] { Button_TranslateClick(); });
    }
    // Walks the children that exist at this moment, so a widget created after this call would miss
    // the Escape, Enter and character handling.
    InstallKeyPreview();

    UpdateLanguage();
    // Origin still holds its zero default here. The call is made for the label, which would
    // otherwise stay empty until a caller sets the corner.
    SetOrigin(Origin);
}

// Can be called again after a language change. The origin line is left out, since SetOrigin builds
// it from the axis names and the unit.
void TModelleVerschiebenForm::UpdateLanguage()
{
    setWindowTitle(LangText("FORM_DEFAULT_TRANSLATEPARTS_TITLE"));
    Label_X->setText(LangTextColon("GENERAL_X"));
    Label_Y->setText(LangTextColon("GENERAL_Y"));
    Label_Z->setText(LangTextColon("GENERAL_Z"));
    const QString Unit = QString::fromStdString(GetLengthUnitText());
    for (QLabel* L : {Label_Unit_X, Label_Unit_Y, Label_Unit_Z})
        L->setText(Unit);
    Label_OriginCaption->setText(LangTextColon("FORM_DEFAULT_TRANSLATEPARTS_CURRENTPOSITION"));
    CheckBox_Absolute->setText(LangText("FORM_DEFAULT_TRANSLATEPARTS_ABSOLUTE"));
    Button_ToOrigin->setText(LangText("FORM_DEFAULT_TRANSLATEPARTS_TOORIGIN"));
    Button_Translate->setText(LangText("FORM_DEFAULT_TRANSLATEPARTS_MOVE"));
    Button_Cancel->setText(LangText("GENERAL_CANCEL"));
}

void TModelleVerschiebenForm::SetOrigin(const TVector3f& AOrigin)
{
    Origin = AOrigin;
    Label_Origin->setText(QString::fromStdString(OriginLabelText(
        Origin, LengthUnitFactor, GetLengthUnitText(), GetText("GENERAL_X"), GetText("GENERAL_Y"), GetText("GENERAL_Z"))));
}

// Puts a move into the edits without closing the dialog, so the numbers can still be changed.
// Absolute is cleared because the texts mean a move by a vector; with it set, the same numbers
// would be read as a target position.
void TModelleVerschiebenForm::Button_ToOriginClick()
{
    const std::array<std::string, 3> Texts = ToOriginTexts(Origin, LengthUnitFactor);
    Edit_X->setText(QString::fromStdString(Texts[0]));
    Edit_Y->setText(QString::fromStdString(Texts[1]));
    Edit_Z->setText(QString::fromStdString(Texts[2]));
    CheckBox_Absolute->setChecked(false);
}

void TModelleVerschiebenForm::Button_TranslateClick()
{
    const std::array<std::string, 3> Texts = {Edit_X->text().toStdString(), Edit_Y->text().toStdString(),
                                              Edit_Z->text().toStdString()};
    // Stored before done() ends the modal loop, because the caller reads Translation right after
    // that.
    Translation = ReadTranslation(Texts, CheckBox_Absolute->isChecked(), Origin, LengthUnitFactor);
    done(ResultAccept);
}
