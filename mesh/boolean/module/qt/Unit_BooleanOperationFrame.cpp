/*
 * Builds the side panel of the boolean module and turns clicks, drags and edits into calls on that
 * module. The panel keeps no roles of its own: a move changes the role in the module, and
 * UpdateStatus then rebuilds both lists from what the module reports. Settings go straight to the
 * global settings and the configuration, where the result cleaning reads them. The Updating flag
 * keeps tolerance texts written by the code from being stored as if the user had typed them.
 * Module must be valid for as long as the handlers can run, since they use it unchecked.
 */
#include "mesh/boolean/module/qt/Unit_BooleanOperationFrame.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/boolean/module/qt/Unit_QuarVixModule_Boolean.h"
#include "modules/system/Unit_QMS_Resources.h"
#include "modules/system/qt/Unit_QMS_WindowCallGuard.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Name serves both as the object name and as the key of the PNG resource. The icons are registered
// before the lookup; if the resource is not found or does not decode, the button stays without a
// picture but still works and has its tooltip.
QToolButton* MakeButton(QWidget* Parent, const char* Name, const char* Hint)
{
    auto* B = new QToolButton(Parent);
    B->setObjectName(Name);
    B->setFixedSize(50, 50);
    RegisterBuiltInIcons();
    std::string PNG;
    QImage Picture;
    if (TResourceLoader::GetResourceData(Name, "PNG", PNG) &&
        Picture.loadFromData(reinterpret_cast<const uchar*>(PNG.data()), static_cast<int>(PNG.size()), "PNG")) {
        B->setIcon(QIcon(QPixmap::fromImage(Picture)));
        B->setIconSize(Picture.size());
    }
    B->setAutoRaise(true);
    B->setToolTip(Q(GetText(Hint)));
    return B;
}

// A frame handler as the frame connects it: the window's guard keeps what
// the module raises from leaving the Qt event handler.
template <class F>
auto Guarded(F Body)
{
    // The body is moved into the closure, so a connection made in the constructor keeps its own
    // copy after the constructor has returned.
    return [Body = std::move(Body)] { GuardWindowCall(Body); };
}

} // namespace

// The defaults are given as texts. RegisterBooleanModuleFactory calls this before it registers the
// factory, so they are in place before a frame made by that factory reads them.
void RegisterBooleanFrameSettingDefaults()
{
    if (TConfigHandler* C = GlobalConfigHandler()) {
        C->RegisterSettingDefault("boolean", "filtershells", "1");
        C->RegisterSettingDefault("boolean", "filtershellstolerance", "0.1");
    }
}

