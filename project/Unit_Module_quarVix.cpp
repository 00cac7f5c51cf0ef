#include "project/Unit_Module_quarVix.h"

#include "app/services/Unit_BuiltInResources.h"
#include "app/services/Unit_Config.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/containers/Unit_QMS_UndoManager.h"
#include "modules/system/Unit_QMS_ModuleIconList.h"
#include "modules/system/Unit_QMS_ModuleMenuTree.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"

namespace {

const char* const cUpdateUndoMenuEvent = "quarvix_updateundomenu";
const char* const cUndoPath = "edit\\undo";
const char* const cRedoPath = "edit\\redo";

constexpr uint8_t cShortCutUndo = 19;
constexpr uint8_t cShortCutRedo = 20;

void ShowUndoEntry(TModuleMenuTreeEntry* Entry, bool Possible, const std::string& TextKey,
                   const std::string& NothingKey, const std::string& StateCaption)
{
    if (!Entry)
        return;
    if (Possible) {
        Entry->SetEnabled(true);
        Entry->SetCaption(GetText(TextKey) + " " + StateCaption);
    } else {
        Entry->SetEnabled(false);
        Entry->SetCaption(GetText(NothingKey));
    }
}

} // namespace

TQuarVixModule_quarVix::TQuarVixModule_quarVix(TQuarVixModuleHandler* AModuleHandler,
                                               TQuarVixModule_Virtual* AOwner)
    : TQuarVixModule_Virtual(AModuleHandler, AOwner)
{
}

TQuarVixModule_quarVix::~TQuarVixModule_quarVix()
{
    if (!FUpdateUndoMenuEvent)
        return;
    TModuleEventHandler* E = GetEventHandler();
    // Only when the event is still ours: a later module may have taken the
    // name over.
    if (E && E->FindEvent(cUpdateUndoMenuEvent) == FUpdateUndoMenuEvent)
        E->RegisterEvent(std::make_unique<TModuleSimpleEvent>(cUpdateUndoMenuEvent, nullptr), "quarvix");
}

void TQuarVixModule_quarVix::RegisterIcons()
{
    if (!IconList)
        return;
    for (const char* Name : {"modul_close", "tool_undo", "tool_redo"}) {
        try {
            IconList->AddIconFromResource(Name);
        } catch (const EResNotFound&) {
            // A missing picture only leaves the entries without an icon;
            // the menus are still registered.
        }
    }
}

void TQuarVixModule_quarVix::RegisterMainMenu()
{
    AddMainMenuEntry("project", "MENU_PROJECT", 0, 0, "", nullptr);
    AddMainMenuEventEntry("project\\exit", "MENU_PROJECT_EXIT", cMenuPositionAppend, 0, "modul_close", "exit");
    AddMainMenuEntry("edit", "MENU_EDIT", cMenuPositionAppend, 0, "", nullptr);
    AddMainMenuEntry(cUndoPath, "MENU_UNDO", cMenuPositionAppend, cShortCutUndo, "tool_undo",
                     [this](TObject*) { UndoCommand(); });
    AddMainMenuEntry(cRedoPath, "MENU_REDO", cMenuPositionAppend, cShortCutRedo, "tool_redo",
                     [this](TObject*) { RedoCommand(); });
    ShowNothingToUndo();
    // A stack filled before the module opened is shown as it is.
    UpdateUndoMenu();
    UpdateMenuState();
}

void TQuarVixModule_quarVix::ShowNothingToUndo()
{
    ShowUndoEntry(GetMainMenuEntry(cUndoPath, false), false, "MENU_UNDO", "MENU_NOUNDO", "");
    ShowUndoEntry(GetMainMenuEntry(cRedoPath, false), false, "MENU_REDO", "MENU_NOREDO", "");
}

void TQuarVixModule_quarVix::UpdateUndoMenu()
{
    if (!MainMenu)
        return;
    TQMS_UndoManager* U = GlobalUndoManager();
    if (!U)
        return;
    TModuleMenuTreeEntry* Undo = GetMainMenuEntry(cUndoPath, false);
    if (Undo) {
        const bool Can = U->CanUndo();
        ShowUndoEntry(Undo, Can, "MENU_UNDO", "MENU_NOUNDO", Can ? U->GetUndoCaption() : "");
    }
    TModuleMenuTreeEntry* Redo = GetMainMenuEntry(cRedoPath, false);
    if (Redo) {
        const bool Can = U->CanRedo();
        ShowUndoEntry(Redo, Can, "MENU_REDO", "MENU_NOREDO", Can ? U->GetRedoCaption() : "");
    }
}

void TQuarVixModule_quarVix::UndoCommand()
{
    RunUndoStep(true);
}

void TQuarVixModule_quarVix::RedoCommand()
{
    RunUndoStep(false);
}

void TQuarVixModule_quarVix::RunUndoStep(bool Undo)
{
    auto After = [this] {
        if (TModuleEventHandler* E = GetEventHandler())
            E->FireSimpleEvent("dorender");
        UpdateUndoMenu();
    };
    try {
        if (TQMS_UndoManager* U = GlobalUndoManager()) {
            if (Undo && U->CanUndo())
                U->Undo();
            else if (!Undo && U->CanRedo())
                U->Redo();
        }
    } catch (...) {
        // The manager has dropped the state that failed; the menu must not
        // keep offering it.
        After();
        throw;
    }
    After();
}

// ---- factory ----

const TQuarVixModuleClass* TModuleFactory_quarVix::GetModuleClass() const
{
    return ModuleClassOf<TQuarVixModule_quarVix>();
}

void TModuleFactory_quarVix::RegisterEvents(TModuleEventHandler& Events, TQuarVixModule_Virtual* Module)
{
    auto* M = dynamic_cast<TQuarVixModule_quarVix*>(Module);
    if (!M)
        return;
    auto Event = std::make_unique<TModuleSimpleEvent>(cUpdateUndoMenuEvent, [M] { M->UpdateUndoMenu(); });
    M->FUpdateUndoMenuEvent = Event.get();
    Events.RegisterEvent(std::move(Event), "quarvix");
}

void RegisterProjectModuleSettings()
{
    TConfigHandler* C = GlobalConfigHandler();
    if (!C)
        return;
    C->RegisterSettingDefault("default", "usecrashlogger", "0");
    C->RegisterSettingDefault("default", "resolvelnknames", "0");
    C->RegisterSettingDefault("default", "useenhancedengine", "1");
    C->RegisterSettingDefault("default", "restorelodafterprojectloading", "1");
    C->RegisterSettingDefault("default", "askforsavingwhiledeletion", "0");
    C->RegisterSettingDefault("default", "useadvancedlodmethod", "1");
    C->RegisterSettingDefault("default", "usenetprojectcache", "1");
    C->RegisterSettingDefault("default", "confirmationafterprojectsaving", "1");
    C->RegisterSettingDefault("general", "listenforremotecontrol", "0");
}

TModuleFactory* RegisterProjectModuleFactory()
{
    RegisterProjectModuleSettings();
    if (TModuleFactory* F = TModuleFactoryRegistrator::FindFactory("quarvix"))
        return F;
    return TModuleFactoryRegistrator::RegisterFactory(std::make_unique<TModuleFactory_quarVix>());
}
