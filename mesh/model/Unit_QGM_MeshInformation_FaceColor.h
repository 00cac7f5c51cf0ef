#pragma once
// Face colours (channel kind 0): one 32-bit colour per face. A colour holds
// four 8-bit channels, channel 0 in the lowest byte; its lower 24 bits are
// the colour proper. Records made by the constructor are zero; a face added
// or reset later gets 0xFF000000. The payload in the compressed mesh stream
// is the container block alone.

#include <cstdint>
#include <memory>

#include "mesh/model/Unit_QGM_MeshInformationContainer_CompleteFaces.h"

#pragma pack(push, 1)
struct TQGM_MeshInformation_ColoredFaceInfo {
    uint32_t Color;
};
#pragma pack(pop)
static_assert(sizeof(TQGM_MeshInformation_ColoredFaceInfo) == 4);

class TQGM_MeshInformation_ColoredFaces : public TQGM_MeshInformation {
public:
    static constexpr int32_t RecordSize = 4;
    static constexpr uint32_t NewFaceColor = 0xFF000000u;
    static int32_t ClassKind() { return 0; }

    // Count zeroed records.
    explicit TQGM_MeshInformation_ColoredFaces(int32_t Count);

    // The record of face Index; nullptr outside the records.
    TQGM_MeshInformation_ColoredFaceInfo* GetInfo(int32_t Index);

    void InitElement(void* Record) override;
    int32_t GetKind() const override { return ClassKind(); }
    void CopyElement(int32_t Index, TQGM_MeshInformation& Source, int32_t SourceIndex) override;
    std::unique_ptr<TQGM_MeshInformation> CreateEmptyCopy(int32_t Count) override;
    int64_t GetStreamSize() override;
    void SaveToStream(TStream& Stream) override;
    int32_t GetElementSize() override { return RecordSize; }
    void SaveElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup) override;
    void RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup) override;
    // The face colour is the backup's; there is nothing to interpolate.
    void SetFaceCorners(int32_t Index, TQGM_MeshInformationBackupObject& Backup, const TGF2DPoint& P0,
                        const TGF2DPoint& P1, const TGF2DPoint& P2) override;
    // The colours of the faces across the three edges: one is taken, two or
    // three are averaged per 8-bit channel; with none the record stays.
    void EstimateElement(TMeshFace* Face) override;
    // (colour and 0xFFFFFF) / 16777216.
    float GetWeight(int32_t Index) override;
};
