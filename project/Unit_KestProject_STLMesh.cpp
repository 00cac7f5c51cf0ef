/*
 * Keeps the UUID and level of detail of an STL part mesh, in XML or in a 52-byte record, and
 * parses the STL data into a mesh when LoadMesh is called.
 */
#include "project/Unit_KestProject_STLMesh.h"

#include <cstring>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

void TKestProjectDataHandlerEntryInfo_STLMesh::SaveToXML(TXMLNode& Node) const
{
    Node.SetChildValue("uuid", UUID.GetAsString());
    Node.SetIntValue("lod", KestLODToThousandths(LOD, false));
}

void TKestProjectDataHandlerEntryInfo_STLMesh::SaveToStream(TStream& Stream) const
{
    // Layout: UUID at 0, level of detail in thousandths at 16, zeros from 20 on.
    uint8_t B[52] = {};
    const int32_t L = KestLODToThousandths(LOD, false);
    std::memcpy(B, UUID.Bytes(), 16);
    std::memcpy(B + 16, &L, 4);
    Stream.WriteBuffer(B, sizeof(B));
}

void TKestProjectDataHandlerEntryInfo_STLMesh::LoadFromXML(const TXMLNode& Node)
{
    UUID.SetAsString(Node.FindChild("uuid", true)->Value);
    const TXMLNode* L = Node.FindChild("lod", false);
    // Without "lod" the mesh counts as full detail (1000); unreadable text gives 0.
    LOD = KestLODFromThousandths(L ? StrToIntDef(L->Value, 0) : 1000);
}

void TKestProjectDataHandlerEntryInfo_STLMesh::LoadFromStream(TStream& Stream)
{
    uint8_t B[52];
    Stream.ReadBuffer(B, sizeof(B));
    int32_t L;
    UUID = KestUUIDFromBytes(B);
    std::memcpy(&L, B + 16, 4);
    LOD = KestLODFromThousandths(L);
}

TKestProjectFile_STLMesh::TKestProjectFile_STLMesh(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry)
    : TKestProjectFile(AProject, AEntry)
{
    ReadInfoOf(std::make_unique<TKestProjectDataHandlerEntryInfo_STLMesh>());
}

std::unique_ptr<TQGM_BasicMesh> TKestProjectFile_STLMesh::LoadMesh()
{
    TStream* S = Entry->GetStream();
    // The stream belongs to the entry and may have been read before, so each load starts from the
    // beginning.
    S->SetPosition(0);
    return CreateBasicMeshFromSTLStream(*S, TProgressCallback());
}
