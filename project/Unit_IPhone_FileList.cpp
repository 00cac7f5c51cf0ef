/*
 * Stores the reported files in arrival order and finds or removes them by id with linear scans;
 * ids need not be unique.
 */
#include "project/Unit_IPhone_FileList.h"

#include <algorithm>

void TIphone_FileList::Add(const std::string& Name, int32_t Size, int32_t ID)
{
    FEntries.push_back(std::make_unique<TIphone_FileListEntry>(Name, Size, ID));
}

TIphone_FileListEntry* TIphone_FileList::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FEntries[static_cast<size_t>(Index)].get();
}

TIphone_FileListEntry* TIphone_FileList::FindById(int32_t ID) const
{
    // Searching from the back makes the latest duplicate win: with ids 4, 7, 4 the third entry is
    // found.
    for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it)
        if ((*it)->ID == ID)
            return it->get();
    return nullptr;
}

void TIphone_FileList::RemoveById(int32_t ID)
{
    std::erase_if(FEntries, [ID](const std::unique_ptr<TIphone_FileListEntry>& E) { return E->ID == ID; });
}
