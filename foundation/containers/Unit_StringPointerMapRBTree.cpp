/*
 * Compiles the string-to-pointer map, which has no default order, and gives each map a compare
 * that follows its own case flag.
 */
#include "foundation/containers/Unit_StringPointerMapRBTree.h"

template class TRBTree<TStringPointerMap, TStringPointerMapRBTNodeHeap, void>;
template class TStringValueMapRBTree<TStringPointerMap, void*, TStringPointerMapRBTNodeHeap, void>;

// The compare reads FCaseSensitive through this at each call. That member is initialised after the
// base, so the base constructor must not compare elements.
TStringPointerMapRBTree::TStringPointerMapRBTree(bool ACaseSensitive, TStringPointerMapRBTNodeHeap* NodeHeap)
    : TMap([this](const TStringPointerMap& a, const TStringPointerMap& b) { return CompareElements(a, b); }, NodeHeap),
      FCaseSensitive(ACaseSensitive)
{
}

TStringPointerMapRBTree::TStringPointerMapRBTree(const TStringPointerMapRBTree& Source,
                                                 TStringPointerMapRBTNodeHeap* NodeHeap)
    : TMap(Source, [this](const TStringPointerMap& a, const TStringPointerMap& b) { return CompareElements(a, b); },
           NodeHeap),
      FCaseSensitive(Source.FCaseSensitive)
{
}

int32_t TStringPointerMapRBTree::CompareElements(const TStringPointerMap& fstElement,
                                                 const TStringPointerMap& secElement) const
{
    // With the flag set "Key" and "KEY" are two keys; without it they compare equal.
    if (FCaseSensitive)
        return CompareStringKeys(fstElement.Key, secElement.Key);
    return CompareStringKeysIgnoreCase(fstElement.Key, secElement.Key);
}
