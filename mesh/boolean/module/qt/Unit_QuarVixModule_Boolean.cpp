/*
 * Combines parts of the mesh tree by boolean operations and shows the outcome as a preview before
 * it enters the tree. Activate gives the selected parts the add role, mouse clicks or the frame
 * switch roles, PerformOperation computes the preview, and ApplyResult or DiscardResult ends it.
 * The Roles map, keyed by part id, decides which parts are drawn, picked, zoomed to, checked and
 * combined. While PreviewMesh exists, it takes the operands' place in the view, and neither mouse
 * nor frame changes a role. The module reaches its frame through the boolean_ events that the
 * factory registers.
 */
#include "mesh/boolean/module/qt/Unit_QuarVixModule_Boolean.h"

#include <QApplication>

#include <algorithm>
#include <cstdlib>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_PrefixSuffixHandler.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_IntMapRBTree.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "foundation/math/Unit_ColorManager.h"
#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/boolean/Unit_CalculationThread_Boolean.h"
#include "mesh/boolean/module/Unit_BooleanResultCleaning.h"
#include "mesh/boolean/module/qt/Unit_BooleanOperationFrame.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QMS_UndoManagerState_Mesh.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"
#include "modules/system/qt/Unit_QMS_Dialogs.h"
#include "modules/system/Unit_QMS_OrientationBar.h"
#include "render/Unit_OGLscreen.h"
#include "render/Unit_OpenGL.h"

namespace {

// The modes are values of MouseMode, the roles are values in the Roles map. 0 is no role: GetRole
// returns it for a part that is not in the map, so a new role needs another number.
constexpr uint8_t cModeZoom = 0;
constexpr uint8_t cModeSelect = 1;
constexpr uint8_t cRoleAdd = 1;
constexpr uint8_t cRoleSubtract = 2;

// Default applies only when there are no settings or no colour list; an unknown name is left to
// GetColor.
uint32_t ColourOf(const std::string& Name, uint32_t Default)
{
    TSettings* S = GlobalSettings();
    return S && S->Colors ? S->Colors->GetColor(Name) : Default;
}

} // namespace

TQuarVixModule_Boolean::TQuarVixModule_Boolean(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Bauteil_Virtual(AHandler, AOwner)
{
    Roles = std::make_unique<TIntMapRBTree>();
    CoordinateSystem = std::make_unique<TSnapIn_CoordSystem>(this);
    Background = std::make_unique<TSnapIn_Background_Gradient>(Screen);
}

// A frame with a Qt parent is deleted by that parent, so only one without a parent is deleted
// here. The frame's destructor sets Frame to null on this object, whose members still exist at
// this point.
TQuarVixModule_Boolean::~TQuarVixModule_Boolean()
{
    if (Frame && !Frame->parent()) {
        delete Frame;
    }
}

TQGM_MeshTree* TQuarVixModule_Boolean::Tree() const { return ::GetCurrentMeshTree(); }

// Log lines take the way over the event, so a check can run without a frame; the registered
// handler then drops the line.
void TQuarVixModule_Boolean::Log(const std::string& Text)
{
    if (TModuleEventHandler* E = GetEventHandler()) {
        E->FireStringValueEvent("boolean_log", Text);
    }
}

// Starts a fresh session from the tree's selection. The steps depend on each other: the roles must
// be set and the old preview gone before the zoom, which uses GetZoomBox, and PartsValid must be
// known before the last status update.
void TQuarVixModule_Boolean::Activate()
{
    TModuleEventHandler* E = GetEventHandler();
    E->FireStringValueEvent("showframe", "boolean");
    PreviewSurface.reset();
    PreviewMesh.reset();
    // Takes over the camera of the parent module, so the view direction carries over; the zoom
    // further down then fits it to the operands.
    if (ParentModule && ParentModule->GetViewPort() && ViewPort) {
        TViewPortStatus S;
        ParentModule->GetViewPort()->SaveStatus(S);
        ViewPort->LoadStatus(S);
    }
    Roles->Clear();
    if (TQGM_MeshTree* T = Tree()) {
        for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
            if (T->GetMesh(i)->Selected) {
                Roles->SetValue(T->GetMesh(i)->Id, cRoleAdd);
            }
        }
    }
    ZoomButtonClick();
    SetMouseMode(cModeSelect);
    // The frame clears its log on this event, so it has to be fired before CheckParts writes to
    // that log. The frame also updates its status now, but with the old PartsValid; the update
    // after the check sets that right.
    E->FireNotifyEvent("boolean_onmoduleactivate", nullptr);
    CheckParts();
    E->FireSimpleEvent("boolean_updatestatus");
    E->FireSimpleEvent("dorender");
}

