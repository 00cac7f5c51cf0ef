/*
 * Builds a side panel that shows the state of a slice module and sends the user's input back to
 * it. The Update methods read the module's current slice, view and layer index, while the scroll
 * bar and the animation timer go the other way through StepLayer, whose events refresh the panel
 * again. Updating marks values written by the code, so that the handlers do not take them for
 * input. ScrollMax holds the highest layer index. Module is null once DetachModule has run, so the
 * methods test it before use.
 */
#include "slice/formats/qt/Frame_Module_SliceCommander.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>

#include <cmath>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "slice/formats/qt/Unit_Module_SliceCommander.h"
#include "slice/model/Unit_QGS_GLSlice.h"
#include "slice/model/Unit_QGS_SliceTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"

namespace {

// No exception leaves a widget's handler: a layer that fails to load is
// reported.
template <class F>
void Guarded(const F& Call)
{
    try {
        Call();
    } catch (const std::exception& E) {
        ShowMessageDialog(E.what(), pmtError, pmbOK);
    }
}

QString Q(const std::string& S) { return QString::fromStdString(S); }

QLineEdit* ReadOnlyEdit(QWidget* Parent, int X, int Y, int W)
{
    auto* E = new QLineEdit(Parent);
    E->setReadOnly(true);
    E->setGeometry(X, Y, W, 21);
    return E;
}

QLabel* MakeLabel(QWidget* Parent, int X, int Y, int W, const char* Text = "")
{
    auto* L = new QLabel(QString::fromUtf8(Text), Parent);
    L->setGeometry(X, Y, W, 21);
    return L;
}

} // namespace

