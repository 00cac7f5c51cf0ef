// The block-stored basic mesh: storage, triangle soups, shells, holes, the
// plain mesh stream, the digest and the clones.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/services/Unit_LengthUnit.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

// The volume is signed: a cube turned inside out gives -1, so the shells of one mesh can cancel
// each other out. The null argument means that no matrix is applied.
float Volume(TQGM_VirtualMesh& M)
{
    float v, a;
    M.GetVolumeAndArea(v, a, nullptr);
    return v;
}

// Takes the way through the facet constructor, where 12 facets bring 36 separate corners that have
// to be merged into 8 shared nodes. The mesh therefore tests that merging as well as the shape.
std::unique_ptr<TQGM_BasicMesh> CubeFromFacets(TVector3f Min = {0, 0, 0}, float Size = 1.0f, uint8_t Units = 1)
{
    const auto facets = FacetsOf(CubeCorners(Min, Size), CubeTriangles());
    return TQGM_BasicMesh::CreateFromSTLFacets(facets.data(), static_cast<int32_t>(facets.size()), Units,
                                               TProgressCallback());
}

// Rewinds before returning because loading starts at the current stream position, which saving
// leaves behind the last byte.
TMemoryStream PlainStreamOf(TQGM_BasicMesh& Mesh, const TMMatrix* Matrix = nullptr)
{
    TMemoryStream s;
    Mesh.SaveToStream(s, Matrix);
    s.SetPosition(0);
    return s;
}

// Offset counts from the first byte of the stream memory, so the tests also reach the edge and
// face records behind the header with it. The copy through memcpy avoids a misaligned or aliased
// read. Nothing checks the range: Offset + 4 must lie within the stream.
int32_t HeaderField(const TMemoryStream& S, int Offset)
{
    int32_t v;
    std::memcpy(&v, S.Memory() + Offset, 4);
    return v;
}

// Overwrites four bytes in place and leaves the stream position and size alone. A stream that has
// been read already must still be rewound by the caller.
void SetHeaderField(TMemoryStream& S, int Offset, int32_t V) { std::memcpy(S.Memory() + Offset, &V, 4); }

// The digest layout computed independently of the mesh code.
TMeshDigest ExpectedDigest(TQGM_BasicMesh& M)
{
    // The order is edges by index, Node1 before Node2, then X, Y, Z, which makes 24 bytes per edge
    // and 432 for a cube of 18 edges. Faces do not enter it, nor do nodes that no edge uses.
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        for (const TMeshNode* n : {e->Node1, e->Node2})
            for (float c : {n->X, n->Y, n->Z}) {
                // The product is rounded to float before it is widened; a product formed in double
                // could round to another integer for some coordinates and the digests would
                // differ. One step is 0.00001, so 0.25 becomes 25000.
                const int32_t v = static_cast<int32_t>(std::llround(static_cast<double>(c * 100000.0f)));
                // Shifting the unsigned value writes the low byte first on any host and is well
                // defined for negative coordinates: -1 gives four bytes of 0xFF.
                for (int k = 0; k < 4; ++k)
                    bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
            }
    }
    TMeshDigest d{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), d.data(), &len, EVP_md5(), nullptr);
    return d;
}

// Node identity is compared through tags, so the tags of A must already hold the node indices; for
// B this is checked in the loop. A failing ASSERT leaves only this helper, not the test that
// called it.
void ExpectSameStructure(TQGM_BasicMesh& A, TQGM_BasicMesh& B)
{
    // The counts must agree before the loops start, because they index B with the counts of A.
    ASSERT_EQ(A.GetNodeCount(), B.GetNodeCount());
    ASSERT_EQ(A.GetEdgeCount(), B.GetEdgeCount());
    ASSERT_EQ(A.GetFaceCount(), B.GetFaceCount());
    for (int32_t i = 0; i < A.GetNodeCount(); ++i) {
        EXPECT_EQ(A.GetNode(i)->X, B.GetNode(i)->X);
        EXPECT_EQ(A.GetNode(i)->Y, B.GetNode(i)->Y);
        EXPECT_EQ(A.GetNode(i)->Z, B.GetNode(i)->Z);
        EXPECT_EQ(B.GetNode(i)->Tag, i);
    }
    for (int32_t i = 0; i < A.GetEdgeCount(); ++i) {
        EXPECT_EQ(A.GetEdge(i)->Node1->Tag, B.GetEdge(i)->Node1->Tag);
        EXPECT_EQ(A.GetEdge(i)->Node2->Tag, B.GetEdge(i)->Node2->Tag);
        // Besides the end nodes, an edge must agree in being live and in how many faces use it;
        // which faces those are is not compared here.
        EXPECT_EQ(IsEdgeLive(A.GetEdge(i)), IsEdgeLive(B.GetEdge(i)));
        EXPECT_EQ(GetEdgeFaceCount(A.GetEdge(i)), GetEdgeFaceCount(B.GetEdge(i)));
    }
    for (int32_t i = 0; i < A.GetFaceCount(); ++i) {
        EXPECT_EQ(A.GetFace(i)->Edge1->Index, B.GetFace(i)->Edge1->Index);
        EXPECT_EQ(A.GetFace(i)->Edge2->Index, B.GetFace(i)->Edge2->Index);
        EXPECT_EQ(A.GetFace(i)->Edge3->Index, B.GetFace(i)->Edge3->Index);
        EXPECT_EQ(B.GetFace(i)->Index, i);
    }
}

// The border edges of each hole run against their face: the face uses the
// edge from the entry's end node to its start node.
void ExpectHoleRunsAgainstFaces(const TMeshHole& H)
{
    // A hole is a closed ring with as many nodes as edges: entry i runs from node i to node i + 1,
    // and the last edge returns to node 0. With three edges, edge 2 ends at node (2 + 1) % 3 = 0.
    const int32_t n = H.GetEdgeCount();
    ASSERT_EQ(H.GetNodeCount(), n);
    for (int32_t i = 0; i < n; ++i) {
        const rMeshHoleEdge* e = H.GetEdgeEntry(i);
        // Entries are compared as pointers: edge entries must refer to the hole's own node
        // entries, not to other entries for the same mesh node.
        EXPECT_EQ(e->StartNode, H.GetNodeEntry(i));
        EXPECT_EQ(e->EndNode, H.GetNodeEntry((i + 1) % n));
        EXPECT_TRUE(EdgeJoinsNodes(e->Edge, e->StartNode->Node, e->EndNode->Node));
        // A border edge has a single face, which may sit in either slot, so Face2 is taken when
        // Face1 is empty.
        const TMeshFace* f = e->Edge->Face1 != nullptr ? e->Edge->Face1 : e->Edge->Face2;
        TMeshNode *v1, *v2, *v3;
        GetFaceNodes(f, v1, v2, v3);
        // The names are crossed on purpose: a is where the hole's edge ends and b where it starts,
        // so finding a followed by b in the face proves the opposite run.
        const TMeshNode* a = e->EndNode->Node;
        const TMeshNode* b = e->StartNode->Node;
        // The face may hold the edge at any of its three sides, so all three cyclic pairs are
        // tried. The pair b, a would mean that hole and face run the same way, and fails.
        EXPECT_TRUE((a == v1 && b == v2) || (a == v2 && b == v3) || (a == v3 && b == v1));
    }
}

} // namespace

TEST(BasicMesh, NewMeshIsEmpty)
{
    TQGM_BasicMesh m;
    EXPECT_EQ(m.GetNodeCount(), 0);
    EXPECT_EQ(m.GetEdgeCount(), 0);
    EXPECT_EQ(m.GetFaceCount(), 0);
    // A new mesh counts as modified although nothing was added, so the first request for shell
    // figures has to compute them instead of trusting an empty cache.
    EXPECT_TRUE(m.IsModified());
    EXPECT_EQ(m.GetShellCount(), 0);
    EXPECT_EQ(m.GetMemoryUsage(), 0);
    TMeshDigest d;
    // Filled with a pattern first, so that the comparison with zeros fails if GetHash returns
    // without writing the digest.
    d.fill(0xAB);
    m.GetHash(d);
    EXPECT_EQ(d, TMeshDigest{});
    EXPECT_EQ(m.GetInformationHandler(), nullptr);
    EXPECT_EQ(m.GetHoleCount(), 0);
}