// Leaving the module drops an unapplied preview. Here as elsewhere the surface goes before the
// mesh it was built from.
void TQuarVixModule_Boolean::Deactivate()
{
    Roles->Clear();
    PreviewSurface.reset();
    PreviewMesh.reset();
}

uint8_t TQuarVixModule_Boolean::GetRole(int32_t PartId) const
{
    int32_t Role = 0;
    return Roles->TryGetValue(PartId, Role) ? static_cast<uint8_t>(Role) : 0;
}

// Draws either the preview or the parts with a role; the rest of the scene stays out. The order
// counts: the background is drawn before the view matrices are applied, and the axes come last on
// a cleared depth buffer.
void TQuarVixModule_Boolean::RenderScene()
{
    if (Screen && ViewPort) {
        ViewPort->SetViewport(Screen->GetLeft(), Screen->GetTop(), Screen->GetWidth(), Screen->GetHeight());
    }
    // The GL entry points are pointers, and without a context they may be unset; nothing is drawn
    // then.
    if (!GL.glClear || !GL.glBegin || !ViewPort) {
        return;
    }
    GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    Background->Render(*ViewPort);
    ViewPort->ApplyMatrices();
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glEnable(GL_CULL_FACE);
    GL.glEnable(GL_DEPTH_TEST);
    GL.glEnable(GL_LIGHT0);
    GL.glEnable(GL_NORMALIZE);
    if (PreviewSurface) {
        PreviewSurface->SetMaterialColor(ColourOf("default_boolean_preview", 0x6A3100), 2, 128.0f);
        // The preview is drawn with culling off, so faces seen from behind show as well. Culling
        // is switched on again at the next call, before this point.
        GL.glDisable(GL_CULL_FACE);
        PreviewSurface->Render(GlobalRenderSettings().DisplayOptions.SurfaceMode, false);
    } else if (TQGM_MeshTree* T = Tree()) {
        const uint32_t Add = ColourOf("default_boolean_add", 0x008000);
        const uint32_t Sub = ColourOf("default_boolean_subtract", 0x0000FF);
        for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
            TQGM_MeshTreeMesh* P = T->GetMesh(i);
            const uint8_t R = GetRole(P->Id);
            if (R == cRoleAdd || R == cRoleSubtract) {
                // An operand hidden in the scene still takes part, so it
                // shows here; its flag is the scene's and stays as it was.
                const bool WasVisible = P->Visible;
                P->Visible = true;
                P->Render(nullptr, false, true, R == cRoleAdd ? Add : Sub, false);
                P->Visible = WasVisible;
            }
        }
    }
    // With the depth cleared, no part can cover the axes, however near to the camera it is.
    GL.glLoadIdentity();
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    CoordinateSystem->RenderAxes(*ViewPort);
}

// Finds the part under the mouse among those with a role, which are also the ones drawn without a
// preview. Parts without a role are skipped even if they lie in front.
TQGM_MeshTreeMesh* TQuarVixModule_Boolean::PartAtRay(const TMRay& Ray) const
{
    TQGM_MeshTree* T = Tree();
    if (!T) {
        return nullptr;
    }
    TQGM_MeshTreeMesh* Best = nullptr;
    double BestDistance = 0.0;
    for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = T->GetMesh(i);
        if (GetRole(P->Id) == 0) {
            continue;
        }
        double D = 0.0;
        TMeshNode* Corner = nullptr;
        // The first hit is taken whatever its distance, later ones only if strictly nearer: with
        // distances 7, 4 and 4 the second part is returned.
        if (P->RayHitFace(Ray, D, Corner) && (!Best || D < BestDistance)) {
            Best = P;
            BestDistance = D;
        }
    }
    return Best;
}

// The viewport's changed mark is read and dropped here, because the change is reported right
// below.
void TQuarVixModule_Boolean::CameraChanged()
{
    if (ViewPort) {
        ViewPort->GetAndResetChanged();
    }
    ViewChanged();
}

