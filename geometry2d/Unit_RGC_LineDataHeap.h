/*
 * Gives the rational graph's line data records an element heap of their own.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_RGraphTypes.h"

class TRGCLineDataHeap final : public TElementHeap<TRGraphLineData> {
public:
    TRGCLineDataHeap() : TElementHeap(256, 32, 85) {}
};
