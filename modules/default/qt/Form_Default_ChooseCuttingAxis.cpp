/*
 * Asks which of the three cut planes to use, with one button per axis, disabled when the caller
 * does not allow that axis, and a Cancel button. A click stores its answer in ChosenAxis and then
 * ends the dialog through done, so the caller reads ChosenAxis once the dialog has returned.
 */
#include "modules/default/qt/Form_Default_ChooseCuttingAxis.h"

#include <QPushButton>
#include <QVBoxLayout>

TChooseCuttingAxisForm::TChooseCuttingAxisForm(QWidget* Owner, bool XAllowed, bool YAllowed, bool ZAllowed)
    : TPlacementDialog(Owner)
{
    setObjectName("TChooseCuttingAxisForm");
    setWindowTitle(LangText("FRAME_DEFAULT_CHOOSECUTTINGAXIS"));
    auto* L = new QVBoxLayout(this);
    Button_UseXPlane = MakeNamedWidget<QPushButton>(this, "Button_UseXPlane");
    Button_UseYPlane = MakeNamedWidget<QPushButton>(this, "Button_UseYPlane");
    Button_UseZPlane = MakeNamedWidget<QPushButton>(this, "Button_UseZPlane");
    Button_Cancel = MakeNamedWidget<QPushButton>(this, "Button_Cancel");
    Button_UseXPlane->setText(LangText("FRAME_DEFAULT_USEXPLANE"));
    Button_UseYPlane->setText(LangText("FRAME_DEFAULT_USEYPLANE"));
    Button_UseZPlane->setText(LangText("FRAME_DEFAULT_USEZPLANE"));
    Button_Cancel->setText(LangText("GENERAL_CANCEL"));
    Button_UseXPlane->setEnabled(XAllowed);
    Button_UseYPlane->setEnabled(YAllowed);
    Button_UseZPlane->setEnabled(ZAllowed);
    QPushButton* Buttons[3] = {Button_UseXPlane, Button_UseYPlane, Button_UseZPlane};
    for (int32_t Axis = 0; Axis < 3; ++Axis) {
        L->addWidget(Buttons[Axis]);
        // Axis is captured by value, so each button keeps its own number 0, 1 or 2 after the loop.
        // ChosenAxis must be set before done ends the dialog.
        connect(Buttons[Axis], &QPushButton::clicked, this, [this, Axis] {
            ChosenAxis = Axis;
            done(ResultAccept);
        });
    }
    L->addWidget(Button_Cancel);
    connect(Button_Cancel, &QPushButton::clicked, this, [this] {
        ChosenAxis = -1;
        done(ResultCancel);
    });
    InstallKeyPreview();
}
