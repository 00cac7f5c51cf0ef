/*
 * Runs the interactive repair of one part's triangle mesh, from mouse, key, menu, toolbar and bus
 * events down to calls on the current repair object. That object is looked up anew through the
 * parent module's current part option, so a command finds nothing to do when no repair option is
 * selected. The tool mode decides what a press, move or release means, while the press position,
 * the selection sense and the picked edges carry state from one event to the next. Changes to the
 * mesh are announced over the event bus, which makes the frame refresh its statistics and the
 * scene redraw. The factory at the end ties it together: it creates the frame, registers the
 * events the module fires and adds the entries that create a repair option.
 * RegisterMeshRepairModuleFactory must run before a module is constructed.
 */
#include "mesh/repair/module/qt/Unit_QuarVixModule_MeshRepair.h"

#include <cmath>
#include <vector>

#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "foundation/math/Unit_ViewPort.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "modules/default/qt/Unit_QuarVixModule_Default.h"
#include "modules/system/Unit_QMS_MeshTreeEntries.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/repair/Unit_ModuleOption_MeshRepair.h"
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"
#include "mesh/repair/module/Unit_QMS_UndoManagerState_MeshRepair.h"
#include "mesh/repair/module/Unit_GUISettingHandler_MeshRepair.h"
#include "mesh/repair/module/Unit_QuarVixTreeOptionEntry_MeshRepair.h"
#include "mesh/repair/module/Unit_RepairAction.h"
#include "mesh/repair/module/Unit_RepairActionList.h"
#include "mesh/repair/module/Unit_MeshRepairIcons.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "mesh/repair/module/Unit_CalculationThread_MeshSelfIntersection.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "foundation/containers/qt/Unit_WidgetHelpers.h"
#include "foundation/containers/Unit_FloatPointText.h"
#include "app/services/Unit_LengthUnit.h"
#include "mesh/repair/module/qt/Frame_Module_MeshRepair.h"
#include "mesh/repair/module/qt/form_Autorepair.h"
#include "app/services/Unit_Config.h"
#include "mesh/repair/module/qt/form_MeshRepairStitching.h"
#include "modules/system/Unit_QMS_ModuleTree.h"
#include "modules/system/Unit_QMS_OrientationBar.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OpenGL.h"

