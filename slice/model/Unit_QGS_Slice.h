#pragma once
// One layer of a slice file in memory: its height and three growing stores,
// of contours (polylines, closed or open), of hatch lines (independent
// two-point segments) and of the points the contours use. The stores grow
// in fixed blocks that never move, so a layer of millions of points fills
// without copying and callers may keep pointers into the blocks until Clear
// or destruction.
//
// A contour's points are consecutive in the point store, from the point
// count of the whole store at the moment its first point arrived; so every
// contour is filled completely before the next one gets its first point.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class TQGS_Position;
struct TQGS_PlanarMap;
class TBooleanGraph;

// Point count, and the index of the first point in the point store.
struct TQGS_SliceContour {
    int32_t PointCount;
    int32_t FirstIndex;
};
using PQGS_SliceContour = TQGS_SliceContour*;

// Millimetres in the slice's own (already placed) frame.
struct TQGS_SlicePoint {
    float x;
    float y;
};
using PQGS_SlicePoint = TQGS_SlicePoint*;

// The two ends of one hatch line, mm.
struct TQGS_SliceHatch {
    float X1;
    float Y1;
    float X2;
    float Y2;
};
using PQGS_SliceHatch = TQGS_SliceHatch*;

// What the readers learn about a layer while they load it: the signed area
// of its contours (counter-clockwise positive), its 2D box, and the closed
// and open contour counts of the formats that mark them. All zero when new.
struct TLayerInfo {
    bool Valid;
    bool BoxEmpty;
    double Area;
    float MinX;
    float MinY;
    float MaxX;
    float MaxY;
    int32_t ClosedContourCount;
    int32_t OpenContourCount;
};
using PLayerInfo = TLayerInfo*;

class TQGS_Slice : public TObject {
public:
    static constexpr int32_t ContoursPerBlock = 256;
    static constexpr int32_t HatchesPerBlock = 256;
    static constexpr int32_t PointsPerBlock = 1024;

    TQGS_Slice() = default;
    ~TQGS_Slice() override;
    TQGS_Slice(const TQGS_Slice&) = delete;
    TQGS_Slice& operator=(const TQGS_Slice&) = delete;

    // Frees every block; Z is kept.
    void Clear();

    // A record with no points (its block was zero-filled).
    PQGS_SliceContour AddContour();
    // Transforms (X, Y) by Position when one is given, then appends the
    // point to Contour.
    PQGS_SlicePoint AddContourPoint(PQGS_SliceContour Contour, const TQGS_Position* Position, float X, float Y);
    PQGS_SlicePoint AddPointRecord(PQGS_SliceContour Contour, const TQGS_SlicePoint& Point);
    // Count points of a format's integer x, y pairs, each times Unit and
    // then through Position when one is given, appended to Contour: the
    // readers' bulk path, block by block.
    void AddContourPoints(PQGS_SliceContour Contour, const TQGS_Position* Position, const int32_t* XY,
                          int32_t Count, float Unit);
    void AddContourPoints(PQGS_SliceContour Contour, const TQGS_Position* Position, const uint16_t* XY,
                          int32_t Count, float Unit);
    // Count points of x, y pairs already in mm, through Position when one
    // is given: the same points as Count calls of AddContourPoint.
    void AddContourPoints(PQGS_SliceContour Contour, const TQGS_Position* Position, const float* XY,
                          int32_t Count);
    void AddContourPoints(PQGS_SliceContour Contour, const TQGS_Position* Position, const TQGS_SlicePoint* Points,
                          int32_t Count);
    // AddContourPoint and the pair forms of AddContourPoints with the map of a
    // position worked out beforehand (TQGS_Position::GetPlanarMap), for a
    // reader that adds many short polylines of one placed layer; no map
    // leaves the points as they are.
    PQGS_SlicePoint AddMappedPoint(PQGS_SliceContour Contour, const TQGS_PlanarMap* Map, float X, float Y);
    void AddMappedPoints(PQGS_SliceContour Contour, const TQGS_PlanarMap* Map, const int32_t* XY, int32_t Count,
                         float Unit);
    void AddMappedPoints(PQGS_SliceContour Contour, const TQGS_PlanarMap* Map, const uint16_t* XY, int32_t Count,
                         float Unit);
    void AddMappedPoints(PQGS_SliceContour Contour, const TQGS_PlanarMap* Map, const float* XY, int32_t Count);
    // EListError "invalid contour count!" outside 0 .. count - 1.
    PQGS_SliceContour GetContour(int32_t Index) const;
    // EListError "invalid point index" outside 0 .. the contour's count - 1.
    PQGS_SlicePoint GetContourPoint(const TQGS_SliceContour* Contour, int32_t Index) const;
    // Both ends transformed by Position when one is given.
    PQGS_SliceHatch AddHatch(const TQGS_Position* Position, float X1, float Y1, float X2, float Y2);
    // Both ends through Map when one is given (see AddMappedPoint).
    PQGS_SliceHatch AddMappedHatch(const TQGS_PlanarMap* Map, float X1, float Y1, float X2, float Y2);
    // EListError "invalid hatch index" outside 0 .. count - 1.
    PQGS_SliceHatch GetHatch(int32_t Index) const;

