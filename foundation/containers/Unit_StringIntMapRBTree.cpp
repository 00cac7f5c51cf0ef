/*
 * Compiles the tree and map templates once for records of string and integer.
 */
#include "foundation/containers/Unit_StringIntMapRBTree.h"

template class TRBTree<TStringIntMap, TStringIntMapRBTNodeHeap, TStringKeyOrder<TStringIntMap>>;
template class TStringValueMapRBTree<TStringIntMap, int32_t, TStringIntMapRBTNodeHeap, TStringKeyOrder<TStringIntMap>>;
