#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_IntegerVectors.h"

TEST(IntegerGCD, NonNegativeForEverySignCombination)
{
    struct Case {
        int64_t A, B, Expected;
    };
    const Case cases[] = {
        {12, 18, 6},   {-12, 18, 6},  {12, -18, 6},           {-12, -18, 6}, {7, 0, 7},
        {0, -7, 7},    {0, 0, 0},     {1, INT64_MAX, 1},      {INT64_MIN, 6, 2},
        {INT64_MIN, -1, 1},           {(int64_t{1} << 40) * 3, (int64_t{1} << 41) * 5, int64_t{1} << 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Int64GreatestCommonDivisor(c.A, c.B), c.Expected) << c.A << " " << c.B;
}

TEST(IntegerGCD, TwoToTheSixtyThirdDoesNotFit)
{
    EXPECT_THROW(Int64GreatestCommonDivisor(INT64_MIN, 0), EIntOverflow);
    EXPECT_THROW(Int64GreatestCommonDivisor(INT64_MIN, INT64_MIN), EIntOverflow);
}
