/*
 * Runs the dialog that asks how many copies of the parts to make and, if wanted, how to arrange
 * them in a grid with gaps. The constructor builds the controls, fills them from the settings and
 * connects the signals last. After that, a change of count, rows or gaps updates the members,
 * recomputes the expected box and lets UpdateDisplay write the result back to the controls. The
 * Updating flag keeps those writes from being handled as user input. Button_DuplicateClick stores
 * the choices in the settings and closes the dialog if they are accepted.
 */
#include "modules/default/qt/form_CopyParts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"

namespace {

constexpr int cMargin = 8;

QSpinBox* MakeCountSpinBox(QWidget* Parent, const char* Name, int Value)
{
    auto* S = MakeNamedWidget<QSpinBox>(Parent, Name);
    // The range has to come before the value, because a spin box clamps setValue to the range it
    // has at that moment.
    S->setRange(CopyPartsMinCount, CopyPartsMaxCount);
    S->setGroupSeparatorShown(false);
    S->setValue(Value);
    return S;
}

QLineEdit* MakeReadOnlyEdit(QWidget* Parent, const char* Name)
{
    auto* E = MakeNamedWidget<QLineEdit>(Parent, Name);
    E->setReadOnly(true);
    // Read-only alone would still let the field take the focus by click or Tab.
    E->setFocusPolicy(Qt::NoFocus);
    return E;
}

QHBoxLayout* Pair(QWidget* A, QWidget* B)
{
    // The layout has no parent yet; it gets one when the caller adds it to a grid. The widgets
    // keep the parent they were created with, which must be the widget that grid belongs to.
    auto* L = new QHBoxLayout;
    L->setContentsMargins(0, 0, 0, 0);
    L->addWidget(A);
    L->addWidget(B);
    return L;
}

} // namespace

