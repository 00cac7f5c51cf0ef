/*
 * Binds the generic event list node record to GMP rational coordinates and gives it an element
 * heap.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_RLSI_EventHeap.h"

using TRLSIEventListNode = TLSIEventListNodeRecord<PMPQ_Struct>;
using PRLSIEventListNode = TRLSIEventListNode*;

class TRLSIeventListNodeHeap final : public TElementHeap<TRLSIEventListNode> {
public:
    TRLSIeventListNodeHeap() : TElementHeap(256, 32, 85) {}
};
