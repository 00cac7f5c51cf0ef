/*
 * Supplies the coordinate and side tests of the Seidel triangulation for doubles.
 */
#include "geometry2d/Unit_DSeidelTria.h"

#include <cmath>

template class TSeidelTria<TDSeidelTriaTypes>;

int32_t TDSeidelTria::CompareCoordinates(const double& A, const double& B)
{
    if (std::fabs(A - B) < FGraph->Epsilon())
        return 0;
    return A < B ? -1 : 1;
}

int32_t TDSeidelTria::PointSide(PPoint P, PLine L)
{
    PLineData D = LD(L);
    // Not divided by the line's length, so epsilon bounds distance times length; positive means
    // left of the direction FirstEnd to SecondEnd.
    const double C = (P->y - D->FirstEnd->y) * D->dx - (P->x - D->FirstEnd->x) * D->dy;
    if (std::fabs(C) < FGraph->Epsilon())
        return 0;
    return C > 0 ? 1 : -1;
}
