#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"
#include "tests/mesh/boolean/IntegerMeshTestUtil.h"

using namespace intmeshtest;

namespace {

// The closed surface of the cube [O, O + S]^3, each side cut into N x N
// squares of two triangles, outward facing.
void AddGridCube(std::vector<TInt32Vector>& P, std::vector<Tri>& T, TInt32Vector O, int32_t S, int32_t N)
{
    // Corners and side borders are shared, so the surface is closed.
    std::map<std::array<int32_t, 3>, int> index;
    for (int32_t axis = 0; axis < 3; ++axis)
        for (int32_t side = 0; side < 2; ++side) {
            const int32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
            std::vector<int> grid;
            for (int32_t j = 0; j <= N; ++j)
                for (int32_t i = 0; i <= N; ++i) {
                    int32_t c[3];
                    c[axis] = side * S;
                    c[u] = i * S / N;
                    c[v] = j * S / N;
                    const std::array<int32_t, 3> key = {O.x + c[0], O.y + c[1], O.z + c[2]};
                    auto it = index.find(key);
                    if (it == index.end()) {
                        it = index.emplace(key, static_cast<int>(P.size())).first;
                        P.push_back({key[0], key[1], key[2]});
                    }
                    grid.push_back(it->second);
                }
            for (int32_t j = 0; j < N; ++j)
                for (int32_t i = 0; i < N; ++i) {
                    const int g = j * (N + 1) + i;
                    const int a = grid[g], b = grid[g + 1], c = grid[g + N + 1], d = grid[g + N + 2];
                    if (side == 1) {
                        T.push_back({a, b, d});
                        T.push_back({a, d, c});
                    } else {
                        T.push_back({a, d, b});
                        T.push_back({a, c, d});
                    }
                }
        }
}

using TPairSet = std::set<std::pair<int32_t, int32_t>>;

TPairSet InfoPairs(const TQGB_SelfIntersectionContainer& C)
{
    TPairSet s;
    for (int32_t i = 0; i < C.InfoCount(); ++i) {
        const int32_t a = C.GetInfo(i)->FaceA->Index, b = C.GetInfo(i)->FaceB->Index;
        s.insert({std::min(a, b), std::max(a, b)});
    }
    return s;
}

class BucketTreeTest : public ::testing::Test {
protected:
    void SetUp() override { GMP = std::make_unique<TGMPLibrary>("libgmp.so.10"); }
    std::unique_ptr<TGMPLibrary> GMP;
};

} // namespace

TEST_F(BucketTreeTest, FindsTheSamePairsAsTestingEveryPair)
{
    std::vector<TInt32Vector> p;
    std::vector<Tri> t;
    AddGridCube(p, t, {0, 0, 0}, 60, 6);
    AddGridCube(p, t, {17, 23, 29}, 60, 6);
    auto mesh = IntMesh(p, t);
    TIntegerBucketTree tree(mesh.get());
    EXPECT_GT(tree.NodeCount(), 1);
    EXPECT_GT(tree.MemoryUsage(), 72 + 24);
    const std::vector<TIntegerFace*>& sorted = tree.SortedFaces();
    for (size_t i = 1; i < sorted.size(); ++i) {
        const TIntegerFace *a = sorted[i - 1], *b = sorted[i];
        EXPECT_TRUE(a->Box.min.z < b->Box.min.z || (a->Box.min.z == b->Box.min.z && a->Index < b->Index));
    }
    TQGB_SelfIntersectionContainer found(mesh.get(), 1.0f, GMP.get());
    tree.FindIntersections(&found, nullptr, nullptr);
    EXPECT_GT(tree.PairCount(), 0);
    EXPECT_GE(tree.VisitedCount(), tree.NodeCount());

    TQGB_SelfIntersectionContainer all(mesh.get(), 1.0f, GMP.get());
    for (int32_t i = 0; i < mesh->FaceCount(); ++i)
        for (int32_t j = i + 1; j < mesh->FaceCount(); ++j)
            all.IntersectFaces(mesh->GetFace(i), mesh->GetFace(j), false);
    const TPairSet expected = InfoPairs(all);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(InfoPairs(found), expected);
    EXPECT_EQ(found.IntersectedFaces(), all.IntersectedFaces());
}

