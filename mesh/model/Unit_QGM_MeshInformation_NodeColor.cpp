/*
 * Keeps a packed colour for each corner of each face, so two faces that share a node can still
 * show different colours there. When a face is reshaped, SetFaceCorners computes the new corners
 * from the backed-up record by InterpolateCornerColor; when there is no earlier record to use,
 * EstimateElement averages what neighbouring faces hold at the same nodes. Both treat the four
 * bytes of a colour separately, so no channel carries into the next. In the stream a channel
 * header comes before the container block.
 */
#include "mesh/model/Unit_QGM_MeshInformation_NodeColor.h"

#include <cmath>
#include <cstring>

#include "mesh/model/Unit_QGM_Mesh.h"

uint32_t InterpolateCornerColor(uint32_t C0, uint32_t C1, uint32_t C2, const TGF2DPoint& P)
{
    // The three weights add up to 1. At P = (0.5, 0.5) they are 0, 0.5 and 0.5, the middle of the
    // edge between C1 and C2.
    const double w0 = 1.0 - static_cast<double>(P.x) - static_cast<double>(P.y);
    const double w1 = P.x;
    const double w2 = P.y;
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double c0 = static_cast<double>((C0 >> shift) & 0xFFu) / 255.0;
        const double c1 = static_cast<double>((C1 >> shift) & 0xFFu) / 255.0;
        const double c2 = static_cast<double>((C2 >> shift) & 0xFFu) / 255.0;
        // Halves go to the even neighbour in the default rounding mode: channel values 0, 255, 0
        // at P = (0.5, 0) give 127.5, which becomes 128.
        double c = std::nearbyint((w0 * c0 + w1 * c1 + w2 * c2) * 255.0);
        // Inside the old triangle every channel stays within 0 .. 255; a
        // position outside it is held to the same range.
        if (!(c >= 0.0))
            c = 0.0;
        if (c > 255.0)
            c = 255.0;
        // The negated test above also turns NaN into 0, so the value cast here is within 0 .. 255
        // and cannot spill into another channel's bits.
        result |= static_cast<uint32_t>(c) << shift;
    }
    return result;
}

TQGM_MeshInformation_ColoredNodes::TQGM_MeshInformation_ColoredNodes(int32_t Count)
    : TQGM_MeshInformation(std::make_unique<TQGM_MeshInformationContainer_CompleteFaces>(Count, RecordSize))
{
}

TQGM_MeshInformation_NodeColorFaceInfo* TQGM_MeshInformation_ColoredNodes::GetInfo(int32_t Index)
{
    return static_cast<TQGM_MeshInformation_NodeColorFaceInfo*>(FContainer->GetElement(Index));
}

void TQGM_MeshInformation_ColoredNodes::InitElement(void* Record) { std::memset(Record, 0, RecordSize); }

void TQGM_MeshInformation_ColoredNodes::CopyElement(int32_t Index, TQGM_MeshInformation& Source, int32_t SourceIndex)
{
    // Only a source of the same kind has 12-byte corner records; for another kind the target keeps
    // its content.
    if (Source.GetKind() == GetKind())
        CopyFaceRecord(FContainer.get(), Index, Source.GetContainer(), SourceIndex, RecordSize);
}

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformation_ColoredNodes::CreateEmptyCopy(int32_t Count)
{
    return std::make_unique<TQGM_MeshInformation_ColoredNodes>(Count);
}

// The container's size already counts its own 52-byte header, so a channel without faces takes 52
// + 44 = 96 bytes.
int64_t TQGM_MeshInformation_ColoredNodes::GetStreamSize() { return FContainer->GetStreamSize() + ChannelHeaderSize; }

void TQGM_MeshInformation_ColoredNodes::SaveToStream(TStream& Stream)
{
    const int32_t words[3] = {static_cast<int32_t>(HeaderMagic), HeaderVersion, ChannelHeaderSize};
    WriteChannelHeader(Stream, words, 3, ChannelHeaderSize);
    FContainer->SaveToStream(Stream);
}

