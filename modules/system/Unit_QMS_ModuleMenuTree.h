#pragma once
// The menus of the modules as trees of named entries. The main menu is one
// tree that every module adds to under backslash paths ("project\exit"); a
// module's popup menus are trees of their own, kept by name. A view (the
// widget set's menu bar and popup menus) is built from a tree and follows
// its changes through the tree's change hook.
//
// An entry carries a caption key of the language texts, a shortcut index
// into the keyboard shortcut table (0 = none), an icon name, and either a
// handler or the name of a module event to fire when it is chosen.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Object.h"

class TModuleEventHandler;
class TModuleMenuTree;

// Position that appends an entry behind its siblings (any position beyond
// the last does).
inline constexpr int32_t cMenuPositionAppend = 1000000;

using TMenuClickHandler = std::function<void(TObject* Sender)>;

class TModuleMenuTreeEntry : public TObject {
public:
    TModuleMenuTreeEntry(TModuleMenuTree* ATree, TModuleMenuTreeEntry* AParent, const std::string& AName);

    // The lower-case name, the last part of the path; "-" for a separator.
    const std::string& GetName() const { return FName; }
    // The lower-case path from the top ("project\exit").
    std::string GetPath() const;
    TModuleMenuTreeEntry* GetParent() const { return FParent; }
    TModuleMenuTree* GetTree() const { return FTree; }
    bool IsSeparator() const { return FName == "-"; }
    // A separator, or an entry whose caption key is "-": drawn as a line.
    bool IsLine() const { return IsSeparator() || CaptionKey == "-"; }

    int32_t GetChildCount() const { return static_cast<int32_t>(FChildren.size()); }
    TModuleMenuTreeEntry* GetChild(int32_t Index) const;
    TModuleMenuTreeEntry* FindChild(const std::string& Name) const;
    // Index among the siblings + 1: the position that inserts behind it.
    int32_t GetPosition() const;

    // The text shown: the set caption, else the language text of the key.
    std::string GetDisplayCaption() const;

    void SetEnabled(bool Value);
    void SetChecked(bool Value);
    void SetVisible(bool Value);
    // A caption that replaces the language text of the key; empty gives the
    // key's text back.
    void SetCaption(const std::string& Value);
    // Sets the caption of the entry and of every entry below it whose tag is
    // Tag.
    void SetItemCaptionByTag(int32_t ATag, const std::string& Value);

    // What choosing the entry does: the handler with the entry as sender,
    // else the event: a notify event of that name without sender, or a
    // simple event of that name. Disabled entries and separators do nothing.
    void Click();

    std::string CaptionKey;
    uint8_t ShortCut = 0;
    std::string IconName;
    std::string EventName;
    TMenuClickHandler Handler;
    bool Enabled = true;
    bool Checked = false;
    bool Visible = true;
    int32_t Tag = 0;
    std::string Caption;
    // 0: enabled and visible whenever its module's menus are there; 1:
    // enabled only while its module is the current module; 2: visible only
    // then. Applied by the module's UpdateMenuState.
    uint8_t StateMode = 0;
    // The module that added the entry last (not owned).
    const TObject* Owner = nullptr;

private:
    friend class TModuleMenuTree;
    TModuleMenuTree* FTree;
    TModuleMenuTreeEntry* FParent;
    std::string FName;
    std::vector<std::unique_ptr<TModuleMenuTreeEntry>> FChildren;
};

class TModuleMenuTree : public TObject {
public:
    explicit TModuleMenuTree(const std::string& AName = "");

    const std::string& GetName() const { return FName; }
    TModuleMenuTreeEntry* GetRoot() const { return FRoot.get(); }

    // Adds the entry of the path at Position among its siblings (clamped to
    // 0 .. the number of siblings, so cMenuPositionAppend appends). Missing
    // entries on the way are created and appended. A path ending in "\-"
    // adds a separator there. A path that exists already keeps its place and
    // takes the new caption key, shortcut, icon, handler and event. Raises
    // Exception "empty menu path" for an empty path.
    TModuleMenuTreeEntry* AddEntry(const std::string& Path, const std::string& CaptionKey, int32_t Position,
                                   uint8_t ShortCut, const std::string& IconName, TMenuClickHandler Handler,
                                   const std::string& EventName = "");
    // The entry of a path ("project\exit"), or the first one of that name
    // anywhere when Name has no backslash; nullptr when there is none.
    TModuleMenuTreeEntry* FindEntry(const std::string& PathOrName) const;
    // Raises "menu entry not found: " + path when asked to.
    TModuleMenuTreeEntry* GetEntry(const std::string& Path, bool RaiseIfMissing) const;
    // Removes and frees the entry with everything below it.
    void RemoveEntry(TModuleMenuTreeEntry* Entry);
    void Clear();

    // The entry stands for the view's item; handlers compare their sender
    // with it.
    TModuleMenuTreeEntry* GetEntryMenuItem(const std::string& PathOrName) const { return FindEntry(PathOrName); }
    // Every entry of that name (or path): enabled or not. Missing ones are
    // ignored.
    void SetEntryEnabled(const std::string& Name, bool Enabled);
    void SetEntryVisible(const std::string& Name, bool Visible);
    void SetEntryChecked(const std::string& Name, bool Checked);

    // The event bus that entries with an event name fire on (the global one
    // when not set).
    TModuleEventHandler* EventHandler = nullptr;

    // Called after entries were added or removed (nullptr: the whole tree)
    // and after an entry's state or caption changed.
    std::function<void(TModuleMenuTree* Tree)> OnStructureChanged;
    std::function<void(TModuleMenuTreeEntry* Entry)> OnEntryChanged;

private:
    friend class TModuleMenuTreeEntry;
    void ForEachNamed(const std::string& Name, const std::function<void(TModuleMenuTreeEntry*)>& Do) const;
    void StructureChanged();
    void EntryChanged(TModuleMenuTreeEntry* Entry);

    std::string FName;
    std::unique_ptr<TModuleMenuTreeEntry> FRoot;
};

// A module's popup menus by name.
class TModulePopupMenuTreeList : public TObject {
public:
    // The popup of that name (lower case), created empty on first use when
    // asked to; nullptr otherwise.
    TModuleMenuTree* GetPopupMenu(const std::string& Name, bool CreateIfMissing = true);
    int32_t GetCount() const { return static_cast<int32_t>(FMenus.size()); }
    TModuleMenuTree* GetPopupMenuByIndex(int32_t Index) const;

    TModuleEventHandler* EventHandler = nullptr;
    // Called for every popup the list creates.
    std::function<void(TModuleMenuTree* Popup)> OnPopupCreated;

private:
    std::vector<std::unique_ptr<TModuleMenuTree>> FMenus;
};

// Splits a backslash path into its lower-case parts; empty parts dropped.
std::vector<std::string> SplitMenuPath(const std::string& Path);
