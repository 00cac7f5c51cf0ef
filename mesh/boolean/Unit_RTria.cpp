/*
 * Triangulates the bounded regions of a planar set of points and segments, with every geometric
 * decision left to FPredicates. Triangulate drives it: InsertSegment adds the input segments one
 * by one, then lone points are tied in, each bounded trapezoid gets a diagonal, and the resulting
 * mountains are cut into triangles by a stack. An insertion runs FollowSegment, SplitTrapezoids
 * and UpdateQueryStructure in that order, handing on FCrossed, FAbove, FBelow and the two caps.
 * The trapezoids form a linked list for sweeps and are also the leaves of a search graph rooted at
 * FRoot, so both views must change together.
 */
#include "mesh/boolean/Unit_RTria.h"

#include <algorithm>
#include <utility>

#include "foundation/containers/Unit_PackedBitArray.h"
#include "foundation/math/Unit_XmlNode.h"

namespace {

// TPool::New and FreeTrap assign these whole records over a slot, so a slot used again after Clear
// or a split keeps no link or mark of its earlier use. The values go by position and must follow
// the field order of the record types.
const TRTriaTrap TrapTemplate = {-1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0, nullptr, nullptr, nullptr};
const TRTriaNode NodeTemplate = {TNodeType::NTNone, nullptr, nullptr, nullptr};
const TRTriaPoint PointTemplate = {-1, nullptr, nullptr, nullptr, {0.0, 0.0}, {0.0, 0.0}};
const TRTriaSegment SegmentTemplate = {-1, nullptr, nullptr, false, nullptr};
const TRTriaTriangle TriangleTemplate = {nullptr, nullptr, nullptr};

// Ends are matched by pointer, as in the other tests for a shared end: two points with equal
// coordinates but separate ids do not count as one. A must be the end that comes first in
// ComparePoints order.
inline bool Joins(const TRTriaSegment* S, const TRTriaPoint* A, const TRTriaPoint* B)
{
    return S != nullptr && S->LeftPt == A && S->RightPt == B;
}

constexpr size_t KeptShuffleOutputs = 4096;

// The local static is filled by the first call, which the language guards against concurrent
// initialisation. Later calls only read it, so several triangulators can share it.
const std::vector<uint32_t>& KeptShuffleRandom()
{
    static const std::vector<uint32_t> Kept = [] {
        std::mt19937 g(TRTriaShuffleRandom::Seed);
        std::vector<uint32_t> v(KeptShuffleOutputs);
        for (uint32_t& x : v)
            x = static_cast<uint32_t>(g());
        return v;
    }();
    return Kept;
}

} // namespace

TRTriaShuffleRandom::TRTriaShuffleRandom() : FKept(&KeptShuffleRandom()) {}

// Both sources form one sequence. With 4096 kept outputs, draw 4096 is the last from the table;
// draw 4097 creates FTail, discards 4096 outputs and returns the next one, just as a single
// generator would.
TRTriaShuffleRandom::result_type TRTriaShuffleRandom::operator()()
{
    if (FNext < FKept->size())
        return (*FKept)[FNext++];
    if (FTail == nullptr) {
        FTail = std::make_unique<std::mt19937>(Seed);
        FTail->discard(FKept->size());
    }
    ++FNext;
    return (*FTail)();
}

void TRTriaShuffleRandom::Restart()
{
    FNext = 0;
    // A tail left over from the last run would be reused in its advanced state, and the sequence
    // would differ once the kept outputs are used up.
    FTail.reset();
}

TRTria::TRTria(TGMPLibrary* AGMP)
    : FGMP(AGMP), FPredicates(AGMP), FBuffer(std::make_unique<TMPQBuffer>(AGMP, 16))
{
}

TRTria::~TRTria() = default;

// The pools only reset their counts and hand the same memory out again, so points, segments and
// triangles obtained earlier must not be used after this. FFreeTraps has to be emptied with
// FTrapPool, or one record could be given out twice, once by each.
void TRTria::Clear()
{
    FRoot = nullptr;
    FFirstTrap = nullptr;
    FPoints.clear();
    FSegments.clear();
    FInsertionOrder.clear();
    FTriangles.clear();
    FFreeTraps.clear();
    FNodePool.Clear();
    FPointPool.Clear();
    FSegmentPool.Clear();
    FTrapPool.Clear();
    FTrianglePool.Clear();
    FInserted = 0;
    FLeftCap = FRightCap = nullptr;
    FAbove.clear();
    FBelow.clear();
    FCrossed.clear();
    FRandom.Restart();
}

// ---- predicates -----------------------------------------------------------------

