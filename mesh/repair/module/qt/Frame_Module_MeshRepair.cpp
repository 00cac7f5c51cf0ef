/*
 * Builds the side panel of the repair module and links it to the current repair object and the
 * repair scripts. Button and slider signals run through Guarded into handlers that call the
 * module, change the repair object or edit the current script, and then ask for a redraw by event
 * where the view changes. In the other direction ShowRepair and UpdateStatistics copy the repair
 * object's state into the widgets, with Updating set so that this is not taken for user input. The
 * script combo box, the handler's list and the editor rows must stay in step: the combo index is
 * the handler index.
 */
#include "mesh/repair/module/qt/Frame_Module_MeshRepair.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_FileDialogs.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_ModuleEventNames.h"
#include "foundation/containers/qt/Unit_WidgetHelpers.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/repair/module/Unit_RepairAction.h"
#include "mesh/repair/module/Unit_RepairActionList.h"
#include "mesh/repair/module/qt/Unit_GUIRepairActionHandler.h"
#include "mesh/repair/module/qt/Unit_QuarVixModule_MeshRepair.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// The edge slider moves in steps of 5 degrees: 36 stands for 180, and the extra stop 37 turns the
// edge display off.
constexpr int32_t cEdgeAngleMax = 37;
// 36 steps of 5 degrees make 180, with no extra stop for off.
constexpr int32_t cToleranceMax = 36;

// An input box; true and the edited text when confirmed.
bool AskName(const std::string& CaptionKey, const std::string& PromptKey, std::string& Text)
{
    const std::string caption = GetText(CaptionKey), prompt = GetText(PromptKey) + ":";
    // The input box starts empty whatever the caller passes in, so a rename does not offer the old
    // name either.
    Text.clear();
    if (DialogTestHooks().Input)
        return DialogTestHooks().Input(caption, prompt, Text);
    return ShowTranslatedMessage(caption, prompt, Text);
}

// Caption and pattern are separated by a bar, the form that the open dialog and the save hook are
// given.
std::string RepairFilter() { return GetText("FILEFILTER_REPAIR") + "|*.repair"; }

// Marks a number as outdated by showing it in red. The normal colour is taken from WindowText,
// because the Text role is the one overwritten here and no longer holds it.
void SetStale(QLineEdit* Edit, bool Stale)
{
    QPalette p = Edit->palette();
    p.setColor(QPalette::Text, Stale ? QColor(255, 0, 0) : p.color(QPalette::WindowText));
    Edit->setPalette(p);
}

QPushButton* Button(QWidget* Parent) { return new QPushButton(Parent); }

// Deletes a script's file, but only one that lies in the scripts folder.
void RemoveScriptFile(const std::string& File, const std::string& Folder)
{
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::weakly_canonical(File, ec);
    // The folder text ends with a slash, so parent_path only strips that slash:
    // "data/repairscripts/" becomes "data/repairscripts", which can be compared with the parent of
    // the file.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::path(Folder).parent_path(), ec);
    // A script whose file lies elsewhere loses only its entry in the list; the file stays. A
    // failed removal is not reported.
    if (!ec && file.parent_path() == folder && std::filesystem::is_regular_file(file, ec))
        std::filesystem::remove(file, ec);
}

} // namespace

// One hook shared by all frames, returned by reference so that it can be assigned. While it is
// empty, Menu_SaveRepairListClick opens the real dialog.
std::function<bool(const std::string& Filter, std::string& FileName)>& TMeshRepairFrame::SaveDialogHook()
{
    static std::function<bool(const std::string&, std::string&)> hook;
    return hook;
}