TEST(BasicMesh, ElementsGetTheirIndicesAndBlocksOf512NeverMove)
{
    TQGM_BasicMesh m;
    TMeshNode* first = m.AddNode();
    EXPECT_EQ(first->Tag, 0);
    EXPECT_EQ(first->X, 0.0f);
    // Starts at 1 because the first node is already there; afterwards block 0 holds exactly 512
    // nodes and is full.
    for (int i = 1; i < 512; ++i)
        m.AddNode();
    EXPECT_EQ(m.NodeBlockCount(), 1);
    // Usage counts whole blocks, not the records in use: one node block is 16 * 512 = 8192 bytes
    // whether it holds 1 node or 512.
    EXPECT_EQ(m.GetMemoryUsage(), static_cast<int64_t>(sizeof(TMeshNode)) * 512);
    // The 513th node no longer fits and opens the second block, while its tag simply goes on with
    // 512.
    TMeshNode* n512 = m.AddNodeXYZ(1, 2, 3);
    EXPECT_EQ(n512->Tag, 512);
    EXPECT_EQ(m.NodeBlockCount(), 2);
    // Two node blocks of 16-byte records.
    EXPECT_EQ(m.GetMemoryUsage(), 16384);
    // Edges keep plain pointers to nodes and faces plain pointers to edges, so growing the storage
    // must not relocate a record. A container that reallocates would break this.
    EXPECT_EQ(m.GetNode(0), first);
    EXPECT_EQ(m.GetNode(512), n512);
    TMeshEdge* e = m.AddEdge(first, n512);
    EXPECT_EQ(e->Index, 0);
    EXPECT_EQ(e->Tag, 0);
    EXPECT_EQ(e->Face1, nullptr);
    // The first edge already reserves a whole block of 512 edge records.
    EXPECT_EQ(m.GetMemoryUsage(), 16384 + static_cast<int64_t>(sizeof(TMeshEdge)) * 512);
}

TEST(BasicMesh, AddFaceLinksEdgesAndSetsModified)
{
    auto cube = UnitCube();
    int32_t a, b;
    // Asked only for its side effect: computing the shell statistics clears the modified flag. The
    // two figures are not used.
    cube->GetShellStatistics(a, b, false);
    EXPECT_FALSE(cube->IsModified());
    cube->AddNode();
    // The cube owns nodes 0 to 7, so node 8 is the one just added. Loose nodes and edges change no
    // shell, which is why the flag must stay clear.
    cube->AddEdge(cube->GetNode(0), cube->GetNode(8));
    EXPECT_FALSE(cube->IsModified());
    TMeshEdge* e = cube->GetEdge(0);
    EXPECT_EQ(e->Face1, cube->GetFace(0));
    EXPECT_NE(e->Face2, nullptr);
    // Taking a face off an edge can split a shell, so this has to set the flag again, besides
    // emptying the slot.
    cube->UnlinkFaceFromEdge(e->Face2, e);
    EXPECT_EQ(e->Face2, nullptr);
    EXPECT_TRUE(cube->IsModified());
}