int32_t TRTria::ComparePoints(const TRTriaPoint* A, const TRTriaPoint* B)
{
    if (A == B)
        return 0;
    const int32_t c = FPredicates.Compare(A->X, B->X, A->IX, B->IX);
    if (c != 0)
        return c;
    // Doubling keeps a difference in y apart from one in x: (1,5) against (1,2) gives 2, while
    // (1,5) against (3,2) gives -1. NewSegment tells vertical segments by it.
    return 2 * FPredicates.Compare(A->Y, B->Y, A->IY, B->IY);
}

int32_t TRTria::Orientation(const TRTriaPoint* P, const TRTriaSegment* S)
{
    // An end of the segment is on its line; most bounds met while a segment
    // is followed share an end with it.
    if (P == S->LeftPt || P == S->RightPt)
        return 0;
    const TRTriaPoint* a = S->LeftPt;
    const TRTriaPoint* b = S->RightPt;
    return FPredicates.Orientation(a->X, a->Y, b->X, b->Y, P->X, P->Y, a->IX, a->IY, b->IX, b->IY, P->IX, P->IY);
}

// ---- records ---------------------------------------------------------------------

int32_t TRTria::AddPoint(PMPQ_Struct X, PMPQ_Struct Y, void* Data)
{
    PRTriaPoint p = FPointPool.New(PointTemplate);
    p->Id = static_cast<int32_t>(FPoints.size());
    p->X = X;
    p->Y = Y;
    p->Data = Data;
    // The intervals are taken once and passed along with the rationals in each predicate call, so
    // a coordinate changed later would no longer agree with its interval.
    p->IX = MPQToInterval(X);
    p->IY = MPQToInterval(Y);
    FPoints.push_back(p);
    return p->Id;
}

// Orders the ends by ComparePoints, so LeftPt of a vertical segment is its lower end. Diagonals
// are made here too and join FSegments, hence the list grows during Triangulate and Ids stay equal
// to list positions.
PRTriaSegment TRTria::NewSegment(PRTriaPoint A, PRTriaPoint B, void* Data)
{
    const int32_t c = ComparePoints(A, B);
    if (c == 0)
        throw ERTria("Zero segment length");
    PRTriaSegment s = FSegmentPool.New(SegmentTemplate);
    s->Id = static_cast<int32_t>(FSegments.size());
    s->LeftPt = c < 0 ? A : B;
    s->RightPt = c < 0 ? B : A;
    s->Vertical = c == 2 || c == -2;
    s->Data = Data;
    FSegments.push_back(s);
    return s;
}

int32_t TRTria::AddSegment(int32_t IdA, int32_t IdB, void* Data)
{
    if (IdA < 0 || IdB < 0 || IdA >= PointCount() || IdB >= PointCount())
        throw Exception("invalid point id");
    return NewSegment(FPoints[static_cast<size_t>(IdA)], FPoints[static_cast<size_t>(IdB)], Data)->Id;
}

// Takes a released record first and a pool slot otherwise. The new trapezoid goes to the front of
// the list, so a sweep already under way towards the end never meets it; AddTrapezoidDiagonals
// counts on that.
PRTriaTrap TRTria::NewTrap()
{
    PRTriaTrap t;
    if (!FFreeTraps.empty()) {
        t = FFreeTraps.back();
        FFreeTraps.pop_back();
    } else {
        const int32_t id = FTrapPool.Count();
        t = FTrapPool.New(TrapTemplate);
        t->Id = id;
    }
    t->Pass = 0;
    t->Prev = nullptr;
    t->Next = FFirstTrap;
    if (FFirstTrap != nullptr)
        FFirstTrap->Prev = t;
    FFirstTrap = t;
    return t;
}

void TRTria::FreeTrap(PRTriaTrap T)
{
    if (T->Prev != nullptr)
        T->Prev->Next = T->Next;
    else
        FFirstTrap = T->Next;
    if (T->Next != nullptr)
        T->Next->Prev = T->Prev;
    // The Id belongs to the record and outlives the reset. Neighbours and search nodes that point
    // to T are not touched here, so they must have been redirected before.
    const int32_t id = T->Id;
    *T = TrapTemplate;
    T->Id = id;
    FFreeTraps.push_back(T);
}

PRTriaNode TRTria::NewNode(TNodeType Kind, void* Item)
{
    PRTriaNode n = FNodePool.New(NodeTemplate);
    n->Kind = Kind;
    n->Item = Item;
    return n;
}

// Links leaf and trapezoid both ways; UpdateQueryStructure later finds the node to replace through
// Sink.
PRTriaNode TRTria::NewLeaf(PRTriaTrap T)
{
    PRTriaNode n = NewNode(TNodeType::NTLeaf, T);
    T->Sink = n;
    return n;
}

