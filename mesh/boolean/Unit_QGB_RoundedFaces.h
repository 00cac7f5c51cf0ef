#pragma once
// Rounding the exact points of the arrangement to singles can flatten a
// sliver or turn it over its neighbour. The written faces are first mended
// here, on the kept faces of the arrangement, without moving any rounded
// point: a face whose rounded orientation (tested exactly against the
// oriented normal of its exact plane) is not positive is flipped with a
// coplanar neighbour when both new faces are positive, and an edge whose two
// ends round to one point is collapsed onto that point when the surface
// stays a closed 2-manifold there. A face without area whose corner rounded
// onto its opposite edge is taken into the face beyond that edge, which is
// split at the corner, whatever plane that face lies in. A folded face with
// no neighbour in its plane is last flipped with a neighbour in another
// plane when the two new faces are positive against both exact normals.
// What none of these mends, where an edge of the face runs from a new point
// to a point in the same or a neighbouring grid cell, has that edge
// collapsed: the new point is written as the other end when every face
// that changes stays positive. Where the result read back onto the grid
// still crosses itself, a new point may last be written at another corner
// of its grid cell. Where the singles cross still, or a face stays folded,
// a new point may be written as a point within a grid step that it shares
// an edge with, or at another single inside its grid cell, and last a few
// grid steps away. No other point is ever written elsewhere.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/math/Unit_GMP.h"

// 64-bit keys (edges as point pairs) to int32 values, open addressing with
// linear probing: on a large result it holds three edges per face in well
// under half of what a node-based map takes.
class TQGB_EdgeTable {
public:
    bool Empty() const { return FSize == 0; }

    void Reserve(size_t N)
    {
        size_t capacity = 16;
        while (capacity * 7 < N * 8)
            capacity <<= 1;
        if (capacity > FKeys.size())
            Rehash(capacity);
    }

    // The value stored under Key, Value put there when there was none;
    // second tells which.
    std::pair<int32_t*, bool> Emplace(uint64_t Key, int32_t Value)
    {
        // Up to seven eighths full: the keys spread evenly, so probes stay short.
        if ((FSize + 1) * 8 > FKeys.size() * 7)
            Rehash(std::max<size_t>(16, FKeys.size() * 2));
        size_t i = Home(Key);
        for (; FKeys[i] != Free; i = (i + 1) & FMask)
            if (FKeys[i] == Key)
                return {&FValues[i], false};
        FKeys[i] = Key;
        FValues[i] = Value;
        ++FSize;
        return {&FValues[i], true};
    }

    const int32_t* Find(uint64_t Key) const
    {
        if (FKeys.empty())
            return nullptr;
        for (size_t i = Home(Key); FKeys[i] != Free; i = (i + 1) & FMask)
            if (FKeys[i] == Key)
                return &FValues[i];
        return nullptr;
    }

    // Removes Key, shifting back the entries probed past it so that no
    // probe chain breaks.
    void Erase(uint64_t Key)
    {
        if (FKeys.empty())
            return;
        size_t i = Home(Key);
        while (FKeys[i] != Key) {
            if (FKeys[i] == Free)
                return;
            i = (i + 1) & FMask;
        }
        for (size_t j = (i + 1) & FMask; FKeys[j] != Free; j = (j + 1) & FMask) {
            const size_t home = Home(FKeys[j]);
            // j may fill the hole at i unless its home lies cyclically in (i, j].
            const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
            if (!between) {
                FKeys[i] = FKeys[j];
                FValues[i] = FValues[j];
                i = j;
            }
        }
        FKeys[i] = Free;
        --FSize;
    }

private:
    // Point indices are not negative, so no edge has this key.
    static constexpr uint64_t Free = ~uint64_t(0);

    size_t Home(uint64_t Key) const { return static_cast<size_t>((Key * 0x9E3779B97F4A7C15ull) >> FShift); }

    void Rehash(size_t Capacity)
    {
        std::vector<uint64_t> keys(Capacity, Free);
        std::vector<int32_t> values(Capacity, 0);
        keys.swap(FKeys);
        values.swap(FValues);
        FMask = Capacity - 1;
        FShift = 64;
        for (size_t c = Capacity; c > 1; c >>= 1)
            --FShift;
        FSize = 0;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i] != Free)
                Emplace(keys[i], values[i]);
    }

    std::vector<uint64_t> FKeys;
    std::vector<int32_t> FValues;
    size_t FMask = 0;
    int32_t FShift = 64;
    size_t FSize = 0;
};

