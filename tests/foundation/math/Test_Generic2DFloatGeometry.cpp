/*
 * Checks the planar float geometry: vector operations, affine and linear matrices, boxes,
 * point-to-segment distance, and triangle coordinates in 2D and projected from 3D. Most results
 * come back through a reference argument, and some tests fill it with a marker such as 7 or 9
 * first, to tell a written result from one left alone. Inputs with exact float results are
 * compared with tolerance zero, rounded ones with about 1e-6. Degenerate input gets its own
 * checks, since the functions answer it differently: with a fallback, an untouched output or an
 * exception.
 */
#include "foundation/math/Unit_Generic2DFloatGeometry.h"

#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "foundation/containers/Unit_Exception.h"

namespace {

// A tolerance of 0 demands equal values, which is how the exactly representable cases are tested.
void ExpectNear(const TGF2DPoint& p, float x, float y, float tol, const std::string& what = "")
{
    EXPECT_NEAR(p.x, x, tol) << what;
    EXPECT_NEAR(p.y, y, tol) << what;
}

} // namespace

TEST(PlanarKit, VectorArithmetic)
{
    TGF2DPoint r;
    Vec2fAdd(Vec2f(1, 2), Vec2f(3, -1), r);
    ExpectNear(r, 4, 1, 0);
    Vec2fSub(Vec2f(1, 2), Vec2f(3, -1), r);
    ExpectNear(r, -2, 3, 0);
    Vec2fScale(Vec2f(1, -2), r, 3);
    ExpectNear(r, 3, -6, 0);
    // Traced through: (1, 1) becomes (2, 3), then (2, 2), then (1, 1).
    TGF2DPoint a = Vec2f(1, 1);
    Vec2fAddInPlace(a, Vec2f(1, 2));
    Vec2fSubInPlace(a, Vec2f(0, 1));
    Vec2fScaleInPlace(a, 0.5f);
    ExpectNear(a, 1, 1, 0);

    EXPECT_EQ(Vec2fLength(Vec2f(3, 4)), 5.0f);
    EXPECT_EQ(Vec2fDistance(Vec2f(1, 1), Vec2f(4, 5)), 5.0f);
    EXPECT_EQ(Vec2fDot(Vec2f(1, 2), Vec2f(3, 4)), 11.0f);
    EXPECT_EQ(Vec2fCross(Vec2f(1, 0), Vec2f(0, 1)), 1.0f);
    EXPECT_EQ(Vec2fCross(Vec2f(0, 1), Vec2f(1, 0)), -1.0f);
    // These corners run clockwise, so a signed formula would give -3.
    EXPECT_EQ(TriangleArea2f(Vec2f(0, 0), Vec2f(0, 2), Vec2f(3, 0)), 3.0f) << "area is unsigned";

    TGF2DPoint n = Vec2f(0, -4);
    Vec2fNormalize(n);
    ExpectNear(n, 0, -1, 0);
    // A vector this short is left as it is and not divided by its tiny length; normalizing it
    // would give x = 1.
    TGF2DPoint s = Vec2f(0.00005f, 0);
    Vec2fNormalize(s);
    EXPECT_EQ(s.x, 0.00005f);
}

TEST(PlanarKit, MatricesAndRotationSense)
{
    TGF2DAffineMatrix m;
    Affine2fRotation(m, static_cast<float>(std::numbers::pi / 2));
    TGF2DPoint r;
    Affine2fApply(m, Vec2f(1, 0), r);
    ExpectNear(r, 0, 1, 1e-6f, "counter-clockwise: x goes to y");
    EXPECT_EQ(m[2][2], 1.0f);
    EXPECT_EQ(m[2][0], 0.0f);

    // The third row is never read.
    m[2] = {5, 5, 5};
    // The third column is the translation. The quarter turn takes (0, 1) to (-1, 0), and adding
    // (10, -1) gives (9, -1).
    m[0][2] = 10;
    m[1][2] = -1;
    Affine2fApply(m, Vec2f(0, 1), r);
    ExpectNear(r, 9, -1, 1e-6f);

    Affine2fIdentity(m);
    Affine2fApply(m, Vec2f(2, 3), r);
    ExpectNear(r, 2, 3, 0);
    EXPECT_EQ(m[2][2], 1.0f);

    // The four values are taken row by row: 1 * 1 + 2 * -1 and 3 * 1 + 4 * -1 both give -1. Read
    // by columns, the result would be (-2, -2).
    Mat2fApply({1, 2, 3, 4}, Vec2f(1, -1), r);
    ExpectNear(r, -1, -1, 0);
}

