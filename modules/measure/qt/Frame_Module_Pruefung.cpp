/*
 * Builds the panels for defining a test, entering measured values and closing a result set, and
 * keeps one of them visible. A Show...Tab method picks the panel, and the matching Fill method,
 * where there is one, copies the module's current selection into the widgets. Change handlers
 * write edits back at once, apart from the definition, which waits for its apply button. The
 * Updating flags separate filling from typing: without them a number shown rounded and converted
 * would be stored back. The selection is looked up anew on each call, so a changed selection needs
 * another fill.
 */
#include "modules/measure/qt/Frame_Module_Pruefung.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/qt/Unit_WidgetHelpers.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"
#include "modules/measure/qt/Unit_Module_Pruefung.h"
#include "modules/measure/qt/Unit_QuarVixTreeHandler_Option_Pruefung.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "modules/system/qt/Unit_ControlSender.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"

namespace {

QString Text(const char* Key) { return QString::fromStdString(GetText(Key)); }

// Backgrounds with a meaning: ecWindow for an entry that can be edited, ecBtnFace for a read-only
// or locked one, ecYellow for a measured value that has not been entered yet.
enum TEditColour { ecWindow, ecBtnFace, ecYellow };

// Only the Base role changes. The two standard colours come from the application's palette, not
// from the widget's own, which may still hold the yellow of an earlier call.
void SetColour(QWidget* W, TEditColour C)
{
    QPalette P = W->palette();
    const QPalette Default = QApplication::palette(W);
    switch (C) {
    case ecWindow:
        P.setColor(QPalette::Base, Default.color(QPalette::Base));
        break;
    case ecBtnFace:
        P.setColor(QPalette::Base, Default.color(QPalette::Button));
        break;
    case ecYellow:
        P.setColor(QPalette::Base, QColor(255, 255, 0));
        break;
    }
    W->setPalette(P);
}

// Editable on clWindow, or read-only on clBtnFace.
void SetEditable(QLineEdit* E, bool Editable)
{
    E->setReadOnly(!Editable);
    SetColour(E, Editable ? ecWindow : ecBtnFace);
}

void SetEditable(QPlainTextEdit* E, bool Editable)
{
    E->setReadOnly(!Editable);
    SetColour(E, Editable ? ecWindow : ecBtnFace);
}

// Changes the text only when it differs, so that the cursor of an edit the
// user is typing in stays where it is.
void SetEditText(QLineEdit* E, const QString& S)
{
    if (E->text() != S)
        E->setText(S);
}

void SetMemoText(QPlainTextEdit* E, const std::string& S)
{
    const QString Q = QString::fromStdString(S);
    if (E->toPlainText() != Q)
        E->setPlainText(Q);
}

// The widgets belong to the parent passed to AddRow; the struct merely hands the pointers over to
// the frame's members. Unit is null for a row made without a unit.
struct TRow {
    QLabel* Label;
    QLineEdit* Edit;
    QLabel* Unit;
};

TRow AddRow(QGridLayout* Grid, QWidget* Parent, bool WithUnit = true)
{
    // An unused grid already counts one row, so the first call fills row 1 and each later call the
    // row after the last.
    const int R = Grid->rowCount();
    TRow Row{new QLabel(Parent), new QLineEdit(Parent), WithUnit ? new QLabel(Parent) : nullptr};
    Grid->addWidget(Row.Label, R, 0);
    Grid->addWidget(Row.Edit, R, 1);
    if (Row.Unit)
        Grid->addWidget(Row.Unit, R, 2);
    return Row;
}

// The panel needs a QVBoxLayout, as MakePanel gives it, because the cast is not checked. The
// stretch on column 1 lets the edits take the spare width while labels and units keep theirs.
QGridLayout* MakeGrid(QWidget* Panel)
{
    auto* G = new QGridLayout();
    G->setContentsMargins(0, 0, 0, 0);
    G->setColumnStretch(1, 1);
    static_cast<QVBoxLayout*>(Panel->layout())->addLayout(G);
    return G;
}

QWidget* MakePanel(QWidget* Parent)
{
    auto* P = new QWidget(Parent);
    auto* L = new QVBoxLayout(P);
    L->setContentsMargins(0, 0, 0, 0);
    return P;
}

// Belongs after the last widget of a panel: the stretch gathers the spare height at the bottom. It
// needs the layout from MakePanel, like MakeGrid.
void AddStretch(QWidget* Panel) { static_cast<QVBoxLayout*>(Panel->layout())->addStretch(1); }

// Yes/no answers and option IDs are kept in float fields, so they are rounded to whole numbers
// before they are compared.
int32_t RoundToInt(float V) { return static_cast<int32_t>(PascalRound(V)); }

} // namespace

