#pragma once
// Seidel triangulation of a floating-point graph: coordinates and sides are
// tested with the graph's epsilon (1e-9).

#include "geometry2d/Unit_DGraphContainer.h"
#include "geometry2d/Unit_DST_NodeHeap.h"
#include "geometry2d/Unit_DST_TrapHeap.h"
#include "geometry2d/Unit_SeidelTria.h"

struct TDSeidelTriaTypes {
    using TGraph = TDGraphContainer;
    using TCoord = double;
    using TNodeHeap = TDSTriaNodeHeap;
    using TTrapHeap = TDSTriaTrapHeap;
};

extern template class TSeidelTria<TDSeidelTriaTypes>;

class TDSeidelTria : public TSeidelTria<TDSeidelTriaTypes> {
public:
    // 0 within the graph's epsilon, else -1 or 1.
    int32_t CompareCoordinates(const double& A, const double& B) override;
    int32_t PointSide(PPoint P, PLine L) override;
};
