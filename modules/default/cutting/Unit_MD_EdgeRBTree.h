#pragma once
// The ordered set of points on one edge that the mesh dissection may split:
// ordered by the parameter along the edge, parameters closer than 1e-6 being
// one point. All point trees of one dissection share one node pool.

#include <cstdint>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"

struct TMDEdgePoint {
    double Parameter; // 0 at the edge's first node, 1 at its second
    bool CutFlag;     // the stretch from this point to the next lies on a cut line
    int32_t Node;     // node of the dissection's work mesh
};
using PMDEdgePoint = TMDEdgePoint*;

struct TMDEdgePointOrder {
    static int32_t Compare(const TMDEdgePoint& fstElement, const TMDEdgePoint& secElement)
    {
        const double D = fstElement.Parameter - secElement.Parameter;
        if (D < 1e-6 && D > -1e-6)
            return 0;
        return D > 0 ? 1 : -1;
    }
};

class TEdgeRBTNodeHeap final : public TElementHeap<TRBTreeNode<TMDEdgePoint>> {
public:
    TEdgeRBTNodeHeap() : TElementHeap(256, 32, 85) {}
};

extern template class TRBTree<TMDEdgePoint, TEdgeRBTNodeHeap, TMDEdgePointOrder>;

class TEdgeRBTree : public TRBTree<TMDEdgePoint, TEdgeRBTNodeHeap, TMDEdgePointOrder> {
    using TBase = TRBTree<TMDEdgePoint, TEdgeRBTNodeHeap, TMDEdgePointOrder>;

public:
    // The node pool is not owned.
    explicit TEdgeRBTree(TEdgeRBTNodeHeap* NodeHeap) : TBase(TDefaultOrderTag{}, NodeHeap) {}
    TEdgeRBTree(TRBTCompareFunction Compare, TEdgeRBTNodeHeap* NodeHeap) : TBase(std::move(Compare), NodeHeap) {}

    static int32_t CompareParameter(const TMDEdgePoint& A, const TMDEdgePoint& B)
    {
        return TMDEdgePointOrder::Compare(A, B);
    }
};
