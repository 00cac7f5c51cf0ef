/*
 * Gives modules their shared behaviour: links to the handler's menu, toolbar and icon objects, a
 * parent and child tree, menu building and view updates. File imports and toolbar clicks that a
 * module does not take climb through ParentModule until one does. Entries added through the
 * helpers carry their module as owner, and UpdateMenuState later uses that mark to switch just
 * those entries. The part-module base adds zoom keys and view orientations, which end in
 * ViewChanged to ask for a new picture.
 */
#include "modules/system/Unit_QuarVixModule_Virtual.h"

#include <algorithm>
#include <atomic>

#include "app/services/Unit_KeyboardShortcuts.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "modules/system/Unit_QuarVixModuleHandler.h"

namespace {
// Numbering starts at 1, and the atomic step gives concurrent constructions different ids.
std::atomic<int32_t> NextModuleID{1};
}

TQuarVixModule_Virtual::TQuarVixModule_Virtual(TQuarVixModuleHandler* AModuleHandler, TQuarVixModule_Virtual* AOwner)
    : ModuleHandler(AModuleHandler), ParentModule(AOwner), ViewPort(std::make_unique<TViewPort>()),
      FInternalID(NextModuleID.fetch_add(1))
{
    // These are borrowed pointers. TreeHandler and Screen are copied as they are now, so the
    // handler must have them set before it registers modules; a later change does not reach this
    // one. Without a handler all five stay null.
    if (ModuleHandler) {
        MainMenu = &ModuleHandler->MainMenu;
        ToolbarHandler = &ModuleHandler->ToolbarHandler;
        IconList = &ModuleHandler->IconList;
        TreeHandler = ModuleHandler->TreeHandler;
        Screen = ModuleHandler->Screen;
    }
    PopupMenus.EventHandler = GetEventHandler();
    if (ParentModule)
        ParentModule->FChildModules.push_back(this);
}

TQuarVixModule_Virtual::~TQuarVixModule_Virtual()
{
    // Emptied here, while the view port still exists. Members are destroyed in reverse order of
    // declaration, so the view port would otherwise go before SnapInHandler.
    SnapInHandler.Clear();
    // Children are not owned and may live longer. Without a parent pointer their destructors do
    // not touch this module's list, and their forwarded calls stop at them.
    for (TQuarVixModule_Virtual* C : FChildModules)
        C->ParentModule = nullptr;
    if (ParentModule) {
        auto& L = ParentModule->FChildModules;
        L.erase(std::remove(L.begin(), L.end(), this), L.end());
    }
}

TModuleEventHandler* TQuarVixModule_Virtual::GetEventHandler() const
{
    return ModuleHandler ? ModuleHandler->GetEventHandler() : GlobalModuleEventHandler();
}

void TQuarVixModule_Virtual::DoubleClick(int32_t, int32_t) {}

void TQuarVixModule_Virtual::MouseDown(TMouseButton, TShiftState, int32_t X, int32_t Y)
{
    // A swallowed press leaves the last mouse position as it was, and only that one press is
    // dropped.
    if (IgnoreNextMouseDown) {
        IgnoreNextMouseDown = false;
        return;
    }
    LastMouseX = X;
    LastMouseY = Y;
}

void TQuarVixModule_Virtual::MouseMove(TShiftState, int32_t, int32_t) {}
void TQuarVixModule_Virtual::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {}

bool TQuarVixModule_Virtual::MouseWheel(TShiftState, int32_t, int32_t, int32_t)
{
    return false;
}

bool TQuarVixModule_Virtual::KeyDown(int32_t&, TShiftState)
{
    return false;
}

bool TQuarVixModule_Virtual::KeyUp(int32_t&, TShiftState)
{
    return false;
}

void TQuarVixModule_Virtual::GetStatusText(std::string& Caption, std::string& Description)
{
    Caption.clear();
    Description.clear();
}

void TQuarVixModule_Virtual::LoadFile(TFileImportList* ImportList, bool Flag)
{
    // At a top module the chain ends and the list stays untouched.
    if (ParentModule)
        ParentModule->LoadFile(ImportList, Flag);
}

void TQuarVixModule_Virtual::ToolbarButtonClick(const std::string& BarName, const std::string& ButtonName)
{
    if (ParentModule)
        ParentModule->ToolbarButtonClick(BarName, ButtonName);
}

void TQuarVixModule_Virtual::ZoomStep(int32_t) {}

void TQuarVixModule_Virtual::GetDepthRange(float& ANear, float& AFar)
{
    ANear = ViewPort->GetNear();
    AFar = ViewPort->GetFar();
}

void TQuarVixModule_Virtual::SetStatus(int32_t Code, const std::string& Text)
{
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireIntStringValueEvent("setstatus", Code, Text);
}

