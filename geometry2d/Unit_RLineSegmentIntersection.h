#pragma once
// Exact segment intersection of a rational graph. Scratch rationals, the
// rational 1 and the two candidate coordinates of the next crossing come
// from the pool; new candidates are taken only when a crossing enters the
// event tree (the graph takes them over in ApplyToGraph).

#include "foundation/math/Unit_MPQHeap.h"
#include "geometry2d/Unit_LineSegmentIntersection.h"
#include "geometry2d/Unit_RGraphContainer.h"
#include "geometry2d/Unit_RLSI_EventHeap.h"
#include "geometry2d/Unit_RLSI_EventListNodeHeap.h"

struct TRLineSegmentIntersectionTypes {
    using TGraph = TRGraphContainer;
    using TCoord = PMPQ_Struct;
    using TEventHeap = TRLSIEventHeap;
    using TEventListNodeHeap = TRLSIeventListNodeHeap;
};

extern template class TLineSegmentIntersection<TRLineSegmentIntersectionTypes>;

class TRLineSegmentIntersection : public TLineSegmentIntersection<TRLineSegmentIntersectionTypes> {
public:
    explicit TRLineSegmentIntersection(TMPQHeap* Heap);
    ~TRLineSegmentIntersection() override;

    int32_t CompareNumbers(const PMPQ_Struct& A, const PMPQ_Struct& B) override;
    // 0 at either end; else the sign of the exact cross product.
    int32_t SideOfLine(PLineData Line, const PMPQ_Struct& X, const PMPQ_Struct& Y) override;
    // Crossings strictly inside both lines (0 < t, s < 1).
    void TestIntersection(int32_t LineA, int32_t LineB) override;

private:
    TMPQHeap* FHeap;
    TGMPLibrary* FLibrary;
    PMPQ_Struct FScratch[6];
    PMPQ_Struct FOne;
    PMPQ_Struct FX;
    PMPQ_Struct FY;
};
