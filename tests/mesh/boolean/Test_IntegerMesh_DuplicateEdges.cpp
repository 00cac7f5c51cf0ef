#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "mesh/boolean/Unit_IntegerMesh.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "tests/mesh/boolean/IntegerMeshTestUtil.h"

using namespace intmeshtest;

namespace {

int32_t CountEdgesBetween(const TIntegerMesh& M, const TIntegerNode* A, const TIntegerNode* B)
{
    int32_t n = 0;
    for (int32_t i = 0; i < M.EdgeCount(); ++i)
        n += IntegerEdgeIsLive(M.GetEdge(i)) && IntegerEdgeConnects(M.GetEdge(i), A, B) ? 1 : 0;
    return n;
}

// Two edges 0 and 1 between A (0,0,0) and B (10,1,0): edge 0 carries the
// face A, B, O, edge 1 the face B, A, C. Splitting edge 0 at its middle
// starts at the rounded point (5, 0, 0). Extra triangles occupy grid points.
std::unique_ptr<TQGM_BasicMesh> TwoEdgeGroup(const TInt32Vector& O, const std::vector<TInt32Vector>& Occupied)
{
    std::vector<TInt32Vector> p = {{0, 0, 0}, {10, 1, 0}, O, {5, 5, 5}};
    std::vector<std::array<int, 2>> e = {{0, 1}, {0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 1}};
    std::vector<Tri> f = {{0, 2, 3}, {1, 4, 5}};
    for (size_t k = 0; k + 3 <= Occupied.size(); k += 3) {
        const int base = static_cast<int>(p.size());
        const int eb = static_cast<int>(e.size());
        for (size_t j = 0; j < 3; ++j)
            p.push_back(Occupied[k + j]);
        e.push_back({base, base + 1});
        e.push_back({base + 1, base + 2});
        e.push_back({base + 2, base});
        f.push_back({eb, eb + 1, eb + 2});
    }
    return ExplicitMesh(p, e, f);
}

} // namespace

TEST(IntegerMeshDuplicateEdges, MeshWithoutDuplicatesIsUnchanged)
{
    auto im = IntMesh(CubePoints(100), meshtest::CubeTriangles());
    EXPECT_TRUE(im->SeparateDuplicateEdges(5));
    EXPECT_EQ(im->NodeCount(), 8);
    EXPECT_EQ(im->EdgeCount(), 18);
    EXPECT_EQ(LiveFaceCount(*im), 12);
    EXPECT_FALSE(im->HasNodeEdgeLists());
    EXPECT_EQ(im->FindNodeAt({0, 0, 0}), nullptr); // the position tree is gone
}