TCopyPartsForm::TCopyPartsForm(QWidget* Owner, const TOutbox& Box, float PX, float PY, float PZ, bool NoZRows)
    : TPlacementDialog(Owner)
{
    // The settings this dialog reads must exist even when nothing else
    // registered them (a unit's own registration can be dropped from a
    // static library).
    RegisterCopyPartsSettings();

    Label_Count = MakeNamedWidget<QLabel>(this, "Label_Count");
    Edit_Count = MakeCountSpinBox(this, "Edit_Count", 2);
    // The UpDown names are second pointers to the same spin boxes, not separate controls, so a
    // change through either name is seen through both.
    UpDown_Count = Edit_Count;
    CheckBox_Arrangement = MakeNamedWidget<QCheckBox>(this, "CheckBox_Arrangement");

    GroupBox_Display = MakeNamedWidget<QGroupBox>(this, "GroupBox_Display");
    Label_Rows = MakeNamedWidget<QLabel>(GroupBox_Display, "Label_Rows");
    Edit_X_Rows = MakeCountSpinBox(GroupBox_Display, "Edit_X_Rows", 2);
    Edit_Y_Rows = MakeCountSpinBox(GroupBox_Display, "Edit_Y_Rows", 1);
    Edit_Z_Rows = MakeCountSpinBox(GroupBox_Display, "Edit_Z_Rows", 1);
    UpDown_X_Rows = Edit_X_Rows;
    UpDown_Y_Rows = Edit_Y_Rows;
    UpDown_Z_Rows = Edit_Z_Rows;
    CheckBox_X = MakeNamedWidget<QCheckBox>(GroupBox_Display, "CheckBox_X");
    CheckBox_Y = MakeNamedWidget<QCheckBox>(GroupBox_Display, "CheckBox_Y");
    CheckBox_Z = MakeNamedWidget<QCheckBox>(GroupBox_Display, "CheckBox_Z");
    Label_Gaps = MakeNamedWidget<QLabel>(GroupBox_Display, "Label_Gaps");
    Edit_SizeX = MakeNamedWidget<QLineEdit>(GroupBox_Display, "Edit_SizeX");
    Edit_SizeY = MakeNamedWidget<QLineEdit>(GroupBox_Display, "Edit_SizeY");
    Edit_SizeZ = MakeNamedWidget<QLineEdit>(GroupBox_Display, "Edit_SizeZ");
    Label_X_Unit1 = MakeNamedWidget<QLabel>(GroupBox_Display, "Label_X_Unit1");
    Label_Y_Unit1 = MakeNamedWidget<QLabel>(GroupBox_Display, "Label_Y_Unit1");
    Label_Z_Unit1 = MakeNamedWidget<QLabel>(GroupBox_Display, "Label_Z_Unit1");
    CheckBox_AutoAdjust = MakeNamedWidget<QCheckBox>(GroupBox_Display, "CheckBox_AutoAdjust");

    GroupBox_Outbox = MakeNamedWidget<QGroupBox>(this, "GroupBox_Outbox");
    Label_Size = MakeNamedWidget<QLabel>(GroupBox_Outbox, "Label_Size");
    Label_Platform = MakeNamedWidget<QLabel>(GroupBox_Outbox, "Label_Platform");
    Edit_NewSizeX = MakeReadOnlyEdit(GroupBox_Outbox, "Edit_NewSizeX");
    Edit_NewSizeY = MakeReadOnlyEdit(GroupBox_Outbox, "Edit_NewSizeY");
    Edit_NewSizeZ = MakeReadOnlyEdit(GroupBox_Outbox, "Edit_NewSizeZ");
    Edit_PlatformSizeX = MakeReadOnlyEdit(GroupBox_Outbox, "Edit_PlatformSizeX");
    Edit_PlatformSizeY = MakeReadOnlyEdit(GroupBox_Outbox, "Edit_PlatformSizeY");
    Edit_PlatformSizeZ = MakeReadOnlyEdit(GroupBox_Outbox, "Edit_PlatformSizeZ");
    Label_X2 = MakeNamedWidget<QLabel>(GroupBox_Outbox, "Label_X2");
    Label_Y2 = MakeNamedWidget<QLabel>(GroupBox_Outbox, "Label_Y2");
    Label_Z2 = MakeNamedWidget<QLabel>(GroupBox_Outbox, "Label_Z2");
    Label_X_Unit2 = MakeNamedWidget<QLabel>(GroupBox_Outbox, "Label_X_Unit2");
    Label_Y_Unit2 = MakeNamedWidget<QLabel>(GroupBox_Outbox, "Label_Y_Unit2");
    Label_Z_Unit2 = MakeNamedWidget<QLabel>(GroupBox_Outbox, "Label_Z_Unit2");

    Button_Duplicate = MakeNamedWidget<QPushButton>(this, "Button_Duplicate");
    Button_Cancel = MakeNamedWidget<QPushButton>(this, "Button_Cancel");
    // In a dialog, Enter would otherwise press an auto-default button from any field. Enter in the
    // count field gets its own action further down.
    Button_Duplicate->setAutoDefault(false);
    Button_Cancel->setAutoDefault(false);

    // Index 0, 1 and 2 stand for X, Y and Z in all these arrays. The click and change handlers
    // pass the same numbers, so the order must match.
    FAxisBoxes[0] = CheckBox_X;
    FAxisBoxes[1] = CheckBox_Y;
    FAxisBoxes[2] = CheckBox_Z;
    FRowEdits[0] = Edit_X_Rows;
    FRowEdits[1] = Edit_Y_Rows;
    FRowEdits[2] = Edit_Z_Rows;
    FGapEdits[0] = Edit_SizeX;
    FGapEdits[1] = Edit_SizeY;
    FGapEdits[2] = Edit_SizeZ;
    FNewSizeEdits[0] = Edit_NewSizeX;
    FNewSizeEdits[1] = Edit_NewSizeY;
    FNewSizeEdits[2] = Edit_NewSizeZ;
    QLabel* Units1[3] = {Label_X_Unit1, Label_Y_Unit1, Label_Z_Unit1};
    QLabel* Units2[3] = {Label_X_Unit2, Label_Y_Unit2, Label_Z_Unit2};
    QLabel* AxisNames2[3] = {Label_X2, Label_Y2, Label_Z2};
    QLineEdit* PlatformEdits[3] = {Edit_PlatformSizeX, Edit_PlatformSizeY, Edit_PlatformSizeZ};

    auto* DisplayGrid = new QGridLayout(GroupBox_Display);
    DisplayGrid->addWidget(Label_Rows, 0, 0);
    DisplayGrid->addWidget(Label_Gaps, 1, 0);
    for (int i = 0; i < 3; ++i) {
        FAxisBoxes[i]->setChecked(true);
        // Column 0 holds the row captions, so axis i goes into column 1 + i: X in 1, Y in 2, Z in
        // 3.
        DisplayGrid->addLayout(Pair(FAxisBoxes[i], FRowEdits[i]), 0, 1 + i);
        DisplayGrid->addLayout(Pair(FGapEdits[i], Units1[i]), 1, 1 + i);
    }
    DisplayGrid->addWidget(CheckBox_AutoAdjust, 2, 0, 1, 4);

    auto* OutboxGrid = new QGridLayout(GroupBox_Outbox);
    OutboxGrid->addWidget(Label_Size, 1, 0);
    OutboxGrid->addWidget(Label_Platform, 2, 0);
    for (int i = 0; i < 3; ++i) {
        OutboxGrid->addLayout(Pair(AxisNames2[i], Units2[i]), 0, 1 + i);
        OutboxGrid->addWidget(FNewSizeEdits[i], 1, 1 + i);
        OutboxGrid->addWidget(PlatformEdits[i], 2, 1 + i);
    }
    // Taken before UpdateDisplay can turn a size red, so that the usual colour can be put back
    // later.
    FNormalTextColor = Edit_NewSizeX->palette().color(QPalette::Text);

    TSettings* Settings = GlobalSettings();
    TConfigHandler* Config = GlobalConfigHandler();
    const float Divisor = LengthUnitFactor;

    PartsBox = Box;
    ArrangeParts = Settings->DuplicateArrangeParts;

    const TCopyPartsAxes Axes = InitialCopyPartsAxes(
        Config->GetBoolSetting(CopyPartsSettingsGroup, CopyPartsSettingX),
        Config->GetBoolSetting(CopyPartsSettingsGroup, CopyPartsSettingY),
        Config->GetBoolSetting(CopyPartsSettingsGroup, CopyPartsSettingZ), NoZRows, ArrangeParts);
    for (int i = 0; i < 3; ++i)
        FAxisBoxes[i]->setChecked(Axes[i]);

    // These are only the members. The count field is set from TotalCount below, and the row fields
    // get their values from the UpdateDisplay call at the end.
    TotalCount = 2;
    SetRows(InitialCopyPartsRows(Axes));

    Gaps = {Settings->DuplicateGapX, Settings->DuplicateGapY, Settings->DuplicateGapZ};
    for (int i = 0; i < 3; ++i)
        FGapEdits[i]->setText(QString::fromStdString(GapText(Gaps[i], Divisor)));

    PlatformSize = {PX, PY, PZ};
    for (int i = 0; i < 3; ++i)
        PlatformEdits[i]->setText(QString::fromStdString(LengthDisplayText(PlatformSize[i], Divisor)));

    CheckBox_Arrangement->setChecked(Settings->DuplicateArrangeParts);

    // The texts must be in place before PlaceControls, which derives positions and widths from the
    // size hints.
    UpdateLanguage();
    CheckBox_AutoAdjust->setChecked(Settings->CopyPartsAdjustTotalCount);
    Edit_Count->setValue(TotalCount);

    // PlaceControls comes first because UpdateArrangementLayout reads the group box positions and
    // the button's x and height that it sets.
    PlaceControls();
    UpdateArrangementLayout();

    // Connected only after the fields are filled, since valueChanged and textChanged also fire
    // when code sets a value. Earlier connections would run the handlers on a half-filled dialog.
    connect(Edit_Count, &QSpinBox::valueChanged, this, [this] { Edit_CountChange(); });
    connect(Edit_X_Rows, &QSpinBox::valueChanged, this, [this] { Edit_X_RowsChange(); });
    connect(Edit_Y_Rows, &QSpinBox::valueChanged, this, [this] { Edit_Y_RowsChange(); });
    connect(Edit_Z_Rows, &QSpinBox::valueChanged, this, [this] { Edit_Z_RowsChange(); });
    for (QLineEdit* E : FGapEdits)
        connect(E, &QLineEdit::textChanged, this, [this] { Edit_SizeXChange(); });
    // The boxes use clicked, which fires on user action but not on setChecked. The handlers can
    // therefore tick a box themselves without being called again.
    connect(CheckBox_Arrangement, &QCheckBox::clicked, this, [this] { CheckBox_ArrangementClick(); });
    connect(CheckBox_X, &QCheckBox::clicked, this, [this] { CheckBox_XClick(); });
    connect(CheckBox_Y, &QCheckBox::clicked, this, [this] { CheckBox_YClick(); });
    connect(CheckBox_Z, &QCheckBox::clicked, this, [this] { CheckBox_ZClick(); });
    connect(Button_Duplicate, &QPushButton::clicked, this, [this] { Button_DuplicateClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });

    for (QLineEdit* E : FGapEdits)
        SetNumericKeyFilter(E);
    for (QSpinBox* S : FRowEdits)
        SetNumericKeyFilter(S);
    SetEnterAction(Edit_Count, [this] {
        // Turns typed text that is still pending into the value first. If that changes the value,
        // Edit_CountChange updates TotalCount and the rows before the click handler uses them.
        Edit_Count->interpretText();
        Button_DuplicateClick();
    });
    InstallKeyPreview();

    // The expected size and the Duplicate button match the opening state
    // before the user changes anything.
    ComputeExpectedBox();
    UpdateDisplay();
}