// Creates all widgets without texts, connects them, then creates the script editor, and only then
// fills in texts and combo boxes through UpdateLanguage. The icon list is made in the initializer
// list because the tool buttons need it during construction.
TMeshRepairFrame::TMeshRepairFrame(QWidget* AOwner, TQuarVixModule_MeshRepair* AModule)
    : QWidget(AOwner), Module(AModule), IconList(std::make_unique<TModuleIconList>())
{
    resize(299, 400);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 0, 4, 4);
    PageControl = new QTabWidget(this);
    outer->addWidget(PageControl, 1);

    // ---- status ----
    TabSheet_Status = new QWidget;
    auto* status = new QVBoxLayout(TabSheet_Status);
    GroupBox_Stats = new QGroupBox(TabSheet_Status);
    auto* stats = new QGridLayout(GroupBox_Stats);
    // Takes the member pointers by reference, so each call creates one row and stores its label
    // and box in the frame's fields.
    auto statRow = [&](int Row, QLabel*& L, QLineEdit*& E) {
        L = new QLabel(GroupBox_Stats);
        E = new QLineEdit(QStringLiteral("0"), GroupBox_Stats);
        E->setReadOnly(true);
        stats->addWidget(L, Row, 0);
        stats->addWidget(E, Row, 1);
    };
    statRow(0, Label_Edges, Edit_Edges);
    statRow(1, Label_Faces, Edit_Faces);
    statRow(2, Label_Shells, Edit_Shells);
    statRow(3, Label_InvalidEdges, Edit_BadEdges);
    statRow(4, Label_InvalidFaces, Edit_BadFaces);
    statRow(5, Label_Holes, Edit_Holes);
    CheckBox_AutoUpdate = new QCheckBox(GroupBox_Stats);
    Button_Update = Button(GroupBox_Stats);
    stats->addWidget(CheckBox_AutoUpdate, 6, 0);
    stats->addWidget(Button_Update, 6, 1);
    status->addWidget(GroupBox_Stats);

    GroupBox_Visualization = new QGroupBox(TabSheet_Status);
    auto* vis = new QGridLayout(GroupBox_Visualization);
    CheckBox_ShowBadEdges = new QCheckBox(GroupBox_Visualization);
    CheckBox_ShowTriangleMesh = new QCheckBox(GroupBox_Visualization);
    Label_ShowEdge = new QLabel(GroupBox_Visualization);
    TrackBar_EdgeAngle = new QSlider(Qt::Horizontal, GroupBox_Visualization);
    TrackBar_EdgeAngle->setRange(0, cEdgeAngleMax);
    TrackBar_EdgeAngle->setTickInterval(2);
    TrackBar_EdgeAngle->setTickPosition(QSlider::TicksBelow);
    // Position 9 is 45 degrees, as in the label below. Nothing is connected yet, so no handler
    // runs.
    TrackBar_EdgeAngle->setValue(9);
    Label_EdgeAngle = new QLabel(QStringLiteral("45°"), GroupBox_Visualization);
    CheckBox_ShowBadFaces = new QCheckBox(GroupBox_Visualization);
    CheckBox_HighlightErrors = new QCheckBox(GroupBox_Visualization);
    vis->addWidget(CheckBox_ShowBadEdges, 0, 0, 1, 2);
    vis->addWidget(CheckBox_ShowTriangleMesh, 1, 0, 1, 2);
    vis->addWidget(Label_ShowEdge, 2, 0, 1, 2);
    vis->addWidget(TrackBar_EdgeAngle, 3, 0);
    vis->addWidget(Label_EdgeAngle, 3, 1);
    vis->addWidget(CheckBox_ShowBadFaces, 4, 0, 1, 2);
    vis->addWidget(CheckBox_HighlightErrors, 5, 0, 1, 2);
    status->addWidget(GroupBox_Visualization);

    GroupBox_Selection = new QGroupBox(TabSheet_Status);
    auto* sel = new QGridLayout(GroupBox_Selection);
    Label_SelectionTolerance = new QLabel(GroupBox_Selection);
    TrackBar_SelectionTolerance = new QSlider(Qt::Horizontal, GroupBox_Selection);
    TrackBar_SelectionTolerance->setRange(0, cToleranceMax);
    TrackBar_SelectionTolerance->setTickInterval(2);
    TrackBar_SelectionTolerance->setTickPosition(QSlider::TicksBelow);
    // Position 18 is 90 degrees, matching the label below.
    TrackBar_SelectionTolerance->setValue(18);
    Label_SelectionToleranceAngle = new QLabel(QStringLiteral("90°"), GroupBox_Selection);
    sel->addWidget(Label_SelectionTolerance, 0, 0, 1, 2);
    sel->addWidget(TrackBar_SelectionTolerance, 1, 0);
    sel->addWidget(Label_SelectionToleranceAngle, 1, 1);
    status->addWidget(GroupBox_Selection);
    status->addStretch(1);
    // Tabs are added with empty titles; UpdateLanguage finds them by their widget and sets the
    // text.
    PageControl->addTab(TabSheet_Status, QString());

    // ---- actions ----
    TabSheet_Actions = new QWidget;
    auto* actions = new QVBoxLayout(TabSheet_Actions);
    GroupBox_Holes = new QGroupBox(TabSheet_Actions);
    auto* holes = new QVBoxLayout(GroupBox_Holes);
    Button_CloseTrivialHoles = Button(GroupBox_Holes);
    Button_CloseAllHoles = Button(GroupBox_Holes);
    holes->addWidget(Button_CloseTrivialHoles);
    holes->addWidget(Button_CloseAllHoles);
    actions->addWidget(GroupBox_Holes);
    GroupBox_SelfIntersections = new QGroupBox(TabSheet_Actions);
    auto* self = new QHBoxLayout(GroupBox_SelfIntersections);
    Button_DetectSelfIntersections = Button(GroupBox_SelfIntersections);
    Button_InsertSelfIntersections = Button(GroupBox_SelfIntersections);
    Button_RemoveSelfIntersections = Button(GroupBox_SelfIntersections);
    self->addWidget(Button_DetectSelfIntersections);
    self->addWidget(Button_InsertSelfIntersections);
    self->addWidget(Button_RemoveSelfIntersections);
    // Splitting off and removing the self-intersections have no operation.
    Button_InsertSelfIntersections->hide();
    Button_RemoveSelfIntersections->hide();
    actions->addWidget(GroupBox_SelfIntersections);
    Button_Stitch = Button(TabSheet_Actions);
    Button_FixFlippedTriangles = Button(TabSheet_Actions);
    Button_SelectShellsWithNegativeVolume = Button(TabSheet_Actions);
    Button_RemoveDoubleFaces = Button(TabSheet_Actions);
    Button_RemoveDegenerateFaces = Button(TabSheet_Actions);
    for (QPushButton* b : {Button_Stitch, Button_FixFlippedTriangles, Button_SelectShellsWithNegativeVolume,
                           Button_RemoveDoubleFaces, Button_RemoveDegenerateFaces})
        actions->addWidget(b);
    actions->addStretch(1);
    PageControl->addTab(TabSheet_Actions, QString());

    // ---- scripts ----
    TabSheet_AutoRepair = new QWidget;
    auto* scripts = new QVBoxLayout(TabSheet_AutoRepair);
    auto* top = new QHBoxLayout;
    ComboBox_AutoRepairScript = new QComboBox(TabSheet_AutoRepair);
    top->addWidget(ComboBox_AutoRepairScript, 1);
    auto iconButton = [&](const char* Icon) {
        auto* b = new QToolButton(TabSheet_AutoRepair);
        b->setIcon(ModuleIcon(IconList.get(), Icon));
        b->setAutoRaise(true);
        top->addWidget(b);
        return b;
    };
    Button_NewRepairList = iconButton("bttree_plus");
    Button_DeleteRepairList = iconButton("bttree_close");
    Button_RepairListActions = iconButton("bttree_gear");
    scripts->addLayout(top);
    VDStringTree_AutorepairScript = new TRepairScriptTree(TabSheet_AutoRepair);
    // The value column keeps its width at the right edge, where the row
    // buttons are; the caption column takes the rest.
    QHeaderView* header = VDStringTree_AutorepairScript->header();
    header->setMinimumSectionSize(40);
    header->setStretchLastSection(false);
    header->resizeSection(0, 208);
    header->resizeSection(1, 64);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    scripts->addWidget(VDStringTree_AutorepairScript, 1);
    auto* add = new QHBoxLayout;
    ComboBox_RepairAction = new QComboBox(TabSheet_AutoRepair);
    Button_AddRepairAction = Button(TabSheet_AutoRepair);
    add->addWidget(ComboBox_RepairAction, 1);
    add->addWidget(Button_AddRepairAction);
    scripts->addLayout(add);
    auto* bottom = new QHBoxLayout;
    Button_ClearAutoRepairScript = Button(TabSheet_AutoRepair);
    Button_SaveAutoRepairScript = Button(TabSheet_AutoRepair);
    Button_ExecuteAutoRepairScript = Button(TabSheet_AutoRepair);
    bottom->addWidget(Button_ClearAutoRepairScript);
    bottom->addWidget(Button_SaveAutoRepairScript);
    bottom->addWidget(Button_ExecuteAutoRepairScript);
    scripts->addLayout(bottom);
    PopupMenu_RepairScriptActions = new QMenu(this);
    Menu_LoadRepairList = PopupMenu_RepairScriptActions->addAction(QString());
    Menu_SaveRepairList = PopupMenu_RepairScriptActions->addAction(QString());
    Menu_DuplicateRepairList = PopupMenu_RepairScriptActions->addAction(QString());
    Menu_RenameRepairList = PopupMenu_RepairScriptActions->addAction(QString());
    PageControl->addTab(TabSheet_AutoRepair, QString());

    // ---- shells (hidden: nothing fills the list) ----
    TabSheet_Shells = new QWidget;
    auto* shells = new QVBoxLayout(TabSheet_Shells);
    ListView_Shells = new QTreeWidget(TabSheet_Shells);
    ListView_Shells->setColumnCount(7);
    ListView_Shells->setRootIsDecorated(false);
    ListView_Shells->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView_Shells->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView_Shells->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[7] = {60, 80, 80, 80, 70, 70, 80};
    for (int i = 0; i < 7; ++i)
        ListView_Shells->header()->resizeSection(i, widths[i]);
    Button_RefreshShells = Button(TabSheet_Shells);
    CheckBox_AutoSelectShells = new QCheckBox(TabSheet_Shells);
    shells->addWidget(ListView_Shells, 1);
    shells->addWidget(Button_RefreshShells);
    shells->addWidget(CheckBox_AutoSelectShells);
    PageControl->addTab(TabSheet_Shells, QString());

    auto* below = new QHBoxLayout;
    Button_AutoRepair = Button(this);
    Button_ApplyRepair = Button(this);
    below->addWidget(Button_AutoRepair);
    below->addWidget(Button_ApplyRepair);
    outer->addLayout(below);

    // ---- connections ----
    auto on = [this](auto* Sender, auto Signal, std::function<void()> F) {
        // Every handler runs inside Guarded, since an exception must not leave a Qt slot. The
        // signal's arguments are dropped, so handlers read the state from the widgets. With the
        // frame as context, Qt ends the connection when the frame is destroyed.
        connect(Sender, Signal, this, [this, F] { Guarded(F); });
    };
    // The signal toggled, like valueChanged of the sliders, is also sent when code sets the value,
    // which is why these handlers check Updating.
    on(CheckBox_ShowBadEdges, &QCheckBox::toggled, [this] { CheckBox_ShowBadEdgesClick(); });
    on(CheckBox_ShowBadFaces, &QCheckBox::toggled, [this] { CheckBox_ShowBadFacesClick(); });
    on(CheckBox_ShowTriangleMesh, &QCheckBox::toggled, [this] { CheckBox_ShowTriangleMeshClick(); });
    on(TrackBar_EdgeAngle, &QSlider::valueChanged, [this] { TrackBar_EdgeAngleChange(); });
    on(TrackBar_SelectionTolerance, &QSlider::valueChanged, [this] { TrackBar_SelectionToleranceChange(); });
    // In contrast to toggled, clicked is sent for user input only, so setting this box from the
    // settings does not write the settings back.
    on(CheckBox_AutoUpdate, &QCheckBox::clicked, [this] { CheckBox_AutoUpdateClick(); });
    // Forced, so the shell, flipped face and hole counts are renewed even with auto update off.
    on(Button_Update, &QPushButton::clicked, [this] { UpdateStatistics(true); });
    on(Button_SelectShellsWithNegativeVolume, &QPushButton::clicked,
       [this] { Button_SelectShellsWithNegativeVolumeClick(); });
    // These buttons only delegate: the module runs the operation on the repair.
    on(Button_CloseTrivialHoles, &QPushButton::clicked, [this] { Module->CloseTrivialHoles(); });
    on(Button_CloseAllHoles, &QPushButton::clicked, [this] { Module->CloseAllHoles(); });
    on(Button_DetectSelfIntersections, &QPushButton::clicked, [this] { Module->DetectSelfIntersections(); });
    on(Button_Stitch, &QPushButton::clicked, [this] { Module->Stitch(); });
    on(Button_FixFlippedTriangles, &QPushButton::clicked, [this] { Module->FixFlippedTriangles(); });
    on(Button_RemoveDoubleFaces, &QPushButton::clicked, [this] { Module->RemoveDoubleFaces(); });
    on(Button_RemoveDegenerateFaces, &QPushButton::clicked, [this] { Module->RemoveDegenerateFaces(); });
    on(Button_AutoRepair, &QPushButton::clicked, [this] { Module->AutomaticRepair(); });
    on(Button_ApplyRepair, &QPushButton::clicked, [this] {
        if (TModuleEventHandler* e = Events())
            e->QueueNotifyEvent("meshrepair_applyrepair", nullptr);
    });
    // The signal activated comes from a user's choice only. Refilling the box or setting its index
    // in code does not switch scripts, so SelectScript calls the handler itself.
    on(ComboBox_AutoRepairScript, &QComboBox::activated, [this] { ComboBox_AutoRepairScriptChange(); });
    on(Button_AddRepairAction, &QPushButton::clicked, [this] { Button_AddRepairActionClick(); });
    on(Button_ClearAutoRepairScript, &QPushButton::clicked, [this] { Button_ClearAutoRepairScriptClick(); });
    on(Button_SaveAutoRepairScript, &QPushButton::clicked, [this] { Button_SaveAutoRepairScriptClick(); });
    on(Button_ExecuteAutoRepairScript, &QPushButton::clicked, [this] { Button_ExecuteAutoRepairScriptClick(); });
    on(Button_NewRepairList, &QToolButton::clicked, [this] { Button_NewRepairListClick(); });
    on(Button_DeleteRepairList, &QToolButton::clicked, [this] { Button_DeleteRepairListClick(); });
    on(Button_RepairListActions, &QToolButton::clicked, [this] {
        PopupMenu_RepairScriptActions->popup(
            Button_RepairListActions->mapToGlobal(QPoint(0, Button_RepairListActions->height())));
    });
    on(PopupMenu_RepairScriptActions, &QMenu::aboutToShow, [this] {
        // The states are worked out each time the menu opens. A built-in script can be saved
        // elsewhere or duplicated but not renamed, as it has no file of its own.
        const TRepairActionList* c = Module && Module->RepairScripts ? Module->RepairScripts->GetCurrent() : nullptr;
        Menu_SaveRepairList->setEnabled(c != nullptr);
        Menu_DuplicateRepairList->setEnabled(c != nullptr);
        Menu_RenameRepairList->setEnabled(c && !c->IsBuiltIn());
    });
    on(Menu_LoadRepairList, &QAction::triggered, [this] { Menu_LoadRepairListClick(); });
    on(Menu_SaveRepairList, &QAction::triggered, [this] { Menu_SaveRepairListClick(); });
    on(Menu_DuplicateRepairList, &QAction::triggered, [this] { Menu_DuplicateRepairListClick(); });
    on(Menu_RenameRepairList, &QAction::triggered, [this] { Menu_RenameRepairListClick(); });
    on(CheckBox_AutoSelectShells, &QCheckBox::clicked, [this] {
        if (TConfigHandler* c = GlobalConfigHandler())
            c->SetBoolSetting("meshrepair", "shelllist_autoselect", CheckBox_AutoSelectShells->isChecked(), false);
    });
    on(ListView_Shells, &QTreeWidget::itemSelectionChanged, [this] {
        // Only a flag is raised here. Changes made while Updating is set are not counted as the
        // user's selection.
        if (CheckBox_AutoSelectShells->isChecked() && !Updating && Module)
            Module->ShellSelectionChanged = true;
    });

    // ---- the script editor ----
    ScriptEditor = std::make_unique<TGUIRepairActionHandler>();
    // Editor and tree refer to each other by plain pointers; the frame owns the editor and the
    // icon list, and the destructor undoes the link to the editor.
    ScriptEditor->Tree = VDStringTree_AutorepairScript;
    ScriptEditor->Events = Events();
    VDStringTree_AutorepairScript->Handler = ScriptEditor.get();
    VDStringTree_AutorepairScript->ImageList = IconList.get();

    // Must come before the script is selected: it fills the combo boxes, and Qt makes the first
    // entry added to an empty box the current one.
    UpdateLanguage();
    // Filling the box sends no activated signal, so the first script is made current and its rows
    // are built by this direct call.
    ComboBox_AutoRepairScriptChange();
    SavedScriptIndex = 0;

    PageControl->setCurrentWidget(TabSheet_Status);
    // Without settings the box is unchecked. The click handler does not run, so no statistics are
    // requested here.
    CheckBox_AutoUpdate->setChecked(GlobalSettings() && GlobalSettings()->MeshRepairStatsAutoUpdate);
    CheckBox_HighlightErrors->hide();
    // The tab is hidden, not removed, so indexOf still finds it when UpdateLanguage sets its
    // title.
    PageControl->setTabVisible(PageControl->indexOf(TabSheet_Shells), false);
    for (QSlider* s : {TrackBar_EdgeAngle, TrackBar_SelectionTolerance})
        s->setMinimumHeight(s->sizeHint().height() + 10);
    // A missing entry counts as true; without a configuration handler the box stays unchecked.
    if (TConfigHandler* c = GlobalConfigHandler())
        CheckBox_AutoSelectShells->setChecked(c->GetBoolSettingDef("meshrepair", "shelllist_autoselect", true));
}

