// The default module's input: the mouse, wheel and keys of the 3D view turn
// into selection, the marking rectangle, moves and rotations of the marked
// parts, the zoom rectangle, centring the view, laying a part on a face and
// the camera; and the mouse modes with their toolbar buttons.
#include "modules/default/qt/Unit_QuarVixModule_Default.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>

#include "app/services/Unit_KeyboardShortcuts.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_QGM_Culling.h"
#include "mesh/model/Unit_QGM_CullingCache.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QMS_UndoManagerState_Mesh.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"
#include "modules/system/Unit_QuarvixEngine.h"
#include "modules/system/qt/Unit_QMS_ModuleTreeQt.h"
#include "render/Unit_OGLscreen.h"

namespace {

// Shortcut commands of the keyboard table.
constexpr uint8_t cShortCutShowMarkedThrough = 1;
// This command and the next two are the codes KeyDown looks up in the keyboard table; a match is
// passed on as the name of the matching toolbar button.
constexpr uint8_t cShortCutModeZoom = 4;
constexpr uint8_t cShortCutModeSelect = 5;
constexpr uint8_t cShortCutToolAlign = 6;

// A press and release closer than this (in x or in y) are a click.
constexpr int32_t cClickTolerance = 5;
// Steps of the cursor keys: pixels in the screen plane, millimetres in the
// world.
constexpr int32_t cKeyStepPixels = 2;
constexpr float cKeyStepWorld = 2.0f;
// Faces whose normals differ less than this (degrees) form one flat patch.
constexpr float cFlatPatchAngle = 0.1f;

// The part a ray meets first, with the face and the point it meets;
// Part is nullptr when the ray meets none.
struct TPartHit {
    // Belongs to the mesh tree; the hit merely points at it and must not outlive a change of the
    // tree.
    TQGM_MeshTreeMesh* Part = nullptr;
    // Tested separately from Part wherever a face is needed, as when laying a part down or
    // outlining a patch.
    TMeshFace* Face = nullptr;
    // In world coordinates and meaningful only while Part is set, so callers test Part before
    // reading it.
    TVector3f Point{};
};

// The one ray query behind clicks, cuts, centring and aligning. The tree returns the part and
// fills face and point through references; the corner it also reports is dropped.
TPartHit NearestPart(TQGM_MeshTree& Tree, const TMRay& Ray)
{
    TPartHit Hit;
    TMeshNode* Corner = nullptr;
    Hit.Part = Tree.FindNearestMesh(Ray, Hit.Face, Hit.Point, Corner);
    return Hit;
}

// After a zoom the view centres on the part straight ahead, if any.
void CentreOnPartAhead(TQGM_MeshTree& Tree, TViewPort& View)
{
    // The caller owns the returned ray, so it stays in a smart pointer until the query is done.
    std::unique_ptr<TMRay> Ray = View.GetViewRay();
    if (const TPartHit Hit = NearestPart(Tree, *Ray); Hit.Part)
        View.MoveCenterTo(Hit.Point);
}

// The machine engine of the scene, or none when no engine is registered;
// input must not fail for that.
TQuarvixEngine* EngineOrNull(TQuarVixModule_Default& M)
{
    try {
        // An exception of another type than Exception still passes through to the caller.
        return M.GetCurrentEngine();
    } catch (const Exception&) {
        return nullptr;
    }
}

// The focused control; the 3D view itself counts as none.
QWidget* FocusedControl(TModuleEventHandler* E)
{
    // Without an event handler there is no focus to ask for, which counts as no focused control.
    QWidget* W = E ? E->FireControlEvent("getactivecontrol") : nullptr;
    if (W && dynamic_cast<TOGLscreen*>(W))
        return nullptr;
    return W;
}

// Null gives false, so callers may pass the result of FocusedControl directly.
bool IsModuleTree(const QWidget* W)
{
    return W && dynamic_cast<const TQuarVixTreeView*>(W) != nullptr;
}

// Controls that take typed keys themselves (the module tree among them).
bool IsEditor(const QWidget* W)
{
    if (!W)
        return false;
    // Because the module tree counts as an editor here, the cursor keys stay with it; KeyDown has
    // to name the tree separately to let Delete work from it.
    return dynamic_cast<const QLineEdit*>(W) || dynamic_cast<const QTextEdit*>(W) ||
           dynamic_cast<const QPlainTextEdit*>(W) || dynamic_cast<const QScrollBar*>(W) ||
           dynamic_cast<const QAbstractSpinBox*>(W) || IsModuleTree(W);
}

// Lists and trees leave Space to the view.
bool IsListOrTree(const QWidget* W)
{
    return W && (dynamic_cast<const QAbstractItemView*>(W) || IsModuleTree(W));
}

// The view the Space key goes to from the current one; anything that is no
// standard view goes to iso.
TViewPortOrientation NextOrientation(TViewPortOrientation Current, bool Reverse)
{
    // The order is the order of the Space key. Stepping back adds N - 1 instead of subtracting 1,
    // so the index never goes negative: from voTop (0), (0 + 6) % 7 = 6 gives voIso, and from
    // voIso forward (6 + 1) % 7 = 0 gives voTop.
    static const TViewPortOrientation Cycle[] = {voTop, voBottom, voLeft, voRight, voFront, voBack, voIso};
    constexpr int32_t N = static_cast<int32_t>(std::size(Cycle));
    for (int32_t i = 0; i < N; ++i)
        if (Cycle[i] == Current)
            return Cycle[(i + (Reverse ? N - 1 : 1)) % N];
    return voIso;
}

// Maps AlignToolFlag to the plane a face is laid on. Values other than 1 and 2 mean XY, which is
// also what the 0 set on entering align mode gives.
TAusrichtModus AlignModeOf(uint8_t Flag)
{
    switch (Flag) {
    case 1: return amXZ;
    case 2: return amYZ;
    default: return amXY;
    }
}

// Used for wheel steps that are multiplied in 64 bits first: 1,000,000,000 * 3 would overflow 32
// bits and comes back as 2,147,483,647 instead.
int32_t ClampToInt32(int64_t V)
{
    return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

} // namespace

// ---------------------------------------------------------------------------
// Mouse modes and toolbar buttons

void TQuarVixModule_Default::SetMouseMode(uint8_t Mode)
{
    // Compared before FMouseMode is overwritten, since the comparison would otherwise always find
    // equality.
    const bool Changed = Mode != FMouseMode;
    // MouseUp returns to this mode after a zoom rectangle or a cut has been set. Mode is a copy,
    // so a call with FPreviousMouseMode as its argument still switches to the old value although
    // the member changes here.
    FPreviousMouseMode = FMouseMode;
    FMouseMode = Mode;
    int32_t Cursor = cCursorDefault;
    // Modes without a cursor of their own, such as the cut modes, fall back to the default one.
    switch (Mode) {
    case cMouseModeZoom:
        Cursor = cCursorZoom;
        break;
    case cMouseModeAlign:
        // Entering align mode always begins with the XY plane, whatever was chosen the last time.
        AlignToolFlag = 0;
        break;
    case cMouseModeCenterView:
        Cursor = cCursorCross;
        break;
    default:
        break;
    }
    TModuleEventHandler* E = GetEventHandler();
    if (E)
        E->FireCursorEvent("setcursor", Cursor);
    // Toolbar and menu are refreshed even when the mode stays the same; the repaint and the status
    // bar below wait for a real change.
    UpdateToolbarState();
    UpdateMenuState();
    if (Changed) {
        HandleShortCut(0);
        ViewChanged();
        FireEvent("updatestatusbar");
    }
}

// Mouse clicks on the toolbar and the mode shortcuts in KeyDown both come through here, so a mode
// is entered the same way from either.
void TQuarVixModule_Default::ToolbarButtonClick(const std::string& BarName, const std::string& ButtonName)
{
    if (ButtonName == "mode_zoom") {
        SetMouseMode(cMouseModeZoom);
        return;
    }
    if (ButtonName == "mode_select") {
        SetMouseMode(cMouseModeSelect);
        return;
    }
    if (ButtonName == "tool_align") {
        SetMouseMode(cMouseModeAlign);
        return;
    }
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test: "orientation_top" passes and goes on with its whole name.
    if (ButtonName.rfind("orientation_", 0) == 0) {
        SetViewOrientationByName(ButtonName);
        return;
    }
    TQuarVixModule_Virtual::ToolbarButtonClick(BarName, ButtonName);
}

// ---------------------------------------------------------------------------
// Mouse

void TQuarVixModule_Default::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    // A left press is offered in a fixed order: snap-in, coordinate cross, move or rotation of the
    // marked parts, then the align patch. The camera gets what none of them took. MouseMove
    // carries the drag on and MouseUp closes it.
    TModuleEventHandler* E = GetEventHandler();
    // A press in the view gives the view the keyboard.
    if (E)
        E->FireNotifyEvent("setactivecontrol", nullptr);
    // The press point stays fixed until the release, where MouseUp tells a click from a drag by
    // it; LastMouseX and LastMouseY follow the pointer.
    FMouseDownX = X;
    FMouseDownY = Y;
    LastMouseX = X;
    LastMouseY = Y;

