/*
 * Keeps a texture index and three UV corners per face, together with a list of texture records
 * that those indices refer to. The list owns the texture records, and a map finds them by their
 * Index, which is separate from their position in the list; Register keeps the two in step.
 * Reshaping a face interpolates its backed-up UVs, while estimating one borrows UVs from
 * neighbours that use the same texture, because coordinates of different textures cannot be
 * combined. Saving writes a channel header and the face records but not the texture records.
 */
#include "mesh/model/Unit_QGM_MeshInformation_TexCoords.h"

#include <cstring>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "mesh/model/Unit_QGM_Mesh.h"

namespace {

// Both ends are included, and NaN fails the comparisons, so it counts as out of range.
bool InUnitRange(float V) { return V >= 0.0f && V <= 1.0f; }

} // namespace

// ---- texture info -------------------------------------------------------------

void TQGM_MeshInformation_TexCoordTextureInfo::SetShininess(float Value)
{
    // A negative value or NaN withdraws the shininess. There is no upper limit here, unlike the
    // values tested by InUnitRange.
    if (Value >= 0.0f) {
        Shininess = Value;
        HasShininess = true;
    } else {
        Shininess = 0.0f;
        HasShininess = false;
    }
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetDiffuseColor(float R, float G, float B)
{
    // One component out of range rejects the whole colour: (1, 0.5, 1.2) clears the flag.
    // DiffuseColor then still holds its earlier value, so it means something only while the flag
    // is set.
    HasDiffuseColor = InUnitRange(R) && InUnitRange(G) && InUnitRange(B);
    if (HasDiffuseColor)
        DiffuseColor = {R, G, B};
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetSpecularColor(float R, float G, float B)
{
    HasSpecularColor = InUnitRange(R) && InUnitRange(G) && InUnitRange(B);
    if (HasSpecularColor)
        SpecularColor = {R, G, B};
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetThirdColor(float R, float G, float B)
{
    HasThirdColor = InUnitRange(R) && InUnitRange(G) && InUnitRange(B);
    if (HasThirdColor)
        ThirdColor = {R, G, B};
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetMaterialValue2(float Value)
{
    // A rejected value clears the flag but leaves the old number in place, so readers must test
    // the flag first.
    HasMaterialValue2 = InUnitRange(Value);
    if (HasMaterialValue2)
        MaterialValue2 = Value;
}

void TQGM_MeshInformation_TexCoordTextureInfo::SetMaterialValue3(float Value)
{
    HasMaterialValue3 = InUnitRange(Value);
    if (HasMaterialValue3)
        MaterialValue3 = Value;
}

bool TQGM_MeshInformation_TexCoordTextureInfo::IsUsed() const
{
    // The flags decide, not the stored numbers, so a value left behind by a rejected setter does
    // not make the record count as used.
    return !TextureName.empty() || HasDiffuseColor || HasSpecularColor || HasShininess || HasMaterialValue2 ||
           HasMaterialValue3 || HasThirdColor;
}

void TQGM_MeshInformation_TexCoordTextureInfo::Assign(const TQGM_MeshInformation_TexCoordTextureInfo& Source)
{
    // The assignment below overwrites Index as well. The record must keep its own, since the
    // owner's map has it registered under that number.
    const int32_t index = Index;
    *this = Source;
    Index = index;
}

// ---- channel ------------------------------------------------------------------

TQGM_MeshInformation_TexCoords::TQGM_MeshInformation_TexCoords(int32_t Count)
    : TQGM_MeshInformation(std::make_unique<TQGM_MeshInformationContainer_CompleteFaces>(Count, RecordSize))
{
}

TQGM_MeshInformation_TexCoords::~TQGM_MeshInformation_TexCoords()
{
    // The map only refers to the records the list owns.
    FTextureInfoByIndex.Clear();
    FTextureInfos.clear();
}

TQGM_MeshInformation_TexCoordFaceInfo* TQGM_MeshInformation_TexCoords::GetInfo(int32_t Index)
{
    return static_cast<TQGM_MeshInformation_TexCoordFaceInfo*>(FContainer->GetElement(Index));
}

TQGM_MeshInformation_TexCoordTextureInfo* TQGM_MeshInformation_TexCoords::Register(
    std::unique_ptr<TQGM_MeshInformation_TexCoordTextureInfo> Info)
{
    // The pointer is taken before the move, which leaves Info empty. It stays valid when the list
    // grows, because the list moves the owning pointers and not the records.
    TQGM_MeshInformation_TexCoordTextureInfo* raw = Info.get();
    FTextureInfos.push_back(std::move(Info));
    FTextureInfoByIndex.SetObject(raw->Index, raw);
    return raw;
}

TQGM_MeshInformation_TexCoordTextureInfo* TQGM_MeshInformation_TexCoords::AddTextureInfo()
{
    auto* info = Register(std::make_unique<TQGM_MeshInformation_TexCoordTextureInfo>(FNextTextureIndex));
    // The counter moves on only after the record is registered, so if Register throws, the number
    // is not used up.
    ++FNextTextureIndex;
    return info;
}

TQGM_MeshInformation_TexCoordTextureInfo* TQGM_MeshInformation_TexCoords::GetTextureInfo(int32_t Position) const
{
    // This takes a position in the list, from 0 to the count less one; FindTextureInfo takes a
    // record's Index instead. The two numbers need not agree.
    if (Position < 0 || Position >= GetTextureInfoCount())
        throw EListError(Format("List index out of bounds (%d)", Position));
    return FTextureInfos[static_cast<size_t>(Position)].get();
}

TQGM_MeshInformation_TexCoordTextureInfo* TQGM_MeshInformation_TexCoords::FindTextureInfo(int32_t Index)
{
    return static_cast<TQGM_MeshInformation_TexCoordTextureInfo*>(FTextureInfoByIndex.GetObject(Index));
}

void TQGM_MeshInformation_TexCoords::InitElement(void* Record) { std::memset(Record, 0, RecordSize); }

void TQGM_MeshInformation_TexCoords::CopyElement(int32_t Index, TQGM_MeshInformation& Source, int32_t SourceIndex)
{
    if (Source.GetKind() == GetKind())
        CopyFaceRecord(FContainer.get(), Index, Source.GetContainer(), SourceIndex, RecordSize);
}

std::unique_ptr<TQGM_MeshInformation> TQGM_MeshInformation_TexCoords::CreateEmptyCopy(int32_t Count)
{
    // Only the face records start out zeroed; the texture records are copied with their indices. A
    // TextureIndex that CopyElement later brings over therefore names the same texture in the
    // copy.
    auto copy = std::make_unique<TQGM_MeshInformation_TexCoords>(Count);
    int32_t highest = 0;
    for (const auto& info : FTextureInfos) {
        // The index goes in through the constructor because Assign does not carry it over.
        auto twin = std::make_unique<TQGM_MeshInformation_TexCoordTextureInfo>(info->Index);
        twin->Assign(*info);
        if (info->Index > highest)
            highest = info->Index;
        copy->Register(std::move(twin));
    }
    // Numbering from 1 again would hand out an index a copied record holds
    // and the map would then name the new record under it.
    if (highest >= copy->FNextTextureIndex)
        copy->FNextTextureIndex = highest + 1;
    return copy;
}

// The texture records are not counted, matching SaveToStream, which does not write them.
int64_t TQGM_MeshInformation_TexCoords::GetStreamSize() { return FContainer->GetStreamSize() + ChannelHeaderSize; }

void TQGM_MeshInformation_TexCoords::SaveToStream(TStream& Stream)
{
    // The header size appears twice, as the third and the fifth word, with a zero word between.
    const int32_t words[5] = {static_cast<int32_t>(HeaderMagic), HeaderVersion, ChannelHeaderSize, 0,
                              ChannelHeaderSize};
    WriteChannelHeader(Stream, words, 5, ChannelHeaderSize);
    FContainer->SaveToStream(Stream);
}

void TQGM_MeshInformation_TexCoords::SaveElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup)
{
    SaveFaceRecord(FContainer.get(), Index, Backup, ClassKind(), RecordSize);
}

void TQGM_MeshInformation_TexCoords::RestoreElement(int32_t Index, TQGM_MeshInformationBackupObject& Backup)
{
    RestoreFaceRecord(FContainer.get(), Index, Backup, ClassKind(), RecordSize);
}

void TQGM_MeshInformation_TexCoords::SetFaceCorners(int32_t Index, TQGM_MeshInformationBackupObject& Backup,
                                                    const TGF2DPoint& P0, const TGF2DPoint& P1, const TGF2DPoint& P2)
{
    const uint8_t* slot = TQGM_MeshInformationBackupObject::GetKindRecord(Backup, ClassKind());
    TQGM_MeshInformation_TexCoordFaceInfo* record = GetInfo(Index);
    if (slot == nullptr || record == nullptr)
        return;
    TQGM_MeshInformation_TexCoordFaceInfo old;
    std::memcpy(&old, slot, RecordSize);
    // The texture index is taken over unchanged, since an index cannot be interpolated; only the
    // UVs are.
    record->TextureIndex = old.TextureIndex;
    const TGF2DPoint* p[3] = {&P0, &P1, &P2};
    for (int k = 0; k < 3; ++k) {
        const double w1 = p[k]->x, w2 = p[k]->y;
        // The weights add up to 1, so a new corner at (1, 0) gets the UV of old corner 1.
        const double w0 = 1.0 - w1 - w2;
        TQGM_MeshInformation_TexCoordUV uv;
        uv.U = static_cast<float>(w0 * old.Corners[0].U + w1 * old.Corners[1].U + w2 * old.Corners[2].U);
        uv.V = static_cast<float>(w0 * old.Corners[0].V + w1 * old.Corners[1].V + w2 * old.Corners[2].V);
        record->Corners[k] = uv;
    }
}

void TQGM_MeshInformation_TexCoords::EstimateElement(TMeshFace* Face)
{
    if (Face == nullptr)
        return;
    TQGM_MeshInformation_TexCoordFaceInfo* own = GetInfo(Face->Index);
    if (own == nullptr)
        return;

    // The neighbour across each edge, in edge order, with its record.
    TMeshFace* neighbours[3] = {nullptr, nullptr, nullptr};
    // Entries are indexed by edge and may have gaps, so a null entry means no usable neighbour
    // across that edge.
    TQGM_MeshInformation_TexCoordFaceInfo* infos[3] = {nullptr, nullptr, nullptr};
    int32_t found = 0;
    int32_t last = -1;
    for (int32_t j = 0; j < 3; ++j) {
        const TMeshEdge* e = GetFaceEdge(Face, j);
        if (!IsEdgeLive(e))
            continue;
        TMeshFace* g = GetOtherEdgeFace(e, Face);
        if (!IsFaceLive(g) || g == Face)
            continue;
        TQGM_MeshInformation_TexCoordFaceInfo* info = GetInfo(g->Index);
        if (info == nullptr)
            continue;
        neighbours[j] = g;
        infos[j] = info;
        ++found;
        last = j;
    }
    if (found == 0)
        return;

    // With one or two neighbours the last one found wins. With three, a texture shared by at least
    // two is preferred: indices 5, 7, 7 choose edge 1, while 5, 7, 9 have no pair and choose edge
    // 2.
    int32_t chosen = last;
    if (found == 3) {
        const uint16_t t0 = infos[0]->TextureIndex, t1 = infos[1]->TextureIndex, t2 = infos[2]->TextureIndex;
        if (t0 == t1 || t0 == t2)
            chosen = 0;
        else if (t1 == t2)
            chosen = 1;
        else
            chosen = 2;
    }
    const TMeshFace* source = neighbours[chosen];
    // Copies of the neighbours' records: one of them may be this very record
    // in a mesh whose links are odd.
    TQGM_MeshInformation_TexCoordFaceInfo chosenInfo;
    std::memcpy(&chosenInfo, infos[chosen], RecordSize);
    // From here on, each early return leaves the record with the chosen texture index and zero
    // UVs.
    std::memset(own, 0, RecordSize);
    own->TextureIndex = chosenInfo.TextureIndex;

    // The node of this face off the shared edge.
    const TMeshEdge* shared = GetFaceEdge(Face, chosen);
    TMeshNode* corners[3];
    GetFaceNodes(Face, corners[0], corners[1], corners[2]);
    // This stays -1 when every corner lies on the shared edge, as in a face that repeats a node.
    int32_t opposite = -1;
    for (int32_t k = 0; k < 3; ++k)
        if (corners[k] != shared->Node1 && corners[k] != shared->Node2)
            opposite = k;
    if (opposite < 0)
        return;

    // The chosen neighbour normally lacks the third corner's node, so its UV must come from
    // another neighbour that has the node and the same texture. If several qualify, the last in
    // edge order is used.
    int32_t other = -1;
    for (int32_t j = 0; j < 3; ++j)
        if (infos[j] != nullptr && infos[j]->TextureIndex == chosenInfo.TextureIndex &&
            FaceHasNode(neighbours[j], corners[opposite]))
            other = j;
    // Without such a neighbour no corner is filled in, not even the two on the shared edge. A face
    // with a single ordinary neighbour ends here.
    if (other < 0)
        return;
    TQGM_MeshInformation_TexCoordFaceInfo otherInfo;
    std::memcpy(&otherInfo, infos[other], RecordSize);

    for (int32_t k = 0; k < 3; ++k) {
        const TMeshFace* from = k == opposite ? neighbours[other] : source;
        const TQGM_MeshInformation_TexCoordFaceInfo& info = k == opposite ? otherInfo : chosenInfo;
        // The lookup goes by node because corner numbers differ between faces. A node that is not
        // found leaves that corner at zero.
        const int32_t at = GetNodeIndexInFace(corners[k], from);
        if (at >= 0)
            own->Corners[k] = info.Corners[at];
    }
}

float TQGM_MeshInformation_TexCoords::GetWeight(int32_t Index)
{
    const TQGM_MeshInformation_TexCoordFaceInfo* info = GetInfo(Index);
    // The weight is the texture index itself and not a fraction, so faces with the same texture
    // weigh the same.
    return info != nullptr ? static_cast<float>(info->TextureIndex) : 0.0f;
}