namespace {

// The tool buttons in toolbar order. Name serves both as the button's name and as its icon name,
// and UpdateToolbarState finds the button again by it. RegisterToolbars splits the table by
// position, rows 0 to 2 before a spacer and rows 3 and 4 after it, so a new or moved row means
// changing those loop bounds too.
const struct {
    const char* Name;
    uint8_t Mode;
    const char* Hint;
} cToolButtons[] = {{"meshrepair_selectfaces", 1, "TOOLBARHINT_MESHREPAIR_MODE_SELECTFACES"},
                    {"meshrepair_selectsurfaces", 2, "TOOLBARHINT_MESHREPAIR_MODE_SELECTSURFACES"},
                    {"meshrepair_selectshells", 3, "TOOLBARHINT_MESHREPAIR_MODE_SELECTSHELLS"},
                    {"meshrepair_addfaces", 4, "TOOLBARHINT_MESHREPAIR_MODE_ADDFACES"},
                    {"meshrepair_addnodes", 6, "TOOLBARHINT_MESHREPAIR_MODE_ADDNODES"}};

// The cases are plain numbers of tool modes, so they must follow when the modes are renumbered. A
// mode without a case of its own gets cursor 0.
int32_t CursorOfMode(uint8_t Mode)
{
    switch (Mode) {
    case 0:
        return 5;
    case 9:
        return -3;
    default:
        return 0;
    }
}

// Live edges that do not have exactly two faces, counted up to Limit.
int32_t CountBorderEdges(TQGM_Mesh_Advanced& Mesh, int32_t Limit)
{
    int32_t n = 0;
    const int32_t count = Mesh.GetEdgeCount();
    // The loop ends as soon as Limit is reached, so the result is the smaller of the true count
    // and Limit. To learn whether there are more than N such edges a caller passes N + 1 and tests
    // for a result above N, which spares walking the rest of a badly broken mesh.
    for (int32_t i = 0; i < count && n < Limit; ++i) {
        const TMeshEdge* e = Mesh.GetEdge(i);
        // An edge counts when either face pointer is null, so an edge with one face and an edge
        // with none both add one.
        if (IsEdgeLive(e) && !(e->Face1 && e->Face2))
            ++n;
    }
    return n;
}

// Sets the current GL colour from the colour table, white when there are no settings or no table.
// The packed value holds red in its lowest byte: 0xFF8000 gives red 0, green 128 / 255 = 0.50 and
// blue 1. Alpha is fixed at 1.
void SetColor(const std::string& Name)
{
    uint32_t c = 0xFFFFFF;
    if (TSettings* s = GlobalSettings(); s && s->Colors)
        c = s->Colors->GetColor(Name);
    GL.glColor4f((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 1.0f);
}

// Multiplies onto the matrix that is current, so a caller has to bracket it with glPushMatrix and
// glPopMatrix, or the mesh's transform would also apply to what is drawn next.
void MultiplyByMatrix(const TMMatrix& M)
{
    TOGLmatrix4f g;
    M.GetOGLMatrix(g);
    GL.glMultMatrixf(g.data());
}

// Writes the triangle twice, once as A, B, C and once as A, C, B. RenderScene draws with face
// culling on, so a single winding would vanish when seen from behind. One call adds 6 vertices,
// which is 18 floats.
void Append(std::vector<float>& Out, const TMeshNode* A, const TMeshNode* B, const TMeshNode* C)
{
    for (const TMeshNode* n : {A, B, C}) {
        Out.push_back(n->X);
        Out.push_back(n->Y);
        Out.push_back(n->Z);
    }
    for (const TMeshNode* n : {A, C, B}) {
        Out.push_back(n->X);
        Out.push_back(n->Y);
        Out.push_back(n->Z);
    }
}

TVector3f Sub(const TMeshNode* A, const TMeshNode* B) { return {A->X - B->X, A->Y - B->Y, A->Z - B->Z}; }
TVector3f Cross(const TVector3f& A, const TVector3f& B)
{
    return {A.y * B.z - A.z * B.y, A.z * B.x - A.x * B.z, A.x * B.y - A.y * B.x};
}
float Dot(const TVector3f& A, const TVector3f& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }

// An input box; true and the edited text when confirmed.
bool AskValue(const std::string& Caption, const std::string& Prompt, std::string& Text)
{
    // A hook that is set answers in place of the dialog, and no window opens then. Text goes in as
    // the suggested value and comes back as the edited one in both cases.
    if (DialogTestHooks().Input)
        return DialogTestHooks().Input(Caption, Prompt, Text);
    return ShowTranslatedMessage(Caption, Prompt, Text);
}

} // namespace

// ---- module -------------------------------------------------------------------------

TQuarVixModule_MeshRepair::TQuarVixModule_MeshRepair(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Bauteil_Virtual(AHandler, AOwner)
{
    ToolMode = cToolSelectFaces;
    CoordSystemSnapIn = std::make_unique<TSnapIn_CoordSystem>(this);
    BackgroundSnapIn = std::make_unique<TSnapIn_Background_Gradient>(Screen);
    RepairScripts = std::make_unique<TRepairActionHandler>();
    // The default scripts are put together from the registered action classes, so those have to be
    // registered before the first module is made.
    RepairScripts->CreateDefaultScripts();
    ShellSelectionChanged = false;
}

// The order of release matters here: the frame goes first, the scripts after it. A frame that has
// a parent is left to that parent, as Qt deletes children with their parent.
TQuarVixModule_MeshRepair::~TQuarVixModule_MeshRepair()
{
    // A frame no host took is still ours; its rows point at the scripts.
    if (TMeshRepairFrame* f = GetFrame(); f && !f->parent())
        delete f;
    // The members are reset by hand so that their order of release does not depend on the order in
    // which the class declares them.
    RepairScripts.reset();
    BackgroundSnapIn.reset();
    CoordSystemSnapIn.reset();
}

// Hands out the frame only while FFrameAlive still holds. Callers therefore ask for it at each use
// and test for null instead of keeping the pointer.
TMeshRepairFrame* TQuarVixModule_MeshRepair::GetFrame() const { return FFrameAlive ? FFrame : nullptr; }

// Sets the pointer and its guard together; setting only one of them would make GetFrame return
// null or an outdated frame.
void TQuarVixModule_MeshRepair::SetFrame(TMeshRepairFrame* AFrame)
{
    FFrame = AFrame;
    FFrameAlive = AFrame;
}

// Null when there is no parent module or when the parent does not offer the part interface. All
// access to the current part and its options goes through here, so both cases end in the callers'
// null tests.
IBauteilModuleInterface* TQuarVixModule_MeshRepair::GetPartModule() const
{
    return dynamic_cast<IBauteilModuleInterface*>(ParentModule);
}

// Null also when the part's current option is of another class, so a non-null result proves that
// GetPartModule is non-null as well. SaveOptionView and RestoreOptionView rely on that.
TModuleOption_MeshRepair* TQuarVixModule_MeshRepair::GetCurrentRepairOption() const
{
    IBauteilModuleInterface* p = GetPartModule();
    return p ? dynamic_cast<TModuleOption_MeshRepair*>(p->GetCurrentPartOption()) : nullptr;
}

// The root of nearly every command. The pointer belongs to the option and is valid only while that
// option exists, so it is fetched per call and not stored. Only DropStalePicks compares against a
// remembered address, and it never reads through it.
TQGM_MeshRepairObject* TQuarVixModule_MeshRepair::GetCurrentRepairObject() const
{
    TModuleOption_MeshRepair* o = GetCurrentRepairOption();
    return o ? o->GetRepairObject() : nullptr;
}

// ---- edge picks --------------------------------------------------------------------

void TQuarVixModule_MeshRepair::DropStalePicks()
{
    // With no pick held there is nothing to check, and the remembered object and change count may
    // then hold old values.
    if (!FHoveredEdge && !FAnchorEdge)
        return;
    const TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    // The picks are bare pointers into the mesh, so they count only for the object and the change
    // count they were made with. An edge picked at count 7 is dropped at the next access once a
    // command has raised the count to 8, because the edge may no longer exist. The remembered
    // object is only compared by address, so it may already be freed.
    if (r != FPickObject || !r || r->GetChangeCount() != FPickChangeCount)
        ClearEdgePicks();
}

// Reading a pick can change state: a stale pair is cleared first and null comes back. Code that
// draws or connects edges should use the two getters and not the fields.
TMeshEdge* TQuarVixModule_MeshRepair::GetHoveredEdge()
{
    DropStalePicks();
    return FHoveredEdge;
}

TMeshEdge* TQuarVixModule_MeshRepair::GetAnchorEdge()
{
    DropStalePicks();
    return FAnchorEdge;
}

void TQuarVixModule_MeshRepair::SetHoveredEdge(TMeshEdge* Edge)
{
    // Stale picks must go before the new count is stored. With an anchor picked at count 7 and the
    // mesh now at 8, storing 8 first would make the old anchor look current again and leave a
    // pointer to an edge that may be gone.
    DropStalePicks();
    FHoveredEdge = Edge;
    if (const TQGM_MeshRepairObject* r = GetCurrentRepairObject()) {
        FPickObject = r;
        FPickChangeCount = r->GetChangeCount();
    }
}

// Works like SetHoveredEdge, and for the same reason drops stale picks before it stamps the pair.
// Both edges share one object and one change count, so setting either of them vouches for both.
void TQuarVixModule_MeshRepair::SetAnchorEdge(TMeshEdge* Edge)
{
    DropStalePicks();
    FAnchorEdge = Edge;
    if (const TQGM_MeshRepairObject* r = GetCurrentRepairObject()) {
        FPickObject = r;
        FPickChangeCount = r->GetChangeCount();
    }
}

// The change count may stay as it is: it is read only while an edge is held, and a setter that has
// a repair object stores a new one. Commands call this before or after touching the mesh so that
// no pointer to a removed edge survives.
void TQuarVixModule_MeshRepair::ClearEdgePicks()
{
    FHoveredEdge = nullptr;
    FAnchorEdge = nullptr;
    FPickObject = nullptr;
}

// Appends the triangles that joining the two edges would span: one when they share a node,
// otherwise two that fill the quad between them. As Append doubles each triangle, Out grows by 18
// or by 36 floats. Out is not cleared here.
void TQuarVixModule_MeshRepair::BuildTrianglePreview(const TMeshEdge& Anchor, const TMeshEdge& Hovered,
                                                     std::vector<float>& Out)
{
    const TMeshNode *a0 = Anchor.Node1, *a1 = Anchor.Node2, *h0 = Hovered.Node1, *h1 = Hovered.Node2;
    // When h0 is a node of the anchor, the other end h1 is the third corner; in the next branch it
    // is the other way round. A quad would have a collapsed triangle in these cases.
    if (a0 == h0 || a1 == h0) {
        Append(Out, a0, a1, h1);
    } else if (a0 == h1 || a1 == h1) {
        Append(Out, a0, a1, h0);
    } else {
        Append(Out, a0, a1, h0);
        // The normal n1 belongs to the first triangle a0, a1, h0. The second triangle can end at
        // a0 or at a1, with normals n2 and n3, and the one that agrees more with n1 is taken so
        // that the quad does not fold over itself.
        const TVector3f n1 = Cross(Sub(a1, a0), Sub(h0, a0));
        const TVector3f n2 = Cross(Sub(h1, h0), Sub(a0, h0));
        const TVector3f n3 = Cross(Sub(h0, h1), Sub(a1, h1));
        // Take a0 (0,0), a1 (1,0), h0 (1,1), h1 (0,1) in the plane z = 0. Then n1 and n2 point
        // along +z and n3 along -z, the products are 1 and -1, and h1, h0, a0 completes the unit
        // square. With h0 and h1 swapped they are -1 and 1, and h0, h1, a1 completes it. A tie
        // goes to a0.
        if (Dot(n1, n2) >= Dot(n1, n3))
            Append(Out, h1, h0, a0);
        else
            Append(Out, h0, h1, a1);
    }
}

// Null when no snap-in is active or when the active one is of another kind, so each caller tests
// the result.
TSnapIn_MeshRepair* TQuarVixModule_MeshRepair::RepairSnapIn() const
{
    return dynamic_cast<TSnapIn_MeshRepair*>(SnapInHandler.GetCurrentSnapIn());
}

// ---- lifecycle -----------------------------------------------------------------------

void TQuarVixModule_MeshRepair::Activate()
{
    Events()->FireStringValueEvent("showframe", "meshrepair");
    HighlightErrors = false;
    ClearEdgePicks();
    // Shows the view stored for the part again, or a fitted iso view when none was stored. It has
    // an effect only when this module is already the current one.
    RestoreOptionView();
    // When face selection was already the mode, this still refreshes the cursor, the buttons and
    // the menus, but leaves an active snap-in alone and asks for no redraw.
    SetToolMode(cToolSelectFaces);
    Events()->QueueSimpleEvent("meshrepair_updatetoolbarenabledtools");
}

// SaveOptionView stores something only while this module is the current one, so the view is kept
// only if this runs before the switch to another module has taken effect.
void TQuarVixModule_MeshRepair::Deactivate()
{
    HighlightErrors = false;
    SaveOptionView();
    ClearEdgePicks();
}

namespace {

// The crash-log section of the idle step for the life of the object, when a
// logger exists.
class TIdleLogSection {
public:
    static constexpr int32_t cCode = 512;
    TIdleLogSection()
    {
        if (TCrashLogger* logger = GlobalCrashLogger())
            FSequence = logger->EnterSection(cCode);
    }
    ~TIdleLogSection()
    {
        // Zero stands for no section entered, so a logger that appears during the step is not
        // asked to leave a section it never opened. The logger is looked up again because it may
        // have gone since the constructor ran.
        if (FSequence != 0)
            if (TCrashLogger* logger = GlobalCrashLogger())
                logger->LeaveSection(FSequence);
    }
    TIdleLogSection(const TIdleLogSection&) = delete;
    TIdleLogSection& operator=(const TIdleLogSection&) = delete;

private:
    int32_t FSequence = 0;
};

} // namespace

void TQuarVixModule_MeshRepair::ApplicationIdle()
{
    // A crash in the idle step shows in the log under its own code.
    TIdleLogSection section;
    if (ShellSelectionChanged) {
        // The flag is cleared before the event fires. A handler that changes the shell selection
        // again thus sets it for the next idle step; clearing it afterwards would lose that
        // change. However many changes came in between, one event is fired.
        ShellSelectionChanged = false;
        Events()->FireSimpleEvent("meshrepair_updateshellselection");
    }
}

void TQuarVixModule_MeshRepair::GetStatusText(std::string& Caption, std::string& Description)
{
    // Indexed by the tool mode, so the order of the entries is the numbering of the modes. Modes
    // 5, 7 and 8 have a null entry and leave both texts empty.
    static const char* const keys[10] = {"STATUS_MESHREPAIR_CHANGEVIEW", "STATUS_MESHREPAIR_SELECTFACES",
                                         "STATUS_MESHREPAIR_SELECTSURFACES", "STATUS_MESHREPAIR_SELECTSHELLS",
                                         "STATUS_MESHREPAIR_ADDFACES", nullptr,
                                         "STATUS_MESHREPAIR_ADDNODES", nullptr,
                                         nullptr, "STATUS_MESHREPAIR_RECTANGLESELECTION"};
    Caption.clear();
    Description.clear();
    // The bound comes first because the table has ten entries. Mode 1 reads
    // STATUS_MESHREPAIR_SELECTFACES for the caption and the same key with _DESCRIPTION added for
    // the description, so a new key needs both texts.
    if (ToolMode < 10 && keys[ToolMode]) {
        Caption = GetText(keys[ToolMode]);
        Description = GetText(std::string(keys[ToolMode]) + "_DESCRIPTION");
    }
}

// Switches the automatic statistics off for a part with too many open edges and then has the frame
// show the repair. This only ever turns the setting off: it is a global one, so it stays off for
// later parts until something else turns it on.
void TQuarVixModule_MeshRepair::CurrentPartChanged()
{
    if (TQGM_MeshRepairObject* r = GetCurrentRepairObject(); r && r->GetMesh()) {
        // Counting to one above the limit is enough to tell whether the limit is exceeded.
        if (CountBorderEdges(*r->GetMesh(), cAutoUpdateBorderEdgeLimit + 1) > cAutoUpdateBorderEdgeLimit) {
            if (TSettings* s = GlobalSettings())
                s->MeshRepairStatsAutoUpdate = false;
            Events()->FireSimpleEvent("meshrepair_refreshautoupdatecheckbox");
        }
    }
    Events()->FireSimpleEvent("meshrepair_showrepair");
}

// Gives the current part a repair option, or finds the one it already has, and selects its tree
// entry. Only a newly added option gets an undo state, so calling this twice for one part leaves a
// single option and a single undo step.
void TQuarVixModule_MeshRepair::CreateRepairOption(TObject* /*Sender*/)
{
    IBauteilModuleInterface* part = GetPartModule();
    TModuleOptionHandler* options = part ? part->GetCurrentPartOptions() : nullptr;
    if (!options)
        return;
    TModuleOption* option = options->FindOptionOfClass(TModuleOption_MeshRepair::OptionClass());
    if (!option) {
        // The container carries the current part to the new option, which needs it to have
        // something to repair.
        TModuleOptionMeshContainer container;
        part->AddCurrentPartToOptionContainer(&container);
        option = options->AddOption(TModuleOption_MeshRepair::OptionClass(), container);
        if (!option)
            return;
        if (TQMS_UndoManager* u = GlobalUndoManager()) {
            TQGM_MeshTree* tree = part->GetCurrentMeshTree();
            // The state refers to the option and to the tree's id, so it can be pushed only after
            // the option was added. A default id stands in when there is no current tree.
            u->PushState(std::make_unique<TQMS_UndoManagerState_MeshRepair_CreateOption>(
                u, tree ? tree->AssociatedUUID : TUUID(), *option, Events()));
        }
        Events()->FireSimpleEvent("quarvix_updateundomenu");
    }
    // The tree is refreshed before the lookup, as a new option would otherwise have no entry to be
    // found.
    part->RefreshMeshTree();
    if (TQuarVixTreeOptionEntry* entry = part->FindCurrentPartOptionTreeEntry(option))
        entry->SelectNode();
}

// The order is fixed: the view is saved while the old option is still current, then the option
// changes, then the view of the new one is restored. Picks are dropped in between because they
// belong to the old option's mesh. An id of 0 deselects, as RemoveRepairOption uses it.
void TQuarVixModule_MeshRepair::SelectRepairOption(int32_t OptionID)
{
    SaveOptionView();
    ClearEdgePicks();
    if (IBauteilModuleInterface* p = GetPartModule())
        p->SetCurrentPartOption(OptionID);
    RestoreOptionView();
}

void TQuarVixModule_MeshRepair::RemoveRepairOption()
{
    IBauteilModuleInterface* part = GetPartModule();
    TModuleOptionHandler* options = part ? part->GetCurrentPartOptions() : nullptr;
    // The pointer is taken before the selection is cleared, since afterwards the current option is
    // no longer this one.
    TModuleOption_MeshRepair* option = GetCurrentRepairOption();
    if (!options || !option)
        return;
    // Deselecting comes before removal, so that nothing looks up the option as the current one
    // once it is removed. It also saves the view while the option still counts as current.
    SelectRepairOption(0);
    options->RemoveOption(option);
    part->FocusCurrentPartTreeEntry();
}

void TQuarVixModule_MeshRepair::SaveOptionView()
{
    if (!IsCurrentModule() || !GetCurrentRepairOption() || !ViewPort)
        return;
    // The part module needs no test of its own, as a current repair option was found through it.
    // The view is stored in the part's option handler and not in the single option, so the part's
    // options share one stored view.
    if (TModuleOptionHandler* options = GetPartModule()->GetCurrentPartOptions())
        ViewPort->SaveStatus(options->GetViewPortStatus());
}

void TQuarVixModule_MeshRepair::RestoreOptionView()
{
    if (!IsCurrentModule() || !GetCurrentRepairOption() || !ViewPort)
        return;
    TModuleOptionHandler* options = GetPartModule()->GetCurrentPartOptions();
    if (!options)
        return;
    // An empty status means there is no stored view: the part is then shown in the iso orientation
    // and fitted into the window. The orientation is set before the zoom, which fits the box to
    // the view.
    if (options->GetViewPortStatus().Empty) {
        ViewPort->SetOrientation(voIso);
        TOutbox box{};
        GetZoomBox(0, box);
        ViewPort->ZoomToBox(box);
    } else {
        ViewPort->LoadStatus(options->GetViewPortStatus());
    }
}

// ---- drawing -----------------------------------------------------------------------

void TQuarVixModule_MeshRepair::RenderScene()
{
    // Without a viewport or before the GL functions are loaded nothing is drawn. GL holds function
    // pointers, and calling a null one would crash.
    if (!ViewPort || !GL.glClear || !GL.glBegin)
        return;
    if (Screen)
        ViewPort->SetViewport(Screen->GetLeft(), Screen->GetTop(), Screen->GetWidth(), Screen->GetHeight());
    GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    // The background is drawn while the model matrix is still the identity; ApplyMatrices sets the
    // camera only after it.
    if (BackgroundSnapIn)
        BackgroundSnapIn->Render(*ViewPort);
    ViewPort->ApplyMatrices();
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_INDEX_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glEnable(GL_CULL_FACE);
    GL.glEnable(GL_DEPTH_TEST);
    GL.glDisable(GL_LINE_SMOOTH);
    GL.glDisable(GL_POLYGON_SMOOTH);
    GL.glEnable(GL_LIGHTING);
    GL.glEnable(GL_LIGHT0);
    GL.glEnable(GL_NORMALIZE);
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (r) {
        // The part, its triangle mesh and its edges are opaque: blending
        // would give the same pixels at a cost per fragment. The snap-in's
        // and the overlay's drawing after it blends.
        GL.glDisable(GL_BLEND);
        // The push and pop keep any transform that Draw applies away from the snap-in and the
        // overlay.
        GL.glPushMatrix();
        r->Draw(HighlightErrors);
        GL.glPopMatrix();
        GL.glEnable(GL_BLEND);
        GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        TSnapIn_MeshRepair* snapIn = RepairSnapIn();
        if (snapIn)
            snapIn->RenderBeforeOverlay(*ViewPort);
        // Emptying the depth buffer here lets the error overlay show through the part. What the
        // snap-in draws before this line can be covered by the overlay even when it lies nearer.
        GL.glClear(GL_DEPTH_BUFFER_BIT);
        r->DrawErrorOverlay(HighlightErrors);
        if (snapIn)
            snapIn->RenderAfterOverlay(*ViewPort);
    }
    GL.glLineWidth(2.0f);
    GL.glDisable(GL_LIGHTING);
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    // The edge and the preview below supply vertices only. With the normal array left on,
    // glDrawArrays would read normals through the pointer of an earlier draw call, which may be
    // too short or gone. It is switched on again at the end.
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    // The getters check the picks against the mesh's change count, so an edge removed since the
    // last mouse move comes back as null and is not drawn.
    TMeshEdge* hovered = GetHoveredEdge();
    TMeshEdge* anchor = GetAnchorEdge();
    if (r && hovered) {
        SetColor("meshrepair_selectededge");
        GL.glPushMatrix();
        MultiplyByMatrix(r->GetMatrix());
        // The array is read only when glDrawArrays runs, so it has to live until then. The
        // coordinates are those of the mesh, hence the multiplication by the object's matrix
        // above.
        const float line[6] = {hovered->Node1->X, hovered->Node1->Y, hovered->Node1->Z,
                               hovered->Node2->X, hovered->Node2->Y, hovered->Node2->Z};
        GL.glVertexPointer(3, GL_FLOAT, 0, line);
        GL.glDrawArrays(GL_LINES, 0, 2);
        GL.glPopMatrix();
    }
    // The anchor hovering over itself spans no triangle, so only the line is drawn for it.
    if (r && hovered && anchor && hovered != anchor) {
        std::vector<float> tris;
        BuildTrianglePreview(*anchor, *hovered, tris);
        SetColor("meshrepair_trianglepreview");
        GL.glPushMatrix();
        MultiplyByMatrix(r->GetMatrix());
        GL.glVertexPointer(3, GL_FLOAT, 0, tris.data());
        // Three floats make one vertex: edges that share a node give 18 floats and 6 vertices,
        // separate edges give 36 floats and 12.
        GL.glDrawArrays(GL_TRIANGLES, 0, static_cast<int32_t>(tris.size() / 3));
        GL.glPopMatrix();
    }
    GL.glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    GL.glLoadIdentity();
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    if (CoordSystemSnapIn)
        CoordSystemSnapIn->RenderAxes(*ViewPort);
    ViewPort->SetPixelProjection();
    GL.glEnable(GL_DEPTH_TEST);
    GL.glDisable(GL_TEXTURE_2D);
    GL.glDisable(GL_BLEND);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
}

// ---- tools -------------------------------------------------------------------------

void TQuarVixModule_MeshRepair::SetToolMode(uint8_t Mode)
{
    const uint8_t old = ToolMode;
    // The mode is stored before the updates below, because UpdateToolbarState sets the buttons
    // from it. Cursor, toolbar and menus are refreshed even for an unchanged mode, so a check
    // button that is clicked again is put back in line with the mode.
    ToolMode = Mode;
    Events()->FireCursorEvent("setcursor", CursorOfMode(Mode));
    UpdateToolbarState();
    UpdateMenuState();
    if (old != Mode) {
        // A snap-in belongs to the mode that was left, so it goes with the mode. The repair frame
        // is then shown again.
        if (SnapInHandler.GetCurrentSnapIn()) {
            SnapInHandler.ReleaseCurrentSnapIn();
            Events()->FireStringValueEvent("showframe", "meshrepair");
        }
        Redraw = true;
        Events()->FireSimpleEvent("dorender");
        Events()->FireSimpleEvent("updatestatusbar");
    }
}

void TQuarVixModule_MeshRepair::GetZoomBox(int32_t Kind, TOutbox& Box) const
{
    // Starting from an empty box means that a caller gets a box without size when there is no
    // repair object. Kinds 0 and 3 give the whole object, kind 1 the selection and all other kinds
    // an empty box.
    Box = TOutbox{};
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (!r)
        return;
    if (Kind == 0 || Kind == 3)
        r->GetBoundingBox(Box);
    else if (Kind == 1)
        r->GetSelectionBox(Box);
    else
        Box = TOutbox{};
}

void TQuarVixModule_MeshRepair::ZoomTo(int32_t Kind)
{
    if (!ViewPort)
        return;
    TOutbox box{};
    GetZoomBox(Kind, box);
    // A box without any extent cannot be zoomed to, so the whole object is used. All three axes
    // must be empty for that: a flat selection from (0, 0, 5) to (10, 10, 5) still has a width and
    // a height and is zoomed to as it is.
    if (box.Min[0] == box.Max[0] && box.Min[1] == box.Max[1] && box.Min[2] == box.Max[2])
        GetZoomBox(3, box);
    ViewPort->ZoomToBox(box);
    Redraw = true;
    Events()->FireSimpleEvent("dorender");
}

// Gives the ray under a window position in the mesh's own coordinates, which the pick methods of
// the repair object expect. Null when there is no viewport, no repair object or no ray for the
// position, so callers test it before use.
std::unique_ptr<TMRay> TQuarVixModule_MeshRepair::MeshRayAt(int32_t X, int32_t Y) const
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (!ViewPort || !r)
        return nullptr;
    std::unique_ptr<TMRay> ray = ViewPort->ScreenToRay(X, Y);
    return ray ? r->TransformRayToMesh(*ray) : nullptr;
}

// The pick distance for edges and face splits. It grows with the zoom value and shrinks with the
// window's width, so the reach on screen stays about the same at every zoom. A window without
// width gives 0, which also avoids the division by zero.
float TQuarVixModule_MeshRepair::PickTolerance() const
{
    if (!ViewPort || ViewPort->GetWidth() <= 0)
        return 0.0f;
    // With a zoom of 200 and a width of 1000 this is 5 * 200 / 1000 = 1.
    const float d = 5.0f * ViewPort->GetZoom() / static_cast<float>(ViewPort->GetWidth());
    std::unique_ptr<TMMatrix> m = TMMatrix::CreateFromOGLMatrix(ViewPort->GetModelMatrix());
    // The distance is taken through the inverse model matrix and measured there, so that a scale
    // in the matrix is accounted for. Under a pure rotation the length stays d.
    std::unique_ptr<TMMatrix> inv = m->GetInverse();
    std::unique_ptr<TMVector> v = inv->RotateVector(TMVector(0.0f, 0.0f, d));
    return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
}

// Selects at the ray in the way the tool mode asks for; any mode other than the three selecting
// ones changes nothing and returns false. MouseDown chooses SelectionSense before it calls this
// and MouseMove does not choose anew, so a drag carries on from its press.
bool TQuarVixModule_MeshRepair::PickAndSelect(const TMRay& Ray, bool ClearFirst)
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (!r)
        return false;
    bool changed = false;
    if (ToolMode == cToolSelectFaces) {
        changed = r->SelectFaceAt(Ray, SelectionSense, ClearFirst);
    } else if (ToolMode == cToolSelectShells) {
        int32_t shell = -1;
        changed = r->SelectShellAt(Ray, SelectionSense, shell, ClearFirst);
        // The value -1 means that no shell was reported, and then no click on a shell is
        // announced.
        if (changed && shell != -1)
            Events()->FireIntValueEvent("meshrepair_onshellclick", shell);
    } else if (ToolMode == cToolSelectSurfaces) {
        changed = r->SelectSurfaceAt(Ray, SelectionSense, ClearFirst);
    }
    return changed;
}

