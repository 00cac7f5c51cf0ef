#pragma once
// Value routines on the plain vector and matrix records: make and convert,
// sums, products, lengths, normalisation, matrix products, transposes,
// inversion and transforms, a triangle normal and incentre, a planar
// point-in-polygon test and angle conversions.
//
// Single-precision routines evaluate in double and round each stored result
// to float, so their results are those of the float records, not of a wider
// intermediate. Routines named ...InPlace (and VectorMulComponents,
// VectorNormalize, MatrixMultiplyInPlace) change their first argument; the
// others return a new value or write an out argument.
//
// A length not above 1e-4 counts as zero in normalisation, cosine and
// triangle routines.

#include <cstdint>
#include <span>

#include "foundation/math/Unit_VectorTypes.h"

constexpr double cSmallLength = 1e-4;

TVector3i MakeVector3i(int32_t x, int32_t y, int32_t z);
TVector3f MakeVector3f(float x, float y, float z);
TVector3d MakeVector3d(double x, double y, double z);
TVector4f MakeVector4f(float x, float y, float z, float w);
TVector4d MakeVector4d(double x, double y, double z, double w);

// From a 4-vector the homogeneous point (x/w, y/w, z/w); w = 0 gives
// infinities or NaNs (floating-point exceptions are masked).
TVector3f ToVector3f(const TVector3d& v);
TVector3f ToVector3f(const TVector4f& v);
TVector3f ToVector3f(const TVector4d& v);
TVector3d ToVector3d(const TVector3f& v);
TVector3d ToVector3d(const TVector4f& v);
TVector3d ToVector3d(const TVector4d& v);
// (x, y, z, 1)
TVector4f ToVector4f(const TVector3f& v);
TVector4d ToVector4d(const TVector3f& v);
TVector4d ToVector4d(const TVector3d& v);

TVector3f VectorCross(const TVector3f& a, const TVector3f& b);
TVector3d VectorCross(const TVector3d& a, const TVector3d& b);
float VectorDot(const TVector3f& a, const TVector3f& b);
double VectorDot(const TVector3d& a, const TVector3d& b);
float VectorLength(const TVector3f& v);
double VectorLength(const TVector3d& v);
// Includes w.
float VectorLength(const TVector4f& v);
float VectorLengthSqr(const TVector3f& v);
double VectorLengthSqr(const TVector3d& v);
float Hypot2(float a, float b);
float Hypot3(float a, float b, float c);

TVector3f VectorAdd(const TVector3f& a, const TVector3f& b);
TVector3d VectorAdd(const TVector3d& a, const TVector3d& b);
void VectorAddInPlace(TVector3f& a, const TVector3f& b);
void VectorAddInPlace(TVector3d& a, const TVector3d& b);
TVector3f VectorSub(const TVector3f& a, const TVector3f& b);
TVector3d VectorSub(const TVector3d& a, const TVector3d& b);
TVector4f VectorSub(const TVector4f& a, const TVector4f& b);
void VectorSubInPlace(TVector3f& a, const TVector3f& b);
void VectorSubInPlace(TVector3d& a, const TVector3d& b);
TVector3f VectorScale(const TVector3f& v, float s);
TVector3d VectorScale(const TVector3d& v, double s);
void VectorScaleInPlace(TVector3f& v, float s);
void VectorScaleInPlace(TVector3d& v, double s);
// a := (a.x*b.x, a.y*b.y, a.z*b.z)
void VectorMulComponents(TVector3f& a, const TVector3f& b);
// s*a + t*b
TVector3f VectorCombine(const TVector3f& a, const TVector3f& b, float s, float t);

// v := v * (1/|v|) when |v| > 1e-4, otherwise v is left as it is.
void VectorNormalize(TVector3f& v);
void VectorNormalize(TVector3d& v);
// r := v * (1/|v|) when |v| > 1e-4; otherwise r is not written.
void VectorNormalized(const TVector3f& v, TVector3f& r);
void VectorNormalized(const TVector3d& v, TVector3d& r);
// a.b / (|a| |b|); 0 when either length is not above 1e-4.
float VectorCosAngle(const TVector3f& a, const TVector3f& b);

// n := (p1 - p0) x (p2 - p0), normalised when longer than 1e-4.
void TriangleNormal(const TVector3f& p0, const TVector3f& p1, const TVector3f& p2, TVector3f& n);
void TriangleNormal(const TVector3d& p0, const TVector3d& p1, const TVector3d& p2, TVector3d& n);
// Centre of the inscribed circle; the midpoint of two coinciding corners.
TVector3f TriangleIncentre(const TVector3f& a, const TVector3f& b, const TVector3f& c);

