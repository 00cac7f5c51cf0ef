/*
 * Runs TDegenerateFaceRemoval on small meshes and judges the outcome by face counts, edge sharing,
 * edge length and volume instead of exact topology. The mesh tests mostly go through Removed,
 * which constructs, executes and takes the result in that order, and then StatsOf, which measures
 * what came back. Tests about the tolerance, constructor errors and ownership of the result use
 * the object directly. The last one runs the same removal on an advanced mesh.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "mesh/repair/Unit_DegenerateFaceRemoval.h"
#include "tests/mesh/model/AdvancedMeshTestUtil.h"
#include "tests/mesh/repair/RepairObjectTestUtil.h"

using meshtest::Tri;
using repairobjecttest::Message;

namespace {

// The unit cube whose bottom is cut at the middle of the edge 0-1 by a
// node 8 that the side y = 0 does not have; the zero-area face (1, 0, 8)
// closes the crack. Closed, 13 faces, one of them a cap.
std::unique_ptr<TQGM_BasicMesh> CubeWithCap()
{
    std::vector<TVector3f> p = meshtest::CubeCorners();
    p.push_back({0.5f, 0.0f, 0.0f});
    std::vector<Tri> t = meshtest::CubeTriangles();
    t[1] = {0, 3, 8};
    t.push_back({8, 3, 1});
    // Runs 1-0, 0-8, 8-1, against 8-0 and 1-8 in the two bottom triangles above, so the edges at
    // the crack pair up in opposite directions.
    t.push_back({1, 0, 8});
    return meshtest::MeshOf(p, t);
}

// Measures taken over live faces and edges only. Border counts edges whose face count is not two,
// so an edge with three faces is counted as well as an open one.
struct TStats {
    int32_t Faces = 0;
    int32_t Border = 0;
    int32_t ZeroArea = 0;
    float LongestEdge = 0.0f;
    double Volume = 0.0;
};

TStats StatsOf(TQGM_BasicMesh& M)
{
    TStats s;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        ++s.Faces;
        // An absolute limit that suits unit-sized meshes: the two bottom pieces of CubeWithCap
        // still have an area of 0.25 each.
        if (GetFaceArea(f) < 1e-7f)
            ++s.ZeroArea;
    }
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        if (GetEdgeFaceCount(e) != 2)
            ++s.Border;
        s.LongestEdge = std::max(s.LongestEdge, GetEdgeLength(e));
    }
    s.Volume = advtest::Volume(M);
    return s;
}

// The result has to be taken before r goes out of scope; the returned pointer then owns it.
std::unique_ptr<TQGM_BasicMesh> Removed(std::unique_ptr<TQGM_BasicMesh> In, float Tolerance)
{
    TDegenerateFaceRemoval r(std::move(In), Tolerance);
    r.Execute();
    return std::unique_ptr<TQGM_BasicMesh>(r.TakeResult());
}

} // namespace

TEST(DegenerateFaceRemoval, RemovesTheCapOfAClosedMesh)
{
    std::unique_ptr<TQGM_BasicMesh> in = CubeWithCap();
    ASSERT_EQ(StatsOf(*in).ZeroArea, 1);
    std::unique_ptr<TQGM_BasicMesh> out = Removed(std::move(in), 0.001f);
    const TStats s = StatsOf(*out);
    EXPECT_EQ(s.ZeroArea, 0);
    EXPECT_EQ(s.Border, 0);
    EXPECT_NEAR(s.Volume, 1.0, 0.01);
}

TEST(DegenerateFaceRemoval, CleanMeshComesBackOnTheGrid)
{
    std::unique_ptr<TQGM_BasicMesh> out = Removed(meshtest::UnitCube(), 0.0001f);
    const TStats s = StatsOf(*out);
    EXPECT_EQ(s.Faces, 12);
    EXPECT_EQ(s.Border, 0);
    EXPECT_NEAR(s.Volume, 1.0, 0.001);
    // Checks coordinates one by one, so the order of nodes in the result does not matter. The
    // allowance of 0.0002 is two grid steps.
    for (int32_t i = 0; i < out->GetNodeCount(); ++i) {
        const TMeshNode* n = out->GetNode(i);
        for (const float c : {n->X, n->Y, n->Z})
            EXPECT_TRUE(std::fabs(c) < 0.0002f || std::fabs(c - 1.0f) < 0.0002f) << c;
    }
}

TEST(DegenerateFaceRemoval, ToleranceIsAtLeastTheSmallest)
{
    // NaN needs its own case because a plain "less than the minimum" comparison is false for it.
    for (const float t : {0.0f, -1.0f, 0.00001f, std::numeric_limits<float>::quiet_NaN()}) {
        TDegenerateFaceRemoval r(meshtest::UnitCube(), t);
        EXPECT_EQ(r.GetTolerance(), TDegenerateFaceRemoval::MinTolerance) << t;
    }
    TDegenerateFaceRemoval r(meshtest::UnitCube(), 0.01f);
    EXPECT_EQ(r.GetTolerance(), 0.01f);
}

TEST(DegenerateFaceRemoval, LongEdgesAreSplitBeforeTheIntegerMesh)
{
    // Edges of 10 and more on the 0.0001 grid: 100000 steps, beyond the
    // 31999 the integer mesh takes.
    std::unique_ptr<TQGM_BasicMesh> out = Removed(repairobjecttest::CubeAt({0, 0, 0}, 10.0f), 0.0001f);
    const TStats s = StatsOf(*out);
    // More than 12 faces proves that a split took place. The edge bound below is 30400 x 0.0001 =
    // 3.04, under the 3.1999 that 31999 steps span.
    EXPECT_GT(s.Faces, 12);
    EXPECT_EQ(s.Border, 0);
    EXPECT_LT(s.LongestEdge, 30400.0f * 0.0001f);
    EXPECT_NEAR(s.Volume, 1000.0, 0.5);
}

TEST(DegenerateFaceRemoval, RefusesMeshesTheSplitCannotBringOntoTheGrid)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct TCase {
        const char* Name;
        std::vector<TVector3f> P;
        float Tolerance;
        const char* Error;
    } cases[] = {
        // 500 m out: 5e9 steps of 0.0001, beyond the grid's 2^29.
        {"far out", {{500000, 0, 0}, {500001, 0, 0}, {500000, 1, 0}}, 0.0001f, "coordinate out of range"},
        {"infinite", {{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}}, 0.0001f, "coordinate out of range"},
        {"not a number", {{0, 0, 0}, {std::nanf(""), 0, 0}, {0, 1, 0}}, 0.0001f, "coordinate out of range"},
        // On the grid, but one triangle would become some 10^8 faces.
        {"huge", {{0, 0, 0}, {5e8f, 0, 0}, {0, 5e8f, 0}}, 1.0f, "too many faces from long edge split"},
    };
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TQGM_BasicMesh> m = meshtest::MeshOf(c.P, {{0, 1, 2}});
        // Execute is not called here, so the error has to come from the constructor. In the huge
        // case 5e8 steps are still below 2^29 = 536870912, which is why it gets past the
        // coordinate check and fails on the face count.
        EXPECT_EQ(Message([&] { TDegenerateFaceRemoval r(std::move(m), c.Tolerance); }), c.Error);
    }
}

TEST(DegenerateFaceRemoval, TakenResultOutlivesTheRemoval)
{
    std::unique_ptr<TQGM_BasicMesh> kept;
    {
        TDegenerateFaceRemoval r(meshtest::UnitCube(), 0.001f);
        EXPECT_EQ(r.TakeResult(), nullptr);
        r.Execute();
        TQGM_BasicMesh* first = r.TakeResult();
        // A repeated call gives the same pointer, not a second mesh, so only one owner may be made
        // from it.
        EXPECT_EQ(r.TakeResult(), first);
        kept.reset(first);
    }
    // By now r is destroyed; had it still deleted the mesh, this would read freed memory.
    EXPECT_EQ(StatsOf(*kept).Faces, 12);
}

TEST(DegenerateFaceRemoval, AdvancedMeshRoundTrip)
{
    auto m = std::make_unique<TQGM_Mesh_Advanced>(CubeWithCap().release(), true);
    std::unique_ptr<TQGM_Mesh_Advanced> out = RemoveDegenerateFacesExactly(std::move(m), 0.001f);
    ASSERT_NE(out, nullptr);
    // Only out is held here, so the basic mesh beneath it must belong to it.
    EXPECT_TRUE(out->GetOwnsBasicMesh());
    EXPECT_EQ(StatsOf(*out->GetBasicMesh()).ZeroArea, 0);
    EXPECT_EQ(advtest::CheckConsistency(*out), "");
}
