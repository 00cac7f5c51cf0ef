/*
 * Instantiates only the object map's tree; the map's own methods stay inline.
 */
#include "foundation/containers/Unit_IntObjectMap.h"

template class TRBTree<TIntObjectMapRecord, TIntObjectMapRBTNodeHeap, TIntKeyOrder<TIntObjectMapRecord>>;
