/*
 * Holds the entry list the concrete handlers share: RegisterEntry takes ownership and appends,
 * GetEntry hands out bare pointers, and TruncateEntries frees the tail, after which pointers
 * handed out for it must not be used.
 */
#include "project/Unit_KestProjectDataHandler.h"

TKestProjectDataHandlerEntry* TKestProjectDataHandler::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= GetEntryCount())
        throw EListError("invalid array index");
    return FEntries[static_cast<size_t>(Index)].get();
}

TKestProjectDataHandlerEntry* TKestProjectDataHandler::RegisterEntry(std::unique_ptr<TKestProjectDataHandlerEntry> Entry)
{
    FEntries.push_back(std::move(Entry));
    return FEntries.back().get();
}

void TKestProjectDataHandler::TruncateEntries(int32_t Count)
{
    if (Count >= 0 && Count < GetEntryCount())
        FEntries.resize(static_cast<size_t>(Count));
}
