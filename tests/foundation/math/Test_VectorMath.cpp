/*
 * Checks the polygon test, the vector and matrix routines and the line-plane intersection against
 * values worked out by hand. The matrix tests start from one affine sample: ToF narrows it to
 * float and ToGL rearranges it to column-major order, so the overloads can be compared with each
 * other. Failing calls go through MessageOf, and their outputs are filled beforehand to show that
 * an exception leaves them untouched.
 */
#include "foundation/math/Unit_VectorMath.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/containers/Unit_Exception.h"

namespace {

// Runs the callable and returns the text of the exception it raised. Without an exception it
// returns a marker that matches no expected message, so a missing throw fails the comparison.
// Exceptions not derived from Exception pass through to the test framework.
template <typename F>
std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.what();
    }
    return "<no exception>";
}

// A general affine matrix with rotation, shear, scale and translation.
TMatrix4d SampleMatrixD()
{
    // The elements are short binary fractions that float holds exactly. ToF therefore loses
    // nothing here, which lets several tests compare float and double results for equality.
    return {{{2.0, 0.5, -1.0, 3.0}, {0.25, 1.5, 0.75, -2.0}, {-0.5, 1.0, 3.0, 1.0}, {0.0, 0.0, 0.0, 1.0}}};
}

TMatrix4f ToF(const TMatrix4d& m)
{
    TMatrix4f r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i][j] = static_cast<float>(m[i][j]);
        }
    }
    return r;
}

// Accepts any matrix type indexed as m[row][column]; the tolerance is chosen by the caller because
// float inverses are less exact than double ones.
template <typename M>
void ExpectIdentity2D(const M& m, double tol)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(m[i][j], i == j ? 1.0 : 0.0, tol) << i << "," << j;
        }
    }
}

// Stores element (row i, column j) at index 4 * j + i, so the translation in column 3 ends up at
// indices 12 to 14. The result type cannot be deduced and must be named in the call, as in
// ToGL<TOGLmatrix4d>(m).
template <typename G>
G ToGL(const auto& m)
{
    G g;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            g[4 * j + i] = m[i][j];
        }
    }
    return g;
}

} // namespace

// ------------------------------------------------------------ point in polygon

struct TPipCase {
    float X, Y;
    bool Inside;
    const char* What;
};

TEST(PointInPolygon2f, UnitSquareHalfOpenEdges)
{
    // The corners run (0,0), (1,0), (1,1), (0,1). Left and bottom edges count as inside, right and
    // top edges as outside, so a point on the edge shared by two neighbouring squares belongs to
    // one of them and not to both.
    const std::vector<float> xs = {0, 1, 1, 0};
    const std::vector<float> ys = {0, 0, 1, 1};
    const TPipCase cases[] = {
        {0.5f, 0.5f, true, "centre"},         {0.0f, 0.5f, true, "left edge"},
        {1.0f, 0.5f, false, "right edge"},    {0.5f, 0.0f, true, "bottom edge"},
        {0.5f, 1.0f, false, "top edge"},      {-0.01f, 0.5f, false, "just left"},
        {0.99f, 0.99f, true, "near corner"},  {1.5f, 0.5f, false, "right of square"},
        {0.5f, -0.5f, false, "below square"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PointInPolygon2f(xs, ys, c.X, c.Y), c.Inside) << c.What;
    }
}

