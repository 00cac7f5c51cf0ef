/*
 * Gives rMDImEdgeData records an element heap type with its constructor arguments fixed.
 */
#pragma once
#include "foundation/containers/Unit_ElementHeap.h"
#include "modules/default/cutting/Unit_MeshDissectionTypes.h"

class TMDImEdgeDataHeap final : public TElementHeap<rMDImEdgeData> {
public:
    TMDImEdgeDataHeap() : TElementHeap(256, 32, 85) {}
};
