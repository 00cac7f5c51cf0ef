/*
 * Side panel of the volume cut: it shows the plane held by the snap-in's plane cutter, moves it
 * along its normal and carries out the cut with the chosen options. Input goes to the snap-in or
 * its cutter, while UpdateInformation and ActivateFrame bring their state back into the widgets.
 * The flags UpdatingInformation and SyncingCheckBoxes keep these refreshes from being taken for
 * input. GetVolumeCutFrame creates the frame on first use and registers the two events that call
 * the refreshes. The snap-in may be null, so handlers test it before use.
 */
#include "modules/default/qt/Frame_Module_VolumeCut.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "modules/default/Unit_SnapIn_Default.h"
#include "modules/default/qt/Unit_SnapIn_VolumeCut.h"
#include "modules/default/qt/form_PlacementDialog.h"
#include "modules/system/Unit_QMS_ModuleSnapIn.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

const char* const cGroup = "volumecut";

// A default is kept as text; the switches use "1" for on and "0" for off and are read back with
// GetBoolSetting.
struct TDefaultSetting {
    const char* Key;
    const char* Value;
};
const TDefaultSetting cDefaults[] = {
    {"volumecut_keeporiginal", "1"},   {"volumecut_triangulate", "1"},     {"volumecut_onlyselected", "0"},
    {"volumecut_planeboundary", "0"},  {"volumecut_stitch", "1"},          {"volumecut_createsubgroup", "1"},
    {"polygoncut_keeporiginal", "1"},  {"polygoncut_triangulate", "1"},    {"polygoncut_onlyselected", "0"},
    {"polygoncut_stitch", "1"},        {"polygoncut_createsubgroup", "1"},
};

QString Text(const std::string& Key) { return QString::fromStdString(GetText(Key)); }

std::string Fixed3(float V) { return Format("%.3f", static_cast<double>(V)); }

} // namespace

