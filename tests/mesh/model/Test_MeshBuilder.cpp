// Vertex merging on the 0.0001 mm grid, the pair records and the point tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_MeshBuilder.h"
#include "mesh/model/Unit_QGM_RecordChunks.h"
#include "mesh/model/Unit_QGM_STLTree.h"

namespace {

TSTLFacetRecord Facet(TVector3f A, TVector3f B, TVector3f C)
{
    TSTLFacetRecord f{};
    f.Vertex1 = A;
    f.Vertex2 = B;
    f.Vertex3 = C;
    return f;
}

TSTLFacetRecord FacetX(float X1, float X2, float X3)
{
    return Facet({X1, 0.0f, 0.0f}, {X2, 1.0f, 0.0f}, {X3, 0.0f, 1.0f});
}

// The vertex numbers of a builder face's corners.
std::vector<int32_t> CornerIndices(const TMeshBuilder& B, int32_t Face)
{
    std::vector<int32_t> out;
    const TMeshBuilderFace* f = B.GetFaceRecord(Face);
    for (const TMeshBuilderNode* n : {f->Node1, f->Node2, f->Node3})
        for (int32_t i = 0; i < B.NodeCount(); ++i)
            if (B.GetNodeRecord(i) == n)
                out.push_back(i);
    return out;
}

TEST(MeshBuilder, SharedCornersMergeIntoOneVertex)
{
    TMeshBuilder b;
    b.AddFacet(Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 7);
    b.AddFacet(Facet({1, 0, 0}, {1, 1, 0}, {0, 1, 0}), 9);
    EXPECT_EQ(b.NodeCount(), 4);
    ASSERT_EQ(b.FaceCount(), 2);
    EXPECT_EQ(CornerIndices(b, 0), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(CornerIndices(b, 1), (std::vector<int32_t>{1, 3, 2}));
    EXPECT_EQ(b.GetFaceRecord(0)->Tag, 7);
    EXPECT_EQ(b.GetFaceRecord(1)->Tag, 9);
    EXPECT_EQ(b.GetNodeRecord(3)->Links, nullptr);
}

// Each row: the X of the first two corners (the third is far away), whether
// they share a grid cell.
struct TCellCase {
    float X1, X2;
    bool SameCell;
};

TEST(MeshBuilder, CornersMergeByGridCellNotByDistance)
{
    const TCellCase cases[] = {
        {0.00001f, 0.00004f, true},   // both cell 0
        {0.00004f, 0.00006f, false},  // cells 0 and 1, only 0.00002 apart
        {-0.00005f, 0.00005f, true},  // both just below a half as singles: cell 0
        {0.00005f, 0.00004f, true},
        {0.00015f, 0.0002f, true},    // 0.00015 is just above 1.5 cells: cell 2
        {0.00014f, 0.00015f, false},  // cells 1 and 2
        {0.0f, -0.0f, true},
        {0.00025f, 0.0002f, false},   // 2.5000001 rounds to 3 (above the half)
        {1.0f, 1.00005f, true},       // 1.00005 as a single is below the half
    };
    for (const TCellCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.X1 << " / " << c.X2);
        TMeshBuilder b;
        b.AddFacet(Facet({c.X1, 0, 0}, {c.X2, 0, 0}, {5, 5, 5}), 0);
        EXPECT_EQ(b.NodeCount(), c.SameCell ? 2 : 3);
        EXPECT_EQ(b.FaceCount(), c.SameCell ? 0 : 1);
    }
}

TEST(MeshBuilder, TiesGoToTheEvenCell)
{
    // A cell number ends in exactly .5 only for singles such as 1/32:
    // 0.03125 × 10000 = 312.5.
    TMeshBuilder b;
    // 0.03125 × 10000 = 312.5, tie to 312; 0.0312 gives 312 too.
    b.AddFacet(Facet({0.03125f, 0, 0}, {0.0312f, 0, 0}, {5, 5, 5}), 0);
    EXPECT_EQ(b.NodeCount(), 2);
    EXPECT_EQ(b.FaceCount(), 0);
    // 0.09375 × 10000 = 937.5, tie to 938; 0.0938 gives 938.
    TMeshBuilder c;
    c.AddFacet(Facet({0.09375f, 0, 0}, {0.0938f, 0, 0}, {5, 5, 5}), 0);
    EXPECT_EQ(c.NodeCount(), 2);
    // -0.03125 ties to -312.
    TMeshBuilder d;
    d.AddFacet(Facet({-0.03125f, 0, 0}, {-0.0312f, 0, 0}, {5, 5, 5}), 0);
    EXPECT_EQ(d.NodeCount(), 2);
}

TEST(MeshBuilder, FarCoordinatesKeepNeighbouringCellsApart)
{
    // 2000.0 and the next single above it (2000.00012) are cells 20000000
    // and 20000001; as singles both would be 2e7.
    const float x1 = 2000.0f;
    const float x2 = std::nextafter(x1, 3000.0f);
    TMeshBuilder b;
    b.AddFacet(Facet({x1, 0, 0}, {x2, 0, 0}, {0, 1, 0}), 0);
    EXPECT_EQ(b.NodeCount(), 3);
    EXPECT_EQ(b.FaceCount(), 1);
    // Far beyond the grid's integer range every distinct single is its own
    // cell, and the infinities and NaN neither crash nor merge with others.
    const float huge = 1e30f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TMeshBuilder c;
    c.AddFacet(Facet({huge, 0, 0}, {std::nextafter(huge, 0.0f), 0, 0}, {-huge, 0, 0}), 0);
    c.AddFacet(Facet({inf, 0, 0}, {-inf, 0, 0}, {nan, 0, 0}), 0);
    c.AddFacet(Facet({inf, 0, 0}, {-inf, 0, 0}, {nan, 0, 0}), 0);
    EXPECT_EQ(c.NodeCount(), 6);
    EXPECT_EQ(c.FaceCount(), 3);
}

TEST(MeshBuilder, CollapsedTriangleIsDroppedButItsVerticesStay)
{
    TMeshBuilder b;
    b.AddFacet(FacetX(0, 1, 2), 0);
    b.AddFacet(Facet({0.00001f, 5, 5}, {0.00004f, 5, 5}, {9, 9, 9}), 0);
    EXPECT_EQ(b.FaceCount(), 1);
    EXPECT_EQ(b.NodeCount(), 5);
    // The dropped record is reused by the next triangle.
    b.AddFacet(FacetX(0, 1, 3), 4);
    EXPECT_EQ(b.FaceCount(), 2);
    EXPECT_EQ(b.GetFaceRecord(1)->Tag, 4);
    EXPECT_EQ(b.FaceCapacity(), 512);
}

TEST(MeshBuilder, FirstCornerOfACellFixesTheVertexPosition)
{
    TMeshBuilder b;
    b.AddFacet(Facet({1.00001f, 2, 3}, {4, 5, 6}, {7, 8, 9}), 0);
    b.AddFacet(Facet({1.00004f, 2, 3}, {4, 5, 7}, {7, 8, 9}), 0);
    ASSERT_EQ(b.NodeCount(), 4);
    EXPECT_EQ(b.GetNodeRecord(0)->X, 1.00001f);
    EXPECT_EQ(CornerIndices(b, 1), (std::vector<int32_t>{0, 3, 2}));
}

TEST(MeshBuilder, ProgressEveryHundredthOfTheFacets)
{
    for (int32_t count : {0, 1, 50, 250}) {
        SCOPED_TRACE(count);
        std::vector<TSTLFacetRecord> facets;
        for (int32_t i = 0; i < count; ++i)
            facets.push_back(FacetX(static_cast<float>(i), static_cast<float>(i) + 0.5f, 0.25f));
        std::vector<int32_t> reports;
        TMeshBuilder b;
        b.AddFacets(facets.data(), count, [&](int32_t p, const std::string& caption) {
            EXPECT_TRUE(caption.empty());
            reports.push_back(p);
        });
        EXPECT_EQ(b.FaceCount(), count);
        std::vector<int32_t> expected;
        const int32_t step = count / 100;
        int32_t counter = 0;
        for (int32_t i = 0; i < count; ++i)
            if (++counter >= step) {
                expected.push_back(i * 100 / count);
                counter = 0;
            }
        EXPECT_EQ(reports, expected);
        if (count == 50) {
            ASSERT_EQ(reports.size(), 50u);
            EXPECT_EQ(reports[1], 2);
            EXPECT_EQ(reports.back(), 98);
        }
        if (count == 250) {
            EXPECT_EQ(reports.size(), 125u);
        }
    }
    // Without a callback nothing is called.
    std::vector<TSTLFacetRecord> one{FacetX(0, 1, 2)};
    TMeshBuilder b;
    b.AddFacets(one.data(), 1, TProgressCallback());
    EXPECT_EQ(b.FaceCount(), 1);
}

TEST(MeshBuilder, PairsAreFoundFromEitherVertexAndNeverSwapped)
{
    TMeshBuilder b;
    b.AddFacet(FacetX(0, 1, 2), 0);
    TMeshBuilderNode* a = b.GetNodeRecord(0);
    TMeshBuilderNode* c = b.GetNodeRecord(1);
    TMeshBuilderNode* d = b.GetNodeRecord(2);
    TMeshBuilderEdge* ac = b.FindOrAddPair(a, c);
    EXPECT_EQ(ac->UseCount, 1);
    EXPECT_EQ(ac->MeshEdgeIndex, -1);
    EXPECT_EQ(b.FindOrAddPair(c, a), ac);
    EXPECT_EQ(ac->UseCount, 2);
    EXPECT_EQ(ac->NodeA, a);
    EXPECT_EQ(ac->NodeB, c);
    TMeshBuilderEdge* cd = b.FindOrAddPair(c, d);
    EXPECT_NE(cd, ac);
    EXPECT_EQ(b.FindOrAddPair(d, c), cd);
    EXPECT_EQ(b.FindOrAddPair(c, a), ac);
    EXPECT_EQ(ac->UseCount, 3);
    EXPECT_EQ(b.EdgeCount(), 2);
    EXPECT_EQ(b.LinkCount(), 2);
    // Listed only at NodeA.
    EXPECT_EQ(a->Links->Edge, ac);
    EXPECT_EQ(a->Links->Next, nullptr);
    EXPECT_EQ(c->Links->Edge, cd);
    EXPECT_EQ(d->Links, nullptr);
}

TEST(MeshBuilder, RecordsGrowInBlocksOf512)
{
    TMeshBuilder b;
    for (int32_t i = 0; i < 513; ++i)
        b.AddNodeRecord()->Index = i;
    EXPECT_EQ(b.NodeCount(), 513);
    EXPECT_EQ(b.NodeCapacity(), 1024);
    TMeshBuilderNode* first = b.GetNodeRecord(0);
    for (int32_t i = 0; i < 5000; ++i)
        b.AddNodeRecord();
    EXPECT_EQ(b.GetNodeRecord(0), first); // never moved
    EXPECT_EQ(b.GetNodeRecord(512)->Index, 512);
    EXPECT_EQ(b.AddFaceRecord()->Node1, nullptr);
    EXPECT_EQ(b.FaceCapacity(), 512);
    b.DropLastFace();
    b.DropLastFace(); // nothing left to drop
    EXPECT_EQ(b.FaceCount(), 0);
}

// The vertex assignment of a builder that keys a search tree by the cell
// numbers converted to singles: the reference for coordinates small enough
// that the conversion is exact.
std::vector<int32_t> TreeReference(const std::vector<TSTLFacetRecord>& Facets, int32_t& FaceCount)
{
    TSTLBinaryTree tree;
    std::vector<int32_t> corners;
    int32_t nodes = 0;
    FaceCount = 0;
    for (const TSTLFacetRecord& f : Facets) {
        int32_t idx[3];
        const TVector3f v[3] = {f.Vertex1, f.Vertex2, f.Vertex3};
        for (int j = 0; j < 3; ++j) {
            const TTreeKey key{static_cast<float>(std::nearbyint(10000.0 * v[j].x)),
                               static_cast<float>(std::nearbyint(10000.0 * v[j].y)),
                               static_cast<float>(std::nearbyint(10000.0 * v[j].z))};
            void* d = tree.Find(key);
            if (d == nullptr) {
                d = reinterpret_cast<void*>(static_cast<intptr_t>(++nodes));
                tree.Insert(key, d);
            }
            idx[j] = static_cast<int32_t>(reinterpret_cast<intptr_t>(d)) - 1;
        }
        if (idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2])
            continue;
        ++FaceCount;
        corners.insert(corners.end(), idx, idx + 3);
    }
    return corners;
}

