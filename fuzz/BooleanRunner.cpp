// Two small meshes from bytes go through the headless boolean runner. The
// first byte picks the form: closed solids (boxes and tetrahedra placed by
// the bytes) or a free triangle soup. Every run must end with success,
// cancel or a reported failure, never crash; a successful run on closed
// solids must give a closed, consistently oriented result, and the exact
// volumes of union, intersection and difference must keep
// V(A + B) + V(AB) = V(A) + V(B) and V(A - B) = V(A) - V(AB).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

void Check(bool Condition, const char* What)
{
    if (!Condition) {
        std::fprintf(stderr, "check failed: %s\n", What);
        std::abort();
    }
}

struct TBytes {
    const uint8_t* Data;
    size_t Size;
    size_t Pos = 0;
    uint8_t Next() { return Pos < Size ? Data[Pos++] : 0; }
};

// 2^-10 mm: the byte coordinates land on the grid exactly.
constexpr float GridUnit = 0.0009765625f;

std::unique_ptr<TQGM_BasicMesh> Solid(TBytes& B)
{
    const uint8_t kind = B.Next();
    const float x = float(B.Next() % 16) * 0.5f, y = float(B.Next() % 16) * 0.5f, z = float(B.Next() % 16) * 0.5f;
    std::vector<TVector3f> p;
    std::vector<meshtest::Tri> t;
    if (kind % 2 == 0) {
        const float sx = 0.5f + float(B.Next() % 8), sy = 0.5f + float(B.Next() % 8), sz = 0.5f + float(B.Next() % 8);
        for (int k = 0; k < 8; ++k)
            p.push_back({x + ((k & 1) ? sx : 0.0f), y + ((k & 2) ? sy : 0.0f), z + ((k & 4) ? sz : 0.0f)});
        t = meshtest::CubeTriangles();
    } else {
        p.push_back({x, y, z});
        for (int k = 0; k < 3; ++k)
            p.push_back({x + float(int(B.Next() % 17) - 8) * 0.5f, y + float(int(B.Next() % 17) - 8) * 0.5f,
                         z + float(int(B.Next() % 17) - 8) * 0.5f});
        t = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {0, 2, 3}};
    }
    return meshtest::MeshOf(p, t);
}

std::unique_ptr<TQGM_BasicMesh> Soup(TBytes& B)
{
    const int n = 3 + B.Next() % 6, f = 1 + B.Next() % 10;
    std::vector<TVector3f> p;
    for (int i = 0; i < n; ++i)
        p.push_back({float(B.Next() % 16), float(B.Next() % 16), float(B.Next() % 16)});
    std::vector<meshtest::Tri> t;
    for (int i = 0; i < f; ++i) {
        const meshtest::Tri x{B.Next() % n, B.Next() % n, B.Next() % n};
        if (x[0] != x[1] && x[1] != x[2] && x[0] != x[2])
            t.push_back(x);
    }
    return meshtest::MeshOf(p, t);
}

TBooleanRunResult Run(TQGM_BasicMesh* A, TQGM_BasicMesh* B, uint8_t Operation, bool& Refused)
{
    std::vector<TBooleanOperand> ops{{A, nullptr, 1}};
    if (B != nullptr)
        ops.push_back({B, nullptr, uint8_t(Operation == 1 ? 2 : 1)});
    TBooleanRunOptions o;
    o.GridUnit = GridUnit;
    TBooleanRunResult r;
    try {
        r = RunBooleanOperation(ops, Operation, o);
    } catch (const Exception&) {
        // The integer mesh refused the merged parts, as it tells the module.
        Refused = true;
        return r;
    }
    Check(r.Status == frSuccess || r.Status == frAborted || r.Status == frException, "status");
    Check((r.Status == frSuccess) == (r.Mesh != nullptr), "result only on success");
    return r;
}

bool ClosedAndOriented(TQGM_BasicMesh& M)
{
    int32_t majority = 0, minority = 0;
    return M.GetFaceCount() == 0 || (M.IsClosedMesh() && M.GetShellStatistics(majority, minority, true) && minority == 0);
}

// a + b == c + d.
bool SumsEqual(TGMPLibrary& G, const std::string& A, const std::string& B, const std::string& C, const std::string& D)
{
    TMPQ_Struct q[4];
    const std::string* s[4] = {&A, &B, &C, &D};
    for (int i = 0; i < 4; ++i) {
        G.MPQ_init(&q[i]);
        G.MPQ_set_str(&q[i], s[i]->empty() ? "0" : s[i]->c_str(), 10);
        G.MPQ_canonicalize(&q[i]);
    }
    G.MPQ_add(&q[0], &q[0], &q[1]);
    G.MPQ_add(&q[2], &q[2], &q[3]);
    const bool eq = G.MPQ_equal(&q[0], &q[2]) != 0;
    for (TMPQ_Struct& x : q)
        G.MPQ_clear(&x);
    return eq;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TBytes b{Data, Size};
    const uint8_t form = b.Next();
    bool refused = false;
    if (form % 2 == 1) {
        auto m1 = Soup(b), m2 = Soup(b);
        Run(m1.get(), m2.get(), uint8_t(b.Next() % 3), refused);
        return 0;
    }
    auto m1 = Solid(b), m2 = Solid(b);
    TBooleanRunResult va = Run(m1.get(), nullptr, 0, refused), vb = Run(m2.get(), nullptr, 0, refused);
    TBooleanRunResult u = Run(m1.get(), m2.get(), 0, refused), i = Run(m1.get(), m2.get(), 2, refused);
    TBooleanRunResult d = Run(m1.get(), m2.get(), 1, refused);
    for (TBooleanRunResult* r : {&va, &vb, &u, &i, &d})
        if (r->Status == frSuccess)
            Check(ClosedAndOriented(*r->Mesh), "closed solid");
    if (refused)
        return 0;
    bool all = true;
    for (TBooleanRunResult* r : {&va, &vb, &u, &i, &d})
        all = all && r->Status == frSuccess;
    if (all) {
        static TGMPLibrary gmp("libgmp.so.10");
        Check(SumsEqual(gmp, u.ExactVolume, i.ExactVolume, va.ExactVolume, vb.ExactVolume), "union identity");
        Check(SumsEqual(gmp, d.ExactVolume, i.ExactVolume, va.ExactVolume, "0"), "difference identity");
    }
    return 0;
}