    // Without a snap-in nothing restricts the module, so both permissions are then true.
    TSnapIn_Default* SnapIn = GetDefaultSnapIn();
    const bool MoveAllowed = !SnapIn || SnapIn->ContinueModuleHandling();
    const bool AlignAllowed = !SnapIn || SnapIn->ContinueModuleHandling();

    // The press that follows a double click in align mode is the double
    // click's own.
    if (FSkipNextMouseDown) {
        // DoubleClick sets this flag after laying a part down. Skipping the release as well keeps
        // the second half of the same click from changing the selection.
        FSkipNextMouseDown = false;
        FSkipNextMouseUp = true;
        return;
    }
    TQGM_MeshTree* Tree = GetCurrentMeshTree();
    if (!ViewPort || !Tree)
        return;

    // The snap-in comes first; once it takes the press, neither the selection code nor the camera
    // sees it.
    bool Taken = SnapIn && SnapIn->MouseDown(*ViewPort, X, Y, Button, Shift);
    bool Changed = Taken;

    if (Button == mbLeft && !Taken) {
        // A press on the coordinate cross is merely reserved here. The view turns on release, when
        // MouseUp reads the hovered element.
        if (FCoordSystemSnapIn->MouseHitTest(*ViewPort, X, Y)) {
            Taken = true;
            MarkingRectangle = false;
        }
        if (!Taken && (FMouseMode == cMouseModeZoom || FMouseMode == cMouseModeSelect)) {
            // The rectangle starts with no size and does not take the press. A hit on a centre or
            // corner handle below can still make it a drag, and the first move of that drag drops
            // the rectangle again.
            MarkingRectangle = true;
            SelectionRect.SetRect(X, Y, X, Y);
        }
        const bool Ctrl = Shift.Contains(ssCtrl);
        // Shift always means selecting parts, so no drag may start. Ctrl means it too, except on a
        // corner handle, where Ctrl instead modifies the rotation in MouseMove.
        const bool PartsAlone = Shift.Contains(ssShift) || (Ctrl && !Tree->PickCornerHandles(X, Y, *ViewPort));
        // A second press during a drag must not open a second undo step.
        const bool Busy = MovingMarkedParts || RotatingMarkedParts;
        if (!Taken && !PartsAlone && !Busy &&
            (FMouseMode == cMouseModeSelect || FMouseMode == cMouseModeAlign) && MoveAllowed) {
            // Centres are tested before corner handles, so a move wins where both lie under the
            // pointer. MouseMove picks the cursor in the same order, which lets the cursor
            // announce what a press will do.
            if (Tree->HitTestSelectedCentres(X, Y, *ViewPort)) {
                MovingMarkedParts = true;
                // The undo step opens before the first movement and stays open until MouseUp ends
                // it, so the whole drag becomes one step.
                BeginTransformUndoState(true, 1);
                Taken = true;
            } else if (Tree->PickCornerHandles(X, Y, *ViewPort)) {
                RotatingMarkedParts = true;
                // Reference for the first turn; MouseMove replaces it after each one.
                RotationStartAngle = Tree->GetAngleToSelectionCentre(X, Y, *ViewPort);
                BeginTransformUndoState(true, 2);
                Taken = true;
            }
        }
        if (FMouseMode == cMouseModeAlign && AlignAllowed && !Taken) {
            const TPartHit Hit = NearestPart(*Tree, *ViewPort->ScreenToRay(X, Y));
            // The same condition as in DoubleClick: the outline marks a patch that a double click
            // would lay down, so faces of unmarked parts get none.
            if (Hit.Part && Hit.Face && Hit.Part->Selected) {
                FPatchOutline->AddPatchOutline(*Hit.Part->GetMesh(), Hit.Face, Hit.Part->GetMatrix(), cFlatPatchAngle);
                Changed = true;
            }
            // In align mode a left press is used up even when it misses, so it does not start a
            // camera move.
            Taken = true;
        }
    }
    if (!Taken)
        ViewPort->MouseDown(X, Y, Button, Shift);
    // The camera's flag is read first on purpose: the short circuit would otherwise leave it set
    // when Changed is already true.
    if (ViewPort->GetAndResetChanged() || Changed)
        ViewChanged();
}

