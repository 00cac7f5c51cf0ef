/*
 * Instantiates the integer map's tree and its by-key operations.
 */
#include "foundation/containers/Unit_IntMapRBTree.h"

template class TRBTree<TIntMap, TIntMapRBTNodeHeap, TIntKeyOrder<TIntMap>>;
template class TIntValueMapRBTree<TIntMap, int32_t, TIntMapRBTNodeHeap>;