TQuarVixPruefungFrame::TQuarVixPruefungFrame(QWidget* Parent, TQuarVixModule_Pruefung* AModule)
    : QWidget(Parent), Module(AModule)
{
    resize(261, 345);
    setMinimumHeight(300);
    auto* Main = new QVBoxLayout(this);
    Main->setContentsMargins(4, 4, 4, 4);
    // Gives an edit the character filter of eventFilter. Only number edits get it; names, units
    // and notes take free text.
    auto NumberEdit = [this](QLineEdit* E) { E->installEventFilter(this); };

    // -- base
    Panel_Base = MakePanel(this);
    Button_NewTestResult = new QPushButton(Panel_Base);
    Panel_Base->layout()->addWidget(Button_NewTestResult);
    AddStretch(Panel_Base);
    connect(Button_NewTestResult, &QPushButton::clicked, this, [this] { Button_NewTestResultClick(); });

    // -- definition
    Panel_Definition = MakePanel(this);
    {
        QGridLayout* G = MakeGrid(Panel_Definition);
        TRow S = AddRow(G, Panel_Definition);
        Label_Skalierung = S.Label;
        Edit_Skalierung = S.Edit;
        Label_SkalierungUnit = S.Unit;
        TRow O = AddRow(G, Panel_Definition);
        Label_Offset = O.Label;
        Edit_Offset = O.Edit;
        Label_OffsetUnit = O.Unit;
        GroupBox_DefaultTolerances = new QGroupBox(Panel_Definition);
        auto* TG = new QGridLayout(GroupBox_DefaultTolerances);
        TG->setColumnStretch(1, 1);
        TRow L = AddRow(TG, GroupBox_DefaultTolerances);
        Label_DefaultTolerances_Length = L.Label;
        Edit_DefaultTolerances_Length = L.Edit;
        Label_DefaultTolerances_LengthUnit = L.Unit;
        TRow A = AddRow(TG, GroupBox_DefaultTolerances);
        Label_DefaultTolerances_Angle = A.Label;
        Edit_DefaultTolerances_Angle = A.Edit;
        Label_DefaultTolerances_AngleUnit = A.Unit;
        TRow P = AddRow(TG, GroupBox_DefaultTolerances);
        Label_DefaultTolerances_Percentage = P.Label;
        Edit_DefaultTolerances_Percentage = P.Edit;
        Label_DefaultTolerances_PercentageUnit = P.Unit;
        Panel_Definition->layout()->addWidget(GroupBox_DefaultTolerances);
        Button_Apply = new QPushButton(Panel_Definition);
        Panel_Definition->layout()->addWidget(Button_Apply);
        AddStretch(Panel_Definition);
        // These five are filtered but have no change handler. What is typed here reaches the test
        // only through Button_ApplyClick.
        for (QLineEdit* E : {Edit_Skalierung, Edit_Offset, Edit_DefaultTolerances_Length, Edit_DefaultTolerances_Angle,
                             Edit_DefaultTolerances_Percentage})
            NumberEdit(E);
        connect(Button_Apply, &QPushButton::clicked, this, [this] { Button_ApplyClick(); });
    }

    // -- test point
    Panel_TestPoint = MakePanel(this);
    {
        QGridLayout* G = MakeGrid(Panel_TestPoint);
        TRow V = AddRow(G, Panel_TestPoint);
        Label_TestPoint_Value = V.Label;
        Edit_TestPoint_Value = V.Edit;
        Label_TestPoint_ValueUnit = V.Unit;
        TRow R = AddRow(G, Panel_TestPoint);
        Label_TestPoint_ReferenceValue = R.Label;
        Edit_TestPoint_ReferenceValue = R.Edit;
        Label_TestPoint_ReferenceValueUnit = R.Unit;
        TRow U = AddRow(G, Panel_TestPoint);
        Label_TestPoint_UpperLimit = U.Label;
        Edit_TestPoint_UpperLimit = U.Edit;
        Label_TestPoint_UpperLimitUnit = U.Unit;
        TRow L = AddRow(G, Panel_TestPoint);
        Label_TestPoint_LowerLimit = L.Label;
        Edit_TestPoint_LowerLimit = L.Edit;
        Label_TestPoint_LowerLimitUnit = L.Unit;
        // The nominal value is shown, not typed: Edit_Change refills it from the point after each
        // recalculation.
        SetEditable(Edit_TestPoint_ReferenceValue, false);
        Label_TestPoint_OffsetType = new QLabel(Panel_TestPoint);
        ComboBox_TestPoint_OffsetType = new QComboBox(Panel_TestPoint);
        Label_TestPoint_Note = new QLabel(Panel_TestPoint);
        Memo_TestPoint_Note = new QPlainTextEdit(Panel_TestPoint);
        for (QWidget* W : std::initializer_list<QWidget*>{Label_TestPoint_OffsetType, ComboBox_TestPoint_OffsetType,
                                                          Label_TestPoint_Note, Memo_TestPoint_Note})
            Panel_TestPoint->layout()->addWidget(W);
        AddStretch(Panel_TestPoint);
        // The edit is passed on as the sender, because Edit_Change decides by it which field of
        // the test point to write.
        for (QLineEdit* E : {Edit_TestPoint_Value, Edit_TestPoint_UpperLimit, Edit_TestPoint_LowerLimit}) {
            NumberEdit(E);
            connect(E, &QLineEdit::textChanged, this, [this, E] { Edit_Change(E); });
        }
        connect(Memo_TestPoint_Note, &QPlainTextEdit::textChanged, this, [this] { Edit_Change(Memo_TestPoint_Note); });
        // This signal also comes when the items are refilled or the index is set from code, hence
        // the UpdatingPruefpunkt guard around both.
        connect(ComboBox_TestPoint_OffsetType, &QComboBox::currentIndexChanged, this,
                [this] { Edit_Change(ComboBox_TestPoint_OffsetType); });
    }

    // -- characteristic values
    Panel_TestValues = MakePanel(this);
    Button_AddTestValue = new QPushButton(Panel_TestValues);
    Panel_TestValues->layout()->addWidget(Button_AddTestValue);
    AddStretch(Panel_TestValues);
    connect(Button_AddTestValue, &QPushButton::clicked, this, [this] { Button_AddTestValueClick(); });

    // -- one characteristic value
    Panel_TestValue = MakePanel(this);
    {
        QGridLayout* G = MakeGrid(Panel_TestValue);
        TRow N = AddRow(G, Panel_TestValue, false);
        Label_TestValue_Name = N.Label;
        Edit_TestValue_Name = N.Edit;
        // The three kind buttons get a parent of their own. Radio buttons exclude each other
        // within one parent, so this group stays independent of the Yes and No buttons further
        // down.
        auto* Kinds = new QWidget(Panel_TestValue);
        auto* KL = new QHBoxLayout(Kinds);
        KL->setContentsMargins(0, 0, 0, 0);
        RadioButton_TestValue_Value = new QRadioButton(Kinds);
        RadioButton_TestValue_YesNo = new QRadioButton(Kinds);
        RadioButton_TestValue_Option = new QRadioButton(Kinds);
        for (QRadioButton* B :
             {RadioButton_TestValue_Value, RadioButton_TestValue_YesNo, RadioButton_TestValue_Option}) {
            KL->addWidget(B);
            // clicked comes from the user and not from setChecked, so FillKennwert can check a
            // button without changing the kind.
            connect(B, &QRadioButton::clicked, this, [this, B] { RadioButtonClick(B); });
        }
        Panel_TestValue->layout()->addWidget(Kinds);

        Panel_TestValue_Value = MakePanel(Panel_TestValue);
        QGridLayout* VG = MakeGrid(Panel_TestValue_Value);
        TRow R = AddRow(VG, Panel_TestValue_Value);
        Label_TestValue_ReferenceValue = R.Label;
        Edit_TestValue_ReferenceValue = R.Edit;
        Label_TestValue_ReferenceValueUnit = R.Unit;
        TRow U = AddRow(VG, Panel_TestValue_Value);
        Label_TestValue_UpperLimit = U.Label;
        Edit_TestValue_UpperLimit = U.Edit;
        Label_TestValue_UpperLimitUnit = U.Unit;
        TRow L = AddRow(VG, Panel_TestValue_Value);
        Label_TestValue_LowerLimit = L.Label;
        Edit_TestValue_LowerLimit = L.Edit;
        Label_TestValue_LowerLimitUnit = L.Unit;
        TRow Un = AddRow(VG, Panel_TestValue_Value, false);
        Label_TestValue_Unit = Un.Label;
        Edit_TestValue_Unit = Un.Edit;
        Panel_TestValue->layout()->addWidget(Panel_TestValue_Value);

        Panel_TestValue_YesNo = MakePanel(Panel_TestValue);
        Label_TestValueYesNo_ReferenceValue = new QLabel(Panel_TestValue_YesNo);
        RadioButton_TestValueYesNo_Yes = new QRadioButton(Panel_TestValue_YesNo);
        RadioButton_TestValueYesNo_No = new QRadioButton(Panel_TestValue_YesNo);
        RadioButton_TestValueYesNo_Yes->setChecked(true);
        for (QWidget* W : std::initializer_list<QWidget*>{
                 Label_TestValueYesNo_ReferenceValue, RadioButton_TestValueYesNo_Yes, RadioButton_TestValueYesNo_No})
            Panel_TestValue_YesNo->layout()->addWidget(W);
        for (QRadioButton* B : {RadioButton_TestValueYesNo_Yes, RadioButton_TestValueYesNo_No})
            connect(B, &QRadioButton::clicked, this, [this, B] { RadioButton_YesNoClick(B); });
        Panel_TestValue->layout()->addWidget(Panel_TestValue_YesNo);

        Panel_TestValue_Option = MakePanel(Panel_TestValue);
        Label_TestValue_Options = new QLabel(Panel_TestValue_Option);
        ListView_Optionen = new TListView(Panel_TestValue_Option);
        ListView_Optionen->setColumnCount(1);
        ListView_Optionen->setHeaderHidden(true);
        ListView_Optionen->setSelectionBehavior(QAbstractItemView::SelectRows);
        ListView_Optionen->SetColumnAutoSize(0, true);
        ListView_Optionen->setContextMenuPolicy(Qt::CustomContextMenu);
        // Double clicks arrive at the viewport of an item view, not at the view itself, so the
        // filter has to sit there.
        ListView_Optionen->viewport()->installEventFilter(this);
        auto* OB = new QWidget(Panel_TestValue_Option);
        auto* OBL = new QHBoxLayout(OB);
        OBL->setContentsMargins(0, 0, 0, 0);
        Button_AddOption = new QPushButton(QStringLiteral("+"), OB);
        Button_RemoveOption = new QPushButton(QStringLiteral("-"), OB);
        OBL->addWidget(Button_AddOption);
        OBL->addWidget(Button_RemoveOption);
        OBL->addStretch(1);
        for (QWidget* W : std::initializer_list<QWidget*>{Label_TestValue_Options, ListView_Optionen, OB})
            Panel_TestValue_Option->layout()->addWidget(W);
        Panel_TestValue->layout()->addWidget(Panel_TestValue_Option);
        // itemChanged reports changes made by code as well as by the user, so code that fills the
        // list sets UpdatingOptionList first.
        connect(ListView_Optionen, &QTreeWidget::itemChanged, this,
                [this](QTreeWidgetItem* Item, int) { ListView_OptionenChange(Item); });
        // The menu itself is created further down. That works because the member is read when the
        // signal arrives, not when it is connected. The position is relative to the viewport, so
        // it is mapped from there.
        connect(ListView_Optionen, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
            ListView_OptionenContextPopup();
            PopupMenu_Option->popup(ListView_Optionen->viewport()->mapToGlobal(P));
        });
        connect(Button_AddOption, &QPushButton::clicked, this, [this] { Button_AddOptionClick(); });
        connect(Button_RemoveOption, &QPushButton::clicked, this, [this] { Button_RemoveOptionClick(); });

        Label_TestValue_Note = new QLabel(Panel_TestValue);
        Memo_TestValue_Note = new QPlainTextEdit(Panel_TestValue);
        Panel_TestValue->layout()->addWidget(Label_TestValue_Note);
        Panel_TestValue->layout()->addWidget(Memo_TestValue_Note);
        AddStretch(Panel_TestValue);
        for (QLineEdit* E : {Edit_TestValue_ReferenceValue, Edit_TestValue_UpperLimit, Edit_TestValue_LowerLimit})
            NumberEdit(E);
        // Name and unit report their changes here but are missing from the number filter above,
        // since letters have to be possible in them.
        for (QLineEdit* E : {Edit_TestValue_Name, Edit_TestValue_ReferenceValue, Edit_TestValue_UpperLimit,
                             Edit_TestValue_LowerLimit, Edit_TestValue_Unit})
            connect(E, &QLineEdit::textChanged, this, [this, E] { Edit_Kennwert_Change(E); });
        connect(Memo_TestValue_Note, &QPlainTextEdit::textChanged, this,
                [this] { Edit_Kennwert_Change(Memo_TestValue_Note); });
    }

    PopupMenu_Option = new QMenu(this);
    MenuItem_EditOption = PopupMenu_Option->addAction(QString());
    MenuItem_AddOption = PopupMenu_Option->addAction(QString());
    MenuItem_DeleteOption = PopupMenu_Option->addAction(QString());
    // Only a starting choice: ListView_OptionenContextPopup sets the default action again before
    // each popup.
    PopupMenu_Option->setDefaultAction(MenuItem_EditOption);
    connect(MenuItem_EditOption, &QAction::triggered, this, [this] { MenuItem_EditOptionClick(); });
    connect(MenuItem_AddOption, &QAction::triggered, this, [this] { Button_AddOptionClick(); });
    connect(MenuItem_DeleteOption, &QAction::triggered, this, [this] { Button_RemoveOptionClick(); });

    // -- entering values
    Panel_Test = MakePanel(this);
    {
        Panel_Test_Value = MakePanel(Panel_Test);
        QGridLayout* G = MakeGrid(Panel_Test_Value);
        TRow R = AddRow(G, Panel_Test_Value);
        Label_Test_Value_ReferenceValue = R.Label;
        Edit_Test_Value_ReferenceValue = R.Edit;
        Label_Test_Value_ReferenceValueUnit = R.Unit;
        TRow U = AddRow(G, Panel_Test_Value);
        Label_Test_Value_UpperLimit = U.Label;
        Edit_Test_Value_UpperLimit = U.Edit;
        Label_Test_Value_UpperLimitUnit = U.Unit;
        TRow L = AddRow(G, Panel_Test_Value);
        Label_Test_Value_LowerLimit = L.Label;
        Edit_Test_Value_LowerLimit = L.Edit;
        Label_Test_Value_LowerLimitUnit = L.Unit;
        TRow V = AddRow(G, Panel_Test_Value);
        Label_Test_Value_Value = V.Label;
        Edit_Test_Value_Value = V.Edit;
        Label_Test_Value_ValueUnit = V.Unit;
        // While values are entered, the nominal value and the limits are for comparison only; the
        // measured value is the one edit of this panel that stores something.
        for (QLineEdit* E : {Edit_Test_Value_ReferenceValue, Edit_Test_Value_UpperLimit, Edit_Test_Value_LowerLimit})
            SetEditable(E, false);
        NumberEdit(Edit_Test_Value_Value);
        connect(Edit_Test_Value_Value, &QLineEdit::textChanged, this, [this] { Edit_Test_Value_ValueChange(); });
        Panel_Test->layout()->addWidget(Panel_Test_Value);

        Panel_Test_YesNo = MakePanel(Panel_Test);
        QGridLayout* YG = MakeGrid(Panel_Test_YesNo);
        TRow YR = AddRow(YG, Panel_Test_YesNo, false);
        Label_Test_YesNo_ReferenceValue = YR.Label;
        Edit_Test_YesNo_ReferenceValue = YR.Edit;
        SetEditable(Edit_Test_YesNo_ReferenceValue, false);
        Label_Test_YesNo_Question = new QLabel(Panel_Test_YesNo);
        // Three buttons in one exclusive group stand for three states: no value stored, 1 and 0.
        RadioButton_Test_YesNo_NA = new QRadioButton(Panel_Test_YesNo);
        RadioButton_Test_YesNo_Yes = new QRadioButton(Panel_Test_YesNo);
        RadioButton_Test_YesNo_No = new QRadioButton(Panel_Test_YesNo);
        RadioButton_Test_YesNo_NA->setChecked(true);
        Panel_Test_YesNo->layout()->addWidget(Label_Test_YesNo_Question);
        for (QRadioButton* B : {RadioButton_Test_YesNo_NA, RadioButton_Test_YesNo_Yes, RadioButton_Test_YesNo_No}) {
            Panel_Test_YesNo->layout()->addWidget(B);
            connect(B, &QRadioButton::clicked, this, [this, B] { RadioButton_PruefenClick(B); });
        }
        Panel_Test->layout()->addWidget(Panel_Test_YesNo);

        Panel_Test_Option = MakePanel(Panel_Test);
        QGridLayout* OG = MakeGrid(Panel_Test_Option);
        TRow OR = AddRow(OG, Panel_Test_Option, false);
        Label_Test_Option_ReferenceValue = OR.Label;
        Edit_Test_Option_ReferenceValue = OR.Edit;
        SetEditable(Edit_Test_Option_ReferenceValue, false);
        Label_Test_Options = new QLabel(Panel_Test_Option);
        ComboBox_Test_Options = new QComboBox(Panel_Test_Option);
        Panel_Test_Option->layout()->addWidget(Label_Test_Options);
        Panel_Test_Option->layout()->addWidget(ComboBox_Test_Options);
        // Only a choice of the user stores: filling the items selects too.
        connect(ComboBox_Test_Options, &QComboBox::activated, this,
                [this](int Index) { ComboBox_OptionenSelect(Index); });
        Panel_Test->layout()->addWidget(Panel_Test_Option);

        Label_Test_Note = new QLabel(Panel_Test);
        Memo_Test_Note = new QPlainTextEdit(Panel_Test);
        // The note is written on the definition panels and only read here.
        Memo_Test_Note->setReadOnly(true);
        Memo_Test_Note->setFrameShape(QFrame::NoFrame);
        auto* Buttons = new QWidget(Panel_Test);
        auto* BL = new QHBoxLayout(Buttons);
        BL->setContentsMargins(0, 0, 0, 0);
        Button_Test_Back = new QPushButton(Buttons);
        Button_Test_Next = new QPushButton(Buttons);
        BL->addWidget(Button_Test_Back);
        BL->addWidget(Button_Test_Next);
        for (QWidget* W : std::initializer_list<QWidget*>{Label_Test_Note, Memo_Test_Note, Buttons})
            Panel_Test->layout()->addWidget(W);
        AddStretch(Panel_Test);
        connect(Button_Test_Back, &QPushButton::clicked, this, [this] { Button_Test_BackClick(); });
        connect(Button_Test_Next, &QPushButton::clicked, this, [this] { Button_Test_NextClick(); });
    }

    // -- result set
    Panel_TestResult = MakePanel(this);
    {
        QGridLayout* G = MakeGrid(Panel_TestResult);
        TRow E = AddRow(G, Panel_TestResult, false);
        Label_TestResult_Editor = E.Label;
        Edit_TestResult_Editor = E.Edit;
        Label_TestResult_Comment = new QLabel(Panel_TestResult);
        Memo_TestResult_Comment = new QPlainTextEdit(Panel_TestResult);
        Button_TestResult_Lock = new QPushButton(Panel_TestResult);
        for (QWidget* W :
             std::initializer_list<QWidget*>{Label_TestResult_Comment, Memo_TestResult_Comment, Button_TestResult_Lock})
            Panel_TestResult->layout()->addWidget(W);
        AddStretch(Panel_TestResult);
        connect(Edit_TestResult_Editor, &QLineEdit::textChanged, this,
                [this] { Edit_TestResult_EditorChange(Edit_TestResult_Editor); });
        connect(Memo_TestResult_Comment, &QPlainTextEdit::textChanged, this,
                [this] { Edit_TestResult_EditorChange(Memo_TestResult_Comment); });
        connect(Button_TestResult_Lock, &QPushButton::clicked, this, [this] { Button_TestResult_LockClick(); });
    }

    // ShowPanel hides panels by going through this list. A new panel has to be entered here, or it
    // would stay visible beside the chosen one.
    PanelList = {Panel_Base,      Panel_TestPoint,  Panel_Test,      Panel_TestResult,
                 Panel_TestValue, Panel_Definition, Panel_TestValues};
    for (QWidget* P : PanelList)
        Main->addWidget(P, 1);

    // Leaves one panel visible. The lines after it set the inner panels of the value kinds to the
    // plain value, in line with the radio button checked below.
    ShowBaseTab();
    Panel_TestValue_Value->show();
    Panel_TestValue_YesNo->hide();
    Panel_TestValue_Option->hide();
    Panel_Test_Value->show();
    Panel_Test_YesNo->hide();
    Panel_Test_Option->hide();
    RadioButton_TestValue_Value->setChecked(true);
    // Has to come after the widgets and menu actions are created, since it writes to them without
    // testing for null.
    ApplyTexts();
    AutoSizeListViewColumns(ListView_Optionen);
}

