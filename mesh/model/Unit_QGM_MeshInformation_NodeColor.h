#pragma once
// Corner colours (channel kind 2): a 32-bit colour for each of a face's three
// corners, in the vertex order of GetFaceNodes. Records made by the
// constructor are zero; InitElement clears a record. The payload in the
// compressed mesh stream is a 44-byte channel header (magic 0x08D4E1AB,
// version 1, 44, 32 zero bytes) and the container block.

#include <cstdint>
#include <memory>

#include "mesh/model/Unit_QGM_MeshInformationContainer_CompleteFaces.h"

#pragma pack(push, 1)
struct TQGM_MeshInformation_NodeColorFaceInfo {
    uint32_t Colors[3];
};
#pragma pack(pop)
static_assert(sizeof(TQGM_MeshInformation_NodeColorFaceInfo) == 12);

class TQGM_MeshInformation_ColoredNodes : public TQGM_MeshInformation {
public:
    static constexpr int32_t RecordSize = 12;
    static constexpr uint32_t HeaderMagic = 0x08D4E1ABu;
    static constexpr int32_t HeaderVersion = 1;
    static constexpr int32_t ChannelHeaderSize = 44;
    // What a corner gets when no neighbour tells its colour.
    static constexpr uint32_t UnknownCornerColor = 0xFF000000u;
    static int32_t ClassKind() { return 2; }

    explicit TQGM_MeshInformation_ColoredNodes(int32_t Count);

    TQGM_MeshInformation_NodeColorFaceInfo* GetInfo(int32_t Index);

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
    // Corner k := the backup's three corner colours interpolated at Pk, each
    // 8-bit channel on its own (as a fraction of 255, rounded half to even,
    // kept within 0 .. 255).
    void SetFaceCorners(int32_t Index, TQGM_MeshInformationBackupObject& Backup, const TGF2DPoint& P0,
                        const TGF2DPoint& P1, const TGF2DPoint& P2) override;
    // Each corner takes the per-channel average (integer division) of the
    // corners on the same node in the faces across the three edges, or
    // UnknownCornerColor when there are none.
    void EstimateElement(TMeshFace* Face) override;
    // The average of the three corners' (colour and 0xFFFFFF) / 16777216.
    float GetWeight(int32_t Index) override;
};

// Corner colours C0, C1, C2 interpolated at the parametric position P (C0 at
// (0, 0), C1 at (1, 0), C2 at (0, 1)), channel by channel.
uint32_t InterpolateCornerColor(uint32_t C0, uint32_t C1, uint32_t C2, const TGF2DPoint& P);