// The child widgets are owned through their Qt parents and need no delete. The signals are
// connected after the first ranges, values and enabled states are set, so building the panel runs
// none of the handlers. The four updates at the end then fill it from the module.
TQuarVix_SliceCommanderFrame::TQuarVix_SliceCommanderFrame(QWidget* Owner, TQuarVixModule_SliceCommander* AModule)
    : QWidget(Owner), Module(AModule)
{
    resize(320, 380);
    setMinimumSize(320, 380);
    ScrollBar = new QScrollBar(Qt::Vertical, this);
    ScrollBar->setGeometry(8, 8, 17, 369);
    ScrollBar->setRange(0, 0);

    GroupBox_CurrentSlice = new QGroupBox(this);
    GroupBox_CurrentSlice->setGeometry(32, 4, 280, 232);
    QWidget* G = GroupBox_CurrentSlice;
    Label_Name = MakeLabel(G, 8, 20, 80);
    Edit_Name = new QLineEdit(G);
    Edit_Name->setGeometry(90, 20, 182, 21);
    Label_SliceLayer = MakeLabel(G, 8, 46, 80);
    Edit_SliceLayer = ReadOnlyEdit(G, 90, 46, 76);
    Label3 = MakeLabel(G, 170, 46, 10, "/");
    Edit_SliceLayerCount = ReadOnlyEdit(G, 184, 46, 88);
    Label_Scale = MakeLabel(G, 8, 72, 80);
    Edit_ScaleX = ReadOnlyEdit(G, 90, 72, 52);
    Label5 = MakeLabel(G, 144, 72, 10, "x");
    Edit_ScaleY = ReadOnlyEdit(G, 156, 72, 52);
    Label6 = MakeLabel(G, 210, 72, 10, "x");
    Edit_ScaleZ = ReadOnlyEdit(G, 222, 72, 50);
    Label_Translate = MakeLabel(G, 8, 98, 264);
    Edit_MovedX = ReadOnlyEdit(G, 8, 120, 84);
    Edit_MovedY = ReadOnlyEdit(G, 96, 120, 84);
    Edit_MovedZ = ReadOnlyEdit(G, 184, 120, 88);
    Label_Rotate = MakeLabel(G, 8, 146, 80);
    Edit_Angle = ReadOnlyEdit(G, 90, 146, 182);
    Memo_Comment = new QPlainTextEdit(G);
    Memo_Comment->setGeometry(8, 172, 264, 52);
    Memo_Comment->setReadOnly(true);

    GroupBox_SliceAnim = new QGroupBox(this);
    GroupBox_SliceAnim->setGeometry(31, 238, 281, 44);
    Button_Start = new QPushButton(GroupBox_SliceAnim);
    Button_Start->setGeometry(8, 16, 60, 22);
    TrackBar_Anim = new QSlider(Qt::Horizontal, GroupBox_SliceAnim);
    TrackBar_Anim->setGeometry(72, 16, 140, 22);
    TrackBar_Anim->setRange(0, 360);
    // Position 180 is halved to 90, which AnimationSpeed turns into 90 / 10 + 1 = 10 layers per
    // second. The label's first text and the timer's 100 ms interval state the same speed and must
    // change with it.
    TrackBar_Anim->setValue(180);
    TrackBar_Anim->setTickPosition(QSlider::NoTicks);
    Label_AnimInterval = new QLabel(QStringLiteral("10/s"), GroupBox_SliceAnim);
    // QRect::right() is the left edge plus the width less one, hence the + 1: the slider ends at
    // 72 + 140 = 212 and the label starts 8 pixels further on, at 220.
    Label_AnimInterval->setGeometry(TrackBar_Anim->geometry().right() + 1 + 8, 16, 56, 22);
    Timer_SliceAnim = new QTimer(this);
    Timer_SliceAnim->setInterval(100);

    GroupBox_Global = new QGroupBox(this);
    GroupBox_Global->setGeometry(31, 284, 281, 89);
    Label_CurrentLayer = MakeLabel(GroupBox_Global, 8, 18, 110);
    Edit_CurrentLayer = ReadOnlyEdit(GroupBox_Global, 120, 18, 152);
    Label_GlobalLayerCount = MakeLabel(GroupBox_Global, 8, 42, 110);
    Edit_GlobalLayerCount = ReadOnlyEdit(GroupBox_Global, 120, 42, 152);
    CheckBox_DoCalculations = new QCheckBox(GroupBox_Global);
    CheckBox_DoCalculations->setGeometry(8, 66, 264, 20);

    Button_Start->setText(Q(GetText("FRAME_SLICECOMMANDER_ANIMATION_PLAY")));
    Button_Start->setEnabled(false);
    TrackBar_Anim->setEnabled(false);
    Label_AnimInterval->setEnabled(false);
    Timer_SliceAnim->stop();

    connect(ScrollBar, &QScrollBar::valueChanged, this, [this] { ScrollBarChange(); });
    connect(Edit_Name, &QLineEdit::textEdited, this, [this] { Edit_NameChange(); });
    connect(Memo_Comment, &QPlainTextEdit::textChanged, this, [this] { Memo_CommentChange(); });
    connect(CheckBox_DoCalculations, &QCheckBox::clicked, this, [this] { CheckBox_DoCalculationsClick(); });
    connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
    connect(TrackBar_Anim, &QSlider::valueChanged, this, [this] { TrackBar_AnimChange(); });
    connect(Timer_SliceAnim, &QTimer::timeout, this, [this] { Timer_SliceAnimTimer(); });

    UpdateScrollBarRange();
    AdjustCurrentLayerScrollBar();
    UpdateCurrentSlice();
    UpdateLanguage();
}

TQuarVix_SliceCommanderFrame::~TQuarVix_SliceCommanderFrame()
{
    Timer_SliceAnim->stop();
    // The window may free the frame before the module.
    if (Module && Module->Frame == this)
        Module->Frame = nullptr;
}

// Running is cleared with the timer because Timer_SliceAnimTimer starts the timer again whenever
// Running is still set.
void TQuarVix_SliceCommanderFrame::DetachModule()
{
    Timer_SliceAnim->stop();
    Running = false;
    Module = nullptr;
}

