#include "project/Unit_KestProject_X3DMesh.h"

#include "foundation/containers/Unit_TempFileStream.h"
#include "mesh/formats/Unit_QGM_Mesh_X3D.h"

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
