#pragma once
// The default module: the main view of the scene. It owns nothing of the
// parts (they belong to the current scene of the global tree handler and
// the meshes to the mesh manager) but ids of the current part, group and
// option; it draws the scene, turns the mouse and keys of the 3D view into
// selection, camera and part moves, imports the files given to it, and
// offers the part commands. The part modules reach it through
// IBauteilModuleInterface, its snap-ins through
// ISnapIn_DefaultModuleInterface, the machine engines through
// IDefaultModuleEngineInterface.
//
// The class is one unit in several sources: the core, drawing and current
// part (this unit's .cpp), input (_Input), loading (_Load), the part
// commands (_Commands), the marking, view and module commands (_View) and
// the menus, popups, toolbars, platform overview and collision test
// (_Menus).

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/math/Unit_VectorTypes.h"
#include "modules/default/Unit_BauteilModuleInterface.h"
#include "modules/default/Unit_SnapIn_Default.h"
#include "modules/system/Unit_Engine_Default.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TFileImportEntry;
class TGLPointVertexBuffer;
class TSnapIn_Logo;
class TQMS_UndoManagerState_MeshTransform;
class TQuarVixTreeEntry_Section_QGM_Meshes;
class TModuleOption;
class TPricingHandler;
class TQGM_CullingCache;
class TQGM_MeshTreeGroup;
class TQuarvixEngine;
class TQuarVixTreeEntry_QGM_Mesh;
class TSnapIn_CoordSystem;
class TSnapIn_Default;
class TDefaultModuleFrame;

// Mouse modes.
inline constexpr uint8_t cMouseModeZoom = 0;
inline constexpr uint8_t cMouseModeSelect = 1;
inline constexpr uint8_t cMouseModeAlign = 2;
// 5, 6, 7: the x, y or z cut plane goes through the surface point clicked.
inline constexpr uint8_t cMouseModeSetCutX = 5;
inline constexpr uint8_t cMouseModeSetCutZ = 7;
inline constexpr uint8_t cMouseModeCenterView = 8;

// Kinds of GetZoomBox.
inline constexpr int32_t cZoomModels = 0;
inline constexpr int32_t cZoomMarked = 1;
inline constexpr int32_t cZoomPlatform = 2;
inline constexpr int32_t cZoomAll = 3;

// Cursor numbers of "setcursor".
inline constexpr int32_t cCursorDefault = 0;
inline constexpr int32_t cCursorCross = -3;
inline constexpr int32_t cCursorZoom = 5;
inline constexpr int32_t cCursorMove = 6;
inline constexpr int32_t cCursorRotate = 7;

// The highest "Anzahl" of a part list section and of the duplicate
// dialog's count.
inline constexpr int32_t cMaxPartCount = 30000;

// The share of triangles a level-of-detail menu tag stands for: 1000 0.001,
// 5000 0.005, 1 0.01, 2 0.02, 5 0.05, 10 0.1, 20 0.2, 50 0.5, 75 0.75,
// 100 1.0. Any other tag answers 0: the callers differ in what an unknown
// tag means (SetLevelOfDetail shows the full mesh, ApplyTriangleReduction
// reduces to 0.75), so each applies its own fallback.
float LevelOfDetailFactorOfTag(int32_t Tag);

// The part export entries: the menu and popup name below "export", the
// event and the writer's format id, in the order of the export submenu.
struct TDefaultExportEntry {
    const char* MenuName;
    const char* MenuKey;
    const char* PopupKey;
    const char* Event;
    int32_t Type;
};
const std::vector<TDefaultExportEntry>& DefaultExportEntries();
// (event, format id) of every entry.
std::vector<std::pair<std::string, int32_t>> DefaultExportEvents();