TEST(BasicMesh, UnitCubeFromFacetsHasTheExpectedTopology)
{
    auto cube = CubeFromFacets();
    EXPECT_EQ(cube->GetNodeCount(), 8);
    // Twelve triangles have 36 sides and each edge serves two of them, which gives 18. It also
    // satisfies Euler's formula: 8 - 18 + 12 = 2.
    EXPECT_EQ(cube->GetEdgeCount(), 18);
    EXPECT_EQ(cube->GetFaceCount(), 12);
    EXPECT_EQ(cube->GetShellCount(), 1);
    // The start values cannot come out of a count, so figures that are never written would show
    // up.
    int32_t majority = -1, minority = -1;
    EXPECT_TRUE(cube->GetShellStatistics(majority, minority, false));
    EXPECT_EQ(majority, 12);
    EXPECT_EQ(minority, 0);
    float volume, area;
    cube->GetVolumeAndArea(volume, area, nullptr);
    EXPECT_NEAR(volume, 1.0f, 1e-6f);
    EXPECT_NEAR(area, 6.0f, 1e-6f);
    EXPECT_TRUE(cube->IsClosed());
    EXPECT_TRUE(cube->IsClosedMesh());
    EXPECT_TRUE(cube->IsSolid());
    EXPECT_TRUE(cube->IsTopologySane());
    EXPECT_EQ(cube->GetHoleCount(), 0);
    int32_t border, bad;
    float length;
    cube->GetBorderStatistics(border, bad, length);
    EXPECT_EQ(border, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(length, 0.0f);
    // Face i is facet i, node tags are indices.
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(cube->GetNode(i)->Tag, i);
    // Two coordinates of face 6 are enough to see that it kept its place among the facets and the
    // order of its corners.
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(cube->GetFace(6), v1, v2, v3);
    EXPECT_EQ(v1->Y, 1.0f);
    EXPECT_EQ(v2->Z, 1.0f);
}

TEST(BasicMesh, TriangleSoupSharesEdgesOfPairsUsedTwiceAndSplitsOverUsedPairs)
{
    // The points a and b form the pair under test; c, d and e are the third corners of the
    // triangles put on it.
    const TVector3f a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{0, -1, 0}, e{0, 0, 1};
    {
        // The second facet runs from b to a, against the first, as neighbours with the same
        // orientation do. That is why no conflict is expected below.
        const std::vector<TSTLFacetRecord> f = {Facet(a, b, c), Facet(b, a, d)};
        auto m = TQGM_BasicMesh::CreateFromSTLFacets(f.data(), 2, 1, TProgressCallback());
        EXPECT_EQ(m->GetNodeCount(), 4);
        // Two triangles have six sides, and sharing a-b saves one edge record.
        EXPECT_EQ(m->GetEdgeCount(), 5);
        // Edge1 joins the first two corners of a facet, which is the pair a-b for both of these.
        EXPECT_EQ(m->GetFace(0)->Edge1, m->GetFace(1)->Edge1);
        EXPECT_EQ(GetEdgeFaceCount(m->GetFace(0)->Edge1), 2);
        EXPECT_FALSE(m->HasOrientationConflict());
        EXPECT_EQ(m->GetShellCount(), 1);
        // One hole of four edges around the two triangles.
        auto holes = m->GetHoles();
        ASSERT_EQ(holes->GetCount(), 1);
        EXPECT_EQ(holes->GetHole(0)->GetEdgeCount(), 4);
    }
    {
        // Three triangles on the pair a-b: one edge per side.
        const std::vector<TSTLFacetRecord> f = {Facet(a, b, c), Facet(b, a, d), Facet(a, b, e)};
        auto m = TQGM_BasicMesh::CreateFromSTLFacets(f.data(), 3, 1, TProgressCallback());
        EXPECT_EQ(m->GetNodeCount(), 5);
        // Each triangle has its own a-b edge, three in all, and the two other sides of each
        // triangle are used once: 3 + 6 = 9.
        EXPECT_EQ(m->GetEdgeCount(), 3 + 6);
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(GetEdgeFaceCount(m->GetFace(i)->Edge1), 1);
        EXPECT_NE(m->GetFace(0)->Edge1, m->GetFace(1)->Edge1);
        // Faces belong to one shell only when they share an edge record. These three still share
        // the nodes a and b, and that does not connect them.
        EXPECT_EQ(m->GetShellCount(), 3);
    }
}

TEST(BasicMesh, FacetUnitsScaleTheMesh)
{
    // The rows show that units 1 and 2 fix the scale whatever the user unit is, while 0 and an
    // unknown value such as 7 follow the user unit. Unit 2, given or taken from the user, scales
    // by 25.4.
    struct Case {
        uint8_t Units;
        int32_t UserUnit;
        float Expected;
    } cases[] = {{1, 2, 1.0f}, {2, 1, 25.4f}, {0, 1, 1.0f}, {0, 2, 25.4f}, {7, 2, 25.4f}};
    for (const Case& c : cases) {
        SetLengthUnit(c.UserUnit);
        auto cube = CubeFromFacets({0, 0, 0}, 1.0f, c.Units);
        // The length unit is global, so it is put back to 1 before the checks and before other
        // tests run. The cube was scaled when it was created and is not affected.
        SetLengthUnit(1);
        TOutbox box;
        cube->GetBoundingBox(nullptr, box);
        // The cube has its lower corner at 0 and size 1, so the upper x coordinate is the scale
        // factor itself.
        EXPECT_FLOAT_EQ(box.Max.x, c.Expected) << int(c.Units) << " " << c.UserUnit;
    }
}

TEST(BasicMesh, ReversedFaceIsTheMinorityUntilFlipped)
{
    std::vector<Tri> t = CubeTriangles();
    // Exchanging two corners reverses the run of the triangle without moving a point, so face 5
    // now looks inwards.
    std::swap(t[5][1], t[5][2]);
    auto cube = MeshOf(CubeCorners(), t);
    int32_t majority, minority;
    // Orientation has no influence on connection: the reversed face still shares its edges and
    // stays in the shell.
    EXPECT_EQ(cube->GetShellCount(), 1);
    // The result tells whether a consistent orientation exists, not whether the mesh already has
    // it. Here it is true in spite of the reversed face.
    EXPECT_TRUE(cube->GetShellStatistics(majority, minority, false));
    EXPECT_EQ(majority, 11);
    EXPECT_EQ(minority, 1);
    cube->FlipFace(cube->GetFace(5));
    // Force is not given, so the new figures appear only because FlipFace marked the mesh as
    // modified.
    EXPECT_TRUE(cube->GetShellStatistics(majority, minority, false));
    EXPECT_EQ(majority, 12);
    EXPECT_EQ(minority, 0);
    EXPECT_TRUE(cube->IsSolid());
}

TEST(BasicMesh, ShellStatisticsAreCachedUntilAFaceChangesOrForceIsGiven)
{
    std::vector<Tri> t = CubeTriangles();
    std::swap(t[0][1], t[0][2]);
    auto cube = MeshOf(CubeCorners(), t);
    int32_t majority, minority;
    // This call fills the cache with 11 and 1, which the later calls are measured against.
    cube->GetShellStatistics(majority, minority, false);
    EXPECT_EQ(minority, 1);
    // Turning the face by hand (as InvertOrientation does) does not mark
    // the mesh modified: the cached figures stay until Force.
    std::swap(cube->GetFace(0)->Edge1, cube->GetFace(0)->Edge3);
    // Exchanging Edge1 and Edge3 while Edge2 stays reverses the cycle of the three edges. The
    // links from the edges back to the face are untouched, so nothing notices the change.
    EXPECT_FALSE(cube->IsModified());
    cube->GetShellStatistics(majority, minority, false);
    EXPECT_EQ(minority, 1);
    cube->GetShellStatistics(majority, minority, true);
    EXPECT_EQ(majority, 12);
    EXPECT_EQ(minority, 0);
}

TEST(BasicMesh, MoebiusStripIsNotOrientable)
{
    // A strip of 5 quads whose ends are glued with a half twist.
    const int n = 5;
    std::vector<TVector3f> p;
    for (int i = 0; i < n; ++i) {
        // The angle a runs once around the ring while h, at half its speed, tilts the strip. After
        // a full turn h has reached half a turn, and that is the twist.
        const float a = 6.2831853f * static_cast<float>(i) / n;
        const float w = 0.3f;
        const float h = a / 2;
        // Station i gives two nodes, 2i on the one side of the strip and 2i + 1 on the other, w
        // away from the middle line in opposite directions.
        p.push_back({std::cos(a) * (1 + w * std::cos(h)), std::sin(a) * (1 + w * std::cos(h)), w * std::sin(h)});
        p.push_back({std::cos(a) * (1 - w * std::cos(h)), std::sin(a) * (1 - w * std::cos(h)), -w * std::sin(h)});
    }
    std::vector<Tri> t;
    for (int i = 0; i < n; ++i) {
        const int a0 = 2 * i, a1 = 2 * i + 1;
        int b0 = 2 * ((i + 1) % n), b1 = b0 + 1;
        // The last quad meets station 0 with the sides exchanged, so its two end nodes are
        // swapped: for i = 4 they become 1 and 0. Without the swap the strip would close as an
        // ordinary ring that can be oriented.
        if (i == n - 1)
            std::swap(b0, b1);
        // The two triangles share the diagonal from a0 to b1 and run along it in opposite
        // directions, so within a quad they agree.
        t.push_back({a0, b0, b1});
        t.push_back({a0, b1, a1});
    }
    auto strip = MeshOf(p, t);
    int32_t majority, minority;
    EXPECT_EQ(strip->GetShellCount(), 1);
    // False means that no choice of flips makes all ten faces agree; the figures are filled all
    // the same.
    EXPECT_FALSE(strip->GetShellStatistics(majority, minority, false));
    EXPECT_EQ(majority, 5);
    EXPECT_EQ(minority, 5);
    EXPECT_TRUE(strip->HasOrientationConflict());
    // Orienting leaves a shell that cannot be oriented alone.
    strip->OrientShellsByMajorityArea();
    EXPECT_TRUE(strip->HasOrientationConflict());
    // Its single border is one loop of 2n edges.
    auto holes = strip->GetHoles();
    // The lengths are summed over all holes, so the check does not depend on how many loops the
    // tracer returns. Ten triangles have 30 sides, 10 inner edges take 20 of them, and 10 border
    // edges remain.
    int32_t total = 0;
    for (int32_t i = 0; i < holes->GetCount(); ++i)
        total += holes->GetHole(i)->GetEdgeCount();
    EXPECT_EQ(total, 2 * n);
}

TEST(BasicMesh, ShellsAreCountedPerConnectedPart)
{
    auto m = UnitCube();
    // The faces of this cube get the indices 12 to 23 and those of the next one 24 to 35.
    AddTriangles(*m, CubeCorners({3, 0, 0}, 1.0f), CubeTriangles());
    AddTriangles(*m, CubeCorners({6, 0, 0}, 2.0f), CubeTriangles());
    EXPECT_EQ(m->GetShellCount(), 3);
    // The seed of a shell is its face with the lowest index, and the shells are numbered in the
    // order of their seeds.
    EXPECT_EQ(m->GetShellSeed(1), m->GetFace(12));
    EXPECT_EQ(m->GetShellSeed(2), m->GetFace(24));
    int32_t majority, minority;
    EXPECT_TRUE(m->GetShellStatistics(majority, minority, false));
    // The figures are totals over all shells, here 3 * 12 faces.
    EXPECT_EQ(majority, 36);
}

TEST(BasicMesh, OrientByMajorityAreaFlipsTheSmallerSide)
{
    std::vector<Tri> t = CubeTriangles();
    // Two reversed triangles have an area of 1.0 against 5.0 for the other ten, so these two must
    // be the ones that are turned.
    std::swap(t[7][1], t[7][2]);
    std::swap(t[2][1], t[2][2]);
    auto cube = MeshOf(CubeCorners(), t);
    AddTriangles(*cube, CubeCorners({5, 0, 0}, 1.0f), CubeTriangles());
    cube->OrientShellsByMajorityArea();
    EXPECT_FALSE(cube->HasOrientationConflict());
    // Both cubes look outwards again, so their volumes add up. A reversed face left behind would
    // spoil the sum.
    EXPECT_NEAR(Volume(*cube), 2.0f, 1e-5f);
    // The mesh ends up marked as modified, so the next request for shell figures counts the turned
    // faces anew.
    EXPECT_TRUE(cube->IsModified());

    // A cube inside out stays so: its other class has no area.
    auto inverted = UnitCube();
    inverted->InvertOrientation();
    inverted->OrientShellsByMajorityArea();
    EXPECT_NEAR(Volume(*inverted), -1.0f, 1e-6f);
}

TEST(BasicMesh, CubeMissingOneFacetHasOneHoleOfThreeEdges)
{
    std::vector<Tri> t = CubeTriangles();
    // Taking out one triangle leaves each of its three sides with a single face.
    t.erase(t.begin() + 6);
    auto m = MeshOf(CubeCorners(), t);
    EXPECT_FALSE(m->IsClosedMesh());
    auto holes = m->GetHoles();
    ASSERT_EQ(holes->GetCount(), 1);
    const TMeshHole* h = holes->GetHole(0);
    EXPECT_EQ(h->GetEdgeCount(), 3);
    ExpectHoleRunsAgainstFaces(*h);
    EXPECT_EQ(m->GetHoleCount(), 1);
    int32_t border, bad;
    float length;
    m->GetBorderStatistics(border, bad, length);
    EXPECT_EQ(border, 3);
    EXPECT_EQ(bad, 0);
    // The missing triangle is half a unit square: two sides of length 1 and the diagonal.
    EXPECT_NEAR(length, 2.0f + std::sqrt(2.0f), 1e-6f);
    // The hole's last edge entry is the border edge where the search began:
    // the first border edge by index.
    int32_t firstBorder = -1;
    for (int32_t i = 0; i < m->GetEdgeCount() && firstBorder < 0; ++i)
        if (GetEdgeFaceCount(m->GetEdge(i)) == 1)
            firstBorder = i;
    EXPECT_EQ(h->GetEdgeEntry(2)->Edge->Index, firstBorder);
}

TEST(BasicMesh, FlatSquareHasOneHoleOfFourAndAGridOneAroundIt)
{
    auto square = Grid(1);
    auto holes = square->GetHoles();
    ASSERT_EQ(holes->GetCount(), 1);
    // The square consists of two triangles, and their common diagonal has two faces, so only the
    // four outer sides are border.
    EXPECT_EQ(holes->GetHole(0)->GetEdgeCount(), 4);
    ExpectHoleRunsAgainstFaces(*holes->GetHole(0));

    auto grid = Grid(6);
    holes = grid->GetHoles();
    ASSERT_EQ(holes->GetCount(), 1);
    // Six sides on each of the four borders; none of the inner edges may show up in the loop.
    EXPECT_EQ(holes->GetHole(0)->GetEdgeCount(), 24);
    ExpectHoleRunsAgainstFaces(*holes->GetHole(0));
}

TEST(BasicMesh, HolesTouchingAtANodeSplitIntoSimpleLoops)
{
    // A 4 x 4 grid without the two squares that meet at the centre node
    // (2, 2) only: the tracer passes the node twice, the split separates
    // the loops.
    auto full = Grid(4);
    std::vector<TVector3f> p;
    for (int32_t i = 0; i < full->GetNodeCount(); ++i)
        p.push_back({full->GetNode(i)->X, full->GetNode(i)->Y, 0.0f});
    std::vector<Tri> t;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // The two left-out squares have only node 12 in common, the upper right corner of the
            // one and the lower left corner of the other.
            if ((i == 1 && j == 1) || (i == 2 && j == 2))
                continue;
            // A row holds five nodes, so the node above a is a + 5 and the one diagonally across
            // is a + 6. This relies on Grid numbering its nodes row by row.
            const int a = j * 5 + i;
            t.push_back({a, a + 1, a + 6});
            t.push_back({a, a + 6, a + 5});
        }
    auto m = MeshOf(p, t);
    auto holes = m->GetHoles();
    int32_t total = 0;
    for (int32_t i = 0; i < holes->GetCount(); ++i) {
        total += holes->GetHole(i)->GetEdgeCount();
        ExpectHoleRunsAgainstFaces(*holes->GetHole(i));
    }
    // The outer border has 4 * 4 = 16 edges and each missing square has 4. Only the sum is checked
    // before the split, because the two inner loops may still be one.
    EXPECT_EQ(total, 16 + 8);
    // Works on the list in place: a loop that passes a node twice is replaced by loops that pass
    // it once, so the count has to be read again afterwards.
    holes->SplitPinchedHoles();
    std::vector<int32_t> sizes;
    for (int32_t i = 0; i < holes->GetCount(); ++i) {
        sizes.push_back(holes->GetHole(i)->GetEdgeCount());
        EXPECT_FALSE(holes->GetHole(i)->Unsplittable);
    }
    // Sorted because the order of the loops after the split is not part of what is tested.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int32_t>{4, 4, 16}));
}

