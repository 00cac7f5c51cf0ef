/*
 * Provides single-precision 2D vectors, matrices, boxes and triangle coordinates, computing in
 * double and rounding results to float. TTriangleFrame2D::Init must run before its transforms.
 * ProjectTriangleTo2D uses such a frame to turn a 3D point into uv, the form that
 * BarycentricInterpolate and InsideTriangleUV take.
 */
#include "foundation/math/Unit_Generic2DFloatGeometry.h"

#include <cmath>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_VectorMath.h"

namespace {

using D = double;

// A product of two floats is exact in double (24 + 24 bits fit into 53), so rounding is left to
// the sums and this cast.
inline float F(double v)
{
    return static_cast<float>(v);
}

} // namespace

TGF2DPoint Vec2f(float x, float y)
{
    return {x, y};
}

void Vec2fAdd(const TGF2DPoint& a, const TGF2DPoint& b, TGF2DPoint& r)
{
    // Both components are computed before r is assigned, so r may be a or b; the in-place variants
    // rely on this.
    r = {F(D(a.x) + b.x), F(D(a.y) + b.y)};
}

void Vec2fSub(const TGF2DPoint& a, const TGF2DPoint& b, TGF2DPoint& r)
{
    r = {F(D(a.x) - b.x), F(D(a.y) - b.y)};
}

void Vec2fScale(const TGF2DPoint& v, TGF2DPoint& r, float s)
{
    r = {F(D(v.x) * s), F(D(v.y) * s)};
}

void Vec2fAddInPlace(TGF2DPoint& a, const TGF2DPoint& b)
{
    Vec2fAdd(a, b, a);
}

void Vec2fSubInPlace(TGF2DPoint& a, const TGF2DPoint& b)
{
    Vec2fSub(a, b, a);
}

void Vec2fScaleInPlace(TGF2DPoint& v, float s)
{
    Vec2fScale(v, v, s);
}

void Vec2fNormalize(TGF2DPoint& v)
{
    const float len = Vec2fLength(v);
    // A vector this short, or one with a NaN length, stays unchanged, so the result is not always
    // of unit length.
    if (len > cSmallLength) {
        Vec2fScaleInPlace(v, F(1.0 / len));
    }
}

float Vec2fLength(const TGF2DPoint& v)
{
    return F(std::sqrt(D(v.x) * v.x + D(v.y) * v.y));
}

float Vec2fDistance(const TGF2DPoint& a, const TGF2DPoint& b)
{
    TGF2DPoint d;
    Vec2fSub(a, b, d);
    return Vec2fLength(d);
}

float Vec2fDot(const TGF2DPoint& a, const TGF2DPoint& b)
{
    return F(D(a.x) * b.x + D(a.y) * b.y);
}

float Vec2fCross(const TGF2DPoint& a, const TGF2DPoint& b)
{
    return F(D(a.x) * b.y - D(a.y) * b.x);
}

float TriangleArea2f(const TGF2DPoint& a, const TGF2DPoint& b, const TGF2DPoint& c)
{
    TGF2DPoint ab, ac;
    Vec2fSub(b, a, ab);
    Vec2fSub(c, a, ac);
    // The absolute value makes the vertex order irrelevant: (0,0), (4,0), (0,3) gives a cross
    // product of 12 and an area of 6.
    return F(std::fabs(D(Vec2fCross(ab, ac))) * 0.5);
}

void Mat2fApply(const TGF2DLinearMatrix& m, const TGF2DPoint& p, TGF2DPoint& r)
{
    r = {F(D(m.m00) * p.x + D(m.m01) * p.y), F(D(m.m10) * p.x + D(m.m11) * p.y)};
}

