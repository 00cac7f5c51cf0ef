#pragma once
// Project version 1: scene descriptions, hash-known meshes, raster and
// surface data, and slice files.

#include <array>
#include <vector>

#include "project/Unit_KestProject.h"
#include "slice/model/Unit_QGS_ProjectSliceWriter.h"

class TKestProjectFile_Mesh;
class TKestProjectFile_QGS_Slice;
class TKestProjectFile_XMLData;
class TProgressHandler;
class TQGM_MeshManager;
class TQGS_SliceFile;
class TQGS_SliceManager;
class TXMLFile;

class TKestProject_Version1 : public TKestProject, public IQGS_ProjectSliceWriter {
public:
    using TKestProject::TKestProject;

    // Types 1, 2, 5, 8 and 9, in this order.
    void RegisterFileClasses() override;
    int32_t GetVersion() const override { return 1; }

    // The scene description with the highest xmlversion above 0 (the first
    // of equal ones); nullptr when there is none.
    TKestProjectFile_XMLData* FindLatestXMLData() const;
    // A new scene description with the next xmlversion, stamped now.
    void WriteXML(const TXMLFile& Document);
    TKestProjectFile_Mesh* FindMeshByHash(const std::array<uint8_t, 16>& Hash) const;
    // The type-2 meshes the manager does not know by hash yet.
    void ReadMeshes(TQGM_MeshManager& Meshes, TProgressHandler* Progress);
    // Opens the stored slice files that are in use through the manager.
    void ReadSlices(TQGS_SliceManager& Slices, TProgressHandler* Progress);
    // Stores every open slice file with bytes that this project does not
    // hold yet. The files go on reading their own bytes until
    // CommitSliceStreams: only a completed save may take their old source
    // away.
    void WriteSlices(TQGS_SliceManager& Slices) override;
    TKestProjectFile_QGS_Slice* AddSlice(int32_t SliceType, const TUUID& UUID, int32_t UseCount, TStream& Data);
    // The type-9 file of that UUID, or nullptr.
    TKestProjectFile_QGS_Slice* FindSliceByUUID(const TUUID& UUID) const;

    // After the save completed: the stored slice files read from their
    // entries from now on.
    void CommitSliceStreams(TQGS_SliceManager& Slices);
    // After a failed save: nothing changes for the slice files.
    void DropPendingSliceStreams() { FPendingSlices.clear(); }

private:
    struct TPendingSlice {
        TUUID UUID;
        TKestProjectFile_QGS_Slice* File;
    };
    std::vector<TPendingSlice> FPendingSlices;
};
