/*
 * Shows and edits the three axis cut planes of the current mesh tree, starts a volume cut from one
 * of them and sums up the marked parts. The handlers for a plane copy the tree's culling options,
 * change the copy, write it back and fire a render event; ShowCutOptions goes the other way and
 * fills the widgets from the tree. Filling a widget raises the same signals as user input, so
 * EditGuard and ScrollGuard are raised around such steps. The icons ask the frame for a name
 * whenever they paint.
 */
#include "modules/default/qt/Frame_Module_Extras.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "modules/default/Unit_CopyPartsLayout.h"
#include "modules/default/qt/Form_Default_ChooseCuttingAxis.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/default/qt/Unit_SnapIn_VolumeCut.h"
#include "modules/default/qt/form_PlacementDialog.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

// An axis is inactive in just one state: both halves shown and no section. Hiding one half or
// showing the section is enough to make it active. Value plays no part, so a plane at 12.5 with
// both halves and no section is still inactive.
bool AxisActive(const TQGM_CullingAxis& A) { return !(A.UpperHalf && A.LowerHalf && !A.ShowSlices); }

bool AnyAxisActive(const TQGM_CullingOptions& O)
{
    return AxisActive(O.X) || AxisActive(O.Y) || AxisActive(O.Z);
}

// Axis 0 picks x and 1 picks y; any other number falls through to z, so callers must keep to 0..2.
float BoxMin(const TOutbox& B, int32_t Axis) { return Axis == 0 ? B.Min.x : (Axis == 1 ? B.Min.y : B.Min.z); }
float BoxMax(const TOutbox& B, int32_t Axis) { return Axis == 0 ? B.Max.x : (Axis == 1 ? B.Max.y : B.Max.z); }

QString Q(const std::string& S) { return QString::fromStdString(S); }

} // namespace

// ---------------------------------------------------------------------------
// The plane icon

TCutPlaneIcon::TCutPlaneIcon(QWidget* Parent, int32_t AAxis, TDefaultModuleFrame* AFrame)
    : QWidget(Parent), Axis(AAxis), Frame(AFrame)
{
    setFixedSize(24, 24);
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle before it draws or returns.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Draws from the name PlaneIconName returns, not from the flags. "schnitte_lr" contains both "_l"
// and "_lr", so both blocks are painted; "schnitte_l_s" contains "_l" but no pattern of Right and
// ends in "_s", so it gives the left block and the red line. A new or changed name must be matched
// here.
void TCutPlaneIcon::paintEvent(QPaintEvent*)
{
    QPainter P(this);
    P.fillRect(rect(), palette().color(QPalette::Button));
    const std::string Name = Frame->PlaneIconName(Axis);
    if (Name.empty())
        return;
    // The halves shown as filled blocks either side of the plane, the
    // section as a red line through it.
    const bool Left = Name.find("_l") != std::string::npos;
    const bool Right = Name.find("_lr") != std::string::npos || Name.find("_r") != std::string::npos ||
                       Name.find("_lt") != std::string::npos;
    const bool Section = Name.size() > 2 && Name.compare(Name.size() - 2, 2, "_s") == 0;
    const QColor Part(120, 150, 200);
    if (Left && Name != "schnitte_r" && Name != "schnitte_r_s")
        P.fillRect(QRect(2, 6, 8, 12), Part);
    if (Right && Name != "schnitte_l" && Name != "schnitte_l_s")
        P.fillRect(QRect(14, 6, 8, 12), Part);
    if (Section) {
        P.setPen(QPen(QColor(220, 0, 0), 2));
        P.drawLine(12, 2, 12, 22);
    }
}

// The click is passed on in icon coordinates and the frame decides by X what to toggle. Other
// mouse buttons are dropped here, because the frame takes everything that is not left for a right
// click.
void TCutPlaneIcon::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton || Event->button() == Qt::RightButton)
        Frame->PaintBox_Schnitte_MouseDown(Axis, Event->button() == Qt::LeftButton,
                                           static_cast<int32_t>(Event->position().x()),
                                           static_cast<int32_t>(Event->position().y()));
}

// ---------------------------------------------------------------------------
// The frame