// Sets the texts and unit labels only. Numbers already in the fields are not converted and the
// controls are not placed again, so a later call with longer texts would also need PlaceControls
// and UpdateArrangementLayout.
void TCopyPartsForm::UpdateLanguage()
{
    setWindowTitle(LangText("FORM_DEFAULT_DUPLICATE_PARTS_TITLE"));
    Label_Count->setText(LangTextColon("FORM_DEFAULT_DUPLICATE_PARTS_COUNT"));
    CheckBox_Arrangement->setText(LangText("FORM_DEFAULT_DUPLICATE_ARRANGEPARTS"));
    GroupBox_Display->setTitle(LangText("FORM_DEFAULT_DUPLICATE_PARTS_DISPLAY"));
    Label_Rows->setText(LangTextColon("FORM_DEFAULT_DUPLICATE_PARTS_ROWS"));
    CheckBox_X->setText(LangTextColon("GENERAL_X"));
    CheckBox_Y->setText(LangTextColon("GENERAL_Y"));
    CheckBox_Z->setText(LangTextColon("GENERAL_Z"));
    Label_Gaps->setText(LangTextColon("FORM_DEFAULT_DUPLICATE_PARTS_GAPS"));
    CheckBox_AutoAdjust->setText(LangText("FORM_DEFAULT_DUPLICATE_PARTS_AUTOADJUST"));
    GroupBox_Outbox->setTitle(LangText("FORM_DEFAULT_DUPLICATE_PARTS_OUTBOX"));
    Label_Size->setText(LangTextColon("FORM_DEFAULT_DUPLICATE_PARTS_SIZE"));
    Label_Platform->setText(LangTextColon("FORM_DEFAULT_DUPLICATE_PARTS_PLATFORM"));
    Label_X2->setText(LangTextColon("GENERAL_X"));
    Label_Y2->setText(LangTextColon("GENERAL_Y"));
    Label_Z2->setText(LangTextColon("GENERAL_Z"));
    const QString Unit = QString::fromStdString(GetLengthUnitText());
    for (QLabel* L : {Label_X_Unit1, Label_Y_Unit1, Label_Z_Unit1, Label_X_Unit2, Label_Y_Unit2, Label_Z_Unit2})
        L->setText(Unit);
    Button_Duplicate->setText(LangText("FORM_DEFAULT_DUPLICATE_PARTS_DUPLICATE"));
    Button_Cancel->setText(LangText("GENERAL_CANCEL"));
}

