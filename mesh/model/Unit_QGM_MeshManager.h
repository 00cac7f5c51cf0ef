#pragma once
// The owner of every mesh of the scene. A mesh is handed to the manager once
// and lives in an entry; parts of the parts tree, mesh containers of module
// options and slice files made from a mesh count their use of the entry
// (AddRef / Release). When the last use goes the entry is destroyed, and when
// it was marked for undo first its mesh moves to the undo stack under the
// entry's UUID, where a worker thread writes it to a temporary file so its
// memory is given back. An undo or redo puts the mesh back under the same
// UUID (RestoreEntry).
//
// An entry's mesh never changes: an operation that changes a part's geometry
// makes a new mesh and a new entry. So the entry caches, computed on first
// use, the mesh's digest, its validity, its shell count and its display
// surfaces (the full one and a simplified one for the level-of-detail view).
//
// Everything here runs on the main thread; the undo writer touches only the
// mesh handed to it and its own file, and hands its result back through a
// call synchronised onto the main thread. At most one write runs at a time,
// oldest first. A mesh whose write fails (full disk, no temporary folder)
// stays in memory and can still be restored. Undo files are created
// exclusively, readable by the user only, and deleted when they are restored,
// when the manager is destroyed and so when the program ends. Destroying the
// manager waits for a running write.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_IntObjectMap.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "mesh/model/Unit_QGM_Mesh.h"

class IMainThreadDispatcher;
class TGLColorSurface;
class TMeshManagerUndoThread;
class TProgressHandler;
class TQGM_MeshManager;
class TStream;

enum TQGM_MeshManagerMeshIsOKStatus : uint8_t { osUndefined = 0, osIsOK = 1, osHasErrors = 2 };

enum TQGM_MeshManagerUndoStackEntryStatus : uint8_t { esInMemory = 0, esSaving = 1, esOnDisk = 2, esError = 3 };

// Crash-log sections around starting and finishing an undo write.
inline constexpr int32_t MeshManagerStartSaveSection = 1024;
inline constexpr int32_t MeshManagerSaveFinishedSection = 1025;

class TQGM_MeshManagerEntry : public TObject {
public:
    TQGM_MeshManagerEntry(TQGM_MeshManager* AManager, std::unique_ptr<TQGM_VirtualMesh> AMesh, const TUUID& AUUID,
                          bool AFromFile);
    ~TQGM_MeshManagerEntry() override;
    TQGM_MeshManagerEntry(const TQGM_MeshManagerEntry&) = delete;
    TQGM_MeshManagerEntry& operator=(const TQGM_MeshManagerEntry&) = delete;

    // The new use count.
    int32_t AddRef() { return ++FUseCount; }
    // One use less; at 0 or below the manager removes the entry, which may
    // free it: the caller must not touch the entry afterwards.
    void Release();

    // Raises "fatal error: empty mesh manager entry!" when the entry holds
    // no mesh.
    TQGM_VirtualMesh* GetMesh();
    // The mesh handed to the caller (raising as GetMesh); the entry is then
    // empty.
    std::unique_ptr<TQGM_VirtualMesh> DetachMesh();
    // The mesh's digest, asked of the mesh on the first call only.
    const TMeshDigest& GetHash();
    // The mesh's IsSolid, on the first call only.
    bool IsMeshOK();
    // The number of shells, counted on the first call.
    int32_t GetShellCount();
    // The full surface, built without progress on first use.
    TGLColorSurface* GetColorSurface();
    // The reduced surface when there is one, else the full one.
    TGLColorSurface* GetDisplaySurface();
    // A new full surface (Callback may be empty); clears the pending mark.
    void RebuildColorSurface(const TProgressCallback& Callback);
    // The level-of-detail surface of a copy of the mesh reduced to Factor
    // times its face count: by CollapseShortEdges, or, advanced, by the
    // quadric ReduceTriangles. At Factor 1 or more there is none. Both store
    // Factor.
    void BuildReducedSurface(const TProgressCallback& Callback, float Factor);
    void BuildReducedSurfaceAdvanced(const TProgressCallback& Callback, float Factor);
    bool IsColorSurfacePending() const { return FColorSurfacePending; }
    void SetColorSurfacePending(bool Value) { FColorSurfacePending = Value; }
    // There is no way back.
    void SetKeepForUndo() { FKeepForUndo = true; }
    // The mesh's element memory plus that of both surfaces.
    int64_t GetMemoryUsage();

