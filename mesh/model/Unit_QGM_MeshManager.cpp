/*
 * Keeps meshes alive through use-counted entries and moves the mesh of a dropped entry to an undo
 * stack that is written to disk in the background. AddMesh validates and registers a mesh; the
 * last Release leads to RemoveEntry, which queues an undo entry when asked and calls
 * StartNextUndoSave. The writer hands its result to UndoSaveFinished, which starts the next write,
 * so FSaveThread and FSavingEntry describe at most one running write. RestoreEntry takes a mesh
 * back at any stage of that path and cuts the undo entry's ties to the queue and the writer.
 */
#include "mesh/model/Unit_QGM_MeshManager.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "foundation/containers/Unit_CrashLogger.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_InternalIDGenerator.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_MeshManagerUndoThread.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

// The basic mesh that stores the records of Mesh, nil when there is none.
TQGM_BasicMesh* StoringBasicMesh(TQGM_VirtualMesh* Mesh)
{
    if (auto* basic = dynamic_cast<TQGM_BasicMesh*>(Mesh))
        return basic;
    // GetBasicMesh may yield nil here, so callers handle nil for an advanced mesh as they do for
    // an unknown mesh class.
    if (auto* advanced = dynamic_cast<TQGM_Mesh_Advanced*>(Mesh))
        return advanced->GetBasicMesh();
    return nullptr;
}

void Warn(const std::string& Text)
{
    if (TCrashLogger* logger = GlobalCrashLogger())
        logger->AddWarning(Text, WarningCategoryMeshManager, true, true);
}

// A crash-log section for the life of the object, when a logger exists.
class TLogSection {
public:
    explicit TLogSection(int32_t Code)
    {
        // FSequence stays 0 without a logger, and the destructor then leaves nothing. The logger
        // is looked up again there, because it may be gone by the time the section ends.
        if (TCrashLogger* logger = GlobalCrashLogger())
            FSequence = logger->EnterSection(Code);
    }
    ~TLogSection()
    {
        if (FSequence != 0)
            if (TCrashLogger* logger = GlobalCrashLogger())
                logger->LeaveSection(FSequence);
    }
    // A copy would leave the same section a second time.
    TLogSection(const TLogSection&) = delete;
    TLogSection& operator=(const TLogSection&) = delete;

private:
    int32_t FSequence = 0;
};

} // namespace

// ---- TQGM_MeshManagerEntry ----------------------------------------------------------

TQGM_MeshManagerEntry::TQGM_MeshManagerEntry(TQGM_MeshManager* AManager, std::unique_ptr<TQGM_VirtualMesh> AMesh,
                                             const TUUID& AUUID, bool AFromFile)
    : FUUID(AUUID), FId(TInternalIDGenerator::NextID()), FManager(AManager), FMesh(std::move(AMesh)),
      FFromFile(AFromFile)
{
}

TQGM_MeshManagerEntry::~TQGM_MeshManagerEntry() = default;

// The count is tested after the decrement: with two uses the first Release leaves 1 and the entry
// stays, the second leaves 0 and removes it. A Release on a fresh entry gives -1 and removes it
// too. RemoveEntry may destroy this object, so no member may be touched after that call.
void TQGM_MeshManagerEntry::Release()
{
    --FUseCount;
    if (FUseCount <= 0 && FManager != nullptr)
        FManager->RemoveEntry(this);
}

TQGM_VirtualMesh* TQGM_MeshManagerEntry::GetMesh()
{
    if (FMesh == nullptr)
        throw Exception("fatal error: empty mesh manager entry!");
    return FMesh.get();
}

std::unique_ptr<TQGM_VirtualMesh> TQGM_MeshManagerEntry::DetachMesh()
{
    // Called only for its exception, so an empty entry raises instead of handing out nil.
    GetMesh();
    return std::move(FMesh);
}

