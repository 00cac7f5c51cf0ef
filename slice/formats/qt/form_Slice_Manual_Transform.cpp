/*
 * Applies typed moves, rotations and scales to the selected slices of a tree. Each of the three
 * tabs has its own edits, relative box and apply handler, reached by its button or by Enter
 * through eventFilter. A handler reads the numbers, turns an absolute target into a relative step
 * when one slice is selected, stores the planar step in Position and fires an event so that
 * listeners pick it up. Changes in z bypass Position: they go through the tree's root and are
 * followed by a separate event to rebuild the layer map.
 */
#include "slice/formats/qt/form_Slice_Manual_Transform.h"

#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>
#include <numbers>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"
#include "slice/model/Unit_QGS_Position.h"
#include "slice/model/Unit_QGS_SliceTree.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Text that is no number gives Default; the callers pass the value that changes nothing in a
// relative step, 0 for moves and angles, 1 for factors.
float Read(const QLineEdit* E, float Default) { return StrToFloatPointDef(E->text().toStdString(), Default); }

void Fire(const char* Name)
{
    // Without a global handler the event is dropped silently.
    if (TModuleEventHandler* E = GlobalModuleEventHandler())
        E->FireSimpleEvent(Name);
}

// A planar factor this small (or not a number) would collapse the slice and
// leave a transform without inverse; a z factor must keep the stack upright.
constexpr float cMinFactor = 5e-5f;
// The absolute value lets a negative planar factor such as -1 pass, which mirrors the slice; the z
// check below refuses it.
bool UsableXYFactor(float F) { return std::isfinite(F) && std::fabs(F) >= cMinFactor; }
bool UsableZFactor(float F) { return std::isfinite(F) && F > cMinFactor; }

} // namespace

TTransform_Slice_Form::TTransform_Slice_Form(QWidget* Owner, TQGS_SliceTree* ATree, TQGS_Position* APosition,
                                             uint8_t AMode)
    : QDialog(Owner), Tree(ATree), Position(APosition), Mode(AMode)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(258, 122);
    PageControl = new QTabWidget(this);
    PageControl->setGeometry(0, 0, 258, 122);
    // The event filter on the edits is what brings Enter and the character check to eventFilter;
    // an edit made without it would miss both.
    auto Edit = [this](QWidget* Page, int X, int Y, int W, const char* Text) {
        auto* E = new QLineEdit(Text, Page);
        E->setGeometry(X, Y, W, 21);
        E->installEventFilter(this);
        return E;
    };
    auto Label = [](QWidget* Page, int X, int Y) {
        auto* L = new QLabel(Page);
        L->setGeometry(X, Y, 40, 21);
        return L;
    };
    // The widgets go out through references to the pointer members, so one call fills the three
    // members of a page. The relative box starts checked.
    auto Buttons = [](QWidget* Page, QCheckBox*& Relative, QPushButton*& Apply, QPushButton*& Close) {
        Relative = new QCheckBox(Page);
        Relative->setGeometry(170, 4, 80, 21);
        Relative->setChecked(true);
        Apply = new QPushButton(Page);
        Apply->setGeometry(170, 30, 76, 25);
        Close = new QPushButton(Page);
        Close->setGeometry(170, 60, 76, 25);
    };

    // The pages are made without a parent; addTab below hands them to the tab widget, which then
    // owns them.
    TabSheet_Move = new QWidget();
    Label_MoveX = Label(TabSheet_Move, 4, 4);
    Label_MoveY = Label(TabSheet_Move, 4, 30);
    Label_MoveZ = Label(TabSheet_Move, 4, 56);
    Edit_MovingX = Edit(TabSheet_Move, 44, 4, 80, "0.000");
    Edit_MovingY = Edit(TabSheet_Move, 44, 30, 80, "0.000");
    Edit_MovingZ = Edit(TabSheet_Move, 44, 56, 80, "0.000");
    Label_Units = Label(TabSheet_Move, 128, 4);
    Buttons(TabSheet_Move, CheckBox_Move_Relative, Button_Move_Apply, Button_Move_Close);
    TabSheet_Rotate = new QWidget();
    Label_Angle = Label(TabSheet_Rotate, 4, 4);
    Label_Angle->setFixedWidth(60);
    Edit_Rot_Deg = Edit(TabSheet_Rotate, 68, 4, 80, "0.0");
    Buttons(TabSheet_Rotate, CheckBox_Rotate_Relative, Button_Rotate, Button_Rotate_Cancel);
    TabSheet_Scale = new QWidget();
    Label_ScaleXY = Label(TabSheet_Scale, 4, 4);
    Label_ScaleZ = Label(TabSheet_Scale, 4, 30);
    Edit_ZoomXY = Edit(TabSheet_Scale, 44, 4, 80, "1.000");
    Edit_ZoomZ = Edit(TabSheet_Scale, 44, 30, 80, "1.000");
    Buttons(TabSheet_Scale, CheckBox_Scale_Relative, Button_Scale, Button_Scale_Cancel);
    // The order here fixes the indexes 0, 1 and 2 that FormCreate uses to set the captions.
    PageControl->addTab(TabSheet_Move, QString());
    PageControl->addTab(TabSheet_Rotate, QString());
    PageControl->addTab(TabSheet_Scale, QString());
    connect(Button_Move_Apply, &QPushButton::clicked, this, [this] { Button_Move_ApplyClick(); });
    connect(Button_Rotate, &QPushButton::clicked, this, [this] { Button_RotateClick(); });
    connect(Button_Scale, &QPushButton::clicked, this, [this] { Button_ScaleClick(); });
    for (QPushButton* B : {Button_Move_Close, Button_Rotate_Cancel, Button_Scale_Cancel})
        connect(B, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // This signal comes from a click on a tab, not from setCurrentWidget, so FormCreate fires the
    // event itself when it changes the page.
    connect(PageControl, &QTabWidget::tabBarClicked, this, [] { Fire(EventUpdateStatusBar); });
    FormCreate();
}