TEST(PlanarKit, Mat2fInvert)
{
    TGF2DLinearMatrix r;
    Mat2fInvert({2, 1, 1, 1}, true, r);
    EXPECT_FLOAT_EQ(r.m00, 1);
    EXPECT_FLOAT_EQ(r.m01, -1);
    EXPECT_FLOAT_EQ(r.m10, -1);
    EXPECT_FLOAT_EQ(r.m11, 2);

    r = {7, 7, 7, 7};
    // The determinant is 1 * 4 - 2 * 2 = 0. The flag decides what happens then: false yields the
    // identity, true raises and leaves the output untouched, as the 7 further down shows.
    Mat2fInvert({1, 2, 2, 4}, false, r);
    EXPECT_EQ(r.m00, 1.0f);
    EXPECT_EQ(r.m01, 0.0f);
    EXPECT_EQ(r.m10, 0.0f);
    EXPECT_EQ(r.m11, 1.0f);

    r = {7, 7, 7, 7};
    std::string msg;
    try {
        Mat2fInvert({1, 2, 2, 4}, true, r);
    } catch (const Exception& e) {
        msg = e.what();
    }
    EXPECT_EQ(msg, "Singular Matrix");
    EXPECT_EQ(r.m00, 7.0f);
    msg.clear();
    try {
        // The determinant is NaN, and every ordering comparison with NaN is false, so a plain
        // "smaller than a limit" test would let this matrix through.
        Mat2fInvert({std::nanf(""), 0, 0, 1}, true, r);
    } catch (const Exception& e) {
        msg = e.what();
    }
    EXPECT_EQ(msg, "Singular Matrix");
}

TEST(PlanarKit, BoxAndSegmentDistance)
{
    TGF2DOutbox b;
    // A box starts from a point with Min equal to Max. Extending by (-1, 3) moves both corners,
    // while (0, 2) already lies inside and changes nothing.
    Box2fFromPoint(Vec2f(1, 1), b);
    Box2fExtend(b, Vec2f(-1, 3));
    Box2fExtend(b, Vec2f(0, 2));
    ExpectNear(b.Min, -1, 1, 0);
    ExpectNear(b.Max, 1, 3, 0);

    // The segment runs from (0, 0) to (2, 0). Points past an end are clamped to it: (5, -4) is 3
    // across and 4 down from b, so its distance is 5.
    struct {
        TGF2DPoint P;
        float Dist;
        TGF2DPoint Closest;
        const char* What;
    } cases[] = {
        {{1, 1}, 1, {1, 0}, "above the middle"},
        {{-3, 4}, 5, {0, 0}, "before a"},
        {{5, -4}, 5, {2, 0}, "beyond b"},
        {{2, 0}, 0, {2, 0}, "at b"},
    };
    for (const auto& c : cases) {
        TGF2DPoint closest = {9, 9};
        EXPECT_FLOAT_EQ(PointSegmentDistance2f(c.P, Vec2f(0, 0), Vec2f(2, 0), closest), c.Dist) << c.What;
        ExpectNear(closest, c.Closest.x, c.Closest.y, 1e-6f, c.What);
    }
    TGF2DPoint closest = {9, 9};
    // A segment of length 0.005 counts as degenerate. The result is the large constant 1e8, not
    // the true distance of about 1.41, so callers must not use closest in that case.
    EXPECT_EQ(PointSegmentDistance2f(Vec2f(1, 1), Vec2f(0, 0), Vec2f(0.005f, 0), closest), 1e8f);
    ExpectNear(closest, 9, 9, 0, "a degenerate segment leaves closest");
}

TEST(TriangleFrame2D, TransformAndInverse)
{
    TTriangleFrame2D f;
    f.Init(Vec2f(0, 0), Vec2f(2, 0), Vec2f(0, 2));
    TGF2DPoint uv, p;
    f.Transform(Vec2f(1, 1), uv);
    ExpectNear(uv, 0.5f, 0.5f, 0);
    f.Transform(Vec2f(0, 0), uv);
    ExpectNear(uv, 0, 0, 0);
    f.InverseTransform(Vec2f(0.5f, 0.5f), p);
    ExpectNear(p, 1, 1, 0);

    // A general triangle: the frame's two directions are inverse maps.
    TTriangleFrame2D g;
    g.Init(Vec2f(1, 1), Vec2f(4, 2), Vec2f(2, 5));
    g.InverseTransform(Vec2f(0.2f, 0.7f), p);
    // The point is a + u * (b - a) + v * (c - a) with edges (3, 1) and (1, 4), which gives (2.3,
    // 4).
    ExpectNear(p, 1 + 0.2f * 3 + 0.7f * 1, 1 + 0.2f * 1 + 0.7f * 4, 1e-6f);
    g.Transform(p, uv);
    ExpectNear(uv, 0.2f, 0.7f, 1e-6f);

    // A degenerate triangle keeps an identity inverse.
    TTriangleFrame2D d;
    d.Init(Vec2f(1, 1), Vec2f(2, 2), Vec2f(3, 3));
    EXPECT_EQ(d.Inverse.m00, 1.0f);
    EXPECT_EQ(d.Inverse.m01, 0.0f);
    // With the identity as inverse, Transform just subtracts the first corner: (4, 6) - (1, 1) =
    // (3, 5).
    d.Transform(Vec2f(4, 6), uv);
    ExpectNear(uv, 3, 5, 0);
}