// Decides who gets the press, in this order: the zoom rectangle, the orientation cross, a part,
// and last the viewport with its camera movement. The press position is kept for the zoom
// rectangle and for telling a right click from a drag in MouseUp.
void TQuarVixModule_Boolean::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    GetEventHandler()->FireNotifyEvent("setactivecontrol", nullptr);
    MouseDownX = X;
    MouseDownY = Y;
    LastMouseX = X;
    LastMouseY = Y;
    if (!ViewPort) {
        return;
    }
    if (Button == mbLeft && MouseMode == cModeZoom) {
        ZoomRectangleOpen = true;
        // The rectangle starts with no extent at the press position; MouseMove stretches it.
        SelectionRect.SetRect(X, Y, X, Y);
        return;
    }
    if (Button == mbLeft && MouseMode == cModeSelect) {
        // The orientation cross takes its own clicks; the view changes on
        // the release.
        if (CoordinateSystem->MouseHitTest(*ViewPort, X, Y)) {
            return;
        }
        std::unique_ptr<TMRay> Ray = ViewPort->ScreenToRay(X, Y);
        // A click on an operand switches its role, add to subtract and back. With a preview open
        // the role stays, but the click is still used up, so dragging from a part does not move
        // the camera in select mode.
        if (TQGM_MeshTreeMesh* P = Ray ? PartAtRay(*Ray) : nullptr) {
            if (!PreviewMesh) {
                SetPartRole(P->Id, GetRole(P->Id) == cRoleAdd);
                GetEventHandler()->FireSimpleEvent("boolean_updatestatus");
                GetEventHandler()->FireSimpleEvent("dorender");
            }
            return;
        }
    }
    ViewPort->MouseDown(X, Y, Button, Shift);
}

// A camera movement in progress comes first, then an open zoom rectangle; only when neither
// applies is the orientation cross tested for hovering.
void TQuarVixModule_Boolean::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    LastMouseX = X;
    LastMouseY = Y;
    if (!ViewPort) {
        return;
    }
    if (ViewPort->MouseMove(X, Y, Shift)) {
        CameraChanged();
        return;
    }
    if (ZoomRectangleOpen) {
        // The corners are passed as they come, so the rectangle can be inverted when the mouse
        // goes left or up; MouseUp normalizes it before zooming.
        SelectionRect.SetRect(MouseDownX, MouseDownY, X, Y);
        GetEventHandler()->QueueSimpleEvent("doupdatemarkrect");
        return;
    }
    // The hit test changes the hovered element as a side effect. Comparing before and after limits
    // the view update to moves that enter, leave or change an element.
    const int32_t Before = CoordinateSystem->GetHoveredElement();
    CoordinateSystem->MouseHitTest(*ViewPort, X, Y);
    if (CoordinateSystem->GetHoveredElement() != Before) {
        CameraChanged();
    }
}

void TQuarVixModule_Boolean::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    // The state is copied and cleared first, so the release of any button ends the rectangle,
    // while only the left one zooms to it.
    const bool ZoomRectangle = ZoomRectangleOpen;
    ZoomRectangleOpen = false;
    SelectionRect.Clear();
    if (Button == mbLeft && ZoomRectangle && ViewPort) {
        ViewPort->ZoomToRect(TWindowRect{MouseDownX, MouseDownY, X, Y}.Normalized());
        // Goes back to the mode that was active before the zoom mode, so choosing the zoom mode
        // serves for one rectangle.
        SetMouseMode(PreviousMouseMode);
        CameraChanged();
    } else if (Button == mbLeft && ViewPort && MouseMode == cModeSelect) {
        // Either half of an axis shows that axis's view; the view it
        // already shows turns to the other side.
        const TViewPortOrientation O = ViewPort->GetOrientation();
        const char* Name = nullptr;
        switch (CoordinateSystem->GetHoveredElement()) {
        case voTop:
        case voBottom: Name = O == voTop ? "orientation_bottom" : "orientation_top"; break;
        case voLeft:
        case voRight: Name = O == voLeft ? "orientation_right" : "orientation_left"; break;
        case voFront:
        case voBack: Name = O == voFront ? "orientation_back" : "orientation_front"; break;
        case voIso: Name = "orientation_iso"; break;
        default: break;
        }
        if (Name) {
            // The view turns away under the mouse, so the old hover is dropped; the next mouse
            // move tests again.
            CoordinateSystem->ClearHoveredElement();
            SetViewOrientation(Name);
            CameraChanged();
        }
    }
    // A right click opens the menu only if the mouse stayed within 4 pixels of the press in both
    // directions; at 5 it counts as a drag. The entries are brought up to date before the menu
    // shows.
    if (Button == mbRight) {
        UpdatePopupEntries();
        if (std::abs(X - MouseDownX) < 5 && std::abs(Y - MouseDownY) < 5 && ModuleHandler &&
            ModuleHandler->OnShowPopup) {
            if (TModuleMenuTree* P = PopupMenus.GetPopupMenu("boolean", false)) {
                ModuleHandler->OnShowPopup(P, X, Y);
            }
        }
    }
    if (ViewPort && ViewPort->MouseUp()) {
        CameraChanged();
    }
    TQuarVixModule_Bauteil_Virtual::MouseUp(Button, Shift, X, Y);
    UpdateToolbarState();
}

