/*
 * Merges triangle corners into shared vertices, in batches of up to 16 facets. AddBatch first
 * looks up each corner by its exact bits in the small table FRecent, then resolves the corners in
 * their original order, asking the hash index FIndex just for those the table did not know. That
 * order decides which corner creates a vertex, and so the vertex numbers. AddFacets and
 * AddFacetsFrom size both tables before feeding batches; AddFacet runs a batch of one on the
 * tables as they are. FindOrAddPair works on finished vertices.
 */
#include "mesh/model/Unit_QGM_MeshBuilder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/containers/Unit_Exception.h"

namespace {

constexpr int32_t kInitialIndexBits = 10;

} // namespace

TMeshBuilder::TMeshBuilder() : FRecent(size_t{1} << MinRecentBits, TRecent{{0, 0, 0}, -1})
{
    // Must run before the first lookup: FIndexMask and FIndexShift have no initial value and are
    // set in ResizeIndex. FIndexSize is still 0, so there are no slots to carry over.
    ResizeIndex(size_t{1} << kInitialIndexBits);
}

TMeshBuilder::~TMeshBuilder() = default;

template <typename T>
T* TMeshBuilder::AddRecord(std::vector<T*>& Blocks, int32_t& Count, int32_t& Capacity)
{
    if (Count == Capacity) {
        // Counts and indices are 32-bit.
        if (Capacity > std::numeric_limits<int32_t>::max() - BlockSize)
            throw EOutOfMemory("Out of memory");
        // The chunks own the block, also when push_back fails.
        Blocks.push_back(static_cast<T*>(FChunks.Allocate(sizeof(T) * BlockSize)));
        Capacity += BlockSize;
    }
    // The upper bits pick the block, the lower nine the record in it: record 1000 is entry 488 of
    // block 1. It is cleared here, one at a time, because a face slot given back by DropLastFace
    // still holds old values.
    T* r = &Blocks[static_cast<size_t>(Count >> BlockShift)][Count & (BlockSize - 1)];
    ++Count;
    *r = T{};
    return r;
}

TMeshBuilderNode* TMeshBuilder::AddNodeRecord() { return AddRecord(FNodeBlocks, FNodeCount, FNodeCapacity); }
TMeshBuilderEdge* TMeshBuilder::AddEdgeRecord() { return AddRecord(FEdgeBlocks, FEdgeCount, FEdgeCapacity); }
TMeshBuilderNodeEdgeLink* TMeshBuilder::AddLinkRecord() { return AddRecord(FLinkBlocks, FLinkCount, FLinkCapacity); }
TMeshBuilderFace* TMeshBuilder::AddFaceRecord() { return AddRecord(FFaceBlocks, FFaceCount, FFaceCapacity); }

void TMeshBuilder::DropLastFace()
{
    if (FFaceCount > 0)
        --FFaceCount;
}

void TMeshBuilder::AddLinkToNode(TMeshBuilderNode* Node, TMeshBuilderEdge* Edge)
{
    TMeshBuilderNodeEdgeLink* l = AddLinkRecord();
    l->Edge = Edge;
    l->Next = Node->Links;
    Node->Links = l;
}

// Both lists must be searched, since a pair is listed at one end only. If one triangle runs 3 to
// 7, the pair is made and listed at 3; a neighbour running 7 to 3 finds nothing at 7, then meets
// it at 3, and UseCount becomes 2.
TMeshBuilderEdge* TMeshBuilder::FindOrAddPair(TMeshBuilderNode* A, TMeshBuilderNode* B)
{
    for (TMeshBuilderNodeEdgeLink* l = A->Links; l != nullptr; l = l->Next)
        if (l->Edge->NodeB == B) {
            ++l->Edge->UseCount;
            return l->Edge;
        }
    for (TMeshBuilderNodeEdgeLink* l = B->Links; l != nullptr; l = l->Next)
        if (l->Edge->NodeB == A) {
            ++l->Edge->UseCount;
            return l->Edge;
        }
    TMeshBuilderEdge* e = AddEdgeRecord();
    e->NodeA = A;
    e->NodeB = B;
    e->MeshEdgeIndex = -1;
    e->UseCount = 1;
    AddLinkToNode(A, e);
    return e;
}

// Slots must be a power of two, for the mask and the shift both rest on it: 1024 slots give mask
// 1023 and shift 22. Entries move by their stored hash, so no vertex record is read. The old index
// stays in place until the new one is filled.
void TMeshBuilder::ResizeIndex(size_t Slots)
{
    std::unique_ptr<TSlot[], TFreeIndex> index(static_cast<TSlot*>(AllocateLargeArray(Slots * sizeof(TSlot))));
    for (size_t i = 0; i < Slots; ++i)
        index[i] = TSlot{0, -1};
    int32_t bits = 0;
    while ((size_t{1} << bits) < Slots)
        ++bits;
    const uint32_t mask = static_cast<uint32_t>(Slots - 1);
    const int32_t shift = 32 - bits;
    for (size_t i = 0; i < FIndexSize; ++i) {
        const TSlot s = FIndex[i];
        if (s.Node < 0)
            continue;
        uint32_t pos = s.Hash >> shift;
        while (index[pos].Node >= 0)
            pos = (pos + 1) & mask;
        index[pos] = s;
    }
    FIndex = std::move(index);
    FIndexSize = Slots;
    FIndexMask = mask;
    FIndexShift = shift;
}