TEST(IntegerMeshDuplicateEdges, ThreeEdgesGetNodesAtOneAndTwoThirds)
{
    // Edges 0, 1, 2 between A and B (edge 1 reversed), one face each.
    const std::vector<TInt32Vector> p = {{0, 0, 0}, {30, 0, 0}, {15, 10, 0}, {15, 0, 10}, {15, -10, 0}};
    const std::vector<std::array<int, 2>> e = {{0, 1}, {1, 0}, {0, 1}, {1, 2}, {2, 0}, {1, 3},
                                               {3, 0}, {1, 4}, {4, 0}};
    auto f = ExplicitMesh(p, e, {{0, 3, 4}, {1, 6, 5}, {2, 7, 8}});
    TIntegerMesh im(*f, 1.0f, false);
    TIntegerNode* a = im.GetNode(0);
    TIntegerNode* b = im.GetNode(1);
    ASSERT_EQ(CountEdgesBetween(im, a, b), 3);
    EXPECT_TRUE(im.SeparateDuplicateEdges(5));
    // The edge of the highest index stays; the others are split.
    EXPECT_TRUE(IntegerEdgeIsLive(im.GetEdge(2)));
    EXPECT_FALSE(IntegerEdgeIsLive(im.GetEdge(0)));
    EXPECT_FALSE(IntegerEdgeIsLive(im.GetEdge(1)));
    EXPECT_EQ(CountEdgesBetween(im, a, b), 1);
    ASSERT_EQ(im.NodeCount(), 7);
    // Edge 1 (list position 1) at a third from the staying edge's Node1 A,
    // edge 0 at two thirds.
    EXPECT_TRUE(Int32VectorsEqual(im.GetNode(5)->Position(), {10, 0, 0}));
    EXPECT_TRUE(Int32VectorsEqual(im.GetNode(6)->Position(), {20, 0, 0}));
    EXPECT_EQ(LiveFaceCount(im), 5);
    EXPECT_TRUE(im.IsSane());
    EXPECT_FALSE(im.HasDegenerateFaces());
    // Orientation kept: every face of the split fans still faces the way
    // its original did.
    for (int32_t i = 0; i < im.FaceCount(); ++i) {
        const TIntegerFace* g = im.GetFace(i);
        if (!IntegerFaceIsLive(g))
            continue;
        TIntegerNode *x, *y, *z;
        IntegerFaceNodes(g, x, y, z);
        const TInt64Vector n = IntegerFaceNormal(g);
        const int32_t apex = IntegerFaceNodePosition(g, im.GetNode(2)) >= 0 ? 2
                             : IntegerFaceNodePosition(g, im.GetNode(3)) >= 0 ? 3
                                                                               : 4;
        const TInt64Vector expected = IntegerFaceNormal(im.GetFace(apex == 2 ? 0 : (apex == 3 ? 1 : 2)));
        EXPECT_GT(n.x * expected.x + n.y * expected.y + n.z * expected.z, 0) << i;
    }
}

