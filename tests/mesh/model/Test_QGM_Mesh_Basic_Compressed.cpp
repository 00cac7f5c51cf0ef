// The compressed mesh stream: the exact uncompressed layout, fixed-point
// coordinates, edge topology kept across a round trip (also at node pairs
// with more than two faces), the information block, and a reader that
// refuses every stream that is cut short or does not fit its own counts.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_PortableZLib.h"
#include "mesh/model/Unit_QGM_MeshInformation_FaceColor.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Feeds the whole input at once and drains it in 4096-byte pieces until zlib stops returning Z_OK.
// A truncated stream also ends the loop, with Z_BUF_ERROR, and then fails the Z_STREAM_END
// expectation instead of looping on.
Bytes Inflate(const uint8_t* Data, size_t Size)
{
    z_stream z{};
    EXPECT_EQ(inflateInit(&z), Z_OK);
    Bytes out;
    uint8_t buffer[4096];
    z.next_in = const_cast<uint8_t*>(Data);
    z.avail_in = static_cast<uInt>(Size);
    int r;
    do {
        z.next_out = buffer;
        z.avail_out = sizeof(buffer);
        r = inflate(&z, Z_NO_FLUSH);
        // The last piece is usually only partly filled, so what is appended is the buffer size
        // minus the room zlib left in it.
        out.insert(out.end(), buffer, buffer + (sizeof(buffer) - z.avail_out));
    } while (r == Z_OK);
    EXPECT_EQ(r, Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

Bytes Deflate(const Bytes& Data)
{
    // compressBound gives an upper limit for the buffer. compress2 then overwrites size with the
    // length really used, and the resize below trims the vector to it.
    uLongf size = compressBound(static_cast<uLong>(Data.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, Data.data(), static_cast<uLong>(Data.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

Bytes CompressedBytes(TQGM_BasicMesh& Mesh, const TMMatrix* Matrix = nullptr)
{
    TMemoryStream s;
    Mesh.SaveToCompressedStream(s, Matrix);
    return s.Data();
}

// Goes through the real writer and a plain zlib inflate, never through the mesh reader, so layout
// checks do not depend on the reader being right.
Bytes Uncompressed(TQGM_BasicMesh& Mesh, const TMMatrix* Matrix = nullptr)
{
    const Bytes z = CompressedBytes(Mesh, Matrix);
    return Inflate(z.data(), z.size());
}

// Accepts an empty vector, which gives the reader a source with no bytes at all. Exceptions of the
// reader pass through to the caller.
std::unique_ptr<TQGM_BasicMesh> ReadCompressed(const Bytes& Z)
{
    TMemoryStream s;
    if (!Z.empty())
        s.WriteBuffer(Z.data(), static_cast<int64_t>(Z.size()));
    // The reader starts at the current position, so the source has to be rewound after the bytes
    // were written.
    s.SetPosition(0);
    return TQGM_BasicMesh::CreateFromCompressedStream(s);
}

std::unique_ptr<TQGM_BasicMesh> RoundTrip(TQGM_BasicMesh& Mesh) { return ReadCompressed(CompressedBytes(Mesh)); }

// Copies with memcpy because fields need not lie on a boundary of their own size: the 8-byte
// fields at 108 and 124, for example, are not multiples of 8. There is no bounds check, so the
// caller must know that the field lies inside B.
int32_t I32(const Bytes& B, size_t Offset)
{
    int32_t v;
    std::memcpy(&v, B.data() + Offset, 4);
    return v;
}

int64_t I64(const Bytes& B, size_t Offset)
{
    int64_t v;
    std::memcpy(&v, B.data() + Offset, 8);
    return v;
}

// Overwrites bytes in place and never grows B, so a patch must target a field that already exists.
// Resizing is left to the caller.
void PutI32(Bytes& B, size_t Offset, int32_t V) { std::memcpy(B.data() + Offset, &V, 4); }
void PutI64(Bytes& B, size_t Offset, int64_t V) { std::memcpy(B.data() + Offset, &V, 8); }

bool AllZero(const Bytes& B, size_t From, size_t Count)
{
    for (size_t i = From; i < From + Count; ++i)
        if (B[i] != 0)
            return false;
    return true;
}

// The live part of a mesh by node indices, so meshes whose edge records are
// numbered differently compare equal: every live face as its vertex triple,
// every live edge as its node pair with the vertex triples of its faces.
using FaceKey = std::tuple<int, int, int>;
using EdgeKey = std::tuple<int, int, std::multiset<FaceKey>>;

// Takes the node index from Tag, so keys mean something only while each tag holds its node's
// index. The corner order is kept: (0, 1, 2) and (1, 2, 0) are different keys, which makes a
// comparison sensitive to winding and to the starting corner.
FaceKey KeyOf(const TMeshFace* F)
{
    TMeshNode *a, *b, *c;
    GetFaceNodes(F, a, b, c);
    return {a->Tag, b->Tag, c->Tag};
}

std::multiset<FaceKey> LiveFaces(TQGM_BasicMesh& M)
{
    std::multiset<FaceKey> s;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i)
        if (IsFaceLive(M.GetFace(i)))
            s.insert(KeyOf(M.GetFace(i)));
    return s;
}

// A multiset is needed because one node pair may carry several edges, and two border edges may
// even have equal keys. In a set such duplicates would collapse and a lost edge could go
// unnoticed.
std::multiset<EdgeKey> LiveEdges(TQGM_BasicMesh& M)
{
    std::multiset<EdgeKey> s;
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        std::multiset<FaceKey> faces;
        for (const TMeshFace* f : {e->Face1, e->Face2})
            if (f != nullptr)
                faces.insert(KeyOf(f));
        // Ordering the two tags makes the direction in which an edge was stored irrelevant. An
        // edge with one face gets a face set of one element, so it differs from a glued edge on
        // the same pair.
        s.insert({std::min(e->Node1->Tag, e->Node2->Tag), std::max(e->Node1->Tag, e->Node2->Tag), faces});
    }
    return s;
}

// Deleted edges stay in the edge list and are counted by GetEdgeCount, so this shows how many
// records the reader left behind.
int32_t DeletedEdges(TQGM_BasicMesh& M)
{
    int32_t n = 0;
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i)
        if (!IsEdgeLive(M.GetEdge(i)))
            ++n;
    return n;
}

// Every live face is linked into its three edges and each edge back.
void ExpectLinked(TQGM_BasicMesh& M)
{
    // A failing ASSERT here returns from this helper only. The calling test carries on with its
    // next statement.
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        ASSERT_TRUE(IsFaceWellFormed(f)) << "face " << i;
        for (int j = 0; j < 3; ++j) {
            const TMeshEdge* e = GetFaceEdge(f, j);
            ASSERT_TRUE(IsEdgeLive(e));
            EXPECT_TRUE(e->Face1 == f || e->Face2 == f) << "face " << i << " edge " << j;
        }
    }
}

// Triangles over existing nodes of Mesh, with edges of their own: a node
// pair is shared only among the triangles of one call.
void AddTrianglesOn(TQGM_BasicMesh& Mesh, const std::vector<int>& Nodes, const std::vector<Tri>& T)
{
    // The map lives for one call only. That is what gives a second call its own edge on a node
    // pair that already has one.
    std::map<std::pair<int, int>, TMeshEdge*> edges;
    for (const Tri& t : T) {
        TMeshEdge* e[3];
        for (int j = 0; j < 3; ++j) {
            // The triangle's numbers index Nodes, not the mesh. With Nodes {0, 2, 4}, triangle (0,
            // 1, 2) becomes mesh nodes 0, 2 and 4. Side j runs from corner j to the next one, and
            // side 2 wraps back to corner 0.
            const int a = Nodes[static_cast<size_t>(t[static_cast<size_t>(j)])];
            const int b = Nodes[static_cast<size_t>(t[static_cast<size_t>((j + 1) % 3)])];
            // Two neighbouring triangles run along their common side in opposite directions, and
            // minmax maps both to one key. A new slot starts as nullptr, which is how the first
            // use of a pair is recognised.
            auto& slot = edges[std::minmax(a, b)];
            if (slot == nullptr)
                slot = Mesh.AddEdge(Mesh.GetNode(a), Mesh.GetNode(b));
            e[j] = slot;
        }
        Mesh.AddFace(e[0], e[1], e[2]);
    }
}

// Two unit cubes, [0,1]^3 and [1,2]x[1,2]x[0,1], touching along the edge
// x = y = 1: that node pair carries one edge of each cube, each with two
// faces.
std::unique_ptr<TQGM_BasicMesh> CubesTouchingAlongAnEdge()
{
    auto m = std::make_unique<TQGM_BasicMesh>();
    std::vector<int> first, second;
    for (const TVector3f& p : CubeCorners({0, 0, 0}, 1.0f)) {
        m->AddNodeXYZ(p.x, p.y, p.z);
        first.push_back(m->GetNodeCount() - 1);
    }
    for (int k = 0; k < 8; ++k) {
        const TVector3f p = CubeCorner(k, {1, 1, 0}, 1.0f);
        // Corners 0 and 4 of the second cube are corners 3 and 7 of the first.
        if (k == 0 || k == 4) {
            second.push_back(first[static_cast<size_t>(k == 0 ? 3 : 7)]);
            continue;
        }
        // Only six corners of the second cube get nodes of their own, so the mesh ends with 8 + 6
        // = 14 nodes and the new ones are numbered 8 to 13.
        m->AddNodeXYZ(p.x, p.y, p.z);
        second.push_back(m->GetNodeCount() - 1);
    }
    // Two separate calls, so the shared pair gets one edge per cube. A single call over all
    // triangles would put four faces on one edge record.
    AddTrianglesOn(*m, first, CubeTriangles());
    AddTrianglesOn(*m, second, CubeTriangles());
    return m;
}

// Returns the message instead of throwing, so a table of cases can compare plain strings. "(read)"
// marks input that was accepted, and it then shows up in the failure text.
std::string ReadError(const Bytes& Uncompressed)
{
    try {
        ReadCompressed(Deflate(Uncompressed));
    } catch (const Exception& e) {
        return e.what();
    }
    return "(read)";
}

// The uncompressed bytes of a mesh, cut or patched by the tests below.
struct Layout {
    Bytes B;
    int32_t N, F;
    // Offset of the additional header: 88 header bytes, then 12 per node (three 4-byte
    // coordinates) and 12 per face (three 4-byte node indices). For the touching cubes this is 88
    // + 168 + 288 = 544.
    size_t A() const { return 88 + 12 * static_cast<size_t>(N) + 12 * static_cast<size_t>(F); }
};

Layout LayoutOf(TQGM_BasicMesh& M)
{
    return {Uncompressed(M), M.GetNodeCount(), M.GetFaceCount()};
}

} // namespace

TEST(CompressedMeshStream, EmptyMeshWritesBothHeadersWithTheirOffsets)
{
    TQGM_BasicMesh mesh;
    const Bytes z = CompressedBytes(mesh);
    // A zlib stream at the highest level: header 78 DA.
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0xDA);
    const Bytes b = Inflate(z.data(), z.size());
    // 88 bytes of main header plus 100 of additional header, with nothing between or behind them.
    // The pair entries and edge positions are both empty, so their offsets below point to the end,
    // 188.
    ASSERT_EQ(b.size(), 188u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "tGcm");
    EXPECT_EQ(I32(b, 4), 1);
    EXPECT_EQ(I32(b, 8), 88);
    EXPECT_EQ(I32(b, 12), 0);
    EXPECT_EQ(I32(b, 16), 88);
    EXPECT_EQ(I32(b, 20), 0);
    // The bytes from 24 to 88 close the main header and must be written as zeros, not left
    // undefined.
    EXPECT_TRUE(AllZero(b, 24, 64));
    EXPECT_EQ(std::string(b.begin() + 88, b.begin() + 92), "tGca");
    EXPECT_EQ(I32(b, 92), 1);
    EXPECT_EQ(I64(b, 96), 188);  // pair entries
    EXPECT_EQ(I32(b, 104), 0);   // pair count
    EXPECT_EQ(I64(b, 108), 0);   // information offset: no handler
    EXPECT_EQ(I64(b, 116), 0);   // information size
    EXPECT_EQ(I64(b, 124), 188); // edge positions
    EXPECT_TRUE(AllZero(b, 132, 56));

    auto back = ReadCompressed(z);
    EXPECT_EQ(back->GetNodeCount(), 0);
    EXPECT_EQ(back->GetEdgeCount(), 0);
    EXPECT_EQ(back->GetFaceCount(), 0);
}

