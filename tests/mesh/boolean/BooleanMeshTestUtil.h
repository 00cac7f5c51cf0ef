#pragma once
// Arrangements for the boolean-mesh tests and benchmarks, made without the
// retriangulation: operand parts that are apart, nested or touching (never
// crossing), merged into one integer mesh whose faces become the boolean
// mesh's faces one to one.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_QGB_BooleanMesh.h"
#include "tests/mesh/boolean/IntegerMeshTestUtil.h"

namespace boolmeshtest {

using meshtest::Tri;

// An axis box [Min, Min + Size]^3 on the grid; Inverted for a subtracted
// operand (its faces turned inwards).
struct TBox {
    TInt32Vector Min;
    int32_t Size;
    bool Inverted = false;
};

// The boxes as one float mesh on whole-number coordinates. Rotate starts the
// triangle list of each box at another triangle, so another face becomes
// its shell's seed.
inline std::unique_ptr<TQGM_BasicMesh> BoxesMesh(const std::vector<TBox>& Boxes, int32_t Rotate = 0)
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    for (const TBox& b : Boxes) {
        const std::vector<TVector3f> p = meshtest::CubeCorners(
            {static_cast<float>(b.Min.x), static_cast<float>(b.Min.y), static_cast<float>(b.Min.z)},
            static_cast<float>(b.Size));
        std::vector<Tri> t = meshtest::CubeTriangles();
        std::vector<Tri> r;
        for (size_t k = 0; k < t.size(); ++k) {
            Tri x = t[(k + static_cast<size_t>(Rotate)) % t.size()];
            if (b.Inverted)
                std::swap(x[1], x[2]);
            r.push_back(x);
        }
        meshtest::AddTriangles(*m, p, r);
    }
    return m;
}

inline std::unique_ptr<TIntegerMesh> BoxesIntegerMesh(const std::vector<TBox>& Boxes, int32_t Rotate = 0)
{
    auto f = BoxesMesh(Boxes, Rotate);
    return std::make_unique<TIntegerMesh>(*f, 1.0f, false);
}

// Every live integer face becomes one sub-face of itself.
inline void AddIntegerFaces(TQGB_BooleanMesh& B, TIntegerMesh& M)
{
    for (int32_t i = 0; i < M.FaceCount(); ++i) {
        TIntegerFace* f = M.GetFace(i);
        if (!IntegerFaceIsLive(f))
            continue;
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(f, a, b, c);
        TQGB_BooleanPoint* p = B.AddNodePoint(a);
        TQGB_BooleanPoint* q = B.AddNodePoint(b);
        TQGB_BooleanPoint* r = B.AddNodePoint(c);
        B.AddFace(B.GetOrAddEdge(p, q), B.GetOrAddEdge(q, r), nullptr, f, B.GetOrAddEdge(r, p));
    }
}

// Every live integer face becomes three sub-faces meeting at its centroid,
// an exact point with denominator 3 (or an integral one): the arrangement
// keeps its edges, shells and windings, but its points are rational.
inline void AddIntegerFacesSplit(TQGB_BooleanMesh& B, TIntegerMesh& M)
{
    TGMPLibrary& g = *B.GMP();
    TMPQ_Struct q[3];
    for (TMPQ_Struct& r : q)
        g.MPQ_init(&r);
    for (int32_t i = 0; i < M.FaceCount(); ++i) {
        TIntegerFace* f = M.GetFace(i);
        if (!IntegerFaceIsLive(f))
            continue;
        TIntegerNode *a, *b, *c;
        IntegerFaceNodes(f, a, b, c);
        g.MPQ_set_si(&q[0], long(a->X) + b->X + c->X, 3);
        g.MPQ_set_si(&q[1], long(a->Y) + b->Y + c->Y, 3);
        g.MPQ_set_si(&q[2], long(a->Z) + b->Z + c->Z, 3);
        for (TMPQ_Struct& r : q)
            g.MPQ_canonicalize(&r);
        TQGB_BooleanPoint* m = B.AddRationalPoint(&q[0], &q[1], &q[2]);
        TQGB_BooleanPoint* p[3] = {B.AddNodePoint(a), B.AddNodePoint(b), B.AddNodePoint(c)};
        for (int32_t k = 0; k < 3; ++k) {
            TQGB_BooleanPoint* u = p[k];
            TQGB_BooleanPoint* v = p[(k + 1) % 3];
            B.AddFace(B.GetOrAddEdge(u, v), B.GetOrAddEdge(v, m), nullptr, f, B.GetOrAddEdge(m, u));
        }
    }
    for (TMPQ_Struct& r : q)
        g.MPQ_clear(&r);
}

// The volume as decimal text "num/den" (or "num").
inline std::string RationalText(TGMPLibrary& GMP, const TMPQ_Struct* Q)
{
    std::string s = GMP.MPZToString(&Q->mp_num);
    const std::string d = GMP.MPZToString(&Q->mp_den);
    return d == "1" ? s : s + "/" + d;
}

inline std::string KeptVolumeText(TQGB_BooleanMesh& B)
{
    TMPQ_Struct v;
    B.GMP()->MPQ_init(&v);
    B.KeptVolume(&v);
    std::string s = RationalText(*B.GMP(), &v);
    B.GMP()->MPQ_clear(&v);
    return s;
}

} // namespace boolmeshtest