// Builds the widgets first, then fills them from the settings, and connects the setting handlers
// last. That order matters: setChecked and setText emit signals, and with the handlers already
// connected the initial values would be written back to the settings.
TBooleanOperationFrame::TBooleanOperationFrame(QWidget* Owner, TQuarVixModule_Boolean* AModule)
    : QWidget(Owner), Module(AModule)
{
    setObjectName("TBooleanOperationFrame");
    resize(328, 380);
    auto* Main = new QVBoxLayout(this);

    GroupBox_Meshes = new QGroupBox(this);
    auto* ML = new QHBoxLayout(GroupBox_Meshes);
    auto* AddCol = new QVBoxLayout;
    auto* SubCol = new QVBoxLayout;
    ML->addLayout(AddCol);
    ML->addLayout(SubCol);
    ListBox_Add = new QListWidget(GroupBox_Meshes);
    ListBox_Subtract = new QListWidget(GroupBox_Meshes);
    button_right = new QPushButton(QStringLiteral("\u2192"), GroupBox_Meshes);
    button_left = new QPushButton(QStringLiteral("\u2190"), GroupBox_Meshes);
    for (QListWidget* L : {ListBox_Add, ListBox_Subtract}) {
        L->setSelectionMode(QAbstractItemView::ExtendedSelection);
        L->setDragEnabled(true);
        L->setDragDropMode(QAbstractItemView::DragDrop);
        L->setDefaultDropAction(Qt::MoveAction);
        // Item views receive their drag events on the viewport, not on the list widget itself.
        // Drops are therefore accepted there and the event filter is installed there; eventFilter
        // compares against the same viewports.
        L->viewport()->setAcceptDrops(true);
        L->viewport()->installEventFilter(this);
    }
    ListBox_Add->setStyleSheet("QListWidget { border: 2px solid rgb(0,128,0); }");
    ListBox_Subtract->setStyleSheet("QListWidget { border: 2px solid rgb(255,0,0); }");
    AddCol->addWidget(ListBox_Add);
    AddCol->addWidget(button_right);
    SubCol->addWidget(ListBox_Subtract);
    SubCol->addWidget(button_left);
    // Nothing is selected yet; UpdateArrows enables an arrow once its list has a selection and no
    // preview is shown.
    button_right->setEnabled(false);
    button_left->setEnabled(false);
    Main->addWidget(GroupBox_Meshes);

    GroupBox_Log = new QGroupBox(this);
    auto* LL = new QVBoxLayout(GroupBox_Log);
    Memo_Lines = new QPlainTextEdit(GroupBox_Log);
    Memo_Lines->setReadOnly(true);
    LL->addWidget(Memo_Lines);
    Main->addWidget(GroupBox_Log);

    GroupBox_Settings = new QGroupBox(this);
    auto* SL = new QVBoxLayout(GroupBox_Settings);
    CheckBox_RemoveOriginalParts = new QCheckBox(GroupBox_Settings);
    CheckBox_RemoveDegenerateFaces = new QCheckBox(GroupBox_Settings);
    CheckBox_FilterNoiseShells = new QCheckBox(GroupBox_Settings);
    Label_Tolerance1 = new QLabel(GroupBox_Settings);
    Label_Tolerance2 = new QLabel(GroupBox_Settings);
    Label_Units1 = new QLabel(GroupBox_Settings);
    Label_Units2 = new QLabel(GroupBox_Settings);
    Edit_Tolerance1 = new QLineEdit("0.001", GroupBox_Settings);
    Edit_Tolerance2 = new QLineEdit("0.001", GroupBox_Settings);
    SL->addWidget(CheckBox_RemoveOriginalParts);
    // Puts one setting on one line: check box, caption, field, unit. The layout is added to SL at
    // once, so the order of the calls is the order on screen.
    auto Row = [&](QCheckBox* C, QLabel* T, QLineEdit* E, QLabel* U) {
        auto* H = new QHBoxLayout;
        H->addWidget(C);
        H->addWidget(T);
        H->addWidget(E);
        H->addWidget(U);
        SL->addLayout(H);
    };
    Row(CheckBox_RemoveDegenerateFaces, Label_Tolerance1, Edit_Tolerance1, Label_Units1);
    Row(CheckBox_FilterNoiseShells, Label_Tolerance2, Edit_Tolerance2, Label_Units2);
    Main->addWidget(GroupBox_Settings);

    auto* Panel = new QWidget(this);
    auto* PL = new QHBoxLayout(Panel);
    Label_ChooseAction = new QLabel(Panel);
    PL->addWidget(Label_ChooseAction);
    PL->addStretch();
    button_boolean_add = MakeButton(Panel, "button_boolean_add", "FRAME_BOOLEAN_TOOLTIP_ADD");
    button_boolean_subtract = MakeButton(Panel, "button_boolean_subtract", "FRAME_BOOLEAN_TOOLTIP_SUBTRACT");
    button_boolean_intersect = MakeButton(Panel, "button_boolean_intersect", "FRAME_BOOLEAN_TOOLTIP_INTERSECT");
    button_boolean_unused = MakeButton(Panel, "button_boolean_unused", "GENERAL_CANCEL");
    button_boolean_undo = MakeButton(Panel, "button_boolean_undo", "FRAME_BOOLEAN_TOOLTIP_UNDO");
    button_boolean_apply = MakeButton(Panel, "button_boolean_apply", "FRAME_BOOLEAN_TOOLTIP_APPLY");
    for (QToolButton* B : {button_boolean_add, button_boolean_subtract, button_boolean_apply, button_boolean_intersect,
                           button_boolean_undo, button_boolean_unused}) {
        PL->addWidget(B);
    }
    // These two replace the three operation buttons while a preview exists; UpdateStatus swaps the
    // two sets.
    button_boolean_undo->setVisible(false);
    button_boolean_apply->setVisible(false);
    Main->addWidget(Panel);

    // The number is the operation code: 0 unites, 1 subtracts, 2 intersects. The popup menu passes
    // the same codes, and ApplyResult uses them as the index of its naming rules, so the three
    // places must agree.
    auto Op = [this](uint8_t O) { return Guarded([this, O] { Module->PerformOperation(O); }); };
    connect(button_boolean_add, &QToolButton::clicked, this, Op(0));
    connect(button_boolean_subtract, &QToolButton::clicked, this, Op(1));
    connect(button_boolean_intersect, &QToolButton::clicked, this, Op(2));
    connect(button_boolean_undo, &QToolButton::clicked, this, Guarded([this] { Module->DiscardResult(); }));
    connect(button_boolean_apply, &QToolButton::clicked, this, Guarded([this] { Module->ApplyResult(); }));
    connect(button_boolean_unused, &QToolButton::clicked, this, Guarded([this] {
                Module->GetEventHandler()->FireStringValueEvent("activatemodule", "default");
            }));
    connect(button_right, &QPushButton::clicked, this, Guarded([this] { ButtonRightClick(); }));
    connect(button_left, &QPushButton::clicked, this, Guarded([this] { ButtonLeftClick(); }));
    // A click in one list drops the selection of the other, so that only one arrow stays enabled.
    // The selection signals connected below also cover changes made without a click, for example
    // by keyboard.
    connect(ListBox_Add, &QListWidget::itemClicked, this, [this] {
        ListBox_Subtract->clearSelection();
        UpdateArrows();
    });
    connect(ListBox_Subtract, &QListWidget::itemClicked, this, [this] {
        ListBox_Add->clearSelection();
        UpdateArrows();
    });
    connect(ListBox_Add, &QListWidget::itemSelectionChanged, this, [this] { UpdateArrows(); });
    connect(ListBox_Subtract, &QListWidget::itemSelectionChanged, this, [this] { UpdateArrows(); });

    TSettings* S = GlobalSettings();
    TConfigHandler* C = GlobalConfigHandler();
    // This also replaces the placeholder numbers of both tolerance fields with the stored values,
    // through WriteToleranceEdits.
    ApplyTexts();
    CheckBox_RemoveOriginalParts->setChecked(S ? S->RemoveOriginalParts : true);
    CheckBox_RemoveDegenerateFaces->setChecked(S ? S->RemoveDegenerateFaces : true);
    CheckBox_FilterNoiseShells->setChecked(C ? C->GetBoolSettingDef("boolean", "filtershells", true) : true);
    // The module keeps its own copy of this choice, which ApplyResult reads; it is set here once
    // and then by the toggle handler. The other two choices are read from the settings when an
    // operation starts.
    Module->RemoveOriginalParts = CheckBox_RemoveOriginalParts->isChecked();
    Edit_Tolerance1->setEnabled(CheckBox_RemoveDegenerateFaces->isChecked());
    Edit_Tolerance2->setEnabled(CheckBox_FilterNoiseShells->isChecked());

    connect(CheckBox_RemoveOriginalParts, &QCheckBox::toggled, this, Guarded([this] {
                const bool On = CheckBox_RemoveOriginalParts->isChecked();
                if (TSettings* S = GlobalSettings())
                    S->RemoveOriginalParts = On;
                Module->RemoveOriginalParts = On;
            }));
    connect(CheckBox_RemoveDegenerateFaces, &QCheckBox::toggled, this, Guarded([this] {
                const bool On = CheckBox_RemoveDegenerateFaces->isChecked();
                // The tolerance field follows its check box, but its number is kept while it is
                // disabled.
                Edit_Tolerance1->setEnabled(On);
                if (TSettings* S = GlobalSettings())
                    S->RemoveDegenerateFaces = On;
            }));
    connect(CheckBox_FilterNoiseShells, &QCheckBox::toggled, this, Guarded([this] {
                const bool On = CheckBox_FilterNoiseShells->isChecked();
                Edit_Tolerance2->setEnabled(On);
                if (TConfigHandler* C = GlobalConfigHandler())
                    C->SetBoolSetting("boolean", "filtershells", On, false);
            }));
    connect(Edit_Tolerance1, &QLineEdit::textChanged, this, Guarded([this] { Edit_Tolerance1Change(); }));
    connect(Edit_Tolerance2, &QLineEdit::textChanged, this, Guarded([this] { Edit_Tolerance2Change(); }));
}

