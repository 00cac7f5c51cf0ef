// The compressed mesh stream of the basic mesh: one zlib stream holding node
// positions on a 0.00001 mm grid and faces as node index triples, so that
// the reader rebuilds the edges itself, followed by an additional block that
// records how faces were glued at node pairs carrying more than two face
// sides, and the information block of the mesh's channels.
//
// Uncompressed layout, little-endian, offsets from the first header byte:
//   main header (88): "tGcm", version 1, node offset 88, node count N,
//     face offset 88 + 12 N, face count F, 64 zero bytes;
//   N x (X, Y, Z) as int32 fixed point (100000 per millimetre);
//   F x (V1, V2, V3) node indices in GetFaceNodes order;
//   additional header (100) at A = 88 + 12 N + 12 F: "tGca", version 1,
//     int64 pair offset A + 100, int32 pair count P, int64 information
//     offset (0 without a handler), int64 information size (0 without),
//     int64 edge-position offset A + 100 + 8 P, 56 zero bytes;
//   P x (first face, second face) of one edge;
//   P position bytes: position in the first face x 16 + position in the
//     second face;
//   the information block (written, not read back).
//
// The reader trusts nothing it reads: every count, offset, node index, face
// index and edge position is checked against what has arrived and against
// the counts of the header, storage grows only with data that has actually
// been inflated, and inflation never runs past what the header announces.

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_PairMatchingTree.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_PortableZLib.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

constexpr char MainMagic[4] = {'t', 'G', 'c', 'm'};
constexpr char AdditionalMagic[4] = {'t', 'G', 'c', 'a'};
constexpr int32_t MainVersion = 1;
constexpr int32_t AdditionalVersion = 1;
constexpr int32_t MainHeaderSize = 88;
constexpr int32_t AdditionalHeaderSize = 100;
constexpr double UnitsPerMillimetre = 100000.0;
// Entries moved per piece: stream calls stay rare, and no storage is taken
// for entries whose bytes have not arrived.
constexpr int32_t ChunkEntries = 16384;
constexpr size_t InputBufferSize = 65536;

inline void PutInt32(uint8_t* P, int32_t V)
{
    const uint32_t u = static_cast<uint32_t>(V);
    P[0] = static_cast<uint8_t>(u);
    P[1] = static_cast<uint8_t>(u >> 8);
    P[2] = static_cast<uint8_t>(u >> 16);
    P[3] = static_cast<uint8_t>(u >> 24);
}

inline void PutInt64(uint8_t* P, int64_t V)
{
    const uint64_t u = static_cast<uint64_t>(V);
    for (int i = 0; i < 8; ++i)
        P[i] = static_cast<uint8_t>(u >> (8 * i));
}

inline int32_t GetInt32(const uint8_t* P)
{
    return static_cast<int32_t>(static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
                                (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24));
}

inline int64_t GetInt64(const uint8_t* P)
{
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | P[i];
    return static_cast<int64_t>(u);
}

[[noreturn]] void Invalid(const char* What)
{
    throw EMeshStreamError(std::string("Invalid compressed mesh stream: ") + What);
}

[[noreturn]] void Unwritable(const char* What)
{
    throw EMeshStreamError(std::string("Mesh cannot be written as a compressed mesh stream: ") + What);
}

// The fixed-point form of a coordinate: the single times 100000 (exact in
// double, as the product of a single and a 17-bit integer needs at most 41
// bits), rounded half to even. A value outside the 32-bit range of the
// stream, or not a number, cannot be stored.
int32_t Quantise(float V)
{
    const double r = std::nearbyint(static_cast<double>(V) * UnitsPerMillimetre);
    if (!(r >= static_cast<double>(INT32_MIN) && r <= static_cast<double>(INT32_MAX)))
        Unwritable("a coordinate lies outside the range of +-21474.83647 mm");
    return static_cast<int32_t>(r);
}

// The face entry offset as its 32-bit field holds it: past 2 GiB of node
// entries it wraps, on both sides alike.
int32_t FaceEntryOffsetField(int32_t NodeCount)
{
    return static_cast<int32_t>(static_cast<uint32_t>(MainHeaderSize + 12 * static_cast<int64_t>(NodeCount)));
}

