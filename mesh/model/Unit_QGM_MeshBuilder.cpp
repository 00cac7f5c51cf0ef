#include "mesh/model/Unit_QGM_MeshBuilder.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/containers/Unit_Exception.h"

namespace {

constexpr double kGridScale = 10000.0;
// Cell numbers are kept below 2^62 in magnitude; the codes of coordinates
// outside that range lie below -2^63 + 2^32 and cannot meet a cell number.
constexpr double kCellLimit = 4611686018427387904.0; // 2^62

// The grid cell of one coordinate: V × 10000 rounded to the nearest integer,
// halves to the even neighbour. The product of two singles is exact in a
// double, and the rounding is done on integers, so neither the rounding mode
// nor excess precision can change a cell.
inline int64_t CellCoordinate(float V)
{
    const double p = static_cast<double>(V) * kGridScale;
    if (std::fabs(p) < kCellLimit) { // false for NaN
        int64_t t = static_cast<int64_t>(p); // towards zero
        const double frac = p - static_cast<double>(t); // exact
        if (frac > 0.5 || (frac == 0.5 && (t & 1) != 0))
            ++t;
        else if (frac < -0.5 || (frac == -0.5 && (t & 1) != 0))
            --t;
        return t;
    }
    uint32_t bits;
    std::memcpy(&bits, &V, sizeof bits);
    return std::numeric_limits<int64_t>::min() + static_cast<int64_t>(bits);
}

inline uint64_t Mix(uint64_t H)
{
    H ^= H >> 32;
    H *= 0xD6E8FEB86659FD93ull;
    H ^= H >> 32;
    H *= 0xD6E8FEB86659FD93ull;
    H ^= H >> 32;
    return H;
}

constexpr int32_t kInitialIndexBits = 10;

} // namespace

TMeshBuilder::TMeshBuilder()
    : FIndex(size_t{1} << kInitialIndexBits, TSlot{0, -1}),
      FIndexMask((uint32_t{1} << kInitialIndexBits) - 1),
      FIndexShift(32 - kInitialIndexBits)
{
}

TMeshBuilder::~TMeshBuilder() = default;

template <typename T>
T* TMeshBuilder::AddRecord(std::vector<std::unique_ptr<T[]>>& Blocks, int32_t& Count, int32_t& Capacity)
{
    if (Count == Capacity) {
        // Counts and indices are 32-bit.
        if (Capacity > std::numeric_limits<int32_t>::max() - BlockSize)
            throw EOutOfMemory("Out of memory");
        Blocks.push_back(std::make_unique<T[]>(BlockSize));
        Capacity += BlockSize;
    }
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

TMeshBuilder::TCell TMeshBuilder::CellOf(float X, float Y, float Z)
{
    return {CellCoordinate(X), CellCoordinate(Y), CellCoordinate(Z)};
}

uint64_t TMeshBuilder::HashOf(const TCell& C)
{
    uint64_t h = Mix(static_cast<uint64_t>(C.X) + 0x9E3779B97F4A7C15ull);
    h = Mix(h ^ static_cast<uint64_t>(C.Y));
    return Mix(h ^ static_cast<uint64_t>(C.Z));
}

void TMeshBuilder::GrowIndex()
{
    const size_t size = FIndex.size() * 2;
    std::vector<TSlot> grown(size, TSlot{0, -1});
    const uint32_t mask = static_cast<uint32_t>(size - 1);
    const int32_t shift = FIndexShift - 1;
    for (const TSlot& s : FIndex) {
        if (s.Node < 0)
            continue;
        uint32_t pos = s.Hash >> shift;
        while (grown[pos].Node >= 0)
            pos = (pos + 1) & mask;
        grown[pos] = s;
    }
    FIndex.swap(grown);
    FIndexMask = mask;
    FIndexShift = shift;
}

TMeshBuilderNode* TMeshBuilder::FindOrAddVertex(const TVector3f& P)
{
    const TCell c = CellOf(P.x, P.y, P.z);
    const uint32_t h = static_cast<uint32_t>(HashOf(c) >> 32);
    uint32_t pos = h >> FIndexShift;
    for (;;) {
        TSlot& s = FIndex[pos];
        if (s.Node < 0)
            break;
        if (s.Hash == h) {
            TMeshBuilderNode* n = GetNodeRecord(s.Node);
            const TCell nc = CellOf(n->X, n->Y, n->Z);
            if (nc.X == c.X && nc.Y == c.Y && nc.Z == c.Z)
                return n;
        }
        pos = (pos + 1) & FIndexMask;
    }
    const int32_t index = FNodeCount;
    TMeshBuilderNode* n = AddNodeRecord();
    n->X = P.x;
    n->Y = P.y;
    n->Z = P.z;
    n->Links = nullptr;
    n->Index = 0;
    FIndex[pos] = TSlot{h, index};
    // At most half full; the index can hold every 32-bit node number.
    if (++FIndexUsed > static_cast<int32_t>(FIndex.size() / 2) && FIndexShift > 0)
        GrowIndex();
    return n;
}

void TMeshBuilder::AddFacet(const TSTLFacetRecord& Facet, int32_t Tag)
{
    TMeshBuilderFace* f = AddFaceRecord();
    f->Tag = Tag;
    // The record is packed: copy the corners out rather than refer to them.
    const TVector3f v1 = Facet.Vertex1;
    const TVector3f v2 = Facet.Vertex2;
    const TVector3f v3 = Facet.Vertex3;
    f->Node1 = FindOrAddVertex(v1);
    f->Node2 = FindOrAddVertex(v2);
    f->Node3 = FindOrAddVertex(v3);
    f->Edge1 = nullptr;
    f->Edge2 = nullptr;
    f->Edge3 = nullptr;
    // The vertices made for a collapsed triangle stay.
    if (f->Node1 == f->Node2 || f->Node2 == f->Node3 || f->Node1 == f->Node3)
        DropLastFace();
}

void TMeshBuilder::AddFacets(const TSTLFacetRecord* Facets, int32_t Count, const TProgressCallback& OnProgress)
{
    const int32_t step = Count / 100;
    int32_t counter = 0;
    for (int32_t i = 0; i < Count; ++i) {
        AddFacet(Facets[i], 0);
        ++counter;
        if (counter >= step) {
            if (OnProgress)
                OnProgress(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / Count), std::string());
            counter = 0;
        }
    }
}

int64_t TMeshBuilder::GetMemoryUsage() const
{
    return static_cast<int64_t>(FNodeBlocks.size()) * BlockSize * static_cast<int64_t>(sizeof(TMeshBuilderNode)) +
           static_cast<int64_t>(FEdgeBlocks.size()) * BlockSize * static_cast<int64_t>(sizeof(TMeshBuilderEdge)) +
           static_cast<int64_t>(FLinkBlocks.size()) * BlockSize *
               static_cast<int64_t>(sizeof(TMeshBuilderNodeEdgeLink)) +
           static_cast<int64_t>(FFaceBlocks.size()) * BlockSize * static_cast<int64_t>(sizeof(TMeshBuilderFace)) +
           static_cast<int64_t>(FIndex.capacity() * sizeof(TSlot));
}
