/*
 * Defines the double-precision event record of the segment intersection and the pool that supplies
 * it.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_LSITypes.h"

using TDLSIEvent = TLSIEventRecord<double>;
using PDLSIEvent = TDLSIEvent*;

class TDLSIeventHeap final : public TElementHeap<TDLSIEvent> {
public:
    TDLSIeventHeap() : TElementHeap(256, 32, 85) {}
};
