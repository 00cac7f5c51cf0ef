/*
 * Instantiates the region tree's template members, which the header's extern declaration keeps
 * other units from instantiating.
 */
#include "mesh/boolean/Unit_QGB_PlaneIdentificationTree.h"

template class TRBTree<PQGB_PlaneIdentificationRegion, TQGB_PlaneIdentificationNodeHeap>;
