/*
 * Gives the rational graph's line records an element heap of their own.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_RGraphTypes.h"

class TRGCLineHeap final : public TElementHeap<TRGraphLine> {
public:
    TRGCLineHeap() : TElementHeap(256, 32, 85) {}
};
