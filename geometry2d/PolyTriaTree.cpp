/*
 * Keeps the edges met by the sweep in left-to-right order by descending the tree with points
 * instead of keys. Insertion steers by an edge's Origin, deletion by its Dest and the search by a
 * node's position, each being the point the sweep has reached when the handlers call.
 */
#include "geometry2d/PolyTriaTree.h"

int32_t TPolyTriaTree::ComparePointToEdge(const TIntPos& Q, PIntEdge S, TSweepTreeNode* Node) const
{
    const PIntEdge e = static_cast<PIntEdge>(Node->Data);
    const TIntPos& o = e->Origin->Pos;
    const TIntPos& d = e->Dest->Pos;
    // This comes before the side tests because an edge's own end lies on its line and would raise
    // there.
    if (S != nullptr && S->Origin->Pos == o && S->Dest->Pos == d) {
        return 0;
    }
    if (o.y == d.y) {
        if (o.x < d.x) {
            if (Q.x > d.x) {
                return 1;
            }
            if (Q.x < o.x) {
                return -1;
            }
            throw EPolyTria("Identical points");
        }
        if (Q.x > o.x) {
            return 1;
        }
        if (Q.x < d.x) {
            return -1;
        }
        // Below the edge counts as right of it, above as left.
    }
    const TIntPos& l = o.y < d.y ? o : d;
    const TIntPos& u = o.y < d.y ? d : o;
    // For the edge (4,4) to (0,0) and Q (3,2), p = 2 * 4 = 8 and q = 3 * 4 = 12, so Q is right of
    // it.
    const int64_t p = int64_t(CheckedSubInt32(Q.y, l.y)) * CheckedSubInt32(u.x, l.x);
    const int64_t q = int64_t(CheckedSubInt32(Q.x, l.x)) * CheckedSubInt32(u.y, l.y);
    if (p < q) {
        return 1;
    }
    if (q < p) {
        return -1;
    }
    throw EPolyTria("Identical Points");
}

void TPolyTriaTree::InsertEdge(PIntEdge E)
{
    TSweepTreeNode* parent = nullptr;
    TSweepTreeNode* x = FRoot;
    int32_t c = 0;
    while (x != FSentinel) {
        c = ComparePointToEdge(E->Origin->Pos, E, x);
        if (c == 0) {
            return;
        }
        parent = x;
        x = c < 0 ? x->Left : x->Right;
    }
    LinkNewNode(E, parent, c < 0);
}

void TPolyTriaTree::DeleteEdge(PIntEdge E)
{
    TSweepTreeNode* x = FRoot;
    while (x != FSentinel) {
        const int32_t c = ComparePointToEdge(E->Dest->Pos, E, x);
        if (c == 0) {
            DeleteNode(x);
            return;
        }
        x = c < 0 ? x->Left : x->Right;
    }
    throw Exception("Edge was not found!");
}

PIntEdge TPolyTriaTree::FindEdgeLeftOf(PIntNode V) const
{
    TSweepTreeNode* found = nullptr;
    TSweepTreeNode* x = FRoot;
    while (x != FSentinel) {
        if (ComparePointToEdge(V->Pos, nullptr, x) < 0) {
            x = x->Left;
        } else {
            // Only edges further right can replace this candidate, so the last one recorded is the
            // nearest on the left.
            found = x;
            x = x->Right;
        }
    }
    return found != nullptr ? static_cast<PIntEdge>(found->Data) : nullptr;
}
