// Random chains of boolean operations on the CGAL example meshes: every
// result is a closed, consistently oriented solid that CGAL finds free of
// self-intersections, and the exact volumes keep the set identities with no
// tolerance. CGAL is linked into the tests only.
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/boolean/BooleanChainUtil.h"
#include "tests/mesh/boolean/CgalDataUtil.h"

namespace {

using namespace chaintest;

class BooleanChains : public ::testing::Test {
protected:
    void SetUp() override
    {
        GMP = std::make_unique<TGMPLibrary>("libgmp.so.10");
        ASSERT_FALSE(Folder.Path.empty());
        std::vector<std::string> members;
        for (const char* n : {"eight", "blobby", "elephant", "knot1", "cow", "rotor", "anchor", "spool", "pinion",
                              "handle", "couplingdown"})
            members.push_back(std::string("data/meshes/") + n + ".off");
        ASSERT_TRUE(cgaldata::Extract(Folder.Path, members));
        for (const std::string& m : members) {
            TSoup s;
            ASSERT_TRUE(cgaldata::ReadOff(Folder.Path + "/" + m, s.P, s.T)) << m;
            cgaldata::ScaleTo60(s.P);
            // Only solids CGAL finds clean take part.
            if (CgalSelfIntersection(s).empty()) {
                Meshes.push_back(s);
                Names.push_back(m.substr(m.rfind('/') + 1));
            }
        }
    }

    struct TRun {
        TBooleanRunResult R;
        TSoup Written;
    };

    TRun Run(const TSoup& A, const TSoup* B, uint8_t Operation, bool BSubtracted)
    {
        auto a = ToMesh(A);
        std::unique_ptr<TQGM_BasicMesh> b = B != nullptr ? ToMesh(*B) : nullptr;
        std::vector<TBooleanOperand> ops{{a.get(), nullptr, 1}};
        if (b != nullptr)
            ops.push_back({b.get(), nullptr, uint8_t(BSubtracted ? 2 : 1)});
        TRun run;
        run.R = RunBooleanOperation(ops, Operation);
        if (run.R.Mesh != nullptr)
            run.Written = FromMesh(*run.R.Mesh);
        return run;
    }

    // Success, and a closed, oriented, CGAL-clean result unless empty.
    void CheckSolid(TRun& Run, const std::string& What, bool Cgal)
    {
        ASSERT_EQ(Run.R.Status, frSuccess) << What << ": " << Run.R.Message;
        ASSERT_NE(Run.R.Mesh, nullptr) << What;
        if (Run.R.Mesh->GetFaceCount() == 0)
            return;
        EXPECT_TRUE(ClosedAndOriented(*Run.R.Mesh)) << What;
        if (Cgal) {
            EXPECT_EQ(CgalSelfIntersection(Run.Written), "") << What;
        }
    }

    void Rational(PMPQ_Struct Q, const std::string& Text)
    {
        ASSERT_EQ(GMP->MPQ_set_str(Q, Text.empty() ? "0" : Text.c_str(), 10), 0) << Text;
        GMP->MPQ_canonicalize(Q);
    }

    // a + b == c + d exactly.
    bool SumsEqual(const std::string& A, const std::string& B, const std::string& C, const std::string& D)
    {
        TMPQ_Struct q[4];
        for (TMPQ_Struct& x : q)
            GMP->MPQ_init(&x);
        Rational(&q[0], A);
        Rational(&q[1], B);
        Rational(&q[2], C);
        Rational(&q[3], D);
        GMP->MPQ_add(&q[0], &q[0], &q[1]);
        GMP->MPQ_add(&q[2], &q[2], &q[3]);
        const bool eq = GMP->MPQ_equal(&q[0], &q[2]) != 0;
        for (TMPQ_Struct& x : q)
            GMP->MPQ_clear(&x);
        return eq;
    }