TDefaultModuleFrame::TDefaultModuleFrame(QWidget* Owner, TQuarVixModule_Default* AModule)
    : QWidget(Owner), Module(AModule)
{
    setObjectName("TDefaultModuleFrame");
    auto* Top = new QVBoxLayout(this);
    auto* Cuts = new QGridLayout();
    Top->addLayout(Cuts);
    GroupBox_Cuts = MakeNamedWidget<QLabel>(this, "GroupBox_Cuts");
    Cuts->addWidget(GroupBox_Cuts, 0, 0, 1, 5);
    const char* Axes[3] = {"X", "Y", "Z"};
    // Row 0 holds the heading, so axis a sits in row a + 1. Range and start text are set before
    // the signals are connected, so this set-up does not reach the change handlers.
    for (int32_t a = 0; a < 3; ++a) {
        const std::string N = Axes[a];
        Label_Axis[a] = new QLabel(this);
        PaintBox_Schnitte[a] = new TCutPlaneIcon(this, a, this);
        PaintBox_Schnitte[a]->setObjectName(Q("PaintBox_Schnitte_" + N));
        ScrollBar_Schnitte[a] = MakeNamedWidget<QScrollBar>(this, ("ScrollBar_Schnitte_" + N).c_str());
        ScrollBar_Schnitte[a]->setOrientation(Qt::Horizontal);
        ScrollBar_Schnitte[a]->setRange(0, 1000);
        ScrollBar_Schnitte[a]->setPageStep(100);
        Edit_Schnitte[a] = MakeNamedWidget<QLineEdit>(this, ("Edit_Schnitte_" + N).c_str());
        Edit_Schnitte[a]->setText("0.0");
        Edit_Schnitte[a]->installEventFilter(this);
        Label_UnitsCut[a] = new QLabel(this);
        PopupMenu_Cut[a] = new QMenu(this);
        Cuts->addWidget(Label_Axis[a], a + 1, 0);
        Cuts->addWidget(PaintBox_Schnitte[a], a + 1, 1);
        Cuts->addWidget(ScrollBar_Schnitte[a], a + 1, 2);
        Cuts->addWidget(Edit_Schnitte[a], a + 1, 3);
        Cuts->addWidget(Label_UnitsCut[a], a + 1, 4);
        connect(ScrollBar_Schnitte[a], &QScrollBar::valueChanged, this, [this, a] { ScrollBar_Schnitte_Change(a); });
        connect(Edit_Schnitte[a], &QLineEdit::textChanged, this, [this, a] { Edit_Schnitte_Change(a); });
        for (QWidget* W : std::initializer_list<QWidget*>{ScrollBar_Schnitte[a], Edit_Schnitte[a]}) {
            // The custom policy replaces the line edit's own context menu with the plane's menu.
            // The menu is rebuilt just before it pops up, and At is relative to W, so it has to be
            // mapped to screen coordinates.
            W->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(W, &QWidget::customContextMenuRequested, this, [this, a, W](const QPoint& At) {
                PopupMenu_CutXPopup(a);
                PopupMenu_Cut[a]->popup(W->mapToGlobal(At));
            });
        }
    }
    ComboBox_NurMarkierteBauteile = MakeNamedWidget<QComboBox>(this, "ComboBox_NurMarkierteBauteile");
    Cuts->addWidget(ComboBox_NurMarkierteBauteile, 4, 0, 1, 5);
    Button_Cut = MakeNamedWidget<QPushButton>(this, "Button_Cut");
    Button_Reset = MakeNamedWidget<QPushButton>(this, "Button_Reset");
    Cuts->addWidget(Button_Cut, 5, 0, 1, 3);
    Cuts->addWidget(Button_Reset, 5, 3, 1, 2);
    // The combo box is still empty here. UpdateLanguage fills it at the end of the constructor
    // with ScrollGuard raised, so this handler then returns at once.
    connect(ComboBox_NurMarkierteBauteile, &QComboBox::currentIndexChanged, this,
            [this] { ComboBox_NurMarkierteBauteileChange(); });
    connect(Button_Cut, &QPushButton::clicked, this, [this] { Button_CutClick(); });
    connect(Button_Reset, &QPushButton::clicked, this, [this] { Button_ResetClick(); });

    auto* Info = new QGridLayout();
    Top->addLayout(Info);
    GroupBox_Information = MakeNamedWidget<QLabel>(this, "GroupBox_Information");
    Info->addWidget(GroupBox_Information, 0, 0, 1, 3);
    const char* SizeNames[3] = {"Edit_SizeX", "Edit_SizeY", "Edit_SizeZ"};
    // The members are not set yet, so the tables hold their addresses and the loop stores the new
    // widgets through them.
    QLabel** RowLabels[6] = {&Label_Size[0], &Label_Size[1], &Label_Size[2], &Label_Volume, &Label_Area,
                             &Label_TriangleCount};
    QLineEdit** RowEdits[6] = {&Edit_Size[0], &Edit_Size[1], &Edit_Size[2], &Edit_Volume, &Edit_Area,
                               &Edit_TriangleCount};
    const char* EditNames[6] = {SizeNames[0], SizeNames[1], SizeNames[2], "Edit_Volume", "Edit_Area",
                                "Edit_TriangleCount"};
    for (int32_t r = 0; r < 6; ++r) {
        *RowLabels[r] = new QLabel(this);
        *RowEdits[r] = MakeNamedWidget<QLineEdit>(this, EditNames[r]);
        (*RowEdits[r])->setReadOnly(true);
        (*RowEdits[r])->setAlignment(Qt::AlignRight);
        Info->addWidget(*RowLabels[r], r + 1, 0);
        Info->addWidget(*RowEdits[r], r + 1, 1);
        // Row 5, the triangle count, is a plain number and gets no unit label.
        if (r < 5) {
            Label_Units[r] = new QLabel(this);
            Info->addWidget(Label_Units[r], r + 1, 2);
        }
    }
    Label_SelectedParts = MakeNamedWidget<QLabel>(this, "Label_SelectedParts");
    Label_SelectedParts->setAlignment(Qt::AlignCenter);
    Top->addWidget(Label_SelectedParts);
    ToolBar_Extended = new QToolBar(this);
    ToolBar_ExtendedParts = new QToolBar(this);
    ToolBar_Extended->setIconSize(QSize(32, 32));
    ToolBar_ExtendedParts->setIconSize(QSize(32, 32));
    Top->addWidget(ToolBar_Extended);
    Top->addWidget(ToolBar_ExtendedParts);
    Top->addStretch(1);

    // Both calls need the widgets created above. ShowCutOptions can also reach UpdateCutButton
    // through the edits' text signal, so Button_Cut must exist by now.
    ShowCutOptions();
    UpdateLanguage();
}

