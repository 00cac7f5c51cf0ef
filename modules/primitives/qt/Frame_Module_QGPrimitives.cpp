/*
 * Edits the current primitive's settings in a two-column tree and starts the building of the part.
 * The module owns the row objects; tree nodes only point to them, and the tree's callbacks put
 * every question about text, icon, font or editor to the row. When the primitive changes, the tree
 * is emptied before the module refills its rows, then built and given the rows' options. Mesh and
 * picture are refreshed through queued events, and leaving the frame is an event as well. The
 * module must detach itself while its rows still exist if it goes before the frame.
 */
#include "modules/primitives/qt/Frame_Module_QGPrimitives.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>
#include <string>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "app/services/qt/Unit_SettingGUITreeEditor.h"
#include "app/services/qt/Unit_VirtualTreeView.h"
#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/primitives/Unit_QGPrimitive_Handler.h"
#include "modules/primitives/qt/Unit_Module_QGPrimitives.h"
#include "modules/primitives/qt/Unit_QGPrimitives_TreeHandler.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/qt/Unit_QMS_ModuleMenusQt.h"

namespace {

QString Q(const std::string& S) { return QString::fromStdString(S); }

// Gives null for a missing node, for a node without a row object and for an object of another
// type, so callers need a single test.
TQGPrimitive_TreeObject_Base* RowOf(TSettingTreeNode* N)
{
    return N ? dynamic_cast<TQGPrimitive_TreeObject_Base*>(N->Data.TreeObject) : nullptr;
}

// Qt does not support exceptions that leave a slot, so errors derived from std::exception end here
// in a message box. Other exception types pass through.
template <class F>
void Guarded(F&& Body)
{
    try {
        Body();
    } catch (const std::exception& E) {
        ShowMessageDialog(E.what(), pmtError, pmbOK);
    }
}

// The in-place editor of an edit kind, every kind of the row interface.
std::shared_ptr<IVTEditLink> EditorOf(TSettingEditKind Kind)
{
    switch (Kind) {
    case ekDropDown: return std::make_shared<TSettingGUIEditorLink_Combobox>();
    case ekText: return std::make_shared<TSettingGUIEditorLink_EditField>();
    case ekHostName: return std::make_shared<TSettingGUIEditorLink_HostNameField>();
    case ekPlatformSize: return std::make_shared<TSettingGUIEditorLink_PlatformSizeField>();
    case ekIntValue: return std::make_shared<TSettingGUIEditorLink_IntValueEditField>();
    case ekFloatValue: return std::make_shared<TSettingGUIEditorLink_FloatValueEditField>();
    case ekVectorValue: return std::make_shared<TSettingGUIEditorLink_VectorValueEditField>();
    case ekCustomButtonEdit: return std::make_shared<TSettingGUIEditorLink_CustomButtonEditField>();
    case ekCustomButton: return std::make_shared<TSettingGUIEditorLink_CustomButtonField>();
    case ekPath: return std::make_shared<TSettingGUIEditorLink_PathEditField>();
    // With no editor for the kind, the tree's OnCreateEditor returns null as well.
    default: return nullptr;
    }
}

} // namespace

