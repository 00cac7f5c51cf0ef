/*
 * Maintains a half-edge structure over integer points and cuts or joins its loops with diagonals.
 * InsertDiagonal asks FindSector for the place at each end, splices in a pair of twin half-edges,
 * then brings the faces up to date. Directions are ordered by octant first and by an integer cross
 * product within an octant, so no rounding enters. FindSector leaves its reference direction in
 * member fields that RelativeOctant reads. Walks around loops and nodes are bounded by the element
 * counts, so damaged links raise an exception instead of looping forever.
 */
#include "geometry2d/Unit_IntContours.h"

#include <algorithm>

#include "foundation/containers/Unit_Format.h"

namespace {

uint64_t Magnitude(int64_t v)
{
    // Negating as unsigned keeps the lowest int64 value defined; its magnitude does not fit a
    // signed one.
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

[[noreturn]] void StructureError()
{
    throw EIntContours("Illegal contour structure");
}

template <typename T>
T* ListItem(const std::vector<T*>& List, int32_t i)
{
    if (i < 0 || i >= static_cast<int32_t>(List.size())) {
        throw EListError(Format("List index out of bounds (%d)", i));
    }
    return List[static_cast<size_t>(i)];
}

} // namespace

// Octants run counter-clockwise from 1 at the positive x axis to 8 just below it; (3,-1) gives 8.
// Exact diagonals fall in 2, 3, 6 or 7, and a zero vector gives 2.
int32_t IntOctant(int64_t dx, int64_t dy)
{
    if (Magnitude(dx) > Magnitude(dy)) {
        if (dx >= 0) {
            return dy >= 0 ? 1 : 8;
        }
        return dy >= 0 ? 4 : 5;
    }
    if (dy >= 0) {
        return dx >= 0 ? 2 : 3;
    }
    return dx >= 0 ? 7 : 6;
}

// True when u x v is positive, that is, v lies less than a half turn counter-clockwise of u.
bool IntCrossLess(int64_t ux, int64_t uy, int64_t vx, int64_t vy)
{
    return CheckedMulInt64(uy, vx) < CheckedMulInt64(ux, vy);
}

// Records stay at fixed addresses because the blocks own them and only the pointers in Free move.
// A record is reset when it is taken.
template <typename T>
T* TIntContours::TPool<T>::Take()
{
    if (Free.empty()) {
        Blocks.push_back(std::make_unique<T[]>(RecordsPerBlock));
        T* block = Blocks.back().get();
        // Taken from the back: hand out the block's records in order.
        for (int32_t i = RecordsPerBlock - 1; i >= 0; --i) {
            Free.push_back(block + i);
        }
    }
    T* r = Free.back();
    Free.pop_back();
    *r = T{};
    return r;
}

PIntNode TIntContours::AddNode()
{
    PIntNode n = FNodePool.Take();
    n->Index = NodeCount();
    FNodes.push_back(n);
    return n;
}

PIntEdge TIntContours::AddEdge()
{
    PIntEdge e = FEdgePool.Take();
    e->Index = EdgeCount();
    FEdges.push_back(e);
    return e;
}

PIntFace TIntContours::AddFace()
{
    PIntFace f = FFacePool.Take();
    // Counting on from the last Id avoids duplicates after a removal: with 0, 1, 2 and 1 removed,
    // the next is 3, where the list's size would give 2 again.
    f->Id = FFaces.empty() ? 0 : FFaces.back()->Id + 1;
    FFaces.push_back(f);
    return f;
}

PIntNode TIntContours::GetNode(int32_t i) const
{
    return ListItem(FNodes, i);
}

PIntEdge TIntContours::GetEdge(int32_t i) const
{
    return ListItem(FEdges, i);
}

PIntFace TIntContours::GetFace(int32_t i) const
{
    return ListItem(FFaces, i);
}

void TIntContours::SetLoopFace(PIntFace Face)
{
    if (Face == nullptr || Face->Edge == nullptr) {
        return;
    }
    const PIntEdge start = Face->Edge;
    PIntEdge e = start;
    int32_t steps = 0;
    do {
        e->Face = Face;
        e = e->Next;
        if (e == nullptr) {
            StructureError();
        }
        // A closed loop cannot hold more half-edges than exist, so a higher count means Next never
        // returns to the start.
        if (++steps > EdgeCount()) {
            throw Exception("Infinite loop detected");
        }
    } while (e != start);
}

void TIntContours::RemoveFace(PIntFace Face)
{
    // Only the list entry goes; the record is not returned to the pool. An unlisted face is
    // ignored.
    auto it = std::find(FFaces.begin(), FFaces.end(), Face);
    if (it != FFaces.end()) {
        FFaces.erase(it);
    }
}

// Ranks a direction by its counter-clockwise turn from the reference, 0 to 8. From octant 7 to
// octant 2 the rank is 8 - 7 + 2 = 3. Within the reference's own octant, a direction just
// clockwise of it is almost a full turn away and gets 8, while the same direction gets 0.
int32_t TIntContours::RelativeOctant(int64_t dx, int64_t dy) const
{
    const int32_t o = IntOctant(dx, dy);
    if (o > FRefOctant) {
        return o - FRefOctant;
    }
    if (o < FRefOctant) {
        return 8 - FRefOctant + o;
    }
    return IntCrossLess(dx, dy, FRefDx, FRefDy) ? 8 : 0;
}

PIntEdge TIntContours::FindSector(PIntNode A, PIntNode B)
{
    const PIntEdge e0 = A->Edge;
    if (e0 == nullptr) {
        StructureError();
    }
    // Must be set before the first RelativeOctant call; each search overwrites the reference of
    // the one before.
    FRefDx = CheckedSubInt32(B->Pos.x, A->Pos.x);
    FRefDy = CheckedSubInt32(B->Pos.y, A->Pos.y);
    FRefOctant = IntOctant(FRefDx, FRefDy);
    if (e0->Origin != A || e0->Dest == nullptr) {
        StructureError();
    }

    PIntEdge best = e0;
    int64_t bestDx = CheckedSubInt32(e0->Dest->Pos.x, A->Pos.x);
    int64_t bestDy = CheckedSubInt32(e0->Dest->Pos.y, A->Pos.y);
    int32_t bestRel = RelativeOctant(bestDx, bestDy);

    PIntEdge c = e0;
    int32_t steps = 0;
    do {
        const PIntEdge p = c->Prev;
        if (p == nullptr || p->Dest != A || p->Origin == nullptr) {
            StructureError();
        }
        const int64_t dx = CheckedSubInt32(p->Origin->Pos.x, A->Pos.x);
        const int64_t dy = CheckedSubInt32(p->Origin->Pos.y, A->Pos.y);
        const int32_t rel = RelativeOctant(dx, dy);
        // The smaller turn from A->B wins; within one octant the cross product picks the more
        // clockwise of the two.
        if (rel < bestRel || (rel == bestRel && IntCrossLess(dx, dy, bestDx, bestDy))) {
            best = p;
            bestDx = dx;
            bestDy = dy;
            bestRel = rel;
        }
        // Prev and then Twin step to the next half-edge around A. The walk ends back at e0 or at a
        // half-edge without a twin.
        c = p->Twin;
        if (++steps > NodeCount()) {
            StructureError();
        }
    } while (c != nullptr && c != e0);
    return best;
}

bool TIntContours::ShorterLoopIsFirst(PIntEdge H1, PIntEdge H2) const
{
    // Both loops walked in step; the second wins ties.
    PIntEdge a = H1->Next;
    PIntEdge b = H2->Next;
    int32_t steps = 0;
    for (;;) {
        // Testing b first is what gives ties to the second loop. The walk stops at the end of the
        // shorter loop, so its cost does not depend on the longer one.
        if (b == H2) {
            return false;
        }
        if (a == H1) {
            return true;
        }
        if (a == nullptr || b == nullptr) {
            StructureError();
        }
        a = a->Next;
        b = b->Next;
        if (++steps > EdgeCount()) {
            throw Exception("Infinite loop detected");
        }
    }
}

void TIntContours::InsertDiagonal(PIntNode A, PIntNode B)
{
    if (A == nullptr || B == nullptr) {
        throw EIntContours("Illegal Edge");
    }
    // Both sectors are found before anything is added, so a failure leaves
    // no half-linked half-edges behind.
    const PIntEdge sa = FindSector(A, B);
    const PIntEdge sb = FindSector(B, A);
    // The old successors are read before the splice overwrites both Next links.
    const PIntEdge na = sa->Next;
    const PIntEdge nb = sb->Next;
    if (na == nullptr || nb == nullptr || sa->Face == nullptr || sb->Face == nullptr) {
        StructureError();
    }

    const PIntEdge h1 = AddEdge();
    const PIntEdge h2 = AddEdge();
    h1->Origin = A;
    h1->Dest = B;
    h1->Prev = sa;
    h1->Next = nb;
    h1->Twin = h2;
    sa->Next = h1;
    nb->Prev = h1;
    h2->Origin = B;
    h2->Dest = A;
    h2->Prev = sb;
    h2->Next = na;
    h2->Twin = h1;
    sb->Next = h2;
    na->Prev = h2;

    if (sa->Face == sb->Face) {
        // The new face normally takes the B->A loop. Relabelling a loop costs
        // its length, so when the A->B loop is the shorter one the new face
        // takes that loop instead: cutting triangles one by one off a large
        // face then costs the triangles, not the face's size each time.
        const PIntFace f = sa->Face;
        const PIntEdge keep = ShorterLoopIsFirst(h1, h2) ? h2 : h1;
        const PIntEdge give = keep == h1 ? h2 : h1;
        // The face's old Edge may lie in the loop given away, so it is moved to the kept one.
        // There only the new half-edge still lacks its Face.
        f->Edge = keep;
        keep->Face = f;
        const PIntFace f2 = AddFace();
        f2->Edge = give;
        SetLoopFace(f2);
    } else {
        // Two different faces become one. sb's face must be removed before the relabelling, which
        // can overwrite sb->Face; the walk also gives the new half-edges their Face.
        RemoveFace(sb->Face);
        SetLoopFace(sa->Face);
    }
}