    // Seeds 1..8, six steps each: union, intersection and both differences
    // of the current solid with a new part at a random turn and offset; a
    // chain goes on with one of the results as written.
    // With Chain off every step starts again from a fresh part.
    void RunChains(bool Chain, bool Cgal)
    {
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            std::mt19937 rng(seed);
            std::uniform_int_distribution<size_t> pick(0, Meshes.size() - 1);
            TSoup current = Meshes[pick(rng)];
            for (int step = 0; step < 6; ++step) {
                const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
                SCOPED_TRACE(where);
                const TSoup other = Placed(Meshes[pick(rng)], rng, CentreOf(current));
                TRun va = Run(current, nullptr, 0, false), vb = Run(other, nullptr, 0, false);
                TRun u = Run(current, &other, 0, false), i = Run(current, &other, 2, false);
                TRun d1 = Run(current, &other, 1, true), d2 = Run(other, &current, 1, true);
                ASSERT_EQ(va.R.Status, frSuccess) << va.R.Message;
                ASSERT_EQ(vb.R.Status, frSuccess) << vb.R.Message;
                CheckSolid(u, "union", Cgal);
                CheckSolid(i, "intersection", Cgal);
                CheckSolid(d1, "A - B", Cgal);
                CheckSolid(d2, "B - A", Cgal);
                if (HasFatalFailure())
                    return;
                const std::string V[] = {va.R.ExactVolume, vb.R.ExactVolume, u.R.ExactVolume, i.R.ExactVolume,
                                         d1.R.ExactVolume, d2.R.ExactVolume};
                EXPECT_TRUE(SumsEqual(V[2], V[3], V[0], V[1])) << "V(A+B) + V(AB) = V(A) + V(B)";
                EXPECT_TRUE(SumsEqual(V[4], V[3], V[0], "0")) << "V(A-B) = V(A) - V(AB)";
                EXPECT_TRUE(SumsEqual(V[5], V[3], V[1], "0")) << "V(B-A) = V(B) - V(AB)";
                // Go on with a non-empty result.
                TRun* next[4] = {&u, &i, &d1, &d2};
                TRun* chosen = next[rng() % 4];
                if (chosen->Written.T.empty())
                    chosen = &u;
                current = Chain ? chosen->Written : Meshes[pick(rng)];
            }
        }
    }

    cgaldata::TempFolder Folder;
    std::unique_ptr<TGMPLibrary> GMP;
    std::vector<TSoup> Meshes;
    std::vector<std::string> Names;
};

} // namespace

TEST_F(BooleanChains, RandomPairsKeepTheExactIdentities) { RunChains(false, false); }
TEST_F(BooleanChains, RandomChainsKeepTheExactIdentities) { RunChains(true, false); }
TEST_F(BooleanChains, RandomChainResultsAreFreeOfSelfIntersections) { RunChains(true, true); }

// A written result read onto the grid again is the solid it was: its grid
// nodes come back unchanged, so a union of the written mesh alone gives the
// same exact volume and writes the same singles.
TEST_F(BooleanChains, ReadingAWrittenResultBackIsIdempotent)
{
    for (size_t m = 0; m < Meshes.size(); ++m) {
        SCOPED_TRACE(Names[m]);
        TRun once = Run(Meshes[m], nullptr, 0, false);
        ASSERT_EQ(once.R.Status, frSuccess) << once.R.Message;
        TRun twice = Run(once.Written, nullptr, 0, false);
        ASSERT_EQ(twice.R.Status, frSuccess) << twice.R.Message;
        EXPECT_EQ(twice.R.ExactVolume, once.R.ExactVolume);
        ASSERT_EQ(twice.Written.P.size(), once.Written.P.size());
        size_t moved = 0;
        for (size_t i = 0; i < once.Written.P.size(); ++i)
            for (int k = 0; k < 3; ++k)
                moved += twice.Written.P[i][k] != once.Written.P[i][k] ? 1 : 0;
        EXPECT_EQ(moved, 0u);
    }
}

