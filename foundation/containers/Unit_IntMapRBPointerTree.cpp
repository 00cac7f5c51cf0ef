/*
 * Instantiates the pointer map's tree and its by-key operations.
 */
#include "foundation/containers/Unit_IntMapRBPointerTree.h"

template class TRBTree<TIntPtrMap, TIntPtrMapRBTNodeHeap, TIntKeyOrder<TIntPtrMap>>;
template class TIntValueMapRBTree<TIntPtrMap, void*, TIntPtrMapRBTNodeHeap>;