TDefaultModuleFrame_VolumeCut::TDefaultModuleFrame_VolumeCut(QWidget* Owner, TQuarVixModule_Virtual* AModule,
                                                             TSnapIn_VolumeCut* ASnapIn)
    : QWidget(Owner), Module(AModule), SnapIn(ASnapIn)
{
    setObjectName("TDefaultModuleFrame_VolumeCut");
    resize(320, 379);
    auto* Top = new QVBoxLayout(this);
    PageControl_CutType = MakeNamedWidget<QTabWidget>(this, "PageControl_CutType");
    Top->addWidget(PageControl_CutType);
    // The pages are made without a parent. addTab hands them to the tab widget, which owns them
    // from then on.
    TabSheet_PlaneCut = MakeNamedWidget<QWidget>(nullptr, "TabSheet_PlaneCut");
    TabSheet_PolygonCut = MakeNamedWidget<QWidget>(nullptr, "TabSheet_PolygonCut");
    PageControl_CutType->addTab(TabSheet_PlaneCut, QString());
    PageControl_CutType->addTab(TabSheet_PolygonCut, QString());

    auto* G = new QGridLayout(TabSheet_PlaneCut);
    // Row is raised by the last widget placed in a row, so a widget added to a row has to go in
    // before that one.
    int Row = 0;
    GroupBox_InformationTitle = MakeNamedWidget<QLabel>(TabSheet_PlaneCut, "GroupBox_Information");
    G->addWidget(GroupBox_InformationTitle, Row++, 0, 1, 5);
    Label_BasePoint = MakeNamedWidget<QLabel>(TabSheet_PlaneCut, "Label_BasePoint");
    Edit_BasePointX = MakeNamedWidget<QLineEdit>(TabSheet_PlaneCut, "Edit_BasePointX");
    Edit_BasePointY = MakeNamedWidget<QLineEdit>(TabSheet_PlaneCut, "Edit_BasePointY");
    Edit_BasePointZ = MakeNamedWidget<QLineEdit>(TabSheet_PlaneCut, "Edit_BasePointZ");
    Label_BasePointUnit = new QLabel(TabSheet_PlaneCut);
    G->addWidget(Label_BasePoint, Row, 0);
    G->addWidget(Edit_BasePointX, Row, 1);
    G->addWidget(Edit_BasePointY, Row, 2);
    G->addWidget(Edit_BasePointZ, Row, 3);
    G->addWidget(Label_BasePointUnit, Row++, 4);
    Label_MoveParallel = MakeNamedWidget<QLabel>(TabSheet_PlaneCut, "Label_MoveParallel");
    Edit_MoveParallelAmount = MakeNamedWidget<QLineEdit>(TabSheet_PlaneCut, "Edit_MoveParallelAmount");
    Edit_MoveParallelAmount->setText("0.00");
    Button_MoveParallelPlus = MakeNamedWidget<QPushButton>(TabSheet_PlaneCut, "Button_MoveParallelPlus");
    Button_MoveParallelMinus = MakeNamedWidget<QPushButton>(TabSheet_PlaneCut, "Button_MoveParallelMinus");
    Button_MoveParallelPlus->setText("+");
    Button_MoveParallelMinus->setText("-");
    Label_MoveParallelUnit = new QLabel(TabSheet_PlaneCut);
    G->addWidget(Label_MoveParallel, Row, 0);
    G->addWidget(Edit_MoveParallelAmount, Row, 1);
    G->addWidget(Button_MoveParallelPlus, Row, 2);
    G->addWidget(Button_MoveParallelMinus, Row, 3);
    G->addWidget(Label_MoveParallelUnit, Row++, 4);
    // The tables hold the addresses of the members, and the loop stores the new widgets through
    // them. Roll, pitch and yaw must stand in the same order in all the tables, including Names
    // and Ranges.
    QLabel** Labels[3] = {&Label_Roll, &Label_Pitch, &Label_Yaw};
    QScrollBar** Bars[3] = {&ScrollBar_Roll, &ScrollBar_Pitch, &ScrollBar_Yaw};
    QLineEdit** Edits[3] = {&Edit_Roll, &Edit_Pitch, &Edit_Yaw};
    const char* Names[3][3] = {{"Label_Roll", "ScrollBar_Roll", "Edit_Roll"},
                               {"Label_Pitch", "ScrollBar_Pitch", "Edit_Pitch"},
                               {"Label_Yaw", "ScrollBar_Yaw", "Edit_Yaw"}};
    // Limits in degrees: roll and yaw run from -180 to 180, pitch from -90 to 90.
    const int Ranges[3] = {180, 90, 180};
    for (int i = 0; i < 3; ++i) {
        *Labels[i] = MakeNamedWidget<QLabel>(TabSheet_PlaneCut, Names[i][0]);
        *Bars[i] = MakeNamedWidget<QScrollBar>(TabSheet_PlaneCut, Names[i][1]);
        (*Bars[i])->setOrientation(Qt::Horizontal);
        (*Bars[i])->setRange(-Ranges[i], Ranges[i]);
        (*Bars[i])->setPageStep(10);
        *Edits[i] = MakeNamedWidget<QLineEdit>(TabSheet_PlaneCut, Names[i][2]);
        Label_Deg[i] = new QLabel(TabSheet_PlaneCut);
        G->addWidget(*Labels[i], Row, 0);
        G->addWidget(*Bars[i], Row, 1, 1, 2);
        G->addWidget(*Edits[i], Row, 3);
        G->addWidget(Label_Deg[i], Row++, 4);
        QScrollBar* Bar = *Bars[i];
        QLineEdit* Edit = *Edits[i];
        // The bar steps in whole degrees and writes them with three decimals, so 45 becomes
        // 45.000. The lambda captures the widget pointer itself, because the table Edits is gone
        // once the constructor ends.
        connect(Bar, &QScrollBar::valueChanged, this, [this, Edit](int V) {
            if (PlaneEditing && !UpdatingInformation)
                Edit->setText(QString::fromStdString(Fixed3(static_cast<float>(V))));
        });
    }
    Label_Size = MakeNamedWidget<QLabel>(TabSheet_PlaneCut, "Label_Size");
    Edit_Size1 = MakeNamedWidget<QLineEdit>(TabSheet_PlaneCut, "Edit_Size1");
    Label_X = MakeNamedWidget<QLabel>(TabSheet_PlaneCut, "Label_X");
    Label_X->setText("X");
    Edit_Size2 = MakeNamedWidget<QLineEdit>(TabSheet_PlaneCut, "Edit_Size2");
    Label_SizeUnit = new QLabel(TabSheet_PlaneCut);
    G->addWidget(Label_Size, Row, 0);
    G->addWidget(Edit_Size1, Row, 1);
    G->addWidget(Label_X, Row, 2);
    G->addWidget(Edit_Size2, Row, 3);
    G->addWidget(Label_SizeUnit, Row++, 4);
    GroupBox_CutOptionsTitle = MakeNamedWidget<QLabel>(TabSheet_PlaneCut, "GroupBox_CutOptions");
    G->addWidget(GroupBox_CutOptionsTitle, Row++, 0, 1, 5);
    CheckBox_PlaneCut_OnlySelected = MakeNamedWidget<QCheckBox>(TabSheet_PlaneCut, "CheckBox_PlaneCut_OnlySelected");
    CheckBox_PlaneBoundary = MakeNamedWidget<QCheckBox>(TabSheet_PlaneCut, "CheckBox_PlaneBoundary");
    CheckBox_PlaneCut_Stitch = MakeNamedWidget<QCheckBox>(TabSheet_PlaneCut, "CheckBox_PlaneCut_Stitch");
    CheckBox_PlaneCut_RemoveOriginals =
        MakeNamedWidget<QCheckBox>(TabSheet_PlaneCut, "CheckBox_PlaneCut_RemoveOriginals");
    CheckBox_PlaneCut_TriangulateCuts =
        MakeNamedWidget<QCheckBox>(TabSheet_PlaneCut, "CheckBox_PlaneCut_TriangulateCuts");
    CheckBox_PlaneCut_CreateSubgroup =
        MakeNamedWidget<QCheckBox>(TabSheet_PlaneCut, "CheckBox_PlaneCut_CreateSubgroup");
    // The right column starts at half the option group's width.
    G->addWidget(CheckBox_PlaneCut_OnlySelected, Row, 0, 1, 2);
    G->addWidget(CheckBox_PlaneBoundary, Row++, 2, 1, 3);
    G->addWidget(CheckBox_PlaneCut_Stitch, Row, 0, 1, 2);
    G->addWidget(CheckBox_PlaneCut_RemoveOriginals, Row++, 2, 1, 3);
    G->addWidget(CheckBox_PlaneCut_TriangulateCuts, Row, 0, 1, 2);
    G->addWidget(CheckBox_PlaneCut_CreateSubgroup, Row++, 2, 1, 3);
    Button_Close = MakeNamedWidget<QPushButton>(TabSheet_PlaneCut, "Button_Close");
    Button_CutPlane = MakeNamedWidget<QPushButton>(TabSheet_PlaneCut, "Button_CutPlane");
    G->addWidget(Button_Close, Row, 0, 1, 2);
    G->addWidget(Button_CutPlane, Row++, 2, 1, 3);
    G->setRowStretch(Row, 1);

    auto* P = new QVBoxLayout(TabSheet_PolygonCut);
    CheckBox_PolygonCut_OnlySelected = MakeNamedWidget<QCheckBox>(TabSheet_PolygonCut, "CheckBox_PolygonCut_OnlySelected");
    P->addWidget(CheckBox_PolygonCut_OnlySelected);
    P->addStretch(1);

    // The defaults are registered before the group is loaded, and the settings are read only after
    // that, so that a key which was never stored still has a value.
    TConfigHandler* C = GlobalConfigHandler();
    for (const TDefaultSetting& D : cDefaults)
        C->RegisterSettingDefault(cGroup, D.Key, D.Value);
    C->LoadSettingGroup(cGroup);
    // The snap-in's OnlySelected is the state both pages share, and their two boxes are set from
    // it below. Without a snap-in they start unchecked.
    if (SnapIn)
        SnapIn->OnlySelected = C->GetBoolSetting(cGroup, "volumecut_onlyselected");
    CheckBox_PlaneCut_TriangulateCuts->setChecked(C->GetBoolSetting(cGroup, "volumecut_triangulate"));
    CheckBox_PlaneCut_OnlySelected->setChecked(SnapIn && SnapIn->OnlySelected);
    CheckBox_PolygonCut_OnlySelected->setChecked(SnapIn && SnapIn->OnlySelected);

    // Without plane editing: no polygon page, no entry of the plane's
    // placement, and the fixed options shown as they apply.
    PageControl_CutType->setTabVisible(1, false);
    for (QWidget* W : std::initializer_list<QWidget*>{Edit_BasePointX, Edit_BasePointY, Edit_BasePointZ, Label_Roll,
                                                      Label_Pitch, Label_Yaw, ScrollBar_Roll, ScrollBar_Pitch,
                                                      ScrollBar_Yaw, Edit_Roll, Edit_Pitch, Edit_Yaw, Label_Size,
                                                      Edit_Size1, Edit_Size2, Label_X, Label_SizeUnit,
                                                      Label_BasePointUnit, Label_Deg[0], Label_Deg[1], Label_Deg[2],
                                                      CheckBox_PlaneBoundary, CheckBox_PlaneCut_RemoveOriginals,
                                                      CheckBox_PlaneCut_Stitch, CheckBox_PlaneCut_CreateSubgroup})
        W->setEnabled(false);
    // Button_CutPlaneClick reads its options from the boxes, disabled or not, so the values set
    // here are the ones the cut gets.
    CheckBox_PlaneCut_RemoveOriginals->setChecked(true);
    CheckBox_PlaneCut_Stitch->setChecked(true);
    CheckBox_PlaneCut_CreateSubgroup->setChecked(true);
    CheckBox_PlaneBoundary->setChecked(false);
    // Replaces the 0.00 set above, so that plus and minus move the plane without any typing. The
    // step is in display units: 0.05 when LengthUnit is 2, otherwise 1.
    Edit_MoveParallelAmount->setText(LengthUnit == 2 ? "0.05" : "1");
    const int Square = Button_MoveParallelPlus->sizeHint().height();
    Button_MoveParallelPlus->setFixedSize(Square, Square);
    Button_MoveParallelMinus->setFixedSize(Square, Square);

    // setChecked does not emit clicked, so the code can set these boxes without running the
    // handler.
    connect(CheckBox_PlaneCut_OnlySelected, &QCheckBox::clicked, this, [this] { CheckBox_OnlySelectedClick(true); });
    connect(CheckBox_PolygonCut_OnlySelected, &QCheckBox::clicked, this, [this] { CheckBox_OnlySelectedClick(false); });
    // Connected after the pages were added: adding the first page already emits currentChanged,
    // which would activate the plane cutter during construction.
    connect(PageControl_CutType, &QTabWidget::currentChanged, this, [this](int I) { PageChanged(I); });
    connect(Button_MoveParallelPlus, &QPushButton::clicked, this, [this] { MoveParallel(true); });
    connect(Button_MoveParallelMinus, &QPushButton::clicked, this, [this] { MoveParallel(false); });
    connect(Button_CutPlane, &QPushButton::clicked, this, [this] { Button_CutPlaneClick(); });
    connect(Button_Close, &QPushButton::clicked, this, [this] { Button_CloseClick(); });
    connect(Edit_BasePointX, &QLineEdit::textChanged, this, [this] { Edit_BasePointChange(0); });
    connect(Edit_BasePointY, &QLineEdit::textChanged, this, [this] { Edit_BasePointChange(1); });
    connect(Edit_BasePointZ, &QLineEdit::textChanged, this, [this] { Edit_BasePointChange(2); });
    UpdateLanguage();
}

