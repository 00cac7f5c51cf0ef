/*
 * Builds a mesh from the current primitive's settings, shows it as a preview in a 3D view and
 * turns it into a part of the project's mesh tree. SetCurrentEntity picks a primitive from the
 * module's own registry, and later edits arrive through UpdateMesh; both lead to RebuildMesh,
 * while CreatePart takes over the preview mesh or builds one itself. Every build runs through
 * BuildControlled, whose busy flag keeps out calls that arrive while progress reports let events
 * through. The mouse, menu and toolbar methods change the view, the mouse mode and the display
 * switches that RenderScene reads. The factory ties the frame and the named events to the module.
 */
#include "modules/primitives/qt/Unit_Module_QGPrimitives.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/services/Unit_Config.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_ColorManager.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QuarVixTree.h"
#include "modules/primitives/Unit_QGPrimitive_Handler_quarvix.h"
#include "modules/primitives/qt/Frame_Module_QGPrimitives.h"
#include "modules/primitives/qt/Unit_QGPrimitives_TreeHandler.h"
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

constexpr uint8_t cModeZoom = 0;
constexpr uint8_t cModeSelect = 1;
constexpr const char* cPopup = "qgprimitive_pm";

uint32_t NamedColour(const std::string& Name, uint32_t Default)
{
    TSettings* S = GlobalSettings();
    return S && S->Colors ? S->Colors->GetColor(Name) : Default;
}

// The progress of a large preview build, with Cancel.
class TPrimitiveBuildProgressForm : public TProgressForm {
public:
    // Cancel refers to a flag owned by the caller, which must outlive the form. The button only
    // sets the flag and stops nothing itself; the build ends when the flag is looked at.
    explicit TPrimitiveBuildProgressForm(std::atomic<bool>& ACancel) : Cancel(ACancel)
    {
        setObjectName("TPrimitiveBuildProgressForm");
        // The progress reports let the window's events through: nothing but
        // Cancel may reach the module while it builds.
        setWindowModality(Qt::ApplicationModal);
        auto* B = new QPushButton(QString::fromStdString(GetText("GENERAL_CANCEL")), this);
        B->setObjectName("Button_Cancel");
        if (auto* L = qobject_cast<QVBoxLayout*>(layout()))
            L->addWidget(B);
        QObject::connect(B, &QPushButton::clicked, [this] { Cancel.store(true); });
    }
    std::atomic<bool>& Cancel;
};

// Restores the primitive's progress hooks when the build ends either way.
struct TBuildControlScope {
    // The hooks set for a build refer to local variables of BuildControlled. Left in place they
    // would dangle after it returns or throws, so the previous ones are copied here and put back
    // by the destructor.
    explicit TBuildControlScope(TQGPrimitive_Entity& AEntity) : Entity(AEntity), Saved(AEntity.BuildControl) {}
    ~TBuildControlScope() { Entity.BuildControl = Saved; }
    TQGPrimitive_Entity& Entity;
    TQGPrimitive_BuildControl Saved;
};

} // namespace