void TRTria::StartDecomposition()
{
    // The whole plane is one trapezoid without bounds: null for Top, Bottom, LeftP or RightP means
    // unlimited on that side.
    FRoot = NewLeaf(NewTrap());
}

// ---- location --------------------------------------------------------------------

PRTriaTrap TRTria::LocatePoint(PRTriaPoint P)
{
    // At a point node First is the left side and Second the right, and a point equal to the node's
    // goes right. At a segment node First is above and Second below or on the line.
    PRTriaNode n = FRoot;
    for (;;) {
        switch (n->Kind) {
        case TNodeType::NTPoint:
            n = ComparePoints(static_cast<PRTriaPoint>(n->Item), P) <= 0 ? n->Second : n->First;
            break;
        case TNodeType::NTSegment: {
            const auto* s = static_cast<PRTriaSegment>(n->Item);
            // In ComparePoints order a vertical segment acts as if its upper end leaned slightly
            // to the right, so what lies right of it counts as below. Here P falls between its
            // ends in that order and hence lies on it; only its lower end is allowed, and that
            // goes on to Second.
            if (s->Vertical) {
                if (s->LeftPt != P)
                    throw ERTria("Point on segment");
                n = n->Second;
            } else
                n = Orientation(P, s) > 0 ? n->First : n->Second;
            break;
        }
        case TNodeType::NTLeaf:
            return static_cast<PRTriaTrap>(n->Item);
        default:
            throw ERTria("Illegal tree node type");
        }
    }
}

// Descends like LocatePoint with the left end, but must choose a side when that end is already the
// start of a stored segment, since several trapezoids then meet there.
PRTriaTrap TRTria::LocateSegmentStart(PRTriaSegment S)
{
    PRTriaNode n = FRoot;
    for (;;) {
        switch (n->Kind) {
        case TNodeType::NTPoint:
            n = ComparePoints(static_cast<PRTriaPoint>(n->Item), S->LeftPt) <= 0 ? n->Second : n->First;
            break;
        case TNodeType::NTSegment: {
            const auto* s = static_cast<PRTriaSegment>(n->Item);
            if (s->Vertical) {
                if (s->LeftPt != S->LeftPt)
                    throw ERTria("Point on segment");
                n = n->Second;
            } else {
                // A shared left end would give 0, so the right end decides. With s from (0,0) to
                // (4,0) and S from (0,0) to (4,4), the test point is (4,4), which is above, and
                // the search takes First.
                const PRTriaPoint test = s->LeftPt == S->LeftPt ? S->RightPt : S->LeftPt;
                const int32_t o = Orientation(test, s);
                if (o == 0)
                    throw ERTria("Segment on Segment");
                n = o > 0 ? n->First : n->Second;
            }
            break;
        }
        case TNodeType::NTLeaf:
            return static_cast<PRTriaTrap>(n->Item);
        default:
            throw ERTria("Illegal tree node type");
        }
    }
}

// A segment that the new one meets other than at a common end point breaks
// the decomposition; found on the bounds of the trapezoids it passes.
void TRTria::CheckCrossing(PRTriaSegment S, PRTriaSegment E)
{
    // A trapezoid open at the top or bottom has no segment there to meet.
    if (E == nullptr)
        return;
    const bool shareL = E->LeftPt == S->LeftPt || E->RightPt == S->LeftPt;
    const bool shareR = E->LeftPt == S->RightPt || E->RightPt == S->RightPt;
    if (shareL && shareR)
        throw ERTria("Segment on Segment");
    // Enclosures of the ends that leave the boxes apart in y leave the
    // segments apart: the signs below would find no contact either.
    if (!shareL && !shareR) {
        const double sLo = std::min(S->LeftPt->IY.Lo, S->RightPt->IY.Lo);
        const double sHi = std::max(S->LeftPt->IY.Hi, S->RightPt->IY.Hi);
        const double eLo = std::min(E->LeftPt->IY.Lo, E->RightPt->IY.Lo);
        const double eHi = std::max(E->LeftPt->IY.Hi, E->RightPt->IY.Hi);
        if (eLo > sHi || eHi < sLo)
            return;
    }
    // Each segment is tested against the line of the other; both ends strictly on one side means
    // no contact. For S (0,0)-(4,4) and E (0,4)-(4,0) the signs are +, - and -, +, so neither
    // product is positive and the segments cross.
    const int32_t o1 = Orientation(E->LeftPt, S), o2 = Orientation(E->RightPt, S);
    if (o1 * o2 > 0)
        return;
    const int32_t o3 = Orientation(S->LeftPt, E), o4 = Orientation(S->RightPt, E);
    if (o3 * o4 > 0)
        return;
    if (o1 == 0 && o2 == 0) {
        // Collinear: they overlap unless they only touch at a common end.
        const bool apart = ComparePoints(E->RightPt, S->LeftPt) <= 0 || ComparePoints(S->RightPt, E->LeftPt) <= 0;
        if (!apart)
            throw ERTria("Segment on Segment");
        return;
    }
    if (shareL || shareR)
        return; // a common end point and otherwise apart
    // No end is shared here, so a zero means that an end of one segment lies on the other.
    if (o1 == 0 || o2 == 0 || o3 == 0 || o4 == 0)
        throw ERTria("Point on segment");
    throw ERTria("Segments cross");
}

