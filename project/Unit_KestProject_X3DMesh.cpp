#include "project/Unit_KestProject_X3DMesh.h"

#include <cstring>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_XmlNode.h"
#include "foundation/containers/Unit_TempFileStream.h"
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"

void TKestProjectDataHandlerEntryInfo_X3DMesh::SaveToXML(TXMLNode& Node) const
{
    Node.SetChildValue("uuid", UUID.GetAsString());
    Node.SetIntValue("lod", KestLODToThousandths(LOD, false));
}

void TKestProjectDataHandlerEntryInfo_X3DMesh::SaveToStream(TStream& Stream) const
{
    uint8_t B[52] = {};
    const int32_t L = KestLODToThousandths(LOD, false);
    std::memcpy(B, UUID.Bytes(), 16);
    std::memcpy(B + 16, &L, 4);
    Stream.WriteBuffer(B, sizeof(B));
}

void TKestProjectDataHandlerEntryInfo_X3DMesh::LoadFromXML(const TXMLNode& Node)
{
    UUID.SetAsString(Node.FindChild("uuid", true)->Value);
    const TXMLNode* L = Node.FindChild("lod", false);
    LOD = KestLODFromThousandths(L ? StrToIntDef(L->Value, 0) : 1000);
}

void TKestProjectDataHandlerEntryInfo_X3DMesh::LoadFromStream(TStream& Stream)
{
    uint8_t B[52];
    Stream.ReadBuffer(B, sizeof(B));
    int32_t L;
    UUID = KestUUIDFromBytes(B);
    std::memcpy(&L, B + 16, 4);
    LOD = KestLODFromThousandths(L);
}

TKestProjectFile_X3DMesh::TKestProjectFile_X3DMesh(TKestProject* AProject, TKestProjectDataHandlerEntry* AEntry)
    : TKestProjectFile(AProject, AEntry)
{
    ReadInfoOf(std::make_unique<TKestProjectDataHandlerEntryInfo_X3DMesh>());
}

std::unique_ptr<TQGM_BasicMesh> TKestProjectFile_X3DMesh::LoadMesh()
{
    // The X3D library reads files only: the data goes through a temporary
    // file of its own, deleted also when the mesh cannot be read.
    TTempFileStream Temp;
    TStream* S = Entry->GetStream();
    S->SetPosition(0);
    Temp.CopyFrom(*S, 0);
    return std::make_unique<TQGM_Mesh_X3DFile>(Temp.TempFileName());
}
