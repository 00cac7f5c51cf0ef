/*
 * Gives rMDEdgeData records an element heap type with its constructor arguments fixed.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "modules/default/cutting/Unit_MeshDissectionTypes.h"

class TMDEdgeDataHeap final : public TElementHeap<rMDEdgeData> {
public:
    TMDEdgeDataHeap() : TElementHeap(256, 32, 85) {}
};
