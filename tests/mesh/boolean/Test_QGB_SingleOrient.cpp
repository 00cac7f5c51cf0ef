// Exact orientation signs of singles summed as floating-point expansions,
// checked against the same signs in rationals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/math/Unit_GMP.h"
#include "mesh/boolean/Unit_QGB_SingleOrient.h"

namespace {

using TPoint = std::array<float, 3>;

class SingleOrient : public ::testing::Test {
protected:
    void SetUp() override
    {
        GMP = std::make_unique<TGMPLibrary>("libgmp.so.10");
        for (TMPQ_Struct& x : Q)
            GMP->MPQ_init(&x);
    }
    void TearDown() override
    {
        for (TMPQ_Struct& x : Q)
            GMP->MPQ_clear(&x);
    }

    // ((B - A) x (C - A)) . (D - A) in rationals, which singles convert to
    // exactly.
    int32_t Orient3InRationals(const TPoint& A, const TPoint& B, const TPoint& C, const TPoint& D)
    {
        for (int32_t k = 0; k < 3; ++k) {
            Set(9, A[k]);
            Set(k, B[k]);
            GMP->MPQ_sub(&Q[k], &Q[k], &Q[9]);
            Set(3 + k, C[k]);
            GMP->MPQ_sub(&Q[3 + k], &Q[3 + k], &Q[9]);
            Set(6 + k, D[k]);
            GMP->MPQ_sub(&Q[6 + k], &Q[6 + k], &Q[9]);
        }
        GMP->MPQ_set_d(&Q[11], 0.0);
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t u = (k + 1) % 3, v = (k + 2) % 3;
            GMP->MPQ_mul(&Q[9], &Q[u], &Q[3 + v]);
            GMP->MPQ_mul(&Q[10], &Q[v], &Q[3 + u]);
            GMP->MPQ_sub(&Q[9], &Q[9], &Q[10]);
            GMP->MPQ_mul(&Q[9], &Q[9], &Q[6 + k]);
            GMP->MPQ_add(&Q[11], &Q[11], &Q[9]);
        }
        return MPQSign(&Q[11]);
    }

    int32_t Orient2InRationals(const TPoint& A, const TPoint& B, const TPoint& C, int32_t Axis)
    {
        const int32_t u = (Axis + 1) % 3, v = (Axis + 2) % 3;
        Set(0, B[u]);
        Set(1, A[u]);
        GMP->MPQ_sub(&Q[0], &Q[0], &Q[1]);
        Set(2, C[v]);
        Set(3, A[v]);
        GMP->MPQ_sub(&Q[2], &Q[2], &Q[3]);
        Set(4, B[v]);
        GMP->MPQ_sub(&Q[4], &Q[4], &Q[3]);
        Set(5, C[u]);
        GMP->MPQ_sub(&Q[5], &Q[5], &Q[1]);
        GMP->MPQ_mul(&Q[6], &Q[0], &Q[2]);
        GMP->MPQ_mul(&Q[7], &Q[4], &Q[5]);
        GMP->MPQ_sub(&Q[6], &Q[6], &Q[7]);
        return MPQSign(&Q[6]);
    }

    // Both signs against rationals for all orders of the points, each
    // order also checked against the sign its parity gives.
    void ExpectAgrees(const std::string& Name, const std::array<TPoint, 4>& P)
    {
        const int32_t first = Orient3InRationals(P[0], P[1], P[2], P[3]);
        static constexpr int32_t orders[][4] = {{0, 1, 2, 3}, {1, 0, 2, 3}, {0, 2, 1, 3}, {3, 1, 2, 0},
                                                {1, 2, 3, 0}, {2, 3, 0, 1}, {3, 2, 1, 0}, {0, 3, 2, 1}};
        static constexpr int32_t parity[] = {1, -1, -1, -1, -1, 1, 1, -1};
        for (size_t o = 0; o < std::size(orders); ++o) {
            const TPoint &a = P[size_t(orders[o][0])], &b = P[size_t(orders[o][1])], &c = P[size_t(orders[o][2])],
                         &d = P[size_t(orders[o][3])];
            const int32_t exact = SingleOrient3Exact(a.data(), b.data(), c.data(), d.data());
            EXPECT_EQ(exact, Orient3InRationals(a, b, c, d)) << Name << ", order " << o;
            EXPECT_EQ(exact, parity[o] * first) << Name << ", order " << o;
            for (int32_t axis = 0; axis < 3; ++axis)
                EXPECT_EQ(SingleOrient2Exact(a.data(), b.data(), c.data(), axis), Orient2InRationals(a, b, c, axis))
                    << Name << ", order " << o << ", axis " << axis;
        }
    }