    // False without points; else the first and last point lie closer than
    // Tolerance (strictly).
    bool IsContourClosed(const TQGS_SliceContour* Contour, float Tolerance) const;
    // A copy of every hatch of Other, untransformed.
    void AddHatchesFrom(const TQGS_Slice& Other);
    // Every contour as a new contour of Target (its points reversed when
    // Reversed), then the hatches. Z is not copied.
    void CopyTo(TQGS_Slice& Target, bool Reversed) const;
    // The contours that are open at Tolerance or have at most two points,
    // as new contours of Target; nothing without a target.
    void CopyOpenContours(TQGS_Slice* Target, float Tolerance) const;
    // Area and box of the layer, then Valid. The area of a contour sums its
    // consecutive point pairs in single precision without the pair from the
    // last point back to the first; the contours' areas add up in double.
    void ComputeLayerInfo(TLayerInfo& Info) const;

    // Every contour into Graph (AddContourToGraph); the ones not entered are
    // copied unchanged into Target when there is one.
    void AddClosedContoursToGraph(TBooleanGraph& Graph, TQGS_Slice* Target, float Resolution, bool Reversed) const;
    // A contour closed at Resolution with at least three points enters as a
    // ring of grid edges (x / Resolution rounded, halves to even), its stored
    // last point left out and the ring closed to the first; Reversed enters
    // every edge backwards. False, and nothing entered, for any other.
    // EIntOverflow for a point off the 32-bit grid.
    bool AddContourToGraph(const TQGS_SliceContour* Contour, TBooleanGraph& Graph, float Resolution,
                           bool Reversed) const;

    int32_t GetContourCount() const { return FContourCount; }
    int32_t GetHatchCount() const { return FHatchCount; }
    int32_t GetPointCount() const { return FPointCount; }
    int32_t GetContourBlockCount() const { return static_cast<int32_t>(FContourBlocks.size()); }
    int32_t GetHatchBlockCount() const { return static_cast<int32_t>(FHatchBlocks.size()); }
    int32_t GetPointBlockCount() const { return static_cast<int32_t>(FPointBlocks.size()); }

    float Z = 0.0f; // mm; set by the readers that know the height

private:
    PQGS_SlicePoint AppendPoint(PQGS_SliceContour Contour, float X, float Y);
    // Count points, the i-th from Get(i, x, y), block by block.
    template <typename TGet>
    void AppendPoints(PQGS_SliceContour Contour, const TQGS_PlanarMap* Map, int32_t Count, TGet Get);

    std::vector<std::unique_ptr<TQGS_SliceContour[]>> FContourBlocks;
    TQGS_SliceContour* FCurrentContourBlock = nullptr;
    int32_t FContourCount = 0;
    int32_t FContourFill = ContoursPerBlock;
    TQGS_SliceHatch* FCurrentHatchBlock = nullptr;
    std::vector<std::unique_ptr<TQGS_SliceHatch[]>> FHatchBlocks;
    int32_t FHatchCount = 0;
    int32_t FHatchFill = HatchesPerBlock;
    TQGS_SlicePoint* FCurrentPointBlock = nullptr;
    std::vector<std::unique_ptr<TQGS_SlicePoint[]>> FPointBlocks;
    int32_t FPointCount = 0;
    int32_t FPointFill = PointsPerBlock;
};