TDefaultModuleFrame_VolumeCut::~TDefaultModuleFrame_VolumeCut() = default;

// Does nothing without a module or an event handler, so callers need no test of their own.
void TDefaultModuleFrame_VolumeCut::Fire(const char* Name) const
{
    if (TModuleEventHandler* E = Module ? Module->GetEventHandler() : nullptr)
        E->FireSimpleEvent(Name);
}

// Sets the texts and units in the current language. The numbers in the edits are not touched here;
// they are rewritten by UpdateInformation.
void TDefaultModuleFrame_VolumeCut::UpdateLanguage()
{
    PageControl_CutType->setTabText(0, Text("FRAME_DEFAULT_VOLUMECUT_PLANECUT"));
    GroupBox_InformationTitle->setText(Text("FRAME_DEFAULT_VOLUMECUT_INFORMATION"));
    Label_BasePoint->setText(Text("FRAME_DEFAULT_VOLUMECUT_BASEPOINT"));
    Label_MoveParallel->setText(LangTextColon("FRAME_DEFAULT_VOLUMECUT_MOVEPARALLEL"));
    Label_Yaw->setText(LangTextColon("FRAME_DEFAULT_VOLUMECUT_YAW"));
    Label_Pitch->setText(LangTextColon("FRAME_DEFAULT_VOLUMECUT_PITCH"));
    Label_Roll->setText(LangTextColon("FRAME_DEFAULT_VOLUMECUT_ROLL"));
    Label_Size->setText(LangTextColon("FRAME_DEFAULT_VOLUMECUT_SIZE"));
    GroupBox_CutOptionsTitle->setText(Text("FRAME_DEFAULT_VOLUMECUT_CUTOPTIONS"));
    CheckBox_PlaneCut_OnlySelected->setText(Text("FRAME_DEFAULT_VOLUMECUT_ONLYSELECTED"));
    CheckBox_PolygonCut_OnlySelected->setText(Text("FRAME_DEFAULT_VOLUMECUT_ONLYSELECTED"));
    CheckBox_PlaneBoundary->setText(Text("FRAME_DEFAULT_VOLUMECUT_PLANEBOUNDARY"));
    CheckBox_PlaneCut_RemoveOriginals->setText(Text("FRAME_DEFAULT_VOLUMECUT_REMOVEORIGINALS"));
    CheckBox_PlaneCut_TriangulateCuts->setText(Text("FRAME_DEFAULT_VOLUMECUT_TRIANGULATECUTS"));
    CheckBox_PlaneCut_Stitch->setText(Text("FRAME_DEFAULT_VOLUMECUT_STITCH"));
    CheckBox_PlaneCut_CreateSubgroup->setText(Text("FRAME_DEFAULT_VOLUMECUT_CREATESUBGROUP"));
    Button_Close->setText(Text("GENERAL_CANCEL"));
    Button_CutPlane->setText(Text("FRAME_DEFAULT_VOLUMECUT_EXECUTECUT"));
    const QString Unit = QString::fromStdString(GetLengthUnitText());
    for (QLabel* L : {Label_BasePointUnit, Label_MoveParallelUnit, Label_SizeUnit})
        L->setText(Unit);
    for (QLabel* L : Label_Deg)
        L->setText(Text("GENERAL_DEG"));
    const char* Hints[3] = {"FRAME_DEFAULT_VOLUMECUT_CREATEVERTICAL", "FRAME_DEFAULT_VOLUMECUT_CREATETANGENTIAL",
                            "FRAME_DEFAULT_VOLUMECUT_CREATE3POINTS"};
    // A creation button may be null, so the pointer is tested before use, here and in
    // UpdateInformation.
    for (int i = 0; i < 3; ++i)
        if (CreationButtons[i])
            CreationButtons[i]->setToolTip(Text(Hints[i]));
}