TEST(PointInPolygon2f, ConcaveNotchAndBadArrays)
{
    // A U shape open at the top: the notch between x = 1 and x = 2 is outside.
    const std::vector<float> xs = {0, 3, 3, 2, 2, 1, 1, 0};
    // At y = 2 the shape covers x from 0 to 1 and from 2 to 3, so 1.5 falls into the notch; at y =
    // 0.5 the base covers the full width and 1.5 is inside.
    const std::vector<float> ys = {0, 0, 3, 3, 1, 1, 3, 3};
    EXPECT_TRUE(PointInPolygon2f(xs, ys, 0.5f, 2.0f));
    EXPECT_TRUE(PointInPolygon2f(xs, ys, 2.5f, 2.0f));
    EXPECT_FALSE(PointInPolygon2f(xs, ys, 1.5f, 2.0f));
    EXPECT_TRUE(PointInPolygon2f(xs, ys, 1.5f, 0.5f));

    // Coordinate arrays of different lengths describe no polygon and must give false instead of
    // reading past the shorter one. A polygon without corners contains nothing.
    const std::vector<float> four = {0, 1, 1, 0};
    const std::vector<float> five = {0, 0, 1, 1, 0.5f};
    EXPECT_FALSE(PointInPolygon2f(four, five, 0.5f, 0.5f));
    EXPECT_FALSE(PointInPolygon2f(std::vector<float>{}, std::vector<float>{}, 0.0f, 0.0f));
}

// ------------------------------------------------------------ vectors

TEST(VectorMath, NormalizeLeavesShortVectors)
{
    TVector3f v = {0.00005f, 0.0f, 0.0f};
    VectorNormalize(v);
    EXPECT_EQ(v.x, 0.00005f);

    // For a vector too short to normalize, the two-argument form writes nothing at all. It does
    // not copy the source either, so a caller must give the output a usable value beforehand.
    TVector3f out = {7.0f, 8.0f, 9.0f};
    VectorNormalized(v, out);
    EXPECT_EQ(out.x, 7.0f);
    EXPECT_EQ(out.y, 8.0f);
    EXPECT_EQ(out.z, 9.0f);

    // The length is 5, so the components become 3/5 and 4/5.
    TVector3f w = {3.0f, 0.0f, 4.0f};
    VectorNormalized(w, out);
    EXPECT_FLOAT_EQ(out.x, 0.6f);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
    VectorNormalize(w);
    EXPECT_FLOAT_EQ(w.x, 0.6f);

    TVector3d d = {0.0, 0.00001, 0.0};
    VectorNormalize(d);
    EXPECT_EQ(d.y, 0.00001);
    TVector3d dd = {0.0, -2.0, 0.0};
    VectorNormalize(dd);
    EXPECT_EQ(dd.y, -1.0);
}

TEST(VectorMath, CosAngleOfShortVectorIsZero)
{
    // With a vector this short the quotient would be 0/0 or dominated by rounding, so the cosine
    // is defined as 0, whichever argument is the short one.
    EXPECT_EQ(VectorCosAngle({1, 0, 0}, {0, 0, 0}), 0.0f);
    EXPECT_EQ(VectorCosAngle({0, 0, 0.0001f}, {1, 0, 0}), 0.0f);
    // The dot product is 2 and the lengths are 2 and sqrt(2), which leaves 1/sqrt(2).
    EXPECT_FLOAT_EQ(VectorCosAngle({2, 0, 0}, {1, 1, 0}), static_cast<float>(std::sqrt(0.5)));
    EXPECT_FLOAT_EQ(VectorCosAngle({1, 0, 0}, {-3, 0, 0}), -1.0f);
}

