/*
 * Answers the numeric questions of the generic segment intersection for double coordinates.
 * Numbers and sides are compared against the graph's epsilon, and a crossing found ahead of the
 * current event is offered as a new event. The line data records supply the ordered ends and the
 * precomputed dx and dy.
 */
#include "geometry2d/Unit_DLineSegmentIntersection.h"

#include <cmath>

template class TLineSegmentIntersection<TDLineSegmentIntersectionTypes>;

int32_t TDLineSegmentIntersection::CompareNumbers(const double& A, const double& B)
{
    if (std::fabs(A - B) < Epsilon())
        return 0;
    return A > B ? 1 : -1;
}

int32_t TDLineSegmentIntersection::SideOfLine(PLineData Line, const double& X, const double& Y)
{
    const double FX = Line->FirstEnd->x, FY = Line->FirstEnd->y;
    const double SX = Line->SecondEnd->x, SY = Line->SecondEnd->y;
    const double D1 = (X - FX) * (X - FX) + (Y - FY) * (Y - FY);
    const double D2 = (X - SX) * (X - SX) + (Y - SY) * (Y - SY);
    double UX, UY;
    // The direction is taken from the farther end, so L is not zero for a point on one end of a
    // line with distinct ends. For the line (0,0)-(4,0) and the point (1,3), D1 = 10 and D2 = 18,
    // so C is about 2.83 and the result is 1: left of the line.
    if (D1 <= D2) {
        const double L = std::sqrt(D2);
        UX = (X - SX) / L;
        UY = (Y - SY) / L;
    } else {
        const double L = std::sqrt(D1);
        UX = (X - FX) / L;
        UY = (Y - FY) / L;
    }
    const double C = (SX - FX) * UY - (SY - FY) * UX;
    if (std::fabs(C) < Epsilon())
        return 0;
    return C > 0 ? 1 : -1;
}

void TDLineSegmentIntersection::TestIntersection(int32_t LineA, int32_t LineB)
{
    PLineData A = LD(LineA);
    PLineData B = LD(LineB);
    const double Eps = Epsilon();
    const double WX = A->FirstEnd->x - B->FirstEnd->x;
    const double WY = A->FirstEnd->y - B->FirstEnd->y;
    const double Den = A->dx * B->dy - A->dy * B->dx;
    const double Nt = WY * B->dx - WX * B->dy;
    const double Ns = WY * A->dx - WX * A->dy;
    // Den near zero means parallel lines and must be ruled out before the divisions; a small Nt or
    // Ns means a first end lies on the other line.
    if (std::fabs(Den) < Eps || std::fabs(Nt) < Eps || std::fabs(Ns) < Eps)
        return;
    const double T = Nt / Den;
    const double S = Ns / Den;
    if (T < 0 || T > 1 || S < 0 || S > 1)
        return;
    const double PX = A->FirstEnd->x + T * A->dx;
    const double PY = A->FirstEnd->y + T * A->dy;
    // A crossing at or before the current event in point order is dropped, so new events lie ahead
    // of it.
    if (ComparePoints(PX, PY, FCurrentEvent->X, FCurrentEvent->Y) <= 0)
        return;
    PEvent E = NewEvent();
    E->X = PX;
    E->Y = PY;
    // An event that was not accepted has to be given back here.
    if (!AddCrossingEvent(E))
        DisposeEvent(E);
}