void TTransform_Slice_Form::FormCreate()
{
    setWindowTitle(Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_TITLE")));
    PageControl->setTabText(0, Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_MOVETAB")));
    PageControl->setTabText(1, Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_ROTATETAB")));
    PageControl->setTabText(2, Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_SCALETAB")));
    Label_MoveX->setText(Q(GetText("GENERAL_X") + ":"));
    Label_MoveY->setText(Q(GetText("GENERAL_Y") + ":"));
    Label_MoveZ->setText(Q(GetText("GENERAL_Z") + ":"));
    Label_Units->setText(Q(GetLengthUnitText()));
    CheckBox_Move_Relative->setText(Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_MOVE_RELATIVE")));
    Button_Move_Apply->setText(Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_MOVE_APPLY")));
    Label_Angle->setText(Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_ROTATE_ANGLE") + ":"));
    CheckBox_Rotate_Relative->setText(Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_ROTATE_RELATIVE")));
    Button_Rotate->setText(Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_ROTATE_APPLY")));
    Label_ScaleXY->setText(Q(GetText("GENERAL_X") + "/" + GetText("GENERAL_Y") + ":"));
    Label_ScaleZ->setText(Q(GetText("GENERAL_Z") + ":"));
    CheckBox_Scale_Relative->setText(Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_SCALE_RELATIVE")));
    Button_Scale->setText(Q(GetText("FORM_SLICECOMMANDER_TRANSFORM_SCALE_APPLY")));
    for (QPushButton* B : {Button_Move_Close, Button_Rotate_Cancel, Button_Scale_Cancel})
        B->setText(Q(GetText("GENERAL_CLOSE")));

    // An absolute value needs one slice to measure against. With none or several selected,
    // relative is forced and locked, which the handlers rely on.
    if (Tree && Tree->GetSelectedCount() != 1)
        for (QCheckBox* C : {CheckBox_Move_Relative, CheckBox_Rotate_Relative, CheckBox_Scale_Relative}) {
            C->setChecked(true);
            C->setEnabled(false);
        }
    // Modes and tabs are numbered differently: mode 2 is the scale page at tab 2, but mode 3 is
    // the rotate page at tab 1. Picking the widget avoids mixing them up. Another mode leaves the
    // first tab open.
    QWidget* Page = Mode == 1 ? TabSheet_Move : Mode == 2 ? TabSheet_Scale : Mode == 3 ? TabSheet_Rotate : nullptr;
    if (Page && PageControl->currentWidget() != Page) {
        PageControl->setCurrentWidget(Page);
        Fire(EventUpdateStatusBar);
    }
}

void TTransform_Slice_Form::Button_Move_ApplyClick()
{
    if (!Tree || !Position)
        return;
    const float F = LengthUnitFactor;
    const float X = Read(Edit_MovingX, 0) * F, Y = Read(Edit_MovingY, 0) * F, Z = Read(Edit_MovingZ, 0) * F;
    // All three numbers are checked before the first change, so a bad one cannot leave a move half
    // applied.
    if (!std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z))
        return;
    const bool R = CheckBox_Move_Relative->isChecked();
    // A relative z of 0 would rebuild the layer map for nothing. An absolute 0 is a real target
    // height and goes through.
    if (std::fabs(Z) > 5e-5f || !R) {
        Tree->Root->MoveZOfSelected(R, Z);
        Fire("slicecommander_rebuildlayermap");
    }
    if (R) {
        Position->SetTranslation({X, Y, 0});
    } else if (Tree->GetSelectedCount() == 1) {
        // The typed point is the target of the slice's minimum corner. With the corner at x 10 and
        // 25 typed, the step is 15. Planar z stays 0 because z was handled above.
        const TVector3f M = Tree->Root->GetFirstSelectedSlice()->GetMinXY();
        Position->SetTranslation({X - M.x, Y - M.y, 0});
    }
    Fire("slicecommander_slice_translate");
}

void TTransform_Slice_Form::Button_RotateClick()
{
    if (!Tree || !Position)
        return;
    // Degrees become radians: 90 gives about 1.5708.
    float A = Read(Edit_Rot_Deg, 0) * static_cast<float>(std::numbers::pi / 180.0);
    if (!std::isfinite(A))
        return;
    // The centre of the selection's common box is the pivot, so several slices turn as one group.
    const TVector3f C = BoxGetCenter(Tree->Root->GetSelectedOutbox());
    // The typed angle is the target here, so the slice's present angle is taken off: at 30 degrees
    // with 90 typed it turns by 60.
    if (!CheckBox_Rotate_Relative->isChecked() && Tree->GetSelectedCount() == 1)
        A -= Tree->Root->GetFirstSelectedSlice()->Display.Position.Angle;
    Position->SetRotationAbout(C.x, C.y, A);
    Fire("slicecommander_slice_translate");
}

void TTransform_Slice_Form::Button_ScaleClick()
{
    float S = Read(Edit_ZoomXY, 1);
    const float Z = Read(Edit_ZoomZ, 1);
    // The edits are rewritten with two decimals, but this call goes on with the numbers as read:
    // 1.234 shows as 1.23 and is applied as 1.234. The next apply reads 1.23. Text that is no
    // number becomes 1.00.
    Edit_ZoomXY->setText(Q(Format("%.2f", static_cast<double>(S))));
    Edit_ZoomZ->setText(Q(Format("%.2f", static_cast<double>(Z))));
    if (!Tree || !Position)
        return;
    const TVector3f C = BoxGetCenter(Tree->Root->GetSelectedOutbox());
    const bool R = CheckBox_Scale_Relative->isChecked();
    // A relative factor of 1 changes nothing and is skipped; an absolute 1 may still reset a slice
    // that has another z scale.
    if (UsableZFactor(Z) && (!R || std::fabs(Z - 1) > 5e-5f)) {
        Tree->Root->SetZScaleOfSelected(R, Z);
        Fire("slicecommander_rebuildlayermap");
    }
    // Turns the target into a step: a slice at scale 2 with 3 typed gets a factor of 1.5.
    if (!R && Tree->GetSelectedCount() == 1)
        S /= Tree->Root->GetFirstSelectedSlice()->Display.Position.Scale;
    // Checked after the division, so an infinite quotient is caught too. A refusal stops just the
    // planar part; the z scale above is already applied.
    if (!UsableXYFactor(S))
        return;
    Position->SetScaleAbout(C.x, C.y, S);
    Fire("slicecommander_slice_translate");
}

bool TTransform_Slice_Form::KeyAllowed(QChar C)
{
    // Codes 1 to 31 include Backspace and the codes of Ctrl shortcuts, such as 22 for Ctrl+V.
    // Pasted text is not checked here; it meets the number parser in Read.
    const ushort U = C.unicode();
    return (U >= 1 && U <= 31) || C == ',' || C == '-' || C == '.' || (C >= '0' && C <= '9');
}

bool TTransform_Slice_Form::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        auto* K = static_cast<QKeyEvent*>(Event);
        // Enter runs the handler of the page that owns the edit.
        if (K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) {
            if (Watched == Edit_MovingX || Watched == Edit_MovingY || Watched == Edit_MovingZ)
                Button_Move_ApplyClick();
            else if (Watched == Edit_Rot_Deg)
                Button_RotateClick();
            else if (Watched == Edit_ZoomXY || Watched == Edit_ZoomZ)
                Button_ScaleClick();
            // Swallowed so that Enter does not travel on to the dialog, which would press a button
            // of its own choice.
            return true;
        }
        const QString T = K->text();
        // Keys without text, such as the arrows, pass on to the edit.
        if (!T.isEmpty() && !KeyAllowed(T.at(0)))
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}
