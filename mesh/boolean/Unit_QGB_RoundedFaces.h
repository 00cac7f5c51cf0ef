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

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/math/Unit_GMP.h"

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
};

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
};

// XYZ holds three rounded coordinates per point. Alias gets one entry per
// point: the point a collapsed point is written as (itself otherwise).
// With Grid, once the singles are mended, faces whose grid copy is turned
// over are flipped as long as every single face stays positive, and then,
// for up to four rounds, an edge of one face of each crossing pair that
// FindCrossings reports is flipped towards a corner of the other where the
// new faces stay positive in singles and on the grid. No point moves.
TQGB_RoundedFaceMend MendRoundedFaces(TGMPLibrary* GMP, const std::vector<float>& XYZ,
                                      std::vector<TQGB_RoundedFace>& Faces, std::vector<int32_t>& Alias,
                                      const TQGB_GridCopy* Grid = nullptr);
