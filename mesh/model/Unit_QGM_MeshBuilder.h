#pragma once
// Turns a triangle soup (every triangle with its own three corners: STL
// facets, CAD and 3DS triangles) into shared vertices and triangles that
// point to them. Corners merge when they fall into the same cell of a
// 0.0001 mm grid; a triangle that collapses onto fewer than three vertices
// is dropped. The basic mesh (AddTriangleSoup) later collects the undirected
// vertex pairs with their use counts and makes nodes, edges and faces.
//
// Every record kind lives in blocks of 512 that never move and are never
// cleared in bulk; a builder is filled once, read once and freed.
//
// Grid cells are exact 64-bit integers: coordinate × 10000 (computed exactly
// from the single value), rounded half to even. Cells never collide, however
// far from the origin a part lies; a coordinate whose cell number does not
// fit (beyond about 4.6e14 mm, infinities, NaN) is its own cell, told apart
// by its exact bit pattern. Vertices are found through a flat hash index
// over those cells, which finds the same vertex a search tree would, so the
// result depends only on the order of the corners.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "mesh/model/Unit_QGM_RecordChunks.h"
#include "mesh/model/Unit_QGM_STLFacet.h"

struct TMeshBuilderNodeEdgeLink;

struct TMeshBuilderNode {
    // The coordinates of the first corner that reached the grid cell (not
    // the grid values).
    float X, Y, Z;
    // Head of the list of pairs for which this vertex is NodeA, or nullptr.
    TMeshBuilderNodeEdgeLink* Links;
    // The mesh node index, set by the basic mesh.
    int32_t Index;
};
using PMeshBuilderNode = TMeshBuilderNode*;

// An undirected vertex pair; it is listed only at NodeA and the two vertices
// are never swapped.
struct TMeshBuilderEdge {
    TMeshBuilderNode* NodeA;
    TMeshBuilderNode* NodeB;
    // -1 while no mesh edge stands for the pair.
    int32_t MeshEdgeIndex;
    // The number of triangle sides on the pair.
    int32_t UseCount;
};
using PMeshBuilderEdge = TMeshBuilderEdge*;

struct TMeshBuilderNodeEdgeLink {
    TMeshBuilderEdge* Edge;
    TMeshBuilderNodeEdgeLink* Next;
};
using PMeshBuilderNodeEdgeLink = TMeshBuilderNodeEdgeLink*;

struct TMeshBuilderFace {
    // In the facet's corner order.
    TMeshBuilderNode* Node1;
    TMeshBuilderNode* Node2;
    TMeshBuilderNode* Node3;
    // Filled by the basic mesh: side j runs from corner j to corner j + 1
    // (mod 3).
    TMeshBuilderEdge* Edge1;
    TMeshBuilderEdge* Edge2;
    TMeshBuilderEdge* Edge3;
    int32_t Tag;
};
using PMeshBuilderFace = TMeshBuilderFace*;

class TMeshBuilder : public TObject {
public:
    static constexpr int32_t BlockSize = 512;
    static constexpr int32_t BlockShift = 9;

    TMeshBuilder();
    ~TMeshBuilder() override;
    TMeshBuilder(const TMeshBuilder&) = delete;
    TMeshBuilder& operator=(const TMeshBuilder&) = delete;

    // Adds one triangle from the corners of the facet (its normal and
    // attribute are not used); see the header comment.
    void AddFacet(const TSTLFacetRecord& Facet, int32_t Tag);
    // Count consecutive records with Tag 0. OnProgress (may be empty) gets
    // (i × 100) div Count every Count div 100 facets, after every facet when
    // Count < 100; never for Count < 1.
    void AddFacets(const TSTLFacetRecord* Facets, int32_t Count, const TProgressCallback& OnProgress);
    // Fills Buffer with up to N records and answers how many it gave.
    using TFacetSource = std::function<int32_t(TSTLFacetRecord* Buffer, int32_t N)>;
    // The same for Count records taken from Source piece by piece, so a
    // file's records need not be held all at once; the progress is that of
    // AddFacets over all Count. Answers false, having added the records
    // received, when Source gives fewer records than asked for.
    bool AddFacetsFrom(const TFacetSource& Source, int32_t Count, const TProgressCallback& OnProgress);

