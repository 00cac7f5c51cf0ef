#pragma once
// A growable list of planar single-precision points kept in blocks that
// never move (point i in block i div block size, slot i mod block size);
// new blocks are zeroed. It also tells the winding of the polygon through
// its points.

#include <cstdint>
#include <vector>

#include "foundation/math/Unit_Generic2DFloatGeometry.h"

enum TGF2DPointListOrientation : uint8_t { ploUndefined = 0, ploClockWise = 1, ploCounterClockWise = 2 };

class TGF2DPointList {
public:
    // A block size below 1 is taken as 1.
    explicit TGF2DPointList(int32_t ABlockSize);
    ~TGF2DPointList();
    TGF2DPointList(const TGF2DPointList&) = delete;
    TGF2DPointList& operator=(const TGF2DPointList&) = delete;

    // Frees all blocks.
    void Clear();
    // A new zeroed point at the end.
    PGF2DPoint NewPoint();
    void Add(float X, float Y);
    // Raises EListError "invalid array index" outside 0 .. Count - 1.
    PGF2DPoint Get(int32_t Index) const;
    // Appends every point of Source moved by (DX, DY), in source order or,
    // with Reverse, from the last to the first.
    void AddShifted(const TGF2DPointList& Source, bool Reverse, float DX, float DY);
    // The winding at the leftmost point (the upper one among equals). With
    // Closed the last point repeats the first and is left out. Fewer than
    // three points, or collinear neighbours there: ploUndefined.
    TGF2DPointListOrientation GetOrientation(bool Closed) const;

    int32_t Count() const { return FCount; }
    int32_t BlockSize() const { return FBlockSize; }
    int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }

private:
    std::vector<TGF2DPoint*> FBlocks;
    TGF2DPoint* FCurrentBlock = nullptr;
    int32_t FCount = 0;
    int32_t FFill;
    int32_t FBlockSize;
};
