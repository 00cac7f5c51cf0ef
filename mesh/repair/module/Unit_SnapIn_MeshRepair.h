#pragma once
// The base of the repair module's tool snap-ins: the module hands its view
// drawing and its mouse input to the current snap-in when it is one of
// these. The base hooks change nothing.
#include <string>

#include "foundation/math/Unit_WindowInput.h"
#include "modules/system/Unit_QMS_ModuleSnapIn.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TQGM_MeshRepairObject;
class TViewPort;

// What a repair snap-in reaches through its module: the view port and the
// popup services of every module, and the current repair object.
class ISnapIn_MeshRepairModuleInterface : public virtual ISnapIn_ModuleInterface {
public:
    virtual TQGM_MeshRepairObject* GetRepairObject() = 0;
};

class TSnapIn_MeshRepair : public TQMS_ModuleSnapIn {
public:
    explicit TSnapIn_MeshRepair(ISnapIn_MeshRepairModuleInterface* AOwner) : Owner(AOwner) {}

    std::string GetName() const override { return "meshrepair"; }
    virtual void RenderBeforeOverlay(TViewPort& /*View*/) {}
    virtual void RenderAfterOverlay(TViewPort& /*View*/) {}
    virtual bool MouseDown(int32_t /*X*/, int32_t /*Y*/, TViewPort& /*View*/, TShiftState /*Shift*/) { return false; }
    virtual bool MouseMove(int32_t /*X*/, int32_t /*Y*/, TViewPort& /*View*/, TShiftState /*Shift*/) { return false; }
    virtual bool MouseUp(int32_t /*X*/, int32_t /*Y*/, TViewPort& /*View*/, TShiftState /*Shift*/) { return false; }
    virtual bool DoubleClick(int32_t /*X*/, int32_t /*Y*/, TViewPort& /*View*/) { return false; }

    // The module that owns the snap-in; not owned.
    ISnapIn_MeshRepairModuleInterface* Owner;
};