// Also switches the three widgets of the parallel move. With plane editing off, UpdateInformation
// therefore has to enable those three by itself instead of calling this.
void TDefaultModuleFrame_VolumeCut::EnablePlaneControls(bool On)
{
    for (QWidget* W : std::initializer_list<QWidget*>{ScrollBar_Roll, ScrollBar_Pitch, ScrollBar_Yaw, Edit_Roll,
                                                      Edit_Pitch, Edit_Yaw, Edit_BasePointX, Edit_BasePointY,
                                                      Edit_BasePointZ, Edit_MoveParallelAmount,
                                                      Button_MoveParallelPlus, Button_MoveParallelMinus})
        W->setEnabled(On);
}

// Copies the cutter's plane into the widgets. It runs on the event default_updatevolumecutinfo and
// at the end of MoveParallel, and it returns at once unless the plane cutter is active.
void TDefaultModuleFrame_VolumeCut::UpdateInformation()
{
    if (!SnapIn || !SnapIn->IsPlaneCutterActive())
        return;
    // setText and clear emit textChanged. Without this flag Edit_BasePointChange could write the
    // text, rounded to three decimals, back into the plane.
    UpdatingInformation = true;
    TCutterObject_Plane* P = SnapIn->GetPlaneCutter();
    // An invalid plane has nothing to show, so the fields are emptied and neither a move nor the
    // cut can be started.
    if (!P->Valid) {
        for (QLineEdit* E : {Edit_BasePointX, Edit_BasePointY, Edit_BasePointZ, Edit_Roll, Edit_Pitch, Edit_Yaw,
                             Edit_Size1, Edit_Size2})
            E->clear();
        EnablePlaneControls(false);
        Button_CutPlane->setEnabled(false);
    } else {
        const TVector3f B = P->GetBasePoint();
        Edit_BasePointX->setText(QString::fromStdString(Format("%.3f", static_cast<double>(B.x / LengthUnitFactor))));
        Edit_BasePointY->setText(QString::fromStdString(Format("%.3f", static_cast<double>(B.y / LengthUnitFactor))));
        Edit_BasePointZ->setText(QString::fromStdString(Format("%.3f", static_cast<double>(B.z / LengthUnitFactor))));
        P->GetAngles(Roll, Pitch, Yaw);
        Button_CutPlane->setEnabled(true);
        // The move along the normal works without plane editing.
        Edit_MoveParallelAmount->setEnabled(true);
        Button_MoveParallelPlus->setEnabled(true);
        Button_MoveParallelMinus->setEnabled(true);
        if (PlaneEditing) {
            EnablePlaneControls(true);
            // GetAngles delivers radians and the fields show degrees: pi / 2 appears as 90.000.
            const double ToDeg = 180.0 / M_PI;
            Edit_Roll->setText(QString::fromStdString(Format("%.3f", Roll * ToDeg)));
            Edit_Pitch->setText(QString::fromStdString(Format("%.3f", Pitch * ToDeg)));
            Edit_Yaw->setText(QString::fromStdString(Format("%.3f", Yaw * ToDeg)));
            // The cutter keeps half the size, so the field shows twice the value: a HalfSizeU of
            // 25 with a unit factor of 1 gives 50.000.
            Edit_Size1->setText(QString::fromStdString(Fixed3(2 * P->HalfSizeU / LengthUnitFactor)));
            Edit_Size2->setText(QString::fromStdString(Fixed3(2 * P->HalfSizeV / LengthUnitFactor)));
        }
    }
    // Mode 1, 2 or 3 holds down button 0, 1 or 2; with any other mode the three are up. This also
    // runs for an invalid plane.
    for (int i = 0; i < 3; ++i)
        if (CreationButtons[i])
            CreationButtons[i]->setDown(P->Mode == i + 1);
    UpdatingInformation = false;
}

