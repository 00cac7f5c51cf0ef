#include "slice/model/Unit_QGS_BooleanGraph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_IntegerVectors.h"

using namespace BooleanMath;

namespace {

const TMixedNumber cZero = MixedFromInt(0);

// Up to this many edges a graph is small: a layer's few contours, whose
// sweep line stays short and whose fixed costs weigh most.
constexpr int32_t ArraySweepEdges = 8192;
const TMixedNumber cOne = MixedFromInt(1);

bool SameMixed(const TMixedNumber& A, const TMixedNumber& B)
{
    return CompareMixed(A, B) == 0;
}

// T0 <= T <= T1 of an edge.
bool InRange(const TMixedNumber& T, const PBooleanGraphEdge E)
{
    return CompareMixed(E->T0, T) <= 0 && CompareMixed(T, E->T1) <= 0;
}

// The edge's range against N / D (D > 0): inside, ends included.
bool FractionInRange(int64_t N, int64_t D, const PBooleanGraphEdge E)
{
    return CompareMixedWithFraction(E->T0, N, D) <= 0 && CompareMixedWithFraction(E->T1, N, D) >= 0;
}

bool FractionIsEnd(int64_t N, int64_t D, const PBooleanGraphEdge E)
{
    return CompareMixedWithFraction(E->T0, N, D) == 0 || CompareMixedWithFraction(E->T1, N, D) == 0;
}

TExactPoint IntExactPoint(int64_t X, int64_t Y)
{
    return TExactPoint{MixedFromInt(To32(X)), MixedFromInt(To32(Y))};
}

void PutInt32(uint8_t* P, int32_t V)
{
    const uint32_t u = static_cast<uint32_t>(V);
    P[0] = static_cast<uint8_t>(u);
    P[1] = static_cast<uint8_t>(u >> 8);
    P[2] = static_cast<uint8_t>(u >> 16);
    P[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetInt32(const uint8_t* P)
{
    return static_cast<int32_t>(static_cast<uint32_t>(P[0]) | (static_cast<uint32_t>(P[1]) << 8) |
                                (static_cast<uint32_t>(P[2]) << 16) | (static_cast<uint32_t>(P[3]) << 24));
}

void PutMixed(uint8_t* P, const TMixedNumber& M)
{
    PutInt32(P, M.Num);
    PutInt32(P + 4, M.Den);
    PutInt32(P + 8, M.Int);
}

// Sort keys are copied into the records: the sorts compare them many times
// and the edges they come from lie all over the edge store.
struct TSweepEvent {
    TMixedNumber X;
    int32_t Index;
    bool Start;
    PBooleanGraphEdge Edge;
};

// CompareMixed with the common case of two whole numbers first.
inline int32_t CompareMixedFast(const TMixedNumber& A, const TMixedNumber& B)
{
    if (A.Int != B.Int)
        return A.Int < B.Int ? -1 : 1;
    if ((A.Num | B.Num) == 0)
        return 0;
    return CompareMixed(A, B);
}

struct TSortedEdge {
    TMixedNumber MinX;
    TMixedNumber MinY;
    int32_t Index;
    PBooleanGraphEdge Edge;
};

// What tells a pair of contour neighbours apart, beside the boxes: the
// grid's pairs are mostly such neighbours, and reading it from the edges
// and lines would miss the cache for each.
struct TPairEnds {
    PBooleanGraphNode Node1;
    PBooleanGraphNode Node2;
    int32_t DX;
    int32_t DY;
    // The end points where both are whole and at most 2^20 apart in x and y.
    int32_t X1;
    int32_t Y1;
    int32_t X2;
    int32_t Y2;
    bool Whole;
};

// The working arrays of the crossing search and the winding pass, kept by
// the thread for its next graph (a layer's graphs are small and many).
struct TGraphScratch {
    std::vector<int32_t> Degree;
    std::vector<TSortedEdge> Sorted;
    std::vector<unsigned __int128> WideKeys;
    std::vector<unsigned __int128> SpareWideKeys;
    std::vector<PBooleanGraphEdge> Order;
    std::vector<int32_t> MinX, MaxX, MinY, MaxY;
    std::vector<TPairEnds> Ends;
    // The edges crossings split, whose boxes change.
    std::vector<PBooleanGraphEdge> Split;
    // The edges a selection keeps, in creation order.
    std::vector<PBooleanGraphEdge> Live;
    std::vector<int32_t> Cells;
    std::vector<uint32_t> Start;
    std::vector<uint32_t> GridItems;
    std::vector<uint64_t> Pairs;
    std::vector<uint64_t> Keys;
    std::vector<TSweepEvent> Events;
    std::vector<uint64_t> SpareKeys;
    std::vector<uint32_t> KeyCounts;
};

thread_local TGraphScratch gScratch;

// Sorts 64-bit keys as std::sort does. The high halves of the graph's keys
// (an x, a first edge) spread fairly evenly over their range, so a counting
// pass by the high half, taken in steps that give about one bucket per key,
// leaves small runs to sort.
template <typename K, int Shift>
void SortKeysBy(std::vector<K>& Keys, std::vector<K>& Spare, std::vector<uint32_t>& Counts)
{
    const size_t n = Keys.size();
    if (n < 256) {
        std::sort(Keys.begin(), Keys.end());
        return;
    }
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const K& k : Keys) {
        const uint32_t h = static_cast<uint32_t>(k >> Shift);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    // A fine grid (an x range of a few thousand units for a few hundred
    // edges) would otherwise pay for more counters than keys.
    int32_t step = 0;
    while ((static_cast<uint64_t>(hi - lo) >> step) >= n)
        ++step;
    const size_t buckets = static_cast<size_t>(static_cast<uint64_t>(hi - lo) >> step) + 1;
    const auto bucketOf = [lo, step](const K& k) {
        return static_cast<size_t>((static_cast<uint32_t>(k >> Shift) - lo) >> step);
    };
    Counts.assign(buckets + 1, 0);
    for (const K& k : Keys)
        ++Counts[bucketOf(k) + 1];
    for (size_t i = 1; i < Counts.size(); ++i)
        Counts[i] += Counts[i - 1];
    Spare.resize(n);
    for (const K& k : Keys)
        Spare[Counts[bucketOf(k)]++] = k;
    // Counts[b] is now the end of bucket b.
    size_t begin = 0;
    for (size_t b = 0; b < buckets; ++b) {
        const size_t end = Counts[b];
        if (end - begin > 1) {
            K* first = Spare.data() + begin;
            K* last = Spare.data() + end;
            if (end - begin <= 16) {
                for (K* i = first + 1; i < last; ++i) {
                    const K v = *i;
                    K* j = i;
                    for (; j > first && *(j - 1) > v; --j)
                        *j = *(j - 1);
                    *j = v;
                }
            } else {
                std::sort(first, last);
            }
        }
        begin = end;
    }
    Keys.swap(Spare);
}

void SortKeys(std::vector<uint64_t>& Keys, std::vector<uint64_t>& Spare, std::vector<uint32_t>& Counts)
{
    SortKeysBy<uint64_t, 32>(Keys, Spare, Counts);
}

// The sweep's event keys (SweepKey), listed by ascending edge index, sorted
// as SortKeys does. The whole part of x, the fraction flag and the start
// flag are one counting key; as the scatter keeps the listing order, each
// run then is in index order already and needs no sort of its own. Where
// the x range is far wider than the keys are many, SortKeys.
void SortEventKeys(std::vector<uint64_t>& Keys, std::vector<uint64_t>& Spare, std::vector<uint32_t>& Counts)
{
    const size_t n = Keys.size();
    if (n < 256) {
        std::sort(Keys.begin(), Keys.end());
        return;
    }
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const uint64_t k : Keys) {
        const uint32_t h = static_cast<uint32_t>(k >> 32);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    const uint64_t buckets = (static_cast<uint64_t>(hi - lo) + 1) * 4;
    if (buckets > 2 * static_cast<uint64_t>(n) + 4096) {
        SortKeys(Keys, Spare, Counts);
        return;
    }
    const auto bucketOf = [lo](uint64_t k) {
        return (static_cast<size_t>(static_cast<uint32_t>(k >> 32) - lo) << 2) | static_cast<size_t>((k >> 30) & 3u);
    };
    Counts.assign(static_cast<size_t>(buckets) + 1, 0);
    for (const uint64_t k : Keys)
        ++Counts[bucketOf(k) + 1];
    for (size_t i = 1; i < Counts.size(); ++i)
        Counts[i] += Counts[i - 1];
    Spare.resize(n);
    for (const uint64_t k : Keys)
        Spare[Counts[bucketOf(k)]++] = k;
    Keys.swap(Spare);
}

// What a huge graph left behind goes back to the heap.
template <typename T>
void TrimScratch(std::vector<T>& V)
{
    if (V.capacity() * sizeof(T) > (size_t{4} << 20))
        std::vector<T>().swap(V);
}

} // namespace

int32_t CompareIntPoints(const TIntPoint& A, const TIntPoint& B)
{
    if (A.x != B.x)
        return A.x < B.x ? -1 : 1;
    if (A.y != B.y)
        return A.y < B.y ? -1 : 1;
    return 0;
}

TBooleanGraph::TBooleanGraph() = default;

void TBooleanGraph::ReserveNodes(int64_t Points)
{
    // A hint only: an absurd count must not allocate, the index then grows
    // as nodes come.
    constexpr int64_t MaxHint = int64_t{1} << 24;
    if (Points > 0)
        FNodeIndex.Reserve(static_cast<size_t>(std::min(Points, MaxHint)));
}
TBooleanGraph::~TBooleanGraph() = default;

std::string TBooleanGraph::FormatMixed(const TMixedNumber& Value)
{
    return Format("%d + %d/%d", Value.Int, Value.Num, Value.Den);
}

// --------------------------------------------------------------- node index

PBooleanGraphNode TBooleanNodeIndex::Find(const TExactPoint& Point) const
{
    if (FSlots.empty())
        return nullptr;
    size_t slot;
    return Probe(Point, slot);
}

void TBooleanNodeIndex::Insert(PBooleanGraphNode Node)
{
    if ((FCount + 1) * 2 > FSlots.size())
        Grow();
    const size_t mask = FSlots.size() - 1;
    size_t i = Hash(Node->Point.x.Int, Node->Point.y.Int) & mask;
    while (FSlots[i].Node != 0)
        i = (i + 1) & mask;
    FSlots[i] = MakeSlot(Node);
    ++FCount;
}

void TBooleanNodeIndex::Grow()
{
    Rehash(std::max<size_t>(1024, FSlots.size() * 2));
}

void TBooleanNodeIndex::Reserve(size_t Nodes)
{
    size_t slots = std::max<size_t>(1024, FSlots.size());
    while (slots < Nodes * 2)
        slots *= 2;
    if (slots > FSlots.size())
        Rehash(slots);
}

void TBooleanNodeIndex::Rehash(size_t Slots)
{
    std::vector<TSlot> old(Slots, TSlot{0, 0, 0});
    old.swap(FSlots);
    const size_t mask = FSlots.size() - 1;
    for (const TSlot& s : old) {
        if (s.Node == 0)
            continue;
        size_t i = Hash(s.X, s.Y) & mask;
        while (FSlots[i].Node != 0)
            i = (i + 1) & mask;
        FSlots[i] = s;
    }
}

// ------------------------------------------------------------------- graph

PBooleanGraphNode TBooleanGraph::FindOrCreateNode(const TExactPoint& Point)
{
    return FNodeIndex.FindOrInsert(Point, [&] {
        PBooleanGraphNode n = FNodes.New();
        n->Point = Point;
        n->Incidences = nullptr;
        n->Index = FNodes.Count() - 1;
        n->Significant = false;
        return n;
    });
}

void TBooleanGraph::AddIncidence(PBooleanGraphNode Node, PBooleanGraphEdge Edge)
{
    PBooleanGraphIncidence i;
    if (!FFreeIncidences.empty()) {
        i = FFreeIncidences.back();
        FFreeIncidences.pop_back();
    } else {
        i = FIncidences.New();
    }
    i->Edge = Edge;
    i->Next = Node->Incidences;
    Node->Incidences = i;
}

void TBooleanGraph::RemoveIncidence(PBooleanGraphNode Node, PBooleanGraphEdge Edge)
{
    PBooleanGraphIncidence* link = &Node->Incidences;
    while (*link != nullptr) {
        if ((*link)->Edge == Edge) {
            PBooleanGraphIncidence i = *link;
            *link = i->Next;
            FFreeIncidences.push_back(i);
            return;
        }
        link = &(*link)->Next;
    }
}

PBooleanGraphEdge TBooleanGraph::LinkEdge(PBooleanGraphNode N1, PBooleanGraphNode N2, PBooleanGraphLine Line,
                                          const TMixedNumber& T0, const TMixedNumber& T1, uint8_t Kind)
{
    PBooleanGraphEdge e = FEdges.New();
    e->Node1 = N1;
    e->Node2 = N2;
    e->Line = Line;
    e->T0 = T0;
    e->T1 = T1;
    e->Kind = Kind;
    e->Alive = true;
    e->Index = FEdges.Count() - 1;
    e->NextOnLine = Line->Edges;
    Line->Edges = e;
    AddIncidence(N1, e);
    AddIncidence(N2, e);
    return e;
}

void TBooleanGraph::AddEdge(const TIntPoint& A, const TIntPoint& B, uint8_t Kind, bool MarkStart, bool MarkEnd)
{
    if (A.x == B.x) {
        // The graph holds no vertical edges: a one-unit jog to the right.
        const TIntPoint m{To32(Add(A.x, 1)), To32((static_cast<int64_t>(A.y) + B.y) / 2)};
        AddEdge(A, m, Kind, MarkStart, false);
        AddEdge(m, B, Kind, false, MarkEnd);
        return;
    }
    // Contours come in edge by edge, so an edge mostly starts where the one
    // before ended: that node needs no probe.
    PBooleanGraphNode n1 = FLastEnd != nullptr && A.x == FLastEndPoint.x && A.y == FLastEndPoint.y
                               ? FLastEnd
                               : FindOrCreateNode(IntExactPoint(A.x, A.y));
    PBooleanGraphNode n2 = FindOrCreateNode(IntExactPoint(B.x, B.y));
    FLastEnd = n2;
    FLastEndPoint = B;
    if (MarkStart)
        n1->Significant = true;
    if (MarkEnd)
        n2->Significant = true;
    if (n1 == n2)
        return;
    PBooleanGraphLine l = FLines.New();
    l->OriginX = A.x;
    l->OriginY = A.y;
    l->DX = To32(Sub(B.x, A.x));
    l->DY = To32(Sub(B.y, A.y));
    l->Edges = nullptr;
    LinkEdge(n1, n2, l, cZero, cOne, Kind);
}

void TBooleanGraph::AddSegment(const TIntPoint& P1, const TIntPoint& P2, uint8_t Kind, bool MarkEnd, bool MarkStart)
{
    if (P1.x == P2.x && P1.y == P2.y)
        return;
    const int64_t dx = Sub(P2.x, P1.x);
    const int64_t dy = Sub(P2.y, P1.y);
    // Most segments are one piece. Within 800 each way the squares and
    // their sum are exact singles, and the rounded root exceeds 800 exactly
    // when the sum exceeds 800 squared.
    if (dx >= -MaxPieceLength && dx <= MaxPieceLength && dy >= -MaxPieceLength && dy <= MaxPieceLength &&
        dx * dx + dy * dy <= int64_t{MaxPieceLength} * MaxPieceLength) {
        AddEdge(P1, P2, Kind, MarkStart, MarkEnd);
        return;
    }
    if (dx == 0 && (dy > MaxPieceLength || dy < -MaxPieceLength)) {
        const TIntPoint m{To32(Add(P1.x, 1)), To32((static_cast<int64_t>(P1.y) + P2.y) / 2)};
        AddSegment(P1, m, Kind, false, MarkStart);
        AddSegment(m, P2, Kind, MarkEnd, false);
        return;
    }
    const float length = std::sqrt(static_cast<float>(dx) * static_cast<float>(dx) +
                                   static_cast<float>(dy) * static_cast<float>(dy));
    const int64_t n = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(length / 800.0)));
    TIntPoint from = P1;
    for (int64_t i = 1; i <= n; ++i) {
        TIntPoint to = P2;
        if (i < n) {
            to.x = To32(PascalRound(static_cast<double>(i) * static_cast<double>(dx) / static_cast<double>(n) + P1.x));
            to.y = To32(PascalRound(static_cast<double>(i) * static_cast<double>(dy) / static_cast<double>(n) + P1.y));
        }
        AddEdge(from, to, Kind, MarkStart && i == 1, MarkEnd && i == n);
        from = to;
    }
}