TDefaultModuleFrame::~TDefaultModuleFrame() = default;

// Without a module there is no tree, so a handler that has got a tree may use Module without
// testing it again.
TQGM_MeshTree* TDefaultModuleFrame::Tree() const { return Module ? Module->GetCurrentMeshTree() : nullptr; }

void TDefaultModuleFrame::Fire(const char* Name) const
{
    if (Module)
        Module->FireEvent(Name);
}

// Filters what is typed into the three position edits. If the key's text holds a character that
// PlacementKeyPasses refuses, returning true swallows the key. Keys without text, such as the
// arrows, pass because the loop finds nothing to check.
bool TDefaultModuleFrame::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        for (QLineEdit* E : Edit_Schnitte)
            if (Watched == E) {
                auto* Key = static_cast<QKeyEvent*>(Event);
                // Delete and Backspace can carry a control character as their text, so they skip
                // the character test.
                if (Key->key() == Qt::Key_Delete || Key->key() == Qt::Key_Backspace)
                    break;
                for (char32_t C : Key->text().toUcs4())
                    if (!PlacementKeyPasses(C))
                        return true;
            }
    }
    return QWidget::eventFilter(Watched, Event);
}

// Refills the entries in the current language and keeps the choice. clear and addItem change the
// current index, and without ScrollGuard the change to 0 would run the handler that resets the cut
// planes. On the first fill the index is -1 and becomes 0.
void TDefaultModuleFrame::FillCombo()
{
    const int32_t Index = ComboBox_NurMarkierteBauteile->currentIndex();
    ++ScrollGuard;
    ComboBox_NurMarkierteBauteile->clear();
    ComboBox_NurMarkierteBauteile->addItem(Q(GetText("FRAME_DEFAULT_CUTS_NONE")));
    ComboBox_NurMarkierteBauteile->addItem(Q(GetText("FRAME_DEFAULT_CUTS_ALL")));
    ComboBox_NurMarkierteBauteile->addItem(Q(GetText("FRAME_DEFAULT_CUTS_SELECTED")));
    ComboBox_NurMarkierteBauteile->setCurrentIndex(Index < 0 ? 0 : Index);
    --ScrollGuard;
}

