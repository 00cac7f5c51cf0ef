#pragma once
// The module-tree entries of measuring: one entry per measurement option
// under its part, one row per marking below it. The entries only fire the
// events of the group "messung"; the measurement module does the work.
//
// Right edge of a row: the close zone is the last 18 pixels of the tree's
// client width, the lock zone of a measurement the 18 pixels before it.

#include <cstdint>
#include <string>

#include "modules/system/Unit_QMS_ModuleTree.h"

class TModuleEventHandler;
class TModuleOption_Messung;
class TQuarVixTreePropertyEntry_Messung;

inline constexpr int32_t cMessungTreeZoneWidth = 18;

// The zones of a row at X (mouse position in the tree): 1 close, 2 lock, 0
// elsewhere. A tree without width has no zones.
int32_t MessungTreeZoneAt(const TQuarVixModuleTreeEntry* Entry, int32_t X);

// The events an entry fires: those of its parts section, else the global bus.
TModuleEventHandler* MessungTreeEvents(const TQuarVixModuleTreeEntry* Entry);

class TQuarVixTreeOptionEntry_Messung : public TQuarVixTreeOptionEntry {
public:
    using TQuarVixTreeOptionEntry::TQuarVixTreeOptionEntry;

    TModuleOption_Messung* GetMessung() const;
    // The measurement's view is locked when it carries its own camera.
    bool IsViewLocked() const;
    // The measurement's name, "Measurement" (the language's) when empty.
    std::string GetDisplayName() const;

    void Paint(TQuarVixTreePainter& Painter) override;
    void Refresh() override { Rebuild(); }
    void DoubleClick(int32_t X, int32_t Y) override;
    bool MouseDown(TMouseButton Button, int32_t X, int32_t Y) override;
    void Focused() override;
    void Select() override;
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    void GetHint(int32_t X, std::string& Text) override;
    // One row per marking in the handler's order: rows of markings that
    // still exist keep their place and get the current value, new markings
    // get a new row, rows of deleted markings go.
    void Rebuild() override;

    TQuarVixTreePropertyEntry_Messung* FindMarkingRow(int32_t MarkingID) const;
    // Focuses the row (or this entry when there is none) without acting
    // on it: the module already shows the marking.
    void SelectMarkingRow(int32_t MarkingID);

private:
    void FireOptionEvents(TModuleEventHandler& E) const;
};

class TQuarVixTreePropertyEntry_Messung : public TQuarVixTreePropertyEntry {
public:
    using TQuarVixTreePropertyEntry::TQuarVixTreePropertyEntry;

    int32_t GetMarkingID() const { return PropertyData; }
    // Name + ": " + value.
    std::string GetRowText() const { return Name + ": " + Value; }

    void Paint(TQuarVixTreePainter& Painter) override;
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    void GetHint(int32_t X, std::string& Text) override;
};

// The entry class of option type 6 in the parts section (once).
void RegisterMessungTreeEntries();
