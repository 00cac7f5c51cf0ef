#pragma once
// Priority queues of caller records ordered by a cost that a caller function
// computes from the record; the cheapest entry is on top. Every entry is
// registered under an integer id so that it can be removed (or re-queued with
// a new cost) by id without a search. Each queue is a red-black tree of its
// own whose nodes come from blocks of 1024 and are reused through a free-node
// stack: no node goes back to the heap before the queue is destroyed.
//
// Order: cost ascending, equal costs by the record's address ascending (or,
// for a queue made with TPriorityQueueTieOrder::ptoId, by the id ascending, so
// that two runs over the same input pop in the same order). An entry equal in
// cost and tie key to a queued one is not added again.
// Callers keep two rules: an id holds at most one entry at a time, and a
// record is queued at most once at a time. To change a cost: Remove(id,
// false), then Insert with the same record and id. The queue never touches
// the records.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_FastLists.h"

enum class TPriorityQueueNodeColor : uint8_t { ncBlack = 0, ncRed = 1 };

template <typename TCost>
struct TPriorityQueueTreeNodeOf {
    TPriorityQueueTreeNodeOf* Left;
    TPriorityQueueTreeNodeOf* Right;
    TPriorityQueueTreeNodeOf* Parent; // nil for the root
    TPriorityQueueNodeColor Color;
    void* Data;  // the caller's record; nil in a free node
    int32_t Id;  // -1 in a free node
    TCost Cost;  // 0 in a free node
};

using TPriorityQueueTreeNode = TPriorityQueueTreeNodeOf<float>;
using PPriorityQueueTreeNode = TPriorityQueueTreeNode*;
using TInt64PriorityQueueTreeNode = TPriorityQueueTreeNodeOf<int64_t>;
using PInt64PriorityQueueTreeNode = TInt64PriorityQueueTreeNode*;

// Must answer the same cost for the same record while the record is queued.
using TPriorityQueueCostFunction = std::function<float(void* AValue)>;
using TInt64PriorityQueueCostFunction = std::function<int64_t(void* AValue)>;

enum class TPriorityQueueTieOrder : uint8_t { ptoAddress = 0, ptoId = 1 };

template <typename TCost>
class TPriorityQueueOf {
public:
    using TNode = TPriorityQueueTreeNodeOf<TCost>;
    using TCostFunction = std::function<TCost(void* AValue)>;
    static constexpr int32_t NodesPerBlock = 1024;

    explicit TPriorityQueueOf(TCostFunction ACostFunction,
                              TPriorityQueueTieOrder ATieOrder = TPriorityQueueTieOrder::ptoAddress);
    virtual ~TPriorityQueueOf();
    TPriorityQueueOf(const TPriorityQueueOf&) = delete;
    TPriorityQueueOf& operator=(const TPriorityQueueOf&) = delete;

    // Queues Data under Id (Id >= 0; a negative Id raises EListError
    // "invalid array index" and changes nothing).
    void Insert(void* Data, int32_t Id);
    // Removes the entry of Id. An Id without entry raises EListError
    // "node not found" when MustExist, else nothing happens.
    void Remove(int32_t Id, bool MustExist);
    // The record of the cheapest entry, nil when the queue is empty.
    void* GetTop() const;
    // The records of all entries in ascending order; the list stays owned by
    // the queue and is refilled by the next call.
    std::vector<void*>& GetSortedList();

    TNode* GetRoot() const { return FRoot; }
    TNode* GetSentinel() { return &FSentinel; }
    const TNode* GetSentinel() const { return &FSentinel; }

    int32_t Count() const { return FEntryCount; }
    // Nodes in all blocks (a multiple of 1024).
    int32_t Capacity() const { return FCapacity; }
    // Length of the id index: one more than the highest id ever inserted.
    int32_t IdIndexCount() const { return FIdIndex.Count(); }
    // The node of Id, nil when Id has no entry.
    TNode* NodeOfId(int32_t Id) const
    {
        return Id >= 0 && Id < FIdIndex.Count() ? static_cast<TNode*>(FIdIndex.Get(Id)) : nullptr;
    }

private:
    int32_t Compare(TCost CostA, const void* DataA, int32_t IdA, const TNode* B) const;
    TNode* NewNode();
    void DeleteNode(TNode* Z);

    TNode FSentinel;
    TNode* FNil;
    TNode* FRoot;
    std::vector<TNode*> FBlocks;
    int32_t FCapacity = 0;
    int32_t FUsed = 0;
    int32_t FEntryCount = 0;
    TCostFunction FCostFunction;
    TPriorityQueueTieOrder FTieOrder;
    TFastStack FFreeNodes;
    std::vector<void*> FSortedList;
    TFastPointerList FIdIndex;
};

extern template class TPriorityQueueOf<float>;
extern template class TPriorityQueueOf<int64_t>;

// Costs compare as 32-bit floats; a cost that is not a number sorts after
// every number.
class TPriorityQueue : public TPriorityQueueOf<float> {
public:
    using TPriorityQueueOf<float>::TPriorityQueueOf;
};

// Costs compare as signed 64-bit integers.
class TInt64PriorityQueue : public TPriorityQueueOf<int64_t> {
public:
    using TPriorityQueueOf<int64_t>::TPriorityQueueOf;
};
