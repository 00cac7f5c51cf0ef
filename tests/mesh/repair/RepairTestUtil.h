#pragma once
// Meshes for the repair tests: open box halves that meet along a ring, and
// triangle soups whose triangles share nodes but never edges.

#include <cmath>
#include <memory>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "tests/mesh/model/AdvancedMeshTestUtil.h"

namespace repairtest {

using meshtest::Tri;

// An advanced mesh owning its basic mesh.
struct Owned {
    explicit Owned(std::unique_ptr<TQGM_BasicMesh> B) : Basic(std::move(B)), Mesh(Basic.get(), false) {}
    std::unique_ptr<TQGM_BasicMesh> Basic;
    TQGM_Mesh_Advanced Mesh;
};

// A band of walls between two rings of equal size (counter-clockwise seen
// from +z, Low below High), with a fan cap over the low ring (facing -z)
// and / or over the high ring (facing +z), each fan from ring entry
// FanStart. Outward faces.
inline void AddBand(TQGM_BasicMesh& Mesh, const std::vector<TVector3f>& Low, const std::vector<TVector3f>& High,
                    bool CapLow, bool CapHigh, int FanStart = 0)
{
    const int n = static_cast<int>(Low.size());
    std::vector<TVector3f> p = Low;
    p.insert(p.end(), High.begin(), High.end());
    std::vector<Tri> t;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        t.push_back({i, j, j + n});
        t.push_back({i, j + n, i + n});
    }
    for (int i = 1; i + 1 < n; ++i) {
        const int a = FanStart % n, b = (FanStart + i) % n, c = (FanStart + i + 1) % n;
        if (CapLow)
            t.push_back({a, c, b});
        if (CapHigh)
            t.push_back({a + n, b + n, c + n});
    }
    meshtest::AddTriangles(Mesh, p, t);
}

inline std::vector<TVector3f> Square(float Z, float Dx = 0, float Dy = 0)
{
    return {{0 + Dx, 0 + Dy, Z}, {1 + Dx, 0 + Dy, Z}, {1 + Dx, 1 + Dy, Z}, {0 + Dx, 1 + Dy, Z}};
}

// The unit cube cut at z = 0.5 into a lower half (open at the top) and an
// upper half (open at the bottom) whose cut ring is moved by Offset. With
// MidPoint the upper ring has a fifth node at the middle of its first side.
inline std::unique_ptr<TQGM_BasicMesh> CubeHalves(TVector3f Offset, bool MidPoint = false, float MidX = 0.5f)
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    AddBand(*m, Square(0.0f), Square(0.5f), true, false);
    std::vector<TVector3f> low = Square(0.5f), high = Square(1.0f);
    if (MidPoint) {
        low.insert(low.begin() + 1, {MidX, 0.0f, 0.5f});
        high.insert(high.begin() + 1, {MidX, 0.0f, 1.0f});
    }
    for (TVector3f& v : low) {
        v.x += Offset.x;
        v.y += Offset.y;
        v.z += Offset.z;
    }
    AddBand(*m, low, high, false, true, MidPoint ? 3 : 0);
    return m;
}

// Shared nodes, three edges of its own for every triangle side.
inline std::unique_ptr<TQGM_BasicMesh> Soup(const std::vector<TVector3f>& P, const std::vector<Tri>& T)
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    for (const TVector3f& v : P)
        m->AddNodeXYZ(v.x, v.y, v.z);
    for (const Tri& t : T) {
        TMeshEdge* e[3];
        for (int j = 0; j < 3; ++j)
            e[j] = m->AddEdge(m->GetNode(t[static_cast<size_t>(j)]), m->GetNode(t[static_cast<size_t>((j + 1) % 3)]));
        m->AddFace(e[0], e[1], e[2]);
    }
    return m;
}

inline int32_t CountEdgesBetween(TQGM_VirtualMesh& M, const TMeshNode* A, const TMeshNode* B)
{
    int32_t n = 0;
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        if (IsEdgeLive(e) && EdgeJoinsNodes(e, A, B))
            ++n;
    }
    return n;
}

inline int32_t CountLiveFaces(TQGM_VirtualMesh& M)
{
    int32_t n = 0;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i)
        if (IsFaceLive(M.GetFace(i)))
            ++n;
    return n;
}

// Every inner edge is run in opposite directions by its two faces.
inline bool ConsistentlyOriented(TQGM_VirtualMesh& M)
{
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        if (!IsEdgeLive(e) || GetEdgeFaceCount(e) != 2)
            continue;
        if (EdgeFollowsFaceOrientation(e, e->Face1) == EdgeFollowsFaceOrientation(e, e->Face2))
            return false;
    }
    return true;
}

} // namespace repairtest