// ------------------------------------------------------------------ access

PBooleanGraphEdge TBooleanGraph::GetEdge(int32_t I) const
{
    if (I < 0 || I >= FEdges.Count())
        throw EListError("Invalid Edge index");
    return FEdges.Get(I);
}

PBooleanGraphNode TBooleanGraph::GetNode(int32_t I) const
{
    if (I < 0 || I >= FNodes.Count())
        throw EListError("Invalid node index");
    return FNodes.Get(I);
}

PBooleanGraphComponent TBooleanGraph::GetComponent(int32_t I) const
{
    if (I < 0 || I >= FComponents.Count())
        throw EListError("Invalid component index");
    return FComponents.Get(I);
}

PBooleanGraphEdge TBooleanGraph::FirstEdge()
{
    FEdgeIterator = 0;
    return NextEdge();
}

PBooleanGraphEdge TBooleanGraph::NextEdge()
{
    return FEdgeIterator < FEdges.Count() ? FEdges.Get(FEdgeIterator++) : nullptr;
}

PBooleanGraphNode TBooleanGraph::FirstNode()
{
    FNodeIterator = 0;
    return NextNode();
}

PBooleanGraphNode TBooleanGraph::NextNode()
{
    return FNodeIterator < FNodes.Count() ? FNodes.Get(FNodeIterator++) : nullptr;
}

