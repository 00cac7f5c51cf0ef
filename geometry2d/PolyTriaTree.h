#pragma once
// The polygon edges cut by the sweep line of the triangulation, ordered from
// left to right. Points are compared against edges exactly in integers.

#include <cstdint>

#include "geometry2d/BinarySweepTree.h"
#include "geometry2d/PolyTriaTypes.h"
#include "geometry2d/Unit_IntContours.h"

class TPolyTriaTree : public TSweepTree {
public:
    // -1 when Q lies left of the node's edge, +1 right of it, 0 when S is
    // given and has the edge's end positions. Raises EPolyTria "Identical
    // points" for a Q within the x range of a left-to-right horizontal edge
    // and "Identical Points" for a Q on the edge's line; EIntOverflow when a
    // coordinate difference does not fit 32 bits.
    int32_t ComparePointToEdge(const TIntPos& Q, PIntEdge S, TSweepTreeNode* Node) const;

    // Inserts E by its Origin; nothing when an edge with the same end
    // positions is there.
    void InsertEdge(PIntEdge E);
    // Finds E by its Dest and deletes it; raises Exception "Edge was not
    // found!" when it is not there.
    void DeleteEdge(PIntEdge E);
    // The edge directly left of V, or nullptr.
    PIntEdge FindEdgeLeftOf(PIntNode V) const;
};
