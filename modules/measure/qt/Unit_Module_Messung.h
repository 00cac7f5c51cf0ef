#pragma once
// The measurement module, a part sub-module of the default module: it shows
// the parts of the current measurement, turns clicks into picks of the
// measurement's step machine, draws the markings, cut planes, hover pick and
// preview, keeps a camera per measurement, and creates, renames and deletes
// measurements and markings for its frame and the module tree.
//
// Nothing an event handler of the window calls lets an exception out: the
// step machine's "Invalid Measure Point", "Invalid Line" and "Invalid Plane"
// come to the user as an error message, with the steps cleared.

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/math/Unit_VectorTypes.h"
#include "modules/default/Unit_BauteilModuleInterface.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TGUISettingHandler;
class TMessungFrame;
class TMessungHandler;
class TModuleOption_Messung;
class TModuleOptionMeshContainerEntry;
class TMRay;
class TQGM_CullingCache;
class TQuarVixTreeOptionEntry_Messung;
class TSnapIn_CoordSystem;

enum TMeasureEditMode : uint8_t {
    emZoom = 0,
    emMeasure = 1,
    emMoveXCut = 2,
    emMoveYCut = 3,
    emMoveZCut = 4,
    emCenterViewOnPoint = 5
};

// Cursor codes of "setcursor" the module uses.
inline constexpr int32_t cMessungCursorZoom = 5;
inline constexpr int32_t cMessungCursorLabel = 6;
inline constexpr int32_t cMessungCursorCross = -3;

class TQuarVixModule_Messung : public TQuarVixModule_Bauteil_Virtual, public IBauteilSubModuleInterface {
public:
    TQuarVixModule_Messung(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner);
    ~TQuarVixModule_Messung() override;

    static std::string ClassName() { return "TQuarVixModule_Messung"; }
    static std::string GetModuleCaption() { return "Messung"; }

    void Activate() override;
    void Deactivate() override;
    void RenderScene() override;
    void DoubleClick(int32_t X, int32_t Y) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
    bool KeyDown(int32_t& Key, TShiftState Shift) override;
    void GetStatusText(std::string& Caption, std::string& Description) override;
    void RegisterIcons() override {}
    void RegisterMainMenu() override;
    void RegisterPopupMenus() override;
    void RegisterToolbars() override;
    void UpdateToolbarState() override;

    // IBauteilSubModuleInterface
    void CurrentPartChanged() override;

    // ---- operations behind the events of the group "messung"
    IBauteilModuleInterface* GetPartModule() const;
    TModuleOption_Messung* GetCurrentOption() const;
    void SetEditMode(TMeasureEditMode Mode);
    void NewMeasurement();
    void DeleteMeasurement();
    bool IsUsedByTest() const;
    void RenameMeasurement();
    void SetCurrentOption(int32_t ID);
    void LoadOptionCamera();
    void StoreOptionCamera();
    void LockView();
    void UnlockView();
    void SelectMarking(int32_t ID);
    void EditMarking(int32_t ID);
    // Refused, with an error message, while a test holds a value for a test
    // point on the marking or on one that would go with it.
    void DeleteMarkingByID(int32_t ID);
    bool IsMarkingUsedByTest(int32_t ID) const;
    void UpdateMessungen();
    void RecentreOnView();
    void ZoomToParts();
    void ClearCullingCache();
    TQuarVixTreeOptionEntry_Messung* GetOptionTreeEntry() const;

    TMeasureEditMode EditMode = emMeasure;
    TMeasureEditMode PreviousEditMode = emMeasure;
    bool ShowAnchors = false;
    bool LabelDragging = false;
    int32_t MouseDownX = 0;
    int32_t MouseDownY = 0;
    int32_t HoverMarkingID = 0;
    bool MeasureDragging = false;
    int32_t CurrentOptionID = 0;
    int32_t SelectedMarkingID = 0;
    std::unique_ptr<TQGM_CullingCache> CullingCache;
    std::unique_ptr<TSnapIn_CoordSystem> CoordSystem;
    bool CutDragging = false;
    TVector3f CutPosition{};
    TVector3f ContextPoint{};
    // The frame host owns it once shown and may free it first.
    QPointer<TMessungFrame> Frame;

private:
    // The pick of the option's parts under the window point, with the
    // section rule of the slice point modes; false without a part hit (or,
    // in a slice mode with sections, without a section point).
    bool PickParts(TModuleOption_Messung& O, int32_t X, int32_t Y, TModuleOptionMeshContainerEntry*& Part,
                   int32_t& Face, TVector3f& Point) const;
    bool MouseDownBody(TMouseButton Button, int32_t X, int32_t Y);
    void MouseUpBody(TMouseButton Button, int32_t X, int32_t Y);
    TModuleEventHandler* Events() const { return GetEventHandler(); }
};

class TModuleFactory_Messung : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "messung"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    std::string GetParentModuleName() const override { return "default"; }
    TModuleFactory* GetParentFactoryClass() const override;
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
    void RegisterParentMainMenu(TQuarVixModule_Virtual* Parent) override;
    void RegisterParentPopupMenus(TQuarVixModule_Virtual* Parent, std::vector<std::string>& PopupEntries) override;
    void AddSettingsPages(TGUISettingHandler* Settings) override;
};

// The measurement option, its tree entries, the defaults of "measuring"
// and the module's factory (once; later calls do nothing).
void RegisterMeasurementModuleFactory();
