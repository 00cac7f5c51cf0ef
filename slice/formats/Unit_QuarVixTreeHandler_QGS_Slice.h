#pragma once
// The section "Slices" of the main window's module tree: the groups and
// slices of one slice view as entries, their icons and hints, the eye icon
// that hides a slice, the selection flowing between the rows and the
// slices, and dragging slices, groups and parts onto the section. The
// entries reach the slice commander only through its named events.
//
// Rows keep their own selected state: the tree view selects one row at a
// time (its current row), and a row the commander selects (a new slice, a
// picked slice) is marked here so the slices' Selected flags can follow it.

#include <cstdint>
#include <functional>
#include <string>

#include "modules/system/Unit_QMS_ModuleTree.h"
#include "slice/model/Unit_QGS_SliceTreeHandler.h"

class TModuleEventHandler;

// The key the section represents among the root entries.
inline constexpr intptr_t cSlicesSectionKey = 6;

class TQuarVixTreeEntry_QGS_Slice_BaseEntry : public TQuarVixModuleTreeEntry, public IQGS_QuarVixTreeSliceInterface {
public:
    TQuarVixTreeEntry_QGS_Slice_BaseEntry(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent)
        : TQuarVixModuleTreeEntry(AHandler, AParent, true)
    {
    }

    TQGS_SliceTreeHandlerEntry* ViewEntry = nullptr;
};

class TQuarVixTreeEntry_Section_QGS_Slices : public TQuarVixTreeEntry_QGS_Slice_BaseEntry {
public:
    // Shows AViewEntry (may be nil): its root group's entry becomes the
    // section and the root's name "SLICES". Events nil: the global bus.
    TQuarVixTreeEntry_Section_QGS_Slices(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                         TQGS_SliceTreeHandlerEntry* AViewEntry, TModuleEventHandler* AEvents = nullptr);
    ~TQuarVixTreeEntry_Section_QGS_Slices() override;

    // IQGS_QuarVixTreeSliceInterface
    // Raises "unknown VD-TreeSliceGroup" / "unknown VD-TreeSliceFile" for a
    // group or slice whose entry is not one of this section's.
    void RebuildTreeEntries() override;
    void AttachViewEntry(TQGS_SliceTreeHandlerEntry* Entry) override;
    void DetachViewEntry() override;
    int32_t GetTreeID() override;
    void UpdateSelectionFromNodes() override;
    void SelectSliceNode(int32_t SliceID) override;
    void SelectGroupNode(int32_t GroupID) override;
    void FocusSliceNode(int32_t SliceID) override;
    void FocusGroupNode(int32_t GroupID) override;
    void SelectFromSlices() override;
    // Removes every group and slice whose row is selected from the tree;
    // the rows go with the next rebuild.
    void DeleteSelected();
    // Selected rows, a selected group counting itself and all below it.
    int32_t CountSelectedNodes();

    int32_t GetSortOrder() const override { return 200; }
    void Paint(TQuarVixTreePainter& Painter) override;
    bool Represents(intptr_t Key) const override { return Key == cSlicesSectionKey; }
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    bool AcceptsDrop(TDragDropHandler& Drag) override;
    void DropItems(TDragDropHandler& Drag) override;
    void GetHint(int32_t X, std::string& Text) override;

    TModuleEventHandler* GetEvents() const;
    // Marks only this row selected (all others cleared).
    void MarkOnly(TQuarVixModuleTreeEntry* Row);
    // The row of the slice or group of that id below the section, or nil.
    TQuarVixModuleTreeEntry* FindSliceRow(int32_t SliceID) const;
    TQuarVixModuleTreeEntry* FindGroupRow(int32_t GroupID) const;

    // The width of the cell last painted (the rightmost 18 pixels of a row
    // hold the open/close icon).
    int32_t LastCellWidth = 0;
    // Where a drop that fails reports its message (the module shows it);
    // unset, it goes to the warning log. No exception leaves a drop.
    std::function<void(const std::string& Text)> OnError;
    void ReportError(const std::string& Text);

private:
    TModuleEventHandler* FEvents;
};

// The root entry of the handler that is the slices section, or nil.
TQuarVixTreeEntry_Section_QGS_Slices* FindSlicesSection(TQuarVixModuleTreeHandler* Handler);

class TQuarVixTreeEntry_QGS_SliceGroup : public TQuarVixModuleTreeEntry {
public:
    TQuarVixTreeEntry_QGS_SliceGroup(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                     TQuarVixTreeEntry_Section_QGS_Slices* ASection, TQGS_SliceTreeGroup* AGroup);
    ~TQuarVixTreeEntry_QGS_SliceGroup() override;

    int32_t GetSortOrder() const override { return 90; }
    void Paint(TQuarVixTreePainter& Painter) override;
    bool Represents(intptr_t Key) const override { return Group != nullptr && Key == Group->ID; }
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;
    // Filled only while this is the focused entry.
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    void Changed() override;
    bool StartDrag(TDragDropHandler& Drag) override;
    bool AcceptsDrop(TDragDropHandler& Drag) override;
    void DropItems(TDragDropHandler& Drag) override;
    void GetHint(int32_t X, std::string& Text) override;

    TQGS_SliceTreeGroup* Group;
    TQuarVixTreeEntry_Section_QGS_Slices* Section;
    bool NodeSelected = false;
    int32_t LastCellWidth = 0;
};

class TQuarVixTreeEntry_QGS_SliceFile : public TQuarVixModuleTreeEntry {
public:
    TQuarVixTreeEntry_QGS_SliceFile(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                    TQuarVixTreeEntry_Section_QGS_Slices* ASection, TQGS_SliceTreeSlice* ASlice);
    ~TQuarVixTreeEntry_QGS_SliceFile() override;

    void Paint(TQuarVixTreePainter& Painter) override;
    bool Represents(intptr_t Key) const override { return Slice != nullptr && Key == Slice->ID; }
    void DoubleClick(int32_t X, int32_t Y) override;
    // The eye icon (cell x 20 to 38) toggles the slice's visibility and
    // takes the press, so the row is not selected.
    bool MouseDown(TMouseButton Button, int32_t X, int32_t Y) override;
    void Focused() override;
    // Filled only while this is the focused entry.
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    void Changed() override;
    bool StartDrag(TDragDropHandler& Drag) override;
    bool AcceptsDrop(TDragDropHandler& Drag) override;
    void DropItems(TDragDropHandler& Drag) override;
    void GetHint(int32_t X, std::string& Text) override;

    TQGS_SliceTreeSlice* Slice;
    TQuarVixTreeEntry_Section_QGS_Slices* Section;
    bool NodeSelected = false;
    int32_t LastCellWidth = 0;
};