int32_t SignOf(double x);
double ArcCosClamped(double x);
double ArcSinClamped(double x);
double RadToDeg(double x);
double DegToRad(double x);

// Even-odd crossing rule with half-open edges: a vertex at height Y belongs
// to the side above it, horizontal edges never count, and a point exactly on
// an edge counts only when the edge lies to its right. Arrays of different
// lengths, and empty ones, give false.
bool PointInPolygon2f(std::span<const float> Xs, std::span<const float> Ys, float X, float Y);

// r := m transposed. Row-major and column-major forms.
void MatrixTranspose(const TMatrix4f& m, TMatrix4f& r);
void MatrixTranspose(const TMatrix4d& m, TMatrix4d& r);
void MatrixTranspose(const TOGLmatrix4f& m, TOGLmatrix4f& r);
void MatrixTranspose(const TOGLmatrix4d& m, TOGLmatrix4d& r);

// c := a*b, c[i][j] = sum over k of a[i][k]*b[k][j].
void MatrixMultiply(const TMatrix3f& a, const TMatrix3f& b, TMatrix3f& c);
void MatrixMultiply(const TMatrix3d& a, const TMatrix3d& b, TMatrix3d& c);
void MatrixMultiply(const TMatrix4f& a, const TMatrix4f& b, TMatrix4f& c);
void MatrixMultiply(const TMatrix4d& a, const TMatrix4d& b, TMatrix4d& c);
TMatrix3f MatrixMultiply(const TMatrix3f& a, const TMatrix3f& b);
TMatrix3d MatrixMultiply(const TMatrix3d& a, const TMatrix3d& b);
TMatrix4f MatrixMultiply(const TMatrix4f& a, const TMatrix4f& b);
TMatrix4d MatrixMultiply(const TMatrix4d& a, const TMatrix4d& b);
// The product a*b of two column-major matrices (over the stored arrays this
// is b*a).
TOGLmatrix4f MatrixMultiplyGL(const TOGLmatrix4f& a, const TOGLmatrix4f& b);
TOGLmatrix4d MatrixMultiplyGL(const TOGLmatrix4d& a, const TOGLmatrix4d& b);
// a := b*a.
void MatrixMultiplyInPlace(TMatrix4f& a, const TMatrix4f& b);
void MatrixMultiplyInPlace(TMatrix4d& a, const TMatrix4d& b);

// r_i = sum over k of m[i][k]*v_k.
TVector4f MatrixTransform(const TMatrix4f& m, const TVector4f& v);
TVector4d MatrixTransform(const TMatrix4d& m, const TVector4d& v);
TVector3f MatrixTransform(const TMatrix3f& m, const TVector3f& v);
// The same for a column-major matrix.
TVector4f MatrixTransformGL(const TOGLmatrix4f& m, const TVector4f& v);
TVector4d MatrixTransformGL(const TOGLmatrix4d& m, const TVector4d& v);
// p := the homogeneous image of v divided by its w (no test for w = 0).
void MatrixTransformPoint(const TMatrix4f& m, const TVector4f& v, TVector3f& p);
void MatrixTransformPoint(const TMatrix4d& m, const TVector4d& v, TVector3d& p);

// r := m inverted by 2x2 minors. Raises Exception "Singular matrix" when the
// determinant is 0 (no tolerance) or not a number; r is then unchanged. The
// column-major forms give the inverse in the same storage order. The
// row-major single form keeps its minors in single, the column-major single
// form in double. r may be the same record as m.
void MatrixInvert(const TMatrix4f& m, TMatrix4f& r);
void MatrixInvert(const TMatrix4d& m, TMatrix4d& r);
void MatrixInvert(const TOGLmatrix4f& m, TOGLmatrix4f& r);
void MatrixInvert(const TOGLmatrix4d& m, TOGLmatrix4d& r);

// Parameter t of the point P + t*D on the plane through A, Q1 and Q2.
// Raises Exception "Line parallel to plane" (t not written) when D is
// parallel to the plane (exact test).
void LinePlaneIntersection(const TVector3d& P, const TVector3d& D, const TVector3d& Q1, const TVector3d& Q2,
                           const TVector3d& A, double& T);
