#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mesh/boolean/Unit_BooleanRunner.h"
#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/boolean/BooleanChainUtil.h"
#include "tests/mesh/model/MeshTestUtil.h"

namespace {

using meshtest::Tri;

// Unit cubes at the given corners as one soup, corners at equal positions
// shared, as a reader that welds equal singles makes them.
chaintest::TSoup Cubes(const std::vector<TVector3f>& Corners)
{
    chaintest::TSoup s;
    for (const TVector3f& c : Corners) {
        std::vector<int> index;
        for (const TVector3f& p : meshtest::CubeCorners(c, 1.0f)) {
            auto same = [&p](const TVector3f& Q) { return Q.x == p.x && Q.y == p.y && Q.z == p.z; };
            const int k = int(std::find_if(s.P.begin(), s.P.end(), same) - s.P.begin());
            if (k == int(s.P.size()))
                s.P.push_back(p);
            index.push_back(k);
        }
        for (const Tri& t : meshtest::CubeTriangles())
            s.T.push_back({index[size_t(t[0])], index[size_t(t[1])], index[size_t(t[2])]});
    }
    return s;
}

void TurnOver(chaintest::TSoup& S, size_t Face) { std::swap(S.T[Face][1], S.T[Face][2]); }

// The first face from FirstFace on whose corners include both ends of the
// edge from A to B.
size_t FaceOnEdge(const chaintest::TSoup& S, size_t FirstFace, const TVector3f& A, const TVector3f& B)
{
    auto at = [&S](int K, const TVector3f& P) {
        const TVector3f& q = S.P[size_t(K)];
        return q.x == P.x && q.y == P.y && q.z == P.z;
    };
    for (size_t f = FirstFace; f < S.T.size(); ++f) {
        bool a = false, b = false;
        for (const int k : S.T[f]) {
            a = a || at(k, A);
            b = b || at(k, B);
        }
        if (a && b)
            return f;
    }
    return S.T.size();
}

} // namespace

// Closed means a watertight, orientable surface: every side a face runs
// along is run back by as many faces, also where four faces meet on one
// edge, which the readers give each an edge of its own.
TEST(IntegerMeshClosed, FacesPairUpInOppositeDirections)
{
    struct TCase {
        const char* Name;
        chaintest::TSoup Soup;
        bool Closed;
    };
    std::vector<TCase> cases;
    cases.push_back({"one cube", Cubes({{0, 0, 0}}), true});
    cases.push_back({"two cubes sharing an edge", Cubes({{0, 0, 0}, {1, 1, 0}}), true});
    cases.push_back({"two cubes sharing a corner", Cubes({{0, 0, 0}, {1, 1, 1}}), true});
    cases.push_back({"two cubes sharing a face", Cubes({{0, 0, 0}, {1, 0, 0}}), true});
    {
        chaintest::TSoup s = Cubes({{0, 0, 0}});
        s.T.pop_back();
        cases.push_back({"a hole", s, false});
    }
    {
        // A fin on the edge from corner 0 to corner 1: three faces on it.
        chaintest::TSoup s = Cubes({{0, 0, 0}});
        s.P.push_back({0.5f, -1.0f, -1.0f});
        s.T.push_back({0, 1, int(s.P.size()) - 1});
        cases.push_back({"an edge with three faces", s, false});
    }
    {
        chaintest::TSoup s = Cubes({{0, 0, 0}});
        TurnOver(s, 4);
        cases.push_back({"one face turned over", s, false});
    }
    {
        // At the shared edge x = y = 1, the second cube's face there runs
        // the wrong way: four faces, three of them one way.
        chaintest::TSoup s = Cubes({{0, 0, 0}, {1, 1, 0}});
        const size_t f = FaceOnEdge(s, 12, {1, 1, 0}, {1, 1, 1});
        ASSERT_LT(f, s.T.size());
        TurnOver(s, f);
        cases.push_back({"two cubes sharing an edge, a face at it turned over", s, false});
    }
    {
        // Inside out as a whole, it still pairs up; the shells' orientation
        // is a check of its own.
        chaintest::TSoup s = Cubes({{0, 0, 0}, {1, 1, 0}});
        for (size_t f = 12; f < s.T.size(); ++f)
            TurnOver(s, f);
        cases.push_back({"two cubes sharing an edge, one inside out", s, true});
    }
    for (const TCase& c : cases) {
        auto m = chaintest::ToMesh(c.Soup);
        EXPECT_EQ(MeshFacesPairUp(*m), c.Closed) << c.Name;
        const TIntegerMesh integer(*m, 0.001f, false);
        EXPECT_EQ(IntegerMeshFacesPairUp(integer), c.Closed) << c.Name;
    }
}

