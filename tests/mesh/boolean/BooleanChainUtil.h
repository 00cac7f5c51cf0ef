#pragma once
// What the boolean chain tests and benchmark share: meshes as float soups,
// their placement, and the checks every written result must pass. CGAL is
// linked into the tests and benchmarks only.

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>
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

#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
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
// The operands of Operation (0 union, 1 difference, 2 intersection) on X
// and, where given, Y, the subtracted side of a difference.
inline std::vector<TBooleanOperand> Operands(TQGM_BasicMesh* X, TQGM_BasicMesh* Y, uint8_t Operation)
{
    std::vector<TBooleanOperand> ops{{X, nullptr, 1}};
    if (Y != nullptr)
        ops.push_back({Y, nullptr, uint8_t(Operation == 1 ? 2 : 1)});
    return ops;
}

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

// CGAL's judgement of a written solid. The evaluation writes an edge that
// four faces use (the solid touching itself along it) as two edges, and a
// solid may touch itself at a single corner; CGAL cannot build either as a
// surface. Such a soup is split into one first: corners are welded where
// their singles are equal, two faces are joined across an edge only where
// exactly they two use it, in opposite directions, and every corner whose
// faces around it fall apart into several fans gets a copy for each. CGAL
// then lists the pairs of faces that meet; a pair that meets only at
// positions it shares (a common corner, or exactly along a common edge) is
// a touch, any other meeting a crossing, decided on exact numbers.
struct TCgalJudgement {
    // "self-intersecting" when two faces cross, overlap or meet anywhere
    // but at shared positions, or a face is flat; empty otherwise.
    std::string Verdict;
    // The solid touches itself along an edge or at a corner.
    bool Touches = false;
};

namespace detail {

using EK = CGAL::Exact_predicates_exact_constructions_kernel;

// Two faces that share Common corner positions (given by their welded
// corner numbers) meet only there.
inline bool MeetOnlyAtSharedPositions(const std::array<int32_t, 3>& A, const std::array<int32_t, 3>& B,
                                      const std::vector<TVector3f>& P)
{
    std::vector<int32_t> shared;
    for (const int32_t a : A)
        if (std::find(B.begin(), B.end(), a) != B.end())
            shared.push_back(a);
    // Apart faces that meet at all, or one face twice over, cross.
    if (shared.empty() || shared.size() == 3)
        return false;
    auto point = [&P](int32_t I) {
        const TVector3f& p = P[size_t(I)];
        return EK::Point_3(p.x, p.y, p.z);
    };
    const EK::Triangle_3 ta(point(A[0]), point(A[1]), point(A[2])), tb(point(B[0]), point(B[1]), point(B[2]));
    if (ta.is_degenerate() || tb.is_degenerate())
        return false;
    const auto meet = CGAL::intersection(ta, tb);
    if (!meet)
        return false;
    if (const EK::Point_3* p = boost::get<EK::Point_3>(&*meet))
        return shared.size() == 1 && *p == point(shared[0]);
    if (const EK::Segment_3* s = boost::get<EK::Segment_3>(&*meet)) {
        if (shared.size() != 2)
            return false;
        const EK::Point_3 u = point(shared[0]), w = point(shared[1]);
        return (s->source() == u && s->target() == w) || (s->source() == w && s->target() == u);
    }
    return false;
}

} // namespace detail