const TMeshDigest& TQGM_MeshManagerEntry::GetHash()
{
    if (!FHashValid) {
        GetMesh()->GetHash(FHash);
        // Set after the digest is filled, so an exception from the mesh leaves the cache invalid
        // and the next call tries again.
        FHashValid = true;
    }
    return FHash;
}

bool TQGM_MeshManagerEntry::IsMeshOK()
{
    if (FMeshStatus == osUndefined)
        FMeshStatus = GetMesh()->IsSolid() ? osIsOK : osHasErrors;
    return FMeshStatus == osIsOK;
}

int32_t TQGM_MeshManagerEntry::GetShellCount()
{
    // -1 means not counted yet, so a mesh with 0 shells is still counted only once.
    if (FShellCount < 0) {
        if (TQGM_BasicMesh* basic = StoringBasicMesh(GetMesh())) {
            FShellCount = basic->GetShellCount();
        } else {
            // A mesh without a basic mesh behind it is converted to a temporary one just for the
            // count; the copy is freed on return.
            std::unique_ptr<TQGM_BasicMesh> copy = TQGM_BasicMesh::Clone(*GetMesh());
            FShellCount = copy->GetShellCount();
        }
    }
    return FShellCount;
}

TGLColorSurface* TQGM_MeshManagerEntry::GetColorSurface()
{
    if (FColorSurface == nullptr)
        RebuildColorSurface(TProgressCallback());
    return FColorSurface.get();
}

TGLColorSurface* TQGM_MeshManagerEntry::GetDisplaySurface()
{
    if (FReducedSurface != nullptr)
        return FReducedSurface.get();
    return GetColorSurface();
}

void TQGM_MeshManagerEntry::RebuildColorSurface(const TProgressCallback& Callback)
{
    // The old surface is freed before the new one is built, so the two never take up memory
    // together. If building raises, the entry has no full surface and the pending mark stays set;
    // GetColorSurface then builds one on demand.
    FColorSurface.reset();
    FColorSurface = std::make_unique<TGLColorSurface>(*GetMesh(), Callback);
    FColorSurfacePending = false;
}

void TQGM_MeshManagerEntry::BuildReduced(const TProgressCallback& Callback, float Factor, bool Advanced)
{
    // Dropped for every Factor, so a call with 1 or more simply removes the reduced surface and
    // GetDisplaySurface falls back to the full one.
    FReducedSurface.reset();
    if (Factor < 1.0f) {
        // The reduction works on a clone because the entry's own mesh must stay unchanged: its
        // digest, status and shell count are cached.
        std::unique_ptr<TQGM_BasicMesh> copy = TQGM_BasicMesh::Clone(*GetMesh());
        {
            TQGM_Mesh_Advanced advanced(copy.get(), false);
            const int32_t faceCount = advanced.GetFaceCount();
            // The target is a face count to keep: 1000 faces at Factor 0.25 give 250. The clamp
            // turns a negative Factor into 0 and keeps the result within int32_t for the casts
            // below.
            int64_t target = PascalRound(static_cast<double>(faceCount) * static_cast<double>(Factor));
            target = std::clamp<int64_t>(target, 0, faceCount);
            if (Advanced)
                advanced.ReduceTriangles(nullptr, static_cast<int32_t>(target), 1.0f, 400.0f, Callback, true,
                                         TCalculationCheckIfTerminatedCallback());
            else
                advanced.CollapseShortEdges(nullptr, static_cast<int32_t>(target), 10000.0f, 10000.0f, Callback);
        }
        // Built after the inner block, when the advanced mesh working on the copy has been
        // destroyed.
        FReducedSurface = std::make_unique<TGLColorSurface>(*copy, Callback);
    }
    FReductionFactor = Factor;
}

void TQGM_MeshManagerEntry::BuildReducedSurface(const TProgressCallback& Callback, float Factor)
{
    BuildReduced(Callback, Factor, false);
}

void TQGM_MeshManagerEntry::BuildReducedSurfaceAdvanced(const TProgressCallback& Callback, float Factor)
{
    BuildReduced(Callback, Factor, true);
}

