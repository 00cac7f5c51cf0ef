#pragma once
// The part-testing module, a part sub-module of the default module: it shows
// the part of the current test definition with the markings of one of its
// measurements, creates tests, results and characteristic values, keeps the
// test points in step with the markings and carries nominal values, limits
// and entered values onto the markings' labels.
//
// The module never holds the test: it asks the parent for the current part
// option each time. Leaving a measurement (another one, none, or leaving
// the module) shows all its markings again, so testing never leaves a
// measurement with hidden markings behind.

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/math/Unit_UUIDGenerator.h"
#include "modules/default/Unit_BauteilModuleInterface.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TModuleOption_Messung;
class TModuleOption_Pruefung;
class TPruefErgebnis;
class TPruefpunkt;
class TQGM_CullingCache;
class TQuarVixPruefungFrame;
class TQuarVixTreeOptionEntry_Pruefung;
class TSnapIn_CoordSystem;

// Mouse modes of the view.
inline constexpr uint8_t cPruefungModeZoom = 0;
inline constexpr uint8_t cPruefungModeSelect = 1;
// Cursor codes of "setcursor".
inline constexpr int32_t cPruefungCursorZoom = 5;
inline constexpr int32_t cPruefungCursorMove = 6;

class TQuarVixModule_Pruefung : public TQuarVixModule_Bauteil_Virtual, public IBauteilSubModuleInterface {
public:
    TQuarVixModule_Pruefung(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner);
    ~TQuarVixModule_Pruefung() override;

    static std::string ClassName() { return "TQuarVixModule_Pruefung"; }
    static std::string GetModuleCaption() { return "Pr\xC3\xBC" "fung"; }

    void Activate() override;
    void Deactivate() override;
    void RenderScene() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
    bool KeyDown(int32_t& Key, TShiftState Shift) override;
    void RegisterIcons() override {}
    void RegisterMainMenu() override;
    void RegisterPopupMenus() override {}
    void RegisterToolbars() override;
    void UpdateToolbarState() override;

    // IBauteilSubModuleInterface
    void CurrentPartChanged() override;

    // ---- what the events of the group "pruefung" and the frame use
    IBauteilModuleInterface* GetPartModule() const;
    TModuleOption_Pruefung* GetCurrentTest() const;
    TModuleOption_Messung* GetCurrentMessung() const;
    TPruefpunkt* GetCurrentPruefpunkt() const;
    TPruefErgebnis* GetCurrentErgebnis() const;
    TQuarVixTreeOptionEntry_Pruefung* GetTestTreeEntry() const;

    void SetCurrentOption(int32_t ID);
    void CreateNewTest();
    void DeleteCurrentTest();
    void RenameCurrentTest();
    // Sender: a TPruefungMessungUUID or nullptr (no measurement).
    void SetCurrentMessung(const TUUID* UUID);
    void RemoveCurrentMessung();
    void SelectMarking(int32_t ID);
    void SelectPruefpunkt(int32_t ID);
    void SelectKennwert(int32_t ID);
    void SelectPruefergebnis(int32_t ID);
    void CreatePruefergebnis();
    void RemoveCurrentPruefergebnis();
    void AddKennwert();
    void RemoveCurrentKennwert();
    void UpdatePruefpunkte();
    void UpdateMesswerte();
    void RefreshTestTreeEntry();
    void SetMode(uint8_t AMode);
    void ZoomToPart();
    void RecentreOnPart();
    void SaveView();
    void RestoreView();

    uint8_t Mode = cPruefungModeSelect;
    uint8_t PreviousMode = cPruefungModeSelect;
    bool ShowAnchorPoints = true;
    int32_t CurrentOptionID = 0;
    std::unique_ptr<TSnapIn_CoordSystem> CoordSystemSnapIn;
    std::optional<TUUID> MessungUUID;
    int32_t SelectedMarkingID = 0;
    std::unique_ptr<TQGM_CullingCache> CullingCache;
    int32_t CurrentKennwertID = 0;
    int32_t CurrentErgebnisID = 0;
    bool DraggingLabel = false;
    int32_t PickedMarkingID = 0;
    int32_t MouseDownX = 0;
    int32_t MouseDownY = 0;
    // The side frame; the window's frame host owns it once it is shown there.
    QPointer<TQuarVixPruefungFrame> Frame;

private:
    void SelectTreeEntryOfSelection();
    void PickLabelSelection();
    TModuleEventHandler* Events() const { return GetEventHandler(); }
};

class TModuleFactory_Pruefung : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "pruefung"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    std::string GetParentModuleName() const override { return "default"; }
    TModuleFactory* GetParentFactoryClass() const override;
    // The frame "pruefung".
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
    // "New test" in the part's menu and popup fires "pruefung_createnew".
    void RegisterParentMainMenu(TQuarVixModule_Virtual* Parent) override;
    void RegisterParentPopupMenus(TQuarVixModule_Virtual* Parent, std::vector<std::string>& PopupEntries) override;
};

// The test option, its tree entries and the module's factory (once; later
// calls do nothing).
void RegisterPartTestingModuleFactory();