    const TUUID& GetUUID() const { return FUUID; }
    int32_t GetId() const { return FId; }
    TQGM_MeshManager* GetManager() const { return FManager; }
    bool IsFromFile() const { return FFromFile; }
    int32_t GetUseCount() const { return FUseCount; }
    bool IsHashValid() const { return FHashValid; }
    TQGM_MeshManagerMeshIsOKStatus GetMeshStatus() const { return FMeshStatus; }
    bool GetKeepForUndo() const { return FKeepForUndo; }
    float GetReductionFactor() const { return FReductionFactor; }
    TGLColorSurface* GetReducedSurface() const { return FReducedSurface.get(); }
    bool HasMesh() const { return FMesh != nullptr; }

    // The level of detail a project stored for the mesh (1 the full mesh),
    // kept as read; the display's own level is GetReductionFactor.
    float ProjectLOD = 1.0f;

private:
    friend class TQGM_MeshManager;
    void BuildReduced(const TProgressCallback& Callback, float Factor, bool Advanced);

    TUUID FUUID;
    int32_t FId;
    TQGM_MeshManager* FManager;
    std::unique_ptr<TQGM_VirtualMesh> FMesh;
    bool FFromFile;
    int32_t FUseCount = 0;
    TMeshDigest FHash{};
    std::unique_ptr<TGLColorSurface> FColorSurface;
    std::unique_ptr<TGLColorSurface> FReducedSurface;
    float FReductionFactor = 1.0f;
    bool FColorSurfacePending = false;
    bool FHashValid = false;
    TQGM_MeshManagerMeshIsOKStatus FMeshStatus = osUndefined;
    int32_t FShellCount = -1;
    bool FKeepForUndo = false;
};

// A removed entry's mesh waiting for undo: in memory, being written, or in
// its temporary file.
class TQGM_MeshManagerUndoStackEntry : public TObject {
public:
    TQGM_MeshManagerUndoStackEntry(std::unique_ptr<TQGM_VirtualMesh> AMesh, const TUUID& AUUID, bool AFromFile,
                                   int32_t AUndoId);
    // Frees the mesh when it owns it and the disk stream (deleting the file).
    ~TQGM_MeshManagerUndoStackEntry() override;
    TQGM_MeshManagerUndoStackEntry(const TQGM_MeshManagerUndoStackEntry&) = delete;
    TQGM_MeshManagerUndoStackEntry& operator=(const TQGM_MeshManagerUndoStackEntry&) = delete;

    // The mesh for a restore, by status: in memory the mesh itself; while it
    // is written a copy (the writer still reads it); on disk read back from
    // the file, which is then deleted. Raises "undo saving failed" when
    // there is no mesh, "undo disk stream not found!" without a file, "undo
    // stream error" in esError, "invalid undo stack entry!" for a nil
    // result.
    std::unique_ptr<TQGM_VirtualMesh> TakeMesh();

    TQGM_MeshManagerUndoStackEntryStatus GetStatus() const { return FStatus; }
    const TUUID& GetUUID() const { return FUUID; }
    bool IsFromFile() const { return FFromFile; }
    int32_t GetUndoId() const { return FUndoId; }
    bool GetOwnsMesh() const { return FOwnedMesh != nullptr; }
    bool HasMesh() const { return FMesh != nullptr; }
    // The temporary file's stream, nil unless on disk.
    TStream* GetDiskStream() const { return FDiskStream.get(); }

private:
    friend class TQGM_MeshManager;

    TQGM_MeshManagerUndoStackEntryStatus FStatus = esInMemory;
    TUUID FUUID;
    // The mesh while in memory or being written; owned (FOwnedMesh) only
    // while in memory.
    TQGM_VirtualMesh* FMesh;
    std::unique_ptr<TQGM_VirtualMesh> FOwnedMesh;
    std::unique_ptr<TStream> FDiskStream;
    bool FFromFile;
    int32_t FUndoId;
};

class TQGM_MeshManager : public TObject {
public:
    // ADispatcher: where the undo writer's results are handed over; nil
    // means the process-wide dispatcher.
    explicit TQGM_MeshManager(IMainThreadDispatcher* ADispatcher = nullptr);
    // Waits for a running undo write (asking it to stop first, and throwing
    // its result away), then frees the undo stack with its meshes and
    // temporary files and every entry with its mesh.
    ~TQGM_MeshManager() override;
    TQGM_MeshManager(const TQGM_MeshManager&) = delete;
    TQGM_MeshManager& operator=(const TQGM_MeshManager&) = delete;

