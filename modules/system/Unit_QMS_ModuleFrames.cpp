#include "modules/system/Unit_QMS_ModuleFrames.h"

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"

void TModuleFrameHandler::RegisterFrame(IModuleFrameInterface* Frame, const std::string& Name)
{
    if (!Frame)
        return;
    std::string N = LowerCaseASCII(Name);
    bool Replaced = false;
    for (TItem& I : FFrames)
        if (I.Name == N) {
            if (FVisible == I.Frame)
                FVisible = nullptr;
            I.Frame = Frame;
            Replaced = true;
        }
    if (!Replaced)
        FFrames.push_back({N, Frame});
    if (OnFrameAdded)
        OnFrameAdded(Frame, N);
    Frame->UpdateLanguage();
}

IModuleFrameInterface* TModuleFrameHandler::FindFrame(const std::string& Name) const
{
    std::string N = LowerCaseASCII(Name);
    for (const TItem& I : FFrames)
        if (I.Name == N)
            return I.Frame;
    return nullptr;
}

bool TModuleFrameHandler::ShowFrame(const std::string& Name)
{
    IModuleFrameInterface* F = FindFrame(Name);
    if (!F)
        return false;
    if (F == FVisible)
        return true;
    IModuleFrameInterface* Old = FVisible;
    if (Old)
        Old->FrameHidden();
    FVisible = F;
    if (OnVisibleFrameChanged)
        OnVisibleFrameChanged(Old, F);
    F->FrameShown();
    return true;
}

void TModuleFrameHandler::HideFrame()
{
    IModuleFrameInterface* Old = FVisible;
    if (!Old)
        return;
    Old->FrameHidden();
    FVisible = nullptr;
    if (OnVisibleFrameChanged)
        OnVisibleFrameChanged(Old, nullptr);
}

std::string TModuleFrameHandler::GetVisibleFrameName() const
{
    for (const TItem& I : FFrames)
        if (I.Frame == FVisible && FVisible)
            return I.Name;
    return "";
}

void TModuleFrameHandler::UpdateLanguage()
{
    for (const TItem& I : FFrames)
        I.Frame->UpdateLanguage();
}

void TModuleFrameHandler::RegisterEvents(TModuleEventHandler& Events)
{
    Events.RegisterEvent(
        std::make_unique<TModuleStringValueEvent>("showframe", [this](const std::string& N) { ShowFrame(N); }),
        "global");
}

void TModuleContentFrameHandler::AddFrame(IContentFrameInterface* Frame, const std::string& ModuleName)
{
    if (!Frame)
        return;
    std::string N = LowerCaseASCII(ModuleName);
    bool Replaced = false;
    for (TItem& I : FFrames)
        if (I.Name == N) {
            if (FVisible == I.Frame)
                FVisible = nullptr;
            I.Frame = Frame;
            Replaced = true;
        }
    if (!Replaced)
        FFrames.push_back({N, Frame});
    if (OnFrameAdded)
        OnFrameAdded(Frame, N);
    Frame->UpdateLanguage();
}

IContentFrameInterface* TModuleContentFrameHandler::FindFrame(const std::string& ModuleName) const
{
    std::string N = LowerCaseASCII(ModuleName);
    for (const TItem& I : FFrames)
        if (I.Name == N)
            return I.Frame;
    return nullptr;
}

IContentFrameInterface* TModuleContentFrameHandler::ShowModuleFrame(const std::string& ModuleName)
{
    IContentFrameInterface* F = FindFrame(ModuleName);
    if (F == FVisible)
        return F;
    IContentFrameInterface* Old = FVisible;
    if (Old)
        Old->FrameHidden();
    FVisible = F;
    if (OnVisibleFrameChanged)
        OnVisibleFrameChanged(Old, F);
    if (F)
        F->FrameShown();
    return F;
}

void TModuleContentFrameHandler::UpdateLanguage()
{
    for (const TItem& I : FFrames)
        I.Frame->UpdateLanguage();
}