TEST(BasicMesh, HoleTracingEndsSafelyOnInconsistentBorders)
{
    // A fan around one node with every other triangle reversed: the turns
    // meet border edges already traced. Tracing must end and never use an
    // edge twice.
    std::vector<TVector3f> p = {{0, 0, 0}};
    const int n = 6;
    for (int i = 0; i < n; ++i)
        p.push_back({std::cos(6.2831853f * i / n), std::sin(6.2831853f * i / n), 0});
    std::vector<Tri> t;
    for (int i = 0; i < n; ++i) {
        // The rim nodes are 1 to 6 and node 0 is the centre. The modulo closes the fan: for i = 5,
        // b is 1 again.
        const int a = 1 + i, b = 1 + (i + 1) % n;
        t.push_back(i % 2 == 0 ? Tri{0, a, b} : Tri{0, b, a});
    }
    // Removing one triangle opens the closed fan, so two spokes become border edges beside the
    // rim.
    t.erase(t.begin() + 2);
    auto m = MeshOf(p, t);
    auto holes = m->GetHoles();
    // One counter per edge of the mesh, indexed by Edge->Index, to see an edge used by two holes
    // or twice by one.
    std::vector<int32_t> used(static_cast<size_t>(m->GetEdgeCount()), 0);
    for (int32_t i = 0; i < holes->GetCount(); ++i) {
        const TMeshHole* h = holes->GetHole(i);
        EXPECT_GT(h->GetEdgeCount(), 0);
        for (int32_t k = 0; k < h->GetEdgeCount(); ++k) {
            EXPECT_EQ(GetEdgeFaceCount(h->GetEdgeEntry(k)->Edge), 1);
            ++used[static_cast<size_t>(h->GetEdgeEntry(k)->Edge->Index)];
            // Each entry must end at the node where the next one starts, the last at the first,
            // even where the faces disagree about direction.
            EXPECT_EQ(h->GetEdgeEntry(k)->EndNode, h->GetNodeEntry((k + 1) % h->GetEdgeCount()));
        }
    }
    // At most one use is required, not exactly one: on such borders the tracer may leave an edge
    // out.
    for (int32_t u : used)
        EXPECT_LE(u, 1);
}

TEST(BasicMesh, HolesOfAnEdgeListTurnOnlyThroughFacesOfTheKey)
{
    // Two grids side by side in one mesh; faces of the second tagged 5.
    auto m = Grid(2);
    // The counts before the second grid is added are the indices of its first face and first edge.
    const int32_t firstFace = m->GetFaceCount();
    const int32_t firstEdge = m->GetEdgeCount();
    std::vector<TVector3f> p;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i)
            p.push_back({10.0f + i, static_cast<float>(j), 0});
    std::vector<Tri> t;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // A row holds three nodes here, so the next row starts at a + 3. The indices count
            // within p, not within the mesh.
            const int a = j * 3 + i;
            t.push_back({a, a + 1, a + 4});
            t.push_back({a, a + 4, a + 3});
        }
    AddTriangles(*m, p, t);
    // All faces get tag 0 first, so that only the second grid matches the key 5 used below.
    m->SetFaceTags(0);
    for (int32_t i = firstFace; i < m->GetFaceCount(); ++i)
        m->GetFace(i)->Tag = 5;
    // The list contains the border edges of both grids. Choosing the right ones is left to the
    // face tags, not to the caller.
    std::vector<TMeshEdge*> edges;
    for (int32_t i = 0; i < m->GetEdgeCount(); ++i)
        if (GetEdgeFaceCount(m->GetEdge(i)) == 1)
            edges.push_back(m->GetEdge(i));
    // The search uses the edge tags as its working marks, so earlier values in the tags of the
    // listed edges are lost.
    auto holes = m->GetHolesOfEdges(5, edges);
    ASSERT_EQ(holes->GetCount(), 1);
    const TMeshHole* h = holes->GetHole(0);
    EXPECT_EQ(h->GetEdgeCount(), 8);
    for (int32_t k = 0; k < h->GetEdgeCount(); ++k) {
        EXPECT_GE(h->GetEdgeEntry(k)->Edge->Index, firstEdge);
        // A visited edge is left with 2 x Key + 1, which is 11 for key 5; one that is merely
        // listed has 10.
        EXPECT_EQ(h->GetEdgeEntry(k)->Edge->Tag, 11);
    }
    // The edges of the untagged grid keep 2 x Key: never visited.
    EXPECT_EQ(m->GetEdge(0)->Tag, 10);
}

TEST(BasicMesh, GlueFacesPutsTwoFacesOnOneEdge)
{
    // Two triangles on the pair a-b, each with its own edge.
    auto m = std::make_unique<TQGM_BasicMesh>();
    TMeshNode* a = m->AddNodeXYZ(0, 0, 0);
    TMeshNode* b = m->AddNodeXYZ(1, 0, 0);
    TMeshNode* c = m->AddNodeXYZ(0, 1, 0);
    TMeshNode* d = m->AddNodeXYZ(0, -1, 0);
    // AddEdge makes a new record without looking for an existing edge on the same nodes. That is
    // how ab1 and ba2 can both join a and b, in opposite directions.
    TMeshEdge* ab1 = m->AddEdge(a, b);
    TMeshEdge* bc = m->AddEdge(b, c);
    TMeshEdge* ca = m->AddEdge(c, a);
    TMeshEdge* ba2 = m->AddEdge(b, a);
    TMeshEdge* ad = m->AddEdge(a, d);
    TMeshEdge* db = m->AddEdge(d, b);
    TMeshFace* f1 = m->AddFace(ab1, bc, ca);
    TMeshFace* f2 = m->AddFace(ba2, ad, db);
    // The triangles touch geometrically, but they share no edge record and so count as separate
    // shells.
    EXPECT_EQ(m->GetShellCount(), 2);
    m->GlueFaces(f1, f2);
    // The first face keeps its edge and the second is moved onto it; ba2 has lost its only face
    // and is marked deleted.
    EXPECT_EQ(f2->Edge1, ab1);
    EXPECT_EQ(GetEdgeFaceCount(ab1), 2);
    EXPECT_FALSE(IsEdgeLive(ba2));
    EXPECT_EQ(m->GetShellCount(), 1);
    EXPECT_FALSE(m->HasOrientationConflict());
    // Nothing left to glue: a second call changes nothing.
    m->GlueFaces(f1, f2);
    EXPECT_EQ(GetEdgeFaceCount(ab1), 2);
    EXPECT_EQ(f2->Edge1, ab1);
}

TEST(BasicMesh, SplitIntoShellsMakesOneMeshPerShell)
{
    auto m = UnitCube();
    AddTriangles(*m, CubeCorners({3, 0, 0}, 2.0f), CubeTriangles());
    // Edge 20 lies behind the 18 edges of the first cube and so belongs to the second. Its tag
    // shows whether tags travel into the new meshes.
    m->GetEdge(20)->Tag = 77;
    std::vector<std::unique_ptr<TQGM_BasicMesh>> shells;
    auto up = TMMatrix::CreateTranslationXYZ(0, 0, 1);
    m->SplitIntoShells(shells, up.get(), true);
    ASSERT_EQ(shells.size(), 2u);
    EXPECT_EQ(shells[0]->GetNodeCount(), 8);
    EXPECT_EQ(shells[0]->GetEdgeCount(), 18);
    EXPECT_EQ(shells[0]->GetFaceCount(), 12);
    EXPECT_NEAR(Volume(*shells[0]), 1.0f, 1e-6f);
    EXPECT_NEAR(Volume(*shells[1]), 8.0f, 1e-5f);
    EXPECT_TRUE(shells[1]->IsSolid());
    TOutbox box;
    shells[1]->GetBoundingBox(nullptr, box);
    // The second cube starts at x = 3. The translation reaches the nodes of the new mesh, so its
    // lowest z is 0 + 1.
    EXPECT_EQ(box.Min.x, 3.0f);
    EXPECT_EQ(box.Min.z, 1.0f);
    // The edge is searched by its tag, since the test does not assume which index it gets in the
    // new mesh.
    bool found = false;
    for (int32_t i = 0; i < shells[1]->GetEdgeCount(); ++i)
        found = found || shells[1]->GetEdge(i)->Tag == 77;
    EXPECT_TRUE(found);
    // Meshes made by the split have no information handler, unlike the clones below, which get an
    // empty one.
    EXPECT_EQ(shells[0]->GetInformationHandler(), nullptr);
}

