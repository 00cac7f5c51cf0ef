/*
 * Binds TElementHeap to point records and fixes its three constructor arguments.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_DGraphTypes.h"

class TDGCPointHeap final : public TElementHeap<TDGraphPoint> {
public:
    TDGCPointHeap() : TElementHeap(256, 32, 85) {}
};
