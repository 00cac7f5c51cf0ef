/*
 * Owns the modules in registration order and sends the 3D view's input to one of them, the current
 * module. Registration runs a module's set-up steps before the list takes it, and ActivateModule
 * moves the current role from one module to another. FCurrent only points at an object the list
 * owns, so shutdown clears it before the modules are freed. Settings changes and idle time go to
 * every registered module instead.
 */
#include "modules/system/Unit_QuarVixModuleHandler.h"

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"

TQuarVixModuleHandler::TQuarVixModuleHandler(TModuleEventHandler* AEvents) : FEvents(AEvents)
{
    MainMenu.EventHandler = GetEventHandler();
}

TQuarVixModuleHandler::~TQuarVixModuleHandler()
{
    ShutdownModules();
    // A vector does not promise the order in which it destroys its elements, so they are popped
    // one by one. A child registered after its parent goes first and can still leave the parent's
    // child list.
    while (!FModules.empty())
        FModules.pop_back();
}

void TQuarVixModuleHandler::ShutdownModules()
{
    if (FShutDown)
        return;
    // Set before the calls below, so a nested call from Deactivate or Shutdown returns at once.
    FShutDown = true;
    if (FCurrent) {
        FCurrent->Deactivate();
        FCurrent = nullptr;
    }
    for (auto& M : FModules)
        M->Shutdown();
}

TModuleEventHandler* TQuarVixModuleHandler::GetEventHandler() const
{
    return FEvents ? FEvents : GlobalModuleEventHandler();
}

TQuarVixModule_Virtual* TQuarVixModuleHandler::RegisterModule(const TQuarVixModuleClass* ModuleClass,
                                                              TQuarVixModule_Virtual* Parent,
                                                              const std::string& ModuleName)
{
    if (!ModuleClass || !ModuleClass->Create)
        throw Exception("module class is not set");
    if (ModuleClass->GetModuleCaption)
        ModuleClass->GetModuleCaption();
    // M owns the module until push_back, so a step that throws frees it, and its destructor takes
    // it out of Parent's child list. Until then the Find methods do not see it.
    std::unique_ptr<TQuarVixModule_Virtual> M = ModuleClass->Create(this, Parent);
    // Class and name are set after construction: a module's constructor cannot read them yet, the
    // registration steps can.
    M->FModuleClass = ModuleClass;
    M->ModuleName = LowerCaseASCII(ModuleName.empty() ? ModuleClass->ClassName : ModuleName);
    M->RegisterIcons();
    M->RegisterMainMenu();
    M->RegisterPopupMenus();
    M->RegisterToolbars();
    M->Initialize();
    FModules.push_back(std::move(M));
    return FModules.back().get();
}

TQuarVixModule_Virtual* TQuarVixModuleHandler::FindModule(const TQuarVixModuleClass* ModuleClass) const
{
    for (auto& M : FModules)
        if (M->FModuleClass == ModuleClass)
            return M.get();
    return nullptr;
}

TQuarVixModule_Virtual* TQuarVixModuleHandler::FindModuleByName(const std::string& Name) const
{
    // Names are stored in lower case, so "Parts" finds "parts". Duplicates are not refused; the
    // first registered wins.
    std::string N = LowerCaseASCII(Name);
    for (auto& M : FModules)
        if (M->ModuleName == N)
            return M.get();
    return nullptr;
}

TQuarVixModule_Virtual* TQuarVixModuleHandler::GetModule(int32_t Index) const
{
    if (Index < 0 || Index >= GetModuleCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FModules[static_cast<size_t>(Index)].get();
}

bool TQuarVixModuleHandler::ActivateModule(const std::string& Name)
{
    TQuarVixModule_Virtual* M = FindModuleByName(Name);
    if (!M)
        return false;
    if (M == FCurrent)
        return true;
    TQuarVixModule_Virtual* Previous = FCurrent;
    if (FCurrent)
        FCurrent->Deactivate();
    // Set before Activate and UpdateMenuState, which may ask IsCurrentModule. Previous keeps the
    // old module for its own menu update, which must see that it is no longer current.
    FCurrent = M;
    ToolbarHandler.ShowModuleBars(M->ModuleName);
    if (M->GetModuleClass() && M->GetModuleClass()->PageControlMode == 3)
        ContentFrameHandler.ShowModuleFrame(M->ModuleName);
    M->Activate();
    M->UpdateToolbarState();
    M->UpdateMenuState();
    // The entries the previous module keeps for while it is current.
    if (Previous)
        Previous->UpdateMenuState();
    return true;
}

void TQuarVixModuleHandler::RenderScene()
{
    if (FCurrent)
        FCurrent->RenderScene();
}

void TQuarVixModuleHandler::DoubleClick(int32_t X, int32_t Y)
{
    if (FCurrent)
        FCurrent->DoubleClick(X, Y);
}

void TQuarVixModuleHandler::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    if (FCurrent)
        FCurrent->MouseDown(Button, Shift, X, Y);
}

void TQuarVixModuleHandler::MouseMove(TShiftState Shift, int32_t X, int32_t Y)
{
    if (FCurrent)
        FCurrent->MouseMove(Shift, X, Y);
}

void TQuarVixModuleHandler::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)
{
    if (FCurrent)
        FCurrent->MouseUp(Button, Shift, X, Y);
}

bool TQuarVixModuleHandler::MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y)
{
    return FCurrent && FCurrent->MouseWheel(Shift, WheelDelta, X, Y);
}

bool TQuarVixModuleHandler::KeyDown(int32_t& Key, TShiftState Shift)
{
    // Key goes by reference, so the module can change it for the caller.
    return FCurrent && FCurrent->KeyDown(Key, Shift);
}

bool TQuarVixModuleHandler::KeyUp(int32_t& Key, TShiftState Shift)
{
    return FCurrent && FCurrent->KeyUp(Key, Shift);
}

void TQuarVixModuleHandler::SettingsHaveChanged()
{
    for (auto& M : FModules)
        M->SettingsHaveChanged();
}

void TQuarVixModuleHandler::ApplicationIdle()
{
    for (auto& M : FModules)
        M->ApplicationIdle();
}
