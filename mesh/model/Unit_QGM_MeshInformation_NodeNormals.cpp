/*
 * Keeps three corner normals per face as plain floats and carries them through copying, backup,
 * reshaping and saving. New corner normals come only from a backed-up record, by linear
 * interpolation in SetFaceCorners; neighbours are not consulted and the weight is constant. Saving
 * puts a channel header before the container block, and GetStreamSize counts both.
 */
#include "mesh/model/Unit_QGM_MeshInformation_NodeNormals.h"

#include <cstring>

TQGM_MeshInformation_NodeNormals::TQGM_MeshInformation_NodeNormals(int32_t Count)
    : TQGM_MeshInformation(std::make_unique<TQGM_MeshInformationContainer_CompleteFaces>(Count, RecordSize))
{
}

TQGM_MeshInformation_NodeNormalFaceInfo* TQGM_MeshInformation_NodeNormals::GetInfo(int32_t Index)
{
    return static_cast<TQGM_MeshInformation_NodeNormalFaceInfo*>(FContainer->GetElement(Index));
}

void TQGM_MeshInformation_NodeNormals::InitElement(void* Record) { std::memset(Record, 0, RecordSize); }

void TQGM_MeshInformation_NodeNormals::CopyElement(int32_t Index, TQGM_MeshInformation& Source, int32_t SourceIndex)
{
    // The kinds differ in record size, so copying 36 bytes from another kind's record could read
    // past its end.
    if (Source.GetKind() == GetKind())
        CopyFaceRecord(FContainer.get(), Index, Source.GetContainer(), SourceIndex, RecordSize);
}

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformation_NodeNormals::CreateEmptyCopy(int32_t Count)
{
    return std::make_unique<TQGM_MeshInformation_NodeNormals>(Count);
}

// Ten faces take 10 * 36 + 52 + 44 = 456 bytes.
int64_t TQGM_MeshInformation_NodeNormals::GetStreamSize() { return FContainer->GetStreamSize() + ChannelHeaderSize; }

void TQGM_MeshInformation_NodeNormals::SaveToStream(TStream& Stream)
{
    const int32_t words[3] = {static_cast<int32_t>(HeaderMagic), HeaderVersion, ChannelHeaderSize};
    WriteChannelHeader(Stream, words, 3, ChannelHeaderSize);
    FContainer->SaveToStream(Stream);
}

void TQGM_MeshInformation_NodeNormals::SaveElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup)
{
    SaveFaceRecord(FContainer.get(), Index, Backup, ClassKind(), RecordSize);
}

void TQGM_MeshInformation_NodeNormals::RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup)
{
    RestoreFaceRecord(FContainer.get(), Index, Backup, ClassKind(), RecordSize);
}

void TQGM_MeshInformation_NodeNormals::SetFaceCorners(int32_t Index, TQGM_MeshInformationBackupObject& Backup,
                                                      const TGF2DPoint& P0, const TGF2DPoint& P1,
                                                      const TGF2DPoint& P2)
{
    const uint8_t* slot = TQGM_MeshInformationBackupObject::GetKindRecord(Backup, ClassKind());
    TQGM_MeshInformation_NodeNormalFaceInfo* record = GetInfo(Index);
    if (slot == nullptr || record == nullptr)
        return;
    // The source is a copy of the backup's bytes, so writing corner 0 of the record does not
    // disturb the input for corners 1 and 2.
    TQGM_MeshInformation_NodeNormalFaceInfo old;
    std::memcpy(&old, slot, RecordSize);
    const TGF2DPoint* p[3] = {&P0, &P1, &P2};
    for (int k = 0; k < 3; ++k) {
        const double w1 = p[k]->x, w2 = p[k]->y;
        // At (0, 0) the weights are 1, 0, 0 and the first normal comes back unchanged.
        const double w0 = 1.0 - w1 - w2;
        const TQGM_MeshInformation_NodeNormal& a = old.Normals[0];
        const TQGM_MeshInformation_NodeNormal& b = old.Normals[1];
        const TQGM_MeshInformation_NodeNormal& c = old.Normals[2];
        // The result may be shorter than its inputs: halfway between (1, 0, 0) and (0, 1, 0) it is
        // (0.5, 0.5, 0), about 0.707 long. Code that needs unit length must normalise it.
        TQGM_MeshInformation_NodeNormal n;
        n.X = static_cast<float>(w0 * a.X + w1 * b.X + w2 * c.X);
        n.Y = static_cast<float>(w0 * a.Y + w1 * b.Y + w2 * c.Y);
        n.Z = static_cast<float>(w0 * a.Z + w1 * b.Z + w2 * c.Z);
        record->Normals[k] = n;
    }
}

// The record keeps what it held, so after InitElement the normals stay zero vectors.
void TQGM_MeshInformation_NodeNormals::EstimateElement(TMeshFace* Face) { (void)Face; }

float TQGM_MeshInformation_NodeNormals::GetWeight(int32_t Index)
{
    (void)Index;
    // Faces cannot be told apart by weight in this channel.
    return 0.0f;
}