TEST(MeshBuilder, SameVerticesAsATreeOfSingleCellKeys)
{
    // Coordinates on a coarse random lattice near a grid of 0.00003 steps,
    // so corners meet, nearly meet and collapse in every way, all within
    // ±1600 mm where single cell keys are exact.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> cell(-3, 3);
    std::uniform_int_distribution<int> base(-1, 1);
    std::vector<TSTLFacetRecord> facets;
    for (int i = 0; i < 20000; ++i) {
        TVector3f v[3];
        for (auto& p : v)
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<float>(base(rng) * 700.0 + cell(rng) * 0.00003);
        facets.push_back(Facet(v[0], v[1], v[2]));
    }
    int32_t refFaces = 0;
    const std::vector<int32_t> ref = TreeReference(facets, refFaces);
    TMeshBuilder b;
    b.AddFacets(facets.data(), static_cast<int32_t>(facets.size()), TProgressCallback());
    ASSERT_EQ(b.FaceCount(), refFaces);
    // Some triangles collapsed and most corners merged.
    ASSERT_GT(refFaces, 15000);
    ASSERT_LT(refFaces, 20000);
    ASSERT_LT(b.NodeCount(), 4000);
    // Corner by corner through a pointer-to-number map of the nodes.
    std::vector<const TMeshBuilderNode*> nodes;
    for (int32_t i = 0; i < b.NodeCount(); ++i)
        nodes.push_back(b.GetNodeRecord(i));
    auto number = [&](const TMeshBuilderNode* n) {
        for (int32_t i = 0; i < b.NodeCount(); i += 512) {
            const int32_t last = std::min(b.NodeCount() - 1, i + 511);
            if (n >= nodes[static_cast<size_t>(i)] && n <= nodes[static_cast<size_t>(last)])
                return i + static_cast<int32_t>(n - nodes[static_cast<size_t>(i)]);
        }
        return -1;
    };
    for (int32_t f = 0; f < refFaces; ++f) {
        const TMeshBuilderFace* r = b.GetFaceRecord(f);
        ASSERT_EQ(number(r->Node1), ref[static_cast<size_t>(3 * f)]) << f;
        ASSERT_EQ(number(r->Node2), ref[static_cast<size_t>(3 * f + 1)]) << f;
        ASSERT_EQ(number(r->Node3), ref[static_cast<size_t>(3 * f + 2)]) << f;
    }
}