struct TQGB_RoundedFace {
    int32_t P[3];  // point indices, counter-clockwise seen from the front
    int64_t N[3];  // oriented normal of the exact plane
    int32_t Plane; // faces with equal Plane lie in one exact plane
    int32_t Face;  // the arrangement face the written face stems from; -1 once removed
};

struct TQGB_RoundedFaceMend {
    int32_t Flips = 0;
    int32_t Collapses = 0;
    // Faces without area, one corner on the inside of the opposite edge,
    // merged into the neighbour beyond that edge by splitting it there.
    int32_t Splits = 0;
    // Folded faces flipped with a neighbour in another plane.
    int32_t BentFlips = 0;
    // Faces still not positive after mending.
    int32_t Remaining = 0;
    // Flips made for the grid copy, and faces whose grid copy stays turned
    // over (see MendRoundedFaces).
    int32_t GridFlips = 0;
    int32_t GridRemaining = 0;
    // Crossing pairs and coplanar overlaps the grid copy still has.
    int32_t GridCrossings = 0;
    // Short edges between new points a grid step apart taken out because
    // the grid copy crossed there.
    int32_t GridCollapses = 0;
    // New points written at another corner of their grid cell because the
    // grid copy crossed there.
    int32_t GridMoves = 0;
    // Flips made because the written singles of two faces crossed, and the
    // crossing pairs of singles left after them.
    int32_t SingleFlips = 0;
    int32_t SingleCrossings = 0;
    // Edges from a new point to a point within a grid step taken out
    // because the singles still crossed there.
    int32_t SingleCollapses = 0;
    // New points written at another single of their grid cell because the
    // singles still crossed there.
    int32_t SingleMoves = 0;
    // New points written up to a few grid steps away, beyond their grid
    // cell, because the singles crossed still after every other mend.
    int32_t SingleFarMoves = 0;
    // Strips of faces triangulated afresh inside their outline, no point
    // moving, because the singles crossed still after the far moves.
    int32_t SingleRegions = 0;
    // 1 where the mend ran once more from the rounded faces, its flips for
    // the grid copy kept from crossing the singles, because the first run
    // left the singles crossing, and the second left fewer.
    int32_t GuardedRemends = 0;
};

// The grid cell a reader floors the single F to, floor(F / Scale) exactly:
// the quotient in double is within one of it, and the sign of F - g Scale,
// rounded once by fma, tells the side.
inline double GridCellOf(float F, double Scale)
{
    const double c = F;
    double g = std::floor(c / Scale);
    if (std::fma(-g, Scale, c) < 0.0)
        g -= 1.0;
    else if (std::fma(-(g + 1.0), Scale, c) >= 0.0)
        g += 1.0;
    return g;
}

// The least single that floors to grid cell G: the grid node itself as a
// reader sees it.
inline float GridNodeSingle(double G, double Scale)
{
    float f = static_cast<float>(G * Scale);
    while (GridCellOf(f, Scale) < G)
        f = std::nextafter(f, HUGE_VALF);
    for (float below = std::nextafter(f, -HUGE_VALF); GridCellOf(below, Scale) >= G;
         below = std::nextafter(below, -HUGE_VALF))
        f = below;
    return f;
}

// -1, 0 or +1: the sign of N . ((B - A) x (C - A)), exact.
int32_t RoundedFaceSign(TGMPLibrary* GMP, const float* A, const float* B, const float* C, const int64_t* N);

// What reading the written result back onto the grid makes of it.
struct TQGB_GridCopy {
    // Per point, the grid cells its three singles floor to.
    const std::vector<float>* Cells = nullptr;
    // Per point, nonzero where it is not an exact grid node; a face of
    // grid nodes only is its exact self on the grid.
    const std::vector<uint8_t>* NewPoint = nullptr;
    // Fills the pairs of live faces whose grid copies cross, touch or
    // overlap and returns how many more it found that name no pair.
    std::function<int32_t(const std::vector<TQGB_RoundedFace>& Faces, std::vector<std::pair<int32_t, int32_t>>& Pairs)>
        FindCrossings;
    // Where set, a new point at which the grid copy still crosses may be
    // written at another corner of the grid cell it lies in: the written
    // singles (the very array passed as XYZ) and Cells, changed in place,
    // with Scale the grid step.
    std::vector<float>* MovableXYZ = nullptr;
    std::vector<float>* MovableCells = nullptr;
    double Scale = 0;
    // Set, the points are grid nodes in grid units (XYZ, Cells and both
    // movable arrays are one array, Scale is 1): what is mended is the grid
    // copy itself, written later as the singles that floor to those nodes.
    // No point then moves to a single inside its cell, and the far moves
    // may take an eighth of the grid's own rounding bound.
    bool SinglesOnGrid = false;
    // Set where crossing singles left after every other mend refuse the
    // result: a strip around them may then be triangulated afresh.
    bool RetriangulateCrossings = false;
    // Where set, writes into Faces the faces as rounding gave them, before
    // any mend, and the points' rounded singles and grid cells back into
    // MovableXYZ and MovableCells: where the singles would be refused
    // still after every other mend, the mend then runs once more from
    // there, each point written as itself.
    std::function<void(std::vector<TQGB_RoundedFace>& Faces)> Unmended;
};

