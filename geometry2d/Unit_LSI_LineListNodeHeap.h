/*
 * Pools the line nodes that the sweep chains by start point and status entry.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_LSITypes.h"

class TLSIlineListNodeHeap final : public TElementHeap<TLSILineListNode> {
public:
    TLSIlineListNodeHeap() : TElementHeap(256, 32, 85) {}
};
