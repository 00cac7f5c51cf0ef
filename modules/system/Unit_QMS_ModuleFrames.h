#pragma once
// The side frames and content frames of the modules and their handlers. A
// frame is registered under a lower-case name; the side-frame handler shows
// one frame at a time ("showframe"), the content-frame handler keeps one
// content frame per module. Both tell their frames of language changes. The
// widgets themselves are the views' business: a handler reports the frames
// it adds, shows and hides through its hooks.

#include <functional>
#include <string>
#include <vector>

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

class TModuleFrameHandler : public TObject {
public:
    // Keeps the frame (not owned) under the lower-case name, replacing a
    // frame of the same name, and calls its UpdateLanguage at once. A null
    // frame does nothing.
    void RegisterFrame(IModuleFrameInterface* Frame, const std::string& Name);
    IModuleFrameInterface* FindFrame(const std::string& Name) const;
    // Makes the named frame the visible one: FrameHidden of the one shown
    // before, then the view hook, then FrameShown of the new one. False for
    // an unknown name (nothing changes); showing the visible frame again
    // does nothing.
    bool ShowFrame(const std::string& Name);
    // Hides the visible frame, if any.
    void HideFrame();
    IModuleFrameInterface* GetVisibleFrame() const { return FVisible; }
    std::string GetVisibleFrameName() const;
    void UpdateLanguage();
    int32_t GetFrameCount() const { return static_cast<int32_t>(FFrames.size()); }

    // Registers "showframe" (string value: the frame name) in the group
    // "global".
    void RegisterEvents(TModuleEventHandler& Events);

    std::function<void(IModuleFrameInterface* Frame, const std::string& Name)> OnFrameAdded;
    // Old and new visible frame (either may be nullptr).
    std::function<void(IModuleFrameInterface* Hidden, IModuleFrameInterface* Shown)> OnVisibleFrameChanged;

private:
    struct TItem {
        std::string Name;
        IModuleFrameInterface* Frame;
    };
    std::vector<TItem> FFrames;
    IModuleFrameInterface* FVisible = nullptr;
};

class TModuleContentFrameHandler : public TObject {
public:
    // Keeps the content frame of the module (not owned) and calls its
    // UpdateLanguage at once.
    void AddFrame(IContentFrameInterface* Frame, const std::string& ModuleName);
    IContentFrameInterface* FindFrame(const std::string& ModuleName) const;
    // Puts the module's frame into the content area (FrameHidden of the one
    // there before, the hook, FrameShown); a module without one clears the
    // area. Answers the frame shown.
    IContentFrameInterface* ShowModuleFrame(const std::string& ModuleName);
    IContentFrameInterface* GetVisibleFrame() const { return FVisible; }
    void UpdateLanguage();

    std::function<void(IContentFrameInterface* Frame, const std::string& ModuleName)> OnFrameAdded;
    std::function<void(IContentFrameInterface* Hidden, IContentFrameInterface* Shown)> OnVisibleFrameChanged;

private:
    struct TItem {
        std::string Name;
        IContentFrameInterface* Frame;
    };
    std::vector<TItem> FFrames;
    IContentFrameInterface* FVisible = nullptr;
};