TEST(CompressedMeshStream, CubeWritesNodesAndFaceTriplesAndRoundTrips)
{
    auto cube = UnitCube();
    const Bytes b = Uncompressed(*cube);
    // 88 + 96 + 144 + 100 = 428 bytes. Neither pair entries nor an information block follow,
    // because the cube has no split pair and no channels.
    ASSERT_EQ(b.size(), 88u + 12 * 8 + 12 * 12 + 100);
    EXPECT_EQ(I32(b, 12), 8);
    EXPECT_EQ(I32(b, 16), 88 + 12 * 8);
    EXPECT_EQ(I32(b, 20), 12);
    for (int32_t i = 0; i < 8; ++i) {
        const TMeshNode* n = cube->GetNode(i);
        // The cast truncates while the stream rounds, so this comparison is dependable only for
        // coordinates whose product with 100000 is a whole number.
        EXPECT_EQ(I32(b, 88 + 12 * static_cast<size_t>(i)), static_cast<int32_t>(n->X * 100000));
        EXPECT_EQ(I32(b, 96 + 12 * static_cast<size_t>(i)), static_cast<int32_t>(n->Z * 100000));
    }
    for (int32_t i = 0; i < 12; ++i) {
        const auto [a, bb, c] = KeyOf(cube->GetFace(i));
        const size_t at = 88 + 96 + 12 * static_cast<size_t>(i);
        EXPECT_EQ(I32(b, at), a);
        EXPECT_EQ(I32(b, at + 4), bb);
        EXPECT_EQ(I32(b, at + 8), c);
    }
    // Every node pair carries one edge: nothing to glue.
    EXPECT_EQ(I32(b, 88 + 96 + 144 + 16), 0);

    auto back = RoundTrip(*cube);
    EXPECT_EQ(back->GetNodeCount(), 8);
    // Twelve triangles have 36 sides, and in a closed mesh two sides share each edge, which gives
    // 18.
    EXPECT_EQ(back->GetEdgeCount(), 18);
    EXPECT_EQ(back->GetFaceCount(), 12);
    EXPECT_EQ(LiveFaces(*back), LiveFaces(*cube));
    EXPECT_EQ(LiveEdges(*back), LiveEdges(*cube));
    EXPECT_TRUE(back->IsSolid());
    ExpectLinked(*back);
}