void TQuarVix_SliceCommanderFrame::UpdateLanguage()
{
    GroupBox_CurrentSlice->setTitle(Q(GetText("FRAME_SLICECOMMANDER_CURRENTSLICEFILE")));
    Label_Name->setText(Q(GetText("FRAME_SLICECOMMANDER_NAME") + ":"));
    Label_SliceLayer->setText(Q(GetText("FRAME_SLICECOMMANDER_CURRENTLAYER") + ":"));
    Label_Scale->setText(Q(GetText("FRAME_SLICECOMMANDER_SCALE") + ":"));
    Label_Translate->setText(Q(GetText("FRAME_SLICECOMMANDER_TRANSLATION") + " (" + GetLengthUnitText() + "):"));
    Label_Rotate->setText(Q(GetText("FRAME_SLICECOMMANDER_ROTATION") + ":"));
    GroupBox_Global->setTitle(Q(GetText("FRAME_SLICECOMMANDER_GLOBALINFO")));
    Label_CurrentLayer->setText(Q(GetText("FRAME_SLICECOMMANDER_GLOBALLAYER") + ":"));
    Label_GlobalLayerCount->setText(Q(GetText("FRAME_SLICECOMMANDER_GLOBALLAYERCOUNT") + ":"));
    CheckBox_DoCalculations->setText(Q(GetText("FRAME_SLICECOMMANDER_DOCALCULATIONS")));
    GroupBox_SliceAnim->setTitle(Q(GetText("FRAME_SLICECOMMANDER_SLICE_ANIMATION")));
    // The caption follows the timer's state, so a language change during playback keeps the stop
    // text.
    Button_Start->setText(Q(GetText(Timer_SliceAnim->isActive() ? "FRAME_SLICECOMMANDER_ANIMATION_STOP"
                                                                : "FRAME_SLICECOMMANDER_ANIMATION_PLAY")));
}

// Updating stays set through the whole refresh. The nested UpdateSliceInfo saves and restores the
// flag instead of clearing it, so it is still set when control comes back here.
void TQuarVix_SliceCommanderFrame::UpdateCurrentSlice()
{
    Updating = true;
    TQGS_SliceTreeSlice* S = Module ? Module->GetCurrentSlice() : nullptr;
    if (S) {
        Edit_Name->setText(Q(S->GetName(true)));
        UpdateSliceLayerText();
        Edit_SliceLayerCount->setText(Q(IntToStr(S->GetLayerCount())));
    } else {
        Edit_Name->clear();
        Edit_SliceLayer->clear();
        Edit_SliceLayerCount->clear();
    }
    for (QWidget* W : std::initializer_list<QWidget*>{Edit_Name, Label_Name, Label_SliceLayer, Label_Scale,
                                                      Label_Translate, Label_Rotate, Memo_Comment})
        W->setEnabled(S != nullptr);
    UpdateCurrentSlicePosition();
    Updating = false;
}

void TQuarVix_SliceCommanderFrame::UpdateCurrentSlicePosition()
{
    TQGS_SliceTreeSlice* S = Module ? Module->GetCurrentSlice() : nullptr;
    if (!S) {
        for (QLineEdit* E : {Edit_Angle, Edit_MovedX, Edit_MovedY, Edit_MovedZ, Edit_ScaleX, Edit_ScaleY, Edit_ScaleZ})
            E->clear();
        UpdateSliceInfo();
        return;
    }
    // The pending manual transform is laid over the slice's own placement, so the fields follow a
    // drag before it is applied. Angles add and scales multiply: a pending 10 degrees over 30
    // shows 40, and a pending factor of 2 over 1.5 shows 3.
    const TQGS_Position* M = Module->ManualPosition.get();
    TVector3f P = S->GetMinXY();
    float X = P.x, Y = P.y;
    if (M)
        M->TransformPoint(X, Y);
    const double Angle = AngleToDegrees((M ? M->Angle : 0.0f) + S->Display.Position.Angle);
    const double Scale = static_cast<double>(M ? M->Scale : 1.0f) * S->Display.Position.Scale;
    Edit_Angle->setText(Q(Format("%.3f%s", Angle, GetText("GENERAL_DEG"))));
    Edit_MovedX->setText(Q(Format("%.3f", X / LengthUnitFactor)));
    Edit_MovedY->setText(Q(Format("%.3f", Y / LengthUnitFactor)));
    Edit_MovedZ->setText(Q(Format("%.3f", S->GetZOffset() / LengthUnitFactor)));
    Edit_ScaleX->setText(Q(Format("%.3f", Scale)));
    Edit_ScaleY->setText(Q(Format("%.3f", Scale)));
    Edit_ScaleZ->setText(Q(Format("%.3f", S->GetZScale())));
    UpdateSliceInfo();
}