// Collects in FCrossed, from left to right, the trapezoids S runs through, and checks S against
// their bounds before anything is altered. A throw from here therefore leaves the trapezoids and
// the search graph as they were, apart from Pass marks.
void TRTria::FollowSegment(PRTriaSegment S)
{
    FCrossed.clear();
    PRTriaTrap t = LocateSegmentStart(S);
    // Neighbouring trapezoids mostly share a bound; a pair once found apart
    // stays apart.
    PRTriaSegment top = nullptr, bottom = nullptr;
    for (;;) {
        if (t->Top != top) {
            CheckCrossing(S, t->Top);
            top = t->Top;
        }
        if (t->Bottom != bottom) {
            CheckCrossing(S, t->Bottom);
            bottom = t->Bottom;
        }
        FCrossed.push_back(t);
        // S ends in this trapezoid when its right point is missing or not before the right end of
        // S. Equality counts as ending, and SplitTrapezoids then needs no right cap.
        if (t->RightP == nullptr || ComparePoints(t->RightP, S->RightPt) >= 0)
            return;
        const int32_t o = Orientation(t->RightP, S);
        if (o == 0)
            throw ERTria("Point on segment");
        // 1 means the right point lies below S, so S leaves over it through the upper neighbour; 2
        // is the reverse. SplitTrapezoids reads the mark to see which side ends at that point.
        t->Pass = o < 0 ? 1 : 2;
        PRTriaTrap next = o < 0 ? t->UpperRight : t->LowerRight;
        if (next == nullptr)
            throw ERTria("Segments cross");
        t = next;
    }
}

// ---- splitting -------------------------------------------------------------------