// Runs on the event default_volumecut_onactivate and brings page and boxes in line with the
// snap-in. If neither cutter is active, the page stays as it is.
void TDefaultModuleFrame_VolumeCut::ActivateFrame()
{
    if (!SnapIn)
        return;
    // Needed for the page above all: setCurrentIndex emits currentChanged, and PageChanged would
    // then activate or deactivate a cutter while the frame is only following the snap-in.
    SyncingCheckBoxes = true;
    if (SnapIn->IsPlaneCutterActive())
        PageControl_CutType->setCurrentIndex(0);
    else if (SnapIn->IsPolygonCutterActive())
        PageControl_CutType->setCurrentIndex(1);
    CheckBox_PlaneCut_OnlySelected->setChecked(SnapIn->OnlySelected);
    CheckBox_PolygonCut_OnlySelected->setChecked(SnapIn->OnlySelected);
    SyncingCheckBoxes = false;
}

// Both pages carry the same option, so a click on either box stores it in the snap-in and copies
// it to the other box.
void TDefaultModuleFrame_VolumeCut::CheckBox_OnlySelectedClick(bool PlanePage)
{
    if (SyncingCheckBoxes || !SnapIn)
        return;
    QCheckBox* Box = PlanePage ? CheckBox_PlaneCut_OnlySelected : CheckBox_PolygonCut_OnlySelected;
    QCheckBox* Other = PlanePage ? CheckBox_PolygonCut_OnlySelected : CheckBox_PlaneCut_OnlySelected;
    SnapIn->OnlySelected = Box->isChecked();
    SyncingCheckBoxes = true;
    Other->setChecked(Box->isChecked());
    SyncingCheckBoxes = false;
}

