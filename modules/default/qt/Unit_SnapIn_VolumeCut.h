#pragma once
// The view add-on of the volume-cut tool. While the tool is open it is the
// default module's current snap-in: it owns the plane cutter and passes the
// module's render and mouse hooks to the current cutter (nil or the plane
// cutter), and tells the cutter the scene and the last mouse-down.

#include <cstdint>
#include <memory>
#include <string>

#include "modules/default/cutting/Unit_VolumeCut_CutterObject.h"
#include "modules/system/Unit_QMS_SceneSnapIns.h"

class ISnapIn_DefaultModuleInterface;
class TModuleEventHandler;
class TQuarVixModule_Virtual;

class TSnapIn_VolumeCut : public TSnapIn_Default, public IVolumeCutSnapIn {
public:
    // Module: the owning module (its events); Interface: what the snap-in
    // asks of the default module.
    TSnapIn_VolumeCut(TQuarVixModule_Virtual* AModule, ISnapIn_DefaultModuleInterface* AInterface);
    ~TSnapIn_VolumeCut() override;

    std::string GetName() const override { return "volumecut"; }
    void Activate() override;
    void Deactivate() override { ResetOnActivate = true; }
    bool GetStatusText(std::string& Line1, std::string& Line2) override;
    void PartInformationChanged(bool Full) override;
    void PartStateChanged() override {}
    void RenderBackground(TViewPort& View) override;
    void RenderScene(TViewPort& View) override;
    void RenderOverlay(TViewPort& View) override;
    bool MouseDown(TViewPort& View, int32_t X, int32_t Y, TMouseButton Button, TShiftState Shift) override;
    bool MouseMove(TViewPort& View, int32_t X, int32_t Y, TShiftState Shift) override;
    bool MouseUp(TViewPort& View, int32_t X, int32_t Y, TMouseButton Button) override;
    bool MouseHover(TViewPort& View, int32_t X, int32_t Y) override;
    bool ContinueModuleHandling() override { return true; }

    void StartPlaneCut(int32_t Axis, bool AOnlySelected, float Position, const TOutbox& Box);
    void ActivatePlaneCutter() { CurrentCutter = PlaneCutter.get(); }
    void DeactivateCutter() { CurrentCutter = nullptr; }
    bool IsPlaneCutterActive() const { return CurrentCutter != nullptr && CurrentCutter == PlaneCutter.get(); }
    bool IsPolygonCutterActive() const { return false; }
    void MoveToSurfacePoint();
    void MoveThroughSurfacePoint();
    void AlignToSurfaceNormal();

    // IVolumeCutSnapIn
    TQGM_MeshTree* GetMeshTree() override;
    void GetMousePosition(int32_t& X, int32_t& Y) override
    {
        X = MouseX;
        Y = MouseY;
    }
    void PassToModule(const std::string& Text, int32_t A, int32_t B) override;

    TCutterObject_Plane* GetPlaneCutter() const { return PlaneCutter.get(); }
    TCutterObject* GetCurrentCutter() const { return CurrentCutter; }
    ISnapIn_DefaultModuleInterface* GetModuleInterface() const { return FInterface; }
    TQuarVixModule_Virtual* GetModule() const { return FModule; }

    bool ResetOnActivate = true;
    bool OnlySelected = false;
    int32_t MouseX = 0;
    int32_t MouseY = 0;

private:
    void Fire(const char* Name) const;

    TQuarVixModule_Virtual* FModule;
    ISnapIn_DefaultModuleInterface* FInterface;
    TCutterObject* CurrentCutter = nullptr;
    std::unique_ptr<TCutterObject_Plane> PlaneCutter;
};