TEST_F(BucketTreeTest, SplitDecisions)
{
    // A closed box of 9 units: one leaf.
    auto small = IntMesh(CubePoints(9), meshtest::CubeTriangles());
    TIntegerBucketTree a(small.get());
    EXPECT_EQ(a.NodeCount(), 1);
    EXPECT_TRUE(a.Root()->IsLeaf());
    EXPECT_FALSE(a.Root()->Splittable);
    // Long thin faces that all cross every cut of the long axis: the split
    // is tried and dropped.
    auto thin = IntMesh({{0, 0, 0}, {100, 0, 0}, {0, 1, 0}, {100, 1, 1}, {0, 0, 1}, {100, 0, 1}},
                        {{0, 1, 2}, {3, 4, 5}});
    TIntegerBucketTree b(thin.get());
    EXPECT_EQ(b.NodeCount(), 1);
    EXPECT_TRUE(b.Root()->Splittable);
    EXPECT_EQ(b.Root()->SplitAxis, 0);
    EXPECT_EQ(b.Root()->Bounds1.max.x, 50);
    EXPECT_EQ(b.Root()->Bounds2.min.x, 51);
    EXPECT_EQ(b.Root()->Faces.size(), 2u);
    EXPECT_GT(b.MemoryUsage(), 72 + 24);
    // A negative box truncates its middle towards zero.
    auto neg = IntMesh({{-101, 0, 0}, {-90, 0, 0}, {-101, 1, 0}, {-10, 0, 0}, {0, 0, 0}, {-10, 1, 0}},
                       {{0, 1, 2}, {3, 4, 5}});
    TIntegerBucketTree c(neg.get());
    EXPECT_EQ(c.Root()->Bounds1.max.x, -50);
    EXPECT_FALSE(c.Root()->IsLeaf());
}

TEST_F(BucketTreeTest, SharedNodePairIsRecordedOnceAcrossLeaves)
{
    std::vector<TInt32Vector> p;
    std::vector<Tri> t;
    AddGridCube(p, t, {1000, 1000, 1000}, 40, 4); // far away, forces splits
    const int base = static_cast<int>(p.size());
    p.insert(p.end(), {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {50, 50, 50}, {50, 50, -50}});
    t.push_back({base, base + 1, base + 2});
    t.push_back({base, base + 3, base + 4});
    auto mesh = IntMesh(p, t);
    TIntegerBucketTree tree(mesh.get());
    TQGB_SelfIntersectionContainer c(mesh.get(), 1.0f, GMP.get());
    tree.FindIntersections(&c, nullptr, nullptr);
    EXPECT_GT(tree.NodeCount(), 1);
    ASSERT_EQ(c.InfoCount(), 1);
}

TEST_F(BucketTreeTest, DegenerateMeshTerminationAndProgress)
{
    std::vector<int32_t> reports;
    TProgressHandler progress([&](int32_t P, const std::string&) { reports.push_back(P); });
    const size_t intervals = progress.IntervalCount();
    reports.clear();

    auto flat = IntMesh({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {0, 5, 0}, {5, 5, 5}, {0, 9, 3}}, {{0, 1, 2}, {3, 4, 5}});
    TIntegerBucketTree d(flat.get());
    TQGB_SelfIntersectionContainer dc(flat.get(), 1.0f, GMP.get());
    try {
        d.FindIntersections(&dc, &progress, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "degenerate faces in mesh!");
    }
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(dc.InfoCount(), 0);

    std::vector<TInt32Vector> p;
    std::vector<Tri> t;
    AddGridCube(p, t, {0, 0, 0}, 60, 6);
    AddGridCube(p, t, {17, 23, 29}, 60, 6);
    auto mesh = IntMesh(p, t);
    TIntegerBucketTree tree(mesh.get());
    TQGB_SelfIntersectionContainer stopped(mesh.get(), 1.0f, GMP.get());
    int32_t asked = 0;
    tree.FindIntersections(&stopped, nullptr, [&] { return ++asked > 0; });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(stopped.InfoCount(), 0);
    EXPECT_EQ(stopped.TouchPointCount(), 0);

    TQGB_SelfIntersectionContainer withProgress(mesh.get(), 1.0f, GMP.get());
    tree.FindIntersections(&withProgress, &progress, [] { return false; });
    ASSERT_FALSE(reports.empty());
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1], reports[i]);
    EXPECT_EQ(reports.back(), 100);
    EXPECT_EQ(progress.IntervalCount(), intervals);
    TQGB_SelfIntersectionContainer silent(mesh.get(), 1.0f, GMP.get());
    tree.FindIntersections(&silent, nullptr, nullptr);
    EXPECT_EQ(InfoPairs(silent), InfoPairs(withProgress));
    EXPECT_EQ(silent.InfoCount(), withProgress.InfoCount());
}