TEST(Barycentric, ProjectTriangleTo2D)
{
    TGF2DPoint uv;
    ProjectTriangleTo2D({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.25f, 0.25f, 7}, uv);
    ExpectNear(uv, 0.25f, 0.25f, 1e-6f, "facing z drops z");

    // Facing x: (y, z) kept, x dropped.
    ProjectTriangleTo2D({5, 0, 0}, {5, 2, 0}, {5, 0, 4}, {-3, 1, 1}, uv);
    ExpectNear(uv, 0.5f, 0.25f, 1e-6f, "facing x drops x");
    // Facing y: (z, x) kept.
    ProjectTriangleTo2D({0, 1, 0}, {0, 1, 2}, {4, 1, 0}, {1, 9, 1}, uv);
    ExpectNear(uv, 0.5f, 0.25f, 1e-6f, "facing y drops y");

    // Normal (1, 1, 0): the tie keeps the x axis, so an offset of q along x
    // does not change (u, v) while one along y would.
    const TVector3f a = {0, 0, 0}, b = {0, 0, 1}, c = {1, -1, 0};
    // This is a + 0.25 * (b - a) + 0.5 * (c - a), hence the expected (0.25, 0.5).
    const TVector3f inPlane = {0.5f, -0.5f, 0.25f};
    ProjectTriangleTo2D(a, b, c, {inPlane.x + 3, inPlane.y, inPlane.z}, uv);
    ExpectNear(uv, 0.25f, 0.5f, 1e-6f, "tie drops x");
    ProjectTriangleTo2D(a, b, c, {inPlane.x, inPlane.y + 3, inPlane.z}, uv);
    // With y moved by 3, v becomes -2.5 instead of 0.5.
    EXPECT_GT(std::fabs(uv.y - 0.5f), 1.0f) << "an offset along a kept axis moves (u, v)";

    // A degenerate triangle gives the projected q - a.
    ProjectTriangleTo2D({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {2, 4, 9}, uv);
    // The difference q - a is (1, 3, 8). A zero normal is a tie as well, so x is dropped and (3,
    // 8) remains.
    ExpectNear(uv, 3, 8, 0);
}

TEST(Barycentric, InterpolateAndInside)
{
    // The weights are 1 - u - v, u and v, so (0, 0), (1, 0) and (0, 1) pick the first, second and
    // third value.
    EXPECT_EQ(BarycentricInterpolate(Vec2f(0, 0), 3, 5, 7), 3.0f);
    EXPECT_EQ(BarycentricInterpolate(Vec2f(1, 0), 3, 5, 7), 5.0f);
    EXPECT_EQ(BarycentricInterpolate(Vec2f(0, 1), 3, 5, 7), 7.0f);
    EXPECT_FLOAT_EQ(BarycentricInterpolate(Vec2f(0.25f, 0.5f), 4, 8, 12), 0.25f * 4 + 0.25f * 8 + 0.5f * 12);
    TVector3f r;
    BarycentricInterpolate3(Vec2f(0.5f, 0.25f), {0, 0, 4}, {2, 0, 0}, {0, 4, 0}, r);
    EXPECT_FLOAT_EQ(r.x, 1.0f);
    EXPECT_FLOAT_EQ(r.y, 1.0f);
    EXPECT_FLOAT_EQ(r.z, 1.0f);

    struct {
        TGF2DPoint UV;
        // The tolerance widens all three sides: u and v may fall to -Tol, and u + v may reach 1 +
        // Tol. So 0.6 + 0.5 = 1.1 is inside with 0.2 but outside with 0.
        float Tol;
        bool Inside;
    } cases[] = {
        {{0.5f, 0.5f}, 0, true},   {{0.6f, 0.5f}, 0, false},     {{-0.001f, 0.2f}, 0.01f, true},
        {{-0.001f, 0.2f}, 0, false}, {{0, 0}, 0, true},           {{0.2f, -0.02f}, 0.01f, false},
        {{0.6f, 0.5f}, 0.2f, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InsideTriangleUV(c.UV, c.Tol), c.Inside) << c.UV.x << "," << c.UV.y << " tol " << c.Tol;
    }
}
