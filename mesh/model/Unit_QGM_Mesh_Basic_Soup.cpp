// The direct path from STL facets to the basic mesh. The builder's way keeps
// a triangle soup, vertex records, pair records and pair lists (about 140
// bytes per triangle) beside the finished mesh (112); here the mesh's own
// blocks carry the work:
//   1. corners are merged by the builder's grid rule into mesh nodes (the
//      coordinates as read; the matrix comes last), and every kept triangle
//      becomes a face record whose three edge slots hold, for now, the node
//      indices of its corners; for a large mesh the records are read and
//      their grid cells worked out on three threads beside the merge, and the
//      pages of the records are taken ahead on a third;
//   2. the sides are paired face by face into edges, each edge listed at the
//      lower of its two node indices through a link of four bytes beside
//      the records, so the extra memory is one list head per node and one
//      link per edge; the face's slots then take its edges;
//   3. the matrix moves the nodes.
// A pair of nodes on more than two triangle sides gives every side an edge
// of its own, and those edges stand in the order the builder's would; when
// step 2 has met such a pair, every side is numbered once more in side
// order, the shared pairs' edges move up to their new numbers in place and
// the over-used pairs' sides get their edges.
// The result is the builder's record for record.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshBuilder.h"
#include "mesh/model/Unit_QGM_MeshInformation.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

static_assert(sizeof(TMeshEdge*) == 8, "a face's edge slot holds two 32-bit indices while the mesh is built");

namespace {

// The edge slots of a face under construction: node index in the low half,
// edge index in the high half.
inline uint64_t SlotValue(TMeshEdge* Slot) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Slot)); }
inline TMeshEdge* MakeSlot(uint32_t Node, uint32_t Edge)
{
    return reinterpret_cast<TMeshEdge*>(static_cast<uintptr_t>((uint64_t{Edge} << 32) | Node));
}
inline int32_t SlotNode(TMeshEdge* Slot) { return static_cast<int32_t>(static_cast<uint32_t>(SlotValue(Slot))); }
inline int32_t SlotEdge(TMeshEdge* Slot) { return static_cast<int32_t>(static_cast<uint32_t>(SlotValue(Slot) >> 32)); }

struct TFreeLarge {
    void operator()(void* P) const { FreeLargeArray(P); }
};

// The corner-to-vertex index: the builder's grid rule, open addressing over
// the cell hash, at most half full, and a small table of recently met exact
// coordinates in front (equal bits mean an equal cell).
class TVertexIndex {
public:
    struct TSlot {
        uint32_t Hash;
        int32_t Node;
    };
    struct TRecent {
        uint32_t Bits[3];
        int32_t Node;
    };

    explicit TVertexIndex(int64_t ExpectedVertices, int64_t Facets)
    {
        size_t slots = size_t{1} << 10;
        while (static_cast<int64_t>(slots) < 2 * ExpectedVertices && slots < (size_t{1} << 32))
            slots *= 2;
        Resize(slots);
        int32_t bits = 6;
        while (bits < 14 && (int64_t{1} << bits) < 3 * Facets)
            ++bits;
        FRecent.assign(size_t{1} << bits, TRecent{{0, 0, 0}, -1});
        FRecentShift = 64 - bits;
    }

    // The entry of the recent table for the bits, with a table of 2^(64 -
    // Shift) entries.
    static uint32_t RecentIndex(const uint32_t Bits[3], int32_t Shift)
    {
        uint64_t h = (Bits[0] | (uint64_t{Bits[1]} << 32)) * 0x9E3779B97F4A7C15ull ^ uint64_t{Bits[2]} * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ull;
        return static_cast<uint32_t>(h >> Shift);
    }
    int32_t RecentShift() const { return FRecentShift; }
    TRecent& Recent(uint32_t Index) { return FRecent[Index]; }
    const TSlot* Home(uint32_t Hash) const { return &FSlots[Hash >> FShift]; }

