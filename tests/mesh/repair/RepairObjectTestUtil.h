#pragma once
// Meshes of the global mesh manager in a module-option container, as a
// repair receives them.

#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace repairobjecttest {

class TContainer {
public:
    void Add(std::unique_ptr<TQGM_BasicMesh> Mesh, const TMMatrix* Matrix = nullptr)
    {
        TQGM_MeshManagerEntry* e = GlobalMeshManager->AddMesh(std::move(Mesh), nullptr, false);
        std::unique_ptr<TMMatrix> identity = TMMatrix::Create();
        Container.AddEntry(TUUID::CreateNew(), e, Matrix ? *Matrix : *identity);
    }
    TModuleOptionMeshContainer Container;
};

inline std::unique_ptr<TQGM_BasicMesh> CubeAt(TVector3f Min, float Size)
{
    return meshtest::MeshOf(meshtest::CubeCorners(Min, Size), meshtest::CubeTriangles());
}

// The unit cube without its two top faces: one hole of four edges.
inline std::unique_ptr<TQGM_BasicMesh> OpenCube()
{
    std::vector<meshtest::Tri> t = meshtest::CubeTriangles();
    t.erase(t.begin() + 2, t.begin() + 4);
    return meshtest::MeshOf(meshtest::CubeCorners(), t);
}

inline std::string Message(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace repairobjecttest
