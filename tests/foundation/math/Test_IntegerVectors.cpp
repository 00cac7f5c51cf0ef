#include "foundation/math/Unit_IntegerVectors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int32_t kMax = 2147483647;
constexpr int32_t kMin = -2147483647 - 1;

void ExpectEq(const TInt32Vector& a, const TInt32Vector& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

void ExpectEq(const TInt64Vector& a, const TInt64Vector& b)
{
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
}

TEST(IntegerVectors, AddSubWrapIn32BitsAndSubTo64IsExact)
{
    const TInt32Vector a = MakeInt32Vector(kMax, kMin, 5);
    const TInt32Vector b = MakeInt32Vector(1, 1, -7);
    ExpectEq(Int32VectorAdd(a, b), {kMin, kMin + 1, -2});
    ExpectEq(Int32VectorSub(a, b), {kMax - 1, kMax, 12});
    ExpectEq(Int32VectorSubTo64(a, MakeInt32Vector(kMin, kMax, 5)),
             {int64_t(kMax) - kMin, int64_t(kMin) - kMax, 0});
    ExpectEq(Int64VectorAdd({INT64_MAX, 1, 2}, {1, 2, 3}), {INT64_MIN, 3, 5});
    ExpectEq(Int64VectorSub({INT64_MIN, 1, 2}, {1, 2, 3}), {INT64_MAX, -1, -1});
}

TEST(IntegerVectors, DotProducts)
{
    const TInt32Vector a{65536, 2, 3};
    const TInt32Vector b{65536, 5, -1};
    EXPECT_EQ(Int32VectorDot(a, b), (int64_t(1) << 32) + 7);
    EXPECT_EQ(Int32VectorDot32(a, b), 7);
    EXPECT_EQ(Int64VectorDot({int64_t(1) << 40, 1, 2}, {int64_t(1) << 30, 3, 4}), 11);
    EXPECT_EQ(Int64Int32VectorDot({10, 20, 30}, {1, 2, 3}), 140);
    EXPECT_EQ(Int32Int64VectorDot({1, 2, 3}, {10, 20, 30}), 140);
    EXPECT_EQ(Int32VectorDot({kMax, kMax, 0}, {kMax, -kMax, 9}), 0);
}

TEST(IntegerVectors, CrossProducts)
{
    ExpectEq(Int32VectorCross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
    ExpectEq(Int32VectorCross({2, 3, 4}, {5, 6, 7}), {-3, 6, -3});
    // Every component exact at the extremes of the 32-bit range.
    ExpectEq(Int32VectorCross({kMax, kMin, kMax}, {kMin, kMin, kMax}),
             {int64_t(kMin) * kMax - int64_t(kMax) * kMin, int64_t(kMax) * kMin - int64_t(kMax) * kMax,
              int64_t(kMax) * kMin - int64_t(kMin) * kMin});
    ExpectEq(Int32VectorCross32({kMax, 0, 0}, {0, kMax, 0}), {0, 0, 1});
    ExpectEq(Int64VectorCross({int64_t(1) << 40, 0, 3}, {5, int64_t(1) << 40, 0}),
             {-3 * (int64_t(1) << 40), 15, 0});
}

TEST(IntegerVectors, LengthsAreExactForLargeComponents)
{
    EXPECT_DOUBLE_EQ(Int32VectorLength({2, 3, 6}), 7.0);
    EXPECT_DOUBLE_EQ(Int32VectorLength({0, 0, 0}), 0.0);
    // 3 * 2^62 passes the signed 64-bit range.
    EXPECT_DOUBLE_EQ(Int32VectorLength({kMin, kMin, kMin}), std::sqrt(3.0) * 2147483648.0);
    EXPECT_DOUBLE_EQ(Int64VectorLength({2, -3, 6}), 7.0);
    // A normal of a large grid triangle: its squares need 128 bits.
    const int64_t n = int64_t(1) << 61;
    EXPECT_DOUBLE_EQ(Int64VectorLength({n, -n, n}), std::sqrt(3.0) * double(n));
}

TEST(IntegerVectors, ParallelTable)
{
    struct Case {
        TInt32Vector a, b;
        bool parallel;
    };
    const Case cases[] = {
        {{1, 2, 3}, {2, 4, 6}, true},
        {{1, 2, 3}, {-3, -6, -9}, true},
        {{1, 2, 3}, {1, 2, 4}, false},
        {{0, 0, 0}, {5, 7, 9}, true},
        // Products that agree modulo 2^32 but differ: a 32-bit test calls them parallel.
        {{65536, 0, 0}, {0, 65536, 0}, false},
        {{65536, 1, 0}, {65536, 65537, 0}, false},
        {{kMax, kMax, kMax}, {kMin, kMin, kMin}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Int32VectorsParallel(c.a, c.b), c.parallel)
            << c.a.x << "," << c.a.y << "," << c.a.z;
        EXPECT_EQ(Int32VectorsParallel(c.b, c.a), c.parallel);
        EXPECT_EQ(Int64VectorsParallel({c.a.x, c.a.y, c.a.z}, {c.b.x, c.b.y, c.b.z}), c.parallel);
    }
    // 64-bit components whose products agree modulo 2^64 only.
    const int64_t t32 = int64_t(1) << 32;
    EXPECT_FALSE(Int64VectorsParallel({t32, 0, 0}, {0, t32, 0}));
    EXPECT_TRUE(Int64VectorsParallel({t32, 3 * t32, 0}, {2 * t32, 6 * t32, 0}));
}

TEST(IntegerVectors, PointsCollinear)
{
    EXPECT_TRUE(Int32PointsCollinear({0, 0, 0}, {1, 2, 3}, {2, 4, 6}));
    EXPECT_TRUE(Int32PointsCollinear({5, 5, 5}, {5, 5, 5}, {1, 9, -4}));
    EXPECT_FALSE(Int32PointsCollinear({0, 0, 0}, {1, 2, 3}, {2, 4, 7}));
    EXPECT_FALSE(Int32PointsCollinear({0, 0, 0}, {65536, 0, 0}, {0, 65536, 0}));
    const int32_t big = 1 << 30;
    EXPECT_TRUE(Int32PointsCollinear({-big, -big, -big}, {0, 0, 0}, {big - 1, big - 1, big - 1}));
    EXPECT_FALSE(Int32PointsCollinear({-big, -big, -big}, {0, 0, 1}, {big - 1, big - 1, big - 1}));
}

TEST(IntegerVectors, EqualAndCompare)
{
    EXPECT_TRUE(Int32VectorsEqual({1, 2, 3}, {1, 2, 3}));
    EXPECT_FALSE(Int32VectorsEqual({1, 2, 3}, {1, 2, 4}));
    struct Case {
        TInt32Vector a, b;
        int32_t r;
    };
    const Case cases[] = {
        {{1, 5, 0}, {1, 2, 9}, 1},  {{1, 2, 9}, {1, 5, 0}, -1}, {{0, 9, 9}, {1, 0, 0}, -1},
        {{1, 2, 3}, {1, 2, 3}, 0},  {{1, 2, 4}, {1, 2, 3}, 1},  {{kMin, 0, 0}, {kMax, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareInt32Vectors(c.a, c.b), c.r);
    }
}

TEST(IntegerVectors, MinMaxInto)
{
    TInt32Vector lo{-5, -5, -5};
    Int32VectorMinInto(lo, {1, 2, 3}, true); // the start flag copies even a larger point
    ExpectEq(lo, {1, 2, 3});
    Int32VectorMinInto(lo, {0, 7, 3}, false);
    ExpectEq(lo, {0, 2, 3});
    TInt32Vector hi{9, 9, 9};
    Int32VectorMaxInto(hi, {1, 2, 3}, true);
    ExpectEq(hi, {1, 2, 3});
    Int32VectorMaxInto(hi, {0, 7, -1}, false);
    ExpectEq(hi, {1, 7, 3});

    TInt64Vector lo64{0, 0, 0};
    Int64VectorMinInto(lo64, {INT64_MAX, 1, 2}, true);
    Int64VectorMinInto(lo64, {3, INT64_MIN, 5}, false);
    ExpectEq(lo64, {3, INT64_MIN, 2});
    TInt64Vector hi64{0, 0, 0};
    Int64VectorMaxInto(hi64, {INT64_MIN, 1, 2}, true);
    Int64VectorMaxInto(hi64, {3, INT64_MAX, 1}, false);
    ExpectEq(hi64, {3, INT64_MAX, 2});
}

TEST(IntegerVectors, BoxesOverlapTable)
{
    struct Case {
        TInt32Outbox a, b;
        bool overlap;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {2, 2, 2}}, {{1, 1, 1}, {3, 3, 3}}, true},
        {{{0, 0, 0}, {2, 2, 2}}, {{2, 0, 0}, {4, 2, 2}}, true},   // one shared face
        {{{0, 0, 0}, {2, 2, 2}}, {{2, 2, 2}, {4, 4, 4}}, true},   // one shared corner
        {{{0, 0, 0}, {2, 2, 2}}, {{3, 0, 0}, {4, 2, 2}}, false},  // apart on x
        {{{0, 0, 0}, {2, 2, 2}}, {{0, 0, 3}, {2, 2, 4}}, false},  // apart on z only
        {{{0, 0, 0}, {9, 9, 9}}, {{1, 1, 1}, {2, 2, 2}}, true},   // containment
        {{{1, 1, 1}, {2, 2, 2}}, {{0, 0, 0}, {9, 9, 9}}, true},
        {{{0, -5, 0}, {1, 5, 1}}, {{-5, 0, -5}, {5, 1, 5}}, true}, // a cross
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Int32OutboxesOverlap(c.a, c.b), c.overlap);
        EXPECT_EQ(Int32OutboxesOverlap(c.b, c.a), c.overlap);
        EXPECT_EQ(Int64BoxesOverlap({c.a.min.x, c.a.min.y, c.a.min.z}, {c.a.max.x, c.a.max.y, c.a.max.z},
                                    {c.b.min.x, c.b.min.y, c.b.min.z}, {c.b.max.x, c.b.max.y, c.b.max.z}),
                  c.overlap);
    }
}