void TQuarVixModule_Default::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    TSnapIn_Default* SnapIn = GetDefaultSnapIn();
    TQuarvixEngine* Engine = EngineOrNull(*this);
    // Height is locked while Alt is held, or permanently for an engine that cannot move parts
    // vertically. With no engine, Alt alone decides.
    const bool KeepHeight =
        (Engine && !Engine->SupportsFeature(cEngineFeatureFreeVerticalMoves)) || Shift.Contains(ssAlt);
    if (!ViewPort)
        return;
    TQGM_MeshTree* Tree = GetCurrentMeshTree();
    bool Changed = false;

    if (MovingMarkedParts && Tree) {
        // The step is the distance since the previous event, not since the press: from 100 to 107
        // the parts move by 7 pixels. The last position therefore has to advance with each event.
        Tree->DragSelected(X - LastMouseX, Y - LastMouseY, KeepHeight, 0, *ViewPort);
        LastMouseX = X;
        LastMouseY = Y;
        // Moved parts can leave the old depth range, so it is recomputed before the repaint.
        UpdateDepthRange();
        UpdatePartInformation(false);
        Changed = true;
    }
    if (RotatingMarkedParts && Tree) {
        const double Angle = Tree->GetAngleToSelectionCentre(X, Y, *ViewPort);
        // The turn is also incremental: with a start angle of 30 and a current one of 42 the parts
        // turn by 12, and 42 becomes the next start. Keeping the old start would add the 12 again
        // on the next event.
        Tree->RotateSelectedAboutViewAxis(Shift.Contains(ssCtrl), *ViewPort, Angle - RotationStartAngle);
        RotationStartAngle = Angle;
        UpdateDepthRange();
        UpdatePartInformation(false);
        Changed = true;
    }
    // Also recorded when nothing is dragged, so that a later step counts from the latest pointer
    // position.
    LastMouseX = X;
    LastMouseY = Y;

    // The snap-in owns the cursor of the moves it takes.
    bool SnapInTook = false;
    // During a running move or rotation the snap-in is not asked, so it cannot take the pointer
    // away in the middle of a drag.
    if (!MovingMarkedParts && !RotatingMarkedParts && Tree && SnapIn)
        SnapInTook = SnapIn->MouseMove(*ViewPort, X, Y, Shift);

    // Other modes keep the cursor that SetMouseMode gave them.
    if (!SnapInTook && Tree && (FMouseMode == cMouseModeSelect || FMouseMode == cMouseModeAlign)) {
        int32_t Cursor = cCursorDefault;
        // With Shift a press would start no drag, so no move or rotate cursor may promise one;
        // Ctrl away from a corner handle is treated alike below.
        if (Shift.Contains(ssShift)) {
            Cursor = cCursorDefault;
        } else {
            const bool OnHandle = Tree->PickCornerHandles(X, Y, *ViewPort);
            if (Shift.Contains(ssCtrl) && !OnHandle)
                Cursor = cCursorDefault;
            else if (Tree->HitTestSelectedCentres(X, Y, *ViewPort))
                Cursor = cCursorMove;
            else if (OnHandle)
                Cursor = cCursorRotate;
        }
        if (TModuleEventHandler* E = GetEventHandler())
            E->FireCursorEvent("setcursor", Cursor);
    }

    // The camera follows the pointer only if the snap-in left the move alone.
    bool CameraMoved = false;
    if (!SnapInTook)
        CameraMoved = ViewPort->MouseMove(X, Y, Shift);

    // Once parts, camera or snap-in have moved, the gesture is no marking: with the rectangle
    // dropped, MouseUp does not select or zoom by it.
    if (Changed || CameraMoved || SnapInTook) {
        MarkingRectangle = false;
        SelectionRect.Clear();
        // The repaint that follows covers the camera's change, so its flag is cleared rather than
        // left to cause another one.
        ViewPort->GetAndResetChanged();
        ViewChanged();
    } else if (MarkingRectangle) {
        // Left and Top still hold the press point from MouseDown; just the opposite corner follows
        // the pointer.
        const TWindowRect& R = SelectionRect.GetRect();
        SelectionRect.SetRect(R.Left, R.Top, X, Y);
        // Nothing in the scene changed, so a queued update of the rectangle replaces the full
        // ViewChanged.
        if (TModuleEventHandler* E = GetEventHandler())
            E->QueueSimpleEvent("doupdatemarkrect");
    }
}

