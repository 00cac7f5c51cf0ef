#pragma once
// The module-tree entries of the companion link: one root entry per
// connected phone with one child per file it offers. They paint themselves
// with small icons at the right edge (refresh and disconnect on a phone,
// remove on a file), and turn double clicks on those icons, focus changes
// and drag and drop into the companion module's events.
//
// Hit zones are measured from the right edge of the tree view's client
// area: w is the handler's ClientWidth, x a position in the view. The view
// hands the entries positions in their own cell, which starts indented;
// each entry remembers how wide its cell was painted and adds the indent
// back, so the icons are hit where they are drawn.

#include <cstdint>
#include <string>

#include "modules/system/Unit_QMS_ModuleTree.h"

class TIphoneState;
class TModuleEventHandler;

// Icon width of the entries' right-hand icons.
inline constexpr int32_t cIphoneTreeIconWidth = 18;

// A byte count as the user reads it ("GENERAL_TRAFFIC_BYTES" below 5120,
// then kB below 5 MiB, MB below 1 GiB, GB above). A translation whose
// placeholder does not fit is shown as it stands.
std::string FormatByteCount(int64_t Bytes);

class TQuarVixTreeEntry_IphoneSTL;

class TQuarVixTreeEntry_IphoneBase : public TQuarVixModuleTreeEntry {
public:
    using TQuarVixModuleTreeEntry::TQuarVixModuleTreeEntry;
    // X in the cell as a position in the view.
    int32_t ViewX(int32_t X) const;
    int32_t ClientWidth() const;
    // The bus the entry fires on (the global one when none was given).
    TModuleEventHandler* Events() const;

protected:
    TModuleEventHandler* FEvents = nullptr;
    int32_t FPaintedCellWidth = 0;
};

class TQuarVixTreeEntry_Iphone : public TQuarVixTreeEntry_IphoneBase {
public:
    // Events nullptr: the global bus.
    TQuarVixTreeEntry_Iphone(TQuarVixModuleTreeHandler* AHandler, const std::string& AName, int32_t AStateID,
                             TModuleEventHandler* AEvents = nullptr);

    bool AllowsChildren() const override { return true; }
    void Paint(TQuarVixTreePainter& Painter) override;
    bool Represents(intptr_t Key) const override { return Key == StateID; }
    // x > w - 18 disconnects, else x > w - 36 refreshes the file list.
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;
    bool StartDrag(TDragDropHandler&) override { return false; }
    bool AcceptsDrop(TDragDropHandler&) override { return true; }
    // "iphone_dropmesh" for every dragged scene part, in the drag's order.
    void DropItems(TDragDropHandler& Drag) override;
    void GetHint(int32_t X, std::string& Text) override;
    // The file child of the id, or nullptr.
    TQuarVixTreeEntry_IphoneSTL* FindFile(int32_t FileID) const;
    // File children in line with the state's list: missing ones made, gone
    // ones removed; a kept child keeps its name and size.
    void UpdateFiles(TIphoneState& State);

    std::string Name;
    int32_t StateID;
};

class TQuarVixTreeEntry_IphoneSTL : public TQuarVixTreeEntry_IphoneBase {
public:
    TQuarVixTreeEntry_IphoneSTL(TQuarVixModuleTreeHandler* AHandler, TQuarVixTreeEntry_Iphone* AParent,
                                const std::string& AName, int32_t AFileID, int32_t ASize, int32_t AStateID);

    void Paint(TQuarVixTreePainter& Painter) override;
    bool Represents(intptr_t Key) const override { return Key == FileID; }
    // x > w - 18 deletes the file on the phone.
    void DoubleClick(int32_t X, int32_t Y) override;
    void Focused() override;
    // Asks the module for a part of the file ("iphone_getdragstl"); a part
    // becomes the drag's item. Allowed either way.
    bool StartDrag(TDragDropHandler& Drag) override;
    bool AcceptsDrop(TDragDropHandler& Drag) override;
    void DropItems(TDragDropHandler& Drag) override;
    void GetHint(int32_t X, std::string& Text) override;

    std::string Name;
    int32_t FileID;
    int32_t Size;
    int32_t StateID;
};
