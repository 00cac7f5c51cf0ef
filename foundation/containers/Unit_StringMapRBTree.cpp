/*
 * Compiles the tree and map templates once for records of two strings.
 */
#include "foundation/containers/Unit_StringMapRBTree.h"

template class TRBTree<TStringMap, TStringMapRBTNodeHeap, TStringKeyOrder<TStringMap>>;
template class TStringValueMapRBTree<TStringMap, std::string, TStringMapRBTNodeHeap, TStringKeyOrder<TStringMap>>;