TEST(CompressedMeshStream, CubesTouchingAlongAnEdgeKeepTheirTwoEdges)
{
    auto mesh = CubesTouchingAlongAnEdge();
    ASSERT_EQ(mesh->GetNodeCount(), 14);
    ASSERT_EQ(mesh->GetEdgeCount(), 36);
    // The mesh counts as closed although four faces meet on one node pair, since each of the two
    // edges there has exactly two faces.
    ASSERT_TRUE(mesh->IsClosed());

    const Bytes b = Uncompressed(*mesh);
    const size_t a = 88 + 12 * 14 + 12 * 24;
    ASSERT_EQ(I32(b, a + 16), 2); // both edges on the shared pair
    // Offsets count from the start of the uncompressed data. With a = 544 the pair entries begin
    // at 644, and the positions at 660, behind two entries of 8 bytes. One position byte per entry
    // ends the data at 662.
    EXPECT_EQ(I64(b, a + 8), static_cast<int64_t>(a) + 100);
    EXPECT_EQ(I64(b, a + 36), static_cast<int64_t>(a) + 116);
    ASSERT_EQ(b.size(), a + 100 + 16 + 2);
    // The two pair entries name the faces of one cube each.
    for (int i = 0; i < 2; ++i) {
        const int32_t f1 = I32(b, a + 100 + 8 * static_cast<size_t>(i));
        const int32_t f2 = I32(b, a + 104 + 8 * static_cast<size_t>(i));
        // Faces 0 to 11 belong to the first cube and 12 to 23 to the second, so an entry that
        // mixes the cubes fails here.
        EXPECT_EQ(f1 < 12, f2 < 12);
        // The high four bits give the edge's position in the first face, the low four bits its
        // position in the second. 0x21 would mean edge 2 of the first face and edge 1 of the
        // second.
        const uint8_t pos = b[a + 116 + static_cast<size_t>(i)];
        const TMeshEdge* e1 = GetFaceEdge(mesh->GetFace(f1), pos / 16);
        const TMeshEdge* e2 = GetFaceEdge(mesh->GetFace(f2), pos % 16);
        EXPECT_EQ(e1, e2);
    }

    auto back = RoundTrip(*mesh);
    EXPECT_EQ(LiveFaces(*back), LiveFaces(*mesh));
    EXPECT_EQ(LiveEdges(*back), LiveEdges(*mesh));
    // The pair's first stored edge and the two emptied by gluing.
    EXPECT_EQ(DeletedEdges(*back), 3);
    // The two cubes have 35 distinct node pairs. One new edge for each of the four faces on the
    // shared pair brings the records to 39, and three of them end up deleted, which leaves the 36
    // edges of the source mesh.
    EXPECT_EQ(back->GetEdgeCount(), 39);
    EXPECT_TRUE(back->IsClosed());
    EXPECT_FALSE(back->HasOrientationConflict());
    ExpectLinked(*back);
}

