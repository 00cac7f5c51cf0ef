#pragma once
// The module handler: creates the modules through their classes, owns them
// for the whole run, knows the current module and hands it the events of
// the 3D view. It also holds what every module shares: the main-menu tree,
// the toolbar handler, the icon list and the side and content frame
// handlers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/system/Unit_QMS_ModuleFrames.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QMS_ModuleToolbar.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TModuleEventHandler;

class TQuarVixModuleHandler : public TObject {
public:
    // Events go to Events, or the global bus when nullptr.
    explicit TQuarVixModuleHandler(TModuleEventHandler* AEvents = nullptr);
    // Shuts every module down (unless ShutdownModules did), then frees
    // them, the last made first.
    ~TQuarVixModuleHandler() override;
    // Deactivates the current module and shuts every module down; the
    // window calls it while the view's context is current, so the modules
    // free their GL objects in it. Later calls do nothing.
    void ShutdownModules();

    TQuarVixModuleHandler(const TQuarVixModuleHandler&) = delete;
    TQuarVixModuleHandler& operator=(const TQuarVixModuleHandler&) = delete;

    // Reads the class's caption, creates the module under Parent (nullptr:
    // a top module) and calls RegisterIcons, RegisterMainMenu,
    // RegisterPopupMenus, RegisterToolbars and Initialize. The module's name
    // is ModuleName (lower case), or the lower-case class name when empty.
    // Raises Exception "module class is not set" for a missing class. An
    // exception of a step frees the module and passes on.
    TQuarVixModule_Virtual* RegisterModule(const TQuarVixModuleClass* ModuleClass, TQuarVixModule_Virtual* Parent,
                                           const std::string& ModuleName = "");
    // The first module of the class, nullptr when none.
    TQuarVixModule_Virtual* FindModule(const TQuarVixModuleClass* ModuleClass) const;
    TQuarVixModule_Virtual* FindModuleByName(const std::string& Name) const;
    int32_t GetModuleCount() const { return static_cast<int32_t>(FModules.size()); }
    TQuarVixModule_Virtual* GetModule(int32_t Index) const;

    // Deactivate of the current module, then Activate, UpdateToolbarState
    // and UpdateMenuState of the new one, whose toolbars are shown and its
    // content frame put in place, then UpdateMenuState of the previous one.
    // False for an unknown name.
    bool ActivateModule(const std::string& Name);
    TQuarVixModule_Virtual* GetCurrentModule() const { return FCurrent; }

    // The events of the 3D view, handed to the current module (no module:
    // nothing, false).
    void RenderScene();
    void DoubleClick(int32_t X, int32_t Y);
    void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
    void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
    bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y);
    bool KeyDown(int32_t& Key, TShiftState Shift);
    bool KeyUp(int32_t& Key, TShiftState Shift);
    // Every module, in creation order.
    void SettingsHaveChanged();
    void ApplicationIdle();

    TModuleEventHandler* GetEventHandler() const;

    TModuleMenuTree MainMenu;
    TModuleToolbarHandler ToolbarHandler;
    TModuleIconList IconList;
    TModuleFrameHandler FrameHandler;
    TModuleContentFrameHandler ContentFrameHandler;
    TQuarVixTreeHandler* TreeHandler = nullptr; // the main window's
    TOGLscreen* Screen = nullptr;                // the main window's

    // Shows a module popup at a client point of the 3D view (the window's).
    std::function<void(TModuleMenuTree* Popup, int32_t X, int32_t Y)> OnShowPopup;

private:
    TModuleEventHandler* FEvents;
    std::vector<std::unique_ptr<TQuarVixModule_Virtual>> FModules;
    TQuarVixModule_Virtual* FCurrent = nullptr;
    bool FShutDown = false;
};