PBooleanGraphComponent TBooleanGraph::FirstComponent()
{
    FComponentIterator = 0;
    return NextComponent();
}

PBooleanGraphComponent TBooleanGraph::NextComponent()
{
    return FComponentIterator < FComponents.Count() ? FComponents.Get(FComponentIterator++) : nullptr;
}

int64_t TBooleanGraph::GetAllocatedBytes() const
{
    return FLines.AllocatedBytes() + FEdges.AllocatedBytes() + FNodes.AllocatedBytes() +
           FIncidences.AllocatedBytes() + FComponents.AllocatedBytes() +
           FNodeIndex.AllocatedBytes();
}

void TBooleanGraph::RemoveEdge(PBooleanGraphEdge Edge)
{
    if (!Edge->Alive)
        return;
    Edge->Alive = false;
    RemoveIncidence(Edge->Node1, Edge);
    RemoveIncidence(Edge->Node2, Edge);
}

// ----------------------------------------------------------- intersections

namespace {

void SetEdgeBox(PBooleanGraphEdge e)
{
    const TExactPoint& a = e->Node1->Point;
    const TExactPoint& b = e->Node2->Point;
    const int32_t cx = CompareMixed(a.x, b.x);
    const int32_t cy = CompareMixed(a.y, b.y);
    e->GoesRight = cx < 0;
    e->GoesLeft = cx > 0;
    e->GoesDown = cy > 0;
    e->GoesUp = cy < 0;
    e->MinX = cx <= 0 ? a.x : b.x;
    e->MaxX = cx <= 0 ? b.x : a.x;
    e->MinY = cy <= 0 ? a.y : b.y;
    e->MaxY = cy <= 0 ? b.y : a.y;
}

} // namespace

void TBooleanGraph::RefreshEdgeBoxes(int32_t* Degree, bool DropComponents)
{
    // A single from a mixed number never decreases as the number grows, so
    // the extreme values are converted once, not every edge's box.
    const TMixedNumber* minX = nullptr;
    const TMixedNumber* minY = nullptr;
    const TMixedNumber* maxX = nullptr;
    const TMixedNumber* maxY = nullptr;
    for (int32_t i = 0; i < FEdges.Count(); ++i) {
        PBooleanGraphEdge e = FEdges.Get(i);
        if (DropComponents)
            e->Component = nullptr;
        if (!e->Alive)
            continue;
        SetEdgeBox(e);
        if (Degree != nullptr) {
            ++Degree[e->Node1->Index];
            ++Degree[e->Node2->Index];
        }
        if (minX == nullptr) {
            minX = &e->MinX;
            minY = &e->MinY;
            maxX = &e->MaxX;
            maxY = &e->MaxY;
            continue;
        }
        if (CompareMixedFast(e->MinX, *minX) < 0)
            minX = &e->MinX;
        if (CompareMixedFast(e->MinY, *minY) < 0)
            minY = &e->MinY;
        if (CompareMixedFast(e->MaxX, *maxX) > 0)
            maxX = &e->MaxX;
        if (CompareMixedFast(e->MaxY, *maxY) > 0)
            maxY = &e->MaxY;
    }
    if (minX != nullptr) {
        FMinX = MixedToSingle(*minX);
        FMinY = MixedToSingle(*minY);
        FMaxX = MixedToSingle(*maxX);
        FMaxY = MixedToSingle(*maxY);
    }
}

void TBooleanGraph::RefreshSplitEdgeBoxes(int32_t FirstNew, const std::vector<PBooleanGraphEdge>& Split)
{
    for (PBooleanGraphEdge e : Split) {
        if (e->Alive)
            SetEdgeBox(e);
    }
    for (int32_t i = FirstNew; i < FEdges.Count(); ++i) {
        PBooleanGraphEdge e = FEdges.Get(i);
        if (e->Alive)
            SetEdgeBox(e);
    }
}

TExactPoint TBooleanGraph::LinePoint(PBooleanGraphLine Line, const TMixedNumber& T) const
{
    // origin + (Int + Num / Den) * direction
    const TMixedNumber x = NormaliseMixed(Add(Line->OriginX, Mul(T.Int, Line->DX)), Mul(T.Num, Line->DX), T.Den);
    const TMixedNumber y = NormaliseMixed(Add(Line->OriginY, Mul(T.Int, Line->DY)), Mul(T.Num, Line->DY), T.Den);
    return TExactPoint{x, y};
}

