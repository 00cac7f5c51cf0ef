#pragma once
// Module factories: one per module, registered by module name at start-up.
// A factory's registration creates its module through the module handler
// (under its parent module when it names one), creates the module's frames
// and registers the module's events. The registrator keeps the factories in
// registration order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class IModuleFrameInterface;
class TGUISettingHandler;
class TModuleEventHandler;
class TModuleMenuTreeEntry;
class TModulePopupMenuTreeList;
class TQuarVixModuleHandler;
class TQuarvixEngine;

class TModuleFactory : public TObject {
public:
    // The lower-case name of the module (and of its side frame and events'
    // group).
    virtual std::string GetModuleName() const = 0;
    virtual const TQuarVixModuleClass* GetModuleClass() const = 0;
    // The module name of the parent; empty for a top module.
    virtual std::string GetParentModuleName() const { return ""; }

    // Creates the module: with a parent name, the parent's factory must be
    // registered ("main class does not exist") and its module must exist
    // ("parent does not exist"). Then RegisterModule of the handler, then
    // CreateFrames, then RegisterEvents. Answers the module.
    TQuarVixModule_Virtual* CreateModule(TQuarVixModuleHandler& Handler);

    // Hands a side frame to the frame handler under the name (lower case).
    static void RegisterFrame(TQuarVixModuleHandler& Handler, IModuleFrameInterface* Frame,
                              const std::string& Name);

    // ---- hooks, empty in the base ----
    virtual void CreateFrames(TQuarVixModuleHandler& /*Handler*/, TQuarVixModule_Virtual* /*Module*/) {}
    virtual void RegisterEvents(TModuleEventHandler& /*Events*/, TQuarVixModule_Virtual* /*Module*/) {}
    // The factory of the module under whose toolbar the module's buttons go;
    // nullptr in the base.
    virtual TModuleFactory* GetParentFactoryClass() const { return nullptr; }
    // The hooks through which a module hangs its entries on its parent's
    // menus. PopupEntries: the parent's list of the part-popup entry names
    // the child adds (shown only where the engine allows part commands).
    virtual void AddTreePopupEntries(const std::string& /*PopupName*/, TModuleMenuTreeEntry* /*MenuItem*/,
                                     TQuarvixEngine* /*Engine*/, TModulePopupMenuTreeList* /*Popups*/)
    {
    }
    virtual void RegisterParentMainMenu(TQuarVixModule_Virtual* /*Parent*/) {}
    virtual void RegisterParentPopupMenus(TQuarVixModule_Virtual* /*Parent*/,
                                          std::vector<std::string>& /*PopupEntries*/)
    {
    }
    virtual void UpdateParentPopupMenus(TQuarVixModule_Virtual* /*Parent*/, TQuarvixEngine* /*Engine*/) {}
    virtual void RegisterParentToolbar(TQuarVixModule_Virtual* /*Parent*/) {}
    void AddParentToolbarButtons(TQuarVixModule_Virtual* Module) { RegisterParentToolbar(Module); }
    // Adds the module's pages of the settings dialog.
    virtual void AddSettingsPages(TGUISettingHandler* /*Settings*/) {}
};

class TModuleFactoryRegistrator {
public:
    // Takes the factory over; a factory of a module name already registered
    // raises Exception "module factory already registered: " + name.
    static TModuleFactory* RegisterFactory(std::unique_ptr<TModuleFactory> Factory);
    static int32_t GetCount();
    static TModuleFactory* GetFactoryClass(int32_t Index);
    // nullptr when missing.
    static TModuleFactory* FindFactory(const std::string& Name);
    // Removes and frees the factory of that name (for tests and shutdown).
    static void UnregisterFactory(const std::string& Name);
};

// Registers a factory during the static initialisation of its unit.
template <class F>
struct TModuleFactoryRegistration {
    TModuleFactoryRegistration() { TModuleFactoryRegistrator::RegisterFactory(std::make_unique<F>()); }
};
