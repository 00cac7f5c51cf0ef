/*
 * Supplies the tree code that the header's extern template declaration promises.
 */
#include "foundation/containers/Unit_IntRBTree.h"

template class TRBTree<int32_t, TIntRBTNodeHeap, TIntRBTreeOrder>;
