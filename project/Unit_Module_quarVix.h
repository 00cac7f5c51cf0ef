#pragma once
// The project module: the first module the main window opens, carrying the
// application-wide commands. So far it puts the "project" menu with its exit
// entry and the "edit" menu with undo and redo into the main menu, and keeps
// the undo and redo entries in step with the global undo manager through
// the event "quarvix_updateundomenu", which every module that pushes, takes
// back or redoes an undo state fires.

#include <memory>
#include <string>

#include "modules/system/Unit_QMS_ModuleFactory.h"
#include "modules/system/Unit_QuarVixModule_Virtual.h"

class TModuleEvent;
class TModuleEventHandler;
class TQuarVixModuleHandler;

class TQuarVixModule_quarVix : public TQuarVixModule_Virtual {
public:
    TQuarVixModule_quarVix(TQuarVixModuleHandler* AModuleHandler, TQuarVixModule_Virtual* AOwner);
    // Unhooks the undo-menu event it answers, so firing it later finds no
    // module that is gone.
    ~TQuarVixModule_quarVix() override;

    static std::string ClassName() { return "TQuarVixModule_quarVix"; }

    // The icons of its entries, from the application's images; an icon the
    // program has no picture for is left out and its entries show none.
    void RegisterIcons() override;
    // "project" (first), "project\exit", "edit", "edit\undo" (shortcut 19)
    // and "edit\redo" (shortcut 20); undo and redo start disabled and read
    // "nothing to undo / redo" until the undo stack says otherwise.
    void RegisterMainMenu() override;

    // Enables "edit\undo" with the caption "<undo text> <top state's
    // caption>" when the global undo manager can undo, else disables it
    // with the "nothing to undo" text; the same for "edit\redo". Nothing
    // without a main menu or without an undo manager.
    void UpdateUndoMenu();

    // The handlers of "edit\undo" and "edit\redo": one step back or forward
    // when the manager allows it, then a redraw and UpdateUndoMenu (also when
    // the step raised, since the failing state is gone from the stack).
    void UndoCommand();
    void RedoCommand();

private:
    friend class TModuleFactory_quarVix;
    void RunUndoStep(bool Undo);
    void ShowNothingToUndo();
    // The "quarvix_updateundomenu" event the factory registered for this
    // module, on the module's event bus; not owned.
    TModuleEvent* FUpdateUndoMenuEvent = nullptr;
};

class TModuleFactory_quarVix : public TModuleFactory {
public:
    std::string GetModuleName() const override { return "quarvix"; }
    const TQuarVixModuleClass* GetModuleClass() const override;
    // "quarvix_updateundomenu" (simple event, group "quarvix").
    void RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module) override;
};

// The settings defaults the project module owns. May be called any number of
// times: a setting registered before keeps its value.
void RegisterProjectModuleSettings();

// Registers the settings defaults and, once, the factory of the module
// "quarvix"; answers the registered factory.
TModuleFactory* RegisterProjectModuleFactory();