// Packs the three row members into the structure that the grid functions take and that can be
// indexed by axis.
TCopyPartsRows TCopyPartsForm::Rows() const
{
    TCopyPartsRows R;
    R.X = RowsX;
    R.Y = RowsY;
    R.Z = RowsZ;
    return R;
}

// Changes the members but not the spin boxes; those follow at the next UpdateDisplay.
void TCopyPartsForm::SetRows(const TCopyPartsRows& R)
{
    RowsX = R.X;
    RowsY = R.Y;
    RowsZ = R.Z;
}

TCopyPartsAxes TCopyPartsForm::CheckedAxes() const
{
    TCopyPartsAxes A;
    for (int i = 0; i < 3; ++i)
        A[i] = FAxisBoxes[i]->isChecked();
    return A;
}

void TCopyPartsForm::PlaceControls()
{
    // Style and font are applied to a widget when it is polished, normally on first show. Doing it
    // now makes the size hints below match what will appear.
    for (QWidget* W : findChildren<QWidget*>())
        W->ensurePolished();
    const int RowHeight = std::max(Edit_Count->sizeHint().height(), Label_Count->sizeHint().height());
    const int CountWidth = std::max(Edit_Count->sizeHint().width(), 90);
    int Y = cMargin;
    const QSize LabelSize = Label_Count->sizeHint();
    // Centres the label on the row: with a row height of 24 and a label height of 16 it moves down
    // by 4.
    Label_Count->setGeometry(cMargin, Y + (RowHeight - LabelSize.height()) / 2, LabelSize.width(), LabelSize.height());
    Edit_Count->setGeometry(cMargin + LabelSize.width() + cMargin, Y, CountWidth, RowHeight);
    // Width is the content width without the outer margins. A label of 60 and a field of 90 give
    // 60 + 8 + 90 = 158, and it then grows to the widest control below.
    int Width = LabelSize.width() + cMargin + CountWidth;
    Y += RowHeight + cMargin;

    const QSize ArrangeSize = CheckBox_Arrangement->sizeHint();
    CheckBox_Arrangement->setGeometry(cMargin, Y, ArrangeSize.width(), ArrangeSize.height());
    Width = std::max(Width, ArrangeSize.width());
    Y += ArrangeSize.height() + cMargin;

    const QSize DisplaySize = GroupBox_Display->sizeHint();
    const QSize OutboxSize = GroupBox_Outbox->sizeHint();
    Width = std::max({Width, DisplaySize.width(), OutboxSize.width()});
    GroupBox_Display->setGeometry(cMargin, Y, Width, DisplaySize.height());
    Y += DisplaySize.height() + cMargin;
    GroupBox_Outbox->setGeometry(cMargin, Y, Width, OutboxSize.height());

    const int ButtonWidth = std::max({Button_Duplicate->sizeHint().width(), Button_Cancel->sizeHint().width(), 90});
    const int ButtonHeight = std::max(Button_Duplicate->sizeHint().height(), Button_Cancel->sizeHint().height());
    // Only x and size are settled here. The buttons keep their y until UpdateArrangementLayout
    // moves them, as it depends on whether the group boxes are shown.
    Button_Duplicate->setGeometry(cMargin, Button_Duplicate->y(), ButtonWidth, ButtonHeight);
    // Aligns the right edge with the group boxes: for a Width of 300 and a button width of 90, x
    // is 8 + 300 - 90 = 218 and the button ends at 308, leaving a margin of 8 in a dialog 316
    // wide.
    Button_Cancel->setGeometry(cMargin + Width - ButtonWidth, Button_Cancel->y(), ButtonWidth, ButtonHeight);
    setFixedWidth(Width + 2 * cMargin);
}