// Takes the tree apart while the editor rows still exist, and only then detaches and deletes the
// editor. The tree is a child widget that Qt deletes after the frame's own members are gone, so it
// must not keep its pointer to the editor.
TMeshRepairFrame::~TMeshRepairFrame()
{
    VDStringTree_AutorepairScript->CancelEditNode();
    VDStringTree_AutorepairScript->Model()->Clear();
    Destroying = true;
    VDStringTree_AutorepairScript->Destroying = true;
    VDStringTree_AutorepairScript->Handler = nullptr;
    ScriptEditor.reset();
}

// The module's own event handler goes first, the global one is the substitute. The result is null
// when neither exists.
TModuleEventHandler* TMeshRepairFrame::Events() const
{
    TModuleEventHandler* e = Module ? Module->GetEventHandler() : nullptr;
    return e ? e : GlobalModuleEventHandler();
}

// The one place where errors of the handlers end: a std::exception becomes a message box. Handlers
// that undo something on failure rethrow, so that the user still sees the reason here.
void TMeshRepairFrame::Guarded(const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (const std::exception& E) {
        ShowMessageDialog(E.what(), pmtError, pmbOK);
    }
}

// ---- frame interface ---------------------------------------------------------------

void TMeshRepairFrame::UpdateLanguage()
{
    // T gives the plain text for a key; TC adds the colon for labels that stand before a value.
    auto T = [](const char* Key) { return Q(GetText(Key)); };
    auto TC = [](const char* Key) { return Q(GetText(Key) + ":"); };
    // Tabs are looked up by widget, so the titles do not depend on the tab order.
    PageControl->setTabText(PageControl->indexOf(TabSheet_Status), T("FRAME_MESHREPAIR_STATUS"));
    PageControl->setTabText(PageControl->indexOf(TabSheet_Actions), T("FRAME_MESHREPAIR_ACTIONS"));
    PageControl->setTabText(PageControl->indexOf(TabSheet_AutoRepair), T("FRAME_MESHREPAIR_AUTOREPAIRTAB"));
    PageControl->setTabText(PageControl->indexOf(TabSheet_Shells), T("MESHREPAIR_SHELLLIST_CAPTION"));
    GroupBox_Stats->setTitle(T("FRAME_MESHREPAIR_STATISTICS"));
    Label_Edges->setText(TC("FRAME_MESHREPAIR_EDGES"));
    Label_Faces->setText(TC("FRAME_MESHREPAIR_FACES"));
    Label_Shells->setText(TC("FRAME_MESHREPAIR_SHELLS"));
    Label_InvalidEdges->setText(TC("FRAME_MESHREPAIR_INVALIDEDGES"));
    Label_InvalidFaces->setText(TC("FRAME_MESHREPAIR_INVALIDFACES"));
    Label_Holes->setText(TC("FRAME_MESHREPAIR_HOLES"));
    CheckBox_AutoUpdate->setText(T("FRAME_MESHREPAIR_AUTOUPDATE"));
    Button_Update->setText(T("GENERAL_UPDATE"));
    GroupBox_Visualization->setTitle(T("FRAME_MESHREPAIR_VISUALIZATION"));
    CheckBox_ShowBadEdges->setText(T("FRAME_MESHREPAIR_SHOWBADEDGES"));
    CheckBox_ShowTriangleMesh->setText(T("FRAME_MESHREPAIR_SHOWTRIANGLEMESH"));
    Label_ShowEdge->setText(T("FRAME_MESHREPAIR_SHOWEDGEFROM"));
    CheckBox_ShowBadFaces->setText(T("FRAME_MESHREPAIR_SHOWBADFACES"));
    CheckBox_HighlightErrors->setText(T("FRAME_MESHREPAIR_HIGHLIGHTERRORS"));
    GroupBox_Selection->setTitle(T("FRAME_MESHREPAIR_SELECTION"));
    Label_SelectionTolerance->setText(TC("FRAME_MESHREPAIR_SELECTIONTOLERANCE"));
    GroupBox_Holes->setTitle(T("MESHREPAIR_HOLES"));
    Button_CloseTrivialHoles->setText(T("FRAME_MESHREPAIR_CLOSETRIVIALHOLES"));
    Button_CloseAllHoles->setText(T("FRAME_MESHREPAIR_CLOSEALLHOLES"));
    GroupBox_SelfIntersections->setTitle(T("MESHREPAIR_SELFINTERSECTIONS"));
    Button_DetectSelfIntersections->setText(T("MESHREPAIR_DETECTSELFINTERSECTIONS"));
    Button_InsertSelfIntersections->setText(T("MESHREPAIR_INSERTSELFINTERSECTIONS"));
    Button_RemoveSelfIntersections->setText(T("MESHREPAIR_REMOVESELFINTERSECTIONS"));
    Button_Stitch->setText(T("FRAME_MESHREPAIR_STITCHTRIANGLES"));
    Button_FixFlippedTriangles->setText(T("FRAME_MESHREPAIR_FIXFLIPPEDTRIANGLES"));
    Button_SelectShellsWithNegativeVolume->setText(T("MESHREPAIR_SELECTNEGATIVEVOLUMESHELLS"));
    Button_RemoveDoubleFaces->setText(T("MESHREPAIR_REMOVEDOUBLEFACES"));
    Button_RemoveDegenerateFaces->setText(T("MESHREPAIR_REMOVEDEGENERATEFACES"));
    Button_NewRepairList->setToolTip(T("FRAME_MESHREPAIR_HINT_NEWREPAIRLIST"));
    Button_DeleteRepairList->setToolTip(T("FRAME_MESHREPAIR_HINT_DELETEREPAIRLIST"));
    Button_RepairListActions->setToolTip(T("FRAME_MESHREPAIR_HINT_REPAIRLISTACTIONS"));
    Button_AddRepairAction->setText(T("FRAME_MESHREPAIR_ADDREPAIRACTION"));
    Button_ClearAutoRepairScript->setText(T("FRAME_MESHREPAIR_CLEARREPAIRLIST"));
    Button_SaveAutoRepairScript->setText(T("FRAME_MESHREPAIR_SAVEREPAIRLIST"));
    Button_ExecuteAutoRepairScript->setText(T("FRAME_MESHREPAIR_EXECUTEREPAIRLIST"));
    Menu_LoadRepairList->setText(T("FRAME_MESHREPAIR_MENU_LOADREPAIRLIST"));
    Menu_SaveRepairList->setText(T("FRAME_MESHREPAIR_MENU_SAVEREPAIRLIST"));
    Menu_DuplicateRepairList->setText(T("FRAME_MESHREPAIR_MENU_DUPLICATEREPAIRLIST"));
    Menu_RenameRepairList->setText(T("FRAME_MESHREPAIR_MENU_RENAMEREPAIRLIST"));
    Button_RefreshShells->setText(T("MESHREPAIR_SHELLLIST_REFRESH"));
    CheckBox_AutoSelectShells->setText(T("MESHREPAIR_SHELLLIST_AUTOSELECT"));
    Button_AutoRepair->setText(T("FRAME_MESHREPAIR_AUTOREPAIR"));
    Button_ApplyRepair->setText(T("FRAME_MESHREPAIR_APPLYREPAIR"));
    ListView_Shells->setHeaderLabels({T("MESHREPAIR_SHELLLIST_COLUMN_TRIANGLES"), T("MESHREPAIR_SHELLLIST_COLUMN_AREA"),
                                      T("MESHREPAIR_SHELLLIST_COLUMN_OUTBOXVOLUME"),
                                      T("MESHREPAIR_SHELLLIST_COLUMN_VOLUME"),
                                      T("MESHREPAIR_SHELLLIST_COLUMN_WATERTIGHT"),
                                      T("MESHREPAIR_SHELLLIST_COLUMN_ORIENTED"), T("MESHREPAIR_SHELLLIST_COLUMN_OUTBOX")});
    // The column header belongs to the tree model, so it takes the std::string directly.
    VDStringTree_AutorepairScript->Model()->SetHeader(GetText("FRAME_MESHREPAIR_HEADER_ACTION"));
    // Only the labels change: the repair keeps its angles.
    const bool wasUpdating = Updating;
    // The handlers below still write their labels but leave the repair object alone while this is
    // set. The earlier value is put back instead of false, so a call made during another update
    // does not end that update's protection.
    Updating = true;
    TrackBar_EdgeAngleChange();
    TrackBar_SelectionToleranceChange();
    Updating = wasUpdating;
    RefillActionComboBox();
    // Refilling clears the box, so the selection is remembered and restored by index. With -1
    // there was nothing to keep and the first entry stays selected. The editor rows are not
    // rebuilt.
    const int32_t index = ComboBox_AutoRepairScript->currentIndex();
    RefillScriptComboBox();
    if (index != -1)
        ComboBox_AutoRepairScript->setCurrentIndex(index);
}

