#pragma once
// The parts received from companion phones, keyed by connection state and
// the phone's file id, each read into a basic mesh with its display surface
// and bounding box. One cache exists in the program: app/main creates it at
// start-up and frees it at shutdown; the link and the companion module find
// it through IphoneMeshCache().

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"

class TQGM_BasicMesh;
class TGLColorSurface;

class TIphoneMeshCacheEntry : public TObject {
public:
    TIphoneMeshCacheEntry(int32_t AStateID, int32_t AFileID, const std::string& AName);
    ~TIphoneMeshCacheEntry() override;

    // Replaces mesh and surface; with a mesh its surface is built and its
    // box (without transformation) kept, without one the box is zero.
    void SetMesh(std::unique_ptr<TQGM_BasicMesh> AMesh);
    void ClearMesh();

    TQGM_BasicMesh* Mesh() const { return FMesh.get(); }
    TGLColorSurface* Surface() const { return FSurface.get(); }
    const TOutbox& BoundingBox() const { return FBoundingBox; }

    int32_t StateID;
    int32_t FileID;
    std::string Name;

private:
    std::unique_ptr<TQGM_BasicMesh> FMesh;
    std::unique_ptr<TGLColorSurface> FSurface;
    TOutbox FBoundingBox{};
};

class TIphoneMeshCache {
public:
    TIphoneMeshCache();
    ~TIphoneMeshCache();
    TIphoneMeshCache(const TIphoneMeshCache&) = delete;
    TIphoneMeshCache& operator=(const TIphoneMeshCache&) = delete;

    // The first entry of both ids, or nullptr.
    TIphoneMeshCacheEntry* Find(int32_t StateID, int32_t FileID) const;
    // The entry of both ids (appended when absent), named Name.
    TIphoneMeshCacheEntry* GetOrAdd(int32_t StateID, int32_t FileID, const std::string& Name);
    void Remove(int32_t StateID, int32_t FileID);
    void RemoveState(int32_t StateID);
    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    // nullptr outside 0 .. Count - 1.
    TIphoneMeshCacheEntry* GetEntry(int32_t Index) const;

private:
    std::vector<std::unique_ptr<TIphoneMeshCacheEntry>> FEntries;
};

// The program's cache (nullptr before app/main set it and after shutdown).
TIphoneMeshCache* IphoneMeshCache();
void SetIphoneMeshCache(TIphoneMeshCache* Cache);
