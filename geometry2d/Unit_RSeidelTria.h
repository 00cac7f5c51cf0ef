#pragma once
// Seidel triangulation of an exact graph: every comparison and side test is
// exact. Three scratch rationals from the pool keep the side tests free of
// allocations.

#include "foundation/math/Unit_MPQHeap.h"
#include "geometry2d/Unit_RGraphContainer.h"
#include "geometry2d/Unit_RST_NodeHeap.h"
#include "geometry2d/Unit_RST_TrapHeap.h"
#include "geometry2d/Unit_SeidelTria.h"

struct TRSeidelTriaTypes {
    using TGraph = TRGraphContainer;
    using TCoord = PMPQ_Struct;
    using TNodeHeap = TRSTriaNodeHeap;
    using TTrapHeap = TRSTriaTrapHeap;
};

extern template class TSeidelTria<TRSeidelTriaTypes>;

class TRSeidelTria : public TSeidelTria<TRSeidelTriaTypes> {
public:
    explicit TRSeidelTria(TMPQHeap* Pool);
    ~TRSeidelTria() override;

    int32_t CompareCoordinates(const PMPQ_Struct& A, const PMPQ_Struct& B) override;
    int32_t PointSide(PPoint P, PLine L) override;

private:
    TMPQHeap* FPool;
    TGMPLibrary* FLibrary;
    PMPQ_Struct FT;
    PMPQ_Struct FU;
    PMPQ_Struct FV;
};