// Running drags are closed first, whichever button was released. Then snap-in, cut, selection,
// zoom and context menu get their turn, and the camera is released last.
void TQuarVixModule_Default::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    TSnapIn_Default* SnapIn = GetDefaultSnapIn();
    TQGM_MeshTree* Tree = GetCurrentMeshTree();
    // Copied before the flags are cleared, because the selection code below must know that this
    // release ended a drag and is no click.
    const bool WasMoving = MovingMarkedParts;
    const bool WasRotating = RotatingMarkedParts;
    bool Handled = false;

    if (WasMoving) {
        EndTransformUndoState(true);
        MovingMarkedParts = false;
        HandleShortCut(0);
        UpdatePartInformation(false);
        Handled = true;
    }
    if (WasRotating) {
        // The flag goes also without a scene, so no drag stays running.
        EndTransformUndoState(true);
        HandleShortCut(0);
        RotatingMarkedParts = false;
        // A rotation changes the extents of the parts, so their boxes are rebuilt once at the end
        // of the drag.
        if (Tree)
            Tree->UpdateBoundingBoxes(true);
        UpdatePartInformation(false);
        Handled = true;
    }
    // A rectangle selects only when both sides exceed the click tolerance: a drag of 40 by 3
    // pixels is handled as a click at the release point.
    const bool WasMarking = MarkingRectangle;
    MarkingRectangle = false;
    SelectionRect.Clear();

    // Tested after the drags and the rectangle are closed, so that skipping the release leaves
    // none of them running.
    if (FSkipNextMouseUp) {
        FSkipNextMouseUp = false;
        return;
    }

    const bool Ctrl = Shift.Contains(ssCtrl);
    const bool ShiftHeld = Shift.Contains(ssShift);
    if (ViewPort && Tree) {
        const bool Taken = SnapIn && SnapIn->MouseUp(*ViewPort, X, Y, Button);
        if (Taken)
            Handled = true;

        // "Set cut in X/Y/Z": a click (not a drag) on a part puts that
        // axis's plane through the point hit, as a typed value would; a
        // miss keeps the mode for another try.
        if (Button == mbLeft && !Taken && FMouseMode >= cMouseModeSetCutX && FMouseMode <= cMouseModeSetCutZ &&
            std::abs(static_cast<int64_t>(X) - FMouseDownX) <= cClickTolerance &&
            std::abs(static_cast<int64_t>(Y) - FMouseDownY) <= cClickTolerance) {
            const TPartHit Hit = NearestPart(*Tree, *ViewPort->ScreenToRay(X, Y));
            if (Hit.Part) {
                // Gives 0, 1 or 2 for X, Y, Z and so relies on the three cut modes being numbered
                // in that order without gaps. For a hit at (10, 20, 30) in the Y mode the plane is
                // set to 20.
                const int32_t Axis = FMouseMode - cMouseModeSetCutX;
                // A local copy is edited through the reference A; the tree sees the new plane when
                // SetCullingOptions hands the whole set back.
                TQGM_CullingOptions Options = Tree->GetCullingOptions();
                TQGM_CullingAxis& A = GetCullingAxis(Options, Axis);
                A.Value = Axis == 0 ? Hit.Point.x : (Axis == 1 ? Hit.Point.y : Hit.Point.z);
                A.ShowSlices = true;
                Tree->SetCullingOptions(Options);
                // Cached cut results belong to the old plane and must go before the forced render.
                FCullingCache->Clear();
                FireEvent("showcutoptions");
                FireEvent("forcerender");
                SetMouseMode(FPreviousMouseMode);
            }
            Handled = true;
        }

        if (Button == mbLeft && !Taken &&
            (FMouseMode == cMouseModeSelect || FMouseMode == cMouseModeAlign ||
             FMouseMode == cMouseModeCenterView)) {
            bool Selection = false;
            // Element 0 means that the pointer is on no part of the cross. A cross hit goes before
            // rectangle and click, so the parts behind the cross are not selected.
            if (const int32_t Element = FCoordSystemSnapIn->GetHoveredElement(); Element != 0) {
                const TViewPortOrientation O = ViewPort->GetOrientation();
                // The cross's elements are the halves of its axes (their
                // codes are the orientations they stand for): either half
                // of an axis shows that axis's view, and a second click the
                // view from the other side.
                switch (Element) {
                case voTop:
                case voBottom:
                    // From voTop this shows the bottom view; from any other view, voBottom
                    // included, it shows the top.
                    SetViewOrientationByName(O == voTop ? "orientation_bottom" : "orientation_top");
                    break;
                case voLeft:
                case voRight:
                    SetViewOrientationByName(O == voLeft ? "orientation_right" : "orientation_left");
                    break;
                case voFront:
                case voBack:
                    SetViewOrientationByName(O == voFront ? "orientation_back" : "orientation_front");
                    break;
                case voIso: SetViewOrientationByName("orientation_iso"); break;
                default: break;
                }
                // Cleared so that the next release is not taken for another click on the cross.
                FCoordSystemSnapIn->ClearHoveredElement();
                Selection = true;
            } else if (WasMarking && std::abs(static_cast<int64_t>(X) - FMouseDownX) > cClickTolerance &&
                       std::abs(static_cast<int64_t>(Y) - FMouseDownY) > cClickTolerance) {
                // Ctrl toggles (also with Shift), Shift adds, neither
                // replaces the marks.
                Tree->SelectInRectangle(FMouseDownX, FMouseDownY, X, Y, *ViewPort, Ctrl, !Ctrl && !ShiftHeld);
                UpdatePartInformation(false);
                Selection = true;
            } else if (!WasMoving && !WasRotating) {
                // The click case. The release of a move or rotation does not get here, so dragging
                // marked parts leaves their marks alone.
                const TPartHit Hit = NearestPart(*Tree, *ViewPort->ScreenToRay(X, Y));
                TQGM_MeshTreeMesh* Part = Hit.Part;
                if (Part && FMouseMode == cMouseModeCenterView) {
                    ViewPort->MoveCenterTo(Hit.Point);
                    // Centring works once and then returns to selecting; a click that hits no part
                    // leaves the mode on.
                    SetMouseMode(cMouseModeSelect);
                } else if (Part) {
                    // Ctrl is tested before Shift, so with both held the part toggles, as in the
                    // rectangle selection.
                    if (Ctrl) {
                        Part->SetSelected(!Part->Selected);
                    } else if (ShiftHeld) {
                        Part->SetSelected(true);
                    } else if (FMouseMode == cMouseModeAlign) {
                        // A part that is already marked keeps its mark and those of the others,
                        // because the double click that may follow needs a marked part.
                        if (!Part->Selected) {
                            Tree->SetAllSelected(false);
                            Part->SetSelected(true);
                        }
                    } else {
                        // Read before all marks are cleared. A click on an unmarked part leaves it
                        // as the sole marked one; a click on a marked part leaves none.
                        const bool WasMarked = Part->Selected;
                        Tree->SetAllSelected(false);
                        Part->SetSelected(!WasMarked);
                    }
                    // Id 0 stands for no current part, which is the result when the click has just
                    // unmarked it.
                    SetCurrentPart(Part->Selected ? Part->GetId() : 0);
                } else if (!Ctrl && !ShiftHeld) {
                    // A click into empty space clears the marks, but not with Ctrl or Shift held,
                    // so a miss does not destroy a selection being built up.
                    Tree->SetAllSelected(false);
                    SetCurrentPart(0);
                }
                Selection = true;
            }
            if (Selection) {
                // Sent once after all mark changes of this release, not for each part.
                Tree->NotifySelectionChanged();
                FireEvent("showinformation");
                Handled = true;
            }
        }

        if (Button == mbLeft && FMouseMode == cMouseModeZoom && WasMarking) {
            // The user may drag in any direction: from (300, 200) to (100, 50) becomes left 100,
            // top 50, right 300, bottom 200.
            const TWindowRect R = TWindowRect{FMouseDownX, FMouseDownY, X, Y}.Normalized();
            ViewPort->ZoomToRect(R);
            // A rectangle that is tiny in either direction does not recentre the view.
            if (R.GetWidth() > cClickTolerance && R.GetHeight() > cClickTolerance)
                CentreOnPartAhead(*Tree, *ViewPort);
            SetMouseMode(FPreviousMouseMode);
            Handled = true;
        }
    }

    if (Button == mbRight) {
        TQGM_MeshTreeMesh* Part = nullptr;
        if (Tree && ViewPort) {
            const TPartHit Hit = NearestPart(*Tree, *ViewPort->ScreenToRay(X, Y));
            Part = Hit.Part;
            // Stored for whatever the context menu does at the clicked spot; a miss keeps the
            // earlier point.
            if (Part)
                FContextPoint = Hit.Point;
        }
        // A right drag leads to no menu: up to 4 pixels in both directions is a click, 5 is not.
        if (std::abs(static_cast<int64_t>(X) - FMouseDownX) < cClickTolerance &&
            std::abs(static_cast<int64_t>(Y) - FMouseDownY) < cClickTolerance) {
            int32_t HitId = 0;
            // The centre of a marked part goes before the part found by the ray, so it is chosen
            // even if another part lies in front of it.
            if (Tree && ViewPort && Tree->HitTestSelectedCentres(X, Y, HitId, *ViewPort)) {
                SetCurrentPart(HitId);
                UpdatePartPopup();
                MapClientToScreen("bauteil", X, Y);
            } else if (Part) {
                // A right click on a marked part keeps the whole selection, so the menu can apply
                // to all of it. An unmarked part is marked first, alone unless Ctrl or Shift is
                // held.
                if (!Part->Selected) {
                    if (!Ctrl && !ShiftHeld)
                        Tree->SetAllSelected(false);
                    Part->SetSelected(true);
                    Tree->NotifySelectionChanged();
                    FireEvent("showinformation");
                    FireEvent("forcerender");
                    Handled = true;
                }
                SetCurrentPart(Part->GetId());
                UpdatePartPopup();
                MapClientToScreen("bauteil", X, Y);
            } else {
                SetCurrentPart(0);
                MapClientToScreen("global", X, Y);
            }
        }
    }

    // The camera also hears of releases that others took, so that a camera move it has begun comes
    // to an end.
    if (ViewPort)
        ViewPort->MouseUp();
    UpdateMenuState();
    UpdateToolbarState();
    UpdateDepthRange();
    Redraw = Handled;
    // WasMarking counts by itself because the rectangle must vanish from the screen even when it
    // selected nothing.
    if (Handled || WasMarking || (ViewPort && ViewPort->GetAndResetChanged()))
        FireEvent("dorender");
}

