/*
 * Supplies the node records of the double-precision trapezoidation from an element pool.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_DSeidelTriaTypes.h"

class TDSTriaNodeHeap final : public TElementHeap<TDSTriaNode> {
public:
    TDSTriaNodeHeap() : TElementHeap(256, 32, 85) {}
};
