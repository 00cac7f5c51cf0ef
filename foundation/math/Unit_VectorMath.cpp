/*
 * Provides vector, matrix and small geometry routines in float and double versions. The float
 * versions calculate in double and narrow when a result is stored, which keeps rounding low.
 * TMatrix types are indexed row first and multiply column vectors, whereas the flat TOGLmatrix
 * types are read column by column in the GL functions. Matrix results are built in a temporary
 * before they are assigned, so a target may be the same object as a source. Points get w = 1 on
 * the way to four components and are divided by w on the way back.
 */
#include "foundation/math/Unit_VectorMath.h"

#include <cmath>
#include <numbers>
#include <type_traits>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_InverseByMinors.h"

namespace {

using D = double;

// Marks the places where a double result is rounded to float; moving one inward would add a
// rounding step.
inline float F(double v)
{
    return static_cast<float>(v);
}

} // namespace

TVector3i MakeVector3i(int32_t x, int32_t y, int32_t z)
{
    return {x, y, z};
}

TVector3f MakeVector3f(float x, float y, float z)
{
    return {x, y, z};
}

TVector3d MakeVector3d(double x, double y, double z)
{
    return {x, y, z};
}

TVector4f MakeVector4f(float x, float y, float z, float w)
{
    return {x, y, z, w};
}

TVector4d MakeVector4d(double x, double y, double z, double w)
{
    return {x, y, z, w};
}

TVector3f ToVector3f(const TVector3d& v)
{
    return {F(v.x), F(v.y), F(v.z)};
}

// Divides by w to get from homogeneous to plain coordinates: (2, 4, 6, 2) gives (1, 2, 3). There
// is no test for w = 0, so callers need a nonzero w for a finite result.
TVector3f ToVector3f(const TVector4f& v)
{
    return {F(D(v.x) / v.w), F(D(v.y) / v.w), F(D(v.z) / v.w)};
}

TVector3f ToVector3f(const TVector4d& v)
{
    return {F(v.x / v.w), F(v.y / v.w), F(v.z / v.w)};
}

TVector3d ToVector3d(const TVector3f& v)
{
    return {v.x, v.y, v.z};
}

TVector3d ToVector3d(const TVector4f& v)
{
    return {D(v.x) / v.w, D(v.y) / v.w, D(v.z) / v.w};
}

TVector3d ToVector3d(const TVector4d& v)
{
    return {v.x / v.w, v.y / v.w, v.z / v.w};
}

// With w = 1 the vector counts as a point, so the translation part of a matrix acts on it.
TVector4f ToVector4f(const TVector3f& v)
{
    return {v.x, v.y, v.z, 1.0f};
}

TVector4d ToVector4d(const TVector3f& v)
{
    return {v.x, v.y, v.z, 1.0};
}

TVector4d ToVector4d(const TVector3d& v)
{
    return {v.x, v.y, v.z, 1.0};
}

// Right-handed: x cross y gives z. The product of two floats is exact in double, so rounding
// starts only at the subtraction.
TVector3f VectorCross(const TVector3f& a, const TVector3f& b)
{
    return {F(D(a.y) * b.z - D(a.z) * b.y), F(D(a.z) * b.x - D(a.x) * b.z), F(D(a.x) * b.y - D(a.y) * b.x)};
}