// Corner numbers and vertex coordinates of a builder, to compare builders.
struct TBuilderContent {
    std::vector<int32_t> Corners;
    std::vector<float> Coordinates;
    bool operator==(const TBuilderContent&) const = default;
};

TBuilderContent Content(const TMeshBuilder& B)
{
    TBuilderContent c;
    for (int32_t i = 0; i < B.NodeCount(); ++i) {
        const TMeshBuilderNode* n = B.GetNodeRecord(i);
        c.Coordinates.insert(c.Coordinates.end(), {n->X, n->Y, n->Z});
        // Node numbers go into Index so faces can be read back quickly.
        B.GetNodeRecord(i)->Index = i;
    }
    for (int32_t f = 0; f < B.FaceCount(); ++f) {
        const TMeshBuilderFace* r = B.GetFaceRecord(f);
        c.Corners.insert(c.Corners.end(), {r->Node1->Index, r->Node2->Index, r->Node3->Index});
    }
    return c;
}

// Triangles on a small lattice: corners repeat bit for bit within a facet,
// within a few facets and far apart, and some fall into shared cells.
std::vector<TSTLFacetRecord> LatticeSoup(int32_t Count, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int> d(0, 6);
    std::vector<TSTLFacetRecord> facets;
    for (int32_t i = 0; i < Count; ++i) {
        TVector3f v[3];
        for (auto& p : v)
            p = {static_cast<float>(d(rng)) * 0.00004f, static_cast<float>(d(rng)), static_cast<float>(i % 3)};
        facets.push_back(Facet(v[0], v[1], v[2]));
    }
    return facets;
}

