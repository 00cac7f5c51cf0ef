#pragma once
// The lookup from an exact plane key to the region of coplanar faces that
// lies in that plane: a red-black tree of region pointers whose order is
// given by its owner (the planar patching compares the regions' planes).

#include <cstdint>
#include <utility>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"

struct TQGB_PlaneIdentificationRegion;
using PQGB_PlaneIdentificationRegion = TQGB_PlaneIdentificationRegion*;

class TQGB_PlaneIdentificationNodeHeap final : public TElementHeap<TRBTreeNode<PQGB_PlaneIdentificationRegion>> {
public:
    TQGB_PlaneIdentificationNodeHeap() : TElementHeap(128, 32, 42) {}
};

// Compiled once, in the unit's source.
extern template class TRBTree<PQGB_PlaneIdentificationRegion, TQGB_PlaneIdentificationNodeHeap>;

class TQGB_PlaneIdentificationTree
    : public TRBTree<PQGB_PlaneIdentificationRegion, TQGB_PlaneIdentificationNodeHeap> {
public:
    TQGB_PlaneIdentificationTree(TRBTCompareFunction Compare, TQGB_PlaneIdentificationNodeHeap* NodeHeap = nullptr)
        : TRBTree(std::move(Compare), NodeHeap)
    {
    }
    TQGB_PlaneIdentificationTree(const TQGB_PlaneIdentificationTree& Source,
                                 TQGB_PlaneIdentificationNodeHeap* NodeHeap)
        : TRBTree(Source, NodeHeap)
    {
    }
};
