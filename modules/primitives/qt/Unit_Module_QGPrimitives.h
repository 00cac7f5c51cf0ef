#pragma once
// The primitives module, a child of the project module: the user edits one
// parametric primitive in the side frame's parameter tree while the 3D view
// shows a live preview of it, and "Create Primitive" hands the mesh to the
// mesh manager as a new part of the current scene. The primitive is chosen
// elsewhere and arrives by its identifier ("qg_primitives_setcurrententity").
//
// A build that fails (a shape's refusal, the triangle limit) or that the
// user cancels leaves no preview; its message reaches the user as an error
// dialog and the module stays usable until the next valid build.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/math/Unit_VectorTypes.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TGLColorSurface;
class TModulePrimitiveFrame;
class TQGM_BasicMesh;
class TQGM_VirtualMesh;
class TQGPrimitive_Entity;
class TQGPrimitive_Handler;
class TQGPrimitive_Handler_quarvix;
class TQGPrimitive_TreeObjectHandler;
class TSnapIn_Background_Gradient;
class TSnapIn_CoordSystem;

// Builds with more triangles than this show a progress form with Cancel.
inline constexpr int64_t cPrimitiveProgressFormTriangles = 1000000;

class TModule_QGPrimitives : public TQuarVixModule_Bauteil_Virtual {
public:
    TModule_QGPrimitives(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner);
    ~TModule_QGPrimitives() override;

    static std::string ClassName() { return "TModule_QGPrimitives"; }
    static std::string GetModuleCaption() { return "Primtives"; }
    static bool HasContextArea() { return true; }

    void Activate() override;
    void Deactivate() override {}
    void RenderScene() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
    void RegisterIcons() override;
    void RegisterPopupMenus() override;
    void RegisterToolbars() override;
    void UpdateToolbarState() override;

    // The registry's primitive of that name (none for an unknown name); a
    // found one loads its stored defaults and is built. Then fires
    // "qg_primitives_onchange". A failing build is reported, not raised.
    void SetCurrentEntity(const std::string& Name);
    // Frees the preview and builds it again from the current primitive;
    // with Zoom the view fits the new bounding box. A failing or cancelled
    // build leaves no preview and raises.
    void RebuildMesh(bool Zoom);
    // RebuildMesh, with a failure shown to the user (a cancel silently);
    // false when it failed.
    bool RebuildMeshReported(bool Zoom);
    // Rebuilds when the primitive changed and auto update is on.
    void UpdateMesh();
    // Turns the current primitive into a part of the current scene. Raises
    // when the build fails; nothing reaches the mesh manager then.
    void CreatePart(bool Select);
    // The parameter rows of the current primitive's display items.
    void FillTree();
    void SetMouseMode(uint8_t Mode);
    // A click on the coordinate cross's element Code (1 to 7): codes 1, 2
    // and 3 turn to the top, left and front view, or to the opposite one
    // when the view is that already; 7 to the iso view; others nothing.
    void AxisClicked(int32_t Code);
    // Zooms to the preview's bounding box and fires "dorender".
    void ZoomToPreview();
    // The scene's zoom buttons all frame the preview.
    bool SceneZoomButtonClick(const std::string&) override
    {
        ZoomToPreview();
        return true;
    }

    // Option switches of the popup; the caption of its entry follows.
    void SetShowTriangles(bool Value);
    void SetShowPoints(bool Value);
    void SetShowSurface(bool Value);
    void SetAutoUpdate(bool Value);

    TQGPrimitive_Handler* GetRegistry() const;
    TQGPrimitive_Entity* GetCurrentPrimitive() const { return CurrentPrimitive; }
    TQGM_BasicMesh* GetPreviewMesh() const { return PreviewMesh.get(); }
    TGLColorSurface* GetPreviewSurface() const { return PreviewSurface.get(); }
    const TOutbox& GetPreviewBox() const { return PreviewBox; }
    TQGPrimitive_TreeObjectHandler* GetTreeObjectHandler() const { return TreeObjectHandler.get(); }
    TSnapIn_CoordSystem* GetCoordSystemSnapIn() const { return CoordSystemSnapIn.get(); }

    uint8_t MouseMode = 1;
    uint8_t PreviousMouseMode = 1;
    int32_t MouseDownX = 0;
    int32_t MouseDownY = 0;
    bool ShowPoints = false;
    bool ShowTriangles = true;
    bool ShowSurface = true;
    bool AutoUpdate = true;
    TModulePrimitiveFrame* Frame = nullptr; // the frame host owns it once shown

private:
    // Builds the current primitive into Mesh with the progress form for
    // large builds; raises ECalculationTerminated on Cancel.
    void BuildControlled(TQGM_VirtualMesh& Mesh);
    void UpdatePopupCaptions();

    std::unique_ptr<TQGPrimitive_Handler_quarvix> Registry;
    std::unique_ptr<TSnapIn_Background_Gradient> BackgroundSnapIn;
    std::unique_ptr<TSnapIn_CoordSystem> CoordSystemSnapIn;
    TQGPrimitive_Entity* CurrentPrimitive = nullptr; // the registry's
    std::unique_ptr<TQGM_BasicMesh> PreviewMesh;
    TOutbox PreviewBox{};
    std::unique_ptr<TGLColorSurface> PreviewSurface;
    std::unique_ptr<TQGPrimitive_TreeObjectHandler> TreeObjectHandler;
    bool FRectangle = false;
    bool FBuilding = false;
};

class TModuleFactory_QGPrimitives : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "qg_primitives"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    std::string GetParentModuleName() const override { return "quarvix"; }
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
};

// The module's factory (once; later calls do nothing).
void RegisterPrimitivesModuleFactory();
