#pragma once

#include <algorithm>
#include <limits>
#include <utility>

// Whether the line O + t·D, for any t, meets the box [Lo, Hi]. Along an
// axis the line runs parallel to, O itself must lie inside. Callers widen
// the box by what their own rounding needs.
inline bool LineMeetsBox(const double O[3], const double D[3], const double Lo[3], const double Hi[3])
{
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        if (D[k] == 0.0) {
            if (O[k] < Lo[k] || O[k] > Hi[k])
                return false;
            continue;
        }
        double t1 = (Lo[k] - O[k]) / D[k], t2 = (Hi[k] - O[k]) / D[k];
        if (t1 > t2)
            std::swap(t1, t2);
        lo = std::max(lo, t1);
        hi = std::min(hi, t2);
        if (lo > hi)
            return false;
    }
    return true;
}