int64_t TQGM_MeshManagerEntry::GetMemoryUsage()
{
    int64_t bytes = 0;
    // Reads FMesh directly, since GetMesh would raise on an empty entry. A nil mesh, or one
    // without a basic mesh, adds 0 bytes.
    if (TQGM_BasicMesh* basic = StoringBasicMesh(FMesh.get()))
        bytes += basic->GetMemoryUsage();
    if (FColorSurface != nullptr)
        bytes += FColorSurface->GetMemoryUsage();
    if (FReducedSurface != nullptr)
        bytes += FReducedSurface->GetMemoryUsage();
    return bytes;
}

// ---- TQGM_MeshManagerUndoStackEntry -------------------------------------------------

TQGM_MeshManagerUndoStackEntry::TQGM_MeshManagerUndoStackEntry(std::unique_ptr<TQGM_VirtualMesh> AMesh,
                                                               const TUUID& AUUID, bool AFromFile, int32_t AUndoId)
    : FUUID(AUUID), FMesh(AMesh.get()), FOwnedMesh(std::move(AMesh)), FFromFile(AFromFile), FUndoId(AUndoId)
{
}

TQGM_MeshManagerUndoStackEntry::~TQGM_MeshManagerUndoStackEntry() = default;

std::unique_ptr<TQGM_VirtualMesh> TQGM_MeshManagerUndoStackEntry::TakeMesh()
{
    std::unique_ptr<TQGM_VirtualMesh> result;
    switch (FStatus) {
    case esInMemory:
        if (FOwnedMesh == nullptr) {
            FStatus = esError;
            throw Exception("undo saving failed");
        }
        // The status stays esInMemory but nothing is owned any more, so a second call raises and
        // sets esError.
        result = std::move(FOwnedMesh);
        FMesh = nullptr;
        break;
    case esSaving:
        // Happens when a write failed without giving the mesh back: UndoSaveFinished then clears
        // FMesh but leaves the status at esSaving.
        if (FMesh == nullptr) {
            FStatus = esError;
            throw Exception("undo saving failed");
        }
        // The writer is reading the mesh; this copy only reads it as well
        // (no tags are written), and keeps every record at its index, so it
        // has the digest of the mesh as it was.
        result = TQGM_BasicMesh::CloneKeepingIndices(*FMesh);
        break;
    case esOnDisk:
        if (FDiskStream == nullptr)
            throw Exception("undo disk stream not found!");
        FDiskStream->Seek(0, soBeginning);
        result = TQGM_BasicMesh::CreateFromStream(*FDiskStream);
        // Reached only when reading succeeded; closing the stream earlier would lose the data
        // still being read.
        FDiskStream.reset();
        break;
    case esError:
        throw Exception("undo stream error");
    }
    if (result == nullptr)
        throw Exception("invalid undo stack entry!");
    return result;
}

// ---- TQGM_MeshManager ---------------------------------------------------------------

TQGM_MeshManager::TQGM_MeshManager(IMainThreadDispatcher* ADispatcher) : FDispatcher(ADispatcher)
{
    // Makes sure the process-wide dispatcher exists before this manager, so
    // it is still there when a manager made at start-up waits for its
    // writer at exit.
    MainThreadDispatcher();
}

TQGM_MeshManager::~TQGM_MeshManager()
{
    if (FSaveThread != nullptr) {
        // Must come before the wait, so that the writer no longer calls UndoSaveFinished on a
        // manager that is being destroyed.
        FSaveThread->ClearOnFinish();
        FSaveThread->Terminate();
        FSaveThread->WaitFor();
        FSaveThread.reset();
    }
    FSavingEntry = nullptr;
    ReapFinishedThreads(true);
    // The queue and the id map hold plain pointers, so each is cleared before the list that owns
    // its objects.
    FSaveQueue.clear();
    FUndoStack.clear();
    FEntryById.Clear();
    FEntries.clear();
}

