#pragma once
// The slice commander: the module in which slice files are opened, parts of
// the scene are sliced, and one layer of every slice of the current slice
// view is shown at a time in a 2D top view of the build platform with a
// millimetre grid. It owns no slice data: the files belong to the global
// slice manager and the arrangement to the slice trees of the global slice
// tree handler, whose lives end with this module. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Unit_VectorTypes.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"
#include "slice/model/Unit_QGS_Position.h"

class TFileImportList;
class TQGS_SliceFile;
class TQGS_SliceManagerEntry;
class TQGS_SliceTreeHandlerEntry;
class TQGS_SliceTreeSlice;
class TQuarVix_SliceCommanderFrame;
class TXMLNode;

class TQuarVixModule_SliceCommander : public TQuarVixModule_Virtual {
public:
    TQuarVixModule_SliceCommander(TQuarVixModuleHandler* AModuleHandler, TQuarVixModule_Virtual* AOwner);
    // Frees the global slice tree handler and then the global slice manager.
    ~TQuarVixModule_SliceCommander() override;

    static std::string ClassName() { return "TQuarVixModule_SliceCommander"; }
    static std::string GetModuleCaption() { return "slicecommander"; }
    static bool HasContextArea() { return true; }
    static int32_t GetPageControlMode() { return 0; }
    // The living module, nil when none.
    static TQuarVixModule_SliceCommander* Instance();

    void Activate() override;
    void Deactivate() override;
    // The slices section of the module tree, bound to the default view.
    void Initialize() override;
    void RenderScene() override;
    void DoubleClick(int32_t, int32_t) override {}
    void GetStatusText(std::string& Caption, std::string& Description) override;
    void RegisterIcons() override;
    // "Slices" right after "Project" in the main menu.
    void RegisterMainMenu() override;
    // The bar "tool_slicecommander" (with a toolbar handler only).
    void RegisterToolbars() override;
    // Down states: the mouse mode buttons and, with a current view, the
    // manual transform buttons.
    void UpdateToolbarState() override;
    // The manual transform buttons are enabled only while a current view
    // has a selected slice.
    void UpdateToolButtonStatus();
    // Rebuilds the popup of the 2D view for the current selection and opens
    // it at the view point (nothing without a current view).
    void ShowViewPopup(int32_t X, int32_t Y);
    void SelectZoomMode();
    void SelectSelectMode();
    // A left press starts a drag of the frame handle under the mouse, or
    // else a rectangle (select or zoom mode); the right button pans with
    // Shift, zooms with Ctrl and otherwise opens the popup on release; the
    // middle button pans. X and Y are pixels of the GL control.
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    // Hovering picks the frame handle (cursor and transform switch); a drag
    // builds the pending transform, the rubber band, the pan or the zoom.
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    // Applies the pending transform, or selects: a release less than 5 mm
    // from the press in x and y is a click on the slice picked at the press,
    // otherwise the rectangle selects (or zooms in zoom mode, once).
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    // Zooms about the view centre; with Alt steps through the layers.
    bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
    // Angle in 0 .. 2 pi of a slice-plane point around the centre of the
    // selected slices' box.
    double GetAngleAroundSelection(float X, float Y) const;
    // Delete removes the selection unless an edit, memo, scroll bar or
    // spin box has the focus (the module tree does not count as one).
    bool KeyDown(int32_t& Key, TShiftState Shift) override;
    // Keeps the modifiers and swallows Alt; never handled.
    bool KeyUp(int32_t& Key, TShiftState Shift) override;
    // Opens the untaken entries whose extension names a slice file class,
    // into the group of the current slice (else the current group, else the
    // root). A reader's error is shown and ends the list; the files opened
    // before stay. A project without a name yet is named after the first
    // file opened. The rest goes on to the parent module.
    void LoadFile(TFileImportList* ImportList, bool Flag) override;
    void SaveToProject(TObject* Project, TXMLNode* Element) override;
    void LoadFromProject(TObject* Project, TXMLNode* Element) override;
    void ClearProject() override;

    // ---- opening ----
    void OpenSliceFileDialog();
    // The reader of the file's extension, or nil (the file is not ours).
    // Reader errors pass on.
    static std::unique_ptr<TQGS_SliceFile> OpenSliceFileByExtension(const std::string& FileName,
                                                                    const std::string& Extension,
                                                                    TQuarVixModule_Virtual* StatusModule);
    TQGS_SliceTreeSlice* AddSliceFileToTree(const std::string& Name, std::unique_ptr<TQGS_SliceFile> SliceFile,
                                            int32_t GroupID, TQGS_SliceTreeHandlerEntry* View);
    TQGS_SliceTreeSlice* AddSliceToGroup(const std::string& Name, TQGS_SliceManagerEntry* ManagerEntry,
                                         int32_t GroupID, TQGS_SliceTreeHandlerEntry* View);
    // The parts of the slice object (the event's sender), sliced after the
    // slicing dialog into one USF slice each.
    void SliceToSliceGroup(TObject* Sender);