void TQuarVix_SliceCommanderFrame::UpdateSliceInfo()
{
    TQGS_SliceTreeSlice* S = Module ? Module->GetCurrentSlice() : nullptr;
    if (!S)
        return;
    const float F = LengthUnitFactor;
    const TOutbox B = S->GetOutbox();
    std::string BoxLine =
        GetText("FRAME_SLICECOMMANDER_OUTBOX") +
        Format(" (%s): MinP = (%.2f, %.2f, %.2f), MaxP = (%.2f, %.2f, %.2f); ", GetLengthUnitText(), B.Min.x / F,
               B.Min.y / F, B.Min.z / F, B.Max.x / F, B.Max.y / F, B.Max.z / F);
    std::string AreaLine;
    const float Z = Module->CurrentView ? Module->CurrentView->CurrentZ : 0.0f;
    // The area is shown only with the calculation switch on and layer information present;
    // otherwise AreaLine stays empty and no second line is written.
    if (Module->DoCalculations && S->HasLayerInfo()) {
        TOutbox LB{};
        double Area = 0.0;
        S->GetLayerInfo(Z, LB, Area);
        // The caption is followed by a blank (language texts lose their
        // trailing blanks when they are read), then the value's own.
        AreaLine = GetText("FRAME_SLICECOMMANDER_AREA") + " " +
                   Format(" = %.3f %s", Area / AreaUnitFactor, GetAreaUnitText());
    }
    if (const TQGS_GLSlice* L = S->CurrentLayer.get()) {
        BoxLine += GetText("FRAME_SLICECOMMANDER_CONTOURCOUNT") + Format(" = %.2d ", L->RangeCount);
        if (L->OpenCount > 0)
            BoxLine += GetText("FRAME_SLICECOMMANDER_OPENCONTOURCOUNT") + Format(" = %.2d", L->OpenCount);
    }
    // Clearing and filling the memo fires textChanged, and Memo_CommentChange would store this
    // generated text as the slice's comment if Updating were not set. The old value is put back
    // because the method is called both inside and outside other updates.
    const bool Was = Updating;
    Updating = true;
    Memo_Comment->clear();
    InfoText = BoxLine;
    if (!BoxLine.empty())
        Memo_Comment->appendPlainText(Q(BoxLine));
    if (!AreaLine.empty())
        Memo_Comment->appendPlainText(Q(AreaLine));
    Updating = Was;
}

void TQuarVix_SliceCommanderFrame::UpdateSliceLayerText()
{
    TQGS_SliceTreeSlice* S = Module ? Module->GetCurrentSlice() : nullptr;
    if (!S)
        return;
    // The index counts the slice's own layers, not those of the whole view. It is shown from 1,
    // and -1, when the slice has no layer at this height, becomes dashes.
    const int32_t I = S->FindLayerIndex(Module->CurrentView ? Module->CurrentView->CurrentZ : 0.0f);
    Edit_SliceLayer->setText(I == -1 ? QStringLiteral("---") : Q(IntToStr(I + 1)));
    Edit_SliceLayer->update();
}

void TQuarVix_SliceCommanderFrame::UpdateGlobalLayerText()
{
    Edit_CurrentLayer->clear();
    Edit_GlobalLayerCount->clear();
    TQGS_SliceTreeHandlerEntry* V = Module ? Module->CurrentView : nullptr;
    if (!V)
        return;
    const int32_t N = V->Tree->LayerMap.GetCount();
    Edit_GlobalLayerCount->setText(Q(IntToStr(N)));
    // An empty layer map shows a count of 0 and leaves the current layer blank.
    if (N >= 1) {
        const bool Inch = LengthUnitFactor != 1.0f;
        Edit_CurrentLayer->setText(Q(Format(Inch ? "%d (%.4f %s)" : "%d (%.3f %s)", Module->CurrentLayerIndex + 1,
                                            V->CurrentZ / LengthUnitFactor, GetLengthUnitText())));
    }
}