// Ctrl zooms at a tenth of the speed and Shift at three times; Ctrl wins when both are held. A
// step of 120 becomes 12 or 360.
bool TQuarVixModule_Boolean::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t, int32_t)
{
    if (!ViewPort) {
        return false;
    }
    // Computed in 64 bits, as tripling a large 32-bit delta would overflow; the clamp brings it
    // back into range for ZoomByWheel.
    int64_t Delta = WheelDelta;
    if (Shift.Contains(ssCtrl)) {
        Delta /= 10;
    } else if (Shift.Contains(ssShift)) {
        Delta *= 3;
    }
    ViewPort->ZoomByWheel(static_cast<int32_t>(std::clamp<int64_t>(Delta, INT32_MIN, INT32_MAX)));
    CameraChanged();
    return true;
}

// The base class sees the key first. The scroll step runs in any case, and the key counts as
// handled if either of them took it.
bool TQuarVixModule_Boolean::KeyDown(int32_t& Key, TShiftState Shift)
{
    bool Handled = TQuarVixModule_Bauteil_Virtual::KeyDown(Key, Shift);
    if (ScrollControlBy200(this, Key, Shift)) {
        Handled = true;
    }
    return Handled;
}

void TQuarVixModule_Boolean::RegisterIcons()
{
    if (!IconList) {
        return;
    }
    for (const char* Name :
         {"orientation_iso", "orientation_front", "orientation_back", "orientation_left", "orientation_right",
          "orientation_bottom", "orientation_top", "zoom_model", "mode_zoom", "button_boolean_add_small",
          "button_boolean_subtract_small", "button_boolean_intersect_small", "button_boolean_apply_small",
          "button_boolean_undo_small", "button_boolean_unused_small"}) {
        IconList->AddIconFromResource(Name);
    }
}

// Builds the popup menu once, with every entry; UpdatePopupEntries later shows only those that fit
// the state. The operation codes are those of the frame's buttons.
void TQuarVixModule_Boolean::RegisterPopupMenus()
{
    TModuleMenuTree* P = PopupMenus.GetPopupMenu("boolean", true);
    auto Op = [this](uint8_t O) { return [this, O](TObject*) { PerformOperation(O); }; };
    P->AddEntry("add", "POPUP_BOOLEAN_ADD", 1000000, 0, "button_boolean_add_small", Op(0));
    P->AddEntry("subtract", "POPUP_BOOLEAN_SUBTRACT", 1000000, 0, "button_boolean_subtract_small", Op(1));
    P->AddEntry("intersect", "POPUP_BOOLEAN_INTERSECT", 1000000, 0, "button_boolean_intersect_small", Op(2));
    P->AddEntry("apply", "POPUP_BOOLEAN_APPLY", 1000000, 0, "button_boolean_apply_small",
                [this](TObject*) { ApplyResult(); });
    P->AddEntry("undo", "POPUP_BOOLEAN_UNDO", 1000000, 0, "button_boolean_undo_small",
                [this](TObject*) { DiscardResult(); });
    // The switch to the default module is queued here rather than fired from within the menu's
    // handler.
    P->AddEntry("cancel", "POPUP_BOOLEAN_CANCEL", 1000000, 0, "button_boolean_unused_small",
                [this](TObject*) { GetEventHandler()->QueueStringValueEvent("activatemodule", "default"); });
}

// Follows the rules of the frame's buttons, but hides entries where the frame disables buttons.
// With valid parts and no preview, add and intersect show while nothing subtracts, and only
// subtract shows otherwise. A preview leaves apply and undo; invalid parts leave just cancel.
void TQuarVixModule_Boolean::UpdatePopupEntries()
{
    TModuleMenuTree* P = PopupMenus.GetPopupMenu("boolean", false);
    if (!P) {
        return;
    }
    int32_t Adds = 0, Subs = 0;
    CountRoles(Adds, Subs);
    bool Add = false, Sub = false, Inter = false, Apply = false, Undo = false;
    if (PartsValid) {
        if (PreviewMesh) {
            Apply = Undo = true;
        } else if (Subs == 0) {
            Add = Inter = true;
        } else {
            Sub = true;
        }
    }
    P->SetEntryVisible("add", Add);
    P->SetEntryVisible("subtract", Sub);
    P->SetEntryVisible("intersect", Inter);
    P->SetEntryVisible("apply", Apply);
    P->SetEntryVisible("undo", Undo);
    P->SetEntryVisible("cancel", true);
}