void TDefaultModuleFrame::UpdateLanguage()
{
    GroupBox_Cuts->setText(Q(GetText("FRAME_DEFAULT_CUTS")));
    const char* Keys[3] = {"GENERAL_X", "GENERAL_Y", "GENERAL_Z"};
    for (int32_t a = 0; a < 3; ++a) {
        Label_Axis[a]->setText(Q(GetText(Keys[a]) + ":"));
        Label_UnitsCut[a]->setText(Q(GetLengthUnitText()));
    }
    Button_Cut->setText(Q(GetText("FRAME_DEFAULT_CUTPART")));
    Button_Reset->setText(Q(GetText("FRAME_DEFAULT_RESETCUTS")));
    GroupBox_Information->setText(Q(GetText("FRAME_DEFAULT_INFORMATION")));
    const char* Rows[6] = {"FRAME_DEFAULT_LENGTH", "FRAME_DEFAULT_WIDTH", "FRAME_DEFAULT_HEIGHT",
                           "FRAME_DEFAULT_VOLUME", "FRAME_DEFAULT_AREA", "FRAME_DEFAULT_FACECOUNT"};
    QLabel* RowLabels[6] = {Label_Size[0], Label_Size[1], Label_Size[2], Label_Volume, Label_Area,
                            Label_TriangleCount};
    for (int32_t r = 0; r < 6; ++r)
        RowLabels[r]->setText(Q(GetText(Rows[r]) + ":"));
    for (int32_t u = 0; u < 3; ++u)
        Label_Units[u]->setText(Q(GetLengthUnitText()));
    Label_Units[3]->setText(Q(GetVolumeUnitText()));
    Label_Units[4]->setText(Q(GetAreaUnitText()));
    FillCombo();
    // The numbers depend on the units as well, so they are written again along with the labels.
    ShowInformation();
}

// Brings back the choice stored by FrameHidden, or 0 before the first hide. ScrollGuard keeps the
// refill from being taken for a user's choice, so the culling options stay untouched.
void TDefaultModuleFrame::FrameShown()
{
    ++ScrollGuard;
    ComboBox_NurMarkierteBauteile->clear();
    ComboBox_NurMarkierteBauteile->addItem(Q(GetText("FRAME_DEFAULT_CUTS_NONE")));
    ComboBox_NurMarkierteBauteile->addItem(Q(GetText("FRAME_DEFAULT_CUTS_ALL")));
    ComboBox_NurMarkierteBauteile->addItem(Q(GetText("FRAME_DEFAULT_CUTS_SELECTED")));
    ComboBox_NurMarkierteBauteile->setCurrentIndex(SavedComboIndex);
    --ScrollGuard;
}

void TDefaultModuleFrame::FrameHidden() { SavedComboIndex = ComboBox_NurMarkierteBauteile->currentIndex(); }

// Turns the flags into a name, the section flag first and then the halves: LowerHalf alone with
// the section gives "schnitte_l_s", both halves without it "schnitte_lr". The name is empty
// without a tree, or when neither a half nor the section is shown.
std::string TDefaultModuleFrame::PlaneIconName(int32_t Axis) const
{
    TQGM_MeshTree* T = Tree();
    if (!T)
        return "";
    const TQGM_CullingAxis& A = GetCullingAxis(T->GetCullingOptions(), Axis);
    if (A.ShowSlices) {
        if (A.UpperHalf && A.LowerHalf)
            return "schnitte_lt_s";
        if (A.UpperHalf)
            return "schnitte_r_s";
        if (A.LowerHalf)
            return "schnitte_l_s";
        return "schnitte_s";
    }
    if (A.UpperHalf && A.LowerHalf)
        return "schnitte_lr";
    if (A.UpperHalf)
        return "schnitte_r";
    if (A.LowerHalf)
        return "schnitte_l";
    return "";
}

