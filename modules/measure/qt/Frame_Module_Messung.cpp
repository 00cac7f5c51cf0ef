/*
 * Builds the side panel of the measuring module and passes what the user picks there to the
 * current option. AddButton enters tool buttons in ButtonValues with their bar and value. Clicks
 * read that map to set a mode in the measuring handler, and ShowMessung searches it to check the
 * button of a mode already set. In a cut row, scrolling writes the edit, and the edit writes the
 * culling value and moves the scroll bar. CutsUpdating and ScrollUpdating keep these writes from
 * answering each other.
 */
#include "modules/measure/qt/Frame_Module_Messung.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "modules/measure/qt/Unit_Module_Messung.h"
#include "modules/system/Unit_QMS_Resources.h"

namespace {

// Bar indexes and kind numbers as stored in ButtonValues. A value has a meaning only together with
// its bar: a TPointMeasureMode in cBarTools, one of the cKind numbers in cBarKind, and a
// TMeasureMode in the other three.
constexpr int32_t cBarTools = 0, cBarKind = 1, cBarDistance = 2, cBarAngle = 3, cBarRadius = 4;
constexpr int32_t cKindDistance = 0, cKindAngle = 1, cKindRadius = 2, cKindNote = 3;

// Tries the name with "_24" appended before the plain name, so "sel_punkt_frei" looks for
// "sel_punkt_frei_24" first. If neither resource is found, the pixmap stays null and the icon is
// empty.
QIcon GlyphIcon(const char* Name)
{
    std::string Data;
    QPixmap P;
    if (TResourceLoader::GetResourceData(std::string(Name) + "_24", "PNG", Data) ||
        TResourceLoader::GetResourceData(Name, "PNG", Data)) {
        P.loadFromData(reinterpret_cast<const uchar*>(Data.data()), static_cast<uint>(Data.size()), "PNG");
    }
    return QIcon(P);
}

QWidget* MakeBar(QWidget* Parent)
{
    auto* Bar = new QWidget(Parent);
    auto* L = new QHBoxLayout(Bar);
    L->setContentsMargins(0, 0, 0, 0);
    L->setSpacing(1);
    // The stretch has to stay the last item of the bar. It pushes the buttons to the left, and
    // AddButton relies on it when inserting at count() - 1.
    L->addStretch(1);
    return Bar;
}

// The cut state icon box of one axis.
class TCutPaintBox : public QWidget {
public:
    // The box keeps no cut state. It knows its axis, 0 to 2, and hands painting and presses to the
    // frame, which reads the state from the option each time.
    TCutPaintBox(QWidget* Parent, TMessungFrame* AFrame, int32_t AAxis) : QWidget(Parent), Frame(AFrame), Axis(AAxis)
    {
        // The same 24 by 24 area is filled in PaintBox_Schnitte_Paint, and the click zones of
        // PaintBox_Schnitte_MouseDown are cut from this width.
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter P(this);
        Frame->PaintBox_Schnitte_Paint(Axis, P);
    }
    void mousePressEvent(QMouseEvent* E) override
    {
        // The cast drops the fraction, so a press at 6.9 counts as 6 and still lands in the first
        // zone.
        Frame->PaintBox_Schnitte_MouseDown(Axis, E->button(), static_cast<int32_t>(E->position().x()));
    }

private:
    TMessungFrame* Frame;
    int32_t Axis;
};

} // namespace

