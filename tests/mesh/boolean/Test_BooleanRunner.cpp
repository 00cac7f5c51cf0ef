#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_MainThreadDispatcher.h"
#include "foundation/math/Unit_ExactPredicates.h"
#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/boolean/Unit_CalculationThread_Boolean.h"
#include "mesh/boolean/Unit_QGB_RoundedFaces.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/boolean/BooleanChainUtil.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

// 2^-10: whole millimetres land on the grid exactly.
constexpr float GridUnit = 0.0009765625f;

// An axis box as a closed, outward-oriented float mesh.
std::unique_ptr<TQGM_BasicMesh> BoxMesh(std::array<float, 3> Min, std::array<float, 3> Size)
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    std::vector<TVector3f> p;
    for (int k = 0; k < 8; ++k)
        p.push_back({Min[0] + ((k & 1) ? Size[0] : 0.0f), Min[1] + ((k & 2) ? Size[1] : 0.0f),
                     Min[2] + ((k & 4) ? Size[2] : 0.0f)});
    meshtest::AddTriangles(*m, p, meshtest::CubeTriangles());
    return m;
}

std::unique_ptr<TQGM_BasicMesh> CubeMesh(float X, float Y, float Z, float Size)
{
    return BoxMesh({X, Y, Z}, {Size, Size, Size});
}

bool ClosedAndOriented(TQGM_BasicMesh& M)
{
    int32_t majority = 0, minority = 0;
    return M.IsClosedMesh() && M.GetShellStatistics(majority, minority, true) && minority == 0;
}

// mm^3 as grid units cubed.
std::string GridVolume(int64_t CubicMillimetres) { return std::to_string(CubicMillimetres * 1024 * 1024 * 1024); }

TBooleanRunOptions Options()
{
    TBooleanRunOptions o;
    o.GridUnit = GridUnit;
    return o;
}

} // namespace

TEST(BooleanRunner, TwoCubesOffsetByFiveMillimetres)
{
    struct TCase {
        uint8_t Operation;
        int64_t Volume;
    };
    for (const TCase c : {TCase{0, 1500}, TCase{1, 500}, TCase{2, 500}}) {
        auto a = CubeMesh(0, 0, 0, 10);
        auto b = CubeMesh(5, 0, 0, 10);
        const uint8_t roleB = c.Operation == 1 ? 2 : 1;
        TBooleanRunResult r = RunBooleanOperation({{a.get(), nullptr, 1}, {b.get(), nullptr, roleB}}, c.Operation,
                                                  Options());
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        ASSERT_NE(r.Mesh, nullptr);
        EXPECT_EQ(r.ExactVolume, GridVolume(c.Volume)) << int(c.Operation);
        EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
        float v = 0, area = 0;
        r.Mesh->GetVolumeAndArea(v, area, nullptr);
        EXPECT_NEAR(v, float(c.Volume), 1e-3f * float(c.Volume));
    }
}

// The module's grid unit: the float result still has the right volume.
TEST(BooleanRunner, CubesOnTheModuleGrid)
{
    auto a = CubeMesh(0, 0, 0, 10);
    auto b = CubeMesh(5, 5, 5, 10);
    TBooleanRunResult r = RunBooleanOperation({{a.get(), nullptr, 1}, {b.get(), nullptr, 1}}, 0);
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
    float v = 0, area = 0;
    r.Mesh->GetVolumeAndArea(v, area, nullptr);
    EXPECT_NEAR(v, 2000.0f - 125.0f, 0.5f);
}

// The result step runs on the worker for the final run only, its result is
// handed over, and its failure fails the run.
TEST(BooleanRunner, TheResultStepShapesTheFinalResultOnly)
{
    auto a = CubeMesh(0, 0, 0, 10);
    auto b = CubeMesh(5, 0, 0, 10);
    // The second cube of the intersection crosses itself: a cube and a copy
    // of it moved by 2 in one part, which the runner first unites alone.
    auto c = CubeMesh(0, 0, 0, 10);
    {
        std::vector<TVector3f> p;
        for (int k = 0; k < 8; ++k)
            p.push_back({2.0f + ((k & 1) ? 10.0f : 0.0f), (k & 2) ? 10.0f : 0.0f, (k & 4) ? 10.0f : 0.0f});
        meshtest::AddTriangles(*c, p, meshtest::CubeTriangles());
    }
    int Calls = 0;
    std::thread::id Worker;
    TBooleanRunOptions o = Options();
    o.ResultStep = [&](std::unique_ptr<TQGM_BasicMesh>) {
        ++Calls;
        Worker = std::this_thread::get_id();
        return CubeMesh(100, 0, 0, 1); // what the step gives is the result
    };
    TBooleanRunResult r = RunBooleanOperation({{a.get(), nullptr, 1}, {c.get(), nullptr, 1}}, 2, o);
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    EXPECT_EQ(Calls, 1);
    EXPECT_NE(Worker, std::this_thread::get_id());
    float v = 0, area = 0;
    r.Mesh->GetVolumeAndArea(v, area, nullptr);
    EXPECT_NEAR(v, 1.0f, 1e-4f);

    o.ResultStep = [](std::unique_ptr<TQGM_BasicMesh>) -> std::unique_ptr<TQGM_BasicMesh> {
        throw Exception("cleaning failed");
    };
    r = RunBooleanOperation({{a.get(), nullptr, 1}, {b.get(), nullptr, 1}}, 0, o);
    EXPECT_EQ(r.Status, frException);
    EXPECT_EQ(r.Message, "cleaning failed");
    EXPECT_EQ(r.Mesh, nullptr);
}

namespace {

struct TBoxCase {
    uint8_t Operation;
    std::vector<std::array<int, 6>> Boxes; // min x, y, z, max x, y, z
    int64_t Cells;                         // unit cells inside the result
};

// Pairs and triples of boxes on a coarse grid, with the count of unit cells
// inside the result, found cell by cell.
std::vector<TBoxCase> RandomBoxCases(int Count)
{
    std::mt19937 rng(46);
    std::uniform_int_distribution<int> pos(0, 5), size(1, 4), count(2, 3), op(0, 2);
    std::vector<TBoxCase> cases;
    for (int trial = 0; trial < Count; ++trial) {
        TBoxCase c;
        const int n = count(rng);
        c.Operation = static_cast<uint8_t>(op(rng));
        for (int i = 0; i < n; ++i) {
            std::array<int, 6> b{pos(rng), pos(rng), pos(rng), 0, 0, 0};
            for (int k = 0; k < 3; ++k)
                b[3 + k] = b[k] + size(rng);
            c.Boxes.push_back(b);
        }
        c.Cells = 0;
        for (int x = 0; x < 10; ++x)
            for (int y = 0; y < 10; ++y)
                for (int z = 0; z < 10; ++z) {
                    int inside = 0;
                    bool first = false;
                    for (int i = 0; i < n; ++i) {
                        const auto& b = c.Boxes[static_cast<size_t>(i)];
                        const bool in = x >= b[0] && x < b[3] && y >= b[1] && y < b[4] && z >= b[2] && z < b[5];
                        inside += in ? 1 : 0;
                        if (i == 0)
                            first = in;
                    }
                    if ((c.Operation == 0 && inside > 0) || (c.Operation == 2 && inside == n) ||
                        (c.Operation == 1 && first && inside == 1))
                        ++c.Cells;
                }
        cases.push_back(c);
    }
    return cases;
}

// The second and later boxes are subtracted in a difference.
TBooleanRunResult RunBoxes(const TBoxCase& C)
{
    std::vector<std::unique_ptr<TQGM_BasicMesh>> meshes;
    std::vector<TBooleanOperand> operands;
    for (size_t i = 0; i < C.Boxes.size(); ++i) {
        const auto& b = C.Boxes[i];
        meshes.push_back(BoxMesh({float(b[0]), float(b[1]), float(b[2])},
                                 {float(b[3] - b[0]), float(b[4] - b[1]), float(b[5] - b[2])}));
        operands.push_back({meshes.back().get(), nullptr, uint8_t(C.Operation == 1 && i > 0 ? 2 : 1)});
    }
    return RunBooleanOperation(operands, C.Operation, Options());
}

} // namespace

