#pragma once
// The module tree of the main window, without the widget: entries with
// their children, data marks, sort order and the operations the window
// calls on them (paint, focus, clicks, check boxes, popups, hints, drag and
// drop), and the handler that owns the entries and tells the view what
// changed. They complete the least forms the parts tree talks to
// (TQuarVixTreeEntry, TQuarVixTreeHandler).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_WindowInput.h"
#include "mesh/model/Unit_QuarVixTree.h"

class TDragDropHandler;
class TModuleMenuTree;
class TModuleOption;
class TQuarVixModuleTreeHandler;

// Draws into the cell of one entry. Colours are 0x00BBGGRR.
class TQuarVixTreePainter {
public:
    virtual ~TQuarVixTreePainter() = default;
    // Icons are this wide (the icon and its gap).
    static constexpr int32_t IconWidth = 18;
    // Draws the named icon at XOffset from the left edge of the cell, or from
    // the right edge when RightAligned, over Colour (0xFFFFFF counts as
    // transparent), moved down by VerticalOffset. Answers the offset behind
    // the icon.
    virtual int32_t DrawIcon(const std::string& IconName, int32_t XOffset, uint32_t Colour, bool RightAligned,
                             int32_t VerticalOffset = 0) = 0;
    // Draws the text from XOffset, keeping RightMargin free at the right.
    // Answers the offset behind the text.
    virtual int32_t DrawText(const std::string& Text, int32_t XOffset, bool Bold, int32_t RightMargin = 0) = 0;
    virtual void SetTextColor(uint32_t Colour) = 0;
    virtual int32_t GetCellWidth() const = 0;
};

class TQuarVixModuleTreeEntry : public TQuarVixTreeEntry {
public:
    // Makes the child list when AAllowsChildren (the class's answer to
    // AllowsChildren, which a constructor cannot ask itself).
    TQuarVixModuleTreeEntry(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                            bool AAllowsChildren);
    // Frees the children and leaves the parent's list.
    ~TQuarVixModuleTreeEntry() override;

    TQuarVixModuleTreeHandler* GetTreeHandler() const { return FTreeHandler; }
    TQuarVixModuleTreeEntry* GetParent() const { return FParent; }

    // ---- virtual operations with the base behaviour ----
    virtual bool AllowsChildren() const { return FHasChildList; }
    // Siblings are ordered by it, then by CompareWith.
    virtual int32_t GetSortOrder() const { return 100; }
    virtual void Paint(TQuarVixTreePainter& /*Painter*/) {}
    virtual bool HasChildrenAtStart() const { return false; }
    // Whether the entry stands for the key.
    virtual bool Represents(intptr_t /*Key*/) const { return false; }
    virtual void Expanding() {}
    virtual void Refresh() {}
    virtual void DoubleClick(int32_t /*X*/, int32_t /*Y*/) {}
    // True when the entry took the press.
    virtual bool MouseDown(TMouseButton /*Button*/, int32_t /*X*/, int32_t /*Y*/) { return false; }
    // The entry's node got the focus.
    virtual void Focused() {}
    // Forwards to the parent's Select.
    virtual void Select();
    // Its check box changed.
    virtual void Checked() {}
    virtual void BuildPopupMenu(TModuleMenuTree& /*Menu*/) {}
    virtual void Changed() {}
    virtual int32_t CompareWith(const TQuarVixModuleTreeEntry& /*Other*/) const { return 0; }
    virtual bool StartDrag(TDragDropHandler& /*Drag*/) { return false; }
    virtual bool AcceptsDrop(TDragDropHandler& /*Drag*/) { return false; }
    virtual void DropItems(TDragDropHandler& /*Drag*/) {}
    // The hint at X of the cell; empty in the base.
    virtual void GetHint(int32_t /*X*/, std::string& Text) { Text.clear(); }

    // ---- children ----
    // Raises Exception "Entry is not allowed to have children!" for an entry
    // without a child list.
    int32_t GetChildCount() const;
    TQuarVixModuleTreeEntry* GetChild(int32_t Index) const;
    int32_t IndexOf(const TQuarVixModuleTreeEntry* Child) const;

    // The first child of class T that represents the key, nullptr when none.
    template <class T>
    T* FindChild(intptr_t Key) const
    {
        for (TQuarVixModuleTreeEntry* C : FChildren)
            if (auto* TC = dynamic_cast<T*>(C); TC && TC->Represents(Key))
                return TC;
        return nullptr;
    }
    // Sets the mark of every child of class T.
    template <class T>
    void SetChildrenData(intptr_t Value)
    {
        for (TQuarVixModuleTreeEntry* C : FChildren)
            if (dynamic_cast<T*>(C))
                C->Data = Value;
    }
    // Removes and frees, from the last, the children of class T whose mark
    // equals the value.
    template <class T>
    void RemoveChildrenWithData(intptr_t Value);

    // Clears the selection, makes the node visible and selects it.
    void SelectNode();

    // The pointer-sized mark that rebuilds use.
    intptr_t Data = 0;
    // A check box in front of the entry, and its state.
    bool ShowCheckBox = false;
    bool IsChecked = false;
    bool Expanded = false;

private:
    friend class TQuarVixModuleTreeHandler;
    TQuarVixModuleTreeHandler* FTreeHandler;
    TQuarVixModuleTreeEntry* FParent;
    bool FHasChildList;
    std::vector<TQuarVixModuleTreeEntry*> FChildren; // owned
};