void TQuarVixModule_Boolean::RegisterToolbars()
{
    if (!ToolbarHandler) {
        return;
    }
    AddOrientationBar(*ToolbarHandler, ModuleName);
    TModuleToolbarHandlerBar* Tools = ToolbarHandler->AddBar("tools", "TOOLBARHINT_TOOLS", 2, ModuleName);
    Tools->AddButton("zoom_model", "zoom_model", "TOOLBARHINT_LABELING_ZOOM_PART",
                     [this](TObject*) { ZoomButtonClick(); });
    // One handler serves both mode buttons and tells them apart by the sender. It looks the
    // entries up at the time of the click, since they are added only after it is made. Tools is
    // held as a plain pointer and has to live as long as the buttons.
    auto Mode = [this, Tools](TObject* S) {
        if (S == Tools->FindEntry("mode_zoom")) {
            SetMouseMode(cModeZoom);
        } else if (S == Tools->FindEntry("mode_select")) {
            SetMouseMode(cModeSelect);
        }
    };
    Tools->AddCheckButton("mode_zoom", "mode_zoom", 2, "TOOLBARHINT_LABELING_MODE_ZOOM", false, Mode);
    Tools->AddSpacer();
    Tools->AddCheckButton("mode_select", "mode_select", 2, "TOOLBARHINT_LABELING_MODE_SELECT", false, Mode);
}

// The parent's toolbars are updated first, even if this module has no toolbar handler. The down
// state of the mode buttons is always derived from MouseMode, so a mode change made in code shows
// as well.
void TQuarVixModule_Boolean::UpdateToolbarState()
{
    if (ParentModule) {
        ParentModule->UpdateToolbarState();
    }
    if (!ToolbarHandler) {
        return;
    }
    UpdateOrientationBar(*ToolbarHandler, ModuleName, ViewPort.get());
    if (TModuleToolbarHandlerBar* Tools = ToolbarHandler->GetBar("tools", ModuleName)) {
        if (TModuleToolbarHandlerEntry* E = Tools->FindEntry("mode_zoom")) {
            E->SetDown(MouseMode == cModeZoom);
        }
        if (TModuleToolbarHandlerEntry* E = Tools->FindEntry("mode_select")) {
            E->SetDown(MouseMode == cModeSelect);
        }
    }
}

// Mode is passed by value, which lets MouseUp hand in PreviousMouseMode although the first line
// overwrites that member. Cursor and toolbar are updated in any case, the scene only when the mode
// really changes.
void TQuarVixModule_Boolean::SetMouseMode(uint8_t Mode)
{
    PreviousMouseMode = MouseMode;
    MouseMode = Mode;
    GetEventHandler()->FireCursorEvent("setcursor", Mode == cModeZoom ? 5 : 0);
    UpdateToolbarState();
    UpdateMenuState();
    if (PreviousMouseMode != MouseMode) {
        Redraw = true;
        GetEventHandler()->FireSimpleEvent("dorender");
        GetEventHandler()->FireSimpleEvent("updatestatusbar");
    }
}

// Gives the preview's box while there is one, otherwise the common box of the parts with a role,
// each at its place in the scene. Without such a part the box stays all zero.
TOutbox TQuarVixModule_Boolean::GetZoomBox() const
{
    if (PreviewMesh) {
        return PreviewBox;
    }
    TOutbox Box{};
    bool Any = false;
    if (TQGM_MeshTree* T = Tree()) {
        for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
            TQGM_MeshTreeMesh* P = T->GetMesh(i);
            if (GetRole(P->Id) == 0) {
                continue;
            }
            TOutbox B{};
            P->GetMesh()->GetBoundingBox(P->Matrix.get(), B);
            for (int k = 0; k < 3; ++k) {
                // The first part sets the box and later ones widen it. Starting from the zeroed
                // box instead would pull the origin in: parts from 5 and 8 would give a minimum of
                // 0, not 5.
                Box.Min[k] = Any ? std::min(Box.Min[k], B.Min[k]) : B.Min[k];
                Box.Max[k] = Any ? std::max(Box.Max[k], B.Max[k]) : B.Max[k];
            }
            Any = true;
        }
    }
    return Box;
}

void TQuarVixModule_Boolean::ZoomButtonClick()
{
    if (ViewPort) {
        ViewPort->ZoomToBox(GetZoomBox());
    }
    Redraw = true;
    GetEventHandler()->FireSimpleEvent("dorender");
}

