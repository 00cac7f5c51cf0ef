/*
 * Keeps the UUID, use count and level of detail of a part mesh, in XML or in a 144-byte record,
 * and unpacks the mesh itself on request. The info is read on construction, while the mesh data is
 * touched only by LoadMesh.
 */
#include "project/Unit_KestProject_QGMMesh.h"

#include <cstring>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "project/Unit_KestProject_QGS_Slice.h"

void TKestProjectDataHandlerEntryInfo_QGMMesh::SetUseCount(int32_t N)
{
    // Unset and 0 differ: -1 leaves the count unset, which IsInUse treats as in use, while 0 is a
    // set count and means unused.
    UseCountSet = N >= 0;
    UseCount = N >= 0 ? N : 0;
}

void TKestProjectDataHandlerEntryInfo_QGMMesh::SaveToXML(TXMLNode& Node) const
{
    Node.SetChildValue("uuid", UUID.GetAsString());
    if (UseCountSet)
        Node.SetIntValue("usecount", UseCount);
    // Full detail, 1.0, is left out; LoadFromXML restores it from the missing child.
    if (LOD >= 0.001f && LOD <= 0.999f)
        Node.SetIntValue("lod", KestLODToThousandths(LOD, true));
}

void TKestProjectDataHandlerEntryInfo_QGMMesh::SaveToStream(TStream& Stream) const
{
    // Layout: UUID at 0, flag at 16, count at 20, level of detail at 24, zeros from 28 on.
    // LoadFromStream reads the same offsets.
    uint8_t B[144] = {};
    const int32_t Flag = UseCountSet ? 1 : 0;
    const int32_t Count = UseCountSet ? UseCount : 0;
    const int32_t L = KestLODToThousandths(LOD, true);
    std::memcpy(B, UUID.Bytes(), 16);
    std::memcpy(B + 16, &Flag, 4);
    std::memcpy(B + 20, &Count, 4);
    std::memcpy(B + 24, &L, 4);
    Stream.WriteBuffer(B, sizeof(B));
}

void TKestProjectDataHandlerEntryInfo_QGMMesh::LoadFromXML(const TXMLNode& Node)
{
    UUID.SetAsString(Node.FindChild("uuid", true)->Value);
    ReadKestUseCount(Node, UseCountSet, UseCount);
    const TXMLNode* L = Node.FindChild("lod", false);
    // A missing "lod" means 1000 thousandths, but text that is no number gives 0.
    LOD = KestLODFromThousandths(L ? StrToIntDef(L->Value, 0) : 1000);
}

void TKestProjectDataHandlerEntryInfo_QGMMesh::LoadFromStream(TStream& Stream)
{
    uint8_t B[144];
    Stream.ReadBuffer(B, sizeof(B));
    int32_t Flag, L;
    UUID = KestUUIDFromBytes(B);
    std::memcpy(&Flag, B + 16, 4);
    std::memcpy(&UseCount, B + 20, 4);
    std::memcpy(&L, B + 24, 4);
    UseCountSet = Flag != 0;
    LOD = KestLODFromThousandths(L);
}

TKestProjectFile_QGMMesh::TKestProjectFile_QGMMesh(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry)
    : TKestProjectFile(AProject, AEntry)
{
    ReadInfoOf(std::make_unique<TKestProjectDataHandlerEntryInfo_QGMMesh>());
}

std::unique_ptr<TQGM_BasicMesh> TKestProjectFile_QGMMesh::LoadMesh()
{
    TStream* S = Entry->GetStream();
    S->SetPosition(0);
    return TQGM_BasicMesh::CreateFromCompressedStream(*S);
}