// The callbacks are set before any row exists, since OnPrimitiveChanged fills the tree later. The
// lambdas hold this frame or the tree by plain pointer; the tree is the frame's child, so it does
// not outlive the frame's QWidget part.
TModulePrimitiveFrame::TModulePrimitiveFrame(QWidget* Owner, TModule_QGPrimitives* AModule)
    : QWidget(Owner), Module(AModule), Icons(std::make_unique<TModuleIconList>())
{
    setObjectName("TModulePrimitiveFrame");
    Icons->SetSize(16, 16);
    auto* Main = new QVBoxLayout(this);
    Main->setContentsMargins(4, 5, 4, 4);
    VirtualTree = new TSettingTreeView(this);
    VirtualTree->setObjectName("VirtualTree");
    Main->addWidget(VirtualTree, 1);
    auto* Defaults = new QHBoxLayout;
    Button_SaveAsDefaults = new QPushButton(this);
    Button_SaveAsDefaults->setObjectName("Button_SaveAsDefaults");
    Button_LoadFromDefaults = new QPushButton(this);
    Button_LoadFromDefaults->setObjectName("Button_LoadFromDefaults");
    Defaults->addWidget(Button_SaveAsDefaults);
    Defaults->addWidget(Button_LoadFromDefaults);
    Main->addLayout(Defaults);
    auto* Actions = new QHBoxLayout;
    Button_CreatePrimitive = new QPushButton(this);
    Button_CreatePrimitive->setObjectName("Button_CreatePrimitive");
    Button_Cancel = new QPushButton(this);
    Button_Cancel->setObjectName("Button_Cancel");
    Actions->addWidget(Button_CreatePrimitive);
    Actions->addWidget(Button_Cancel);
    Main->addLayout(Actions);
    connect(Button_CreatePrimitive, &QPushButton::clicked, this, [this] { Button_CreatePrimitiveClick(); });
    connect(Button_Cancel, &QPushButton::clicked, this, [this] { Button_CancelClick(); });
    connect(Button_SaveAsDefaults, &QPushButton::clicked, this, [this] { Guarded([this] { Button_SaveAsDefaultsClick(); }); });
    connect(Button_LoadFromDefaults, &QPushButton::clicked, this,
            [this] { Guarded([this] { Button_LoadFromDefaultsClick(); }); });

    TSettingTreeView* T = VirtualTree;
    T->header()->setMinimumSectionSize(50);
    T->header()->setStretchLastSection(false);
    T->header()->resizeSection(0, 200);
    T->header()->resizeSection(1, 110);
    T->setIconSize(QSize(16, 16));
    T->OnGetText = [](TSettingTreeNode* N, int32_t Column) -> std::string {
        TQGPrimitive_TreeObject_Base* R = RowOf(N);
        if (!R)
            return "";
        // Column 0 is the caption and column 1 the value; the later callbacks rely on the same
        // split, with icons only in column 0 and painting and editing only in column 1.
        return Column == 0 ? R->GetCaption() : (Column == 1 ? R->GetValueText() : std::string());
    };
    T->OnGetImageIndex = [](TSettingTreeNode* N, int32_t Column) -> int32_t {
        TQGPrimitive_TreeObject_Base* R = RowOf(N);
        return R && Column == 0 ? R->GetImageIndex() : -1;
    };
    T->OnPaintText = [](TSettingTreeNode* N, int32_t, QFont& Font) {
        if (TQGPrimitive_TreeObject_Base* R = RowOf(N)) {
            Font.setBold(R->IsBold());
            Font.setItalic(R->IsItalic());
            Font.setStrikeOut(R->IsStrikeOut());
        }
    };
    T->OnAfterCellPaint = [](QPainter& P, TSettingTreeNode* N, int32_t Column, const QRect& Rect) {
        TQGPrimitive_TreeObject_Base* R = RowOf(N);
        if (R && Column == 1)
            R->PaintCell(P, Rect);
    };
    T->OnEditing = [](TSettingTreeNode* N, int32_t Column, bool& Allowed) {
        TQGPrimitive_TreeObject_Base* R = RowOf(N);
        // Allowed is written in every case, so a node without a row, the caption column and rows
        // of kind ekNone all refuse editing.
        Allowed = R && Column == 1 && R->GetEditKind() != ekNone;
    };
    T->OnCreateEditor = [](TSettingTreeNode* N, int32_t Column) -> std::shared_ptr<IVTEditLink> {
        TQGPrimitive_TreeObject_Base* R = RowOf(N);
        return R && Column == 1 ? EditorOf(R->GetEditKind()) : nullptr;
    };
    // Selecting a value cell opens its editor.
    T->OnChange = [T](TSettingTreeNode* N) {
        // The editor is not opened from inside the selection change. The posted message comes back
        // through OnOwnerMessage, which calls StartEditFocusedNode. Nothing is posted while an
        // edit is open.
        if (N && !T->IsEditing())
            T->PostOwnerMessage(LM_SETTINGEDIT_START);
    };
    T->OnDblClick = [this] { RunClickAction(); };
    T->OnKeyDown = [this](int32_t& Key, Qt::KeyboardModifiers) {
        TSettingTreeNode* F = VirtualTree->GetFocusedNode();
        switch (Key) {
        case VK_LEFT:
            // Left and Right go through SetExpanded, whose signals are connected below and record
            // the new state in the item.
            if (F)
                VirtualTree->SetExpanded(F, false);
            break;
        case VK_RIGHT:
            if (F)
                VirtualTree->SetExpanded(F, true);
            break;
        case VK_RETURN:
            RunClickAction();
            break;
        case VK_ESCAPE:
            // Key is a reference, so Escape goes back to the tree as 0, while the other keys go
            // back unchanged.
            Key = 0;
            break;
        default:
            break;
        }
    };
    T->OnOwnerMessage = [this](int32_t Message) {
        switch (Message) {
        case LM_SETTINGEDIT_CANCEL:
            // Both ways of ending an edit give the focus back to the tree, so that its key
            // handling works on without a mouse click.
            VirtualTree->CancelEditNode();
            VirtualTree->setFocus();
            break;
        case LM_SETTINGEDIT_ACCEPT:
            VirtualTree->EndEditNode();
            VirtualTree->setFocus();
            break;
        case LM_SETTINGEDIT_START:
            StartEditFocusedNode();
            break;
        default:
            break;
        }
    };
    // Errors reported by the tree get the same message box that Guarded shows for the buttons.
    T->OnException = [](const std::string& Message) { ShowMessageDialog(Message, pmtError, pmbOK); };
    // The expanded state lives in the item, so it survives a rebuild.
    connect(T, &QTreeView::collapsed, this, [this](const QModelIndex& I) {
        if (TQGPrimitive_TreeObject_Base* R = RowOf(VirtualTree->NodeOf(I)))
            R->GetItem()->SetExpanded(false);
    });
    connect(T, &QTreeView::expanded, this, [this](const QModelIndex& I) {
        if (TQGPrimitive_TreeObject_Base* R = RowOf(VirtualTree->NodeOf(I)))
            R->GetItem()->SetExpanded(true);
    });
    UpdateLanguage();
}

