#pragma once
// Exact combination of 2D contours. Callers enter directed segments on an
// integer grid; the graph splits every segment at every crossing with
// another (crossings are exact mixed numbers, so none is missed or invented
// by rounding), a plane sweep gives every piece the winding numbers of the
// regions on its two sides, a selection keeps the pieces that bound the
// wanted region (winding 0 against 1 for a union, k - 1 against k for the
// region covered k times), and tracing follows the kept pieces into
// contours.
//
// Segments are cut into pieces of at most 800 units and vertical ones get a
// one-unit jog to the right, so every line direction stays within 801 and
// the crossing determinants stay small. Crossing numerators and coordinate
// differences are 64 bits wide, so every crossing of 32-bit grid
// coordinates is exact. Whatever still does not fit raises EIntOverflow;
// the graph is then incomplete and the caller discards it.
//
// A graph holds no static state: graphs run side by side on calculation
// threads and on the main thread.

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "foundation/containers/Unit_FastLists.h"
#include "slice/model/Unit_QGS_BooleanGraphTypes.h"
#include "slice/model/Unit_QGS_BooleanTrees.h"

class TStream;

// Records in blocks of 128 that are freed only with the store.
template <typename T, bool Zeroed>
class TBooleanRecordBlocks {
public:
    static constexpr int32_t RecordsPerBlock = 128;

    T* New()
    {
        if (FFill >= RecordsPerBlock) {
            if (FBlockIndex + 1 < static_cast<int32_t>(FBlocks.size())) {
                ++FBlockIndex;
            } else {
                // The records are plain data; a block from the cache holds
                // whatever its last graph left, and a Zeroed store clears
                // each record as it hands it out.
                T* block = static_cast<T*>(BooleanMemory::Take(RecordsPerBlock * sizeof(T)));
                std::unique_ptr<T[], BooleanMemory::TBlockDeleter<T, RecordsPerBlock>> owned(block);
                FBlocks.push_back(std::move(owned));
                FBlockIndex = static_cast<int32_t>(FBlocks.size()) - 1;
            }
            FFill = 0;
        }
        T* r = &FBlocks[FBlockIndex][FFill];
        if (Zeroed)
            *r = T{};
        ++FFill;
        ++FCount;
        return r;
    }
    // Index is never negative: unsigned, the block and slot are a shift and a mask.
    T* Get(int32_t Index) const
    {
        const uint32_t i = static_cast<uint32_t>(Index);
        return &FBlocks[i / RecordsPerBlock][i % RecordsPerBlock];
    }
    int32_t Count() const { return FCount; }
    // Forgets the records but keeps the blocks for the next ones.
    void Reset()
    {
        FCount = 0;
        FBlockIndex = -1;
        FFill = RecordsPerBlock;
    }
    int64_t AllocatedBytes() const { return static_cast<int64_t>(FBlocks.size()) * RecordsPerBlock * sizeof(T); }

private:
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    std::vector<std::unique_ptr<T[], BooleanMemory::TBlockDeleter<T, RecordsPerBlock>>> FBlocks;
    int32_t FBlockIndex = -1;
    int32_t FFill = RecordsPerBlock;
    int32_t FCount = 0;
};

// Two lines that cross, with the crossing's parameter on each.
struct TBooleanGraphCrossPoint {
    PBooleanGraphLine LineA;
    PBooleanGraphLine LineB;
    TMixedNumber ParamA;
    TMixedNumber ParamB;
};

// An end point of one segment lying inside a collinear other.
struct TBooleanGraphSingleCrossPoint {
    PBooleanGraphLine Line;
    TMixedNumber Param;
};

class TBooleanGraph;