TMessungFrame::TMessungFrame(QWidget* Parent, TQuarVixModule_Messung* AModule) : QWidget(Parent), Module(AModule)
{
    resize(300, 373);
    setMinimumHeight(300);
    auto* Main = new QVBoxLayout(this);
    Main->setContentsMargins(4, 4, 4, 4);
    // The bars come first because AddButton needs their layouts.
    ToolBar_MeasureTools = MakeBar(this);
    ToolBar_MeasureKind = MakeBar(this);
    ToolBar_MeasureDistance = MakeBar(this);
    ToolBar_MeasureAngle = MakeBar(this);
    ToolBar_MeasureRadius = MakeBar(this);
    Memo_Hinweis = new QPlainTextEdit(this);
    Memo_Hinweis->setFixedHeight(41);
    Memo_Informationen = new QPlainTextEdit(this);
    Memo_Informationen->setReadOnly(true);
    Memo_Informationen->setLineWrapMode(QPlainTextEdit::NoWrap);

    PopupMenu_UseToolAsDefault = new QMenu(this);
    Menu_UseThisToolAsDefault = PopupMenu_UseToolAsDefault->addAction(QString());
    connect(Menu_UseThisToolAsDefault, &QAction::triggered, this, [this] { Menu_UseThisToolAsDefaultClick(); });
    PopupMenu_UsePointModeAsDefault = new QMenu(this);
    Menu_UseThisPointModeAsDefault = PopupMenu_UsePointModeAsDefault->addAction(QString());
    connect(Menu_UseThisPointModeAsDefault, &QAction::triggered, this,
            [this] { Menu_UseThisPointModeAsDefaultClick(); });
    PopupMenu_Cut = new QMenu(this);

    // setChecked does not emit clicked, so the presets in this constructor change only the look of
    // the buttons. No mode reaches the handler through them.
    AddButton(ToolBar_MeasureTools, cBarTools, "sel_punkt_frei", mmExact)->setChecked(true);
    AddButton(ToolBar_MeasureTools, cBarTools, "sel_punkt_kante", mmEdge);
    AddButton(ToolBar_MeasureTools, cBarTools, "sel_punkt_ecke", mmCorner);
    AddButton(ToolBar_MeasureTools, cBarTools, "sel_schnitt_frei", mmSliceExact);
    AddButton(ToolBar_MeasureTools, cBarTools, "sel_schnitt_ecke", mmSliceCorner);
    // Built without AddButton on purpose of behaviour: with no auto-exclusivity it toggles by
    // itself and leaves the chosen point mode checked. It is also absent from ButtonValues.
    Button_ShowAnchor = new QToolButton(ToolBar_MeasureTools);
    Button_ShowAnchor->setCheckable(true);
    Button_ShowAnchor->setFixedSize(32, 32);
    Button_ShowAnchor->setIconSize(QSize(24, 24));
    Button_ShowAnchor->setIcon(GlyphIcon("mess_show_anchor"));
    Button_ShowAnchor->setChecked(Module && Module->ShowAnchors);
    // The five buttons sit at 0 to 4 and the stretch at 5. The gap goes in at 5, moving the
    // stretch to 6, and the anchor button goes in at 6, moving it to 7. One more point mode button
    // would raise both numbers by one.
    static_cast<QHBoxLayout*>(ToolBar_MeasureTools->layout())->insertSpacing(5, 8);
    static_cast<QHBoxLayout*>(ToolBar_MeasureTools->layout())->insertWidget(6, Button_ShowAnchor);
    connect(Button_ShowAnchor, &QToolButton::clicked, this, [this] { SpeedButton_ShowAnchorClick(); });

    Button_KindDistance = AddButton(ToolBar_MeasureKind, cBarKind, "mess_gruppe_abstand", cKindDistance);
    Button_KindAngle = AddButton(ToolBar_MeasureKind, cBarKind, "mess_gruppe_winkel", cKindAngle);
    Button_KindRadius = AddButton(ToolBar_MeasureKind, cBarKind, "mess_gruppe_radius", cKindRadius);
    Button_KindNote = AddButton(ToolBar_MeasureKind, cBarKind, "mess_hinweis", cKindNote);
    Button_KindDistance->setChecked(true);
    AddButton(ToolBar_MeasureDistance, cBarDistance, "mess_wallthickness", mmWandstaerke);
    // Auto-exclusivity works among children of one parent, so each bar keeps a checked button of
    // its own. SpeedButton_MeasureClick takes the mode from it when the bar's kind is chosen.
    AddButton(ToolBar_MeasureDistance, cBarDistance, "mess_punkt_punkt", mmPointPoint)->setChecked(true);
    AddButton(ToolBar_MeasureDistance, cBarDistance, "mess_punkt_linie", mmPointEdge);
    AddButton(ToolBar_MeasureDistance, cBarDistance, "mess_linie_punkt", mmEdgePoint);
    AddButton(ToolBar_MeasureDistance, cBarDistance, "mess_linie_linie", mmEdgeEdge);
    AddButton(ToolBar_MeasureDistance, cBarDistance, "mess_flaeche_punkt", mmFacePoint);
    AddButton(ToolBar_MeasureRadius, cBarRadius, "mess_radius_bogen", mmCircleArc)->setChecked(true);
    AddButton(ToolBar_MeasureRadius, cBarRadius, "mess_radius_3pkt", mmCircleRadius);
    AddButton(ToolBar_MeasureRadius, cBarRadius, "mess_radius_4pkt", mmSphere);
    AddButton(ToolBar_MeasureAngle, cBarAngle, "mess_winkel_3pkt", mmAngle)->setChecked(true);
    AddButton(ToolBar_MeasureAngle, cBarAngle, "mess_winkel_2lin", mmEdgeEdgeAngle);

    Main->addWidget(ToolBar_MeasureTools);
    Main->addWidget(ToolBar_MeasureKind);
    Main->addWidget(ToolBar_MeasureDistance);
    Main->addWidget(ToolBar_MeasureAngle);
    Main->addWidget(ToolBar_MeasureRadius);
    Main->addWidget(Memo_Hinweis);
    Main->addWidget(Memo_Informationen, 1);
    // The starting visibility has to agree with Button_KindDistance, which was checked above: its
    // bar is shown, while the other two and the note are hidden.
    ToolBar_MeasureAngle->hide();
    ToolBar_MeasureRadius->hide();
    Memo_Hinweis->hide();

    GroupBox_Cuts = new QGroupBox(this);
    GroupBox_Cuts->setFixedHeight(123);
    auto* Grid = new QVBoxLayout(GroupBox_Cuts);
    for (int32_t a = 0; a < 3; ++a) {
        auto* Row = new QHBoxLayout();
        Label_Axis[a] = new QLabel(GroupBox_Cuts);
        PaintBox_Schnitte[a] = new TCutPaintBox(GroupBox_Cuts, this, a);
        ScrollBar_Schnitte[a] = new QScrollBar(Qt::Horizontal, GroupBox_Cuts);
        // The bar counts thousandths of the parts' extent along the axis, not lengths, so the
        // range fits parts of any size.
        ScrollBar_Schnitte[a]->setRange(0, 1000);
        ScrollBar_Schnitte[a]->setPageStep(100);
        // Text and range are set before the signals are connected below, so no change handler runs
        // while the row is still being built.
        Edit_Schnitte[a] = new QLineEdit(QStringLiteral("0.0"), GroupBox_Cuts);
        Edit_Schnitte[a]->setFixedWidth(70);
        Edit_Schnitte[a]->installEventFilter(this);
        Label_Unit[a] = new QLabel(GroupBox_Cuts);
        Row->addWidget(Label_Axis[a]);
        Row->addWidget(PaintBox_Schnitte[a]);
        Row->addWidget(ScrollBar_Schnitte[a], 1);
        Row->addWidget(Edit_Schnitte[a]);
        Row->addWidget(Label_Unit[a]);
        Grid->addLayout(Row);
        connect(ScrollBar_Schnitte[a], &QScrollBar::valueChanged, this, [this, a] { ScrollBar_Schnitte_Change(a); });
        connect(Edit_Schnitte[a], &QLineEdit::textChanged, this, [this, a] { Edit_Schnitte_Change(a); });
    }
    CheckBox_ShowPointsOnCuts = new QCheckBox(GroupBox_Cuts);
    Grid->addWidget(CheckBox_ShowPointsOnCuts);
    connect(CheckBox_ShowPointsOnCuts, &QCheckBox::clicked, this, [this] { CheckBox_ShowPointsOnCutsClick(); });
    Main->addWidget(GroupBox_Cuts);

    // Does nothing without an option. The information memo has to exist by now, and ApplyTexts
    // likewise needs the finished widgets.
    UpdateInfoText(0);
    ApplyTexts();
}

