/*
 * Holds toolbar bars and their entries as plain state and reports changes through two hooks, one
 * for the structure and one for single entries. The handler owns the bars and each bar owns its
 * entries; both sit behind unique_ptr, so pointers given out survive later inserts. A press enters
 * at Click, which may change the down state through SetDown and then runs the entry's own method.
 * Names are lowercased when stored, so lookups lowercase just the name asked for.
 */
#include "modules/system/Unit_QMS_ModuleToolbar.h"

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"

void TModuleToolbarHandlerEntry::SetDown(bool Value)
{
    // An unchanged state sends no report, so repeated calls from a view's refresh cost nothing.
    if (Down == Value)
        return;
    Down = Value;
    // Groups reach no further than their own bar. With A down in group 2, B->SetDown(true) first
    // marks B down, then releases and reports A, and reports B last; the hook for A therefore
    // already sees B down.
    if (Value && Kind == tekCheckButton && Group > 0 && Bar)
        for (int32_t I = 0; I < Bar->GetEntryCount(); ++I) {
            TModuleToolbarHandlerEntry* O = Bar->GetEntry(I);
            if (O != this && O->Kind == tekCheckButton && O->Group == Group && O->Down) {
                // Written directly because SetDown(false) would only repeat the report made below.
                O->Down = false;
                if (Bar->GetHandler())
                    Bar->GetHandler()->EntryChanged(O);
            }
        }
    if (Bar && Bar->GetHandler())
        Bar->GetHandler()->EntryChanged(this);
}

void TModuleToolbarHandlerEntry::SetEnabled(bool Value)
{
    // Unlike SetDown this reports even when the value stays the same.
    Enabled = Value;
    if (Bar && Bar->GetHandler())
        Bar->GetHandler()->EntryChanged(this);
}

void TModuleToolbarHandlerEntry::Click()
{
    if (Kind == tekSpacer || !Enabled)
        return;
    if (Kind == tekCheckButton) {
        // AllowAllUp is checked here and not in SetDown, so code can release the last down button
        // of a group where a click can't.
        if (!Down)
            SetDown(true);
        else if (Group == 0 || AllowAllUp)
            SetDown(false);
    }
    // Runs after the state change, so the method reads the new Down. It also runs when the click
    // left a grouped button down, but not when code calls SetDown.
    if (Handler)
        Handler(this);
}

TModuleToolbarHandlerBar::TModuleToolbarHandlerBar(TModuleToolbarHandler* AHandler, const std::string& AName,
                                                   const std::string& ACaptionKey, int32_t APosition,
                                                   const std::string& AModuleName)
    : FHandler(AHandler), FName(LowerCaseASCII(AName)), FCaptionKey(ACaptionKey), FPosition(APosition),
      FModuleName(LowerCaseASCII(AModuleName))
{
}

TModuleToolbarHandlerEntry* TModuleToolbarHandlerBar::Add(std::unique_ptr<TModuleToolbarHandlerEntry> E)
{
    // The back link must be set before the structure hook runs, since the entry reaches its group
    // and the handler through it.
    E->Bar = this;
    FEntries.push_back(std::move(E));
    if (FHandler)
        FHandler->StructureChanged();
    return FEntries.back().get();
}

TModuleToolbarHandlerEntry* TModuleToolbarHandlerBar::AddButton(const std::string& Name, const std::string& IconName,
                                                                const std::string& HintKey,
                                                                TToolbarClickHandler Handler)
{
    auto E = std::make_unique<TModuleToolbarHandlerEntry>();
    E->Name = LowerCaseASCII(Name);
    E->IconName = IconName;
    E->HintKey = HintKey;
    E->Handler = std::move(Handler);
    return Add(std::move(E));
}

TModuleToolbarHandlerEntry* TModuleToolbarHandlerBar::AddCheckButton(const std::string& Name,
                                                                     const std::string& IconName, int32_t Group,
                                                                     const std::string& HintKey, bool AllowAllUp,
                                                                     TToolbarClickHandler Handler)
{
    auto E = std::make_unique<TModuleToolbarHandlerEntry>();
    E->Kind = tekCheckButton;
    E->Name = LowerCaseASCII(Name);
    E->IconName = IconName;
    // A negative group becomes 0, so -3 gives a lone button that toggles.
    E->Group = Group < 0 ? 0 : Group;
    E->HintKey = HintKey;
    E->AllowAllUp = AllowAllUp;
    E->Handler = std::move(Handler);
    return Add(std::move(E));
}