TModule_QGPrimitives::TModule_QGPrimitives(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Bauteil_Virtual(AHandler, AOwner)
{
    Registry = std::make_unique<TQGPrimitive_Handler_quarvix>();
    BackgroundSnapIn = std::make_unique<TSnapIn_Background_Gradient>(Screen);
    CoordSystemSnapIn = std::make_unique<TSnapIn_CoordSystem>(this);
    TreeObjectHandler = std::make_unique<TQGPrimitive_TreeObjectHandler>();
}

TModule_QGPrimitives::~TModule_QGPrimitives()
{
    // Teardown runs from the users to the used: first the frame, then the tree objects made from
    // the primitive's items, then the pointer into the registry, and the registry itself last.
    if (Frame) {
        if (!Frame->parent())
            delete Frame;
        else
            Frame->DetachModule();
        Frame = nullptr;
    }
    TreeObjectHandler.reset();
    CurrentPrimitive = nullptr;
    PreviewMesh.reset();
    PreviewSurface.reset();
    CoordSystemSnapIn.reset();
    BackgroundSnapIn.reset();
    Registry.reset();
}

TQGPrimitive_Handler* TModule_QGPrimitives::GetRegistry() const { return Registry.get(); }

void TModule_QGPrimitives::Activate()
{
    // Activation ends a zoom mode still set from an earlier visit.
    SetMouseMode(cModeSelect);
    GetEventHandler()->FireStringValueEvent("showframe", "qg_primitives");
}

// ---- building ------------------------------------------------------------------------

void TModule_QGPrimitives::BuildControlled(TQGM_VirtualMesh& Mesh)
{
    // The callers must have made sure that CurrentPrimitive is set and that no build is running.
    TQGPrimitive_Entity& P = *CurrentPrimitive;
    TBuildControlScope Scope(P);
    // Sets FBuilding for as long as the build lasts and clears it on an exception too. A flag left
    // set would make RebuildMesh, SetCurrentEntity and CreatePart return without doing anything
    // from then on.
    struct TBusy {
        explicit TBusy(bool& AFlag) : Flag(AFlag) { Flag = true; }
        ~TBusy() { Flag = false; }
        bool& Flag;
    } Busy(FBuilding);
    // Declared before Form, so it is destroyed after it; the form keeps a reference to this flag.
    std::atomic<bool> Cancel{false};
    std::unique_ptr<TPrimitiveBuildProgressForm> Form;
    const std::string Caption = P.GetCaption();
    P.BuildControl.Cancel = &Cancel;
    // The form is created at the first report whose expected count exceeds the limit, so small
    // builds finish without a window flashing up.
    P.BuildControl.OnProgress = [&](int64_t Done, int64_t Expected) {
        if (Expected <= cPrimitiveProgressFormTriangles)
            return;
        if (!Form) {
            Form = std::make_unique<TPrimitiveBuildProgressForm>(Cancel);
            Form->setWindowTitle(QString::fromStdString(Caption));
            Form->show();
        }
        // Multiplying before dividing keeps the integer percentage: 300 of 400 gives 30000 / 400 =
        // 75. The expected count may be exceeded, and 450 of 400 would give 112, which the clamp
        // below holds at 100.
        const int64_t Percent = Expected > 0 ? Done * 100 / Expected : 0;
        Form->SetProgress(static_cast<int32_t>(std::clamp<int64_t>(Percent, 0, 100)), Caption);
    };
    P.BuildMesh(Mesh);
    // A cancel after the last look at the flag still wins.
    if (Cancel.load())
        throw ECalculationTerminated();
}

void TModule_QGPrimitives::RebuildMesh(bool Zoom)
{
    // Queued events run while a large build reports its progress; they wait
    // for the next change.
    if (FBuilding)
        return;
    // The old preview goes before the new build starts, so a failed or cancelled build leaves no
    // preview instead of one that doesn't match the settings. CreatePart then builds its own mesh.
    PreviewMesh.reset();
    PreviewSurface.reset();
    if (!CurrentPrimitive)
        return;
    // A failed build is not tried again before the next change.
    CurrentPrimitive->Changed = false;
    // Mesh and surface stay local until every step that can throw is done. The members are
    // therefore either both set or both null, and PreviewBox belongs to the mesh next to it.
    auto Mesh = std::make_unique<TQGM_BasicMesh>();
    BuildControlled(*Mesh);
    auto Surface = std::make_unique<TGLColorSurface>(*Mesh);
    TOutbox Box{};
    // The box has to be taken before the move below empties the local pointer.
    Mesh->GetBoundingBox(nullptr, Box);
    PreviewMesh = std::move(Mesh);
    PreviewSurface = std::move(Surface);
    PreviewBox = Box;
    if (Zoom && ViewPort)
        ViewPort->ZoomToBox(PreviewBox);
}

// Runs RebuildMesh for callers that can't handle exceptions. True means only that nothing was
// thrown; it is also returned when there was no primitive or a build was already running.
bool TModule_QGPrimitives::RebuildMeshReported(bool Zoom)
{
    // A cancel is the user's own choice and ends without a message, so its handler stands before
    // the general one that opens a dialog.
    try {
        RebuildMesh(Zoom);
        return true;
    } catch (const ECalculationTerminated&) {
    } catch (const std::exception& E) {
        ShowMessageDialog(E.what(), pmtError, pmbOK);
    }
    return false;
}

void TModule_QGPrimitives::SetCurrentEntity(const std::string& Name)
{
    // Replacing the primitive now would pull it and its preview from under the running build.
    if (FBuilding)
        return;
    CurrentPrimitive = Registry->FindPrimitive(Name);
    PreviewMesh.reset();
    PreviewSurface.reset();
    if (CurrentPrimitive) {
        // The defaults come before the build, so the first preview already shows them. The build's
        // result is not looked at: after a failure the primitive still stays current and its rows
        // are shown for correction.
        CurrentPrimitive->LoadDefaults();
        RebuildMeshReported(true);
    }
    // Fired without a primitive as well, so that the frame can drop the rows of the previous one.
    GetEventHandler()->FireSimpleEvent("qg_primitives_onchange");
}

void TModule_QGPrimitives::UpdateMesh()
{
    // RebuildMesh clears Changed before it builds, so several update events after one edit cause a
    // single build. While AutoUpdate is off the edit stays marked and the preview keeps its old
    // shape.
    if (CurrentPrimitive && CurrentPrimitive->Changed && AutoUpdate)
        RebuildMeshReported(true);
}

// Turns the primitive into a part. Unlike the preview methods it lets build errors and a cancel
// pass to the caller, which has to handle them.
void TModule_QGPrimitives::CreatePart(bool Select)
{
    if (!CurrentPrimitive || FBuilding)
        return;
    std::unique_ptr<TQGM_BasicMesh> Mesh;
    if (PreviewMesh) {
        // With automatic updates off the preview may lag behind the settings, so it is rebuilt
        // before it becomes the part. With them on it is taken as it is.
        if (!AutoUpdate)
            RebuildMesh(false);
        // The mesh leaves the module here and the preview becomes empty. Another CreatePart
        // without a rebuild in between takes the branch below and builds afresh, so two parts
        // never share one mesh object.
        Mesh = std::move(PreviewMesh);
    } else {
        Mesh = std::make_unique<TQGM_BasicMesh>();
        BuildControlled(*Mesh);
    }
    // The surface was made from the mesh that has just been given away, so it can't be drawn any
    // longer.
    PreviewSurface.reset();
    if (!GlobalMeshManager)
        throw Exception("no mesh manager");
    // Ownership passes to the mesh manager; from here on the mesh is reached through Entry.
    TQGM_MeshManagerEntry* Entry = GlobalMeshManager->AddMesh(std::unique_ptr<TQGM_VirtualMesh>(Mesh.release()),
                                                              nullptr, false);
    Entry->RebuildColorSurface([this](int32_t Percent, const std::string& Text) { SetStatus(Percent, Text); });
    SetStatus(0, "");
    TQGM_MeshTree* Tree = GetCurrentMeshTree();
    if (!Tree)
        return;
    TQGM_MeshTreeMesh* Part =
        Tree->GetRoot()->AddMesh(Entry, CurrentPrimitive->GetTextSetting("name", false),
                                 static_cast<uint32_t>(CurrentPrimitive->GetIntegerSetting("color", false)), true,
                                 nullptr, nullptr);
    // The translation below reads this box, so it has to be up to date first.
    Part->UpdateBoundingBox();
    Part->UpdateAreaAndVolume();
    const TOutbox B = Part->GetBoundingBox();
    // Moves the lowest corner of the box to the origin. A box from (-5, -5, 0) to (5, 5, 10) is
    // shifted by (5, 5, 0) and then spans (0, 0, 0) to (10, 10, 10).
    Part->Translate(-B.Min.x, -B.Min.y, -B.Min.z);
    // Clearing the selection first leaves the new part as the only selected one.
    Tree->SetAllSelected(false);
    Part->SetSelected(true);
    Tree->NotifyTreeChanged();
    // Select only decides whether the listener is told; the part is selected in the tree either
    // way.
    if (Select && Tree->GetListener())
        Tree->GetListener()->SelectionChanged();
}

void TModule_QGPrimitives::FillTree()
{
    // Cleared before the check, so without a primitive the tree ends up empty. The objects are
    // added in display order.
    TreeObjectHandler->Clear();
    if (!CurrentPrimitive)
        return;
    for (int32_t i = 0; i < CurrentPrimitive->GetDisplayItemCount(); ++i)
        TreeObjectHandler->Add(CreatePrimitiveTreeObject(CurrentPrimitive->GetDisplayItem(i), GetEventHandler()));
}

// ---- drawing ---------------------------------------------------------------------------

void TModule_QGPrimitives::RenderScene()
{
    // The GL entry points are function pointers and stay null until they are loaded; a paint
    // request before that must not call them.
    if (!ViewPort || !GL.glClear || !GL.glBegin)
        return;
    if (Screen)
        ViewPort->SetViewport(Screen->GetLeft(), Screen->GetTop(), Screen->GetWidth(), Screen->GetHeight());
    GL.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL.glMatrixMode(GL_MODELVIEW);
    GL.glLoadIdentity();
    // The background is drawn under the identity matrix, before the camera's matrices apply, so it
    // doesn't turn with the model.
    if (BackgroundSnapIn)
        BackgroundSnapIn->Render(*ViewPort);
    ViewPort->ApplyMatrices();
    // OpenGL keeps these switches from one draw to the next, so the state the surface needs is set
    // in full instead of being assumed.
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_INDEX_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glDisableClientState(GL_COLOR_ARRAY);
    // Without culling the inner sides stay visible; they get a material colour of their own below.
    GL.glDisable(GL_CULL_FACE);
    GL.glDisable(GL_LINE_SMOOTH);
    GL.glDisable(GL_POLYGON_SMOOTH);
    GL.glEnable(GL_DEPTH_TEST);
    GL.glEnable(GL_LIGHTING);
    GL.glEnable(GL_LIGHT0);
    // Scaling in the view matrix also changes the length of the normals; normalizing keeps the
    // lighting independent of the zoom.
    GL.glEnable(GL_NORMALIZE);
    if (PreviewSurface && CurrentPrimitive) {
        PreviewSurface->SetMaterialColor(static_cast<uint32_t>(CurrentPrimitive->GetIntegerSetting("color", false)),
                                         0, 128.0f);
        PreviewSurface->SetMaterialColor(NamedColour("default_backfacecolor", 0x0000C0), 1, 128.0f);
        if (ShowSurface)
            PreviewSurface->Render(0, ShowTriangles);
    }
    if (PreviewMesh) {
        // Points and lines have no normals and take their colour from glColor4f, which counts only
        // while lighting is off.
        GL.glDisableClientState(GL_NORMAL_ARRAY);
        GL.glEnableClientState(GL_VERTEX_ARRAY);
        GL.glDisable(GL_LIGHTING);
        // glVertexPointer stores the address, not the data. V must not grow between that call and
        // the draw call, and the pointer is reset below before V is destroyed.
        std::vector<float> V;
        if (ShowPoints) {
            const int32_t N = PreviewMesh->GetNodeCount();
            V.reserve(static_cast<size_t>(N) * 3);
            for (int32_t i = 0; i < N; ++i) {
                const TMeshNode* Node = PreviewMesh->GetNode(i);
                V.insert(V.end(), {Node->X, Node->Y, Node->Z});
            }
            GL.glPointSize(5.0f);
            // The packed colour 0x0000FF: red in the low byte.
            GL.glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
            GL.glVertexPointer(3, GL_FLOAT, 0, V.data());
            GL.glDrawArrays(GL_POINTS, 0, static_cast<int32_t>(V.size() / 3));
        }
        // With the surface shown, its own Render call is given the triangle switch; the edges are
        // drawn here only when it is hidden.
        if (ShowTriangles && !ShowSurface) {
            V.clear();
            const int32_t N = PreviewMesh->GetEdgeCount();
            for (int32_t i = 0; i < N; ++i) {
                const TMeshEdge* E = PreviewMesh->GetEdge(i);
                // Deleted edges remain in the list and are recognized by the marker in Node1.
                // Reading coordinates through the marker or a null Node2 would be invalid.
                if (!E || E->Node1 == DeletedNodeMarker || !E->Node2)
                    continue;
                V.insert(V.end(), {E->Node1->X, E->Node1->Y, E->Node1->Z, E->Node2->X, E->Node2->Y, E->Node2->Z});
            }
            GL.glLineWidth(1.0f);
            GL.glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
            GL.glVertexPointer(3, GL_FLOAT, 0, V.data());
            // The count is in vertices, not edges: 12 edges put 72 floats into V, which makes 24
            // vertices, two for each line.
            GL.glDrawArrays(GL_LINES, 0, static_cast<int32_t>(V.size() / 3));
        }
        GL.glVertexPointer(3, GL_FLOAT, 0, nullptr);
    }
    GL.glLineWidth(2.0f);
    GL.glDisable(GL_LIGHTING);
    // With the depth values of the model gone, the axes are drawn over it instead of vanishing
    // inside it.
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    GL.glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
    GL.glLoadIdentity();
    if (CoordSystemSnapIn)
        CoordSystemSnapIn->RenderAxes(*ViewPort);
    ViewPort->SetPixelProjection();
    GL.glClear(GL_DEPTH_BUFFER_BIT);
    GL.glEnable(GL_DEPTH_TEST);
    GL.glDisable(GL_TEXTURE_2D);
    GL.glDisable(GL_BLEND);
}

// ---- mouse -------------------------------------------------------------------------------

void TModule_QGPrimitives::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    GetEventHandler()->FireNotifyEvent("setactivecontrol", nullptr);
    MouseDownX = X;
    MouseDownY = Y;
    LastMouseX = X;
    LastMouseY = Y;
    // Swallows one press only. The position is stored before this, so that MouseUp measures from
    // this press and not from an older one.
    if (IgnoreNextMouseDown) {
        IgnoreNextMouseDown = false;
        return;
    }
    if (!ViewPort)
        return;
    bool MoveCamera = true;
    if (Button == mbLeft) {
        if (MouseMode == cModeZoom) {
            FRectangle = true;
            SelectionRect.SetRect(X, Y, X, Y);
        }
        // The axes get the press before the camera. A hit drops the zoom rectangle just started
        // and keeps the view still; the clicked axis is evaluated on release, in MouseUp.
        if (CoordSystemSnapIn && CoordSystemSnapIn->MouseDown(*ViewPort, X, Y, Button, Shift)) {
            FRectangle = false;
            SelectionRect.Clear();
            MoveCamera = false;
        }
        // Applies to the left button only; other buttons reach the camera with these keys held as
        // well.
        if (Shift.Contains(ssShift) || Shift.Contains(ssCtrl))
            MoveCamera = false;
    }
    if (MoveCamera)
        ViewPort->MouseDown(X, Y, Button, Shift);
    Redraw = ViewPort->GetAndResetChanged();
}