    // The node of the cell (InCell answers whether a node lies in it), or
    // -1 with Pos at the free slot for it.
    template <typename TInCell>
    int32_t Find(uint32_t Hash, size_t& Pos, TInCell&& InCell) const
    {
        Pos = Hash >> FShift;
        for (;;) {
            const TSlot s = FSlots[Pos];
            if (s.Node < 0)
                return -1;
            if (s.Hash == Hash && InCell(s.Node))
                return s.Node;
            Pos = (Pos + 1) & FMask;
        }
    }
    void Insert(size_t Pos, uint32_t Hash, int32_t Node)
    {
        FSlots[Pos] = TSlot{Hash, Node};
        if (++FUsed > FSize / 2 && FShift > 0)
            Resize(FSize * 2);
    }

private:
    void Resize(size_t Slots)
    {
        std::unique_ptr<TSlot[], TFreeLarge> slots(static_cast<TSlot*>(AllocateLargeArray(Slots * sizeof(TSlot))));
        for (size_t i = 0; i < Slots; ++i)
            slots[i] = TSlot{0, -1};
        int32_t bits = 0;
        while ((size_t{1} << bits) < Slots)
            ++bits;
        const size_t mask = Slots - 1;
        const int32_t shift = 32 - bits;
        for (size_t i = 0; i < FSize; ++i) {
            const TSlot s = FSlots[i];
            if (s.Node < 0)
                continue;
            size_t pos = s.Hash >> shift;
            while (slots[pos].Node >= 0)
                pos = (pos + 1) & mask;
            slots[pos] = s;
        }
        FSlots = std::move(slots);
        FSize = Slots;
        FMask = mask;
        FShift = shift;
    }

    std::unique_ptr<TSlot[], TFreeLarge> FSlots;
    size_t FSize = 0;
    size_t FMask = 0;
    int32_t FShift = 32;
    size_t FUsed = 0;
    std::vector<TRecent> FRecent;
    int32_t FRecentShift = 58;
};

} // namespace

bool TQGM_BasicMesh::AddSTLFacetsFrom(const TSTLFacetSource& Source, int32_t Count, const TMMatrix* Matrix,
                                      const TProgressCallback& OnProgress)
{
    if (FNodeCount == 0 && FEdgeCount == 0 && FFaceCount == 0 && !FInformation) {
        try {
            return BuildFromFacets(Source, Count, Matrix, OnProgress);
        } catch (...) {
            EmptyAfterFailedBuild();
            throw;
        }
    }
    TMeshBuilder builder;
    if (!builder.AddFacetsFrom(Source, Count, OnProgress))
        return false;
    AddTriangleSoup(builder, Matrix);
    return true;
}

void TQGM_BasicMesh::EmptyAfterFailedBuild()
{
    // Records beyond the counts must read as zero for the next Add.
    FNodeCount = FEdgeCount = FFaceCount = 0;
    ZeroBlockTails();
}

void TQGM_BasicMesh::ZeroBlockTails()
{
    for (int32_t i = FNodeCount; i < FNodeCapacity; ++i)
        *Node(i) = TMeshNode{};
    for (int32_t i = FEdgeCount; i < FEdgeCapacity; ++i)
        *Edge(i) = TMeshEdge{};
    for (int32_t i = FFaceCount; i < FFaceCapacity; ++i)
        *Face(i) = TMeshFace{};
}