// Clears the module's pointer so that its event handlers, which test Frame before each call, skip
// a destroyed frame. The comparison keeps a frame that is no longer the module's current one from
// clearing the pointer to another.
TBooleanOperationFrame::~TBooleanOperationFrame()
{
    if (Module && Module->Frame == this) {
        Module->Frame = nullptr;
    }
}

// Shows both stored tolerances in the user's unit, with five decimals. Updating must be set around
// this, because the shown text is rounded: with a length factor of 25.4, a stored 0.001 is shown
// as 0.00004, and storing that text again would give 0.001016.
void TBooleanOperationFrame::WriteToleranceEdits()
{
    Updating = true;
    TSettings* S = GlobalSettings();
    TConfigHandler* C = GlobalConfigHandler();
    const float T1 = S ? S->RemoveDegenerateFacesTolerance : 0.001f;
    float T2 = 0.1f;
    // The value is fetched only when the setting is found; otherwise the field shows 0.1 divided
    // by the volume factor.
    if (C && C->FindSetting("boolean", "filtershellstolerance", false)) {
        T2 = C->GetFloatSetting("boolean", "filtershellstolerance");
    }
    Edit_Tolerance1->setText(Q(Format("%.5f", static_cast<double>(T1 / LengthUnitFactor))));
    Edit_Tolerance2->setText(Q(Format("%.5f", static_cast<double>(T2 / VolumeUnitFactor))));
    Updating = false;
}

