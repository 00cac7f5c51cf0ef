#pragma once
// The project-tree entry below a part while the part is being repaired: the
// two icons at the row's right end remove or apply the repair, a click opens
// the repair module on it, and a part dropped on it only opens the repair.
#include <cstdint>
#include <string>

#include "modules/system/Unit_QMS_ModuleTree.h"

class TModuleOption;
class TModuleOption_MeshRepair;

// The width of each of the two icons at the right end of the row.
inline constexpr int32_t cMeshRepairTreeIconWidth = 18;

class TQuarVixTreeOptionEntry_MeshRepair : public TQuarVixTreeOptionEntry {
public:
    TQuarVixTreeOptionEntry_MeshRepair(TQuarVixModuleTreeHandler* AHandler, TQuarVixModuleTreeEntry* AParent,
                                       TModuleOption* AOption);

    // Raises when the option is not a repair option.
    TModuleOption_MeshRepair* GetRepairOption() const;
    void Paint(TQuarVixTreePainter& Painter) override;
    // In the last 18 pixels "meshrepair_deleterepair", in the 18 before them
    // "meshrepair_applyrepair"; elsewhere nothing.
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;
    void Select() override;
    void BuildPopupMenu(TModuleMenuTree& Menu) override;
    bool AcceptsDrop(TDragDropHandler& Drag) override;
    void DropItems(TDragDropHandler& Drag) override;
    void GetHint(int32_t X, std::string& Text) override;

private:
    // 2 over the remove icon, 1 over the apply icon, else 0.
    int32_t ZoneAt(int32_t X) const;
};

// The option entries of type 11 in the parts section (once).
void RegisterMeshRepairTreeEntries();