namespace {

// A corner as read, with its grid cell's hash and its entry of the recent
// table. The cell itself is worked out again in the rare case that asks for
// it (a node of the same hash with other bits): kept, it would more than
// double the record.
struct TReadCorner {
    float P[3];
    uint32_t Hash;
    uint32_t Recent;
};
// A piece's records are read into the room of its corners.
static_assert(3 * sizeof(TReadCorner) >= sizeof(TSTLFacetRecord), "a facet's corners hold its record");

// One piece of the file: the records asked for and given, and their
// corners.
struct TReadPiece {
    TReadCorner* Corners = nullptr;
    int32_t Want = 0;
    int32_t Got = 0;
    // The piece it holds, -1 none yet.
    int32_t Number = -1;
};

// Takes the pieces from the source and works out their corners' cells, on
// three threads of their own for a mesh of more than one piece: the pure
// arithmetic and the reading run beside the merge, which must go in corner
// order. A piece is taken by whoever comes first once the one before it has
// been read, the merge included: it never waits for a thread that has not
// started on its piece. The source is called one piece at a time and in
// order; a failure there is raised to the merge at the piece it met, so
// that everything happens as on one thread.
class TPieceReader {
public:
    static constexpr int32_t Piece = 4096;

    TPieceReader(const TQGM_BasicMesh::TSTLFacetSource& Source, int32_t Count, int32_t RecentShift)
        : FSource(Source), FCount(Count), FPieces((Count + Piece - 1) / Piece), FRecentShift(RecentShift)
    {
        // The room of every slot in one block, taken here rather than on
        // the reader threads (each would set up a heap of its own) and not
        // cleared: a piece is written whole before it is read.
        const int32_t slots = std::min(Slots, FPieces);
        const size_t room = 3 * static_cast<size_t>(std::min(Piece, Count));
        FRoom.reset(new TReadCorner[static_cast<size_t>(slots) * room]);
        for (int32_t i = 0; i < slots; ++i)
            FSlots[i].Corners = FRoom.get() + static_cast<size_t>(i) * room;
        if (FPieces < 2 || std::thread::hardware_concurrency() < 2)
            return;
        for (std::thread& t : FThreads) {
            try {
                t = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // The merge takes the pieces itself.
            }
        }
    }
    ~TPieceReader()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        for (std::thread& t : FThreads)
            if (t.joinable())
                t.join();
    }
    TPieceReader(const TPieceReader&) = delete;
    TPieceReader& operator=(const TPieceReader&) = delete;

    // Piece K, asked for once each from 0 on and only after the one before
    // was done with (Next); it holds until Next is called.
    const TReadPiece& Take(int32_t K)
    {
        TReadPiece& p = FSlots[static_cast<size_t>(K % Slots)];
        std::unique_lock<std::mutex> lock(FLock);
        for (;;) {
            if (p.Number == K)
                return p;
            if (FError && FErrorPiece == K)
                std::rethrow_exception(FError);
            if (FNextClaim == K && FNextRead == K)
                break;
            FChanged.wait(lock);
        }
        ++FNextClaim;
        lock.unlock();
        Process(K, true);
        return p;
    }
    // The piece last taken is done with.
    void Next()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            ++FTaken;
        }
        FChanged.notify_all();
    }

