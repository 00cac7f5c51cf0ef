#pragma once
// A min-heap of caller records under float costs, registered by integer id
// like TPriorityQueue, and popping in exactly the order of one made with
// TPriorityQueueTieOrder::ptoId: cost ascending, a cost that is not a number
// after every number, equal costs (or two non-numbers) by id ascending, so
// that two runs over the same input pop alike wherever the records lie. For
// callers that re-queue many records per step: an insert or removal moves
// entries within one array of 16-byte entries, four children to a cache line,
// where the tree walks a scattered node per level.
//
// Callers keep the queue's rules: an id holds at most one entry at a time
// (inserting under an id that has one replaces it), and a record is queued at
// most once at a time. The heap never touches the records.

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_Exception.h"

class TCostHeap {
public:
    // Queues Data under Id (Id >= 0; a negative Id raises EListError
    // "invalid array index" and changes nothing).
    void Insert(void* Data, int32_t Id, float Cost)
    {
        if (Id < 0)
            throw EListError("invalid array index");
        if (static_cast<size_t>(Id) >= FPosition.size())
            FPosition.resize(static_cast<size_t>(Id) + 1, -1);
        else if (FPosition[static_cast<size_t>(Id)] >= 0)
            Remove(Id);
        FEntries.push_back({Cost, Id, Data});
        SiftUp(FEntries.size() - 1, FEntries.back());
    }
    // Removes the entry of Id; nothing happens when Id has none.
    void Remove(int32_t Id)
    {
        if (Id < 0 || static_cast<size_t>(Id) >= FPosition.size() || FPosition[static_cast<size_t>(Id)] < 0)
            return;
        const size_t at = static_cast<size_t>(FPosition[static_cast<size_t>(Id)]);
        FPosition[static_cast<size_t>(Id)] = -1;
        const TEntry last = FEntries.back();
        FEntries.pop_back();
        if (at == FEntries.size())
            return;
        if (at > 0 && Before(last, FEntries[(at - 1) / Arity]))
            SiftUp(at, last);
        else
            SiftDown(at, last);
    }
    // The record of the cheapest entry, nil when the heap is empty.
    void* GetTop() const { return FEntries.empty() ? nullptr : FEntries.front().Data; }
    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    bool Contains(int32_t Id) const
    {
        return Id >= 0 && static_cast<size_t>(Id) < FPosition.size() && FPosition[static_cast<size_t>(Id)] >= 0;
    }

private:
    static constexpr size_t Arity = 4;
    struct TEntry {
        float Cost;
        int32_t Id;
        void* Data;
    };

    static bool Before(const TEntry& A, const TEntry& B)
    {
        if (A.Cost < B.Cost)
            return true;
        if (A.Cost > B.Cost)
            return false;
        if (!(A.Cost == B.Cost)) {
            const bool a = std::isnan(A.Cost);
            const bool b = std::isnan(B.Cost);
            if (a != b)
                return b;
        }
        return A.Id < B.Id;
    }
    void Place(size_t At, const TEntry& E)
    {
        FEntries[At] = E;
        FPosition[static_cast<size_t>(E.Id)] = static_cast<int32_t>(At);
    }
    void SiftUp(size_t At, TEntry E)
    {
        while (At > 0) {
            const size_t parent = (At - 1) / Arity;
            if (!Before(E, FEntries[parent]))
                break;
            Place(At, FEntries[parent]);
            At = parent;
        }
        Place(At, E);
    }
    void SiftDown(size_t At, TEntry E)
    {
        const size_t n = FEntries.size();
        for (;;) {
            const size_t first = At * Arity + 1;
            if (first >= n)
                break;
            const size_t end = first + Arity < n ? first + Arity : n;
            size_t best = first;
            for (size_t c = first + 1; c < end; ++c)
                if (Before(FEntries[c], FEntries[best]))
                    best = c;
            if (!Before(FEntries[best], E))
                break;
            Place(At, FEntries[best]);
            At = best;
        }
        Place(At, E);
    }

    std::vector<TEntry> FEntries;
    // Heap slot by id, -1 for an id without entry.
    std::vector<int32_t> FPosition;
};