TEST(IntegerMeshDuplicateEdges, SplitPointSearch)
{
    struct Case {
        const char* Name;
        TInt32Vector O;
        std::vector<TInt32Vector> Occupied;
        int32_t Radius;
        bool Result;
        TInt32Vector NewNode; // when Result
    };
    const std::vector<Case> cases = {
        {"rounded point free", {5, -5, -5}, {}, 0, true, {5, 0, 0}},
        {"rounded point collinear with A and O", {15, 0, 0}, {}, 0, false, {}},
        {"collinear, radius 1 goes on to the first cube corner", {15, 0, 0}, {}, 1, true, {4, -1, -1}},
        {"rounded point taken", {5, -5, -5}, {{5, 0, 0}, {5, -3, 4}, {5, 3, 4}}, 0, false, {}},
        {"search order (0,0,0), (-1,-1,-1), (-1,-1,0), (-1,-1,1)",
         {5, -5, -5},
         {{5, 0, 0}, {4, -1, -1}, {4, -1, 0}},
         1,
         true,
         {4, -1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto f = TwoEdgeGroup(c.O, c.Occupied);
        TIntegerMesh im(*f, 1.0f, false);
        const int32_t nodes = im.NodeCount();
        const int32_t faces = LiveFaceCount(im);
        EXPECT_EQ(im.SeparateDuplicateEdges(c.Radius), c.Result);
        EXPECT_TRUE(im.IsSane());
        if (c.Result) {
            ASSERT_EQ(im.NodeCount(), nodes + 1);
            EXPECT_TRUE(Int32VectorsEqual(im.GetNode(nodes)->Position(), c.NewNode));
            EXPECT_EQ(LiveFaceCount(im), faces + 1);
            EXPECT_FALSE(IntegerEdgeIsLive(im.GetEdge(0)));
        } else {
            EXPECT_EQ(im.NodeCount(), nodes);
            EXPECT_EQ(LiveFaceCount(im), faces);
            EXPECT_TRUE(IntegerEdgeIsLive(im.GetEdge(0)));
        }
    }
}

TEST(IntegerMeshDuplicateEdges, FoldedFacesAreSplitApartFirst)
{
    // Edges 0..2 carry two faces over the same three nodes A, B, C, folded
    // onto each other; edge 3 joins A and B again with the face A, B, D.
    const std::vector<TInt32Vector> p = {{0, 0, 0}, {300, 0, 0}, {150, 200, 0}, {150, -200, 50}};
    const std::vector<std::array<int, 2>> e = {{0, 1}, {1, 2}, {2, 0}, {0, 1}, {1, 3}, {3, 0}};
    auto run = [&](std::vector<TInt32Vector>& Added) {
        auto f = ExplicitMesh(p, e, {{0, 1, 2}, {0, 2, 1}, {3, 4, 5}});
        TIntegerMesh im(*f, 1.0f, false);
        EXPECT_TRUE(im.SeparateDuplicateEdges(5));
        EXPECT_TRUE(im.IsSane());
        EXPECT_FALSE(im.HasDegenerateFaces());
        // 3 faces; the random split turns one into three, the edge split
        // turns each of the two faces on edge 0 into two.
        EXPECT_EQ(LiveFaceCount(im), 7);
        std::set<std::array<int32_t, 3>> corners;
        for (int32_t i = 0; i < im.FaceCount(); ++i) {
            const TIntegerFace* g = im.GetFace(i);
            if (!IntegerFaceIsLive(g))
                continue;
            TIntegerNode *x, *y, *z;
            IntegerFaceNodes(g, x, y, z);
            std::array<int32_t, 3> key = {x->Index, y->Index, z->Index};
            std::sort(key.begin(), key.end());
            EXPECT_TRUE(corners.insert(key).second) << "two faces over the same nodes";
        }
        for (int32_t i = static_cast<int32_t>(p.size()); i < im.NodeCount(); ++i)
            Added.push_back(im.GetNode(i)->Position());
    };
    std::vector<TInt32Vector> first, second;
    run(first);
    run(second);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    // The edge's point comes first (the middle of A-B), then the interior
    // point, well inside A, B, C (weights of 0.15 at least); the same on
    // every run.
    EXPECT_TRUE(Int32VectorsEqual(first[0], {150, 0, 0}));
    EXPECT_EQ(first[1].z, 0);
    EXPECT_GE(first[1].y, 200 * 15 / 100 - 5);
    EXPECT_TRUE(Int32VectorsEqual(first[0], second[0]));
    EXPECT_TRUE(Int32VectorsEqual(first[1], second[1]));
}

TEST(IntegerMeshDuplicateEdges, DeletedElementsAreNotSplit)
{
    auto im = IntMesh({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
    TIntegerFace* f = im->GetFace(0);
    TIntegerEdge* e = f->Edge1;
    im->DeleteFace(f);
    im->DeleteEdge(e);
    EXPECT_FALSE(im->SplitEdgeAt(e, 5, 0.5f));
    EXPECT_FALSE(im->SplitFaceAtRandomPoint(f, 5));
    EXPECT_EQ(im->NodeCount(), 3);
    EXPECT_EQ(im->EdgeCount(), 3);
}

TEST(IntegerMeshDuplicateEdges, FaceColoursStayWithTheSplitFaces)
{
    auto f = TwoEdgeGroup({5, -5, -5}, {});
    f->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredFaces>(f->GetFaceCount()));
    auto* colours = f->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    colours->GetInfo(0)->Color = 0x0000FF;
    colours->GetInfo(1)->Color = 0x00FF00;
    TIntegerMesh im(*f, 1.0f, false);
    ASSERT_TRUE(im.SeparateDuplicateEdges(0));
    TQGM_BasicMesh target;
    im.ToMesh(target);
    ASSERT_EQ(target.GetFaceCount(), 3);
    auto* written = target.GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    int32_t red = 0, green = 0;
    for (int32_t i = 0; i < 3; ++i) {
        red += written->GetInfo(i)->Color == 0x0000FFu ? 1 : 0;
        green += written->GetInfo(i)->Color == 0x00FF00u ? 1 : 0;
    }
    EXPECT_EQ(red, 2);
    EXPECT_EQ(green, 1);
}