// Reads one zlib stream (with its header) from a source stream, on demand:
// nothing is inflated beyond what a caller asks for, so a small stream that
// would inflate to a huge size costs no more than the bytes requested.
class TZlibReader {
public:
    explicit TZlibReader(TStream& ASource) : FSource(ASource), FInput(InputBufferSize)
    {
        std::memset(&FZ, 0, sizeof(FZ));
        const int r = inflateInit(&FZ);
        if (r != Z_OK)
            throw ECompressionError(FZ.msg != nullptr ? FZ.msg : zError(r));
    }
    ~TZlibReader() { inflateEnd(&FZ); }
    TZlibReader(const TZlibReader&) = delete;
    TZlibReader& operator=(const TZlibReader&) = delete;

    // Up to Count bytes; fewer only where the zlib data (or the source)
    // ends. Damaged data raises ECompressionError with zlib's message.
    int64_t Read(void* Buffer, int64_t Count)
    {
        auto* out = static_cast<uint8_t*>(Buffer);
        int64_t done = 0;
        while (done < Count && !FEnded) {
            if (FZ.avail_in == 0 && !FSourceDone) {
                const int32_t n = FSource.Read(FInput.data(), static_cast<int32_t>(FInput.size()));
                if (n <= 0)
                    FSourceDone = true;
                FZ.next_in = FInput.data();
                FZ.avail_in = n > 0 ? static_cast<uInt>(n) : 0;
            }
            if (FZ.avail_in == 0 && FSourceDone)
                break;
            const int64_t want = Count - done;
            const uInt room = want > static_cast<int64_t>(1 << 30) ? static_cast<uInt>(1 << 30) : static_cast<uInt>(want);
            FZ.next_out = out + done;
            FZ.avail_out = room;
            const int r = inflate(&FZ, Z_NO_FLUSH);
            done += room - FZ.avail_out;
            if (r == Z_STREAM_END) {
                FEnded = true;
            } else if (r == Z_BUF_ERROR) {
                // No progress without more input: only possible with the
                // input used up, which the next round refills or ends.
                if (FZ.avail_in != 0)
                    throw ECompressionError(zError(r));
            } else if (r != Z_OK) {
                throw ECompressionError(FZ.msg != nullptr ? FZ.msg : zError(r));
            }
        }
        return done;
    }

    int64_t InflatedCount() const { return static_cast<int64_t>(FZ.total_out); }

    void ReadExact(void* Buffer, int64_t Count)
    {
        if (Read(Buffer, Count) != Count)
            Invalid("the data ends too early");
    }

    // Passes over at most Count more bytes and looks whether the zlib data
    // ends there. When it has ended, the source bytes read ahead beyond it
    // are given back, so the source stands right behind this zlib stream
    // (streams that embed the mesh go on there). Data that goes on beyond
    // Count is left uninflated.
    void SkipToEnd(int64_t Count)
    {
        uint8_t scratch[4096];
        while (Count > 0 && !FEnded) {
            const int64_t n = Read(scratch, std::min<int64_t>(Count, sizeof(scratch)));
            if (n == 0)
                break;
            Count -= n;
        }
        if (!FEnded)
            Read(scratch, 1);
        if (FEnded && FZ.avail_in > 0) {
            FSource.Seek(-static_cast<int64_t>(FZ.avail_in), soCurrent);
            FZ.avail_in = 0;
        }
    }

private:
    TStream& FSource;
    std::vector<uint8_t> FInput;
    z_stream FZ;
    bool FEnded = false;
    bool FSourceDone = false;
};

} // namespace

// ---- writing --------------------------------------------------------------------