TEST(MeshBuilder, OneByOneInBulkAndFromPiecesAgree)
{
    const std::vector<TSTLFacetRecord> facets = LatticeSoup(3000, 99);
    const int32_t count = static_cast<int32_t>(facets.size());
    TMeshBuilder single;
    for (const TSTLFacetRecord& f : facets)
        single.AddFacet(f, 0);
    std::vector<int32_t> bulkReports, pieceReports;
    TMeshBuilder bulk;
    bulk.AddFacets(facets.data(), count, [&](int32_t p, const std::string&) { bulkReports.push_back(p); });
    TMeshBuilder pieces;
    size_t next = 0;
    int32_t calls = 0;
    const bool complete = pieces.AddFacetsFrom(
        [&](TSTLFacetRecord* Buffer, int32_t N) {
            ++calls;
            std::copy(facets.begin() + static_cast<long>(next), facets.begin() + static_cast<long>(next) + N, Buffer);
            next += static_cast<size_t>(N);
            return N;
        },
        count, [&](int32_t p, const std::string&) { pieceReports.push_back(p); });
    EXPECT_TRUE(complete);
    EXPECT_EQ(calls, 1);
    const TBuilderContent expected = Content(single);
    EXPECT_LT(single.FaceCount(), count);
    EXPECT_LT(single.NodeCount(), 200);
    EXPECT_TRUE(Content(bulk) == expected);
    EXPECT_TRUE(Content(pieces) == expected);
    EXPECT_EQ(bulkReports.size(), 100u);
    EXPECT_EQ(pieceReports, bulkReports);
}

