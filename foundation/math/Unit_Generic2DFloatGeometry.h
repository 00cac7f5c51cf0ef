#pragma once
// Planar kit on float records (points, 2x2 linear and 3x3 affine matrices, a
// 2D box, distances and areas) and barycentric coordinates of a point in a
// triangle: a frame built on a 2D triangle gives (u, v) of any point, a 3D
// triangle is first projected onto the coordinate plane it faces most.
//
// Barycentric convention: (u, v) describe P0 + u*(P1 - P0) + v*(P2 - P0); the
// weights of P0, P1, P2 are 1 - u - v, u and v.
//
// Every formula is evaluated in double and stored as a float. The planar
// rotation turns counter-clockwise (x towards y), the opposite sense to the
// 3D rotation constructors of TMMatrix.

#include <array>

#include "foundation/math/Unit_VectorTypes.h"

struct TGF2DPoint {
    float x, y;
};

struct TGF2DLine {
    TGF2DPoint Start, End;
};

// 2x2 row by row.
struct TGF2DLinearMatrix {
    float m00, m01, m10, m11;
};

// 3x3 row by row, M[row][column]; a point maps to
// (m00*x + m01*y + m02, m10*x + m11*y + m12). The third row is (0, 0, 1) in
// the matrices built here and is never read when applying.
using TGF2DAffineMatrix = std::array<std::array<float, 3>, 3>;

struct TGF2DOutbox {
    TGF2DPoint Min, Max;
};

using PGF2DPoint = TGF2DPoint*;

TGF2DPoint Vec2f(float x, float y);
void Vec2fAdd(const TGF2DPoint& a, const TGF2DPoint& b, TGF2DPoint& r);
void Vec2fSub(const TGF2DPoint& a, const TGF2DPoint& b, TGF2DPoint& r);
void Vec2fScale(const TGF2DPoint& v, TGF2DPoint& r, float s);
void Vec2fAddInPlace(TGF2DPoint& a, const TGF2DPoint& b);
void Vec2fSubInPlace(TGF2DPoint& a, const TGF2DPoint& b);
void Vec2fScaleInPlace(TGF2DPoint& v, float s);
// v := v * (1/|v|) when |v| > 1e-4, otherwise unchanged.
void Vec2fNormalize(TGF2DPoint& v);
float Vec2fLength(const TGF2DPoint& v);
float Vec2fDistance(const TGF2DPoint& a, const TGF2DPoint& b);
float Vec2fDot(const TGF2DPoint& a, const TGF2DPoint& b);
float Vec2fCross(const TGF2DPoint& a, const TGF2DPoint& b);
float TriangleArea2f(const TGF2DPoint& a, const TGF2DPoint& b, const TGF2DPoint& c);

void Mat2fApply(const TGF2DLinearMatrix& m, const TGF2DPoint& p, TGF2DPoint& r);
// r := m^-1. A zero (or NaN) determinant raises Exception "Singular Matrix"
// when RaiseOnSingular, otherwise gives the identity.
void Mat2fInvert(const TGF2DLinearMatrix& m, bool RaiseOnSingular, TGF2DLinearMatrix& r);
void Affine2fApply(const TGF2DAffineMatrix& m, const TGF2DPoint& p, TGF2DPoint& r);
void Affine2fIdentity(TGF2DAffineMatrix& m);
// Counter-clockwise by Angle (radians): rows (c, -s, 0), (s, c, 0), (0, 0, 1).
void Affine2fRotation(TGF2DAffineMatrix& m, float Angle);

void Box2fFromPoint(const TGF2DPoint& p, TGF2DOutbox& b);
void Box2fExtend(TGF2DOutbox& b, const TGF2DPoint& p);

// Distance of p from the segment a-b and the nearest point of the segment.
// A segment shorter than 0.01 gives 1e8 and leaves Closest untouched.
float PointSegmentDistance2f(const TGF2DPoint& p, const TGF2DPoint& a, const TGF2DPoint& b, TGF2DPoint& Closest);

struct TTriangleFrame2D {
    TGF2DPoint P0, P1, P2;
    // Edge vectors as columns: [[P1.x - P0.x, P2.x - P0.x], [P1.y - P0.y, P2.y - P0.y]].
    TGF2DLinearMatrix Edges;
    // Inverse of Edges, the identity for a degenerate triangle.
    TGF2DLinearMatrix Inverse;

    void Init(const TGF2DPoint& AP0, const TGF2DPoint& AP1, const TGF2DPoint& AP2);
    // uv := Inverse * (p - P0)
    void Transform(const TGF2DPoint& p, TGF2DPoint& uv) const;
    // p := P0 + Edges * uv
    void InverseTransform(const TGF2DPoint& uv, TGF2DPoint& p) const;
};

// Barycentric (u, v) of q in the triangle a, b, c, in the coordinate plane
// most facing the triangle (ties keep the lower axis). A degenerate triangle
// gives the projected q - a.
void ProjectTriangleTo2D(const TVector3f& a, const TVector3f& b, const TVector3f& c, const TVector3f& q,
                         TGF2DPoint& uv);

// (1 - (u + v))*w0 + u*w1 + v*w2
float BarycentricInterpolate(const TGF2DPoint& uv, float w0, float w1, float w2);
void BarycentricInterpolate3(const TGF2DPoint& uv, const TVector3f& w0, const TVector3f& w1, const TVector3f& w2,
                             TVector3f& r);
// u >= -Tolerance, v >= -Tolerance and u + v <= 1 + Tolerance.
bool InsideTriangleUV(const TGF2DPoint& uv, float Tolerance);
