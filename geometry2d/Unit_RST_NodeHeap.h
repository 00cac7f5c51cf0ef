/*
 * Gives the rational trapezoidation's search nodes an element heap of their own.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_RSeidelTriaTypes.h"

class TRSTriaNodeHeap final : public TElementHeap<TRSTriaNode> {
public:
    TRSTriaNodeHeap() : TElementHeap(256, 32, 85) {}
};
