#pragma once
// Entries of type 10: one part mesh in the compressed mesh stream, known by
// the mesh's UUID, with its use count and level of detail.

#include "project/Unit_KestProject.h"

class TKestProjectDataHandlerEntryInfo_QGMMesh : public TKestProjectDataHandlerEntryInfo {
public:
    int32_t GetInfoSize() const override { return 144; }
    // "uuid", "usecount" when set, "lod" in thousandths when reduced.
    void SaveToXML(TXMLNode& Node) const override;
    void SaveToStream(TStream& Stream) const override;
    void LoadFromXML(const TXMLNode& Node) override;
    void LoadFromStream(TStream& Stream) override;
    void SetUseCount(int32_t N);

    TUUID UUID;
    bool UseCountSet = false;
    int32_t UseCount = 0;
    float LOD = 1.0f;
};

class TKestProjectFile_QGMMesh : public TKestProjectFile, public IKestProjectMeshContainer {
public:
    TKestProjectFile_QGMMesh(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry);
    static std::string ClassName() { return "TKestProjectFile_QGMMesh"; }
    static int32_t GetDataTypeId() { return 10; }
    int32_t DataTypeId() const override { return GetDataTypeId(); }
    TKestProjectDataHandlerEntryInfo_QGMMesh& MeshInfo() const
    {
        return static_cast<TKestProjectDataHandlerEntryInfo_QGMMesh&>(*Info);
    }

    bool HasUUID(const TUUID& UUID) const override { return MeshInfo().UUID.IsEqual(UUID); }
    bool IsInUse() const override { return !MeshInfo().UseCountSet || MeshInfo().UseCount > 0; }
    std::unique_ptr<TQGM_BasicMesh> LoadMesh() override;
    TUUID GetUUID() const override { return MeshInfo().UUID; }
    float GetLOD() const override { return MeshInfo().LOD; }
};
