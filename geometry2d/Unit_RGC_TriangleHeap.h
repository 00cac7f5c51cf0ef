/*
 * Gives the rational graph's triangle records an element heap of their own.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_RGraphTypes.h"

class TRGCTriangleHeap final : public TElementHeap<TRGraphTriangle> {
public:
    TRGCTriangleHeap() : TElementHeap(256, 32, 85) {}
};