// Moves the bar to where Position lies in the scene's box, counted in thousandths. In a box from
// -20 to 80, Position 30 gives (30 + 20) * 1000 / 100 = 500.
void TDefaultModuleFrame::SetScrollPosition(int32_t Axis, float Position)
{
    TQGM_MeshTree* T = Tree();
    if (!T)
        return;
    const TOutbox Box = T->GetBoundingBox(false, false);
    const float Min = BoxMin(Box, Axis), Max = BoxMax(Box, Axis);
    // A box without extent on this axis would lead to a division by zero, so the bar stays where
    // it is.
    if (Min == Max)
        return;
    const double S = std::nearbyint((static_cast<double>(Position) - Min) * 1000.0 / (static_cast<double>(Max) - Min));
    QScrollBar* Bar = ScrollBar_Schnitte[Axis];
    // Clamped while still a double: a plane typed far outside the box ends at 0 or 1000, and the
    // cast to int32_t cannot overflow.
    const int32_t V = static_cast<int32_t>(std::clamp(S, static_cast<double>(Bar->minimum()),
                                                      static_cast<double>(Bar->maximum())));
    // Without the guard the bar would call ScrollBar_Schnitte_Change, which would replace the
    // exact position by the nearest thousandth of the box.
    ++ScrollGuard;
    Bar->setValue(V);
    --ScrollGuard;
}

void TDefaultModuleFrame::WriteOptions(const TQGM_CullingOptions& Options)
{
    if (TQGM_MeshTree* T = Tree())
        T->SetCullingOptions(Options);
}

// Fills the widgets from the tree's options. While EditGuard is up, Edit_Schnitte_Change does not
// write the rounded text back, so with a unit factor of 1 a plane at 1.2345 is not turned into
// 1.23. It still calls UpdateCutButton when a text changes.
void TDefaultModuleFrame::ShowCutOptions()
{
    for (TCutPlaneIcon* I : PaintBox_Schnitte)
        I->update();
    TQGM_MeshTree* T = Tree();
    if (T) {
        ++EditGuard;
        const TQGM_CullingOptions O = T->GetCullingOptions();
        // Entry 1 stands for OnlySelected 0 and entry 2 for OnlySelected 1. With no active axis
        // the combo box keeps the entry it has.
        if (AnyAxisActive(O)) {
            ++ScrollGuard;
            ComboBox_NurMarkierteBauteile->setCurrentIndex(O.OnlySelected == 1 ? 2 : 1);
            --ScrollGuard;
        }
        for (int32_t a = 0; a < 3; ++a)
            Edit_Schnitte[a]->setText(
                Q(Format("%.2f", static_cast<double>(GetCullingAxis(O, a).Value / LengthUnitFactor))));
        --EditGuard;
        for (int32_t a = 0; a < 3; ++a)
            SetScrollPosition(a, GetCullingAxis(O, a).Value);
    }
    Fire("dorender");
}

// Turns the bar into a position: in a box from -20 to 80, bar value 250 gives -20 + 100 / 1000 *
// 250 = 5. The position is handed on as text, which Edit_Schnitte_Change parses, so the plane
// moves in steps of 0.01 display units.
void TDefaultModuleFrame::ScrollBar_Schnitte_Change(int32_t Axis)
{
    TQGM_MeshTree* T = Tree();
    if (ScrollGuard != 0 || !T)
        return;
    const TOutbox Box = T->GetBoundingBox(false, false);
    const float Min = BoxMin(Box, Axis), Max = BoxMax(Box, Axis);
    const float Position = Min + (Max - Min) / 1000.0f * static_cast<float>(ScrollBar_Schnitte[Axis]->value());
    // The edit's signal is blocked and its handler called by hand, so it runs exactly once, even
    // if the rounded text is the same as before.
    const QSignalBlocker Block(Edit_Schnitte[Axis]);
    Edit_Schnitte[Axis]->setText(Q(Format("%.2f", static_cast<double>(Position / LengthUnitFactor))));
    Edit_Schnitte_Change(Axis);
}