// The tree can still be used here, because Qt deletes child widgets only in the base class
// destructor, after this body.
TModulePrimitiveFrame::~TModulePrimitiveFrame()
{
    // The rows belong to the module; the tree must not ask them any more.
    VirtualTree->Clear();
    if (Module && Module->Frame == this)
        Module->Frame = nullptr;
}

void TModulePrimitiveFrame::DetachModule()
{
    // An open editor works on a node, so it is closed before the nodes go. Once Module is null,
    // the button handlers and the rebuild return without doing anything.
    VirtualTree->CancelEditNode();
    VirtualTree->Clear();
    Module = nullptr;
}

void TModulePrimitiveFrame::UpdateLanguage()
{
    Button_Cancel->setText(Q(GetText("GENERAL_CANCEL")));
    Button_CreatePrimitive->setText(Q(GetText("QGPRIMITIVE_GUI_BTN_CREATE_PRIMITIVE")));
    Button_SaveAsDefaults->setText(Q(GetText("QGPRIMITIVE_GUI_BTN_SAVE_DEFAULTS")));
    Button_SaveAsDefaults->setToolTip(Q(GetText("QGPRIMITIVE_GUI_BTN_SAVE_DEFAULTS_DESCRIPTION")));
    Button_LoadFromDefaults->setText(Q(GetText("QGPRIMITIVE_GUI_BTN_LOAD_DEFAULTS")));
    Button_LoadFromDefaults->setToolTip(Q(GetText("QGPRIMITIVE_GUI_BTN_LOAD_DEFAULTS_DESCRIPTION")));
    VirtualTree->SetColumnTitle(0, GetText("QGPRIMITIVE_GUI_VT_ATTRIBUTES"));
    VirtualTree->SetColumnTitle(1, GetText("QGPRIMITIVE_GUI_VT_SETTINGS"));
    // Row texts are not stored in the tree but asked for through OnGetText, so a repaint is enough
    // to show them in the new language.
    VirtualTree->Invalidate();
}

void TModulePrimitiveFrame::FrameShown() { UpdateLanguage(); }

// Rebuilds everything for a newly chosen primitive. The steps depend on each other: the edit is
// cancelled and the nodes removed while the old rows exist, FillTree makes the new rows, the icons
// are taken from them, and only then are nodes created and options applied.
void TModulePrimitiveFrame::OnPrimitiveChanged()
{
    if (!Module)
        return;
    VirtualTree->CancelEditNode();
    VirtualTree->Clear();
    Module->FillTree();
    TQGPrimitive_TreeObjectHandler* H = Module->GetTreeObjectHandler();
    H->AssignIcons(*Icons);
    // The images are copied in the order of the icon list, because a row's GetImageIndex is a
    // position in it.
    std::vector<QIcon> Images;
    for (int32_t i = 0; i < Icons->GetCount(); ++i)
        Images.push_back(QIcon(QPixmap::fromImage(PNGImageToQImage(Icons->GetImage(i)))));
    VirtualTree->SetImages(std::move(Images));
    BuildTree();
    UpdateVirtualTree();
    if (TModuleEventHandler* E = Module->GetEventHandler()) {
        // The mesh update is queued before the render request, so that the picture is drawn from
        // the new mesh.
        E->QueueSimpleEvent("qg_primitives_update_mesh");
        E->QueueSimpleEvent("dorender");
    }
}