void TBooleanGraph::ProjectEnds(PBooleanGraphEdge From, PBooleanGraphEdge Onto,
                                TBooleanGraphCrossPointCollection& Points)
{
    // The lines coincide and are not vertical, so x alone gives the
    // parameter: t = (x - ox) / dx = ((Int - ox) Den + Num) / (Den dx).
    const TBooleanGraphLine& l = *Onto->Line;
    for (PBooleanGraphNode node : {From->Node1, From->Node2}) {
        const TMixedNumber& x = node->Point.x;
        int64_t n = Add(Mul(Sub(x.Int, l.OriginX), x.Den), x.Num);
        int64_t d = Mul(x.Den, l.DX);
        if (d < 0) {
            n = Neg(n);
            d = Neg(d);
        }
        if (CompareMixedWithFraction(Onto->T0, n, d) < 0 && CompareMixedWithFraction(Onto->T1, n, d) > 0)
            Points.SingleCrossPoints.push_back(TBooleanGraphSingleCrossPoint{Onto->Line, MixedFromFraction(n, d)});
    }
}

namespace {

// True where TestPair surely records nothing and raises nothing: the
// neighbours along a contour (one shared node, not collinear) and edges on
// the same two nodes. Most pairs of a grid cell are such neighbours, and
// the pairs left are sorted.
bool TestPairIsEmpty(const TPairEnds& E, const TPairEnds& F)
{
    const int32_t shared = (E.Node1 == F.Node1) + (E.Node1 == F.Node2) + (E.Node2 == F.Node1) +
                           (E.Node2 == F.Node2);
    if (shared >= 2)
        return true;
    if (shared == 0)
        return false;
    // Products of 32-bit values: the difference fits 64 bits.
    const int64_t det = static_cast<int64_t>(E.DY) * F.DX - static_cast<int64_t>(E.DX) * F.DY;
    return det != 0;
}

// Both ends of F strictly on one side of E's line, or both of E on one side
// of F's: their segments cannot meet, and TestPair would find nothing. Only
// for whole, short edges whose grown boxes meet, where every product below
// stays under 2^43.
bool PairIsSeparated(const TPairEnds& E, const TPairEnds& F)
{
    if (!E.Whole || !F.Whole)
        return false;
    const auto side = [](const TPairEnds& A, int32_t X, int32_t Y) {
        const int64_t s = (static_cast<int64_t>(A.X2) - A.X1) * (static_cast<int64_t>(Y) - A.Y1) -
                          (static_cast<int64_t>(A.Y2) - A.Y1) * (static_cast<int64_t>(X) - A.X1);
        return (s > 0) - (s < 0);
    };
    const int32_t f1 = side(E, F.X1, F.Y1), f2 = side(E, F.X2, F.Y2);
    if (f1 != 0 && f1 == f2)
        return true;
    const int32_t e1 = side(F, E.X1, E.Y1), e2 = side(F, E.X2, E.Y2);
    return e1 != 0 && e1 == e2;
}

} // namespace

void TBooleanGraph::TestPair(PBooleanGraphEdge E, PBooleanGraphEdge F, TBooleanGraphCrossPointCollection& Points)
{
    if (static_cast<int64_t>(F->MinY.Int) > static_cast<int64_t>(E->MaxY.Int) + 1 ||
        static_cast<int64_t>(E->MinY.Int) > static_cast<int64_t>(F->MaxY.Int) + 1 ||
        static_cast<int64_t>(E->MinX.Int) > static_cast<int64_t>(F->MaxX.Int) + 1)
        return;
    const int32_t shared = (E->Node1 == F->Node1) + (E->Node1 == F->Node2) + (E->Node2 == F->Node1) +
                           (E->Node2 == F->Node2);
    if (shared >= 2)
        return;
    const TBooleanGraphLine& le = *E->Line;
    const TBooleanGraphLine& lf = *F->Line;
    int64_t det = Sub(Mul(le.DY, lf.DX), Mul(le.DX, lf.DY));
    if (shared == 1) {
        if (det != 0)
            return;
        if (CompareMixed(E->MinX, F->MaxX) >= 0 || CompareMixed(F->MinX, E->MaxX) >= 0)
            return;
    }
    if (det != 0) {
        const int64_t ox = Sub(lf.OriginX, le.OriginX);
        const int64_t oy = Sub(lf.OriginY, le.OriginY);
        int64_t ne = Sub(Mul(oy, lf.DX), Mul(ox, lf.DY));
        int64_t nf = Sub(Mul(oy, le.DX), Mul(ox, le.DY));
        if (det < 0) {
            det = Neg(det);
            ne = Neg(ne);
            nf = Neg(nf);
        }
        if (!FractionInRange(ne, det, E) || !FractionInRange(nf, det, F))
            return;
        if (FractionIsEnd(ne, det, E) && FractionIsEnd(nf, det, F))
            return;
        Points.CrossPoints.push_back(TBooleanGraphCrossPoint{E->Line, F->Line, NormaliseMixed(0, ne, det),
                                                             NormaliseMixed(0, nf, det)});
        return;
    }
    // Parallel: the same line when the y values at x = 0 agree,
    // (oy dx - ox dy) / dx for each.
    if (E->Line != F->Line) {
        const __int128 ae = static_cast<__int128>(le.OriginY) * le.DX - static_cast<__int128>(le.OriginX) * le.DY;
        const __int128 af = static_cast<__int128>(lf.OriginY) * lf.DX - static_cast<__int128>(lf.OriginX) * lf.DY;
        if (ae * lf.DX != af * le.DX)
            return;
    }
    ProjectEnds(E, F, Points);
    ProjectEnds(F, E, Points);
}

