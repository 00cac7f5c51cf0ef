#pragma once
// Segment intersection of a floating-point graph: equality and sides are
// decided with the graph's epsilon (1e-9), so points closer than that count
// as one and the outcome for nearly touching lines depends on it.

#include "geometry2d/Unit_DGraphContainer.h"
#include "geometry2d/Unit_DLSI_EventHeap.h"
#include "geometry2d/Unit_DLSI_EventListNodeHeap.h"
#include "geometry2d/Unit_LineSegmentIntersection.h"

struct TDLineSegmentIntersectionTypes {
    using TGraph = TDGraphContainer;
    using TCoord = double;
    using TEventHeap = TDLSIeventHeap;
    using TEventListNodeHeap = TDLSIeventListNodeHeap;
};

extern template class TLineSegmentIntersection<TDLineSegmentIntersectionTypes>;

class TDLineSegmentIntersection : public TLineSegmentIntersection<TDLineSegmentIntersectionTypes> {
public:
    int32_t CompareNumbers(const double& A, const double& B) override;
    // The sine of the angle at the line's nearer end, scaled by the line's
    // length, against epsilon.
    int32_t SideOfLine(PLineData Line, const double& X, const double& Y) override;
    // Crossings with 0 <= t, s <= 1 whose numerators are not below epsilon;
    // a crossing at a second end equals that end's event and is dropped.
    void TestIntersection(int32_t LineA, int32_t LineB) override;

private:
    double Epsilon() const { return FGraph->Epsilon(); }
};