TEST(IntegerVectors, SortThreeIntsAndSmallHelpers)
{
    const int32_t perms[6][3] = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
    for (const auto& p : perms) {
        ExpectEq(SortThreeInts(p[0], p[1], p[2]), {1, 2, 3});
    }
    ExpectEq(SortThreeInts(kMax, kMin, 0), {kMin, 0, kMax});
    ExpectEq(SortThreeInts(4, 4, -1), {-1, 4, 4});
    EXPECT_EQ(IntSign(-7), -1);
    EXPECT_EQ(IntSign(0), 0);
    EXPECT_EQ(IntSign(kMax), 1);
    EXPECT_EQ(Int64Sign(INT64_MIN), -1);
    EXPECT_EQ(Int64Sign(0), 0);
    EXPECT_EQ(Int64Sign(3), 1);
    EXPECT_EQ(IntMin(3, -2), -2);
    EXPECT_EQ(IntMax(3, -2), 3);
    EXPECT_EQ(Int64Min(INT64_MAX, 1), 1);
    EXPECT_EQ(Int64Max(INT64_MIN, 1), 1);
}

TEST(IntegerVectors, GreatestCommonDivisorByEuclid)
{
    struct Case {
        int64_t A, B, Gcd;
    };
    const Case cases[] = {{12, 18, 6}, {18, 12, 6}, {7, 0, 7}, {0, 7, 7}, {0, 0, 0}, {17, 5, 1},
                          {INT64_MAX, 1, 1}, {int64_t(1) << 62, int64_t(3) << 40, int64_t(1) << 40},
                          {1000000007LL * 998244353LL, 998244353LL * 3, 998244353LL}};
    for (const Case& c : cases)
        EXPECT_EQ(Int64GreatestCommonDivisor(c.A, c.B), c.Gcd) << c.A << " " << c.B;
}

} // namespace