// The graph node of each exact point, hashed by the whole parts of its
// coordinates (the floors, so equal values meet whatever fraction they were
// written with). A table sized to the nodes: the graph of a small layer
// would otherwise pay for tree blocks it never fills.
class TBooleanNodeIndex {
public:
    PBooleanGraphNode Find(const TExactPoint& Point) const;
    // Point must not be in the index yet.
    void Insert(PBooleanGraphNode Node);
    // The node at Point, or the one Create answers, entered in its place:
    // one probe where Find and Insert take two.
    template <typename F>
    PBooleanGraphNode FindOrInsert(const TExactPoint& Point, F&& Create)
    {
        if ((FCount + 1) * 2 > FSlots.size())
            Grow();
        size_t i;
        if (PBooleanGraphNode found = Probe(Point, i))
            return found;
        PBooleanGraphNode n = Create();
        FSlots[i] = MakeSlot(n);
        ++FCount;
        return n;
    }
    int64_t AllocatedBytes() const { return static_cast<int64_t>(FSlots.size()) * sizeof(TSlot); }
    // Room for Nodes entries without a rehash on the way.
    void Reserve(size_t Nodes);

private:
    // The node at Point, or nullptr with Slot at the empty slot where it
    // would go; the table must have slots.
    PBooleanGraphNode Probe(const TExactPoint& Point, size_t& Slot) const
    {
        const size_t mask = FSlots.size() - 1;
        const bool whole = IsWhole(Point);
        for (size_t i = Hash(Point.x.Int, Point.y.Int) & mask;; i = (i + 1) & mask) {
            const TSlot& s = FSlots[i];
            if (s.Node == 0) {
                Slot = i;
                return nullptr;
            }
            if (s.X != Point.x.Int || s.Y != Point.y.Int)
                continue;
            const bool slotWhole = (s.Node & 1u) != 0;
            if (whole && slotWhole)
                return NodeOf(s);
            if (whole != slotWhole)
                continue;
            if (CompareExactPoints(NodeOf(s)->Point, Point) == 0)
                return NodeOf(s);
        }
    }
    static uint64_t Hash(int32_t X, int32_t Y)
    {
        const uint64_t h = (static_cast<uint64_t>(static_cast<uint32_t>(X)) * 0x9E3779B97F4A7C15ull) ^
                           (static_cast<uint64_t>(static_cast<uint32_t>(Y)) * 0xC2B2AE3D27D4EB4Full);
        return h ^ (h >> 29);
    }
    void Grow();
    void Rehash(size_t Slots);

    // The whole parts sit in the slot, so a probe reads the node only where
    // they match and a fraction is involved. The node's address carries in
    // its lowest bit whether both coordinates are whole numbers (nodes are
    // aligned to 8), which keeps a slot at 16 bytes.
    struct TSlot {
        int32_t X;
        int32_t Y;
        uintptr_t Node; // 0: empty
    };
    static_assert(alignof(TBooleanGraphNode) >= 2);
    static bool IsWhole(const TExactPoint& P) { return (P.x.Num | P.y.Num) == 0; }
    static PBooleanGraphNode NodeOf(const TSlot& S) { return reinterpret_cast<PBooleanGraphNode>(S.Node & ~uintptr_t{1}); }
    static TSlot MakeSlot(PBooleanGraphNode Node)
    {
        return TSlot{Node->Point.x.Int, Node->Point.y.Int,
                     reinterpret_cast<uintptr_t>(Node) | (IsWhole(Node->Point) ? 1u : 0u)};
    }

    std::vector<TSlot> FSlots;
    size_t FCount = 0;
};

struct TBooleanGraphCrossPointCollection {
    explicit TBooleanGraphCrossPointCollection(TBooleanGraph* AGraph) : Graph(AGraph) {}
    std::vector<TBooleanGraphCrossPoint> CrossPoints;
    std::vector<TBooleanGraphSingleCrossPoint> SingleCrossPoints;
    TBooleanGraph* Graph;
};

class TBooleanGraph {
public:
    static constexpr int32_t MaxPieceLength = 800;
    // Bytes of one edge in SaveToStream and LoadFromStream.
    static constexpr int32_t StreamRecordSize = 48;

    TBooleanGraph();
    ~TBooleanGraph();
    TBooleanGraph(const TBooleanGraph&) = delete;
    TBooleanGraph& operator=(const TBooleanGraph&) = delete;

