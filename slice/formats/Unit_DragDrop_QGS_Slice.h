#pragma once
// The items a drag of slices and slice groups in the module tree carries.
// They name what is dragged by ids only, so a drop finds it again in any
// slice view (also another than the one it came from) and a slice removed
// during the drag is simply not found.

#include <cstdint>

#include "modules/system/Unit_QMS_DragDrop.h"

inline constexpr int32_t cDragDropItemType_SliceFile = 5;
inline constexpr int32_t cDragDropItemType_SliceGroup = 6;

class TDragDropItem_QGS_SliceFile : public TDragDropItem {
public:
    TDragDropItem_QGS_SliceFile(int32_t ASliceID, int32_t ATreeID) : SliceID(ASliceID), TreeID(ATreeID) {}
    int32_t GetItemType() const override { return cDragDropItemType_SliceFile; }

    int32_t SliceID;
    int32_t TreeID;
};

class TDragDropItem_QGS_SliceGroup : public TDragDropItem {
public:
    TDragDropItem_QGS_SliceGroup(int32_t AGroupID, int32_t ATreeID) : TreeID(ATreeID), GroupID(AGroupID) {}
    int32_t GetItemType() const override { return cDragDropItemType_SliceGroup; }

    int32_t TreeID;
    int32_t GroupID;
};
