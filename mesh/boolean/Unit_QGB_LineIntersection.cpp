#include "mesh/boolean/Unit_QGB_LineIntersection.h"

#include <algorithm>
#include <cstdlib>

#include "mesh/boolean/Unit_QGB_BooleanMesh.h"

namespace {

const TMPQNumber& Coordinate(const TQGB_BooleanPoint* P, int32_t Axis)
{
    return Axis == 0 ? P->x : (Axis == 1 ? P->y : P->z);
}

} // namespace

TQGB_LineIntersectionTester::TQGB_LineIntersectionTester(TGMPLibrary* AGMP, TQGB_BooleanMesh* AMesh)
    : FRationals(std::make_unique<TMPQBuffer>(AGMP, 32)), FGMP(AGMP), FMesh(AMesh), FPredicates(AGMP)
{
    for (PMPQ_Struct& q : FStore)
        q = FRationals->Allocate();
}

TQGB_LineIntersectionTester::~TQGB_LineIntersectionTester() = default;

// A rational coordinate is read where the point keeps it; only an integer
// one is written into the slot's own rational.
void TQGB_LineIntersectionTester::Load(const TQGB_BooleanPoint* P, int32_t Axis, int32_t Slot)
{
    for (int32_t i = 0; i < 2; ++i) {
        const TMPQNumber& c = Coordinate(P, (Axis + 1 + i) % 3);
        const int32_t k = 2 * Slot + i;
        if (c.Exact != nullptr)
            FUV[k] = c.Exact;
        else {
            FGMP->MPQ_set_si(FStore[k], c.Floor, 1);
            FUV[k] = FStore[k];
        }
    }
}

int32_t TQGB_LineIntersectionTester::Orient(int32_t A, int32_t B, int32_t C)
{
    return FPredicates.Orientation(FUV[2 * A], FUV[2 * A + 1], FUV[2 * B], FUV[2 * B + 1], FUV[2 * C],
                                   FUV[2 * C + 1]);
}

int32_t TQGB_LineIntersectionTester::CompareAlong(int32_t A, int32_t B, int32_t K)
{
    return FPredicates.Compare(FUV[2 * A + K], FUV[2 * B + K]);
}

void TQGB_LineIntersectionTester::Report(TQGB_BooleanPoint* Point, void* Data, int32_t DataType)
{
    if (OnIntersection)
        OnIntersection(Point, Data, DataType);
}

// P1 + t (P2 - P1) with t = cross(Q1 - P1, Q2 - Q1) / cross(P2 - P1, Q2 - Q1),
// in all three coordinates; the ends are loaded in the pairs 0..3.
TQGB_BooleanPoint* TQGB_LineIntersectionTester::CrossingPoint(TQGB_BooleanPoint* P1, TQGB_BooleanPoint* P2,
                                                              int32_t Axis)
{
    PMPQ_Struct a = FRationals->Allocate(), b = FRationals->Allocate(), c = FRationals->Allocate();
    PMPQ_Struct d = FRationals->Allocate(), t = FRationals->Allocate(), w = FRationals->Allocate();
    PMPQ_Struct xyz[3] = {FRationals->Allocate(), FRationals->Allocate(), FRationals->Allocate()};
    // e = Q2 - Q1 into (c, d)
    FGMP->MPQ_sub(c, FUV[6], FUV[4]);
    FGMP->MPQ_sub(d, FUV[7], FUV[5]);
    // numerator: (Q1 - P1) x e
    FGMP->MPQ_sub(a, FUV[4], FUV[0]);
    FGMP->MPQ_sub(b, FUV[5], FUV[1]);
    FGMP->MPQ_mul(t, a, d);
    FGMP->MPQ_mul(w, b, c);
    FGMP->MPQ_sub(t, t, w);
    // denominator: (P2 - P1) x e
    FGMP->MPQ_sub(a, FUV[2], FUV[0]);
    FGMP->MPQ_sub(b, FUV[3], FUV[1]);
    FGMP->MPQ_mul(a, a, d);
    FGMP->MPQ_mul(b, b, c);
    FGMP->MPQ_sub(a, a, b);
    FGMP->MPQ_div(t, t, a);
    for (int32_t k = 0; k < 3; ++k) {
        FGMP->NumberToMPQ(Coordinate(P1, k), a);
        FGMP->NumberToMPQ(Coordinate(P2, k), b);
        FGMP->MPQ_sub(b, b, a);
        FGMP->MPQ_mul(b, b, t);
        FGMP->MPQ_add(xyz[k], a, b);
    }
    (void)Axis;
    TQGB_BooleanPoint* p = FMesh->AddRationalPoint(xyz[0], xyz[1], xyz[2]);
    for (PMPQ_Struct q : {a, b, c, d, t, w, xyz[0], xyz[1], xyz[2]})
        FRationals->Release(q);
    ++FCrossingCount;
    return p;
}