private:
    // Working out the cells costs more than merging them: three threads
    // keep ahead of the merge.
    static constexpr int32_t Workers = 3;
    static constexpr int32_t Slots = 2 * Workers;

    // Reads piece K, lets the next one be read after a full piece, and
    // works out the corners. A failure is noted for the merge, or raised
    // when the merge is the caller.
    void Process(int32_t K, bool ByMerge)
    {
        TReadPiece& p = FSlots[static_cast<size_t>(K % Slots)];
        unsigned char* const records = reinterpret_cast<unsigned char*>(p.Corners);
        try {
            p.Want = std::min(Piece, FCount - K * Piece);
            p.Got = -1;
            p.Got = std::min(FSource(reinterpret_cast<TSTLFacetRecord*>(records), p.Want), p.Want);
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(FLock);
                FError = std::current_exception();
                FErrorPiece = K;
            }
            FChanged.notify_all();
            if (ByMerge)
                throw;
            return;
        }
        if (p.Got == p.Want) {
            {
                std::lock_guard<std::mutex> lock(FLock);
                FNextRead = K + 1;
            }
            FChanged.notify_all();
        }
        // The records fill the front of the room, 50 bytes a facet against
        // the 60 of its corners: from the last facet down, the corners
        // written cover only records already worked out.
        for (int32_t k = p.Got - 1; k >= 0; --k) {
            TSTLFacetRecord f;
            std::memcpy(&f, records + static_cast<size_t>(k) * sizeof f, sizeof f);
            const TVector3f v[3] = {f.Vertex1, f.Vertex2, f.Vertex3};
            for (int32_t j = 0; j < 3; ++j) {
                TReadCorner& c = p.Corners[static_cast<size_t>(3 * k + j)];
                c.P[0] = v[j].x;
                c.P[1] = v[j].y;
                c.P[2] = v[j].z;
                c.Hash = TMeshBuilder::HashOf(TMeshBuilder::CellOf(c.P[0], c.P[1], c.P[2]));
                uint32_t bits[3];
                std::memcpy(bits, c.P, sizeof bits);
                c.Recent = TVertexIndex::RecentIndex(bits, FRecentShift);
            }
        }
        {
            std::lock_guard<std::mutex> lock(FLock);
            p.Number = K;
        }
        FChanged.notify_all();
    }
    void Run()
    {
        for (;;) {
            int32_t k = 0;
            {
                // The next piece, once the one before is read and its slot
                // is free; after a short piece or a failure there is none.
                std::unique_lock<std::mutex> lock(FLock);
                FChanged.wait(lock, [&] {
                    return FStop || FError || FNextClaim >= FPieces ||
                           (FNextRead == FNextClaim && FNextClaim - FTaken < Slots);
                });
                if (FStop || FError || FNextClaim >= FPieces)
                    return;
                k = FNextClaim++;
            }
            Process(k, false);
        }
    }

    const TQGM_BasicMesh::TSTLFacetSource& FSource;
    const int32_t FCount;
    const int32_t FPieces;
    const int32_t FRecentShift;
    std::unique_ptr<TReadCorner[]> FRoom;
    TReadPiece FSlots[Slots];
    std::mutex FLock;
    std::condition_variable FChanged;
    int32_t FNextClaim = 0;
    int32_t FNextRead = 0;
    int32_t FTaken = 0;
    bool FStop = false;
    std::exception_ptr FError;
    int32_t FErrorPiece = -1;
    std::thread FThreads[Workers];
};

} // namespace