// Runs in the constructor and again on each language change. The unit labels and the tolerance
// numbers are rewritten together, since a number is only right next to the unit it was divided
// for.
void TBooleanOperationFrame::ApplyTexts()
{
    Updating = true;
    CheckBox_RemoveOriginalParts->setText(Q(GetText("FRAME_BOOLEAN_REMOVEORIGINALPARTS")));
    Label_ChooseAction->setText(Q(GetText("FRAME_BOOLEAN_CHOOSEACTION")));
    CheckBox_RemoveDegenerateFaces->setText(Q(GetText("FRAME_BOOLEAN_REMOVEDEGENERATEFACES")));
    GroupBox_Meshes->setTitle(Q(GetText("FRAME_BOOLEAN_PARTS")));
    GroupBox_Log->setTitle(Q(GetText("FRAME_BOOLEAN_LOG")));
    GroupBox_Settings->setTitle(Q(GetText("FRAME_BOOLEAN_SETTINGS")));
    Label_Tolerance1->setText(Q(GetText("FRAME_BOOLEAN_DEGENERATEFACESTOLERANCE")));
    Label_Tolerance2->setText(Q(GetText("FRAME_BOOLEAN_FILTERNOISESHELLSTOLERANCE")));
    CheckBox_FilterNoiseShells->setText(Q(GetText("FRAME_BOOLEAN_FILTERNOISESHELLS")));
    Label_Units1->setText(Q(GetLengthUnitText()));
    Label_Units2->setText(Q(GetVolumeUnitText()));
    // This call clears Updating itself when it ends, so a further write to a tolerance field would
    // have to go before it.
    WriteToleranceEdits();
    Updating = false;
}

// Reached through the event boolean_onmoduleactivate. The module fires it before CheckParts, so
// the log is emptied first and then receives the lines of the new check.
void TBooleanOperationFrame::ModuleActivated()
{
    Memo_Lines->clear();
    UpdateStatus();
    WriteToleranceEdits();
}

void TBooleanOperationFrame::AddLogLine(const std::string& Text) { Memo_Lines->appendPlainText(Q(Text)); }

// Each arrow depends on the list it moves parts out of: the right arrow on the add list, the left
// arrow on the subtract list. A preview locks both, because it was computed with the present
// roles.
void TBooleanOperationFrame::UpdateArrows()
{
    const bool Locked = Module->HasPreview();
    button_left->setEnabled(!Locked && !ListBox_Subtract->selectedItems().isEmpty());
    button_right->setEnabled(!Locked && !ListBox_Add->selectedItems().isEmpty());
}

// Rebuilds both lists from the module's roles and then sets the buttons to match. It has to run
// after every change of roles, validity or preview; the module asks for it with the event
// boolean_updatestatus. Rebuilding the items drops the selection.
void TBooleanOperationFrame::UpdateStatus()
{
    int32_t Adds = 0, Subs = 0;
    Module->CountRoles(Adds, Subs);
    ListBox_Add->clear();
    ListBox_Subtract->clear();
    for (bool Sub : {false, true}) {
        for (const auto& [Name, Id] : Module->FillPartList(Sub)) {
            auto* Item = new QListWidgetItem(Q(Name));
            // The part's id travels with the item, so MoveSelected finds the right part even when
            // two parts have the same name.
            Item->setData(Qt::UserRole, Id);
            (Sub ? ListBox_Subtract : ListBox_Add)->addItem(Item);
        }
    }
    UpdateArrows();
    // After a failed check no operation is offered. Only the cancel button, which is not in this
    // list, remains.
    if (!Module->PartsValid) {
        for (QToolButton* B : {button_boolean_add, button_boolean_subtract, button_boolean_intersect,
                               button_boolean_undo, button_boolean_apply})
            B->setVisible(false);
        return;
    }
    const bool Preview = Module->HasPreview();
    button_boolean_add->setVisible(!Preview);
    button_boolean_subtract->setVisible(!Preview);
    button_boolean_intersect->setVisible(!Preview);
    button_boolean_undo->setVisible(Preview);
    button_boolean_apply->setVisible(Preview);
    ListBox_Add->setEnabled(!Preview);
    ListBox_Subtract->setEnabled(!Preview);
    // Any part in the subtract list rules out uniting and intersecting. With two adds and no
    // subtract, add and intersect are enabled; after one of them moves over, Subs is 1 and only
    // subtract is.
    if (!Preview) {
        button_boolean_add->setEnabled(Subs == 0);
        button_boolean_intersect->setEnabled(Subs == 0);
        button_boolean_subtract->setEnabled(Subs > 0);
    }
}

