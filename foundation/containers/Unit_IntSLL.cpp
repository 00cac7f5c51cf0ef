/*
 * Supplies the list code that the header's extern template declaration promises.
 */
#include "foundation/containers/Unit_IntSLL.h"

template class TSinglyLinkedList<int32_t, TIntSLLNodeHeap>;
