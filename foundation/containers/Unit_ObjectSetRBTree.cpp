/*
 * Instantiates here the tree code that the header declares extern.
 */
#include "foundation/containers/Unit_ObjectSetRBTree.h"

template class TRBTree<void*, TObjectSetRBTNodeHeap, TObjectSetOrder>;