TEST(BooleanRunner, RandomBoxesMatchCellCount)
{
    const std::vector<TBoxCase> cases = RandomBoxCases(300);
    for (size_t t = 0; t < cases.size(); ++t) {
        TBooleanRunResult r = RunBoxes(cases[t]);
        ASSERT_EQ(r.Status, frSuccess) << "trial " << t << ": " << r.Message;
        EXPECT_EQ(r.ExactVolume, GridVolume(cases[t].Cells)) << "trial " << t;
        ASSERT_NE(r.Mesh, nullptr);
        if (cases[t].Cells > 0) {
            EXPECT_TRUE(ClosedAndOriented(*r.Mesh)) << "trial " << t;
        }
    }
}

// The filtered predicates decide exactly: with the filters off every sign
// comes from GMP, and every result is the same mesh.
TEST(BooleanRunner, FiltersOnAndOffGiveTheSameResults)
{
    const std::vector<TBoxCase> cases = RandomBoxCases(60);
    for (size_t t = 0; t < cases.size(); ++t) {
        TMeshDigest digest[2];
        std::string volume[2];
        for (int pass = 0; pass < 2; ++pass) {
            SetExactPredicateFilters(pass == 0);
            TBooleanRunResult r = RunBoxes(cases[t]);
            ASSERT_EQ(r.Status, frSuccess) << r.Message;
            r.Mesh->GetHash(digest[pass]);
            volume[pass] = r.ExactVolume;
        }
        SetExactPredicateFilters(true);
        EXPECT_EQ(digest[0], digest[1]) << "trial " << t;
        EXPECT_EQ(volume[0], volume[1]) << "trial " << t;
    }
}

TEST(BooleanRunner, IntersectionOfThreeUsesThresholdThree)
{
    auto a = CubeMesh(0, 0, 0, 10);
    auto b = CubeMesh(5, 0, 0, 10);
    auto c = CubeMesh(0, 5, 0, 10);
    TBooleanRunResult r =
        RunBooleanOperation({{a.get(), nullptr, 1}, {b.get(), nullptr, 1}, {c.get(), nullptr, 1}}, 2, Options());
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    EXPECT_EQ(r.PartCount, 3);
    EXPECT_EQ(r.ExactVolume, GridVolume(250));
}

// Inside-out and mirrored parts count as the solids they enclose.
TEST(BooleanRunner, InvertedAndMirroredParts)
{
    auto a = CubeMesh(0, 0, 0, 10);
    auto b = CubeMesh(5, 0, 0, 10);
    b->InvertOrientation();
    TBooleanRunResult r = RunBooleanOperation({{a.get(), nullptr, 1}, {b.get(), nullptr, 1}}, 0, Options());
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    EXPECT_EQ(r.ExactVolume, GridVolume(1500));

    auto c = CubeMesh(-15, 0, 0, 10);
    const std::unique_ptr<TMMatrix> mirror = TMMatrix::CreateScaling(-1, 1, 1);
    r = RunBooleanOperation({{a.get(), nullptr, 1}, {c.get(), mirror.get(), 2}}, 1, Options());
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    EXPECT_EQ(r.ExactVolume, GridVolume(500));
}

TEST(BooleanRunner, CancelEndsAborted)
{
    for (const char* key :
         {"BOOLEAN_CALCULATINGINTERSECTIONS", "BOOLEAN_PERFORMINGRETRIANGULATIONS", "BOOLEAN_PERFORMINGBOOLEANOPERATIONS"}) {
        auto a = CubeMesh(0, 0, 0, 10);
        auto b = CubeMesh(5, 5, 5, 10);
        TBooleanRunOptions o = Options();
        const std::string text = GetText(key);
        o.OnProgress = [&text](TCalculationThread_Boolean& T, int32_t, const std::string& Caption) {
            if (Caption == text)
                T.Cancel();
        };
        TBooleanRunResult r = RunBooleanOperation({{a.get(), nullptr, 1}, {b.get(), nullptr, 1}}, 0, o);
        EXPECT_EQ(r.Status, frAborted) << key;
        EXPECT_EQ(r.Message, "") << key;
        EXPECT_EQ(r.Mesh, nullptr) << key;
    }
}

TEST(BooleanRunner, UnloadableGMPLibrary)
{
    auto a = CubeMesh(0, 0, 0, 10);
    TBooleanRunOptions o = Options();
    o.GMPLibraryName = "libgmp-missing.so.0";
    TBooleanRunResult r = RunBooleanOperation({{a.get(), nullptr, 1}}, 0, o);
    EXPECT_EQ(r.Status, frException);
    EXPECT_EQ(r.Message, "could not load so file: libgmp-missing.so.0");
}

// Apart operands: the evaluation keeps no edge with three faces, so no
// trivial-hole pass runs; cubes meeting along an edge need it.
TEST(BooleanRunner, TrivialHolePassOnlyWhenEdgesWereDuplicated)
{
    struct TCase {
        float Offset;
        bool Closed;
    };
    for (const TCase c : {TCase{20, false}, TCase{10, true}}) {
        auto a = CubeMesh(0, 0, 0, 10);
        auto b = CubeMesh(c.Offset, c.Offset, 0, 10);
        bool closed = false;
        TBooleanRunOptions o = Options();
        o.OnProgress = [&closed](TCalculationThread_Boolean& T, int32_t, const std::string&) {
            closed = T.ClosedTrivialHoles();
        };
        TBooleanRunResult r = RunBooleanOperation({{a.get(), nullptr, 1}, {b.get(), nullptr, 1}}, 0, o);
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        EXPECT_EQ(r.ExactVolume, GridVolume(2000));
        EXPECT_EQ(closed, c.Closed) << c.Offset;
        EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
    }
}