    // ---- events ----
    void SetSliceTree(int32_t TreeID);
    void SetCurrentSlice(int32_t SliceID);
    void SetFocusToSliceEntry(int32_t SliceID);
    void RebuildLayerMap();

    // ---- tree editing (each does nothing without a current view) ----
    // The current slice; else the only selected slice; else nil.
    TQGS_SliceTreeSlice* GetActionSlice() const;
    // "New Group n" with the smallest n no sibling bears, beside the current
    // slice, else in the current group, else in the root.
    void CreateNewGroup();
    void RemoveEmptyGroups();
    void RemoveAll();
    // The current slice, else the current group (never the root), after a
    // question.
    void CloseCurrent();
    void RefreshAfterRemoval();
    void Duplicate();
    void Rename();
    void ChangeColor();
    // The rows selected in the module tree's slices section, after a
    // question.
    void RemoveSelected();
    // The display switches of the popup: Sender is the popup entry, whose
    // check mark is inverted and given to the selected slices.
    void ToggleShowOutbox(TObject* Sender) { ToggleDisplaySwitch(Sender, 0); }
    void ToggleShowPoints(TObject* Sender) { ToggleDisplaySwitch(Sender, 1); }
    void ToggleShowPrehatches(TObject* Sender) { ToggleDisplaySwitch(Sender, 2); }

    // ---- combining ----
    // The selected slices as one grouped, intersection or boolean slice in
    // the deepest group that held them all. The new file is built before
    // any slice leaves the tree: a failure is shown and changes nothing.
    void MergeSlices();
    void DoIntersection();
    void DoBoolean();
    // A derived slice of the action slice alone, beside it; the action
    // slice stays. The offset's values come from the offset dialog, the
    // tolerance (display length unit) from an input box proposing the
    // setting's value.
    void CreateOffset();
    void DoPointReduction();
    // The members of the current grouped slice back as slices in a new
    // group named like it, each where it lay in the build space.
    void ReleaseGroup();

    // ---- exports and calculations ----
    // The selected slices through the export dialog into one file of the
    // chosen format, written on a worker thread while a progress window
    // waits. A dialog left with Cancel writes nothing.
    void ExportSelected();
    // The action slice with its calculations applied, written on a worker
    // thread into a temporary USF file that opens as a new slice beside it
    // at the same place; the action slice stays. A failed or cancelled run
    // adds nothing and removes the temporary file.
    void ApplyCalculations();
    // The contour points of the action slice's file into an ASCII point
    // list chosen in a save dialog.
    void ExportPointList();
    // The enclosed volume of the action slice in an information message
    // (Sender must be a menu entry).
    void ShowVolume(TObject* Sender);
    // Where tests answer the point list's save dialog: FileName holds the
    // proposal and takes the choice; false cancels.
    static std::function<bool(std::string& FileName)>& PointListSaveDialogHook();

    // ---- manual transforms ----
    // 2 scale, 3 rotate, 1 move (the first switch set in this order), else 0.
    uint8_t GetManualTransformMode() const;
    // Composes ManualPosition onto the selected slices of the current view
    // and resets it to the identity.
    void ApplyManualTransform();
    // The typed transform dialog on the current view in the given mode; the
    // switches are off again afterwards, also when the dialog fails.
    void MoveSliceDialog() { ManualTransformDialog(1); }
    void RotateSliceDialog() { ManualTransformDialog(3); }
    void ScaleSliceDialog() { ManualTransformDialog(2); }