void TRTria::SplitTrapezoids(PRTriaSegment S)
{
    // Replaces the crossed trapezoids by pieces above (u) and below (d) S, plus a cap on each side
    // where S ends inside a trapezoid. Upper neighbours share Top and lower ones share Bottom, and
    // each link has to be set from both sides. FAbove[i] and FBelow[i] name the pieces covering
    // FCrossed[i]; with marks 1, 2 over three trapezoids, FAbove is u0, u0, u1 and FBelow is d0,
    // d1, d1.
    FAbove.clear();
    FBelow.clear();
    FLeftCap = FRightCap = nullptr;
    PRTriaTrap t0 = FCrossed.front();
    PRTriaTrap u = NewTrap();
    u->Top = t0->Top;
    u->Bottom = S;
    u->LeftP = S->LeftPt;
    PRTriaTrap d = NewTrap();
    d->Top = S;
    d->Bottom = t0->Bottom;
    d->LeftP = S->LeftPt;
    // S starts at the existing left point, so there is no cap and the old left neighbours pass to
    // the pieces. A bound that itself starts at this point narrows its piece to a tip on the left,
    // which has no neighbour there.
    if (t0->LeftP == S->LeftPt) {
        if (!(t0->Top != nullptr && t0->Top->LeftPt == S->LeftPt) && t0->UpperLeft != nullptr) {
            u->UpperLeft = t0->UpperLeft;
            u->UpperLeft->UpperRight = u;
        }
        if (!(t0->Bottom != nullptr && t0->Bottom->LeftPt == S->LeftPt) && t0->LowerLeft != nullptr) {
            d->LowerLeft = t0->LowerLeft;
            d->LowerLeft->LowerRight = d;
        }
    } else {
        // S starts inside t0: the part left of its start becomes a cap that takes over the old
        // left neighbours and has u and d on its right.
        PRTriaTrap c = NewTrap();
        c->Top = t0->Top;
        c->Bottom = t0->Bottom;
        c->LeftP = t0->LeftP;
        c->RightP = S->LeftPt;
        c->UpperRight = u;
        c->LowerRight = d;
        c->UpperLeft = t0->UpperLeft;
        c->LowerLeft = t0->LowerLeft;
        if (c->UpperLeft != nullptr)
            c->UpperLeft->UpperRight = c;
        if (c->LowerLeft != nullptr)
            c->LowerLeft->LowerRight = c;
        u->UpperLeft = c;
        d->LowerLeft = c;
        FLeftCap = c;
    }
    FAbove.push_back(u);
    FBelow.push_back(d);
    for (size_t i = 1; i < FCrossed.size(); ++i) {
        PRTriaTrap prev = FCrossed[i - 1], ti = FCrossed[i];
        if (prev->Pass == 1) {
            // prev's right point lies below S: the region above merges.
            d->RightP = ti->LeftP;
            PRTriaTrap nd = NewTrap();
            nd->Top = S;
            nd->Bottom = ti->Bottom;
            nd->LeftP = ti->LeftP;
            nd->UpperLeft = d;
            nd->LowerLeft = ti->LowerLeft;
            if (nd->LowerLeft != nullptr)
                nd->LowerLeft->LowerRight = nd;
            d->UpperRight = nd;
            d->LowerRight = prev->LowerRight;
            if (d->LowerRight != nullptr)
                d->LowerRight->LowerLeft = d;
            d = nd;
        } else {
            // The right point of prev lies above S, so the upper piece ends there and a new one
            // begins, while the lower piece runs on with the same Bottom.
            u->RightP = ti->LeftP;
            PRTriaTrap nu = NewTrap();
            nu->Top = ti->Top;
            nu->Bottom = S;
            nu->LeftP = ti->LeftP;
            nu->LowerLeft = u;
            nu->UpperLeft = ti->UpperLeft;
            if (nu->UpperLeft != nullptr)
                nu->UpperLeft->UpperRight = nu;
            u->LowerRight = nu;
            u->UpperRight = prev->UpperRight;
            if (u->UpperRight != nullptr)
                u->UpperRight->UpperLeft = u;
            u = nu;
        }
        FAbove.push_back(u);
        FBelow.push_back(d);
    }
    PRTriaTrap tk = FCrossed.back();
    u->RightP = S->RightPt;
    d->RightP = S->RightPt;
    // Mirror image of the left end: without a cap the old right neighbours pass to u and d, except
    // where a bound ends at this point too.
    if (tk->RightP == S->RightPt) {
        if (!(tk->Top != nullptr && tk->Top->RightPt == S->RightPt) && tk->UpperRight != nullptr) {
            u->UpperRight = tk->UpperRight;
            u->UpperRight->UpperLeft = u;
        }
        if (!(tk->Bottom != nullptr && tk->Bottom->RightPt == S->RightPt) && tk->LowerRight != nullptr) {
            d->LowerRight = tk->LowerRight;
            d->LowerRight->LowerLeft = d;
        }
    } else {
        PRTriaTrap c = NewTrap();
        c->Top = tk->Top;
        c->Bottom = tk->Bottom;
        c->LeftP = S->RightPt;
        c->RightP = tk->RightP;
        c->UpperLeft = u;
        c->LowerLeft = d;
        c->UpperRight = tk->UpperRight;
        c->LowerRight = tk->LowerRight;
        if (c->UpperRight != nullptr)
            c->UpperRight->UpperLeft = c;
        if (c->LowerRight != nullptr)
            c->LowerRight->LowerLeft = c;
        u->UpperRight = c;
        d->LowerRight = c;
        FRightCap = c;
    }
}

// Turns the leaf of each crossed trapezoid in place into a small subtree, so all parents that lead
// to it see the change without being searched for. The pieces must exist already, and Sink of the
// old trapezoids must still be set.
void TRTria::UpdateQueryStructure(PRTriaSegment S)
{
    const size_t k = FCrossed.size() - 1;
    for (size_t i = 0; i <= k; ++i) {
        PRTriaNode n = FCrossed[i]->Sink;
        // A cap lies outside the span of S, so a point node has to separate it before S is asked
        // about. If S lies within one trapezoid with both caps, the order becomes left end, right
        // end, then S.
        if (i == 0 && FLeftCap != nullptr) {
            n->Kind = TNodeType::NTPoint;
            n->Item = S->LeftPt;
            n->First = NewLeaf(FLeftCap);
            n->Second = NewNode(TNodeType::NTNone, nullptr);
            n = n->Second;
        }
        if (i == k && FRightCap != nullptr) {
            n->Kind = TNodeType::NTPoint;
            n->Item = S->RightPt;
            n->Second = NewLeaf(FRightCap);
            n->First = NewNode(TNodeType::NTNone, nullptr);
            n = n->First;
        }
        n->Kind = TNodeType::NTSegment;
        n->Item = S;
        // A piece that spans several crossed trapezoids gets one leaf, shared by their subtrees. A
        // second leaf would overwrite Sink, and a later split would reach only one of them.
        n->First = (i == 0 || FAbove[i] != FAbove[i - 1]) ? NewLeaf(FAbove[i]) : FAbove[i]->Sink;
        n->Second = (i == 0 || FBelow[i] != FBelow[i - 1]) ? NewLeaf(FBelow[i]) : FBelow[i]->Sink;
    }
    // Only now are the old records dispensable: the split read their bounds and neighbours, and
    // the loop above their Sink.
    for (PRTriaTrap t : FCrossed)
        FreeTrap(t);
    FCrossed.clear();
    FAbove.clear();
    FBelow.clear();
    FLeftCap = FRightCap = nullptr;
}