void TMeshBuilder::GrowIndex() { ResizeIndex(FIndexSize * 2); }

// C.Cell and C.Hash must be set. The probe ends at a free slot, which exists because the index is
// kept at most half full.
TMeshBuilderNode* TMeshBuilder::FindOrAddVertex(TCorner& C)
{
    uint32_t pos = C.Hash >> FIndexShift;
    for (;;) {
        const TSlot s = FIndex[pos];
        if (s.Node < 0)
            break;
        if (s.Hash == C.Hash) {
            TMeshBuilderNode* n = GetNodeRecord(s.Node);
            // Slots hold no cell, so it is computed again from the vertex's coordinates. Those
            // came from the first corner in the cell and therefore give that cell back; equal
            // hashes alone do not prove equal cells.
            const TCell nc = CellOf(n->X, n->Y, n->Z);
            if (nc.X == C.Cell.X && nc.Y == C.Cell.Y && nc.Z == C.Cell.Z) {
                C.Node = s.Node;
                return n;
            }
        }
        pos = (pos + 1) & FIndexMask;
    }
    C.Node = FNodeCount;
    TMeshBuilderNode* n = AddNodeRecord();
    n->X = C.P.x;
    n->Y = C.P.y;
    n->Z = C.P.z;
    n->Links = nullptr;
    n->Index = 0;
    // The slot is filled before any growth, so that ResizeIndex carries the new vertex along. With
    // 1024 slots the 513th vertex doubles the index.
    FIndex[pos] = TSlot{C.Hash, C.Node};
    // At most half full; the index can hold every 32-bit node number.
    if (++FIndexUsed > static_cast<int64_t>(FIndexSize / 2) && FIndexShift > 0)
        GrowIndex();
    return n;
}

template <typename F>
void TMeshBuilder::AddBatch(const TSTLFacetRecord* Facets, int32_t Count, int32_t Tag, F&& After)
{
    TCorner corners[3 * BatchSize];
    for (int32_t k = 0; k < Count; ++k) {
        // The record is packed: copy the corners out rather than refer to them.
        const TSTLFacetRecord& f = Facets[k];
        const TVector3f v[3] = {f.Vertex1, f.Vertex2, f.Vertex3};
        for (int32_t j = 0; j < 3; ++j) {
            const int32_t i = 3 * k + j;
            TCorner& c = corners[i];
            c.P = v[j];
            std::memcpy(c.Bits, &c.P, sizeof c.Bits);
            // Hashes the exact bits, not the cell. 0.0 and -0.0 therefore count as different here,
            // but both lie in cell 0 and meet in the index.
            uint64_t h = (c.Bits[0] | (uint64_t{c.Bits[1]} << 32)) * 0x9E3779B97F4A7C15ull ^
                         uint64_t{c.Bits[2]} * 0xC2B2AE3D27D4EB4Full;
            h ^= h >> 32;
            h *= 0xD6E8FEB86659FD93ull;
            c.Recent = static_cast<uint32_t>(h >> FRecentShift);
            TRecent& r = FRecent[c.Recent];
            // A mark names an earlier corner of this batch.
            const bool same = (r.Node >= 0 || (r.Node < -1 && -2 - r.Node < i)) && r.Bits[0] == c.Bits[0] &&
                              r.Bits[1] == c.Bits[1] && r.Bits[2] == c.Bits[2];
            // Corner 5 leaves the mark -7, and -2 - (-7) gives 5 again. A later corner with equal
            // bits gets Same = 5 and waits for that corner's vertex, while a Node of 0 or more is
            // a vertex known from before and is taken at once.
            c.Node = same && r.Node >= 0 ? r.Node : -1;
            c.Same = same && r.Node < -1 ? -2 - r.Node : -1;
            if (!same) {
                c.Cell = CellOf(c.P.x, c.P.y, c.P.z);
                c.Hash = HashOf(c.Cell);
                // Only a hint to the cache. The index may grow before the corner is resolved, so
                // FindOrAddVertex works out the slot anew.
                __builtin_prefetch(&FIndex[c.Hash >> FIndexShift]);
                std::memcpy(r.Bits, c.Bits, sizeof r.Bits);
                r.Node = -2 - i;
            }
        }
    }
    try {
        for (int32_t k = 0; k < Count; ++k) {
            TMeshBuilderNode* nodes[3];
            for (int32_t j = 0; j < 3; ++j) {
                TCorner& c = corners[3 * k + j];
                if (c.Node < 0 && c.Same >= 0)
                    c.Node = corners[c.Same].Node; // found already, in corner order
                if (c.Node >= 0) {
                    nodes[j] = GetNodeRecord(c.Node);
                } else {
                    // Corners that get here matched nothing in the first pass, so their Cell and
                    // Hash are filled in.
                    nodes[j] = FindOrAddVertex(c);
                    // Every entry marked in this batch gets its vertex here.
                    TRecent& r = FRecent[c.Recent];
                    // The bits are written again because a later corner of the batch may have
                    // taken over the entry. That corner comes through here too and writes last, so
                    // no mark outlives the batch.
                    std::memcpy(r.Bits, c.Bits, sizeof r.Bits);
                    r.Node = c.Node;
                }
            }
            TMeshBuilderFace* f = AddFaceRecord();
            f->Node1 = nodes[0];
            f->Node2 = nodes[1];
            f->Node3 = nodes[2];
            f->Edge1 = nullptr;
            f->Edge2 = nullptr;
            f->Edge3 = nullptr;
            f->Tag = Tag;
            // The vertices made for a collapsed triangle stay.
            if (nodes[0] == nodes[1] || nodes[1] == nodes[2] || nodes[0] == nodes[2])
                DropLastFace();
            // Runs for dropped triangles as well: progress counts facets, not faces.
            After(k);
        }
    } catch (...) {
        // No entry may keep naming a corner of a batch that is gone.
        for (int32_t i = 0; i < 3 * Count; ++i)
            if (FRecent[corners[i].Recent].Node < -1)
                FRecent[corners[i].Recent].Node = -1;
        // Facets added before the failure stay. Had a mark such as -5 been left, a later batch
        // could have taken its own corner 3 for the match.
        throw;
    }
}