TEST(VectorMath, ProductsSumsAndConversions)
{
    const TVector3f c = VectorCross(TVector3f{1, 0, 0}, TVector3f{0, 1, 0});
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
    const TVector3d cd = VectorCross(TVector3d{0, 1, 0}, TVector3d{1, 0, 0});
    EXPECT_EQ(cd.z, -1.0);
    EXPECT_EQ(VectorDot(TVector3f{1, 2, 3}, TVector3f{4, -5, 6}), 12.0f);
    EXPECT_EQ(VectorLength(TVector4f{1, 2, 2, 4}), 5.0f);
    EXPECT_EQ(VectorLength(TVector3f{2, 3, 6}), 7.0f);
    EXPECT_EQ(VectorLengthSqr(TVector3d{2, 3, 6}), 49.0);
    EXPECT_EQ(Hypot2(3, 4), 5.0f);
    EXPECT_EQ(Hypot3(2, 3, 6), 7.0f);

    TVector3f a = {1, 2, 3};
    VectorMulComponents(a, {2, 3, 4});
    EXPECT_EQ(a.z, 12.0f);
    const TVector3f comb = VectorCombine({1, 0, 0}, {0, 1, 0}, 2, 3);
    EXPECT_EQ(comb.x, 2.0f);
    EXPECT_EQ(comb.y, 3.0f);
    // The component product left a at (2, 6, 12). Subtracting 1 gives (1, 5, 11), halving gives
    // (0.5, 2.5, 5.5), and adding 1 gives (1.5, 3.5, 6.5).
    VectorSubInPlace(a, {1, 1, 1});
    VectorScaleInPlace(a, 0.5f);
    VectorAddInPlace(a, {1, 1, 1});
    EXPECT_EQ(a.x, 1.5f);
    EXPECT_EQ(a.y, 3.5f);
    EXPECT_EQ(a.z, 6.5f);

    // A sum that a float cannot hold is rounded like a float sum.
    const TVector3f big = VectorAdd(TVector3f{1.0f, 0, 0}, TVector3f{1e-8f, 0, 0});
    // Neighbouring floats near 1 are about 1e-7 apart, so adding 1e-8 rounds back to exactly 1.
    EXPECT_EQ(big.x, 1.0f);

    // Going from four components to three divides by w: (2, 4, 6, 2) becomes (1, 2, 3). The
    // opposite conversion sets w to 1, which makes the vector a point that translations act on.
    const TVector3f h = ToVector3f(TVector4f{2, 4, 6, 2});
    EXPECT_EQ(h.x, 1.0f);
    EXPECT_EQ(h.z, 3.0f);
    const TVector3d hd = ToVector3d(TVector4d{2, 4, 6, 4});
    EXPECT_EQ(hd.y, 1.0);
    const TVector4f w = ToVector4f({1, 2, 3});
    EXPECT_EQ(w.w, 1.0f);
    EXPECT_EQ(ToVector4d(TVector3d{1, 2, 3}).w, 1.0);
    EXPECT_EQ(ToVector3f(TVector3d{0.1, 0, 0}).x, 0.1f);
    const TVector4f s = VectorSub(TVector4f{1, 2, 3, 4}, TVector4f{1, 1, 1, 1});
    EXPECT_EQ(s.w, 3.0f);
}