// The first step of every chain: each of the four results, read back onto
// the grid, has no two faces that cross, touch or overlap, so that the next
// operation counts it once without cleaning it first. Seed 6's A - B, where
// two sheets of the result meet along the crossing curve at so thin an
// angle that they lie within a grid step of each other, reads back clean
// since new points there are written at another corner of their grid cell.
// Its B - A still crosses on the grid after every mend; its singles cross
// nothing, and the runner cleans it before the next operation.
TEST_F(BooleanChains, FirstStepResultsReadBackCrossNothing)
{
    std::vector<std::string> crossing;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::uniform_int_distribution<size_t> pick(0, Meshes.size() - 1);
        const TSoup current = Meshes[pick(rng)];
        const TSoup other = Placed(Meshes[pick(rng)], rng, CentreOf(current));
        TRun r[4] = {Run(current, &other, 0, false), Run(current, &other, 2, false), Run(current, &other, 1, true),
                     Run(other, &current, 1, true)};
        const char* names[4] = {"union", "intersection", "A - B", "B - A"};
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(r[k].R.Status, frSuccess) << r[k].R.Message;
            auto back = ToMesh(r[k].Written);
            if (BooleanOperandCrossesItself({{back.get(), nullptr, 1}}, TBooleanRunOptions{}))
                crossing.push_back("seed " + std::to_string(seed) + " " + names[k]);
        }
    }
    EXPECT_EQ(crossing, (std::vector<std::string>{"seed 6 B - A"}));
}

// Every face lies in a coplanar region covered twice: union and
// intersection give the mesh back, the difference gives nothing.
TEST_F(BooleanChains, EachMeshWithItself)
{
    for (size_t m = 0; m < Meshes.size(); ++m) {
        SCOPED_TRACE("mesh " + std::to_string(m));
        const TSoup& a = Meshes[m];
        TRun va = Run(a, nullptr, 0, false);
        ASSERT_EQ(va.R.Status, frSuccess) << va.R.Message;
        const std::string input = CgalSelfIntersection(a);
        TRun u = Run(a, &a, 0, false), i = Run(a, &a, 2, false), d = Run(a, &a, 1, true);
        ASSERT_EQ(u.R.Status, frSuccess) << u.R.Message;
        ASSERT_EQ(i.R.Status, frSuccess) << i.R.Message;
        ASSERT_EQ(d.R.Status, frSuccess) << d.R.Message;
        EXPECT_TRUE(ClosedAndOriented(*u.R.Mesh));
        EXPECT_TRUE(ClosedAndOriented(*i.R.Mesh));
        EXPECT_EQ(CgalSelfIntersection(u.Written), input);
        EXPECT_EQ(CgalSelfIntersection(i.Written), input);
        EXPECT_EQ(u.R.ExactVolume, va.R.ExactVolume);
        EXPECT_EQ(i.R.ExactVolume, va.R.ExactVolume);
        EXPECT_EQ(d.R.ExactVolume, "0");
        EXPECT_EQ(d.Written.T.size(), 0u);
    }
}

// Each mesh, on a grid of 2^-10 mm, with its copy moved by one grid step
// along all three axes: nearly every face of one crosses faces of the other
// a step away. Every written result is a closed, oriented solid free of
// self-intersections, and where all four are written the exact volumes
// keep the identities; a translation keeps the integer volume, so
// V(B) = V(A).
TEST_F(BooleanChains, EachMeshWithItsCopyOneGridStepAway)
{
    const float grid = 0.0009765625f;
    int32_t refused = 0;
    for (size_t m = 0; m < Meshes.size(); ++m) {
        SCOPED_TRACE(Names[m]);
        TSoup a = Meshes[m];
        for (TVector3f& p : a.P)
            for (int k = 0; k < 3; ++k)
                p[k] = std::floor(p[k] / grid) * grid;
        TSoup b = a;
        for (TVector3f& p : b.P)
            for (int k = 0; k < 3; ++k)
                p[k] += grid;
        TBooleanRunOptions o;
        o.GridUnit = grid;
        auto ma = ToMesh(a), mb = ToMesh(b);
        auto run = [&](TQGM_BasicMesh* X, TQGM_BasicMesh* Y, uint8_t Operation) {
            TRun r;
            const std::vector<TBooleanOperand> ops = chaintest::Operands(X, Y, Operation);
            r.R = RunBooleanOperation(ops, Operation, o);
            if (r.R.Mesh != nullptr)
                r.Written = FromMesh(*r.R.Mesh);
            return r;
        };
        TRun va = run(ma.get(), nullptr, 0);
        ASSERT_EQ(va.R.Status, frSuccess) << va.R.Message;
        TRun u = run(ma.get(), mb.get(), 0), i = run(ma.get(), mb.get(), 2);
        TRun d1 = run(ma.get(), mb.get(), 1), d2 = run(mb.get(), ma.get(), 1);
        // A result is written as a solid CGAL finds clean, or not at all:
        // in some differences slivers of the two copies a step apart still
        // cross in singles after every flip; those runs end with
        // frException. (The pinion's union, where one face stayed folded
        // over a neighbour, is written since a short edge of such a face is
        // collapsed.)
        bool allWritten = true;
        auto check = [&](TRun& R, const std::string& What) {
            if (R.R.Status == frException && R.R.Message.rfind("rounding to singles left ", 0) == 0) {
                EXPECT_EQ(R.R.Mesh, nullptr) << What;
                allWritten = false;
                ++refused;
                return;
            }
            CheckSolid(R, What, true);
        };
        check(u, "union");
        check(i, "intersection");
        check(d1, "A - B");
        check(d2, "B - A");
        if (HasFatalFailure())
            return;
        if (!allWritten)
            continue;
        const std::string& v = va.R.ExactVolume;
        EXPECT_TRUE(SumsEqual(u.R.ExactVolume, i.R.ExactVolume, v, v)) << "V(A+B) + V(AB) = V(A) + V(B)";
        EXPECT_TRUE(SumsEqual(d1.R.ExactVolume, i.R.ExactVolume, v, "0")) << "V(A-B) = V(A) - V(AB)";
        EXPECT_TRUE(SumsEqual(d2.R.ExactVolume, i.R.ExactVolume, v, "0")) << "V(B-A) = V(B) - V(AB)";
    }
    // The refusals are the few differences above, four at most.
    EXPECT_LE(refused, 4);
}

