#pragma once
// Moving the closed contours of a slice layer outward or inward by a
// distance, with round joins whose angular steps stay below a roundness
// angle. The raw offset builds one offset polygon per closed contour on an
// integer grid; it may cross itself and its neighbours. The exact offset
// enters all of them into the 2D boolean graph and keeps the outline of
// their union, which removes the loops and overlaps.
//
// Counter-clockwise contours are material and clockwise ones holes: the
// right-hand normal then points away from the material, so an outer offset
// grows it and an inner one shrinks it.

#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_Generic2DFloatGeometry.h"
#include "slice/formats/Unit_QGS_SingleSlicePointReduction.h"
#include "slice/model/Unit_QGS_BooleanGraphTypes.h"

class TBooleanGraph;

class TRawOffset2D : public TObject {
public:
    // Inner points of one round join at most, however small the roundness
    // (a step of 0.044 degrees over a half turn).
    static constexpr int32_t MaxArcPoints = 4096;

    struct TRing {
        int32_t First;
        int32_t Count;
    };

    // Every contour of ASource, untransformed.
    TRawOffset2D(const TQGS_Slice& ASource, float AResolution, float AOffset, float ARoundness, bool AIsInnerOffset);
    // The contours of AContours that are closed within AResolution and have
    // more than two points become rings: each point but the closing last
    // one through ATransform, divided by the resolution and rounded; points
    // that repeat their predecessor count once, a last point equal to the
    // first is dropped, and a ring of fewer than two points is ignored.
    // EIntOverflow for a point off the 32-bit grid.
    TRawOffset2D(const TQGS_Slice& ASource, float AResolution, const std::vector<const TQGS_SliceContour*>& AContours,
                 float AOffset, float ARoundness, bool AIsInnerOffset, const TGF2DAffineMatrix& ATransform);

    // Each ring's offset polygon as directed contour segments, closed.
    void AddToGraph(TBooleanGraph& AGraph) const;
    // Each ring's offset polygon as a contour of ATarget in mm, its first
    // point repeated at the end; crossings are left as they are.
    void WriteRaw(TQGS_Slice& ATarget) const;
    // The offset polygon of ring I (grid points in emission order).
    void BuildOffsetPolygon(int32_t AIndex, std::vector<TIntPoint>& APolygon) const;

    int32_t GetRingCount() const { return RingCount; }
    const TRing& GetRing(int32_t AIndex) const { return Rings[static_cast<size_t>(AIndex)]; }
    const TIntPoint& GetPoint(int32_t AIndex) const { return Points[static_cast<size_t>(AIndex)]; }

    float Resolution;
    float GridOffset;
    bool IsInnerOffset;
    float Roundness;
    int32_t RingCount = 0;
    int32_t PointCount = 0;

private:
    void Build(const TQGS_Slice& ASource, const std::vector<const TQGS_SliceContour*>& AContours,
               const TGF2DAffineMatrix* ATransform);

    std::vector<TIntPoint> Points;
    std::vector<TRing> Rings;
};

class TQGS_SingleSliceOffset2D : public TQGS_SingleSlicePointCalculation {
public:
    // Grid of the exact offset, mm.
    static constexpr float ExactResolution = 0.01f;

    TQGS_SingleSliceOffset2D(TQGS_Slice* ASource, bool AOwnsSource, TQGS_Slice* ATarget, bool AOwnsTarget,
                             float AOffset, float ARoundness, bool AIsInnerOffset);

    // The union outline of the raw offset polygons of every closed contour
    // of Source, on the 0.01 mm grid, appended to Target as new contours
    // (a closed one ends with its first point again). Open contours are not
    // touched. The state is not used.
    void Execute(TQGS_CalculationState* AState);

    float Offset;     // mm
    float Roundness;  // radians, greater than 0
    bool IsInnerOffset;
};

// Every live edge of AGraph after a selection, traced in index order into
// contours of ATarget (a closed one ends with its first point again), each
// node's grid point times AScale mm.
void TraceGraphIntoSlice(TBooleanGraph& AGraph, TQGS_Slice& ATarget, float AScale);