void TQuarVixModule_MeshRepair::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    DragSelecting = false;
    Events()->FireNotifyEvent("setactivecontrol", nullptr);
    // The press position is stored before any early return. Rectangle drags, the click test in
    // MouseUp and the popup commands all work from it later, even when the press itself is
    // ignored.
    MouseDownX = X;
    MouseDownY = Y;
    LastMouseX = X;
    LastMouseY = Y;
    LastPopup.clear();
    // Swallows exactly one press: the flag is taken back at once and the next press counts again.
    if (IgnoreNextMouseDown) {
        IgnoreNextMouseDown = false;
        return;
    }
    if (!ViewPort)
        return;
    const bool shift = static_cast<bool>(Shift & ssShift);
    const bool ctrl = static_cast<bool>(Shift & ssCtrl);
    bool consumed = false;
    bool changed = false;
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (Button == mbLeft) {
        if (ToolMode == cToolZoom || ToolMode == cToolRectangleSelection) {
            FRectangleDrag = true;
            SelectionRect.SetRect(X, Y, X, Y);
            changed = true;
        }
        // A hit on the coordinate system takes the press: the viewport does not get it and no
        // rectangle is dragged. MouseUp later turns the hovered element into a view change.
        if (CoordSystemSnapIn && CoordSystemSnapIn->MouseHitTest(*ViewPort, X, Y)) {
            consumed = true;
            FRectangleDrag = false;
        }
        if (ToolMode >= cToolSelectFaces && ToolMode <= cToolSelectShells && r) {
            if (std::unique_ptr<TMRay> ray = MeshRayAt(X, Y)) {
                // The sense is 0 with Shift and 2 otherwise, and it is kept for the drag that may
                // follow. A plain click clears the old selection first, while one with Shift or
                // Ctrl works on top of it.
                SelectionSense = shift ? 0 : 2;
                changed = PickAndSelect(*ray, !shift && !ctrl);
                if (changed)
                    UpdateSelectionTools();
            }
            if (shift || ctrl)
                DragSelecting = true;
        } else if (ToolMode == cToolAddFaces) {
            TMeshEdge* anchor = GetAnchorEdge();
            TMeshEdge* hovered = GetHoveredEdge();
            // Joining takes two clicks: the first one makes the hovered edge the anchor, the
            // second one connects the anchor with the edge hovered then. When the connection is
            // refused the anchor stays, so the user can try another edge. After a success both
            // picks are dropped because the mesh has changed.
            if (anchor) {
                if (hovered && r) {
                    changed = r->ConnectBorderEdges(anchor, hovered);
                    if (changed) {
                        Events()->FireSimpleEvent("meshrepair_updatecurrentmeshrepairstats");
                        ClearEdgePicks();
                    }
                }
            } else if (hovered) {
                SetAnchorEdge(hovered);
            }
        } else if (ToolMode == cToolAddNodes && r) {
            // The press only starts the split and places its point. MouseMove shifts the point
            // while the mode is on, MouseUp with the left button applies the split and a press of
            // the right button switches the mode off.
            r->SetFaceSplitMode(true);
            if (std::unique_ptr<TMRay> ray = MeshRayAt(X, Y))
                r->SetFaceSplitPoint(*ray, PickTolerance());
            changed = true;
        } else if (ToolMode == 5) {
            changed = true;
            consumed = true;
        } else if (ToolMode == 7 || ToolMode == 8) {
            if (TSnapIn_MeshRepair* s = RepairSnapIn())
                changed = s->MouseDown(X, Y, *ViewPort, Shift) || changed;
        }
        // Together with the cases above this means that a left press with Shift or Ctrl held never
        // reaches the viewport, so extending a selection does not move the camera at the same
        // time.
        if (shift || (ctrl && !consumed))
            consumed = true;
    } else if (Button == mbRight && ToolMode == cToolAddNodes && r) {
        r->SetFaceSplitMode(false);
        changed = true;
    }
    if (!consumed)
        ViewPort->MouseDown(X, Y, Button, Shift);
    Redraw = changed || ViewPort->GetAndResetChanged();
}

