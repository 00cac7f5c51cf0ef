#pragma once
// Float meshes on whole-number coordinates for the integer-mesh tests: with
// Scale 1 the grid values are the coordinates themselves.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "mesh/boolean/Unit_IntegerMesh.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace intmeshtest {

using meshtest::Tri;

inline std::unique_ptr<TQGM_BasicMesh> FloatMesh(const std::vector<TInt32Vector>& P, const std::vector<Tri>& T)
{
    std::vector<TVector3f> f;
    for (const TInt32Vector& p : P)
        f.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    return meshtest::MeshOf(f, T);
}

inline std::unique_ptr<TIntegerMesh> IntMesh(const std::vector<TInt32Vector>& P, const std::vector<Tri>& T)
{
    auto f = FloatMesh(P, T);
    return std::make_unique<TIntegerMesh>(*f, 1.0f, false);
}

inline int32_t LiveFaceCount(const TIntegerMesh& M)
{
    int32_t n = 0;
    for (int32_t i = 0; i < M.FaceCount(); ++i)
        n += IntegerFaceIsLive(M.GetFace(i)) ? 1 : 0;
    return n;
}

inline int32_t LiveEdgeCount(const TIntegerMesh& M)
{
    int32_t n = 0;
    for (int32_t i = 0; i < M.EdgeCount(); ++i)
        n += IntegerEdgeIsLive(M.GetEdge(i)) ? 1 : 0;
    return n;
}

// Six times the enclosed volume: the exact sum of the determinants
// N1 . (N2 x N3) over the live faces (128-bit, no overflow for any grid).
inline __int128 SixVolume(const TIntegerMesh& M)
{
    __int128 sum = 0;
    for (int32_t i = 0; i < M.FaceCount(); ++i) {
        const TIntegerFace* f = M.GetFace(i);
        if (!IntegerFaceIsLive(f))
            continue;
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(f, a, b, c);
        const __int128 ax = a->X, ay = a->Y, az = a->Z, bx = b->X, by = b->Y, bz = b->Z, cx = c->X, cy = c->Y,
                       cz = c->Z;
        sum += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
    }
    return sum;
}

// Every live edge that has a face has two (edges left bare by the removal
// are not written back).
inline bool IsClosed(const TIntegerMesh& M)
{
    for (int32_t i = 0; i < M.EdgeCount(); ++i) {
        const TIntegerEdge* e = M.GetEdge(i);
        if (IntegerEdgeIsLive(e) && IntegerEdgeFaceCount(e) == 1)
            return false;
    }
    return true;
}

// Corner k of the box [0, S]^3 (bit 0 x, bit 1 y, bit 2 z).
inline std::vector<TInt32Vector> CubePoints(int32_t S)
{
    std::vector<TInt32Vector> p;
    for (int k = 0; k < 8; ++k)
        p.push_back({(k & 1) ? S : 0, (k & 2) ? S : 0, (k & 4) ? S : 0});
    return p;
}

} // namespace intmeshtest

namespace intmeshtest {

// A float mesh from explicit edges (node index pairs) and faces (edge index
// triples), for fixtures where several edges join the same nodes.
inline std::unique_ptr<TQGM_BasicMesh> ExplicitMesh(const std::vector<TInt32Vector>& P,
                                                    const std::vector<std::array<int, 2>>& E,
                                                    const std::vector<Tri>& F)
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    for (const TInt32Vector& p : P)
        m->AddNodeXYZ(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
    std::vector<TMeshEdge*> edges;
    for (const auto& e : E)
        edges.push_back(m->AddEdge(m->GetNode(e[0]), m->GetNode(e[1])));
    for (const Tri& f : F)
        m->AddFace(edges[static_cast<size_t>(f[0])], edges[static_cast<size_t>(f[1])],
                   edges[static_cast<size_t>(f[2])]);
    return m;
}

} // namespace intmeshtest
