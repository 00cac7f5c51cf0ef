/*
 * Holds the meshes received from phones under the pair of connection state id and file id, each
 * with the colour surface and bounding box derived from it. Lookups scan the entries in order, and
 * an entry keeps its address until it is removed. A global pointer gives the program access to one
 * cache without owning it.
 */
#include "project/Unit_Iphone_MeshCache.h"

#include <atomic>

#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

TIphoneMeshCacheEntry::TIphoneMeshCacheEntry(int32_t AStateID, int32_t AFileID, const std::string& AName)
    : StateID(AStateID), FileID(AFileID), Name(AName)
{
}

TIphoneMeshCacheEntry::~TIphoneMeshCacheEntry() = default;

void TIphoneMeshCacheEntry::SetMesh(std::unique_ptr<TQGM_BasicMesh> AMesh)
{
    // The surface was built from the mesh, so it goes first. Clearing everything up front means
    // that a throw further down leaves an empty entry, not a mix of old and new.
    FSurface.reset();
    FMesh.reset();
    FBoundingBox = TOutbox{};
    if (!AMesh)
        return;
    std::unique_ptr<TGLColorSurface> Surface = std::make_unique<TGLColorSurface>(*AMesh);
    TOutbox Box{};
    AMesh->GetBoundingBox(nullptr, Box);
    // The members change only once both derived values are ready. Moving the pointer leaves the
    // mesh at the address the surface was built with.
    FMesh = std::move(AMesh);
    FSurface = std::move(Surface);
    FBoundingBox = Box;
}

void TIphoneMeshCacheEntry::ClearMesh()
{
    SetMesh(nullptr);
}

TIphoneMeshCache::TIphoneMeshCache() = default;
TIphoneMeshCache::~TIphoneMeshCache() = default;

TIphoneMeshCacheEntry* TIphoneMeshCache::Find(int32_t StateID, int32_t FileID) const
{
    for (const auto& E : FEntries)
        if (E->StateID == StateID && E->FileID == FileID)
            return E.get();
    return nullptr;
}

TIphoneMeshCacheEntry* TIphoneMeshCache::GetOrAdd(int32_t StateID, int32_t FileID, const std::string& Name)
{
    TIphoneMeshCacheEntry* E = Find(StateID, FileID);
    if (E == nullptr) {
        FEntries.push_back(std::make_unique<TIphoneMeshCacheEntry>(StateID, FileID, Name));
        E = FEntries.back().get();
    }
    // A file sent again may carry a new name; its old mesh stays until SetMesh replaces it.
    E->Name = Name;
    return E;
}

void TIphoneMeshCache::Remove(int32_t StateID, int32_t FileID)
{
    // Counting down means an erase shifts only entries already checked.
    for (size_t i = FEntries.size(); i-- > 0;)
        if (FEntries[i]->StateID == StateID && FEntries[i]->FileID == FileID)
            FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
}

void TIphoneMeshCache::RemoveState(int32_t StateID)
{
    for (size_t i = FEntries.size(); i-- > 0;)
        if (FEntries[i]->StateID == StateID)
            FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
}

TIphoneMeshCacheEntry* TIphoneMeshCache::GetEntry(int32_t Index) const
{
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FEntries[static_cast<size_t>(Index)].get();
}

namespace {
std::atomic<TIphoneMeshCache*> GIphoneMeshCache{nullptr};
}

TIphoneMeshCache* IphoneMeshCache()
{
    return GIphoneMeshCache.load();
}

void SetIphoneMeshCache(TIphoneMeshCache* Cache)
{
    GIphoneMeshCache.store(Cache);
}