void TQuarVixModule_MeshRepair::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    if (!ViewPort)
        return;
    // The viewport is asked first. If it uses the move for the camera, a rectangle being dragged
    // is given up and no tool sees the move, so picks and hover do not follow while the view
    // turns.
    if (ViewPort->MouseMove(X, Y, Shift)) {
        FRectangleDrag = false;
        Redraw = true;
        return;
    }
    const bool held = static_cast<bool>(Shift & ssShift) || static_cast<bool>(Shift & ssCtrl);
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    bool result = false;
    if (FRectangleDrag) {
        SelectionRect.SetRect(MouseDownX, MouseDownY, X, Y);
        Events()->QueueSimpleEvent("doupdatemarkrect");
    } else if (DragSelecting && ToolMode >= cToolSelectFaces && ToolMode <= cToolSelectShells && held) {
        if (std::unique_ptr<TMRay> ray = MeshRayAt(X, Y)) {
            result = PickAndSelect(*ray, false);
            if (result)
                UpdateSelectionTools();
        }
    } else if (ToolMode == cToolAddFaces && r) {
        std::unique_ptr<TMRay> ray = MeshRayAt(X, Y);
        // The hovered edge is set on each move, to null when the ray misses or finds no border
        // edge near enough, so an old highlight does not stay behind.
        SetHoveredEdge(ray ? r->PickBorderEdge(*ray, PickTolerance()) : nullptr);
        result = true;
    } else if (ToolMode == cToolAddNodes && r && r->FaceSplitMode) {
        if (std::unique_ptr<TMRay> ray = MeshRayAt(X, Y))
            r->SetFaceSplitPoint(*ray, PickTolerance());
        result = true;
    } else if (ToolMode == 7 || ToolMode == 8) {
        if (TSnapIn_MeshRepair* s = RepairSnapIn())
            result = s->MouseMove(X, Y, *ViewPort, Shift);
    }
    Redraw = result;
}

void TQuarVixModule_MeshRepair::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    // Kept before the reset, because the branches below still need to know whether a rectangle was
    // being dragged.
    const bool rectangle = FRectangleDrag;
    FRectangleDrag = false;
    SelectionRect.Clear();
    bool result = false;
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (Button == mbLeft) {
        if (ToolMode == cToolZoom && rectangle && ViewPort) {
            TWindowRect rect;
            // Min and max allow dragging in any direction. From (300, 200) to (100, 250) the
            // rectangle is left 100, top 200, right 300, bottom 250. Its 200 by 50 pixels both
            // exceed 10 and it is zoomed to; a smaller one is taken for a click and ignored.
            rect.Left = std::min(MouseDownX, X);
            rect.Top = std::min(MouseDownY, Y);
            rect.Right = std::max(MouseDownX, X);
            rect.Bottom = std::max(MouseDownY, Y);
            if (rect.Right - rect.Left > 10 && rect.Bottom - rect.Top > 10)
                ViewPort->ZoomToRectangle(rect);
            result = true;
        } else if (ToolMode == cToolRectangleSelection && rectangle) {
            // No operation selects by rectangle yet; the drag only shows.
            result = true;
        } else if (ToolMode == cToolAddNodes && r) {
            r->ApplyFaceSplit();
            result = true;
        } else if ((ToolMode == 7 || ToolMode == 8) && ViewPort) {
            if (TSnapIn_MeshRepair* s = RepairSnapIn())
                result = s->MouseUp(X, Y, *ViewPort, Shift);
        }
        if (CoordSystemSnapIn && ViewPort) {
            const int32_t axis = CoordSystemSnapIn->GetHoveredElement();
            const int32_t o = static_cast<int32_t>(ViewPort->GetOrientation());
            const char* name = nullptr;
            // Clicking an element picks its view, or the opposite one if that view is already
            // shown: element 1 gives the top view, but the bottom view when the orientation is 1.
            // Elements 4 to 6 have no view here, yet their hover mark is cleared as well.
            if (axis == 1)
                name = o == 1 ? "orientation_bottom" : "orientation_top";
            else if (axis == 2)
                name = o == 3 ? "orientation_right" : "orientation_left";
            else if (axis == 3)
                name = o == 5 ? "orientation_back" : "orientation_front";
            else if (axis == 7)
                name = "orientation_iso";
            if (name)
                SetViewOrientation(name);
            if (axis >= 1 && axis <= 7)
                CoordSystemSnapIn->ClearHoveredElement();
        }
    } else if (Button == mbRight && std::abs(X - MouseDownX) < 5 && std::abs(Y - MouseDownY) < 5) {
        result = ToolMode == cToolAddFaces;
        if (ToolMode == cToolAddFaces)
            ClearEdgePicks();
        if (r) {
            TMeshEdge* edge = nullptr;
            TMeshFace* face = nullptr;
            bool selected = false;
            // The pick uses the press position and not the release position. EdgeAtPress and
            // FaceCommand pick at the same point when an entry is chosen, so the command meets the
            // element the menu was opened for.
            if (std::unique_ptr<TMRay> ray = MeshRayAt(MouseDownX, MouseDownY)) {
                edge = r->PickBorderEdge(*ray, PickTolerance());
                face = r->PickFace(*ray, selected);
            }
            // An edge goes before a face, because a border edge within the tolerance usually has a
            // face under the cursor too. A selected face opens the popup for the whole selection.
            // Modes 7 and 8 open none.
            std::string popup;
            if (ToolMode == 5)
                popup = "freelineselector";
            else if (ToolMode == 7 || ToolMode == 8)
                popup.clear();
            else if (edge)
                popup = "edge";
            else if (face)
                popup = selected ? "selection" : "face";
            else
                popup = "background";
            if (!popup.empty()) {
                LastPopup = popup;
                MapClientToScreen(popup, X, Y);
            }
        }
    }
    if (ViewPort && ViewPort->MouseUp())
        result = true;
    UpdateToolbarState();
    UpdateMenuState();
    DragSelecting = false;
    Redraw = result;
}

// Works with the position stored by the press and not with its own parameters. Only the snap-in
// modes react.
void TQuarVixModule_MeshRepair::DoubleClick(int32_t /*X*/, int32_t /*Y*/)
{
    if ((ToolMode == 7 || ToolMode == 8) && ViewPort)
        if (TSnapIn_MeshRepair* s = RepairSnapIn())
            Redraw = s->DoubleClick(LastMouseX, LastMouseY, *ViewPort);
}

bool TQuarVixModule_MeshRepair::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t /*X*/, int32_t /*Y*/)
{
    if (!ViewPort)
        return false;
    int32_t step = WheelDelta;
    // A step of 120 becomes 12 with Ctrl and 360 with Shift; Ctrl wins when both are held. The
    // division is an integer one, so with Ctrl a delta below 10 gives no zoom.
    if (Shift & ssCtrl)
        step = WheelDelta / 10;
    else if (Shift & ssShift)
        step = 3 * WheelDelta;
    ViewPort->ZoomByWheel(step);
    Redraw = true;
    Events()->FireSimpleEvent("dorender");
    return true;
}

