/*
 * Gives the rational trapezoidation's trapezoid records an element heap of their own.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_RSeidelTriaTypes.h"

class TRSTriaTrapHeap final : public TElementHeap<TRSTriaTrap> {
public:
    TRSTriaTrapHeap() : TElementHeap(256, 32, 85) {}
};
