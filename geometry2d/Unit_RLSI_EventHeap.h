/*
 * Binds the generic event record to GMP rational coordinates and gives it an element heap.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/math/Unit_GMP.h"
#include "geometry2d/Unit_LSITypes.h"

using TRLSIEvent = TLSIEventRecord<PMPQ_Struct>;
using PRLSIEvent = TRLSIEvent*;

class TRLSIEventHeap final : public TElementHeap<TRLSIEvent> {
public:
    TRLSIEventHeap() : TElementHeap(256, 32, 85) {}
};
