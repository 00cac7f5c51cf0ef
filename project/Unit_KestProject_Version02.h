#pragma once
// Project version 2, the one every project is built as: version 1 and the
// part meshes known by UUID (compressed, STL, X3D).

#include "project/Unit_KestProject_Version01.h"

class TQGM_VirtualMesh;

class TKestProject_Version2 : public TKestProject_Version1 {
public:
    using TKestProject_Version1::TKestProject_Version1;

    // Version 1's types, then 10, 11 and 12.
    void RegisterFileClasses() override;
    int32_t GetVersion() const override { return 2; }

    // Every mesh of the manager whose UUID the project does not hold yet.
    void WriteMeshContainers(TQGM_MeshManager& Meshes);
    // ReadMeshes, then every mesh container in use, into the manager under
    // its UUID with its stored level of detail recorded.
    void ReadMeshContainers(TQGM_MeshManager& Meshes, TProgressHandler* Progress);
    void AddQGMMesh(TQGM_VirtualMesh& Mesh, const TUUID& UUID, float LOD, int32_t UseCount);
};

// A version-2 project on the handler, its files read.
std::unique_ptr<TKestProject_Version2> CreateKestProject(std::unique_ptr<TKestProjectDataHandler> Handler);