void TQuarVix_SliceCommanderFrame::UpdateScrollBar()
{
    UpdateScrollBarRange();
    AdjustCurrentLayerScrollBar();
}

// Derives ScrollMax and everything that depends on it from the layer map: 250 layers give 249,
// while one layer or none gives 0, which disables the bar and the animation. A smaller maximum can
// make Qt move the bar's value and emit valueChanged, so Updating is set around the change.
void TQuarVix_SliceCommanderFrame::UpdateScrollBarRange()
{
    TQGS_SliceTreeHandlerEntry* V = Module ? Module->CurrentView : nullptr;
    const bool Was = Updating;
    Updating = true;
    if (V) {
        const int32_t N = V->Tree->LayerMap.GetCount();
        ScrollMax = N > 0 ? N - 1 : 0;
    } else {
        ScrollBar->setValue(0);
        ScrollBar->setMaximum(0);
        ScrollMax = 0;
    }
    if (ScrollBar->maximum() != ScrollMax)
        ScrollBar->setMaximum(ScrollMax);
    Updating = Was;
    ScrollBar->setEnabled(ScrollMax >= 1);
    const bool Play = ScrollMax != 0;
    Button_Start->setEnabled(Play);
    // A view that shrinks to one layer or none during playback ends the animation, and the caption
    // is reset with it, since the button can no longer be clicked to do so.
    if (!Play && (Timer_SliceAnim->isActive() || Running)) {
        Timer_SliceAnim->stop();
        Running = false;
        Button_Start->setText(Q(GetText("FRAME_SLICECOMMANDER_ANIMATION_PLAY")));
    }
    TrackBar_Anim->setEnabled(Play);
    Label_AnimInterval->setEnabled(Play);
}

void TQuarVix_SliceCommanderFrame::AdjustCurrentLayerScrollBar()
{
    Updating = true;
    const int32_t L = Module ? Module->CurrentLayerIndex : -1;
    // The bar is mirrored because a vertical scroll bar has its minimum at the top: with a maximum
    // of 249, layer 249 lies at value 0 and layer 0 at value 249. An index of -1 or one beyond the
    // range leaves the bar where it is.
    if (L >= 0 && L <= ScrollBar->maximum() && ScrollBar->value() != ScrollBar->maximum() - L)
        ScrollBar->setValue(ScrollBar->maximum() - L);
    UpdateSliceLayerText();
    UpdateSliceInfo();
    UpdateGlobalLayerText();
    Updating = false;
}

void TQuarVix_SliceCommanderFrame::ScrollBarChange()
{
    if (Updating || !Module)
        return;
    if (ScrollBar->maximum() != ScrollMax)
        UpdateScrollBarRange();
    // The reverse of the mirroring in AdjustCurrentLayerScrollBar: a maximum of 249 and a value of
    // 200 mean layer 49. The module takes a step, not a target, so the difference from its current
    // index is passed.
    const int32_t L = ScrollBar->maximum() - ScrollBar->value();
    if (L != Module->CurrentLayerIndex)
        Guarded([&] { Module->StepLayer(L - Module->CurrentLayerIndex, true); });
}

void TQuarVix_SliceCommanderFrame::Edit_NameChange()
{
    if (Updating || !Module)
        return;
    if (TQGS_SliceTreeSlice* S = Module->GetCurrentSlice()) {
        // Each edit goes straight into the slice, and its row in the module tree is invalidated so
        // that the new name is drawn there.
        S->Name = Edit_Name->text().toStdString();
        if (S->TreeEntry && S->TreeEntry->GetTreeHandler())
            S->TreeEntry->GetTreeHandler()->InvalidateEntry(S->TreeEntry);
    }
}

