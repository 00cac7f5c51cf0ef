#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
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

namespace {

// A sheet over the grid of Cells x Cells squares of Step units, at heights
// drawn from Seed between Low and Low + Range, cut into two triangles each.
void AddBumpySheet(std::vector<TInt32Vector>& P, std::vector<Tri>& T, int32_t Cells, int32_t Step, int32_t Offset,
                   int32_t Low, int32_t Range, uint32_t Seed)
{
    const int base = static_cast<int>(P.size());
    uint32_t s = Seed;
    for (int32_t j = 0; j <= Cells; ++j)
        for (int32_t i = 0; i <= Cells; ++i) {
            s = s * 1664525u + 1013904223u;
            P.push_back({Offset + i * Step, Offset + j * Step, Low + static_cast<int32_t>((s >> 8) % uint32_t(Range))});
        }
    auto at = [&](int32_t i, int32_t j) { return base + j * (Cells + 1) + i; };
    for (int32_t j = 0; j < Cells; ++j)
        for (int32_t i = 0; i < Cells; ++i) {
            T.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            T.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
}

struct TRecorded {
    std::vector<std::array<int64_t, 14>> Infos;
    std::vector<std::array<int64_t, 6>> Touches;
};

std::array<int64_t, 5> PointKey(const TIntegerEdgePoint& P)
{
    return {P.Edge != nullptr ? P.Edge->Index : -1, P.Numerator, P.Denominator, P.FromNode->Index, P.ToNode->Index};
}

TRecorded Recorded(const TQGB_SelfIntersectionContainer& C)
{
    TRecorded r;
    for (int32_t i = 0; i < C.InfoCount(); ++i) {
        const TQGB_SelfIntersectionInfo* info = C.GetInfo(i);
        const auto s = PointKey(info->StartPoint), e = PointKey(info->EndPoint);
        r.Infos.push_back({info->FaceA->Index, info->FaceB->Index, s[0], s[1], s[2], s[3], s[4], e[0], e[1], e[2], e[3],
                           e[4], info->StartEdge2 != nullptr ? info->StartEdge2->Index : -1,
                           info->EndEdge2 != nullptr ? info->EndEdge2->Index : -1});
    }
    for (int32_t i = 0; i < C.TouchPointCount(); ++i) {
        const TQGB_SelfIntersectionTouchPointInfo* t = C.GetTouchPoint(i);
        const auto p = PointKey(t->Point);
        r.Touches.push_back({t->Face->Index, p[0], p[1], p[2], p[3], p[4]});
    }
    return r;
}

// The records of FindIntersections against testing, in FindIntersections'
// order, the pairs around each node, the two faces of each edge and every
// pair of each leaf in the leaf's order; returns the size of the largest
// leaf.
size_t ExpectRecordsAsEachLeafInItsOrder(TIntegerMesh& Mesh, TGMPLibrary* GMP, size_t MinInfos, size_t MinTouches)
{
    TIntegerBucketTree tree(&Mesh);
    TQGB_SelfIntersectionContainer found(&Mesh, 1.0f, GMP);
    tree.FindIntersections(&found, nullptr, nullptr);

    TQGB_SelfIntersectionContainer expected(&Mesh, 1.0f, GMP);
    std::vector<std::vector<TIntegerFace*>> around(static_cast<size_t>(Mesh.NodeCount()));
    for (int32_t i = 0; i < Mesh.FaceCount(); ++i) {
        TIntegerFace* f = Mesh.GetFace(i);
        TIntegerNode* n[3];
        IntegerFaceNodes(f, n[0], n[1], n[2]);
        for (TIntegerNode* k : n)
            around[static_cast<size_t>(k->Index)].push_back(f);
    }
    for (const auto& faces : around)
        for (size_t j = 0; j < faces.size(); ++j)
            for (size_t k = j + 1; k < faces.size(); ++k)
                expected.IntersectFaces(faces[j], faces[k], false);
    for (int32_t i = 0; i < Mesh.EdgeCount(); ++i) {
        TIntegerEdge* e = Mesh.GetEdge(i);
        if (e->Face1 != nullptr && e->Face2 != nullptr)
            expected.IntersectAdjacentFaces(e->Face1, e->Face2);
    }
    int64_t pairs = 0;
    size_t largestLeaf = 0;
    std::function<void(const TIntegerBucketTreeNode*)> visit = [&](const TIntegerBucketTreeNode* node) {
        if (!node->IsLeaf()) {
            visit(node->Child1.get());
            visit(node->Child2.get());
            return;
        }
        const std::vector<TIntegerFace*>& f = node->Faces;
        largestLeaf = std::max(largestLeaf, f.size());
        for (size_t j = 0; j < f.size(); ++j)
            for (size_t k = j + 1; k < f.size(); ++k)
                if (Int32OutboxesOverlap(f[j]->Box, f[k]->Box)) {
                    ++pairs;
                    expected.IntersectFaces(f[j], f[k], true);
                }
    };
    visit(tree.Root());

    EXPECT_EQ(tree.PairCount(), pairs);
    const TRecorded a = Recorded(found), b = Recorded(expected);
    EXPECT_GE(b.Infos.size(), MinInfos);
    EXPECT_GE(b.Touches.size(), MinTouches);
    EXPECT_EQ(a.Infos, b.Infos);
    EXPECT_EQ(a.Touches, b.Touches);
    EXPECT_EQ(found.IntersectedFaces(), expected.IntersectedFaces());
    return largestLeaf;
}

} // namespace

// Two bumpy sheets that cross each other, and one face far off: the split
// towards the far face leaves the sheets in a leaf of their own that no
// further cut of the tree's divides. Its pairs are found in cells of a finer
// split and swept along another axis, but must come out exactly as testing
// every pair of the leaf in its order does.
TEST_F(BucketTreeTest, RecordsInTheOrderOfTestingEachLeafInItsOwnOrder)
{
    std::vector<TInt32Vector> p;
    std::vector<Tri> t;
    AddBumpySheet(p, t, 24, 10, 0, 20, 25, 7);
    AddBumpySheet(p, t, 23, 10, 5, 25, 20, 11);
    const int far = static_cast<int>(p.size());
    p.insert(p.end(), {{20000, 20000, 20000}, {20010, 20000, 20000}, {20000, 20010, 20005}});
    t.push_back({far, far + 1, far + 2});
    auto mesh = IntMesh(p, t);
    EXPECT_GT(ExpectRecordsAsEachLeafInItsOrder(*mesh, GMP.get(), 10, 10), 1000u);
}

// Fans of six faces around one node with spokes and rims of 31,000 units,
// near the longest edge allowed, so plane normals come close to 2^31: the
// rim heights lay corners of one face exactly on, or one unit off, the
// plane of a face across the node. Around the node the pairs must record
// exactly what the full test records.
TEST_F(BucketTreeTest, FansOfLongEdgesRecordAsTheFullTest)
{
    const std::vector<std::array<int32_t, 7>> heights = {
        // the node's height, then the rim's
        {0, 0, 0, 0, 0, 0, 0},   {1, 0, 0, 0, 0, 0, 0},  {0, 1, 0, -1, 0, 1, 0}, {0, 1, 1, 1, 1, 1, -1},
        {0, 1, -1, 1, -1, 1, -1}, {-1, 0, 0, 1, 0, 0, 1}, {0, 2, 0, 0, 0, 0, 1},  {0, 0, 1, 0, 0, -1, 0},
    };
    const int32_t radius = 31000;
    std::vector<TInt32Vector> p;
    std::vector<Tri> t;
    for (size_t f = 0; f < heights.size(); ++f) {
        const int32_t ox = static_cast<int32_t>(f) * 100000;
        const int node = static_cast<int>(p.size());
        p.push_back({ox, 0, heights[f][0]});
        for (int32_t i = 0; i < 6; ++i) {
            const double a = M_PI * i / 3;
            p.push_back({ox + static_cast<int32_t>(std::lround(radius * std::cos(a))),
                         static_cast<int32_t>(std::lround(radius * std::sin(a))), heights[f][size_t(i) + 1]});
        }
        for (int i = 0; i < 6; ++i)
            t.push_back({node, node + 1 + i, node + 1 + (i + 1) % 6});
    }
    auto mesh = IntMesh(p, t);
    ExpectRecordsAsEachLeafInItsOrder(*mesh, GMP.get(), 0, 10);
}

// A pile of blades through one axis, each crossing all the others: one leaf
// with far more pairs to test than faces, which is swept again pair by pair
// instead of holding them all, with the same records.
TEST_F(BucketTreeTest, LeafOfMutuallyCrossingFacesRecordsInItsOwnOrder)
{
    std::vector<TInt32Vector> p;
    std::vector<Tri> t;
    const int32_t blades = 150;
    for (int32_t i = 0; i < blades; ++i) {
        const double a = M_PI * (i + 0.5) / blades;
        const auto x = static_cast<int32_t>(std::lround(1000 * std::cos(a)));
        const auto y = static_cast<int32_t>(std::lround(1000 * std::sin(a)));
        const int base = static_cast<int>(p.size());
        p.insert(p.end(), {{x, y, -500 - i}, {-x, -y, -500 + i}, {i % 7, i % 5, 500 + 3 * i}});
        t.push_back({base, base + 1, base + 2});
    }
    auto mesh = IntMesh(p, t);
    EXPECT_EQ(ExpectRecordsAsEachLeafInItsOrder(*mesh, GMP.get(), 16 * blades + 4096 + 1, 0), size_t(blades));
}

// A mesh large enough for the face records, the pairs around the nodes and
// the leaves to be taken in shares and batches on helper threads: two
// crossing bumpy sheets of 80,000 faces each, two overlapping grid cubes
// and the blade pile whose leaf is swept again pair by pair. The container
// must get the same records in the same order as on one thread, and a stop
// asked late in the search leaves a beginning of them.
TEST_F(BucketTreeTest, HelperThreadsRecordAsOneThread)
{
    std::vector<TInt32Vector> p;
    std::vector<Tri> t;
    AddBumpySheet(p, t, 200, 10, 0, 20, 25, 7);
    AddBumpySheet(p, t, 199, 10, 5, 25, 20, 11);
    AddGridCube(p, t, {3000, 0, 0}, 60, 6);
    AddGridCube(p, t, {3017, 23, 29}, 60, 6);
    const int32_t blades = 150;
    for (int32_t i = 0; i < blades; ++i) {
        const double a = M_PI * (i + 0.5) / blades;
        const auto x = static_cast<int32_t>(std::lround(1000 * std::cos(a)));
        const auto y = static_cast<int32_t>(std::lround(1000 * std::sin(a)));
        const int base = static_cast<int>(p.size());
        p.insert(p.end(), {{x, y + 9000, -500 - i}, {-x, -y + 9000, -500 + i}, {i % 7, i % 5 + 9000, 500 + 3 * i}});
        t.push_back({base, base + 1, base + 2});
    }
    auto mesh = IntMesh(p, t);

    TIntegerBucketTree one(mesh.get());
    TQGB_SelfIntersectionContainer single(mesh.get(), 1.0f, GMP.get());
    one.FindIntersections(&single, nullptr, nullptr);
    const TRecorded expected = Recorded(single);
    ASSERT_GT(expected.Infos.size(), size_t(16 * blades + 4096));
    ASSERT_GT(expected.Touches.size(), 1000u);

    std::vector<int32_t> reports;
    TProgressHandler progress([&](int32_t P, const std::string&) { reports.push_back(P); });
    std::atomic<int64_t> asked{0};
    TIntegerBucketTree helpers(mesh.get(), true);
    TQGB_SelfIntersectionContainer shared(mesh.get(), 1.0f, GMP.get());
    helpers.FindIntersections(&shared, &progress, [&] { return ++asked < 0; });
    const TRecorded found = Recorded(shared);
    EXPECT_EQ(helpers.PairCount(), one.PairCount());
    EXPECT_EQ(found.Infos, expected.Infos);
    EXPECT_EQ(found.Touches, expected.Touches);
    EXPECT_EQ(shared.IntersectedFaces(), single.IntersectedFaces());
    ASSERT_FALSE(reports.empty());
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LE(reports[i - 1], reports[i]);
    EXPECT_EQ(reports.back(), 100);

    // Stopped at the last tenth of the questions: the sweep of the leaves
    // has begun, and what was handed over is where a full run begins.
    const int64_t stopAt = asked.load() * 9 / 10;
    std::atomic<int64_t> askedAgain{0};
    TIntegerBucketTree stopping(mesh.get(), true);
    TQGB_SelfIntersectionContainer stopped(mesh.get(), 1.0f, GMP.get());
    stopping.FindIntersections(&stopped, nullptr, [&] { return ++askedAgain > stopAt; });
    const TRecorded part = Recorded(stopped);
    EXPECT_LT(part.Infos.size() + part.Touches.size(), expected.Infos.size() + expected.Touches.size());
    ASSERT_LE(part.Infos.size(), expected.Infos.size());
    ASSERT_LE(part.Touches.size(), expected.Touches.size());
    EXPECT_TRUE(std::equal(part.Infos.begin(), part.Infos.end(), expected.Infos.begin()));
    EXPECT_TRUE(std::equal(part.Touches.begin(), part.Touches.end(), expected.Touches.begin()));
}

// Faces far apart in Z (a range much wider than their count), many on equal
// Z: the faces still come sorted by minimum Z, ties by Index.
TEST_F(BucketTreeTest, WideZRangeSortsByZThenIndex)
{
    for (const int32_t spread : {3000000, 8000000}) {
        std::vector<TInt32Vector> p;
        std::vector<Tri> t;
        uint32_t s = 12345;
        for (int32_t i = 0; i < 600; ++i) {
            s = s * 1664525u + 1013904223u;
            const int32_t z = static_cast<int32_t>((s >> 8) % 41u) * (spread / 20) - spread;
            const int32_t x = 20 * i;
            const int base = static_cast<int>(p.size());
            p.insert(p.end(), {{x, 0, z + 2}, {x + 10, 0, z}, {x, 10, z + 1}});
            t.push_back({base, base + 1, base + 2});
        }
        auto mesh = IntMesh(p, t);
        TIntegerBucketTree tree(mesh.get());
        std::vector<TIntegerFace*> expected;
        for (int32_t i = 0; i < mesh->FaceCount(); ++i)
            expected.push_back(mesh->GetFace(i));
        std::stable_sort(expected.begin(), expected.end(),
                         [](const TIntegerFace* a, const TIntegerFace* b) { return a->Box.min.z < b->Box.min.z; });
        EXPECT_EQ(tree.SortedFaces(), expected) << spread;
        EXPECT_NE(expected.front()->Box.min.z, expected.back()->Box.min.z);
    }
}
