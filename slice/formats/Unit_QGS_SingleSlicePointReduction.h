#pragma once
// Calculations from one slice layer into another, and the first of them:
// dropping the contour points that lie closer than a tolerance to the
// straight line through their kept neighbours (Ramer-Douglas-Peucker), so a
// layer keeps its shape with fewer points. Results are appended to the
// target; the source is only read.

#include <cstdint>
#include <vector>

#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_Object.h"
#include "slice/model/Unit_QGS_Slice.h"

class TQGS_CalculationState;

class TQGS_SingleSlicePointCalculation : public TObject {
public:
    TQGS_SingleSlicePointCalculation(TQGS_Slice* ASource, bool AOwnsSource, TQGS_Slice* ATarget, bool AOwnsTarget);
    // Frees the slices it owns.
    ~TQGS_SingleSlicePointCalculation() override;
    TQGS_SingleSlicePointCalculation(const TQGS_SingleSlicePointCalculation&) = delete;
    TQGS_SingleSlicePointCalculation& operator=(const TQGS_SingleSlicePointCalculation&) = delete;

    // Hands an owned slice over to the caller: "source slice is not owned
    // by calculation!" / "target slice is not owned by calculation!" when
    // the calculation does not own it.
    TQGS_Slice* ExtractSource();
    TQGS_Slice* ExtractTarget();

    TQGS_Slice* Source;
    bool OwnsSource;
    TQGS_Slice* Target;
    bool OwnsTarget;
};

class TQGS_SingleSlicePointReduction : public TQGS_SingleSlicePointCalculation {
public:
    TQGS_SingleSlicePointReduction(TQGS_Slice* ASource, bool AOwnsSource, TQGS_Slice* ATarget, bool AOwnsTarget,
                                   float ATolerance);

    // Every contour of Source reduced into Target: three or more points by
    // the algorithm below (a closed one written closed, its first kept
    // point repeated), two points copied, fewer dropped. Hatches are left
    // to the caller. The state is not used.
    void Execute(TQGS_CalculationState* AState);

    float Tolerance; // mm
};

// The reduction of one contour. A contour is closed when its first and last
// points lie closer than the tolerance; a closed one is split between two
// extreme points (smallest and largest x, or y when the y extent is the
// larger), an open one between its ends.
class TQGS_RDPAlgorithm : public TObject {
public:
    TQGS_RDPAlgorithm(const TQGS_Slice* ASlice, const TQGS_SliceContour* AContour, float ATolerance);

    // Kept := the indices of the points to keep, ascending. A point whose
    // distance from the chord equals the tolerance is kept. The split runs
    // on an explicit stack, so a contour of millions of points needs no
    // deep recursion.
    void Execute();

    const TQGS_Slice* Slice;
    const TQGS_SliceContour* Contour;
    int32_t StartIndex = 0;
    int32_t EndIndex = 0;
    bool IsOpen = true;
    float Tolerance;
    TFastIntegerList Kept;

private:
    void Span(int32_t A, int32_t B);
    void Split(int32_t A, int32_t B);
    const TQGS_SlicePoint& Point(int32_t Index) const;

    int32_t FCount;
    std::vector<TQGS_SlicePoint> FPoints; // the contour's points, read once
};