// The pairs of live faces whose singles cross, touch or overlap beyond
// what they share (a common corner or edge), decided exactly; corners with
// equal singles are shared, as a reader makes one vertex of them. Every
// pair of live faces is judged: faces of grid nodes alone stem whole from
// the operands, but their singles lie up to a unit in the last place off
// the grid, and where sheets meet at a very thin angle that is enough to
// make them cross. With NewPoint (nonzero where a point is not a grid
// node), the faces with a new point or a corner shared with one are
// searched against all others first, the rest among themselves after.
std::vector<std::pair<int32_t, int32_t>> SingleCrossings(TGMPLibrary* GMP, const std::vector<float>& XYZ,
                                                         const std::vector<TQGB_RoundedFace>& Faces,
                                                         const std::vector<uint8_t>* NewPoint);

// XYZ holds three rounded coordinates per point. Alias gets one entry per
// point: the point a collapsed point is written as (itself otherwise).
// With Grid, once the singles are mended, faces whose grid copy is turned
// over are flipped as long as every single face stays positive, and then,
// for up to four rounds, an edge of one face of each crossing pair that
// FindCrossings reports is flipped towards a corner of the other where the
// new faces stay positive in singles and on the grid. Where the grid copy
// still crosses, an edge of a crossing or turned-over face from a new point
// to a point in a neighbouring grid cell is collapsed, the new point written
// as the other end, when that lowers the grid copy's crossings and adds no
// crossing of singles (a few tries only). Where it crosses still and the
// grid copy allows it (MovableXYZ), a new point of a crossing face is
// written at another corner of its grid cell when every face around it
// stays positive and the crossings around it fall. Last, as long as the
// written singles of two faces cross (SingleCrossings), the same flips are
// tried with the singles alone; after four such rounds only flips that
// lower the number of crossing pairs are made. Where the singles still
// cross, an edge of a crossing face from a new point to a point in a
// neighbouring grid cell is collapsed when every face it changes stays
// positive in singles and on the grid, the singles cross fewer pairs and
// the grid copy no more; then (MovableXYZ being XYZ) a new point of a
// crossing face, or of a face still not positive, is written at another
// single inside its grid cell where that leaves fewer faces around it not
// positive or fewer crossings there, adding none. Where they cross still,
// a new point of a crossing face may be written up to sixteen grid steps
// away where every face around it stays positive in singles and on the
// grid, the singles cross fewer pairs, the grid copy no more, and the
// volume moved stays within an eighth of the rounding bound. Where they
// cross still and Grid->RetriangulateCrossings is set, a strip of a few
// faces around a crossing face is triangulated afresh inside its outline,
// no point moving, on the same terms, the volume within what the far moves
// left of that eighth. Where they cross still and Grid->Unmended is set,
// the mend runs once more from the rounded faces, a flip made for the grid
// copy then kept only where the singles of the faces it changes cross no
// more than before; the second run is kept where it leaves no face folded
// and fewer crossing pairs of singles. No grid node
// moves, and a new point moves only within its own grid cell, onto a point
// of a neighbouring one, or in the far moves a few grid steps. With
// Grid->SinglesOnGrid the singles are the grid copy: no point moves inside
// its cell, a face still flat or folded has its new points tried at grid
// nodes up to four steps away, and the far moves run even where faces stay
// flat or folded.
TQGB_RoundedFaceMend MendRoundedFaces(TGMPLibrary* GMP, const std::vector<float>& XYZ,
                                      std::vector<TQGB_RoundedFace>& Faces, std::vector<int32_t>& Alias,
                                      const TQGB_GridCopy* Grid = nullptr);