void TRTria::InsertSegment(PRTriaSegment S)
{
    FollowSegment(S);
    SplitTrapezoids(S);
    UpdateQueryStructure(S);
}

// Skips both the search and the crossing checks, so S must lie within T and touch its bounds at
// most at end points. The callers ensure this by joining points of T.
void TRTria::InsertIntoSingle(PRTriaSegment S, PRTriaTrap T)
{
    FCrossed.clear();
    FCrossed.push_back(T);
    SplitTrapezoids(S);
    UpdateQueryStructure(S);
}

// Stepwise insertion fixes the order on the first call. A later Triangulate sees a nonzero
// FInserted and goes on from there without shuffling.
void TRTria::InsertNextSegment()
{
    if (FInserted == 0 && FRoot == nullptr) {
        FInsertionOrder = FSegments;
        StartDecomposition();
    }
    if (FInserted >= static_cast<int32_t>(FSegments.size()))
        return;
    InsertSegment(FSegments[static_cast<size_t>(FInserted)]);
    ++FInserted;
}

// ---- triangulation ------------------------------------------------------------------

void TRTria::ConnectIsolatedPoint(PRTriaPoint P)
{
    // Located afresh for every point, since joining an earlier one may have split the trapezoid.
    PRTriaTrap t = LocatePoint(P);
    if (t->Top == nullptr || t->Bottom == nullptr || t->LeftP == nullptr || t->RightP == nullptr)
        return;
    if (ComparePoints(P, t->LeftP) <= 0 || ComparePoints(P, t->RightP) >= 0)
        return;
    // Together with the test on x this puts P strictly inside. The trapezoid is convex, so the
    // segment from its left point to P meets no other segment on the way.
    if (Orientation(P, t->Top) >= 0 || Orientation(P, t->Bottom) <= 0)
        return;
    InsertIntoSingle(NewSegment(t->LeftP, P, nullptr), t);
}

// Cuts a bounded trapezoid between its two points unless a bound already joins them. Afterwards
// one bound of every bounded trapezoid runs from its left to its right point or is such a
// diagonal, which TriangulateMountains depends on.
void TRTria::AddTrapezoidDiagonals()
{
    PRTriaTrap t = FFirstTrap;
    while (t != nullptr) {
        // Read before the insertion, which releases t and clears its links.
        PRTriaTrap next = t->Next;
        if (t->Top != nullptr && t->Bottom != nullptr && t->LeftP != nullptr && t->RightP != nullptr &&
            !Joins(t->Top, t->LeftP, t->RightP) && !Joins(t->Bottom, t->LeftP, t->RightP))
            InsertIntoSingle(NewSegment(t->LeftP, t->RightP, nullptr), t);
        t = next;
    }
}

// Callers pass the edges in the order that is clockwise for a base on top. For a base at the
// bottom the same order would run the other way, so B and C change places.
void TRTria::Emit(PRTriaSegment A, PRTriaSegment B, PRTriaSegment C, uint8_t Direction)
{
    PRTriaTriangle tr = FTrianglePool.New(TriangleTemplate);
    tr->E1 = A;
    tr->E2 = Direction == 0 ? B : C;
    tr->E3 = Direction == 0 ? C : B;
    FTriangles.push_back(tr);
}