class TQuarVixModule_Default : public TQuarVixModule_Virtual,
                               public IBauteilModuleInterface,
                               public ISnapIn_DefaultModuleInterface,
                               public IDefaultModuleEngineInterface {
public:
    TQuarVixModule_Default(TQuarVixModuleHandler* AModuleHandler, TQuarVixModule_Virtual* AOwner);
    ~TQuarVixModule_Default() override;

    static std::string ClassName() { return "TQuarVixModule_Default"; }
    static std::string GetModuleCaption() { return "Quarvix STL Viewer"; }

    // ---- module slots (core) ----
    void Activate() override;
    void Deactivate() override;
    // Adds the parts section to the module tree.
    void Initialize() override;
    void RenderScene() override;
    // Detaches the parts section from the scenes and frees the module's GL
    // objects; the view's context is current (the window calls it before
    // the view goes).
    void Shutdown() override;
    // Clears the patch outline and the collision markers.
    void HandleShortCut(int32_t Index) override;
    void ApplicationIdle() override;

    // ---- input (_Input) ----
    void DoubleClick(int32_t X, int32_t Y) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
    bool KeyDown(int32_t& Key, TShiftState Shift) override;
    bool KeyUp(int32_t& Key, TShiftState Shift) override;
    void SetMouseMode(uint8_t Mode);
    uint8_t GetMouseMode() const { return FMouseMode; }
    // The orientation buttons and the view-orientation keys.
    void ToolbarButtonClick(const std::string& BarName, const std::string& ButtonName) override;

    // ---- loading (_Load) ----
    void LoadFile(TFileImportList* ImportList, bool Activate) override;
    void LoadImportedFile(TFileImportEntry* Entry);
    // A ".ktwlist" part list (the handler of "loadktwlist").
    void LoadKtwList(const std::string& FileName);
    void AddPartsByDialog();

    // ---- part commands (_Commands) ----
    void AddPart(TObject* Sender);
    void DuplicateMarked(TObject* Sender);
    // Copies of Part into the open duplicate undo state; Copies < 1 raises
    // "invalid count".
    void Duplicate(TQGM_MeshTreeMesh* Part, int32_t Copies, const TVector3f& Gap, const TOutbox& Box, int32_t NX,
                   int32_t NY, int32_t NZ, bool Arrange);
    void RemoveMarked(TObject* Sender);
    void RemoveGroup(TObject* Sender);
    void DissolveGroup(TObject* Sender);
    void RenamePart(TObject* Sender);
    void RenameGroup(TObject* Sender);
    void InvertNormals(TObject* Sender);
    void MirrorPart(TObject* Sender);
    void ChangeColor(TObject* Sender);
    void ChangeGroupColor(TObject* Sender);
    void SetLevelOfDetail(TObject* Sender);
    void MoveByDialog(TObject* Sender);
    void RotateByDialog(TObject* Sender);
    void ScaleByDialog(TObject* Sender);

    // ---- export (_Export) ----
    // Writes the current part with the writer of that format id; raises
    // "There are no selected files!" without a current part.
    void ExportCurrentPart(int32_t TypeId);
    // Asks for the file, checks the placed copy of the container's meshes
    // when the writer wants it, and writes it; true when the file was
    // written, false when the user cancelled the dialog or the check form.
    bool ExportPartToFile(const TModuleOptionMeshContainer& Container, int32_t TypeId, const std::string& Name);
    void ExportProjectAsSTL(TObject* Sender);
    // Through the plugged-in slicing commands; nothing without them.
    void SliceCurrentPart(TObject* Sender);
    void SliceMarkedToSliceGroup(TObject* Sender);
    // The save question of a removal (message key): false when the removal
    // must not go on (a save dialog or check form was cancelled).
    bool AskToSaveBeforeRemoval(const std::string& MessageKey);
    // Where tests answer the export save dialogs (title, filter and the
    // proposed path in FileName): false cancels.
    using TExportSaveDialogHook =
        std::function<bool(const std::string& Title, const std::string& Filter, std::string& FileName)>;
    static TExportSaveDialogHook& ExportSaveDialogHook();

    // ---- marking, visibility, view and module commands (_View) ----
    void MarkAll(TObject* Sender);
    void MarkNone(TObject* Sender);
    void InvertMarks(TObject* Sender);
    void ShowAll(TObject* Sender);
    void ShowNone(TObject* Sender);
    void InvertVisibility(TObject* Sender);
    void ShowMarked(TObject* Sender);
    void HideMarked(TObject* Sender);
    void HideUnmarked(TObject* Sender);
    void ToggleTriangleMesh(TObject* Sender);
    void ToggleBackFaces(TObject* Sender);
    void ToggleSharpEdges(TObject* Sender);
    void TogglePlatform(TObject* Sender);
    void ZoomMenuClick(TObject* Sender);
    // Runs the zoom of a kind (the menu command's work once the kind is
    // known): an empty box falls back to kind 3.
    void ZoomToKind(int32_t Kind);
    void SetViewOrientationByName(const std::string& Name);
    void GetStatusText(std::string& Caption, std::string& Description) override;
    void SaveToProject(TObject* Project, TXMLNode* Element) override;
    void LoadFromProject(TObject* Project, TXMLNode* Element) override;
    void ClearProject() override;
    void SetNetProjectState(int32_t State);
    void ApplyTriangleReduction(TObject* Sender);
    void CreateNewGroup(TObject* Sender);
    void RemoveEmptyGroups(TObject* Sender);
    void RebuildPartNumbers(TObject* Sender);
    void ConvertInchesToMillimetres(TObject* Sender);
    void ConvertMillimetresToInches(TObject* Sender);
    void OpenBooleanModule(TObject* Sender);
    void ShowStereoView(TObject* Sender);
    void CenterViewHere(TObject* Sender);
    void StartCenterViewOnPoint(TObject* Sender);
    void ApplySettingsToTree();
    void GetDepthRange(float& ANear, float& AFar) override;
    bool HasUnsavedChanges() override;

    // ---- current part (core) ----
    void SetCurrentPartWithoutFocus(int32_t PartId);
    void SetCurrentGroup(int32_t GroupId);
    TQGM_MeshTreeGroup* GetCurrentGroup();
    TQuarvixEngine* GetCurrentEngine();
    void UpdateToolMenus();
    void PushPartDeletedUndoState(TQGM_MeshTreeMesh* Part);
    void PushPartsDeletedUndoState(bool OnlyMarked);
    void StoreTreeView();
    void RestoreTreeView();
    TOutbox GetZoomBox(int32_t Kind);
    void SetMeshTree(int32_t TreeId);
    void MarkPartChanged();
    void SwitchToVolumeCut();
    void ClearCullingCache();
    // The side frame "default_extras" (made by the factory).
    TDefaultModuleFrame* GetExtrasFrame() const { return FExtrasFrame; }
    void SetExtrasFrame(TDefaultModuleFrame* Frame);
    // Frames the module made; it frees those that still exist when it goes.
    void AdoptFrame(QWidget* Frame) { FFrames.push_back(Frame); }
    int32_t GetCurrentPartId() const { return FCurrentPartId; }
    int32_t GetCurrentGroupId() const { return FCurrentGroupId; }
    int32_t GetCurrentOptionId() const { return FCurrentOptionId; }
    // The tree entry of the part of that id; nullptr when none.
    TQuarVixTreeEntry_QGM_Mesh* FindPartTreeEntry(int32_t PartId) const;

    // ---- IBauteilModuleInterface ----
    TModuleOption* GetCurrentPartOption() override;
    TQGM_MeshTree* GetCurrentMeshTree() override;
    void NotifyPartSubModules() override;
    void DeleteCurrentPartOption() override;
    void SetCurrentPartOption(int32_t OptionId) override;
    void RefreshMeshTree() override;
    void AddCurrentPartToOptionContainer(TModuleOptionMeshContainer* Container) override;
    TModuleOptionHandler* GetCurrentPartOptions() override;
    void UpdateCurrentPartTreeEntry() override;
    void FocusCurrentPartTreeEntry() override;
    TQuarVixTreeOptionEntry* FindCurrentPartOptionTreeEntry(TModuleOption* Option) override;

    // ---- ISnapIn_DefaultModuleInterface ----
    TQGM_MeshTreeMesh* GetCurrentPart() override;
    TSetStatusMethod GetSetStatusMethod() override;
    void UpdatePartInformation(bool KeepSections) override;
    void UpdatePartState() override;
    void RestoreCurrentSelection() override;
    void BeginTransformUndoState(bool OnlyMarked, uint8_t Kind) override;
    void EndTransformUndoState(bool OnlyMarked) override;
    TQMS_ModuleSnapInHandler* GetSnapInHandler() override { return &SnapInHandler; }
    void ResetSnapIn() override;
    TRectangleSelection* GetSelectionRectangle() override { return &SelectionRect; }

    // ---- IDefaultModuleEngineInterface ----
    void SetCurrentPart(int32_t PartId) override;
    void PushPartAddedUndoState(TQGM_MeshTreeMesh* Part) override;
    void ZoomToMarked() override;

    // ---- menus, popups and toolbars (_Menus) ----
    void RegisterIcons() override;
    void RegisterMainMenu() override;
    void RegisterPopupMenus() override;
    void RegisterToolbars() override;
    void UpdateToolbarState() override;
    void UpdateMenuState() override;
    // The orientation entries of "view\orientation"; true when handled.
    bool MenuItemClick(TModuleMenuTreeEntry* Entry);
    // Prepares the part popup right before it opens.
    void UpdatePartPopup();
    void BuildReductionPopup();
    void ZoomToolbarButtonClick(TObject* Sender);
    void ModeToolbarButtonClick(TObject* Sender);
    // Opens the drop-down menu of the sender button.
    void DropDownButtonClick(TObject* Sender);
    // The handler of "default_addmodulemenu".
    void AddModuleTreeMenu(TObject* Sender);
    // Merges the marked parts into one new part, and turns the shells of the
    // marked parts into parts of their own.
    void MergeMarked(TObject* Sender);
    void SplitShellsToParts(TObject* Sender);
    void ShowPlatformOverview(TObject* Sender);
    // The collision test: the tolerance from the sender, then the test.
    void CollisionToleranceClick(TObject* Sender);
    void RunCollisionTest(float Tolerance);
    // The drop-downs of the level-of-detail and collision buttons.
    TModuleMenuTree* GetReductionPopup() const { return FReductionPopup.get(); }
    TModuleMenuTree* GetCollisionPopup() const { return FCollisionPopup.get(); }
    // The part-popup entry names the child factories added.
    std::vector<std::string>& GetPopupEntries() { return FPopupEntries; }

    // Fires the simple module event; nothing without an event handler.
    void FireEvent(const char* Name) const;

    // State the tests and the window read.
    bool GetShowMarkedThrough() const { return FShowMarkedThrough; }
    const TGLPointVertexBuffer& GetPatchOutline() const { return *FPatchOutline; }
    const TGLPointVertexBuffer& GetMarkerPoints() const { return *FMarkerPoints; }
    uint8_t GetNetProjectState() const { return FNetProjectState; }
    const TVector3f& GetContextPoint() const { return FContextPoint; }
    TSnapIn_CoordSystem* GetCoordSystemSnapIn() const { return FCoordSystemSnapIn.get(); }

private:
    // The current snap-in when it is a TSnapIn_Default.
    TSnapIn_Default* GetDefaultSnapIn() const;
    void ReapplyCulling();
    // Draws a part with its sections in its colour, or the highlight colour
    // when marked.
    void RenderPart(TQGM_MeshTreeMesh& Part);
    void RenderHandles(TQGM_MeshTree& Tree);
    void RenderNetProjectBadge();
    void LoadBadgeTexture(const std::string& Name);
    void RegisterSettingDefaults();
    // Loaders of _Load.
    void LoadSTL(TFileImportEntry* Entry);
    void LoadWithReader(TFileImportEntry* Entry, const std::string& StatusKey);
    // Applies the visibility rule of a command to every part.
    void ApplyVisibility(int32_t Rule);
    void ApplyMarking(int32_t Rule);
    void MoveMarkedByKey(int32_t Key, bool World);

    uint8_t FMouseMode = cMouseModeSelect;
    uint8_t FPreviousMouseMode = cMouseModeSelect;
    std::unique_ptr<TSnapIn_CoordSystem> FCoordSystemSnapIn;
    bool FSkipNextMouseDown = false;
    bool FSkipNextMouseUp = false;
    int32_t FMouseDownX = 0;
    int32_t FMouseDownY = 0;
    bool FShowMarkedThrough = false;
    std::unique_ptr<TGLPointVertexBuffer> FPatchOutline;
    std::unique_ptr<TGLPointVertexBuffer> FMarkerPoints;
    // The badge is drawn like a logo, in the lower right corner.
    std::unique_ptr<TSnapIn_Logo> FNetProjectBadge;
    int32_t FNetProjectBadgeWidth = 0;
    int32_t FNetProjectBadgeHeight = 0;
    uint8_t FNetProjectState = 0;
    uint8_t FDrawnNetProjectState = 0;
    std::unique_ptr<TQGM_CullingCache> FCullingCache;
    int32_t FCurrentPartId = 0;
    int32_t FCurrentGroupId = 0;
    int32_t FCurrentOptionId = 0;
    std::unique_ptr<TPricingHandler> FPricingHandler;
    TVector3f FContextPoint{0.0f, 0.0f, 0.0f};
    // Set by "default_bauteilhassomehowchanged", consumed when idle.
    bool FPartChanged = false;
    // The canonical names of the part lists being read, so a list that
    // names itself (directly or through others) is refused.
    std::set<std::string> FLoadingLists;
    // How many LoadFile calls are running (their engine import brackets are
    // open).
    int32_t FImportDepth = 0;
    // The parts section of the module tree (the tree handler's).
    TQuarVixTreeEntry_Section_QGM_Meshes* FPartsSection = nullptr;
    // The drop-down menus of the toolbar (tags 1 and 2: 1 mm and 2.5 mm;
    // the level-of-detail tags).
    std::unique_ptr<TModuleMenuTree> FCollisionPopup;
    std::unique_ptr<TModuleMenuTree> FReductionPopup;
    std::vector<std::string> FPopupEntries;
    // The transform state between BeginTransformUndoState and
    // EndTransformUndoState (the undo manager's open state meanwhile).
    std::unique_ptr<TQMS_UndoManagerState_MeshTransform> FOpenTransform;
    TDefaultModuleFrame* FExtrasFrame = nullptr;
    std::vector<QPointer<QWidget>> FFrames;
};

// The factory of the default module ("default", under the project module
// "quarvix"); it registers the module's events in the group "default".
class TModuleFactory_Default : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "default"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    std::string GetParentModuleName() const override { return "quarvix"; }
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
};

// Registers the default module's factory (once; later calls do nothing).
void RegisterDefaultModuleFactory();
