// The process-wide length unit and its five display factors.

#include <gtest/gtest.h>

#include "app/services/Unit_LengthUnit.h"

namespace {

struct TFactors {
    int32_t Unit;
    float Length, Area, Volume, SmallArea, SmallVolume;
};

TFactors Current()
{
    return {LengthUnit, LengthUnitFactor, AreaUnitFactor, VolumeUnitFactor, SmallAreaUnitFactor,
            SmallVolumeUnitFactor};
}

// Taken while the program starts, before any test can change the unit.
const TFactors kAtStart = Current();

// Restores millimetres after each test, so test order does not matter.
class LengthUnitTest : public ::testing::Test {
protected:
    void TearDown() override { SetLengthUnit(1); }
};

void ExpectFactors(const TFactors& F, int32_t Unit, double Length, double Area, double Volume, double SmallArea,
                   double SmallVolume)
{
    EXPECT_EQ(F.Unit, Unit);
    // The factors are the single-precision values of the exact figures.
    EXPECT_EQ(F.Length, static_cast<float>(Length));
    EXPECT_EQ(F.Area, static_cast<float>(Area));
    EXPECT_EQ(F.Volume, static_cast<float>(Volume));
    EXPECT_EQ(F.SmallArea, static_cast<float>(SmallArea));
    EXPECT_EQ(F.SmallVolume, static_cast<float>(SmallVolume));
}

TEST_F(LengthUnitTest, StartsInMillimetres)
{
    ExpectFactors(kAtStart, 1, 1, 100, 1000, 1, 1);
}

TEST_F(LengthUnitTest, InchesUseThePowersOfTwentyFivePointFour)
{
    SetLengthUnit(2);
    const double in = 25.4;
    ExpectFactors(Current(), 2, in, in * in, in * in * in, in * in, in * in * in);
    // 500 mm³ shown in cubic inches.
    EXPECT_FLOAT_EQ(500.0f / SmallVolumeUnitFactor, static_cast<float>(500.0 / 16387.064));
}

TEST_F(LengthUnitTest, EveryOtherValueMeansMillimetresButIsKept)
{
    for (int32_t unit : {1, 0, 3, -1, 1000}) {
        SCOPED_TRACE(unit);
        SetLengthUnit(2);
        SetLengthUnit(unit);
        ExpectFactors(Current(), unit, 1, 100, 1000, 1, 1);
        // 500 mm³ is shown as it is, with the small volume factor.
        EXPECT_EQ(500.0f / SmallVolumeUnitFactor, 500.0f);
    }
}

} // namespace