// Refills both boxes, because scripts may have changed while the frame was hidden, and returns to
// the entry stored by FrameHidden. Only the box is set; the handler's current script and the
// editor rows are left as they are.
void TMeshRepairFrame::FrameShown()
{
    RefillActionComboBox();
    RefillScriptComboBox();
    ComboBox_AutoRepairScript->setCurrentIndex(SavedScriptIndex);
}

// Keeps the selection across the refill that FrameShown does.
void TMeshRepairFrame::FrameHidden() { SavedScriptIndex = ComboBox_AutoRepairScript->currentIndex(); }

// Lists the registered action classes. Each entry carries its action id as item data, and
// Button_AddRepairActionClick creates the action from that id, so the position in the box has no
// meaning.
void TMeshRepairFrame::RefillActionComboBox()
{
    ComboBox_RepairAction->clear();
    const TRepairActionRegistrator& r = RepairActionRegistrator();
    for (int32_t i = 0; i < r.Count(); ++i)
        if (const TRepairActionClass* c = r.GetClass(i))
            ComboBox_RepairAction->addItem(Q(GetText(c->GetCaptionKey())), c->GetActionID());
    if (ComboBox_RepairAction->count() > 0)
        ComboBox_RepairAction->setCurrentIndex(0);
}

// Adds the scripts in the handler's order, so that an index in the box is an index in the handler;
// ComboBox_AutoRepairScriptChange relies on that. Without a module or scripts the box is left
// empty with index -1.
void TMeshRepairFrame::RefillScriptComboBox()
{
    ComboBox_AutoRepairScript->clear();
    if (!Module || !Module->RepairScripts)
        return;
    for (int32_t i = 0; i < Module->RepairScripts->Count(); ++i)
        ComboBox_AutoRepairScript->addItem(Q(Module->RepairScripts->GetList(i)->GetDisplayName()), i);
}

