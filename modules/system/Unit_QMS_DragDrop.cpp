/*
 * Owns the dragged items in the order they were added; callers reach them by index and borrow
 * pointers that die with removal or Clear.
 */
#include "modules/system/Unit_QMS_DragDrop.h"

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"

void TDragDropHandler::AddItem(std::unique_ptr<TDragDropItem> Item)
{
    if (Item)
        FItems.push_back(std::move(Item));
}

TDragDropItem* TDragDropHandler::GetItem(int32_t Index) const
{
    if (Index < 0 || Index >= GetItemCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    return FItems[static_cast<size_t>(Index)].get();
}

void TDragDropHandler::RemoveItem(int32_t Index)
{
    if (Index < 0 || Index >= GetItemCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    // Later items move down one: after removing 0, old item 1 is 0.
    FItems.erase(FItems.begin() + Index);
}
