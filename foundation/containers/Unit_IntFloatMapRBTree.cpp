/*
 * Holds the explicit instantiations that the header's extern template declarations refer to.
 */
#include "foundation/containers/Unit_IntFloatMapRBTree.h"

template class TRBTree<TIntFloatMap, TIntFloatMapRBTNodeHeap, TIntKeyOrder<TIntFloatMap>>;
template class TIntValueMapRBTree<TIntFloatMap, float, TIntFloatMapRBTNodeHeap>;