void Mat2fInvert(const TGF2DLinearMatrix& m, bool RaiseOnSingular, TGF2DLinearMatrix& r)
{
    const double det = D(m.m11) * m.m00 - D(m.m10) * m.m01;
    if (!(det < 0 || det > 0)) { // zero or NaN
        if (RaiseOnSingular) {
            throw Exception("Singular Matrix");
        }
        // Without raising, a singular matrix yields the identity, and the caller gets no signal.
        r = {1.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    r = {F(m.m11 / det), F(-m.m01 / det), F(-m.m10 / det), F(m.m00 / det)};
}

void Affine2fApply(const TGF2DAffineMatrix& m, const TGF2DPoint& p, TGF2DPoint& r)
{
    // The point counts as (x, y, 1); the third row is not read.
    r = {F(D(m[0][0]) * p.x + D(m[0][1]) * p.y + m[0][2]), F(D(m[1][0]) * p.x + D(m[1][1]) * p.y + m[1][2])};
}

void Affine2fIdentity(TGF2DAffineMatrix& m)
{
    m = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

void Affine2fRotation(TGF2DAffineMatrix& m, float Angle)
{
    const float c = F(std::cos(D(Angle)));
    const float s = F(std::sin(D(Angle)));
    // The angle is in radians; a positive one turns (1,0) towards (0,1).
    m = {{{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

void Box2fFromPoint(const TGF2DPoint& p, TGF2DOutbox& b)
{
    b.Min = p;
    b.Max = p;
}

void Box2fExtend(TGF2DOutbox& b, const TGF2DPoint& p)
{
    // The negated test also holds for NaN, so Min then takes p.x, while the plain comparisons
    // leave Max alone.
    if (!(p.x >= b.Min.x)) {
        b.Min.x = p.x;
    }
    if (!(p.y >= b.Min.y)) {
        b.Min.y = p.y;
    }
    if (p.x > b.Max.x) {
        b.Max.x = p.x;
    }
    if (p.y > b.Max.y) {
        b.Max.y = p.y;
    }
}

float PointSegmentDistance2f(const TGF2DPoint& p, const TGF2DPoint& a, const TGF2DPoint& b, TGF2DPoint& Closest)
{
    TGF2DPoint d;
    Vec2fSub(b, a, d);
    const float L = Vec2fLength(d);
    // For so short a segment Closest is not written; callers must not read it after a result of
    // 1e8.
    if (L < 0.01) {
        return 1e8f;
    }
    Vec2fScaleInPlace(d, F(1.0 / L));
    TGF2DPoint pa;
    Vec2fSub(p, a, pa);
    // s is the signed distance along the segment. From (0,0) to (10,0), point (3,4) gives s = 3,
    // Closest (3,0) and distance 4; (-3,4) gives s = -3, Closest (0,0) and distance 5.
    const float s = Vec2fDot(pa, d);
    if (s < 0) {
        Closest = a;
    } else if (s > L) {
        Closest = b;
    } else {
        TGF2DPoint ds;
        Vec2fScale(d, ds, s);
        Vec2fAdd(a, ds, Closest);
    }
    return Vec2fDistance(p, Closest);
}

void TTriangleFrame2D::Init(const TGF2DPoint& AP0, const TGF2DPoint& AP1, const TGF2DPoint& AP2)
{
    P0 = AP0;
    P1 = AP1;
    P2 = AP2;
    // The columns are P1 - P0 and P2 - P0, so Transform maps P0, P1, P2 to (0,0), (1,0), (0,1).
    // For a degenerate triangle Inverse is the identity and uv is just p - P0.
    Edges = {F(D(P1.x) - P0.x), F(D(P2.x) - P0.x), F(D(P1.y) - P0.y), F(D(P2.y) - P0.y)};
    Mat2fInvert(Edges, false, Inverse);
}

void TTriangleFrame2D::Transform(const TGF2DPoint& p, TGF2DPoint& uv) const
{
    TGF2DPoint d;
    Vec2fSub(p, P0, d);
    Mat2fApply(Inverse, d, uv);
}

void TTriangleFrame2D::InverseTransform(const TGF2DPoint& uv, TGF2DPoint& p) const
{
    TGF2DPoint e;
    Mat2fApply(Edges, uv, e);
    Vec2fAdd(P0, e, p);
}

void ProjectTriangleTo2D(const TVector3f& a, const TVector3f& b, const TVector3f& c, const TVector3f& q,
                         TGF2DPoint& uv)
{
    TVector3f n = VectorCross(VectorSub(b, a), VectorSub(c, a));
    VectorNormalize(n);
    // Dropping the axis with the largest normal component keeps the projected triangle as large as
    // possible. Normal (0,0,1) gives k = 2 and keeps x and y.
    int k = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::fabs(n[i]) > std::fabs(n[k])) {
            k = i;
        }
    }
    const int i0 = (k + 1) % 3;
    const int i1 = (k + 2) % 3;
    auto project = [&](const TVector3f& v) { return TGF2DPoint{v[i0], v[i1]}; };
    TTriangleFrame2D frame;
    frame.Init(project(a), project(b), project(c));
    frame.Transform(project(q), uv);
}

float BarycentricInterpolate(const TGF2DPoint& uv, float w0, float w1, float w2)
{
    // The weights sum to 1 and are not clamped, so points outside extrapolate. At uv (0.25, 0.5),
    // values 4, 8, 16 give 1 + 2 + 8 = 11.
    return F((1.0 - (D(uv.x) + uv.y)) * w0 + D(uv.x) * w1 + D(uv.y) * w2);
}

void BarycentricInterpolate3(const TGF2DPoint& uv, const TVector3f& w0, const TVector3f& w1, const TVector3f& w2,
                             TVector3f& r)
{
    for (int i = 0; i < 3; ++i) {
        r[i] = BarycentricInterpolate(uv, w0[i], w1[i], w2[i]);
    }
}

bool InsideTriangleUV(const TGF2DPoint& uv, float Tolerance)
{
    // Tolerance is in uv units, not lengths; a negative one shrinks the triangle, and NaN
    // coordinates give false.
    return uv.x >= -Tolerance && uv.y >= -Tolerance && D(uv.x) + uv.y <= 1.0 + Tolerance;
}