// Every face of a part combined with itself lies in a region covered twice.
// The tetrahedron has a face whose plane key (1, 0, -3) looks against its
// dominant axis, the case where the cover count must still land on the
// right side of the plane.
TEST(BooleanRunner, PartWithItself)
{
    auto tetra = std::make_unique<TQGM_BasicMesh>();
    meshtest::AddTriangles(*tetra, {{0, 0, 0}, {0, 6, 0}, {6, 0, 2}, {0, 0, -6}},
                           {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {0, 2, 3}});
    auto cube = CubeMesh(0, 0, 0, 10);
    struct TCase {
        TQGM_BasicMesh* Part;
        int64_t Volume;
    };
    for (const TCase c : {TCase{tetra.get(), 36}, TCase{cube.get(), 1000}})
        for (const uint8_t op : {0, 1, 2}) {
            SCOPED_TRACE(int(op));
            TBooleanRunResult r = RunBooleanOperation(
                {{c.Part, nullptr, 1}, {c.Part, nullptr, uint8_t(op == 1 ? 2 : 1)}}, op, Options());
            ASSERT_EQ(r.Status, frSuccess) << r.Message;
            EXPECT_EQ(r.ExactVolume, op == 1 ? "0" : GridVolume(c.Volume));
            if (op != 1)
                EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
            else
                EXPECT_EQ(r.Mesh->GetFaceCount(), 0);
        }
}

// An added side whose parts overlap, or one part of two overlapping shells,
// counts once: (A + A') - B keeps nothing of A A' B.
TEST(BooleanRunner, EachOperandCountsOnce)
{
    const std::array<int, 6> a{0, 0, 0, 4, 4, 4}, a2{2, 0, 0, 6, 4, 4}, b{3, 1, -1, 5, 3, 5};
    auto in = [](const std::array<int, 6>& Box, int X, int Y, int Z) {
        return X >= Box[0] && X < Box[3] && Y >= Box[1] && Y < Box[4] && Z >= Box[2] && Z < Box[5];
    };
    int64_t cells = 0;
    for (int x = -1; x < 7; ++x)
        for (int y = -1; y < 7; ++y)
            for (int z = -1; z < 7; ++z)
                cells += ((in(a, x, y, z) || in(a2, x, y, z)) && !in(b, x, y, z)) ? 1 : 0;
    auto box = [](const std::array<int, 6>& B) {
        return BoxMesh({float(B[0]), float(B[1]), float(B[2])},
                       {float(B[3] - B[0]), float(B[4] - B[1]), float(B[5] - B[2])});
    };
    auto ma = box(a), ma2 = box(a2), mb = box(b);
    TBooleanRunResult r =
        RunBooleanOperation({{ma.get(), nullptr, 1}, {ma2.get(), nullptr, 1}, {mb.get(), nullptr, 2}}, 1, Options());
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    EXPECT_EQ(r.ExactVolume, GridVolume(cells));
    EXPECT_TRUE(ClosedAndOriented(*r.Mesh));

    // Both shells in one part.
    auto both = box(a);
    both->AddMesh(*ma2, nullptr, false);
    r = RunBooleanOperation({{both.get(), nullptr, 1}, {mb.get(), nullptr, 2}}, 1, Options());
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    EXPECT_EQ(r.ExactVolume, GridVolume(cells));

    // The same part in an intersection with a box around it.
    auto around = BoxMesh({-1, -1, -1}, {8, 6, 6});
    int64_t inside = 0;
    for (int x = -1; x < 7; ++x)
        for (int y = -1; y < 7; ++y)
            for (int z = -1; z < 7; ++z)
                inside += (in(a, x, y, z) || in(a2, x, y, z)) ? 1 : 0;
    r = RunBooleanOperation({{both.get(), nullptr, 1}, {around.get(), nullptr, 1}}, 2, Options());
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    EXPECT_EQ(r.ExactVolume, GridVolume(inside));
}

// A shell nested in another crosses nothing, yet the winding inside it is 2:
// the world boxes of the shells overlap, so the operand is united alone
// first. Nested in one part and as two parts of the added side, in a
// difference and as one part of an intersection.
TEST(BooleanRunner, NestedShellsCountOnce)
{
    auto box = [](std::array<float, 3> Min, std::array<float, 3> Size) { return BoxMesh(Min, Size); };
    auto outer = box({0, 0, 0}, {10, 10, 10});
    auto inner = box({2, 2, 2}, {6, 6, 6});
    auto nested = box({0, 0, 0}, {10, 10, 10});
    nested->AddMesh(*inner, nullptr, false);
    // Through the middle of both shells.
    auto slab = box({4, -1, -1}, {2, 12, 12});
    // The right half of the outer cube and beyond.
    auto half = box({5, -1, -1}, {10, 12, 12});
    EXPECT_TRUE(BooleanOperandShellBoxesOverlap({{nested.get(), nullptr, 1}}, GridUnit));
    EXPECT_TRUE(BooleanOperandShellBoxesOverlap({{outer.get(), nullptr, 1}, {inner.get(), nullptr, 1}}, GridUnit));
    EXPECT_FALSE(BooleanOperandCrossesItself({{nested.get(), nullptr, 1}}, Options()));
    struct TCase {
        const char* Name;
        std::vector<TBooleanOperand> Operands;
        uint8_t Operation;
        int64_t Volume;
    };
    const TCase cases[] = {
        {"nested part minus slab", {{nested.get(), nullptr, 1}, {slab.get(), nullptr, 2}}, 1, 1000 - 200},
        {"two added parts minus slab",
         {{outer.get(), nullptr, 1}, {inner.get(), nullptr, 1}, {slab.get(), nullptr, 2}},
         1,
         1000 - 200},
        {"nested part and half", {{nested.get(), nullptr, 1}, {half.get(), nullptr, 1}}, 2, 500},
    };
    for (const TCase& c : cases) {
        TBooleanRunResult r = RunBooleanOperation(c.Operands, c.Operation, Options());
        ASSERT_EQ(r.Status, frSuccess) << c.Name << ": " << r.Message;
        EXPECT_EQ(r.ExactVolume, GridVolume(c.Volume)) << c.Name;
        EXPECT_TRUE(ClosedAndOriented(*r.Mesh)) << c.Name;
        EXPECT_EQ(r.Mesh->GetShellCount(), c.Operation == 1 ? 2 : 1) << c.Name;
    }
    // Apart shells of one part need no cleaning run.
    auto apart = box({0, 0, 0}, {10, 10, 10});
    auto far = box({20, 0, 0}, {10, 10, 10});
    apart->AddMesh(*far, nullptr, false);
    EXPECT_FALSE(BooleanOperandShellBoxesOverlap({{apart.get(), nullptr, 1}}, GridUnit));
    // The boxes are world boxes: the far cube as a part of its own, apart,
    // and moved onto the cube by its matrix.
    const std::unique_ptr<TMMatrix> back = TMMatrix::CreateTranslationXYZ(-15, 0, 0);
    EXPECT_FALSE(BooleanOperandShellBoxesOverlap({{outer.get(), nullptr, 1}, {far.get(), nullptr, 1}}, GridUnit));
    EXPECT_TRUE(BooleanOperandShellBoxesOverlap({{outer.get(), nullptr, 1}, {far.get(), back.get(), 1}}, GridUnit));
}