// Writes the typed position into the tree; text that is not a number counts as 0. The stored value
// is the text times LengthUnitFactor, so with a factor of 10 the text 2.5 becomes 25.
void TDefaultModuleFrame::Edit_Schnitte_Change(int32_t Axis)
{
    TQGM_MeshTree* T = Tree();
    if (T && EditGuard == 0) {
        const float Value = StrToFloatPointDef(Edit_Schnitte[Axis]->text().toStdString(), 0.0f) * LengthUnitFactor;
        TQGM_CullingOptions O = T->GetCullingOptions();
        TQGM_CullingAxis& A = GetCullingAxis(O, Axis);
        A.Value = Value;
        // A new position also turns the section on. That makes the axis active, so the cut button
        // is enabled below.
        A.ShowSlices = true;
        PaintBox_Schnitte[Axis]->update();
        // Entry 0 means no cuts and no longer fits, so the entry matching OnlySelected is shown.
        // Without ScrollGuard the combo box handler would write the tree's old options and render
        // them first.
        if (ComboBox_NurMarkierteBauteile->currentIndex() == 0) {
            ++ScrollGuard;
            ComboBox_NurMarkierteBauteile->setCurrentIndex(O.OnlySelected == 1 ? 2 : 1);
            --ScrollGuard;
        }
        WriteOptions(O);
        SetScrollPosition(Axis, Value);
        // The cache is emptied after the new options are written and before the render event.
        Module->ClearCullingCache();
        Fire("forcerender");
    }
    UpdateCutButton();
}

// A left click acts by its column in the 24 pixel icon: 0 to 6 toggles the lower half, 7 to 13 the
// section, 14 to 23 the upper half. Value does not change, so edit and bar need no refresh. A
// right click opens the plane's menu at the pointer, with or without a tree.
void TDefaultModuleFrame::PaintBox_Schnitte_MouseDown(int32_t Axis, bool Left, int32_t X, int32_t Y)
{
    TQGM_MeshTree* T = Tree();
    if (Left && T) {
        TQGM_CullingOptions O = T->GetCullingOptions();
        TQGM_CullingAxis& A = GetCullingAxis(O, Axis);
        if (X < 7)
            A.LowerHalf = !A.LowerHalf;
        else if (X > 13)
            A.UpperHalf = !A.UpperHalf;
        else
            A.ShowSlices = !A.ShowSlices;
        if (ComboBox_NurMarkierteBauteile->currentIndex() == 0) {
            ++ScrollGuard;
            ComboBox_NurMarkierteBauteile->setCurrentIndex(O.OnlySelected == 1 ? 2 : 1);
            --ScrollGuard;
        }
        WriteOptions(O);
        PaintBox_Schnitte[Axis]->update();
        Module->ClearCullingCache();
        Fire("dorender");
    } else if (!Left) {
        PopupMenu_CutXPopup(Axis);
        PopupMenu_Cut[Axis]->popup(PaintBox_Schnitte[Axis]->mapToGlobal(QPoint(X, Y)));
    }
    UpdateCutButton();
}

// Builds the menu anew for each opening, so texts follow the language and the check mark follows
// PointsOnSlices. clear deletes the actions the menu owns and their connections with them, so a
// click does not run earlier handlers as well.
void TDefaultModuleFrame::PopupMenu_CutXPopup(int32_t Axis)
{
    QMenu* M = PopupMenu_Cut[Axis];
    M->clear();
    const char* SetKeys[3] = {"FRAME_DEFAULT_SETCUT_X", "FRAME_DEFAULT_SETCUT_Y", "FRAME_DEFAULT_SETCUT_Z"};
    const int32_t Tag = Axis + 1;
    QAction* Set = M->addAction(Q(GetText(SetKeys[Axis])));
    Set->setData(Tag);
    connect(Set, &QAction::triggered, this, [this, Tag] { MenuItem_SetCutClick(Tag); });
    QAction* Reset = M->addAction(Q(GetText("FRAME_DEFAULT_RESETCUTS")));
    Reset->setData(Tag);
    connect(Reset, &QAction::triggered, this, [this, Tag] { ResetCutAxis(Tag); });
    QAction* Points = M->addAction(Q(GetText("FRAME_DEFAULT_SHOWPOINTSONGRID")));
    Points->setCheckable(true);
    Points->setChecked(GlobalSettings() && GlobalSettings()->PointsOnSlices);
    connect(Points, &QAction::triggered, this, [this] { TogglePointsOnCut(); });
}

// Tags count the axes from 1, so X, Y and Z ask for mouse modes 5, 6 and 7. Other tags are
// ignored.
void TDefaultModuleFrame::MenuItem_SetCutClick(int32_t Tag)
{
    if (Tag >= 1 && Tag <= 3 && Module)
        Module->SetMouseMode(static_cast<uint8_t>(4 + Tag));
}