    // A directed segment P1 to P2 of Kind (bgkContour, bgkHatch). MarkStart
    // and MarkEnd make its end points significant (kept when tracing).
    void AddSegment(const TIntPoint& P1, const TIntPoint& P2, uint8_t Kind, bool MarkEnd, bool MarkStart);
    // Sizes the node index for about Points segment ends before they come:
    // a graph of a large layer otherwise rehashes its index many times over.
    void ReserveNodes(int64_t Points);

    // Splits every edge at every crossing and, unless SkipWindings, gives
    // every edge's component its two winding numbers. Answers the number of
    // crossings of two lines.
    int32_t CalculateIntersections(bool SkipWindings);
    // Keeps the edges between winding 0 and 1 and clears every edge's tag.
    void KeepUnionBoundary();
    // Keeps the edges between winding Level - 1 and Level.
    void KeepWindingBoundary(int32_t Level);

    // Appends the significant nodes of the contour that starts with Edge to
    // List (the first node again at the end when it closes) and marks its
    // edges with Mark (not 0). Nothing for a marked or removed edge.
    void TraceContour(PBooleanGraphEdge Edge, TFastPointerList& List, int32_t Mark);
    // As TraceContour, handing each significant node to Visit in turn: a
    // caller that copies the nodes out at once needs no list.
    template <typename F>
    void TraceContourBy(PBooleanGraphEdge Edge, int32_t Mark, F&& Visit)
    {
        if (Edge == nullptr || Edge->Mark != 0 || !Edge->Alive)
            return;
        Edge->Node1->Significant = true;
        Visit(Edge->Node1);
        PBooleanGraphEdge e = Edge;
        while (e != nullptr) {
            e->Mark = Mark;
            PBooleanGraphNode n = e->Node2;
            if (n->Significant)
                Visit(n);
            e = nullptr;
            for (PBooleanGraphIncidence in = n->Incidences; in != nullptr; in = in->Next) {
                if (in->Edge->Node1 == n && in->Edge->Mark == 0) {
                    e = in->Edge;
                    break;
                }
            }
        }
    }
    // Every edge's mark back to 0, as tracing needs it after the sweep.
    void ClearMarks();
    // The node's coordinates as singles (grid units).
    void GetNodePoint(PBooleanGraphNode Node, float& X, float& Y) const;
    // Sum of (x2 - x1) (y1 + y2) / 2 over the consecutive nodes of List,
    // times Scale squared; counter-clockwise contours are negative.
    float GetContourArea(const TFastPointerList& List, float Scale) const;

    // EListError "Invalid Edge index" / "Invalid node index" outside the counts.
    PBooleanGraphEdge GetEdge(int32_t I) const;
    PBooleanGraphNode GetNode(int32_t I) const;
    PBooleanGraphComponent GetComponent(int32_t I) const;
    int32_t GetEdgeCount() const { return FEdges.Count(); }
    int32_t GetNodeCount() const { return FNodes.Count(); }
    int32_t GetComponentCount() const { return FComponents.Count(); }
    int32_t GetLineCount() const { return FLines.Count(); }
    // Creation order; nil after the last.
    PBooleanGraphEdge FirstEdge();
    PBooleanGraphEdge NextEdge();
    PBooleanGraphNode FirstNode();
    PBooleanGraphNode NextNode();
    PBooleanGraphComponent FirstComponent();
    PBooleanGraphComponent NextComponent();

    // Even-odd test against the live contour edges.
    bool IsPointInside(const TMixedNumber& X, const TMixedNumber& Y) const;
    // Removes the hatch edges outside the contours and the tiny ones.
    void ClipHatches();
    // Every live edge of Source shifted by (DX, DY), its end nodes significant.
    void AddTranslatedCopy(const TBooleanGraph& Source, int32_t DX, int32_t DY);
    // Takes the edge out of both nodes' incidence lists; it stays in the
    // edge store, not alive.
    void RemoveEdge(PBooleanGraphEdge Edge);

    // Every edge, removed ones included, as 48-byte records.
    void SaveToStream(TStream& Stream) const;
    // Reads records until fewer than 48 bytes come and adds each as a
    // contour edge with tag 0. A record with a denominator below 1, a
    // vertical line or an empty parameter range raises "invalid boolean
    // graph stream"; the records before it stay in the graph.
    void LoadFromStream(TStream& Stream);