// FChain[0] is the base and FChain[1] to FChain[k] are the chain edges from left to right; k edges
// give k - 1 triangles. Direction is 0 for a base above the chain and 1 for one below. The
// diagonals made here enter FSegments only, not the decomposition, so the caller's walk over the
// trapezoids is undisturbed.
void TRTria::TriangulateMountain(uint8_t Direction)
{
    const size_t k = FChain.size() - 1;
    PRTriaSegment base = FChain[0];
    if (k < 2)
        return;
    if (k == 2) {
        Emit(base, FChain[2], FChain[1], Direction);
        return;
    }
    // The stack holds edges whose joints could not be cut yet. For the chain (0,0), (1,-2),
    // (2,-1), (3,-2), (4,0) under its base, the corner at (1,-2) is cut by a diagonal to (2,-1);
    // the corner at (2,-1) is reflex and waits.
    FStack.clear();
    FStack.push_back(FChain[1]);
    for (size_t i = 2; i < k; ++i) {
        PRTriaSegment q = FChain[i];
        while (!FStack.empty()) {
            PRTriaSegment r = FStack.back();
            const int32_t o = Orientation(q->RightPt, r);
            // Strict on purpose: at a straight joint o is 0, and cutting there would give a
            // triangle without area.
            const bool convex = (Direction == 0 && o > 0) || (Direction == 1 && o < 0);
            if (!convex)
                break;
            PRTriaSegment dg = NewSegment(r->LeftPt, q->RightPt, nullptr);
            Emit(dg, q, r, Direction);
            FStack.pop_back();
            q = dg;
        }
        FStack.push_back(q);
    }
    // The last edge ends at the base, and the joints left on the stack are reflex or straight, so
    // each remaining corner can be cut from the right without a test. In the example this gives
    // the diagonal (2,-1)-(4,0) and then the triangle on the base, three in all.
    PRTriaSegment p = FChain[k];
    while (FStack.size() > 1) {
        PRTriaSegment q = FStack.back();
        FStack.pop_back();
        PRTriaSegment dg = NewSegment(q->LeftPt, p->RightPt, nullptr);
        Emit(dg, p, q, Direction);
        p = dg;
    }
    PRTriaSegment a = FStack.back();
    FStack.pop_back();
    Emit(base, p, a, Direction);
}

void TRTria::TriangulateMountains()
{
    for (PRTriaTrap t = FFirstTrap; t != nullptr; t = t->Next) {
        // A mountain begins where both bounds start at the left point of the trapezoid.
        if (t->Top == nullptr || t->Bottom == nullptr || t->Top->LeftPt != t->LeftP || t->Bottom->LeftPt != t->LeftP)
            continue;
        FChain.clear();
        uint8_t direction;
        PRTriaTrap last = t;
        // One of the two bounds ends at the right point, and the other runs on as the base. A
        // neighbour that shares Top therefore means the base is on top and the chain is made of
        // the Bottom segments; otherwise it is the reverse.
        if (t->UpperRight != nullptr) {
            direction = 0;
            FChain.push_back(t->Top);
            FChain.push_back(t->Bottom);
            while (last->UpperRight != nullptr) {
                last = last->UpperRight;
                FChain.push_back(last->Bottom);
            }
        } else if (t->LowerRight != nullptr) {
            direction = 1;
            FChain.push_back(t->Bottom);
            FChain.push_back(t->Top);
            while (last->LowerRight != nullptr) {
                last = last->LowerRight;
                FChain.push_back(last->Top);
            }
        } else
            continue;
        // A walk that reaches an unbounded trapezoid is not a mountain.
        if (std::find(FChain.begin(), FChain.end(), nullptr) != FChain.end())
            continue;
        // The mountain must also close on the right, with both bounds ending at one point.
        if (last->Top == nullptr || last->Bottom == nullptr || last->Top->RightPt != last->RightP ||
            last->Bottom->RightPt != last->RightP)
            continue;
        TriangulateMountain(direction);
    }
}

void TRTria::Triangulate()
{
    TPackedBitArray used(static_cast<uint32_t>(FPoints.size()));
    if (FInserted == 0) {
        if (FRoot == nullptr)
            StartDecomposition();
        // A copy, because FSegments soon receives diagonals that must not be inserted again as
        // input.
        FInsertionOrder = FSegments;
        const size_t n = FInsertionOrder.size();
        for (size_t i = 0; i < n; ++i) {
            // With no segments the loop body never runs, so n - 1 is not formed from zero. The
            // same segment list gives the same order after each Clear, which restarts FRandom.
            const size_t j = std::uniform_int_distribution<size_t>(0, n - 1)(FRandom);
            std::swap(FInsertionOrder[i], FInsertionOrder[j]);
        }
    }
    for (size_t i = static_cast<size_t>(FInserted); i < FInsertionOrder.size(); ++i) {
        PRTriaSegment s = FInsertionOrder[i];
        InsertSegment(s);
        used.SetBit(static_cast<uint32_t>(s->LeftPt->Id), true);
        used.SetBit(static_cast<uint32_t>(s->RightPt->Id), true);
    }
    // FInserted still holds its old value here, so this marks the ends of segments that
    // InsertNextSegment had put in before; without it their points would be taken for isolated
    // ones.
    for (size_t i = 0; i < static_cast<size_t>(FInserted); ++i) {
        used.SetBit(static_cast<uint32_t>(FInsertionOrder[i]->LeftPt->Id), true);
        used.SetBit(static_cast<uint32_t>(FInsertionOrder[i]->RightPt->Id), true);
    }
    const size_t pointCount = FPoints.size();
    for (size_t i = 0; i < pointCount; ++i)
        if (!used.GetBit(static_cast<uint32_t>(i)))
            ConnectIsolatedPoint(FPoints[i]);
    FInserted = static_cast<int32_t>(FInsertionOrder.size());
    // Has to follow the isolated points, so that they too become corners of trapezoids, and has to
    // precede the mountains, which are bounded by these diagonals.
    AddTrapezoidDiagonals();
    TriangulateMountains();
}

