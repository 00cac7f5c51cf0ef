#pragma once
// The repair module, a child of the default module: it repairs the mesh of
// the current part through the part's repair option, draws the repair
// object in its own view with the previews of the add-triangles tool, and
// turns the user's clicks, drags, wheel steps and keys into the repair
// object's picks, selections and edits.
//
// The module keeps no pointer to the option or the repair object: each
// operation asks the default module for the current part option again. The
// two edge picks of the add-triangles tool point into the working mesh; they
// are kept with the repair object's change count and dropped as soon as the
// mesh changed, so a pick into a replaced mesh is never read.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "mesh/repair/module/Unit_SnapIn_MeshRepair.h"
#include "modules/default/Unit_BauteilModuleInterface.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TMeshRepairFrame;
class TModuleOption_MeshRepair;
class TQGM_BasicMesh;
class TQGM_MeshTree;
class TQGM_MeshTreeMesh;
class TQGM_MeshRepairObject;
class TRepairActionHandler;
class TSnapIn_Background_Gradient;
class TSnapIn_CoordSystem;
class TMRay;
class TCalculationThread;
struct TMeshEdge;
struct TOutbox;

class TQuarVixModule_MeshRepair : public TQuarVixModule_Bauteil_Virtual,
                                  public IBauteilSubModuleInterface,
                                  public ISnapIn_MeshRepairModuleInterface {
public:
    TQuarVixModule_MeshRepair(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner);
    ~TQuarVixModule_MeshRepair() override;

    static std::string ClassName() { return "TQuarVixModule_MeshRepair"; }
    static std::string GetModuleCaption() { return "Reparatur"; }

    // Tool modes.
    static constexpr uint8_t cToolZoom = 0;
    static constexpr uint8_t cToolSelectFaces = 1;
    static constexpr uint8_t cToolSelectSurfaces = 2;
    static constexpr uint8_t cToolSelectShells = 3;
    static constexpr uint8_t cToolAddFaces = 4;
    static constexpr uint8_t cToolAddNodes = 6;
    static constexpr uint8_t cToolRectangleSelection = 9;
    // Past this many border edges the statistics stop updating on their own.
    static constexpr int32_t cAutoUpdateBorderEdgeLimit = 1000;
    // Key codes as the view sends them.
    static constexpr int32_t cKeyDelete = 46;
    static constexpr int32_t cKeyPadPlus = 107;
    static constexpr int32_t cKeyPlus = 187;
    static constexpr int32_t cKeyPadMinus = 109;
    static constexpr int32_t cKeyMinus = 189;

    void Activate() override;
    void Deactivate() override;
    void RenderScene() override;
    void DoubleClick(int32_t X, int32_t Y) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
    bool KeyDown(int32_t& Key, TShiftState Shift) override;
    bool KeyUp(int32_t& Key, TShiftState Shift) override;
    void ApplicationIdle() override;
    void GetStatusText(std::string& Caption, std::string& Description) override;
    void RegisterIcons() override;
    void RegisterMainMenu() override;
    void RegisterPopupMenus() override;
    void RegisterToolbars() override;
    void UpdateToolbarState() override;
    void UpdateMenuState() override;

    // IBauteilSubModuleInterface
    void CurrentPartChanged() override;
    // ISnapIn_MeshRepairModuleInterface
    TQGM_MeshRepairObject* GetRepairObject() override { return GetCurrentRepairObject(); }
    TViewPort* GetViewPort() override { return TQuarVixModule_Virtual::GetViewPort(); }
    TOGLscreen* GetScreen() override { return TQuarVixModule_Virtual::GetScreen(); }

    IBauteilModuleInterface* GetPartModule() const;
    TModuleOption_MeshRepair* GetCurrentRepairOption() const;
    TQGM_MeshRepairObject* GetCurrentRepairObject() const;

    void CreateRepairOption(TObject* Sender);
    void SelectRepairOption(int32_t OptionID);
    void RemoveRepairOption();
    void SaveOptionView();
    void RestoreOptionView();

    void SetToolMode(uint8_t Mode);
    // Kind 0 or 3 all faces, 1 the selected faces; else (or without a
    // repair) an all-zero box.
    void GetZoomBox(int32_t Kind, TOutbox& Box) const;
    void ZoomTo(int32_t Kind);

    // ---- commands ----
    void UpdateSelectionTools();
    void DeleteSelection();
    void FlipSelection();
    void ToggleSelection();
    void ClearSelection();
    void SelectAll();
    void ExpandSelection();
    void ShrinkSelection();
    void FixFlippedTriangles();
    void CloseTrivialHoles();
    void CloseAllHoles();
    void RemoveDoubleFaces();
    void SplitUnorientedEdges();
    void ZoomPart();
    void Stitch();
    void AutomaticRepair();
    void RemoveDegenerateFaces();
    // One smoothing pass over the selected faces.
    void SmoothSelection();
    // The popup commands at the point of the right-click press.
    void EdgeCommand(const std::string& Entry);
    void FaceCommand(const std::string& Entry);
    TMeshEdge* EdgeAtPress() const;
    // A new part of the selected faces beside the repaired part; the
    // working mesh keeps them.
    void ExtractSelectionAsPart();
    // The working mesh becomes a new part; the repair ends, and on Yes the
    // old part goes.
    void ApplyRepair();
    void ZoomSelection();
    // Searches the working mesh for self-intersections under a progress
    // dialog; the crossing segments and the faces involved are drawn.
    void DetectSelfIntersections();
    // Takes over the finished search's result while the thread still holds it.
    void SelfIntersectionsFound(TCalculationThread* Thread);
    // True when the hole filling may run: small holes at once, big ones
    // after the user accepted the estimated duration.
    bool CheckHoleComplexity(TMeshEdge* Edge);
    // The message that tells the user how long hole filling may take.
    static std::string HoleComplexityMessage(double Estimate);

    // The two add-triangles picks, nullptr when unset or stale.
    TMeshEdge* GetHoveredEdge();
    TMeshEdge* GetAnchorEdge();
    void SetHoveredEdge(TMeshEdge* Edge);
    void SetAnchorEdge(TMeshEdge* Edge);
    void ClearEdgePicks();
    // The triangles the add-triangles tool would make between the anchor and
    // the hovered edge, each in both windings: 9 floats per triangle.
    static void BuildTrianglePreview(const TMeshEdge& Anchor, const TMeshEdge& Hovered, std::vector<float>& Out);

    // The mesh ray through a window point, nullptr without a view port or
    // repair object; the pick tolerance of five pixels in world units.
    std::unique_ptr<TMRay> MeshRayAt(int32_t X, int32_t Y) const;
    float PickTolerance() const;

    uint8_t ToolMode = cToolSelectFaces;
    bool DragSelecting = false;
    uint8_t SelectionSense = 0;
    int32_t MouseDownX = 0;
    int32_t MouseDownY = 0;
    bool HighlightErrors = false;
    bool ShellSelectionChanged = false;
    // The popup the last short right click opened ("" when none).
    std::string LastPopup;
    std::unique_ptr<TSnapIn_CoordSystem> CoordSystemSnapIn;
    std::unique_ptr<TSnapIn_Background_Gradient> BackgroundSnapIn;
    std::unique_ptr<TRepairActionHandler> RepairScripts;

    // The side frame, nullptr once the frame host freed it.
    TMeshRepairFrame* GetFrame() const;
    void SetFrame(TMeshRepairFrame* AFrame);

private:
    // The frame host owns the frame once it took it; until then the module.
    TMeshRepairFrame* FFrame = nullptr;
    QPointer<QWidget> FFrameAlive;
    TModuleEventHandler* Events() const { return GetEventHandler(); }
    void ReportChanges();
    bool PickAndSelect(const TMRay& Ray, bool ClearFirst);
    void DropStalePicks();
    // The current snap-in when it is a repair snap-in.
    TSnapIn_MeshRepair* RepairSnapIn() const;
    // The new part made from Mesh in the group of the repaired part.
    TQGM_MeshTreeMesh* AddResultPart(std::unique_ptr<TQGM_BasicMesh> Mesh, const std::string& Rule,
                                     TQGM_MeshTreeMesh& OldPart, TQGM_MeshTree& Tree);
    void RevealPart(TQGM_MeshTreeMesh* Part);
    TMeshEdge* FHoveredEdge = nullptr;
    TMeshEdge* FAnchorEdge = nullptr;
    const TQGM_MeshRepairObject* FPickObject = nullptr;
    uint32_t FPickChangeCount = 0;
    bool FRectangleDrag = false;
};

class TModuleFactory_MeshRepair : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "meshrepair"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    std::string GetParentModuleName() const override { return "default"; }
    TModuleFactory* GetParentFactoryClass() const override;
    // The repair frame, shown for "meshrepair".
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
    void AddSettingsPages(TGUISettingHandler* Settings) override;
    // "Part repair" in the default module's Extras menu, its part popup and
    // the project tree's part popup.
    void RegisterParentMainMenu(TQuarVixModule_Virtual* Parent) override;
    void RegisterParentPopupMenus(TQuarVixModule_Virtual* Parent, std::vector<std::string>& PopupEntries) override;
    void AddTreePopupEntries(const std::string& PopupName, TModuleMenuTreeEntry* MenuItem, TQuarvixEngine* Engine,
                             TModulePopupMenuTreeList* Popups) override;
};

// Option type 11, its tree entries, the repair actions and the module's
// factory (once; later calls do nothing).
void RegisterMeshRepairModuleFactory();