namespace {

// A + B == C + D for exact volumes given as "num" or "num/den".
bool VolumeSumsEqual(const std::string& A, const std::string& B, const std::string& C, const std::string& D)
{
    TGMPLibrary gmp("libgmp.so.10");
    TMPQ_Struct q[4];
    const std::string* text[4] = {&A, &B, &C, &D};
    for (int k = 0; k < 4; ++k) {
        gmp.MPQ_init(&q[k]);
        EXPECT_EQ(gmp.MPQ_set_str(&q[k], text[k]->empty() ? "0" : text[k]->c_str(), 10), 0) << *text[k];
        gmp.MPQ_canonicalize(&q[k]);
    }
    gmp.MPQ_add(&q[0], &q[0], &q[1]);
    gmp.MPQ_add(&q[2], &q[2], &q[3]);
    const bool equal = gmp.MPQ_equal(&q[0], &q[2]) != 0;
    for (TMPQ_Struct& x : q)
        gmp.MPQ_clear(&x);
    return equal;
}

// A chain fixture by its stem, as the chain benchmark wrote it.
chaintest::TSoup ChainFixture(const std::string& Stem)
{
    chaintest::TSoup s;
    EXPECT_TRUE(chaintest::ReadBinaryStl(std::string(QV_TEST_DATA_DIR) + "/booleanchains/" + Stem + ".stl", s)) << Stem;
    EXPECT_FALSE(s.T.empty()) << Stem;
    return s;
}

// The two exact identities of a pair of operands and their four results
// (the second difference is B - A).
void ExpectExactIdentities(const std::string& U, const std::string& I, const std::string& D1, const std::string& D2,
                           const std::string& VA, const std::string& VB)
{
    EXPECT_TRUE(VolumeSumsEqual(U, I, VA, VB)) << "V(A+B) + V(AB) = V(A) + V(B): " << U << " " << I << " " << VA;
    EXPECT_TRUE(VolumeSumsEqual(D1, I, VA, "0")) << "V(A-B) = V(A) - V(AB): " << D1 << " " << I << " " << VA;
    EXPECT_TRUE(VolumeSumsEqual(D2, I, VB, "0")) << "V(B-A) = V(B) - V(AB): " << D2 << " " << I << " " << VB;
}

// A and B alone, their union, intersection and both differences as a user
// runs them: each succeeds, with a closed, oriented result that CGAL finds
// free of crossings where it is not empty, and the exact volumes keep
// their identities.
void ExpectSoundOperations(TQGM_BasicMesh* A, TQGM_BasicMesh* B)
{
    auto run = [](TQGM_BasicMesh* X, TQGM_BasicMesh* Y, uint8_t Operation) {
        TBooleanRunResult r = RunBooleanOperation(chaintest::Operands(X, Y, Operation), Operation);
        EXPECT_EQ(r.Status, frSuccess) << r.Message;
        EXPECT_NE(r.Mesh, nullptr);
        if (r.Mesh != nullptr && r.Mesh->GetFaceCount() > 0) {
            EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
            EXPECT_EQ(chaintest::CgalSelfIntersection(chaintest::FromMesh(*r.Mesh)), "");
        }
        return r;
    };
    const TBooleanRunResult va = run(A, nullptr, 0), vb = run(B, nullptr, 0);
    const TBooleanRunResult u = run(A, B, 0), i = run(A, B, 2);
    const TBooleanRunResult d1 = run(A, B, 1), d2 = run(B, A, 1);
    ExpectExactIdentities(u.ExactVolume, i.ExactVolume, d1.ExactVolume, d2.ExactVolume, va.ExactVolume,
                          vb.ExactVolume);
}

} // namespace

// A cube whose corner (10, 10, 10) is pulled through its bottom to
// (10, 10, -5): its faces cross, and below the bottom the winding of the
// fold is not 0 or 1 (as where rounding folds a sliver of a result that is
// read back). The part is then its union alone in every operation, the
// subtracted side and unions included, so that the exact volumes keep the
// set identities with the box below the fold.
TEST(BooleanRunner, FoldedPartCountsOnceInEveryOperation)
{
    auto folded = std::make_unique<TQGM_BasicMesh>();
    std::vector<TVector3f> p;
    for (int k = 0; k < 8; ++k)
        p.push_back({(k & 1) ? 10.0f : 0.0f, (k & 2) ? 10.0f : 0.0f, (k & 4) ? 10.0f : 0.0f});
    p[7] = {10, 10, -5};
    meshtest::AddTriangles(*folded, p, meshtest::CubeTriangles());
    auto box = BoxMesh({5, 5, -8}, {10, 10, 10});
    ASSERT_TRUE(BooleanOperandCrossesItself({{folded.get(), nullptr, 1}}, Options()));
    auto run = [&](TQGM_BasicMesh* A, TQGM_BasicMesh* B, uint8_t Operation) {
        const std::vector<TBooleanOperand> ops = chaintest::Operands(A, B, Operation);
        TBooleanRunResult r = RunBooleanOperation(ops, Operation, Options());
        EXPECT_EQ(r.Status, frSuccess) << r.Message;
        if (r.Mesh != nullptr && r.Mesh->GetFaceCount() > 0) {
            EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
        }
        return r.ExactVolume;
    };
    const std::string va = run(folded.get(), nullptr, 0), vb = run(box.get(), nullptr, 0);
    const std::string u = run(folded.get(), box.get(), 0), i = run(folded.get(), box.get(), 2);
    const std::string d1 = run(folded.get(), box.get(), 1), d2 = run(box.get(), folded.get(), 1);
    EXPECT_EQ(vb, GridVolume(1000));
    ExpectExactIdentities(u, i, d1, d2, va, vb);
}