    // The entry of a new mesh, UseCount 0. With the UUID of an existing
    // entry, that entry (the mesh stays with the caller: Mesh is left as
    // it is). Otherwise the mesh is taken; one that fails the topology test
    // or has missing or deleted face records is freed and "Mesh is not
    // topological sane!" / "MeshManager does not allow NULL Faces!" raised.
    // UUID nil: a new one.
    TQGM_MeshManagerEntry* AddMesh(std::unique_ptr<TQGM_VirtualMesh>& Mesh, const TUUID* UUID, bool FromFile);
    // The same for a mesh given away for good.
    TQGM_MeshManagerEntry* AddMesh(std::unique_ptr<TQGM_VirtualMesh>&& Mesh, const TUUID* UUID, bool FromFile);

    int32_t GetCount() const { return static_cast<int32_t>(FEntries.size()); }
    // Index 0 .. GetCount() - 1 (not checked).
    TQGM_MeshManagerEntry* GetEntry(int32_t Index) const { return FEntries[static_cast<size_t>(Index)].get(); }
    TQGM_MeshManagerEntry* FindEntryByUUID(const TUUID& UUID) const;
    // The first entry with that digest: cached digests first, then the
    // entries without one compute theirs in order until one matches.
    TQGM_MeshManagerEntry* FindEntryByHash(const TMeshDigest& Digest);
    TQGM_MeshManagerEntry* GetEntryById(int32_t Id);
    // True when an entry with the UUID exists afterwards: it was there, or
    // its mesh came back from the undo stack (a new entry, new id, UseCount
    // 0). The undo entry leaves the stack also when taking the mesh back
    // raises; the exception then passes.
    bool RestoreEntry(const TUUID& UUID);
    // Rebuilds the surfaces marked pending, each in an equal share of the
    // handler's range (Progress may be nil).
    void RebuildPendingColorSurfaces(TProgressHandler* Progress);
    // Reached through Release only.
    void RemoveEntry(TQGM_MeshManagerEntry* Entry);

    // ---- the undo stack, for inspection
    int32_t GetUndoStackCount() const { return static_cast<int32_t>(FUndoStack.size()); }
    TQGM_MeshManagerUndoStackEntry* GetUndoStackEntry(int32_t Index) const
    {
        return FUndoStack[static_cast<size_t>(Index)].get();
    }
    TQGM_MeshManagerUndoStackEntry* FindUndoStackEntry(const TUUID& UUID) const;
    int32_t GetSaveQueueCount() const { return static_cast<int32_t>(FSaveQueue.size()); }
    // A write is running.
    bool IsSaving() const { return FSaveThread != nullptr; }
    TMeshManagerUndoThread* GetSaveThread() const { return FSaveThread.get(); }
    int32_t GetNextUndoId() const { return FNextUndoId; }
    // Main thread: serves hand-overs until no write is running and none is
    // queued (tests and orderly shutdown).
    void WaitForUndoSaves();

private:
    void StartNextUndoSave();
    void UndoSaveFinished(int32_t AUndoID, std::unique_ptr<TStream> AStream,
                          std::unique_ptr<TQGM_VirtualMesh> AUnsavedMesh);
    // Joins the writers whose threads have ended.
    void ReapFinishedThreads(bool Wait);

    std::vector<std::unique_ptr<TQGM_MeshManagerEntry>> FEntries;
    TIntObjectMap FEntryById;
    std::vector<std::unique_ptr<TQGM_MeshManagerUndoStackEntry>> FUndoStack;
    std::vector<TQGM_MeshManagerUndoStackEntry*> FSaveQueue;
    std::unique_ptr<TMeshManagerUndoThread> FSaveThread;
    TQGM_MeshManagerUndoStackEntry* FSavingEntry = nullptr;
    int32_t FNextUndoId = 0;
    IMainThreadDispatcher* FDispatcher;
    // Writers that have handed their result over but whose threads may still
    // be returning from the hand-over.
    std::vector<std::unique_ptr<TMeshManagerUndoThread>> FFinishedThreads;
};

// The process's mesh manager, made when the program starts and freed when it
// ends (which deletes every undo file).
extern TQGM_MeshManager* GlobalMeshManager;
