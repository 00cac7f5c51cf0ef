/*
 * Tests the sign predicates on rational numbers, which first try floating-point enclosures and
 * fall back to GMP when these cannot decide. Test values are built as GMP rationals in one shared
 * array, passed to a predicate, and the answer is compared with a known sign or with one computed
 * directly in GMP. Most checks run with the filters on and again with them off, since the answer
 * must not depend on them. The filter switch and the call counters are global, so tests set or
 * reset them before relying on them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "foundation/math/Unit_ExactPredicates.h"

namespace {

// Holds the loaded GMP library, a predicate object working on it, and twelve rationals as scratch
// values. A point is named by the index of its x in Q, with y at the next index, so Orient(0, 2,
// 4) uses Q[0] to Q[5].
class ExactPredicatesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library comes first because both the predicate object and the initialisation of the
        // rationals need it.
        Lib = std::make_unique<TGMPLibrary>("libgmp.so.10");
        Pred = std::make_unique<TExactPredicates>(Lib.get());
        for (TMPQ_Struct& q : Q)
            Lib->MPQ_init(&q);
        SetExactPredicateFilters(true);
    }
    void TearDown() override
    {
        // The switch outlives the fixture, so a test that turned the filters off must not pass
        // that on to the next one. The rationals are cleared while the library that allocated them
        // is still loaded.
        SetExactPredicateFilters(true);
        for (TMPQ_Struct& q : Q)
            Lib->MPQ_clear(&q);
        Pred.reset();
    }
    // Q[i] := Num / Den, canonical.
    void Set(int32_t I, long Num, unsigned long Den)
    {
        // Setting numerator and denominator does not reduce the fraction, while GMP's arithmetic
        // expects lowest terms. For example 2/4 becomes 1/2 and 0/7 becomes 0/1.
        Lib->MPQ_set_si(&Q[I], Num, Den);
        Lib->MPQ_canonicalize(&Q[I]);
    }
    // Reference sign of (B - A) x (C - A) straight from GMP.
    int32_t ReferenceOrientation(int32_t A, int32_t B, int32_t C)
    {
        // Computes the two products of the cross product separately and compares them instead of
        // subtracting, which gives the same sign. No enclosure or filter is involved, so the
        // result is independent of the code under test.
        TMPQ_Struct t[4];
        for (TMPQ_Struct& q : t)
            Lib->MPQ_init(&q);
        Lib->MPQ_sub(&t[0], &Q[B], &Q[A]);
        Lib->MPQ_sub(&t[1], &Q[C + 1], &Q[A + 1]);
        Lib->MPQ_mul(&t[2], &t[0], &t[1]);
        Lib->MPQ_sub(&t[0], &Q[B + 1], &Q[A + 1]);
        Lib->MPQ_sub(&t[1], &Q[C], &Q[A]);
        Lib->MPQ_mul(&t[3], &t[0], &t[1]);
        const int c = Lib->MPQ_cmp(&t[2], &t[3]);
        for (TMPQ_Struct& q : t)
            Lib->MPQ_clear(&q);
        // GMP promises only the sign of a comparison, not its size, so it is brought to -1, 0 or 1
        // before it can be compared for equality.
        return c > 0 ? 1 : (c < 0 ? -1 : 0);
    }
    int32_t Orient(int32_t A, int32_t B, int32_t C)
    {
        return Pred->Orientation(&Q[A], &Q[A + 1], &Q[B], &Q[B + 1], &Q[C], &Q[C + 1]);
    }
    // The same with the enclosures read beforehand.
    int32_t OrientEnclosed(int32_t A, int32_t B, int32_t C)
    {
        return Pred->Orientation(&Q[A], &Q[A + 1], &Q[B], &Q[B + 1], &Q[C], &Q[C + 1], MPQToInterval(&Q[A]),
                                 MPQToInterval(&Q[A + 1]), MPQToInterval(&Q[B]), MPQToInterval(&Q[B + 1]),
                                 MPQToInterval(&Q[C]), MPQToInterval(&Q[C + 1]));
    }

    // Members are destroyed in reverse order, so the library, declared first, outlives the
    // predicate object that holds a plain pointer to it.
    std::unique_ptr<TGMPLibrary> Lib;
    std::unique_ptr<TExactPredicates> Pred;
    TMPQ_Struct Q[12];
};

} // namespace

TEST_F(ExactPredicatesTest, IntervalsEncloseLargeAndSmallValues)
{
    // 2^200 + 1 over 3, -7/2^70 and 0.
    Lib->MPZ_set_ui(&Q[0].mp_num, 1);
    // Multiplying by a power of two builds numbers that fit no machine integer. 2^200 + 1 leaves a
    // remainder of 2 when divided by 3, so the value stays a true fraction and no double holds it
    // exactly.
    Lib->MPZ_mul_2exp(&Q[0].mp_num, &Q[0].mp_num, 200);
    Lib->MPZ_add_ui(&Q[0].mp_num, &Q[0].mp_num, 1);
    Lib->MPZ_set_ui(&Q[0].mp_den, 3);
    Lib->MPQ_canonicalize(&Q[0]);
    Lib->MPZ_set_si(&Q[1].mp_num, -7);
    Lib->MPZ_set_ui(&Q[1].mp_den, 1);
    Lib->MPZ_mul_2exp(&Q[1].mp_den, &Q[1].mp_den, 70);
    Lib->MPQ_canonicalize(&Q[1]);
    Set(2, 0, 1);
    for (int32_t i = 0; i < 3; ++i) {
        const TExactInterval r = MPQToInterval(&Q[i]);
        const double d = Lib->MPQ_get_d(&Q[i]);
        // The enclosure must contain the double nearby and also be narrow: the allowed width is
        // 1e-14 of the value, some 45 times the relative spacing of doubles. For zero the relative
        // part vanishes and only 1e-300 is left.
        EXPECT_LE(r.Lo, d) << i;
        EXPECT_GE(r.Hi, d) << i;
        EXPECT_LE(r.Hi - r.Lo, std::abs(d) * 1e-14 + 1e-300) << i;
    }
    EXPECT_EQ(MPQToInterval(&Q[2]).Lo, 0.0); // integers up to 2^53 are exact
    EXPECT_EQ(MPQToInterval(&Q[2]).Hi, 0.0);
}

// Points on a line through two random rationals, and the same points moved
// 2^-40 off it: the filter cannot decide the first and must not be fooled
// by the second. Every answer equals GMP's with the filters on and off.
TEST_F(ExactPredicatesTest, NearDegenerateOrientationsAgreeWithGMPInBothModes)
{
    // The fixed seed repeats the same trials on each run, so a trial number in a failure message
    // can be reproduced.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<long> num(-100000, 100000);
    std::uniform_int_distribution<unsigned long> den(1, 997);
    int64_t zeros = 0;
    for (int32_t trial = 0; trial < 400; ++trial) {
        // A = Q0, Q1; B = Q2, Q3; C = Q4, Q5.
        for (int32_t i = 0; i < 4; ++i)
            Set(i, num(rng), den(rng));
        Set(6, num(rng), den(rng)); // t
        // C is computed as A + t * (B - A), once for x and once for y, with Q[7] as scratch.
        // Rational arithmetic does not round, so C lies exactly on the line.
        Lib->MPQ_sub(&Q[7], &Q[2], &Q[0]);
        Lib->MPQ_mul(&Q[7], &Q[7], &Q[6]);
        Lib->MPQ_add(&Q[4], &Q[0], &Q[7]);
        Lib->MPQ_sub(&Q[7], &Q[3], &Q[1]);
        Lib->MPQ_mul(&Q[7], &Q[7], &Q[6]);
        Lib->MPQ_add(&Q[5], &Q[1], &Q[7]);
        const int32_t shift = trial % 3; // on the line, 2^-40 above, 2^-40 below
        if (shift != 0) {
            // Builds plus or minus 1 / 2^40 and adds it to the y of C. This changes the cross
            // product by (B.x - A.x) times that amount, so the sign depends on the direction of
            // the line as well, which is why the expected value comes from the reference.
            Lib->MPZ_set_si(&Q[8].mp_num, shift == 1 ? 1 : -1);
            Lib->MPZ_set_ui(&Q[8].mp_den, 1);
            Lib->MPZ_mul_2exp(&Q[8].mp_den, &Q[8].mp_den, 40);
            Lib->MPQ_canonicalize(&Q[8]);
            Lib->MPQ_add(&Q[5], &Q[5], &Q[8]);
        }
        const int32_t expected = ReferenceOrientation(0, 2, 4);
        zeros += expected == 0 ? 1 : 0;
        if (shift == 0) {
            EXPECT_EQ(expected, 0);
        }
        SetExactPredicateFilters(true);
        EXPECT_EQ(Orient(0, 2, 4), expected) << trial;
        // Rotating the three points keeps the orientation, and reversing their order negates it.
        // Asking in several orders gives the filter different roundings of the same question.
        EXPECT_EQ(Orient(2, 4, 0), expected) << trial;
        EXPECT_EQ(OrientEnclosed(0, 2, 4), expected) << trial;
        EXPECT_EQ(OrientEnclosed(4, 2, 0), -expected) << trial;
        SetExactPredicateFilters(false);
        EXPECT_EQ(Orient(0, 2, 4), expected) << trial;
        EXPECT_EQ(Orient(4, 2, 0), -expected) << trial;
        EXPECT_EQ(OrientEnclosed(2, 4, 0), expected) << trial;
    }
    // 134 of the 400 trials leave the point on the line, so this confirms that the undecidable
    // case really was exercised.
    EXPECT_GT(zeros, 100);
}

TEST_F(ExactPredicatesTest, CountersRecordFallbacksOnlyWhenTheFilterCannotDecide)
{
    // The points are (0,0), (1,0) and (1/3,1/2). The cross product is 1/2, far from zero compared
    // with the rounding of 1/3, so the filter settles it without a fallback.
    Set(0, 0, 1), Set(1, 0, 1), Set(2, 1, 1), Set(3, 0, 1), Set(4, 1, 3), Set(5, 1, 2);
    ResetExactPredicateCounters();
    EXPECT_EQ(Orient(0, 2, 4), 1);
    EXPECT_EQ(GetExactPredicateCounters().Fallbacks, 0);
    Set(5, 0, 7); // on the x axis: undecidable in floating point
    EXPECT_EQ(Orient(0, 2, 4), 0);
    EXPECT_EQ(GetExactPredicateCounters().Calls, 2);
    EXPECT_EQ(GetExactPredicateCounters().Fallbacks, 1);
    // With the filters off each call goes to GMP and counts as a fallback. Comparisons are counted
    // together with orientations, which makes two of each.
    SetExactPredicateFilters(false);
    ResetExactPredicateCounters();
    EXPECT_EQ(Pred->Compare(&Q[0], &Q[2]), -1);
    EXPECT_EQ(Orient(0, 2, 4), 0);
    EXPECT_EQ(GetExactPredicateCounters().Calls, 2);
    EXPECT_EQ(GetExactPredicateCounters().Fallbacks, 2);
}

// The counts of predicate objects on other threads, alive or gone, add up.
TEST_F(ExactPredicatesTest, CountersAddUpObjectsOfEveryThreadAliveOrGone)
{
    Set(0, 0, 1), Set(1, 0, 1), Set(2, 1, 1), Set(3, 0, 1), Set(4, 1, 3), Set(5, 0, 7);
    ResetExactPredicateCounters();
    std::vector<std::thread> threads;
    // The threads make 100, 200, 300 and 400 calls. Each uses a predicate object of its own that
    // is gone when the thread ends, while the library and the rationals are shared and only read.
    for (int t = 1; t <= 4; ++t)
        threads.emplace_back([this, t] {
            TExactPredicates p(Lib.get());
            for (int i = 0; i < 100 * t; ++i)
                EXPECT_EQ(p.Orientation(&Q[0], &Q[1], &Q[2], &Q[3], &Q[4], &Q[5]), 0);
        });
    // The counts are read after all threads have finished, so no call can still be missing from
    // the total.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(Orient(0, 2, 4), 0); // the fixture's own, still alive
    const TExactPredicateCounters c = GetExactPredicateCounters();
    // The threads' 1000 calls and the fixture's one. All of them ask about collinear points, so
    // each is also a fallback.
    EXPECT_EQ(c.Calls, 1001);
    EXPECT_EQ(c.Fallbacks, 1001);
    ResetExactPredicateCounters();
    EXPECT_EQ(GetExactPredicateCounters().Calls, 0);
}

// The filters' one-step widening answers what std::nextafter answers.
TEST(NextDouble, StepsAsNextafterTowardsTheInfinities)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double dmax = std::numeric_limits<double>::max();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double minNormal = std::numeric_limits<double>::min();
    // Covers the places where a step changes the form of the number: both zeros, the smallest
    // subnormal and normal values, the largest finite ones and the infinities.
    std::vector<double> values = {0.0, -0.0, tiny, -tiny, minNormal, -minNormal, 1.0, -1.0, 0.1, -3e300,
                                  dmax, -dmax, inf, -inf, 1e-310, 9007199254740993.0};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // Random bit patterns, not random values, reach all exponents and now and then a NaN or a
        // subnormal.
        uint64_t b = rng();
        double v;
        std::memcpy(&v, &b, sizeof v);
        values.push_back(v);
    }
    for (const double v : values) {
        const double down = NextDoubleDown(v), up = NextDoubleUp(v);
        const double refDown = std::nextafter(v, -inf), refUp = std::nextafter(v, inf);
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(down) && std::isnan(up));
            continue;
        }
        uint64_t a, b;
        // Bits are compared because == treats 0.0 and -0.0 as equal. A step up from the smallest
        // negative subnormal must give -0.0, and a plain comparison would accept either zero.
        std::memcpy(&a, &down, 8), std::memcpy(&b, &refDown, 8);
        EXPECT_EQ(a, b) << v;
        std::memcpy(&a, &up, 8), std::memcpy(&b, &refUp, 8);
        EXPECT_EQ(a, b) << v;
    }
}

TEST_F(ExactPredicatesTest, ComparisonsOfRationalsAndSplitNumbers)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<long> num(-50, 50);
    std::uniform_int_distribution<unsigned long> den(1, 12);
    TMPQBuffer buffer(Lib.get(), 16);
    for (int32_t trial = 0; trial < 300; ++trial) {
        Set(0, num(rng), den(rng));
        // Equal values would be rare by chance, so each fourth trial forces them; this is the case
        // in which enclosures of fractions cannot decide.
        if (trial % 4 == 0)
            Lib->MPQ_set(&Q[1], &Q[0]); // equal values
        else
            Set(1, num(rng), den(rng));
        const int c = Lib->MPQ_cmp(&Q[0], &Q[1]);
        const int32_t expected = c > 0 ? 1 : (c < 0 ? -1 : 0);
        TMPQ_Struct a, b;
        Lib->MPQ_init(&a);
        Lib->MPQ_init(&b);
        Lib->MPQ_set(&a, &Q[0]);
        Lib->MPQ_set(&b, &Q[1]);
        TMPQNumber na{}, nb{};
        buffer.SetNumber(na, &a, true);
        buffer.SetNumber(nb, &b, true);
        // The same pair goes through three ways of comparing: plain rationals, rationals with
        // enclosures read beforehand, and the numbers prepared by the buffer. All must agree with
        // GMP, and swapping the arguments must negate the answer.
        for (bool filters : {true, false}) {
            SetExactPredicateFilters(filters);
            EXPECT_EQ(Pred->Compare(&Q[0], &Q[1]), expected);
            EXPECT_EQ(Pred->Compare(&Q[0], &Q[1], MPQToInterval(&Q[0]), MPQToInterval(&Q[1])), expected);
            EXPECT_EQ(Pred->CompareNumbers(na, nb), expected);
            EXPECT_EQ(Pred->CompareNumbers(nb, na), -expected);
        }
        buffer.ReleaseNumber(na);
        buffer.ReleaseNumber(nb);
    }
}

// An enclosure without width is the value itself, so two of them decide
// equality without GMP; limbs beyond 2^53 and fractions never do.
TEST_F(ExactPredicatesTest, EqualExactEnclosuresCompareWithoutGMP)
{
    // A case stands for ANum * 2^Shift / ADen against BNum * 2^Shift / BDen. Fallback tells
    // whether GMP is still needed while the filters are on.
    struct TCase {
        int64_t ANum, BNum; // times 2^Shift
        uint64_t ADen, BDen;
        int32_t Shift;
        int32_t Expected;
        bool Fallback;
    };
    // Two equal thirds have enclosures with width that overlap, so GMP decides, while -2/3 and 1/3
    // lie apart. Near 2^60 doubles are 256 apart, so a difference of 1 is lost, but (2^20 + 1) *
    // 2^40 differs from 2^60 by 2^40 and is seen.
    const TCase cases[] = {
        {7, 7, 1, 1, 0, 0, false},
        {0, 0, 1, 1, 0, 0, false},
        {-123456789, -123456789, 1, 1, 0, 0, false},
        {-5, 5, 1, 1, 0, -1, false},
        {1, 1, 3, 3, 0, 0, true},
        {-2, 1, 3, 3, 0, -1, false},
        {1, 1, 1, 1, 60, 0, true},                                   // 2^60 is no exact limb read
        {(int64_t(1) << 60) + 1, int64_t(1) << 60, 1, 1, 0, 1, true}, // one apart above 2^53
        {(1 << 20) + 1, 1 << 20, 1, 1, 40, 1, false},                // far apart above 2^53
    };
    for (const TCase& c : cases) {
        for (int32_t k = 0; k < 2; ++k) {
            Lib->MPZ_set_si(&Q[k].mp_num, k == 0 ? c.ANum : c.BNum);
            Lib->MPZ_mul_2exp(&Q[k].mp_num, &Q[k].mp_num, static_cast<unsigned long>(c.Shift));
            // No reduction is needed here, because the fractions in the table are already in
            // lowest terms.
            Lib->MPZ_set_ui(&Q[k].mp_den, k == 0 ? c.ADen : c.BDen);
        }
        for (bool filters : {true, false}) {
            SetExactPredicateFilters(filters);
            ResetExactPredicateCounters();
            EXPECT_EQ(Pred->Compare(&Q[0], &Q[1], MPQToInterval(&Q[0]), MPQToInterval(&Q[1])), c.Expected)
                << c.ANum << " " << c.BNum << " " << c.Shift;
            EXPECT_EQ(Pred->Compare(&Q[1], &Q[0], MPQToInterval(&Q[1]), MPQToInterval(&Q[0])), -c.Expected);
            // Two comparisons were made since the reset, one for each order of the arguments, so
            // the count is 0 or 2. With the filters off it is 2 in all cases.
            EXPECT_EQ(GetExactPredicateCounters().Fallbacks, filters && !c.Fallback ? 0 : 2)
                << c.ANum << " " << c.BNum << " " << c.Shift;
        }
    }
}

TEST_F(ExactPredicatesTest, PointInTriangleClassifiesEveryPosition)
{
    // Triangle (0,0), (1,0), (0,1) in both windings.
    Set(0, 0, 1), Set(1, 0, 1), Set(2, 1, 1), Set(3, 0, 1), Set(4, 0, 1), Set(5, 1, 1);
    struct Case {
        long X, Y;
        unsigned long D;
        TGI2D_PointInFaceState State;
    };
    // Each point is (X/D, Y/D). (1/4,1/4) lies inside, (1/2,1/2) on the slanted edge where x + y =
    // 1, and (1/3,0) on the bottom edge. The corners must be reported as nodes although they lie
    // on edges too.
    const Case cases[] = {
        {1, 1, 4, pfInFace},     {1, 1, 2, pfOnEdge},  {1, 0, 3, pfOnEdge},
        {0, 0, 1, pfOnNode},     {1, 0, 1, pfOnNode},  {2, 1, 1, pfOutside},
        {-1, 1, 1099511627776UL, pfOutside}, // 2^-40 left of the y axis
    };
    for (bool filters : {true, false}) {
        SetExactPredicateFilters(filters);
        for (const Case& c : cases) {
            Set(6, c.X, c.D);
            Set(7, c.Y, c.D);
            // The second pair of arrays swaps the last two corners, which reverses the winding.
            // The classification must stay the same, although all orientation signs flip.
            const TMPQ_Struct* tx[3] = {&Q[0], &Q[2], &Q[4]};
            const TMPQ_Struct* ty[3] = {&Q[1], &Q[3], &Q[5]};
            const TMPQ_Struct* rx[3] = {&Q[0], &Q[4], &Q[2]};
            const TMPQ_Struct* ry[3] = {&Q[1], &Q[5], &Q[3]};
            EXPECT_EQ(Pred->PointInTriangle(&Q[6], &Q[7], tx, ty), c.State) << c.X << " " << c.Y;
            EXPECT_EQ(Pred->PointInTriangle(&Q[6], &Q[7], rx, ry), c.State) << c.X << " " << c.Y;
        }
        // Used for x and y alike, this gives the corners (0,0), (1,1) and (0,0), a triangle
        // without area. It must be reported as degenerate instead of being classified by signs
        // that are all zero or meaningless.
        const TMPQ_Struct* flat[3] = {&Q[0], &Q[2], &Q[0]};
        EXPECT_EQ(Pred->PointInTriangle(&Q[6], &Q[7], flat, flat), pfDegenerate);
    }
}
