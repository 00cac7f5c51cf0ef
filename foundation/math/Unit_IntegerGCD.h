#pragma once
// Greatest common divisor of 64-bit integers, for reducing exact fractions.

#include <cstdint>

// Euclid with the 64-bit remainder. The result is never negative;
// the divisor of (0, 0) is 0. EIntOverflow when the result would be 2^63
// (only for INT64_MIN against 0 or INT64_MIN).
int64_t Int64GreatestCommonDivisor(int64_t A, int64_t B);
