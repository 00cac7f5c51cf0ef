/*
 * Holds the one instantiation that the header's extern template declaration refers to.
 */
#include "foundation/containers/Unit_PointerRBTree.h"

template class TRBTree<void*, TPointerRBTNodeHeap>;