bool TQGB_LineIntersectionTester::TestSegments(TQGB_BooleanPoint* P1, TQGB_BooleanPoint* P2, TQGB_BooleanPoint* Q1,
                                               TQGB_BooleanPoint* Q2, void* PData, int32_t PDataType, void* QData,
                                               int32_t QDataType, int32_t Axis)
{
    FCollinearOverlap = false;
    const int32_t shared = (Q2 == P1) + (Q1 == P1) + (Q2 == P2) + (Q1 == P2);
    if (shared >= 2) {
        FCollinearOverlap = P1 != P2 && Q1 != Q2;
        return false;
    }
    // Quick rejection on the floors: the boxes of floors contain the boxes
    // of the exact values, widened by less than one.
    const int32_t ua = (Axis + 1) % 3, va = (Axis + 2) % 3;
    for (int32_t k : {ua, va}) {
        const int32_t p1 = Coordinate(P1, k).Floor, p2 = Coordinate(P2, k).Floor;
        const int32_t q1 = Coordinate(Q1, k).Floor, q2 = Coordinate(Q2, k).Floor;
        if (std::max(p1, p2) < std::min(q1, q2) || std::max(q1, q2) < std::min(p1, p2))
            return false;
    }
    // A segment of zero length is a point: reported when strictly inside
    // the other segment.
    if (P1 == P2 || Q1 == Q2) {
        if (P1 == P2 && Q1 == Q2)
            return false;
        TQGB_BooleanPoint* x = P1 == P2 ? P1 : Q1;
        TQGB_BooleanPoint *a = P1 == P2 ? Q1 : P1, *b = P1 == P2 ? Q2 : P2;
        if (x == a || x == b || !PointOnSegment(a, b, x, Axis))
            return false;
        if (P1 == P2)
            Report(x, QData, QDataType);
        else
            Report(x, PData, PDataType);
        return true;
    }
    Load(P1, Axis, 0);
    Load(P2, Axis, 1);
    Load(Q1, Axis, 2);
    Load(Q2, Axis, 3);
    // A segment's own end is on its line: no arithmetic, and no exact
    // fallback for a sign the filter cannot tell from zero.
    const int32_t o1 = (Q1 == P1 || Q1 == P2) ? 0 : Orient(0, 1, 2);
    const int32_t o2 = (Q2 == P1 || Q2 == P2) ? 0 : Orient(0, 1, 3);
    // Segments with one common end and not on one line meet only there.
    if (shared == 1 && (o1 != 0 || o2 != 0))
        return false;
    if (o1 == 0 && o2 == 0) {
        // Collinear: order along U, or along V when P is vertical in U.
        const int32_t k = CompareAlong(0, 1, 0) != 0 ? 0 : 1;
        // Positions of the four ends along k: p-interval [lo, hi].
        auto inside = [&](int32_t X, int32_t A, int32_t B) {
            const int32_t a = CompareAlong(X, A, k), b = CompareAlong(X, B, k);
            return a != 0 && b != 0 && a != b;
        };
        TQGB_BooleanPoint* pts[4] = {P1, P2, Q1, Q2};
        const int32_t pLo = CompareAlong(0, 1, k) < 0 ? 0 : 1, pHi = 1 - pLo;
        const int32_t qLo = CompareAlong(2, 3, k) < 0 ? 2 : 3, qHi = 5 - qLo;
        // Overlap of more than a point: max(lo) < min(hi).
        const int32_t lo = CompareAlong(pLo, qLo, k) >= 0 ? pLo : qLo;
        const int32_t hi = CompareAlong(pHi, qHi, k) <= 0 ? pHi : qHi;
        if (CompareAlong(lo, hi, k) >= 0)
            return false;
        FCollinearOverlap = true;
        for (int32_t i = 2; i < 4; ++i)
            if (inside(i, 0, 1))
                Report(pts[i], PData, PDataType);
        for (int32_t i = 0; i < 2; ++i)
            if (inside(i, 2, 3))
                Report(pts[i], QData, QDataType);
        return true;
    }
    if (o1 != 0 && o1 == o2)
        return false;
    // The lines cross (one of o1, o2 zero means the other is not).
    const int32_t o3 = (P1 == Q1 || P1 == Q2) ? 0 : Orient(2, 3, 0);
    const int32_t o4 = (P2 == Q1 || P2 == Q2) ? 0 : Orient(2, 3, 1);
    if (o3 != 0 && o3 == o4)
        return false;
    if (shared == 1)
        return false;
    TQGB_BooleanPoint* x;
    if (o1 == 0)
        x = Q1;
    else if (o2 == 0)
        x = Q2;
    else if (o3 == 0)
        x = P1;
    else if (o4 == 0)
        x = P2;
    else
        x = CrossingPoint(P1, P2, Axis);
    Report(x, PData, PDataType);
    Report(x, QData, QDataType);
    return true;
}

bool TQGB_LineIntersectionTester::PointOnSegment(TQGB_BooleanPoint* A, TQGB_BooleanPoint* B, TQGB_BooleanPoint* P,
                                                 int32_t Axis)
{
    if (P == A || P == B)
        return true;
    Load(A, Axis, 0);
    Load(B, Axis, 1);
    Load(P, Axis, 2);
    if (Orient(0, 1, 2) != 0)
        return false;
    const int32_t k = CompareAlong(0, 1, 0) != 0 ? 0 : 1;
    const int32_t a = CompareAlong(2, 0, k), b = CompareAlong(2, 1, k);
    return a == 0 || b == 0 || a != b;
}