TEST(BasicMesh, CompareEdgeLengthsDescendingOrdersLongestFirst)
{
    auto cube = UnitCube();
    TMeshEdge* diagonal = FindFaceEdge(cube->GetFace(0), cube->GetNode(0), cube->GetNode(3));
    TMeshEdge* side = FindFaceEdge(cube->GetFace(0), cube->GetNode(0), cube->GetNode(2));
    // The result has the sign a sort expects: 1 puts the first argument behind the second. The
    // side of length 1 therefore goes behind the diagonal of about 1.41.
    EXPECT_EQ(TQGM_BasicMesh::CompareEdgeLengthsDescending(side, diagonal), 1);
    EXPECT_EQ(TQGM_BasicMesh::CompareEdgeLengthsDescending(diagonal, side), -1);
    EXPECT_EQ(TQGM_BasicMesh::CompareEdgeLengthsDescending(side, side), 0);
}

// ---- digest ------------------------------------------------------------------

TEST(BasicMeshDigest, IsTheMD5OfTheFixedPointEdgeEndsAndStable)
{
    // Two separate builds show that the digest depends on the geometry alone and not on addresses
    // in memory.
    auto a = CubeFromFacets({0.5f, -1.25f, 3.0f}, 2.0f);
    auto b = CubeFromFacets({0.5f, -1.25f, 3.0f}, 2.0f);
    TMeshDigest da, db;
    a->GetHash(da);
    b->GetHash(db);
    EXPECT_EQ(da, db);
    EXPECT_EQ(da, ExpectedDigest(*a));
    // Equal digests would prove nothing if both were the zeros of an empty mesh.
    EXPECT_NE(da, TMeshDigest{});
    // One vertex moved by 0.01 mm changes it.
    b->GetNode(5)->Z += 0.01f;
    b->GetHash(db);
    EXPECT_NE(da, db);
    // Below the fixed-point step it does not.
    auto c = CubeFromFacets({0.5f, -1.25f, 3.0f}, 2.0f);
    // The next float is less than a millionth away, far under the step of 0.00001, and rounds to
    // the same integer.
    c->GetNode(5)->X = std::nextafter(c->GetNode(5)->X, 100.0f);
    TMeshDigest dc;
    c->GetHash(dc);
    EXPECT_EQ(da, dc);
}

TEST(BasicMeshDigest, NodesAndEdgesWithoutFacesStillHashOnceAFaceBlockExists)
{
    TQGM_BasicMesh m;
    TMeshNode* a = m.AddNodeXYZ(0.00001f, 1.0f, -2.0f);
    // Both ends of the edge are the same node; the node and the edge exist, but the mesh has no
    // face.
    m.AddEdge(a, a);
    TMeshDigest d;
    m.GetHash(d);
    EXPECT_EQ(d, TMeshDigest{});
    auto cube = UnitCube();
    TMeshDigest before;
    cube->GetHash(before);
    // An edge without faces still adds its 24 bytes to the digest, as soon as the mesh has faces
    // at all.
    cube->AddEdge(cube->GetNode(0), cube->GetNode(7));
    TMeshDigest after;
    cube->GetHash(after);
    EXPECT_NE(before, after);
    EXPECT_EQ(after, ExpectedDigest(*cube));
}

// ---- clones -------------------------------------------------------------------

TEST(BasicMeshClone, CloneEqualsTheSource)
{
    auto cube = CubeFromFacets({1, 2, 3}, 1.5f);
    auto copy = TQGM_BasicMesh::Clone(*cube);
    ExpectSameStructure(*cube, *copy);
    TMeshDigest a, b;
    cube->GetHash(a);
    copy->GetHash(b);
    EXPECT_EQ(a, b);
    // A clone always gets an information handler, even though the source has none; it just holds
    // no channels.
    EXPECT_NE(copy->GetInformationHandler(), nullptr);
    EXPECT_EQ(copy->GetInformationHandler()->GetChannelCount(), 0);
    EXPECT_TRUE(copy->IsSolid());
}

TEST(BasicMeshClone, CloneDropsDeletedRecordsAndKeepingIndicesKeepsThem)
{
    auto cube = UnitCube();
    // Delete the two faces on top and the diagonal between them.
    TMeshFace* f2 = cube->GetFace(2);
    TMeshFace* f3 = cube->GetFace(3);
    // The diagonal has to be looked up while the face is live, because a deleted face no longer
    // leads to its edges.
    TMeshEdge* diagonal = FindFaceEdge(f2, cube->GetNode(4), cube->GetNode(7));
    ASSERT_NE(diagonal, nullptr);
    // The faces go first and the edge last, so that at no time a live face lies on a deleted edge,
    // which the copies refuse.
    MarkFaceDeleted(*cube, f2);
    MarkFaceDeleted(*cube, f3);
    MarkEdgeDeleted(diagonal);
    auto dense = TQGM_BasicMesh::Clone(*cube);
    EXPECT_EQ(dense->GetNodeCount(), 8);
    // Only the diagonal is gone from the 18 edges. The sides of the opened top still carry the
    // faces of the walls.
    EXPECT_EQ(dense->GetEdgeCount(), 17);
    EXPECT_EQ(dense->GetFaceCount(), 10);
    EXPECT_FALSE(dense->HasNullFaces());
    for (int32_t i = 0; i < dense->GetEdgeCount(); ++i) {
        EXPECT_TRUE(IsEdgeLive(dense->GetEdge(i)));
        EXPECT_EQ(dense->GetEdge(i)->Index, i);
    }
    EXPECT_EQ(dense->GetHoleCount(), 1);

    // Clone wrote the copies' indices into the source's edge tags.
    cube->GetFace(7)->Tag = 42;
    cube->GetEdge(3)->Tag = 43;
    auto kept = TQGM_BasicMesh::CloneKeepingIndices(*cube);
    // Deleted records stay in their places here, so the counts are those of the source and not the
    // 17 and 10 of the dense clone.
    ASSERT_EQ(kept->GetEdgeCount(), 18);
    ASSERT_EQ(kept->GetFaceCount(), 12);
    EXPECT_FALSE(IsFaceLive(kept->GetFace(2)));
    EXPECT_FALSE(IsFaceLive(kept->GetFace(3)));
    // The deleted edge keeps its own index, which still finds its counterpart in the copy.
    EXPECT_FALSE(IsEdgeLive(kept->GetEdge(diagonal->Index)));
    EXPECT_EQ(kept->GetFace(3)->Index, 3);
    EXPECT_EQ(kept->GetFace(7)->Tag, 42);
    EXPECT_EQ(kept->GetEdge(3)->Tag, 43);
    EXPECT_TRUE(kept->HasNullFaces());
    EXPECT_NE(kept->GetInformationHandler(), nullptr);
    for (int32_t i = 0; i < 12; ++i) {
        // The two deleted faces have no edges of their own to compare.
        if (i == 2 || i == 3)
            continue;
        for (int32_t j = 0; j < 3; ++j)
            EXPECT_EQ(GetFaceEdge(kept->GetFace(i), j)->Index, GetFaceEdge(cube->GetFace(i), j)->Index);
    }
    EXPECT_EQ(kept->GetHoleCount(), 1);
    // Deleted sentinels were never linked to.
    EXPECT_EQ(DeletedEdge.Face1, nullptr);
    // The sentinel is shared by all meshes, so a copy that linked a face to it would disturb every
    // other mesh as well.
    EXPECT_EQ(DeletedEdge.Face2, nullptr);
}

