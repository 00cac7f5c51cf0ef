/*
 * Binds TElementHeap to triangle records and fixes its three constructor arguments.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_DGraphTypes.h"

class TDGCTriangleHeap final : public TElementHeap<TDGraphTriangle> {
public:
    TDGCTriangleHeap() : TElementHeap(256, 32, 85) {}
};
