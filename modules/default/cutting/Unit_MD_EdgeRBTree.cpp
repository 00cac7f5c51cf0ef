/*
 * Holds the explicit instantiation that the header's extern template declaration relies on.
 */
#include "modules/default/cutting/Unit_MD_EdgeRBTree.h"

template class TRBTree<TMDEdgePoint, TEdgeRBTNodeHeap, TMDEdgePointOrder>;