inline TCgalJudgement CgalJudge(const TSoup& S)
{
    TCgalJudgement judged;
    // Corners welded by their singles, as a reader of the written STL welds
    // them.
    std::map<std::array<float, 3>, int32_t> index;
    std::vector<TVector3f> points;
    std::vector<std::array<int32_t, 3>> faces;
    std::vector<int32_t> welded(S.P.size());
    for (size_t i = 0; i < S.P.size(); ++i) {
        const TVector3f& p = S.P[i];
        auto [it, fresh] = index.emplace(std::array<float, 3>{p.x, p.y, p.z}, int32_t(points.size()));
        if (fresh)
            points.push_back(p);
        welded[i] = it->second;
    }
    for (const meshtest::Tri& t : S.T)
        faces.push_back({welded[size_t(t[0])], welded[size_t(t[1])], welded[size_t(t[2])]});
    auto flat = [&faces](size_t F) {
        const auto& f = faces[F];
        return f[0] == f[1] || f[1] == f[2] || f[2] == f[0];
    };
    // Corner k of face f is 3 f + k; corners joined across edges end up in
    // one set, and each set becomes one vertex.
    std::vector<int32_t> parent(faces.size() * 3);
    for (size_t i = 0; i < parent.size(); ++i)
        parent[i] = int32_t(i);
    auto root = [&parent](int32_t I) {
        while (parent[size_t(I)] != I)
            I = parent[size_t(I)] = parent[size_t(parent[size_t(I)])];
        return I;
    };
    auto join = [&](int32_t X, int32_t Y) {
        X = root(X), Y = root(Y);
        if (X != Y)
            parent[size_t(std::max(X, Y))] = std::min(X, Y);
    };
    // The uses of each edge: face, and the corner it leaves from.
    std::map<std::pair<int32_t, int32_t>, std::vector<std::pair<size_t, int>>> uses;
    for (size_t f = 0; f < faces.size(); ++f) {
        if (flat(f))
            continue;
        for (int k = 0; k < 3; ++k) {
            const int32_t a = faces[f][size_t(k)], b = faces[f][size_t((k + 1) % 3)];
            uses[{std::min(a, b), std::max(a, b)}].push_back({f, k});
        }
    }
    for (const auto& [edge, u] : uses) {
        if (u.size() != 2)
            continue;
        const auto [f, k] = u[0];
        const auto [g, l] = u[1];
        // Opposite directions: g's edge runs from f's second corner back.
        if (faces[f][size_t(k)] != faces[g][size_t((l + 1) % 3)])
            continue;
        join(int32_t(3 * f + size_t(k)), int32_t(3 * g + size_t((l + 1) % 3)));
        join(int32_t(3 * f + size_t((k + 1) % 3)), int32_t(3 * g + size_t(l)));
    }
    CMesh m;
    std::vector<CMesh::Vertex_index> vertexOf(parent.size());
    std::vector<int32_t> copies(points.size(), 0);
    for (size_t c = 0; c < parent.size(); ++c)
        if (root(int32_t(c)) == int32_t(c)) {
            const int32_t w = faces[c / 3][c % 3];
            const TVector3f& p = points[size_t(w)];
            vertexOf[c] = m.add_vertex(K::Point_3(p.x, p.y, p.z));
            // A flat face's corners are copies of their own, not a touch.
            if (!flat(c / 3))
                ++copies[size_t(w)];
        }
    judged.Touches = std::any_of(copies.begin(), copies.end(), [](int32_t N) { return N > 1; });
    std::vector<size_t> faceOf;
    for (size_t f = 0; f < faces.size(); ++f) {
        const CMesh::Face_index added = m.add_face(vertexOf[size_t(root(int32_t(3 * f)))],
                                                   vertexOf[size_t(root(int32_t(3 * f + 1)))],
                                                   vertexOf[size_t(root(int32_t(3 * f + 2)))]);
        // The split leaves every edge with at most two faces and every
        // vertex with one fan, which CGAL always builds.
        if (added == CMesh::null_face()) {
            judged.Verdict = "not a manifold surface";
            return judged;
        }
        faceOf.push_back(f);
    }
    std::vector<std::pair<CMesh::Face_index, CMesh::Face_index>> pairs;
    CGAL::Polygon_mesh_processing::self_intersections(m, std::back_inserter(pairs));
    for (const auto& [x, y] : pairs) {
        // CGAL lists a flat face as a pair with itself.
        if (x == y || !detail::MeetOnlyAtSharedPositions(faces[faceOf[size_t(x)]], faces[faceOf[size_t(y)]], points)) {
            judged.Verdict = "self-intersecting";
            break;
        }
    }
    return judged;
}

// Empty when the written solid has no two faces that cross (see CgalJudge).
inline std::string CgalSelfIntersection(const TSoup& S) { return CgalJudge(S).Verdict; }

// Closed as the runner's result check has it: every side's faces pair up in
// opposite directions (a touch along an edge included), shells oriented.
inline bool ClosedAndOriented(TQGM_BasicMesh& M)
{
    int32_t majority = 0, minority = 0;
    return MeshFacesPairUp(M) && M.GetShellStatistics(majority, minority, true) && minority == 0;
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
