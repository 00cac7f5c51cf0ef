#pragma once
// Layer heights to layer indices, so that layers of several slice files meet
// by height: the combined stack of a grouped file, the current layer of a
// slice view, the layers an export writes. Heights are keyed on a grid of
// 0.1 um (round(z * 10000) in single, halves to even); a height without an
// exact key falls back to the nearest layer below, or to the next one when
// that lies within a tenth of the way from the lower layer to the height.
//
// Positions are the keys' ranks in ascending order (the map's own layer
// index); the stored value is the layer's index in its source file. The
// keys are kept as a sorted array, brought up to date on the first read
// after a change, so every positional access is a binary search or an
// index: callers walk all layers of a stack of 10,000s through them.
// Additions in ascending height keep the array sorted as they come; only a
// map with additions out of order changes on its next read, so such a map
// is read by one thread at a time (as every slice object is).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class TQGS_SliceFile;

class TQGS_LayerMap : public TObject {
public:
    TQGS_LayerMap() = default;

    // The key of a height; heights beyond the 32-bit grid saturate, and a
    // NaN height takes the lowest key.
    static int32_t KeyOf(float Z);

    // Key(Z) -> Index; an existing key takes the new index (last writer wins).
    void AddLayer(int32_t Index, float Z);
    void Clear();
    int32_t GetCount() const;
    // The I-th smallest height; -1.0 outside 0 .. count - 1.
    float GetZ(int32_t I) const;
    // The stored value of the I-th smallest height; -1 outside the range.
    int32_t GetSourceIndex(int32_t I) const;
    // The stored value of Z's key, else of the nearest position; -1 outside
    // the stack.
    int32_t FindLayer(float Z) const;
    // A position, not a stored value; -1 for an empty map and for heights
    // more than 5e-5 below the first or above the last layer.
    int32_t FindNearestLayer(float Z) const;
    // Adds every layer of File; with a z scale other than 1 (beyond 5e-5) a
    // stretched stack from the bottom of the file's z range, a layer every
    // thickness, each showing the source layer nearest to its unscaled
    // height. That stack needs two layers, a thickness above 1e-4 (the first
    // layer distance when the file's own is not) and a layer count that is
    // finite and at most MaxStretchedLayers; otherwise nothing is added.
    void BuildFromSliceFile(TQGS_SliceFile& File, float ZScale);
    // 4,194,304 layers: 420 m of 0.1 mm layers, far beyond any machine.
    static constexpr int32_t MaxStretchedLayers = 1 << 22;
    // Every height of Other, raised by Shift, under Other's position as
    // index; with AddTopLayer one more a thickness above the last, with
    // Other's count as index. Nothing for an empty Other.
    void MergeShifted(const TQGS_LayerMap& Other, bool AddTopLayer, float Thickness, float Shift);

private:
    struct TEntry {
        int32_t Key;
        int32_t Value;
    };
    // FindNearestLayer on the sorted entries, given Z's key K and the first
    // position whose key is not below K.
    int32_t NearestPosition(float Z, int64_t K, size_t AtOrAbove) const;
    // Sorts the keys added since the last read into the sorted part.
    void Normalize() const;
    const std::vector<TEntry>& Entries() const
    {
        if (FSorted < FEntries.size()) {
            Normalize();
        }
        return FEntries;
    }

    // The first FSorted entries are sorted with unique keys; later ones are
    // additions in their order, not yet merged.
    mutable std::vector<TEntry> FEntries;
    mutable size_t FSorted = 0;
};
