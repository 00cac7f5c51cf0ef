#pragma once
// A hash map from a pair of references to one pointer, for the same job as
// TPairMatchingTree (matching the two triangles that share an edge while a
// mesh is written triangle by triangle) where nobody walks the pairs in
// order: a lookup is a few probes into one flat table instead of a walk down
// a tree of separately allocated nodes. Unless the map is directed, (A, B)
// and (B, A) are the same pair.
//
// Open addressing with linear probing; a removal moves the entries behind
// it back, so the table holds no tombstones and stays short while pairs come
// and go, as edges do while they wait for their second face. The table keeps
// at most a quarter of its slots used: the pairs waiting at any time are few
// (the open border of what is built so far), and short probe runs are what
// makes the lookups cheap.
//
// The map owns nothing that Value points to.

#include <cstddef>
#include <cstdint>
#include <vector>

class TPairMatchingHash final {
public:
    explicit TPairMatchingHash(bool ADirected) : FDirected(ADirected) {}

    // Stores Value for the pair; an existing pair's value is overwritten.
    void SetValue(void* A, void* B, void* Value)
    {
        Normalise(A, B);
        if ((FCount + 1) * 4 > static_cast<int64_t>(FSlots.size()))
            Grow();
        size_t i = Home(A, B);
        while (FSlots[i].Used) {
            if (FSlots[i].Key1 == A && FSlots[i].Key2 == B) {
                FSlots[i].Value = Value;
                return;
            }
            i = (i + 1) & FMask;
        }
        FSlots[i] = {A, B, Value, true};
        ++FCount;
    }

    // True and Value set when the pair is stored; false and Value untouched
    // otherwise.
    bool TryGetValue(void* A, void* B, void*& Value) const
    {
        const int64_t i = Find(A, B);
        if (i < 0)
            return false;
        Value = FSlots[static_cast<size_t>(i)].Value;
        return true;
    }

    // TryGetValue and, when the pair was stored, Remove in one search.
    bool Take(void* A, void* B, void*& Value)
    {
        const int64_t i = Find(A, B);
        if (i < 0)
            return false;
        Value = FSlots[static_cast<size_t>(i)].Value;
        Erase(static_cast<size_t>(i));
        return true;
    }

    // When the pair is stored: Value set to its value, the pair removed,
    // true. Otherwise Make() is stored under the pair and set in Value,
    // false. One search either way; a Make that raises stores nothing.
    template <class TMake>
    bool TakeOrAdd(void* A, void* B, void*& Value, TMake&& Make)
    {
        if ((FCount + 1) * 4 > static_cast<int64_t>(FSlots.size()))
            Grow();
        Normalise(A, B);
        size_t i = Home(A, B);
        while (FSlots[i].Used) {
            if (FSlots[i].Key1 == A && FSlots[i].Key2 == B) {
                Value = FSlots[i].Value;
                Erase(i);
                return true;
            }
            i = (i + 1) & FMask;
        }
        void* Made = Make();
        FSlots[i] = {A, B, Made, true};
        ++FCount;
        Value = Made;
        return false;
    }

    // True when the pair was stored and is now removed.
    bool Remove(void* A, void* B)
    {
        const int64_t i = Find(A, B);
        if (i < 0)
            return false;
        Erase(static_cast<size_t>(i));
        return true;
    }

    int32_t Count() const { return static_cast<int32_t>(FCount); }
    bool Directed() const { return FDirected; }

private:
    struct TSlot {
        void* Key1;
        void* Key2;
        void* Value;
        bool Used;
    };

    void Normalise(void*& A, void*& B) const
    {
        if (!FDirected && reinterpret_cast<uintptr_t>(B) < reinterpret_cast<uintptr_t>(A)) {
            void* T = A;
            A = B;
            B = T;
        }
    }

    // Fibonacci hashing of the two addresses, the second turned so that
    // its low bits meet the first one's high bits: the table index is the
    // top of the product.
    size_t Home(const void* A, const void* B) const
    {
        const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(A));
        const uint64_t b = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(B));
        return static_cast<size_t>(((a ^ (b << 21 | b >> 43)) * 0x9E3779B97F4A7C15ull) >> FShift);
    }

    int64_t Find(void* A, void* B) const
    {
        if (FCount == 0)
            return -1;
        Normalise(A, B);
        size_t i = Home(A, B);
        while (FSlots[i].Used) {
            if (FSlots[i].Key1 == A && FSlots[i].Key2 == B)
                return static_cast<int64_t>(i);
            i = (i + 1) & FMask;
        }
        return -1;
    }

    // Frees slot I and moves back every entry of the run behind it that
    // could not be found any more across the gap.
    void Erase(size_t I)
    {
        size_t j = I;
        for (;;) {
            j = (j + 1) & FMask;
            if (!FSlots[j].Used)
                break;
            const size_t k = Home(FSlots[j].Key1, FSlots[j].Key2);
            // The entry at j stays where it is when its home lies cyclically
            // in (I, j].
            const bool Stays = I <= j ? (I < k && k <= j) : (I < k || k <= j);
            if (!Stays) {
                FSlots[I] = FSlots[j];
                I = j;
            }
        }
        FSlots[I].Used = false;
        --FCount;
    }

    void Grow()
    {
        std::vector<TSlot> Old;
        Old.swap(FSlots);
        const size_t Size = Old.empty() ? 64 : Old.size() * 2;
        FSlots.assign(Size, TSlot{nullptr, nullptr, nullptr, false});
        FMask = Size - 1;
        FShift = 64;
        for (size_t n = Size; n > 1; n >>= 1)
            --FShift;
        for (const TSlot& S : Old)
            if (S.Used) {
                size_t i = Home(S.Key1, S.Key2);
                while (FSlots[i].Used)
                    i = (i + 1) & FMask;
                FSlots[i] = S;
            }
    }

    std::vector<TSlot> FSlots;
    size_t FMask = 0;
    // 64 less the bits of the table size.
    int FShift = 64;
    int64_t FCount = 0;
    bool FDirected;
};
