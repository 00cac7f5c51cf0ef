#include "foundation/math/Unit_Generic2DIntegerGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "foundation/containers/Unit_Exception.h"

namespace {

using V = TGI2D_Int32Vector;

constexpr int32_t kMax = 2147483647;
constexpr int32_t kMin = -2147483647 - 1;

TEST(GI2D_Quadrant, ClassesOfEveryDirection)
{
    struct Case {
        V v;
        int32_t cls;
    };
    const Case cases[] = {
        {{1, 0}, 0},     {{kMax, 0}, 0},  {{3, 4}, 1},      {{0, 5}, 2},    {{-1, 9}, 3},
        {{-3, 0}, 4},    {{kMin, 0}, 4},  {{-2, -2}, 5},    {{0, -1}, 6},   {{0, kMin}, 6},
        {{2, -7}, 7},    {{kMax, kMin}, 7}, {{kMin, kMax}, 3}, {{kMin, kMin}, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GI2D_Quadrant(c.v), c.cls) << c.v.x << "," << c.v.y;
    }
}

TEST(GI2D_Quadrant, ZeroVectorRaises)
{
    try {
        GI2D_Quadrant({0, 0});
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "invalid quadrant");
    }
}

// The exact angular order the boolean code builds on the direction classes:
// class first, inside an open quadrant by the sign of the exact cross product,
// equal on one half-axis.
int32_t CompareDirections(const V& a, const V& b)
{
    const int32_t qa = GI2D_Quadrant(a);
    const int32_t qb = GI2D_Quadrant(b);
    if (qa != qb) {
        return qa < qb ? -1 : 1;
    }
    if (qa % 2 == 0) {
        return 0;
    }
    const int64_t c = GI2D_Cross(a, b);
    return c > 0 ? -1 : (c < 0 ? 1 : 0);
}

TEST(GI2D_AngleOrder, TableSortsCounterClockwiseFromPositiveX)
{
    // Listed in ascending angle; neighbours are exactly ordered even where a
    // double angle would not tell them apart.
    const std::vector<V> ordered = {
        {5, 0},           {kMax, 1},        {kMax - 1, kMax}, {kMax - 2, kMax}, {1, 1000},
        {0, 7},           {-1, kMax},       {-kMax, kMax - 1}, {-3, 1},         {kMin, 0},
        {kMin, -1},       {-1, -1},         {-1, kMin},       {0, -2},          {1, kMin},
        {kMax, -kMax},    {kMax, -kMax + 5}, {kMax, -1},
    };
    for (size_t i = 0; i < ordered.size(); ++i) {
        for (size_t j = 0; j < ordered.size(); ++j) {
            const int32_t expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(CompareDirections(ordered[i], ordered[j]), expected) << i << " vs " << j;
        }
    }
    // Same half-axis: same angle.
    EXPECT_EQ(CompareDirections({1, 0}, {kMax, 0}), 0);
    EXPECT_EQ(CompareDirections({0, -1}, {0, kMin}), 0);
    // Same direction inside a quadrant: equal.
    EXPECT_EQ(CompareDirections({2, 3}, {4, 6}), 0);
}

TEST(GI2D_AngleOrder, AgreesWithAtan2OnRandomDirections)
{
    std::mt19937 rng(17);
    std::uniform_int_distribution<int32_t> d(-1000, 1000);
    std::vector<V> dirs;
    while (dirs.size() < 300) {
        V v{d(rng), d(rng)};
        if (v.x != 0 || v.y != 0) {
            dirs.push_back(v);
        }
    }
    auto angle = [](const V& v) {
        double a = std::atan2(double(v.y), double(v.x));
        return a < 0 ? a + 2 * std::numbers::pi : a;
    };
    std::sort(dirs.begin(), dirs.end(),
              [](const V& a, const V& b) { return CompareDirections(a, b) < 0; });
    for (size_t i = 1; i < dirs.size(); ++i) {
        EXPECT_LE(angle(dirs[i - 1]), angle(dirs[i]) + 1e-12);
    }
}

TEST(GI2D_Cross, ExactVersusWrapped)
{
    const V a{kMax, 0};
    const V b{0, kMax};
    EXPECT_EQ(GI2D_Cross(a, b), (int64_t(1) << 62) - (int64_t(1) << 32) + 1);
    EXPECT_EQ(GI2D_Cross32(a, b), 1);
    EXPECT_EQ(GI2D_Cross(b, a), -GI2D_Cross(a, b));
    // The extreme values of the exact product.
    EXPECT_EQ(GI2D_Cross({kMin, kMax}, {kMin, kMin}), int64_t(kMin) * kMin - int64_t(kMax) * kMin);
    EXPECT_EQ(GI2D_Cross({kMin, kMin}, {kMin, kMin}), 0);
}