    // ---- layers and view ----
    void StepLayer(int32_t Delta, bool Force);
    void SetLayerByZ(float Z);
    void UpdateCurrentLayer();
    void SetScaleAroundCentre(float NewScale);
    void ZoomToBox(const TOutbox& Box);
    void ZoomAll();
    void ZoomMarked();
    void ResetZoom();
    void WorldToScreen(float X, float Y, int32_t& SX, int32_t& SY) const;
    void ScreenToWorld(int32_t X, int32_t Y, TVector3f& P) const;
    // The platform outline, the axes and the grid with its labels, drawn
    // now (pixel projection current, blending on).
    void DrawGrid();
    // Clears to Background and draws the grid, as DrawGrid wants it: copied
    // from the picture of an earlier frame while the view, its size, the
    // unit and the colours are unchanged (the software renderer spends most
    // of a frame on the full-screen grid lines); drawn directly where the
    // context has no framebuffer objects, the target is multisampled or the
    // view is not the whole viewport.
    void DrawBackground(uint32_t Background);
    // False draws the background directly in every frame.
    bool CacheBackground = true;
    // How often the background image was drawn anew.
    int32_t BackgroundCacheRenders() const;
    uint8_t GetMouseMode() const { return MouseMode; }
    void SetMouseMode(uint8_t Mode);
    // Sends the cursor only when it differs from the one last sent.
    void SetCursor(int16_t Cursor);
    TQGS_SliceTreeHandlerEntry* GetSliceView() const;
    TQGS_SliceTreeSlice* GetCurrentSlice() const;
    // The view's pixel size (the GL screen's, else the view port's).
    int32_t ViewWidth() const;
    int32_t ViewHeight() const;

    // Grid step (display units) at a scale (pixels per mm) and length
    // factor; the label of grid index I at that step.
    static double GridStep(double Scale, double Factor);
    static std::string GridLabel(int64_t Index, double Step, bool Inch, const std::string& UnitText);
    // Grid line weight of index I: 3 every 10th, 2 every 5th, else 1.
    static int32_t GridWeight(int64_t Index);

    // The project loader's hook: the views from the "slices" element.
    static void LoadSliceTrees(TXMLNode& Slices);

    uint8_t PreviousMouseMode = 0;
    uint8_t MouseMode = 0;
    uint8_t DragMode = 0;
    int16_t CurrentCursor = 0;
    int32_t PressedButton = 0;
    bool ManualScale = false;
    bool ManualMove = false;
    bool ManualRotate = false;
    double RotationAngle = 0.0;
    // The frame handle under the mouse (a TSliceOutboxAnchor).
    uint8_t HitAnchor = 0;
    // The slice hit by the last left press in select mode, by ID: a slice
    // removed while the button is down is then simply not found.
    int32_t PickedSliceID = 0;
    bool Selecting = false;
    // View pixels of the last press (LastMouseX/Y hold the last position).
    int32_t DownMouseX = 0;
    int32_t DownMouseY = 0;
    std::unique_ptr<TQGS_Position> ManualPosition;
    bool DoCalculations = false;
    TOutbox SelectionBox{};
    int32_t CurrentLayerIndex = -1;
    int32_t SliceTreeID = 0;
    TQGS_SliceTreeHandlerEntry* CurrentView = nullptr;
    bool ReloadLayer = false;
    // The format the export dialog preselects: the last one written.
    int32_t DefaultExportFormat = 0;
    // Set while a worker thread reads the slice files: layers are not
    // loaded then (the readers reposition their streams on every load),
    // only marked for a reload.
    bool FilesInUse = false;
    // The modifier keys last seen (the base keeps none).
    TShiftState CurrentShift{};
    TQuarVix_SliceCommanderFrame* Frame = nullptr;

private:
    // The grid lines of the last frame, drawn with one call; rebuilt only
    // when the visible area or the step changes.
    struct TGridLines {
        float Key[5] = {};
        int64_t Range[4] = {};
        bool Valid = false;
        std::vector<float> Points;
        std::vector<float> Colors;
    };
    TGridLines GridLines;
    struct TBackgroundCache;
    std::unique_ptr<TBackgroundCache> BackgroundCache;
    bool DrawCachedBackground(uint32_t Background);
    void UpdateGridLines(const TVector3f& P0, const TVector3f& P1, double Unit, int64_t I0, int64_t I1, int64_t J0,
                         int64_t J1);

    void BindSection();
    void ApplyPlatformSize();
    void ShowError(const std::string& Text);
    void ManualTransformDialog(uint8_t Mode);
    void ToggleDisplaySwitch(TObject* Sender, uint8_t Which);
    void AddDerivedBeside(TQGS_SliceTreeSlice* Source, std::unique_ptr<TQGS_SliceFile> File, const std::string& Name);
    // Removes the slices the list's entries came from, rebuilds the tree's
    // entries and layer map and adds File named Name to Target.
    void ReplaceByCombined(class TQGS_SliceFileList& List, std::unique_ptr<TQGS_SliceFile> File,
                           const std::string& Name, int32_t TargetID);
};

class TModuleFactory_SliceCommander : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "slicecommander"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    std::string GetParentModuleName() const override { return "quarvix"; }
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
    // The events of the group "slicecommander".
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
    void AddSettingsPages(TGUISettingHandler* Settings) override;
};


// Registers the factory (once) and the slice file classes.
void RegisterSliceCommanderModuleFactory();