// Two sliver shells a few micrometres wide that step 7 of chain seed 91 had
// in its solid, beside a prism whose world box holds them. Both are
// positive in singles and cross nothing, but read onto the grid of 0.001 mm
// one of them turns over, a winding of -1: subtracted, it was a piece of
// B - A far from B, and in a union with a box around it a hole. The part
// is now its union alone wherever two of its shells' boxes overlap, so the
// exact volumes keep the set identities with a box beside the slivers and
// one around them.
TEST(BooleanRunner, SliverShellTurnedOverOnTheGridCountsOnce)
{
    chaintest::TSoup slivers;
    ASSERT_TRUE(chaintest::ReadBinaryStl(std::string(QV_TEST_DATA_DIR) + "/booleanchains/seed91-step7-a.stl", slivers));
    ASSERT_EQ(slivers.T.size(), 8u);
    // Prism over the pentagon (0, 0), (20, 0), (20, 23.9), (18.9, 25),
    // (0, 25): the slivers lie just beyond its slanted side x + y = 43.9.
    std::vector<TVector3f> p;
    for (const float z : {0.0f, 30.0f})
        for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {20.0f, 0.0f}, {20.0f, 23.9f}, {18.9f, 25.0f}, {0.0f, 25.0f}})
            p.push_back({x, y, z});
    std::vector<meshtest::Tri> t;
    for (int k = 1; k < 4; ++k) {
        t.push_back({0, k + 1, k});
        t.push_back({5, 5 + k, 6 + k});
    }
    for (int k = 0; k < 5; ++k) {
        const int n = (k + 1) % 5;
        t.push_back({k, n, 5 + n});
        t.push_back({k, 5 + n, 5 + k});
    }
    const int first = int(p.size());
    p.insert(p.end(), slivers.P.begin(), slivers.P.end());
    for (meshtest::Tri f : slivers.T) {
        for (int& k : f)
            k += first;
        t.push_back(f);
    }
    auto a = std::make_unique<TQGM_BasicMesh>();
    meshtest::AddTriangles(*a, p, t);
    ASSERT_TRUE(ClosedAndOriented(*a));
    const TBooleanRunOptions o;
    EXPECT_FALSE(BooleanOperandCrossesItself({{a.get(), nullptr, 1}}, o));
    EXPECT_TRUE(BooleanOperandShellBoxesOverlap({{a.get(), nullptr, 1}}, o.GridUnit));
    struct TCase {
        const char* Name;
        std::unique_ptr<TQGM_BasicMesh> B;
        // Shells of B - A: around the slivers, the one that stays positive
        // leaves a cavity.
        int32_t Shells;
    };
    TCase cases[] = {{"box beside the slivers", BoxMesh({10, 5, 5}, {20, 10, 10}), 1},
                     {"box around the slivers", BoxMesh({19, 24, 11}, {2, 2, 2}), 2}};
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto run = [&o](TQGM_BasicMesh* X, TQGM_BasicMesh* Y, uint8_t Operation) {
            const std::vector<TBooleanOperand> ops = chaintest::Operands(X, Y, Operation);
            TBooleanRunResult r = RunBooleanOperation(ops, Operation, o);
            EXPECT_EQ(r.Status, frSuccess) << r.Message;
            if (r.Mesh != nullptr && r.Mesh->GetFaceCount() > 0) {
                EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
            }
            return r;
        };
        const TBooleanRunResult va = run(a.get(), nullptr, 0), vb = run(c.B.get(), nullptr, 0);
        const TBooleanRunResult u = run(a.get(), c.B.get(), 0), i = run(a.get(), c.B.get(), 2);
        const TBooleanRunResult d1 = run(a.get(), c.B.get(), 1), d2 = run(c.B.get(), a.get(), 1);
        ASSERT_NE(d2.Mesh, nullptr);
        EXPECT_EQ(d2.Mesh->GetShellCount(), c.Shells);
        ExpectExactIdentities(u.ExactVolume, i.ExactVolume, d1.ExactVolume, d2.ExactVolume, va.ExactVolume,
                              vb.ExactVolume);
    }
}

// Step 1 of chain seed 93: two of the example meshes, clean as CGAL sees
// them. Two of A's four shells have overlapping boxes, so every operation
// on A runs on its union alone, written in singles and read back; that
// form has another exact volume than the union that made it (by about
// 47,000 grid units cubed). The union of A alone took A as it came, and
// V(A + B) + V(AB) = V(A) + V(B) and V(A - B) = V(A) - V(AB) did not hold.
// A union of A alone now runs on the same cleaned form.
TEST(BooleanRunner, UnionOfOneOperandWithOverlappingShellsCountsItsCleanedForm)
{
    chaintest::TSoup sa = ChainFixture("seed93-step1-a"), sb = ChainFixture("seed93-step1-b");
    auto a = chaintest::ToMesh(sa), b = chaintest::ToMesh(sb);
    const TBooleanRunOptions o;
    EXPECT_TRUE(BooleanOperandShellBoxesOverlap({{a.get(), nullptr, 1}}, o.GridUnit));
    EXPECT_FALSE(BooleanOperandShellBoxesOverlap({{b.get(), nullptr, 1}}, o.GridUnit));
    ExpectSoundOperations(a.get(), b.get());
}

// The solid that step 4 of chain seed 2 starts from crosses itself once
// read onto the grid. Its union alone, written in singles and read back,
// crossed itself again, and so did each further one, until the runs took
// it with slivers of winding -1 or refused it. Its cleaned form is now
// written as grid nodes and mended on the grid, so it reads back as it
// was mended: every operation on it with a box about its centre succeeds,
// closed and clean, and keeps the exact identities.
TEST(BooleanRunner, OperandCrossingItselfOnTheGridIsCleanedOnTheGrid)
{
    chaintest::TSoup sa = ChainFixture("seed2-step4-a");
    auto a = chaintest::ToMesh(sa);
    const TBooleanRunOptions o;
    EXPECT_TRUE(BooleanOperandCrossesItself({{a.get(), nullptr, 1}}, o));
    const TVector3f c = chaintest::CentreOf(sa);
    auto box = BoxMesh({c.x - 2, c.y - 2, c.z - 2}, {4, 4, 4});
    ExpectSoundOperations(a.get(), box.get());
}

// The union of that solid alone, as the cleaning runs it. Written in
// singles, the nearest ones, it crosses itself again once read onto the
// grid. Written on the grid, every single is the least one of its grid
// node, and read back it crosses nothing: what was mended is what the next
// run reads.
TEST(BooleanRunner, ResultOnTheGridReadsBackAsItWasMended)
{
    chaintest::TSoup sa = ChainFixture("seed2-step4-a");
    auto a = chaintest::ToMesh(sa);
    const float unit = 0.001f;
    for (const bool onGrid : {false, true}) {
        SCOPED_TRACE(onGrid ? "on the grid" : "in singles");
        THeadlessMainThreadDispatcher dispatcher;
        TCalculationThread_Boolean thread(*a, 1, 0, "libgmp.so.10", unit, &dispatcher);
        thread.CrossingSinglesKept = true;
        thread.ResultOnGrid = onGrid;
        thread.Run([](int32_t, const std::string&) {}, [](TCalculationThreadFinishResult) {});
        thread.WaitFor();
        ASSERT_EQ(thread.FinishResult(), frSuccess) << thread.ResultMessage();
        std::unique_ptr<TQGM_BasicMesh> r = thread.ExtractResult();
        ASSERT_NE(r, nullptr);
        ASSERT_GT(r->GetFaceCount(), 1000);
        EXPECT_TRUE(ClosedAndOriented(*r));
        int32_t offNode = 0;
        for (int32_t i = 0; i < r->GetNodeCount(); ++i) {
            const TMeshNode* n = r->GetNode(i);
            for (const float c : {n->X, n->Y, n->Z})
                offNode += GridNodeSingle(GridCellOf(c, unit), unit) == c ? 0 : 1;
        }
        auto back = chaintest::ToMesh(chaintest::FromMesh(*r));
        const bool crosses = BooleanOperandCrossesItself({{back.get(), nullptr, 1}}, TBooleanRunOptions{});
        if (onGrid) {
            EXPECT_EQ(offNode, 0);
            EXPECT_FALSE(crosses);
        } else {
            EXPECT_GT(offNode, 0);
            EXPECT_TRUE(crosses);
        }
    }
}

