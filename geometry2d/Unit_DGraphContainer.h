#pragma once
// The floating-point graph container: two coordinates are equal when they
// differ by less than Epsilon (1e-9), and a new point also merges into an
// existing point that lies within the tolerance given at creation. The
// merge test is per axis and on the squared distance, each against Epsilon:
// a point slightly farther than the tolerance along a diagonal may merge.

#include "geometry2d/Unit_DGC_LineDataHeap.h"
#include "geometry2d/Unit_DGC_LineHeap.h"
#include "geometry2d/Unit_DGC_PointHeap.h"
#include "geometry2d/Unit_DGC_TriangleHeap.h"
#include "geometry2d/Unit_GraphContainer.h"

struct TDGraphContainerTypes {
    using TCoord = double;
    using TPointHeap = TDGCPointHeap;
    using TLineHeap = TDGCLineHeap;
    using TLineDataHeap = TDGCLineDataHeap;
    using TTriangleHeap = TDGCTriangleHeap;
};

extern template class TGraphContainer<TDGraphContainerTypes>;

class TDGraphContainer : public TGraphContainer<TDGraphContainerTypes> {
public:
    static constexpr double DefaultEpsilon = 1e-9;

    explicit TDGraphContainer(double ATolerance);

    // Merging within the tolerance: the nearest nodes below in tree order
    // are tried first, then those above; each scan stops at the first node
    // whose x distance exceeds tolerance plus epsilon.
    bool InsertPoint(PPoint Point, PPoint& Existing) override;
    // Ends and orientation, then dx, dy and the unit direction.
    void UpdateLineData(int32_t Id) override;
    // 0 when |A - B| < Epsilon, else -1 or 1.
    int32_t CompareCoordinates(const double& A, const double& B) const override;

    double Epsilon() const { return FEpsilon; }
    double Tolerance() const { return FTolerance; }

private:
    double FEpsilon;
    double FTolerance;
    double FToleranceSquared;
    TPointerRBTree::PNode FLowerNeighbour = nullptr;
    TPointerRBTree::PNode FUpperNeighbour = nullptr;
};
