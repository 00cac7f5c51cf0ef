/*
 * Supplies the rational comparison and side test for the generic Seidel triangulation, using three
 * pool rationals held from construction to destruction.
 */
#include "geometry2d/Unit_RSeidelTria.h"

template class TSeidelTria<TRSeidelTriaTypes>;

TRSeidelTria::TRSeidelTria(TMPQHeap* Pool)
    : FPool(Pool), FLibrary(Pool->Library()), FT(Pool->NewElement()), FU(Pool->NewElement()),
      FV(Pool->NewElement())
{
}

TRSeidelTria::~TRSeidelTria()
{
    FPool->DisposeElement(FV);
    FPool->DisposeElement(FU);
    FPool->DisposeElement(FT);
}

int32_t TRSeidelTria::CompareCoordinates(const PMPQ_Struct& A, const PMPQ_Struct& B)
{
    const int C = FLibrary->MPQ_cmp(A, B);
    return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

int32_t TRSeidelTria::PointSide(PPoint P, PLine L)
{
    PLineData D = LD(L);
    // Needs dx and dy already filled in the line data. FT can be reused because FU keeps the first
    // product.
    FLibrary->MPQ_sub(FT, P->y, D->FirstEnd->y);
    FLibrary->MPQ_mul(FU, D->dx, FT);
    FLibrary->MPQ_sub(FT, P->x, D->FirstEnd->x);
    FLibrary->MPQ_mul(FV, D->dy, FT);
    const int C = FLibrary->MPQ_cmp(FU, FV);
    return C < 0 ? -1 : (C > 0 ? 1 : 0);
}