void TModule_QGPrimitives::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    LastMouseX = X;
    LastMouseY = Y;
    if (!ViewPort)
        return;
    // A move the viewport uses for the camera takes precedence, and a rectangle begun at the press
    // is given up.
    if (ViewPort->MouseMove(X, Y, Shift)) {
        FRectangle = false;
        SelectionRect.Clear();
        Redraw = true;
        return;
    }
    if (FRectangle) {
        SelectionRect.SetRect(MouseDownX, MouseDownY, X, Y);
        GetEventHandler()->QueueSimpleEvent("doupdatemarkrect");
    }
}

void TModule_QGPrimitives::MouseUp(TMouseButton Button, TShiftState, int32_t X, int32_t Y)
{
    // Kept in a local because the flag is cleared at once, whatever the button, while the zoom
    // below still needs to know whether a rectangle was open.
    const bool Rectangle = FRectangle;
    FRectangle = false;
    SelectionRect.Clear();
    if (Button == mbLeft) {
        if (MouseMode == cModeZoom && Rectangle && ViewPort) {
            TWindowRect R;
            // The drag may run in any direction. From (200, 150) to (80, 40) it gives left 80, top
            // 40, right 200 and bottom 150.
            R.Left = std::min(MouseDownX, X);
            R.Top = std::min(MouseDownY, Y);
            R.Right = std::max(MouseDownX, X);
            R.Bottom = std::max(MouseDownY, Y);
            ViewPort->ZoomToRect(R);
            Redraw = true;
            // The zoom mode lasts for one rectangle, then the mode chosen before it returns.
            SetMouseMode(PreviousMouseMode);
        }
        if (CoordSystemSnapIn) {
            AxisClicked(CoordSystemSnapIn->GetClickedElement());
            // Without the reset the next left release would switch the view again.
            CoordSystemSnapIn->ResetClickedElement();
        }
    } else if (Button == mbRight) {
        // Only a right click that stayed within 4 pixels on both axes opens the menu. An offset of
        // (4, 4) still does, while (5, 0) counts as a drag.
        if (std::abs(X - MouseDownX) < 5 && std::abs(Y - MouseDownY) < 5) {
            UpdatePopupCaptions();
            MapClientToScreen(cPopup, X, Y);
        }
    }
    // Called for any button, so that a camera drag begun in MouseDown always comes to an end.
    if (ViewPort && ViewPort->MouseUp())
        Redraw = true;
    UpdateToolbarState();
}