TEST(CompressedMeshStream, ATwoFaceEdgeBesideABorderEdgeOfItsPairIsGluedBack)
{
    // A square of two faces on the diagonal 0-2, and a fin (0, 2, 4) with an
    // edge of its own on the same pair: three face sides on one pair, one
    // edge of it with two faces. The reader splits every such pair, so the
    // writer must record that lone edge too.
    auto m = std::make_unique<TQGM_BasicMesh>();
    for (const TVector3f& p : std::vector<TVector3f>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}})
        m->AddNodeXYZ(p.x, p.y, p.z);
    AddTrianglesOn(*m, {0, 1, 2, 3}, {{0, 1, 2}, {0, 2, 3}});
    AddTrianglesOn(*m, {0, 2, 4}, {{0, 1, 2}});
    // Five edges of the square plus three of the fin. Pair 0-2 occurs in both groups, once with
    // two faces and once with one.
    ASSERT_EQ(m->GetEdgeCount(), 8);

    const Bytes b = Uncompressed(*m);
    // The fin's edge on the pair has a single face, so there is nothing to glue for it and it gets
    // no entry.
    EXPECT_EQ(I32(b, 88 + 12 * 5 + 12 * 3 + 16), 1);
    auto back = RoundTrip(*m);
    EXPECT_EQ(LiveEdges(*back), LiveEdges(*m));
    ExpectLinked(*back);
}

TEST(CompressedMeshStream, ThreeFacesOnOnePairComeBackWithAnEdgeEach)
{
    std::vector<TVector3f> p = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}};
    auto m = MeshOf(p, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
    auto back = RoundTrip(*m);
    // The comparison tells three edges with one face each from any pairing of two of the faces. No
    // face is glued to another, so the only deleted record is the pair's first stored edge.
    EXPECT_EQ(LiveEdges(*back), LiveEdges(*m));
    EXPECT_EQ(DeletedEdges(*back), 1);
}

TEST(CompressedMeshStream, CoordinatesAreSinglesOnTheHundredThousandthGrid)
{
    struct Case {
        float Value;
        int32_t Stored;
        float ReadBack;
    };
    // The stored number follows from the exact value of the single, not from the decimal literal.
    // 0.000005f lies just below its literal, so its product is just under 0.5 and gives 0.
    // -21474.83f is really -21474.830078125, whose product -2147483007.8125 rounds to -2147483008.
    // 0.015625f is exact: 1562.5 goes to the even 1562, and 0.046875f with 4687.5 goes to 4688.
    const Case cases[] = {
        {1.000004f, 100000, 1.0f},
        {1.000005f, 100001, 1.00001f},
        {0.123456f, 12346, 0.12346f},
        {-0.000025f, -2, -0.00002f},
        {0.000005f, 0, 0.0f},
        // Products that are exact halves round to even.
        {0.015625f, 1562, 0.01562f},
        {0.046875f, 4688, 0.04688f},
        {-0.015625f, -1562, -0.01562f},
        {-21474.83f, -2147483008, -21474.83f},
    };
    for (const Case& c : cases) {
        TQGM_BasicMesh m;
        m.AddNodeXYZ(c.Value, 0.0f, 0.0f);
        const Bytes b = Uncompressed(m);
        EXPECT_EQ(I32(b, 88), c.Stored) << c.Value;
        auto back = RoundTrip(m);
        // Compared exactly, not with a tolerance: the reader must return the single nearest to the
        // grid value.
        EXPECT_EQ(back->GetNode(0)->X, c.ReadBack) << c.Value;
    }
    // The largest single below the limit still fits: 21474.8359375 mm.
    TQGM_BasicMesh m;
    m.AddNodeXYZ(21474.836f, -21474.836f, 0.0f);
    const Bytes b = Uncompressed(m);
    // The product is formed in double because a single cannot hold 2147483593.75. It rounds to
    // 2147483594, still below the int32 limit of 2147483647.
    EXPECT_EQ(I32(b, 88), static_cast<int32_t>(std::nearbyint(static_cast<double>(21474.836f) * 100000.0)));
    EXPECT_EQ(I32(b, 92), -I32(b, 88));
}