TMessungFrame::~TMessungFrame() = default;

QToolButton* TMessungFrame::AddButton(QWidget* Bar, int32_t BarIndex, const char* Glyph, int32_t Value)
{
    auto* B = new QToolButton(Bar);
    B->setCheckable(true);
    B->setAutoExclusive(true);
    B->setFixedSize(32, 32);
    B->setIconSize(QSize(24, 24));
    B->setIcon(GlyphIcon(Glyph));
    B->setObjectName(QString::fromLatin1(Glyph));
    auto* L = static_cast<QHBoxLayout*>(Bar->layout());
    // Inserting before the last item puts the button left of the stretch from MakeBar: with two
    // buttons present count() is 3, and the new one goes to position 2.
    L->insertWidget(L->count() - 1, B);
    ButtonValues[B] = {BarIndex, Value};
    B->installEventFilter(this);
    // Point mode buttons share a handler that looks for the checked button. The other bars pass
    // the button itself, because a kind button and a tool button are treated differently.
    if (BarIndex == cBarTools) {
        connect(B, &QToolButton::clicked, this, [this] { SpeedButton_MeasurePointModeClick(); });
    } else {
        connect(B, &QToolButton::clicked, this, [this, B] { SpeedButton_MeasureClick(B); });
    }
    return B;
}

// A null result is a normal case: mmFaceEdge, mmCylinder, mmPlanePlaneAngle and mmEdgePlaneAngle,
// for instance, have no button in this frame.
QToolButton* TMessungFrame::FindButtonByValue(int32_t Bar, int32_t Value) const
{
    for (const auto& [B, V] : ButtonValues) {
        if (V.first == Bar && V.second == Value) {
            return B;
        }
    }
    return nullptr;
}