void TBooleanGraph::FindCrossPoints(TBooleanGraphCrossPointCollection& Points)
{
    TGraphScratch& scratch = gScratch;
    // The edges by box corner (x, then y), then by index. Before its first
    // crossings a graph's corners are whole numbers, and one wide key holds
    // the order: the exact comparisons are needed only after.
    std::vector<PBooleanGraphEdge>& order = scratch.Order;
    order.clear();
    std::vector<unsigned __int128>& wide = scratch.WideKeys;
    wide.clear();
    bool whole = FEdges.Count() <= (1 << 30);
    if (whole) {
        wide.reserve(static_cast<size_t>(FEdges.Count()));
        for (int32_t i = 0; i < FEdges.Count(); ++i) {
            PBooleanGraphEdge e = FEdges.Get(i);
            if (!e->Alive)
                continue;
            if ((e->MinX.Num | e->MinY.Num) != 0) {
                whole = false;
                break;
            }
            wide.push_back((static_cast<unsigned __int128>(static_cast<uint32_t>(e->MinX.Int) ^ 0x80000000u) << 62) |
                           (static_cast<unsigned __int128>(static_cast<uint32_t>(e->MinY.Int) ^ 0x80000000u) << 30) |
                           static_cast<uint32_t>(e->Index));
        }
    }
    std::vector<TSortedEdge>& sorted = scratch.Sorted;
    sorted.clear();
    if (whole) {
        // By the whole part of MinX first, as SortKeys does.
        SortKeysBy<unsigned __int128, 62>(wide, scratch.SpareWideKeys, scratch.KeyCounts);
        order.resize(wide.size());
        for (size_t i = 0; i < wide.size(); ++i)
            order[i] = FEdges.Get(static_cast<int32_t>(static_cast<uint32_t>(wide[i]) & 0x3FFFFFFFu));
    } else {
        sorted.reserve(static_cast<size_t>(FEdges.Count()));
        for (int32_t i = 0; i < FEdges.Count(); ++i) {
            PBooleanGraphEdge e = FEdges.Get(i);
            if (e->Alive)
                sorted.push_back(TSortedEdge{e->MinX, e->MinY, e->Index, e});
        }
        std::sort(sorted.begin(), sorted.end(), [](const TSortedEdge& a, const TSortedEdge& b) {
            const int32_t c = CompareMixedFast(a.MinX, b.MinX);
            if (c != 0)
                return c < 0;
            const int32_t d = CompareMixedFast(a.MinY, b.MinY);
            if (d != 0)
                return d < 0;
            return a.Index < b.Index;
        });
        order.resize(sorted.size());
        for (size_t i = 0; i < sorted.size(); ++i)
            order[i] = sorted[i].Edge;
    }
    // The whole parts of the boxes side by side: almost every pair in the
    // x window is told apart by them, without touching the edges.
    // 32 bits each, as in the mixed numbers; the sums below are formed in
    // 64 bits.
    const size_t count = order.size();
    std::vector<int32_t>& minX = scratch.MinX;
    std::vector<int32_t>& maxX = scratch.MaxX;
    std::vector<int32_t>& minY = scratch.MinY;
    std::vector<int32_t>& maxY = scratch.MaxY;
    minX.resize(count);
    maxX.resize(count);
    minY.resize(count);
    maxY.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const PBooleanGraphEdge e = order[i];
        minX[i] = e->MinX.Int;
        maxX[i] = e->MaxX.Int;
        minY[i] = e->MinY.Int;
        maxY[i] = e->MaxY.Int;
    }
    // Every pair of edges whose boxes, grown by one unit, meet is tested, in
    // the order of the x sweep (by the first edge, then the second): the
    // crossings are applied in that order, and it fixes the node and edge
    // numbering of the result. A grid finds the pairs: a sweep in x alone
    // meets every edge of the same columns, which for a layer that is long
    // in y is most of them.
    // Plain pointers: the arrays are the thread's, and through references
    // every store in the loops would reload them.
    const int32_t* const mnX = minX.data();
    const int32_t* const mxX = maxX.data();
    const int32_t* const mnY = minY.data();
    const int32_t* const mxY = maxY.data();
    const auto overlap = [=](size_t i, size_t j) {
        return mnX[j] <= int64_t{mxX[i]} + 1 && mnX[i] <= int64_t{mxX[j]} + 1 && mnY[j] <= int64_t{mxY[i]} + 1 &&
               mnY[i] <= int64_t{mxY[j]} + 1;
    };
    const auto sweepInX = [&] {
        for (size_t i = 0; i < count; ++i) {
            for (size_t j = i + 1; j < count && mnX[j] <= int64_t{mxX[i]} + 1; ++j) {
                if (overlap(i, j))
                    TestPair(order[i], order[j], Points);
            }
        }
    };
    if (count < 64) {
        sweepInX();
        return;
    }
    int64_t x0 = minX[0], x1 = int64_t{maxX[0]} + 1, y0 = minY[0], y1 = int64_t{maxY[0]} + 1;
    double extent = 0.0;
    for (size_t i = 0; i < count; ++i) {
        x0 = std::min<int64_t>(x0, minX[i]);
        x1 = std::max<int64_t>(x1, int64_t{maxX[i]} + 1);
        y0 = std::min<int64_t>(y0, minY[i]);
        y1 = std::max<int64_t>(y1, int64_t{maxY[i]} + 1);
        extent += static_cast<double>(std::max(int64_t{maxX[i]} - minX[i], int64_t{maxY[i]} - minY[i]) + 1);
    }
    // Cells about twice the mean edge, and not many more cells than edges.
    // A small graph takes cells about eight times the mean edge: there a
    // pair test in a cell costs less than visiting more cells and listing
    // each edge in several.
    const double perEdge = count <= static_cast<size_t>(ArraySweepEdges) ? 8.0 : 2.0;
    double cell = std::max(2.0, perEdge * extent / static_cast<double>(count));
    const double w = static_cast<double>(x1 - x0 + 1), h = static_cast<double>(y1 - y0 + 1);
    cell = std::max({cell, std::sqrt(w * h / (4.0 * static_cast<double>(count))),
                     std::max(w, h) / (4.0 * static_cast<double>(count))});
    // A power of two near that, so a cell number is a shift: four divisions
    // per edge cost more than the rest of its share of the grid. Any cell
    // size finds the same pairs.
    int32_t shift = 1;
    while (static_cast<double>(int64_t{1} << (shift + 1)) <= cell)
        ++shift;
    if (cell > std::numbers::sqrt2 * static_cast<double>(int64_t{1} << shift))
        ++shift;
    const int64_t nx = ((x1 - x0) >> shift) + 1, ny = ((y1 - y0) >> shift) + 1;
    // The cells each grown box covers.
    std::vector<int32_t>& cells = scratch.Cells;
    cells.resize(4 * count);
    int64_t entries = 0;
    for (size_t i = 0; i < count; ++i) {
        int32_t* c = &cells[4 * i];
        c[0] = static_cast<int32_t>((minX[i] - x0) >> shift);
        c[1] = static_cast<int32_t>((int64_t{maxX[i]} + 1 - x0) >> shift);
        c[2] = static_cast<int32_t>((minY[i] - y0) >> shift);
        c[3] = static_cast<int32_t>((int64_t{maxY[i]} + 1 - y0) >> shift);
        entries += static_cast<int64_t>(c[1] - c[0] + 1) * (c[3] - c[2] + 1);
    }
    // A few very long edges among short ones would fill many cells each.
    if (entries > 16 * static_cast<int64_t>(count)) {
        sweepInX();
        return;
    }
    std::vector<TPairEnds>& ends = scratch.Ends;
    ends.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const PBooleanGraphEdge e = order[i];
        const TExactPoint& p1 = e->Node1->Point;
        const TExactPoint& p2 = e->Node2->Point;
        constexpr int64_t span = int64_t{1} << 20;
        const bool whole = (p1.x.Num | p1.y.Num | p2.x.Num | p2.y.Num) == 0 &&
                           std::abs(static_cast<int64_t>(p2.x.Int) - p1.x.Int) <= span &&
                           std::abs(static_cast<int64_t>(p2.y.Int) - p1.y.Int) <= span;
        ends[i] = TPairEnds{e->Node1, e->Node2, e->Line->DX, e->Line->DY, p1.x.Int, p1.y.Int, p2.x.Int, p2.y.Int, whole};
    }
    std::vector<uint32_t>& start = scratch.Start;
    std::vector<uint32_t>& items = scratch.GridItems;
    start.assign(static_cast<size_t>(nx * ny + 1), 0);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < count; ++i) {
            const int32_t* cr = &cells[4 * i];
            for (int64_t cy = cr[2]; cy <= cr[3]; ++cy) {
                for (int64_t cx = cr[0]; cx <= cr[1]; ++cx) {
                    const size_t c = static_cast<size_t>(cy * nx + cx);
                    if (pass == 0)
                        ++start[c + 1];
                    else
                        items[start[c]++] = static_cast<uint32_t>(i);
                }
            }
        }
        if (pass == 0) {
            for (size_t c = 1; c < start.size(); ++c)
                start[c] += start[c - 1];
            items.resize(start.back());
        }
    }
    // After the fill, start[c] is the end of cell c and start[c - 1] its begin.
    const uint32_t* const cellEnds = start.data();
    const TPairEnds* const pairEnds = ends.data();
    const uint32_t* const inCell = items.data();
    const int32_t* const box = cells.data();
    std::vector<uint64_t>& pairs = scratch.Pairs;
    pairs.clear();
    for (int64_t cy = 0; cy < ny; ++cy) {
        for (int64_t cx = 0; cx < nx; ++cx) {
            const size_t c = static_cast<size_t>(cy * nx + cx);
            const uint32_t b = c == 0 ? 0 : cellEnds[c - 1], e = cellEnds[c];
            for (uint32_t p = b; p < e; ++p) {
                const size_t i = inCell[p];
                for (uint32_t q = p + 1; q < e; ++q) {
                    const size_t j = inCell[q];
                    // A cell lists its edges in sweep order, so the ones
                    // after j begin at least as far right.
                    if (mnX[j] > int64_t{mxX[i]} + 1)
                        break;
                    if (!overlap(i, j))
                        continue;
                    // The pair once: in the cell of the corner where the
                    // grown boxes' common part begins.
                    if (std::max(box[4 * i], box[4 * j]) != cx || std::max(box[4 * i + 2], box[4 * j + 2]) != cy)
                        continue;
                    if (TestPairIsEmpty(pairEnds[i], pairEnds[j]) || PairIsSeparated(pairEnds[i], pairEnds[j]))
                        continue;
                    pairs.push_back(i < j ? (static_cast<uint64_t>(i) << 32) | j
                                          : (static_cast<uint64_t>(j) << 32) | i);
                }
            }
        }
    }
    SortKeys(pairs, scratch.SpareKeys, scratch.KeyCounts);
    for (uint64_t p : pairs)
        TestPair(order[p >> 32], order[p & 0xFFFFFFFFu], Points);
    TrimScratch(sorted);
    TrimScratch(wide);
    TrimScratch(scratch.SpareWideKeys);
    TrimScratch(order);
    TrimScratch(minX);
    TrimScratch(maxX);
    TrimScratch(minY);
    TrimScratch(maxY);
    TrimScratch(cells);
    TrimScratch(ends);
    TrimScratch(start);
    TrimScratch(items);
    TrimScratch(pairs);
}

