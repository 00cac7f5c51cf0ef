#pragma once
// What the boolean chain tests and benchmark share: meshes as float soups,
// their placement, and the checks every written result must pass. CGAL is
// linked into the tests and benchmarks only.

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace chaintest {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using CMesh = CGAL::Surface_mesh<K::Point_3>;

struct TSoup {
    std::vector<TVector3f> P;
    std::vector<meshtest::Tri> T;
};

inline std::unique_ptr<TQGM_BasicMesh> ToMesh(const TSoup& S)
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    meshtest::AddTriangles(*m, S.P, S.T);
    return m;
}

// The written form of a result: its float nodes and faces.
inline TSoup FromMesh(TQGM_BasicMesh& M)
{
    TSoup s;
    for (int32_t i = 0; i < M.GetNodeCount(); ++i) {
        TMeshNode* n = M.GetNode(i);
        n->Tag = i;
        s.P.push_back({n->X, n->Y, n->Z});
    }
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *a, *b, *c;
        GetFaceNodes(M.GetFace(i), a, b, c);
        s.T.push_back({a->Tag, b->Tag, c->Tag});
    }
    return s;
}

// Empty when CGAL accepts the surface and finds no crossing pair.
inline std::string CgalSelfIntersection(const TSoup& S)
{
    CMesh m;
    std::vector<CMesh::Vertex_index> v;
    for (const TVector3f& p : S.P)
        v.push_back(m.add_vertex(K::Point_3(p.x, p.y, p.z)));
    for (const meshtest::Tri& t : S.T)
        if (m.add_face(v[size_t(t[0])], v[size_t(t[1])], v[size_t(t[2])]) == CMesh::null_face())
            return "not a manifold surface";
    return CGAL::Polygon_mesh_processing::does_self_intersect(m) ? "self-intersecting" : "";
}

inline bool ClosedAndOriented(TQGM_BasicMesh& M)
{
    int32_t majority = 0, minority = 0;
    return M.IsClosedMesh() && M.GetShellStatistics(majority, minority, true) && minority == 0;
}

// Turned by a random rotation about the box centre and moved by Offset.
inline TSoup Placed(const TSoup& S, std::mt19937& Rng, const TVector3f& Centre)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0), angle(0.0, 2.0 * M_PI), shift(-12.0, 12.0);
    double ax = u(Rng), ay = u(Rng), az = u(Rng);
    const double len = std::sqrt(ax * ax + ay * ay + az * az) + 1e-9;
    ax /= len, ay /= len, az /= len;
    const double a = angle(Rng), c = std::cos(a), s = std::sin(a), t = 1.0 - c;
    const double r[3][3] = {{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
                            {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
                            {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}};
    const double off[3] = {Centre.x + shift(Rng), Centre.y + shift(Rng), Centre.z + shift(Rng)};
    TSoup o = S;
    for (TVector3f& p : o.P) {
        const double q[3] = {p.x - 30.0, p.y - 30.0, p.z - 30.0};
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<float>(off[k] + r[k][0] * q[0] + r[k][1] * q[1] + r[k][2] * q[2]);
    }
    return o;
}

inline TVector3f CentreOf(const TSoup& S)
{
    TVector3f lo = S.P[0], hi = S.P[0];
    for (const TVector3f& p : S.P)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
}

// A binary STL as a soup, corners with equal singles welded; false when the
// file is not one.
inline bool ReadBinaryStl(const std::string& Path, TSoup& S)
{
    std::ifstream in(Path, std::ios::binary);
    char header[80];
    uint32_t count = 0;
    if (!in.read(header, 80) || !in.read(reinterpret_cast<char*>(&count), 4) || count > 10000000u)
        return false;
    std::map<std::array<float, 3>, int32_t> index;
    for (uint32_t i = 0; i < count; ++i) {
        char record[50];
        if (!in.read(record, 50))
            return false;
        meshtest::Tri t{};
        for (int k = 0; k < 3; ++k) {
            std::array<float, 3> p;
            std::memcpy(p.data(), record + 12 + 12 * k, 12);
            auto [it, fresh] = index.emplace(p, int32_t(S.P.size()));
            if (fresh)
                S.P.push_back({p[0], p[1], p[2]});
            t[k] = it->second;
        }
        S.T.push_back(t);
    }
    return true;
}

// The soup as a binary STL (zero normals); false when it cannot be written.
inline bool WriteBinaryStl(const std::string& Path, const TSoup& S)
{
    std::ofstream out(Path, std::ios::binary);
    char header[80] = {};
    const uint32_t count = static_cast<uint32_t>(S.T.size());
    out.write(header, 80);
    out.write(reinterpret_cast<const char*>(&count), 4);
    for (const meshtest::Tri& t : S.T) {
        char record[50] = {};
        for (int k = 0; k < 3; ++k) {
            const TVector3f& p = S.P[static_cast<size_t>(t[k])];
            const float xyz[3] = {p.x, p.y, p.z};
            std::memcpy(record + 12 + 12 * k, xyz, 12);
        }
        out.write(record, 50);
    }
    return static_cast<bool>(out);
}

} // namespace chaintest