TEST(MeshBuilder, FacetsFromASourceThatRunsShort)
{
    const std::vector<TSTLFacetRecord> facets = LatticeSoup(10000, 5);
    size_t next = 0;
    std::vector<int32_t> asked;
    TMeshBuilder b;
    // Gives 5000 of the 10000 facets promised.
    const bool complete = b.AddFacetsFrom(
        [&](TSTLFacetRecord* Buffer, int32_t N) {
            asked.push_back(N);
            const int32_t n = std::min<int32_t>(N, static_cast<int32_t>(5000 - next));
            std::copy(facets.begin() + static_cast<long>(next), facets.begin() + static_cast<long>(next) + n, Buffer);
            next += static_cast<size_t>(n);
            return n;
        },
        10000, TProgressCallback());
    EXPECT_FALSE(complete);
    // Pieces of at most 4096 records; it stops at the short one.
    EXPECT_EQ(asked, (std::vector<int32_t>{4096, 4096}));
    TMeshBuilder expected;
    expected.AddFacets(facets.data(), 5000, TProgressCallback());
    EXPECT_TRUE(Content(b) == Content(expected));
    // Nothing asked for nothing.
    TMeshBuilder none;
    EXPECT_TRUE(none.AddFacetsFrom([](TSTLFacetRecord*, int32_t) -> int32_t { return -1; }, 0, TProgressCallback()));
    EXPECT_FALSE(none.AddFacetsFrom([](TSTLFacetRecord*, int32_t) -> int32_t { return -1; }, 3, TProgressCallback()));
    EXPECT_EQ(none.FaceCount(), 0);
}

