/*
 * Checks the rounding, digit and point-walking helpers used for slice export against plain
 * references. PascalRound and simple divisions supply the expected numbers; RoundChecked is first
 * tested by itself and then serves as the reference for RoundPointChecked and TPointRounder. The
 * range verdict is sticky: a refused value clears it and later good values do not restore it, so a
 * whole contour can be rounded and the verdict read once at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceExportCoding.h"

namespace {

TEST(SliceExportCoding, RoundingEqualsPascalRound)
{
    // The list mixes ties, values one step beside a tie, and large magnitudes. 4503599627370495.5
    // is 2^52 - 0.5, the largest double that still has a fractional part, so it is the last
    // possible tie.
    const std::vector<double> values = {0.0,       -0.0,     0.5,       1.5,        2.5,      -0.5,    -1.5,
                                        -2.5,      0.49999,  0.50001,   -0.49999,   -0.50001, 65530.5, 65529.5,
                                        65530.4,   -1e-300,  1e-300,    123456.75,  -7.25,    3.999999,
                                        1e15 + 0.5, -1e15 - 0.5, 4503599627370495.5,
                                        std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0),
                                        std::nextafter(-1.5, 0.0), std::nextafter(-1.5, -2.0)};
    for (double v : values) {
        EXPECT_EQ(RoundHalfEvenInRange(v), PascalRound(v)) << v;
    }
    // A dense sweep over quarter steps and their neighbours.
    for (int i = -4000; i <= 4000; ++i) {
        // Quarter steps are exact in binary, so every second odd step pair brackets a true tie
        // such as 2.5, and the neighbours one representable value away must fall to its two sides.
        const double v = i * 0.25;
        for (double w : {v, std::nextafter(v, -1e9), std::nextafter(v, 1e9)}) {
            ASSERT_EQ(RoundHalfEvenInRange(w), PascalRound(w)) << w;
        }
    }
}

TEST(SliceExportCoding, CheckedRoundingTakesTheOpenLowAndClosedHighBound)
{
    struct TCase {
        double Value;
        bool Ok;
        int64_t Result;
    };
    // The low bound itself is refused although -0.5 would round to 0, while the high bound is
    // accepted because 65530.5 is a tie that goes to the even 65530. Just above it, 65530.51 would
    // give 65531 and is refused. NaN and the infinities are refused as well, and a refused value
    // returns 0.
    const TCase cases[] = {{-0.5, false, 0},   {-0.49, true, 0},          {0.5, true, 0},
                           {10.5, true, 10},   {11.5, true, 12},          {65530.5, true, 65530},
                           {65530.51, false, 0}, {std::nan(""), false, 0}, {INFINITY, false, 0},
                           {-INFINITY, false, 0}};
    for (const TCase& c : cases) {
        bool ok = true;
        EXPECT_EQ(RoundChecked(c.Value, -0.5, 65530.5, ok), c.Result) << c.Value;
        EXPECT_EQ(ok, c.Ok) << c.Value;
    }
    // Once refused, later good values do not clear the flag.
    bool ok = true;
    // The flag is passed in and out: a refusal clears it, a good value leaves it as it was.
    RoundChecked(-3.0, -0.5, 10.0, ok);
    RoundChecked(3.0, -0.5, 10.0, ok);
    EXPECT_FALSE(ok);
}

TEST(SliceExportCoding, PointRoundingEqualsTheScalarRounding)
{
    // Units of the writers, bounds of the 16-bit formats, and points on,
    // beside and outside the bounds, ties of both parities and negative zero.
    const float units[] = {0.01f, 0.001f, 0.5f, 1.0f};
    const float coordinates[] = {0.0f,     -0.0f,    0.005f,  0.015f,   0.025f, -0.005f, -0.0051f, 655.3f,
                                 655.305f, 655.31f,  1.2345f, 327.65f,  -1.0f,  1e-7f,   NAN,      INFINITY,
                                 32765.0f, 32765.25f, 32765.5f, 32766.0f, 2.5f,  3.5f,    -0.5f,    -0.25f};
    for (float u : units) {
        // The 16-bit bounds, and the 32-bit ones for points within 2^30 units.
        const std::pair<double, double> bounds[] = {{-0.5, 65530.5},
                                                    {std::nextafter(-0.5, -1.0), 65530.5},
                                                    {-2147483648.5, std::nextafter(2147483647.5, 0.0)}};
        for (auto [low, high] : bounds) {
            for (float x : coordinates) {
                for (float y : coordinates) {
                    const TQGS_SlicePoint p{x, y};
                    bool ok = true, okScalar = true;
                    // The -7 marks memory not yet written. A refused coordinate must be stored as
                    // 0, while the other coordinate of the same point keeps its rounded value.
                    int32_t r[2] = {-7, -7};
                    RoundPointChecked(p, u, low, high, ok, r);
                    // The division is done in double with the unit's single-precision value.
                    // 0.005f is exactly half of 0.01f, so it gives a true tie at 0.5 and rounds to
                    // 0; -0.005f gives -0.5, which only the wider low bounds accept.
                    const int64_t sx = RoundChecked(static_cast<double>(x) / u, low, high, okScalar);
                    const int64_t sy = RoundChecked(static_cast<double>(y) / u, low, high, okScalar);
                    ASSERT_EQ(ok, okScalar) << x << " " << y << " " << u;
                    ASSERT_EQ(r[0], sx) << x << " " << u;
                    ASSERT_EQ(r[1], sy) << y << " " << u;
                    // The contour rounder: the same values, and its verdict
                    // the same after this point as fresh.
                    TPointRounder rounder(u, low, high);
                    int32_t w[2] = {-7, -7};
                    rounder.Round(p, w);
                    EXPECT_EQ(rounder.Ok(), okScalar);
                    ASSERT_EQ(w[0], sx);
                    ASSERT_EQ(w[1], sy);
                    // The 16-bit form keeps the low 16 bits of the same result: with unit 1 and
                    // the 32-bit bounds, -1 is stored as 65535.
                    uint16_t h[2];
                    rounder.Round(p, h);
                    ASSERT_EQ(h[0], static_cast<uint16_t>(sx));
                    ASSERT_EQ(h[1], static_cast<uint16_t>(sy));
                }
            }
        }
    }
    // One point outside spoils the verdict for the whole contour, whatever
    // comes after it.
    TPointRounder rounder(1.0, -0.5, 10.0);
    int32_t w[2];
    rounder.Round(TQGS_SlicePoint{1.0f, 2.0f}, w);
    EXPECT_TRUE(rounder.Ok());
    // Only y is out of range here, 11 against a bound of 10, yet that decides the verdict. The
    // next point is still rounded and written in full.
    rounder.Round(TQGS_SlicePoint{1.0f, 11.0f}, w);
    rounder.Round(TQGS_SlicePoint{3.0f, 4.0f}, w);
    EXPECT_FALSE(rounder.Ok());
    EXPECT_EQ(w[0], 3);
    EXPECT_EQ(w[1], 4);
    // Starting from false shows that a point within the bounds never sets the flag.
    bool ok = false;
    int32_t r[2];
    RoundPointChecked(TQGS_SlicePoint{1.0f, 1.0f}, 1.0, -0.5, 10.0, ok, r);
    EXPECT_FALSE(ok);
}

// Every value below 10^6, against the plain divisions.
TEST(SliceExportCoding, SixDigitsOfEveryValue)
{
    // The table holds the texts 00 to 99 one after another, so the two digits of i start at index
    // 2 * i; 42 is found at 84 and 85.
    char pairs[200];
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    for (uint32_t v = 0; v < 1000000; ++v) {
        char got[6];
        WriteSixDigits(got, v, pairs);
        uint32_t rest = v;
        char want[6];
        // Filled from the last digit backwards, which leaves leading zeros: 42 becomes 000042.
        for (int k = 5; k >= 0; --k, rest /= 10)
            want[k] = static_cast<char>('0' + rest % 10);
        // Neither array ends in a zero byte, so the length has to be given.
        ASSERT_EQ(std::string(got, 6), std::string(want, 6)) << v;
    }
}

TEST(SliceExportCoding, ContourRunsVisitEveryPointInOrderAcrossBlocks)
{
    TQGS_Slice slice;
    // A first contour that ends inside the first block, so the second one
    // starts mid-block and spans three blocks.
    PQGS_SliceContour a = slice.AddContour();
    for (int i = 0; i < 1000; ++i)
        slice.AddContourPoint(a, nullptr, static_cast<float>(i), 0.0f);
    PQGS_SliceContour b = slice.AddContour();
    const int32_t n = 2 * TQGS_Slice::PointsPerBlock + 77;
    for (int i = 0; i < n; ++i)
        slice.AddContourPoint(b, nullptr, static_cast<float>(i), static_cast<float>(-i));
    PQGS_SliceContour empty = slice.AddContour();

    std::vector<const TQGS_SlicePoint*> seen;
    int32_t runs = 0;
    ForEachContourRun(slice, b, [&](const TQGS_SlicePoint* P, int32_t Count) {
        ++runs;
        for (int32_t k = 0; k < Count; ++k)
            seen.push_back(P + k);
    });
    ASSERT_EQ(static_cast<int32_t>(seen.size()), n);
    for (int32_t i = 0; i < n; ++i) {
        // Addresses are compared, not coordinates: the runs must point into the slice's own
        // storage, without copies.
        ASSERT_EQ(seen[static_cast<size_t>(i)], slice.GetContourPoint(b, i)) << i;
    }
    // A run cannot cross a block border. Starting at offset 1000, the contour takes PointsPerBlock
    // - 1000 points, then two full blocks, then the remaining 1077 - PointsPerBlock. The expected
    // count therefore depends on the block size; blocks of 1024 points would give runs of 24,
    // 1024, 1024 and 53.
    EXPECT_EQ(runs, 4);
    ForEachContourRun(slice, empty, [&](const TQGS_SlicePoint*, int32_t) { ADD_FAILURE() << "no run expected"; });
}

} // namespace