    // Record access. New records are zero-filled; callers set every field
    // they use. Indices are not checked: callers keep within the counts.
    TMeshBuilderNode* AddNodeRecord();
    TMeshBuilderNode* GetNodeRecord(int32_t I) const { return &FNodeBlocks[I >> BlockShift][I & (BlockSize - 1)]; }
    TMeshBuilderEdge* AddEdgeRecord();
    TMeshBuilderEdge* GetEdgeRecord(int32_t I) const { return &FEdgeBlocks[I >> BlockShift][I & (BlockSize - 1)]; }
    TMeshBuilderNodeEdgeLink* AddLinkRecord();
    TMeshBuilderNodeEdgeLink* GetLinkRecord(int32_t I) const
    {
        return &FLinkBlocks[I >> BlockShift][I & (BlockSize - 1)];
    }
    TMeshBuilderFace* AddFaceRecord();
    TMeshBuilderFace* GetFaceRecord(int32_t I) const { return &FFaceBlocks[I >> BlockShift][I & (BlockSize - 1)]; }
    // FaceCount decreases by 1 when above 0; the record stays for reuse.
    void DropLastFace();
    // A new link for Edge becomes the head of Node's list.
    void AddLinkToNode(TMeshBuilderNode* Node, TMeshBuilderEdge* Edge);
    // The pair of A and B, found in A's list, else as (B, A) in B's list,
    // else new (NodeA := A, NodeB := B, MeshEdgeIndex -1) and listed at A.
    // Its UseCount increases by 1 in every case.
    TMeshBuilderEdge* FindOrAddPair(TMeshBuilderNode* A, TMeshBuilderNode* B);

    int32_t NodeCount() const { return FNodeCount; }
    int32_t LinkCount() const { return FLinkCount; }
    int32_t FaceCount() const { return FFaceCount; }
    int32_t EdgeCount() const { return FEdgeCount; }
    int32_t NodeCapacity() const { return FNodeCapacity; }
    int32_t LinkCapacity() const { return FLinkCapacity; }
    int32_t FaceCapacity() const { return FFaceCapacity; }
    int32_t EdgeCapacity() const { return FEdgeCapacity; }

    // A corner's grid cell and its hash, as the vertex index uses them; the
    // basic mesh's direct STL path merges corners by the same rule.
    struct TCell {
        int64_t X, Y, Z;
    };
    static TCell CellOf(float X, float Y, float Z);
    static uint32_t HashOf(const TCell& C);

private:
    // One slot of the vertex index: the cell's hash and its vertex (-1 free).
    struct TSlot {
        uint32_t Hash;
        int32_t Node;
    };
    // A corner on its way to its vertex. Node is its vertex once known;
    // Same names an earlier corner of the same batch with the same bits
    // (-1 none); Hash and Cell are set only when the index must be asked.
    struct TCorner {
        TVector3f P;
        uint32_t Bits[3];
        uint32_t Recent;
        int32_t Node;
        int32_t Same;
        uint32_t Hash;
        TCell Cell;
    };
    // A corner met lately, by its exact bits: Node is its vertex, -1 for a
    // free entry, and -2 - k while corner k of the current batch is still
    // on its way.
    struct TRecent {
        uint32_t Bits[3];
        int32_t Node;
    };
    // The table grows from 2^6 to 2^14 entries with the facets expected.
    static constexpr int32_t MinRecentBits = 6;
    static constexpr int32_t MaxRecentBits = 14;
    static constexpr int32_t BatchSize = 16;

    // Facets of one batch: first every corner is looked up among the recent
    // corners (and its index slot fetched when it is not there), then the
    // facets are added in order; After (I) runs after facet I.
    template <typename F>
    void AddBatch(const TSTLFacetRecord* Facets, int32_t Count, int32_t Tag, F&& After);
    // The vertex of the corner's cell through the index, created when the
    // cell is new.
    TMeshBuilderNode* FindOrAddVertex(TCorner& C);
    // Facets First .. First + N - 1 of Count, reporting as AddFacets does.
    void AddFacetRange(const TSTLFacetRecord* Facets, int32_t N, int32_t First, int32_t Count, int32_t& Counter,
                       const TProgressCallback& OnProgress);
    void ReserveIndex(int64_t Vertices);
    // Sizes the recent-corner table for Facets more facets (emptying it).
    void ReserveRecent(int64_t Facets);
    void GrowIndex();

