#pragma once
// Drag and drop inside the module tree: the items of the running drag. An
// entry that starts a drag fills the handler; an entry under the mouse is
// asked whether it accepts the items and then gets them.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"

// Item types.
inline constexpr int32_t cDragDropItemType_Mesh = 10;
inline constexpr int32_t cDragDropItemType_MeshGroup = 11;

class TDragDropItem : public TObject {
public:
    virtual int32_t GetItemType() const = 0;
};

// A dragged part: its mesh id first, then the id of its parts tree.
class TDragDropItem_QGM_Mesh : public TDragDropItem {
public:
    TDragDropItem_QGM_Mesh(int32_t AMeshID, int32_t ATreeID) : MeshID(AMeshID), TreeID(ATreeID) {}
    int32_t GetItemType() const override { return cDragDropItemType_Mesh; }

    int32_t MeshID;
    int32_t TreeID;
};

// A dragged group of parts.
class TDragDropItem_QGM_MeshGroup : public TDragDropItem {
public:
    TDragDropItem_QGM_MeshGroup(int32_t AGroupID, int32_t ATreeID) : GroupID(AGroupID), TreeID(ATreeID) {}
    int32_t GetItemType() const override { return cDragDropItemType_MeshGroup; }

    int32_t GroupID;
    int32_t TreeID;
};

class TDragDropHandler : public TObject {
public:
    // Takes the item over; a null item is ignored.
    void AddItem(std::unique_ptr<TDragDropItem> Item);
    int32_t GetItemCount() const { return static_cast<int32_t>(FItems.size()); }
    // Raises EListError outside 0 .. count - 1.
    TDragDropItem* GetItem(int32_t Index) const;
    // Removes and frees the item (EListError outside the list).
    void RemoveItem(int32_t Index);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TDragDropItem>> FItems;
};
