#pragma once
// The boolean module, a child of the default module: the parts selected on
// activation take part, added (green) or subtracted (red); a click toggles a
// part's role. The parts are checked for closed, oriented solids, merged and
// combined by the exact boolean pipeline, and the result is shown as a
// preview until it is applied to the scene or discarded.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/math/Unit_VectorTypes.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TGLColorSurface;
class TIntMapRBTree;
class TQGM_BasicMesh;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
class TMRay;
class TBooleanOperationFrame;
class TSnapIn_CoordSystem;
class TSnapIn_Background_Gradient;

class TQuarVixModule_Boolean : public TQuarVixModule_Bauteil_Virtual {
public:
    TQuarVixModule_Boolean(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner);
    ~TQuarVixModule_Boolean() override;

    static std::string ClassName() { return "TQuarVixModule_Boolean"; }
    static std::string GetModuleCaption() { return "Boolean"; }

    void Activate() override;
    void Deactivate() override;
    void RenderScene() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
    bool KeyDown(int32_t& Key, TShiftState Shift) override;
    void RegisterIcons() override;
    void RegisterPopupMenus() override;
    void RegisterToolbars() override;
    void UpdateToolbarState() override;

    // 0 add, 1 subtract, 2 intersect. Each thread of the run goes under its
    // own progress dialog. Integer-mesh errors propagate; the preview stays.
    void PerformOperation(uint8_t Operation);
    // A successful run's result becomes the preview.
    void CalculationFinished(std::unique_ptr<TQGM_BasicMesh> Result);
    void DiscardResult();
    void ApplyResult();
    void CheckParts();
    void CountRoles(int32_t& Adds, int32_t& Subtracts) const;
    // (name, part id) of every part with role 2 (Subtract) or 1.
    std::vector<std::pair<std::string, int32_t>> FillPartList(bool Subtract) const;
    void SetPartRole(int32_t PartId, bool Subtract);
    uint8_t GetRole(int32_t PartId) const;
    void UpdatePopupEntries();
    void SetMouseMode(uint8_t Mode);
    TQGM_MeshTreeMesh* PartAtRay(const TMRay& Ray) const;
    TOutbox GetZoomBox() const;
    void ZoomButtonClick();
    // The scene's zoom buttons all frame the operands or the preview.
    bool SceneZoomButtonClick(const std::string& ButtonName) override;

    bool HasPreview() const { return PreviewMesh != nullptr; }
    TQGM_BasicMesh* GetPreviewMesh() const { return PreviewMesh.get(); }

    uint8_t MouseMode = 1;
    uint8_t PreviousMouseMode = 1;
    int32_t MouseDownX = 0;
    int32_t MouseDownY = 0;
    // Part id -> 1 add, 2 subtract; parts without an entry take no part.
    std::unique_ptr<TIntMapRBTree> Roles;
    std::unique_ptr<TQGM_BasicMesh> PreviewMesh;
    std::unique_ptr<TGLColorSurface> PreviewSurface;
    TOutbox PreviewBox{};
    uint8_t Operation = 0;
    int32_t PartCount = 0;
    std::string FirstPartName;
    bool PartsValid = false;
    bool RemoveOriginalParts = true;
    TBooleanOperationFrame* Frame = nullptr; // the frame host owns it once shown
    std::unique_ptr<TSnapIn_CoordSystem> CoordinateSystem;
    std::unique_ptr<TSnapIn_Background_Gradient> Background;
    bool ZoomRectangleOpen = false;

private:
    TQGM_MeshTree* Tree() const;
    void Log(const std::string& Text);
    void CameraChanged();
};

class TModuleFactory_Boolean : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "boolean"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    std::string GetParentModuleName() const override { return "default"; }
    TModuleFactory* GetParentFactoryClass() const override;
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
};

// The module's factory and its setting defaults (once; later calls do nothing).
void RegisterBooleanModuleFactory();