TEST(MeshBuilder, CancelledInTheMiddleOfABatchGoesOnCorrectly)
{
    // The progress callback raises (as a cancelled calculation does) after
    // facet 1499, inside a batch; the facets after it then go in one by one.
    // Each facet has corners of its own, so the rest of that batch had been
    // looked at but not added.
    std::vector<TSTLFacetRecord> facets = LatticeSoup(3000, 17);
    for (size_t i = 0; i < facets.size(); ++i) {
        TVector3f v[3] = {facets[i].Vertex1, facets[i].Vertex2, facets[i].Vertex3};
        for (TVector3f& p : v)
            p.z = static_cast<float>(i);
        facets[i] = Facet(v[0], v[1], v[2]);
    }
    TMeshBuilder b;
    int32_t calls = 0;
    EXPECT_THROW(b.AddFacets(facets.data(), 3000,
                             [&](int32_t, const std::string&) {
                                 if (++calls == 50)
                                     throw Exception("calculation terminated");
                             }),
                 Exception);
    for (size_t i = 1500; i < facets.size(); ++i)
        b.AddFacet(facets[i], 0);
    TMeshBuilder expected;
    expected.AddFacets(facets.data(), 3000, TProgressCallback());
    EXPECT_TRUE(Content(b) == Content(expected));
}

TEST(RecordChunks, PiecesAreAlignedSeparateAndKept)
{
    TRecordChunkAllocator a;
    EXPECT_EQ(a.ReservedBytes(), 0u);
    std::vector<std::pair<uint8_t*, size_t>> pieces;
    // Enough for chunks of every size up to the large ones.
    for (int i = 0; i < 600; ++i) {
        const size_t bytes = 1000 + static_cast<size_t>(i % 7) * 4000;
        auto* p = static_cast<uint8_t*>(a.Allocate(bytes));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        std::memset(p, i & 0xFF, bytes);
        pieces.emplace_back(p, bytes);
    }
    size_t total = 0;
    for (const auto& piece : pieces)
        total += piece.second;
    EXPECT_GE(a.ReservedBytes(), total);
    EXPECT_LT(a.ReservedBytes(), total + 2 * TRecordChunkAllocator::HugeChunkSize);
    // A piece larger than a chunk gets one of its own.
    auto* big = static_cast<uint8_t*>(a.Allocate(5 * TRecordChunkAllocator::HugeChunkSize));
    std::memset(big, 0xAB, 5 * TRecordChunkAllocator::HugeChunkSize);
    for (size_t i = 0; i < pieces.size(); ++i)
        for (size_t k = 0; k < pieces[i].second; k += 997)
            ASSERT_EQ(pieces[i].first[k], static_cast<uint8_t>(i & 0xFF)) << i;
    auto* arr = static_cast<uint32_t*>(AllocateLargeArray(3 << 20));
    arr[(3 << 20) / 4 - 1] = 7;
    EXPECT_EQ(arr[(3 << 20) / 4 - 1], 7u);
    FreeLargeArray(arr);
}

TEST(RecordChunks, ChunksTakenAheadHoldTheirPiecesAndTheUnusedOnesAreGivenBack)
{
    constexpr size_t huge = TRecordChunkAllocator::HugeChunkSize;
    TRecordChunkAllocator a;
    a.TakeAhead(24 * huge);
    std::vector<std::pair<uint8_t*, size_t>> pieces;
    const auto add = [&](size_t Bytes) {
        auto* p = static_cast<uint8_t*>(a.Allocate(Bytes));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        std::memset(p, static_cast<int>(pieces.size() & 0xFF), Bytes);
        pieces.emplace_back(p, Bytes);
    };
    // Past the taken chunks, and a piece larger than a chunk between them.
    for (int i = 0; i < 120; ++i)
        add(i == 60 ? 3 * huge : huge / 4);
    a.StopTakingAhead();
    a.StopTakingAhead();
    for (int i = 0; i < 10; ++i)
        add(huge / 4);
    size_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        total += pieces[i].second;
        for (size_t k = 0; k < pieces[i].second; k += 4093)
            ASSERT_EQ(pieces[i].first[k], static_cast<uint8_t>(i & 0xFF)) << i;
        ASSERT_EQ(pieces[i].first[pieces[i].second - 1], static_cast<uint8_t>(i & 0xFF)) << i;
    }
    // Only the chunks handed out count: four pieces fill a huge one, and
    // the large piece has one of its own.
    EXPECT_GE(a.ReservedBytes(), total);
    EXPECT_LE(a.ReservedBytes(), total + 6 * huge);
    // Taking ahead may still run when the allocator goes.
    TRecordChunkAllocator b;
    b.TakeAhead(64 * huge);
    b.Allocate(100);
}

