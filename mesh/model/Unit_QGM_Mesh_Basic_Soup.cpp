// The direct path from STL facets to the basic mesh. The builder's way keeps
// a triangle soup, vertex records, pair records and pair lists (about 140
// bytes per triangle) beside the finished mesh (112); here the mesh's own
// blocks carry the work:
//   1. corners are merged by the builder's grid rule into mesh nodes (the
//      coordinates as read; the matrix comes last), and every kept triangle
//      becomes a face record whose three edge slots hold, for now, the node
//      indices of its corners;
//   2. the sides are paired face by face into edges, each edge listed at the
//      lower of its two node indices through its Tag, so the only extra
//      memory is one list head per node; the face's slots then take its
//      edges;
//   3. the tags are zeroed again and the matrix moves the nodes.
// A pair of nodes on more than two triangle sides gives every side an edge
// of its own, and those edges stand in the order the builder's would; when
// step 2 has met such a pair, the edges are made once more in side order,
// with an edge slot holding the number of its pair and then of its edge.
// The result is the builder's record for record.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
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

    TRecent& RecentOf(const uint32_t Bits[3])
    {
        uint64_t h = (Bits[0] | (uint64_t{Bits[1]} << 32)) * 0x9E3779B97F4A7C15ull ^ uint64_t{Bits[2]} * 0xC2B2AE3D27D4EB4Full;
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ull;
        return FRecent[static_cast<size_t>(h >> FRecentShift)];
    }
    const TSlot* Home(uint32_t Hash) const { return &FSlots[Hash >> FShift]; }

    // The node of the cell, or -1 with Pos at the free slot for it.
    template <typename TNodeCell>
    int32_t Find(uint32_t Hash, const TMeshBuilder::TCell& Cell, size_t& Pos, TNodeCell&& NodeCell) const
    {
        Pos = Hash >> FShift;
        for (;;) {
            const TSlot s = FSlots[Pos];
            if (s.Node < 0)
                return -1;
            if (s.Hash == Hash) {
                const TMeshBuilder::TCell c = NodeCell(s.Node);
                if (c.X == Cell.X && c.Y == Cell.Y && c.Z == Cell.Z)
                    return s.Node;
            }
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

bool TQGM_BasicMesh::BuildFromFacets(const TSTLFacetSource& Source, int32_t Count, const TMMatrix* Matrix,
                                     const TProgressCallback& OnProgress)
{
    constexpr int32_t kPiece = 4096;
    constexpr int32_t kBatch = 16;
    if (Count <= 0)
        return true;
    {
        // A closed mesh has about half as many vertices as triangles.
        TVertexIndex index(int64_t{Count} / 2, Count);
        const auto nodeCell = [this](int32_t N) {
            const TMeshNode* n = Node(N);
            return TMeshBuilder::CellOf(n->X, n->Y, n->Z);
        };
        std::vector<TSTLFacetRecord> buffer(static_cast<size_t>(std::min(kPiece, Count)));
        const int32_t step = Count / 100;
        int32_t counter = 0;
        struct TCorner {
            float P[3];
            uint32_t Bits[3];
            bool HasCell;
            uint32_t Hash;
            TMeshBuilder::TCell Cell;
        };
        // Three batches are in flight: the cells of one are hashed and
        // their index slots fetched, the nodes those slots name are fetched
        // for the next, and the one before is resolved in corner order.
        TCorner ring[3][3 * kBatch];
        for (int32_t done = 0; done < Count;) {
            const int32_t want = std::min(kPiece, Count - done);
            const int32_t got = std::min(Source(buffer.data(), want), want);
            const int32_t batches = (got + kBatch - 1) / kBatch;
            const auto prepare = [&](int32_t Batch) {
                TCorner* corners = ring[Batch % 3];
                const int32_t b = Batch * kBatch, n = std::min(kBatch, got - b);
                for (int32_t k = 0; k < n; ++k) {
                    const TSTLFacetRecord& f = buffer[static_cast<size_t>(b + k)];
                    const TVector3f v[3] = {f.Vertex1, f.Vertex2, f.Vertex3};
                    for (int32_t j = 0; j < 3; ++j) {
                        TCorner& c = corners[3 * k + j];
                        c.P[0] = v[j].x;
                        c.P[1] = v[j].y;
                        c.P[2] = v[j].z;
                        std::memcpy(c.Bits, c.P, sizeof c.Bits);
                        const TVertexIndex::TRecent& r = index.RecentOf(c.Bits);
                        c.HasCell = !(r.Node >= 0 && std::memcmp(r.Bits, c.Bits, sizeof c.Bits) == 0);
                        if (c.HasCell) {
                            c.Cell = TMeshBuilder::CellOf(c.P[0], c.P[1], c.P[2]);
                            c.Hash = TMeshBuilder::HashOf(c.Cell);
                            __builtin_prefetch(index.Home(c.Hash));
                        }
                    }
                }
            };
            const auto fetchNodes = [&](int32_t Batch) {
                TCorner* corners = ring[Batch % 3];
                const int32_t n = 3 * std::min(kBatch, got - Batch * kBatch);
                for (int32_t i = 0; i < n; ++i)
                    if (corners[i].HasCell) {
                        const TVertexIndex::TSlot s = *index.Home(corners[i].Hash);
                        if (s.Node >= 0 && s.Hash == corners[i].Hash)
                            __builtin_prefetch(Node(s.Node));
                    }
            };
            const auto resolve = [&](int32_t Batch) {
                TCorner* corners = ring[Batch % 3];
                const int32_t b = Batch * kBatch, n = std::min(kBatch, got - b);
                for (int32_t k = 0; k < n; ++k) {
                    int32_t nodes[3];
                    for (int32_t j = 0; j < 3; ++j) {
                        TCorner& c = corners[3 * k + j];
                        TVertexIndex::TRecent& r = index.RecentOf(c.Bits);
                        if (r.Node >= 0 && std::memcmp(r.Bits, c.Bits, sizeof c.Bits) == 0) {
                            nodes[j] = r.Node;
                            continue;
                        }
                        // The entry seen first may have been taken by
                        // another corner since.
                        if (!c.HasCell) {
                            c.Cell = TMeshBuilder::CellOf(c.P[0], c.P[1], c.P[2]);
                            c.Hash = TMeshBuilder::HashOf(c.Cell);
                        }
                        size_t pos = 0;
                        int32_t node = index.Find(c.Hash, c.Cell, pos, nodeCell);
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
                        std::memcpy(r.Bits, c.Bits, sizeof r.Bits);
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
            for (int32_t i = -2; i < batches; ++i) {
                if (i + 2 < batches)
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
            const TMeshNode* other = Node(std::max(a, b));
            int32_t e = head[lo];
            TMeshEdge* edge = nullptr;
            while (e >= 0) {
                edge = Edge(e);
                if (edge->Node1 == other || edge->Node2 == other)
                    break;
                e = edge->Tag;
            }
            if (e < 0) {
                if (FEdgeCount > std::numeric_limits<int32_t>::max() - BlockSize)
                    throw EOutOfMemory("Out of memory");
                if (FEdgeCount == FEdgeCapacity)
                    AddEdgeBlock(false);
                e = FEdgeCount++;
                edge = Edge(e);
                *edge = TMeshEdge{Node(a), Node(b), e, face, nullptr, head[lo]};
                head[lo] = e;
            } else if (edge->Face2 == nullptr) {
                edge->Face2 = face;
            } else {
                if (overUsed.size() < static_cast<size_t>(FEdgeCapacity))
                    overUsed.resize(static_cast<size_t>(FEdgeCapacity), 0);
                overUsed[static_cast<size_t>(e)] = 1;
            }
            sides[j] = edge;
        }
        face->Edge1 = sides[0];
        face->Edge2 = sides[1];
        face->Edge3 = sides[2];
    }
    head.reset();
    if (!overUsed.empty()) {
        SplitOverUsedPairs(overUsed);
        return;
    }
    for (int32_t e = 0; e < FEdgeCount; ++e)
        Edge(e)->Tag = 0;
}

void TQGM_BasicMesh::SplitOverUsedPairs(std::vector<uint8_t>& OverUsed)
{
    // The edges so far stand for the pairs, in the order their first side
    // came. A pair on more than two sides must give every side an edge of
    // its own, which moves the edges after it: the edges are made again in
    // side order, from the pairs' nodes noted apart and with every face
    // naming its pairs by number, since the records are reused.
    const int32_t pairCount = FEdgeCount;
    OverUsed.resize(static_cast<size_t>(pairCount), 0);
    std::vector<int32_t> ends(2 * static_cast<size_t>(pairCount));
    for (int32_t p = 0; p < pairCount; ++p) {
        ends[2 * static_cast<size_t>(p)] = Edge(p)->Node1->Tag;
        ends[2 * static_cast<size_t>(p) + 1] = Edge(p)->Node2->Tag;
    }
    for (int32_t f = 0; f < FFaceCount; ++f) {
        TMeshFace* face = Face(f);
        face->Edge1 = MakeSlot(0, static_cast<uint32_t>(face->Edge1->Index));
        face->Edge2 = MakeSlot(0, static_cast<uint32_t>(face->Edge2->Index));
        face->Edge3 = MakeSlot(0, static_cast<uint32_t>(face->Edge3->Index));
    }
    std::vector<int32_t> edgeOf(static_cast<size_t>(pairCount), -1);
    FEdgeCount = 0;
    for (int32_t f = 0; f < FFaceCount; ++f) {
        TMeshFace* face = Face(f);
        TMeshEdge** slots[3] = {&face->Edge1, &face->Edge2, &face->Edge3};
        for (int32_t j = 0; j < 3; ++j) {
            const size_t p = static_cast<size_t>(SlotEdge(*slots[j]));
            const bool shared = OverUsed[p] == 0;
            int32_t e = shared ? edgeOf[p] : -1;
            if (e < 0) {
                if (FEdgeCount > std::numeric_limits<int32_t>::max() - BlockSize)
                    throw EOutOfMemory("Out of memory");
                if (FEdgeCount == FEdgeCapacity)
                    AddEdgeBlock(false);
                e = FEdgeCount++;
                *Edge(e) = TMeshEdge{Node(ends[2 * p]), Node(ends[2 * p + 1]), e, face, nullptr, 0};
                if (shared)
                    edgeOf[p] = e;
            } else {
                Edge(e)->Face2 = face;
            }
            *slots[j] = MakeSlot(0, static_cast<uint32_t>(e));
        }
    }
    for (int32_t f = 0; f < FFaceCount; ++f) {
        TMeshFace* face = Face(f);
        face->Edge1 = Edge(SlotEdge(face->Edge1));
        face->Edge2 = Edge(SlotEdge(face->Edge2));
        face->Edge3 = Edge(SlotEdge(face->Edge3));
    }
}