// ---- module events -----------------------------------------------------------------

void TMeshRepairFrame::ShowRepair()
{
    // An open edit is given up before the panel changes to another repair.
    VDStringTree_AutorepairScript->CancelEditNode();
    // Setting the widgets sends the same signals as the user does. Without the flag the handlers
    // would write back rounded values: an edge angle of 47 gives position 9, and the repair would
    // then be changed to 45.
    Updating = true;
    TQGM_MeshRepairObject* r = Module ? Module->GetCurrentRepairObject() : nullptr;
    if (r) {
        CheckBox_ShowBadEdges->setChecked(r->ShowBadEdges);
        CheckBox_ShowTriangleMesh->setChecked(r->ShowTriangleMesh);
        CheckBox_ShowBadFaces->setChecked(r->ShowBadFaces);
        // Edges switched off are shown as the last position, 37. The largest angle, 179.9, gives
        // 35.98 and so position 36, which keeps it apart from off.
        TrackBar_EdgeAngle->setValue(r->ShowEdges ? static_cast<int>(PascalRound(r->EdgeAngle / 5.0))
                                                  : TrackBar_EdgeAngle->maximum());
        TrackBar_SelectionTolerance->setValue(static_cast<int>(PascalRound(r->SelectionToleranceAngle / 5.0)));
        // Not forced: the shell, flipped face and hole counts are renewed only if auto update is
        // on.
        UpdateStatistics(false);
        PageControl->show();
    } else {
        // Without a repair the tabs vanish, while the two buttons below them stay.
        PageControl->hide();
    }
    Updating = false;
}

// Writes the counts of the current repair into the boxes; without a repair they keep their last
// text. Edges, faces and bad edges are always renewed, the other three only with auto update or
// when forced.
void TMeshRepairFrame::UpdateStatistics(bool Force)
{
    TQGM_MeshRepairObject* r = Module ? Module->GetCurrentRepairObject() : nullptr;
    if (!r)
        return;
    Edit_BadEdges->setText(Q(IntToStr(r->GetBadEdgeCount())));
    Edit_Faces->setText(Q(IntToStr(r->GetFaceCount())));
    Edit_Edges->setText(Q(IntToStr(r->GetEdgeCount())));
    const bool now = CheckBox_AutoUpdate->isChecked() || Force;
    if (now) {
        Edit_Shells->setText(Q(IntToStr(r->GetShellCount())));
        // The box for invalid faces shows the number of flipped faces.
        Edit_BadFaces->setText(Q(IntToStr(r->GetFlippedFaceCount())));
        Edit_Holes->setText(Q(IntToStr(r->GetHoleCount())));
    }
    // The three numbers not renewed stay visible in red as old values, and return to the normal
    // colour at the next full update.
    for (QLineEdit* e : {Edit_Shells, Edit_BadFaces, Edit_Holes})
        SetStale(e, !now);
}

