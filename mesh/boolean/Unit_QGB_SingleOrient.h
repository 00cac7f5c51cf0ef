#pragma once
// Exact orientation signs of points given as singles, without rationals.
// A product of two singles is exact in double and a product of three is
// exact as the sum of two doubles, so each sign is that of a sum of a few
// dozen doubles, which is added up exactly as a floating-point expansion
// (a sum of non-overlapping doubles whose largest part carries the sign).
// Valid for every finite single: neither the products nor their rounding
// errors leave the range of double.

#include <cstdint>

// Sign of ((B - A) x (C - A)) . (D - A).
int32_t SingleOrient3Exact(const float* A, const float* B, const float* C, const float* D);

// Sign of (B - A) x (C - A) seen along Axis (0, 1 or 2), that coordinate
// dropped: of (B - A)[u] (C - A)[v] - (B - A)[v] (C - A)[u], u = Axis + 1 and
// v = Axis + 2 modulo 3.
int32_t SingleOrient2Exact(const float* A, const float* B, const float* C, int32_t Axis);