PBooleanGraphEdge TBooleanGraph::EdgeOnLineAt(PBooleanGraphLine Line, const TMixedNumber& T) const
{
    for (PBooleanGraphEdge e = Line->Edges; e != nullptr; e = e->NextOnLine) {
        if (e->Alive && InRange(T, e))
            return e;
    }
    return nullptr;
}

void TBooleanGraph::SplitAt(PBooleanGraphEdge E, PBooleanGraphNode N, const TMixedNumber& T)
{
    PBooleanGraphNode old2 = E->Node2;
    if (N == E->Node1 || N == old2)
        return;
    const TMixedNumber t1 = E->T1;
    RemoveIncidence(old2, E);
    E->Node2 = N;
    E->T1 = T;
    AddIncidence(N, E);
    LinkEdge(N, old2, E->Line, T, t1, E->Kind);
    gScratch.Split.push_back(E);
}

void TBooleanGraph::ApplyCrossing(PBooleanGraphLine Line, const TMixedNumber& T, PBooleanGraphNode& Node)
{
    PBooleanGraphEdge e = EdgeOnLineAt(Line, T);
    if (Node == nullptr) {
        Node = FindOrCreateNode(LinePoint(Line, T));
        Node->Significant = true;
    }
    if (e != nullptr && !SameMixed(T, e->T0) && !SameMixed(T, e->T1))
        SplitAt(e, Node, T);
}

int32_t TBooleanGraph::CalculateIntersections(bool SkipWindings)
{
    std::vector<int32_t>& degree = gScratch.Degree;
    degree.assign(static_cast<size_t>(FNodes.Count()), 0);
    RefreshEdgeBoxes(degree.data(), !SkipWindings);
    const int32_t firstNew = FEdges.Count();
    std::vector<PBooleanGraphEdge>& split = gScratch.Split;
    split.clear();
    TBooleanGraphCrossPointCollection points(this);
    FindCrossPoints(points);
    for (size_t i = 0; i < degree.size(); ++i) {
        if (degree[i] > 2)
            FNodes.Get(static_cast<int32_t>(i))->Significant = true;
    }
    TrimScratch(degree);
    // Each crossing makes one node at most.
    FNodeIndex.Reserve(static_cast<size_t>(FNodes.Count()) + points.CrossPoints.size() +
                       points.SingleCrossPoints.size());
    for (const TBooleanGraphCrossPoint& c : points.CrossPoints) {
        PBooleanGraphNode node = nullptr;
        ApplyCrossing(c.LineA, c.ParamA, node);
        ApplyCrossing(c.LineB, c.ParamB, node);
    }
    for (const TBooleanGraphSingleCrossPoint& s : points.SingleCrossPoints) {
        PBooleanGraphNode node = nullptr;
        ApplyCrossing(s.Line, s.Param, node);
    }
    if (!SkipWindings) {
        RefreshSplitEdgeBoxes(firstNew, split);
        CalculateWindings();
    }
    TrimScratch(split);
    return static_cast<int32_t>(points.CrossPoints.size());
}

// ---------------------------------------------------------------- windings


PBooleanGraphComponent TBooleanGraph::NewComponent()
{
    PBooleanGraphComponent c = FComponents.New();
    c->Number = FComponents.Count();
    c->Lower = 0;
    c->Upper = 0;
    c->Settled = false;
    return c;
}

void TBooleanGraph::AddToComponent(PBooleanGraphComponent C, PBooleanGraphEdge E)
{
    E->Component = C;
}

namespace {
// Events by x, ends before starts, then by edge index. Most x are whole
// numbers, so one 64-bit key orders almost all: the whole part, then whole
// before fraction (a fraction lies above its whole part), then end before
// start, then the index (below 2^30). Only events of fractional x with one
// whole part need the exact order among themselves.
uint64_t SweepKey(const TMixedNumber& X, bool Start, int32_t Index)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(X.Int) ^ 0x80000000u) << 32) |
           (static_cast<uint64_t>(X.Num != 0) << 31) | (static_cast<uint64_t>(Start) << 30) |
           static_cast<uint64_t>(Index);
}

// The one other edge at a node of exactly two incidences, else nil.
PBooleanGraphEdge ChainNeighbour(PBooleanGraphNode N, PBooleanGraphEdge E)
{
    PBooleanGraphIncidence a = N->Incidences;
    if (a == nullptr || a->Next == nullptr || a->Next->Next != nullptr)
        return nullptr;
    return a->Edge == E ? a->Next->Edge : a->Edge;
}
} // namespace

void TBooleanGraph::BuildChainComponents(std::vector<uint64_t>* Keys)
{
    FComponents.Reset();
    std::vector<PBooleanGraphEdge> stack;
    for (int32_t i = 0; i < FEdges.Count(); ++i) {
        PBooleanGraphEdge start = FEdges.Get(i);
        if (!start->Alive)
            continue;
        if (Keys != nullptr) {
            start->Mark = start->Index;
            Keys->push_back(SweepKey(start->MinX, true, start->Index));
            Keys->push_back(SweepKey(start->MaxX, false, start->Index));
        }
        if (start->Component != nullptr)
            continue;
        PBooleanGraphComponent c = NewComponent();
        AddToComponent(c, start);
        stack.push_back(start);
        while (!stack.empty()) {
            PBooleanGraphEdge e = stack.back();
            stack.pop_back();
            for (PBooleanGraphNode n : {e->Node1, e->Node2}) {
                PBooleanGraphEdge next = ChainNeighbour(n, e);
                if (next != nullptr && next->Component == nullptr) {
                    AddToComponent(c, next);
                    stack.push_back(next);
                }
            }
        }
    }
}