// Two cubes of one part that share an edge: every union of them alone
// touches itself along it, which the operation's search reports as faces of
// one operand meeting, after the third cleaning too. Their winding is 0 or
// 1 everywhere, so the operations take that form as it is.
TEST(BooleanRunner, OperandTouchingItselfAfterItsCleaningsIsTakenAsItIs)
{
    std::vector<TVector3f> p;
    std::vector<meshtest::Tri> t;
    for (const float x : {0.0f, 10.0f}) {
        const int first = int(p.size());
        const std::vector<TVector3f> c = meshtest::CubeCorners({x, x, 0.0f}, 10.0f);
        p.insert(p.end(), c.begin(), c.end());
        for (meshtest::Tri f : meshtest::CubeTriangles()) {
            for (int& k : f)
                k += first;
            t.push_back(f);
        }
    }
    auto pair = std::make_unique<TQGM_BasicMesh>();
    meshtest::AddTriangles(*pair, p, t);
    auto box = BoxMesh({5, 5, 2}, {10, 10, 4});
    struct TCase {
        const char* Name;
        std::vector<TBooleanOperand> Parts;
        uint8_t Operation;
        int64_t Volume; // mm^3
    } const cases[] = {
        {"union of the pair alone", {{pair.get(), nullptr, 1}}, 0, 2000},
        {"pair - box", {{pair.get(), nullptr, 1}, {box.get(), nullptr, 2}}, 1, 2000 - 2 * 100},
        {"box - pair", {{box.get(), nullptr, 1}, {pair.get(), nullptr, 2}}, 1, 400 - 2 * 100},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBooleanRunResult r = RunBooleanOperation(c.Parts, c.Operation, Options());
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        EXPECT_EQ(r.ExactVolume, GridVolume(c.Volume));
        ASSERT_NE(r.Mesh, nullptr);
    }
}

// A run that only counts the exact volume of its result gets the volume
// the full run gets and hands over no mesh; where the full run is refused
// in rounding its result to singles, it still counts. The prism's top face
// passes 1/977 grid unit below the top edge of the cube's side, near 50 mm,
// where the cube less the prism leaves a sliver no mend saves yet.
TEST(BooleanRunner, ExactVolumeOnlyCountsWhatTheRoundingWouldRefuse)
{
    const float lift = 40.0f;
    chaintest::TSoup cube, prism;
    for (int k = 0; k < 8; ++k)
        cube.P.push_back({(k & 1) ? 10.0f : 0.0f, (k & 2) ? 10.0f : 0.0f, lift + ((k & 4) ? 10.0f : 0.0f)});
    cube.T = meshtest::CubeTriangles();
    const float ys[3] = {469, 20009, 10239}, zs[3] = {10250, 10230, 5000};
    for (const float x : {-5.0f, 15.0f})
        for (int k = 0; k < 3; ++k)
            prism.P.push_back({x, ys[k] * GridUnit, lift + zs[k] * GridUnit});
    prism.T = {{0, 2, 1}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {2, 0, 3}, {2, 3, 5}};
    auto a = chaintest::ToMesh(cube), b = chaintest::ToMesh(prism);
    // A second cube crossing the first in one part: the exact run of the
    // intersection with it comes after the cleaning of that part.
    auto folded = CubeMesh(0, 0, lift, 10);
    {
        std::vector<TVector3f> p;
        for (int k = 0; k < 8; ++k)
            p.push_back({2.0f + ((k & 1) ? 10.0f : 0.0f), (k & 2) ? 10.0f : 0.0f, lift + ((k & 4) ? 10.0f : 0.0f)});
        meshtest::AddTriangles(*folded, p, meshtest::CubeTriangles());
    }
    struct TCase {
        const char* Name;
        std::vector<TBooleanOperand> Parts;
        uint8_t Operation;
        bool Written;
    } const cases[] = {
        {"union", {{a.get(), nullptr, 1}, {b.get(), nullptr, 1}}, 0, true},
        {"intersection", {{a.get(), nullptr, 1}, {b.get(), nullptr, 1}}, 2, true},
        {"cube - prism", {{a.get(), nullptr, 1}, {b.get(), nullptr, 2}}, 1, false},
        {"prism - cube", {{b.get(), nullptr, 1}, {a.get(), nullptr, 2}}, 1, true},
        {"prism and folded cubes", {{b.get(), nullptr, 1}, {folded.get(), nullptr, 1}}, 2, true},
    };
    std::string volumes[5];
    for (size_t k = 0; k < std::size(cases); ++k) {
        const TCase& c = cases[k];
        SCOPED_TRACE(c.Name);
        TBooleanRunOptions o = Options();
        const TBooleanRunResult full = RunBooleanOperation(c.Parts, c.Operation, o);
        o.ExactVolumeOnly = true;
        const TBooleanRunResult exact = RunBooleanOperation(c.Parts, c.Operation, o);
        ASSERT_EQ(exact.Status, frSuccess) << exact.Message;
        EXPECT_EQ(exact.Mesh, nullptr);
        ASSERT_FALSE(exact.ExactVolume.empty());
        volumes[k] = exact.ExactVolume;
        if (!c.Written) {
            EXPECT_EQ(full.Status, frException);
            EXPECT_EQ(full.Message.rfind("rounding to singles left ", 0), 0u) << full.Message;
            continue;
        }
        ASSERT_EQ(full.Status, frSuccess) << full.Message;
        ASSERT_NE(full.Mesh, nullptr);
        EXPECT_EQ(exact.ExactVolume, full.ExactVolume);
    }
    EXPECT_TRUE(VolumeSumsEqual(volumes[2], volumes[1], GridVolume(1000), "0")) << "V(A-B) = V(A) - V(AB)";
    EXPECT_FALSE(VolumeSumsEqual(volumes[2], "0", "0", "0"));
}