    // "Int + Num/Den".
    static std::string FormatMixed(const TMixedNumber& Value);

    // Box of the live edges as of the last CalculateIntersections.
    float GetMinX() const { return FMinX; }
    float GetMinY() const { return FMinY; }
    float GetMaxX() const { return FMaxX; }
    float GetMaxY() const { return FMaxY; }
    // Bytes held in record blocks and the node index.
    int64_t GetAllocatedBytes() const;

private:
    PBooleanGraphNode FindOrCreateNode(const TExactPoint& Point);
    void AddEdge(const TIntPoint& A, const TIntPoint& B, uint8_t Kind, bool MarkStart, bool MarkEnd);
    PBooleanGraphEdge LinkEdge(PBooleanGraphNode N1, PBooleanGraphNode N2, PBooleanGraphLine Line,
                               const TMixedNumber& T0, const TMixedNumber& T1, uint8_t Kind);
    void AddIncidence(PBooleanGraphNode Node, PBooleanGraphEdge Edge);
    void RemoveIncidence(PBooleanGraphNode Node, PBooleanGraphEdge Edge);
    // Every live edge's box and directions, and the graph's box; with
    // Degree (one counter per node, zero) the live edges at each node too,
    // and with DropComponents every edge's component cleared.
    void RefreshEdgeBoxes(int32_t* Degree = nullptr, bool DropComponents = false);
    // The boxes of the edges that crossings split (they are in Split) or
    // made (from FirstNew on); the graph's box stays, splits lying within it.
    void RefreshSplitEdgeBoxes(int32_t FirstNew, const std::vector<PBooleanGraphEdge>& Split);
    void FindCrossPoints(TBooleanGraphCrossPointCollection& Points);
    void TestPair(PBooleanGraphEdge E, PBooleanGraphEdge F, TBooleanGraphCrossPointCollection& Points);
    void ProjectEnds(PBooleanGraphEdge From, PBooleanGraphEdge Onto, TBooleanGraphCrossPointCollection& Points);
    PBooleanGraphEdge EdgeOnLineAt(PBooleanGraphLine Line, const TMixedNumber& T) const;
    TExactPoint LinePoint(PBooleanGraphLine Line, const TMixedNumber& T) const;
    void SplitAt(PBooleanGraphEdge E, PBooleanGraphNode N, const TMixedNumber& T);
    void ApplyCrossing(PBooleanGraphLine Line, const TMixedNumber& T, PBooleanGraphNode& Node);
    PBooleanGraphComponent NewComponent();
    void AddToComponent(PBooleanGraphComponent C, PBooleanGraphEdge E);
    // Every edge's component must be nil. With Keys, every live edge's mark
    // becomes its index and its two sweep events go into Keys.
    void BuildChainComponents(std::vector<uint64_t>* Keys);
    void CalculateWindings();
    // Live: the edges the selection kept, in creation order, every edge's
    // component already cleared.
    void RemoveOppositePairsAndChain(const std::vector<PBooleanGraphEdge>& Live);

    TBooleanRecordBlocks<TBooleanGraphLine, false> FLines;
    TBooleanRecordBlocks<TBooleanGraphEdge, true> FEdges;
    TBooleanRecordBlocks<TBooleanGraphNode, false> FNodes;
    TBooleanRecordBlocks<TBooleanGraphIncidence, false> FIncidences;
    std::vector<PBooleanGraphIncidence> FFreeIncidences;
    TBooleanNodeIndex FNodeIndex;
    // The end node of the last edge AddEdge entered, and its point.
    PBooleanGraphNode FLastEnd = nullptr;
    TIntPoint FLastEndPoint{};
    float FMinX = 0.0f;
    float FMinY = 0.0f;
    float FMaxX = 0.0f;
    float FMaxY = 0.0f;
    int32_t FEdgeIterator = 0;
    int32_t FNodeIterator = 0;
    int32_t FComponentIterator = 0;
    TBooleanRecordBlocks<TBooleanGraphComponent, false> FComponents;
};

// -1, 0, 1 by x, then y.
int32_t CompareIntPoints(const TIntPoint& A, const TIntPoint& B);