void TQuarVixModule_Default::DoubleClick(int32_t X, int32_t Y)
{
    TQGM_MeshTree* Tree = GetCurrentMeshTree();
    if (ViewPort && Tree) {
        const TPartHit Hit = NearestPart(*Tree, *ViewPort->ScreenToRay(X, Y));
        TQGM_MeshTreeMesh* Part = Hit.Part;
        // Only a marked part is laid down: the tree refuses a face of an
        // unmarked part while others are marked, and would turn every part
        // when none is marked, outside any undo step.
        if (FMouseMode == cMouseModeAlign && Part && Hit.Face && Part->Selected) {
            // Opened before the turn, so that the step holds the position to go back to.
            BeginTransformUndoState(true, 4);
            try {
                Tree->AlignFaceToPlane(Hit.Face, Part, AlignModeOf(AlignToolFlag));
            } catch (...) {
                // Nothing was turned: no undo step.
                FOpenTransform.reset();
                // Passed on to the caller; the flag that skips the next press stays unset, since
                // no part was laid down.
                throw;
            }
            HandleShortCut(0);
            EndTransformUndoState(true);
            // The matrix is read after the turn, so the outline lies on the face in its new
            // position.
            FPatchOutline->AddPatchOutline(*Part->GetMesh(), Hit.Face, Part->GetMatrix(), cFlatPatchAngle);
            // Set only after a successful turn; MouseDown consumes it and skips the matching
            // release.
            FSkipNextMouseDown = true;
            UpdatePartInformation(false);
        }
    }
    ViewChanged();
}