void TModule_QGPrimitives::AxisClicked(int32_t Code)
{
    if (!ViewPort)
        return;
    // Codes 1 to 3 each choose between two opposite views by the current orientation: code 1 gives
    // the bottom view at orientation 1 and the top view at any other. Code 7 gives the isometric
    // view, and other codes leave the view alone.
    const int32_t O = static_cast<int32_t>(ViewPort->GetOrientation());
    const char* Name = nullptr;
    if (Code == 1)
        Name = O == 1 ? "orientation_bottom" : "orientation_top";
    else if (Code == 2)
        Name = O == 3 ? "orientation_right" : "orientation_left";
    else if (Code == 3)
        Name = O == 5 ? "orientation_back" : "orientation_front";
    else if (Code == 7)
        Name = "orientation_iso";
    if (Name)
        SetViewOrientation(Name);
}

bool TModule_QGPrimitives::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t, int32_t)
{
    if (!ViewPort)
        return false;
    int32_t Delta = WheelDelta;
    // Ctrl zooms in finer steps, Shift in coarser ones. A delta of 120 becomes 12 with Ctrl, 360
    // with Shift and 36 with both. The integer division turns deltas below 10 into 0 under Ctrl.
    if (Shift.Contains(ssCtrl))
        Delta /= 10;
    if (Shift.Contains(ssShift))
        Delta *= 3;
    ViewPort->ZoomByWheel(Delta);
    Redraw = true;
    GetEventHandler()->FireSimpleEvent("dorender");
    return true;
}

