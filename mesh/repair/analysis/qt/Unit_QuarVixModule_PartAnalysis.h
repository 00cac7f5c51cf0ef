#pragma once
// The part analysis module, a child of the default module: it makes
// analyses of the current part, lists their rows in its side frame, shows
// the analysed meshes with their own camera and the platform on demand, and
// keeps the project tree's analysis entries in step.
#include <cstdint>
#include <memory>
#include <string>

#include "modules/default/Unit_BauteilModuleInterface.h"
#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TModuleOption_PartAnalysis;
class TOGLplatformModel;
class TPartAnalysis_GUIHandler;
class TPartAnalysisFrame;
struct TMeshAnalysisClass;
class TMeshAnalysisRegistrator;

class TQuarVixModule_PartAnalysis : public TQuarVixModule_Bauteil_Virtual, public IBauteilSubModuleInterface {
public:
    TQuarVixModule_PartAnalysis(TQuarVixModuleHandler* AHandler, TQuarVixModule_Virtual* AOwner);
    ~TQuarVixModule_PartAnalysis() override;

    static std::string ClassName() { return "TQuarVixModule_PartAnalysis"; }
    static std::string GetModuleCaption() { return "Bauteilanalyse"; }

    void Activate() override;
    void Deactivate() override;
    void RenderScene() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
    bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
    bool KeyDown(int32_t& Key, TShiftState Shift) override;
    bool KeyUp(int32_t& Key, TShiftState Shift) override;
    void RegisterIcons() override;
    void RegisterMainMenu() override;
    void RegisterToolbars() override;
    void UpdateToolbarState() override;
    void SettingsHaveChanged() override { Resize(); }
    bool SetViewOrientation(const std::string& Name) override;

    // IBauteilSubModuleInterface
    void CurrentPartChanged() override;

    // The commands behind the module's events.
    void CreateNewAnalysis(TObject* Sender);
    void DeleteAnalysisOption();
    void SelectOption(int32_t OptionID);
    // Fills a popup (a TModuleMenuTree) with the offered analysis kinds of
    // the registry (the program's when none is given).
    void FillCreationMenu(TObject* Sender);
    void FillCreationMenu(TObject* Sender, const TMeshAnalysisRegistrator& Registry);
    void SetCurrentResult(int32_t ID);
    void DeleteAnalysisResult(int32_t ID);
    void ZoomToPart(TObject* Sender);
    void SetMode(uint8_t AMode);
    void Resize();

    // The current part's analysis option, nullptr when it has none current.
    TModuleOption_PartAnalysis* GetCurrentAnalysisOption() const;
    TPartAnalysis_GUIHandler* GetCurrentGUIHandler() const;
    IBauteilModuleInterface* GetPartModule() const;
    // Analyses read from a project get their display handlers here.
    void EnsureGUIHandlers(TModuleOption_PartAnalysis& Option);

    uint8_t Mode = 1;
    uint8_t PreviousMode = 1;
    int32_t CurrentResultID = 0;
    std::unique_ptr<TOGLplatformModel> PlatformSource;
    TPartAnalysisFrame* Frame = nullptr; // the frame host owns it once shown

private:
    TModuleEventHandler* Events() const { return GetEventHandler(); }
    int32_t FPressX = 0;
    int32_t FPressY = 0;
};

class TModuleFactory_PartAnalysis : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "partanalysis"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    std::string GetParentModuleName() const override { return "default"; }
    TModuleFactory* GetParentFactoryClass() const override;
    void CreateFrames(TQuarVixModuleHandler& Handler, TQuarVixModule_Virtual* Module) override;
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
    void AddTreePopupEntries(const std::string& PopupName, TModuleMenuTreeEntry* MenuItem, TQuarvixEngine* Engine,
                             TModulePopupMenuTreeList* Popups) override;
    void RegisterParentMainMenu(TQuarVixModule_Virtual* Parent) override;
    void RegisterParentPopupMenus(TQuarVixModule_Virtual* Parent, std::vector<std::string>& PopupEntries) override;
};

// The analysis kinds, option type 9, its tree entries and the module's
// factory (once; later calls do nothing).
void RegisterPartAnalysisModuleFactory();
