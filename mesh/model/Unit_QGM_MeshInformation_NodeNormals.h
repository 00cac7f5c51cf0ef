#pragma once
// Corner normals (channel kind 3): a normal (X, Y, Z singles) for each of a
// face's three corners, in the vertex order of GetFaceNodes. Records start
// zero. The payload in the compressed mesh stream is a 44-byte channel
// header (magic 0x08D4E3AC, version 1, 44, 32 zero bytes) and the container
// block.

#include <cstdint>
#include <memory>

#include "mesh/model/Unit_QGM_MeshInformationContainer_CompleteFaces.h"

#pragma pack(push, 1)
struct TQGM_MeshInformation_NodeNormal {
    float X, Y, Z;
};
struct TQGM_MeshInformation_NodeNormalFaceInfo {
    TQGM_MeshInformation_NodeNormal Normals[3];
};
#pragma pack(pop)
static_assert(sizeof(TQGM_MeshInformation_NodeNormalFaceInfo) == 36);

class TQGM_MeshInformation_NodeNormals : public TQGM_MeshInformation {
public:
    static constexpr int32_t RecordSize = 36;
    static constexpr uint32_t HeaderMagic = 0x08D4E3ACu;
    static constexpr int32_t HeaderVersion = 1;
    static constexpr int32_t ChannelHeaderSize = 44;
    static int32_t ClassKind() { return 3; }

    explicit TQGM_MeshInformation_NodeNormals(int32_t Count);

    TQGM_MeshInformation_NodeNormalFaceInfo* GetInfo(int32_t Index);

    void InitElement(void* Record) override;
    int32_t GetKind() const override { return ClassKind(); }
    void CopyElement(int32_t Index, TQGM_MeshInformation& Source, int32_t SourceIndex) override;
    std::unique_ptr<TQGM_MeshInformation> CreateEmptyCopy(int32_t Count) override;
    // The container's size + 44.
    int64_t GetStreamSize() override;
    void SaveToStream(TStream& Stream) override;
    int32_t GetElementSize() override { return RecordSize; }
    void SaveElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup) override;
    void RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup) override;
    // Corner k := the backup's three normals interpolated at Pk, component
    // by component, not renormalised.
    void SetFaceCorners(int32_t Index, TQGM_MeshInformationBackupObject& Backup, const TGF2DPoint& P0,
                        const TGF2DPoint& P1, const TGF2DPoint& P2) override;
    // Normals are not guessed from neighbours: nothing happens.
    void EstimateElement(TMeshFace* Face) override;
    float GetWeight(int32_t Index) override;
};
