// STL facets go straight into the basic mesh's blocks. The result must be
// the one of the mesh builder and AddTriangleSoup record for record: node,
// edge and face order, every link, tag and count, the digest and the
// volume, on the OpenCASCADE sample parts and on generated parts with
// collapsed facets, over-used edges, far and non-finite coordinates.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/containers/Unit_UniCode.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/formats/Unit_QGM_STL.h"
#include "mesh/model/Unit_QGM_MeshBuilder.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

// Checks that a basic mesh built straight from STL facets equals, bit for bit and index for index,
// the one built through TMeshBuilder. Sphere and AwkwardPart make the facets, or a file supplies
// them; ThroughTheBuilder builds the reference, scaled by UnitScaling, and the direct calls build
// the other mesh. ExpectSameMesh then compares the two. It also appends a node and an edge to its
// second mesh, so it has to be the last use of that mesh in its finished state. Further tests stop
// the build early, by a short source or an exception, and demand an empty mesh that can be filled
// again.
std::unique_ptr<TMMatrix> UnitScaling(uint8_t Units)
{
    if (Units == 2)
        return TMMatrix::CreateScaling(25.4f, 25.4f, 25.4f);
    if (Units != 1)
        return TMMatrix::CreateScaling(LengthUnitFactor, LengthUnitFactor, LengthUnitFactor);
    return nullptr;
}

// The builder's way: the whole soup, the pair lists, then the mesh.
std::unique_ptr<TQGM_BasicMesh> ThroughTheBuilder(const TSTLFacetRecord* Facets, int32_t Count, uint8_t Units,
                                                  const TProgressCallback& OnProgress = {})
{
    TMeshBuilder builder;
    builder.AddFacets(Facets, Count, OnProgress);
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    // For units 1 the pointer is null, so the soup goes in without a matrix. Otherwise the
    // temporary matrix lives until this statement ends, long enough for the call.
    mesh->AddTriangleSoup(builder, UnitScaling(Units).get());
    return mesh;
}

// The two meshes hold different face objects, so links are compared by index. A missing face
// becomes -1 and therefore matches only another missing face.
int32_t IndexOf(const TMeshFace* F) { return F == nullptr ? -1 : F->Index; }

