/*
 * Keeps one packed 32-bit colour per face and supplies it when faces are copied, backed up,
 * rebuilt or weighed. GetInfo gives typed access to the container's bytes, while copy, save and
 * restore hand the same bytes to the shared record functions. A face with no colour of its own can
 * take one from the live faces across its edges, which reads their records as they are at that
 * moment, so the order in which faces are estimated matters.
 */
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"

#include "foundation/math/Unit_ColorMixing.h"
#include "mesh/model/Unit_QGM_Mesh.h"

TQGM_MeshInformation_ColoredFaces::TQGM_MeshInformation_ColoredFaces(int32_t Count)
    : TQGM_MeshInformation(std::make_unique<TQGM_MeshInformationContainer_CompleteFaces>(Count, RecordSize))
{
}

TQGM_MeshInformation_ColoredFaceInfo* TQGM_MeshInformation_ColoredFaces::GetInfo(int32_t Index)
{
    return static_cast<TQGM_MeshInformation_ColoredFaceInfo*>(FContainer->GetElement(Index));
}

void TQGM_MeshInformation_ColoredFaces::InitElement(void* Record)
{
    static_cast<TQGM_MeshInformation_ColoredFaceInfo*>(Record)->Color = NewFaceColor;
}

void TQGM_MeshInformation_ColoredFaces::CopyElement(int32_t Index, TQGM_MeshInformation& Source, int32_t SourceIndex)
{
    // Another kind has its own record layout, so its bytes would be meaningless here; the target
    // record then stays as it was.
    if (Source.GetKind() == GetKind())
        CopyFaceRecord(FContainer.get(), Index, Source.GetContainer(), SourceIndex, RecordSize);
}

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformation_ColoredFaces::CreateEmptyCopy(int32_t Count)
{
    return std::make_unique<TQGM_MeshInformation_ColoredFaces>(Count);
}

int64_t TQGM_MeshInformation_ColoredFaces::GetStreamSize() { return FContainer->GetStreamSize(); }

void TQGM_MeshInformation_ColoredFaces::SaveToStream(TStream& Stream) { FContainer->SaveToStream(Stream); }

void TQGM_MeshInformation_ColoredFaces::SaveElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup)
{
    SaveFaceRecord(FContainer.get(), Index, Backup, ClassKind(), RecordSize);
}

void TQGM_MeshInformation_ColoredFaces::RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup)
{
    RestoreFaceRecord(FContainer.get(), Index, Backup, ClassKind(), RecordSize);
}

void TQGM_MeshInformation_ColoredFaces::SetFaceCorners(int32_t Index, TQGM_MeshInformationBackupObject& Backup,
                                                       const TGF2DPoint& P0, const TGF2DPoint& P1,
                                                       const TGF2DPoint& P2)
{
    (void)P0;
    (void)P1;
    (void)P2;
    RestoreFaceRecord(FContainer.get(), Index, Backup, ClassKind(), RecordSize);
}

void TQGM_MeshInformation_ColoredFaces::EstimateElement(TMeshFace* Face)
{
    if (Face == nullptr)
        return;
    TQGM_MeshInformation_ColoredFaceInfo* own = GetInfo(Face->Index);
    if (own == nullptr)
        return;
    uint32_t colors[3];
    int32_t n = 0;
    for (int32_t j = 0; j < 3; ++j) {
        const TMeshEdge* e = GetFaceEdge(Face, j);
        if (!IsEdgeLive(e))
            continue;
        const TMeshFace* g = GetOtherEdgeFace(e, Face);
        // An edge may lead back to the same face; counting it would mix the face's old colour into
        // the estimate.
        if (!IsFaceLive(g) || g == Face)
            continue;
        // n grows only when a record is found, so the colours lie without gaps from colors[0],
        // whichever edges had no usable neighbour.
        if (const TQGM_MeshInformation_ColoredFaceInfo* info = GetInfo(g->Index))
            colors[n++] = info->Color;
    }
    switch (n) {
    case 1:
        own->Color = colors[0];
        break;
    case 2:
        own->Color = AverageColor2(colors[0], colors[1]);
        break;
    case 3:
        own->Color = AverageColor3(colors[0], colors[1], colors[2]);
        break;
    default:
        break;
    }
}

float TQGM_MeshInformation_ColoredFaces::GetWeight(int32_t Index)
{
    const TQGM_MeshInformation_ColoredFaceInfo* info = GetInfo(Index);
    if (info == nullptr)
        return 0.0f;
    // The mask drops the highest byte, so NewFaceColor weighs 0 just like a zeroed record.
    // 0x800000 gives 0.5, and the largest value, 0xFFFFFF, stays just below 1.
    return static_cast<float>(static_cast<double>(info->Color & 0xFFFFFFu) / 16777216.0);
}