// ---- menus, toolbars, modes -----------------------------------------------------------------

void TModule_QGPrimitives::RegisterIcons()
{
    if (!IconList)
        return;
    for (const char* N : {"orientation_iso", "orientation_front", "orientation_back", "orientation_left",
                          "orientation_right", "orientation_bottom", "orientation_top", "zoom_model", "mode_zoom"})
        IconList->AddIconFromResource(N);
}

// Each caption names what the next click will do, so it is the opposite of the current state:
// visible points offer to hide them. Does nothing while the menu doesn't exist.
void TModule_QGPrimitives::UpdatePopupCaptions()
{
    TModuleMenuTree* P = PopupMenus.GetPopupMenu(cPopup, false);
    if (!P)
        return;
    auto Set = [P](const char* Entry, const char* Key) {
        if (TModuleMenuTreeEntry* E = P->FindEntry(Entry)) {
            E->CaptionKey = Key;
            E->SetCaption("");
        }
    };
    Set("show_triangles", ShowTriangles ? "QGPRIMITIVE_HIDE_TRIANGLES" : "QGPRIMITIVE_SHOW_TRIANGLES");
    Set("show_points", ShowPoints ? "QGPRIMITIVE_HIDE_POINTS" : "QGPRIMITIVE_SHOW_POINTS");
    Set("show_surface", ShowSurface ? "QGPRIMITIVE_HIDE_SURFACE" : "QGPRIMITIVE_SHOW_SURFACE");
    Set("show_auto_update", AutoUpdate ? "QGPRIMITIVE_AUTO_UPDATE_OFF" : "QGPRIMITIVE_AUTO_UPDATE_ON");
}

