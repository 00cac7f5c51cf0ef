/*
 * Checks colour arithmetic on packed 32-bit values and a small statistics record. The record
 * gathers count, extremes and sums value by value; the mean and deviation are derived from them in
 * a separate Compute step. Saving to XML stores the five gathered fields and leaves out the
 * derived ones, which loading computes again. The colour tests compare averages, conversion to
 * hue, lightness and saturation, and lightness changes with values worked out by hand.
 */
#include "foundation/math/Unit_Statistics.h"

#include <cmath>

#include <gtest/gtest.h>

#include "foundation/math/Unit_ColorMixing.h"
#include "foundation/math/Unit_XmlNode.h"

namespace {

// The first argument lands in the low byte. Each must be at most 255, or it would spill into the
// next channel.
uint32_t Pack(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3)
{
    return c0 | (c1 << 8) | (c2 << 16) | (c3 << 24);
}

} // namespace

TEST(ColorMixing, AveragesRoundDownPerChannel)
{
    struct TCase {
        uint32_t A, B, C;
        uint32_t Avg2, Avg3;
    };
    // Channels are summed apart and the fraction is dropped: 255 and 1 give 128, 255 and 0 give
    // 127, and 255, 254 and 0 give 169. The row of full channels would show a carry from one byte
    // into its neighbour. The top byte is averaged like the others.
    const TCase cases[] = {
        {Pack(255, 0, 255, 0), Pack(1, 0, 0, 0), 0, Pack(128, 0, 127, 0), Pack(85, 0, 85, 0)},
        {Pack(255, 1, 2, 255), Pack(255, 2, 2, 255), Pack(0, 3, 1, 255), Pack(255, 1, 2, 255), Pack(170, 2, 1, 255)},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {Pack(0, 0, 0, 255), Pack(0, 0, 0, 254), Pack(0, 0, 0, 0), Pack(0, 0, 0, 254), Pack(0, 0, 0, 169)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AverageColor2(c.A, c.B), c.Avg2) << std::hex << c.A << " " << c.B;
        EXPECT_EQ(AverageColor3(c.A, c.B, c.C), c.Avg3) << std::hex << c.A << " " << c.B << " " << c.C;
    }
}

TEST(SimpleStat, GathersAndComputes)
{
    TSimpleStat s;
    for (double v : {3.0, 1.0, 2.0}) {
        s.AddValue(v);
    }
    EXPECT_EQ(s.Count, 3);
    EXPECT_EQ(s.Min, 1.0);
    EXPECT_EQ(s.Max, 3.0);
    EXPECT_EQ(s.Sum, 6.0);
    // 9 + 1 + 4 = 14.
    EXPECT_EQ(s.SumSquared, 14.0);
    EXPECT_EQ(s.Mean, 0.0); // derived only by Compute
    s.Compute();
    EXPECT_DOUBLE_EQ(s.Mean, 2.0);
    // The sum of squares over the count, less the squared mean, is 14/3 - 4 = 2/3. The divisor is
    // the count itself, not the count less one.
    EXPECT_DOUBLE_EQ(s.StdDev, std::sqrt(2.0 / 3.0));
}

TEST(SimpleStat, FirstValueSetsMinAndMax)
{
    TSimpleStat neg;
    // Comparing with the initial zeros would leave Max at 0 here, and Min at 0 for the 7 below.
    neg.AddValue(-5);
    EXPECT_EQ(neg.Min, -5.0);
    EXPECT_EQ(neg.Max, -5.0);
    TSimpleStat pos;
    pos.AddValue(7);
    EXPECT_EQ(pos.Min, 7.0);
    EXPECT_EQ(pos.Max, 7.0);
}

TEST(SimpleStat, EmptyAndClear)
{
    TSimpleStat s;
    // With no values there is nothing to divide by, and the results stay 0 instead of becoming
    // NaN.
    s.Compute();
    EXPECT_EQ(s.Count, 0);
    EXPECT_EQ(s.Mean, 0.0);
    EXPECT_EQ(s.StdDev, 0.0);
    s.AddValue(4);
    s.Compute();
    s.Clear();
    EXPECT_EQ(s.Count, 0);
    EXPECT_EQ(s.Min, 0.0);
    EXPECT_EQ(s.Max, 0.0);
    EXPECT_EQ(s.Sum, 0.0);
    EXPECT_EQ(s.SumSquared, 0.0);
    EXPECT_EQ(s.Mean, 0.0);
    EXPECT_EQ(s.StdDev, 0.0);
    // A negative count is cleared too.
    s.Count = -2;
    s.Sum = 5;
    s.Compute();
    EXPECT_EQ(s.Count, 0);
    EXPECT_EQ(s.Sum, 0.0);
}

TEST(SimpleStat, NegativeVarianceFromRoundingGivesZero)
{
    TSimpleStat s;
    for (int i = 0; i < 3; ++i) {
        s.AddValue(0.1);
    }
    s.SumSquared = s.Sum * s.Sum / s.Count - 1e-9; // below the square: a negative variance
    s.Compute();
    // The root of a negative number would be NaN, which compares unequal to 0.0, so this also
    // rules out NaN.
    EXPECT_EQ(s.StdDev, 0.0);
}

