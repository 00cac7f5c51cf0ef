#pragma once
// Entries of type 12: one part mesh as an X3D file, known by UUID; read only.

#include "project/Unit_KestProject.h"
#include "project/Unit_KestProject_STLMesh.h"

// The same record as an STL entry's: the UUID and the level of detail.
class TKestProjectDataHandlerEntryInfo_X3DMesh : public TKestProjectDataHandlerEntryInfo_STLMesh {};

class TKestProjectFile_X3DMesh : public TKestProjectFile, public IKestProjectMeshContainer {
public:
    TKestProjectFile_X3DMesh(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry);
    static std::string ClassName() { return "TKestProjectFile_X3DMesh"; }
    static int32_t GetDataTypeId() { return 12; }
    int32_t DataTypeId() const override { return GetDataTypeId(); }
    TKestProjectDataHandlerEntryInfo_X3DMesh& MeshInfo() const
    {
        return static_cast<TKestProjectDataHandlerEntryInfo_X3DMesh&>(*Info);
    }

    bool HasUUID(const TUUID& UUID) const override { return MeshInfo().UUID.IsEqual(UUID); }
    bool IsInUse() const override { return true; }
    std::unique_ptr<TQGM_BasicMesh> LoadMesh() override;
    TUUID GetUUID() const override { return MeshInfo().UUID; }
    float GetLOD() const override { return MeshInfo().LOD; }
};