namespace {

// Index of a record pointer into its mesh, -1 for null or a sentinel.
int32_t FaceIndexOf(TQGM_BasicMesh& M, const TMeshFace* F)
{
    // The range is checked before the lookup, and the pointer must then be the very record of M. A
    // copied edge that still pointed to a face of the source would give -1 although the index
    // fits.
    return IsFaceLive(F) && F->Index >= 0 && F->Index < M.GetFaceCount() && M.GetFace(F->Index) == F ? F->Index : -1;
}

// Every record field of A and B, pointers as indices.
void ExpectSameRecords(TQGM_BasicMesh& A, TQGM_BasicMesh& B)
{
    ASSERT_EQ(A.GetNodeCount(), B.GetNodeCount());
    ASSERT_EQ(A.GetEdgeCount(), B.GetEdgeCount());
    ASSERT_EQ(A.GetFaceCount(), B.GetFaceCount());
    for (int32_t i = 0; i < A.GetNodeCount(); ++i) {
        const TMeshNode *a = A.GetNode(i), *b = B.GetNode(i);
        EXPECT_TRUE(a->X == b->X && a->Y == b->Y && a->Z == b->Z && a->Tag == b->Tag) << "node " << i;
    }
    for (int32_t i = 0; i < A.GetEdgeCount(); ++i) {
        const TMeshEdge *a = A.GetEdge(i), *b = B.GetEdge(i);
        // Live or deleted is settled first, because only a live edge has nodes whose tags mean an
        // index.
        ASSERT_EQ(IsEdgeLive(a), IsEdgeLive(b)) << "edge " << i;
        if (IsEdgeLive(a)) {
            EXPECT_EQ(a->Node1->Tag, b->Node1->Tag) << "edge " << i;
            EXPECT_EQ(a->Node2->Tag, b->Node2->Tag) << "edge " << i;
        }
        EXPECT_EQ(a->Index, b->Index) << "edge " << i;
        EXPECT_EQ(a->Tag, b->Tag) << "edge " << i;
        // The slots are compared one by one: two edges with the same faces in exchanged slots
        // count as different.
        EXPECT_EQ(FaceIndexOf(A, a->Face1), FaceIndexOf(B, b->Face1)) << "edge " << i;
        EXPECT_EQ(FaceIndexOf(A, a->Face2), FaceIndexOf(B, b->Face2)) << "edge " << i;
    }
    for (int32_t i = 0; i < A.GetFaceCount(); ++i) {
        const TMeshFace *a = A.GetFace(i), *b = B.GetFace(i);
        ASSERT_EQ(IsFaceLive(a), IsFaceLive(b)) << "face " << i;
        EXPECT_EQ(a->Index, b->Index) << "face " << i;
        EXPECT_EQ(a->Tag, b->Tag) << "face " << i;
        if (IsFaceLive(a)) {
            for (int32_t j = 0; j < 3; ++j)
                EXPECT_EQ(GetFaceEdge(a, j)->Index, GetFaceEdge(b, j)->Index) << "face " << i;
        }
    }
}

// The unit cube without its two top faces and the diagonal between them,
// and with tags on a face and an edge: deleted records and tags a copy must
// carry over. Null when the diagonal is not where the cube puts it.
std::unique_ptr<TQGM_BasicMesh> WornCube()
{
    auto cube = UnitCube();
    TMeshFace* f2 = cube->GetFace(2);
    TMeshEdge* diagonal = FindFaceEdge(f2, cube->GetNode(4), cube->GetNode(7));
    // ASSERT macros cannot be used in a function that returns a value, so the failure is handed on
    // as null and the callers assert it.
    if (diagonal == nullptr)
        return nullptr;
    MarkFaceDeleted(*cube, f2);
    MarkFaceDeleted(*cube, cube->GetFace(3));
    MarkEdgeDeleted(diagonal);
    cube->GetFace(7)->Tag = 42;
    cube->GetEdge(3)->Tag = 43;
    return cube;
}

} // namespace

TEST(BasicMeshClone, CopyIntoUsedMemoryEqualsAFreshClone)
{
    auto cube = WornCube();
    ASSERT_NE(cube, nullptr);
    const auto fresh = TQGM_BasicMesh::CloneKeepingIndices(*cube);
    TMeshDigest freshHash{};
    fresh->GetHash(freshHash);

    // Earlier contents of the target: a larger mesh, more blocks than the
    // cube needs, every record written; then the same target again, as
    // the repair copies before each command.
    auto target = Grid(40);
    // The first round overwrites the grid, the second the result of the first; both must give the
    // same mesh.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Records, counts and modified state of the target must all come from the source, so the
        // checks below compare with a clone built in fresh memory.
        TQGM_BasicMesh::CopyKeepingIndices(*cube, *target);
        ExpectSameRecords(*target, *fresh);
        TMeshDigest hash{};
        target->GetHash(hash);
        EXPECT_EQ(hash, freshHash);
        EXPECT_EQ(target->GetHoleCount(), 1);
        EXPECT_NE(target->GetInformationHandler(), nullptr);
    }
    // From an advanced mesh over the cube the copy is the same.
    {
        // The advanced mesh is built on the plain pointer, so basic is declared first and
        // destroyed last.
        auto basic = TQGM_BasicMesh::CloneKeepingIndices(*cube);
        TQGM_Mesh_Advanced advanced(basic.get(), false);
        TQGM_BasicMesh::CopyKeepingIndices(advanced, *target);
        ExpectSameRecords(*target, *fresh);
    }
    // Records added after the copy start as in a fresh mesh, though the
    // blocks held the grid before.
    TMeshNode* n = target->AddNode();
    // The index goes on from the 8 nodes of the cube, not from the nodes the grid had.
    EXPECT_EQ(n->Tag, 8);
    EXPECT_TRUE(n->X == 0.0f && n->Y == 0.0f && n->Z == 0.0f);
    TMeshEdge* e = target->AddEdge(target->GetNode(0), n);
    // Index 18 follows because the deleted diagonal still takes up one of the 18 edge records.
    EXPECT_EQ(e->Index, 18);
    EXPECT_EQ(e->Tag, 0);
    EXPECT_EQ(e->Face1, nullptr);
    EXPECT_EQ(e->Face2, nullptr);
}

namespace {

// A grid large enough for the copies to run on threads, worn the way
// repairs leave a mesh: deleted faces and the edges they left unused,
// faces relinked so that their edges list them out of index order, an
// unused node, and tags everywhere.
std::unique_ptr<TQGM_BasicMesh> WornGrid()
{
    // This gives 261 * 261 = 68121 nodes, 135200 faces and 203320 edges before the wear.
    auto m = Grid(260);
    for (int32_t i = 0; i < m->GetFaceCount(); ++i) {
        TMeshFace* f = m->GetFace(i);
        if (i % 37 == 5)
            MarkFaceDeleted(*m, f);
        else if (i % 53 == 0)
            for (int j = 0; j < 3; ++j) {
                // Unlinking changes the edge only; the face keeps its own pointer to the edge, so
                // the next line can read it again to link the face back.
                m->UnlinkFaceFromEdge(f, GetFaceEdge(f, j));
                m->LinkFaceToEdge(f, GetFaceEdge(f, j));
            }
        if (IsFaceLive(f))
            f->Tag = i % 7;
    }
    for (int32_t i = 0; i < m->GetEdgeCount(); ++i) {
        TMeshEdge* e = m->GetEdge(i);
        // Edges can be judged only after the face loop is done. An example is a border edge whose
        // one face was deleted.
        if (e->Face1 == nullptr && e->Face2 == nullptr)
            MarkEdgeDeleted(e);
        // Deleted edges are tagged too, so the copies must carry over the tags of records not in
        // use.
        e->Tag = i % 11;
    }
    // No edge uses this node: the copies that keep indices must have it, while AddMesh has to
    // leave it out.
    m->AddNodeXYZ(5.0f, 6.0f, 7.0f);
    return m;
}

std::vector<int32_t> EdgeTags(TQGM_BasicMesh& M)
{
    std::vector<int32_t> t;
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i)
        t.push_back(M.GetEdge(i)->Tag);
    return t;
}

} // namespace

TEST(BasicMeshClone, LargeCopiesOnThreadsEqualTheRecordByRecordForms)
{
    auto source = WornGrid();
    // Guards the size the threaded way needs, so that a smaller grid cannot quietly turn this into
    // a test of the plain way against itself.
    ASSERT_GT(source->GetEdgeCount(), 1 << 17);
    const std::vector<int32_t> tags = EdgeTags(*source);

    auto threaded = TQGM_BasicMesh::CloneKeepingIndices(*source);
    // A colour channel on the source sends the copy the record-by-record
    // way.
    source->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredFaces>(source->GetFaceCount()));
    auto plain = TQGM_BasicMesh::CloneKeepingIndices(*source);
    // Without the channel the following copies take the threaded way again.
    source->FreeInformation();
    ExpectSameRecords(*threaded, *plain);
    // The target is larger than the source, so blocks with old contents remain to be overwritten
    // or dropped.
    auto used = Grid(300);
    TQGM_BasicMesh::CopyKeepingIndices(*source, *used);
    ExpectSameRecords(*used, *plain);
    // Copies that keep the indices must not write into the source, while AddMesh below does change
    // its edge tags.
    EXPECT_EQ(EdgeTags(*source), tags);

    // Appended behind a cube, scaled, both ways round: only the nodes in
    // use, renumbered, and the source's edges tagged with their copies.
    const std::unique_ptr<TMMatrix> scale = TMMatrix::CreateScaling(2.0f, 0.5f, 3.0f);
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        auto a = UnitCube();
        a->AddMesh(*source, scale.get(), flip);
        // Saved between the two calls, because the second AddMesh writes the same tags of the
        // source again.
        const std::vector<int32_t> threadedTags = EdgeTags(*source);
        auto b = UnitCube();
        // The qualified call bypasses the override and runs the base class form, which serves as
        // the reference result.
        b->TQGM_VirtualMesh::AddMesh(*source, scale.get(), flip);
        ExpectSameRecords(*a, *b);
        EXPECT_EQ(EdgeTags(*source), threadedTags);
        // The 8 nodes of the cube and the 68121 of the grid; the extra node without edges is not
        // among them.
        EXPECT_EQ(a->GetNodeCount(), 8 + 261 * 261);
        EXPECT_EQ(a->GetHoleCount(), b->GetHoleCount());
    }
}