TModuleToolbarHandlerEntry* TModuleToolbarHandlerBar::AddSpacer()
{
    auto E = std::make_unique<TModuleToolbarHandlerEntry>();
    E->Kind = tekSpacer;
    return Add(std::move(E));
}

TModuleToolbarHandlerEntry* TModuleToolbarHandlerBar::FindEntry(const std::string& Name) const
{
    std::string N = LowerCaseASCII(Name);
    // Spacers are skipped here but do count in GetEntry's index.
    for (const auto& E : FEntries)
        if (E->Kind != tekSpacer && E->Name == N)
            return E.get();
    return nullptr;
}

TModuleToolbarHandlerEntry* TModuleToolbarHandlerBar::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= GetEntryCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FEntries[static_cast<size_t>(Index)].get();
}

TModuleToolbarHandlerBar* TModuleToolbarHandler::AddBar(const std::string& Name, const std::string& CaptionKey,
                                                        int32_t Position, const std::string& ModuleName)
{
    std::string N = LowerCaseASCII(Name), M = LowerCaseASCII(ModuleName);
    // An existing bar comes back unchanged: the new caption key and position are ignored and no
    // hook runs. The module must match exactly here, even when empty, whereas GetBar takes empty
    // as a wildcard.
    for (auto& B : FBars)
        if (B->GetName() == N && B->GetModuleName() == M)
            return B.get();
    auto B = std::make_unique<TModuleToolbarHandlerBar>(this, N, CaptionKey, Position, M);
    auto It = FBars.begin();
    // Passing equal positions keeps the order of adding. With bars at 10, 20, 20, a new 20 goes to
    // index 3 and a 15 to index 1.
    while (It != FBars.end() && (*It)->GetPosition() <= Position)
        ++It;
    // The pointer is taken first because B is empty after the move.
    TModuleToolbarHandlerBar* R = B.get();
    FBars.insert(It, std::move(B));
    StructureChanged();
    return R;
}

TModuleToolbarHandlerBar* TModuleToolbarHandler::GetBar(const std::string& Name, const std::string& ModuleName) const
{
    std::string N = LowerCaseASCII(Name), M = LowerCaseASCII(ModuleName);
    for (auto& B : FBars)
        if (B->GetName() == N && (M.empty() || B->GetModuleName() == M))
            return B.get();
    return nullptr;
}

TModuleToolbarHandlerBar* TModuleToolbarHandler::GetBarByIndex(int32_t Index) const
{
    if (Index < 0 || Index >= GetBarCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FBars[static_cast<size_t>(Index)].get();
}

TModuleToolbarHandlerEntry* TModuleToolbarHandler::FindButton(const std::string& Name) const
{
    // Bars are searched in position order, hidden ones included, so a name used on two bars finds
    // the one further forward.
    for (auto& B : FBars)
        if (TModuleToolbarHandlerEntry* E = B->FindEntry(Name))
            return E;
    return nullptr;
}

void TModuleToolbarHandler::SetButtonEnabled(const std::string& Name, bool State)
{
    TModuleToolbarHandlerEntry* E = FindButton(Name);
    if (!E)
        return;
    // State means down for a check button, and setting it true also releases the others of its
    // group. The click method does not run.
    if (E->Kind == tekCheckButton)
        E->SetDown(State);
    else
        E->SetEnabled(State);
}

void TModuleToolbarHandler::ShowModuleBars(const std::string& ModuleName)
{
    std::string M = LowerCaseASCII(ModuleName);
    // An empty ModuleName hides each bar that belongs to a module. The hook runs once, after the
    // flags are set.
    for (auto& B : FBars)
        if (!B->GetModuleName().empty())
            B->Visible = B->GetModuleName() == M;
    StructureChanged();
}

void TModuleToolbarHandler::StructureChanged()
{
    if (OnStructureChanged)
        OnStructureChanged(this);
}

void TModuleToolbarHandler::EntryChanged(TModuleToolbarHandlerEntry* E)
{
    if (OnEntryChanged)
        OnEntryChanged(E);
}