void TQuarVixModule_Virtual::ViewChanged()
{
    // Set before the event, so a listener that draws at once already finds the flag.
    Redraw = true;
    if (TModuleEventHandler* E = GetEventHandler())
        E->FireSimpleEvent("dorender");
}

void TQuarVixModule_Virtual::UpdateDepthRange()
{
    float N = 0, F = 0;
    // A virtual call: a subclass supplies its own range here, while the base range just writes the
    // view port's values back.
    GetDepthRange(N, F);
    ViewPort->SetDepthRange(N, F);
}

void TQuarVixModule_Virtual::MapClientToScreen(const std::string& PopupName, int32_t X, int32_t Y)
{
    // The popup is fetched before the hook is tested, so it gets created even when nothing can
    // show it.
    TModuleMenuTree* P = PopupMenus.GetPopupMenu(PopupName, true);
    if (ModuleHandler && ModuleHandler->OnShowPopup)
        ModuleHandler->OnShowPopup(P, X, Y);
}

namespace {

// Marks a new entry with the module that added it, the mark ApplyStateModes compares. Null passes
// through, so the add call can be wrapped directly.
TModuleMenuTreeEntry* Owned(TModuleMenuTreeEntry* E, const TObject* Owner)
{
    if (E)
        E->Owner = Owner;
    return E;
}

// Walks the whole tree below E; E itself is not changed. For entries of Owner, mode 1 follows
// Current by enabling and mode 2 by visibility, while other modes are left alone.
void ApplyStateModes(TModuleMenuTreeEntry* E, const TObject* Owner, bool Current)
{
    for (int32_t i = 0; i < E->GetChildCount(); ++i) {
        TModuleMenuTreeEntry* C = E->GetChild(i);
        if (C->Owner == Owner) {
            if (C->StateMode == 1)
                C->SetEnabled(Current);
            else if (C->StateMode == 2)
                C->SetVisible(Current);
        }
        // Outside the owner test on purpose of reach: an entry of this module may hang below one
        // that another module added.
        ApplyStateModes(C, Owner, Current);
    }
}

} // namespace

bool TQuarVixModule_Virtual::IsCurrentModule() const
{
    return ModuleHandler && ModuleHandler->GetCurrentModule() == this;
}

void TQuarVixModule_Virtual::UpdateMenuState()
{
    // ActivateModule calls this for both modules after the switch: the new one gets true here and
    // the previous one false, so a mode 1 entry of the previous module is disabled.
    const bool Current = IsCurrentModule();
    if (MainMenu)
        ApplyStateModes(MainMenu->GetRoot(), this, Current);
    for (int32_t i = 0; i < PopupMenus.GetCount(); ++i)
        ApplyStateModes(PopupMenus.GetPopupMenuByIndex(i)->GetRoot(), this, Current);
}

TModuleMenuTreeEntry* TQuarVixModule_Virtual::AddMainMenuEntry(const std::string& Path, const std::string& CaptionKey,
                                                               int32_t Position, uint8_t ShortCut,
                                                               const std::string& IconName, TMenuClickHandler Handler)
{
    // A module made without a handler has no main menu; the click handler is then dropped and the
    // caller gets nullptr.
    if (!MainMenu)
        return nullptr;
    return Owned(MainMenu->AddEntry(Path, CaptionKey, Position, ShortCut, IconName, std::move(Handler)), this);
}

TModuleMenuTreeEntry* TQuarVixModule_Virtual::AddMainMenuEventEntry(const std::string& Path,
                                                                    const std::string& CaptionKey, int32_t Position,
                                                                    uint8_t ShortCut, const std::string& IconName,
                                                                    const std::string& EventName)
{
    if (!MainMenu)
        return nullptr;
    return Owned(MainMenu->AddEntry(Path, CaptionKey, Position, ShortCut, IconName, nullptr, EventName), this);
}

int32_t TQuarVixModule_Virtual::FindMainMenuEntry(const std::string& Path, bool RaiseIfMissing) const
{
    TModuleMenuTreeEntry* E = GetMainMenuEntry(Path, RaiseIfMissing);
    // Positions count from 1, so 0 cannot be mistaken for the first entry.
    return E ? E->GetPosition() : 0;
}

TModuleMenuTreeEntry* TQuarVixModule_Virtual::GetMainMenuEntry(const std::string& Path, bool RaiseIfMissing) const
{
    if (!MainMenu) {
        if (RaiseIfMissing)
            throw Exception("menu entry not found: " + Path);
        return nullptr;
    }
    return MainMenu->GetEntry(Path, RaiseIfMissing);
}