bool TQGM_BasicMesh::BuildFromFacets(const TSTLFacetSource& Source, int32_t Count, const TMMatrix* Matrix,
                                     const TProgressCallback& OnProgress)
{
    constexpr int32_t kBatch = 16;
    if (Count <= 0)
        return true;
    // The pages of a closed mesh's records are taken ahead of the build.
    struct TTakeAhead {
        TRecordChunkAllocator& Memory;
        ~TTakeAhead() { Memory.StopTakingAhead(); }
    } takeAhead{FBlockMemory};
    FBlockMemory.TakeAhead(static_cast<size_t>(Count) *
                           (sizeof(TMeshFace) + sizeof(TMeshNode) / 2 + 3 * sizeof(TMeshEdge) / 2));
    {
        // A closed mesh has about half as many vertices as triangles.
        TVertexIndex index(int64_t{Count} / 2, Count);
        const int32_t step = Count / 100;
        int32_t counter = 0;
        // Four batches are in flight: the recent entries of one are
        // fetched, the index slots of the next, the nodes those slots name
        // for the one after, and the one before is resolved in corner
        // order. A corner whose bits were met lately needs no slot or node.
        bool lookUp[4][3 * kBatch];
        TPieceReader reader(Source, Count, index.RecentShift());
        for (int32_t done = 0, piece = 0; done < Count; ++piece) {
            const TReadPiece& read = reader.Take(piece);
            const int32_t want = read.Want;
            const int32_t got = read.Got;
            const TReadCorner* const corners = read.Corners;
            const int32_t batches = (got + kBatch - 1) / kBatch;
            const auto bitsOf = [](const TReadCorner& C, uint32_t Bits[3]) { std::memcpy(Bits, C.P, 12); };
            const auto fetchRecent = [&](int32_t Batch) {
                const int32_t b = Batch * kBatch, n = 3 * std::min(kBatch, got - b);
                for (int32_t i = 0; i < n; ++i)
                    __builtin_prefetch(&index.Recent(corners[3 * b + i].Recent));
            };
            const auto prepare = [&](int32_t Batch) {
                bool* look = lookUp[Batch % 4];
                const int32_t b = Batch * kBatch, n = 3 * std::min(kBatch, got - b);
                for (int32_t i = 0; i < n; ++i) {
                    const TReadCorner& c = corners[3 * b + i];
                    uint32_t bits[3];
                    bitsOf(c, bits);
                    const TVertexIndex::TRecent& r = index.Recent(c.Recent);
                    look[i] = !(r.Node >= 0 && std::memcmp(r.Bits, bits, sizeof bits) == 0);
                    if (look[i])
                        __builtin_prefetch(index.Home(c.Hash));
                }
            };
            const auto fetchNodes = [&](int32_t Batch) {
                const bool* look = lookUp[Batch % 4];
                const int32_t b = Batch * kBatch, n = 3 * std::min(kBatch, got - b);
                for (int32_t i = 0; i < n; ++i)
                    if (look[i]) {
                        const uint32_t hash = corners[3 * b + i].Hash;
                        const TVertexIndex::TSlot s = *index.Home(hash);
                        if (s.Node >= 0 && s.Hash == hash)
                            __builtin_prefetch(Node(s.Node));
                    }
            };
            const auto resolve = [&](int32_t Batch) {
                const int32_t b = Batch * kBatch, n = std::min(kBatch, got - b);
                for (int32_t k = 0; k < n; ++k) {
                    int32_t nodes[3];
                    for (int32_t j = 0; j < 3; ++j) {
                        const TReadCorner& c = corners[3 * (b + k) + j];
                        uint32_t bits[3];
                        bitsOf(c, bits);
                        // The entry seen first may have been taken by
                        // another corner since.
                        TVertexIndex::TRecent& r = index.Recent(c.Recent);
                        if (r.Node >= 0 && std::memcmp(r.Bits, bits, sizeof bits) == 0) {
                            nodes[j] = r.Node;
                            continue;
                        }
                        size_t pos = 0;
                        // Equal bits are an equal cell.
                        int32_t node = index.Find(c.Hash, pos, [&](int32_t N) {
                            const TMeshNode* m = Node(N);
                            if (std::memcmp(&m->X, c.P, sizeof c.P) == 0)
                                return true;
                            const TMeshBuilder::TCell e = TMeshBuilder::CellOf(m->X, m->Y, m->Z);
                            const TMeshBuilder::TCell d = TMeshBuilder::CellOf(c.P[0], c.P[1], c.P[2]);
                            return e.X == d.X && e.Y == d.Y && e.Z == d.Z;
                        });
                        if (node < 0) {
                            // Counts and indices are 32-bit.
                            if (FNodeCount > std::numeric_limits<int32_t>::max() - BlockSize)
                                throw EOutOfMemory("Out of memory");
                            if (FNodeCount == FNodeCapacity)
                                AddNodeBlock(false);
                            node = FNodeCount++;
                            *Node(node) = TMeshNode{c.P[0], c.P[1], c.P[2], node};
                            index.Insert(pos, c.Hash, node);
                        }
                        std::memcpy(r.Bits, bits, sizeof r.Bits);
                        r.Node = node;
                        nodes[j] = node;
                    }
                    // A collapsed triangle is no face; its vertices stay.
                    if (nodes[0] != nodes[1] && nodes[1] != nodes[2] && nodes[0] != nodes[2]) {
                        if (FFaceCount == FFaceCapacity)
                            AddFaceBlock(false);
                        const int32_t i = FFaceCount++;
                        *Face(i) = TMeshFace{MakeSlot(static_cast<uint32_t>(nodes[0]), 0),
                                             MakeSlot(static_cast<uint32_t>(nodes[1]), 0),
                                             MakeSlot(static_cast<uint32_t>(nodes[2]), 0), 0, i};
                    }
                    ++counter;
                    if (counter >= step) {
                        if (OnProgress)
                            OnProgress(static_cast<int32_t>(static_cast<int64_t>(done + b + k) * 100 / Count),
                                       std::string());
                        counter = 0;
                    }
                }
            };
            for (int32_t i = -3; i < batches; ++i) {
                if (i + 3 < batches)
                    fetchRecent(i + 3);
                if (i + 2 >= 0 && i + 2 < batches)
                    prepare(i + 2);
                if (i + 1 >= 0 && i + 1 < batches)
                    fetchNodes(i + 1);
                if (i >= 0)
                    resolve(i);
            }
            if (got != want) {
                EmptyAfterFailedBuild();
                return false;
            }
            done += want;
            reader.Next();
        }
    }
    PairFaceSides();
    if (Matrix != nullptr)
        for (int32_t i = 0; i < FNodeCount; ++i) {
            TMeshNode* n = Node(i);
            Matrix->TransformXYZ(n->X, n->Y, n->Z);
        }
    if (FFaceCount > 0)
        FModified = true;
    ZeroBlockTails();
    return true;
}

