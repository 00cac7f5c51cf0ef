#pragma once
// One culler per part, found by the part's UUID, kept across drawing passes.
// A pass clears the used marks, takes the culler of every part it draws
// culled with GetEntry (which marks it), and drops the unmarked ones with
// RemoveUnused, so cullers of parts that were deleted, hidden or are no
// longer culled go away. Changing the culling options (or anything else that
// makes every culler stale) calls Clear. Each view that draws parts keeps
// its own cache.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "mesh/model/Unit_QGM_Culling.h"

class TQGM_CullingCacheEntry : public TObject {
public:
    explicit TQGM_CullingCacheEntry(const TUUID& AUUID) : UUID(AUUID), Culler(std::make_unique<TMeshCuller>()) {}

    bool Used = false;
    TUUID UUID;
    std::unique_ptr<TMeshCuller> Culler;
};

class TQGM_CullingCache : public TObject {
public:
    TQGM_CullingCache() = default;
    ~TQGM_CullingCache() override = default;
    TQGM_CullingCache(const TQGM_CullingCache&) = delete;
    TQGM_CullingCache& operator=(const TQGM_CullingCache&) = delete;

    int32_t GetCount() const { return static_cast<int32_t>(FEntries.size()); }
    // Index 0 .. GetCount() - 1 (not checked).
    TQGM_CullingCacheEntry* GetItem(int32_t Index) const { return FEntries[static_cast<size_t>(Index)].get(); }
    // The first entry with that UUID (all 16 bytes), nil when none.
    TQGM_CullingCacheEntry* FindEntry(const TUUID& UUID) const;
    // FindEntry, or a new entry (UUID copied, new culler) appended; marked
    // used either way.
    TQGM_CullingCacheEntry* GetEntry(const TUUID& UUID);
    void ClearUsedMarks();
    // Frees every entry that is not marked used.
    void RemoveUnused();
    void Clear() { FEntries.clear(); }

private:
    std::vector<std::unique_ptr<TQGM_CullingCacheEntry>> FEntries;
};