TQGM_MeshManagerEntry* TQGM_MeshManager::AddMesh(std::unique_ptr<TQGM_VirtualMesh>& Mesh, const TUUID* UUID,
                                                 bool FromFile)
{
    // Looked up before the nil test, so a known UUID returns its entry even when Mesh is nil.
    if (UUID != nullptr)
        if (TQGM_MeshManagerEntry* existing = FindEntryByUUID(*UUID))
            return existing;
    if (Mesh == nullptr)
        throw Exception("fatal error: empty mesh manager entry!");
    if (!Mesh->IsTopologySane()) {
        // Mesh is a reference to the caller's pointer, so the caller finds it nil after this
        // exception.
        Mesh.reset();
        throw Exception("Mesh is not topological sane!");
    }
    if (Mesh->HasNullFaces()) {
        Mesh.reset();
        throw Exception("MeshManager does not allow NULL Faces!");
    }
    const TUUID uuid = UUID != nullptr ? *UUID : TUUID::CreateNew();
    auto entry = std::make_unique<TQGM_MeshManagerEntry>(this, std::move(Mesh), uuid, FromFile);
    TQGM_MeshManagerEntry* result = entry.get();
    FEntries.push_back(std::move(entry));
    FEntryById.SetObject(result->GetId(), result);
    return result;
}

TQGM_MeshManagerEntry* TQGM_MeshManager::AddMesh(std::unique_ptr<TQGM_VirtualMesh>&& Mesh, const TUUID* UUID,
                                                 bool FromFile)
{
    // The local owner frees the mesh on return when an existing entry was found and the mesh was
    // not taken.
    std::unique_ptr<TQGM_VirtualMesh> mesh = std::move(Mesh);
    return AddMesh(mesh, UUID, FromFile);
}

TQGM_MeshManagerEntry* TQGM_MeshManager::FindEntryByUUID(const TUUID& UUID) const
{
    for (const auto& e : FEntries)
        if (e->GetUUID().IsEqual(UUID))
            return e.get();
    return nullptr;
}

TQGM_MeshManagerEntry* TQGM_MeshManager::FindEntryByHash(const TMeshDigest& Digest)
{
    // Digests already cached are compared first because computing one means going to the mesh. In
    // the second pass HasMesh keeps GetHash from raising on an empty entry.
    for (const auto& e : FEntries)
        if (e->IsHashValid() && e->GetHash() == Digest)
            return e.get();
    for (const auto& e : FEntries)
        if (!e->IsHashValid() && e->HasMesh() && e->GetHash() == Digest)
            return e.get();
    return nullptr;
}

TQGM_MeshManagerEntry* TQGM_MeshManager::GetEntryById(int32_t Id)
{
    // The cast holds because AddMesh is the only place that fills this map, and it stores entries
    // only.
    return static_cast<TQGM_MeshManagerEntry*>(FEntryById.GetObject(Id));
}

TQGM_MeshManagerUndoStackEntry* TQGM_MeshManager::FindUndoStackEntry(const TUUID& UUID) const
{
    for (const auto& u : FUndoStack)
        if (u->GetUUID().IsEqual(UUID))
            return u.get();
    return nullptr;
}

bool TQGM_MeshManager::RestoreEntry(const TUUID& UUID)
{
    if (FindEntryByUUID(UUID) != nullptr)
        return true;
    auto it = std::find_if(FUndoStack.begin(), FUndoStack.end(),
                           [&](const auto& u) { return u->GetUUID().IsEqual(UUID); });
    if (it == FUndoStack.end())
        return false;
    TQGM_MeshManagerUndoStackEntry* undo = it->get();
    // The exception is held back so that the clean-up below runs in either case; otherwise the
    // undo entry would stay on the stack after its mesh had been taken.
    std::exception_ptr error;
    try {
        AddMesh(undo->TakeMesh(), &UUID, undo->IsFromFile());
    } catch (...) {
        error = std::current_exception();
    }
    // A running write of this entry ends as "invalid undo entry for saving!"
    // and its result is thrown away.
    if (undo == FSavingEntry)
        FSavingEntry = nullptr;
    // The queue refers to the undo entry without owning it.
    FSaveQueue.erase(std::remove(FSaveQueue.begin(), FSaveQueue.end(), undo), FSaveQueue.end());
    FUndoStack.erase(std::find_if(FUndoStack.begin(), FUndoStack.end(),
                                  [&](const auto& u) { return u.get() == undo; }));
    if (error)
        std::rethrow_exception(error);
    return true;
}