    std::unique_ptr<TGMPLibrary> GMP;

private:
    void Set(int32_t I, float X) { GMP->MPQ_set_d(&Q[I], double(X)); }
    TMPQ_Struct Q[12];
};

float Up(float X, int32_t Steps = 1)
{
    for (int32_t i = 0; i < Steps; ++i)
        X = std::nextafter(X, HUGE_VALF);
    return X;
}

float Down(float X) { return std::nextafter(X, -HUGE_VALF); }

TEST_F(SingleOrient, HardCasesAgreeWithRationals)
{
    // The fourth point on, or a unit in the last place off, the plane z =
    // 0.3 x + 0.7 y rounded to singles; corners equal to one another;
    // magnitudes far apart, where a difference of singles is not exact in
    // double; points one unit in the last place apart.
    const float z = 0.3f * 11.25f + 0.7f * -3.5f;
    struct TCase {
        const char* Name;
        std::array<TPoint, 4> P;
        int32_t Expected; // 2: whatever the rationals say
    };
    const std::vector<TCase> cases = {
        {"exactly coplanar on a grid", {{{0, 0, 0}, {1, 0, 0.3f}, {0, 1, 0.7f}, {2, 2, 2.0f}}}, 2},
        {"exactly coplanar, whole numbers", {{{1, 2, 3}, {4, 6, 8}, {7, 10, 13}, {-2, 0, -1}}}, 0},
        {"fourth point rounded onto a plane", {{{0, 0, 0}, {1, 0, 0.3f}, {0, 1, 0.7f}, {11.25f, -3.5f, z}}}, 2},
        {"fourth point one unit above", {{{0, 0, 0}, {1, 0, 0.3f}, {0, 1, 0.7f}, {11.25f, -3.5f, Up(z)}}}, 2},
        {"fourth point one unit below", {{{0, 0, 0}, {1, 0, 0.3f}, {0, 1, 0.7f}, {11.25f, -3.5f, Down(z)}}}, 2},
        {"thin sliver far from the origin",
         {{{30.001f, 29.999f, 15.f}, {30.002f, 30.f, 15.f}, {30.003f, 30.001f, Up(15.f)}, {30.004f, 30.002f, 15.f}}},
         2},
        {"one ulp apart along each axis",
         {{{17.5f, -4.25f, 9.f}, {Up(17.5f), -4.25f, 9.f}, {17.5f, Up(-4.25f), 9.f}, {17.5f, -4.25f, Up(9.f)}}},
         1},
        {"one ulp apart, fourth in the plane",
         {{{17.5f, -4.25f, 9.f}, {Up(17.5f), -4.25f, 9.f}, {17.5f, Up(-4.25f), 9.f}, {Up(17.5f), Up(-4.25f), 9.f}}},
         0},
        {"two equal corners", {{{1.5f, 2.5f, 3.5f}, {1.5f, 2.5f, 3.5f}, {0.1f, 7.f, -2.f}, {4.f, 4.f, 4.f}}}, 0},
        {"fourth point on a corner", {{{1.5f, 2.5f, 3.5f}, {0.1f, 7.f, -2.f}, {4.f, 4.f, 4.f}, {0.1f, 7.f, -2.f}}}, 0},
        {"all four equal", {{{0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}, {0.7f, 0.7f, 0.7f}}}, 0},
        {"collinear corners, three ulps",
         {{{5.f, 5.f, 5.f}, {Up(5.f), Up(5.f), Up(5.f)}, {Up(5.f, 3), Up(5.f, 3), Up(5.f, 3)}, {1.f, 2.f, 3.f}}},
         0},
        {"tiny next to large",
         {{{1e-30f, 0, 0}, {30.f, 1e-30f, 0}, {0, 30.f, 1e-25f}, {1e-28f, 1e-29f, 3e-30f}}},
         2},
        {"tiny sliver beside the origin",
         {{{0, 0, 0}, {1e-20f, 0, 0}, {0, 1e-20f, 0}, {3e-21f, 5e-21f, 1e-45f}}},
         1},
        {"largest singles", {{{3e38f, -3e38f, 1e38f}, {-3e38f, 3e38f, 2e38f}, {1e38f, 1e38f, -3e38f}, {0, 0, 0}}}, 2},
    };
    for (const TCase& c : cases) {
        ExpectAgrees(c.Name, c.P);
        if (c.Expected != 2) {
            EXPECT_EQ(SingleOrient3Exact(c.P[0].data(), c.P[1].data(), c.P[2].data(), c.P[3].data()), c.Expected)
                << c.Name;
        }
    }
}