TEST(RecordChunks, AHugeChunkOfAnAllocatorThatWentServesTheNextOne)
{
    constexpr size_t huge = TRecordChunkAllocator::HugeChunkSize;
    uint8_t* first = nullptr;
    {
        TRecordChunkAllocator a;
        first = static_cast<uint8_t*>(a.Allocate(huge));
        std::memset(first, 0xAB, huge);
    }
    TRecordChunkAllocator b;
    auto* again = static_cast<uint8_t*>(b.Allocate(huge));
    EXPECT_EQ(again, first);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(again) % huge, 0u);
    // Writable whole, whether its old pages stayed or the kernel took them.
    std::memset(again, 0x5C, huge);
    for (size_t k = 0; k < huge; k += 4093)
        ASSERT_EQ(again[k], 0x5C);
}

TEST(RecordChunks, MappedArraysHoldTheirBytesAndLargeOnesStartOnAHugePageBoundary)
{
    constexpr size_t huge = TRecordChunkAllocator::HugeChunkSize;
    for (const size_t bytes : {size_t{0}, size_t{1}, size_t{4096}, huge - 1, huge, size_t{2304000}, 3 * huge + 5}) {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<uint8_t*>(AllocateMappedArray(bytes));
        ASSERT_NE(p, nullptr);
        if (bytes >= huge) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % huge, 0u);
        }
        for (size_t k = 0; k < bytes; ++k)
            p[k] = static_cast<uint8_t>(k * 7);
        for (size_t k = 0; k < bytes; k += 4093)
            ASSERT_EQ(p[k], static_cast<uint8_t>(k * 7));
        if (bytes > 0) {
            EXPECT_EQ(p[bytes - 1], static_cast<uint8_t>((bytes - 1) * 7));
        }
        FreeMappedArray(p, bytes);
    }
    FreeMappedArray(nullptr, huge);
    // A large array given back is handed out again for the same length.
    void* first = AllocateMappedArray(3 * huge + 5);
    FreeMappedArray(first, 3 * huge + 5);
    void* again = AllocateMappedArray(3 * huge + 1);
    EXPECT_EQ(again, first);
    static_cast<uint8_t*>(again)[3 * huge] = 1;
    FreeMappedArray(again, 3 * huge + 1);

    // As a vector's allocator: growth, copies and the shrink to size move
    // the contents between heap and mapped arrays.
    std::vector<uint64_t, TMappedArrayAllocator<uint64_t>> v;
    for (uint64_t i = 0; i < 400000; ++i)
        v.push_back(i * 3);
    const std::vector<uint64_t, TMappedArrayAllocator<uint64_t>> copy = v;
    v.resize(1000);
    v.shrink_to_fit();
    EXPECT_EQ(v.capacity(), 1000u);
    for (uint64_t i = 0; i < 400000; i += 999)
        ASSERT_EQ(copy[i], i * 3);
    EXPECT_EQ(v.back(), 999u * 3);
    EXPECT_THROW(TMappedArrayAllocator<uint64_t>().allocate(SIZE_MAX / 4), std::bad_alloc);
}

// ---- the point tree --------------------------------------------------------

