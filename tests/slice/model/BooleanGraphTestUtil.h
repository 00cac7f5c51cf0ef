#pragma once
// Polygons into a boolean graph and traced contours out of it, for the
// graph's tests.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <tuple>
#include <vector>

#include "slice/model/Unit_QGS_BooleanGraph.h"

namespace booleantest {

using TPolygon = std::vector<TIntPoint>;

inline void AddPolygon(TBooleanGraph& G, const TPolygon& P)
{
    for (size_t i = 0; i < P.size(); ++i)
        G.AddSegment(P[i], P[(i + 1) % P.size()], bgkContour, true, true);
}

inline TPolygon Shifted(const TPolygon& P, int32_t DX, int32_t DY)
{
    TPolygon r;
    for (const TIntPoint& p : P)
        r.push_back(TIntPoint{p.x + DX, p.y + DY});
    return r;
}

// Node lists of every traced contour, as the callers trace them.
inline std::vector<std::vector<PBooleanGraphNode>> TraceAll(TBooleanGraph& G)
{
    std::vector<std::vector<PBooleanGraphNode>> r;
    G.ClearMarks();
    int32_t mark = 1;
    for (PBooleanGraphEdge e = G.FirstEdge(); e != nullptr; e = G.NextEdge()) {
        if (!e->Alive || e->Mark != 0)
            continue;
        TFastPointerList list(64);
        G.TraceContour(e, list, mark++);
        std::vector<PBooleanGraphNode> c;
        for (int32_t i = 0; i < list.Count(); ++i)
            c.push_back(static_cast<PBooleanGraphNode>(list.Get(i)));
        r.push_back(c);
    }
    return r;
}

// A closed contour without its repeated first node, turned to start at its
// smallest point, as (Int, Num, Den) triples of x and y shifted back by
// (DX, DY); contours sorted.
using TExactKey = std::tuple<int64_t, int32_t, int32_t, int64_t, int32_t, int32_t>;
inline std::vector<std::vector<TExactKey>> Canonical(const std::vector<std::vector<PBooleanGraphNode>>& Contours,
                                                     int64_t DX = 0, int64_t DY = 0)
{
    std::vector<std::vector<TExactKey>> r;
    for (const auto& c : Contours) {
        std::vector<TExactKey> k;
        for (PBooleanGraphNode n : c) {
            const TMixedNumber& x = n->Point.x;
            const TMixedNumber& y = n->Point.y;
            // Value-equal fractions get the same key.
            const int32_t gx = std::max(1, static_cast<int32_t>(std::gcd(x.Num, x.Den)));
            const int32_t gy = std::max(1, static_cast<int32_t>(std::gcd(y.Num, y.Den)));
            k.emplace_back(x.Int - DX, x.Num / gx, x.Den / gx, y.Int - DY, y.Num / gy, y.Den / gy);
        }
        if (k.size() > 1 && k.front() == k.back())
            k.pop_back();
        std::rotate(k.begin(), std::min_element(k.begin(), k.end()), k.end());
        r.push_back(k);
    }
    std::sort(r.begin(), r.end());
    return r;
}

inline TExactKey Key(int64_t X, int64_t Y)
{
    return TExactKey{X, 0, 1, Y, 0, 1};
}

// Sum of |area| of the traced contours, exact for integer nodes.
inline double TracedArea(TBooleanGraph& G, const std::vector<std::vector<PBooleanGraphNode>>& Contours)
{
    (void)G;
    double total = 0.0;
    for (const auto& c : Contours) {
        double a = 0.0;
        for (size_t i = 1; i < c.size(); ++i) {
            const double x1 = MixedToDouble(c[i - 1]->Point.x), y1 = MixedToDouble(c[i - 1]->Point.y);
            const double x2 = MixedToDouble(c[i]->Point.x), y2 = MixedToDouble(c[i]->Point.y);
            a += (x2 - x1) * (y1 + y2) / 2.0;
        }
        total += a;
    }
    return std::fabs(total);
}

} // namespace booleantest
