/*
 * Keeps one culler per part UUID in a plain list searched from the front, adding entries on demand
 * and freeing those not marked used since the marks were cleared.
 */
#include "mesh/model/Unit_QGM_CullingCache.h"

TQGM_CullingCacheEntry* TQGM_CullingCache::FindEntry(const TUUID& UUID) const
{
    for (const auto& e : FEntries)
        if (e->UUID.IsEqual(UUID))
            return e.get();
    return nullptr;
}

TQGM_CullingCacheEntry* TQGM_CullingCache::GetEntry(const TUUID& UUID)
{
    TQGM_CullingCacheEntry* e = FindEntry(UUID);
    if (e == nullptr) {
        FEntries.push_back(std::make_unique<TQGM_CullingCacheEntry>(UUID));
        e = FEntries.back().get();
    }
    e->Used = true;
    return e;
}

void TQGM_CullingCache::ClearUsedMarks()
{
    for (auto& e : FEntries)
        e->Used = false;
}

void TQGM_CullingCache::RemoveUnused()
{
    // Walks backwards so that erasing shifts only entries already looked at.
    for (size_t i = FEntries.size(); i-- > 0;)
        if (!FEntries[i]->Used)
            FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
}