// This and the next two switches affect drawing only; the mesh is kept and a repaint is enough.
void TModule_QGPrimitives::SetShowTriangles(bool Value)
{
    ShowTriangles = Value;
    UpdatePopupCaptions();
    GetEventHandler()->FireSimpleEvent("dorender");
}

void TModule_QGPrimitives::SetShowPoints(bool Value)
{
    ShowPoints = Value;
    UpdatePopupCaptions();
    GetEventHandler()->FireSimpleEvent("dorender");
}

void TModule_QGPrimitives::SetShowSurface(bool Value)
{
    ShowSurface = Value;
    UpdatePopupCaptions();
    GetEventHandler()->FireSimpleEvent("dorender");
}

void TModule_QGPrimitives::SetAutoUpdate(bool Value)
{
    AutoUpdate = Value;
    UpdatePopupCaptions();
    // Edits made while updating was off were only marked, so the preview is brought up to date
    // now. The view isn't refitted, which keeps the user's camera.
    if (AutoUpdate)
        RebuildMeshReported(false);
    GetEventHandler()->FireSimpleEvent("dorender");
}

void TModule_QGPrimitives::RegisterPopupMenus()
{
    // The captions given here are only the first ones; MouseUp refreshes them from the switches
    // before it opens the menu.
    TModuleMenuTree* P = PopupMenus.GetPopupMenu(cPopup, true);
    P->AddEntry("show_triangles", "QGPRIMITIVE_HIDE_TRIANGLES", cMenuPositionAppend, 0, "",
                [this](TObject*) { SetShowTriangles(!ShowTriangles); });
    P->AddEntry("show_points", "QGPRIMITIVE_SHOW_POINTS", cMenuPositionAppend, 0, "",
                [this](TObject*) { SetShowPoints(!ShowPoints); });
    P->AddEntry("show_surface", "QGPRIMITIVE_HIDE_SURFACE", cMenuPositionAppend, 0, "",
                [this](TObject*) { SetShowSurface(!ShowSurface); });
    P->AddEntry("show_auto_update", "QGPRIMITIVE_AUTO_UPDATE_OFF", cMenuPositionAppend, 0, "",
                [this](TObject*) { SetAutoUpdate(!AutoUpdate); });
}

