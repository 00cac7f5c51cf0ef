#pragma once
// Small meshes of the export check tests: boxes from corner lists, a box
// with a sliver on its top face, and the checks a repaired mesh must pass.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QGM_STLFacet.h"

namespace exportcheck {

using TTri = std::array<TVector3f, 3>;

inline std::unique_ptr<TQGM_BasicMesh> MeshOf(const std::vector<TTri>& Tris)
{
    std::vector<TSTLFacetRecord> facets;
    for (const TTri& t : Tris) {
        TSTLFacetRecord r{};
        r.Vertex1 = t[0];
        r.Vertex2 = t[1];
        r.Vertex3 = t[2];
        facets.push_back(r);
    }
    return TQGM_BasicMesh::CreateFromSTLFacets(facets.data(), static_cast<int32_t>(facets.size()), 1, {});
}

// An axis-parallel box, outward faces; the top face (z = z1) is left out
// when WithTop is false.
inline std::vector<TTri> BoxTris(float x0, float y0, float z0, float x1, float y1, float z1, bool WithTop = true)
{
    auto P = [&](int i) {
        return TVector3f{(i & 1) ? x1 : x0, (i & 2) ? y1 : y0, (i & 4) ? z1 : z0};
    };
    // Each quad counter-clockwise seen from outside.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<TTri> tris;
    for (int q = 0; q < 6; ++q) {
        if (!WithTop && q == 1)
            continue;
        const int* v = quads[q];
        tris.push_back({P(v[0]), P(v[1]), P(v[2])});
        tris.push_back({P(v[0]), P(v[2]), P(v[3])});
    }
    return tris;
}

// A closed 40 x 10 x 10 box whose top face holds a sliver 0.0002 mm high
// along its front edge: a fan from a point just behind that edge.
inline std::vector<TTri> BoxWithSliver()
{
    std::vector<TTri> tris = BoxTris(0, 0, 0, 40, 10, 10, false);
    const TVector3f p{20.0f, 0.0002f, 10.0f};
    const TVector3f a{0, 0, 10}, b{40, 0, 10}, c{40, 10, 10}, d{0, 10, 10};
    tris.push_back({p, b, c});
    tris.push_back({p, c, d});
    tris.push_back({p, d, a});
    tris.push_back({p, a, b});
    return tris;
}

// Every node is a corner of some live face.
inline bool EveryNodeHasAFace(TQGM_VirtualMesh& M)
{
    std::set<const TMeshNode*> used;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        used.insert(a);
        used.insert(b);
        used.insert(c);
    }
    for (int32_t i = 0; i < M.GetNodeCount(); ++i)
        if (used.count(M.GetNode(i)) == 0)
            return false;
    return true;
}

} // namespace exportcheck