TEST(SimpleStat, XMLRoundTrip)
{
    TSimpleStat s;
    for (double v : {2.5, -1.25, 8.0, 0.5}) {
        s.AddValue(v);
    }
    s.Compute();
    TXMLNode n("stat");
    n.SetFloatValue("min", 99); // overwritten, not duplicated
    s.SaveToXML(n);
    ASSERT_EQ(n.GetChildCount(), 5);
    // The existing child was updated in its place, so it still comes first. Without it, count
    // leads, as the fresh node below shows.
    EXPECT_EQ(n.GetChild(0)->Name, "min");
    EXPECT_EQ(n.GetValue("count"), "4");
    EXPECT_EQ(n.GetValue("min"), "-1.25");
    // 6.25 + 1.5625 + 64 + 0.25 = 72.0625.
    EXPECT_EQ(n.GetValue("sumsquared"), "72.0625");
    EXPECT_EQ(n.FindChild("mean", false), nullptr);

    TXMLNode fresh("stat");
    s.SaveToXML(fresh);
    std::vector<std::string> names;
    for (int32_t i = 0; i < fresh.GetChildCount(); ++i) {
        names.push_back(fresh.GetChild(i)->Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"count", "min", "max", "sum", "sumsquared"}));

    TSimpleStat r;
    r.LoadFromXML(fresh);
    EXPECT_EQ(r.Count, s.Count);
    EXPECT_EQ(r.Min, s.Min);
    EXPECT_EQ(r.Max, s.Max);
    EXPECT_EQ(r.Sum, s.Sum);
    EXPECT_EQ(r.SumSquared, s.SumSquared);
    // Mean isn't in the XML. It matches exactly because it is computed again from sums that came
    // back unchanged.
    EXPECT_EQ(r.Mean, s.Mean);
    EXPECT_EQ(r.StdDev, s.StdDev);
}

TEST(SimpleStat, LoadFromXMLKeepsFieldsReadBeforeAFailure)
{
    TXMLNode n("stat");
    // The value for max is left out. Fields are read in the order count, min, max, sum, so loading
    // stops before it reaches the sum that is present.
    n.SetIntValue("count", 2);
    n.SetFloatValue("min", 1.5);
    n.SetFloatValue("sum", 4);
    TSimpleStat s;
    s.Mean = 42; // would be overwritten by Compute
    try {
        s.LoadFromXML(n);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Value max not found");
    }
    EXPECT_EQ(s.Count, 2);
    EXPECT_EQ(s.Min, 1.5);
    EXPECT_EQ(s.Sum, 0.0);
    // Compute comes after the last field, so the failure left the old mean standing.
    EXPECT_EQ(s.Mean, 42.0);

    n.SetValue("max", "x", true);
    n.SetValue("sumsquared", "9", true);
    n.SetValue("count", "two", true);
    try {
        s.LoadFromXML(n);
        FAIL();
    } catch (const std::exception& e) {
        // Count is read first, so its bad text is reported before the equally unusable max.
        EXPECT_STREQ(e.what(), "\"two\" is an invalid integer");
    }
}

struct THLSCase {
    uint32_t Color;
    uint8_t H, L, S;
};

TEST(ColorMixing, HLSOnTheByteScale)
{
    // Red in the low byte; hue 0..255 is one turn.
    const THLSCase Cases[] = {
        {0x000000, 0, 0, 0},     {0xFFFFFF, 0, 255, 0},   {0x808080, 0, 128, 0},
        {0x0000FF, 0, 128, 255}, {0x00FF00, 85, 128, 255}, {0xFF0000, 170, 128, 255},
        {0xF0CAA6, 149, 203, 181},
    };
    // Pure colours have lightness 127.5, rounded to 128, and hues a third of 255 apart. Greys get
    // hue and saturation 0. In the last row red is 166, green 202 and blue 240: lightness is 406 /
    // 2 = 203, saturation 74 / 104 of 255 = 181, and hue (4 - 36/74) / 6 of 255 = 149.
    for (const THLSCase& C : Cases) {
        uint8_t H, L, S;
        ColorToHLS(C.Color, H, L, S);
        EXPECT_EQ(H, C.H) << std::hex << C.Color;
        EXPECT_EQ(L, C.L) << std::hex << C.Color;
        EXPECT_EQ(S, C.S) << std::hex << C.Color;
        // Back within the rounding of the byte scale.
        const uint32_t Back = HLSToColor(H, L, S);
        // Covers the three colour bytes; the top byte isn't compared.
        for (int Shift = 0; Shift < 24; Shift += 8)
            EXPECT_NEAR(static_cast<int>((Back >> Shift) & 0xFF), static_cast<int>((C.Color >> Shift) & 0xFF), 2)
                << std::hex << C.Color;
    }
}

TEST(ColorMixing, LighterAndDarkerKeepTheHue)
{
    const uint32_t Base = 0xF0CAA6;
    uint8_t H0, L0, S0;
    ColorToHLS(Base, H0, L0, S0);
    for (int32_t Delta : {-50, -30, -20, -10}) {
        uint8_t H, L, S;
        ColorToHLS(ChangeColorLightness(Base, Delta), H, L, S);
        // One step of tolerance allows for the rounding on the way to a packed colour and back.
        // The hue, 149, is far from where the scale wraps, so a plain difference will do.
        EXPECT_NEAR(H, H0, 1);
        EXPECT_NEAR(L, L0 + Delta, 1);
    }
    // Lightness stops at the ends of its scale: 255 + 20 stays 255 and 0 - 20 stays 0, where
    // wrapping in a byte would turn white dark.
    EXPECT_EQ(ChangeColorLightness(0xFFFFFF, 20), 0xFFFFFFu);
    EXPECT_EQ(ChangeColorLightness(0x000000, -20), 0x000000u);
}
