#pragma once
// Contours into slices and back, for the tests of the slice calculations.

#include <cmath>
#include <utility>
#include <vector>

#include "slice/model/Unit_QGS_Slice.h"

namespace slicecalc {

using TPts = std::vector<std::pair<float, float>>;

inline void AddContour(TQGS_Slice& S, const TPts& P, const TQGS_Position* Position = nullptr)
{
    PQGS_SliceContour c = S.AddContour();
    for (auto [x, y] : P)
        S.AddContourPoint(c, Position, x, y);
}

// A closed axis-parallel rectangle, counter-clockwise (clockwise when
// Hole), its first point repeated.
inline TPts Rect(float X0, float Y0, float X1, float Y1, bool Hole = false)
{
    TPts p = {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}, {X0, Y0}};
    if (Hole)
        return TPts(p.rbegin(), p.rend());
    return p;
}

inline TPts Points(const TQGS_Slice& S, int32_t Contour)
{
    TPts r;
    const TQGS_SliceContour* c = S.GetContour(Contour);
    for (int32_t i = 0; i < c->PointCount; ++i) {
        const TQGS_SlicePoint* p = S.GetContourPoint(c, i);
        r.emplace_back(p->x, p->y);
    }
    return r;
}

// Shoelace over the points (the closing pair included), counter-clockwise
// positive.
inline double SignedArea(const TPts& P)
{
    double a = 0;
    for (size_t i = 0; i < P.size(); ++i) {
        const auto& p = P[i];
        const auto& q = P[(i + 1) % P.size()];
        a += static_cast<double>(p.first) * q.second - static_cast<double>(q.first) * p.second;
    }
    return a / 2;
}

inline double TotalArea(const TQGS_Slice& S)
{
    double a = 0;
    for (int32_t i = 0; i < S.GetContourCount(); ++i)
        a += SignedArea(Points(S, i));
    return a;
}

// Contours of S with positive and with negative area.
inline std::pair<int32_t, int32_t> OuterAndHoles(const TQGS_Slice& S)
{
    int32_t outer = 0, holes = 0;
    for (int32_t i = 0; i < S.GetContourCount(); ++i) {
        const double a = SignedArea(Points(S, i));
        if (a > 0)
            ++outer;
        else if (a < 0)
            ++holes;
    }
    return {outer, holes};
}

} // namespace slicecalc