TEST(GI2D_Dot, ExactVersusWrapped)
{
    const V a{65536, 3};
    const V b{65536, 5};
    EXPECT_EQ(GI2D_Dot(a, b), (int64_t(1) << 32) + 15);
    EXPECT_EQ(GI2D_Dot32(a, b), 15);
    EXPECT_EQ(GI2D_Dot({kMax, kMax}, {kMax, -kMax}), 0);
    EXPECT_EQ(GI2D_Dot({-3, 4}, {5, 6}), 9);
}

TEST(GI2D_Cross, SixtyFourBitVariantsWrapModulo2To64)
{
    const TGI2D_Int64Vector a{int64_t(1) << 40, 3};
    const TGI2D_Int64Vector b{5, int64_t(1) << 40};
    // 2^80 - 15 modulo 2^64 is -15.
    EXPECT_EQ(GI2D_Cross64(a, b), -15);
    EXPECT_EQ(GI2D_Cross32x64({7, 2}, {3, 11}), 71);
    EXPECT_EQ(GI2D_Cross64x32({7, 2}, {3, 11}), 71);
    EXPECT_EQ(GI2D_Dot64({int64_t(1) << 40, 2}, {int64_t(1) << 30, 9}), 18);
    EXPECT_EQ(GI2D_Dot32x64({7, 2}, {3, 11}), 43);
    EXPECT_EQ(GI2D_Dot64x32({7, 2}, {3, 11}), 43);
    const TGI2D_Int64Vector big{INT64_MAX, INT64_MIN};
    EXPECT_EQ(GI2D_Add64(big, {1, -1}).x, INT64_MIN);
    EXPECT_EQ(GI2D_Sub64(big, {-1, 1}).y, INT64_MAX);
}

TEST(GI2D_AddSub, WrapIn32Bits)
{
    EXPECT_EQ(GI2D_Add({kMax, 1}, {1, 2}).x, kMin);
    EXPECT_EQ(GI2D_Add({kMax, 1}, {1, 2}).y, 3);
    EXPECT_EQ(GI2D_Sub({kMin, 5}, {1, 7}).x, kMax);
    EXPECT_EQ(GI2D_Sub({kMin, 5}, {1, 7}).y, -2);
}

TEST(GI2D_Orientation, SignTable)
{
    struct Case {
        V a, b, c;
        int64_t expected;
    };
    const Case cases[] = {
        {{0, 0}, {1, 0}, {0, 1}, 1},
        {{0, 0}, {0, 1}, {1, 0}, -1},
        {{0, 0}, {1, 1}, {5, 5}, 0},
        {{-4, 7}, {2, 7}, {9, 7}, 0},
        {{10, 10}, {20, 10}, {15, 30}, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GI2D_Orientation(c.a, c.b, c.c), c.expected);
        EXPECT_EQ(GI2D_TriangleOrientation({c.a, c.b, c.c}), c.expected);
        // Cyclic shifts keep the sign, swaps flip it.
        EXPECT_EQ(GI2D_Orientation(c.b, c.c, c.a), c.expected);
        EXPECT_EQ(GI2D_Orientation(c.b, c.a, c.c), -c.expected);
    }
}

TEST(GI2D_Orientation, ExactNearTwoToThirty)
{
    const int32_t big = 1 << 30;
    const int64_t span = 2 * int64_t(big) - 1; // the largest difference of the points below
    struct Case {
        V a, b, c;
        int64_t expected;
    };
    const Case cases[] = {
        // 3 * 2^30 wraps to a negative 32-bit value.
        {{0, 0}, {big, 0}, {0, 3}, 3 * int64_t(big)},
        {{-big, -big}, {big - 1, -big}, {-big, big - 1}, span * span},
        {{-big, -big}, {big - 1, big - 1}, {big - 2, big - 1}, span},
        {{-big, -big}, {big - 2, big - 1}, {big - 1, big - 1}, -span},
        {{big - 1, 1}, {-big, 0}, {0, big - 1}, -2 * int64_t(big) * big + 4 * int64_t(big) - 1},
    };
    for (const Case& c : cases) {
        const int64_t o = GI2D_Orientation(c.a, c.b, c.c);
        EXPECT_EQ(o, c.expected);
        EXPECT_EQ(GI2D_TriangleOrientation({c.a, c.b, c.c}), c.expected);
        // Reference: the same determinant in 128 bits.
        const __int128 ref = __int128(int64_t(c.b.x) - c.a.x) * (int64_t(c.c.y) - c.a.y) -
                             __int128(int64_t(c.b.y) - c.a.y) * (int64_t(c.c.x) - c.a.x);
        EXPECT_TRUE(__int128(o) == ref);
    }
    // The fault this guards against: the 32-bit form gets the sign wrong.
    EXPECT_LT(GI2D_Cross32({big, 0}, {0, 3}), 0);
}