void TMeshBuilder::AddFacet(const TSTLFacetRecord& Facet, int32_t Tag)
{
    AddBatch(&Facet, 1, Tag, [](int32_t) {});
}

// Makes room for Vertices at half load: 5000 vertices need 10000 slots, so 1024 grows to 16384. It
// saves repeated rehashing; if the estimate is too low, GrowIndex still steps in.
void TMeshBuilder::ReserveIndex(int64_t Vertices)
{
    size_t slots = FIndexSize;
    while (static_cast<int64_t>(slots) < 2 * Vertices && slots < (size_t{1} << 32))
        slots *= 2;
    if (slots != FIndexSize)
        ResizeIndex(slots);
}

void TMeshBuilder::AddFacetRange(const TSTLFacetRecord* Facets, int32_t N, int32_t First, int32_t Count,
                                 int32_t& Counter, const TProgressCallback& OnProgress)
{
    // With Count = 250 the step is 2, so facets 1, 3, 5 and so on report, counted from 0. Counter
    // belongs to the caller so that the rhythm carries on across pieces. The percentage is
    // computed in 64 bits because the facet number times 100 can exceed 32 bits.
    const int32_t step = Count / 100;
    for (int32_t done = 0; done < N; done += BatchSize) {
        AddBatch(Facets + done, std::min(BatchSize, N - done), 0, [&](int32_t k) {
            ++Counter;
            if (Counter >= step) {
                if (OnProgress)
                    OnProgress(static_cast<int32_t>(static_cast<int64_t>(First + done + k) * 100 / Count),
                               std::string());
                Counter = 0;
            }
        });
    }
}

void TMeshBuilder::ReserveRecent(int64_t Facets)
{
    int32_t bits = MinRecentBits;
    while (bits < MaxRecentBits && (int64_t{1} << bits) < 3 * Facets)
        ++bits;
    // The table only grows; 1000 facets ask for 4096 entries and shift 52. Size and shift must
    // change together, as the shifted hash is used directly as the subscript.
    if (64 - bits < FRecentShift) {
        // Entries are only shortcuts: dropping them loses nothing.
        FRecent.assign(size_t{1} << bits, TRecent{{0, 0, 0}, -1});
        FRecentShift = 64 - bits;
    }
}

void TMeshBuilder::AddFacets(const TSTLFacetRecord* Facets, int32_t Count, const TProgressCallback& OnProgress)
{
    // A closed mesh has about half as many vertices as triangles.
    ReserveIndex(FNodeCount + int64_t{Count} / 2);
    ReserveRecent(Count);
    int32_t counter = 0;
    if (Count > 0)
        AddFacetRange(Facets, Count, 0, Count, counter, OnProgress);
}

bool TMeshBuilder::AddFacetsFrom(const TFacetSource& Source, int32_t Count, const TProgressCallback& OnProgress)
{
    constexpr int32_t kPiece = 4096;
    ReserveIndex(FNodeCount + int64_t{Count} / 2);
    ReserveRecent(Count);
    std::vector<TSTLFacetRecord> buffer(static_cast<size_t>(std::min(kPiece, std::max(Count, 0))));
    int32_t counter = 0;
    for (int32_t done = 0; done < Count;) {
        // 10000 facets arrive as 4096, 4096 and 1808.
        const int32_t want = std::min(kPiece, Count - done);
        const int32_t got = Source(buffer.data(), want);
        if (got > 0)
            AddFacetRange(buffer.data(), std::min(got, want), done, Count, counter, OnProgress);
        // An answer larger than want also ends in false, after just want records have been added.
        if (got != want)
            return false;
        done += want;
    }
    return true;
}
