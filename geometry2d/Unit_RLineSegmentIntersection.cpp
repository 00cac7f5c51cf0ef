/*
 * Supplies the exact arithmetic for the generic segment intersection: number comparison, side test
 * and crossing test. The side and crossing tests share the scratch rationals, so neither may rely
 * on scratch values across a call to the other. A crossing is computed into two candidate
 * rationals, which pass to an event once it is accepted.
 */
#include "geometry2d/Unit_RLineSegmentIntersection.h"

template class TLineSegmentIntersection<TRLineSegmentIntersectionTypes>;

TRLineSegmentIntersection::TRLineSegmentIntersection(TMPQHeap* Heap) : FHeap(Heap), FLibrary(Heap->Library())
{
    for (PMPQ_Struct& Q : FScratch)
        Q = FHeap->NewElement();
    FOne = FHeap->NewElement();
    FLibrary->MPQ_set_ui(FOne, 1, 1);
    FX = FHeap->NewElement();
    FY = FHeap->NewElement();
}

// Returns the scratch values and the current candidate pair, so the pool must outlive this object.
// Pairs already handed to events are not touched here.
TRLineSegmentIntersection::~TRLineSegmentIntersection()
{
    FHeap->DisposeElement(FY);
    FHeap->DisposeElement(FX);
    FHeap->DisposeElement(FOne);
    for (PMPQ_Struct Q : FScratch)
        FHeap->DisposeElement(Q);
}

int32_t TRLineSegmentIntersection::CompareNumbers(const PMPQ_Struct& A, const PMPQ_Struct& B)
{
    return FLibrary->MPQ_cmp(A, B);
}

int32_t TRLineSegmentIntersection::SideOfLine(PLineData Line, const PMPQ_Struct& X, const PMPQ_Struct& Y)
{
    if (ComparePoints(X, Y, Line->FirstEnd->x, Line->FirstEnd->y) == 0 ||
        ComparePoints(X, Y, Line->SecondEnd->x, Line->SecondEnd->y) == 0)
        return 0;
    PMPQ_Struct T = FScratch[0];
    PMPQ_Struct U = FScratch[1];
    PMPQ_Struct V = FScratch[2];
    // Compares dx * (Y - y1) with dy * (X - x1). For a line from (0, 0) to (2, 0) and the point
    // (1, 1) this is 2 against 0, giving 1.
    FLibrary->MPQ_sub(T, Y, Line->FirstEnd->y);
    FLibrary->MPQ_mul(U, Line->dx, T);
    FLibrary->MPQ_sub(T, X, Line->FirstEnd->x);
    FLibrary->MPQ_mul(V, Line->dy, T);
    const int C = FLibrary->MPQ_cmp(U, V);
    return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

// Solves both line parameters by cross products. For A from (0, 0) to (4, 4) and B from (0, 4) to
// (4, 0), den = -32 and both numerators are -16, so s = t = 1/2 and the crossing is (2, 2).
void TRLineSegmentIntersection::TestIntersection(int32_t LineA, int32_t LineB)
{
    PLineData A = LD(LineA);
    PLineData B = LD(LineB);
    TGMPLibrary& G = *FLibrary;
    PMPQ_Struct WX = FScratch[0];
    PMPQ_Struct WY = FScratch[1];
    PMPQ_Struct Den = FScratch[2];
    PMPQ_Struct Tmp = FScratch[3];
    PMPQ_Struct Num = FScratch[4];
    PMPQ_Struct Par = FScratch[5];
    // den = dA.x * dB.y - dA.y * dB.x
    G.MPQ_mul(Den, A->dx, B->dy);
    G.MPQ_mul(Tmp, A->dy, B->dx);
    G.MPQ_sub(Den, Den, Tmp);
    // Parallel or collinear lines yield no crossing, and the divisions below need a nonzero
    // denominator.
    if (MPQSign(Den) == 0)
        return;
    G.MPQ_sub(WX, A->FirstEnd->x, B->FirstEnd->x);
    G.MPQ_sub(WY, A->FirstEnd->y, B->FirstEnd->y);
    // s = (w.y * dA.x - w.x * dA.y) / den, strictly inside B
    G.MPQ_mul(Num, WY, A->dx);
    G.MPQ_mul(Tmp, WX, A->dy);
    G.MPQ_sub(Num, Num, Tmp);
    if (MPQSign(Num) == 0)
        return;
    G.MPQ_div(Par, Num, Den);
    if (MPQSign(Par) <= 0 || G.MPQ_cmp(Par, FOne) >= 0)
        return;
    // t = (w.y * dB.x - w.x * dB.y) / den, strictly inside A
    G.MPQ_mul(Num, WY, B->dx);
    G.MPQ_mul(Tmp, WX, B->dy);
    G.MPQ_sub(Num, Num, Tmp);
    if (MPQSign(Num) == 0)
        return;
    G.MPQ_div(Par, Num, Den);
    if (MPQSign(Par) <= 0 || G.MPQ_cmp(Par, FOne) >= 0)
        return;
    G.MPQ_mul(Tmp, Par, A->dx);
    G.MPQ_add(FX, A->FirstEnd->x, Tmp);
    G.MPQ_mul(Tmp, Par, A->dy);
    G.MPQ_add(FY, A->FirstEnd->y, Tmp);
    // Only crossings after the current event in point order go on, so a current event must be set
    // before this call.
    if (ComparePoints(FX, FY, FCurrentEvent->X, FCurrentEvent->Y) <= 0)
        return;
    PEvent E = NewEvent();
    E->X = FX;
    E->Y = FY;
    if (!AddCrossingEvent(E)) {
        DisposeEvent(E); // the candidates stay for the next test
        return;
    }
    // The accepted event now holds the old pair; without fresh candidates the next test would
    // overwrite its coordinates.
    FX = FHeap->NewElement();
    FY = FHeap->NewElement();
}