TVector3d VectorCross(const TVector3d& a, const TVector3d& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float VectorDot(const TVector3f& a, const TVector3f& b)
{
    return F(D(a.x) * b.x + D(a.y) * b.y + D(a.z) * b.z);
}

double VectorDot(const TVector3d& a, const TVector3d& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float VectorLength(const TVector3f& v)
{
    return F(std::sqrt(D(v.x) * v.x + D(v.y) * v.y + D(v.z) * v.z));
}

double VectorLength(const TVector3d& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Includes w in the length and does not divide by it.
float VectorLength(const TVector4f& v)
{
    return F(std::sqrt(D(v.x) * v.x + D(v.y) * v.y + D(v.z) * v.z + D(v.w) * v.w));
}

// Spares the square root where only lengths are compared; the limit must then be squared too.
float VectorLengthSqr(const TVector3f& v)
{
    return F(D(v.x) * v.x + D(v.y) * v.y + D(v.z) * v.z);
}

double VectorLengthSqr(const TVector3d& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

// Squaring in double avoids overflow: 1e30 squared is 1e60, far beyond the float range, yet the
// root fits again.
float Hypot2(float a, float b)
{
    return F(std::sqrt(D(a) * a + D(b) * b));
}

float Hypot3(float a, float b, float c)
{
    return F(std::sqrt(D(a) * a + D(b) * b + D(c) * c));
}

TVector3f VectorAdd(const TVector3f& a, const TVector3f& b)
{
    return {F(D(a.x) + b.x), F(D(a.y) + b.y), F(D(a.z) + b.z)};
}

TVector3d VectorAdd(const TVector3d& a, const TVector3d& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

void VectorAddInPlace(TVector3f& a, const TVector3f& b)
{
    // VectorAdd returns a new value before a is assigned, so a and b may be the same vector.
    a = VectorAdd(a, b);
}

void VectorAddInPlace(TVector3d& a, const TVector3d& b)
{
    a = VectorAdd(a, b);
}

TVector3f VectorSub(const TVector3f& a, const TVector3f& b)
{
    return {F(D(a.x) - b.x), F(D(a.y) - b.y), F(D(a.z) - b.z)};
}

TVector3d VectorSub(const TVector3d& a, const TVector3d& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

TVector4f VectorSub(const TVector4f& a, const TVector4f& b)
{
    return {F(D(a.x) - b.x), F(D(a.y) - b.y), F(D(a.z) - b.z), F(D(a.w) - b.w)};
}

void VectorSubInPlace(TVector3f& a, const TVector3f& b)
{
    a = VectorSub(a, b);
}

void VectorSubInPlace(TVector3d& a, const TVector3d& b)
{
    a = VectorSub(a, b);
}

TVector3f VectorScale(const TVector3f& v, float s)
{
    return {F(D(v.x) * s), F(D(v.y) * s), F(D(v.z) * s)};
}

TVector3d VectorScale(const TVector3d& v, double s)
{
    return {v.x * s, v.y * s, v.z * s};
}

void VectorScaleInPlace(TVector3f& v, float s)
{
    v = VectorScale(v, s);
}

void VectorScaleInPlace(TVector3d& v, double s)
{
    v = VectorScale(v, s);
}

void VectorMulComponents(TVector3f& a, const TVector3f& b)
{
    a = {F(D(a.x) * b.x), F(D(a.y) * b.y), F(D(a.z) * b.z)};
}

// Computes s * a + t * b with a single narrowing per component, where VectorScale followed by
// VectorAdd would round in between.
TVector3f VectorCombine(const TVector3f& a, const TVector3f& b, float s, float t)
{
    return {F(D(s) * a.x + D(t) * b.x), F(D(s) * a.y + D(t) * b.y), F(D(s) * a.z + D(t) * b.z)};
}

// (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). The factor is itself rounded to float, so the
// new length is only close to 1.
void VectorNormalize(TVector3f& v)
{
    const float len = VectorLength(v);
    // Vectors no longer than cSmallLength stay as they are, so callers cannot rely on unit length
    // afterwards. A NaN length fails the test as well.
    if (len > cSmallLength) {
        const float inv = F(1.0 / len);
        v = VectorScale(v, inv);
    }
}

void VectorNormalize(TVector3d& v)
{
    const double len = VectorLength(v);
    if (len > cSmallLength) {
        const double inv = 1.0 / len;
        v = VectorScale(v, inv);
    }
}

// For a vector that is too short r is not written at all, unlike a copy followed by
// VectorNormalize, so the caller should set r beforehand.
void VectorNormalized(const TVector3f& v, TVector3f& r)
{
    const float len = VectorLength(v);
    if (len > cSmallLength) {
        const float inv = F(1.0 / len);
        r = VectorScale(v, inv);
    }
}

void VectorNormalized(const TVector3d& v, TVector3d& r)
{
    const double len = VectorLength(v);
    if (len > cSmallLength) {
        r = VectorScale(v, 1.0 / len);
    }
}

float VectorCosAngle(const TVector3f& a, const TVector3f& b)
{
    const float la = VectorLength(a);
    const float lb = VectorLength(b);
    // A vector without a usable direction yields 0, the same answer as a right angle.
    if (la <= cSmallLength || lb <= cSmallLength) {
        return 0.0f;
    }
    // Because the lengths are rounded, the quotient can land slightly outside -1 to 1;
    // ArcCosClamped accepts such values.
    return F((D(a.x) * b.x + D(a.y) * b.y + D(a.z) * b.z) / (D(la) * lb));
}

// The normal points to the side from which p0, p1, p2 run counterclockwise: (0,0,0), (1,0,0),
// (0,1,0) give (0,0,1). The cross product's length is twice the triangle's area, so a nearly flat
// triangle returns a tiny vector that is not normalized.
void TriangleNormal(const TVector3f& p0, const TVector3f& p1, const TVector3f& p2, TVector3f& n)
{
    n = VectorCross(VectorSub(p1, p0), VectorSub(p2, p0));
    VectorNormalize(n);
}

void TriangleNormal(const TVector3d& p0, const TVector3d& p1, const TVector3d& p2, TVector3d& n)
{
    n = VectorCross(VectorSub(p1, p0), VectorSub(p2, p0));
    VectorNormalize(n);
}

// Intersects the angle bisectors at a and b. For a = (0,0,0), b = (4,0,0), c = (0,3,0) they are bA
// = (1,1,0) and bB = (-1.8,0.6,0), which gives det = -2.4, K = 1 and the centre (1,1,0).
TVector3f TriangleIncentre(const TVector3f& a, const TVector3f& b, const TVector3f& c)
{
    const TVector3f ab = VectorSub(b, a);
    const TVector3f ac = VectorSub(c, a);
    const TVector3f bc = VectorSub(c, b);
    const float lab = VectorLength(ab);
    const float lbc = VectorLength(bc);
    const float lca = VectorLength(ac);
    // A collapsed edge has no direction to divide out; the midpoint of its two nearly equal ends
    // is returned instead.
    if (lab < cSmallLength) {
        return VectorScale(VectorAdd(a, b), 0.5f);
    }
    if (lbc < cSmallLength) {
        return VectorScale(VectorAdd(b, c), 0.5f);
    }
    if (lca < cSmallLength) {
        return VectorScale(VectorAdd(a, c), 0.5f);
    }
    // Bisectors at a and at b: the sums of the unit edge directions.
    const TVector3f bA = VectorAdd(VectorScale(ab, F(1.0 / lab)), VectorScale(ac, F(1.0 / lca)));
    const TVector3f ba = VectorScale(ab, -1.0f);
    const TVector3f bB = VectorAdd(VectorScale(ba, F(1.0 / lab)), VectorScale(bc, F(1.0 / lbc)));
    // a + K*bA = b + s*bB, solved in the first coordinate plane where the
    // two bisectors are not parallel.
    static const int planes[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    // Stays 0 when no plane gives a usable determinant, as with collinear corners, and the result
    // is then a.
    float K = 0.0f;
    for (const auto& pl : planes) {
        const int i = pl[0];
        const int j = pl[1];
        // Cramer's rule on two of the three coordinates. A triangle with constant x gives zero in
        // the first plane and is solved in the second, y and z.
        const float det = F(D(bB[i]) * bA[j] - D(bA[i]) * bB[j]);
        if (std::fabs(det) > cSmallLength) {
            K = F((D(bB[i]) * ab[j] - D(ab[i]) * bB[j]) / det);
            break;
        }
    }
    return VectorAdd(a, VectorScale(bA, K));
}

// NaN fails both comparisons and yields 0.
int32_t SignOf(double x)
{
    if (x > 0) {
        return 1;
    }
    if (x < 0) {
        return -1;
    }
    return 0;
}

// Rounding can push a cosine just past 1, where acos would return NaN; such input is treated as
// the nearest limit. A NaN argument passes both tests and stays NaN.
double ArcCosClamped(double x)
{
    if (x >= 1) {
        return std::acos(1.0);
    }
    if (x <= -1) {
        return std::acos(-1.0);
    }
    return std::acos(x);
}

double ArcSinClamped(double x)
{
    if (x >= 1) {
        return std::asin(1.0);
    }
    if (x <= -1) {
        return std::asin(-1.0);
    }
    return std::asin(x);
}

double RadToDeg(double x)
{
    return 180.0 / std::numbers::pi * x;
}

double DegToRad(double x)
{
    return std::numbers::pi / 180.0 * x;
}

// Even-odd rule: counts the edges crossed by a ray from the point towards larger X, and an odd
// count means inside. For the square with corners 0 and 4 and the point (2,2), only the edge at x
// = 4 lies to the right, so the result is true.
bool PointInPolygon2f(std::span<const float> Xs, std::span<const float> Ys, float X, float Y)
{
    if (Xs.size() != Ys.size() || Xs.empty()) {
        return false;
    }
    bool inside = false;
    // Starting j at the last corner makes the first pass test the closing edge.
    size_t j = Xs.size() - 1;
    for (size_t i = 0; i < Xs.size(); ++i) {
        // One end is included and the other excluded, so a corner at the ray's height is not
        // counted twice where the outline passes through it. Horizontal edges fail both
        // conditions, which also keeps the divisor below from being zero.
        if ((Ys[i] <= Y && Ys[j] > Y) || (Ys[j] <= Y && Ys[i] > Y)) {
            const float x = F(D(Xs[i]) + (D(Xs[j]) - Xs[i]) * (D(Y) - Ys[i]) / (D(Ys[j]) - Ys[i]));
            if (X < x) {
                inside = !inside;
            }
        }
        j = i;
    }
    return inside;
}

namespace {

template <typename M>
void Transpose2D(const M& m, M& r)
{
    // Writing straight into r would overwrite elements still to be read when r and m are the same
    // matrix.
    M t;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            t[i][j] = m[j][i];
        }
    }
    r = t;
}

template <typename M>
void TransposeFlat(const M& m, M& r)
{
    M t;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            t[4 * i + j] = m[4 * j + i];
        }
    }
    r = t;
}

template <typename Elem, int N, typename M>
M Multiply2D(const M& a, const M& b)
{
    M c;
    for (int i = 0; i < N; ++i) {
        for (int j = 0; j < N; ++j) {
            // The sum is kept in double and narrowed once per element.
            D s = 0;
            for (int k = 0; k < N; ++k) {
                s += D(a[i][k]) * D(b[k][j]);
            }
            c[i][j] = static_cast<Elem>(s);
        }
    }
    return c;
}

// c[4i + j] = sum over k of x[4i + k] * y[4k + j], the stored arrays taken
// as row-major.
template <typename Elem, typename M>
M MultiplyFlat(const M& x, const M& y)
{
    M c;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            D s = 0;
            for (int k = 0; k < 4; ++k) {
                s += D(x[4 * i + k]) * D(y[4 * k + j]);
            }
            c[4 * i + j] = static_cast<Elem>(s);
        }
    }
    return c;
}

// The lambdas give InvertByMinors access to the elements, and Store is handed on as its type
// argument. Output is collected in t, so r keeps its old contents when the exception is raised.
template <typename Store, typename M>
void Invert2D(const M& m, M& r)
{
    M t{};
    using Elem = std::remove_reference_t<decltype(t[0][0])>;
    if (!InvertByMinors<Store>([&](int i, int j) { return m[i][j]; },
                               [&](int i, int j, double v) { t[i][j] = static_cast<Elem>(v); })) {
        throw Exception("Singular matrix");
    }
    r = t;
}

// Reading the flat array as row-major also suits column-major data, because the inverse of a
// transposed matrix is the transpose of the inverse.
template <typename Store, typename M>
void InvertFlat(const M& m, M& r)
{
    M t{};
    using Elem = std::remove_reference_t<decltype(t[0])>;
    if (!InvertByMinors<Store>([&](int i, int j) { return m[4 * i + j]; },
                               [&](int i, int j, double v) { t[4 * i + j] = static_cast<Elem>(v); })) {
        throw Exception("Singular matrix");
    }
    r = t;
}

} // namespace

void MatrixTranspose(const TMatrix4f& m, TMatrix4f& r)
{
    Transpose2D(m, r);
}

void MatrixTranspose(const TMatrix4d& m, TMatrix4d& r)
{
    Transpose2D(m, r);
}

void MatrixTranspose(const TOGLmatrix4f& m, TOGLmatrix4f& r)
{
    TransposeFlat(m, r);
}

void MatrixTranspose(const TOGLmatrix4d& m, TOGLmatrix4d& r)
{
    TransposeFlat(m, r);
}

void MatrixMultiply(const TMatrix3f& a, const TMatrix3f& b, TMatrix3f& c)
{
    c = Multiply2D<float, 3>(a, b);
}

void MatrixMultiply(const TMatrix3d& a, const TMatrix3d& b, TMatrix3d& c)
{
    c = Multiply2D<double, 3>(a, b);
}

void MatrixMultiply(const TMatrix4f& a, const TMatrix4f& b, TMatrix4f& c)
{
    c = Multiply2D<float, 4>(a, b);
}

void MatrixMultiply(const TMatrix4d& a, const TMatrix4d& b, TMatrix4d& c)
{
    c = Multiply2D<double, 4>(a, b);
}

TMatrix3f MatrixMultiply(const TMatrix3f& a, const TMatrix3f& b)
{
    return Multiply2D<float, 3>(a, b);
}

TMatrix3d MatrixMultiply(const TMatrix3d& a, const TMatrix3d& b)
{
    return Multiply2D<double, 3>(a, b);
}

TMatrix4f MatrixMultiply(const TMatrix4f& a, const TMatrix4f& b)
{
    return Multiply2D<float, 4>(a, b);
}

TMatrix4d MatrixMultiply(const TMatrix4d& a, const TMatrix4d& b)
{
    return Multiply2D<double, 4>(a, b);
}

TOGLmatrix4f MatrixMultiplyGL(const TOGLmatrix4f& a, const TOGLmatrix4f& b)
{
    // The swapped arguments yield the product a * b for column-major storage: element 4i + j is
    // column i, row j, and sums b[4i + k] * a[4k + j].
    return MultiplyFlat<float>(b, a);
}

TOGLmatrix4d MatrixMultiplyGL(const TOGLmatrix4d& a, const TOGLmatrix4d& b)
{
    return MultiplyFlat<double>(b, a);
}

void MatrixMultiplyInPlace(TMatrix4f& a, const TMatrix4f& b)
{
    // Multiplies b from the left, so in MatrixTransform the old a acts on a vector first and b
    // after it.
    a = Multiply2D<float, 4>(b, a);
}

void MatrixMultiplyInPlace(TMatrix4d& a, const TMatrix4d& b)
{
    a = Multiply2D<double, 4>(b, a);
}

// The vector is a column on the right, so a translation sits in m[0][3], m[1][3] and m[2][3].
TVector4f MatrixTransform(const TMatrix4f& m, const TVector4f& v)
{
    TVector4f r;
    for (int i = 0; i < 4; ++i) {
        r[i] = F(D(m[i][0]) * v.x + D(m[i][1]) * v.y + D(m[i][2]) * v.z + D(m[i][3]) * v.w);
    }
    return r;
}

TVector4d MatrixTransform(const TMatrix4d& m, const TVector4d& v)
{
    TVector4d r;
    for (int i = 0; i < 4; ++i) {
        r[i] = m[i][0] * v.x + m[i][1] * v.y + m[i][2] * v.z + m[i][3] * v.w;
    }
    return r;
}

TVector3f MatrixTransform(const TMatrix3f& m, const TVector3f& v)
{
    TVector3f r;
    for (int i = 0; i < 3; ++i) {
        r[i] = F(D(m[i][0]) * v.x + D(m[i][1]) * v.y + D(m[i][2]) * v.z);
    }
    return r;
}

// Steps of 4 walk along a row of the column-major array, which puts a translation in elements 12,
// 13 and 14.
TVector4f MatrixTransformGL(const TOGLmatrix4f& m, const TVector4f& v)
{
    TVector4f r;
    for (int i = 0; i < 4; ++i) {
        r[i] = F(D(m[i]) * v.x + D(m[4 + i]) * v.y + D(m[8 + i]) * v.z + D(m[12 + i]) * v.w);
    }
    return r;
}

TVector4d MatrixTransformGL(const TOGLmatrix4d& m, const TVector4d& v)
{
    TVector4d r;
    for (int i = 0; i < 4; ++i) {
        r[i] = m[i] * v.x + m[4 + i] * v.y + m[8 + i] * v.z + m[12 + i] * v.w;
    }
    return r;
}

// The division by w makes projective matrices work as well; a result with w = 0 has no finite
// point.
void MatrixTransformPoint(const TMatrix4f& m, const TVector4f& v, TVector3f& p)
{
    const TVector4f r = MatrixTransform(m, v);
    p = {F(D(r.x) / r.w), F(D(r.y) / r.w), F(D(r.z) / r.w)};
}

void MatrixTransformPoint(const TMatrix4d& m, const TVector4d& v, TVector3d& p)
{
    const TVector4d r = MatrixTransform(m, v);
    p = {r.x / r.w, r.y / r.w, r.z / r.w};
}

void MatrixInvert(const TMatrix4f& m, TMatrix4f& r)
{
    Invert2D<float>(m, r);
}

void MatrixInvert(const TMatrix4d& m, TMatrix4d& r)
{
    Invert2D<double>(m, r);
}

void MatrixInvert(const TOGLmatrix4f& m, TOGLmatrix4f& r)
{
    InvertFlat<double>(m, r);
}

void MatrixInvert(const TOGLmatrix4d& m, TOGLmatrix4d& r)
{
    InvertFlat<double>(m, r);
}

// Finds T so that P + T * Dir lies in the plane through A, Q1 and Q2. From P = (0,0,5) along
// (0,0,-1) to the plane z = 0 it is (0 - 5) / -1 = 5. T counts in lengths of Dir, and a negative
// value lies behind P.
void LinePlaneIntersection(const TVector3d& P, const TVector3d& Dir, const TVector3d& Q1, const TVector3d& Q2,
                           const TVector3d& A, double& T)
{
    TVector3d n = VectorCross(VectorSub(Q1, A), VectorSub(Q2, A));
    VectorNormalize(n);
    const double den = VectorDot(Dir, n);
    // Three plane points that give a zero normal end here too, and T is left unwritten.
    if (!(den < 0 || den > 0)) { // zero or NaN
        throw Exception("Line parallel to plane");
    }
    T = (VectorDot(A, n) - VectorDot(P, n)) / den;
}
