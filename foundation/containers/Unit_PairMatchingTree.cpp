/*
 * Instantiates the whole tree template for pair entries ordered by address.
 */
#include "foundation/containers/Unit_PairMatchingTree.h"

template class TRBTree<TPairMatchingTreeEntry, TPairMatchingNodeHeap, TPairMatchingOrder>;