TEST_F(SingleOrient, NearlyCoplanarPointsAgreeWithRationals)
{
    // Random planes through random singles; the fourth point is rounded
    // onto the plane and moved by up to two units in the last place, so
    // that nearly every sign is beyond a double evaluation. Every fourth
    // case has whole coordinates and its fourth point exactly in the plane.
    std::mt19937 random(20261229);
    std::uniform_real_distribution<float> coordinate(-60.f, 60.f), weight(-2.f, 2.f);
    std::uniform_int_distribution<int32_t> steps(-2, 2), scale(-8, 8);
    int32_t flat = 0, signs[3] = {0, 0, 0};
    for (int32_t i = 0; i < 3000; ++i) {
        const float s = std::ldexp(1.0f, scale(random));
        std::array<TPoint, 4> p;
        for (int32_t j = 0; j < 3; ++j)
            for (int32_t k = 0; k < 3; ++k)
                p[size_t(j)][size_t(k)] = coordinate(random) * s;
        const double a = weight(random), b = weight(random);
        if (i % 4 == 0) {
            for (int32_t j = 0; j < 3; ++j)
                for (int32_t k = 0; k < 3; ++k)
                    p[size_t(j)][size_t(k)] = std::round(p[size_t(j)][size_t(k)] / s) * s;
            const float m = std::round(float(a) * 4), n = std::round(float(b) * 4);
            for (int32_t k = 0; k < 3; ++k)
                p[3][size_t(k)] = p[0][size_t(k)] + m * (p[1][size_t(k)] - p[0][size_t(k)]) +
                                  n * (p[2][size_t(k)] - p[0][size_t(k)]);
        } else {
            for (int32_t k = 0; k < 3; ++k) {
                const double x = double(p[0][size_t(k)]) + a * (double(p[1][size_t(k)]) - p[0][size_t(k)]) +
                                 b * (double(p[2][size_t(k)]) - p[0][size_t(k)]);
                float y = float(x);
                for (int32_t n = steps(random); n != 0; n += n > 0 ? -1 : 1)
                    y = n > 0 ? Up(y) : Down(y);
                p[3][size_t(k)] = y;
            }
        }
        const int32_t exact = SingleOrient3Exact(p[0].data(), p[1].data(), p[2].data(), p[3].data());
        ASSERT_EQ(exact, Orient3InRationals(p[0], p[1], p[2], p[3])) << "case " << i;
        ++signs[exact + 1];
        // Three points seen along an axis, the third rounded onto the line
        // of the first two.
        TPoint c;
        for (int32_t k = 0; k < 3; ++k)
            c[size_t(k)] = float(double(p[0][size_t(k)]) + a * (double(p[1][size_t(k)]) - p[0][size_t(k)]));
        for (int32_t axis = 0; axis < 3; ++axis) {
            const int32_t two = SingleOrient2Exact(p[0].data(), p[1].data(), c.data(), axis);
            ASSERT_EQ(two, Orient2InRationals(p[0], p[1], c, axis)) << "case " << i << ", axis " << axis;
            flat += two == 0 ? 1 : 0;
        }
    }
    // The cases reach all three signs.
    EXPECT_GT(signs[0], 0);
    EXPECT_GT(signs[1], 0);
    EXPECT_GT(signs[2], 0);
    EXPECT_GT(flat, 0);
}

} // namespace
