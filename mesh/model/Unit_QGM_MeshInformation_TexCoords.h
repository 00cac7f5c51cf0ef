#pragma once
// Texture coordinates (channel kind 1): per face a texture index and a
// (U, V) pair for each of its three corners, in the vertex order of
// GetFaceNodes, plus the texture-info records (material and image name) the
// indices refer to. Index 0 means no texture. Records start zero.
//
// The payload in the compressed mesh stream is a 60-byte channel header
// (magic 0x62A9E52D, version 1, 60, 0, 60, 40 zero bytes) and the container
// block; the texture infos are not part of it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_IntObjectMap.h"
#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_VectorTypes.h"
#include "mesh/model/Unit_QGM_MeshInformationContainer_CompleteFaces.h"

#pragma pack(push, 1)
struct TQGM_MeshInformation_TexCoordUV {
    float U, V;
};
struct TQGM_MeshInformation_TexCoordFaceInfo {
    uint16_t TextureIndex;
    TQGM_MeshInformation_TexCoordUV Corners[3];
};
#pragma pack(pop)
static_assert(sizeof(TQGM_MeshInformation_TexCoordFaceInfo) == 26);

// One texture (image name and material values). A colour or value that was
// offered outside [0, 1] clears its flag and keeps the value stored before.
class TQGM_MeshInformation_TexCoordTextureInfo : public TObject {
public:
    explicit TQGM_MeshInformation_TexCoordTextureInfo(int32_t AIndex) : Index(AIndex) {}
    ~TQGM_MeshInformation_TexCoordTextureInfo() override = default;

    // Value >= 0 is stored and flagged; otherwise 0 and the flag cleared.
    void SetShininess(float Value);
    void SetDiffuseColor(float R, float G, float B);
    void SetSpecularColor(float R, float G, float B);
    void SetThirdColor(float R, float G, float B);
    void SetMaterialValue2(float Value);
    void SetMaterialValue3(float Value);
    // A texture name or any of the six flags.
    bool IsUsed() const;
    // Everything but Index.
    void Assign(const TQGM_MeshInformation_TexCoordTextureInfo& Source);

    int32_t Index;
    std::string TextureName;
    bool HasDiffuseColor = false;
    bool HasSpecularColor = false;
    bool HasShininess = false;
    TVector3f DiffuseColor{0.0f, 0.0f, 0.0f};
    TVector3f SpecularColor{0.0f, 0.0f, 0.0f};
    float MaterialValue2 = 0.0f;
    bool HasMaterialValue2 = false;
    float Shininess = 0.0f;
    float MaterialValue3 = 0.0f;
    bool HasMaterialValue3 = false;
    TVector3f ThirdColor{0.0f, 0.0f, 0.0f};
    bool HasThirdColor = false;
};

class TQGM_MeshInformation_TexCoords : public TQGM_MeshInformation {
public:
    static constexpr int32_t RecordSize = 26;
    static constexpr uint32_t HeaderMagic = 0x62A9E52Du;
    static constexpr int32_t HeaderVersion = 1;
    static constexpr int32_t ChannelHeaderSize = 60;
    static int32_t ClassKind() { return 1; }

    // Count zeroed records, no texture infos, numbering from 1.
    explicit TQGM_MeshInformation_TexCoords(int32_t Count);
    ~TQGM_MeshInformation_TexCoords() override;

    TQGM_MeshInformation_TexCoordFaceInfo* GetInfo(int32_t Index);

    // A new texture info under the next free texture index (owned here).
    TQGM_MeshInformation_TexCoordTextureInfo* AddTextureInfo();
    int32_t GetTextureInfoCount() const { return static_cast<int32_t>(FTextureInfos.size()); }
    // By list position; raises EListError "List index out of bounds (%d)".
    TQGM_MeshInformation_TexCoordTextureInfo* GetTextureInfo(int32_t Position) const;
    // By texture index; nullptr when there is none.
    TQGM_MeshInformation_TexCoordTextureInfo* FindTextureInfo(int32_t Index);
    int32_t GetNextTextureIndex() const { return FNextTextureIndex; }

    void InitElement(void* Record) override;
    int32_t GetKind() const override { return ClassKind(); }
    void CopyElement(int32_t Index, TQGM_MeshInformation& Source, int32_t SourceIndex) override;
    // Count zeroed records and a copy of every texture info (same index and
    // values). Numbering goes on after the highest index copied, so a
    // texture info added to the copy never takes an index already in use.
    std::unique_ptr<TQGM_MeshInformation> CreateEmptyCopy(int32_t Count) override;
    // The container's size + 60.
    int64_t GetStreamSize() override;
    void SaveToStream(TStream& Stream) override;
    int32_t GetElementSize() override { return RecordSize; }
    void SaveElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup) override;
    void RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup) override;
    // The backup's texture index; corner k := the backup's (U, V)
    // interpolated at Pk.
    void SetFaceCorners(int32_t Index, TQGM_MeshInformationBackupObject& Backup, const TGF2DPoint& P0,
                        const TGF2DPoint& P1, const TGF2DPoint& P2) override;
    // Takes the texture of a neighbour across an edge and, where neighbours
    // of that texture cover all three nodes, their coordinates.
    void EstimateElement(TMeshFace* Face) override;
    // The texture index.
    float GetWeight(int32_t Index) override;

private:
    TQGM_MeshInformation_TexCoordTextureInfo* Register(std::unique_ptr<TQGM_MeshInformation_TexCoordTextureInfo> Info);

    std::vector<std::unique_ptr<TQGM_MeshInformation_TexCoordTextureInfo>> FTextureInfos;
    TIntObjectMap FTextureInfoByIndex;
    int32_t FNextTextureIndex = 1;
};