// Page 0 starts the plane cutter; any other page ends the cutter in use. Page changes made by
// ActivateFrame are ignored through SyncingCheckBoxes.
void TDefaultModuleFrame_VolumeCut::PageChanged(int32_t Index)
{
    if (SyncingCheckBoxes || !SnapIn)
        return;
    if (Index == 0)
        SnapIn->ActivatePlaneCutter();
    else
        SnapIn->DeactivateCutter();
    Fire("dorender");
}

// Moves the plane by the typed step. Text that is not a number counts as 0 and so moves nothing.
// With a LengthUnitFactor of 10, the text 1 gives +10 for the plus button and -10 for the minus
// button.
void TDefaultModuleFrame_VolumeCut::MoveParallel(bool Plus)
{
    if (!SnapIn || !SnapIn->IsPlaneCutterActive())
        return;
    float Amount = StrToFloatPointDef(Edit_MoveParallelAmount->text().toStdString(), 0.0f) * LengthUnitFactor;
    if (!Plus)
        Amount = -Amount;
    SnapIn->GetPlaneCutter()->MoveAlongNormal(Amount);
    Fire("dorender");
    // Reads the plane back from the cutter, so that the base point fields follow the move.
    UpdateInformation();
}

// Without plane editing most option boxes hold the fixed values from the constructor. Saving is
// skipped then, so these do not replace the stored choices; OnlySelected and the triangulate box
// are not stored either.
void TDefaultModuleFrame_VolumeCut::SaveSettings()
{
    if (!PlaneEditing)
        return;
    TConfigHandler* C = GlobalConfigHandler();
    const bool Only = SnapIn && SnapIn->OnlySelected;
    C->SetBoolSetting(cGroup, "volumecut_onlyselected", Only, false);
    C->SetBoolSetting(cGroup, "polygoncut_onlyselected", Only, false);
    // Stored the other way round: a ticked box for removing the originals is saved as keeporiginal
    // false.
    C->SetBoolSetting(cGroup, "volumecut_keeporiginal", !CheckBox_PlaneCut_RemoveOriginals->isChecked(), false);
    C->SetBoolSetting(cGroup, "volumecut_triangulate", CheckBox_PlaneCut_TriangulateCuts->isChecked(), false);
    C->SetBoolSetting(cGroup, "volumecut_planeboundary", CheckBox_PlaneBoundary->isChecked(), false);
    C->SetBoolSetting(cGroup, "volumecut_stitch", CheckBox_PlaneCut_Stitch->isChecked(), false);
    C->SetBoolSetting(cGroup, "volumecut_createsubgroup", CheckBox_PlaneCut_CreateSubgroup->isChecked(), false);
}

