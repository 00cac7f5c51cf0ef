/*
 * Supplies the trapezoid records of the double-precision trapezoidation from an element pool.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_DSeidelTriaTypes.h"

class TDSTriaTrapHeap final : public TElementHeap<TDSTriaTrap> {
public:
    TDSTriaTrapHeap() : TElementHeap(256, 32, 85) {}
};