// Shows or hides the grid part and fits the dialog height to it. Without the arrangement, the
// buttons move up to just below the place where the first group box starts.
void TCopyPartsForm::UpdateArrangementLayout()
{
    const bool Arranged = CheckBox_Arrangement->isChecked();
    GroupBox_Display->setVisible(Arranged);
    GroupBox_Outbox->setVisible(Arranged);
    // PlaceControls put this button at the left margin, so its x doubles as the spacing used here.
    const int M = Button_Duplicate->x();
    const int H = Button_Duplicate->height();
    int Top;
    int ClientHeight;
    if (Arranged) {
        // QRect::bottom is the last row inside the rectangle, hence the + 1. A box at y 200 with
        // height 100 gives 299 + 1 = 300; with a margin of 8 and a button height of 25, the
        // buttons start at 308 and the dialog is 300 + 25 + 16 = 341 high.
        const int Bottom = GroupBox_Outbox->geometry().bottom() + 1;
        Top = Bottom + M;
        ClientHeight = Bottom + H + 2 * M;
    } else {
        Top = GroupBox_Display->y() + M;
        ClientHeight = GroupBox_Display->y() + H + 2 * M;
    }
    Button_Duplicate->move(Button_Duplicate->x(), Top);
    Button_Cancel->move(Button_Cancel->x(), Button_Duplicate->y());
    setFixedHeight(ClientHeight);
}