void TQGM_MeshManager::RebuildPendingColorSurfaces(TProgressHandler* Progress)
{
    int32_t pending = 0;
    for (const auto& e : FEntries)
        if (e->IsColorSurfacePending())
            ++pending;
    const float step = pending > 0 ? 100.0f / static_cast<float>(pending) : 100.0f;
    float position = 0.0f;
    for (const auto& e : FEntries) {
        if (!e->IsColorSurfacePending())
            continue;
        if (Progress != nullptr) {
            // The position is the end of the current share, not its start: with 4 pending surfaces
            // the intervals end at 25, 50, 75 and 100.
            position += step;
            Progress->PushInterval(position);
            e->RebuildColorSurface(
                [Progress](int32_t Percentage, const std::string& Caption) { Progress->SetProgress(Percentage, Caption); });
            Progress->PopInterval();
        } else {
            e->RebuildColorSurface(TProgressCallback());
        }
    }
}

void TQGM_MeshManager::RemoveEntry(TQGM_MeshManagerEntry* Entry)
{
    // The count is checked again here, so an entry that is still in use survives a direct call.
    if (Entry != nullptr && Entry->GetUseCount() <= 0) {
        auto it = std::find_if(FEntries.begin(), FEntries.end(), [&](const auto& e) { return e.get() == Entry; });
        if (it != FEntries.end()) {
            if (Entry->GetKeepForUndo() && Entry->HasMesh()) {
                auto undo = std::make_unique<TQGM_MeshManagerUndoStackEntry>(
                    Entry->DetachMesh(), Entry->GetUUID(), Entry->IsFromFile(), FNextUndoId);
                FUndoStack.push_back(std::move(undo));
                // The queue borrows the pointer; it stays valid when FUndoStack grows, since the
                // vector moves only the owning pointers and not the undo entries.
                FSaveQueue.push_back(FUndoStack.back().get());
                ++FNextUndoId;
            }
            FEntryById.Remove(Entry->GetId(), false);
            // Destroys the entry, so Entry dangles from here on. Its mesh goes with it unless it
            // was detached above.
            FEntries.erase(it);
        }
    }
    StartNextUndoSave();
}

void TQGM_MeshManager::StartNextUndoSave()
{
    // Writers that have ended are joined on each call, whether or not a new write can start.
    ReapFinishedThreads(false);
    if (FSaveQueue.empty() || FSaveThread != nullptr)
        return;
    TLogSection section(MeshManagerStartSaveSection);
    TQGM_MeshManagerUndoStackEntry* undo = FSaveQueue.front();
    // Taken off the queue before the attempt: a write that cannot start is not tried again, and
    // its mesh stays in memory for TakeMesh.
    FSaveQueue.erase(FSaveQueue.begin());
    if (undo->FStatus != esInMemory || undo->FOwnedMesh == nullptr)
        return;
    try {
        auto thread = std::make_unique<TMeshManagerUndoThread>(
            undo->FUndoId,
            [this](int32_t AUndoID, std::unique_ptr<TStream> AStream, std::unique_ptr<TQGM_VirtualMesh> AMesh) {
                UndoSaveFinished(AUndoID, std::move(AStream), std::move(AMesh));
            },
            FDispatcher);
        // The thread takes the mesh only once it runs; until then (and when
        // it cannot run) the undo entry keeps it in memory.
        thread->Start(undo->FOwnedMesh);
        // Changed only once Start has returned, so an exception leaves the entry in esInMemory and
        // no writer registered.
        undo->FStatus = esSaving;
        FSaveThread = std::move(thread);
        FSavingEntry = undo;
    } catch (const std::exception& e) {
        Warn(e.what());
    }
}