// Follows a change of the setting made elsewhere. The box is connected through clicked, so this
// does not store the setting again.
void TMeshRepairFrame::RefreshAutoUpdateCheckBox()
{
    CheckBox_AutoUpdate->setChecked(GlobalSettings() && GlobalSettings()->MeshRepairStatsAutoUpdate);
}

// Copies the module's flag into the box; without a module it is unchecked.
void TMeshRepairFrame::RefreshHighlightErrorsCheckBox()
{
    CheckBox_HighlightErrors->setChecked(Module && Module->HighlightErrors);
}

void TMeshRepairFrame::RemoveRepairAction(int32_t RowID)
{
    // The row is looked up by its id, and an id that is no longer found is ignored.
    if (TGUIRepairActionHandlerRepairAction* row = ScriptEditor->FindRowByID(RowID))
        ScriptEditor->RemoveRow(row);
}

// ---- status tab --------------------------------------------------------------------

void TMeshRepairFrame::CheckBox_ShowBadEdgesClick()
{
    // Does nothing while ShowRepair fills the widgets; otherwise the loaded state would be stored
    // as a new preference.
    TQGM_MeshRepairObject* r = Module ? Module->GetCurrentRepairObject() : nullptr;
    if (Updating || !r)
        return;
    const bool on = CheckBox_ShowBadEdges->isChecked();
    r->SetShowBadEdges(on);
    // The choice is also kept in the settings, there under the name of the boundaries, not only in
    // this repair.
    if (GlobalSettings())
        GlobalSettings()->MeshRepairShowBoundaries = on;
    Events()->FireSimpleEvent("dorender");
}

void TMeshRepairFrame::CheckBox_ShowBadFacesClick()
{
    // Same path as for the bad edges: repair object, settings, then a redraw with the new state.
    TQGM_MeshRepairObject* r = Module ? Module->GetCurrentRepairObject() : nullptr;
    if (Updating || !r)
        return;
    const bool on = CheckBox_ShowBadFaces->isChecked();
    r->SetShowBadFaces(on);
    if (GlobalSettings())
        GlobalSettings()->MeshRepairShowBadFaces = on;
    Events()->FireSimpleEvent("dorender");
}

void TMeshRepairFrame::CheckBox_ShowTriangleMeshClick()
{
    TQGM_MeshRepairObject* r = Module ? Module->GetCurrentRepairObject() : nullptr;
    if (Updating || !r)
        return;
    const bool on = CheckBox_ShowTriangleMesh->isChecked();
    // Set on the field directly; the redraw below makes the change visible.
    r->ShowTriangleMesh = on;
    if (GlobalSettings())
        GlobalSettings()->MeshRepairShowTriangleMesh = on;
    Events()->FireSimpleEvent("dorender");
}

void TMeshRepairFrame::TrackBar_EdgeAngleChange()
{
    const int32_t pos = TrackBar_EdgeAngle->value();
    // Keeps the angle within 0.1 and 179.9: position 0 gives 0.1, 9 gives 45, and both 36 (180)
    // and 37 (185) give 179.9.
    const float angle = std::min(179.9f, std::max(0.1f, static_cast<float>(pos * 5)));
    TQGM_MeshRepairObject* r = Module ? Module->GetCurrentRepairObject() : nullptr;
    // While Updating is set only the label below changes.
    if (r && !Updating) {
        // Every position except the last one shows edges. The angle is set in both cases, so at
        // the last position it is 179.9 with the display off.
        r->SetShowEdges(pos < TrackBar_EdgeAngle->maximum());
        r->SetEdgeAngle(angle);
        Events()->FireSimpleEvent("dorender");
    }
    // The label shows the slider's own angle, not the limited one: position 0 reads 0 and position
    // 36 reads 180.
    Label_EdgeAngle->setText(pos < TrackBar_EdgeAngle->maximum()
                                 ? Q(Format(GetText("FRAME_MESHREPAIR_EDGEANGLE"), pos * 5))
                                 : Q(GetText("GENERAL_OFF")));
}

void TMeshRepairFrame::TrackBar_SelectionToleranceChange()
{
    const int32_t pos = TrackBar_SelectionTolerance->value();
    // Only the lower end needs a limit, as the slider stops at 36, which is 180 degrees. Position
    // 0 gives 0.1.
    const float angle = std::max(0.1f, static_cast<float>(pos * 5));
    TQGM_MeshRepairObject* r = Module ? Module->GetCurrentRepairObject() : nullptr;
    // No redraw is requested: the new tolerance is only stored in the repair object.
    if (r && !Updating)
        r->SelectionToleranceAngle = angle;
    Label_SelectionToleranceAngle->setText(Q(Format(GetText("FRAME_MESHREPAIR_TOLERANCEANGLE"), pos * 5)));
}

void TMeshRepairFrame::CheckBox_AutoUpdateClick()
{
    if (GlobalSettings())
        GlobalSettings()->MeshRepairStatsAutoUpdate = CheckBox_AutoUpdate->isChecked();
    // Switching on fills in the outdated numbers at once; no force is needed because the box is
    // already checked. Switching off changes only the setting, and the numbers turn red at the
    // next update.
    if (CheckBox_AutoUpdate->isChecked())
        UpdateStatistics(false);
}

void TMeshRepairFrame::Button_SelectShellsWithNegativeVolumeClick()
{
    TQGM_MeshRepairObject* r = Module ? Module->GetCurrentRepairObject() : nullptr;
    if (!r)
        return;
    // Unlike the other action buttons, which call the module, this one works on the repair object
    // itself, so the redraw and the update of the selection tools are requested here.
    r->SelectNegativeShells();
    Events()->FireSimpleEvent("dorender");
    Module->UpdateSelectionTools();
}

// ---- scripts tab -------------------------------------------------------------------

int32_t TMeshRepairFrame::CurrentScriptIndex() const
{
    // The handler gives its current script only as a pointer, so the index is found by comparing.
    // The result is -1 without scripts or when none matches.
    if (!Module || !Module->RepairScripts)
        return -1;
    const TRepairActionHandler& h = *Module->RepairScripts;
    for (int32_t i = 0; i < h.Count(); ++i)
        if (h.GetList(i) == h.GetCurrent())
            return i;
    return -1;
}

// Selects in the box and then runs the change handler by hand, since setCurrentIndex sends no
// activated signal. With -1 the box shows nothing and the handler returns at once.
void TMeshRepairFrame::SelectScript(int32_t Index)
{
    ComboBox_AutoRepairScript->setCurrentIndex(Index);
    ComboBox_AutoRepairScriptChange();
}

