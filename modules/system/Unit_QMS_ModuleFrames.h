#pragma once
// The side frames and content frames of the modules and their handlers. A
// frame is registered under a lower-case name; the side-frame handler shows
// one frame at a time ("showframe"), the content-frame handler keeps one
// content frame per module. Both tell their frames of language changes. The
// widgets themselves are the views' business: a handler reports the frames
// it adds, shows and hides through its hooks.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Object.h"

class TModuleEventHandler;

// {E977EDFA-26B6-4A69-998A-77C774D4FDF1}
class IModuleFrameInterface {
public:
    virtual ~IModuleFrameInterface() = default;
    // After every language change, and once at registration.
    virtual void UpdateLanguage() = 0;
    // After the handler made this frame the visible one.
    virtual void FrameShown() = 0;
    // Before the handler replaces it by another.
    virtual void FrameHidden() = 0;
};

// {7FD05888-3AEB-40B6-9267-60AD0C207AED}
class IContentFrameInterface {
public:
    virtual ~IContentFrameInterface() = default;
    virtual void UpdateLanguage() = 0;
    virtual void FrameShown() = 0;
    virtual void FrameHidden() = 0;
};

// The frames of one kind under their lower-case names, with the one that
// is visible; what the two handlers share.
template <class TFrame>
class TNamedFrames {
public:
    TFrame* FindFrame(const std::string& Name) const
    {
        const std::string N = LowerCaseASCII(Name);
        for (const TItem& I : FFrames)
            if (I.Name == N)
                return I.Frame;
        return nullptr;
    }
    TFrame* GetVisibleFrame() const { return FVisible; }
    int32_t GetFrameCount() const { return static_cast<int32_t>(FFrames.size()); }
    void UpdateLanguage()
    {
        for (const TItem& I : FFrames)
            I.Frame->UpdateLanguage();
    }

    std::function<void(TFrame* Frame, const std::string& Name)> OnFrameAdded;
    // Old and new visible frame (either may be nullptr).
    std::function<void(TFrame* Hidden, TFrame* Shown)> OnVisibleFrameChanged;

protected:
    // Keeps the frame (not owned) under the lower-case name, replacing a
    // frame of the same name, and calls its UpdateLanguage at once. A null
    // frame does nothing.
    void AddNamedFrame(TFrame* Frame, const std::string& Name)
    {
        if (!Frame)
            return;
        const std::string N = LowerCaseASCII(Name);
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
    // Makes Frame (or none) the visible one: FrameHidden of the one shown
    // before, then the view hook, then FrameShown of the new one; nothing
    // when it is visible already.
    void SetVisibleFrame(TFrame* Frame)
    {
        if (Frame == FVisible)
            return;
        TFrame* Old = FVisible;
        if (Old)
            Old->FrameHidden();
        FVisible = Frame;
        if (OnVisibleFrameChanged)
            OnVisibleFrameChanged(Old, Frame);
        if (Frame)
            Frame->FrameShown();
    }
    std::string NameOf(const TFrame* Frame) const
    {
        for (const TItem& I : FFrames)
            if (Frame && I.Frame == Frame)
                return I.Name;
        return "";
    }

private:
    struct TItem {
        std::string Name;
        TFrame* Frame;
    };
    std::vector<TItem> FFrames;
    TFrame* FVisible = nullptr;
};

class TModuleFrameHandler : public TObject, public TNamedFrames<IModuleFrameInterface> {
public:
    void RegisterFrame(IModuleFrameInterface* Frame, const std::string& Name) { AddNamedFrame(Frame, Name); }
    // Makes the named frame the visible one. False for an unknown name
    // (nothing changes); showing the visible frame again does nothing.
    bool ShowFrame(const std::string& Name);
    // Hides the visible frame, if any.
    void HideFrame() { SetVisibleFrame(nullptr); }
    std::string GetVisibleFrameName() const { return NameOf(GetVisibleFrame()); }

    // Registers "showframe" (string value: the frame name) in the group
    // "global".
    void RegisterEvents(TModuleEventHandler& Events);
};

class TModuleContentFrameHandler : public TObject, public TNamedFrames<IContentFrameInterface> {
public:
    // Keeps the content frame of the module, as RegisterFrame does.
    void AddFrame(IContentFrameInterface* Frame, const std::string& ModuleName) { AddNamedFrame(Frame, ModuleName); }
    // Puts the module's frame into the content area; a module without one
    // clears the area. Answers the frame shown.
    IContentFrameInterface* ShowModuleFrame(const std::string& ModuleName)
    {
        IContentFrameInterface* F = FindFrame(ModuleName);
        SetVisibleFrame(F);
        return F;
    }
};