// Checks that there is something to cut, runs the cut and resets the snap-in. If there is no tree,
// or the question is not answered with yes, it returns before the reset.
void TDefaultModuleFrame_VolumeCut::Button_CutPlaneClick()
{
    // Saved before the question below can turn OnlySelected off, so the stored option stays as the
    // user set it.
    SaveSettings();
    if (!SnapIn)
        return;
    ISnapIn_DefaultModuleInterface* M = SnapIn->GetModuleInterface();
    TQGM_MeshTree* Tree = M ? M->GetCurrentMeshTree() : nullptr;
    if (!Tree)
        return;
    // The cut is limited to marked parts, but none is marked. A yes lifts the limit in the
    // snap-in; any other answer leaves without cutting.
    if (SnapIn->OnlySelected && Tree->GetSelectedCount() == 0) {
        if (ShowMessageDialog(GetText("MESSAGE_VOLUMECUT_NOSELECTEDPARTS"), 3, 3) != mrYes)
            return;
        SnapIn->OnlySelected = false;
    }
    if (SnapIn->IsPlaneCutterActive())
        SnapIn->GetPlaneCutter()->ApplyPlaneCut(
            CheckBox_PlaneBoundary->isChecked(), SnapIn->OnlySelected, CheckBox_PlaneCut_CreateSubgroup->isChecked(),
            CheckBox_PlaneCut_Stitch->isChecked(), CheckBox_PlaneCut_TriangulateCuts->isChecked(),
            !CheckBox_PlaneCut_RemoveOriginals->isChecked());
    // M cannot be null here, because the tree was obtained through it.
    M->ResetSnapIn();
}

