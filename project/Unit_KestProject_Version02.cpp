/*
 * Stores part meshes in a project and loads them back, adding the mesh container types to what
 * version 1 registers. On writing, a mesh goes in only when no container with its UUID exists, so
 * a repeated save adds just the new ones. On reading, the containers in use are gathered first, so
 * that their number is known for the progress, and each mesh then passes to the mesh manager.
 */
#include "project/Unit_KestProject_Version02.h"

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "project/Unit_KestProject_QGMMesh.h"
#include "project/Unit_KestProject_STLMesh.h"
#include "project/Unit_KestProject_X3DMesh.h"

void TKestProject_Version2::RegisterFileClasses()
{
    TKestProject_Version1::RegisterFileClasses();
    TKestProjectFileClassHandler& C = GetFileClasses();
    C.RegisterClass(KestProjectFileClassOf<TKestProjectFile_QGMMesh>());
    C.RegisterClass(KestProjectFileClassOf<TKestProjectFile_STLMesh>());
    C.RegisterClass(KestProjectFileClassOf<TKestProjectFile_X3DMesh>());
}

void TKestProject_Version2::AddQGMMesh(TQGM_VirtualMesh& Mesh, const TUUID& UUID, float LOD, int32_t UseCount)
{
    // Asked first, so that no mesh is compressed for a handler that would skip it.
    if (GetHandler()->SkipsDataType(TKestProjectFile_QGMMesh::GetDataTypeId()))
        return;
    TKestProjectDataHandlerEntryInfo_QGMMesh Info;
    Info.UUID = UUID;
    Info.SetUseCount(UseCount);
    Info.LOD = LOD;
    TMemoryStream Data;
    Mesh.SaveToCompressedStream(Data, nullptr);
    // Writing has moved the position to the end, so the stream is rewound before it is handed
    // over.
    Data.SetPosition(0);
    AddFile(KestProjectFileClassOf<TKestProjectFile_QGMMesh>(), Data, Info);
}

void TKestProject_Version2::WriteMeshContainers(TQGM_MeshManager& Meshes)
{
    for (int32_t i = 0; i < Meshes.GetCount(); ++i) {
        TQGM_MeshManagerEntry* E = Meshes.GetEntry(i);
        if (FindMeshContainerByUUID(E->GetUUID()) || !E->HasMesh())
            continue;
        AddQGMMesh(*E->GetMesh(), E->GetUUID(), E->GetReductionFactor(), E->GetUseCount());
    }
}

void TKestProject_Version2::ReadMeshContainers(TQGM_MeshManager& Meshes, TProgressHandler* Progress)
{
    ReadMeshes(Meshes, Progress);
    std::vector<IKestProjectMeshContainer*> Containers;
    for (const auto& F : FFiles)
        if (auto* M = dynamic_cast<IKestProjectMeshContainer*>(F.get()); M && M->IsInUse())
            Containers.push_back(M);
    const int32_t Total = static_cast<int32_t>(Containers.size());
    for (int32_t n = 1; n <= Total; ++n) {
        IKestProjectMeshContainer* M = Containers[static_cast<size_t>(n - 1)];
        // With 4 containers the limits passed are 25, 50, 75 and 100.
        if (Progress)
            Progress->PushInterval(static_cast<float>(n) * 100.0f / static_cast<float>(Total));
        std::unique_ptr<TQGM_VirtualMesh> Mesh = M->LoadMesh();
        const TUUID UUID = M->GetUUID();
        if (Progress)
            Progress->SetProgress(0, Format(GetText("STATUS_PROJECT_LOADINGMESH"), n, Total));
        // Without an entry there is nowhere to record the level of detail.
        if (TQGM_MeshManagerEntry* E = Meshes.AddMesh(std::move(Mesh), &UUID, true))
            E->ProjectLOD = M->GetLOD();
        if (Progress)
            Progress->PopInterval();
    }
}

std::unique_ptr<TKestProject_Version2> CreateKestProject(std::unique_ptr<TKestProjectDataHandler> Handler)
{
    auto P = std::make_unique<TKestProject_Version2>(std::move(Handler));
    // Init waits until the object is complete, because a virtual call from a base constructor
    // would not reach version 2's overrides.
    P->Init();
    return P;
}
