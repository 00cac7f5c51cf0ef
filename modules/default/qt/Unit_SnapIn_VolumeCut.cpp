/*
 * Connects the volume-cut tool to its module: view hooks go down to whichever cutter is current,
 * and named events go up through the module's event handler so that frame, status bar and view
 * refresh. With no current cutter the render hooks draw nothing and the mouse hooks return false.
 * StartPlaneCut or ActivatePlaneCutter has to select the plane cutter before the surface commands
 * have an effect. A missing module or interface is tolerated: events are dropped and the mesh tree
 * is null.
 */
#include "modules/default/qt/Unit_SnapIn_VolumeCut.h"

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/default/Unit_SnapIn_Default.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

TSnapIn_VolumeCut::TSnapIn_VolumeCut(TQuarVixModule_Virtual* AModule, ISnapIn_DefaultModuleInterface* AInterface)
    : TSnapIn_Default(AModule), FModule(AModule), FInterface(AInterface),
      PlaneCutter(std::make_unique<TCutterObject_Plane>(this))
{
    // The cutter gets the handler pointer once, here, whereas this class asks the module for it
    // again at each event.
    PlaneCutter->SetEventHandler(FModule ? FModule->GetEventHandler() : nullptr);
}

TSnapIn_VolumeCut::~TSnapIn_VolumeCut() = default;

void TSnapIn_VolumeCut::Fire(const char* Name) const
{
    if (TModuleEventHandler* E = FModule ? FModule->GetEventHandler() : nullptr)
        E->FireSimpleEvent(Name);
}

TQGM_MeshTree* TSnapIn_VolumeCut::GetMeshTree()
{
    return FInterface ? FInterface->GetCurrentMeshTree() : nullptr;
}

void TSnapIn_VolumeCut::PassToModule(const std::string& Text, int32_t A, int32_t B)
{
    if (TModuleEventHandler* E = FModule ? FModule->GetEventHandler() : nullptr)
        E->FireTwoIntValueEvent(Text, A, B);
}

void TSnapIn_VolumeCut::Activate()
{
    if (TModuleEventHandler* E = FModule ? FModule->GetEventHandler() : nullptr)
        E->FireStringValueEvent("showframe", "default_volumecut");
    // The hover and the picked points are cleared before the events below go out, so a listener
    // that reads the cutter finds the cleared state. Deactivate sets the flag again for the next
    // opening.
    if (ResetOnActivate) {
        PlaneCutter->HoverHandle = 0;
        PlaneCutter->PickedCount = 0;
    }
    Fire("default_updatevolumecutinfo");
    Fire("updatestatusbar");
    Fire("default_volumecut_onactivate");
    Fire("dorender");
}

bool TSnapIn_VolumeCut::GetStatusText(std::string& Line1, std::string& Line2)
{
    // Both lines are emptied first, so an idle plane mode or no active plane cutter gives empty
    // texts. The result is true even then.
    Line1.clear();
    Line2.clear();
    if (IsPlaneCutterActive()) {
        switch (PlaneCutter->Mode) {
        case cPlaneModeVertical:
            Line1 = GetText("VOLUMECUT_STATUSSTRING_VERTICAL1");
            Line2 = GetText("VOLUMECUT_STATUSSTRING_VERTICAL2");
            break;
        case cPlaneModeTangential:
            Line1 = GetText("VOLUMECUT_STATUSSTRING_TANGENTIAL1");
            Line2 = GetText("VOLUMECUT_STATUSSTRING_TANGENTIAL2");
            break;
        case cPlaneModeThreePoints:
            Line1 = GetText("VOLUMECUT_STATUSSTRING_3POINTS1");
            Line2 = GetText("VOLUMECUT_STATUSSTRING_3POINTS2");
            break;
        default:
            break;
        }
    }
    return true;
}

void TSnapIn_VolumeCut::PartInformationChanged(bool Full)
{
    if (CurrentCutter)
        CurrentCutter->NotifyFlag(Full);
}

void TSnapIn_VolumeCut::RenderBackground(TViewPort&)
{
    if (CurrentCutter)
        CurrentCutter->Render();
}

void TSnapIn_VolumeCut::RenderScene(TViewPort&)
{
    if (CurrentCutter)
        CurrentCutter->RenderTransparent();
}

void TSnapIn_VolumeCut::RenderOverlay(TViewPort&)
{
    if (CurrentCutter)
        CurrentCutter->RenderOverlay();
}

bool TSnapIn_VolumeCut::MouseDown(TViewPort& View, int32_t X, int32_t Y, TMouseButton Button, TShiftState Shift)
{
    // Stored before the cutter is called, so a cutter that asks GetMousePosition while handling
    // this click gets the new point. Moves and hovers leave the stored point alone.
    MouseX = X;
    MouseY = Y;
    return CurrentCutter && CurrentCutter->MouseDown(View, static_cast<int32_t>(Button), X, Y, Shift);
}

bool TSnapIn_VolumeCut::MouseMove(TViewPort& View, int32_t X, int32_t Y, TShiftState Shift)
{
    return CurrentCutter && CurrentCutter->MouseMove(View, X, Y, Shift);
}

bool TSnapIn_VolumeCut::MouseUp(TViewPort& View, int32_t X, int32_t Y, TMouseButton Button)
{
    // This hook receives no shift state, so the cutter gets an empty one.
    return CurrentCutter && CurrentCutter->MouseUp(View, static_cast<int32_t>(Button), X, Y, TShiftState{});
}

bool TSnapIn_VolumeCut::MouseHover(TViewPort& View, int32_t X, int32_t Y)
{
    return CurrentCutter && CurrentCutter->MouseHover(View, X, Y, TShiftState{});
}

void TSnapIn_VolumeCut::StartPlaneCut(int32_t Axis, bool AOnlySelected, float Position, const TOutbox& Box)
{
    CurrentCutter = PlaneCutter.get();
    // The mode goes back to idle before the plane is placed, so a new cut does not start in the
    // picking mode of the last one.
    PlaneCutter->SetMode(cPlaneModeIdle);
    PlaneCutter->SetPlaneForAxis(Axis, Box, Position, true);
    OnlySelected = AOnlySelected;
}

void TSnapIn_VolumeCut::MoveToSurfacePoint()
{
    // Without a cutter nothing moves and no event is fired. Otherwise the events follow the move,
    // so that the redraw and the info display use the new plane.
    if (!CurrentCutter)
        return;
    if (IsPlaneCutterActive())
        PlaneCutter->MoveToSurfacePoint();
    Fire("dorender");
    Fire("default_updatevolumecutinfo");
}

void TSnapIn_VolumeCut::MoveThroughSurfacePoint()
{
    if (!CurrentCutter)
        return;
    if (IsPlaneCutterActive())
        PlaneCutter->MoveThroughSurfacePoint();
    Fire("dorender");
    Fire("default_updatevolumecutinfo");
}

void TSnapIn_VolumeCut::AlignToSurfaceNormal()
{
    if (!CurrentCutter)
        return;
    if (IsPlaneCutterActive())
        PlaneCutter->AlignToSurfaceNormal();
    Fire("dorender");
    Fire("default_updatevolumecutinfo");
}