// Nests the rows by parent key in a single pass, so a parent has to come before its children. With
// the rows A, B (parent A) and C (parent B), A finds no parent while First is still null and
// becomes the top node, B goes under A and C under B. A row D whose parent key is unknown, or
// belongs to a later row, is put under A.
void TModulePrimitiveFrame::BuildTree()
{
    VirtualTree->Clear();
    if (!Module)
        return;
    TQGPrimitive_TreeObjectHandler* H = Module->GetTreeObjectHandler();
    std::map<std::string, TSettingTreeNode*> Nodes;
    TSettingTreeNode* First = nullptr;
    for (int32_t i = 0; i < H->Count(); ++i) {
        TQGPrimitive_TreeObject_Base* R = H->Get(i);
        TSettingTreeNode* Parent = nullptr;
        auto It = Nodes.find(R->GetItem()->GetParentKey());
        if (It != Nodes.end())
            Parent = It->second;
        else
            Parent = First; // the root row; nullptr for the first row itself
        TSettingTreeNode* N = VirtualTree->AddChild(Parent, TSettingNodeData{R, i});
        if (!First)
            First = N;
        // emplace keeps the first entry, so if two rows share a key, children go under the earlier
        // one.
        Nodes.emplace(R->GetItem()->GetKey(), N);
    }
}

// Applies each item's enabled, visible and expanded options to its node. It works on a finished
// tree, so it can be run again whenever values have changed the options, without a rebuild.
void TModulePrimitiveFrame::UpdateVirtualTree()
{
    for (TSettingTreeNode* N : VirtualTree->AllNodes()) {
        TQGPrimitive_TreeObject_Base* R = RowOf(N);
        if (!R)
            continue;
        const TQGPrimitive_EntityDisplayItem_Settings O = R->GetItem()->GetOptions();
        VirtualTree->SetDisabled(N, !O.Enabled);
        const QModelIndex I = VirtualTree->IndexOf(N, 0);
        // Qt hides a row by its number within its parent, hence the index. Hiding a row also takes
        // its children out of view.
        VirtualTree->setRowHidden(I.row(), I.parent(), !O.Visible);
        // The expanded and collapsed signals this can raise write the same value back to the item,
        // so the stored state does not change.
        VirtualTree->SetExpanded(N, O.Expanded);
    }
    VirtualTree->Invalidate();
}

void TModulePrimitiveFrame::StartEditFocusedNode()
{
    // Editing starts in column 1, the only column OnEditing allows. The message was posted
    // earlier, so the focus may be gone or an edit already open by now.
    if (TSettingTreeNode* N = VirtualTree->GetFocusedNode())
        if (!VirtualTree->IsEditing())
            VirtualTree->EditNode(N, 1);
}

// Serves both the double click and the Return key, and acts on the focused node. Without a row
// there it does nothing.
void TModulePrimitiveFrame::RunClickAction()
{
    if (TQGPrimitive_TreeObject_Base* R = RowOf(VirtualTree->GetFocusedNode()))
        Guarded([R] { R->DoubleClick(); });
}

void TModulePrimitiveFrame::Button_CreatePrimitiveClick()
{
    if (!Module)
        return;
    // A failed or cancelled build keeps the user in the module with the
    // settings as they are.
    try {
        // A value still being typed is accepted first, so that the part is built with it. This is
        // inside the try block, so an error raised by accepting it also stops the build and is
        // shown.
        if (VirtualTree->IsEditing())
            VirtualTree->EndEditNode();
        Module->CreatePart(true);
    } catch (const ECalculationTerminated&) {
        return;
    } catch (const std::exception& E) {
        ShowMessageDialog(E.what(), pmtError, pmbOK);
        return;
    }
    // Reached only after a successful build; the default module is then activated.
    if (TModuleEventHandler* E = Module->GetEventHandler())
        E->QueueStringValueEvent("activatemodule", "default");
}

// Leaves without building. Settings already changed are not put back here.
void TModulePrimitiveFrame::Button_CancelClick()
{
    if (Module)
        if (TModuleEventHandler* E = Module->GetEventHandler())
            E->QueueStringValueEvent("activatemodule", "default");
}

// Called through Guarded, so an error while saving is shown as a message. Without a current
// primitive nothing is saved.
void TModulePrimitiveFrame::Button_SaveAsDefaultsClick()
{
    if (TQGPrimitive_Entity* P = Module ? Module->GetCurrentPrimitive() : nullptr)
        P->SaveDefaults();
}

void TModulePrimitiveFrame::Button_LoadFromDefaultsClick()
{
    TQGPrimitive_Entity* P = Module ? Module->GetCurrentPrimitive() : nullptr;
    if (!P)
        return;
    // Closed without accepting, so that the old text in the editor cannot overwrite a value that
    // has just been loaded.
    VirtualTree->CancelEditNode();
    P->LoadDefaults();
    P->Changed = true;
    // The primitive and its rows stay the same, so no rebuild is needed: loaded values can change
    // which rows are visible or enabled, and the repaint fetches the new value texts.
    UpdateVirtualTree();
    VirtualTree->viewport()->update();
    if (TModuleEventHandler* E = Module->GetEventHandler()) {
        // Loaded values can change the shape, so the mesh is updated and then drawn, in the same
        // order as after a change of primitive.
        E->QueueSimpleEvent("qg_primitives_update_mesh");
        E->QueueSimpleEvent("dorender");
    }
}
