#pragma once
// Exact intersection of two straight segments between points of the boolean
// mesh, in the 2D projection that drops one axis. A crossing point is created
// in the boolean mesh (or found there, points being unique) and handed to the
// callback once for each segment it lies on, with what the caller said that
// segment stands for.
//
// Every decision is a filtered orientation or comparison; only a crossing
// point strictly inside both segments is computed with GMP rationals.

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/math/Unit_ExactPredicates.h"
#include "foundation/math/Unit_GMP.h"

class TQGB_BooleanMesh;
struct TQGB_BooleanPoint;

using TQGB_LineIntersectionTestCallback =
    std::function<void(TQGB_BooleanPoint* AIntersectionNode, void* AInfoData, int32_t AInfoDataType)>;

class TQGB_LineIntersectionTester {
public:
    // Nothing is owned but the scratch rationals.
    TQGB_LineIntersectionTester(TGMPLibrary* AGMP, TQGB_BooleanMesh* AMesh);
    ~TQGB_LineIntersectionTester();
    TQGB_LineIntersectionTester(const TQGB_LineIntersectionTester&) = delete;
    TQGB_LineIntersectionTester& operator=(const TQGB_LineIntersectionTester&) = delete;

    // True when P1-P2 and Q1-Q2 meet. Crossing lines: the meeting point goes
    // to the callback with P's data, then with Q's, unless the segments
    // share an end (then nothing is reported and the answer is false).
    // Collinear segments: every end of one strictly inside the other goes to
    // the callback with the other's data; the answer is true when they
    // overlap in more than a point. The same segment twice gives false.
    bool TestSegments(TQGB_BooleanPoint* P1, TQGB_BooleanPoint* P2, TQGB_BooleanPoint* Q1, TQGB_BooleanPoint* Q2,
                      void* PData, int32_t PDataType, void* QData, int32_t QDataType, int32_t Axis);
    // Whether the last TestSegments found the two segments on one line and
    // sharing more than a point (the same segment twice included), whatever
    // it answered.
    bool CollinearOverlap() const { return FCollinearOverlap; }
    // Collinear with A-B in the projection and between them, ends included.
    bool PointOnSegment(TQGB_BooleanPoint* A, TQGB_BooleanPoint* B, TQGB_BooleanPoint* P, int32_t Axis);

    TQGB_LineIntersectionTestCallback OnIntersection;
    int64_t CrossingCount() const { return FCrossingCount; }

private:
    // Loads the U and V coordinates of P into the scratch pair Slot.
    void Load(const TQGB_BooleanPoint* P, int32_t Axis, int32_t Slot);
    int32_t Orient(int32_t A, int32_t B, int32_t C);
    // -1, 0, +1: the order of two loaded points along the 2D axis K.
    int32_t CompareAlong(int32_t A, int32_t B, int32_t K);
    void Report(TQGB_BooleanPoint* Point, void* Data, int32_t DataType);
    TQGB_BooleanPoint* CrossingPoint(TQGB_BooleanPoint* P1, TQGB_BooleanPoint* P2, int32_t Axis);

    std::unique_ptr<TMPQBuffer> FRationals;
    TGMPLibrary* FGMP;
    TQGB_BooleanMesh* FMesh;
    TExactPredicates FPredicates;
    // U, V of the four ends P1, P2, Q1, Q2 (pairs 0..3): the points' own
    // rationals, or FStore's for integer coordinates.
    const TMPQ_Struct* FUV[8];
    PMPQ_Struct FStore[8];
    int64_t FCrossingCount = 0;
    bool FCollinearOverlap = false;
};