TEST(VectorMath, TriangleNormalIsUnitOrLeftAsIs)
{
    TVector3f n;
    // The edges (2,0,0) and (0,2,0) have the cross product (0,0,4), which is then scaled to length
    // 1.
    TriangleNormal({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, n);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 1.0f);
    // Clockwise seen from +z points down.
    TriangleNormal({0, 0, 0}, {0, 2, 0}, {2, 0, 0}, n);
    EXPECT_EQ(n.z, -1.0f);
    // Degenerate: the (zero) cross product is kept.
    TriangleNormal({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, n);
    EXPECT_EQ(VectorLength(n), 0.0f);
    TVector3d nd;
    TriangleNormal(TVector3d{0, 0, 0}, TVector3d{0, 3, 0}, TVector3d{0, 0, 3}, nd);
    EXPECT_EQ(nd.x, 1.0);
}

struct TIncentreCase {
    TVector3f A, B, C, Expected;
    const char* What;
};

TEST(VectorMath, TriangleIncentre)
{
    // In the 3-4-5 triangle the inscribed circle has radius (3 + 4 - 5) / 2 = 1, which puts the
    // centre at (1, 1). The last three cases let two corners coincide; the side between them has
    // length 0, so the third corner loses its weight.
    const TIncentreCase cases[] = {
        {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, {1, 1, 0}, "right triangle in xy"},
        {{0, 0, 0}, {0, 4, 0}, {0, 0, 3}, {0, 1, 1}, "right triangle in yz"},
        {{1, 1, 1}, {1, 1, 1}, {5, 1, 1}, {1, 1, 1}, "a = b gives their midpoint"},
        {{0, 0, 0}, {2, 2, 2}, {2, 2, 2}, {2, 2, 2}, "b = c gives their midpoint"},
        {{4, 0, 0}, {0, 6, 0}, {4, 0, 0}, {4, 0, 0}, "a = c gives their midpoint"},
    };
    for (const auto& c : cases) {
        const TVector3f r = TriangleIncentre(c.A, c.B, c.C);
        EXPECT_NEAR(r.x, c.Expected.x, 1e-5) << c.What;
        EXPECT_NEAR(r.y, c.Expected.y, 1e-5) << c.What;
        EXPECT_NEAR(r.z, c.Expected.z, 1e-5) << c.What;
    }
    // The table allows 1e-5, but for coinciding corners the result has to be exact.
    const TVector3f mid = TriangleIncentre({0, 0, 0}, {0, 0, 0}, {5, 0, 0});
    EXPECT_EQ(mid.x, 0.0f);
    const TVector3f mid2 = TriangleIncentre({0, 0, 0}, {2, 0, 0}, {2, 0, 0});
    EXPECT_EQ(mid2.x, 2.0f);
}

TEST(VectorMath, AnglesAndSigns)
{
    EXPECT_DOUBLE_EQ(DegToRad(180), std::numbers::pi);
    EXPECT_DOUBLE_EQ(RadToDeg(std::numbers::pi), 180.0);
    EXPECT_DOUBLE_EQ(DegToRad(90), std::numbers::pi / 2);
    EXPECT_EQ(SignOf(-3.5), -1);
    EXPECT_EQ(SignOf(0.0), 0);
    EXPECT_EQ(SignOf(1e-300), 1);
    // Rounding can push a computed cosine slightly past 1, where std::acos returns NaN. Clamping
    // gives the angle at the nearer end of the range instead.
    EXPECT_EQ(ArcCosClamped(1.5), 0.0);
    EXPECT_DOUBLE_EQ(ArcCosClamped(-7), std::numbers::pi);
    EXPECT_DOUBLE_EQ(ArcSinClamped(2), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(ArcSinClamped(-1.0000001), -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(ArcCosClamped(0.5), std::acos(0.5));
}

// ------------------------------------------------------------ matrices

TEST(MatrixInvert, InvertsEveryForm)
{
    const TMatrix4d md = SampleMatrixD();
    const TMatrix4f mf = ToF(md);

    TMatrix4d rd;
    MatrixInvert(md, rd);
    // Multiplying by the inverse must give the identity, which checks the result without writing
    // the inverse out by hand.
    ExpectIdentity2D(MatrixMultiply(md, rd), 1e-12);

    TMatrix4f rf;
    MatrixInvert(mf, rf);
    ExpectIdentity2D(MatrixMultiply(mf, rf), 1e-5);

    // The column-major forms give the inverse in column-major order.
    const auto gd = ToGL<TOGLmatrix4d>(md);
    TOGLmatrix4d gdi;
    MatrixInvert(gd, gdi);
    // The inverse of a transposed matrix is the transpose of the inverse, so the row-major result
    // can be rearranged and used as the expected value.
    const auto expectd = ToGL<TOGLmatrix4d>(rd);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(gdi[k], expectd[k], 1e-12) << k;
    }
    const auto gf = ToGL<TOGLmatrix4f>(mf);
    TOGLmatrix4f gfi;
    MatrixInvert(gf, gfi);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(gfi[k], expectd[k], 1e-5) << k;
    }

    // Source and result may be the same record.
    TMatrix4f same = mf;
    // This works only if the source is read completely before the first element of the result is
    // written. Exact equality shows that sharing the storage changes no digit.
    MatrixInvert(same, same);
    EXPECT_EQ(same, rf);

    TMatrix4f id = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    TMatrix4f idi;
    MatrixInvert(id, idi);
    EXPECT_EQ(idi, id);
}

TEST(MatrixInvert, SingularRaisesAndLeavesResult)
{
    // Rows 0 and 1 are equal, so the determinant is exactly 0.
    const TMatrix4d md = {{{1, 2, 3, 4}, {1, 2, 3, 4}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    const TMatrix4f mf = ToF(md);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    TMatrix4d nanm = SampleMatrixD();
    // A single NaN makes the determinant NaN, which compares false with any limit. It must still
    // be reported as singular and not spread NaN through the result.
    nanm[1][1] = nan;

    TMatrix4f rf;
    // A recognizable fill value reveals a result that was partly written before the exception.
    for (auto& row : rf) {
        row.fill(7.0f);
    }
    const TMatrix4f before = rf;
    EXPECT_EQ(MessageOf([&] { MatrixInvert(mf, rf); }), "Singular matrix");
    EXPECT_EQ(rf, before);

    TMatrix4d rd = md;
    EXPECT_EQ(MessageOf([&] { MatrixInvert(md, rd); }), "Singular matrix");
    EXPECT_EQ(rd, md);
    EXPECT_EQ(MessageOf([&] { MatrixInvert(nanm, rd); }), "Singular matrix");

    TOGLmatrix4f gf;
    gf.fill(5.0f);
    EXPECT_EQ(MessageOf([&] { MatrixInvert(ToGL<TOGLmatrix4f>(mf), gf); }), "Singular matrix");
    EXPECT_EQ(gf[3], 5.0f);
    TOGLmatrix4d gd;
    gd.fill(5.0);
    EXPECT_EQ(MessageOf([&] { MatrixInvert(ToGL<TOGLmatrix4d>(md), gd); }), "Singular matrix");
    EXPECT_EQ(gd[0], 5.0);
}

TEST(MatrixMultiply, RowMajorColumnMajorAndInPlaceAgree)
{
    const TMatrix4d a = SampleMatrixD();
    TMatrix4d b = {{{0, -1, 0, 5}, {1, 0, 0, 6}, {0, 0, 2, 7}, {0, 0, 0, 1}}};
    const TMatrix4d ab = MatrixMultiply(a, b);
    // Element (0, 3) of a*b: row 0 of a times column 3 of b.
    EXPECT_DOUBLE_EQ(ab[0][3], 2.0 * 5 + 0.5 * 6 + -1.0 * 7 + 3.0);

    TMatrix4d c;
    MatrixMultiply(a, b, c);
    EXPECT_EQ(c, ab);

    const auto gab = MatrixMultiplyGL(ToGL<TOGLmatrix4d>(a), ToGL<TOGLmatrix4d>(b));
    EXPECT_EQ(gab, ToGL<TOGLmatrix4d>(ab));
    const auto gabf = MatrixMultiplyGL(ToGL<TOGLmatrix4f>(ToF(a)), ToGL<TOGLmatrix4f>(ToF(b)));
    // Equality without a tolerance works here because the products and sums of these short binary
    // fractions are exact in float too.
    EXPECT_EQ(gabf, ToGL<TOGLmatrix4f>(ToF(ab)));

    // In place: a := b*a.
    TMatrix4d ip = a;
    // The second argument becomes the left factor. Swapping the operands would still compile but
    // apply the two transformations in the other order.
    MatrixMultiplyInPlace(ip, b);
    EXPECT_EQ(ip, MatrixMultiply(b, a));
    TMatrix4f ipf = ToF(a);
    MatrixMultiplyInPlace(ipf, ToF(b));
    EXPECT_EQ(ipf, MatrixMultiply(ToF(b), ToF(a)));

    const TMatrix3f m3 = {TVector3f{1, 2, 0}, TVector3f{0, 1, 0}, TVector3f{0, 0, 3}};
    const TMatrix3f p3 = MatrixMultiply(m3, m3);
    // Row 0 times column 1 is 1 * 2 + 2 * 1 + 0 * 0 = 4.
    EXPECT_EQ(p3[0][1], 4.0f);
    EXPECT_EQ(p3[2][2], 9.0f);
    const TMatrix3d m3d = {{{1, 2, 0}, {0, 1, 0}, {0, 0, 3}}};
    TMatrix3d p3d;
    MatrixMultiply(m3d, m3d, p3d);
    EXPECT_EQ(p3d[0][1], 4.0);
}

TEST(MatrixTransform, FormsAgree)
{
    const TMatrix4d a = SampleMatrixD();
    const TVector4d v = {1, -2, 0.5, 1};
    const TVector4d r = MatrixTransform(a, v);
    EXPECT_DOUBLE_EQ(r.x, 2.0 - 1.0 - 0.5 + 3.0);
    EXPECT_EQ(r.w, 1.0);
    const TVector4d rg = MatrixTransformGL(ToGL<TOGLmatrix4d>(a), v);
    EXPECT_EQ(rg.x, r.x);
    EXPECT_EQ(rg.y, r.y);
    EXPECT_EQ(rg.z, r.z);
    const TVector4f rgf = MatrixTransformGL(ToGL<TOGLmatrix4f>(ToF(a)), TVector4f{1, -2, 0.5f, 1});
    EXPECT_EQ(rgf.x, static_cast<float>(r.x));

    const TMatrix3f m3 = {TVector3f{0, -1, 0}, TVector3f{1, 0, 0}, TVector3f{0, 0, 1}};
    const TVector3f r3 = MatrixTransform(m3, TVector3f{1, 0, 0});
    EXPECT_EQ(r3.y, 1.0f);

    // The point is divided by its w.
    TMatrix4f proj = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}}};
    TVector3f p;
    // The last row copies z into w, so (2, 4, 2, 1) becomes (2, 4, 2, 2) and, after the division,
    // (1, 2, 1).
    MatrixTransformPoint(proj, TVector4f{2, 4, 2, 1}, p);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 1.0f);
    TVector3d pd;
    // With w = 2 the translation 3 is first doubled to 6, and the division by w brings it back to
    // 3.
    MatrixTransformPoint(a, TVector4d{0, 0, 0, 2}, pd);
    EXPECT_EQ(pd.x, 3.0);
}