// The pointer position is ignored: the view recentres on the part straight ahead, not on the one
// under the pointer.
bool TQuarVixModule_Default::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t, int32_t)
{
    if (!ViewPort)
        return false;
    // Ctrl zooms finely and Shift coarsely: a delta of 120 becomes 12 or 360. With both held Ctrl
    // wins.
    int32_t Delta = WheelDelta;
    if (Shift.Contains(ssCtrl))
        Delta = WheelDelta / 10;
    else if (Shift.Contains(ssShift))
        Delta = ClampToInt32(static_cast<int64_t>(WheelDelta) * 3);
    ViewPort->ZoomByWheel(Delta);
    // Follows the zoom so that the ray is taken from the changed view.
    if (TQGM_MeshTree* Tree = GetCurrentMeshTree())
        CentreOnPartAhead(*Tree, *ViewPort);
    UpdateDepthRange();
    ViewPort->GetAndResetChanged();
    ViewChanged();
    return true;
}

// ---------------------------------------------------------------------------
// Keys

void TQuarVixModule_Default::MoveMarkedByKey(int32_t Key, bool World)
{
    TQGM_MeshTree* Tree = GetCurrentMeshTree();
    if (!Tree || !ViewPort)
        return;
    // Both kinds of step are filled in and World picks one. Their vertical signs differ because
    // screen y grows downwards: Up is +2 in world Y but -2 pixels.
    float WX = 0.0f, WY = 0.0f, WZ = 0.0f;
    int32_t DX = 0, DY = 0;
    switch (Key) {
    case VK_UP:
        WY = cKeyStepWorld;
        DY = -cKeyStepPixels;
        break;
    case VK_DOWN:
        WY = -cKeyStepWorld;
        DY = cKeyStepPixels;
        break;
    case VK_LEFT:
        WX = -cKeyStepWorld;
        DX = -cKeyStepPixels;
        break;
    case VK_RIGHT:
        WX = cKeyStepWorld;
        DX = cKeyStepPixels;
        break;
    case VK_PRIOR:
        WZ = cKeyStepWorld;
        break;
    case VK_NEXT:
        WZ = -cKeyStepWorld;
        break;
    default:
        // Leaves before the undo step is opened, so another key cannot leave one pending.
        return;
    }
    // Page Up and Page Down have no step in the screen plane; they still
    // count as a (null) key move.
    BeginTransformUndoState(true, 1);
    if (World)
        Tree->TranslateSelected(WX, WY, WZ);
    else
        Tree->DragSelected(DX, DY, false, 0, *ViewPort);
    // Unlike a mouse drag, a key move opens and closes its undo step within one call.
    EndTransformUndoState(true);
    HandleShortCut(0);
    ViewChanged();
    UpdatePartInformation(false);
}