// Puts one axis back to the inactive state and position 0; the other two keep theirs. The options
// must be written before ShowCutOptions, which reads them from the tree.
void TDefaultModuleFrame::ResetCutAxis(int32_t Tag)
{
    TQGM_MeshTree* T = Tree();
    if (!T || Tag < 1 || Tag > 3)
        return;
    const int32_t Axis = Tag - 1;
    TQGM_CullingOptions O = T->GetCullingOptions();
    TQGM_CullingAxis& A = GetCullingAxis(O, Axis);
    A.UpperHalf = true;
    A.LowerHalf = true;
    A.ShowSlices = false;
    A.Value = 0;
    ++ScrollGuard;
    // ShowCutOptions later moves the bar to where position 0 lies in the box, for example 500 in a
    // box from -50 to 50. If the box has no extent on this axis, the 0 set here remains.
    ScrollBar_Schnitte[Axis]->setValue(0);
    --ScrollGuard;
    WriteOptions(O);
    ShowCutOptions();
}

void TDefaultModuleFrame::TogglePointsOnCut()
{
    if (TSettings* S = GlobalSettings())
        S->PointsOnSlices = !S->PointsOnSlices;
    Fire("dorender");
}

// Runs for a user's choice and, called directly, for the reset button. Entry 0 writes freshly
// reset options; entries 1 and 2 keep the planes and set OnlySelected to 0 or 1.
void TDefaultModuleFrame::ComboBox_NurMarkierteBauteileChange()
{
    TQGM_MeshTree* T = Tree();
    if (!T || EditGuard != 0 || ScrollGuard != 0)
        return;
    const int32_t Index = ComboBox_NurMarkierteBauteile->currentIndex();
    if (Index == 0) {
        TQGM_CullingOptions O{};
        ResetCullingOptions(O);
        WriteOptions(O);
        ShowCutOptions();
        // Has to follow ShowCutOptions, which puts the bars where the plane positions lie in the
        // box; here they go to their left end instead.
        ++ScrollGuard;
        for (QScrollBar* B : ScrollBar_Schnitte)
            B->setValue(B->minimum());
        --ScrollGuard;
    } else if (Index == 1 || Index == 2) {
        TQGM_CullingOptions O = T->GetCullingOptions();
        O.OnlySelected = static_cast<uint8_t>(Index - 1);
        WriteOptions(O);
    }
    Module->ClearCullingCache();
    Fire("dorender");
    UpdateCutButton();
}

void TDefaultModuleFrame::Button_ResetClick()
{
    // The change handler runs even when the index is 0 already.
    const QSignalBlocker Block(ComboBox_NurMarkierteBauteile);
    // The blocker keeps the signal from running the handler a second time when the index does
    // change.
    ComboBox_NurMarkierteBauteile->setCurrentIndex(0);
    ComboBox_NurMarkierteBauteileChange();
}

void TDefaultModuleFrame::UpdateCutButton()
{
    TQGM_MeshTree* T = Tree();
    Button_Cut->setEnabled(T && AnyAxisActive(T->GetCullingOptions()));
}

// Ends the display of the cut planes and hands one plane's axis and position to the volume cut.
// Nothing happens if the snap-in or the tree is missing, no axis is active or the question is
// cancelled.
void TDefaultModuleFrame::Button_CutClick()
{
    auto* SnapIn = Module ? dynamic_cast<TSnapIn_VolumeCut*>(Module->SnapInHandler.FindSnapIn("volumecut")) : nullptr;
    TQGM_MeshTree* T = Tree();
    if (!SnapIn || !T)
        return;
    TQGM_CullingOptions O = T->GetCullingOptions();
    int32_t Active = 0;
    int32_t Axis = -1;
    bool Allowed[3];
    for (int32_t a = 0; a < 3; ++a) {
        Allowed[a] = AxisActive(GetCullingAxis(O, a));
        if (Allowed[a]) {
            ++Active;
            // With one active axis this is the answer. With several it is just the last one found,
            // and the question below replaces it.
            Axis = a;
        }
    }
    if (Active > 1) {
        TChooseCuttingAxisForm Form(this, Allowed[0], Allowed[1], Allowed[2]);
        Axis = ExecModalForm(Form) == TPlacementDialog::ResultAccept ? Form.ChosenAxis : -1;
    }
    if (Axis < 0 || Axis > 2)
        return;
    // The limit to marked parts applies only if some part is marked; otherwise the box is not
    // limited to them either.
    const bool OnlyMarked = T->GetSelectedCount() > 0 && O.OnlySelected == 1;
    const TOutbox Box = T->GetBoundingBox(OnlyMarked, false);
    // Read before the reset clears it. Only the chosen axis loses its position; the other two
    // become inactive but keep their Value.
    const float Position = GetCullingAxis(O, Axis).Value;
    GetCullingAxis(O, Axis).Value = 0;
    for (int32_t a = 0; a < 3; ++a) {
        TQGM_CullingAxis& A = GetCullingAxis(O, a);
        A.UpperHalf = true;
        A.LowerHalf = true;
        A.ShowSlices = false;
    }
    WriteOptions(O);
    ShowCutOptions();
    // Cleared before StartPlaneCut and before the switch is queued, so that both find it false.
    SnapIn->ResetOnActivate = false;
    Fire("dorender");
    SnapIn->StartPlaneCut(Axis, OnlyMarked, Position, Box);
    if (TModuleEventHandler* E = Module->GetEventHandler())
        E->QueueSimpleEvent("default_switchtovolumecut");
    UpdateCutButton();
}