TEST(MatrixTranspose, AllForms)
{
    const TMatrix4d a = SampleMatrixD();
    TMatrix4d t;
    MatrixTranspose(a, t);
    EXPECT_EQ(t[3][0], a[0][3]);
    EXPECT_EQ(t[1][2], a[2][1]);
    TMatrix4f tf = ToF(a);
    // Source and result share storage here, so an element must not be overwritten before its
    // mirror element has been read.
    MatrixTranspose(tf, tf);
    EXPECT_EQ(tf, ToF(t));
    TOGLmatrix4d g = ToGL<TOGLmatrix4d>(a);
    TOGLmatrix4d gt;
    MatrixTranspose(g, gt);
    EXPECT_EQ(gt, ToGL<TOGLmatrix4d>(t));
    TOGLmatrix4f gf = ToGL<TOGLmatrix4f>(ToF(a));
    TOGLmatrix4f gft;
    MatrixTranspose(gf, gft);
    EXPECT_EQ(gft, ToGL<TOGLmatrix4f>(ToF(t)));
}

// ------------------------------------------------------------ line and plane

TEST(LinePlaneIntersection, ParameterAndParallelLine)
{
    double t = 0;
    // The arguments are the line's point and direction, then two directions and a point of the
    // plane. The result is the factor on the line's direction: from z = 5 down to z = 0 takes 5
    // steps of length 1.
    LinePlaneIntersection({0, 0, 5}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, t);
    EXPECT_DOUBLE_EQ(t, 5.0);
    // A direction twice as long halves the parameter; a tilted plane.
    LinePlaneIntersection({0, 0, 5}, {0, 0, -2}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}, t);
    EXPECT_DOUBLE_EQ(t, 2.0);

    // The direction (1, 1, 0) lies within the plane's directions, so no parameter exists. The
    // value 42 must survive the exception.
    t = 42;
    EXPECT_EQ(MessageOf([&] { LinePlaneIntersection({0, 0, 5}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, t); }),
              "Line parallel to plane");
    EXPECT_EQ(t, 42.0);
}
