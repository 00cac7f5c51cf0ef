#include "foundation/math/Unit_IntegerGCD.h"

#include "foundation/containers/Unit_Exception.h"

int64_t Int64GreatestCommonDivisor(int64_t A, int64_t B)
{
    // The remainder keeps the sign of the dividend and its magnitude is below
    // the divisor's, so only the final value can be INT64_MIN.
    while (B != 0) {
        const int64_t t = (B == -1) ? 0 : A % B;
        A = B;
        B = t;
    }
    if (A < 0) {
        if (A == INT64_MIN) {
            throw EIntOverflow();
        }
        A = -A;
    }
    return A;
}
