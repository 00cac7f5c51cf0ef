/*
 * Instantiates the pair-keyed tree that TIntIntObjectMap derives from, matching the header's
 * extern declaration.
 */
#include "foundation/containers/Unit_IntIntObjectMap.h"

template class TRBTree<TIntIntObjectMapRecord, TIntIntObjectMapRBTNodeHeap, TIntPairKeyOrder<TIntIntObjectMapRecord>>;