void TBooleanGraph::CalculateWindings()
{
    // Every edge's component was cleared in the box pass before the
    // crossings; the edges they made start without one. The chain pass
    // lists the sweep's events as it goes.
    const bool keyed = FEdges.Count() < (1 << 30);
    std::vector<uint64_t>& keys = gScratch.Keys;
    keys.clear();
    if (keyed)
        keys.reserve(static_cast<size_t>(FEdges.Count()) * 2);
    BuildChainComponents(keyed ? &keys : nullptr);
    // Either sweep line gives the same windings. The array's moves grow
    // with the line, which for a graph of many contours side by side is
    // long; there the tree's steps cost less.
    const auto sweepWith = [&](auto& sweep) {
        const TMixedNumber* previous = nullptr;
        // A new x is a new column for the sweep's cached heights; the starts
        // at one x share them. Once every component is settled the events
        // left change no winding.
        const int32_t components = FComponents.Count();
        bool newColumn = true;
        const auto handle = [&](const TMixedNumber& X, bool Start, PBooleanGraphEdge Edge) {
            if (previous != nullptr && CompareMixedFast(*previous, X) != 0) {
                sweep.EvaluateColumn();
                if (sweep.GetSettledCount() == components)
                    return false;
                newColumn = true;
            }
            previous = &X;
            if (Start) {
                if (newColumn) {
                    sweep.SetCurrentX(TExactPoint{X, cZero});
                    newColumn = false;
                }
                sweep.InsertEdge(Edge);
            } else {
                sweep.RemoveInsertedEdge(Edge);
            }
            return true;
        };
        bool swept = true;
        if (keyed) {
            SortEventKeys(keys, gScratch.SpareKeys, gScratch.KeyCounts);
            const auto edgeOf = [this](uint64_t K) { return FEdges.Get(static_cast<int32_t>(K & 0x3FFFFFFFu)); };
            const auto xOf = [&](uint64_t K) -> const TMixedNumber& {
                PBooleanGraphEdge e = edgeOf(K);
                return ((K >> 30) & 1u) != 0 ? e->MinX : e->MaxX;
            };
            for (size_t i = 0; i < keys.size();) {
                size_t j = i + 1;
                if ((keys[i] >> 31) & 1u) {
                    while (j < keys.size() && (keys[j] >> 31) == (keys[i] >> 31))
                        ++j;
                    if (j - i > 1) {
                        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i),
                                  keys.begin() + static_cast<std::ptrdiff_t>(j), [&](uint64_t a, uint64_t b) {
                                      const int32_t c = CompareMixed(xOf(a), xOf(b));
                                      if (c != 0)
                                          return c < 0;
                                      return (a & 0x7FFFFFFFu) < (b & 0x7FFFFFFFu); // ends first, then index
                                  });
                    }
                }
                for (size_t k = i; k < j && swept; ++k)
                    swept = handle(xOf(keys[k]), ((keys[k] >> 30) & 1u) != 0, edgeOf(keys[k]));
                if (!swept)
                    break;
                i = j;
            }
        } else {
            std::vector<TSweepEvent>& events = gScratch.Events;
            events.clear();
            events.reserve(static_cast<size_t>(FEdges.Count()) * 2);
            for (int32_t i = 0; i < FEdges.Count(); ++i) {
                PBooleanGraphEdge e = FEdges.Get(i);
                if (!e->Alive)
                    continue;
                e->Mark = e->Index;
                events.push_back(TSweepEvent{e->MinX, e->Index, true, e});
                events.push_back(TSweepEvent{e->MaxX, e->Index, false, e});
            }
            std::sort(events.begin(), events.end(), [](const TSweepEvent& a, const TSweepEvent& b) {
                const int32_t c = CompareMixedFast(a.X, b.X);
                if (c != 0)
                    return c < 0;
                if (a.Start != b.Start)
                    return !a.Start; // ends first
                return a.Index < b.Index;
            });
            for (const TSweepEvent& ev : events) {
                if (!handle(ev.X, ev.Start, ev.Edge))
                    break;
            }
        }
    };
    if (FEdges.Count() <= ArraySweepEdges) {
        TArrayCurrentEdgeList sweep;
        sweep.Reserve(FEdges.Count());
        sweepWith(sweep);
    } else {
        TTreeCurrentEdgeList sweep;
        sweepWith(sweep);
        sweep.ForgetEdges();
    }
    TrimScratch(gScratch.Events);
    TrimScratch(gScratch.Keys);
    TrimScratch(gScratch.SpareKeys);
    TrimScratch(gScratch.KeyCounts);
}

// --------------------------------------------------------------- selection

void TBooleanGraph::RemoveOppositePairsAndChain(const std::vector<PBooleanGraphEdge>& Live)
{
    for (PBooleanGraphEdge e : Live) {
        if (!e->Alive)
            continue;
        PBooleanGraphEdge opposite = nullptr;
        for (PBooleanGraphIncidence in = e->Node1->Incidences; in != nullptr; in = in->Next) {
            PBooleanGraphEdge f = in->Edge;
            if (f != e && f->Node1 == e->Node2 && f->Node2 == e->Node1) {
                opposite = f;
                break;
            }
        }
        if (opposite != nullptr) {
            RemoveEdge(e);
            RemoveEdge(opposite);
        }
    }
    FComponents.Reset();
    for (PBooleanGraphEdge e : Live) {
        if (!e->Alive || e->Component != nullptr)
            continue;
        PBooleanGraphComponent c = NewComponent();
        while (e != nullptr) {
            AddToComponent(c, e);
            PBooleanGraphNode n = e->Node2;
            e = nullptr;
            for (PBooleanGraphIncidence in = n->Incidences; in != nullptr; in = in->Next) {
                if (in->Edge->Node1 == n && in->Edge->Component == nullptr) {
                    e = in->Edge;
                    break;
                }
            }
        }
    }
}

// The selections read each edge's component once and clear it there, and
// list the edges they keep: the passes after them then visit only those,
// not the whole store, which after a selection is mostly removed edges.
void TBooleanGraph::KeepUnionBoundary()
{
    std::vector<PBooleanGraphEdge>& live = gScratch.Live;
    live.clear();
    for (int32_t i = 0; i < FEdges.Count(); ++i) {
        PBooleanGraphEdge e = FEdges.Get(i);
        e->Tag = 0;
        const TBooleanGraphComponent* c = e->Component;
        e->Component = nullptr;
        if (!e->Alive)
            continue;
        const bool keep = c != nullptr && ((c->Lower == 0 && c->Upper == 1) || (c->Lower == 1 && c->Upper == 0));
        if (keep)
            live.push_back(e);
        else
            RemoveEdge(e);
    }
    RemoveOppositePairsAndChain(live);
    TrimScratch(live);
}

void TBooleanGraph::KeepWindingBoundary(int32_t Level)
{
    const int64_t level = Level;
    std::vector<PBooleanGraphEdge>& live = gScratch.Live;
    live.clear();
    for (int32_t i = 0; i < FEdges.Count(); ++i) {
        PBooleanGraphEdge e = FEdges.Get(i);
        const TBooleanGraphComponent* c = e->Component;
        e->Component = nullptr;
        if (!e->Alive)
            continue;
        const bool keep = c != nullptr && ((level == static_cast<int64_t>(c->Lower) + 1 && level == c->Upper) ||
                                           (level == c->Lower && level == static_cast<int64_t>(c->Upper) + 1));
        if (keep)
            live.push_back(e);
        else
            RemoveEdge(e);
    }
    RemoveOppositePairsAndChain(live);
    TrimScratch(live);
}

// ----------------------------------------------------------------- tracing

void TBooleanGraph::ClearMarks()
{
    for (int32_t i = 0; i < FEdges.Count(); ++i)
        FEdges.Get(i)->Mark = 0;
}

void TBooleanGraph::TraceContour(PBooleanGraphEdge Edge, TFastPointerList& List, int32_t Mark)
{
    TraceContourBy(Edge, Mark, [&List](PBooleanGraphNode N) { List.Add(N); });
}

void TBooleanGraph::GetNodePoint(PBooleanGraphNode Node, float& X, float& Y) const
{
    X = static_cast<float>(MixedToDouble(Node->Point.x));
    Y = static_cast<float>(MixedToDouble(Node->Point.y));
}

