/*
 * Describes a part mesh held as STL data: the info class carries its identity and level of detail,
 * and the file class answers the mesh container interface from that info, loading the mesh itself
 * on demand.
 */
#pragma once
// Entries of type 11: one part mesh as an STL file (binary or text), known by UUID; read only.

#include "project/Unit_KestProject.h"

class TKestProjectDataHandlerEntryInfo_STLMesh : public TKestProjectDataHandlerEntryInfo {
public:
    // Must equal the buffer size that SaveToStream writes and LoadFromStream reads.
    int32_t GetInfoSize() const override { return 52; }
    // "uuid" and "lod" in thousandths, always.
    void SaveToXML(TXMLNode& Node) const override;
    void SaveToStream(TStream& Stream) const override;
    void LoadFromXML(const TXMLNode& Node) override;
    void LoadFromStream(TStream& Stream) override;

    TUUID UUID;
    float LOD = 1.0f;
};

class TKestProjectFile_STLMesh : public TKestProjectFile, public IKestProjectMeshContainer {
public:
    TKestProjectFile_STLMesh(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry);
    static std::string ClassName() { return "TKestProjectFile_STLMesh"; }
    static int32_t GetDataTypeId() { return 11; }
    int32_t DataTypeId() const override { return GetDataTypeId(); }
    TKestProjectDataHandlerEntryInfo_STLMesh& MeshInfo() const
    {
        // The cast holds because the constructor reads an info of exactly this type.
        return static_cast<TKestProjectDataHandlerEntryInfo_STLMesh&>(*Info);
    }

    bool HasUUID(const TUUID& UUID) const override { return MeshInfo().UUID.IsEqual(UUID); }
    // This info has no use count, so the mesh can't be marked unused.
    bool IsInUse() const override { return true; }
    std::unique_ptr<TQGM_BasicMesh> LoadMesh() override;
    TUUID GetUUID() const override { return MeshInfo().UUID; }
    float GetLOD() const override { return MeshInfo().LOD; }
};