bool TQuarVixModule_MeshRepair::KeyDown(int32_t& Key, TShiftState Shift)
{
    // The base class sees the key first and may change it, as it is passed by reference. Its
    // result is returned unaltered: a key handled below is marked by setting Key to 0 and not by
    // the return value.
    const bool result = TQuarVixModule_Bauteil_Virtual::KeyDown(Key, Shift);
    // In modes 7 and 8 a snap-in is at work, so the selection keys are left alone.
    if (ToolMode == 7 || ToolMode == 8)
        return result;
    if (Key == cKeyDelete) {
        // While a text control has the focus, Delete must reach the text and must not remove
        // faces. The callback is optional, and without one the key always applies to the mesh.
        if (!(FocusIsInTextControl && FocusIsInTextControl())) {
            DeleteSelection();
            Key = 0;
        }
    } else if (Key == cKeyPadPlus || Key == cKeyPlus) {
        ExpandSelection();
        Key = 0;
    } else if (Key == cKeyPadMinus || Key == cKeyMinus) {
        ShrinkSelection();
        Key = 0;
    }
    return result;
}

bool TQuarVixModule_MeshRepair::KeyUp(int32_t& /*Key*/, TShiftState /*Shift*/) { return false; }

// ---- commands ----------------------------------------------------------------------

void TQuarVixModule_MeshRepair::ReportChanges()
{
    // The statistics come before the redraw. The event ends in the frame's
    // UpdateStatistics(false), or in nothing when the frame is gone.
    Events()->FireSimpleEvent("meshrepair_updatecurrentmeshrepairstats");
    Events()->FireSimpleEvent("dorender");
}

// Call this after anything that may change the selection. The toolbar may be missing; the menu
// entries are updated in either case.
void TQuarVixModule_MeshRepair::UpdateSelectionTools()
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    const bool selected = r && r->GetSelectedFaceCount() > 0;
    if (ToolbarHandler) {
        ToolbarHandler->SetButtonEnabled("meshrepair_deleteselection", selected);
        ToolbarHandler->SetButtonEnabled("meshrepair_flipselection", selected);
    }
    UpdateMenuState();
}

void TQuarVixModule_MeshRepair::UpdateMenuState()
{
    // The base class sets its own entries first. The three below need selected faces, so they are
    // off without a selection or a repair object, and an entry that is not in the menu is passed
    // over.
    TQuarVixModule_Bauteil_Virtual::UpdateMenuState();
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    const bool selected = r && r->GetSelectedFaceCount() > 0;
    for (const char* path : {"repair\\deleteselected", "repair\\flipselected", "meshedit\\extractaspart"})
        if (TModuleMenuTreeEntry* e = GetMainMenuEntry(path, false))
            e->SetEnabled(selected);
}

// Builds a command without arguments: find the repair object, run CALL on it, drop the picks,
// report the change. The picks go before the report because the report leads to a redraw.
// SELECTION is true for calls that can change which faces are selected, so that the buttons and
// menu entries follow.
#define QV_REPAIR_COMMAND(NAME, CALL, SELECTION)                                                                      \
    void TQuarVixModule_MeshRepair::NAME()                                                                           \
    {                                                                                                                \
        TQGM_MeshRepairObject* r = GetCurrentRepairObject();                                                        \
        if (!r)                                                                                                      \
            return;                                                                                                  \
        r->CALL;                                                                                                     \
        ClearEdgePicks();                                                                                            \
        ReportChanges();                                                                                             \
        if (SELECTION)                                                                                               \
            UpdateSelectionTools();                                                                                  \
    }

// The first name is the module's method, the second one the repair object's. Where both read the
// same, as in SelectAll, the module's method calls the object's and not itself.
QV_REPAIR_COMMAND(DeleteSelection, DeleteSelectedFaces(), true)
QV_REPAIR_COMMAND(FlipSelection, FlipSelectedFaces(), false)
QV_REPAIR_COMMAND(ToggleSelection, InvertSelection(), true)
QV_REPAIR_COMMAND(ClearSelection, SelectNone(), true)
QV_REPAIR_COMMAND(SelectAll, SelectAll(), true)
QV_REPAIR_COMMAND(ExpandSelection, ExpandSelection(), true)
QV_REPAIR_COMMAND(ShrinkSelection, ShrinkSelection(), true)
QV_REPAIR_COMMAND(FixFlippedTriangles, FixFlippedTriangles(), false)
QV_REPAIR_COMMAND(CloseTrivialHoles, CloseTrivialHoles(), false)
QV_REPAIR_COMMAND(RemoveDoubleFaces, RemoveDoubleFaces(), true)
QV_REPAIR_COMMAND(SplitUnorientedEdges, SplitUnorientedEdges(), false)
#undef QV_REPAIR_COMMAND

void TQuarVixModule_MeshRepair::CloseAllHoles()
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    // A null edge makes the estimate cover all holes. The check also asks the user, so a refusal
    // ends the command here before anything has changed.
    if (!r || !CheckHoleComplexity(nullptr))
        return;
    ClearEdgePicks();
    TProgressHandler progress([this](int32_t C, const std::string& T) { SetStatus(C, T); });
    try {
        r->CloseAllHoles(&progress);
    } catch (...) {
        // Part of the holes may be closed already when an exception comes. The progress display is
        // reset and the changes are reported before it is passed on, so the frame and the scene
        // match the mesh as it is now.
        progress.Reset();
        ReportChanges();
        throw;
    }
    progress.Reset();
    ReportChanges();
}

void TQuarVixModule_MeshRepair::ZoomPart()
{
    ZoomTo(0);
    UpdateMenuState();
    UpdateToolbarState();
}

void TQuarVixModule_MeshRepair::ZoomSelection()
{
    ZoomTo(1);
    UpdateMenuState();
    UpdateToolbarState();
}

std::string TQuarVixModule_MeshRepair::HoleComplexityMessage(double Estimate)
{
    // Reckons 30 seconds for each 1e9 units of the estimate. For 2.5e11 that is 250 * 30 = 7500
    // seconds, shown as 2 hours and 5 minutes. Odd seconds are dropped, and a time under a minute,
    // such as 45 seconds for 1.5e9, is shown as 1 minute so that the text never says zero.
    const int64_t seconds = static_cast<int64_t>(std::nearbyint(Estimate / 1.0e9 * 30.0));
    const int64_t hours = seconds / 3600;
    int64_t minutes = (seconds % 3600) / 60;
    if (hours == 0 && minutes == 0)
        minutes = 1;
    return GetText("MESHREPAIR_MESSAGE_COMPLEXITY_1") + "\r\n" + GetText("MESHREPAIR_MESSAGE_COMPLEXITY_2") +
           "\r\n\r\n" +
           Format(GetText("MESHREPAIR_MESSAGE_COMPLEXITY_3"), static_cast<int32_t>(hours),
                  static_cast<int32_t>(minutes)) +
           "\r\n\r\n" + GetText("MESHREPAIR_MESSAGE_COMPLEXITY_4") + "\r\n\r\n" +
           GetText("MESHREPAIR_MESSAGE_COMPLEXITY_5");
}

// True when the closing may go on. Up to and including 1e9 no question is asked; above that the
// user sees the estimated time and can cancel. Edge limits the estimate to its hole, null stands
// for the whole mesh. Without a repair object the answer is false.
bool TQuarVixModule_MeshRepair::CheckHoleComplexity(TMeshEdge* Edge)
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (!r)
        return false;
    const double estimate = r->GetHoleComplexity(Edge);
    if (estimate <= 1.0e9)
        return true;
    return ShowMessageDialog(HoleComplexityMessage(estimate), pmtInformation, pmbOK | pmbCancel) != mrCancel;
}

// Puts a mesh into the tree as a new part beside OldPart and returns it, or null when the mesh
// manager does not take it. The mesh passes to the manager. It must run while the repair option is
// still selected, since the new part takes its matrix from the current repair object. Telling the
// tree is left to the caller.
TQGM_MeshTreeMesh* TQuarVixModule_MeshRepair::AddResultPart(std::unique_ptr<TQGM_BasicMesh> Mesh,
                                                            const std::string& Rule, TQGM_MeshTreeMesh& OldPart,
                                                            TQGM_MeshTree& Tree)
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    std::unique_ptr<TQGM_VirtualMesh> mesh(std::move(Mesh));
    TQGM_MeshManagerEntry* entry = GlobalMeshManager->AddMesh(std::move(mesh), nullptr, false);
    if (!entry)
        return nullptr;
    entry->GetColorSurface();
    uint32_t colour = OldPart.GetColor();
    // The seven default colours are used in turn by the number of meshes before the new one is
    // added: with 9 meshes in the tree, 9 % 7 + 1 = 3 picks part_defaultcolor3. Without settings
    // the old part's colour is kept.
    if (TSettings* s = GlobalSettings(); s && s->Colors)
        colour = s->Colors->GetColor(Format("part_defaultcolor%d", Tree.GetMeshCount() % 7 + 1));
    TQGM_MeshTreeMesh* part = OldPart.GetGroup()->AddMesh(entry, ApplyNamingRule(Rule, OldPart.Name), colour, true,
                                                          nullptr, r ? &r->GetMatrix() : nullptr);
    part->UpdateBoundingBox();
    part->UpdateAreaAndVolume();
    return part;
}

// Selects the part's entry in the parent's tree, if the parent is the default module and the entry
// exists. Callers notify the tree first, since a new part has no entry before that.
void TQuarVixModule_MeshRepair::RevealPart(TQGM_MeshTreeMesh* Part)
{
    if (auto* d = dynamic_cast<TQuarVixModule_Default*>(ParentModule))
        if (TQuarVixTreeEntry_QGM_Mesh* e = d->FindPartTreeEntry(Part->GetId()))
            e->SelectNode();
}

void TQuarVixModule_MeshRepair::ExtractSelectionAsPart()
{
    TModuleOption_MeshRepair* o = GetCurrentRepairOption();
    TQGM_MeshRepairObject* r = o ? o->GetRepairObject() : nullptr;
    if (!r || r->GetSelectedFaceCount() == 0 || !GlobalMeshTreeHandler)
        return;
    TQGM_MeshTreeMesh* old = nullptr;
    TModuleOption* found = nullptr;
    // Finds the tree and the part that hold the option by its id; old and found are filled by the
    // call. Without a part there is no group to put the result into.
    TQGM_MeshTree* tree = GlobalMeshTreeHandler->FindModuleOptionInTrees(o->GetId(), old, found);
    if (!tree || !old)
        return;
    std::unique_ptr<TQGM_BasicMesh> mesh = r->ExtractSelection(false);
    if (!mesh)
        return;
    TQGM_MeshTreeMesh* part = AddResultPart(std::move(mesh), "extractpart", *old, *tree);
    tree->NotifyTreeChanged();
    if (part)
        RevealPart(part);
}