bool TMessungFrame::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        for (QLineEdit* E : Edit_Schnitte) {
            if (Watched == E) {
                const QString T = static_cast<QKeyEvent*>(Event)->text();
                // Only a key that yields exactly one character is checked. Returning true swallows
                // the key before the edit sees it.
                if (T.size() == 1 && !Edit_Schnitte_KeyPress(T.at(0).unicode())) {
                    return true;
                }
            }
        }
    }
    // A right press is consumed here, so the button gets no press of its own. The choice is made
    // first and the popup opened afterwards, because the menu actions store whatever mode the
    // handler holds when they are triggered.
    if (Event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(Event)->button() == Qt::RightButton) {
        if (auto* B = qobject_cast<QToolButton*>(Watched); B && ButtonValues.count(B)) {
            SpeedButton_MeasureToolMouseDown(B);
            QMenu* Popup = ButtonValues[B].first == cBarTools ? PopupMenu_UsePointModeAsDefault
                                                              : PopupMenu_UseToolAsDefault;
            Popup->popup(static_cast<QMouseEvent*>(Event)->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// Access to the current option goes through here. The result is null without a module or a current
// option, so callers test it before use.
TModuleOption_Messung* TMessungFrame::Option() const { return Module ? Module->GetCurrentOption() : nullptr; }

void TMessungFrame::ApplyTexts()
{
    static const struct {
        int32_t Bar;
        int32_t Value;
        const char* Key;
    } cHints[] = {{cBarTools, mmExact, "MEASUREMENT_FREE_POINT"},
                  {cBarTools, mmEdge, "MEASUREMENT_NEAREST_EDGE"},
                  {cBarTools, mmCorner, "MEASUREMENT_NEAREST_CORNER"},
                  {cBarTools, mmSliceExact, "MEASUREMENT_SLICE_EXACT"},
                  {cBarTools, mmSliceCorner, "MEASUREMENT_SLICE_CORNER"},
                  {cBarKind, cKindNote, "MEASUREMENT_ANNOTATION"},
                  {cBarKind, cKindRadius, "MEASUREMENT_MEASURERADIUS"},
                  {cBarKind, cKindAngle, "MEASUREMENT_MEASUREANGLE"},
                  {cBarKind, cKindDistance, "MEASUREMENT_MEASUREDISTANCE"},
                  {cBarDistance, mmFacePoint, "MEASUREMENT_DISTANCEFACEPOINT"},
                  {cBarDistance, mmEdgeEdge, "MEASUREMENT_DISTANCELINELINE"},
                  {cBarDistance, mmEdgePoint, "MEASUREMENT_DISTANCELINEPOINT"},
                  {cBarDistance, mmPointEdge, "MEASUREMENT_DISTANCEPOINTLINE"},
                  {cBarDistance, mmPointPoint, "MEASUREMENT_DISTANCEPOINTPOINT"},
                  {cBarDistance, mmWandstaerke, "MEASUREMENT_WALLTHICKNESS"},
                  {cBarRadius, mmSphere, "MEASUREMENT_RADIUSSPHERE4POINTS"},
                  {cBarRadius, mmCircleRadius, "MEASUREMENT_RADIUSCIRCLE3POINTS"},
                  {cBarRadius, mmCircleArc, "MEASUREMENT_RADIUSCIRCLEARC"},
                  {cBarAngle, mmEdgeEdgeAngle, "MEASUREMENT_ANGLE2EDGES"},
                  {cBarAngle, mmAngle, "MEASUREMENT_ANGLE3POINTS"}};
    // Rows are matched to buttons by bar and value, so their order is free, and a row without a
    // button is skipped.
    for (const auto& H : cHints) {
        if (QToolButton* B = FindButtonByValue(H.Bar, H.Value)) {
            B->setToolTip(QString::fromStdString(GetText(H.Key)));
        }
    }
    Button_ShowAnchor->setToolTip(QString::fromStdString(GetText("MEASUREMENT_SHOWANCHOR")));
    GroupBox_Cuts->setTitle(QString::fromStdString(GetText("MEASUREMENT_CUTS")));
    static const char* cAxes[] = {"GENERAL_X", "GENERAL_Y", "GENERAL_Z"};
    for (int32_t a = 0; a < 3; ++a) {
        Label_Axis[a]->setText(QString::fromStdString(GetText(cAxes[a]) + ":"));
        Label_Unit[a]->setText(QString::fromStdString(GetLengthUnitText()));
    }
    CheckBox_ShowPointsOnCuts->setText(QString::fromStdString(GetText("MEASUREMENT_SHOWPOINTSONGRID")));
    Menu_UseThisToolAsDefault->setText(QString::fromStdString(GetText("MEASUREMENT_USETHISTOOLASDEFAULT")));
    Menu_UseThisPointModeAsDefault->setText(
        QString::fromStdString(GetText("MEASUREMENT_USETHISPOINTMODEASDEFAULT")));
}

// ---- tools -------------------------------------------------------------------------

void TMessungFrame::SpeedButton_MeasurePointModeClick()
{
    // Reads the checked button instead of a sender, so that both a click and a right press can use
    // it. Exclusivity within the bar leaves one button checked.
    TModuleOption_Messung* O = Option();
    if (Updating || !O) {
        return;
    }
    for (const auto& [B, V] : ButtonValues) {
        if (V.first == cBarTools && B->isChecked()) {
            O->GetMessungHandler().SetPointMode(static_cast<TPointMeasureMode>(V.second));
        }
    }
}

QWidget* TMessungFrame::BarOfKind(QToolButton* Kind) const
{
    if (Kind == Button_KindDistance) {
        return ToolBar_MeasureDistance;
    }
    if (Kind == Button_KindAngle) {
        return ToolBar_MeasureAngle;
    }
    if (Kind == Button_KindRadius) {
        return ToolBar_MeasureRadius;
    }
    // Null stands for the note, which has no bar; ShowKind turns it into showing the memo.
    return nullptr;
}

void TMessungFrame::ShowKind(QToolButton* Kind)
{
    Kind->setChecked(true);
    // One of the three bars or the note memo is visible afterwards. For the note Bar is null,
    // equals none of the three, and so hides them all.
    QWidget* Bar = BarOfKind(Kind);
    for (QWidget* W : {ToolBar_MeasureDistance, ToolBar_MeasureAngle, ToolBar_MeasureRadius}) {
        W->setVisible(W == Bar);
    }
    Memo_Hinweis->setVisible(Bar == nullptr);
}

void TMessungFrame::SpeedButton_MeasureClick(QToolButton* Button)
{
    // Handles two sorts of button. A button of the distance, angle or radius bar carries its mode
    // directly; a kind button first shows its bar and then takes the mode of the button checked
    // there. Clicking the angle kind right after construction thus yields mmAngle.
    TModuleOption_Messung* O = Option();
    auto It = ButtonValues.find(Button);
    if (!O || It == ButtonValues.end()) {
        return;
    }
    // For a kind button this is still a cKind number and no measuring mode; the branch below
    // replaces it before it is used.
    int32_t Mode = It->second.second;
    const bool Note = Button == Button_KindNote;
    if (It->second.first == cBarKind) {
        ShowKind(Button);
        if (Note) {
            Mode = mmAnnotation;
        } else {
            const int32_t Bar = Button == Button_KindDistance ? cBarDistance
                                                              : (Button == Button_KindAngle ? cBarAngle : cBarRadius);
            // Without a checked button, distance falls back to mmPointPoint, while angle and
            // radius get -1 and leave below with the handler unchanged.
            Mode = Bar == cBarDistance ? mmPointPoint : -1;
            for (const auto& [B, V] : ButtonValues) {
                if (V.first == Bar && B->isChecked()) {
                    Mode = V.second;
                }
            }
            if (Mode < 0) {
                return;
            }
        }
    }
    TMessungHandler& H = O->GetMessungHandler();
    H.SetMeasureMode(static_cast<TMeasureMode>(Mode));
    Module->EditMode = emMeasure;
    // The steps are reset after the new mode is set, and the information text is written last, so
    // it is read from the handler in its new state.
    H.ResetSteps();
    TModuleEventHandler* E = Module->GetEventHandler();
    // Choosing the note requests no new rendering; the status bar is updated in either case.
    if (!Note) {
        E->FireSimpleEvent("dorender");
    }
    E->FireSimpleEvent("updatestatusbar");
    UpdateInfoText(0);
}

void TMessungFrame::SpeedButton_ShowAnchorClick()
{
    Module->ShowAnchors = Button_ShowAnchor->isChecked();
    // The module's flag is set in any case; the global settings get a copy only when they exist.
    if (TSettings* S = GlobalSettings()) {
        S->ShowAnchors = Module->ShowAnchors;
    }
    Module->GetEventHandler()->FireSimpleEvent("dorender");
}

void TMessungFrame::SpeedButton_MeasureToolMouseDown(QToolButton* Button)
{
    auto It = ButtonValues.find(Button);
    if (It == ButtonValues.end()) {
        return;
    }
    // setChecked emits no clicked signal, so the matching click handler is called by hand. Without
    // that the popup's action would store the previous mode.
    Button->setChecked(true);
    if (It->second.first == cBarTools) {
        SpeedButton_MeasurePointModeClick();
    } else {
        SpeedButton_MeasureClick(Button);
    }
}

void TMessungFrame::Menu_UseThisToolAsDefaultClick()
{
    if (TModuleOption_Messung* O = Option()) {
        TConfigHandler* C = GlobalConfigHandler();
        // Stores the handler's mode, not the button's value. After a right press on the radius
        // kind with mmCircleArc checked in its bar, mmCircleArc is stored. The group is then saved
        // right away.
        C->SetIntegerSetting("measuring", "defaultmeasuremode", O->GetMessungHandler().MeasureMode, false);
        C->SaveSettingGroup("measuring");
    }
}

void TMessungFrame::Menu_UseThisPointModeAsDefaultClick()
{
    if (TModuleOption_Messung* O = Option()) {
        TConfigHandler* C = GlobalConfigHandler();
        C->SetIntegerSetting("measuring", "defaultpointmode", O->GetMessungHandler().PointMode, false);
        C->SaveSettingGroup("measuring");
    }
}

// ---- state of the option -----------------------------------------------------------

void TMessungFrame::ShowMessung()
{
    // The opposite direction to the click handlers: the handler's modes decide which buttons are
    // checked. SpeedButton_MeasurePointModeClick returns while Updating is set.
    Updating = true;
    TModuleOption_Messung* O = Option();
    if (O) {
        TMessungHandler& H = O->GetMessungHandler();
        if (QToolButton* B = FindButtonByValue(cBarTools, H.PointMode)) {
            B->setChecked(true);
        }
        QToolButton* Kind = nullptr;
        int32_t Bar = -1;
        // Some modes listed here have a kind but no button. For mmCylinder the radius bar is
        // shown, FindButtonByValue returns null, and the button checked there before stays
        // checked.
        switch (H.MeasureMode) {
        case mmPointPoint:
        case mmFacePoint:
        case mmWandstaerke:
        case mmPointEdge:
        case mmEdgePoint:
        case mmEdgeEdge:
        case mmFaceEdge: Kind = Button_KindDistance; Bar = cBarDistance; break;
        case mmCircleRadius:
        case mmCircleArc:
        case mmSphere:
        case mmCylinder: Kind = Button_KindRadius; Bar = cBarRadius; break;
        case mmAngle:
        case mmEdgeEdgeAngle:
        case mmPlanePlaneAngle:
        case mmEdgePlaneAngle: Kind = Button_KindAngle; Bar = cBarAngle; break;
        // Bar stays -1, because the note has no tool buttons to search.
        case mmAnnotation: Kind = Button_KindNote; break;
        }
        if (Kind) {
            ShowKind(Kind);
        }
        if (QToolButton* B = Bar >= 0 ? FindButtonByValue(Bar, H.MeasureMode) : nullptr) {
            B->setChecked(true);
        }
    }
    UpdateCuts();
    Updating = false;
}

void TMessungFrame::UpdateInfoText(int32_t MarkingID)
{
    TModuleOption_Messung* O = Option();
    if (!O) {
        return;
    }
    // A marking that is found describes itself line by line. For an ID that is not found, the memo
    // shows the handler's caption and description instead.
    if (TMeshMarking* M = O->GetMarkingHandler().FindByID(MarkingID)) {
        std::vector<std::string> Lines;
        M->GetInfoText(&Lines);
        std::string Text;
        for (const std::string& L : Lines) {
            // The line break goes in front of a line once there is text: "A" and "B" become "A",
            // break, "B", with no break at the end.
            Text += (Text.empty() ? "" : "\n") + L;
        }
        Memo_Informationen->setPlainText(QString::fromStdString(Text));
    } else {
        std::string Caption, Description;
        O->GetMessungHandler().GetStatusTexts(Caption, Description);
        Memo_Informationen->setPlainText(QString::fromStdString(Caption + "\n" + Description));
    }
}

std::string TMessungFrame::GetMarkingMemoText()
{
    // The text is copied before the memo is cleared, so a second call without new typing returns
    // an empty string.
    const std::string T = Memo_Hinweis->toPlainText().toStdString();
    Memo_Hinweis->clear();
    return T;
}

// ---- cut views ---------------------------------------------------------------------

bool TMessungFrame::AxisRange(int32_t Axis, float& Min, float& Max) const
{
    // Min and Max are left untouched when false is returned, so callers set them beforehand.
    TModuleOption_Messung* O = Option();
    if (!O) {
        return false;
    }
    TOutbox B{};
    O->GetMeshContainer().GetOutbox(B);
    Min = B.Min[Axis];
    Max = B.Max[Axis];
    return true;
}

std::string TMessungFrame::CutIconName(int32_t Axis) const
{
    TModuleOption_Messung* O = Option();
    if (!O) {
        return "";
    }
    const TQGM_CullingAxis& A = GetCullingAxis(O->GetMessungHandler().Culling, Axis);
    // The name depends on three flags. With slices on, both halves give "schnitte_lt_s", the upper
    // alone "schnitte_r_s", the lower alone "schnitte_l_s" and neither "schnitte_s".
    if (A.ShowSlices) {
        return A.UpperHalf && A.LowerHalf ? "schnitte_lt_s"
                                          : (A.UpperHalf ? "schnitte_r_s" : (A.LowerHalf ? "schnitte_l_s" : "schnitte_s"));
    }
    return A.UpperHalf && A.LowerHalf ? "schnitte_lr" : (A.UpperHalf ? "schnitte_r" : (A.LowerHalf ? "schnitte_l" : ""));
}

void TMessungFrame::PaintBox_Schnitte_Paint(int32_t Axis, QPainter& Painter)
{
    // The background is filled first, so the picture of the previous state is gone when the new
    // state has no icon.
    Painter.fillRect(QRect(0, 0, 24, 24), palette().button());
    const std::string Name = CutIconName(Axis);
    if (!Name.empty()) {
        Painter.drawPixmap(0, 0, GlyphIcon(Name.c_str()).pixmap(24, 24));
    }
}

void TMessungFrame::ApplyCulling()
{
    TModuleOption_Messung* O = Option();
    if (!O) {
        return;
    }
    TMessungHandler& H = O->GetMessungHandler();
    // Callers change the handler's Culling in place before coming here. The settings are copied so
    // that SetCulling does not receive its own member, and the module's culling cache is cleared
    // after they are set.
    const TQGM_CullingOptions C = H.Culling;
    H.SetCulling(C, O->GetMeshContainer());
    Module->ClearCullingCache();
}

void TMessungFrame::PaintBox_Schnitte_MouseDown(int32_t Axis, Qt::MouseButton Button, int32_t X)
{
    TModuleOption_Messung* O = Option();
    if (!O || Axis < 0 || Axis > 2) {
        return;
    }
    if (Button == Qt::LeftButton) {
        // A is a reference, so a toggle writes straight into the handler's settings; ApplyCulling
        // then puts them into effect. At the borders, X 6 toggles LowerHalf, 7 and 13 ShowSlices,
        // and 14 UpperHalf.
        TQGM_CullingAxis& A = GetCullingAxis(O->GetMessungHandler().Culling, Axis);
        if (X < 7) {
            A.LowerHalf = !A.LowerHalf;
        } else if (X <= 13) {
            A.ShowSlices = !A.ShowSlices;
        } else {
            A.UpperHalf = !A.UpperHalf;
        }
        ApplyCulling();
        PaintBox_Schnitte[Axis]->update();
        Module->GetEventHandler()->FireSimpleEvent("dorender");
    } else if (Button == Qt::RightButton) {
        static const char* cKeys[] = {"MEASURING_SETCUT_X", "MEASURING_SETCUT_Y", "MEASURING_SETCUT_Z"};
        // The menu is shared by the three axes, so the item of the last press is removed before
        // the new one is added.
        PopupMenu_Cut->clear();
        QAction* Item = PopupMenu_Cut->addAction(QString::fromStdString(GetText(cKeys[Axis])));
        // Tags run from 1 to 3, and MenuItem_SetCutClick subtracts the 1 again. Axis 2 gives tag 3
        // and with it emMoveZCut.
        const int32_t Tag = Axis + 1;
        connect(Item, &QAction::triggered, this, [this, Tag] { MenuItem_SetCutClick(Tag); });
        PopupMenu_Cut->popup(QCursor::pos());
    }
}

void TMessungFrame::MenuItem_SetCutClick(int32_t Tag)
{
    static const TMeasureEditMode cModes[] = {emMoveXCut, emMoveYCut, emMoveZCut};
    if (Tag >= 1 && Tag <= 3) {
        Module->SetEditMode(cModes[Tag - 1]);
    }
}

void TMessungFrame::ScrollBar_Schnitte_Change(int32_t Axis)
{
    float Min = 0.0f, Max = 0.0f;
    if (ScrollUpdating || !AxisRange(Axis, Min, Max)) {
        return;
    }
    // With Min -50, Max 150 and a bar value of 250 this gives -50 + 0.2 * 250 = 0.
    const float V = Min + (Max - Min) / 1000.0f * static_cast<float>(ScrollBar_Schnitte[Axis]->value());
    // The culling value is not written here. Setting the text triggers Edit_Schnitte_Change, which
    // stores it, so a scrolled position is kept as rounded to two decimals of the display unit.
    Edit_Schnitte[Axis]->setText(QString::fromStdString(FloatToStrF(V / LengthUnitFactor, ffFixed, 9, 2)));
}

bool TMessungFrame::Edit_Schnitte_KeyPress(char32_t Key)
{
    // The codes 1 to 31 cover control characters such as Backspace and Enter. Each character is
    // judged alone, not the number it ends up in.
    return (Key >= 1 && Key <= 31) || Key == ',' || Key == '-' || Key == '.' || (Key >= '0' && Key <= '9');
}

void TMessungFrame::Edit_Schnitte_Change(int32_t Axis)
{
    TModuleOption_Messung* O = Option();
    if (CutsUpdating || !O) {
        return;
    }
    // Text that cannot be read as a number counts as 0. The factor turns the displayed unit into
    // the one the culling values use.
    const float V = StrToFloatPointDef(Edit_Schnitte[Axis]->text().toStdString(), 0.0f) * LengthUnitFactor;
    TQGM_CullingAxis& A = GetCullingAxis(O->GetMessungHandler().Culling, Axis);
    A.Value = V;
    // Typing or scrolling a position switches the slices of the axis on, so the icon box is
    // repainted as well.
    A.ShowSlices = true;
    PaintBox_Schnitte[Axis]->update();
    float Min = 0.0f, Max = 0.0f;
    // An axis without extent would mean a division by zero, so the scroll bar stays where it is.
    if (AxisRange(Axis, Min, Max) && Max - Min > 0.0f) {
        ScrollUpdating = true;
        // The reverse of the scroll calculation: V 0 between -50 and 150 gives 50 * 1000 / 200 =
        // 250. Only the bar is clamped; a typed position outside the parts is stored as it is.
        // ScrollUpdating keeps the bar from rewriting the text being typed.
        const int64_t P = PascalRound((V - Min) * 1000.0 / (Max - Min));
        ScrollBar_Schnitte[Axis]->setValue(static_cast<int>(std::clamp<int64_t>(P, 0, 1000)));
        ScrollUpdating = false;
    }
    ApplyCulling();
    Module->GetEventHandler()->FireSimpleEvent("forcerender");
}

void TMessungFrame::UpdateCuts()
{
    for (QWidget* B : PaintBox_Schnitte) {
        B->update();
    }
    if (TModuleOption_Messung* O = Option()) {
        // Without the flags, setText would run Edit_Schnitte_Change, which switches the slices on
        // and stores the rounded number, and setValue would rewrite the edit from the coarser bar
        // position.
        CutsUpdating = true;
        ScrollUpdating = true;
        for (int32_t a = 0; a < 3; ++a) {
            const TQGM_CullingAxis& A = GetCullingAxis(O->GetMessungHandler().Culling, a);
            Edit_Schnitte[a]->setText(QString::fromStdString(Format("%.2f", A.Value / LengthUnitFactor)));
            float Min = 0.0f, Max = 0.0f;
            AxisRange(a, Min, Max);
            float Size = Max - Min;
            // Flat parts get a minimum size, which keeps the division below defined. With Min and
            // Max at 5 and a value of 5 the bar goes to 0 / 0.01 * 1000 = 0.
            if (Size < 0.01f) {
                Size = 0.01f;
            }
            // With slices off the bar rests at 0, although the edit still shows the stored
            // position.
            const int64_t P = A.ShowSlices ? PascalRound((A.Value - Min) / Size * 1000.0) : 0;
            ScrollBar_Schnitte[a]->setValue(static_cast<int>(std::clamp<int64_t>(P, 0, 1000)));
        }
        ScrollUpdating = false;
        CutsUpdating = false;
    }
    // Done without an option too, since the setting is global. Checking the box from code emits no
    // clicked signal, so nothing is written back.
    CheckBox_ShowPointsOnCuts->setChecked(GlobalSettings() && GlobalSettings()->PointsOnSlices);
}

void TMessungFrame::CheckBox_ShowPointsOnCutsClick()
{
    // The choice is kept in the global settings alone, where UpdateCuts reads it again; the frame
    // holds no copy.
    if (TSettings* S = GlobalSettings()) {
        S->PointsOnSlices = CheckBox_ShowPointsOnCuts->isChecked();
    }
    Module->GetEventHandler()->FireSimpleEvent("dorender");
}