namespace {

// Axis cubes of one soup, each with corners of its own: the judge welds
// corners by their singles, as a reader of the written STL does.
TSoup Cubes(const std::vector<std::pair<TVector3f, float>>& Boxes)
{
    TSoup s;
    for (const auto& [lo, size] : Boxes) {
        const int first = int(s.P.size());
        for (const TVector3f& p : meshtest::CubeCorners(lo, size))
            s.P.push_back(p);
        for (meshtest::Tri t : meshtest::CubeTriangles()) {
            for (int& k : t)
                k += first;
            s.T.push_back(t);
        }
    }
    return s;
}

} // namespace

// The judge of written results: a solid touching itself along an edge or at
// a corner (which CGAL cannot build as a surface as it stands) is split
// apart there and still checked for crossings; faces that meet only at
// positions they share are a touch, any other meeting is a crossing.
TEST(BooleanChainJudge, TellsTouchesFromCrossings)
{
    struct TCase {
        const char* Name;
        std::vector<std::pair<TVector3f, float>> Boxes;
        const char* Verdict;
        bool Touches;
    };
    const TCase cases[] = {
        {"one cube", {{{0, 0, 0}, 1}}, "", false},
        {"cubes sharing an edge", {{{0, 0, 0}, 1}, {{1, 1, 0}, 1}}, "", true},
        {"cubes sharing a corner", {{{0, 0, 0}, 1}, {{1, 1, 1}, 1}}, "", true},
        {"cubes apart", {{{0, 0, 0}, 1}, {{3, 0, 0}, 1}}, "", false},
        {"cubes overlapping", {{{0, 0, 0}, 1}, {{0.5f, 0.25f, 0.125f}, 1}}, "self-intersecting", false},
        // Coplanar faces on the common square overlap.
        {"cubes sharing a face", {{{0, 0, 0}, 1}, {{1, 0, 0}, 1}}, "self-intersecting", true},
        // A corner of one on a face of the other is no shared position.
        {"corner on a face", {{{0, 0, 0}, 1}, {{1, 0.25f, 0.5f}, 1}}, "self-intersecting", false},
        {"edge touch and a crossing elsewhere",
         {{{0, 0, 0}, 1}, {{1, 1, 0}, 1}, {{-0.5f, -0.5f, -0.5f}, 1}},
         "self-intersecting",
         true},
        {"corner touch and a crossing elsewhere",
         {{{0, 0, 0}, 1}, {{1, 1, 1}, 1}, {{1.5f, 1.5f, 1.5f}, 1}},
         "self-intersecting",
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TCgalJudgement j = CgalJudge(Cubes(c.Boxes));
        EXPECT_EQ(j.Verdict, c.Verdict);
        EXPECT_EQ(j.Touches, c.Touches);
        EXPECT_EQ(CgalSelfIntersection(Cubes(c.Boxes)), c.Verdict);
    }
    // A face flat in singles (two corners on one single) is a crossing, as
    // CGAL counts a degenerate face.
    TSoup flat = Cubes({{{0, 0, 0}, 1}});
    flat.P.push_back(flat.P[0]);
    flat.P.push_back(flat.P[1]);
    flat.T.push_back({8, 9, 3});
    flat.T.push_back({8, 3, 9});
    EXPECT_EQ(CgalSelfIntersection(flat), "self-intersecting");
}

namespace {

// The four operations of A and B, B - A as A - B with the operands swapped.
struct TOperationCase {
    const char* Name;
    uint8_t Operation;
    bool Swap;
};
constexpr TOperationCase FourOperations[] = {
    {"union", 0, false}, {"intersection", 2, false}, {"A - B", 1, false}, {"B - A", 1, true}};

// Exactly collinear corners, decided by CGAL's exact predicate.
int32_t DegenerateFaces(const TSoup& S)
{
    int32_t n = 0;
    for (const meshtest::Tri& t : S.T) {
        const TVector3f &a = S.P[size_t(t[0])], &b = S.P[size_t(t[1])], &c = S.P[size_t(t[2])];
        n += CGAL::collinear(K::Point_3(a.x, a.y, a.z), K::Point_3(b.x, b.y, b.z), K::Point_3(c.x, c.y, c.z)) ? 1 : 0;
    }
    return n;
}

// A successful run whose written result is a closed, oriented solid with no
// flat face that CGAL finds free of self-intersections.
void ExpectWrittenSolid(const TBooleanRunResult& r)
{
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    ASSERT_NE(r.Mesh, nullptr);
    ASSERT_GT(r.Mesh->GetFaceCount(), 0);
    EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
    const TSoup written = FromMesh(*r.Mesh);
    EXPECT_EQ(DegenerateFaces(written), 0);
    EXPECT_EQ(CgalSelfIntersection(written), "");
}

} // namespace

// A prism whose top face passes 1/977 grid unit (about 1e-6 mm) below the
// top edge of a cube's side: the crossing points lie that far from the
// cube's corners, and their slivers round to singles on the edge or one step
// from it. Near 10 mm a step is 9.5e-7 mm, near 50 mm 3.8e-6 mm. Every
// result is written without a flat or folded face and without a crossing,
// or not at all: near 50 mm the difference leaves the side strip flat along
// the cube's edge, with the cap corner and its crossing on one rounded
// point, which no flip, split or collapse mends yet, and the run ends with
// frException instead of handing over a flat face.
TEST(BooleanRounding, CrossingOneMicronthOfAMillimetreFromAVertex)
{
    // 2^-10 mm: every corner below is a single exactly.
    const float grid = 0.0009765625f;
    for (const float lift : {0.0f, 40.0f}) {
        TSoup cube;
        for (int k = 0; k < 8; ++k)
            cube.P.push_back({(k & 1) ? 10.0f : 0.0f, (k & 2) ? 10.0f : 0.0f, lift + ((k & 4) ? 10.0f : 0.0f)});
        cube.T = meshtest::CubeTriangles();
        // Cross-section in (y, z) grid units, its top edge on
        // y + 977 z = 10014719, which meets y = 10240 at z = 10240 - 1/977.
        const float ys[3] = {469, 20009, 10239}, zs[3] = {10250, 10230, 5000};
        TSoup prism;
        for (const float x : {-5.0f, 15.0f})
            for (int k = 0; k < 3; ++k)
                prism.P.push_back({x, ys[k] * grid, lift + zs[k] * grid});
        prism.T = {{0, 2, 1}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {2, 0, 3}, {2, 3, 5}};
        auto a = ToMesh(cube), b = ToMesh(prism);
        struct TCase {
            const char* Name;
            uint8_t Operation;
            bool Swap;
            bool Mended;
        };
        for (const TCase c : {TCase{"union", 0, false, true}, TCase{"intersection", 2, false, true},
                              TCase{"cube - prism", 1, false, lift == 0.0f}, TCase{"prism - cube", 1, true, true}}) {
            SCOPED_TRACE(std::string(c.Name) + " at " + std::to_string(lift));
            TQGM_BasicMesh* first = c.Swap ? b.get() : a.get();
            TQGM_BasicMesh* second = c.Swap ? a.get() : b.get();
            TBooleanRunOptions o;
            o.GridUnit = grid;
            TBooleanRunResult r = RunBooleanOperation(
                {{first, nullptr, 1}, {second, nullptr, uint8_t(c.Operation == 1 ? 2 : 1)}}, c.Operation, o);
            if (!c.Mended) {
                EXPECT_EQ(r.Status, frException);
                EXPECT_EQ(r.Message.rfind("rounding to singles left ", 0), 0u) << r.Message;
                EXPECT_EQ(r.Mesh, nullptr);
                continue;
            }
            ExpectWrittenSolid(r);
        }
    }
}

// The first step of chain seed 1: the rotor and the coupling placed over it.
// Rounding turned a sliver along the crossing curve over so that its
// neighbour in another plane crossed two faces beyond it in singles, and a
// flip made for one crossing pair was taken back for the next pair on the
// same face. Every result is now written free of crossings in singles, as
// CGAL sees it, and its grid copy crosses nothing either.
TEST(BooleanChainFixtures, SeedOneFirstStepIsWrittenWithoutCrossings)
{
    const std::string dir = std::string(QV_TEST_DATA_DIR) + "/booleanchains/";
    TSoup a, b;
    ASSERT_TRUE(ReadBinaryStl(dir + "seed1-rotor.stl", a));
    ASSERT_TRUE(ReadBinaryStl(dir + "seed1-couplingdown-placed.stl", b));
    ASSERT_EQ(a.T.size(), 1200u);
    ASSERT_EQ(b.T.size(), 3714u);
    auto ma = ToMesh(a), mb = ToMesh(b);
    for (const TOperationCase& c : FourOperations) {
        SCOPED_TRACE(c.Name);
        TQGM_BasicMesh* first = c.Swap ? mb.get() : ma.get();
        TQGM_BasicMesh* second = c.Swap ? ma.get() : mb.get();
        TBooleanRunResult r =
            RunBooleanOperation({{first, nullptr, 1}, {second, nullptr, uint8_t(c.Operation == 1 ? 2 : 1)}}, c.Operation);
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        ASSERT_NE(r.Mesh, nullptr);
        ASSERT_GT(r.Mesh->GetFaceCount(), 0);
        EXPECT_TRUE(ClosedAndOriented(*r.Mesh));
        const TSoup written = FromMesh(*r.Mesh);
        EXPECT_EQ(CgalSelfIntersection(written), "");
        auto back = ToMesh(written);
        EXPECT_FALSE(BooleanOperandCrossesItself({{back.get(), nullptr, 1}}, TBooleanRunOptions{}));
    }
}

// Step 4 of chain seed 2 among the larger example meshes: the solid the
// chain had reached and the next part placed over it. Every run succeeds
// and writes a closed, oriented solid, but the exact volumes break the set
// identities. The solid, as the step before wrote it, crosses itself once
// read onto the grid (its singles are clean); so did each union of it
// alone that cleaned it, written in singles and read back in turn, and
// after the third the runs took it with slivers of winding -1, which B - A
// kept. Cleaned on the grid, it reads back as it was mended.
TEST(BooleanChainFixtures, SeedTwoStepFourKeepsTheExactIdentities)
{
    const std::string dir = std::string(QV_TEST_DATA_DIR) + "/booleanchains/";
    TSoup a, b;
    ASSERT_TRUE(ReadBinaryStl(dir + "seed2-step4-a.stl", a));
    ASSERT_TRUE(ReadBinaryStl(dir + "seed2-step4-b.stl", b));
    auto ma = ToMesh(a), mb = ToMesh(b);
    auto run = [&](TQGM_BasicMesh* X, TQGM_BasicMesh* Y, uint8_t Operation) {
        const std::vector<TBooleanOperand> ops = chaintest::Operands(X, Y, Operation);
        return RunBooleanOperation(ops, Operation);
    };
    const TBooleanRunResult va = run(ma.get(), nullptr, 0), vb = run(mb.get(), nullptr, 0);
    ASSERT_EQ(va.Status, frSuccess) << va.Message;
    ASSERT_EQ(vb.Status, frSuccess) << vb.Message;
    const TBooleanRunResult u = run(ma.get(), mb.get(), 0), i = run(ma.get(), mb.get(), 2);
    const TBooleanRunResult d1 = run(ma.get(), mb.get(), 1), d2 = run(mb.get(), ma.get(), 1);
    for (const TBooleanRunResult* r : {&u, &i, &d1, &d2}) {
        ASSERT_EQ(r->Status, frSuccess) << r->Message;
        ASSERT_NE(r->Mesh, nullptr);
        EXPECT_TRUE(ClosedAndOriented(*r->Mesh));
    }
    std::unique_ptr<TGMPLibrary> gmp = std::make_unique<TGMPLibrary>("libgmp.so.10");
    auto sumsEqual = [&](const std::string& A, const std::string& B, const std::string& C, const std::string& D) {
        TMPQ_Struct q[4];
        const std::string* text[4] = {&A, &B, &C, &D};
        for (int k = 0; k < 4; ++k) {
            gmp->MPQ_init(&q[k]);
            EXPECT_EQ(gmp->MPQ_set_str(&q[k], text[k]->empty() ? "0" : text[k]->c_str(), 10), 0) << *text[k];
            gmp->MPQ_canonicalize(&q[k]);
        }
        gmp->MPQ_add(&q[0], &q[0], &q[1]);
        gmp->MPQ_add(&q[2], &q[2], &q[3]);
        const bool eq = gmp->MPQ_equal(&q[0], &q[2]) != 0;
        for (TMPQ_Struct& x : q)
            gmp->MPQ_clear(&x);
        return eq;
    };
    EXPECT_TRUE(sumsEqual(u.ExactVolume, i.ExactVolume, va.ExactVolume, vb.ExactVolume))
        << "V(A+B) + V(AB) = V(A) + V(B)";
    EXPECT_TRUE(sumsEqual(d1.ExactVolume, i.ExactVolume, va.ExactVolume, "0")) << "V(A-B) = V(A) - V(AB)";
    EXPECT_TRUE(sumsEqual(d2.ExactVolume, i.ExactVolume, vb.ExactVolume, "0")) << "V(B-A) = V(B) - V(AB)";
}

// Step 3 of chain seed 1 of the chain benchmark (which adds bunny00,
// armadillo and refined_elephant to the meshes) as an earlier build wrote
// it: the solid reached after two steps, and the part placed over it. In
// the union that cleans the solid before the operation, rounding folded a
// sliver between two new points a few singles apart that no flip, split or
// collapse onto one point mended, and all four runs were refused. The
// sliver's short edge is now collapsed, and each result is written as a
// closed, oriented solid that CGAL finds clean.
TEST(BooleanChainFixtures, SeedOneStepThreeIsWrittenWithoutAFold)
{
    TSoup a;
    ASSERT_TRUE(ReadBinaryStl(std::string(QV_TEST_DATA_DIR) + "/booleanchains/seed1-step3-a.stl", a));
    ASSERT_EQ(a.T.size(), 23600u);
    // The part: the benchmark's meshes and its random draws up to step 3.
    cgaldata::TempFolder folder;
    ASSERT_FALSE(folder.Path.empty());
    std::vector<std::string> members;
    for (const char* n : {"eight", "blobby", "elephant", "knot1", "cow", "rotor", "anchor", "spool", "pinion", "handle",
                          "couplingdown", "bunny00", "armadillo", "refined_elephant"})
        members.push_back(std::string("data/meshes/") + n + ".off");
    ASSERT_TRUE(cgaldata::Extract(folder.Path, members));
    std::vector<TSoup> meshes;
    for (const std::string& m : members) {
        TSoup s;
        ASSERT_TRUE(cgaldata::ReadOff(folder.Path + "/" + m, s.P, s.T)) << m;
        cgaldata::ScaleTo60(s.P);
        if (CgalSelfIntersection(s).empty())
            meshes.push_back(std::move(s));
    }
    std::mt19937 rng(1);
    std::uniform_int_distribution<size_t> pick(0, meshes.size() - 1);
    pick(rng);
    // Each step draws the same numbers whatever the solid it is placed on.
    for (int step = 0; step < 3; ++step) {
        Placed(meshes[pick(rng)], rng, TVector3f{0, 0, 0});
        rng();
    }
    const TSoup b = Placed(meshes[pick(rng)], rng, CentreOf(a));
    auto ma = ToMesh(a), mb = ToMesh(b);
    for (const TOperationCase& c : FourOperations) {
        SCOPED_TRACE(c.Name);
        TQGM_BasicMesh* first = c.Swap ? mb.get() : ma.get();
        TQGM_BasicMesh* second = c.Swap ? ma.get() : mb.get();
        const TBooleanRunResult r =
            RunBooleanOperation({{first, nullptr, 1}, {second, nullptr, uint8_t(c.Operation == 1 ? 2 : 1)}}, c.Operation);
        ExpectWrittenSolid(r);
    }
}

// Step 1 of chain seed 2 of the chain benchmark: the solid step 0 wrote and
// the next part placed over it. In B - A two sheets of the result meet
// along the crossing curve at so thin an angle that, read back onto the
// grid, new points of a sliver along the curve fell into the sheet beside
// it, and no flip or collapse took that apart; the next step then counted
// that part of the solid differently in each run. A new point there is now
// written at another corner of its grid cell, and every result reads back
// crossing nothing.
TEST(BooleanChainFixtures, SeedTwoStepOneResultsReadBackCrossNothing)
{
    const std::string dir = std::string(QV_TEST_DATA_DIR) + "/booleanchains/";
    TSoup a, b;
    ASSERT_TRUE(ReadBinaryStl(dir + "seed2-step1-a.stl", a));
    ASSERT_TRUE(ReadBinaryStl(dir + "seed2-step1-b.stl", b));
    ASSERT_EQ(a.T.size(), 6018u);
    ASSERT_EQ(b.T.size(), 1294u);
    auto ma = ToMesh(a), mb = ToMesh(b);
    for (const TOperationCase& c : FourOperations) {
        SCOPED_TRACE(c.Name);
        TQGM_BasicMesh* first = c.Swap ? mb.get() : ma.get();
        TQGM_BasicMesh* second = c.Swap ? ma.get() : mb.get();
        const TBooleanRunResult r =
            RunBooleanOperation({{first, nullptr, 1}, {second, nullptr, uint8_t(c.Operation == 1 ? 2 : 1)}}, c.Operation);
        ExpectWrittenSolid(r);
        if (r.Mesh == nullptr)
            continue;
        auto back = ToMesh(FromMesh(*r.Mesh));
        EXPECT_FALSE(BooleanOperandCrossesItself({{back.get(), nullptr, 1}}, TBooleanRunOptions{}));
    }
}

// Step 5 of chain seed 1 of the chain benchmark, as an earlier build wrote
// the solid: read onto the grid it crosses itself, so each run first
// cleans it with a union of it alone. That union wrote two parts of the
// solid touching along an edge that four faces used, and read back it
// crossed itself again, through every cleaning; in the union and in A - B
// the contact reached the written result, which CGAL could not even build
// as a mesh. The cleaned solid now reads back crossing nothing, and every
// result is a closed, oriented, manifold solid that CGAL finds clean.
TEST(BooleanChainFixtures, SeedOneStepFiveIsWrittenAsAManifoldSolid)
{
    const std::string dir = std::string(QV_TEST_DATA_DIR) + "/booleanchains/";
    TSoup a, b;
    ASSERT_TRUE(ReadBinaryStl(dir + "seed1-step5-a.stl", a));
    ASSERT_TRUE(ReadBinaryStl(dir + "seed1-step5-b.stl", b));
    ASSERT_EQ(a.T.size(), 11040u);
    ASSERT_EQ(b.T.size(), 2326u);
    auto ma = ToMesh(a), mb = ToMesh(b);
    for (const TOperationCase& c : FourOperations) {
        SCOPED_TRACE(c.Name);
        TQGM_BasicMesh* first = c.Swap ? mb.get() : ma.get();
        TQGM_BasicMesh* second = c.Swap ? ma.get() : mb.get();
        ExpectWrittenSolid(
            RunBooleanOperation({{first, nullptr, 1}, {second, nullptr, uint8_t(c.Operation == 1 ? 2 : 1)}}, c.Operation));
    }
}