// Key is a reference and is set to 0 once used, which tells the caller and also keeps the shortcut
// lookups further down from acting on the same key again.
bool TQuarVixModule_Default::KeyDown(int32_t& Key, TShiftState Shift)
{
    // The base class goes first and may change Key, so the switch below works on what it leaves.
    bool Handled = TQuarVixModule_Virtual::KeyDown(Key, Shift);
    const uint8_t Flags = ShiftStateToShortCutFlags(Shift);
    TModuleEventHandler* E = GetEventHandler();
    QWidget* Focused = FocusedControl(E);
    const bool InEditor = IsEditor(Focused);
    TQGM_MeshTree* Tree = GetCurrentMeshTree();

    switch (Key) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_PRIOR:
    case VK_NEXT:
        if (Tree && FMouseMode == cMouseModeSelect && Tree->GetSelectedCount() > 0 && !InEditor) {
            // Shift or Caps moves along the world axes, neither moves in the screen plane.
            MoveMarkedByKey(Key, (Flags & (sfShift | sfCaps)) != 0);
            Key = 0;
            Handled = true;
        }
        break;
    case VK_DELETE:
        // The tree is an editor by IsEditor but still lets Delete remove the marked parts; in a
        // text field the key stays with the text.
        if (IsModuleTree(Focused) || !InEditor) {
            RemoveMarked(nullptr);
            Key = 0;
            Handled = true;
            UpdatePartInformation(false);
        }
        break;
    case VK_SPACE:
        // No focused control includes the 3D view itself. In an edit or spin box Space remains a
        // typed character.
        if (MainMenu && (!Focused || IsListOrTree(Focused))) {
            ViewPort->SetOrientation(NextOrientation(ViewPort->GetOrientation(), (Flags & sfShift) != 0));
            UpdateDepthRange();
            ViewChanged();
            Key = 0;
            Handled = true;
        }
        break;
    default:
        break;
    }

    TKeyboardShortCutHandler* Table = GetKeyboardShortCutHandler();
    if (Table->IsShortCut(cShortCutShowMarkedThrough, Key, Flags)) {
        // A held key repeats; the test makes just the first press repaint. KeyUp ends the state.
        if (!FShowMarkedThrough) {
            FShowMarkedThrough = true;
            ViewChanged();
        }
        Handled = true;
    }
    if (ScrollControlBy200(this, Key, Shift))
        Handled = true;
    // Without a toolbar the mode shortcuts do nothing. The first matching command wins.
    if (ToolbarHandler) {
        const char* Button = nullptr;
        if (Table->IsShortCut(cShortCutModeZoom, Key, Flags))
            Button = "mode_zoom";
        else if (Table->IsShortCut(cShortCutModeSelect, Key, Flags))
            Button = "mode_select";
        else if (Table->IsShortCut(cShortCutToolAlign, Key, Flags))
            Button = "tool_align";
        if (Button) {
            ToolbarButtonClick("tools", Button);
            Handled = true;
        }
    }
    return Handled;
}

bool TQuarVixModule_Default::KeyUp(int32_t& Key, TShiftState Shift)
{
    bool Handled = TQuarVixModule_Virtual::KeyUp(Key, Shift);
    // The modifiers may be gone by the time the key is released.
    if (GetKeyboardShortCutHandler()->IsShortCutKey(cShortCutShowMarkedThrough, Key)) {
        // Repaints only if the state was on, so a release without a matching press changes nothing
        // in the view.
        if (FShowMarkedThrough) {
            FShowMarkedThrough = false;
            ViewChanged();
        }
        Handled = true;
    }
    return Handled;
}