TEST(CompressedMeshStream, CoordinatesOutsideTheFixedPointRangeAreRefusedBeforeWriting)
{
    const std::string message =
        "Mesh cannot be written as a compressed mesh stream: a coordinate lies outside the range of +-21474.83647 mm";
    struct Case {
        float X;
        float Scale;
    };
    // The next single above the largest that fits, 21474.837890625, gives about 2147483789 and no
    // longer fits an int32. 15000 fits by itself but becomes 30000 through the matrix, so the
    // check must look at placed coordinates. NaN compares false with both limits, so a check that
    // only asks whether a value is beyond one of them would let it pass.
    const Case cases[] = {{21474.838f, 1.0f},
                          {-21474.838f, 1.0f},
                          {15000.0f, 2.0f}, // placed by the matrix out of range
                          {std::numeric_limits<float>::infinity(), 1.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    for (const Case& c : cases) {
        auto cube = UnitCube();
        // The value goes into Y of a node in the middle of the list, so a check of the first node
        // or of X alone would not be enough.
        cube->GetNode(3)->Y = c.X;
        auto scale = TMMatrix::CreateScaling(c.Scale, c.Scale, c.Scale);
        TMemoryStream s;
        try {
            cube->SaveToCompressedStream(s, scale.get());
            ADD_FAILURE() << "written: " << c.X;
        } catch (const EMeshStreamError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        // Nothing may reach the target before every node has been checked, otherwise a refused
        // mesh would leave a broken piece of a stream behind.
        EXPECT_EQ(s.GetSize(), 0) << c.X;
    }
}

TEST(CompressedMeshStream, MeshesTheReaderCouldNotRebuildAreRefused)
{
    const std::string prefix = "Mesh cannot be written as a compressed mesh stream: ";
    {
        auto cube = UnitCube();
        // The mesh still has 12 face records but only 11 live faces. It must be refused, not
        // written with that face silently dropped.
        MarkFaceDeleted(*cube, cube->GetFace(4));
        TMemoryStream s;
        try {
            cube->SaveToCompressedStream(s, nullptr);
            ADD_FAILURE();
        } catch (const EMeshStreamError& e) {
            EXPECT_EQ(std::string(e.what()), prefix + "the mesh holds deleted faces");
        }
        EXPECT_EQ(s.GetSize(), 0);
    }
    {
        auto cube = UnitCube();
        // With every tag at 0 only node 0 still matches its index, and face entries built from
        // such tags would all name node 0.
        cube->SetNodeTags(0);
        TMemoryStream s;
        try {
            cube->SaveToCompressedStream(s, nullptr);
            ADD_FAILURE();
        } catch (const EMeshStreamError& e) {
            EXPECT_EQ(std::string(e.what()), prefix + "a node tag does not hold the node index");
        }
    }
}

TEST(CompressedMeshStream, MatrixPlacesTheNodesAndTheStreamIsAppended)
{
    auto cube = UnitCube();
    auto shift = TMMatrix::CreateTranslation({10.0f, 0.0f, -2.5f});
    TMemoryStream s;
    s.WriteString("prefix");
    cube->SaveToCompressedStream(s, shift.get());
    EXPECT_EQ(std::string(s.Data().begin(), s.Data().begin() + 6), "prefix");
    // Reading starts in the middle of the source. The offsets inside the stream are relative to
    // its own uncompressed data, so the six bytes in front do not disturb them.
    s.SetPosition(6);
    auto back = TQGM_BasicMesh::CreateFromCompressedStream(s);
    for (int32_t i = 0; i < 8; ++i) {
        // The expected value comes from the cube after saving, so this also fails if writing moved
        // the nodes of the source mesh instead of only the written coordinates.
        EXPECT_FLOAT_EQ(back->GetNode(i)->X, cube->GetNode(i)->X + 10.0f);
        EXPECT_FLOAT_EQ(back->GetNode(i)->Z, cube->GetNode(i)->Z - 2.5f);
    }
}

TEST(CompressedMeshStream, InformationBlockOfAFaceColouredMesh)
{
    auto cube = UnitCube();
    cube->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredFaces>(cube->GetFaceCount()));
    // The channel was handed over as a temporary unique_ptr, so it is fetched back from the mesh's
    // handler. The pointer is not owned here.
    auto* colours = cube->GetInformationHandler()->FindInformation<TQGM_MeshInformation_ColoredFaces>();
    for (int32_t i = 0; i < 12; ++i)
        colours->GetInfo(i)->Color = 0x00102030u + static_cast<uint32_t>(i);

    const Bytes b = Uncompressed(*cube);
    const size_t a = 88 + 12 * 8 + 12 * 12;
    const size_t info = a + 100;
    // An 80-byte block header, one directory entry of 40 bytes, a container block of 52 and one
    // 4-byte record per face: 220 bytes.
    const int64_t size = 80 + 40 + 52 + 4 * 12;
    EXPECT_EQ(I64(b, a + 20), static_cast<int64_t>(info));
    EXPECT_EQ(I64(b, a + 28), size);
    ASSERT_EQ(b.size(), info + static_cast<size_t>(size));
    EXPECT_EQ(static_cast<uint32_t>(I32(b, info)), 0x58DE26C1u);
    EXPECT_EQ(I32(b, info + 8), 1);
    // Directory: kind 0, payload at 120, its size, the registered channel.
    EXPECT_EQ(I32(b, info + 80), 0);
    // Offsets inside the information block count from the start of that block: 80 + 40 = 120. The
    // pair and position offsets count from the start of the whole data instead.
    EXPECT_EQ(I64(b, info + 84), 120);
    EXPECT_EQ(I64(b, info + 92), 52 + 4 * 12);
    EXPECT_EQ(I32(b, info + 100), 1);
    // The container block and the records in face order.
    EXPECT_EQ(static_cast<uint32_t>(I32(b, info + 120)), 0x7AB13DC3u);
    EXPECT_EQ(I32(b, info + 128), 12);
    EXPECT_EQ(I32(b, info + 132), 4);
    // The records start at 120 + 52 = 172. Face 5 therefore lies at 192 and holds 0x00102030 + 5 =
    // 0x00102035.
    EXPECT_EQ(static_cast<uint32_t>(I32(b, info + 172 + 4 * 5)), 0x00102035u);

    // The reader does not take the channels back.
    auto back = RoundTrip(*cube);
    // The channels are dropped without an error, and the block behind the additional header must
    // not disturb the geometry.
    EXPECT_EQ(back->GetInformationHandler(), nullptr);
    EXPECT_EQ(LiveEdges(*back), LiveEdges(*cube));
}

TEST(CompressedMeshStream, ACloneWithoutChannelsWritesAnEmptyInformationBlock)
{
    auto cube = UnitCube();
    auto clone = TQGM_BasicMesh::Clone(*cube);
    const Bytes b = Uncompressed(*clone);
    const size_t a = 88 + 12 * 8 + 12 * 12;
    EXPECT_EQ(I64(b, a + 20), static_cast<int64_t>(a) + 100);
    // The block consists of its 80-byte header alone, with no directory entry. This differs from a
    // mesh without a handler, for which offset and size are both 0.
    EXPECT_EQ(I64(b, a + 28), 80);
    ASSERT_EQ(b.size(), a + 100 + 80);
    EXPECT_EQ(I32(b, a + 100 + 8), 0);
    EXPECT_EQ(I32(b, a + 100 + 12), 80);
}

TEST(CompressedMeshStream, StreamCutAfterTheFacesIsACompleteMesh)
{
    auto cube = UnitCube();
    Layout l = LayoutOf(*cube);
    // One cut removes the additional header entirely, the other leaves 99 of its 100 bytes. Both
    // count as no additional header, so a partial one is not an error.
    for (size_t keep : {l.A(), l.A() + 99}) {
        Bytes cut(l.B.begin(), l.B.begin() + static_cast<std::ptrdiff_t>(keep));
        auto back = ReadCompressed(Deflate(cut));
        EXPECT_EQ(LiveEdges(*back), LiveEdges(*cube)) << keep;
    }
    // Compressed bytes cut off in the additional header read the same way.
    auto mesh = CubesTouchingAlongAnEdge();
    Bytes z = CompressedBytes(*mesh);
    Bytes whole = Inflate(z.data(), z.size());
    const size_t a = 88 + 12 * 14 + 12 * 24;
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(a + 50));
    auto back = ReadCompressed(Deflate(cut));
    // Without the pair entries the shared pair stays split.
    EXPECT_EQ(back->GetFaceCount(), 24);
    // The four faces on the shared pair keep an edge each, and an edge with one face is a border.
    EXPECT_FALSE(back->IsClosed());
}

TEST(CompressedMeshStream, PairsOfAnOlderWriterAreGluedBySharedNodes)
{
    auto mesh = CubesTouchingAlongAnEdge();
    Layout l = LayoutOf(*mesh);
    const size_t a = l.A();
    // A position offset of 0 tells the reader that there are no position bytes. It must then find
    // the edge to glue from the nodes that the two faces of an entry have in common.
    PutI64(l.B, a + 36, 0);
    l.B.resize(a + 100 + 16); // no position bytes
    auto back = ReadCompressed(Deflate(l.B));
    EXPECT_EQ(LiveEdges(*back), LiveEdges(*mesh));
    ExpectLinked(*back);
}

TEST(CompressedMeshStream, ReaderRefusesWhatDoesNotFit)
{
    auto mesh = CubesTouchingAlongAnEdge();
    const Layout base = LayoutOf(*mesh);
    const size_t a = base.A();
    const size_t faces = 88 + 12 * 14;
    const std::string invalid = "Invalid compressed mesh stream: ";
    struct Case {
        const char* Name;
        std::function<void(Bytes&)> Patch;
        std::string Message;
    };
    // Each case damages one thing and keeps the rest consistent, so the check it names is the one
    // that answers. Many values sit right at a limit: node index 14 with 14 nodes, pair face 24
    // with 24 faces, and pair count 37, where 72 face sides can form at most 36 pairs. Position
    // bytes 0x31 and 0x0F put a number above 2 in the high and in the low half.
    const std::vector<Case> cases = {
        {"signature", [](Bytes& b) { b[3] = 'x'; }, "Invalid STL File"},
        {"version", [](Bytes& b) { PutI32(b, 4, 2); }, "Invalid STL File"},
        {"inside the header", [](Bytes& b) { b.resize(60); }, invalid + "the data ends too early"},
        {"inside the nodes", [](Bytes& b) { b.resize(88 + 12 * 5 + 4); }, invalid + "the data ends too early"},
        {"inside the faces", [&](Bytes& b) { b.resize(faces + 12 * 20); }, invalid + "the data ends too early"},
        {"negative node count", [](Bytes& b) { PutI32(b, 12, -1); }, invalid + "negative element count"},
        {"negative face count", [](Bytes& b) { PutI32(b, 20, -5); }, invalid + "negative element count"},
        {"node offset", [](Bytes& b) { PutI32(b, 8, 92); }, invalid + "entry offsets do not fit the counts"},
        {"face offset", [](Bytes& b) { PutI32(b, 16, 88); }, invalid + "entry offsets do not fit the counts"},
        {"huge node count", [](Bytes& b) {
             PutI32(b, 12, std::numeric_limits<int32_t>::max());
             // The true face offset, 88 + 12 * 2147483647 = 25769803852, does not fit the 4-byte
             // field. Its low 32 bits are 76, and with that value the offset check passes, so the
             // case ends where the node data runs out. The int64 arithmetic avoids a signed
             // overflow in the test itself.
             PutI32(b, 16, static_cast<int32_t>(static_cast<uint32_t>(88 + 12 * int64_t{2147483647})));
         },
         invalid + "the data ends too early"},
        {"node index", [&](Bytes& b) { PutI32(b, faces + 4, 14); }, invalid + "node index outside the node count"},
        {"negative node index", [&](Bytes& b) { PutI32(b, faces + 24, -1); },
         invalid + "node index outside the node count"},
        {"repeated node", [&](Bytes& b) { PutI32(b, faces + 4, I32(b, faces)); }, invalid + "face with a repeated node"},
        {"additional signature", [&](Bytes& b) { b[a] = 'T'; }, "Invalid additional header"},
        {"additional version", [&](Bytes& b) { PutI32(b, a + 4, 0); }, "Invalid additional version"},
        {"pair count above the faces", [&](Bytes& b) { PutI32(b, a + 16, 37); }, invalid + "pair count does not fit the faces"},
        {"negative pair count", [&](Bytes& b) { PutI32(b, a + 16, -1); }, invalid + "pair count does not fit the faces"},
        {"pair offset", [&](Bytes& b) { PutI64(b, a + 8, 0); }, invalid + "pair offset does not fit the counts"},
        {"position offset", [&](Bytes& b) { PutI64(b, a + 36, 7); },
         invalid + "edge position offset does not fit the counts"},
        {"pair count beyond the entries", [&](Bytes& b) {
             PutI32(b, a + 16, 3);
             // Three entries take 24 bytes, so the position offset has to move along or its own
             // check would answer first. Only 18 bytes follow the header, so reading the third
             // entry runs out of data.
             PutI64(b, a + 36, static_cast<int64_t>(a) + 100 + 24);
         },
         invalid + "the data ends too early"},
        {"inside the pairs", [&](Bytes& b) { b.resize(a + 100 + 12); }, invalid + "the data ends too early"},
        {"inside the positions", [&](Bytes& b) { b.resize(a + 100 + 17); }, invalid + "the data ends too early"},
        {"pair face index", [&](Bytes& b) { PutI32(b, a + 104, 24); }, invalid + "pair face index outside the face count"},
        {"negative pair face", [&](Bytes& b) { PutI32(b, a + 100, -3); },
         invalid + "pair face index outside the face count"},
        {"pair of one face", [&](Bytes& b) { PutI32(b, a + 104, I32(b, a + 100)); }, invalid + "pair of a face with itself"},
        {"edge position 3", [&](Bytes& b) { b[a + 116] = 0x31; }, invalid + "edge position outside the face"},
        {"edge position 15", [&](Bytes& b) { b[a + 117] = 0x0F; }, invalid + "edge position outside the face"},
        {"pair of unrelated faces", [&](Bytes& b) {
             PutI32(b, a + 100, 0);
             // Face 0 is in the first cube and face 23 in the second. Both indices are in range,
             // so only the comparison of their nodes can reject the entry.
             PutI32(b, a + 104, 23);
         },
         invalid + "pair entry does not name two faces on one node pair"},
        {"pair entry twice", [&](Bytes& b) {
             PutI32(b, a + 108, I32(b, a + 100));
             PutI32(b, a + 112, I32(b, a + 104));
             // The position byte is copied too, which makes the second entry an exact repeat.
             // Without that it could be refused for a wrong position and not for naming two faces
             // that are already glued.
             b[a + 117] = b[a + 116];
         },
         invalid + "pair entry does not name two faces on one node pair"},
    };
    for (const Case& c : cases) {
        // A fresh copy per case, since patches overwrite and shorten the bytes.
        Bytes b = base.B;
        c.Patch(b);
        EXPECT_EQ(ReadError(b), c.Message) << c.Name;
    }
}

TEST(CompressedMeshStream, DamagedZlibDataRaisesTheDecompressionError)
{
    auto cube = UnitCube();
    Bytes z = CompressedBytes(*cube);
    Bytes header = z;
    // The low four bits of the first byte name the compression method, and zlib accepts only 8
    // there.
    header[0] = 0x79; // no longer a zlib header
    EXPECT_THROW(ReadCompressed(header), ECompressionError);
    Bytes body = z;
    // Starts at 2 so that the zlib header stays valid and the failure comes from the body. Damaged
    // bits may still inflate to some bytes that the mesh reader rejects first, so only the common
    // base class is expected.
    for (size_t i = 2; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(body[i] ^ 0x5A);
    EXPECT_THROW(ReadCompressed(body), Exception);
    // No bytes at all.
    EXPECT_THROW(ReadCompressed(Bytes{}), EMeshStreamError);
}

TEST(CompressedMeshStream, AStreamInflatingFarBeyondItsSizeIsReadOnlyAsFarAsItsCounts)
{
    // A header announcing 1000 nodes and no faces, followed by 64 MiB of
    // zeros that deflate to a few kilobytes: the reader takes the 1000 node
    // entries and the additional header (all zero: not "tGca") and stops.
    Bytes b(88 + 12 * 1000 + 100, 0);
    std::memcpy(b.data(), "tGcm", 4);
    PutI32(b, 4, 1);
    PutI32(b, 8, 88);
    PutI32(b, 12, 1000);
    PutI32(b, 16, 88 + 12 * 1000);
    // Grows the data to 67108864 bytes. The header fields written above keep their places, and the
    // face count stays 0.
    b.resize(64u << 20, 0);
    const Bytes z = Deflate(b);
    ASSERT_LT(z.size(), 128u * 1024);
    EXPECT_EQ(ReadError(b), "Invalid additional header");
    // Valid tail: the mesh is read and the zeros behind it never inflated.
    std::memcpy(b.data() + 88 + 12 * 1000, "tGca", 4);
    PutI32(b, 88 + 12 * 1000 + 4, 1);
    // The pair offset must point right behind the additional header, at 12188, even with no pairs.
    // The position offset stays 0, which is accepted as well.
    PutI64(b, 88 + 12 * 1000 + 8, 88 + 12 * 1000 + 100);
    auto mesh = ReadCompressed(Deflate(b));
    EXPECT_EQ(mesh->GetNodeCount(), 1000);
}

TEST(CompressedMeshStream, TheSourceIsLeftRightBehindEachStream)
{
    // Streams embedded one after another, as in files that hold several
    // meshes: each read leaves the source at the next one.
    auto coloured = UnitCube();
    coloured->AddInformation(std::make_unique<TQGM_MeshInformation_ColoredFaces>(12));
    auto touching = CubesTouchingAlongAnEdge();
    TQGM_BasicMesh empty;
    TMemoryStream s;
    // This stream carries an information block that the reader does not use. The next read works
    // only if the source still ends up behind the whole stream.
    coloured->SaveToCompressedStream(s, nullptr);
    touching->SaveToCompressedStream(s, nullptr);
    empty.SaveToCompressedStream(s, nullptr);
    // One written without its additional block.
    Layout l = LayoutOf(*coloured);
    // Cuts the data right behind the faces. The reader finds the end of this stream where it looks
    // for an additional header, and must not take the text that follows for a part of it.
    l.B.resize(l.A());
    const Bytes old = Deflate(l.B);
    s.WriteBuffer(old.data(), static_cast<int64_t>(old.size()));
    s.WriteString("end");
    s.SetPosition(0);

    // The reads follow the order of writing and never set the position in between, so a read that
    // stops too early or too late breaks the one after it.
    EXPECT_EQ(LiveEdges(*TQGM_BasicMesh::CreateFromCompressedStream(s)), LiveEdges(*coloured));
    EXPECT_EQ(LiveEdges(*TQGM_BasicMesh::CreateFromCompressedStream(s)), LiveEdges(*touching));
    EXPECT_EQ(TQGM_BasicMesh::CreateFromCompressedStream(s)->GetNodeCount(), 0);
    EXPECT_EQ(LiveEdges(*TQGM_BasicMesh::CreateFromCompressedStream(s)), LiveEdges(*coloured));
    char tail[3];
    s.ReadBuffer(tail, 3);
    // Bytes that were fetched ahead for inflating must have been given back to the source, or the
    // text would be missing its beginning.
    EXPECT_EQ(std::string(tail, 3), "end");
}