// The solid that step 6 of chain seed 84 starts from, cleaned three times
// by unions of it alone written in singles, still crosses itself on the
// grid. Whether its winding is 0 or 1 everywhere is told by the exact
// volumes of its difference from and its union with a box around it; the
// full union is refused in rounding its result to singles and could not
// tell. Counted without writing, the runs tell: nothing of it lies twice
// over itself, but some of it is inside out. The operation itself cleans
// it on the grid and gives a closed result.
TEST(BooleanRunner, WindingOfAnOperandCrossingItselfIsToldFromExactVolumes)
{
    chaintest::TSoup sa = ChainFixture("seed84-step6-a");
    std::unique_ptr<TQGM_BasicMesh> form = chaintest::ToMesh(sa);
    TBooleanRunOptions plain;
    plain.CleanOperands = false;
    for (int32_t k = 0; k < 3; ++k) {
        TBooleanRunResult r = RunBooleanOperation({{form.get(), nullptr, 1}}, 0, plain);
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        form = std::move(r.Mesh);
    }
    EXPECT_TRUE(BooleanOperandCrossesItself({{form.get(), nullptr, 1}}, plain));
    // A box a millimetre clear of every node.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int32_t i = 0; i < form->GetNodeCount(); ++i) {
        const TMeshNode* n = form->GetNode(i);
        const float p[3] = {n->X, n->Y, n->Z};
        for (int32_t a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a] - 1.0f);
            hi[a] = std::max(hi[a], p[a] + 1.0f);
        }
    }
    auto box = BoxMesh({lo[0], lo[1], lo[2]}, {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    const std::vector<TBooleanOperand> less{{form.get(), nullptr, 1}, {box.get(), nullptr, 2}};
    const std::vector<TBooleanOperand> with{{form.get(), nullptr, 1}, {box.get(), nullptr, 1}};
    const TBooleanRunResult fullUnion = RunBooleanOperation(with, 0, plain);
    ASSERT_EQ(fullUnion.Status, frSuccess) << fullUnion.Message;
    ASSERT_NE(fullUnion.Mesh, nullptr);
    EXPECT_TRUE(ClosedAndOriented(*fullUnion.Mesh));
    EXPECT_EQ(chaintest::CgalSelfIntersection(chaintest::FromMesh(*fullUnion.Mesh)), "");
    TBooleanRunOptions exact = plain;
    exact.ExactVolumeOnly = true;
    const TBooleanRunResult boxAlone = RunBooleanOperation({{box.get(), nullptr, 1}}, 0, exact);
    const TBooleanRunResult difference = RunBooleanOperation(less, 1, exact);
    const TBooleanRunResult united = RunBooleanOperation(with, 0, exact);
    for (const TBooleanRunResult* r : {&boxAlone, &difference, &united}) {
        ASSERT_EQ(r->Status, frSuccess) << r->Message;
        EXPECT_EQ(r->Mesh, nullptr);
        ASSERT_FALSE(r->ExactVolume.empty());
    }
    EXPECT_TRUE(VolumeSumsEqual(difference.ExactVolume, "0", "0", "0")) << "no winding of 2 or more";
    EXPECT_FALSE(VolumeSumsEqual(united.ExactVolume, "0", boxAlone.ExactVolume, "0")) << "a winding below 0";
    auto a = chaintest::ToMesh(sa);
    const TBooleanRunResult cleaned = RunBooleanOperation({{a.get(), nullptr, 1}}, 0);
    ASSERT_EQ(cleaned.Status, frSuccess) << cleaned.Message;
    ASSERT_NE(cleaned.Mesh, nullptr);
    EXPECT_TRUE(ClosedAndOriented(*cleaned.Mesh));
}

// The solid that step 8 of chain seed 175 starts from crosses itself on
// the grid where sheets of it meet along a line at angles so thin that
// they lie within a grid step of each other. Its exact union puts new
// points along that line, and rounded to grid nodes they cross more: the
// first cleaning leaves hundreds of faces crossing on the grid, the second
// thousands, and its winding is not 0 or 1 throughout. The knot is then
// contracted onto the solid's own nodes before each further cleaning, and
// the operations on it succeed, closed and clean. Each of them cleans the
// solid anew, which takes long, so only the union of it alone and one
// difference run here; the chain benchmark checks all four of this step.
TEST(BooleanRunner, OperandWhoseCleaningsCrossMoreHasItsKnotContracted)
{
    chaintest::TSoup sa = ChainFixture("seed175-step8-a"), sb = ChainFixture("seed175-step8-b");
    auto a = chaintest::ToMesh(sa), b = chaintest::ToMesh(sb);
    for (int k = 0; k < 2; ++k) {
        const uint8_t op = k == 0 ? 0 : 1;
        const TBooleanRunResult r = RunBooleanOperation(chaintest::Operands(a.get(), k == 0 ? nullptr : b.get(), op), op);
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        ASSERT_NE(r.Mesh, nullptr);
        ASSERT_GT(r.Mesh->GetFaceCount(), 0);
        EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
        EXPECT_EQ(chaintest::CgalSelfIntersection(chaintest::FromMesh(*r.Mesh)), "");
    }
}

// Step 6 of chain seed 13: two of A's shells have overlapping boxes, so
// every operation on A runs on its union alone, and the mend left three
// pairs of that union's singles crossing. The cleaning run was refused for
// it, and with it every operation on A. The cleaned form is only read back
// onto the grid by the main run, whose search tells whether it still
// crosses itself there; with A subtracted or intersected the operations
// are now written, closed and clean as CGAL sees them, and their volumes
// add up. Run as a user's union of A alone, the crossing strip is now
// triangulated afresh, and that union is written clean too.
TEST(BooleanRunner, CleanedFormWhoseSinglesStillCrossIsSearchedAgain)
{
    chaintest::TSoup sa = ChainFixture("seed13-step6-a"), sb = ChainFixture("seed13-step6-b");
    auto a = chaintest::ToMesh(sa), b = chaintest::ToMesh(sb);
    const TBooleanRunOptions o;
    EXPECT_TRUE(BooleanOperandShellBoxesOverlap({{a.get(), nullptr, 1}}, o.GridUnit));
    TBooleanRunOptions plain;
    plain.CleanOperands = false;
    const TBooleanRunResult cleaning = RunBooleanOperation({{a.get(), nullptr, 1}}, 0, plain);
    ASSERT_EQ(cleaning.Status, frSuccess) << cleaning.Message;
    ASSERT_NE(cleaning.Mesh, nullptr);
    EXPECT_TRUE(ClosedAndOriented(*cleaning.Mesh));
    EXPECT_EQ(chaintest::CgalSelfIntersection(chaintest::FromMesh(*cleaning.Mesh)), "");
    struct TCase {
        const char* Name;
        std::vector<TBooleanOperand> Parts;
        uint8_t Operation;
    } const cases[] = {
        {"B alone", {{b.get(), nullptr, 1}}, 0},
        {"A and B", {{a.get(), nullptr, 1}, {b.get(), nullptr, 1}}, 2},
        {"B - A", {{b.get(), nullptr, 1}, {a.get(), nullptr, 2}}, 1},
    };
    std::string volumes[3];
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].Name);
        const TBooleanRunResult r = RunBooleanOperation(cases[k].Parts, cases[k].Operation, o);
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        ASSERT_NE(r.Mesh, nullptr);
        EXPECT_GT(r.Mesh->GetFaceCount(), 0);
        EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
        EXPECT_EQ(chaintest::CgalSelfIntersection(chaintest::FromMesh(*r.Mesh)), "");
        volumes[k] = r.ExactVolume;
    }
    EXPECT_TRUE(VolumeSumsEqual(volumes[2], volumes[1], volumes[0], "0")) << "V(B-A) = V(B) - V(AB)";
}

namespace {

// Node coordinates, edge ends and face edges by index, in record order.
void ExpectSameRecords(TQGM_BasicMesh& A, TQGM_BasicMesh& B)
{
    ASSERT_EQ(A.GetNodeCount(), B.GetNodeCount());
    ASSERT_EQ(A.GetEdgeCount(), B.GetEdgeCount());
    ASSERT_EQ(A.GetFaceCount(), B.GetFaceCount());
    for (int32_t i = 0; i < A.GetNodeCount(); ++i) {
        const TMeshNode *a = A.GetNode(i), *b = B.GetNode(i);
        ASSERT_TRUE(a->X == b->X && a->Y == b->Y && a->Z == b->Z) << "node " << i;
    }
    auto nodeIndex = [](TQGM_BasicMesh& M, const TMeshNode* N) {
        for (int32_t i = 0; i < M.GetNodeCount(); ++i)
            if (M.GetNode(i) == N)
                return i;
        return -1;
    };
    for (int32_t i = 0; i < A.GetEdgeCount(); ++i) {
        const TMeshEdge *a = A.GetEdge(i), *b = B.GetEdge(i);
        ASSERT_EQ(nodeIndex(A, a->Node1), nodeIndex(B, b->Node1)) << "edge " << i;
        ASSERT_EQ(nodeIndex(A, a->Node2), nodeIndex(B, b->Node2)) << "edge " << i;
    }
    for (int32_t i = 0; i < A.GetFaceCount(); ++i) {
        const TMeshFace *a = A.GetFace(i), *b = B.GetFace(i);
        ASSERT_EQ(a->Edge1->Index, b->Edge1->Index) << "face " << i;
        ASSERT_EQ(a->Edge2->Index, b->Edge2->Index) << "face " << i;
        ASSERT_EQ(a->Edge3->Index, b->Edge3->Index) << "face " << i;
    }
}

} // namespace

