/*
 * Compiles the string-to-object map and adds the operations that delete stored objects.
 */
#include "foundation/containers/Unit_StringObjMapRBTree.h"

template class TRBTree<TStringObjMap, TStringObjMapRBTNodeHeap, TStringKeyOrder<TStringObjMap>>;
template class TStringValueMapRBTree<TStringObjMap, TObject*, TStringObjMapRBTNodeHeap, TStringKeyOrder<TStringObjMap>>;

void TStringObjMapRBTree::Remove(const std::string& Key, bool FreeObject)
{
    PNode N = Find(TStringObjMap{Key, nullptr});
    if (N == nullptr)
        return;
    // The object goes first, because its pointer is reached through the node.
    if (FreeObject) {
        delete N->Element.Value;
        N->Element.Value = nullptr;
    }
    DeleteNode(N);
}

void TStringObjMapRBTree::FreeObjects()
{
    PNode N = First();
    // Each object must be stored under one key only, or it would be deleted twice.
    for (int32_t i = 0; i < Count(); ++i) {
        delete N->Element.Value;
        N->Element.Value = nullptr;
        MoveNext(N);
    }
}