void TQGM_BasicMesh::PairFaceSides()
{
    std::unique_ptr<int32_t[], TFreeLarge> head(
        static_cast<int32_t*>(AllocateLargeArray(sizeof(int32_t) * static_cast<size_t>(std::max(FNodeCount, 1)))));
    std::fill_n(head.get(), FNodeCount, -1);
    // The lists of pairs by their lower node: the link to the next edge of
    // the list lies apart from the edge records, so that the records need
    // no second pass to clear it, and is all the list costs beside them; a
    // walk tells an edge by the node pointers of its record. Room for one
    // edge a side is reserved: pages only come with the links written (a
    // closed mesh has 3/2 edges a face), and an open one never moves them.
    std::vector<int32_t> next;
    next.reserve(static_cast<size_t>(FFaceCount) * 3);
    // The pairs met on a third side, by edge index; empty while there is none.
    std::vector<uint8_t> overUsed;
    for (int32_t f = 0; f < FFaceCount; ++f) {
        TMeshFace* face = Face(f);
        const int32_t corner[3] = {SlotNode(face->Edge1), SlotNode(face->Edge2), SlotNode(face->Edge3)};
        TMeshEdge* sides[3];
        for (int32_t j = 0; j < 3; ++j) {
            const int32_t a = corner[j];
            const int32_t b = corner[(j + 1) % 3];
            const int32_t lo = std::min(a, b);
            // Every edge of lo's list has lo at one end.
            const TMeshNode* const other = Node(std::max(a, b));
            int32_t e = head[lo];
            TMeshEdge* edge = nullptr;
            while (e >= 0) {
                edge = Edge(e);
                if (edge->Node1 == other || edge->Node2 == other)
                    break;
                e = next[static_cast<size_t>(e)];
            }
            if (e < 0) {
                if (FEdgeCount > std::numeric_limits<int32_t>::max() - BlockSize)
                    throw EOutOfMemory("Out of memory");
                if (FEdgeCount == FEdgeCapacity)
                    AddEdgeBlock(false);
                e = FEdgeCount++;
                edge = Edge(e);
                *edge = TMeshEdge{Node(a), Node(b), e, face, nullptr, 0};
                next.push_back(head[lo]);
                head[lo] = e;
            } else {
                if (edge->Face2 == nullptr) {
                    edge->Face2 = face;
                } else {
                    if (overUsed.size() < static_cast<size_t>(FEdgeCapacity))
                        overUsed.resize(static_cast<size_t>(FEdgeCapacity), 0);
                    overUsed[static_cast<size_t>(e)] = 1;
                }
            }
            sides[j] = edge;
        }
        face->Edge1 = sides[0];
        face->Edge2 = sides[1];
        face->Edge3 = sides[2];
    }
    head.reset();
    next = std::vector<int32_t>();
    if (!overUsed.empty())
        SplitOverUsedPairs(overUsed);
}