TEST(GI2D_SegmentsCross, Table)
{
    struct Case {
        V a, b, c, d;
        bool cross;
    };
    const Case cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, true},  // collinear, apart
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false}, // parallel
        {{0, 0}, {2, 0}, {2, 0}, {2, 5}, true},  // shared end point
        {{0, 0}, {4, 0}, {2, 0}, {2, 5}, true},  // T-junction
        {{0, 0}, {4, 0}, {2, 1}, {2, 5}, false},
        {{0, 0}, {4, 4}, {5, 0}, {0, 5}, true},
        // Near 2^30 the 32-bit orientation would flip signs.
        {{0, 0}, {1 << 30, 3}, {1 << 29, -1}, {1 << 29, 5}, true},
        {{0, 0}, {1 << 30, 3}, {1 << 29, 2}, {1 << 29, 5}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GI2D_SegmentsCross(c.a, c.b, c.c, c.d), c.cross)
            << c.a.x << "," << c.a.y << " " << c.c.x << "," << c.c.y;
        EXPECT_EQ(GI2D_SegmentsCross(c.c, c.d, c.a, c.b), c.cross);
    }
}

TEST(GI2D_PointInOutbox, BoundsBelongToTheBox)
{
    const TGI2D_Int32Outbox box{{-1, 2}, {3, 5}};
    EXPECT_TRUE(GI2D_PointInOutbox({-1, 2}, box));
    EXPECT_TRUE(GI2D_PointInOutbox({3, 5}, box));
    EXPECT_TRUE(GI2D_PointInOutbox({0, 4}, box));
    EXPECT_FALSE(GI2D_PointInOutbox({-2, 4}, box));
    EXPECT_FALSE(GI2D_PointInOutbox({0, 6}, box));
}

TEST(GI2D_Angle, Table)
{
    struct Case {
        V a, b, c;
        double angle;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {{1, 0}, {0, 0}, {0, 1}, pi / 2},
        {{0, 0}, {0, 0}, {0, 1}, 0.0},
        {{1, 0}, {0, 0}, {0, 0}, 0.0},
        {{5, 5}, {0, 0}, {7, 7}, 0.0},
        {{-3, 0}, {0, 0}, {4, 0}, pi},
        {{11, 11}, {10, 10}, {10, 12}, pi / 4},
        {{kMin, kMin}, {0, 0}, {kMax, kMax}, pi},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(GI2D_Angle(c.a, c.b, c.c), c.angle, 1e-12);
    }
}

TEST(GI2D_Length, LengthAndDistance)
{
    EXPECT_FLOAT_EQ(GI2D_Length({3, 4}), 5.0f);
    EXPECT_FLOAT_EQ(GI2D_Length({0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(GI2D_Length({kMin, kMin}), float(std::sqrt(2.0) * 2147483648.0));
    EXPECT_FLOAT_EQ(GI2D_Distance({1, 1}, {4, 5}), 5.0f);
}

TEST(GI2D_TwiceMinHeight, Table)
{
    EXPECT_FLOAT_EQ(GI2D_TwiceMinHeight({0, 0}, {4, 0}, {0, 3}), 4.8f);
    EXPECT_FLOAT_EQ(GI2D_TwiceMinHeight({0, 0}, {0, 3}, {4, 0}), 4.8f);
    EXPECT_EQ(GI2D_TwiceMinHeight({0, 0}, {1, 1}, {3, 3}), 0.0f);
    EXPECT_EQ(GI2D_TwiceMinHeight({2, 2}, {2, 2}, {3, 9}), 0.0f);
    // Twice the area 2^41 passes 32 bits; the heights stay right: the
    // hypotenuse of the right triangle with legs 2^20 and 2^21 is
    // 2^20 * sqrt(5), its height 2^21 / sqrt(5).
    const int32_t a = 1 << 20;
    EXPECT_NEAR(GI2D_TwiceMinHeight({0, 0}, {a, 0}, {0, 2 * a}), 2.0 * 2 * a / std::sqrt(5.0),
                1.0);
}

} // namespace