void TQGM_BasicMesh::SaveToCompressedStream(TStream& Stream, const TMMatrix* Matrix)
{
    // Everything that could make the stream unreadable is found before a
    // byte is written: coordinates out of range, deleted or malformed faces,
    // node tags that are not the node indices the face entries refer to.
    std::vector<uint8_t> nodeEntries(static_cast<size_t>(FNodeCount) * 12);
    for (int32_t i = 0; i < FNodeCount; ++i) {
        const TMeshNode* n = Node(i);
        float x = n->X, y = n->Y, z = n->Z;
        if (Matrix != nullptr)
            Matrix->TransformXYZ(x, y, z);
        uint8_t* p = nodeEntries.data() + static_cast<size_t>(i) * 12;
        PutInt32(p, Quantise(x));
        PutInt32(p + 4, Quantise(y));
        PutInt32(p + 8, Quantise(z));
    }
    for (int32_t i = 0; i < FFaceCount; ++i) {
        const TMeshFace* f = Face(i);
        if (!IsFaceLive(f))
            Unwritable("the mesh holds deleted faces");
        if (!IsFaceWellFormed(f))
            Unwritable("the mesh holds a malformed face");
        for (int32_t j = 0; j < 3; ++j) {
            const TMeshEdge* e = GetFaceEdge(f, j);
            if (e->Face1 != f && e->Face2 != f)
                Unwritable("a face is not linked into its edges");
        }
        TMeshNode* v[3];
        GetFaceNodes(f, v[0], v[1], v[2]);
        for (const TMeshNode* n : v)
            if (n->Tag < 0 || n->Tag >= FNodeCount || Node(n->Tag) != n)
                Unwritable("a node tag does not hold the node index");
    }

    // The glued pairs. A node pair carrying more than two face sides comes
    // back from the reader with one edge per side; every edge with two faces
    // on such a pair is recorded so the reader can glue its faces again.
    // Edges are met in index order; an edge sharing its pair with a later
    // two-face edge is recorded when that one is met.
    SetEdgeTags(0);
    std::vector<int32_t> firstOfPair(static_cast<size_t>(FEdgeCount), -1);
    std::vector<int32_t> pairSides(static_cast<size_t>(FEdgeCount), 0);
    std::vector<int32_t> firstTwoFace(static_cast<size_t>(FEdgeCount), -1);
    {
        TPairMatchingTree pairs(false);
        for (int32_t i = 0; i < FEdgeCount; ++i) {
            TMeshEdge* e = Edge(i);
            const int32_t faces = GetEdgeFaceCount(e);
            if (!IsEdgeLive(e) || faces == 0)
                continue;
            void* stored = nullptr;
            if (!pairs.TryGetValue(e->Node1, e->Node2, stored)) {
                stored = e;
                pairs.SetValue(e->Node1, e->Node2, e);
            }
            const int32_t first = static_cast<TMeshEdge*>(stored)->Index;
            firstOfPair[static_cast<size_t>(i)] = first;
            pairSides[static_cast<size_t>(first)] += faces;
            if (faces == 2 && firstTwoFace[static_cast<size_t>(first)] < 0)
                firstTwoFace[static_cast<size_t>(first)] = i;
        }
    }
    std::vector<int32_t> firstFaces, secondFaces;
    std::vector<uint8_t> positions;
    auto record = [&](TMeshEdge* E) {
        int32_t p1, p2;
        if (!GetEdgePositionsInFaces(E, p1, p2))
            Unwritable("an edge is linked to a face that does not hold it");
        E->Tag = 1;
        firstFaces.push_back(E->Face1->Index);
        secondFaces.push_back(E->Face2->Index);
        positions.push_back(static_cast<uint8_t>(p1 * 16 + p2));
    };
    for (int32_t i = 0; i < FEdgeCount; ++i) {
        TMeshEdge* e = Edge(i);
        if (!IsEdgeLive(e) || GetEdgeFaceCount(e) != 2)
            continue;
        const int32_t r = firstTwoFace[static_cast<size_t>(firstOfPair[static_cast<size_t>(i)])];
        if (r == i)
            continue;
        TMeshEdge* first = Edge(r);
        if (first->Tag == 0)
            record(first);
        record(e);
    }
    // A two-face edge alone among one-face edges of its pair has no later
    // two-face edge to bring it in, yet the reader splits its pair all the
    // same.
    for (int32_t i = 0; i < FEdgeCount; ++i) {
        TMeshEdge* e = Edge(i);
        if (IsEdgeLive(e) && GetEdgeFaceCount(e) == 2 && e->Tag == 0 &&
            pairSides[static_cast<size_t>(firstOfPair[static_cast<size_t>(i)])] > 2)
            record(e);
    }
    firstOfPair.clear();
    pairSides.clear();
    firstTwoFace.clear();

    TPortableZCompressionStream z(Stream, zcMax);

    uint8_t header[MainHeaderSize] = {};
    std::memcpy(header, MainMagic, 4);
    PutInt32(header + 4, MainVersion);
    PutInt32(header + 8, MainHeaderSize);
    PutInt32(header + 12, FNodeCount);
    PutInt32(header + 16, FaceEntryOffsetField(FNodeCount));
    PutInt32(header + 20, FFaceCount);
    z.WriteBuffer(header, MainHeaderSize);
    if (!nodeEntries.empty())
        z.WriteBuffer(nodeEntries.data(), static_cast<int64_t>(nodeEntries.size()));
    nodeEntries.clear();
    nodeEntries.shrink_to_fit();

    std::vector<uint8_t> buffer(static_cast<size_t>(ChunkEntries) * 12);
    for (int32_t first = 0; first < FFaceCount; first += ChunkEntries) {
        const int32_t n = std::min(ChunkEntries, FFaceCount - first);
        for (int32_t k = 0; k < n; ++k) {
            TMeshNode* v[3];
            GetFaceNodes(Face(first + k), v[0], v[1], v[2]);
            uint8_t* p = buffer.data() + 12 * static_cast<size_t>(k);
            PutInt32(p, v[0]->Tag);
            PutInt32(p + 4, v[1]->Tag);
            PutInt32(p + 8, v[2]->Tag);
        }
        z.WriteBuffer(buffer.data(), 12 * static_cast<int64_t>(n));
    }

    const int64_t pairCount = static_cast<int64_t>(firstFaces.size());
    const int64_t pairOffset = z.UncompressedCount() + AdditionalHeaderSize;
    const int64_t positionOffset = pairOffset + 8 * pairCount;
    TQGM_MeshInformationHandler* info = FInformation.get();
    uint8_t additional[AdditionalHeaderSize] = {};
    std::memcpy(additional, AdditionalMagic, 4);
    PutInt32(additional + 4, AdditionalVersion);
    PutInt64(additional + 8, pairOffset);
    PutInt32(additional + 16, static_cast<int32_t>(pairCount));
    if (info != nullptr) {
        PutInt64(additional + 20, positionOffset + pairCount);
        PutInt64(additional + 28, info->GetStreamSize());
    }
    PutInt64(additional + 36, positionOffset);
    z.WriteBuffer(additional, AdditionalHeaderSize);

    for (int64_t first = 0; first < pairCount; first += ChunkEntries) {
        const int64_t n = std::min<int64_t>(ChunkEntries, pairCount - first);
        for (int64_t k = 0; k < n; ++k) {
            uint8_t* p = buffer.data() + 8 * static_cast<size_t>(k);
            PutInt32(p, firstFaces[static_cast<size_t>(first + k)]);
            PutInt32(p + 4, secondFaces[static_cast<size_t>(first + k)]);
        }
        z.WriteBuffer(buffer.data(), 8 * n);
    }
    if (!positions.empty())
        z.WriteBuffer(positions.data(), static_cast<int64_t>(positions.size()));
    if (info != nullptr)
        info->WriteToStream(z);
    z.Finish();
}