void TMeshRepairFrame::ComboBox_AutoRepairScriptChange()
{
    // Index -1 means an empty box; the current script and the rows then stay as they were.
    const int32_t index = ComboBox_AutoRepairScript->currentIndex();
    if (index < 0 || !Module || !Module->RepairScripts)
        return;
    Module->RepairScripts->SetCurrentIndex(index);
    TRepairActionList* current = Module->RepairScripts->GetCurrent();
    // The edit has to end before the rows it may belong to are cleared.
    VDStringTree_AutorepairScript->CancelEditNode();
    ScriptEditor->Clear();
    ScriptEditor->BuildRows(current);
    // A script with a file name can be edited; built-in ones have none. For those the editing
    // buttons are disabled and the rows are read-only, but running them stays possible.
    const bool editable = current && !current->FileName.empty();
    for (QWidget* w : std::initializer_list<QWidget*>{Button_DeleteRepairList, Button_ClearAutoRepairScript,
                                                      Button_SaveAutoRepairScript, Button_AddRepairAction})
        w->setEnabled(editable);
    ScriptEditor->SetReadOnly(!editable);
    ScriptEditor->LoadIcons(IconList.get());
    // Comes last, because the tree nodes are made from the rows just built.
    RefreshTree();
}

// Rebuilds the whole tree from the editor's rows. The model is emptied first, so no row appears
// twice, and sorted once after all rows are in.
void TMeshRepairFrame::RefreshTree()
{
    TRepairScriptTree* t = VDStringTree_AutorepairScript;
    t->CancelEditNode();
    t->Model()->Clear();
    for (int32_t i = 0; i < ScriptEditor->Count(); ++i)
        ScriptEditor->GetRow(i)->AddToTree(nullptr);
    t->Model()->Sort();
}

void TMeshRepairFrame::Button_AddRepairActionClick()
{
    if (!Module || !Module->RepairScripts || ComboBox_RepairAction->currentIndex() < 0)
        return;
    TRepairActionList* current = Module->RepairScripts->GetCurrent();
    // Checked here as well as through the disabled button, so a built-in script cannot grow.
    if (!current || current->IsBuiltIn())
        return;
    std::unique_ptr<TRepairAction> action =
        RepairActionRegistrator().CreateAction(ComboBox_RepairAction->currentData().toInt());
    if (!action)
        return;
    // Taken before the move, since the script becomes the owner and the unique pointer is empty
    // afterwards. The row refers to the action without owning it.
    TRepairAction* a = action.get();
    // A negative index appends the action to the end of the script.
    current->Insert(std::move(action), -1);
    auto row = std::make_unique<TGUIRepairActionHandlerRepairAction>(a);
    TGUIRepairActionHandlerRepairAction* r = row.get();
    ScriptEditor->AddRow(std::move(row));
    // The node must exist before it can be expanded, so the row goes into the tree first.
    r->AddToTree(nullptr);
    VDStringTree_AutorepairScript->SetExpanded(r->Node, true);
    r->LoadIcons(IconList.get());
}

void TMeshRepairFrame::Button_ClearAutoRepairScriptClick()
{
    TRepairActionList* current = Module && Module->RepairScripts ? Module->RepairScripts->GetCurrent() : nullptr;
    if (!current || current->IsBuiltIn())
        return;
    VDStringTree_AutorepairScript->CancelEditNode();
    // The rows go before the actions, because they point to actions that the script owns. The file
    // is untouched until the script is saved.
    ScriptEditor->Clear();
    current->Clear();
}

void TMeshRepairFrame::Button_SaveAutoRepairScriptClick()
{
    TRepairActionList* current = Module && Module->RepairScripts ? Module->RepairScripts->GetCurrent() : nullptr;
    if (!current || current->FileName.empty())
        return;
    // The open edit is ended rather than cancelled, and this happens before the script is counted
    // and written.
    VDStringTree_AutorepairScript->EndEditNode();
    // Saving a script without actions deletes it: its file, its rows and its entry in the handler
    // go. So clearing a script and then saving removes it.
    if (current->Count() == 0) {
        // The file goes first, as its name is stored in the script that RemoveCurrentFileScript
        // takes away.
        RemoveScriptFile(current->FileName, GetScriptsFolder());
        ScriptEditor->Clear();
        Module->RepairScripts->RemoveCurrentFileScript();
        RefillScriptComboBox();
        // Shows whichever script the handler has made current after the removal.
        SelectScript(CurrentScriptIndex());
        return;
    }
    current->SaveToFile(current->FileName, true);
}

void TMeshRepairFrame::Button_ExecuteAutoRepairScriptClick()
{
    TRepairActionList* current = Module && Module->RepairScripts ? Module->RepairScripts->GetCurrent() : nullptr;
    TModuleEventHandler* e = Events();
    // Used after success and after failure alike, so the statistics and the view match the mesh in
    // both cases.
    auto refresh = [e] {
        if (e) {
            e->FireSimpleEvent("meshrepair_updatecurrentmeshrepairstats");
            e->FireSimpleEvent("dorender");
        }
    };
    if (current) {
        // Progress is sent on as an event with the percentage and caption for the status display.
        TProgressHandler progress([e](int32_t Percent, const std::string& Caption) {
            if (e)
                e->FireIntStringValueEvent("setstatus", Percent, Caption);
        });
        try {
            // Runs the actions held in memory, so changes not yet saved to the file take part.
            // Built-in scripts run the same way.
            current->Execute(&progress);
        } catch (...) {
            progress.Reset();
            // What ran before the failure stays applied: the counts show it.
            refresh();
            // Guarded shows the message once the progress and the view are in order.
            throw;
        }
        progress.Reset();
    }
    // Also reached without a current script; then only the display is renewed.
    refresh();
}

// Gives the folder for script files with a slash at the end and creates it if needed. It throws
// when the shell folder is unknown or the folder cannot be had, so callers can append a file name
// directly.
std::string TMeshRepairFrame::GetScriptsFolder() const
{
    TModuleEventHandler* e = Events();
    const std::string shell = e ? e->FireGetTextEvent(EventGetQuarVixShellFolder) : std::string();
    if (shell.empty())
        throw Exception("The folder of the repair scripts is unknown");
    // No separator is put in front, so the shell folder has to end with one: "data/" gives
    // "data/repairscripts/".
    const std::string folder = shell + "repairscripts" + "/";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The check of the result decides, not the error code of the creation, so an existing folder
    // is fine.
    if (!std::filesystem::is_directory(folder, ec))
        throw Exception("Cannot create the folder " + folder);
    return folder;
}

std::string TMeshRepairFrame::GetFreeScriptFileName() const
{
    const std::string folder = GetScriptsFolder();
    std::error_code ec;
    // Takes the lowest free number: with script1 and script3 present it returns script2. The name
    // is not reserved, so the caller has to write the file before asking again.
    for (int32_t n = 1; n < INT32_MAX; ++n) {
        const std::string name = folder + Format("script%d.repair", n);
        if (!std::filesystem::exists(name, ec))
            return name;
    }
    throw Exception("No free script file name in " + folder);
}

