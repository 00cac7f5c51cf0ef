/*
 * Binds TElementHeap to line data records and fixes its three constructor arguments.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_DGraphTypes.h"

class TDGCLineDataHeap final : public TElementHeap<TDGraphLineData> {
public:
    TDGCLineDataHeap() : TElementHeap(256, 32, 85) {}
};