// ---- reading --------------------------------------------------------------------

std::unique_ptr<TQGM_BasicMesh> TQGM_BasicMesh::CreateFromCompressedStream(TStream& Stream)
{
    auto mesh = std::make_unique<TQGM_BasicMesh>();
    mesh->LoadFromCompressedStream(Stream);
    return mesh;
}

void TQGM_BasicMesh::LoadFromCompressedStream(TStream& Stream)
{
    if (FNodeCount != 0 || FEdgeCount != 0 || FFaceCount != 0)
        throw Exception("a compressed mesh stream is read into an empty mesh only");
    TZlibReader in(Stream);

    uint8_t header[MainHeaderSize];
    const int64_t got = in.Read(header, MainHeaderSize);
    if (got >= 4 && std::memcmp(header, MainMagic, 4) != 0)
        throw EMeshStreamError("Invalid STL File");
    if (got != MainHeaderSize)
        Invalid("the data ends too early");
    if (GetInt32(header + 4) != MainVersion)
        throw EMeshStreamError("Invalid STL File");
    const int32_t nodeCount = GetInt32(header + 12);
    const int32_t faceCount = GetInt32(header + 20);
    if (nodeCount < 0 || faceCount < 0)
        Invalid("negative element count");
    if (GetInt32(header + 8) != MainHeaderSize || GetInt32(header + 16) != FaceEntryOffsetField(nodeCount))
        Invalid("entry offsets do not fit the counts");

    std::vector<uint8_t> buffer(static_cast<size_t>(ChunkEntries) * 12);
    for (int32_t first = 0; first < nodeCount; first += ChunkEntries) {
        const int32_t n = std::min(ChunkEntries, nodeCount - first);
        in.ReadExact(buffer.data(), 12 * static_cast<int64_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* p = buffer.data() + 12 * static_cast<size_t>(k);
            AddNodeXYZ(static_cast<float>(GetInt32(p) / UnitsPerMillimetre),
                       static_cast<float>(GetInt32(p + 4) / UnitsPerMillimetre),
                       static_cast<float>(GetInt32(p + 8) / UnitsPerMillimetre));
        }
    }

    // Face entries, kept until the edges are rebuilt; storage grows with the
    // entries that have arrived.
    std::vector<int32_t> corners;
    for (int32_t first = 0; first < faceCount; first += ChunkEntries) {
        const int32_t n = std::min(ChunkEntries, faceCount - first);
        in.ReadExact(buffer.data(), 12 * static_cast<int64_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* p = buffer.data() + 12 * static_cast<size_t>(k);
            const int32_t a = GetInt32(p), b = GetInt32(p + 4), c = GetInt32(p + 8);
            if (a < 0 || a >= nodeCount || b < 0 || b >= nodeCount || c < 0 || c >= nodeCount)
                Invalid("node index outside the node count");
            if (a == b || b == c || a == c)
                Invalid("face with a repeated node");
            corners.push_back(a);
            corners.push_back(b);
            corners.push_back(c);
        }
    }

    // Edges: one per node pair, its Tag counting the face sides on it; a
    // pair on more than two sides gets one fresh edge per side and its
    // stored edge is deleted.
    {
        std::vector<int32_t> sideEdges(corners.size());
        TPairMatchingTree pairs(false);
        for (size_t s = 0; s < corners.size(); ++s) {
            const size_t faceBase = s - s % 3;
            TMeshNode* a = Node(corners[s]);
            TMeshNode* b = Node(corners[faceBase + (s + 1) % 3]);
            void* stored = nullptr;
            TMeshEdge* e;
            if (pairs.TryGetValue(a, b, stored)) {
                e = static_cast<TMeshEdge*>(stored);
                ++e->Tag;
            } else {
                e = AddEdge(a, b);
                e->Tag = 1;
                pairs.SetValue(a, b, e);
            }
            sideEdges[s] = e->Index;
        }
        const int32_t storedEdges = FEdgeCount;
        for (int32_t f = 0; f < faceCount; ++f) {
            TMeshEdge* e[3];
            for (int32_t j = 0; j < 3; ++j) {
                const size_t s = 3 * static_cast<size_t>(f) + static_cast<size_t>(j);
                e[j] = Edge(sideEdges[s]);
                if (e[j]->Tag > 2) {
                    e[j] = AddEdge(Node(corners[s]), Node(corners[3 * static_cast<size_t>(f) + (j + 1) % 3]));
                    e[j]->Tag = 1;
                }
            }
            AddFace(e[0], e[1], e[2]);
        }
        for (int32_t i = 0; i < storedEdges; ++i) {
            TMeshEdge* e = Edge(i);
            if (e->Tag > 2 && GetEdgeFaceCount(e) == 0) {
                e->Node1 = DeletedNodeMarker;
                e->Node2 = DeletedNodeMarker;
            }
        }
    }
    corners.clear();
    corners.shrink_to_fit();

    uint8_t additional[AdditionalHeaderSize];
    if (in.Read(additional, AdditionalHeaderSize) != AdditionalHeaderSize) {
        in.SkipToEnd(0);
        return; // written before the additional block existed
    }
    if (std::memcmp(additional, AdditionalMagic, 4) != 0)
        throw EMeshStreamError("Invalid additional header");
    if (GetInt32(additional + 4) != AdditionalVersion)
        throw EMeshStreamError("Invalid additional version");
    const int64_t blockStart = MainHeaderSize + 12 * static_cast<int64_t>(nodeCount) + 12 * static_cast<int64_t>(faceCount);
    const int64_t pairOffset = GetInt64(additional + 8);
    const int32_t pairCount = GetInt32(additional + 16);
    const int64_t positionOffset = GetInt64(additional + 36);
    const int64_t informationOffset = GetInt64(additional + 20);
    const int64_t informationSize = GetInt64(additional + 28);
    // Every recorded edge is a distinct edge with two faces of its own, so
    // there are at most 3 F / 2 of them.
    if (pairCount < 0 || static_cast<int64_t>(pairCount) * 2 > 3 * static_cast<int64_t>(faceCount))
        Invalid("pair count does not fit the faces");
    if (pairOffset != blockStart + AdditionalHeaderSize)
        Invalid("pair offset does not fit the counts");
    if (positionOffset != 0 && positionOffset != pairOffset + 8 * static_cast<int64_t>(pairCount))
        Invalid("edge position offset does not fit the counts");

    std::vector<int32_t> pairFaces;
    for (int32_t first = 0; first < pairCount; first += ChunkEntries) {
        const int32_t n = std::min(ChunkEntries, pairCount - first);
        in.ReadExact(buffer.data(), 8 * static_cast<int64_t>(n));
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* p = buffer.data() + 8 * static_cast<size_t>(k);
            const int32_t a = GetInt32(p), b = GetInt32(p + 4);
            if (a < 0 || a >= faceCount || b < 0 || b >= faceCount)
                Invalid("pair face index outside the face count");
            if (a == b)
                Invalid("pair of a face with itself");
            pairFaces.push_back(a);
            pairFaces.push_back(b);
        }
    }

    if (positionOffset > 0) {
        for (int32_t first = 0; first < pairCount; first += ChunkEntries) {
            const int32_t n = std::min(ChunkEntries, pairCount - first);
            in.ReadExact(buffer.data(), n);
            for (int32_t k = 0; k < n; ++k) {
                const size_t i = static_cast<size_t>(first + k);
                const uint8_t position = buffer[static_cast<size_t>(k)];
                const int32_t pa = position / 16, pb = position % 16;
                if (pa > 2 || pb > 2)
                    Invalid("edge position outside the face");
                TMeshFace* faceA = Face(pairFaces[2 * i]);
                TMeshFace* faceB = Face(pairFaces[2 * i + 1]);
                TMeshEdge* ea = GetFaceEdge(faceA, pa);
                TMeshEdge* eb = GetFaceEdge(faceB, pb);
                // The writer names two faces that each hold their own edge
                // on one node pair; anything else would tear a face apart.
                if (ea == eb || !EdgesJoinSameNodes(ea, eb) || ea->Face1 != faceA || ea->Face2 != nullptr ||
                    eb->Face1 != faceB || eb->Face2 != nullptr)
                    Invalid("pair entry does not name two faces on one node pair");
                UnlinkFaceFromEdge(faceB, eb);
                LinkFaceToEdge(faceB, ea);
                if (faceB->Edge1 == eb)
                    faceB->Edge1 = ea;
                else if (faceB->Edge2 == eb)
                    faceB->Edge2 = ea;
                else
                    faceB->Edge3 = ea;
                eb->Node1 = DeletedNodeMarker;
                eb->Node2 = DeletedNodeMarker;
            }
        }
    } else if (pairCount > 0) {
        // An older writer gave no positions: faces sharing two nodes are
        // glued at once, the others afterwards, the last first.
        std::vector<int32_t> later;
        for (int32_t i = 0; i < pairCount; ++i) {
            TMeshFace* faceA = Face(pairFaces[2 * static_cast<size_t>(i)]);
            TMeshFace* faceB = Face(pairFaces[2 * static_cast<size_t>(i) + 1]);
            if (CountSharedNodes(faceA, faceB) == 2)
                GlueFaces(faceA, faceB);
            else
                later.push_back(i);
        }
        while (!later.empty()) {
            const size_t i = static_cast<size_t>(later.back());
            later.pop_back();
            GlueFaces(Face(pairFaces[2 * i]), Face(pairFaces[2 * i + 1]));
        }
    }
    // The information block that may follow is not read back. It is passed
    // over to find the end of the zlib stream only where the header puts it
    // right here and its size is plausible: four channels of 36-byte face
    // records take less than 16 times the node and face entries read.
    const int64_t end = pairOffset + static_cast<int64_t>(pairCount) * (positionOffset > 0 ? 9 : 8);
    const bool plausible = informationOffset == end && informationSize > 0 &&
                           informationSize <= 16 * in.InflatedCount() + 4096;
    in.SkipToEnd(plausible ? informationSize : 0);
}
