#pragma once
// Small meshes for the mesh tests: cubes as STL facets and meshes built from
// indexed triangles straight through AddNode / AddEdge / AddFace, so the
// tests of the mesh do not depend on the vertex merging of the builder.

#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/model/Unit_QGM_STLFacet.h"

namespace meshtest {

using Tri = std::array<int, 3>;

// Corner k of the axis box [Min, Min + Size]: bit 0 x, bit 1 y, bit 2 z.
inline TVector3f CubeCorner(int K, TVector3f Min, float Size)
{
    return {Min.x + ((K & 1) ? Size : 0.0f), Min.y + ((K & 2) ? Size : 0.0f), Min.z + ((K & 4) ? Size : 0.0f)};
}

// The twelve outward triangles of a cube over the corner numbers above.
inline std::vector<Tri> CubeTriangles()
{
    return {{0, 2, 3}, {0, 3, 1},   // z = min
            {4, 5, 7}, {4, 7, 6},   // z = max
            {0, 1, 5}, {0, 5, 4},   // y = min
            {2, 6, 7}, {2, 7, 3},   // y = max
            {0, 4, 6}, {0, 6, 2},   // x = min
            {1, 3, 7}, {1, 7, 5}};  // x = max
}

inline std::vector<TVector3f> CubeCorners(TVector3f Min = {0, 0, 0}, float Size = 1.0f)
{
    std::vector<TVector3f> c;
    for (int k = 0; k < 8; ++k)
        c.push_back(CubeCorner(k, Min, Size));
    return c;
}

inline TSTLFacetRecord Facet(const TVector3f& A, const TVector3f& B, const TVector3f& C)
{
    TSTLFacetRecord f{};
    f.Vertex1 = A;
    f.Vertex2 = B;
    f.Vertex3 = C;
    return f;
}

inline std::vector<TSTLFacetRecord> FacetsOf(const std::vector<TVector3f>& P, const std::vector<Tri>& T)
{
    std::vector<TSTLFacetRecord> out;
    for (const Tri& t : T)
        out.push_back(Facet(P[static_cast<size_t>(t[0])], P[static_cast<size_t>(t[1])], P[static_cast<size_t>(t[2])]));
    return out;
}

// Nodes in order, then one edge per unordered node pair (a pair used by more
// than two triangle sides gets one edge per side), faces in order with
// side j from corner j to corner j + 1.
inline void AddTriangles(TQGM_BasicMesh& Mesh, const std::vector<TVector3f>& P, const std::vector<Tri>& T)
{
    const int32_t base = Mesh.GetNodeCount();
    for (const TVector3f& p : P)
        Mesh.AddNodeXYZ(p.x, p.y, p.z);
    std::map<std::pair<int, int>, int> uses;
    for (const Tri& t : T)
        for (int j = 0; j < 3; ++j)
            ++uses[std::minmax(t[static_cast<size_t>(j)], t[static_cast<size_t>((j + 1) % 3)])];
    std::map<std::pair<int, int>, TMeshEdge*> edges;
    for (const Tri& t : T) {
        TMeshEdge* e[3];
        for (int j = 0; j < 3; ++j) {
            const int a = t[static_cast<size_t>(j)];
            const int b = t[static_cast<size_t>((j + 1) % 3)];
            const auto key = std::minmax(a, b);
            auto it = edges.find(key);
            if (it != edges.end()) {
                e[j] = it->second;
                continue;
            }
            e[j] = Mesh.AddEdge(Mesh.GetNode(base + a), Mesh.GetNode(base + b));
            if (uses[key] <= 2)
                edges[key] = e[j];
        }
        Mesh.AddFace(e[0], e[1], e[2]);
    }
}

inline std::unique_ptr<TQGM_BasicMesh> MeshOf(const std::vector<TVector3f>& P, const std::vector<Tri>& T)
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    AddTriangles(*m, P, T);
    return m;
}

inline std::unique_ptr<TQGM_BasicMesh> UnitCube() { return MeshOf(CubeCorners(), CubeTriangles()); }

// A flat grid of (N + 1) x (N + 1) nodes and 2 N² triangles facing +z.
inline std::unique_ptr<TQGM_BasicMesh> Grid(int N)
{
    std::vector<TVector3f> p;
    for (int j = 0; j <= N; ++j)
        for (int i = 0; i <= N; ++i)
            p.push_back({static_cast<float>(i), static_cast<float>(j), 0.0f});
    std::vector<Tri> t;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            const int a = j * (N + 1) + i;
            t.push_back({a, a + 1, a + N + 2});
            t.push_back({a, a + N + 2, a + N + 1});
        }
    return MeshOf(p, t);
}

// Marks an edge deleted the way the editing code does.
inline void MarkEdgeDeleted(TMeshEdge* E)
{
    E->Node1 = DeletedNodeMarker;
    E->Node2 = DeletedNodeMarker;
    E->Face1 = nullptr;
    E->Face2 = nullptr;
}

// Unlinks a face from its edges and marks it deleted.
inline void MarkFaceDeleted(TQGM_BasicMesh& Mesh, TMeshFace* F)
{
    for (int j = 0; j < 3; ++j)
        Mesh.UnlinkFaceFromEdge(F, GetFaceEdge(F, j));
    F->Edge1 = F->Edge2 = F->Edge3 = DeletedEdgeMarker;
}

} // namespace meshtest