// Leaves without cutting, but the options are saved just as they are for a cut.
void TDefaultModuleFrame_VolumeCut::Button_CloseClick()
{
    SaveSettings();
    if (SnapIn && SnapIn->GetModuleInterface())
        SnapIn->GetModuleInterface()->ResetSnapIn();
}

// Carries one typed coordinate over to the plane. Axis is 0 for x and 1 for y; anything else means
// z. Texts set by UpdateInformation are ignored through its flag.
void TDefaultModuleFrame_VolumeCut::Edit_BasePointChange(int32_t Axis)
{
    if (!PlaneEditing || UpdatingInformation || !SnapIn || !SnapIn->IsPlaneCutterActive())
        return;
    QLineEdit* E = Axis == 0 ? Edit_BasePointX : (Axis == 1 ? Edit_BasePointY : Edit_BasePointZ);
    TCutterObject_Plane* P = SnapIn->GetPlaneCutter();
    TVector3f B = P->GetBasePoint();
    // C refers into the local copy B, so writing C changes one coordinate and SetBasePoint passes
    // it on together with the other two.
    float& C = Axis == 0 ? B.x : (Axis == 1 ? B.y : B.z);
    // Text that is not a number falls back to the present coordinate, so a field emptied for
    // retyping does not send the plane to 0.
    const float V = StrToFloatPointDef(E->text().toStdString(), C / LengthUnitFactor) * LengthUnitFactor;
    // The same value needs no render event. UpdateInformation is not called here, as it would
    // rewrite the text while it is being typed.
    if (V != C) {
        C = V;
        P->SetBasePoint(B);
        Fire("dorender");
    }
}

// UpdateInformation has to follow SetMode, because it reads the cutter's Mode to decide which
// creation button is down and its Valid flag to decide which controls are enabled.
void TDefaultModuleFrame_VolumeCut::CreationButtonClick(uint8_t Mode)
{
    if (!SnapIn || !SnapIn->IsPlaneCutterActive())
        return;
    SnapIn->GetPlaneCutter()->SetMode(Mode);
    Fire("updatestatusbar");
    UpdateInformation();
    Fire("dorender");
}

// Returns the frame registered as default_volumecut and creates it if there is none yet; when the
// frame is found, Owner is not used. The result is null without a module or its handler, so
// callers must test it.
TDefaultModuleFrame_VolumeCut* GetVolumeCutFrame(TQuarVixModule_Virtual* Module, QWidget* Owner)
{
    if (!Module || !Module->ModuleHandler)
        return nullptr;
    TModuleFrameHandler& Frames = Module->ModuleHandler->FrameHandler;
    if (auto* F = dynamic_cast<TDefaultModuleFrame_VolumeCut*>(Frames.FindFrame("default_volumecut")))
        return F;
    // SnapIn becomes null if what is found under this name has another type. The frame accepts
    // that, and its handlers then do no cutting.
    auto* SnapIn = dynamic_cast<TSnapIn_VolumeCut*>(Module->SnapInHandler.FindSnapIn("volumecut"));
    auto* F = new TDefaultModuleFrame_VolumeCut(Owner, Module, SnapIn);
    Frames.RegisterFrame(F, "default_volumecut");
    // Registered together with the new frame, so later calls do not add the events again. The
    // lambdas hold the plain pointer F, so the frame has to live as long as these events can fire.
    if (TModuleEventHandler* E = Module->GetEventHandler()) {
        E->RegisterEvent(std::make_unique<TModuleSimpleEvent>("default_updatevolumecutinfo", [F] { F->UpdateInformation(); }),
                         "default");
        E->RegisterEvent(std::make_unique<TModuleSimpleEvent>("default_volumecut_onactivate", [F] { F->ActivateFrame(); }),
                         "default");
    }
    return F;
}