// Turns the repaired mesh into a part of its own and ends the repair. The question comes first:
// Yes also removes the old part, No keeps it beside the new one, Cancel leaves everything as it
// was.
void TQuarVixModule_MeshRepair::ApplyRepair()
{
    const int32_t answer =
        ShowMessageDialog(GetText("MESHREPAIR_MESSAGE_REMOVEOLDPART"), pmtConfirmation, pmbYes | pmbNo | pmbCancel);
    if (answer == mrCancel)
        return;
    TModuleOption_MeshRepair* o = GetCurrentRepairOption();
    TQGM_MeshRepairObject* r = o ? o->GetRepairObject() : nullptr;
    if (!r || !GlobalMeshTreeHandler)
        return;
    TQGM_MeshTreeMesh* old = nullptr;
    TModuleOption* found = nullptr;
    TQGM_MeshTree* tree = GlobalMeshTreeHandler->FindModuleOptionInTrees(o->GetId(), old, found);
    if (!tree || !old)
        return;
    ClearEdgePicks();
    // A copy is handed on, because the repair object keeps its own mesh until its option is
    // removed below. If the new part cannot be made, the repair goes on as before and nothing is
    // lost.
    TQGM_MeshTreeMesh* part = AddResultPart(r->CloneMesh(), "meshrepair", *old, *tree);
    if (!part)
        return;
    part->SetSelected(true);
    tree->NotifyTreeChanged();
    // From here on o and r must not be used any more, as the option that holds the repair object
    // is gone. The new part already has its mesh and matrix.
    RemoveRepairOption();
    RevealPart(part);
    if (answer == mrYes) {
        // The old part goes last: its name, colour and group were needed for the new one, and its
        // option had to be taken out through it first.
        old->GetGroup()->RemoveMesh(old);
        tree->NotifyTreeChanged();
    }
}

void TQuarVixModule_MeshRepair::DetectSelfIntersections()
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (!r || !r->GetMesh())
        return;
    // The old result is emptied before anything can fail, so after an error no lines of an earlier
    // run are shown.
    r->GetSelfIntersectionsList().Clear();
    // The event may name the library to load; an empty answer means the built-in name is used.
    std::string library = Events()->FireGetTextEvent("getgmplibraryname");
    if (library.empty())
        library = GMPLibraryFileName;
    std::unique_ptr<TCalculationThread_MeshSelfIntersection> thread;
    try {
        thread = std::make_unique<TCalculationThread_MeshSelfIntersection>(*r->GetMesh(), library);
    } catch (const Exception& E) {
        // The mesh does not fit the integer grid: nothing was started.
        ShowMessageDialog(E.what(), pmtError, pmbOK);
        return;
    }
    {
        // The form lives in its own block and is destroyed before the thread object it points to.
        TCalculationThreadForm form(
            nullptr, [this](TCalculationThread* T) { SelfIntersectionsFound(T); }, thread.get());
        thread->Run(form.GetProgressCallback(), form.GetFinishCallback());
        // Always the form's own loop: the thread reports into it until it
        // has finished, so the form must not go before that.
        form.exec();
        thread->WaitFor();
    }
    // The results go with the thread. SelfIntersectionsFound has to copy what is to be drawn into
    // the repair object's lists before this point.
    thread.reset();
    Events()->QueueSimpleEvent("dorender");
}

// Copies the thread's result into the repair object as plain points: two per intersection in the
// segment list, three per face in the other one. Drawing relies on this grouping, so points are
// added only in full pairs and triples. Without a result or a repair object it leaves both lists
// as they are.
void TQuarVixModule_MeshRepair::SelfIntersectionsFound(TCalculationThread* Thread)
{
    auto* t = dynamic_cast<TCalculationThread_MeshSelfIntersection*>(Thread);
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (!t || !t->ResultContainer || !r)
        return;
    TQGB_SelfIntersectionContainer& c = *t->ResultContainer;
    TFastVectorList& segments = r->GetSelfIntersectionsList();
    segments.Clear();
    for (int32_t i = 0; i < c.InfoCount(); ++i) {
        TVector3f a, b;
        c.GetInfo(i)->GetEndPoints(a, b, c.Scale());
        segments.Add(a);
        segments.Add(b);
    }
    TFastVectorList& faces = r->GetDuplicatesList();
    faces.Clear();
    TIntegerMesh* im = t->GetIntegerMesh();
    const float unit = im->Scale();
    for (TIntegerFace* f : c.IntersectedFaces()) {
        // Faces that are no longer live are skipped, as their nodes are not to be read.
        if (!IntegerFaceIsLive(f))
            continue;
        TIntegerNode *n[3];
        IntegerFaceNodes(f, n[0], n[1], n[2]);
        // The nodes lie on an integer grid and are scaled back to mesh coordinates: with a unit of
        // 0.001 a grid value of 2500 becomes 2.5.
        for (TIntegerNode* k : n)
            faces.Add(TVector3f{static_cast<float>(k->X) * unit, static_cast<float>(k->Y) * unit,
                                static_cast<float>(k->Z) * unit});
    }
    Events()->QueueSimpleEvent("dorender");
}

// ---- menus and bars ----------------------------------------------------------------

void TQuarVixModule_MeshRepair::RegisterIcons()
{
    if (!IconList)
        return;
    RegisterMeshRepairIcons();
    for (const std::string& N : MeshRepairIconNames())
        IconList->AddIconFromResource(N);
}

void TQuarVixModule_MeshRepair::RegisterMainMenu()
{
    // Wraps a plain callable into the handler type the menu expects. Entries are appended unless a
    // position is given, so the order of the calls below is the order in the menu.
    auto add = [this](const std::string& Path, const char* Key, const char* Icon, std::function<void()> F,
                      int32_t Position = cMenuPositionAppend) {
        return AddMainMenuEntry(Path, Key, Position, 0, Icon, [F](TObject*) { F(); });
    };
    auto separator = [this](const std::string& Menu) {
        AddMainMenuEntry(Menu + "\\-", "", cMenuPositionAppend, 0, "", nullptr);
    };
    add("edit\\markall", "MENU_MESHREPAIR_SELECTALL", "meshrepair_selectall", [this] { SelectAll(); });
    add("edit\\marknone", "MENU_MESHREPAIR_CLEARSELECTION", "meshrepair_clearselection", [this] { ClearSelection(); });
    add("edit\\markinvert", "MENU_MESHREPAIR_TOGGLESELECTION", "meshrepair_toggleselection",
        [this] { ToggleSelection(); });
    add("view\\zoom\\view", "MENU_MESHREPAIR_MODE_ZOOM", "mode_zoom", [this] { SetToolMode(cToolZoom); });
    // This entry and the next one are both placed after the same zoom entry. The later one
    // therefore ends up in front: the selection entry comes before the part entry.
    add("view\\zoom\\model", "MENU_MESHREPAIR_ZOOM_PART", "zoom_model", [this] { ZoomPart(); },
        FindMainMenuEntry("view\\zoom\\view", false));
    add("view\\zoom\\selected", "MENU_MESHREPAIR_ZOOM_SELECTED", "meshrepair_zoomselected",
        [this] { ZoomSelection(); }, FindMainMenuEntry("view\\zoom\\view", false));
    // The parent entry is added before its children, with its own caption and position and without
    // a handler.
    AddMainMenuEntry("repair", "MENU_MESHREPAIR_REPAIR", FindMainMenuEntry("view", false), 0, "", nullptr);
    add("repair\\autorepair", "MENU_MESHREPAIR_AUTOREPAIR", "meshrepair_automatic", [this] { AutomaticRepair(); });
    separator("repair");
    add("repair\\deleteselected", "MENU_MESHREPAIR_DELETESELECTION", "meshrepair_removefaces",
        [this] { DeleteSelection(); });
    add("repair\\flipselected", "MENU_MESHREPAIR_FLIPSELECTION", "meshrepair_flipselection",
        [this] { FlipSelection(); });
    separator("repair");
    add("repair\\closetrivial", "MENU_MESHREPAIR_CLOSETRIVIALHOLES", "meshrepair_fixtrivialholes",
        [this] { CloseTrivialHoles(); });
    add("repair\\closeallholes", "MENU_MESHREPAIR_CLOSEALLHOLES", "meshrepair_fixallholes",
        [this] { CloseAllHoles(); });
    separator("repair");
    add("repair\\detectselfintersections", "MENU_MESHREPAIR_DETECTSELFINTERSECTIONS",
        "meshrepair_selfintersections_detect", [this] { DetectSelfIntersections(); });
    separator("repair");
    add("repair\\stitch", "MENU_MESHREPAIR_STITCH", "meshrepair_stitch", [this] { Stitch(); });
    add("repair\\fixflipped", "MENU_MESHREPAIR_FIXFLIPPEDTRIANGLES", "meshrepair_fixflippedtriangles",
        [this] { FixFlippedTriangles(); });
    add("repair\\removedoublefaces", "MENU_MESHREPAIR_REMOVEDOUBLEFACES", "meshrepair_remove_double",
        [this] { RemoveDoubleFaces(); });
    add("repair\\removedegeneratedfaces", "MENU_MESHREPAIR_REMOVEDEGENERATEDFACES", "meshrepair_remove_degenerated",
        [this] { RemoveDegenerateFaces(); });
    add("repair\\splitunorientededges", "MENU_MESHREPAIR_SPLITUNORIENTEDEDGES", "meshrepair_splitnonorientededges",
        [this] { SplitUnorientedEdges(); });
    // Placed right after view as well, so it comes before repair.
    AddMainMenuEntry("meshedit", "MENU_MESHREPAIR_MESHEDIT", FindMainMenuEntry("view", false), 0, "", nullptr);
    add("meshedit\\addnodes", "MENU_MESHREPAIR_MODE_ADDNODES", "meshrepair_addnodes", [this] {
        SetToolMode(cToolAddNodes);
        ClearEdgePicks();
    });
    add("meshedit\\extractaspart", "MENU_MESHREPAIR_EXTRACTASPART", "meshrepair_extract",
        [this] { ExtractSelectionAsPart(); });
}