TEST(BasicMeshClone, LargeCopiesRefuseALiveFaceOnADeletedEdge)
{
    auto source = WornGrid();
    // Face 1000 survives the wear, since 1000 % 37 is 1 and not 5; the assertion keeps this true
    // if the pattern is changed.
    TMeshFace* f = source->GetFace(1000);
    ASSERT_TRUE(IsFaceLive(f));
    // With the marker in both ends the edge is deleted, yet f still refers to it. MarkFaceDeleted
    // is left out on purpose.
    f->Edge2->Node1 = DeletedNodeMarker;
    f->Edge2->Node2 = DeletedNodeMarker;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Caught by hand instead of with EXPECT_THROW because the text of the message is checked
        // too, the same for clone and append.
        try {
            if (round == 0)
                TQGM_BasicMesh::CloneKeepingIndices(*source);
            else
                TQGM_BasicMesh().AddMesh(*source, nullptr, false);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "live face on an edge that was not copied");
        }
    }
}

TEST(BasicMeshClone, ASnapshotGivesBackTheKeepingIndexClone)
{
    auto cube = WornCube();
    ASSERT_NE(cube, nullptr);
    // One snapshot taken of the large worn grid (on threads), then of the
    // cube into the same arrays, then of the grid again.
    auto grid = WornGrid();
    // One snapshot serves all rounds, so its arrays have to shrink for the cube and grow again for
    // the grid without keeping anything of the round before.
    TMeshRecordSnapshot snapshot;
    for (TQGM_BasicMesh* source : {grid.get(), cube.get(), grid.get()}) {
        SCOPED_TRACE(source->GetFaceCount());
        ASSERT_TRUE(TQGM_BasicMesh::TakeSnapshot(*source, snapshot));
        auto back = TQGM_BasicMesh::FromSnapshot(snapshot);
        auto clone = TQGM_BasicMesh::CloneKeepingIndices(*source);
        ExpectSameRecords(*back, *clone);
        TMeshDigest a{}, b{};
        back->GetHash(a);
        clone->GetHash(b);
        EXPECT_EQ(a, b);
        EXPECT_NE(back->GetInformationHandler(), nullptr);
        EXPECT_EQ(back->GetHoleCount(), clone->GetHoleCount());
    }
    // An advanced mesh's records are its basic mesh's.
    {
        TQGM_Mesh_Advanced advanced(cube.get(), false);
        ASSERT_TRUE(TQGM_BasicMesh::TakeSnapshot(advanced, snapshot));
        auto back = TQGM_BasicMesh::FromSnapshot(snapshot);
        ExpectSameRecords(*back, *TQGM_BasicMesh::CloneKeepingIndices(*cube));
    }
    // Channels are not held: no snapshot.
    cube->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredFaces>(cube->GetFaceCount()));
    EXPECT_FALSE(TQGM_BasicMesh::TakeSnapshot(*cube, snapshot));
    // A refused snapshot is also emptied. Otherwise it would still hold the mesh taken before and
    // could be restored by mistake.
    EXPECT_EQ(snapshot.FaceCount(), 0);
}

