#pragma once
// The toolbars of the modules: named bars of named buttons, each with an
// icon name, a hint key of the language texts and a click method. Check
// buttons keep a down state; check buttons of one group (group number above
// 0) are down one at a time, and unless the group allows all buttons up a
// click on the down button leaves it down. A view (the widget set's
// toolbars) is built from the bars and follows their change hook.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class TModuleToolbarHandler;
class TModuleToolbarHandlerBar;

using TToolbarClickHandler = std::function<void(TObject* Sender)>;

enum TModuleToolbarEntryKind : uint8_t { tekButton, tekCheckButton, tekSpacer };

class TModuleToolbarHandlerEntry : public TObject {
public:
    TModuleToolbarHandlerBar* Bar = nullptr;
    TModuleToolbarEntryKind Kind = tekButton;
    std::string Name;
    std::string IconName;
    std::string HintKey;
    int32_t Group = 0;
    bool AllowAllUp = false;
    bool Down = false;
    bool Enabled = true;
    TToolbarClickHandler Handler;

    // A press: a check button changes its down state (see the header), then
    // the click method runs with the entry as sender. Spacers and disabled
    // buttons do nothing.
    void Click();
    void SetDown(bool Value);
    void SetEnabled(bool Value);
};

class TModuleToolbarHandlerBar : public TObject {
public:
    TModuleToolbarHandlerBar(TModuleToolbarHandler* AHandler, const std::string& AName,
                             const std::string& ACaptionKey, int32_t APosition, const std::string& AModuleName);

    const std::string& GetName() const { return FName; }
    const std::string& GetCaptionKey() const { return FCaptionKey; }
    int32_t GetPosition() const { return FPosition; }
    const std::string& GetModuleName() const { return FModuleName; }
    TModuleToolbarHandler* GetHandler() const { return FHandler; }

    TModuleToolbarHandlerEntry* AddButton(const std::string& Name, const std::string& IconName,
                                          const std::string& HintKey, TToolbarClickHandler Handler);
    // Group 0 is no group (a lone check button toggles).
    TModuleToolbarHandlerEntry* AddCheckButton(const std::string& Name, const std::string& IconName, int32_t Group,
                                               const std::string& HintKey, bool AllowAllUp,
                                               TToolbarClickHandler Handler);
    TModuleToolbarHandlerEntry* AddSpacer();
    // nullptr when missing (names match in ASCII case only).
    TModuleToolbarHandlerEntry* FindEntry(const std::string& Name) const;

    int32_t GetEntryCount() const { return static_cast<int32_t>(FEntries.size()); }
    TModuleToolbarHandlerEntry* GetEntry(int32_t Index) const;

    bool Visible = true;

private:
    friend class TModuleToolbarHandlerEntry;
    TModuleToolbarHandlerEntry* Add(std::unique_ptr<TModuleToolbarHandlerEntry> E);

    TModuleToolbarHandler* FHandler;
    std::string FName;
    std::string FCaptionKey;
    int32_t FPosition;
    std::string FModuleName;
    std::vector<std::unique_ptr<TModuleToolbarHandlerEntry>> FEntries;
};

class TModuleToolbarHandler : public TObject {
public:
    // The bar of that name and module, created when missing; bars are kept
    // ordered by position (equal positions in the order added).
    TModuleToolbarHandlerBar* AddBar(const std::string& Name, const std::string& CaptionKey, int32_t Position,
                                     const std::string& ModuleName = "");
    // nullptr when missing; an empty module name matches any module.
    TModuleToolbarHandlerBar* GetBar(const std::string& Name, const std::string& ModuleName = "") const;
    int32_t GetBarCount() const { return static_cast<int32_t>(FBars.size()); }
    TModuleToolbarHandlerBar* GetBarByIndex(int32_t Index) const;

    // The first button of that name on any bar, nullptr when missing.
    TModuleToolbarHandlerEntry* FindButton(const std::string& Name) const;
    // The down state of a check button (the enabled state of a plain one).
    // Missing names are ignored.
    void SetButtonEnabled(const std::string& Name, bool State);
    // Shows the bars of that module and hides the bars of the others; bars
    // without a module stay as they are.
    void ShowModuleBars(const std::string& ModuleName);

    std::function<void(TModuleToolbarHandler* Handler)> OnStructureChanged;
    std::function<void(TModuleToolbarHandlerEntry* Entry)> OnEntryChanged;

private:
    friend class TModuleToolbarHandlerBar;
    friend class TModuleToolbarHandlerEntry;
    void StructureChanged();
    void EntryChanged(TModuleToolbarHandlerEntry* E);

    std::vector<std::unique_ptr<TModuleToolbarHandlerBar>> FBars;
};