// ---- XML ---------------------------------------------------------------------------

void TRTria::SaveToXML(TXMLNode& Element) const
{
    for (PRTriaPoint p : FPoints) {
        TXMLNode* n = Element.AddChild("point");
        n->SetIntValue("id", p->Id);
        n->SetValue("x_num", FGMP->MPZToString(&p->X->mp_num), true);
        n->SetValue("x_denom", FGMP->MPZToString(&p->X->mp_den), true);
        n->SetValue("y_num", FGMP->MPZToString(&p->Y->mp_num), true);
        n->SetValue("y_denom", FGMP->MPZToString(&p->Y->mp_den), true);
    }
    // After Triangulate the list also holds the diagonals, and they are written like any input
    // segment. Data pointers are not stored.
    for (PRTriaSegment s : FSegments) {
        TXMLNode* n = Element.AddChild("segment");
        n->SetIntValue("id", s->Id);
        n->SetIntValue("leftpt", s->LeftPt->Id);
        n->SetIntValue("rightpt", s->RightPt->Id);
    }
}

namespace {

// Takes an optional minus sign followed by at least one digit; an empty text, a lone minus, a plus
// sign and blanks are refused.
bool IsDecimalInteger(const std::string& T)
{
    size_t i = (!T.empty() && T[0] == '-') ? 1 : 0;
    if (i == T.size())
        return false;
    for (; i < T.size(); ++i)
        if (T[i] < '0' || T[i] > '9')
            return false;
    return true;
}

} // namespace

// Adds to what is already there, so stored ids must continue the present counts, starting from 0
// in an empty triangulator. The coordinates come from FBuffer and are thus held by the
// triangulator itself.
void TRTria::LoadFromXML(const TXMLNode& Element)
{
    auto readRational = [&](const TXMLNode& N, const char* Num, const char* Den) {
        const std::string num = N.GetValue(Num), den = N.GetValue(Den);
        if (!IsDecimalInteger(num) || !IsDecimalInteger(den))
            throw Exception("invalid number");
        PMPQ_Struct q = FBuffer->Allocate();
        FGMP->StringToMPZ(num, &q->mp_num);
        FGMP->StringToMPZ(den, &q->mp_den);
        // Tested before the reduction, which needs a nonzero denominator. The number is set to 0/1
        // first, so that it goes back to the buffer as a valid rational.
        if (MPZSign(&q->mp_den) == 0) {
            FGMP->MPQ_set_si(q, 0, 1);
            FBuffer->Release(q);
            throw Exception("invalid number");
        }
        // Brings the fraction to lowest terms with a positive denominator, as GMP's rational
        // arithmetic requires: 2/-4 becomes -1/2.
        FGMP->MPQ_canonicalize(q);
        return q;
    };
    const int32_t count = Element.GetChildCount();
    for (int32_t i = 0; i < count; ++i) {
        const TXMLNode* c = Element.GetChild(i);
        if (c->Name != "point")
            continue;
        const int32_t id = c->GetIntValue("id");
        PMPQ_Struct x = readRational(*c, "x_num", "x_denom");
        PMPQ_Struct y = readRational(*c, "y_num", "y_denom");
        if (AddPoint(x, y, nullptr) != id)
            throw Exception("invalid point id");
    }
    // A second pass, so that segments may stand before their points in the file.
    for (int32_t i = 0; i < count; ++i) {
        const TXMLNode* c = Element.GetChild(i);
        if (c->Name != "segment")
            continue;
        const int32_t id = c->GetIntValue("id");
        if (AddSegment(c->GetIntValue("leftpt"), c->GetIntValue("rightpt"), nullptr) != id)
            throw Exception("invalid point id");
    }
}
