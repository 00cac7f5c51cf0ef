/*
 * Shows the list module's current primitive beside the list and lets the user go on to configure
 * it or leave. The frame keeps no copy of the selection: UpdateCurrentItem asks the module each
 * time and sets texts, colours and the button from the answer. The buttons change nothing
 * themselves but send module events. After DetachModule the frame behaves as if no primitive were
 * selected.
 */
#include "modules/primitives/qt/Frame_Module_QGPrimitiveList.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/qt/Unit_Module_QGPrimitiveList.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// The field's background: the window colour with a primitive, the button
// face colour without one.
void SetFieldColour(QWidget* W, bool Active)
{
    QPalette P = W->palette();
    // The colours come from the application's palette, because the widget's own Base may already
    // hold the button colour from an earlier call and could not give the normal one back.
    const QPalette Default = QApplication::palette(W);
    P.setColor(QPalette::Base, Default.color(Active ? QPalette::Base : QPalette::Button));
    W->setPalette(P);
}

} // namespace

TModulePrimitiveListFrame::TModulePrimitiveListFrame(QWidget* Owner, TModule_QGPrimitiveList* AModule)
    : QWidget(Owner), Module(AModule)
{
    setObjectName("TModulePrimitiveListFrame");
    resize(281, 325);
    setMinimumSize(200, 200);
    // The English captions here last only until UpdateLanguage, at the end of the constructor,
    // replaces them. That call needs all five widgets to exist.
    Label_CurrentPrimitive = new QLabel(QStringLiteral("Current Primitive:"), this);
    Label_CurrentPrimitive->setObjectName("Label_CurrentPrimitive");
    Edit_CurrentPrimitive = new QLineEdit(this);
    Edit_CurrentPrimitive->setObjectName("Edit_CurrentPrimitive");
    Edit_CurrentPrimitive->setReadOnly(true);
    Memo_DescriptionText = new QPlainTextEdit(this);
    Memo_DescriptionText->setObjectName("Memo_DescriptionText");
    Memo_DescriptionText->setReadOnly(true);
    Button_ConfigPrimitive = new QPushButton(QStringLiteral("Create Primitive"), this);
    Button_ConfigPrimitive->setObjectName("Button_ConfigPrimitive");
    Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Button_Cancel->setObjectName("Button_Cancel");
    Button_Cancel->setToolTip(QString());
    connect(Button_ConfigPrimitive, &QPushButton::clicked, this, [this] { Button_ConfigPrimitiveClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
    UpdateLanguage();
}

TModulePrimitiveListFrame::~TModulePrimitiveListFrame()
{
    // Clears the module's pointer only if it still names this frame, so a frame that has taken its
    // place stays registered.
    if (Module && Module->Frame == this)
        Module->Frame = nullptr;
}

void TModulePrimitiveListFrame::resizeEvent(QResizeEvent*)
{
    // The places of the form, anchored as it is: the edit grows to the
    // right, the memo in both directions, the buttons stay at the bottom.
    const int W = width(), H = height();
    // At the initial 281 by 325 the edit is 281 - 108 = 173 wide and ends at 277, as do the memo
    // and the Cancel button, which leaves 4 pixels on the right. The memo ends at 32 + 250 = 282,
    // 10 above the buttons at 292. The lower limit of 20 keeps sizes positive; at the minimum
    // width of 200 the create button still has 41.
    Label_CurrentPrimitive->setGeometry(8, 12, 90, 13);
    Edit_CurrentPrimitive->setGeometry(104, 8, std::max(20, W - 108), 21);
    Memo_DescriptionText->setGeometry(8, 32, std::max(20, W - 12), std::max(20, H - 75));
    Button_ConfigPrimitive->setGeometry(8, H - 33, std::max(20, W - 159), 25);
    Button_Cancel->setGeometry(W - 144, H - 33, 140, 25);
}

void TModulePrimitiveListFrame::UpdateLanguage()
{
    // Caption and description of the primitive depend on the language too, so they are read again
    // along with the fixed texts.
    UpdateCurrentItem();
    Label_CurrentPrimitive->setText(Q(GetText("QGPRIMITIVE_GUI_PRIMITIVE_NAME")));
    Button_ConfigPrimitive->setToolTip(Q(GetText("QGPRIMITIVE_GUI_BTN_CONFIG_DESCRIPTION")));
    Button_ConfigPrimitive->setText(Q(GetText("QGPRIMITIVE_GUI_BTN_CONFIG_CAPTION")));
    Button_Cancel->setText(Q(GetText("GENERAL_CANCEL")));
    Memo_DescriptionText->setToolTip(Q(GetText("QGPRIMITIVE_GUI_PRIMITIVE_DESCRIPTION")));
}

void TModulePrimitiveListFrame::UpdateCurrentItem()
{
    TQGPrimitive_Entity* P = Module ? Module->GetCurrentPrimitive() : nullptr;
    if (P) {
        Edit_CurrentPrimitive->setText(Q(P->GetCaption()));
        Memo_DescriptionText->setPlainText(Q(P->GetDescription()));
    } else {
        Edit_CurrentPrimitive->clear();
        Memo_DescriptionText->clear();
    }
    // Colour and button state are set in both cases, so nothing is left over from the primitive
    // shown before.
    SetFieldColour(Edit_CurrentPrimitive, P != nullptr);
    SetFieldColour(Memo_DescriptionText, P != nullptr);
    Button_ConfigPrimitive->setEnabled(P != nullptr);
}

void TModulePrimitiveListFrame::Button_ConfigPrimitiveClick()
{
    TQGPrimitive_Entity* P = Module ? Module->GetCurrentPrimitive() : nullptr;
    // The module can have lost its current primitive since the button was enabled; the fields are
    // then brought up to date and no event is sent.
    if (!P) {
        UpdateCurrentItem();
        return;
    }
    TModuleEventHandler* E = Module->GetEventHandler();
    // Activation is queued ahead of the primitive's name, the same pair and order that a double
    // click in the list sends.
    E->QueueStringValueEvent("activatemodule", "qg_primitives");
    E->QueueStringValueEvent("qg_primitives_setcurrententity", P->GetName());
}

void TModulePrimitiveListFrame::Button_CancelClick()
{
    if (Module)
        Module->GetEventHandler()->FireStringValueEvent("activatemodule", "default");
}
