#pragma once
// Every open slice file of the process, held by one manager under a UUID
// with a count of its users: slices of the slice trees, member lists of
// grouped and derived files and project files refer to a file by that
// UUID, and the file is freed as soon as its last user lets go. The manager
// also reopens a slice file from stored bytes by its class's type number.
//
// Beside it the payload that carries a set of parts (by id) from the parts
// tree to the slice section when the user drags them there to be sliced.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_StringObjMapRBTree.h"
#include "foundation/math/Unit_UUIDGenerator.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "slice/model/Unit_QGS_SliceFile.h"

class TQGS_SliceManager;
class TQGM_MeshTreeMesh;

class TQGS_SliceManagerEntry : public TObject {
public:
    // Owns ASliceFile from now on and keeps a copy of AUUID; no reference
    // is taken, and the entry does not enter itself into the manager.
    TQGS_SliceManagerEntry(TQGS_SliceManager* AManager, const TUUID& AUUID,
                           std::unique_ptr<TQGS_SliceFile> ASliceFile);
    ~TQGS_SliceManagerEntry() override;
    TQGS_SliceManagerEntry(const TQGS_SliceManagerEntry&) = delete;
    TQGS_SliceManagerEntry& operator=(const TQGS_SliceManagerEntry&) = delete;

    void AddRef() { ++FRefCount; }
    // At a count of 0 or less the manager removes and frees the entry at
    // once: the caller must not touch it afterwards.
    void Release();

    TQGS_SliceFile* GetSliceFile() const { return FSliceFile.get(); }
    const TUUID& GetUUID() const { return FUUID; }
    int32_t GetRefCount() const { return FRefCount; }
    TQGS_SliceManager* GetManager() const { return FManager; }

private:
    TQGS_SliceManager* FManager;
    std::unique_ptr<TQGS_SliceFile> FSliceFile;
    TUUID FUUID;
    int32_t FRefCount = 0;
};

class TQGS_SliceManager : public TObject {
public:
    TQGS_SliceManager() = default;
    // Frees every entry and so every file still open: first, over and
    // over, those no one refers to (a grouped file lets go of its members
    // as it goes), then the rest, newest first (a grouped file is newer
    // than its members, which a project load also keeps).
    ~TQGS_SliceManager() override;
    TQGS_SliceManager(const TQGS_SliceManager&) = delete;
    TQGS_SliceManager& operator=(const TQGS_SliceManager&) = delete;

    // An entry under a fresh UUID, with no reference yet. A nil file is
    // refused ("invalid slice file").
    TQGS_SliceManagerEntry* AddSliceFile(std::unique_ptr<TQGS_SliceFile> ASliceFile);
    // Rewinds AStream and makes a file of the class registered under
    // ATypeNumber on it ("slice file class not found: " and the number when
    // none is); the reader's exceptions pass on and nothing is added. With
    // AOwnsStream the stream is the manager's from the call on: the file
    // keeps it, or it is freed when no file could be made.
    TQGS_SliceManagerEntry* OpenSliceFile(TStream* AStream, int32_t ATypeNumber, const TUUID& AUUID,
                                          bool AOwnsStream);
    // Takes the entry out of the map and the list and frees it with its
    // file; an entry not in the list is left alone.
    void RemoveEntry(TQGS_SliceManagerEntry* AEntry);
    int32_t GetCount() const { return static_cast<int32_t>(FEntries.size()); }
    // EListError "invalid array index" outside 0 .. count - 1.
    TQGS_SliceManagerEntry* GetEntry(int32_t Index) const;
    // Removes entries with a count of 0 or less until none is left.
    void RemoveUnusedEntries();
    TQGS_SliceManagerEntry* FindEntryByUUIDString(const std::string& AText) const;
    TQGS_SliceManagerEntry* FindEntry(const TUUID& AUUID) const;

private:
    TQGS_SliceManagerEntry* Insert(std::unique_ptr<TQGS_SliceManagerEntry> AEntry);

    std::vector<std::unique_ptr<TQGS_SliceManagerEntry>> FEntries;
    mutable TStringObjMapRBTree FMap; // UUID text -> entry, not owning
};

// The process's manager, made on first use.
TQGS_SliceManager& GlobalSliceManager();
// Frees the process's manager (the slice commander does at its end, after
// the slice trees that refer to its files); a later GlobalSliceManager
// makes a new one. Without the call the manager goes at the program's end.
void FreeGlobalSliceManager();

class TSliceObject : public TObject {
public:
    TSliceObject() = default;
    TSliceObject(const TSliceObject&) = delete;
    TSliceObject& operator=(const TSliceObject&) = delete;

    void AddMeshID(int32_t AId) { FMeshIDs.Add(AId); }
    int32_t GetMeshCount() const { return FMeshIDs.Count(); }
    // The part of id I in any parts tree of the process; nil outside
    // 0 .. count - 1 and when no tree has it.
    TQGM_MeshTreeMesh* GetMesh(int32_t I) const;
    // The box around the boxes of the parts found; min 1e20 and max -1e20
    // (an invalid box) when none is. The fourth singles are left alone.
    void GetOutbox(TOutbox& Box) const;

    float StartHeight = 0.0f; // mm
    float EndHeight = 0.0f;
    float LayerSize = 0.0f;
    int32_t TargetGroupId = 0; // the slice-tree group that receives the slices

private:
    TFastIntegerList FMeshIDs;
};