bool TQuarVixModule_Boolean::SceneZoomButtonClick(const std::string&)
{
    ZoomButtonClick();
    return true;
}

// Tests whether the operands can be combined: each mesh must be closed and must yield shell
// statistics. All operands are checked even after a failure, so the log names every bad mesh.
// Without a tree the result is invalid and nothing is logged; with a tree but no operands it is
// valid.
void TQuarVixModule_Boolean::CheckParts()
{
    PartsValid = false;
    TQGM_MeshTree* T = Tree();
    if (!T) {
        return;
    }
    PartsValid = true;
    std::vector<const void*> Checked;
    for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = T->GetMesh(i);
        if (GetRole(P->Id) == 0) {
            continue;
        }
        // Parts that share a mesh manager entry share the mesh, so it is checked once and logged
        // under the first part's name. A part without an entry is told apart by its mesh pointer.
        const void* Key = P->Entry ? static_cast<const void*>(P->Entry) : static_cast<const void*>(P->GetMesh());
        if (std::find(Checked.begin(), Checked.end(), Key) != Checked.end()) {
            continue;
        }
        Checked.push_back(Key);
        TQGM_VirtualMesh* M = P->GetMesh();
        auto* Basic = dynamic_cast<TQGM_BasicMesh*>(M);
        int32_t Major = 0, Minor = 0;
        if (!M || !M->IsClosed()) {
            Log(Format(GetText("BOOLEAN_CHECKINGPARTS_ERRORHOLES"), P->Name));
            PartsValid = false;
        } else if (!Basic || !Basic->GetShellStatistics(Major, Minor, true)) {
            Log(Format(GetText("BOOLEAN_CHECKINGPARTS_ERRORORIENTATION"), P->Name));
            PartsValid = false;
        } else {
            Log(Format(GetText("BOOLEAN_CHECKINGPARTS_OK"), P->Name));
        }
    }
    Log(GetText(PartsValid ? "BOOLEAN_CHECKINGPARTS_DONE" : "BOOLEAN_CHECKINGPARTS_FAILED"));
}

// Counts only parts that are still in the tree; a role left in the map for a removed part has no
// effect.
void TQuarVixModule_Boolean::CountRoles(int32_t& Adds, int32_t& Subtracts) const
{
    Adds = Subtracts = 0;
    TQGM_MeshTree* T = Tree();
    if (!T) {
        return;
    }
    for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
        const uint8_t R = GetRole(T->GetMesh(i)->Id);
        Adds += R == cRoleAdd;
        Subtracts += R == cRoleSubtract;
    }
}

// Returns names with ids in tree order. The id is what identifies the part afterwards, as names
// may repeat.
std::vector<std::pair<std::string, int32_t>> TQuarVixModule_Boolean::FillPartList(bool Subtract) const
{
    std::vector<std::pair<std::string, int32_t>> L;
    if (TQGM_MeshTree* T = Tree()) {
        for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
            TQGM_MeshTreeMesh* P = T->GetMesh(i);
            if (GetRole(P->Id) == (Subtract ? cRoleSubtract : cRoleAdd)) {
                L.emplace_back(P->Name, P->Id);
            }
        }
    }
    return L;
}

// Only stores the role. The callers see to it that no preview is open, and they refresh the frame
// and the view afterwards.
void TQuarVixModule_Boolean::SetPartRole(int32_t PartId, bool Subtract)
{
    Roles->SetValue(PartId, Subtract ? cRoleSubtract : cRoleAdd);
}