TQuarVixPruefungFrame::~TQuarVixPruefungFrame() = default;

// ---- texts -------------------------------------------------------------------------

void TQuarVixPruefungFrame::ApplyTexts()
{
    // Also runs when the language changes. The unit labels of points and values get the length
    // unit here as a starting text; the Fill methods replace it with the unit of the selected
    // marking or characteristic value.
    const QString Length = QString::fromStdString(GetLengthUnitText());
    const QString Percent = Text("GENERAL_PERCENTAGE");
    const QString PlusMinus = Text("FRAME_TESTING_PLUSMINUS");
    Button_NewTestResult->setText(Text("FRAME_TESTING_NEWTESTRESULT"));
    Label_Skalierung->setText(Text("FRAME_TESTING_SCALE"));
    Label_SkalierungUnit->setText(Percent);
    Label_Offset->setText(Text("FRAME_TESTING_OFFSET"));
    Label_OffsetUnit->setText(Length);
    GroupBox_DefaultTolerances->setTitle(Text("FRAME_TESTING_DEFAULTTOLERANCES"));
    for (QLabel* L :
         {Label_DefaultTolerances_Length, Label_DefaultTolerances_Angle, Label_DefaultTolerances_Percentage})
        L->setText(PlusMinus);
    Label_DefaultTolerances_LengthUnit->setText(Length);
    Label_DefaultTolerances_AngleUnit->setText(Text("GENERAL_DEG"));
    Label_DefaultTolerances_PercentageUnit->setText(Percent);
    Button_Apply->setText(Text("FRAME_TESTING_APPLY"));

    Label_TestPoint_Value->setText(Text("FRAME_TESTING_VALUE"));
    for (QLabel* L :
         {Label_TestPoint_ReferenceValue, Label_TestValue_ReferenceValue, Label_TestValueYesNo_ReferenceValue,
          Label_Test_Value_ReferenceValue, Label_Test_YesNo_ReferenceValue, Label_Test_Option_ReferenceValue})
        L->setText(Text("FRAME_TESTING_REFERENCEVALUE"));
    for (QLabel* L : {Label_TestPoint_UpperLimit, Label_TestValue_UpperLimit, Label_Test_Value_UpperLimit})
        L->setText(Text("FRAME_TESTING_UPPERLIMIT"));
    for (QLabel* L : {Label_TestPoint_LowerLimit, Label_TestValue_LowerLimit, Label_Test_Value_LowerLimit})
        L->setText(Text("FRAME_TESTING_LOWERLIMIT"));
    for (QLabel* L : {Label_TestPoint_ValueUnit, Label_TestPoint_ReferenceValueUnit, Label_TestPoint_UpperLimitUnit,
                      Label_TestPoint_LowerLimitUnit, Label_Test_Value_ReferenceValueUnit,
                      Label_Test_Value_UpperLimitUnit, Label_Test_Value_LowerLimitUnit, Label_Test_Value_ValueUnit})
        L->setText(Length);
    for (QLabel* L :
         {Label_TestValue_ReferenceValueUnit, Label_TestValue_UpperLimitUnit, Label_TestValue_LowerLimitUnit})
        L->setText(Length);
    Label_TestPoint_OffsetType->setText(Text("FRAME_TESTING_OFFSETBEHAVIOUR"));
    Label_TestPoint_Note->setText(Text("FRAME_TESTING_TESTINGNOTE"));
    Label_TestValue_Note->setText(Text("FRAME_TESTING_TESTINGNOTE"));

    Button_AddTestValue->setText(Text("FRAME_TESTING_ADDTESTVALUE"));
    Label_TestValue_Name->setText(Text("FRAME_TESTING_TESTVALUENAME"));
    RadioButton_TestValue_Value->setText(Text("FRAME_TESTING_TYPE_VALUE"));
    RadioButton_TestValue_YesNo->setText(Text("FRAME_TESTING_TYPE_YESNO"));
    RadioButton_TestValue_Option->setText(Text("FRAME_TESTING_TYPE_OPTION"));
    Label_TestValue_Unit->setText(Text("FRAME_TESTING_UNIT"));
    RadioButton_TestValueYesNo_Yes->setText(Text("GENERAL_YES"));
    RadioButton_TestValueYesNo_No->setText(Text("GENERAL_NO"));
    Label_TestValue_Options->setText(Text("FRAME_TESTING_TYPE_OPTIONS"));

    Label_Test_Value_Value->setText(Text("FRAME_TESTING_MEASUREDVALUE"));
    RadioButton_Test_YesNo_NA->setText(Text("FRAME_TESTING_NA"));
    RadioButton_Test_YesNo_Yes->setText(Text("GENERAL_YES"));
    RadioButton_Test_YesNo_No->setText(Text("GENERAL_NO"));
    Label_Test_Options->setText(Text("FRAME_TESTING_SELECTION"));
    Label_Test_Note->setText(Text("FRAME_TESTING_NOTE"));
    Button_Test_Back->setText(Text("FRAME_TESTING_BACK"));
    Button_Test_Next->setText(Text("FRAME_TESTING_NEXT"));

    Label_TestResult_Editor->setText(Text("FRAME_TESTING_EDITOR"));
    Label_TestResult_Comment->setText(Text("FRAME_TESTING_COMMENT"));
    Button_TestResult_Lock->setText(Text("FRAME_TESTING_LOCK"));

    MenuItem_EditOption->setText(Text("FRAME_TESTING_EDITOPTION"));
    MenuItem_AddOption->setText(Text("FRAME_TESTING_ADDOPTION"));
    MenuItem_DeleteOption->setText(Text("FRAME_TESTING_DELETEOPTION"));
    // The combo box needs its items rebuilt, not just relabelled, so it has a method that
    // preserves the selected index.
    FillOffsetTypeItems();
}