TEST(BasicMeshClone, ASnapshotRefusesWhatTheCopyRefuses)
{
    struct Case {
        const char* Message;
        // Damages a freshly built grid in one way, so each case sees its own fault only.
        std::function<void(TQGM_BasicMesh&)> Break;
    } cases[] = {
        {"live face on an edge that was not copied",
         [](TQGM_BasicMesh& M) {
             TMeshEdge* e = M.GetFace(1000)->Edge2;
             e->Node1 = e->Node2 = DeletedNodeMarker;
         }},
        {"node tag does not hold the node index", [](TQGM_BasicMesh& M) { M.GetNode(77)->Tag = -5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Message);
        auto source = WornGrid();
        c.Break(*source);
        for (int way = 0; way < 2; ++way) {
            // Stays empty when nothing is thrown, so a missing exception fails the comparison
            // below just like a wrong text.
            std::string message;
            try {
                TMeshRecordSnapshot snapshot;
                // Way 0 takes a snapshot and way 1 clones; both must report the damage in the same
                // words.
                if (way == 0)
                    TQGM_BasicMesh::TakeSnapshot(*source, snapshot);
                else
                    TQGM_BasicMesh::CloneKeepingIndices(*source);
            } catch (const Exception& e) {
                message = e.what();
            }
            EXPECT_EQ(message, c.Message) << way;
        }
    }
}

// ---- plain mesh stream -----------------------------------------------------------

TEST(PlainMeshStream, HeaderLayout)
{
    auto cube = UnitCube();
    TMemoryStream s = PlainStreamOf(*cube);
    // A node takes 12 bytes for three floats, an edge 8 for two node indices and a face 12 for
    // three edge indices: 384 + 96 + 144 + 144 = 768.
    ASSERT_EQ(s.GetSize(), 384 + 12 * 8 + 8 * 18 + 12 * 12);
    EXPECT_EQ(std::memcmp(s.Memory(), "MESH", 4), 0);
    EXPECT_EQ(HeaderField(s, 4), 1);
    // From here on each kind of record has its data offset followed by its count: nodes at 384,
    // edges at 480 and faces at 624.
    EXPECT_EQ(HeaderField(s, 8), 384);
    EXPECT_EQ(HeaderField(s, 12), 8);
    EXPECT_EQ(HeaderField(s, 16), 384 + 96);
    EXPECT_EQ(HeaderField(s, 20), 18);
    EXPECT_EQ(HeaderField(s, 24), 384 + 96 + 144);
    EXPECT_EQ(HeaderField(s, 28), 12);
    for (int i = 32; i < 384; ++i)
        ASSERT_EQ(s.Memory()[i], 0) << i;
}

TEST(PlainMeshStream, RoundTripKeepsCountsCoordinatesAndIndices)
{
    auto cube = CubeFromFacets({-1.5f, 0.25f, 7}, 3.0f);
    AddTriangles(*cube, CubeCorners({10, 0, 0}, 1.0f), CubeTriangles());
    // No edge uses this node; it has to survive, because the stream stores all nodes and not just
    // the ones in use.
    cube->AddNodeXYZ(1, 2, 3);
    TMemoryStream s;
    // The six bytes in front show that the offsets in the header count from the start of the mesh
    // data and not from the start of the stream.
    s.WriteString("prefix");
    cube->SaveToStream(s, nullptr);
    s.SetPosition(6);
    auto back = TQGM_BasicMesh::CreateFromStream(s);
    ExpectSameStructure(*cube, *back);
    EXPECT_EQ(back->GetShellCount(), 2);
    TMeshDigest a, b;
    cube->GetHash(a);
    back->GetHash(b);
    EXPECT_EQ(a, b);
}

TEST(PlainMeshStream, MatrixTransformsTheWrittenNodesOnly)
{
    auto cube = UnitCube();
    auto move = TMMatrix::CreateTranslationXYZ(0, 0, 10);
    TMemoryStream s = PlainStreamOf(*cube, move.get());
    auto back = TQGM_BasicMesh::CreateFromStream(s);
    // Node 7 lies at z = 1 and is written as 1 + 10, while the cube in memory keeps its value.
    EXPECT_EQ(back->GetNode(7)->Z, 11.0f);
    EXPECT_EQ(cube->GetNode(7)->Z, 1.0f);
}

TEST(PlainMeshStream, DeletedRecordsComeBackDeleted)
{
    auto cube = UnitCube();
    TMeshFace* f = cube->GetFace(4);
    MarkFaceDeleted(*cube, f);
    // This edge is deleted from the start and never had a face, which covers a deleted edge beside
    // the deleted face.
    TMeshEdge* dead = cube->AddEdge(DeletedNodeMarker, DeletedNodeMarker);
    TMemoryStream s = PlainStreamOf(*cube);
    auto back = TQGM_BasicMesh::CreateFromStream(s);
    ASSERT_EQ(back->GetFaceCount(), 12);
    EXPECT_FALSE(IsFaceLive(back->GetFace(4)));
    EXPECT_FALSE(IsEdgeLive(back->GetEdge(dead->Index)));
    // The hole is the gap left by face 4; the deleted edge must not be taken for another border.
    EXPECT_EQ(back->GetHoleCount(), 1);
    EXPECT_EQ(DeletedEdge.Face1, nullptr);
}

TEST(PlainMeshStream, LoadingAppendsBehindWhatTheMeshHolds)
{
    auto cube = UnitCube();
    TMemoryStream s = PlainStreamOf(*cube);
    auto m = UnitCube();
    m->LoadFromStream(s);
    EXPECT_EQ(m->GetNodeCount(), 16);
    EXPECT_EQ(m->GetFaceCount(), 24);
    // The two cubes coincide point for point, but loading merges no nodes, so they remain two
    // shells.
    EXPECT_EQ(m->GetShellCount(), 2);
    // Edge 18 is the first one read. Its node indices count within the stream and are moved up by
    // the 8 nodes already present.
    EXPECT_EQ(m->GetEdge(18)->Node1->Tag, 8 + cube->GetEdge(0)->Node1->Tag);
    EXPECT_NEAR(Volume(*m), 2.0f, 1e-6f);
}

TEST(PlainMeshStream, FileRoundTripAndMissingFile)
{
    auto cube = UnitCube();
    const std::string name = std::string(QV_BINARY_DIR) + "/h9_plain_mesh_stream.mesh";
    {
        // The inner block closes the file before it is opened again for reading.
        TFileStream f(name, fmCreate);
        cube->SaveToStream(f, nullptr);
    }
    auto back = TQGM_BasicMesh::CreateFromFile(name);
    ExpectSameStructure(*cube, *back);
    // The removal cleans up and at the same time sets up the missing file for the next check.
    std::remove(name.c_str());
    EXPECT_THROW(TQGM_BasicMesh::CreateFromFile(name), EFOpenError);
}

TEST(PlainMeshStream, WrongSignatureAndVersionAreRefused)
{
    auto cube = UnitCube();
    TMemoryStream s = PlainStreamOf(*cube);
    s.Memory()[3] = 'S';
    try {
        TQGM_BasicMesh::CreateFromStream(s);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid Mesh File");
    }
    // The signature is restored so that the version is the only thing wrong, and the position is
    // reset because the refused attempt has already read from the stream.
    s.Memory()[3] = 'H';
    SetHeaderField(s, 4, 2);
    s.SetPosition(0);
    try {
        TQGM_BasicMesh::CreateFromStream(s);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid Mesh Version");
    }
    // Too short for even the signature.
    TMemoryStream tiny;
    tiny.WriteString("ME");
    tiny.SetPosition(0);
    EXPECT_THROW(TQGM_BasicMesh::CreateFromStream(tiny), Exception);
}

TEST(PlainMeshStream, InconsistentStreamsAreRefusedWithTheirReason)
{
    auto cube = UnitCube();
    TMemoryStream good = PlainStreamOf(*cube);
    // Start of the edge records at 480 and of the face records at 624, as the header of an
    // unmodified cube stream gives them.
    const int edges = 384 + 96, faces = 384 + 96 + 144;
    // Each row overwrites one 32-bit value. Node index 8 and edge index 18 are the first ones out
    // of range. The huge counts overflow 32 bits when multiplied by the record size: 0x10000000
    // edges of 8 bytes are 2^31. An index of -1 in only one end of an edge is an error, since a
    // deleted edge has it in both.
    struct Case {
        const char* Name;
        int Offset;
        int32_t Value;
        const char* Message;
    } cases[] = {
        {"negative node count", 12, -1, "Invalid mesh stream: negative element count"},
        {"negative face count", 28, -5, "Invalid mesh stream: negative element count"},
        {"huge node count", 12, 0x7FFFFFFF, "Invalid mesh stream: data beyond the end of the stream"},
        {"huge edge count", 20, 0x10000000, "Invalid mesh stream: data beyond the end of the stream"},
        {"one face too many", 28, 13, "Invalid mesh stream: data beyond the end of the stream"},
        {"negative offset", 16, -8, "Invalid mesh stream: negative data offset"},
        {"offset past the end", 24, 1 << 30, "Invalid mesh stream: data beyond the end of the stream"},
        {"node index past the count", edges + 4, 8, "Invalid mesh stream: node index out of range"},
        {"negative node index", edges, -2, "Invalid mesh stream: node index out of range"},
        {"half-deleted edge", edges + 8, -1, "Invalid mesh stream: node index out of range"},
        {"edge index past the count", faces + 8, 18, "Invalid mesh stream: edge index out of range"},
        {"negative edge index", faces + 12, -7, "Invalid mesh stream: edge index out of range"},
    };
    // Every case starts from a new copy of the good stream, so the damage does not add up.
    for (const Case& c : cases) {
        TMemoryStream s;
        s.WriteBuffer(good.Memory(), good.GetSize());
        SetHeaderField(s, c.Offset, c.Value);
        s.SetPosition(0);
        try {
            TQGM_BasicMesh::CreateFromStream(s);
            ADD_FAILURE() << c.Name;
        } catch (const EMeshStreamError& e) {
            EXPECT_STREQ(e.what(), c.Message) << c.Name;
        }
    }

    // An edge that every face of the mesh is put on, and a face on an edge
    // the stream marks deleted.
    {
        TMemoryStream s;
        s.WriteBuffer(good.Memory(), good.GetSize());
        // Sets the first edge of the faces 0, 1 and 2 to edge 0. An edge has two face slots, so
        // the third face finds no place.
        for (int f = 0; f < 3; ++f)
            SetHeaderField(s, faces + 12 * f, 0);
        s.SetPosition(0);
        try {
            TQGM_BasicMesh::CreateFromStream(s);
            ADD_FAILURE();
        } catch (const EMeshStreamError& e) {
            EXPECT_STREQ(e.what(), "Invalid mesh stream: edge used by more than two faces");
        }
    }
    {
        TMemoryStream s;
        s.WriteBuffer(good.Memory(), good.GetSize());
        // With -1 in both ends, edge 5 is a valid deleted edge by itself; the error is that faces
        // still refer to it.
        SetHeaderField(s, edges + 8 * 5, -1);
        SetHeaderField(s, edges + 8 * 5 + 4, -1);
        s.SetPosition(0);
        try {
            TQGM_BasicMesh::CreateFromStream(s);
            ADD_FAILURE();
        } catch (const EMeshStreamError& e) {
            EXPECT_STREQ(e.what(), "Invalid mesh stream: face on a deleted edge");
        }
    }
}

TEST(PlainMeshStream, EveryTruncationIsRefused)
{
    auto cube = UnitCube();
    TMemoryStream good = PlainStreamOf(*cube);
    // The cut runs from the empty stream up to one byte short of the full 768. The face data ends
    // with the stream, so even the last byte is needed.
    for (int64_t cut = 0; cut < good.GetSize(); ++cut) {
        TMemoryStream s;
        s.WriteBuffer(good.Memory(), cut);
        s.SetPosition(0);
        // The common base class is expected, because the kind of error depends on where the cut
        // falls.
        EXPECT_THROW(TQGM_BasicMesh::CreateFromStream(s), Exception) << cut;
    }
}

TEST(PlainMeshStream, RefusedStreamLeavesTheMeshItWasAppendedToUsable)
{
    auto cube = UnitCube();
    TMemoryStream s = PlainStreamOf(*cube);
    // Puts an edge index out of range into the last face, so everything before it has been read
    // when the error is found.
    SetHeaderField(s, 384 + 96 + 144 + 12 * 11, 99);
    auto m = UnitCube();
    EXPECT_THROW(m->LoadFromStream(s), EMeshStreamError);
    // The faces read before the bad one are linked like any others.
    EXPECT_EQ(m->GetFaceCount(), 12 + 11);
    // Only the unfinished face is missing; the links between the faces and edges already read must
    // still agree with each other.
    EXPECT_TRUE(m->IsTopologySane());
}

// Shells whose faces all agree across their edges keep every face as it
// is, inside-out ones included; a shell with a disagreeing face beside them
// is still turned to its larger side, and the others stay as they are.
TEST(BasicMesh, OrientByMajorityAreaLeavesConsistentShellsAlone)
{
    std::vector<Tri> bad = CubeTriangles();
    std::swap(bad[4][1], bad[4][2]);
    struct TCase {
        const char* Name;
        bool FirstInverted;
        bool SecondBad;
        // The expected sum over both cubes: an inside-out first cube contributes -1 and cancels
        // the second one's +1.
        float Volume;
    };
    const TCase cases[] = {
        {"both consistent", false, false, 2.0f},
        {"first inside out", true, false, 0.0f},
        {"second with a flipped face", false, true, 2.0f},
        {"inside out beside a flipped face", true, true, 0.0f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto m = UnitCube();
        if (c.FirstInverted)
            m->InvertOrientation();
        AddTriangles(*m, CubeCorners({3, 0, 0}, 1.0f), c.SecondBad ? bad : CubeTriangles());
        // Turning a face exchanges its Edge1 and Edge3, so the edge slots from before show whether
        // a face was touched.
        std::vector<std::array<TMeshEdge*, 3>> before;
        for (int32_t i = 0; i < m->GetFaceCount(); ++i)
            before.push_back({m->GetFace(i)->Edge1, m->GetFace(i)->Edge2, m->GetFace(i)->Edge3});
        m->OrientShellsByMajorityArea();
        // Only the first cube is compared; in two of the cases a face of the second one is meant
        // to change.
        for (int32_t i = 0; i < 12; ++i) {
            const TMeshFace* f = m->GetFace(i);
            EXPECT_TRUE(f->Edge1 == before[size_t(i)][0] && f->Edge3 == before[size_t(i)][2]) << "face " << i;
        }
        EXPECT_NEAR(Volume(*m), c.Volume, 1e-5f);
        int32_t majority = 0, minority = 0;
        EXPECT_TRUE(m->GetShellStatistics(majority, minority, true));
        // An inside-out shell agrees with itself and so has no minority, and the reversed face of
        // the second cube has been turned.
        EXPECT_EQ(minority, 0);
    }
}
