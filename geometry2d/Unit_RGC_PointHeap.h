/*
 * Gives the rational graph's point records an element heap of their own.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_RGraphTypes.h"

class TRGCPointHeap final : public TElementHeap<TRGraphPoint> {
public:
    TRGCPointHeap() : TElementHeap(256, 32, 85) {}
};
