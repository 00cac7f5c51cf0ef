/*
 * Instantiates the string map's tree and its by-key operations.
 */
#include "foundation/containers/Unit_IntStringMapRBTree.h"

template class TRBTree<TIntStringMap, TIntStringMapRBTNodeHeap, TIntKeyOrder<TIntStringMap>>;
template class TIntValueMapRBTree<TIntStringMap, std::string, TIntStringMapRBTNodeHeap>;