void TModule_QGPrimitives::RegisterToolbars()
{
    if (!ToolbarHandler)
        return;
    AddOrientationBar(*ToolbarHandler, ModuleName);
    TModuleToolbarHandlerBar* Tools = ToolbarHandler->AddBar("tools", "TOOLBARHINT_TOOLS", 2, ModuleName);
    Tools->AddButton("zoom_model", "zoom_model", "TOOLBARHINT_LABELING_ZOOM_PART",
                     [this](TObject*) { ZoomToPreview(); });
    // The button only requests the mode. Its pressed look is set in UpdateToolbarState from
    // MouseMode, so it also follows when MouseUp leaves the zoom mode.
    Tools->AddCheckButton("mode_zoom", "mode_zoom", 2, "TOOLBARHINT_LABELING_MODE_ZOOM", false,
                          [this](TObject*) { SetMouseMode(cModeZoom); });
    Tools->AddSpacer();
    Tools->AddCheckButton("mode_select", "mode_select", 2, "TOOLBARHINT_LABELING_MODE_SELECT", false,
                          [this](TObject*) { SetMouseMode(cModeSelect); });
}

void TModule_QGPrimitives::UpdateToolbarState()
{
    if (ParentModule)
        ParentModule->UpdateToolbarState();
    if (!ToolbarHandler)
        return;
    UpdateOrientationBar(*ToolbarHandler, ModuleName, ViewPort.get());
    if (TModuleToolbarHandlerBar* Tools = ToolbarHandler->GetBar("tools", ModuleName)) {
        if (TModuleToolbarHandlerEntry* E = Tools->FindEntry("mode_zoom"))
            E->SetDown(MouseMode == cModeZoom);
        if (TModuleToolbarHandlerEntry* E = Tools->FindEntry("mode_select"))
            E->SetDown(MouseMode == cModeSelect);
    }
}