void TQuarVix_SliceCommanderFrame::Memo_CommentChange()
{
    if (Updating || !Module)
        return;
    if (TQGS_SliceTreeSlice* S = Module->GetCurrentSlice())
        S->Comment = Memo_Comment->toPlainText().toStdString();
}

void TQuarVix_SliceCommanderFrame::CheckBox_DoCalculationsClick()
{
    if (!Module)
        return;
    Module->DoCalculations = CheckBox_DoCalculations->isChecked();
    // ReloadLayer must be set before the render event, since RenderScene loads the layer again
    // only when it finds the flag set. The information text follows, as its area line depends on
    // the same switch.
    Module->ReloadLayer = true;
    if (TModuleEventHandler* E = Module->GetEventHandler())
        E->FireSimpleEvent("forcerender");
    UpdateSliceInfo();
}

void TQuarVix_SliceCommanderFrame::SetFocusToScrollBar()
{
    if (ScrollBar->isEnabled() && ScrollBar->isVisible())
        ScrollBar->setFocus();
}

double TQuarVix_SliceCommanderFrame::AnimationSpeed(int32_t Position)
{
    // Two straight pieces meet at position 180, where both give 10 (90 / 10 + 1 and 90 - 80).
    // Position 0 gives 1 and position 360 gives 180 - 80 = 100, so the lower half sets slow speeds
    // finely and the upper half covers the fast ones.
    double V = Position / 2.0;
    return V <= 90.0 ? V / 10.0 + 1.0 : V - 80.0;
}

void TQuarVix_SliceCommanderFrame::Button_StartClick()
{
    Running = !Running;
    if (Running) {
        if (!Timer_SliceAnim->isActive())
            Timer_SliceAnim->start();
        Button_Start->setText(Q(GetText("FRAME_SLICECOMMANDER_ANIMATION_STOP")));
        UpdateAnimationSpeed();
    } else {
        Button_Start->setText(Q(GetText("FRAME_SLICECOMMANDER_ANIMATION_PLAY")));
        Timer_SliceAnim->stop();
    }
}

void TQuarVix_SliceCommanderFrame::TrackBar_AnimChange()
{
    // Moving the slider while stopped changes neither the interval nor the label;
    // Button_StartClick brings both up to date at the next start.
    if (Running)
        UpdateAnimationSpeed();
}

void TQuarVix_SliceCommanderFrame::UpdateAnimationSpeed()
{
    const double V = AnimationSpeed(TrackBar_Anim->value());
    // The rate becomes a pause in milliseconds: 10 layers per second give 100 ms and 100 give 10
    // ms. The slider's range keeps V at 1 or more, so the division is defined.
    Timer_SliceAnim->setInterval(static_cast<int>(PascalRound(1000.0 / V)));
    Label_AnimInterval->setText(Q(Format("%.2f/%s", V, GetText("GENERAL_SECONDS"))));
}

void TQuarVix_SliceCommanderFrame::Timer_SliceAnimTimer()
{
    // Running is what is wanted and the timer follows it, so a tick that finds the two at odds
    // corrects the timer first.
    if (Timer_SliceAnim->isActive() != Running) {
        if (Running)
            Timer_SliceAnim->start();
        else
            Timer_SliceAnim->stop();
    }
    if (!Running || !Module)
        return;
    // The direction turns in the same tick that finds an end reached, so an end layer is not held
    // for a second tick. With ScrollMax 2 the layers run 0, 1, 2, 1, 0, 1.
    if (Downwards) {
        if (Module->CurrentLayerIndex <= 0)
            Downwards = false;
    } else if (Module->CurrentLayerIndex >= ScrollMax) {
        Downwards = true;
    }
    try {
        Module->StepLayer(Downwards ? -1 : 1, true);
    } catch (const std::exception& E) {
        // Stopped first: the timer would step on while the message shows.
        Running = false;
        Timer_SliceAnim->stop();
        Button_Start->setText(Q(GetText("FRAME_SLICECOMMANDER_ANIMATION_PLAY")));
        ShowMessageDialog(E.what(), pmtError, pmbOK);
    }
}