void TCopyPartsForm::CheckBox_ArrangementClick()
{
    // A grid needs at least one axis, so X is ticked if none is. Because setChecked does not fire
    // clicked, CheckBox_XClick will not run and the setting has to be stored here.
    if (CheckBox_Arrangement->isChecked() && CheckedAxes().Count() == 0) {
        CheckBox_X->setChecked(true);
        GlobalConfigHandler()->SetBoolSetting(CopyPartsSettingsGroup, CopyPartsSettingX, true, false);
    }
    UpdateArrangementLayout();
}

void TCopyPartsForm::AxisBoxClick(int32_t Axis)
{
    QCheckBox* Box = FAxisBoxes[Axis];
    // The box has already toggled when clicked arrives, so CheckedAxes holds the new state. If the
    // rule forbids that state, the tick is put back before the setting is written, and the setting
    // gets the final state. Axis choices are written at once, unlike the gaps, which wait for the
    // Duplicate button.
    if (AxisBoxMustStayChecked(CheckBox_Arrangement->isChecked(), CheckedAxes()))
        Box->setChecked(true);
    GlobalConfigHandler()->SetBoolSetting(CopyPartsSettingsGroup, CopyPartsAxisSetting(Axis), Box->isChecked(),
                                          false);
}

void TCopyPartsForm::CheckBox_XClick()
{
    AxisBoxClick(0);
}

void TCopyPartsForm::CheckBox_YClick()
{
    AxisBoxClick(1);
}

void TCopyPartsForm::CheckBox_ZClick()
{
    AxisBoxClick(2);
}

void TCopyPartsForm::Edit_CountChange()
{
    // Must stay above the Updating check: when RowsChange sets the count, this line is how
    // TotalCount gets the new value, while the return stops the rows from being distributed again.
    TotalCount = Edit_Count->value();
    if (Updating)
        return;
    DistributeCount();
    ComputeExpectedBox();
    UpdateDisplay();
}

void TCopyPartsForm::DistributeCount()
{
    TCopyPartsRows R = Rows();
    // The :: selects the free function; without it the name would mean this method. R goes in with
    // the current rows and is stored only on success, so a false result leaves the rows as they
    // were.
    if (!::DistributeCount(TotalCount, CheckedAxes(), R))
        return;
    SetRows(R);
    UpdateDisplay();
}

void TCopyPartsForm::RowsChange(int32_t Axis)
{
    // UpdateDisplay sets the row fields one after the other, and each change lands here. Without
    // this return, the first write would start a new calculation in the middle of the refresh.
    if (Updating)
        return;
    TCopyPartsRows R = Rows();
    R[Axis] = FRowEdits[Axis]->value();
    SetRows(R);
    if (CheckBox_AutoAdjust->isChecked()) {
        // The count follows the grid through its own change handler, which
        // takes the bounded value without distributing it again.
        Updating = true;
        // The spin box limits the value to its range, and TotalCount takes the limited one through
        // Edit_CountChange. If the value stays the same, no signal comes, and TotalCount already
        // matches.
        Edit_Count->setValue(AutoAdjustedTotalCount(R));
        Updating = false;
    } else {
        // The count stays fixed in this branch and the rows give way. The edited axis is passed
        // along, and the adapted rows replace those stored above.
        AdaptRowsToCount(Axis, TotalCount, CheckedAxes(), R);
        SetRows(R);
    }
    ComputeExpectedBox();
    UpdateDisplay();
}