void TQGM_BasicMesh::SplitOverUsedPairs(std::vector<uint8_t>& OverUsed)
{
    // The edges so far stand for the pairs, in the order their first side
    // came. A pair on more than two sides must give every side an edge of
    // its own, which moves the edges after it. In side order, every side is
    // given its new edge number (a shared pair's number noted in its record's
    // tag, which is free until the end); the numbers keep the pairs' order
    // and never fall below them, so the records of shared pairs, whose nodes
    // and faces stay, can be moved up in place from the last one down. The
    // edges of over-used pairs' sides are written last, from the pairs'
    // nodes noted apart, since their records may be overwritten by then.
    const int32_t pairCount = FEdgeCount;
    OverUsed.resize(static_cast<size_t>(pairCount), 0);
    constexpr uint32_t kShared = 0xFFFFFFFFu;
    std::vector<TMeshNode*> ends;
    int32_t count = 0;
    for (int32_t f = 0; f < FFaceCount; ++f) {
        TMeshFace* face = Face(f);
        TMeshEdge** slots[3] = {&face->Edge1, &face->Edge2, &face->Edge3};
        for (int32_t j = 0; j < 3; ++j) {
            TMeshEdge* pair = *slots[j];
            if (count > std::numeric_limits<int32_t>::max() - BlockSize)
                throw EOutOfMemory("Out of memory");
            uint32_t over = kShared;
            int32_t e;
            if (OverUsed[static_cast<size_t>(pair->Index)] == 0) [[likely]] {
                // First side or second, as good as random: without a branch.
                const int32_t tag = pair->Tag;
                const bool first = tag == 0;
                e = first ? count : ~tag;
                count += first ? 1 : 0;
                pair->Tag = ~e;
            } else {
                // An over-used pair's tag holds its place among them.
                if (pair->Tag == 0) {
                    ends.push_back(pair->Node1);
                    ends.push_back(pair->Node2);
                    pair->Tag = ~static_cast<int32_t>(ends.size() / 2 - 1);
                }
                over = static_cast<uint32_t>(~pair->Tag);
                e = count++;
            }
            *slots[j] = MakeSlot(static_cast<uint32_t>(e), over);
        }
    }
    while (FEdgeCapacity < count)
        AddEdgeBlock(false);
    for (int32_t p = pairCount - 1; p >= 0; --p) {
        if (OverUsed[static_cast<size_t>(p)] != 0)
            continue;
        const TMeshEdge old = *Edge(p);
        const int32_t e = ~old.Tag;
        *Edge(e) = TMeshEdge{old.Node1, old.Node2, e, old.Face1, old.Face2, 0};
    }
    for (int32_t f = 0; f < FFaceCount; ++f) {
        TMeshFace* face = Face(f);
        TMeshEdge** slots[3] = {&face->Edge1, &face->Edge2, &face->Edge3};
        for (int32_t j = 0; j < 3; ++j) {
            const int32_t e = SlotNode(*slots[j]);
            const uint32_t over = static_cast<uint32_t>(SlotEdge(*slots[j]));
            if (over != kShared)
                *Edge(e) = TMeshEdge{ends[2 * size_t{over}], ends[2 * size_t{over} + 1], e, face, nullptr, 0};
            *slots[j] = Edge(e);
        }
    }
    FEdgeCount = count;
}
