/*
 * Binds TElementHeap to line records with fixed constructor arguments.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_DGraphTypes.h"

class TDGCLineHeap final : public TElementHeap<TDGraphLine> {
public:
    TDGCLineHeap() : TElementHeap(256, 32, 85) {}
};