TModuleMenuTreeEntry* TQuarVixModule_Virtual::AddPopupMenuEntry(const std::string& PopupName,
                                                                const std::string& EntryName, int32_t Position,
                                                                uint8_t ShortCut, const std::string& IconName,
                                                                const std::string& CaptionKey,
                                                                TMenuClickHandler Handler)
{
    // AddEntry takes the caption key second, whereas this method takes it after the icon name;
    // keep the order in mind when changing either call.
    return Owned(PopupMenus.GetPopupMenu(PopupName, true)
                     ->AddEntry(EntryName, CaptionKey, Position, ShortCut, IconName, std::move(Handler)),
                 this);
}

TModuleMenuTreeEntry* TQuarVixModule_Virtual::AddPopupMenuEventEntry(const std::string& PopupName,
                                                                     const std::string& EntryName, int32_t Position,
                                                                     uint8_t ShortCut, const std::string& IconName,
                                                                     const std::string& CaptionKey,
                                                                     const std::string& EventName)
{
    return Owned(PopupMenus.GetPopupMenu(PopupName, true)
                     ->AddEntry(EntryName, CaptionKey, Position, ShortCut, IconName, nullptr, EventName),
                 this);
}

TModuleMenuTreeEntry* TQuarVixModule_Virtual::AddPopupMenuCallbackEntry(const std::string& PopupName,
                                                                        const std::string& EntryName,
                                                                        int32_t Position,
                                                                        const std::string& CaptionKey,
                                                                        TMenuClickHandler Handler)
{
    // Shortcut index 0 and an empty icon name are passed on. The call is virtual, so an override
    // of AddPopupMenuEntry sees these entries too.
    return AddPopupMenuEntry(PopupName, EntryName, Position, 0, "", CaptionKey, std::move(Handler));
}

TQuarVixModule_Virtual* TQuarVixModule_Virtual::GetChildModule(int32_t Index) const
{
    // With two children, indexes 0 and 1 are valid and 2 raises. The result stays owned by the
    // module handler.
    if (Index < 0 || Index >= GetChildModuleCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FChildModules[static_cast<size_t>(Index)];
}

bool ApplyZoomShortcuts(TQuarVixModule_Virtual* Module, int32_t Key, TShiftState Shift)
{
    if (!Module)
        return false;
    const TKeyboardShortCutHandler* Table = GetKeyboardShortCutHandler();
    // The table compares modifiers as flags, so the shift state is converted once for both
    // questions.
    const uint8_t Flags = ShiftStateToShortCutFlags(Shift);
    // Tested first, so if both shortcuts match the same key, the step is +200 and the second is
    // not asked.
    if (Table->IsShortCut(2, Key, Flags)) {
        Module->ZoomStep(200);
        return true;
    }
    if (Table->IsShortCut(3, Key, Flags)) {
        Module->ZoomStep(-200);
        return true;
    }
    return false;
}

bool ScrollControlBy200(TQuarVixModule_Virtual* Module, int32_t Key, TShiftState Shift)
{
    return ApplyZoomShortcuts(Module, Key, Shift);
}

// ---- TQuarVixModule_Bauteil_Virtual ----

bool TQuarVixModule_Bauteil_Virtual::KeyDown(int32_t& Key, TShiftState Shift)
{
    // An unset hook counts as no text focus. False leaves the key unhandled, so the focused
    // control can have it.
    if (FocusIsInTextControl && FocusIsInTextControl())
        return false;
    return ApplyZoomShortcuts(this, Key, Shift);
}

bool TQuarVixModule_Bauteil_Virtual::SetViewOrientation(const std::string& Name)
{
    static const struct {
        const char* Name;
        TViewPortOrientation O;
    } Names[] = {{"iso", voIso},       {"front", voFront}, {"back", voBack}, {"left", voLeft},
                 {"right", voRight},   {"top", voTop},     {"bottom", voBottom}};
    std::string N = LowerCaseASCII(Name);
    // Matches only at the start of the name. The prefix has 12 characters, so "Orientation_Top"
    // becomes "orientation_top" and then "top".
    if (N.rfind("orientation_", 0) == 0)
        N = N.substr(12);
    for (const auto& E : Names)
        if (N == E.Name) {
            // The orientation comes before the depth range, because a subclass may compute the
            // range from it; the redraw request comes last, when both are in place.
            ViewPort->SetOrientation(E.O);
            UpdateDepthRange();
            if (ToolbarHandler)
                ToolbarHandler->SetButtonEnabled(std::string("orientation_") + E.Name, true);
            ViewChanged();
            return true;
        }
    return false;
}

void TQuarVixModule_Bauteil_Virtual::ToolbarButtonClick(const std::string& BarName, const std::string& ButtonName)
{
    // The prefix is required here, so a button named just "top" goes to the base and on to the
    // parent. So does an unknown name such as "orientation_x", for which SetViewOrientation
    // answers false.
    if (LowerCaseASCII(ButtonName).rfind("orientation_", 0) == 0 && SetViewOrientation(ButtonName))
        return;
    TQuarVixModule_Virtual::ToolbarButtonClick(BarName, ButtonName);
}