// Collects the operands in tree order, runs the operation under a progress dialog and keeps the
// outcome as preview. The tree is not changed here; that is left to ApplyResult. The operands
// point to the tree's own meshes and matrices, which therefore have to stay in place during the
// run.
void TQuarVixModule_Boolean::PerformOperation(uint8_t AOperation)
{
    TQGM_MeshTree* T = Tree();
    if (!T) {
        return;
    }
    FirstPartName.clear();
    std::vector<TBooleanOperand> Operands;
    std::string First;
    for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
        TQGM_MeshTreeMesh* P = T->GetMesh(i);
        uint8_t R = GetRole(P->Id);
        if (R == 0) {
            continue;
        }
        // Only a difference subtracts; the other operations take every part.
        if (AOperation != 1) {
            R = cRoleAdd;
        }
        // Remembers the first name that is not empty, for the case that the run reports a single
        // part.
        if (First.empty()) {
            First = P->Name;
        }
        Operands.push_back({P->GetMesh(), P->Matrix.get(), R});
    }
    TBooleanRunOptions Options;
    // An empty answer keeps the library name that the options start with.
    if (TModuleEventHandler* E = GetEventHandler()) {
        const std::string Name = E->FireGetTextEvent("getgmplibraryname");
        if (!Name.empty()) {
            Options.GMPLibraryName = Name;
        }
    }
    // Each thread of the run (operand cleaning included) goes under its own
    // progress dialog, whose cancel asks that thread to stop. The dialog's
    // own loop serves the thread's hand-overs until the thread has ended, so
    // it stays until the thread is waited for; a failure shows there.
    TQtMainThreadDispatcher Dispatcher;
    // The options hold only the address of this local, so the run has to be over before the method
    // returns.
    Options.Dispatcher = &Dispatcher;
    Options.RunThread = [](TCalculationThread_Boolean& Thread) {
        TCalculationThreadForm Form(QApplication::activeWindow(), nullptr, &Thread);
        Thread.Run(Form.GetProgressCallback(), Form.GetFinishCallback());
        ExecModalForm(Form);
        Thread.WaitFor();
    };
    // The settings' cleaning runs on the worker as the thread's last step,
    // so a large result is cleaned under the progress dialog.
    const TBooleanResultCleaning Cleaning = BooleanResultCleaningFromSettings();
    // The cleaning options are read on the calling thread and copied into the closure, so the
    // worker does not touch the settings, and a change made later does not reach this run.
    Options.ResultStep = [Cleaning](std::unique_ptr<TQGM_BasicMesh> Mesh) {
        return CleanBooleanResult(std::move(Mesh), Cleaning);
    };
    TBooleanRunResult R = RunBooleanOperation(Operands, AOperation, Options);
    Operation = AOperation;
    PartCount = R.PartCount;
    // The count comes from the run, not from Operands. A single part makes ApplyResult use the
    // naming rule for removed self-intersections, which needs that part's name; in other cases
    // FirstPartName stays empty.
    if (PartCount == 1) {
        FirstPartName = First;
    }
    // A cancel or a failure leaves the preview as it was.
    if (R.Status == frSuccess && R.Mesh) {
        CalculationFinished(std::move(R.Mesh));
    }
    GetEventHandler()->FireSimpleEvent("boolean_updatestatus");
    GetEventHandler()->QueueSimpleEvent("dorender");
}

// Result must not be null, as it is dereferenced at once; the caller checks that. The old surface
// goes before the old mesh is replaced. The box is stored so that GetZoomBox need not compute it
// at every zoom.
void TQuarVixModule_Boolean::CalculationFinished(std::unique_ptr<TQGM_BasicMesh> Result)
{
    PreviewSurface.reset();
    PreviewMesh = std::move(Result);
    PreviewSurface = std::make_unique<TGLColorSurface>(*PreviewMesh);
    PreviewMesh->GetBoundingBox(nullptr, PreviewBox);
    GetEventHandler()->FireSimpleEvent("dorender");
}

// Going back to the operands needs no more than dropping the preview, since the tree and the roles
// were left untouched.
void TQuarVixModule_Boolean::DiscardResult()
{
    PreviewSurface.reset();
    PreviewMesh.reset();
    GetEventHandler()->FireSimpleEvent("boolean_updatestatus");
    GetEventHandler()->FireSimpleEvent("dorender");
}