void TQGM_MeshManager::UndoSaveFinished(int32_t AUndoID, std::unique_ptr<TStream> AStream,
                                        std::unique_ptr<TQGM_VirtualMesh> AUnsavedMesh)
{
    {
        TLogSection section(MeshManagerSaveFinishedSection);
        // The id ties the result to its entry. If undo entry 7 was restored during its write,
        // FSavingEntry is nil when result 7 arrives, so the stream is dropped and only a warning
        // remains.
        const bool current = FSavingEntry != nullptr && FSavingEntry->FUndoId == AUndoID;
        try {
            if (AStream == nullptr) {
                // The write failed: the mesh stays in memory, restorable.
                if (current && AUnsavedMesh != nullptr) {
                    FSavingEntry->FOwnedMesh = std::move(AUnsavedMesh);
                    FSavingEntry->FMesh = FSavingEntry->FOwnedMesh.get();
                    FSavingEntry->FStatus = esInMemory;
                }
                // Caught just below and logged, so a failed write never reaches the writer's
                // hand-over as an exception.
                throw Exception("undo saving error!");
            }
            if (!current)
                throw Exception("invalid undo entry for saving!");
            FSavingEntry->FDiskStream = std::move(AStream);
            FSavingEntry->FStatus = esOnDisk;
        } catch (const std::exception& e) {
            Warn(e.what());
        }
        // The thread's mesh is freed with AUnsavedMesh below unless it went
        // back to the undo entry.
        if (FSavingEntry != nullptr && FSavingEntry->FOwnedMesh == nullptr)
            FSavingEntry->FMesh = nullptr;
        // The writer may still be returning from this very call, so joining it here could block
        // for good. It is parked instead, which also frees FSaveThread for the next write.
        if (FSaveThread != nullptr)
            FFinishedThreads.push_back(std::move(FSaveThread));
        FSavingEntry = nullptr;
        AStream.reset();
        AUnsavedMesh.reset();
    }
    // Outside the block, so the finish section is closed before a start section opens.
    StartNextUndoSave();
}

void TQGM_MeshManager::ReapFinishedThreads(bool Wait)
{
    // Runs backwards, so an erase shifts only elements already visited.
    for (size_t i = FFinishedThreads.size(); i-- > 0;) {
        if (Wait || FFinishedThreads[i]->Finished()) {
            FFinishedThreads[i]->WaitFor();
            FFinishedThreads.erase(FFinishedThreads.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void TQGM_MeshManager::WaitForUndoSaves()
{
    IMainThreadDispatcher& dispatcher = FDispatcher != nullptr ? *FDispatcher : MainThreadDispatcher();
    while (FSaveThread != nullptr) {
        // A write ends only when its hand-over is served on the main thread, so sleeping alone
        // there would never finish. Each hand-over may start the next queued write, which sets
        // FSaveThread again and keeps the loop going.
        if (!dispatcher.IsMainThread() || dispatcher.ProcessQueued() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ReapFinishedThreads(true);
}

// ---- the process's manager ----------------------------------------------------------

TQGM_MeshManager* GlobalMeshManager = nullptr;

namespace {

struct TGlobalMeshManagerHolder {
    TGlobalMeshManagerHolder() { GlobalMeshManager = new TQGM_MeshManager(); }
    ~TGlobalMeshManagerHolder()
    {
        delete GlobalMeshManager;
        GlobalMeshManager = nullptr;
    }
};

// The pointer is nil until this object is constructed. The order of construction across source
// files is not fixed, so start-up code elsewhere cannot count on the manager being there.
TGlobalMeshManagerHolder GlobalMeshManagerHolder;

} // namespace
