/*
 * Supplies the tree code behind TIntSet, whose own methods stay inline.
 */
#include "foundation/containers/Unit_IntSetRBTree.h"

template class TRBTree<int32_t, TIntSetRBTNodeHeap, TIntSetOrder>;