float TBooleanGraph::GetContourArea(const TFastPointerList& List, float Scale) const
{
    if (List.Count() < 2)
        return 0.0f;
    float area = 0.0f;
    float x1, y1;
    GetNodePoint(static_cast<PBooleanGraphNode>(List.Get(0)), x1, y1);
    for (int32_t i = 1; i < List.Count(); ++i) {
        float x2, y2;
        GetNodePoint(static_cast<PBooleanGraphNode>(List.Get(i)), x2, y2);
        area += (x2 - x1) * (y1 + y2) / 2.0f;
        x1 = x2;
        y1 = y2;
    }
    return area * Scale * Scale;
}

// ------------------------------------------------------------------ hatches

bool TBooleanGraph::IsPointInside(const TMixedNumber& X, const TMixedNumber& Y) const
{
    int32_t count = 0;
    const __int128 xAll = static_cast<__int128>(X.Int) * X.Den + X.Num; // X = xAll / X.Den
    for (int32_t i = 0; i < FEdges.Count(); ++i) {
        const PBooleanGraphEdge e = FEdges.Get(i);
        if (!e->Alive || e->Kind != bgkContour)
            continue;
        const bool above1 = CompareMixed(e->Node1->Point.y, Y) > 0;
        const bool above2 = CompareMixed(e->Node2->Point.y, Y) > 0;
        if (above1 == above2)
            continue;
        // x at Y on the line: ox + dx ((YInt - oy) YDen + YNum) / (dy YDen),
        // against X = xAll / XDen; all in 128 bits.
        const TBooleanGraphLine& l = *e->Line;
        if (l.DY == 0)
            continue;
        const __int128 run = (static_cast<__int128>(Y.Int) - l.OriginY) * Y.Den + Y.Num;
        const __int128 num = static_cast<__int128>(l.DX) * run;
        __int128 den = static_cast<__int128>(l.DY) * Y.Den;
        // x - X = (ox den XDen + num XDen - xAll den) / (den XDen)
        __int128 diff = (static_cast<__int128>(l.OriginX) * den + num) * X.Den - xAll * den;
        if (den < 0)
            diff = -diff;
        if (diff > 0)
            ++count;
    }
    return (count % 2) == 1;
}

void TBooleanGraph::ClipHatches()
{
    for (int32_t i = 0; i < FEdges.Count(); ++i) {
        PBooleanGraphEdge e = FEdges.Get(i);
        if (!e->Alive || e->Kind != bgkHatch)
            continue;
        // (T1 - T0) as one fraction over the product of the denominators.
        const __int128 d = static_cast<__int128>(e->T0.Den) * e->T1.Den;
        const __int128 n = (static_cast<__int128>(e->T1.Int) - e->T0.Int) * d +
                           static_cast<__int128>(e->T1.Num) * e->T0.Den -
                           static_cast<__int128>(e->T0.Num) * e->T1.Den;
        if (static_cast<double>(n) / static_cast<double>(d) * 10000.0 <= 2.0) {
            RemoveEdge(e);
            continue;
        }
        // A point just past the edge's start.
        const int64_t steps = static_cast<int64_t>(e->T0.Num) * 10000 / e->T0.Den + 1;
        const TMixedNumber t = NormaliseMixed(e->T0.Int, steps, 10000);
        const TExactPoint p = LinePoint(e->Line, t);
        if (!IsPointInside(p.x, p.y))
            RemoveEdge(e);
    }
}

void TBooleanGraph::AddTranslatedCopy(const TBooleanGraph& Source, int32_t DX, int32_t DY)
{
    const int32_t count = Source.FEdges.Count();
    for (int32_t i = 0; i < count; ++i) {
        const PBooleanGraphEdge s = Source.FEdges.Get(i);
        if (!s->Alive)
            continue;
        TExactPoint p1 = s->Node1->Point;
        TExactPoint p2 = s->Node2->Point;
        p1.x.Int = To32(Add(p1.x.Int, DX));
        p1.y.Int = To32(Add(p1.y.Int, DY));
        p2.x.Int = To32(Add(p2.x.Int, DX));
        p2.y.Int = To32(Add(p2.y.Int, DY));
        PBooleanGraphLine l = FLines.New();
        l->OriginX = To32(Add(s->Line->OriginX, DX));
        l->OriginY = To32(Add(s->Line->OriginY, DY));
        l->DX = s->Line->DX;
        l->DY = s->Line->DY;
        l->Edges = nullptr;
        PBooleanGraphNode n1 = FindOrCreateNode(p1);
        PBooleanGraphNode n2 = FindOrCreateNode(p2);
        n1->Significant = true;
        n2->Significant = true;
        if (n1 != n2)
            LinkEdge(n1, n2, l, s->T0, s->T1, s->Kind);
    }
}

// ------------------------------------------------------------------ streams

void TBooleanGraph::SaveToStream(TStream& Stream) const
{
    uint8_t rec[StreamRecordSize];
    for (int32_t i = 0; i < FEdges.Count(); ++i) {
        const PBooleanGraphEdge e = FEdges.Get(i);
        std::memset(rec, 0, sizeof(rec));
        PutMixed(rec, e->T0);
        PutMixed(rec + 12, e->T1);
        PutInt32(rec + 24, e->Line->OriginX);
        PutInt32(rec + 28, e->Line->OriginY);
        PutInt32(rec + 32, e->Line->DX);
        PutInt32(rec + 36, e->Line->DY);
        const uint16_t startMark = e->Node1->Significant ? 0xFFFF : 0;
        const uint16_t endMark = e->Node2->Significant ? 0xFFFF : 0;
        rec[40] = static_cast<uint8_t>(startMark);
        rec[41] = static_cast<uint8_t>(startMark >> 8);
        rec[42] = static_cast<uint8_t>(endMark);
        rec[43] = static_cast<uint8_t>(endMark >> 8);
        Stream.WriteBuffer(rec, sizeof(rec));
    }
}

void TBooleanGraph::LoadFromStream(TStream& Stream)
{
    uint8_t rec[StreamRecordSize];
    for (;;) {
        int32_t got = 0;
        while (got < StreamRecordSize) {
            const int32_t r = Stream.Read(rec + got, StreamRecordSize - got);
            if (r <= 0)
                break;
            got += r;
        }
        if (got < StreamRecordSize)
            return;
        const int32_t den0 = GetInt32(rec + 4);
        const int32_t den1 = GetInt32(rec + 16);
        const int32_t dx = GetInt32(rec + 32);
        if (den0 <= 0 || den1 <= 0 || dx == 0)
            throw Exception("invalid boolean graph stream");
        const TMixedNumber t0 = NormaliseMixed(GetInt32(rec + 8), GetInt32(rec), den0);
        const TMixedNumber t1 = NormaliseMixed(GetInt32(rec + 20), GetInt32(rec + 12), den1);
        if (CompareMixed(t0, t1) >= 0)
            throw Exception("invalid boolean graph stream");
        PBooleanGraphLine l = FLines.New();
        l->OriginX = GetInt32(rec + 24);
        l->OriginY = GetInt32(rec + 28);
        l->DX = dx;
        l->DY = GetInt32(rec + 36);
        l->Edges = nullptr;
        const TExactPoint p1 = LinePoint(l, t0);
        const TExactPoint p2 = LinePoint(l, t1);
        PBooleanGraphNode n1 = FindOrCreateNode(p1);
        PBooleanGraphNode n2 = FindOrCreateNode(p2);
        if ((rec[40] | rec[41]) != 0)
            n1->Significant = true;
        if ((rec[42] | rec[43]) != 0)
            n2->Significant = true;
        LinkEdge(n1, n2, l, t0, t1, bgkContour);
    }
}