std::string Hex(const TMeshDigest& D)
{
    static const char* const digits = "0123456789abcdef";
    std::string s;
    for (const uint8_t b : D) {
        // High half first: the byte 0x3f gives "3f". Text makes a digest mismatch readable in the
        // test output.
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Compares the bit patterns, not the values: a NaN equals the same NaN, which the awkward part
// needs, and 0.0 differs from -0.0, which a plain comparison would let pass.
void ExpectSameFloat(float A, float B, const char* What, int32_t I)
{
    uint32_t a, b;
    std::memcpy(&a, &A, 4);
    std::memcpy(&b, &B, 4);
    EXPECT_EQ(a, b) << What << " " << I;
}

// Every record, link, tag and count, the blocks held, the digest and the
// volume.
void ExpectSameMesh(TQGM_BasicMesh& Old, TQGM_BasicMesh& New)
{
    // A wrong count leaves this function at once, because the loops below index both meshes by the
    // counts of Old and could run past the end of New.
    ASSERT_EQ(Old.GetNodeCount(), New.GetNodeCount());
    ASSERT_EQ(Old.GetEdgeCount(), New.GetEdgeCount());
    ASSERT_EQ(Old.GetFaceCount(), New.GetFaceCount());
    EXPECT_EQ(Old.GetMemoryUsage(), New.GetMemoryUsage());
    EXPECT_EQ(Old.IsModified(), New.IsModified());
    int32_t faults = 0;
    for (int32_t i = 0; i < Old.NodeCount() && faults < 10; ++i) {
        const TMeshNode* a = Old.Node(i);
        const TMeshNode* b = New.Node(i);
        ExpectSameFloat(a->X, b->X, "node x", i);
        ExpectSameFloat(a->Y, b->Y, "node y", i);
        ExpectSameFloat(a->Z, b->Z, "node z", i);
        EXPECT_EQ(a->Tag, b->Tag) << "node " << i;
        // HasFailure looks at the whole running test, so from the first bad node on each further
        // node adds one. If node 5 is the first to differ, nodes 5 to 14 are still compared, then
        // the loop ends. Any failure also keeps the edge and face loops from starting.
        faults += ::testing::Test::HasFailure() ? 1 : 0;
    }
    for (int32_t i = 0; i < Old.EdgeCount() && !::testing::Test::HasFailure(); ++i) {
        const TMeshEdge* a = Old.Edge(i);
        const TMeshEdge* b = New.Edge(i);
        // A node's tag stands for its position here. Equal tags show that both edges join the same
        // nodes, and the pointer checks that follow show that the tag leads back to the very node
        // in New, not just to one with the right number.
        EXPECT_EQ(a->Node1->Tag, b->Node1->Tag) << "edge " << i;
        EXPECT_EQ(a->Node2->Tag, b->Node2->Tag) << "edge " << i;
        EXPECT_EQ(b->Node1, New.Node(b->Node1->Tag)) << "edge " << i;
        EXPECT_EQ(b->Node2, New.Node(b->Node2->Tag)) << "edge " << i;
        EXPECT_EQ(a->Index, b->Index) << "edge " << i;
        EXPECT_EQ(a->Tag, b->Tag) << "edge " << i;
        EXPECT_EQ(IndexOf(a->Face1), IndexOf(b->Face1)) << "edge " << i;
        EXPECT_EQ(IndexOf(a->Face2), IndexOf(b->Face2)) << "edge " << i;
    }
    for (int32_t i = 0; i < Old.FaceCount() && !::testing::Test::HasFailure(); ++i) {
        const TMeshFace* a = Old.Face(i);
        const TMeshFace* b = New.Face(i);
        EXPECT_EQ(a->Edge1->Index, b->Edge1->Index) << "face " << i;
        EXPECT_EQ(a->Edge2->Index, b->Edge2->Index) << "face " << i;
        EXPECT_EQ(a->Edge3->Index, b->Edge3->Index) << "face " << i;
        EXPECT_EQ(b->Edge1, New.Edge(b->Edge1->Index)) << "face " << i;
        EXPECT_EQ(a->Tag, b->Tag) << "face " << i;
        EXPECT_EQ(a->Index, b->Index) << "face " << i;
    }
    TMeshDigest da{}, db{};
    Old.GetHash(da);
    New.GetHash(db);
    EXPECT_EQ(Hex(da), Hex(db));
    float va = 0, aa = 0, vb = 0, ab = 0;
    Old.GetVolumeAndArea(va, aa, nullptr);
    New.GetVolumeAndArea(vb, ab, nullptr);
    ExpectSameFloat(va, vb, "volume", 0);
    ExpectSameFloat(aa, ab, "area", 0);
    // Only agreement is asked for, not soundness, since the same check runs on parts with
    // over-used pairs.
    EXPECT_EQ(Old.IsTopologySane(), New.IsTopologySane());
    // What the next Add finds beyond the counts is zero, as in fresh blocks.
    TMeshNode* n = New.AddNode();
    EXPECT_EQ(n->X, 0.0f);
    // Node 0 exists even if the mesh came out empty, because n was just added; the edge then joins
    // n to itself, which is enough to look at its fresh fields.
    TMeshEdge* e = New.AddEdge(New.Node(0), n);
    EXPECT_EQ(e->Face1, nullptr);
    EXPECT_EQ(e->Face2, nullptr);
    EXPECT_EQ(e->Tag, 0);
}

TSTLFacetRecord Facet(TVector3f A, TVector3f B, TVector3f C)
{
    // The braces zero whatever else the record holds, so no stray bytes get into the facets or
    // into a file written from them.
    TSTLFacetRecord f{};
    f.Vertex1 = A;
    f.Vertex2 = B;
    f.Vertex3 = C;
    return f;
}

// A closed UV sphere, facet order shuffled in runs so that vertices come
// back late as well as soon.
std::vector<TSTLFacetRecord> Sphere(int32_t Rings, int32_t Segments, float Radius, TVector3f Centre)
{
    auto point = [&](int32_t i, int32_t j) -> TVector3f {
        // The poles are returned directly because sin(M_PI) is not exactly 0: computed, the bottom
        // pole would be a slightly different point for each segment.
        if (i == 0)
            return {Centre.x, Centre.y, Centre.z + Radius};
        if (i == Rings)
            return {Centre.x, Centre.y, Centre.z - Radius};
        // The remainder makes the last column reuse the angle of column 0, so the seam closes with
        // identical bits; sin(2 * M_PI) would miss 0 by a little.
        const double t = M_PI * i / Rings, p = 2 * M_PI * (j % Segments) / Segments;
        return {static_cast<float>(Centre.x + Radius * std::sin(t) * std::cos(p)),
                static_cast<float>(Centre.y + Radius * std::sin(t) * std::sin(p)),
                static_cast<float>(Centre.z + Radius * std::cos(t))};
    };
    std::vector<TSTLFacetRecord> f;
    for (int32_t i = 0; i < Rings; ++i)
        for (int32_t j = 0; j < Segments; ++j) {
            // Each patch is cut along a-c. In the top ring a and d are both the pole, in the
            // bottom ring b and c are, so one of the two triangles would collapse there and is
            // left out. That gives 2 * Segments * (Rings - 1) facets, for example 2 * 90 * 59 =
            // 10620 for 60 rings and 90 segments.
            const TVector3f a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            if (i != Rings - 1)
                f.push_back(Facet(a, b, c));
            if (i != 0)
                f.push_back(Facet(a, c, d));
        }
    return f;
}

// The sphere with everything that turns a soup into a hard case.
std::vector<TSTLFacetRecord> AwkwardPart()
{
    std::vector<TSTLFacetRecord> f = Sphere(40, 64, 25.0f, {3.0f, -7.0f, 11.0f});
    // A fixed seed gives the same part on every call, so tests that build it separately work on
    // equal facets. The shuffled range needs at least 1500 facets; this sphere has 2 * 64 * 39 =
    // 4992.
    std::mt19937 rng(25);
    std::shuffle(f.begin() + 500, f.begin() + 1500, rng);
    // Copies, not references: the push_back calls below may move the vector's storage. Both facets
    // lie before the shuffled range, so they are still the first two at the top pole.
    const TSTLFacetRecord first = f[0], second = f[1];
    // A fin on an edge of the sphere, a facet given twice and once turned:
    // pairs on three and four sides.
    f.push_back(Facet(first.Vertex1, first.Vertex2, {40, 40, 40}));
    f.push_back(second);
    f.push_back(Facet(second.Vertex3, second.Vertex2, second.Vertex1));
    // Collapsed facets: a repeated corner, and corners 0.00002 mm apart
    // that share a grid cell though their bits differ.
    f.push_back(Facet(first.Vertex1, first.Vertex1, first.Vertex3));
    f.push_back(Facet({1.00001f, 2, 3}, {1.000012f, 2, 3}, {5, 5, 5}));
    // Corners that merge with the sphere's by the grid, not by their bits.
    const TVector3f near = {first.Vertex2.x + 2e-6f, first.Vertex2.y, first.Vertex2.z};
    f.push_back(Facet(near, first.Vertex3, {-40, 0, 0}));
    // Half-way values on the grid, far coordinates beyond the cells and
    // values that are no numbers.
    f.push_back(Facet({0.00005f, 0.00015f, 0.00025f}, {0.00005f, 1, 0}, {0, 0.00015f, 1}));
    const float big = 1e20f, inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    f.push_back(Facet({big, 0, 0}, {-big, 0, 0}, {0, big, 0}));
    // This facet and the next share their first two corners, so non-finite corners also come up a
    // second time.
    f.push_back(Facet({inf, 0, 0}, {nan, 0, 0}, {0, -inf, 0}));
    f.push_back(Facet({inf, 0, 0}, {nan, 0, 0}, {0, 1, 2}));
    // Random corners from a small set: many over-used pairs.
    std::uniform_int_distribution<int> pick(0, 11);
    for (int32_t i = 0; i < 300; ++i) {
        auto p = [&] {
            // Twelve points on a 3 by 4 grid, for example k = 7 gives (0.5, 0.5, 100). They form
            // only 66 distinct pairs, while 300 facets bring 900 sides. Corners drawn twice in one
            // facet add more collapsed ones.
            const int k = pick(rng);
            return TVector3f{static_cast<float>(k % 3) * 0.5f, static_cast<float>(k / 3) * 0.25f, 100.0f};
        };
        f.push_back(Facet(p(), p(), p()));
    }
    return f;
}

TEST(STLDirectPath, GeneratedPartsComeOutAsFromTheBuilder)
{
    struct TCase {
        const char* Name;
        std::vector<TSTLFacetRecord> Facets;
    } cases[] = {
        {"closed sphere", Sphere(60, 90, 10.0f, {0, 0, 0})},
        {"awkward part", AwkwardPart()},
        {"one facet", {Facet({0, 0, 0}, {1, 0, 0}, {0, 1, 0})}},
        {"only collapsed facets", {Facet({0, 0, 0}, {0, 0, 0}, {0, 1, 0}), Facet({2, 0, 0}, {2, 0, 0}, {2, 0, 0})}},
    };
    for (const TCase& c : cases)
        for (uint8_t units : {uint8_t{1}, uint8_t{2}, uint8_t{0}}) {
            // The three codes take the three branches of UnitScaling: 1 no matrix, 2 the factor
            // 25.4, 0 LengthUnitFactor. Both meshes are built anew for each code, as the
            // comparison changes the second.
            SCOPED_TRACE(std::string(c.Name) + ", units " + std::to_string(units));
            const int32_t n = static_cast<int32_t>(c.Facets.size());
            std::unique_ptr<TQGM_BasicMesh> old = ThroughTheBuilder(c.Facets.data(), n, units);
            std::unique_ptr<TQGM_BasicMesh> now = TQGM_BasicMesh::CreateFromSTLFacets(c.Facets.data(), n, units, {});
            ExpectSameMesh(*old, *now);
        }
}

TEST(STLDirectPath, TheAwkwardPartReallyHasOverUsedPairsAndCollapsedFacets)
{
    // Guards the case above: the part must reach the counting pass.
    const std::vector<TSTLFacetRecord> f = AwkwardPart();
    std::unique_ptr<TQGM_BasicMesh> m = TQGM_BasicMesh::CreateFromSTLFacets(f.data(), static_cast<int32_t>(f.size()), 1, {});
    // Fewer faces than facets shows that some facets were dropped as collapsed.
    EXPECT_LT(m->GetFaceCount(), static_cast<int32_t>(f.size()));
    int32_t sharedPairs = 0;
    // Looks for separate edge records that join the same two nodes. Each edge is compared only
    // with the 39 after it, which keeps the search short; one hit is enough.
    for (int32_t i = 0; i < m->EdgeCount(); ++i)
        for (int32_t j = i + 1; j < std::min(m->EdgeCount(), i + 40); ++j)
            sharedPairs += EdgesJoinSameNodes(m->Edge(i), m->Edge(j)) ? 1 : 0;
    EXPECT_GT(sharedPairs, 0);
}

TEST(STLDirectPath, ProgressIsReportedAsByTheBuilder)
{
    const std::vector<TSTLFacetRecord> f = AwkwardPart();
    // The whole part, a short run and a single facet. The percentages must agree in value, number
    // and order; the message text is not compared.
    for (int32_t n : {static_cast<int32_t>(f.size()), 50, 1}) {
        std::vector<int32_t> old, now;
        ThroughTheBuilder(f.data(), n, 1, [&](int32_t P, const std::string&) { old.push_back(P); });
        TQGM_BasicMesh::CreateFromSTLFacets(f.data(), n, 1, [&](int32_t P, const std::string&) { now.push_back(P); });
        // Without this, two callbacks that were never called would pass as equal.
        EXPECT_FALSE(now.empty());
        EXPECT_EQ(old, now) << n;
    }
}

TEST(STLDirectPath, AShortSourceOrAFailureLeavesTheMeshEmptyAndUsable)
{
    const std::vector<TSTLFacetRecord> f = Sphere(30, 40, 5.0f, {0, 0, 0});
    const int32_t n = static_cast<int32_t>(f.size());
    {
        TQGM_BasicMesh m;
        int32_t given = 0;
        const bool complete = m.AddSTLFacetsFrom(
            [&](TSTLFacetRecord* Buffer, int32_t N) {
                // The source runs dry 100 facets before the promised n: it hands out what is left
                // and then 0, so the build must notice the shortage and return false.
                const int32_t k = std::min(N, n - 100 - given);
                std::memcpy(static_cast<void*>(Buffer), f.data() + given, sizeof(TSTLFacetRecord) * k);
                given += k;
                return k;
            },
            n, nullptr, {});
        EXPECT_FALSE(complete);
        EXPECT_EQ(m.GetNodeCount(), 0);
        EXPECT_EQ(m.GetEdgeCount(), 0);
        EXPECT_EQ(m.GetFaceCount(), 0);
        // The blocks it keeps read as new ones.
        m.AddSTLFacets(f.data(), n, 1, {});
        ExpectSameMesh(*ThroughTheBuilder(f.data(), n, 1), m);
    }
    {
        TQGM_BasicMesh m;
        // A type of its own, so that no other exception can be taken for the one thrown by the
        // callback.
        struct TStop {};
        EXPECT_THROW(m.AddSTLFacets(f.data(), n, 1,
                                    [](int32_t P, const std::string&) {
                                        if (P >= 60)
                                            throw TStop();
                                    }),
                     TStop);
        // The exception has to reach the caller, and by 60 percent records may already have been
        // written, so the counts must be back at zero and the next node must read as new.
        EXPECT_EQ(m.GetNodeCount(), 0);
        EXPECT_EQ(m.GetFaceCount(), 0);
        TMeshNode* node = m.AddNode();
        EXPECT_EQ(node->X, 0.0f);
        EXPECT_EQ(node->Tag, 0);
    }
}

// A part of many pieces is read while it is merged. The source is still
// asked one call at a time, piece after piece, and a short piece or a
// failure anywhere ends the build as it does at the start, with no call
// after it.
TEST(STLDirectPath, APartOfManyPiecesIsAskedForInTurnAndEndsWhereItsSourceDoes)
{
    const std::vector<TSTLFacetRecord> f = Sphere(100, 160, 20.0f, {1, 2, 3});
    const int32_t n = static_cast<int32_t>(f.size());
    // The cases below count in pieces of 4096 facets. The sphere has 2 * 160 * 99 = 31680, which
    // is seven full pieces and 3008 more, so the middle cases really end between other pieces.
    ASSERT_GT(n, 6 * 4096);
    struct TCase {
        const char* Name;
        int32_t GivenUpTo;  // facets the source has
        int32_t ThrowsFrom; // the source fails when asked from here on, -1 never
    } cases[] = {
        {"whole", n, -1},
        {"short in the last piece", n - 100, -1},
        {"short in the middle", 3 * 4096 + 7, -1},
        {"nothing after a full piece", 3 * 4096, -1},
        {"failing in the middle", n, 4 * 4096},
    };
    struct TStop {};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TQGM_BasicMesh m;
        // Counts the calls in progress. It is atomic because calls might come from different
        // threads; a previous value other than 0 means that two overlapped.
        std::atomic<int32_t> inside{0};
        bool overlapped = false;
        int32_t given = 0, callsAfterTheEnd = 0;
        bool ended = false;
        const auto source = [&](TSTLFacetRecord* Buffer, int32_t N) {
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            struct TLeave {
                std::atomic<int32_t>& Inside;
                // Runs on return and on throw alike; otherwise the failing case would leave the
                // count at 1.
                ~TLeave() { Inside.fetch_sub(1); }
            } leave{inside};
            if (ended)
                ++callsAfterTheEnd;
            // Checked before anything is copied: with pieces of 4096 the fifth call, at 16384
            // facets given, is the one that fails.
            if (c.ThrowsFrom >= 0 && given >= c.ThrowsFrom) {
                ended = true;
                throw TStop();
            }
            const int32_t k = std::max(0, std::min(N, c.GivenUpTo - given));
            std::memcpy(static_cast<void*>(Buffer), f.data() + given, sizeof(TSTLFacetRecord) * static_cast<size_t>(k));
            given += k;
            // Anything less than asked for is the end, 0 included. With 3 * 4096 facets to give,
            // three full pieces leave this false and the fourth call, with k = 0, sets it; a fifth
            // would be counted as a call after the end.
            ended = k < N;
            return k;
        };
        if (c.ThrowsFrom >= 0) {
            EXPECT_THROW(m.AddSTLFacetsFrom(source, n, nullptr, {}), TStop);
        } else {
            // True is expected only when the source had all n facets.
            EXPECT_EQ(m.AddSTLFacetsFrom(source, n, nullptr, {}), c.GivenUpTo == n);
        }
        EXPECT_FALSE(overlapped);
        EXPECT_EQ(callsAfterTheEnd, 0);
        if (c.GivenUpTo == n && c.ThrowsFrom < 0) {
            ExpectSameMesh(*ThroughTheBuilder(f.data(), n, 1), m);
            continue;
        }
        EXPECT_EQ(m.GetNodeCount(), 0);
        EXPECT_EQ(m.GetEdgeCount(), 0);
        EXPECT_EQ(m.GetFaceCount(), 0);
        // The blocks it keeps read as new ones.
        m.AddSTLFacets(f.data(), n, 1, {});
        ExpectSameMesh(*ThroughTheBuilder(f.data(), n, 1), m);
    }
}

TEST(STLDirectPath, AMeshThatHoldsSomethingTakesTheFacetsAsBefore)
{
    const std::vector<TSTLFacetRecord> a = Sphere(10, 12, 5.0f, {0, 0, 0});
    // This sphere starts at x = 17 and the first ends at x = 5, so they share no corner. The
    // second batch must be appended behind records already there, with links that point to the
    // right place.
    const std::vector<TSTLFacetRecord> b = Sphere(8, 10, 3.0f, {20, 0, 0});
    TMeshBuilder builder;
    builder.AddFacets(a.data(), static_cast<int32_t>(a.size()), {});
    TQGM_BasicMesh old;
    old.AddTriangleSoup(builder, nullptr);
    TMeshBuilder second;
    second.AddFacets(b.data(), static_cast<int32_t>(b.size()), {});
    old.AddTriangleSoup(second, nullptr);
    TQGM_BasicMesh now;
    // Units 1 matches the null matrix given to the reference.
    now.AddSTLFacets(a.data(), static_cast<int32_t>(a.size()), 1, {});
    now.AddSTLFacets(b.data(), static_cast<int32_t>(b.size()), 1, {});
    ExpectSameMesh(old, now);
}

// Both loaders of a file, old and new.
void CompareFile(const std::string& Path)
{
    TUniCodeFileStream s(Path, fmOpenRead | fmShareDenyWrite);
    std::unique_ptr<TQGM_BasicMesh> old, now;
    if (GetSTLType(s) == 0) {
        TAsciiSTL parser(s, TAsciiSTL::TPercentageCallback());
        int32_t count = 0;
        const std::unique_ptr<TSTLFacetRecord[]> facets = parser.GetFacets(-1, count);
        // The reference is scaled as for units 0, by LengthUnitFactor, and the loader must arrive
        // at the same. Both read through one parser, so the second read has to deliver the facets
        // from the start again.
        old = ThroughTheBuilder(facets.get(), count, 0);
        now = CreateBasicMeshFromAsciiSTL(parser, true, -1, {});
    } else {
        TSTLFile file(s);
        const std::unique_ptr<TSTLFacetRecord[]> facets = file.ReadFacets();
        // The unit comes from the file itself, so this also checks that the loader applies it.
        old = ThroughTheBuilder(facets.get(), file.FacetCount, file.Units);
        now = CreateBasicMeshFromSTL(file, {});
    }
    ExpectSameMesh(*old, *now);
}

TEST(STLDirectPath, TheOpenCascadeSamplesComeOutAsFromTheBuilder)
{
    const std::string folder = "/usr/share/opencascade/data/stl";
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            // The length test comes first because size() - 4 would wrap round for a shorter name.
            // The comparison is case-sensitive.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".stl") == 0)
                names.push_back(n);
        }
        ::closedir(d);
    }
    // A missing folder leaves the list empty as well, so the test is skipped, not failed, where
    // the samples are absent.
    if (names.empty())
        GTEST_SKIP() << "the OpenCASCADE sample parts are not installed (" << folder << ", package occt-misc)";
    // readdir promises no order; sorting keeps runs comparable.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        CompareFile(folder + "/" + n);
    }
}

TEST(STLDirectPath, ABinaryFileWithItsUnitComesOutAsFromTheBuilder)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/qvdirectXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/part.stl";
    const std::vector<TSTLFacetRecord> f = AwkwardPart();
    {
        // The inner block destroys the writer before CompareFile opens the same path for reading.
        TSTLWriter w(path);
        w.AddFacets(f.data(), static_cast<int32_t>(f.size()));
        w.Finish();
    }
    CompareFile(path);
    ::unlink(path.c_str());
    ::rmdir(dir);
}

} // namespace