// Mode has to be passed by value: MouseUp hands in PreviousMouseMode itself, which the first line
// overwrites. Through a reference the module would stay in zoom mode.
void TModule_QGPrimitives::SetMouseMode(uint8_t Mode)
{
    PreviousMouseMode = MouseMode;
    MouseMode = Mode;
    GetEventHandler()->FireCursorEvent("setcursor", Mode == cModeZoom ? 5 : 0);
    UpdateToolbarState();
    UpdateMenuState();
    // PreviousMouseMode still holds the mode before this call, so choosing the same mode again
    // refreshes the cursor and buttons but causes no repaint.
    if (PreviousMouseMode != MouseMode) {
        Redraw = true;
        GetEventHandler()->FireSimpleEvent("dorender");
        GetEventHandler()->FireSimpleEvent("updatestatusbar");
    }
}

void TModule_QGPrimitives::ZoomToPreview()
{
    // PreviewBox keeps its last value after the mesh is gone, so the mesh decides whether the box
    // may be used.
    if (ViewPort && PreviewMesh)
        ViewPort->ZoomToBox(PreviewBox);
    Redraw = true;
    GetEventHandler()->FireSimpleEvent("dorender");
}

// ---- factory -----------------------------------------------------------------------------------

const TQuarVixModuleClass* TModuleFactory_QGPrimitives::GetModuleClass() const
{
    return ModuleClassOf<TModule_QGPrimitives>();
}

void TModuleFactory_QGPrimitives::CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TModule_QGPrimitives*>(Module);
    if (!M)
        return;
    // Created without a parent. If no host adopts the frame, the module's destructor deletes it.
    M->Frame = new TModulePrimitiveFrame(nullptr, M);
    RegisterFrame(Handler, M->Frame, "qg_primitives");
}

void TModuleFactory_QGPrimitives::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TModule_QGPrimitives*>(Module);
    if (!M)
        return;
    const char* G = "qg_primitives";
    // Nothing a module event runs may leave it into the widget set's loop.
    auto Guarded = [](auto Body) {
        try {
            Body();
        } catch (const std::exception& E) {
            ShowMessageDialog(E.what(), pmtError, pmbOK);
        }
    };
    // The handler keeps a copy of M because it outlives this function. The inner body may take S
    // by reference, since Guarded runs it before returning.
    Events.RegisterEvent(std::make_unique<TModuleStringValueEvent>(
                             "qg_primitives_setcurrententity",
                             [M, Guarded](const std::string& S) { Guarded([&] { M->SetCurrentEntity(S); }); }),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("qg_primitives_update_mesh",
                                                              [M, Guarded] { Guarded([&] { M->UpdateMesh(); }); }),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("qg_primitives_onchange",
                                                              [M, Guarded] {
                                                                  Guarded([&] {
                                                                      // Checked on each firing, because the module can
                                                                      // exist without a frame.
                                                                      if (M->Frame)
                                                                          M->Frame->OnPrimitiveChanged();
                                                                  });
                                                              }),
                         G);
    Events.RegisterEvent(std::make_unique<TModuleSimpleEvent>("qg_primitives_update_virtualtree",
                                                              [M, Guarded] {
                                                                  Guarded([&] {
                                                                      if (M->Frame)
                                                                          M->Frame->UpdateVirtualTree();
                                                                  });
                                                              }),
                         G);
}

void RegisterPrimitivesModuleFactory()
{
    // Makes repeated calls harmless, so the name is never registered twice from here.
    if (!TModuleFactoryRegistrator::FindFactory("qg_primitives"))
        TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_QGPrimitives>());
}