void TQuarVixPruefungFrame::FillOffsetTypeItems()
{
    // Refilling selects an item; that is no choice of the user.
    const bool Was = UpdatingPruefpunkt;
    // The earlier state is put back at the end instead of false, so a caller that already holds
    // the flag keeps it.
    UpdatingPruefpunkt = true;
    const int Index = ComboBox_TestPoint_OffsetType->currentIndex();
    ComboBox_TestPoint_OffsetType->clear();
    // The order is fixed by its readers: index 1 stands for a positive and index 2 for a negative
    // OffsetFactor, both in FillPruefpunkt and in Edit_Change.
    ComboBox_TestPoint_OffsetType->addItems({Text("FRAME_TESTING_OFFSETTYPE_NONE"),
                                             Text("FRAME_TESTING_OFFSETTYPE_ADD"),
                                             Text("FRAME_TESTING_OFFSETTYPE_SUBTRACT")});
    // On the first call the box is empty and the index is -1, which becomes 0. Later calls restore
    // the index read before clear() removed it.
    ComboBox_TestPoint_OffsetType->setCurrentIndex(Index < 0 ? 0 : Index);
    UpdatingPruefpunkt = Was;
}

// ---- numbers -----------------------------------------------------------------------

bool TQuarVixPruefungFrame::ReadNumber(const QString& S, float& Value)
{
    // Value is written only on success, so a caller keeps what it had when the text is no number.
    std::string T = S.toStdString();
    // Comma and point both serve as the decimal mark: "1,5" is read as 1.5.
    for (char& c : T)
        if (c == ',')
            c = '.';
    double V = 0;
    // The model keeps single floats: a text beyond their range, or no
    // number at all (nan, inf), would store something that compares with
    // nothing.
    if (!TryStrToFloat(T, V) || !std::isfinite(V) || std::fabs(V) > std::numeric_limits<float>::max())
        return false;
    // The range check above has to come first, since narrowing a larger double would not give a
    // finite float.
    Value = static_cast<float>(V);
    return true;
}

// Two decimals are for display only: 1.2345 is shown as 1.23 while the model keeps its number.
// This is why filling an edit must not count as typing.
QString TQuarVixPruefungFrame::NumberText(double Value) { return QString::fromStdString(Format("%.2f", Value)); }

bool TQuarVixPruefungFrame::Edit_KeyPress(char32_t Key)
{
    // The codes 1 to 31 let control characters such as Backspace through. Just one character is
    // judged here; whether the whole text is a number is for ReadNumber to decide.
    return (Key >= 1 && Key <= 31) || Key == ',' || Key == '-' || Key == '.' || (Key >= '0' && Key <= '9');
}