// Moves the preview into the tree as a new part, records undo states, removes the operands if
// asked to and leaves the module. Without a tree or a preview it does nothing.
void TQuarVixModule_Boolean::ApplyResult()
{
    TQGM_MeshTree* T = Tree();
    if (!T || !PreviewMesh) {
        return;
    }
    // An empty result, such as the intersection of parts that do not touch, is discarded instead
    // of adding a part without faces; the operands stay and the module remains active.
    if (PreviewMesh->GetFaceCount() == 0) {
        DiscardResult();
        return;
    }
    std::string Name;
    if (PartCount == 1) {
        Name = ApplyNamingRule("boolean_removeselfintersections", FirstPartName);
    } else {
        // The operation code is the index, so the order has to match the codes. Three parts with
        // code 1 give the name of boolean_subtract with the count 3; a code above 2 falls back to
        // the first rule.
        static const char* cRules[] = {"boolean_unify", "boolean_subtract", "boolean_intersect"};
        Name = ApplyNamingRuleCounted(cRules[Operation < 3 ? Operation : 0], PartCount);
    }
    // The operands are gathered before anything changes. Removing parts while walking the tree by
    // index would shift the later ones and skip some.
    std::vector<TQGM_MeshTreeMesh*> Operands;
    for (int32_t i = 0; i < T->GetMeshCount(); ++i) {
        if (GetRole(T->GetMesh(i)->Id) != 0) {
            Operands.push_back(T->GetMesh(i));
        }
    }
    // Group and colour come from the first operand and are read now, because that operand may be
    // removed further down. With no operand left in the tree, the part goes to the root with
    // colour 0.
    TQGM_MeshTreeGroup* Group = Operands.empty() ? T->GetRoot() : Operands.front()->GetGroup();
    const uint32_t Colour = Operands.empty() ? 0 : Operands.front()->GetColor();
    PreviewSurface.reset();
    // Ownership passes from the preview to the mesh manager; PreviewMesh is null from here on.
    std::unique_ptr<TQGM_VirtualMesh> Mesh(PreviewMesh.release());
    TQGM_MeshManagerEntry* Entry = GlobalMeshManager->AddMesh(std::move(Mesh), nullptr, false);
    TQGM_MeshTreeMesh* Part = Group->AddMesh(Entry, Name, Colour, true, nullptr, nullptr);
    // Box, area and volume are computed on the placed part before the undo state is made from it.
    Part->UpdateBoundingBox();
    Part->UpdateAreaAndVolume();
    TQMS_UndoManager* U = GlobalUndoManager();
    if (U) {
        U->PushState(std::make_unique<TQMS_UndoManagerState_MeshAdd>(U, T, *Part));
    }
    if (RemoveOriginalParts && !Operands.empty()) {
        if (U) {
            auto S = std::make_unique<TQMS_UndoManagerState_MeshesDelete>(U, T);
            // The undo state takes in the operands while they are still in the tree; the removal
            // follows only after it is pushed.
            for (TQGM_MeshTreeMesh* P : Operands) {
                S->AddDeletedPart(*P);
            }
            U->PushState(std::move(S));
        }
        for (TQGM_MeshTreeMesh* P : Operands) {
            P->GetGroup()->RemoveMesh(P);
        }
    }
    GetEventHandler()->FireSimpleEvent("quarvix_updateundomenu");
    // The new part becomes the only selected one, so a return to this module starts with it as the
    // operand.
    T->SetAllSelected(false);
    Part->SetSelected(true);
    Roles->Clear();
    PreviewSurface.reset();
    PreviewMesh.reset();
    GetEventHandler()->FireSimpleEvent("boolean_updatestatus");
    GetEventHandler()->FireSimpleEvent("dorender");
    // Queued as the last step, after the roles and the preview are cleared and the frame and view
    // updated.
    GetEventHandler()->QueueStringValueEvent("activatemodule", "default");
}

// ---- factory ---------------------------------------------------------------------------

const TQuarVixModuleClass* TModuleFactory_Boolean::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_Boolean>();
}

TModuleFactory* TModuleFactory_Boolean::GetParentFactoryClass() const
{
    return TModuleFactoryRegistrator::FindFactory("default");
}

// The frame is made without a parent and stored in the module before it is registered; the
// module's destructor deletes it if no parent has taken it by then. A module of another class is
// ignored.
void TModuleFactory_Boolean::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_Boolean*>(Module);
    if (!M) {
        return;
    }
    M->Frame = new TBooleanOperationFrame(nullptr, M);
    RegisterFrame(Handler, M->Frame, "boolean");
}

// Connects the module's three events to its frame. The handlers look up M->Frame at each call,
// because the frame can be destroyed before the module and then clears that pointer. They hold M
// itself as a plain pointer, so they must not be fired once the module is gone.
void TModuleFactory_Boolean::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_Boolean*>(Module);
    if (!M) {
        return;
    }
    const char* G = "boolean";
    Events.RegisterEvent(std::make_unique<TModuleNotifyEvent>("boolean_onmoduleactivate",
                                                              [M](TObject*) {
                                                                  if (M->Frame)
                                                                      M->Frame->ModuleActivated();
                                                              }),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>("boolean_log",
                                                                   [M](const std::string& S) {
                                                                       if (M->Frame)
                                                                           M->Frame->AddLogLine(S);
                                                                   }),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("boolean_updatestatus",
                                                              [M] {
                                                                  if (M->Frame)
                                                                      M->Frame->UpdateStatus();
                                                              }),
                         G);
}

// May be called more than once: the factory is registered only if none is found under the name,
// while the setting defaults are registered each time.
void RegisterBooleanModuleFactory()
{
    RegisterBooleanFrameSettingDefaults();
    if (!TModuleFactoryRegistrator::FindFactory("boolean")) {
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_Boolean>());
    }
}