// Common path of the arrows and the drops. The loop only changes roles in the module, so the items
// it walks over stay alive; UpdateStatus, which deletes them, must come after it.
void TBooleanOperationFrame::MoveSelected(QListWidget* From, bool ToSubtract)
{
    if (Module->HasPreview()) {
        return;
    }
    for (QListWidgetItem* I : From->selectedItems()) {
        Module->SetPartRole(I->data(Qt::UserRole).toInt(), ToSubtract);
    }
    UpdateStatus();
    Module->GetEventHandler()->FireSimpleEvent("dorender");
}

void TBooleanOperationFrame::ButtonRightClick() { MoveSelected(ListBox_Add, true); }
void TBooleanOperationFrame::ButtonLeftClick() { MoveSelected(ListBox_Subtract, false); }

// Accepts only a drag from one of the two lists to the other. A drag within one list, from another
// widget or from outside the program, where Source is null, is refused, and so is any drag while a
// preview is shown.
bool TBooleanOperationFrame::ListDragOver(QListWidget* Target, QObject* Source) const
{
    if (Module->HasPreview()) {
        return false;
    }
    return (Target == ListBox_Add && Source == ListBox_Subtract) ||
           (Target == ListBox_Subtract && Source == ListBox_Add);
}

void TBooleanOperationFrame::ListDragDrop(QListWidget* Target, QObject* Source)
{
    // Checked again at the drop. It also makes the cast below valid, since a Source that passes is
    // one of the two lists.
    if (!ListDragOver(Target, Source)) {
        return;
    }
    MoveSelected(static_cast<QListWidget*>(Source), Target == ListBox_Subtract);
}

// Takes over the drag events of both viewports. Returning true keeps them from the list widgets,
// whose own handling would move items without changing a role. Other events, and other watched
// objects, go on to QWidget.
bool TBooleanOperationFrame::eventFilter(QObject* Watched, QEvent* Event)
{
    QListWidget* Target = Watched == ListBox_Add->viewport()       ? ListBox_Add
                          : Watched == ListBox_Subtract->viewport() ? ListBox_Subtract
                                                                    : nullptr;
    if (Target) {
        switch (Event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // The drag enter and drag move events both derive from QDropEvent, so one cast serves
            // both cases.
            auto* D = static_cast<QDropEvent*>(Event);
            if (ListDragOver(Target, D->source()))
                D->acceptProposedAction();
            else
                D->ignore();
            return true;
        }
        case QEvent::Drop: {
            // If the drag ended as a move, Qt's item view would delete the dragged rows from the
            // source list, although ListDragDrop has rebuilt the lists by then. The ignore action
            // has to be set before accept for the drag to end without that.
            auto* D = static_cast<QDropEvent*>(Event);
            // The lists mirror the roles; the drop changes roles, never items.
            D->setDropAction(Qt::IgnoreAction);
            D->accept();
            QObject* Source = D->source();
            GuardWindowCall([&] { ListDragDrop(Target, Source); });
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}

// Runs at each change of the text, so half-typed numbers are stored as well. An empty field leaves
// the last value in place. The setting is kept independent of the shown unit: 0.002 typed with a
// factor of 25.4 is stored as 0.0508.
void TBooleanOperationFrame::Edit_Tolerance1Change()
{
    if (Updating || Edit_Tolerance1->text().isEmpty()) {
        return;
    }
    if (TSettings* S = GlobalSettings()) {
        S->RemoveDegenerateFacesTolerance =
            StrToFloatPointDef(Edit_Tolerance1->text().toStdString(), 0.001f) * LengthUnitFactor;
    }
}

// Works like Edit_Tolerance1Change, but multiplies by the volume factor and stores in the
// configuration group that BooleanResultCleaningFromSettings reads.
void TBooleanOperationFrame::Edit_Tolerance2Change()
{
    if (Updating || Edit_Tolerance2->text().isEmpty()) {
        return;
    }
    if (TConfigHandler* C = GlobalConfigHandler()) {
        C->SetFloatSetting("boolean", "filtershellstolerance",
                           StrToFloatPointDef(Edit_Tolerance2->text().toStdString(), 0.1f) * VolumeUnitFactor, false);
    }
}