void TMeshRepairFrame::Button_NewRepairListClick()
{
    if (!Module || !Module->RepairScripts)
        return;
    std::string name;
    // An empty name counts as cancelling.
    if (!AskName("MESHREPAIR_ADDREPAIRSCRIPT_TITLE", "MESHREPAIR_ADDREPAIRSCRIPT_PROMPT", name) || name.empty())
        return;
    TRepairActionHandler& h = *Module->RepairScripts;
    // Remembered first, because AddList(true) makes the new script the current one.
    const int32_t before = CurrentScriptIndex();
    TRepairActionList* list = h.AddList(true);
    list->Name = name;
    try {
        // Written at once under a free name, which the script takes over because KeepFileName is
        // false. Without a file name it would count as built-in and could not be edited.
        list->SaveToFile(GetFreeScriptFileName(), false);
    } catch (...) {
        // The new script is the last in the list, so removing that one restores the old state. The
        // combo box was not refilled yet and still fits.
        h.DeleteList(h.Count() - 1);
        h.SetCurrentIndex(before);
        throw;
    }
    RefillScriptComboBox();
    // The new script is the last entry; selecting it also builds its empty editor.
    SelectScript(ComboBox_AutoRepairScript->count() - 1);
}

void TMeshRepairFrame::Button_DeleteRepairListClick()
{
    TRepairActionList* current = Module && Module->RepairScripts ? Module->RepairScripts->GetCurrent() : nullptr;
    if (!current || current->IsBuiltIn())
        return;
    // Anything but Yes, such as closing the box, leaves the script alone.
    if (ShowMessageDialog(Format(GetText("MESHREPAIR_DELETEREPAIRSCRIPT_PROMPT"), current->GetDisplayName()),
                          pmtConfirmation, pmbYes + pmbNo) != mrYes)
        return;
    VDStringTree_AutorepairScript->CancelEditNode();
    // Has to happen while the script still exists, since its file name is needed. A file outside
    // the scripts folder is kept.
    RemoveScriptFile(current->FileName, GetScriptsFolder());
    ScriptEditor->Clear();
    // The rows were cleared just before, so none of them points to an action of the script removed
    // here.
    Module->RepairScripts->RemoveCurrentFileScript();
    RefillScriptComboBox();
    SelectScript(CurrentScriptIndex());
}

void TMeshRepairFrame::Menu_LoadRepairListClick()
{
    if (!Module || !Module->RepairScripts)
        return;
    std::vector<std::string> files;
    // Only the first of the chosen files is loaded.
    if (!ExecOpenFilesDialog("", RepairFilter(), "", "repair", files) || files.empty())
        return;
    TRepairActionHandler& h = *Module->RepairScripts;
    const int32_t before = CurrentScriptIndex();
    TRepairActionList* list = h.AddList(true);
    try {
        list->LoadFromFile(files.front());
        // The loaded script is stored as a copy in the scripts folder and takes over that name, so
        // later saves go to the copy and not to the file the user picked.
        list->SaveToFile(GetFreeScriptFileName(), false);
    } catch (...) {
        // The half-read script carries the user's file name: a later save
        // would overwrite or delete that file. It goes, and the list is as
        // it was.
        for (int32_t i = 0; i < h.Count(); ++i)
            if (h.GetList(i) == list) {
                h.DeleteList(i);
                break;
            }
        h.SetCurrentIndex(before);
        RefillScriptComboBox();
        // Brings the box and the editor back to the script that was current before the load.
        SelectScript(CurrentScriptIndex());
        throw;
    }
    RefillScriptComboBox();
    SelectScript(ComboBox_AutoRepairScript->count() - 1);
}

void TMeshRepairFrame::Menu_SaveRepairListClick()
{
    TRepairActionList* current = Module && Module->RepairScripts ? Module->RepairScripts->GetCurrent() : nullptr;
    if (!current)
        return;
    VDStringTree_AutorepairScript->EndEditNode();
    // Suggests the shown name, so a built-in script is offered under its translated text.
    std::string name = current->GetDisplayName() + ".repair";
    bool confirmed = false;
    if (SaveDialogHook()) {
        // The hook stands in for the dialog: it may change the suggested name, and its result
        // tells whether to save.
        confirmed = SaveDialogHook()(RepairFilter(), name);
    } else {
        TLocalizedSaveDialog d(this);
        d.setNameFilter(Q(GetText("FILEFILTER_REPAIR")));
        // Qt appends this suffix when the user types a name without one.
        d.setDefaultSuffix(QStringLiteral("repair"));
        d.selectFile(Q(name));
        if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) {
            name = d.selectedFiles().front().toStdString();
            confirmed = true;
        }
    }
    // Writes a copy only: with KeepFileName true the script stays tied to its own file, and a
    // built-in one stays built-in.
    if (confirmed && !name.empty())
        current->SaveToFile(name, true);
}

void TMeshRepairFrame::Menu_DuplicateRepairListClick()
{
    if (!Module || !Module->RepairScripts)
        return;
    TRepairActionHandler& h = *Module->RepairScripts;
    TRepairActionList* source = h.GetCurrent();
    if (!source)
        return;
    std::string name;
    if (!AskName("MESHREPAIR_DUPLICATEREPAIRSCRIPT_TITLE", "MESHREPAIR_DUPLICATEREPAIRSCRIPT_PROMPT", name) ||
        name.empty())
        return;
    // Ends an open edit before the source is written, since the copy is made from what is saved
    // here.
    VDStringTree_AutorepairScript->EndEditNode();
    const int32_t before = CurrentScriptIndex();
    // Fetched before the new script is added: if this throws, there is nothing to undo yet.
    const std::string file = GetFreeScriptFileName();
    TRepairActionList* list = h.AddList(true);
    try {
        // The copy is made by way of the file: the source is written there but keeps its own file
        // name, which also makes this work for built-in scripts.
        source->SaveToFile(file, true);
        list->LoadFromFile(file);
        // Loading brought in the source's name, so the new one is set afterwards and the file is
        // written a second time to hold it.
        list->Name = name;
        list->SaveToFile(file, false);
    } catch (...) {
        // Undoes all steps: the added script, the current index and the new file, which may be
        // missing if the first write failed; that error is ignored.
        h.DeleteList(h.Count() - 1);
        h.SetCurrentIndex(before);
        std::error_code ec;
        std::filesystem::remove(file, ec);
        RefillScriptComboBox();
        SelectScript(CurrentScriptIndex());
        throw;
    }
    RefillScriptComboBox();
    SelectScript(ComboBox_AutoRepairScript->count() - 1);
}

void TMeshRepairFrame::Menu_RenameRepairListClick()
{
    TRepairActionList* current = Module && Module->RepairScripts ? Module->RepairScripts->GetCurrent() : nullptr;
    if (!current || current->FileName.empty())
        return;
    // Asks for the new name only after it is known that the script has a file, so built-in names
    // cannot be changed.
    std::string name;
    if (!AskName("MESHREPAIR_RENAMEREPAIRSCRIPT_TITLE", "MESHREPAIR_RENAMEREPAIRSCRIPT_PROMPT", name) || name.empty())
        return;
    VDStringTree_AutorepairScript->EndEditNode();
    const int32_t index = CurrentScriptIndex();
    // Only the name inside the script changes; its file keeps its name, such as script1.repair.
    current->Name = name;
    // The whole script is written, so action changes not saved before are stored along with the
    // name.
    current->SaveToFile(current->FileName, true);
    RefillScriptComboBox();
    // Renaming does not move the script in the list, so the index taken before the refill is still
    // right.
    SelectScript(index);
}