// A result that touches itself along an edge is closed: the union of two
// cubes that share an edge (each closed, so the result is checked).
TEST(IntegerMeshClosed, UnionTouchingItselfAlongAnEdgeIsAClosedResult)
{
    const chaintest::TSoup a = Cubes({{0, 0, 0}}), b = Cubes({{1, 1, 0}});
    auto x = chaintest::ToMesh(a), y = chaintest::ToMesh(b);
    TBooleanRunOptions o;
    o.GridUnit = 1.0f / 1024;
    const TBooleanRunResult r = RunBooleanOperation(chaintest::Operands(x.get(), y.get(), 0), 0, o);
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    ASSERT_NE(r.Mesh, nullptr);
    EXPECT_EQ(r.ExactVolume, std::to_string(2ll * 1024 * 1024 * 1024));
    EXPECT_TRUE(chaintest::ClosedAndOriented(*r.Mesh));
    const chaintest::TCgalJudgement judged = chaintest::CgalJudge(chaintest::FromMesh(*r.Mesh));
    EXPECT_EQ(judged.Verdict, "");
    EXPECT_TRUE(judged.Touches);
}

// A written chain result that touches itself along five edges, read back
// with equal singles welded: each of those edges has four faces, each on an
// edge of its own. The part is closed, so its results are checked. Beside
// one of those edges lie coplanar sheets whose chains end on the edge of
// one face alone; unless the twin edges are cut at the same points, the
// union that cleans the part opens along the touch, and so does every
// result made of it. The part also crosses itself once read onto the grid:
// an operation on it as a user runs it cleans it on the grid first, and
// gives a closed result too.
TEST(IntegerMeshClosed, ChainResultTouchingItselfAlongEdgesGivesClosedResults)
{
    chaintest::TSoup a, b;
    const std::string dir = std::string(QV_TEST_DATA_DIR) + "/booleanchains/";
    ASSERT_TRUE(chaintest::ReadBinaryStl(dir + "seed40-step5-a.stl", a));
    ASSERT_TRUE(chaintest::ReadBinaryStl(dir + "seed40-step5-b.stl", b));
    auto x = chaintest::ToMesh(a), y = chaintest::ToMesh(b);
    ASSERT_FALSE(x->IsClosedMesh());
    ASSERT_TRUE(MeshFacesPairUp(*x));
    TBooleanRunOptions plain;
    plain.CleanOperands = false;
    {
        SCOPED_TRACE("the part alone");
        const TBooleanRunResult r = RunBooleanOperation({{x.get(), nullptr, 1}}, 0, plain);
        ASSERT_EQ(r.Status, frSuccess) << r.Message;
        ASSERT_NE(r.Mesh, nullptr);
        EXPECT_TRUE(chaintest::ClosedAndOriented(*r.Mesh));
        EXPECT_EQ(chaintest::CgalJudge(chaintest::FromMesh(*r.Mesh)).Verdict, "");
    }
    const TBooleanRunResult r = RunBooleanOperation(chaintest::Operands(x.get(), y.get(), 2), 2);
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    ASSERT_NE(r.Mesh, nullptr);
    EXPECT_TRUE(chaintest::ClosedAndOriented(*r.Mesh));
}

// A chain step whose part touches itself along edges, where the result
// check of two faces per edge once refused a sound union as open. Run on the
// part as it stands, the union is closed, oriented and clean by CGAL. As a
// user runs it, the part is cleaned on the grid first: each cleaning leaves
// fewer faces crossing on the grid (669, 649, 305, 98, 69, 27, 7, none),
// and the union of its cleaned form is closed too.
TEST(IntegerMeshClosed, ChainUnionOfAPartTouchingItselfIsClosed)
{
    chaintest::TSoup a, b;
    const std::string dir = std::string(QV_TEST_DATA_DIR) + "/booleanchains/";
    ASSERT_TRUE(chaintest::ReadBinaryStl(dir + "seed3-step9-a.stl", a));
    ASSERT_TRUE(chaintest::ReadBinaryStl(dir + "seed3-step9-b.stl", b));
    auto x = chaintest::ToMesh(a), y = chaintest::ToMesh(b);
    ASSERT_TRUE(MeshFacesPairUp(*x));
    TBooleanRunOptions plain;
    plain.CleanOperands = false;
    const TBooleanRunResult r = RunBooleanOperation(chaintest::Operands(x.get(), y.get(), 0), 0, plain);
    ASSERT_EQ(r.Status, frSuccess) << r.Message;
    ASSERT_NE(r.Mesh, nullptr);
    EXPECT_TRUE(chaintest::ClosedAndOriented(*r.Mesh));
    EXPECT_EQ(chaintest::CgalJudge(chaintest::FromMesh(*r.Mesh)).Verdict, "");
    const TBooleanRunResult user = RunBooleanOperation(chaintest::Operands(x.get(), y.get(), 0), 0);
    ASSERT_EQ(user.Status, frSuccess) << user.Message;
    ASSERT_NE(user.Mesh, nullptr);
    EXPECT_TRUE(chaintest::ClosedAndOriented(*user.Mesh));
}
