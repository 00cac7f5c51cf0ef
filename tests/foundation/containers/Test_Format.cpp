/*
 * Checks number formatting and parsing in the Pascal style, then the basic streams. Format and
 * TryFormat take the same format strings but differ on failure: one raises EConvertError, the
 * other returns false. The expected texts fix details that other code may depend on, such as digit
 * counts, rounding of ties and exponent width. The stream tests cover position handling and the
 * errors for short reads and files that cannot be opened.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"

TEST(Format, IntegerForms)
{
    EXPECT_EQ(Format("%d", 42), "42");
    EXPECT_EQ(Format("%d", -7), "-7");
    // For integers the precision is a minimum number of digits, filled with zeros; the width in
    // the next case fills with spaces instead.
    EXPECT_EQ(Format("%.3d", 7), "007");
    EXPECT_EQ(Format("%5d|%-5d|", 12, 34), "   12|34   |");
    EXPECT_EQ(Format("%x", 255), "FF");
    EXPECT_EQ(Format("%.4x", 255), "00FF");
    EXPECT_EQ(Format("%d.%d.%d", 4, 9, 5), "4.9.5");
    EXPECT_EQ(Format("%s=%d%%", "a", 5), "a=5%");
    // An index before the colon picks the argument by position, counted from 0.
    EXPECT_EQ(Format("%1:s %0:s", "b", "a"), "a b");
    // The star takes the width from the argument list, so 4 is the width and 1 the value.
    EXPECT_EQ(Format("%*d", 4, 1), "   1");
}

TEST(Format, FloatForms)
{
    EXPECT_EQ(Format("%.1f", 2.25), "2.3"); // ties away from zero, as the Pascal run-time
    EXPECT_EQ(Format("%.2f", 0.125), "0.13");
    // A negative value that rounds to zero loses its sign.
    EXPECT_EQ(Format("%.2f", -0.001), "0.00");
    EXPECT_EQ(Format("%f", 9.996), "10.00");
    EXPECT_EQ(Format("%.0f", 99.5), "100");
    // %e defaults to 17 significant digits, enough for any double to
    // survive a text round trip (matrix and position texts rely on it).
    EXPECT_EQ(Format("%e", 1.0), "1.0000000000000000E+000");
    // The precision of %e counts all significant digits, so 15 gives one digit before the point
    // and 14 after it.
    EXPECT_EQ(Format("%.15e", 1.0), "1.00000000000000E+000");
    EXPECT_EQ(Format("%.17e", 1.0), "1.0000000000000000E+000");
    EXPECT_EQ(Format("%.17e", -0.5), "-5.0000000000000000E-001");
    EXPECT_EQ(Format("%e", 0.0), "0.0000000000000000E+000");
    EXPECT_EQ(Format("%.2n", 1234567.891), "1 234 567.89");
}

// At most 15 significant digits are kept, so two thirds ends in a rounded 7. Large values switch
// to an exponent by size: 123456789012345 is still written out, 1e15 is not.
TEST(Format, FloatToStrGeneral)
{
    struct {
        double v;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},       {0.0000015, "1.5E-6"}, {1e15, "1E15"},     {0.00001, "0.00001"},
        {0.0, "0"},         {-2.75, "-2.75"},     {123456789012345.0, "123456789012345"},
        {0.1, "0.1"},       {1.0 / 3.0, "0.333333333333333"}, {100.0, "100"},
        {2.0 / 3.0, "0.666666666666667"}, {-1e-7, "-1E-7"}, {1.25e20, "1.25E20"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.v), c.text) << c.v;
    }
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::infinity()), "+Inf");
    EXPECT_EQ(FloatToStr(std::nan("")), "Nan");
}

TEST(Format, MismatchRaisesOrFails)
{
    EXPECT_THROW(Format("%d", 1.5), EConvertError);
    EXPECT_THROW(Format("%s", 3), EConvertError);
    EXPECT_THROW(Format("%d %d", 3), EConvertError);
    EXPECT_THROW(Format("%q", 3), EConvertError);
    std::string r = "x";
    EXPECT_FALSE(TryFormat(r, "%d", "text"));
    // A failed call empties the result, so the earlier "x" does not survive.
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(TryFormat(r, "%s!", "ok"));
    EXPECT_EQ(r, "ok!");
}

// Ties go to the even neighbour, unlike Format, which rounds them away from zero.
TEST(Format, RoundHalfToEven)
{
    EXPECT_EQ(PascalRound(0.5), 0);
    EXPECT_EQ(PascalRound(1.5), 2);
    EXPECT_EQ(PascalRound(2.5), 2);
    EXPECT_EQ(PascalRound(-2.5), -2);
    EXPECT_EQ(PascalRound(-2.6), -3);
    EXPECT_EQ(PascalRound(2.4999), 2);
}

TEST(Format, TextToNumber)
{
    double d = 0;
    EXPECT_TRUE(TryStrToFloat(" 1.5e3 ", d));
    EXPECT_EQ(d, 1500.0);
    EXPECT_FALSE(TryStrToFloat("1,5", d));
    EXPECT_FALSE(TryStrToFloat("1 000", d));
    EXPECT_FALSE(TryStrToFloat("", d));
    int32_t i = 0;
    EXPECT_TRUE(TryStrToInt("-2147483648", i));
    EXPECT_EQ(i, INT32_MIN);
    // One above the largest 32-bit value is refused and does not wrap around.
    EXPECT_FALSE(TryStrToInt("2147483648", i));
    EXPECT_TRUE(TryStrToInt("$FF", i));
    EXPECT_EQ(i, 255);
    EXPECT_THROW(StrToInt("x1"), EConvertError);
    // Only ASCII letters change; the two bytes of the UTF-8 character pass through untouched.
    EXPECT_EQ(UpperCaseASCII("menu_\xc4\xb1x"), "MENU_\xc4\xb1X");
}

TEST(Stream, MemoryStreamAndCheckedReads)
{
    TMemoryStream m;
    m.WriteValue<int32_t>(0x01020304);
    m.WriteString("abc");
    // Four bytes for the integer and three for the text: WriteString adds neither a length nor a
    // terminator.
    EXPECT_EQ(m.GetSize(), 7);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadValue<int32_t>(), 0x01020304);
    char buf[4];
    // Only three bytes are left, and ReadBuffer raises when it cannot deliver the full count.
    EXPECT_THROW(m.ReadBuffer(buf, 4), EReadError);
    // A seek to before the start stops at position 0.
    EXPECT_EQ(m.Seek(-100, soCurrent), 0);
}

TEST(Stream, FileStreamErrorsNameTheFile)
{
    try {
        TFileStream f("/nonexistent-dir/x.bin", fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_STREQ(e.what(), "Unable to open file \"/nonexistent-dir/x.bin\"");
    }
    EXPECT_THROW(TFileStream("/nonexistent-dir/x.bin", fmCreate), EFCreateError);
}