// The subtracted side of a difference is merged as if it were first copied
// into a mesh of its own (inverted, an inside-out part the other way round)
// and that copy appended: record for record, with and without a matrix,
// whether or not the long-edge split has to run on it.
TEST(BooleanRunner, SubtractedSideMergesAsItsOwnCopy)
{
    const std::unique_ptr<TMMatrix> shift = TMMatrix::CreateTranslationXYZ(3, 1, 0);
    const std::unique_ptr<TMMatrix> mirror = TMMatrix::CreateScaling(-1, 1, 1);
    // Stretches a 4 mm box past the longest edge the grid takes.
    const std::unique_ptr<TMMatrix> stretch = TMMatrix::CreateScaling(10, 1, 1);
    struct TCase {
        const char* Name;
        std::array<float, 3> Min, Size;
        const TMMatrix* Matrix;
        bool Inverted;
    };
    const TCase cases[] = {
        {"plain", {2, 2, 2}, {4, 4, 4}, nullptr, false},
        {"shifted", {2, 2, 2}, {4, 4, 4}, shift.get(), false},
        {"mirrored", {-6, 2, 2}, {4, 4, 4}, mirror.get(), false},
        {"inside out", {2, 2, 2}, {4, 4, 4}, nullptr, true},
        {"long edges", {2, 2, 2}, {40, 4, 4}, nullptr, false},
        {"stretched", {0.2f, 2, 2}, {4, 4, 4}, stretch.get(), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto a = CubeMesh(0, 0, 0, 10);
        auto b = BoxMesh(c.Min, c.Size);
        if (c.Inverted)
            b->InvertOrientation();
        auto a2 = CubeMesh(-20, 0, 0, 10);
        int32_t parts = 0;
        std::unique_ptr<TQGM_BasicMesh> merged = MergeBooleanOperands(
            {{a.get(), nullptr, 1}, {b.get(), c.Matrix, 2}, {a2.get(), nullptr, 1}}, 1, GridUnit, parts);
        EXPECT_EQ(parts, 3);

        TQGM_BasicMesh expected;
        for (TQGM_BasicMesh* m : {a.get(), a2.get()}) {
            for (int32_t i = 0; i < m->GetNodeCount(); ++i)
                m->GetNode(i)->Tag = i;
            expected.AddMesh(*m, nullptr, false);
        }
        TQGM_BasicMesh side;
        for (int32_t i = 0; i < b->GetNodeCount(); ++i)
            b->GetNode(i)->Tag = i;
        float bv = 0, area = 0;
        b->GetVolumeAndArea(bv, area, c.Matrix);
        side.AddMesh(*b, c.Matrix, !(bv < 0));
        for (int32_t i = 0; i < side.GetNodeCount(); ++i)
            side.GetNode(i)->Tag = i;
        if (c.Size[0] < 30 && c.Matrix != stretch.get()) {
            expected.AddMesh(side, nullptr, false);
            expected.OrientShellsByMajorityArea();
            ExpectSameRecords(*merged, expected);
        } else {
            // Split, the side has more edges than its copy.
            EXPECT_GT(merged->GetEdgeCount(), expected.GetEdgeCount() + side.GetEdgeCount());
        }

        // The volume the difference leaves: the two cubes less what of the
        // subtracted box lies in the first.
        TQGM_BasicMesh world;
        world.AddMesh(side, nullptr, true);
        float v = 0;
        world.GetVolumeAndArea(v, area, nullptr);
        TBooleanRunResult r = RunBooleanOperation(
            {{a.get(), nullptr, 1}, {b.get(), c.Matrix, 2}, {a2.get(), nullptr, 1}}, 1, Options());
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
        float out = 0;
        r.Mesh->GetVolumeAndArea(out, area, nullptr);
        float inside = 1;
        for (int k = 0; k < 3; ++k) {
            float lo = 1e9f, hi = -1e9f;
            for (int32_t i = 0; i < world.GetNodeCount(); ++i) {
                const TMeshNode* n = world.GetNode(i);
                const float x = k == 0 ? n->X : (k == 1 ? n->Y : n->Z);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
            inside *= std::max(0.0f, std::min(hi, 10.0f) - std::max(lo, 0.0f));
        }
        EXPECT_NEAR(out, 2000.0f - inside, 1e-2f);
        EXPECT_NEAR(v, c.Size[0] * c.Size[1] * c.Size[2] * (c.Matrix == stretch.get() ? 10.0f : 1.0f), 1e-2f);
    }
}

// A subtracted side without a face adds nothing to the merge but still
// counts its part.
TEST(BooleanRunner, SubtractedSideWithoutFaces)
{
    auto a = CubeMesh(0, 0, 0, 10);
    TQGM_BasicMesh dots;
    dots.AddNodeXYZ(1, 1, 1);
    dots.AddNodeXYZ(2, 1, 1);
    int32_t parts = 0;
    std::unique_ptr<TQGM_BasicMesh> merged =
        MergeBooleanOperands({{a.get(), nullptr, 1}, {&dots, nullptr, 2}}, 1, GridUnit, parts);
    EXPECT_EQ(parts, 2);
    EXPECT_EQ(merged->GetNodeCount(), 8);
    EXPECT_EQ(merged->GetFaceCount(), 12);
    TBooleanRunResult r = RunBooleanOperation({{a.get(), nullptr, 1}, {&dots, nullptr, 2}}, 1, Options());
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    EXPECT_EQ(r.ExactVolume, GridVolume(1000));
}

// The main run's integer mesh is built while the operands' shells are still
// being looked at; its errors reach the caller all the same, and a group
// that has to be cleaned first is cleaned from the parts as given.
TEST(BooleanRunner, IntegerMeshErrorsReachTheCaller)
{
    auto a = CubeMesh(0, 0, 0, 10);
    auto far = CubeMesh(1e9f, 0, 0, 10);
    for (const uint8_t operation : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(operation));
        try {
            RunBooleanOperation({{a.get(), nullptr, 1}, {far.get(), nullptr, 2}}, operation, Options());
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "coordinate out of range");
        }
    }
    // Nested shells on the added side: cleaned first, then the main run.
    auto nested = CubeMesh(0, 0, 0, 10);
    auto inner = CubeMesh(2, 2, 2, 6);
    nested->AddMesh(*inner, nullptr, false);
    auto slab = BoxMesh({4, -1, -1}, {2, 12, 12});
    TBooleanRunResult r = RunBooleanOperation({{nested.get(), nullptr, 1}, {slab.get(), nullptr, 2}}, 1, Options());
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    EXPECT_EQ(r.ExactVolume, GridVolume(800));
}