bool TQuarVixPruefungFrame::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        auto* K = static_cast<QKeyEvent*>(Event);
        // Enter in the measured value moves on to the next entry, so a row of values can be typed
        // without the mouse. The test stands before the character check, because Enter carries a
        // control character that would pass it.
        if (Watched == Edit_Test_Value_Value && (K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter)) {
            Button_Test_NextClick();
            return true;
        }
        const QString T = K->text();
        // Keys without a character (arrows, Delete) are no typed text.
        if (!T.isEmpty() && T.at(0).unicode() != 127 && !(K->modifiers() & Qt::ControlModifier)) {
            // Read as a full code point, so a character stored as two UTF-16 units is judged as
            // one. Combinations with Ctrl skip the check, which leaves shortcuts such as copy and
            // paste working.
            const char32_t C = T.toUcs4().value(0);
            if (!Edit_KeyPress(C))
                return true;
        }
    } else if (Event->type() == QEvent::MouseButtonDblClick && Watched == ListView_Optionen->viewport()) {
        // Returning true ends the event here, so the list does not carry out its own double click
        // action as well.
        ListView_OptionenDblClick();
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

// ---- the module's selection ----------------------------------------------------------

TPruefpunkt* TQuarVixPruefungFrame::CurrentPruefpunkt() const
{
    // The pointer is asked for on each use and not kept, so it follows the module's selection.
    // Null means there is no module or no selected test point.
    return Module ? Module->GetCurrentPruefpunkt() : nullptr;
}

TKennwert* TQuarVixPruefungFrame::CurrentKennwert() const
{
    // The module keeps only the ID of the characteristic value; the object is looked up in the
    // current test. A result that is not null therefore implies that Module and a current test
    // exist, which several callers rely on.
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    return T ? T->FindKennwert(Module->CurrentKennwertID) : nullptr;
}

TPruefErgebnis* TQuarVixPruefungFrame::CurrentErgebnis() const
{
    return Module ? Module->GetCurrentErgebnis() : nullptr;
}

// ---- panels ------------------------------------------------------------------------

void TQuarVixPruefungFrame::ShowPanel(QWidget* Panel)
{
    // The others are hidden before the new one is shown, so the layout does not have to fit two
    // panels for a moment. The frame does not jump in height that way.
    for (QWidget* P : PanelList)
        if (P != Panel)
            P->hide();
    Panel->show();
}

void TQuarVixPruefungFrame::ShowBaseTab() { ShowPanel(Panel_Base); }

void TQuarVixPruefungFrame::ShowDefinitionTab()
{
    // The pattern of the tabs that have a Fill method: show first, then fill from the current
    // selection. Filling returns early without a current test, and the widgets then keep their
    // earlier content.
    ShowPanel(Panel_Definition);
    FillDefinition();
}

void TQuarVixPruefungFrame::ShowPruefpunktTab()
{
    ShowPanel(Panel_TestPoint);
    FillPruefpunkt();
}

void TQuarVixPruefungFrame::ShowKennwerteTab() { ShowPanel(Panel_TestValues); }

void TQuarVixPruefungFrame::ShowKennwertTab()
{
    ShowPanel(Panel_TestValue);
    FillKennwert();
}

void TQuarVixPruefungFrame::ShowPruefenTab()
{
    // Button_Test_NextClick and Button_Test_BackClick test for this panel's visibility before they
    // refill it.
    ShowPanel(Panel_Test);
    FillPruefen();
}

void TQuarVixPruefungFrame::ShowPruefergebnisTab()
{
    ShowPanel(Panel_TestResult);
    FillPruefergebnis();
}

// ---- filling -----------------------------------------------------------------------

void TQuarVixPruefungFrame::FillDefinition()
{
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    if (!T)
        return;
    Edit_Skalierung->setText(NumberText(T->Scale));
    // Offset and Distance are lengths and are divided by the factor for display; scale, percentage
    // and angle are not. With a factor of 25.4, a stored 50.8 is shown as 2.00. Button_ApplyClick
    // multiplies again.
    Edit_Offset->setText(NumberText(T->Offset / LengthUnitFactor));
    Edit_DefaultTolerances_Percentage->setText(NumberText(T->Relative));
    Edit_DefaultTolerances_Angle->setText(NumberText(T->Angle));
    Edit_DefaultTolerances_Length->setText(NumberText(T->Distance / LengthUnitFactor));
}

void TQuarVixPruefungFrame::FillPruefpunktLimits(const TPruefpunkt& Point)
{
    // Only a point measured in muMM is converted to the display unit. For other units, such as
    // angles, F is 1 and the stored number is shown as it is.
    const float F = Point.MarkingUnit == muMM ? LengthUnitFactor : 1.0f;
    // SetEditText leaves equal text alone, which matters because Edit_Change calls this while the
    // user may be typing in one of the edits.
    SetEditText(Edit_TestPoint_ReferenceValue, NumberText(Point.Sollwert / F));
    SetEditText(Edit_TestPoint_UpperLimit, NumberText(Point.ObereGrenze / F));
    // The clamped lower limit is shown, not the UntereGrenze field that Edit_Change writes.
    SetEditText(Edit_TestPoint_LowerLimit, NumberText(Point.GetClampedUntereGrenze() / F));
}

void TQuarVixPruefungFrame::FillPruefpunkt()
{
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    if (!T)
        return;
    // Each edit set below would otherwise call Edit_Change and write its rounded text into the
    // point, with a recalculation on top.
    UpdatingPruefpunkt = true;
    TPruefpunkt* Point = CurrentPruefpunkt();
    TModuleOption_Messung* M = Module->GetCurrentMessung();
    if (Point && M) {
        TMarkingUnit Unit = muNone;
        // GetValue is called for the unit it hands back; the measured value itself is not used. If
        // the marking is not found, the labels get the text for muNone.
        if (TMeshMarking* Marking = M->GetMarkingHandler().FindByID(Module->SelectedMarkingID))
            Marking->GetValue(Unit);
        const QString U = QString::fromStdString(GetUnitText(Unit));
        for (QLabel* L : {Label_TestPoint_ValueUnit, Label_TestPoint_ReferenceValueUnit, Label_TestPoint_UpperLimitUnit,
                          Label_TestPoint_LowerLimitUnit})
            L->setText(U);
    }
    if (Point) {
        const float F = Point->MarkingUnit == muMM ? LengthUnitFactor : 1.0f;
        SetEditText(Edit_TestPoint_Value, NumberText(Point->Basiswert / F));
        FillPruefpunktLimits(*Point);
        // Only the sign counts: the 2 and -2 that Edit_Change writes lead back to the entries 1
        // and 2, and 0 to the first entry.
        ComboBox_TestPoint_OffsetType->setCurrentIndex(Point->OffsetFactor > 0 ? 1 : (Point->OffsetFactor < 0 ? 2 : 0));
        SetMemoText(Memo_TestPoint_Note, Point->Hinweis);
    } else {
        Edit_TestPoint_ReferenceValue->clear();
        Edit_TestPoint_UpperLimit->clear();
        Edit_TestPoint_LowerLimit->clear();
        Memo_TestPoint_Note->clear();
    }
    // Editing takes a point that is marked as selected for the test and a test that is not locked.
    const bool Editable = Point && Point->Selected && !T->Locked;
    for (QLineEdit* E : {Edit_TestPoint_Value, Edit_TestPoint_UpperLimit, Edit_TestPoint_LowerLimit})
        SetEditable(E, Editable);
    SetEditable(Memo_TestPoint_Note, Editable);
    ComboBox_TestPoint_OffsetType->setEnabled(Editable);
    UpdatingPruefpunkt = false;
}

void TQuarVixPruefungFrame::FillKennwert()
{
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    if (!T)
        return;
    // Covers the edits, which report to Edit_Kennwert_Change. The option list has its own flag,
    // because it is also refilled on its own.
    UpdatingKennwert = true;
    TKennwert* K = CurrentKennwert();
    bool KindMayChange = false;
    if (K) {
        // The kind can be changed only while no value has been recorded for this characteristic
        // value, since a recorded number is read according to the kind: as a measurement, as yes
        // or no, or as an option ID.
        KindMayChange = !T->HasKennwertValue(K->ID);
        SetEditText(Edit_TestValue_Name, QString::fromStdString(K->Description));
        Panel_TestValue_Value->setVisible(K->Art == ktValue);
        Panel_TestValue_YesNo->setVisible(K->Art == ktYesNO);
        Panel_TestValue_Option->setVisible(K->Art == ktOptions);
        if (K->Art == ktOptions) {
            // When the call comes from RadioButtonClick, the user has just checked the button, so
            // it is left alone.
            if (!ChangingArt)
                RadioButton_TestValue_Option->setChecked(true);
            FillOptionList();
        } else if (K->Art == ktYesNO) {
            if (!ChangingArt)
                RadioButton_TestValue_YesNo->setChecked(true);
            (RoundToInt(K->Sollwert) != 0 ? RadioButton_TestValueYesNo_Yes : RadioButton_TestValueYesNo_No)
                ->setChecked(true);
        } else {
            if (!ChangingArt)
                RadioButton_TestValue_Value->setChecked(true);
            // Unlike test points, these numbers are not converted: the unit is free text from
            // Units, so no factor is known for them.
            SetEditText(Edit_TestValue_ReferenceValue, NumberText(K->Sollwert));
            SetEditText(Edit_TestValue_UpperLimit, NumberText(K->ObereGrenze));
            SetEditText(Edit_TestValue_LowerLimit, NumberText(K->UntereGrenze));
            SetEditText(Edit_TestValue_Unit, QString::fromStdString(K->Units));
            for (QLabel* L :
                 {Label_TestValue_ReferenceValueUnit, Label_TestValue_UpperLimitUnit, Label_TestValue_LowerLimitUnit})
                L->setText(QString::fromStdString(K->Units));
        }
        // The note exists for the three kinds alike, so it is filled outside the branches.
        SetMemoText(Memo_TestValue_Note, K->Hinweis);
    } else {
        for (QLineEdit* E : {Edit_TestValue_Name, Edit_TestValue_ReferenceValue, Edit_TestValue_UpperLimit,
                             Edit_TestValue_LowerLimit, Edit_TestValue_Unit})
            E->clear();
        Memo_TestValue_Note->clear();
        for (QLabel* L :
             {Label_TestValue_ReferenceValueUnit, Label_TestValue_UpperLimitUnit, Label_TestValue_LowerLimitUnit})
            L->clear();
        {
            // Clearing is shielded like filling, and the earlier state is restored in case a
            // caller had set the flag already.
            const bool Was = UpdatingOptionList;
            UpdatingOptionList = true;
            ListView_Optionen->clear();
            UpdatingOptionList = Was;
        }
        // Both unchecked needs the group's exclusivity lifted for a moment.
        for (QRadioButton* B : {RadioButton_TestValueYesNo_Yes, RadioButton_TestValueYesNo_No}) {
            B->setAutoExclusive(false);
            B->setChecked(false);
            B->setAutoExclusive(true);
        }
    }
    // K is tested first, so a missing characteristic value disables everything below, the kind
    // buttons included.
    const bool Editable = K && K->Selected && !T->Locked;
    for (QLineEdit* E : {Edit_TestValue_Name, Edit_TestValue_ReferenceValue, Edit_TestValue_UpperLimit,
                         Edit_TestValue_LowerLimit, Edit_TestValue_Unit})
        SetEditable(E, Editable);
    SetEditable(Memo_TestValue_Note, Editable);
    for (QWidget* W : std::initializer_list<QWidget*>{Button_AddOption, Button_RemoveOption, ListView_Optionen,
                                                      RadioButton_TestValueYesNo_Yes, RadioButton_TestValueYesNo_No})
        W->setEnabled(Editable);
    // The kind buttons carry the extra condition from above, so the limits of a value already
    // measured can still be edited while its kind stays fixed.
    for (QRadioButton* B : {RadioButton_TestValue_Value, RadioButton_TestValue_YesNo, RadioButton_TestValue_Option})
        B->setEnabled(Editable && KindMayChange);
    UpdatingKennwert = false;
}

void TQuarVixPruefungFrame::FillOptionList()
{
    TKennwert* K = CurrentKennwert();
    const bool Was = UpdatingOptionList;
    // Setting a check state emits itemChanged. Without the flag, ListView_OptionenChange would
    // take the rows being built for choices of the user and change the nominal option.
    UpdatingOptionList = true;
    ListView_Optionen->SetColumnAutoSize(0, true);
    AutoSizeListViewColumns(ListView_Optionen);
    // Painting is off while the rows are replaced, so the list does not flicker; it has to be
    // switched on again below.
    ListView_Optionen->setUpdatesEnabled(false);
    ListView_Optionen->clear();
    if (K) {
        // For this kind the nominal value is the ID of an option, not its position.
        const int32_t Checked = RoundToInt(K->Sollwert);
        for (const auto& O : K->Options) {
            auto* Item = new QTreeWidgetItem(ListView_Optionen);
            Item->setText(0, QString::fromStdString(O->Name));
            // The ID travels with the row, since names can repeat and positions shift when an
            // option is removed. The other list handlers find their option through it.
            Item->setData(0, Qt::UserRole, O->ID);
            Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
            // With the IDs 1, 2 and 4 and a nominal value of 4, the third row is checked. If no ID
            // matches, no row is.
            Item->setCheckState(0, O->ID == Checked ? Qt::Checked : Qt::Unchecked);
        }
    }
    ListView_Optionen->setUpdatesEnabled(true);
    ListView_Optionen->updateGeometry();
    UpdatingOptionList = Was;
}

void TQuarVixPruefungFrame::FillPruefen()
{
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    if (!T)
        return;
    // Writing the entry edit must not store its shown (rounded, converted)
    // number back into the result.
    UpdatingPruefen = true;
    // Either lock is enough: the test's own, or that of the current result set, which is added
    // below.
    bool Locked = T->Locked;
    TPruefErgebnis* R = CurrentErgebnis();
    TPruefpunkt* Point = CurrentPruefpunkt();
    TModuleOption_Messung* M = Module->GetCurrentMessung();
    // An entry without a value is emptied and turned yellow, so what is still to be measured
    // stands out. A stored 0 counts as a value and is shown as 0.00 on the normal background.
    auto ShowEntry = [&](bool HasValue, double Shown) {
        if (HasValue) {
            SetEditText(Edit_Test_Value_Value, NumberText(Shown));
            SetColour(Edit_Test_Value_Value, ecWindow);
        } else {
            Edit_Test_Value_Value->clear();
            SetColour(Edit_Test_Value_Value, ecYellow);
        }
    };
    // An empty note hides just the caption; the memo has no frame and is blank then, so it needs
    // no hiding.
    auto ShowNote = [&](const std::string& Note) {
        SetMemoText(Memo_Test_Note, Note);
        Label_Test_Note->setVisible(!Note.empty());
    };
    // Test point and characteristic value are handled by two separate blocks. The second runs
    // after the first, so if both were set, the panel and numbers of the characteristic value
    // would be the ones left showing.
    if (Point && M) {
        Panel_Test_Value->show();
        Panel_Test_YesNo->hide();
        Panel_Test_Option->hide();
        TMarkingUnit Unit = muNone;
        if (TMeshMarking* Marking = M->GetMarkingHandler().FindByID(Module->SelectedMarkingID))
            Marking->GetValue(Unit);
        const QString U = QString::fromStdString(GetUnitText(Unit));
        for (QLabel* L : {Label_Test_Value_ReferenceValueUnit, Label_Test_Value_UpperLimitUnit,
                          Label_Test_Value_LowerLimitUnit, Label_Test_Value_ValueUnit})
            L->setText(U);
        const float F = Point->MarkingUnit == muMM ? LengthUnitFactor : 1.0f;
        Edit_Test_Value_ReferenceValue->setText(NumberText(Point->Sollwert / F));
        Edit_Test_Value_UpperLimit->setText(NumberText(Point->ObereGrenze / F));
        Edit_Test_Value_LowerLimit->setText(NumberText(Point->GetClampedUntereGrenze() / F));
        float V = 0;
        // Without a result set there is no value to show, and the entry appears as not yet
        // measured.
        bool HasValue = false;
        if (R) {
            HasValue = R->GetPruefpunktValue(Point->ID, V);
            Locked = Locked || R->IsLocked();
        }
        // The result keeps the value in the model's unit, so it is divided by the same factor as
        // the limits above. Edit_Test_Value_ValueChange multiplies it again.
        ShowEntry(HasValue, V / F);
        ShowNote(Point->Hinweis);
    }
    if (TKennwert* K = CurrentKennwert()) {
        float V = 0;
        bool HasValue = false;
        if (R) {
            HasValue = R->GetKennwertValue(K->ID, V);
            Locked = Locked || R->IsLocked();
        }
        // One of the three inner panels is shown for each kind; the first is shared with the test
        // points.
        Panel_Test_Value->setVisible(K->Art == ktValue);
        Panel_Test_YesNo->setVisible(K->Art == ktYesNO);
        Panel_Test_Option->setVisible(K->Art == ktOptions);
        if (K->Art == ktOptions) {
            // The nominal option may no longer exist, in which case the field is left empty.
            const TKennwertOption* Nominal = K->FindOption(RoundToInt(K->Sollwert));
            Edit_Test_Option_ReferenceValue->setText(Nominal ? QString::fromStdString(Nominal->Name) : QString());
            ComboBox_Test_Options->setUpdatesEnabled(false);
            ComboBox_Test_Options->clear();
            ComboBox_Test_Options->addItem(Text("TESTING_NOTCOLLECTED"));
            // Entry 0 means that nothing was recorded, so option i sits at i + 1. A recorded ID of
            // 7 on the second option selects entry 2. A recorded ID that no option has leaves -1,
            // which selects nothing and so differs from "not recorded".
            int Selected = HasValue ? -1 : 0;
            for (int32_t i = 0; i < K->GetOptionCount(); ++i) {
                ComboBox_Test_Options->addItem(QString::fromStdString(K->Options[i]->Name));
                if (HasValue && K->Options[i]->ID == RoundToInt(V))
                    Selected = i + 1;
            }
            ComboBox_Test_Options->setCurrentIndex(Selected);
            ComboBox_Test_Options->setUpdatesEnabled(true);
        } else if (K->Art == ktYesNO) {
            Edit_Test_YesNo_ReferenceValue->setText(Text(RoundToInt(K->Sollwert) == 0 ? "GENERAL_NO" : "GENERAL_YES"));
            Label_Test_YesNo_Question->setText(QString::fromStdString(K->Description));
            // An exclusive radio button refuses to be unchecked, so the exclusivity is lifted
            // while the neutral button is cleared. The stored number then decides: 0 checks No,
            // and what rounds to another number checks Yes.
            if (HasValue) {
                RadioButton_Test_YesNo_NA->setAutoExclusive(false);
                RadioButton_Test_YesNo_NA->setChecked(false);
                RadioButton_Test_YesNo_NA->setAutoExclusive(true);
                (RoundToInt(V) != 0 ? RadioButton_Test_YesNo_Yes : RadioButton_Test_YesNo_No)->setChecked(true);
            } else {
                RadioButton_Test_YesNo_NA->setChecked(true);
            }
        } else {
            const QString U = QString::fromStdString(K->Units);
            for (QLabel* L : {Label_Test_Value_ReferenceValueUnit, Label_Test_Value_UpperLimitUnit,
                              Label_Test_Value_LowerLimitUnit, Label_Test_Value_ValueUnit})
                L->setText(U);
            Edit_Test_Value_ReferenceValue->setText(NumberText(K->Sollwert));
            Edit_Test_Value_UpperLimit->setText(NumberText(K->ObereGrenze));
            Edit_Test_Value_LowerLimit->setText(NumberText(K->UntereGrenze));
            // No factor here, as the value is in the free unit of the characteristic value.
            ShowEntry(HasValue, V);
        }
        ShowNote(K->Hinweis);
    }
    // Has to follow the filling above, since ShowEntry also sets the background: the grey of a
    // lock must replace the white or yellow set there.
    if (Locked) {
        Edit_Test_Value_Value->setReadOnly(true);
        SetColour(Edit_Test_Value_Value, ecBtnFace);
        ComboBox_Test_Options->setEnabled(false);
        SetColour(ComboBox_Test_Options, ecBtnFace);
    } else {
        // The colour of the entry is left alone on purpose, because the yellow of a missing value
        // must survive; only the combo box gets its normal background back.
        Edit_Test_Value_Value->setReadOnly(false);
        ComboBox_Test_Options->setEnabled(true);
        SetColour(ComboBox_Test_Options, ecWindow);
    }
    for (QRadioButton* B : {RadioButton_Test_YesNo_NA, RadioButton_Test_YesNo_Yes, RadioButton_Test_YesNo_No})
        B->setEnabled(!Locked);
    // Cleared only now, after the last write to the entry edit. The early return above comes
    // before the flag is set, so it cannot stay on.
    UpdatingPruefen = false;
}

void TQuarVixPruefungFrame::FillPruefergebnis()
{
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    if (!T)
        return;
    // Without the flag, filling would write editor and comment back into the result set through
    // Edit_TestResult_EditorChange.
    UpdatingErgebnis = true;
    bool Locked = T->Locked;
    if (TPruefErgebnis* R = CurrentErgebnis()) {
        SetEditText(Edit_TestResult_Editor, QString::fromStdString(R->GetEditor()));
        SetMemoText(Memo_TestResult_Comment, R->GetComment());
        // A locked test locks its result sets as well, even one that is not locked itself.
        Locked = Locked || R->IsLocked();
    } else {
        Edit_TestResult_Editor->clear();
        Memo_TestResult_Comment->clear();
    }
    SetEditable(Edit_TestResult_Editor, !Locked);
    SetEditable(Memo_TestResult_Comment, !Locked);
    // The button disappears once locked, and this frame offers no way to unlock.
    Button_TestResult_Lock->setVisible(!Locked);
    UpdatingErgebnis = false;
}

// ---- definition, test points and characteristic values ------------------------------------------

void TQuarVixPruefungFrame::Button_NewTestResultClick()
{
    if (Module)
        Module->CreatePruefergebnis();
}

void TQuarVixPruefungFrame::Button_AddTestValueClick()
{
    // The frame only announces the wish by event and creates nothing itself, so it has no
    // characteristic value to fill in after this call.
    if (Module)
        Module->GetEventHandler()->FireNotifyEvent("pruefung_addkennwert", nullptr);
}

void TQuarVixPruefungFrame::Button_ApplyClick()
{
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    if (!T)
        return;
    // All five or none: a half-applied set would recalculate every point
    // from settings the user never saw together.
    float V[5];
    // The position ties text, number and target together: 0 scale, 1 offset, 2 percentage, 3
    // angle, 4 length. The assignments below use the same indexes, so a change of order has to be
    // made in both places.
    QLineEdit* Edits[5] = {Edit_Skalierung, Edit_Offset, Edit_DefaultTolerances_Percentage,
                           Edit_DefaultTolerances_Angle, Edit_DefaultTolerances_Length};
    bool All = true;
    // Stops at the first text that is no number, with the test still untouched. The entries of V
    // after it are then unset and not read.
    for (int i = 0; i < 5 && All; ++i)
        All = ReadNumber(Edits[i]->text(), V[i]);
    if (All) {
        T->Scale = V[0];
        T->Offset = V[1] * LengthUnitFactor;
        T->Relative = V[2];
        T->Angle = V[3];
        T->Distance = V[4] * LengthUnitFactor;
        // Recalculated once, after the five settings are in place, so no point is computed from a
        // mixture of old and new ones.
        T->RecalculateAll();
    }
    // Also reached when a number was unreadable; the edits then keep the typed text so it can be
    // corrected.
    Module->RefreshTestTreeEntry();
}

void TQuarVixPruefungFrame::Edit_Change(QObject* Sender)
{
    // Set while FillPruefpunkt, FillOffsetTypeItems or the refill below writes the widgets, so
    // only real input gets past here.
    if (UpdatingPruefpunkt)
        return;
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    TPruefpunkt* Point = CurrentPruefpunkt();
    if (!T || !Point)
        return;
    // Typed numbers are in the display unit and are multiplied on the way in, the reverse of
    // FillPruefpunktLimits. With a factor of 25.4, a typed 2 is stored as 50.8.
    const float F = Point->MarkingUnit == muMM ? LengthUnitFactor : 1.0f;
    float V = 0;
    // Recalculating changes the point's derived numbers, so they are shown again. The guard is
    // raised for that, or each refilled limit would come back here and be stored as if it had been
    // typed.
    auto RecalculateAndRefill = [&] {
        Point->Recalculate(T->Offset, T->Scale, T->Distance, T->Angle, T->Relative);
        UpdatingPruefpunkt = true;
        FillPruefpunktLimits(*Point);
        UpdatingPruefpunkt = false;
    };
    if (Sender == Edit_TestPoint_Value) {
        // A text that is no number yet, such as a lone minus sign, leaves the point as it was, so
        // typing can go on undisturbed.
        if (ReadNumber(Edit_TestPoint_Value->text(), V)) {
            Point->Basiswert = V * F;
            RecalculateAndRefill();
        }
    } else if (Sender == Edit_TestPoint_UpperLimit) {
        // A limit is taken over directly, without the recalculation that a new base value or
        // offset type triggers.
        if (ReadNumber(Edit_TestPoint_UpperLimit->text(), V))
            Point->ObereGrenze = V * F;
    } else if (Sender == Edit_TestPoint_LowerLimit) {
        if (ReadNumber(Edit_TestPoint_LowerLimit->text(), V))
            Point->UntereGrenze = V * F;
    } else if (Sender == Memo_TestPoint_Note) {
        Point->Hinweis = Memo_TestPoint_Note->toPlainText().toStdString();
    } else if (Sender == ComboBox_TestPoint_OffsetType) {
        const int I = ComboBox_TestPoint_OffsetType->currentIndex();
        // The combo box entries become factors: 1 gives 2, 2 gives -2, and the first entry, or no
        // selection, gives 0. FillPruefpunkt maps them back by sign.
        Point->OffsetFactor = I == 1 ? 2 : (I == 2 ? -2 : 0);
        RecalculateAndRefill();
    }
}

void TQuarVixPruefungFrame::Edit_Kennwert_Change(QObject* Sender)
{
    if (UpdatingKennwert)
        return;
    TKennwert* K = CurrentKennwert();
    if (!K)
        return;
    float V = 0;
    // Raised for name, nominal value and unit; limits and note are stored without refreshing the
    // tree entry.
    bool Refresh = false;
    if (Sender == Edit_TestValue_Name) {
        K->Description = Edit_TestValue_Name->text().toStdString();
        Refresh = true;
    } else if (Sender == Edit_TestValue_ReferenceValue) {
        // An unreadable number changes nothing and refreshes nothing; the text stays in the edit
        // until it is complete.
        if (ReadNumber(Edit_TestValue_ReferenceValue->text(), V)) {
            K->Sollwert = V;
            Refresh = true;
        }
    } else if (Sender == Edit_TestValue_UpperLimit) {
        if (ReadNumber(Edit_TestValue_UpperLimit->text(), V))
            K->ObereGrenze = V;
    } else if (Sender == Edit_TestValue_LowerLimit) {
        if (ReadNumber(Edit_TestValue_LowerLimit->text(), V))
            K->UntereGrenze = V;
    } else if (Sender == Edit_TestValue_Unit) {
        K->Units = Edit_TestValue_Unit->text().toStdString();
        // The unit stands behind three edits, so the labels follow while it is being typed.
        for (QLabel* L :
             {Label_TestValue_ReferenceValueUnit, Label_TestValue_UpperLimitUnit, Label_TestValue_LowerLimitUnit})
            L->setText(QString::fromStdString(K->Units));
        Refresh = true;
    } else if (Sender == Memo_TestValue_Note) {
        K->Hinweis = Memo_TestValue_Note->toPlainText().toStdString();
    }
    // Module is not tested, because CurrentKennwert returned an object, which it does only with a
    // module.
    if (Refresh)
        Module->RefreshTestTreeEntry();
}

void TQuarVixPruefungFrame::RadioButtonClick(QObject* Sender)
{
    TKennwert* K = CurrentKennwert();
    // The panels are switched before the characteristic value is looked at, so they follow the
    // button even when none is selected.
    Panel_TestValue_Value->setVisible(Sender == RadioButton_TestValue_Value);
    Panel_TestValue_YesNo->setVisible(Sender == RadioButton_TestValue_YesNo);
    {
        // The list becomes visible under its flag, so an itemChanged sent during this step is not
        // taken for a choice.
        const bool Was = UpdatingOptionList;
        UpdatingOptionList = true;
        Panel_TestValue_Option->setVisible(Sender == RadioButton_TestValue_Option);
        UpdatingOptionList = Was;
    }
    // Only the kind changes; nominal value and limits keep their numbers and are read in the new
    // way. A nominal value of 5 shows as Yes after switching to yes/no, because it does not round
    // to 0.
    if (K) {
        if (Sender == RadioButton_TestValue_Value)
            K->Art = ktValue;
        else if (Sender == RadioButton_TestValue_YesNo)
            K->Art = ktYesNO;
        else if (Sender == RadioButton_TestValue_Option)
            K->Art = ktOptions;
    }
    if (!Module)
        return;
    Module->RefreshTestTreeEntry();
    // Tells FillKennwert to leave the kind buttons as the user has just set them, while it refills
    // the rest for the new kind.
    ChangingArt = true;
    FillKennwert();
    ChangingArt = false;
}

void TQuarVixPruefungFrame::RadioButton_YesNoClick(QObject* Sender)
{
    TKennwert* K = CurrentKennwert();
    if (!K)
        return;
    const float Wanted = Sender == RadioButton_TestValueYesNo_Yes ? 1.0f : 0.0f;
    // Clicking the answer that already applies writes nothing. After a change of kind with a
    // nominal value of 5, Yes is written nevertheless, since 5 differs from 1.
    if (RoundToInt(K->Sollwert) == RoundToInt(Wanted))
        return;
    K->Sollwert = Wanted;
    // Both limits follow the nominal value, so the accepted range shrinks to that single answer.
    K->ObereGrenze = Wanted;
    K->UntereGrenze = Wanted;
    Module->RefreshTestTreeEntry();
}

void TQuarVixPruefungFrame::ListView_OptionenChange(QTreeWidgetItem* Item)
{
    if (UpdatingOptionList || !Item)
        return;
    // The check marks set below emit itemChanged again; with the flag those nested calls return at
    // the top.
    UpdatingOptionList = true;
    if (Item->checkState(0) == Qt::Checked) {
        // Makes the check boxes act like radio buttons: checking one row clears the others, so
        // that one nominal option remains.
        for (int i = 0; i < ListView_Optionen->topLevelItemCount(); ++i) {
            QTreeWidgetItem* Other = ListView_Optionen->topLevelItem(i);
            if (Other != Item)
                Other->setCheckState(0, Qt::Unchecked);
        }
    } else {
        // Removing the last check mark is undone, because there has to be a nominal option. The
        // loop ends at the first checked row it finds.
        bool Any = false;
        for (int i = 0; i < ListView_Optionen->topLevelItemCount() && !Any; ++i)
            Any = ListView_Optionen->topLevelItem(i)->checkState(0) == Qt::Checked;
        if (!Any)
            Item->setCheckState(0, Qt::Checked);
    }
    TKennwert* K = CurrentKennwert();
    if (K && Item->checkState(0) == Qt::Checked) {
        // The ID is stored as a float, which holds whole numbers exactly up to 16777216.
        const int32_t ID = Item->data(0, Qt::UserRole).toInt();
        // Skips the write and the tree refresh when the mark was merely restored, or when
        // itemChanged came for another reason than a new choice.
        if (K->Sollwert != static_cast<float>(ID)) {
            K->Sollwert = static_cast<float>(ID);
            // As with yes/no, the limits equal the nominal value, so only this option lies within
            // them.
            K->ObereGrenze = K->Sollwert;
            K->UntereGrenze = K->Sollwert;
            Module->RefreshTestTreeEntry();
        }
    }
    UpdatingOptionList = false;
}

void TQuarVixPruefungFrame::Button_AddOptionClick()
{
    TKennwert* K = CurrentKennwert();
    if (!K || K->Art != ktOptions)
        return;
    // The list is rebuilt from the model afterwards instead of getting a row by hand, so the new
    // row carries the ID the model gave it.
    K->AddOption(GetText("TESTING_NEWOPTION"));
    FillOptionList();
}

void TQuarVixPruefungFrame::Button_RemoveOptionClick()
{
    TKennwert* K = CurrentKennwert();
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    if (!K || !T || K->Art != ktOptions)
        return;
    // The current row can lose its selection and still be current, so both are tested before
    // something is removed.
    if (QTreeWidgetItem* Item = ListView_Optionen->currentItem(); Item && Item->isSelected()) {
        const int32_t ID = Item->data(0, Qt::UserRole).toInt();
        // An option that a result refers to must stay, or its stored ID would no longer lead to a
        // name. The user gets a message instead.
        if (T->IsKennwertOptionUsed(K->ID, ID))
            ShowMessageDialog(GetText("TESTING_REMOVEVALUEOPTIONERROR"), pmtError, pmbOK);
        else
            K->RemoveOption(ID);
    }
    // Refills in either case; after a refusal the same rows appear again.
    FillOptionList();
}

void TQuarVixPruefungFrame::MenuItem_EditOptionClick()
{
    TKennwert* K = CurrentKennwert();
    QTreeWidgetItem* Item = ListView_Optionen->currentItem();
    // The same test for current and selected as when removing, plus the kind, since the menu
    // action could otherwise act on a hidden list.
    if (!K || K->Art != ktOptions || !Item || !Item->isSelected())
        return;
    // The input is left to the shared rename helper, and the new name comes back through
    // ListView_OptionenEdited, where it is written into the model.
    EditListItemCaption(
        ListView_Optionen, Item, "FRAME_TESTING_RENAMEDIALOG_TEXT",
        [this](QObject*, QTreeWidgetItem* I, std::string& S) { ListView_OptionenEdited(I, S); },
        "FRAME_TESTING_RENAMEDIALOG_TITLE");
}

void TQuarVixPruefungFrame::ListView_OptionenDblClick()
{
    QTreeWidgetItem* Item = ListView_Optionen->currentItem();
    // A double click means two things: with a selected row it renames that option, and without one
    // it adds a new option.
    if (Item && Item->isSelected())
        MenuItem_EditOptionClick();
    else
        Button_AddOptionClick();
}

void TQuarVixPruefungFrame::ListView_OptionenEdited(QTreeWidgetItem* Item, std::string& S)
{
    TKennwert* K = CurrentKennwert();
    if (!Item || !K)
        return;
    // An empty name is refused by putting the old one into S, which is a reference, so the caller
    // gets the old text back too.
    if (S.empty())
        S = Item->text(0).toStdString();
    // The option is found by the ID in the row, not by its old name, which another option may
    // share.
    if (TKennwertOption* O = K->FindOption(Item->data(0, Qt::UserRole).toInt()))
        O->Name = S;
    Module->RefreshTestTreeEntry();
}

void TQuarVixPruefungFrame::ListView_OptionenContextPopup()
{
    QTreeWidgetItem* Item = ListView_Optionen->currentItem();
    const bool Selected = Item && Item->isSelected();
    // Runs just before the menu opens. Without a selected row, adding becomes the default and
    // renaming and deleting are disabled, in line with what a double click would do.
    PopupMenu_Option->setDefaultAction(Selected ? MenuItem_EditOption : MenuItem_AddOption);
    MenuItem_EditOption->setEnabled(Selected);
    MenuItem_DeleteOption->setEnabled(Selected);
}

// ---- entering values ---------------------------------------------------------------------------

void TQuarVixPruefungFrame::Edit_Test_Value_ValueChange()
{
    // While FillPruefen writes the entry, nothing may be stored: a measured 1.2345 shown as 1.23
    // would otherwise be replaced by 1.23.
    if (UpdatingPruefen || !Module)
        return;
    TPruefErgebnis* R = CurrentErgebnis();
    if (!R)
        return;
    const QString S = Edit_Test_Value_Value->text();
    float V = 0;
    const bool Empty = S.isEmpty();
    // Three cases follow from these two flags: a number is stored, an empty text removes the
    // value, and anything else, such as a lone minus sign, changes neither the stored value nor
    // the colour.
    const bool IsNumber = !Empty && ReadNumber(S, V);
    if (TPruefpunkt* Point = CurrentPruefpunkt()) {
        const float F = Point->MarkingUnit == muMM ? LengthUnitFactor : 1.0f;
        if (IsNumber) {
            // Back to the model's unit, with the factor that FillPruefen divided by.
            R->SetPruefpunktValue(Point->ID, V * F);
            SetColour(Edit_Test_Value_Value, ecWindow);
        } else if (Empty) {
            // Emptying the field removes the value instead of storing 0, so the point counts as
            // not measured and turns yellow again.
            R->RemovePruefpunktValue(Point->ID);
            SetColour(Edit_Test_Value_Value, ecYellow);
        }
        Module->RefreshTestTreeEntry();
        // A test point also has its measured values updated and a rendering requested; for a
        // characteristic value below, the tree entry is enough.
        Module->UpdateMesswerte();
        Module->GetEventHandler()->FireSimpleEvent("dorender");
    }
    // The ID 0 stands for no characteristic value, which spares the lookup.
    if (Module->CurrentKennwertID != 0) {
        if (TKennwert* K = CurrentKennwert()) {
            if (IsNumber) {
                // Stored without a factor, since the number is already in the free unit of the
                // characteristic value.
                R->SetKennwertValue(K->ID, V);
                SetColour(Edit_Test_Value_Value, ecWindow);
            } else if (Empty) {
                R->RemoveKennwertValue(K->ID);
                SetColour(Edit_Test_Value_Value, ecYellow);
            }
            Module->RefreshTestTreeEntry();
        }
    }
}

void TQuarVixPruefungFrame::ComboBox_OptionenSelect(int32_t Index)
{
    TKennwert* K = CurrentKennwert();
    TPruefErgebnis* R = CurrentErgebnis();
    if (!K || !R)
        return;
    // The list starts with the entry for "not recorded", so entry 3 belongs to Options[2]. What is
    // stored is that option's ID, not its position. Entry 0 removes the value, and an index beyond
    // the options does nothing.
    if (Index > 0 && Index <= K->GetOptionCount())
        R->SetKennwertValue(K->ID, static_cast<float>(K->Options[Index - 1]->ID));
    else if (Index <= 0)
        R->RemoveKennwertValue(K->ID);
    Module->RefreshTestTreeEntry();
}

void TQuarVixPruefungFrame::RadioButton_PruefenClick(QObject* Sender)
{
    TKennwert* K = CurrentKennwert();
    TPruefErgebnis* R = CurrentErgebnis();
    if (!K || !R)
        return;
    float V = 0;
    if (Sender == RadioButton_Test_YesNo_NA) {
        // Removes only what is there, so clicking the neutral button again has no effect on the
        // result.
        if (R->GetKennwertValue(K->ID, V))
            R->RemoveKennwertValue(K->ID);
    } else if (Sender == RadioButton_Test_YesNo_Yes) {
        // Yes is kept as 1 and No as 0, the numbers RadioButton_YesNoClick uses for the nominal
        // answer, so the two can be compared.
        R->SetKennwertValue(K->ID, 1.0f);
    } else if (Sender == RadioButton_Test_YesNo_No) {
        R->SetKennwertValue(K->ID, 0.0f);
    }
    Module->RefreshTestTreeEntry();
}

void TQuarVixPruefungFrame::SetActiveEntryEdit()
{
    // The sender object lives only for this call, so whoever handles the event must not keep a
    // pointer to it. Module is not tested here, because both callers have done so.
    TControlSender Sender(Edit_Test_Value_Value);
    Module->GetEventHandler()->FireNotifyEvent("setactivecontrol", &Sender);
}

void TQuarVixPruefungFrame::Button_Test_NextClick()
{
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    if (!T)
        return;
    // 0 stays when nothing is selected, so the first press goes to number 1.
    int32_t N = 0;
    if (TPruefpunkt* P = CurrentPruefpunkt())
        N = P->Number;
    else if (TKennwert* K = CurrentKennwert())
        N = K->Number;
    bool Moved = true;
    // Test points and characteristic values are stepped through by number, points first. With
    // points 1 to 3 and a characteristic value 4, a step from 3 finds no point 4 and moves to the
    // characteristic value.
    if (TPruefpunkt* P = T->FindPruefpunktByNumber(N + 1))
        Module->SelectPruefpunkt(P->ID);
    else if (TKennwert* K = T->FindKennwertByNumber(N + 1))
        Module->SelectKennwert(K->ID);
    else
        Moved = false;
    // The module selects the tree entry without its events; the panel
    // follows the new selection here.
    if (Moved && Panel_Test->isVisibleTo(this))
        FillPruefen();
    // The entry edit is made active even at the end of the list, where nothing moved, so typing
    // can go on after a press of the button or Enter.
    SetActiveEntryEdit();
}

void TQuarVixPruefungFrame::Button_Test_BackClick()
{
    TModuleOption_Pruefung* T = Module ? Module->GetCurrentTest() : nullptr;
    if (!T)
        return;
    // With nothing selected, -1 is looked for below, and from number 1 it is 0.
    int32_t N = 0;
    if (TKennwert* K = CurrentKennwert())
        N = K->Number;
    else if (TPruefpunkt* P = CurrentPruefpunkt())
        N = P->Number;
    bool Moved = true;
    // The mirror image of stepping forward: characteristic values are searched before test points.
    // From characteristic value 4, with points 1 to 3, the step leads to point 3.
    if (TKennwert* K = T->FindKennwertByNumber(N - 1))
        Module->SelectKennwert(K->ID);
    else if (TPruefpunkt* P = T->FindPruefpunktByNumber(N - 1))
        Module->SelectPruefpunkt(P->ID);
    else
        Moved = false;
    if (Moved && Panel_Test->isVisibleTo(this))
        FillPruefen();
    SetActiveEntryEdit();
}

// ---- result set ----------------------------------------------------------------------------

void TQuarVixPruefungFrame::Edit_TestResult_EditorChange(QObject* Sender)
{
    // Keeps FillPruefergebnis from storing the texts it has just read from the same result set.
    if (UpdatingErgebnis)
        return;
    TPruefErgebnis* R = CurrentErgebnis();
    if (!R)
        return;
    // Each key stroke is stored at once, so the result set already holds the editor's name when
    // the lock button is pressed.
    if (Sender == Edit_TestResult_Editor)
        R->SetEditor(Edit_TestResult_Editor->text().toStdString());
    else if (Sender == Memo_TestResult_Comment)
        R->SetComment(Memo_TestResult_Comment->toPlainText().toStdString());
}

void TQuarVixPruefungFrame::Button_TestResult_LockClick()
{
    // Locking needs an editor of at least two characters. They are counted as code points, so a
    // character made of two UTF-16 units counts as one.
    if (Edit_TestResult_Editor->text().toUcs4().size() < 2) {
        ShowMessageDialog(GetText("TESTING_NOEDITORERROR"), pmtError, pmbOK);
        return;
    }
    TPruefErgebnis* R = CurrentErgebnis();
    if (!R)
        return;
    // The lock has to be set before the panel is refilled below; the refill then finds the set
    // locked, makes the edits read-only and hides the button.
    R->Lock();
    // Only the focused tree entry is invalidated, so that it is drawn again in its new state. Each
    // step may yield null, in which case the redraw is skipped and the lock still stands.
    if (TQuarVixTreeOptionEntry_Pruefung* E = Module->GetTestTreeEntry())
        if (TQuarVixModuleTreeHandler* H = E->GetTreeHandler())
            if (TQuarVixModuleTreeEntry* Focused = H->GetFocusedEntry())
                H->InvalidateEntry(Focused);
    FillPruefergebnis();
}