void TQuarVixModule_MeshRepair::RegisterPopupMenus()
{
    // Takes the caption key before the icon, while AddPopupMenuEntry expects the icon first; the
    // helper swaps them.
    auto add = [this](const char* Popup, const char* Entry, const char* Key, const char* Icon,
                      std::function<void()> F) {
        AddPopupMenuEntry(Popup, Entry, cMenuPositionAppend, 0, Icon, Key, [F](TObject*) { F(); });
    };
    // The entry's name is also the command: EdgeCommand and FaceCommand compare it with their own
    // literals. A name changed here must be changed there, or the entry will do no work on the
    // mesh.
    auto edge = [this](const char* Entry) { return [this, Entry] { EdgeCommand(Entry); }; };
    auto face = [this](const char* Entry) { return [this, Entry] { FaceCommand(Entry); }; };
    add("edge", "closehole", "POPUP_MESHREPAIR_CLOSEHOLE", "meshrepair_closehole", edge("closehole"));
    add("edge", "selectaroundhole", "POPUP_MESHREPAIR_SELECTAROUNDHOLE", "meshrepair_selectsurrounding",
        edge("selectaroundhole"));
    add("edge", "selectaroundedge", "POPUP_MESHREPAIR_SELECTAROUNDEDGE", "meshrepair_selectattached",
        edge("selectaroundedge"));
    add("edge", "offsetedge", "POPUP_MESHREPAIR_OFFSETEDGE", "meshrepair_offsetedge", edge("offsetedge"));
    add("face", "selecttriangle", "POPUP_MESHREPAIR_SELECTTRIANGLE", "meshrepair_selectfaces", face("selecttriangle"));
    add("face", "selectsurface", "POPUP_MESHREPAIR_SELECTSURFACE", "meshrepair_selectsurfaces", face("selectsurface"));
    add("face", "selectshell", "POPUP_MESHREPAIR_SELECTSHELL", "meshrepair_selectshells", face("selectshell"));
    add("face", "flipselected", "POPUP_MESHREPAIR_FLIPSELECTION", "meshrepair_flipselection",
        [this] { FlipSelection(); });
    add("face", "deleteselected", "POPUP_MESHREPAIR_DELETESELECTION", "meshrepair_removefaces",
        [this] { DeleteSelection(); });
    // The four repairs that the face, selection and background popups have in common. They land
    // where the call stands among the other entries of each popup.
    auto repairs = [&](const char* Popup) {
        add(Popup, "autorepair", "FRAME_MESHREPAIR_AUTOREPAIR", "meshrepair_automatic", [this] { AutomaticRepair(); });
        add(Popup, "fixflipped", "FRAME_MESHREPAIR_FIXFLIPPEDTRIANGLES", "meshrepair_fixflippedtriangles",
            [this] { FixFlippedTriangles(); });
        add(Popup, "closetrivial", "FRAME_MESHREPAIR_CLOSETRIVIALHOLES", "meshrepair_fixtrivialholes",
            [this] { CloseTrivialHoles(); });
        add(Popup, "closeallholes", "FRAME_MESHREPAIR_CLOSEALLHOLES", "meshrepair_fixallholes",
            [this] { CloseAllHoles(); });
    };
    repairs("face");
    add("face", "removedegeneratedfaces", "POPUP_MESHREPAIR_REMOVEDEGENERATEDFACES", "meshrepair_remove_degenerated",
        [this] { RemoveDegenerateFaces(); });
    add("selection", "expandselection", "POPUP_MESHREPAIR_EXPANDSELECTION", "meshrepair_expandselection",
        [this] { ExpandSelection(); });
    add("selection", "shrinkselection", "POPUP_MESHREPAIR_SHRINKSELECTION", "meshrepair_shrinkselection",
        [this] { ShrinkSelection(); });
    add("selection", "flipselected", "POPUP_MESHREPAIR_FLIPSELECTION", "meshrepair_flipselection",
        [this] { FlipSelection(); });
    add("selection", "deleteselected", "POPUP_MESHREPAIR_DELETESELECTION", "meshrepair_removefaces",
        [this] { DeleteSelection(); });
    repairs("selection");
    add("selection", "extractaspart", "POPUP_MESHREPAIR_EXTRACTASPART", "meshrepair_extract",
        [this] { ExtractSelectionAsPart(); });
    add("selection", "stitch", "POPUP_MESHREPAIR_STITCH", "meshrepair_stitch", [this] { Stitch(); });
    add("selection", "removedegeneratedfaces", "POPUP_MESHREPAIR_REMOVEDEGENERATEDFACES",
        "meshrepair_remove_degenerated", [this] { RemoveDegenerateFaces(); });
    add("selection", "splitunorientededges", "POPUP_MESHREPAIR_SPLITUNORIENTEDEDGES",
        "meshrepair_splitnonorientededges", [this] { SplitUnorientedEdges(); });
    add("selection", "laplacian", "POPUP_MESHREPAIR_LAPLACIAN", "meshrepair_smooth", [this] { SmoothSelection(); });
    add("background", "apply", "POPUP_MESHREPAIR_APPLY", "meshrepair_apply", [this] { ApplyRepair(); });
    repairs("background");
    // The free-line tool (mode 5) has no operation; its popup only exists.
    add("freelineselector", "reset", "POPUP_MESHREPAIR_LINESELECTOR_RESET", "meshrepair_resetline", [] {});
    add("freelineselector", "close", "POPUP_MESHREPAIR_LINESELECTOR_CLOSE", "meshrepair_closeline", [] {});
    add("freelineselector", "inserttomesh", "POPUP_MESHREPAIR_LINESELECTOR_INSERTTOMESH", "meshrepair_inserttomesh",
        [] {});
}

// ---- commands with dialogs ---------------------------------------------------------------

TMeshEdge* TQuarVixModule_MeshRepair::EdgeAtPress() const
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    // The command runs after the user has moved to the menu entry, so the mouse is elsewhere by
    // then. The stored press position finds the edge again; it is picked anew and not remembered,
    // so a mesh changed in between cannot leave a dead pointer.
    std::unique_ptr<TMRay> ray = MeshRayAt(MouseDownX, MouseDownY);
    return r && ray ? r->PickBorderEdge(*ray, PickTolerance()) : nullptr;
}

// Runs an entry of the edge popup on the edge at the press position and does nothing if none is
// found there. The branches that alter the mesh drop the picks first. Redraw and button states are
// refreshed at the end for every entry, also after a cancelled dialog.
void TQuarVixModule_MeshRepair::EdgeCommand(const std::string& Entry)
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    TMeshEdge* edge = r ? EdgeAtPress() : nullptr;
    if (!edge)
        return;
    if (Entry == "closehole") {
        if (CheckHoleComplexity(edge)) {
            ClearEdgePicks();
            TProgressHandler progress([this](int32_t C, const std::string& T) { SetStatus(C, T); });
            r->CloseHole(edge, &progress);
            progress.Reset();
            Events()->FireSimpleEvent("meshrepair_updatecurrentmeshrepairstats");
        }
    } else if (Entry == "selectaroundhole") {
        r->SelectAroundHole(edge, true);
        Events()->FireSimpleEvent("meshrepair_updatecurrentmeshrepairstats");
    } else if (Entry == "selectaroundedge") {
        r->SelectFacesOfEdge(edge);
        Events()->FireSimpleEvent("meshrepair_updatecurrentmeshrepairstats");
    } else if (Entry == "offsetedge") {
        std::string value = "1";
        const bool confirmed =
            AskValue(GetText("POPUP_MESHREPAIR_OFFSETEDGE"), GetText("MESHREPAIR_OFFSETEDGE_DISTANCE") + ":", value);
        // Unreadable text turns into NaN, so the test below refuses it together with infinite
        // values and zero. No message is shown and the mesh stays as it is. Negative distances are
        // allowed.
        const float distance = StrToFloatPointDef(value, std::nanf(""));
        if (confirmed && std::isfinite(distance) && distance != 0.0f) {
            ClearEdgePicks();
            // The distance is typed in the user's length unit and multiplied into the mesh's: with
            // a factor of 25.4 an input of 0.5 becomes 12.7.
            r->OffsetHoleBorder(edge, false, distance * LengthUnitFactor);
            Events()->FireSimpleEvent("meshrepair_updatecurrentmeshrepairstats");
        }
    }
    Events()->FireSimpleEvent("dorender");
    UpdateSelectionTools();
}

void TQuarVixModule_MeshRepair::FaceCommand(const std::string& Entry)
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    std::unique_ptr<TMRay> ray = MeshRayAt(MouseDownX, MouseDownY);
    if (!r || !ray)
        return;
    // The same sense as a click with Shift, but here the old selection is cleared first, so
    // exactly what the entry names ends up selected.
    SelectionSense = 0;
    bool changed = false;
    if (Entry == "selecttriangle") {
        changed = r->SelectFaceAt(*ray, SelectionSense, true);
    } else if (Entry == "selectsurface") {
        changed = r->SelectSurfaceAt(*ray, SelectionSense, true);
    } else if (Entry == "selectshell") {
        int32_t shell = -1;
        changed = r->SelectShellAt(*ray, SelectionSense, shell, true);
        if (changed && shell != -1)
            Events()->FireIntValueEvent("meshrepair_onshellclick", shell);
    }
    if (changed) {
        Events()->FireSimpleEvent("dorender");
        UpdateSelectionTools();
    }
}

void TQuarVixModule_MeshRepair::SmoothSelection()
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (!r)
        return;
    ClearEdgePicks();
    r->SmoothMesh(1, true);
    ReportChanges();
}

void TQuarVixModule_MeshRepair::Stitch()
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (!r)
        return;
    TMeshRepairStitchingForm form(nullptr, r->GetSelectedFaceCount() > 0);
    if (ExecModalForm(form) != mrOK)
        return;
    ClearEdgePicks();
    TProgressHandler progress([this](int32_t C, const std::string& T) { SetStatus(C, T); });
    try {
        r->Stitch(form.OnlySelected, form.RespectOrientation, form.Tolerance, &progress);
    } catch (...) {
        progress.Reset();
        ReportChanges();
        throw;
    }
    progress.Reset();
    ReportChanges();
}

void TQuarVixModule_MeshRepair::AutomaticRepair()
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    if (!r || !RepairScripts)
        return;
    // The script is chosen inside the block and run after it, so the form is closed before the
    // work starts. The pointer stays valid because the scripts belong to RepairScripts and not to
    // the form.
    TRepairActionList* script = nullptr;
    {
        TForm_Autorepair form(nullptr);
        form.Localize();
        form.ClearScripts();
        for (int32_t i = 0; i < RepairScripts->Count(); ++i)
            form.AddScript(RepairScripts->GetList(i)->GetDisplayName());
        // The form's index equals the script's index only because the names were added in the same
        // order and none was left out. The range test also covers a form confirmed without a
        // choice.
        if (ExecModalForm(form) == mrOK && form.SelectedIndex >= 0 && form.SelectedIndex < RepairScripts->Count())
            script = RepairScripts->GetList(form.SelectedIndex);
    }
    if (!script)
        return;
    ClearEdgePicks();
    TProgressHandler progress([this](int32_t C, const std::string& T) { SetStatus(C, T); });
    try {
        script->Execute(&progress);
    } catch (...) {
        progress.Reset();
        ReportChanges();
        throw;
    }
    progress.Reset();
    ReportChanges();
}

void TQuarVixModule_MeshRepair::RemoveDegenerateFaces()
{
    TQGM_MeshRepairObject* r = GetCurrentRepairObject();
    TSettings* s = GlobalSettings();
    if (!r || !s)
        return;
    const std::string shown = Format("%.5f", static_cast<double>(s->RemoveDegenerateFacesTolerance));
    std::string value = shown;
    if (AskValue(GetText("MESHREPAIR_REMOVEDEGENERATEFACES"), GetText("MESHREPAIR_REMOVEDEGENERATEFACES_TOLERANCE") + ":",
                 value)) {
        const float tolerance = StrToFloatPointDef(value, std::nanf(""));
        // Unreadable input becomes NaN and is reported; the stored tolerance and the mesh keep
        // their state. A valid value is stored before the repair runs, so it is the suggestion
        // next time.
        if (!std::isfinite(tolerance)) {
            ShowMessageDialog(GetText("GENERAL_INVALIDINPUT"), pmtError, pmbOK);
            UpdateSelectionTools();
            return;
        }
        s->RemoveDegenerateFacesTolerance = tolerance;
        ClearEdgePicks();
        r->RemoveDegeneratedFaces(tolerance);
        ReportChanges();
    }
    UpdateSelectionTools();
}