class TQuarVixModuleTreeHandler : public TQuarVixTreeHandler {
public:
    TQuarVixModuleTreeHandler() = default;
    ~TQuarVixModuleTreeHandler() override;
    TQuarVixModuleTreeHandler(const TQuarVixModuleTreeHandler&) = delete;
    TQuarVixModuleTreeHandler& operator=(const TQuarVixModuleTreeHandler&) = delete;

    // Takes the entry over and puts it under its parent (the parent given at
    // its creation) or among the roots, sorted, attached to the view and
    // expanded. Raises "Entry is not allowed to have children!" when the
    // parent has no child list.
    TQuarVixModuleTreeEntry* AddRootEntry(std::unique_ptr<TQuarVixModuleTreeEntry> Entry);
    // Removes the entry's node and frees it with its children. Entries of
    // another handler are ignored.
    void RemoveEntry(TQuarVixTreeEntry* Entry) override;
    // Frees every entry; the view loses its focused node first, inside
    // update and silent brackets.
    void Clear();

    int32_t GetRootCount() const { return static_cast<int32_t>(FRoots.size()); }
    TQuarVixModuleTreeEntry* GetRoot(int32_t Index) const;
    int32_t IndexOfRoot(const TQuarVixModuleTreeEntry* Entry) const;

    template <class T>
    T* FindRootEntry(intptr_t Key) const
    {
        for (TQuarVixModuleTreeEntry* R : FRoots)
            if (auto* TR = dynamic_cast<T*>(R); TR && TR->Represents(Key))
                return TR;
        return nullptr;
    }
    template <class T>
    void SetRootEntriesData(intptr_t Value)
    {
        for (TQuarVixModuleTreeEntry* R : FRoots)
            if (dynamic_cast<T*>(R))
                R->Data = Value;
    }
    template <class T>
    void RemoveRootEntriesWithData(intptr_t Value)
    {
        for (int32_t I = GetRootCount() - 1; I >= 0; --I)
            if (TQuarVixModuleTreeEntry* R = FRoots[static_cast<size_t>(I)]; dynamic_cast<T*>(R) && R->Data == Value)
                RemoveEntry(R);
    }

    // Orders the children of Parent (the roots for nullptr) by sort order,
    // then CompareWith; stable.
    void SortChildren(TQuarVixModuleTreeEntry* Parent);

    // Counters that never go below 0.
    void BeginUpdate() { ++FUpdate; }
    void EndUpdate();
    void BeginSilent() { ++FSilent; }
    void EndSilent() { FSilent = FSilent > 0 ? FSilent - 1 : 0; }
    bool IsUpdating() const { return FUpdate > 0; }
    bool IsSilent() const { return FSilent > 0; }

    // The focused entry; setting it calls the entry's Focused unless silent.
    TQuarVixModuleTreeEntry* GetFocusedEntry() const { return FFocused; }
    void SetFocusedEntry(TQuarVixModuleTreeEntry* Entry);
    // The entry's check box, from the view: stores the state and calls
    // Checked.
    void SetEntryChecked(TQuarVixModuleTreeEntry* Entry, bool Value);
    // Asks the view to repaint the entry.
    void InvalidateEntry(TQuarVixModuleTreeEntry* Entry);
    void Expand(TQuarVixModuleTreeEntry* Entry);

    // The tree's client width, as the view reports it.
    int32_t ClientWidth = 0;

    // The view's hooks: the structure changed (nullptr: anything may have),
    // an entry's cell must repaint, an entry is to be expanded, an entry is
    // to be selected alone and made visible, an entry is about to be freed.
    std::function<void()> OnStructureChanged;
    std::function<void(TQuarVixModuleTreeEntry*)> OnEntryChanged;
    std::function<void(TQuarVixModuleTreeEntry*)> OnExpand;
    std::function<void(TQuarVixModuleTreeEntry*)> OnSelectNode;
    std::function<void(TQuarVixModuleTreeEntry*)> OnBeforeRemove;

private:
    friend class TQuarVixModuleTreeEntry;
    void StructureChanged();
    void Forget(TQuarVixModuleTreeEntry* Entry);

    std::vector<TQuarVixModuleTreeEntry*> FRoots; // owned
    TQuarVixModuleTreeEntry* FFocused = nullptr;
    int32_t FUpdate = 0;
    int32_t FSilent = 0;
    bool FPendingChange = false;
};

template <class T>
void TQuarVixModuleTreeEntry::RemoveChildrenWithData(intptr_t Value)
{
    for (int32_t I = GetChildCount() - 1; I >= 0; --I)
        if (TQuarVixModuleTreeEntry* C = FChildren[static_cast<size_t>(I)]; dynamic_cast<T*>(C) && C->Data == Value)
            FTreeHandler->RemoveEntry(C);
}

// The entry of a module option; allows children.
class TQuarVixTreeOptionEntry : public TQuarVixModuleTreeEntry {
public:
    TQuarVixTreeOptionEntry(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                            TModuleOption* AOption);
    TModuleOption* GetOption() const { return FOption; }
    // Rebuilds the children from the option; nothing in the base.
    virtual void Rebuild() {}
    // The key is the option's internal id.
    bool Represents(intptr_t Key) const override;

private:
    TModuleOption* FOption; // not owned
};

// A row of a name, a value and an int32 data value.
class TQuarVixTreePropertyEntry : public TQuarVixModuleTreeEntry {
public:
    TQuarVixTreePropertyEntry(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                              const std::string& AName, const std::string& AValue, int32_t AData);
    bool Represents(intptr_t Key) const override { return Key == PropertyData; }
    void Paint(TQuarVixTreePainter& Painter) override;

    std::string Name;
    std::string Value;
    int32_t PropertyData;
};