void TCopyPartsForm::Edit_X_RowsChange()
{
    RowsChange(0);
}

void TCopyPartsForm::Edit_Y_RowsChange()
{
    RowsChange(1);
}

void TCopyPartsForm::Edit_Z_RowsChange()
{
    RowsChange(2);
}

// Serves all three gap fields, not just X. UpdateDisplay does not write to the gap fields, so the
// text being typed is left alone and no loop arises.
void TCopyPartsForm::Edit_SizeXChange()
{
    ComputeExpectedBox();
    UpdateDisplay();
}

void TCopyPartsForm::ReadGaps()
{
    for (int i = 0; i < 3; ++i)
        Gaps[i] = ReadGap(FGapEdits[i]->text().toStdString(), Gaps[i], LengthUnitFactor);
}

// Reads the gap fields first, so that the box reflects their current text. Callers run
// UpdateDisplay afterwards to show the result.
void TCopyPartsForm::ComputeExpectedBox()
{
    ReadGaps();
    ExpectedBox = ::ComputeExpectedBox(PartsBox, Gaps, Rows(), TotalCount);
}

void TCopyPartsForm::UpdateDisplay()
{
    // The flag is a plain switch and not a counter: it is false at the end whatever it was before.
    // Code that needs it to stay set must not call this method in between, which is why RowsChange
    // clears its own use first.
    Updating = true;
    const TCopyPartsRows R = Rows();
    for (int i = 0; i < 3; ++i)
        FRowEdits[i]->setValue(R[i]);
    for (int i = 0; i < 3; ++i) {
        // The size along an axis is the distance between the box limits: 20 to 120 gives 100. The
        // comparison with the platform uses this unconverted value; the unit factor only goes into
        // the displayed text.
        const float Extent = ExpectedBox.Max[i] - ExpectedBox.Min[i];
        FNewSizeEdits[i]->setText(QString::fromStdString(LengthDisplayText(Extent, LengthUnitFactor)));
        QPalette P = FNewSizeEdits[i]->palette();
        // The colour is set on each pass, so a size that fits again loses its red.
        P.setColor(QPalette::Text, ExtentExceedsPlatform(Extent, PlatformSize[i]) ? QColor(Qt::red) : FNormalTextColor);
        FNewSizeEdits[i]->setPalette(P);
    }
    Button_Duplicate->setEnabled(DuplicateButtonEnabled(CheckBox_AutoAdjust->isChecked(), R, TotalCount));
    Updating = false;
}

void TCopyPartsForm::Button_DuplicateClick()
{
    TSettings* Settings = GlobalSettings();
    ArrangeParts = CheckBox_Arrangement->isChecked();
    Settings->DuplicateArrangeParts = ArrangeParts;
    // Without the arrangement only this choice is stored; gaps, rows and the auto-adjust setting
    // are left as they were, and the dialog closes with the count in TotalCount.
    if (!ArrangeParts) {
        done(ResultAccept);
        return;
    }
    ReadGaps();
    // Stored before the check below, so these settings keep the new values even if the grid is
    // refused and the dialog stays open.
    Settings->DuplicateGapX = Gaps.x;
    Settings->DuplicateGapY = Gaps.y;
    Settings->DuplicateGapZ = Gaps.z;
    RowsX = Edit_X_Rows->value();
    RowsY = Edit_Y_Rows->value();
    RowsZ = Edit_Z_Rows->value();
    Settings->CopyPartsAdjustTotalCount = CheckBox_AutoAdjust->isChecked();
    // Enter in the count field calls this method directly, past the enabled state of the button,
    // so the check is needed here as well.
    if (DuplicateAccepts(ArrangeParts, Rows(), TotalCount))
        done(ResultAccept);
}

void TCopyPartsForm::Button_CancelClick()
{
    // Gaps and the arrangement choice are not written on this path, but axis ticks changed earlier
    // have already been passed to the configuration.
    done(ResultCancel);
}
