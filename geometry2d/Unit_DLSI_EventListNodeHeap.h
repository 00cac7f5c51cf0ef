/*
 * Defines the list node record that goes with the double-precision intersection events, and a pool
 * for such nodes.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "geometry2d/Unit_DLSI_EventHeap.h"

using TDLSIEventListNode = TLSIEventListNodeRecord<double>;
using PDLSIEventListNode = TDLSIEventListNode*;

class TDLSIeventListNodeHeap final : public TElementHeap<TDLSIEventListNode> {
public:
    TDLSIeventListNodeHeap() : TElementHeap(256, 32, 85) {}
};