void TQGM_MeshInformation_ColoredNodes::SaveElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup)
{
    SaveFaceRecord(FContainer.get(), Index, Backup, ClassKind(), RecordSize);
}

void TQGM_MeshInformation_ColoredNodes::RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup)
{
    RestoreFaceRecord(FContainer.get(), Index, Backup, ClassKind(), RecordSize);
}

void TQGM_MeshInformation_ColoredNodes::SetFaceCorners(int32_t Index, TQGM_MeshInformationBackupObject& Backup,
                                                       const TGF2DPoint& P0, const TGF2DPoint& P1,
                                                       const TGF2DPoint& P2)
{
    const uint8_t* slot = TQGM_MeshInformationBackupObject::GetKindRecord(Backup, ClassKind());
    TQGM_MeshInformation_NodeColorFaceInfo* record = GetInfo(Index);
    if (slot == nullptr || record == nullptr)
        return;
    // The old colours come from the backup and not from the record, because the loop below
    // overwrites the record corner by corner and each new corner needs all three old ones.
    TQGM_MeshInformation_NodeColorFaceInfo old;
    std::memcpy(&old, slot, RecordSize);
    const TGF2DPoint* p[3] = {&P0, &P1, &P2};
    for (int k = 0; k < 3; ++k)
        record->Colors[k] = InterpolateCornerColor(old.Colors[0], old.Colors[1], old.Colors[2], *p[k]);
}

void TQGM_MeshInformation_ColoredNodes::EstimateElement(TMeshFace* Face)
{
    if (Face == nullptr)
        return;
    TQGM_MeshInformation_NodeColorFaceInfo* own = GetInfo(Face->Index);
    if (own == nullptr)
        return;
    TMeshNode* corners[3];
    GetFaceNodes(Face, corners[0], corners[1], corners[2]);
    for (int k = 0; k < 3; ++k) {
        uint32_t sums[4] = {0, 0, 0, 0};
        uint32_t count = 0;
        // A corner lies on two of the face's three edges, so in an ordinary mesh up to two
        // neighbours add to its sums.
        for (int32_t j = 0; j < 3; ++j) {
            const TMeshEdge* e = GetFaceEdge(Face, j);
            if (!IsEdgeLive(e))
                continue;
            const TMeshFace* g = GetOtherEdgeFace(e, Face);
            if (!IsFaceLive(g) || g == Face)
                continue;
            const TQGM_MeshInformation_NodeColorFaceInfo* info = GetInfo(g->Index);
            if (info == nullptr)
                continue;
            TMeshNode* other[3];
            GetFaceNodes(g, other[0], other[1], other[2]);
            for (int m = 0; m < 3; ++m) {
                // Corners are matched by node, since a shared node may have a different corner
                // number in each face.
                if (other[m] != corners[k])
                    continue;
                for (int c = 0; c < 4; ++c)
                    sums[c] += (info->Colors[m] >> (8 * c)) & 0xFFu;
                // This counts matching corners, the divisor of the average, and not neighbours
                // visited.
                ++count;
            }
        }
        // This branch also keeps the division below from dividing by zero.
        if (count == 0) {
            own->Colors[k] = UnknownCornerColor;
            continue;
        }
        // The remainder is dropped: channel values 255 and 0 average to 127. A quotient never
        // exceeds 255, so each fits its byte.
        uint32_t color = 0;
        for (int c = 0; c < 4; ++c)
            color |= (sums[c] / count) << (8 * c);
        own->Colors[k] = color;
    }
}

float TQGM_MeshInformation_ColoredNodes::GetWeight(int32_t Index)
{
    const TQGM_MeshInformation_NodeColorFaceInfo* info = GetInfo(Index);
    if (info == nullptr)
        return 0.0f;
    // The highest byte of each colour is left out, so a face whose corners are all
    // UnknownCornerColor weighs 0.
    const double sum = static_cast<double>(info->Colors[0] & 0xFFFFFFu) +
                       static_cast<double>(info->Colors[1] & 0xFFFFFFu) +
                       static_cast<double>(info->Colors[2] & 0xFFFFFFu);
    return static_cast<float>(sum / 3.0 / 16777216.0);
}
