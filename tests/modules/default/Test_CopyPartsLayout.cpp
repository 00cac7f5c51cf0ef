// The arithmetic of the placement dialogs: reading typed numbers, the key
// filter, the move and origin texts, and the duplicate grid (spreading a
// count over rows, adapting rows, the expected box, the accept rules).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/services/Unit_Config.h"
#include "modules/default/Unit_CopyPartsLayout.h"

namespace {

// Millimetres per inch, passed as the divisor wherever a test works in inches: typed values are
// multiplied by it, shown values are divided by it.
constexpr float kInch = 25.4f;

TCopyPartsAxes Axes(bool X, bool Y, bool Z)
{
    TCopyPartsAxes A;
    A.X = X;
    A.Y = Y;
    A.Z = Z;
    return A;
}

TCopyPartsRows Rows(int32_t X, int32_t Y, int32_t Z)
{
    TCopyPartsRows R;
    R.X = X;
    R.Y = Y;
    R.Z = Z;
    return R;
}

// Gives a grid as one text such as "3x2x2", so a single EXPECT_EQ compares all three axes and a
// failure prints the whole grid.
std::string Str(const TCopyPartsRows& R)
{
    return std::to_string(R.X) + "x" + std::to_string(R.Y) + "x" + std::to_string(R.Z);
}

// Takes the minimum corner first, then the maximum. The fourth component of both corners is set to
// 0, and B{} zeroes whatever else the box holds.
TOutbox MakeBox(float X0, float Y0, float Z0, float X1, float Y1, float Z1)
{
    TOutbox B{};
    B.Min = {X0, Y0, Z0, 0};
    B.Max = {X1, Y1, Z1, 0};
    return B;
}

// ---- input rules ----

TEST(PlacementInput, KeyFilterPassesDigitsSeparatorsMinusAndControlCharacters)
{
    // The u32string matters here: looping over the bare literal would also visit its terminating
    // zero, which the filter refuses, and the test would fail.
    for (char32_t C : std::u32string(U"0123456789,.-"))
        EXPECT_TRUE(PlacementKeyPasses(C)) << static_cast<uint32_t>(C);
    // Control characters have to pass because editing keys such as backspace (8), tab (9) and
    // enter (13) arrive as characters too.
    for (char32_t C = 1; C <= 31; ++C)
        EXPECT_TRUE(PlacementKeyPasses(C)) << static_cast<uint32_t>(C);
    for (char32_t C : std::u32string(U"aAeE+ /:;x*\u00e4\u20ac"))
        EXPECT_FALSE(PlacementKeyPasses(C)) << static_cast<uint32_t>(C);
    // The passing control range is closed at both ends: 0 lies just below it, and 127 is refused
    // although it is a control character as well.
    EXPECT_FALSE(PlacementKeyPasses(0));
    EXPECT_FALSE(PlacementKeyPasses(127));
}

TEST(PlacementInput, NumbersTakeCommaAsDecimalPointAndFallBackToTheDefault)
{
    // The default 7 differs from every number typed here, so a fallback can't be mistaken for a
    // parsed value. Two commas make the whole text unreadable rather than giving 1.2. 1e40 is
    // beyond the largest float (about 3.4e38), and inf and nan count as no number even though
    // standard parsers accept them.
    struct TCase {
        const char* Text;
        float Default;
        float Expected;
    } Cases[] = {
        {"1,5", 7, 1.5f},  {"1.5", 7, 1.5f}, {"-2,25", 7, -2.25f}, {"  3 ", 7, 3.0f}, {"", 7, 7.0f},
        {"abc", 7, 7.0f},  {"1,2,3", 7, 7.0f}, {"-", 7, 7.0f},      {"1e40", 7, 7.0f}, {"inf", 7, 7.0f},
        {"nan", 7, 7.0f},
    };
    for (const TCase& C : Cases)
        EXPECT_FLOAT_EQ(ReadPlacementNumber(C.Text, C.Default), C.Expected) << C.Text;
}

TEST(PlacementInput, CaptionColonIsAddedOnce)
{
    EXPECT_EQ(CaptionWithColon("Total count"), "Total count:");
    EXPECT_EQ(CaptionWithColon("X"), "X:");
    EXPECT_EQ(CaptionWithColon(""), ":");
    EXPECT_EQ(CaptionWithColon("Current position:"), "Current position:");
    // None of these bytes is an ASCII colon, yet nothing is appended, so the check for an existing
    // colon can't look for ':' alone.
    EXPECT_EQ(CaptionWithColon("\xE5\xBD\x93\xE5\x89\x8D\xE4\xBD\x8D\xE7\xBD\xAE\xEF\xBC\x9A"),
              "\xE5\xBD\x93\xE5\x89\x8D\xE4\xBD\x8D\xE7\xBD\xAE\xEF\xBC\x9A");
}

// ---- rotate and scale ----

TEST(RotateReading, AngleAsTypedWithZeroForNoNumber)
{
    EXPECT_FLOAT_EQ(ReadRotationAngle("1,5"), 1.5f);
    EXPECT_FLOAT_EQ(ReadRotationAngle("-90"), -90.0f);
    // Angles aren't wrapped into one turn: 720 stays 720 and doesn't become 0.
    EXPECT_FLOAT_EQ(ReadRotationAngle("720"), 720.0f);
    EXPECT_FLOAT_EQ(ReadRotationAngle("grad"), 0.0f);
    EXPECT_FLOAT_EQ(ReadRotationAngle(""), 0.0f);
}

// Two flags select among three axes, returned as index 0, 1 or 2. Z has no flag of its own and is
// the result when neither is set; with both set, x wins.
TEST(RotateReading, AxisIsXThenYElseZ)
{
    EXPECT_EQ(RotationAxisOf(true, false), 0);
    EXPECT_EQ(RotationAxisOf(false, true), 1);
    EXPECT_EQ(RotationAxisOf(false, false), 2);
    EXPECT_EQ(RotationAxisOf(true, true), 0);
}

// Zero and negative factors come through as typed, and unreadable or overflowing text gives 0 as
// well. A caller therefore can't tell a typed 0 from bad input by the result.
TEST(ScaleReading, FactorsAreNotRangeCheckedAndNoNumberIsZero)
{
    EXPECT_FLOAT_EQ(ReadScaleFactor("1,25"), 1.25f);
    EXPECT_FLOAT_EQ(ReadScaleFactor("0"), 0.0f);
    EXPECT_FLOAT_EQ(ReadScaleFactor("-2"), -2.0f);
    EXPECT_FLOAT_EQ(ReadScaleFactor("twice"), 0.0f);
    EXPECT_FLOAT_EQ(ReadScaleFactor("1e39"), 0.0f);
}

// ---- move ----

TEST(MoveReading, RelativeAbsoluteAndInches)
{
    const TVector3f Origin{2, 3, 4};
    struct TCase {
        std::array<std::string, 3> Texts;
        bool Absolute;
        float Divisor;
        TVector3f Expected;
    } Cases[] = {
        {{"10", "0", "0"}, true, 1.0f, {8, -3, -4}},
        {{"10", "0", "0"}, false, 1.0f, {10, 0, 0}},
        {{"1", "0,5", "-1"}, false, kInch, {25.4f, 12.7f, -25.4f}},
        {{"1", "0", "0"}, true, kInch, {23.4f, -3, -4}},
        {{"x", "", "1,5"}, false, 1.0f, {0, 0, 1.5f}},
        {{"x", "", "1,5"}, true, 1.0f, {-2, -3, -2.5f}},
    };
    for (const TCase& C : Cases) {
        TVector3f T = ReadTranslation(C.Texts, C.Absolute, Origin, C.Divisor);
        // A tolerance is used because the inch cases multiply and subtract in float, which may be
        // off in the last digits.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(T[i], C.Expected[i], 1e-5f) << C.Texts[0] << " axis " << i;
    }
}

TEST(MoveReading, ToOriginTextsMoveTheMinimumCornerToZero)
{
    const TVector3f Origin{2, 3, 4};
    const std::array<std::string, 3> Texts = ToOriginTexts(Origin, 1.0f);
    EXPECT_EQ(Texts[0], "-2.00");
    EXPECT_EQ(Texts[1], "-3.00");
    EXPECT_EQ(Texts[2], "-4.00");
    // The texts are relative moves, so they have to be read back with Absolute false. Reading them
    // as absolute would subtract the origin a second time and give x = -2 - 2 = -4.
    const TVector3f T = ReadTranslation(Texts, false, Origin, 1.0f);
    EXPECT_FLOAT_EQ(T.x, -2.0f);
    EXPECT_FLOAT_EQ(T.y, -3.0f);
    EXPECT_FLOAT_EQ(T.z, -4.0f);

    const std::array<std::string, 3> Inch = ToOriginTexts({25.4f, -12.7f, 0}, kInch);
    EXPECT_EQ(Inch[0], "-1.00");
    EXPECT_EQ(Inch[1], "0.50");
    // Negating a float 0 gives -0, which printf-style formatting shows as "-0.00". The expected
    // text carries no sign.
    EXPECT_EQ(Inch[2], "0.00");
}

TEST(MoveReading, OriginLabelShowsTwoDecimalsInTheDisplayUnit)
{
    EXPECT_EQ(OriginLabelText({10, 5, 0}, 1.0f, "mm", "X", "Y", "Z"), "X: 10.00 mm/ Y: 5.00 mm/ Z: 0.00 mm");
    EXPECT_EQ(OriginLabelText({25.4f, -50.8f, 1.27f}, kInch, "in", "X", "Y", "Z"),
              "X: 1.00 in/ Y: -2.00 in/ Z: 0.05 in");
    // A translation with a percent sign stays text.
    EXPECT_EQ(OriginLabelText({1, 2, 3}, 1.0f, "mm", "%x", "Y", "Z"), "%x: 1.00 mm/ Y: 2.00 mm/ Z: 3.00 mm");
}

// ---- duplicate: spreading the count ----

TEST(CopyPartsDistribute, SpreadsTheCountOverTheCheckedAxes)
{
    struct TCase {
        int32_t Count;
        TCopyPartsAxes Checked;
        TCopyPartsRows Start;
        const char* Expected;
    } Cases[] = {
        {10, Axes(true, true, true), Rows(1, 1, 1), "3x2x2"},
        {30, Axes(true, true, false), Rows(1, 1, 1), "6x5x1"},
        {1, Axes(true, true, true), Rows(5, 5, 5), "1x1x1"},
        {2, Axes(true, true, true), Rows(1, 1, 1), "2x1x1"},
        {8, Axes(true, true, true), Rows(1, 1, 1), "2x2x2"},
        {27, Axes(true, true, true), Rows(1, 1, 1), "3x3x3"},
        // 64^(1/3) in floating point is just below 4.
        {64, Axes(true, true, true), Rows(1, 1, 1), "4x4x4"},
        {125, Axes(true, true, true), Rows(1, 1, 1), "5x5x5"},
        {30000, Axes(true, true, true), Rows(1, 1, 1), "32x31x31"},
        // Unchecked axes keep their rows and take their share first.
        {10, Axes(true, true, false), Rows(1, 1, 2), "3x2x2"},
        {7, Axes(false, false, true), Rows(2, 1, 1), "2x1x4"},
        {7, Axes(false, true, false), Rows(2, 9, 3), "2x2x3"},
        {5, Axes(false, true, true), Rows(4, 1, 1), "4x2x1"},
        // A count below 1 is taken as 1.
        {0, Axes(true, true, true), Rows(3, 3, 3), "1x1x1"},
    };
    for (const TCase& C : Cases) {
        TCopyPartsRows R = C.Start;
        EXPECT_TRUE(DistributeCount(C.Count, C.Checked, R)) << C.Count;
        EXPECT_EQ(Str(R), C.Expected) << "count " << C.Count;
    }
}

TEST(CopyPartsDistribute, NoCheckedAxisChangesNothing)
{
    TCopyPartsRows R = Rows(2, 3, 4);
    // The return value tells the caller whether the rows were set; on false the grid may hold
    // fewer cells than the count, here 24 for 100.
    EXPECT_FALSE(DistributeCount(100, Axes(false, false, false), R));
    EXPECT_EQ(Str(R), "2x3x4");
}

TEST(CopyPartsDistribute, EveryGridHoldsTheCountAndTheLastAxisTakesNoRowTooMany)
{
    // The mask runs through every non-empty choice of axes, one bit per axis. Mask 0 is left out
    // because DistributeCount then returns false.
    for (int Mask = 1; Mask < 8; ++Mask) {
        const TCopyPartsAxes Checked = Axes(Mask & 1, Mask & 2, Mask & 4);
        // The fill ends at the first checked axis in x, y, z order, so that is the one whose rows
        // must be minimal. Earlier axes give no such guarantee.
        const int LastAxis = Checked.X ? 0 : (Checked.Y ? 1 : 2);
        for (int32_t Count = 1; Count <= 400; ++Count) {
            TCopyPartsRows R = Rows(2, 1, 3);
            // ASSERT ends the test at the first bad grid; EXPECT could report thousands of
            // failures from these 7 × 400 combinations.
            ASSERT_TRUE(DistributeCount(Count, Checked, R));
            ASSERT_GE(R.Cells(), Count) << Mask << " " << Count;
            // Taking one row away must leave too few cells. With only x checked and count 10, y
            // and z give 3 cells per row: x = 4 holds 12, while x = 3 would hold 9.
            TCopyPartsRows Fewer = R;
            Fewer[LastAxis] -= 1;
            ASSERT_LT(Fewer.Cells(), Count) << Mask << " " << Count << " " << Str(R);
            for (int A = 0; A < 3; ++A) {
                if (!Checked[A]) {
                    ASSERT_EQ(R[A], Rows(2, 1, 3)[A]);
                }
            }
        }
    }
}

// ---- duplicate: rows set by the user ----

TEST(CopyPartsRowsChange, OtherCheckedAxesAdaptToTheFixedCount)
{
    struct TCase {
        int32_t Axis;
        int32_t NewRows;
        int32_t Count;
        TCopyPartsAxes Checked;
        TCopyPartsRows Before;
        const char* Expected;
    } Cases[] = {
        // x down to 1 raises y; x back to 3 lowers y again.
        {0, 1, 6, Axes(true, true, false), Rows(3, 2, 1), "1x6x1"},
        {0, 3, 6, Axes(true, true, false), Rows(1, 6, 1), "3x2x1"},
        // Order after y is z, then x.
        {1, 2, 6, Axes(true, true, true), Rows(1, 1, 1), "1x2x3"},
        // Order after z is x, then y; an unchecked first axis passes to the second.
        {2, 2, 6, Axes(false, true, true), Rows(1, 1, 1), "1x3x2"},
        {2, 2, 6, Axes(true, true, true), Rows(1, 1, 1), "3x1x2"},
        // Shrinking: the first other axis gives up rows before the second.
        {0, 4, 8, Axes(true, true, true), Rows(2, 2, 2), "4x1x2"},
        {0, 8, 8, Axes(true, true, true), Rows(2, 2, 2), "8x1x1"},
        // Unchecked axes stay, even when the grid then misses the count.
        {0, 2, 6, Axes(true, false, false), Rows(6, 1, 1), "2x1x1"},
        // A grid that already fits exactly is left alone.
        {0, 2, 4, Axes(true, true, true), Rows(1, 2, 1), "2x2x1"},
    };
    for (const TCase& C : Cases) {
        TCopyPartsRows R = C.Before;
        // The new row number has to be in the grid before the call, since AdaptRowsToCount
        // receives only the axis index and reads the value from R.
        R[C.Axis] = C.NewRows;
        AdaptRowsToCount(C.Axis, C.Count, C.Checked, R);
        EXPECT_EQ(Str(R), C.Expected) << "axis " << C.Axis << " rows " << C.NewRows << " count " << C.Count;
    }
}

TEST(CopyPartsRowsChange, AutoAdjustMakesTheCountTheNumberOfCellsWithinItsRange)
{
    EXPECT_EQ(AutoAdjustedTotalCount(Rows(4, 2, 1)), 8);
    EXPECT_EQ(AutoAdjustedTotalCount(Rows(1, 1, 1)), 1);
    // 200 × 200 gives 40000 cells, which is cut to the upper limit of 30000.
    EXPECT_EQ(AutoAdjustedTotalCount(Rows(200, 200, 1)), 30000);
    // 30000³ does not fit in 32 bits; the count is still the range's end.
    EXPECT_EQ(AutoAdjustedTotalCount(Rows(30000, 30000, 30000)), 30000);
    // The int64_t cast on the first factor makes the whole product 64-bit; plain int
    // multiplication would overflow.
    EXPECT_EQ(Rows(30000, 30000, 30000).Cells(), int64_t(30000) * 30000 * 30000);
}

// ---- duplicate: expected box ----

TEST(CopyPartsExpectedBox, CellsFillXFirstUpToTheCount)
{
    const TOutbox Parts = MakeBox(1, 2, 3, 11, 22, 8); // 10 × 20 × 5
    const TVector3f Gaps{2, 2, 2};
    struct TCase {
        TCopyPartsRows R;
        int32_t Count;
        TVector3f Extent;
    } Cases[] = {
        {Rows(2, 2, 1), 3, {22, 42, 5}},
        {Rows(2, 2, 1), 4, {22, 42, 5}},
        {Rows(2, 2, 1), 2, {22, 20, 5}},
        {Rows(2, 2, 1), 1, {10, 20, 5}},
        {Rows(3, 1, 2), 4, {34, 20, 12}},
        // More parts than cells: only the cells count.
        {Rows(2, 1, 1), 5, {22, 20, 5}},
    };
    for (const TCase& C : Cases) {
        const TOutbox B = ComputeExpectedBox(Parts, Gaps, C.R, C.Count);
        // The minimum corner stays where the parts are; copies extend the box only towards larger
        // coordinates.
        EXPECT_FLOAT_EQ(B.Min.x, 1);
        EXPECT_FLOAT_EQ(B.Min.y, 2);
        EXPECT_FLOAT_EQ(B.Min.z, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(B.Max[i] - B.Min[i], C.Extent[i]) << Str(C.R) << " count " << C.Count << " axis " << i;
    }
}

TEST(CopyPartsExpectedBox, NegativeGapsOverlapAndHugeGridsStopAtTheCount)
{
    const TOutbox Parts = MakeBox(0, 0, 0, 10, 10, 10);
    const TOutbox B = ComputeExpectedBox(Parts, {-4, 0, 0}, Rows(3, 1, 1), 3);
    EXPECT_FLOAT_EQ(B.Max.x, 22); // steps of 6

    // The loops end with the third part, not after 30000³ cells.
    const TOutbox H = ComputeExpectedBox(Parts, {0, 0, 0}, Rows(30000, 30000, 30000), 3);
    // All three parts fit into the first x row, 3 × 10 = 30, so y and z keep the size of one part.
    EXPECT_FLOAT_EQ(H.Max.x, 30);
    EXPECT_FLOAT_EQ(H.Max.y, 10);
    EXPECT_FLOAT_EQ(H.Max.z, 10);
}

// ---- duplicate: rules of the buttons and boxes ----

TEST(CopyPartsRules, DuplicateEnabledAndAccepted)
{
    struct TCase {
        bool AutoAdjust;
        bool Arrange;
        TCopyPartsRows R;
        int32_t Count;
        bool Enabled;
        bool Accepts;
    } Cases[] = {
        {false, true, Rows(2, 2, 1), 4, true, true},   {false, true, Rows(2, 2, 1), 5, false, false},
        {true, true, Rows(2, 2, 1), 5, true, false},   {false, false, Rows(2, 2, 1), 5, false, true},
        {false, true, Rows(3, 2, 2), 10, true, true},  {false, true, Rows(30000, 30000, 30000), 30000, true, true},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(DuplicateButtonEnabled(C.AutoAdjust, C.R, C.Count), C.Enabled) << Str(C.R) << " " << C.Count;
        EXPECT_EQ(DuplicateAccepts(C.Arrange, C.R, C.Count), C.Accepts) << Str(C.R) << " " << C.Count;
    }
}

TEST(CopyPartsRules, PlatformWarningOnlyBeyondThePlatform)
{
    // An extent equal to the platform size still fits; the comparison is strict.
    EXPECT_FALSE(ExtentExceedsPlatform(200.0f, 200.0f));
    EXPECT_TRUE(ExtentExceedsPlatform(200.001f, 200.0f));
    EXPECT_FALSE(ExtentExceedsPlatform(10.0f, 200.0f));
}

// NoZ clears z first. If arranging then has no axis left, x is switched on, which turns a stored
// z-only choice into "100"; without arranging, "000" is allowed. The first checked axis opens with
// 2 rows and the others with 1, and x gets the 2 when nothing is checked.
TEST(CopyPartsRules, OpeningAxesAndRows)
{
    struct TCase {
        bool X, Y, Z, NoZ, Arrange;
        const char* Axes;
        const char* Rows;
    } Cases[] = {
        {true, true, true, false, true, "111", "2x1x1"},   {true, true, true, true, true, "110", "2x1x1"},
        {false, false, true, true, true, "100", "2x1x1"},  {false, false, false, false, false, "000", "2x1x1"},
        {false, true, true, false, true, "011", "1x2x1"},  {false, false, true, false, false, "001", "1x1x2"},
    };
    for (const TCase& C : Cases) {
        const TCopyPartsAxes A = InitialCopyPartsAxes(C.X, C.Y, C.Z, C.NoZ, C.Arrange);
        std::string S = std::string(A.X ? "1" : "0") + (A.Y ? "1" : "0") + (A.Z ? "1" : "0");
        EXPECT_EQ(S, C.Axes);
        EXPECT_EQ(Str(InitialCopyPartsRows(A)), C.Rows);
    }
}

TEST(CopyPartsRules, LastAxisBoxStaysCheckedOnlyWhileArranging)
{
    // The axes passed in are the state after the click: none left while arranging means the box
    // just cleared has to be checked again.
    EXPECT_TRUE(AxisBoxMustStayChecked(true, Axes(false, false, false)));
    EXPECT_FALSE(AxisBoxMustStayChecked(false, Axes(false, false, false)));
    EXPECT_FALSE(AxisBoxMustStayChecked(true, Axes(false, true, false)));
}

// Typed gaps are multiplied by the divisor, but the fallback is already in millimetres and must
// not be converted. The fallback checks use EXPECT_EQ because dividing and multiplying again could
// change the last bit. Negative gaps are accepted, matching the overlapping grid in the expected
// box tests.
TEST(CopyPartsGaps, ReadAndShownInTheDisplayUnit)
{
    EXPECT_FLOAT_EQ(ReadGap("3,5", 2.0f, 1.0f), 3.5f);
    EXPECT_FLOAT_EQ(ReadGap("1", 2.0f, kInch), 25.4f);
    EXPECT_FLOAT_EQ(ReadGap("-1", 2.0f, 1.0f), -1.0f);
    // An unreadable gap keeps the current one exactly, in any unit.
    EXPECT_EQ(ReadGap("abc", 2.0f, kInch), 2.0f);
    EXPECT_EQ(ReadGap("", 0.3f, kInch), 0.3f);
    EXPECT_EQ(ReadGap("1e45", 0.3f, 1.0f), 0.3f);

    EXPECT_EQ(GapText(2.0f, 1.0f), "2.000");
    EXPECT_EQ(GapText(25.4f, kInch), "1.000");
    // 0.0005f is stored slightly above 0.0005, so rounding to three decimals goes up.
    EXPECT_EQ(GapText(0.0005f, 1.0f), "0.001");
    EXPECT_EQ(LengthDisplayText(200.0f, 1.0f), "200.000");
    EXPECT_EQ(LengthDisplayText(254.0f, kInch), "10.000");
}

TEST(CopyPartsSettings, AxisSettingsRegisterOnceWithDefaultOn)
{
    RegisterCopyPartsSettings();
    TConfigHandler* Config = GlobalConfigHandler();
    // The handler is global, so this loop relies on no earlier code in the same process having
    // switched an axis off.
    for (int Axis = 0; Axis < 3; ++Axis)
        EXPECT_TRUE(Config->GetBoolSetting("default", CopyPartsAxisSetting(Axis)));
    EXPECT_STREQ(CopyPartsAxisSetting(0), "duplicate_in_x");
    EXPECT_STREQ(CopyPartsAxisSetting(1), "duplicate_in_y");
    EXPECT_STREQ(CopyPartsAxisSetting(2), "duplicate_in_z");
    Config->SetBoolSetting("default", "duplicate_in_y", false, true);
    // Registering again must keep the user's value: y stays false while its default remains "1".
    RegisterCopyPartsSettings();
    EXPECT_FALSE(Config->GetBoolSetting("default", "duplicate_in_y"));
    EXPECT_EQ(Config->FindSetting("default", "duplicate_in_y", true)->DefaultValue, "1");
    // Puts y back to true, because the global handler outlives this test and later tests would
    // otherwise see the changed value.
    Config->SetBoolSetting("default", "duplicate_in_y", true, true);
}

} // namespace