    template <typename T>
    T* AddRecord(std::vector<T*>& Blocks, int32_t& Count, int32_t& Capacity);
    void ResizeIndex(size_t Slots);

    // Every record block lives in these chunks.
    TRecordChunkAllocator FChunks;

    int32_t FNodeCount = 0;
    int32_t FNodeCapacity = 0;
    std::vector<TMeshBuilderNode*> FNodeBlocks;
    int32_t FLinkCount = 0;
    int32_t FLinkCapacity = 0;
    std::vector<TMeshBuilderNodeEdgeLink*> FLinkBlocks;
    int32_t FFaceCount = 0;
    int32_t FFaceCapacity = 0;
    std::vector<TMeshBuilderFace*> FFaceBlocks;
    int32_t FEdgeCount = 0;
    int32_t FEdgeCapacity = 0;
    std::vector<TMeshBuilderEdge*> FEdgeBlocks;

    // Corners repeat their vertex's coordinates bit for bit within a few
    // facets; this small table, which stays in the cache, finds most of
    // them without the index. Equal bits mean an equal cell, so an entry
    // never goes wrong; it is only overwritten.
    std::vector<TRecent> FRecent;
    int32_t FRecentShift = 64 - MinRecentBits;
    // Open addressing, linear probing, a power of two in size, at most half
    // full. A cell's home slot is the top bits of its 32-bit hash.
    struct TFreeIndex {
        void operator()(TSlot* P) const { FreeLargeArray(P); }
    };
    std::unique_ptr<TSlot[], TFreeIndex> FIndex;
    size_t FIndexSize = 0;
    uint32_t FIndexMask;
    int32_t FIndexShift;
    int32_t FIndexUsed = 0;
};

namespace meshbuildercell {

inline constexpr double kGridScale = 10000.0;
// Cell numbers are kept below 2^62 in magnitude; the codes of coordinates
// outside that range lie below -2^63 + 2^32 and cannot meet a cell number.
inline constexpr double kCellLimit = 4611686018427387904.0; // 2^62

// The grid cell of one coordinate: V × 10000 rounded to the nearest integer,
// halves to the even neighbour. The product of two singles is exact in a
// double, and the rounding is done on integers, so neither the rounding mode
// nor excess precision can change a cell. Written without branches on the
// fraction, which is as good as random.
inline int64_t CellCoordinate(float V)
{
    const double p = static_cast<double>(V) * kGridScale;
    if (std::fabs(p) < kCellLimit) [[likely]] { // false for NaN
        const int64_t t = static_cast<int64_t>(p); // towards zero
        const double frac = p - static_cast<double>(t); // exact
        const int64_t odd = t & 1;
        const int64_t up = static_cast<int64_t>(frac > 0.5) | (static_cast<int64_t>(frac == 0.5) & odd);
        const int64_t down = static_cast<int64_t>(frac < -0.5) | (static_cast<int64_t>(frac == -0.5) & odd);
        return t + up - down;
    }
    uint32_t bits;
    std::memcpy(&bits, &V, sizeof bits);
    return std::numeric_limits<int64_t>::min() + static_cast<int64_t>(bits);
}

// The finaliser of MurmurHash3: every input bit reaches every output bit.
inline uint64_t Mix64(uint64_t K)
{
    K ^= K >> 33;
    K *= 0xFF51AFD7ED558CCDull;
    K ^= K >> 33;
    K *= 0xC4CEB9FE1A85EC53ull;
    K ^= K >> 33;
    return K;
}

} // namespace meshbuildercell

inline TMeshBuilder::TCell TMeshBuilder::CellOf(float X, float Y, float Z)
{
    using meshbuildercell::CellCoordinate;
    return {CellCoordinate(X), CellCoordinate(Y), CellCoordinate(Z)};
}

inline uint32_t TMeshBuilder::HashOf(const TCell& C)
{
    using meshbuildercell::Mix64;
    const uint64_t h =
        Mix64(static_cast<uint64_t>(C.X) ^ Mix64(static_cast<uint64_t>(C.Y) ^ Mix64(static_cast<uint64_t>(C.Z))));
    return static_cast<uint32_t>(h >> 32);
}