void TQuarVixModule_MeshRepair::RegisterToolbars()
{
    if (!ToolbarHandler)
        return;
    AddOrientationBar(*ToolbarHandler, ModuleName);
    TModuleToolbarHandlerBar* tools = ToolbarHandler->AddBar("tools", "TOOLBARHINT_TOOLS", 2, ModuleName);
    tools->AddButton("meshrepair_zoom_model", "zoom_model", "TOOLBARHINT_MESHREPAIR_ZOOM_PART",
                     [this](TObject*) { ZoomPart(); });
    tools->AddButton("meshrepair_zoom_selected", "meshrepair_zoomselected", "TOOLBARHINT_MESHREPAIR_ZOOM_SELECTED",
                     [this](TObject*) { ZoomSelection(); });
    // Builds the handler for one tool button. Mode is captured by value, as the handler runs long
    // after this function has returned. Picks are dropped because they mean nothing to another
    // tool.
    auto tool = [this](uint8_t Mode) {
        return [this, Mode](TObject*) {
            SetToolMode(Mode);
            ClearEdgePicks();
        };
    };
    tools->AddCheckButton("meshrepair_zoom", "mode_zoom", 2, "TOOLBARHINT_MESHREPAIR_MODE_ZOOM", true, tool(cToolZoom));
    tools->AddSpacer();
    for (int i = 0; i < 3; ++i)
        tools->AddCheckButton(cToolButtons[i].Name, cToolButtons[i].Name, 2, cToolButtons[i].Hint, false,
                              tool(cToolButtons[i].Mode));
    tools->AddSpacer();
    for (int i = 3; i < 5; ++i)
        tools->AddCheckButton(cToolButtons[i].Name, cToolButtons[i].Name, 2, cToolButtons[i].Hint, false,
                              tool(cToolButtons[i].Mode));
    tools->AddButton("meshrepair_deleteselection", "meshrepair_removefaces", "TOOLBARHINT_MESHREPAIR_DELETESELECTION",
                     [this](TObject*) { DeleteSelection(); });
    tools->AddButton("meshrepair_flipselection", "meshrepair_flipselection", "TOOLBARHINT_MESHREPAIR_FLIPSELECTION",
                     [this](TObject*) { FlipSelection(); });
    tools->AddSpacer();
    tools->AddButton("meshrepair_selectall", "meshrepair_selectall", "TOOLBARHINT_MESHREPAIR_SELECTALL",
                     [this](TObject*) { SelectAll(); });
    tools->AddButton("meshrepair_toggleselection", "meshrepair_toggleselection",
                     "TOOLBARHINT_MESHREPAIR_TOGGLESELECTION", [this](TObject*) { ToggleSelection(); });
    tools->AddButton("meshrepair_clearselection", "meshrepair_clearselection", "TOOLBARHINT_MESHREPAIR_CLEARSELECTION",
                     [this](TObject*) { ClearSelection(); });
}

void TQuarVixModule_MeshRepair::UpdateToolbarState()
{
    if (ParentModule)
        ParentModule->UpdateToolbarState();
    if (!ToolbarHandler)
        return;
    UpdateOrientationBar(*ToolbarHandler, ModuleName, ViewPort.get());
    // The bar is looked up by the same name and module it was registered with; a bar or button
    // that is missing is skipped.
    if (TModuleToolbarHandlerBar* tools = ToolbarHandler->GetBar("tools", ModuleName)) {
        // The zoom button is not in the tool table, so it is set on its own. Each table button is
        // pressed exactly when its mode is the current one, so a mode without a button, such as 5,
        // leaves them all up.
        if (TModuleToolbarHandlerEntry* e = tools->FindEntry("meshrepair_zoom"))
            e->SetDown(ToolMode == cToolZoom);
        for (const auto& b : cToolButtons)
            if (TModuleToolbarHandlerEntry* e = tools->FindEntry(b.Name))
                e->SetDown(ToolMode == b.Mode);
    }
}

// ---- factory ---------------------------------------------------------------------------

const TQuarVixModuleClass* TModuleFactory_MeshRepair::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_MeshRepair>();
}

// The repair works on parts of the default module: that parent supplies the current part and its
// options, and RevealPart casts to it.
TModuleFactory* TModuleFactory_MeshRepair::GetParentFactoryClass() const
{
    return TModuleFactoryRegistrator::FindFactory("default");
}

void TModuleFactory_MeshRepair::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    auto* m = dynamic_cast<TQuarVixModule_MeshRepair*>(Module);
    if (!m)
        return;
    // The frame is made without a parent, so the module owns it until a host takes it. It is
    // registered under the name that the showframe events use.
    m->SetFrame(new TMeshRepairFrame(nullptr, m));
    RegisterFrame(Handler, m->GetFrame(), "meshrepair");
}

// Binds the names on the bus to the module's methods. The handlers hold the bare module pointer,
// so they must not fire once the module is gone. All of them are filed under one group name.
void TModuleFactory_MeshRepair::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* m = dynamic_cast<TQuarVixModule_MeshRepair*>(Module);
    if (!m)
        return;
    const char* g = "meshrepair";
    auto Simple = [&](const char* Name, std::function<void()> F) {
        Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>(Name, std::move(F)), g);
    };
    auto Notify = [&](const char* Name, std::function<void(TObject*)> F) {
        Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>(Name, std::move(F)), g);
    };
    auto Int = [&](const char* Name, std::function<void(int32_t)> F) {
        Events.RegisterEvent(std::make_unique<TModuleIntValueEvent>(Name, std::move(F)), g);
    };
    Notify("meshrepair_createnew", [m](TObject* S) { m->CreateRepairOption(S); });
    Simple("meshrepair_deleterepair", [m] { m->RemoveRepairOption(); });
    Notify("meshrepair_applyrepair", [m](TObject*) { m->ApplyRepair(); });
    Int("meshrepair_setcurrentoption", [m](int32_t V) { m->SelectRepairOption(V); });
    Simple("meshrepair_updatetoolbarenabledtools", [m] { m->UpdateSelectionTools(); });
    Events.RegisterEvent(std::make_unique<TModuleObjectEvent>("meshrepair_getcurrentmeshrepairobject",
                                                              [m]() -> TObject* { return m->GetCurrentRepairObject(); }),
                         g);
    // The repair frame answers these; once it is gone they do nothing.
    auto Frame = [m](void (TMeshRepairFrame::*F)()) {
        return [m, F] {
            if (TMeshRepairFrame* f = m->GetFrame())
                (f->*F)();
        };
    };
    Simple("meshrepair_showrepair", Frame(&TMeshRepairFrame::ShowRepair));
    Simple("meshrepair_updatecurrentmeshrepairstats", [m] {
        if (TMeshRepairFrame* f = m->GetFrame())
            f->UpdateStatistics(false);
    });
    Simple("meshrepair_refreshautoupdatecheckbox", Frame(&TMeshRepairFrame::RefreshAutoUpdateCheckBox));
    Simple("meshrepair_refreshhighlighterrorscheckbox", Frame(&TMeshRepairFrame::RefreshHighlightErrorsCheckBox));
    Int("meshrepair_removerepairaction", [m](int32_t ID) {
        if (TMeshRepairFrame* f = m->GetFrame())
            f->RemoveRepairAction(ID);
    });
    Int("meshrepair_onshellclick", [](int32_t) {});
    Notify("meshrepair_importdraggedfiles", [](TObject*) {});
}

namespace {

// Adds the entry that creates a repair option to any menu tree. The click only fires the event, so
// the menu does not need to know the module. Given no bus, it looks up the global one at the time
// of the click. Owner marks whose entry it is and may be null.
void AddCreationEntry(TModuleMenuTree& Tree, const std::string& Path, TModuleEventHandler* Events,
                      const TObject* Owner)
{
    TModuleMenuTreeEntry* e =
        Tree.AddEntry(Path, "SETTING_CAPTION_MESHREPAIR", cMenuPositionAppend, 0, "modul_meshrepair",
                      [Events](TObject* Sender) {
                          if (TModuleEventHandler* E = Events ? Events : GlobalModuleEventHandler())
                              E->FireNotifyEvent("meshrepair_createnew", Sender);
                      });
    e->Owner = Owner;
}

} // namespace

void TModuleFactory_MeshRepair::RegisterParentMainMenu(TQuarVixModule_Virtual* Parent)
{
    if (Parent && Parent->MainMenu)
        AddCreationEntry(*Parent->MainMenu, "extras\\meshrepair_createnew", Parent->GetEventHandler(), Parent);
}

void TModuleFactory_MeshRepair::RegisterParentPopupMenus(TQuarVixModule_Virtual* Parent,
                                                         std::vector<std::string>& PopupEntries)
{
    if (!Parent)
        return;
    AddCreationEntry(*Parent->PopupMenus.GetPopupMenu("bauteil", true), "meshrepair_createnew",
                     Parent->GetEventHandler(), Parent);
    // The name is reported back so that the caller knows which entry was added to the popup.
    PopupEntries.push_back("meshrepair_createnew");
}

void TModuleFactory_MeshRepair::AddTreePopupEntries(const std::string& PopupName, TModuleMenuTreeEntry* /*MenuItem*/,
                                                    TQuarvixEngine* /*Engine*/, TModulePopupMenuTreeList* Popups)
{
    if (Popups)
        AddCreationEntry(*Popups->GetPopupMenu(PopupName, true), "meshrepair_createnew", Popups->EventHandler,
                         nullptr);
}

void TModuleFactory_MeshRepair::AddSettingsPages(TGUISettingHandler* Settings)
{
    if (Settings)
        Settings->AddModule(std::make_unique<TGUISettingHandlerModule_MeshRepair>());
}

void RegisterMeshRepairModuleFactory()
{
    // The option class, the actions and the tree entries are registered before the factory, since
    // a module made by it depends on them.
    RegisterMeshRepairOptionClass();
    // The built-in scripts the module makes are built from the actions.
    RegisterRepairActionClasses();
    RegisterMeshRepairTreeEntries();
    if (TConfigHandler* c = GlobalConfigHandler())
        c->RegisterSettingDefault("meshrepair", "shelllist_autoselect", "1");
    // A second call finds the factory and does not add another one.
    if (!TModuleFactoryRegistrator::FindFactory("meshrepair"))
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_MeshRepair>());
}