// Refreshes the part counts, area, volume and the figures of the marked parts. With no part marked
// the sizes and the triangle count stay 0; without a tree the other numbers are 0 too.
void TDefaultModuleFrame::ShowInformation()
{
    TQGM_MeshTree* T = Tree();
    double Area = 0, Volume = 0;
    bool VolumeValid = true;
    int32_t Marked = 0, Total = 0, Hidden = 0;
    float Sizes[3] = {0, 0, 0};
    int64_t Triangles = 0;
    if (T) {
        T->GetTotalAreaAndVolume(true, Area, Volume, VolumeValid);
        Marked = T->GetSelectedCount();
        Total = T->GetMeshCount();
        Hidden = Total - T->GetVisibleCount();
        if (Marked > 0) {
            // One box surrounds the marked parts together: two cubes of size 10 with a gap of 5
            // along x give a length of 25.
            const TOutbox B = T->GetBoundingBox(true, false);
            for (int32_t a = 0; a < 3; ++a)
                Sizes[a] = std::fabs(BoxMax(B, a) - BoxMin(B, a));
            for (int32_t i = 0; i < Total; ++i) {
                TQGM_MeshTreeMesh* P = T->GetMesh(i);
                if (P->Selected && P->GetMesh())
                    Triangles += P->GetMesh()->GetFaceCount();
            }
        }
    }
    // The three texts end with a blank before the hidden-parts text; the
    // language texts lose trailing blanks when they load, so it is put back
    // here.
    std::string Text;
    // Total is tested first, so a single part takes the first text whether it is marked or not. 1
    // of 5 takes the second text; 0 of 5, 3 of 5 and an empty tree take the third.
    if (Total == 1)
        Text = FormatLanguageText(GetText("FRAME_DEFAULT_SELECTEDPARTS_SINGULARSINGULAR"), Marked, Total);
    else if (Marked == 1)
        Text = FormatLanguageText(GetText("FRAME_DEFAULT_SELECTEDPARTS_SINGULARPLURAL"), Marked, Total);
    else
        Text = FormatLanguageText(GetText("FRAME_DEFAULT_SELECTEDPARTS_PLURALPLURAL"), Marked, Total);
    if (Text.empty() || Text.back() != ' ')
        Text += ' ';
    if (Hidden == 1)
        Text += " " + FormatLanguageText(GetText("FRAME_DEFAULT_HIDDENPARTS_SINGULAR"), Hidden);
    else if (Hidden > 1)
        Text += " " + FormatLanguageText(GetText("FRAME_DEFAULT_HIDDENPARTS_PLURAL"), Hidden);
    Label_SelectedParts->setText(Q(Text));
    for (int32_t a = 0; a < 3; ++a)
        Edit_Size[a]->setText(Q(Format("%.2f", static_cast<double>(Sizes[a] / LengthUnitFactor))));
    // Dashes replace the volume when the tree reports it as not valid; the area is shown in either
    // case.
    Edit_Volume->setText(VolumeValid ? Q(Format("%.2f", Volume / VolumeUnitFactor)) : QString("---"));
    Edit_Area->setText(Q(Format("%.2f", Area / AreaUnitFactor)));
    Edit_TriangleCount->setText(Q(Format("%d", static_cast<int32_t>(Triangles))));
}
