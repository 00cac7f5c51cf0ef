#pragma once
// Scenes of small boxes for the parts tree tests: meshes read from STL facets
// into the global mesh manager.
#include <memory>
#include <string>
#include <vector>

#include "MeshTestUtil.h"
#include "foundation/containers/Unit_Format.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace treetest {

// A box [Min, Min + Size] (12 facets) as a new mesh manager entry.
inline TQGM_MeshManagerEntry* AddBoxEntry(TVector3f Min = {0, 0, 0}, float Size = 1.0f, bool FromFile = true)
{
    const auto facets = meshtest::FacetsOf(meshtest::CubeCorners(Min, Size), meshtest::CubeTriangles());
    std::unique_ptr<TQGM_VirtualMesh> mesh =
        TQGM_BasicMesh::CreateFromSTLFacets(facets.data(), static_cast<int32_t>(facets.size()), 1, {});
    return GlobalMeshManager->AddMesh(std::move(mesh), nullptr, FromFile);
}

// A box that is not a cube: 2 x 1 x 1 at Min, so mirroring and rotating
// show.
inline TQGM_MeshManagerEntry* AddBrickEntry(TVector3f Min = {0, 0, 0})
{
    auto p = meshtest::CubeCorners(Min, 1.0f);
    for (int k = 0; k < 8; ++k)
        if (k & 1) p[static_cast<size_t>(k)].x += 1.0f;
    // A wedge on the +x end makes the shape asymmetric in x.
    p[7].z += 0.5f;
    const auto facets = meshtest::FacetsOf(p, meshtest::CubeTriangles());
    std::unique_ptr<TQGM_VirtualMesh> mesh =
        TQGM_BasicMesh::CreateFromSTLFacets(facets.data(), static_cast<int32_t>(facets.size()), 1, {});
    return GlobalMeshManager->AddMesh(std::move(mesh), nullptr, true);
}

class TCountingFacetWriter : public ISTLFacetWriter {
public:
    void AddFacets(const TSTLFacetRecord* Records, int32_t Count) override
    {
        Facets.insert(Facets.end(), Records, Records + Count);
    }
    std::vector<TSTLFacetRecord> Facets;
};

// A mesh digest as the project files write it: 32 upper-case hex digits.
inline std::string DigestHex(const TMeshDigest& D)
{
    std::string s;
    for (uint8_t v : D)
        s += IntToHex(v, 2);
    return s;
}

inline void ExpectBoxNear(const TOutbox& A, const TOutbox& B, float Tol = 1e-4f)
{
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(A.Min[a], B.Min[a], Tol) << "min axis " << a;
        EXPECT_NEAR(A.Max[a], B.Max[a], Tol) << "max axis " << a;
    }
}

} // namespace treetest
