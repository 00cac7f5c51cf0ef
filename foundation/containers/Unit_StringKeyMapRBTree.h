#pragma once
// What the string-keyed maps have in common: the key compares and the typed
// value operations by key.
//
// Keys are ordered by the collation of the user's locale, taken once from
// the environment on first use and kept for the whole run, so that a later
// change of the process locale cannot reorder a live map. A NUL inside a key
// collates as a blank. Two keys the collation calls equal but whose bytes
// differ (after that replacement) stay two keys, ordered by their bytes: a
// map must not merge them.
//
// The case-insensitive compare upper-cases ASCII letters only before
// collating. Its users key by identifiers, which must match the same way in
// every locale (a Turkish locale would otherwise fold "i" to a dotted capital).

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/containers/Unit_ElementHeap.h"
#include "foundation/containers/Unit_RBTree.h"

// Negative, zero or positive as A sorts before, equal to or after B.
int32_t CompareStringKeys(const std::string& A, const std::string& B);
int32_t CompareStringKeysIgnoreCase(const std::string& A, const std::string& B);

// The case-sensitive order of a record with a Key string.
template <typename TRecord>
struct TStringKeyOrder {
    static int32_t Compare(const TRecord& fstElement, const TRecord& secElement)
    {
        return CompareStringKeys(fstElement.Key, secElement.Key);
    }
};

// A map from a string Key to one Value. TOrder is the instance's default
// order, or void when the constructor installs a compare of its own.
template <typename TRecord, typename TValue, typename TNodeHeap, typename TOrder>
class TStringValueMapRBTree : public TRBTree<TRecord, TNodeHeap, TOrder> {
    using TBase = TRBTree<TRecord, TNodeHeap, TOrder>;

public:
    using typename TBase::PNode;
    using typename TBase::TRBTCompareFunction;
    using TBase::Remove;

    explicit TStringValueMapRBTree(TNodeHeap* NodeHeap) : TBase(TDefaultOrderTag{}, NodeHeap) {}
    TStringValueMapRBTree(TRBTCompareFunction Compare, TNodeHeap* NodeHeap) : TBase(std::move(Compare), NodeHeap) {}
    TStringValueMapRBTree(const TStringValueMapRBTree& Source, TNodeHeap* NodeHeap) : TBase(Source, NodeHeap) {}
    TStringValueMapRBTree(const TStringValueMapRBTree& Source, TRBTCompareFunction Compare, TNodeHeap* NodeHeap)
        : TBase(Source, std::move(Compare), NodeHeap)
    {
    }

    // Inserts the pair, or replaces the value of a present key; the stored
    // key text stays as first inserted. A replaced object is not freed.
    void SetValue(const std::string& Key, const TValue& Value)
    {
        PNode N = nullptr;
        if (!this->AddNode(TRecord{Key, Value}, N))
            N->Element.Value = Value;
    }

    // False for an absent key, Value then untouched.
    bool TryGetValue(const std::string& Key, TValue& Value)
    {
        PNode N = this->Find(TRecord{Key, TValue{}});
        if (N == nullptr)
            return false;
        Value = N->Element.Value;
        return true;
    }

    // Deletes the key's node; an absent key changes nothing.
    void Remove(const std::string& Key) { this->Remove(TRecord{Key, TValue{}}); }
};