// Red-black properties: root black, no red node with a red child, the same
// number of black nodes on every path; in-order keys ascending.
int32_t CheckSubtree(const TSTLBinaryTree& T, const TTreeNode* N, const TTreeNode* Parent, const TTreeKey*& Last,
                     int32_t& Seen)
{
    if (N == T.NilNode())
        return 1;
    EXPECT_EQ(N->Parent, Parent);
    if (N->Color == ncRed) {
        EXPECT_NE(N->Left->Color, ncRed);
        EXPECT_NE(N->Right->Color, ncRed);
    }
    const int32_t l = CheckSubtree(T, N->Left, N, Last, Seen);
    if (Last != nullptr) {
        EXPECT_TRUE(KeyLess(*Last, N->Key));
    }
    Last = &N->Key;
    ++Seen;
    const int32_t r = CheckSubtree(T, N->Right, N, Last, Seen);
    EXPECT_EQ(l, r);
    return l + (N->Color == ncBlack ? 1 : 0);
}

TEST(STLBinaryTree, EmptyTreeFindsNothing)
{
    TSTLBinaryTree t;
    EXPECT_EQ(t.Find({0, 0, 0}), nullptr);
    EXPECT_EQ(t.FindNode({1, 2, 3}), nullptr);
    EXPECT_EQ(t.Root(), t.NilNode());
    EXPECT_EQ(t.Count(), 0);
    EXPECT_EQ(t.BlockCount(), 0);
}

TEST(STLBinaryTree, InsertOfAnExistingKeyReplacesItsData)
{
    TSTLBinaryTree t;
    int a = 0, b = 0;
    t.Insert({1, 2, 3}, &a);
    t.Insert({1, 2, 3}, &b);
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.Find({1, 2, 3}), &b);
    // +0 and -0 are one key; no tolerance otherwise.
    t.Insert({0.0f, 0, 0}, &a);
    EXPECT_EQ(t.Find({-0.0f, 0, 0}), &a);
    EXPECT_EQ(t.Find({std::nextafter(0.0f, 1.0f), 0, 0}), nullptr);
    TTreeNode* n = t.FindOrInsertNode({5, 5, 5});
    EXPECT_EQ(n->Data, nullptr);
    EXPECT_EQ(t.FindOrInsertNode({5, 5, 5}), n);
    EXPECT_EQ(t.Count(), 3);
}

TEST(STLBinaryTree, StaysBalancedAndOrdered)
{
    TSTLBinaryTree t;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, 30);
    std::vector<TTreeKey> keys;
    // Ascending runs and random keys, with many equal X and Y values so all
    // three comparison levels are used; more than one node block.
    for (int i = 0; i < 20000; ++i)
        keys.push_back({static_cast<float>(i / 400), static_cast<float>(i % 400 / 20), static_cast<float>(i % 20)});
    for (int i = 0; i < 10000; ++i)
        keys.push_back({static_cast<float>(d(rng)) + 0.5f, static_cast<float>(d(rng)), static_cast<float>(d(rng))});
    std::vector<int> data(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        t.Insert(keys[i], &data[i]);
    EXPECT_EQ(t.Root()->Color, ncBlack);
    EXPECT_EQ(t.Root()->Parent, nullptr);
    const TTreeKey* last = nullptr;
    int32_t seen = 0;
    const int32_t blackHeight = CheckSubtree(t, t.Root(), nullptr, last, seen);
    EXPECT_EQ(seen, t.Count());
    EXPECT_LE(blackHeight, 2 * 16);
    EXPECT_EQ(t.BlockCount(), (t.Count() + 16383) / 16384);
    EXPECT_EQ(t.Capacity(), 16384 * t.BlockCount());
    // The last insert of each key wins.
    for (size_t i = keys.size(); i-- > 0;) {
        void* found = t.Find(keys[i]);
        ASSERT_NE(found, nullptr);
        if (found == &data[i])
            continue;
        // A later duplicate replaced it.
        bool later = false;
        for (size_t j = i + 1; j < keys.size() && !later; ++j)
            later = KeyEqual(keys[j], keys[i]) && found == &data[j];
        EXPECT_TRUE(later);
    }
}

} // namespace
