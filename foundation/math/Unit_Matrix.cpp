/*
 * Implements the vector, ray, matrix and bounding-box objects and the free geometry routines
 * beside them. Sums and products are formed in double and rounded to float at chosen points, so
 * moving an F() can change result bits. Matrices act on column vectors with the translation in the
 * last column: points go through TransformXYZ, directions through RotateXYZ. Ray tests build on
 * DetColumns and LineLineClosestPoints and report hits as a multiple of the direction, which
 * GetPoint turns back into a point. Degenerate input gives false, a null pointer or a fallback
 * value in some routines and an exception in others.
 */
#include "foundation/math/Unit_Matrix.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_InverseByMinors.h"
#include "foundation/math/Unit_VectorMath.h"

namespace {

using D = double;

inline float F(double v)
{
    return static_cast<float>(v);
}

// Exact-zero test that also takes a NaN for zero.
inline bool IsZeroOrNaN(double v)
{
    return !(v < 0 || v > 0);
}

inline TVector3f Sub(const TVector3f& a, const TVector3f& b)
{
    return VectorSub(a, b);
}

inline TVector3f Add(const TVector3f& a, const TVector3f& b)
{
    return VectorAdd(a, b);
}

inline TVector3f Scale(const TVector3f& v, float s)
{
    return VectorScale(v, s);
}

inline float Dot(const TVector3f& a, const TVector3f& b)
{
    return VectorDot(a, b);
}

inline float Length(const TVector3f& v)
{
    return VectorLength(v);
}

// v scaled to unit length when longer than 1e-4, otherwise as given.
inline TVector3f UnitOrAsGiven(const TVector3f& v)
{
    TVector3f r = v;
    VectorNormalize(r);
    return r;
}

// The three vectors as the columns of a 3x3 determinant.
float DetColumns(const TVector3f& c0, const TVector3f& c1, const TVector3f& c2)
{
    // The list is row by row, so each vector becomes a column. The result is 0 when the three lie
    // in one plane, which callers use to detect parallel or degenerate input.
    return Determinant3f({c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z});
}

// Growth rule on one axis: the comparisons are written so that a NaN value
// replaces the minimum, as the original rule "not greater than or equal".
inline void Grow(float& mn, float& mx, float v)
{
    if (!(v >= mn)) {
        mn = v;
    }
    if (v > mx) {
        mx = v;
    }
}

// Builds a rotation from axis, cosine and sine; the axis must have unit length, or the result also
// distorts. With column vectors a positive angle turns clockwise as seen from the tip of the axis:
// 90 degrees about Z (c = 0, s = 1) gives m[0][1] = 1 and m[1][0] = -1 and takes (1, 0, 0) to (0,
// -1, 0).
void SetRotation(TMatrix4f& m, float x, float y, float z, float c, float s)
{
    const float C = F(1.0 - D(c));
    for (auto& row : m) {
        row.fill(0.0f);
    }
    m[0][0] = F(D(x) * x * C + c);
    m[0][1] = F(D(x) * y * C + D(z) * s);
    m[0][2] = F(D(x) * z * C - D(y) * s);
    m[1][0] = F(D(x) * y * C - D(z) * s);
    m[1][1] = F(D(y) * y * C + c);
    m[1][2] = F(D(y) * z * C + D(x) * s);
    m[2][0] = F(D(x) * z * C + D(y) * s);
    m[2][1] = F(D(y) * z * C - D(x) * s);
    m[2][2] = F(D(z) * z * C + c);
    m[3][3] = 1.0f;
}

void SetIdentityOf(TMatrix4f& m)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            m[i][j] = (i == j) ? 1.0f : 0.0f;
        }
    }
}

// Token scheme of the text forms: one blank is appended, then each value is
// the text before the first blank and the text is cut after it.
class TBlankTokens {
public:
    explicit TBlankTokens(const std::string& Text) : FText(Text + " ") {}

    double Next()
    {
        const size_t p = FText.find(' ');
        const std::string token = FText.substr(0, p);
        // npos + 1 would wrap to 0 and cut nothing, hence the separate case. It arises once the
        // values are used up; the token is then empty and goes to StrToFloat as such, as does one
        // between two adjoining blanks.
        FText.erase(0, p == std::string::npos ? FText.size() : p + 1);
        return StrToFloat(token);
    }

private:
    std::string FText;
};

// "%e" with the 17 significant digits that make a float's text read back to
// the same float.
std::string ExpText(float v)
{
    return Format("%.17e", static_cast<double>(v));
}

} // namespace

// ---------------------------------------------------------------- TMVector

std::unique_ptr<TMVector> TMVector::Create()
{
    return std::make_unique<TMVector>();
}

std::unique_ptr<TMVector> TMVector::CreateXYZ(float AX, float AY, float AZ)
{
    return std::make_unique<TMVector>(AX, AY, AZ);
}

std::unique_ptr<TMVector> TMVector::CreateFromVector3f(const TVector3f& V)
{
    return std::make_unique<TMVector>(V);
}

std::unique_ptr<TMVector> TMVector::CreateCopy(const TMVector& Other)
{
    return std::make_unique<TMVector>(Other);
}

std::unique_ptr<TMVector> TMVector::CreateSum(const TMVector& A, const TMVector& B)
{
    return std::make_unique<TMVector>(F(D(A.x) + B.x), F(D(A.y) + B.y), F(D(A.z) + B.z));
}

std::unique_ptr<TMVector> TMVector::CreateDifference(const TMVector& A, const TMVector& B)
{
    return std::make_unique<TMVector>(F(D(A.x) - B.x), F(D(A.y) - B.y), F(D(A.z) - B.z));
}

float TMVector::GetField(int32_t Index) const
{
    switch (Index) {
    case 0:
        return x;
    case 1:
        return y;
    case 2:
        return z;
    default:
        throw EVectorError("GetField out of range");
    }
}

void TMVector::SetField(int32_t Index, float Value)
{
    switch (Index) {
    case 0:
        x = Value;
        break;
    case 1:
        y = Value;
        break;
    case 2:
        z = Value;
        break;
    default:
        // The same text as GetField on purpose: callers match on it.
        throw EVectorError("GetField out of range");
    }
}

void TMVector::Normalize()
{
    const float len = F(std::sqrt(D(x) * x + D(y) * y + D(z) * z));
    if (IsZeroOrNaN(len)) {
        throw EVectorError("tried to normalize Zero vector");
    }
    x = F(D(x) / len);
    y = F(D(y) / len);
    z = F(D(z) / len);
}

void TMVector::Add(const TMVector& Other)
{
    x = F(D(x) + Other.x);
    y = F(D(y) + Other.y);
    z = F(D(z) + Other.z);
}

void TMVector::Subtract(const TMVector& Other)
{
    x = F(D(x) - Other.x);
    y = F(D(y) - Other.y);
    z = F(D(z) - Other.z);
}

void TMVector::Assign(const TMVector& Other)
{
    x = Other.x;
    y = Other.y;
    z = Other.z;
}

void TMVector::SetFromVector3f(const TVector3f& V)
{
    x = V.x;
    y = V.y;
    z = V.z;
}

void TMVector::SetFromVector3d(const TVector3d& V)
{
    x = F(V.x);
    y = F(V.y);
    z = F(V.z);
}

void TMVector::GetVector3f(TVector3f& V) const
{
    V = {x, y, z};
}

void TMVector::AddToOutbox(TOutbox& Box) const
{
    Grow(Box.Min.x, Box.Max.x, x);
    Grow(Box.Min.y, Box.Max.y, y);
    Grow(Box.Min.z, Box.Max.z, z);
}

// -------------------------------------------------------------------- TMRay

TMRay::TMRay() : Origin(std::make_unique<TMVector>()), Direction(std::make_unique<TMVector>()) {}

std::unique_ptr<TMRay> TMRay::Create()
{
    return std::make_unique<TMRay>();
}

TVector3f TMRay::GetPoint(float T) const
{
    const TVector3f dt = {F(D(Direction->x) * T), F(D(Direction->y) * T), F(D(Direction->z) * T)};
    return {F(D(Origin->x) + dt.x), F(D(Origin->y) + dt.y), F(D(Origin->z) + dt.z)};
}

void TMRay::GetDirectionVector3f(TVector3f& V) const
{
    Direction->GetVector3f(V);
}

std::unique_ptr<TMVector> TMRay::IntersectPlane(const TVector3f& PlanePoint, const TVector3f& Normal) const
{
    const TMVector& O = *Origin;
    const TMVector& d = *Direction;
    float den = F(D(d.x) * Normal.x);
    den = F(D(den) + D(d.y) * Normal.y);
    den = F(D(den) + D(d.z) * Normal.z);
    if (IsZeroOrNaN(den)) {
        return nullptr;
    }
    const TVector3f op = {F(D(O.x) - PlanePoint.x), F(D(O.y) - PlanePoint.y), F(D(O.z) - PlanePoint.z)};
    // Solves (O + t d - PlanePoint) · Normal = 0. From O = (0, 0, 5) along (0, 0, -1) to the plane
    // Z = 0, den is -1 and op · Normal is 5, so t = 5. A negative t, a point behind the origin, is
    // accepted too.
    const float t = F(-(D(op.x) * Normal.x + D(op.y) * Normal.y + D(op.z) * Normal.z) / den);
    return std::make_unique<TMVector>(GetPoint(t));
}

bool TMRay::IntersectTriangle(const TVector3f& A, const TVector3f& B, const TVector3f& C, float& T,
                              int32_t& Corner) const
{
    TVector3f O, d;
    Origin->GetVector3f(O);
    Direction->GetVector3f(d);
    const TVector3f e1 = Sub(B, A);
    const TVector3f e2 = Sub(C, A);
    const TVector3f n = VectorCross(e1, e2);
    const TVector3f md = {-d.x, -d.y, -d.z};

    // Cramer's rule for u e1 + v e2 - t d = O - A, of which only t is taken here. d0 is 0 when the
    // ray runs parallel to the triangle or the triangle has no area.
    const float d0 = DetColumns(e1, e2, md);
    if (IsZeroOrNaN(d0)) {
        return false;
    }
    const float t = F(D(DetColumns(e1, e2, Sub(O, A))) / d0);
    // T is set before the hit is known to lie inside the triangle, so it can change on a miss too;
    // IntersectOutbox therefore works with a local t.
    T = t;
    const TVector3f hit = GetPoint(t);

    const float d1 = DetColumns(e1, e2, n);
    if (IsZeroOrNaN(d1)) {
        return false;
    }
    const TVector3f ha = Sub(hit, A);
    // u and v place the hit at A + u e1 + v e2. Using the normal as third column makes d1 its
    // squared length and drops any rounding offset of the hit from the plane.
    const float u = F(D(DetColumns(ha, e2, n)) / d1);
    const float v = F(D(DetColumns(e1, ha, n)) / d1);
    // Written so that a NaN coordinate misses.
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1 && !(D(u) > 1.0 - D(v)))) {
        return false;
    }

    // The corner is the nearest one in (u, v), not in space: A is (0, 0), B (1, 0) and C (0, 1). u
    // = 0.7 and v = 0.1 give q0 = 0.5, q1 = 0.1 and q2 = 1.3, hence corner 2. A tie for the
    // smallest goes to corner 1.
    const float q0 = F(D(u) * u + D(v) * v);
    const float q1 = F((1.0 - u) * (1.0 - u) + D(v) * v);
    const float q2 = F((1.0 - v) * (1.0 - v) + D(u) * u);
    int32_t corner = 1;
    if (q1 < q0 && q1 < q2) {
        corner = 2;
    }
    if (q2 < q0 && q2 < q1) {
        corner = 3;
    }
    Corner = corner;
    return true;
}

bool TMRay::IntersectQuad(const TVector3f& P0, const TVector3f& P1, const TVector3f& P2, const TVector3f& P3,
                          float& T) const
{
    int32_t corner = 0;
    // The quad is split along the diagonal from P0 to P2, so its corners must be given in order
    // round the outline. T comes from the first half that is hit.
    if (IntersectTriangle(P0, P1, P2, T, corner)) {
        return true;
    }
    return IntersectTriangle(P2, P3, P0, T, corner);
}

bool TMRay::IntersectOutbox(const TOutbox& Box, float& T) const
{
    T = 1e10f;
    bool result = false;
    float ext[3];
    for (int i = 0; i < 3; ++i) {
        ext[i] = F(D(Box.Max[i]) - Box.Min[i]);
        // A side of zero length would leave faces without area, which IntersectTriangle cannot
        // hit; a thickness of 1e-4 keeps them testable.
        if (ext[i] == 0) {
            ext[i] = 1e-4f;
        }
    }
    TVector3f corners[8];
    for (int k = 0; k < 8; ++k) {
        for (int i = 0; i < 3; ++i) {
            corners[k][i] = F(D(Box.Min[i]) + D(ext[i]) * OutboxCornerSelector[k][i]);
        }
    }
    for (const auto& face : OutboxFaces) {
        const TVector3f& q0 = corners[face[0]];
        const TVector3f& q1 = corners[face[1]];
        const TVector3f& q2 = corners[face[2]];
        const TVector3f& q3 = corners[face[3]];
        float t = 0;
        int32_t corner = 0;
        // The smallest T wins, and IntersectTriangle does not refuse negative values, so a
        // crossing behind the origin counts and comes before one ahead. T stays 1e10 on a miss.
        if (IntersectTriangle(q0, q1, q2, t, corner) && t < T) {
            T = t;
            result = true;
        }
        if (IntersectTriangle(q2, q3, q0, t, corner) && t < T) {
            T = t;
            result = true;
        }
    }
    return result;
}

bool TMRay::IntersectSphere(const TVector3f& Centre, float& T, float Radius) const
{
    TVector3f O, d;
    Origin->GetVector3f(O);
    Direction->GetVector3f(d);
    const float len = Length(d);
    const float inv = F(1.0 / len);
    const TVector3f u = Scale(d, inv);
    const TVector3f w = Sub(Centre, O);
    // tc is the distance along the ray to its point nearest the centre; dist below is how far that
    // point lies from the centre.
    const float tc = Dot(u, w);
    T = tc;
    const float dist = Length(Sub(Scale(u, tc), w));
    if (dist <= Radius) {
        // Half the chord is taken off to reach the first crossing, and the division turns a
        // distance into a multiple of the direction. With direction (0, 0, 2), centre (0, 0, 10)
        // and radius 3, tc is 10 and T = (10 - 3) / 2 = 3.5.
        T = F((D(tc) - std::sqrt(D(Radius) * Radius - D(dist) * dist)) / len);
    }
    return dist <= Radius;
}

float TMRay::ParameterOfPoint(const TVector3f& P) const
{
    TVector3f O, d;
    Origin->GetVector3f(O);
    Direction->GetVector3f(d);
    const float len = Length(d);
    if (len <= cSmallLength) {
        return 0.0f;
    }
    const TVector3f po = Sub(P, O);
    // Dividing by the squared length gives the T at which GetPoint yields the foot of the
    // perpendicular from P, without normalising the direction.
    return F((D(d.x) * po.x + D(d.y) * po.y + D(d.z) * po.z) / VectorLengthSqr(d));
}

bool TMRay::PickSegment(const TVector3f& A, const TVector3f& B, TVector3f& Closest, float Tolerance,
                        float& T) const
{
    TVector3f O, d;
    Origin->GetVector3f(O);
    Direction->GetVector3f(d);
    const TVector3f E = Add(O, d);
    TVector3f sd = Sub(B, A);
    TVector3f rd = Sub(E, O);
    const float sl = Length(sd);
    const float rl = Length(rd);
    if (!(sl > 1e-5) || !(rl > 1e-5)) {
        return false;
    }
    sd = Scale(sd, F(1.0 / sl));
    rd = Scale(rd, F(1.0 / rl));
    TVector3f p1, p2;
    const float dist = LineLineClosestPoints(A, B, O, E, p1, p2);
    // The distance can be negative, hence fabs, and is measured between the two endless lines; the
    // return line then requires the closest point to lie between A and B. T and Closest are
    // already set when only that last test fails.
    if (std::fabs(dist) > Tolerance) {
        return false;
    }
    const float s = Dot(Sub(p1, A), sd);
    T = F(D(Dot(Sub(p2, O), rd)) / rl);
    Closest = p1;
    return s >= 0 && s <= sl;
}

// ----------------------------------------------------------------- TMMatrix

TMMatrix::TMMatrix()
{
    SetIdentityOf(m);
}

std::unique_ptr<TMMatrix> TMMatrix::Create()
{
    return std::make_unique<TMMatrix>();
}

std::unique_ptr<TMMatrix> TMMatrix::CreateCopy(const TMMatrix& Other)
{
    return std::make_unique<TMMatrix>(Other);
}

std::unique_ptr<TMMatrix> TMMatrix::CreateFromOGLMatrix(const TOGLmatrix4f& G)
{
    auto r = std::make_unique<TMMatrix>();
    r->SetFromOGLMatrix(G);
    return r;
}

std::unique_ptr<TMMatrix> TMMatrix::CreateFromArray(const std::array<float, 16>& A)
{
    auto r = std::make_unique<TMMatrix>();
    r->SetFromArray(A);
    return r;
}

std::unique_ptr<TMMatrix> TMMatrix::CreateScaling(float SX, float SY, float SZ)
{
    auto r = std::make_unique<TMMatrix>();
    r->SetZero();
    r->m[0][0] = SX;
    r->m[1][1] = SY;
    r->m[2][2] = SZ;
    r->m[3][3] = 1.0f;
    return r;
}

std::unique_ptr<TMMatrix> TMMatrix::CreateScalingVector(const TMVector& V)
{
    return CreateScaling(V.x, V.y, V.z);
}

std::unique_ptr<TMMatrix> TMMatrix::CreateTranslation(const TMVector& V)
{
    return CreateTranslationXYZ(V.x, V.y, V.z);
}

std::unique_ptr<TMMatrix> TMMatrix::CreateTranslationXYZ(float X, float Y, float Z)
{
    auto r = std::make_unique<TMMatrix>();
    r->m[0][3] = X;
    r->m[1][3] = Y;
    r->m[2][3] = Z;
    return r;
}

std::unique_ptr<TMMatrix> TMMatrix::CreateRotation(const TMVector& Axis, float Angle)
{
    TMVector a(Axis);
    a.Normalize();
    auto r = std::make_unique<TMMatrix>();
    SetRotation(r->m, a.x, a.y, a.z, F(std::cos(D(Angle))), F(std::sin(D(Angle))));
    return r;
}

std::unique_ptr<TMMatrix> TMMatrix::CreateRotationXYZ(float X, float Y, float Z, float Angle)
{
    const TVector3f a = UnitOrAsGiven({X, Y, Z});
    auto r = std::make_unique<TMMatrix>();
    SetRotation(r->m, a.x, a.y, a.z, F(std::cos(D(Angle))), F(std::sin(D(Angle))));
    return r;
}

std::unique_ptr<TMMatrix> TMMatrix::CreateRotationCos(float X, float Y, float Z, float CosAngle)
{
    auto r = std::make_unique<TMMatrix>();
    // Takes the positive root, so the angle is one from 0 to 180 degrees. The axis is not
    // normalised here and must have unit length; CosAngle must lie within -1 to 1 for the root to
    // exist.
    SetRotation(r->m, X, Y, Z, CosAngle, F(std::sqrt(1.0 - D(CosAngle) * CosAngle)));
    return r;
}

std::unique_ptr<TMMatrix> TMMatrix::CreateInverse(const TMMatrix& Other)
{
    auto r = std::make_unique<TMMatrix>();
    const TMatrix4f& a = Other.m;
    TMatrix4f& t = r->m;
    // A singular matrix leaves the identity the new matrix starts with.
    InvertByMinors<float>([&](int i, int j) { return a[i][j]; },
                          [&](int i, int j, double v) { t[i][j] = F(v); });
    return r;
}

std::unique_ptr<TMMatrix> TMMatrix::GetInverse() const
{
    return CreateInverse(*this);
}

void TMMatrix::SetIdentity()
{
    SetIdentityOf(m);
}

void TMMatrix::SetZero()
{
    for (auto& row : m) {
        row.fill(0.0f);
    }
}

void TMMatrix::SetFromOGLMatrix(const TOGLmatrix4f& G)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // OpenGL stores matrices column by column: G[12] has i = 0 and j = 3 and lands in
            // m[0][3], the X translation. SetFromArray reads row by row, where the same value is
            // A[3].
            m[i][j] = G[4 * j + i];
        }
    }
}

void TMMatrix::SetFromArray(const std::array<float, 16>& A)
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            m[i][j] = A[4 * i + j];
        }
    }
}

void TMMatrix::GetOGLMatrix(TOGLmatrix4f& G) const
{
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            G[4 * j + i] = m[i][j];
        }
    }
}

void TMMatrix::GetOGLArray(std::array<float, 16>& A) const
{
    GetOGLMatrix(A);
}

void TMMatrix::Assign(const TMMatrix& Other)
{
    m = Other.m;
}

float TMMatrix::GetField(int32_t Row, int32_t Column) const
{
    if (Row < 0 || Row > 3 || Column < 0 || Column > 3) {
        throw EMatrixError("GetField out of range");
    }
    return m[Row][Column];
}

void TMMatrix::SetField(int32_t Row, int32_t Column, float Value)
{
    if (Row < 0 || Row > 3 || Column < 0 || Column > 3) {
        throw EMatrixError("SetField out of range");
    }
    m[Row][Column] = Value;
}

void TMMatrix::Multiply(const TMMatrix& Other)
{
    const TMatrix4f& s = m;
    const TMatrix4f& o = Other.m;
    // The product is collected apart, because m is still being read and Other may be this very
    // matrix. The result is this times Other, so Other acts first on a transformed point.
    TMatrix4f r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r[i][j] = F(((D(s[i][0]) * o[0][j] + D(s[i][1]) * o[1][j]) + D(s[i][2]) * o[2][j]) + D(s[i][3]) * o[3][j]);
        }
    }
    m = r;
}

void TMMatrix::MultiplyLeft(const TMMatrix& Other)
{
    TMMatrix product(Other);
    product.Multiply(*this);
    m = product.m;
}

// The bottom row is not used, so there is no perspective division. Each partial sum is rounded to
// float, while TransformXYZDouble rounds once at the end; the two can differ in the last bits.
void TMMatrix::TransformXYZ(float& X, float& Y, float& Z) const
{
    const D x = X, y = Y, z = Z;
    float r[3];
    for (int i = 0; i < 3; ++i) {
        const auto& row = m[i];
        float s = F(D(row[0]) * x + D(row[1]) * y);
        s = F(D(s) + D(row[2]) * z);
        r[i] = F(D(s) + row[3]);
    }
    X = r[0];
    Y = r[1];
    Z = r[2];
}

void TMMatrix::TransformXYZDouble(double& X, double& Y, double& Z) const
{
    const D x = X, y = Y, z = Z;
    float r[3];
    for (int i = 0; i < 3; ++i) {
        const auto& row = m[i];
        r[i] = F(((D(row[0]) * x + D(row[1]) * y) + D(row[2]) * z) + D(row[3]));
    }
    X = r[0];
    Y = r[1];
    Z = r[2];
}

void TMMatrix::RotateXYZ(float& X, float& Y, float& Z) const
{
    const D x = X, y = Y, z = Z;
    float r[3];
    for (int i = 0; i < 3; ++i) {
        const auto& row = m[i];
        const float s = F(D(row[0]) * x + D(row[1]) * y);
        r[i] = F(D(s) + D(row[2]) * z);
    }
    X = r[0];
    Y = r[1];
    Z = r[2];
}

std::unique_ptr<TMVector> TMMatrix::TransformVector(const TMVector& V) const
{
    auto r = std::make_unique<TMVector>(V);
    TransformXYZ(r->x, r->y, r->z);
    return r;
}

std::unique_ptr<TMVector> TMMatrix::RotateVector(const TMVector& V) const
{
    auto r = std::make_unique<TMVector>(V);
    RotateXYZ(r->x, r->y, r->z);
    return r;
}

std::unique_ptr<TMRay> TMMatrix::TransformRay(const TMRay& R) const
{
    auto r = std::make_unique<TMRay>();
    // The direction keeps whatever length the matrix gives it, so the same T marks matching points
    // on the old and the new ray.
    r->Origin = TransformVector(*R.Origin);
    r->Direction = RotateVector(*R.Direction);
    return r;
}

bool TMMatrix::SameRotation(const TMMatrix& Other, TVector3f& Delta) const
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Negated so that a NaN element counts as different. Delta is written only when all
            // nine elements agree, and leads from this matrix's translation to Other's.
            if (!(std::fabs(D(m[i][j]) - D(Other.m[i][j])) < 0.01)) {
                return false;
            }
        }
    }
    Delta = {F(D(Other.m[0][3]) - m[0][3]), F(D(Other.m[1][3]) - m[1][3]), F(D(Other.m[2][3]) - m[2][3])};
    return true;
}

float TMMatrix::DistanceTo(const TMMatrix& Other) const
{
    D sum = 0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            const D d = D(m[i][j]) - D(Other.m[i][j]);
            sum += d * d;
        }
    }
    return F(std::sqrt(sum));
}

bool TMMatrix::KeepsZAxis(double Tolerance) const
{
    double x = 0, y = 0, z = 1;
    TransformXYZDouble(x, y, z);
    return std::fabs(x) < Tolerance && std::fabs(y) < Tolerance;
}

void TMMatrix::StraightenZAxis(double Tolerance)
{
    TVector3f V = ReferenceAxis;
    RotateXYZ(V.x, V.y, V.z);
    TVector3f A = VectorCross(ReferenceAxis, V);
    if (Length(A) <= Tolerance) {
        return;
    }
    A = UnitOrAsGiven(A);
    const double angle = ArcCosClamped(Dot(V, ReferenceAxis));
    const auto R = CreateRotationXYZ(A.x, A.y, A.z, F(angle));
    Multiply(*R);
}

bool TMMatrix::DecomposeZRotation(const TMMatrix& Other, TVector3f& Translation, TVector3f& Scale,
                                  float& Angle) const
{
    // For an invertible Other, this equals Other times d, so the parts read from d below are
    // relative to Other.
    const auto Dm = Other.GetInverse();
    Dm->Multiply(*this);
    const TMatrix4f& d = Dm->m;
    constexpr double eps = 1e-6;
    auto small = [](float v) { return std::fabs(D(v)) < eps; };

    // Z must not mix with X or Y, and the first two rows must be perpendicular; otherwise no turn
    // about Z followed by axis scales fits. The outputs are untouched when these tests fail.
    for (int i = 0; i < 2; ++i) {
        if (!small(d[i][2]) || !small(d[2][i])) {
            return false;
        }
    }
    if (!(std::fabs(D(d[0][0]) * d[1][0] + D(d[0][1]) * d[1][1]) < eps)) {
        return false;
    }

    bool result = true;
    Translation = {d[0][3], d[1][3], d[2][3]};
    Scale.z = d[2][2];
    // The quotient in the other branch would divide by about zero here, so quarter turns are read
    // off directly. d[0][1] = 2 and d[1][0] = -3 give the scales 2 and 3 at -90 degrees.
    if (small(d[0][0])) {
        if (small(d[0][1])) {
            result = false;
            Scale.x = 0.0f;
        } else if (d[0][1] > 0) {
            Scale.x = d[0][1];
            Scale.y = -d[1][0];
            Angle = F(-std::numbers::pi / 2);
        } else {
            Scale.x = -d[0][1];
            Scale.y = d[1][0];
            Angle = F(std::numbers::pi / 2);
        }
    } else {
        // atan answers between -90 and 90 degrees, where the cosine is positive, so a half turn
        // shows as negative scales: d[0][0] = d[1][1] = -1 gives angle 0 and scales -1 and -1.
        // Angle has the opposite sign to the one CreateRotation takes for the same turn about Z.
        const float angle = F(std::atan(-D(d[0][1]) / d[0][0]));
        Angle = angle;
        Scale.x = F(D(d[0][0]) / std::cos(D(angle)));
        Scale.y = F(D(d[1][1]) / std::cos(D(angle)));
    }
    if (small(d[1][1]) && small(d[1][0])) {
        result = false;
        Scale.y = 0.0f;
    }
    return result;
}

std::string TMMatrix::GetAsText() const
{
    std::string s;
    // Columns run in the outer loop, so the text lists the matrix column by column, and SetAsText
    // puts value k = 7 back into m[3][1]. SaveToStream goes row by row; there k = 7 is m[1][3].
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            s += ExpText(m[i][j]);
            s += ' ';
        }
    }
    return s;
}

void TMMatrix::SetAsText(const std::string& Text)
{
    TBlankTokens tokens(Text);
    for (int k = 0; k < 16; ++k) {
        m[k % 4][k / 4] = F(tokens.Next());
    }
}

void TMMatrix::SaveToStream(TStream& Stream) const
{
    uint8_t buf[64];
    for (int k = 0; k < 16; ++k) {
        // Taking the bytes by shifts fixes little-endian order in the stream, whatever the host
        // uses.
        const uint32_t bits = std::bit_cast<uint32_t>(m[k / 4][k % 4]);
        for (int b = 0; b < 4; ++b) {
            buf[4 * k + b] = static_cast<uint8_t>(bits >> (8 * b));
        }
    }
    Stream.WriteBuffer(buf, sizeof(buf));
}

void TMMatrix::LoadFromStream(TStream& Stream)
{
    uint8_t buf[64];
    // A short read raises before any element changes: a truncated file must
    // not leave a half-loaded placement behind.
    Stream.ReadBuffer(buf, sizeof(buf));
    for (int k = 0; k < 16; ++k) {
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b) {
            bits |= static_cast<uint32_t>(buf[4 * k + b]) << (8 * b);
        }
        m[k / 4][k % 4] = std::bit_cast<float>(bits);
    }
}

// ----------------------------------------------------------------- TMOutbox

TMOutbox::TMOutbox() : Min(std::make_unique<TMVector>()), Max(std::make_unique<TMVector>()) {}

std::unique_ptr<TMOutbox> TMOutbox::Create()
{
    return std::make_unique<TMOutbox>();
}

std::unique_ptr<TMOutbox> TMOutbox::CreateFromOutbox(const TOutbox& Box)
{
    auto r = std::make_unique<TMOutbox>();
    r->SetFromOutbox(Box);
    return r;
}

std::unique_ptr<TMOutbox> TMOutbox::CreateFromMinMax(const TVector3f& AMin, const TVector3f& AMax)
{
    auto r = std::make_unique<TMOutbox>();
    r->Min->SetFromVector3f(AMin);
    r->Max->SetFromVector3f(AMax);
    r->Empty = false;
    return r;
}

void TMOutbox::Clear()
{
    Empty = true;
    *Min = TMVector();
    *Max = TMVector();
}

void TMOutbox::SetFromOutbox(const TOutbox& Box)
{
    *Min = TMVector(Box.Min.x, Box.Min.y, Box.Min.z);
    *Max = TMVector(Box.Max.x, Box.Max.y, Box.Max.z);
    Empty = false;
}

void TMOutbox::GetOutbox(TOutbox& Box) const
{
    Box = TOutbox{};
    Box.Min = {Min->x, Min->y, Min->z, 0.0f};
    Box.Max = {Max->x, Max->y, Max->z, 0.0f};
}

void TMOutbox::AddPoint(const TMMatrix* Matrix, float X, float Y, float Z)
{
    if (Matrix) {
        Matrix->TransformXYZ(X, Y, Z);
    }
    // The first point sets both corners; growing from the cleared vectors would draw those into
    // the box too.
    if (Empty) {
        *Min = TMVector(X, Y, Z);
        *Max = TMVector(X, Y, Z);
        Empty = false;
        return;
    }
    Grow(Min->x, Max->x, X);
    Grow(Min->y, Max->y, Y);
    Grow(Min->z, Max->z, Z);
}

void TMOutbox::AddTransformedOutbox(const TMOutbox& Box, const TMMatrix* Matrix)
{
    // All eight corners are needed, as a rotation can make any of them the extreme one. a and b
    // refer into Box, so it must not be this box, whose corners move as points are added.
    const TMVector& a = *Box.Min;
    const TMVector& b = *Box.Max;
    AddPoint(Matrix, a.x, a.y, a.z);
    AddPoint(Matrix, b.x, a.y, a.z);
    AddPoint(Matrix, a.x, b.y, a.z);
    AddPoint(Matrix, b.x, b.y, a.z);
    AddPoint(Matrix, a.x, a.y, b.z);
    AddPoint(Matrix, b.x, a.y, b.z);
    AddPoint(Matrix, a.x, b.y, b.z);
    AddPoint(Matrix, b.x, b.y, b.z);
}

// ------------------------------------------------------------ free routines

float Determinant3f(const TDeterminant& M)
{
    return F(D(M[0]) * M[4] * M[8] + D(M[1]) * M[5] * M[6] + D(M[2]) * M[3] * M[7] - D(M[2]) * M[4] * M[6] -
             D(M[0]) * M[5] * M[7] - D(M[1]) * M[3] * M[8]);
}

void ExtendOutbox(TOutbox& Box, const TOutbox& Other)
{
    for (int i = 0; i < 3; ++i) {
        if (!(Other.Min[i] >= Box.Min[i])) {
            Box.Min[i] = Other.Min[i];
        }
        if (Other.Max[i] > Box.Max[i]) {
            Box.Max[i] = Other.Max[i];
        }
    }
}

void ExtendOutboxShifted(TOutbox& Box, const TOutbox& Other, const TVector3f& Offset)
{
    for (int i = 0; i < 3; ++i) {
        const float mn = F(D(Offset[i]) + Other.Min[i]);
        const float mx = F(D(Offset[i]) + Other.Max[i]);
        if (Box.Min[i] > mn) {
            Box.Min[i] = mn;
        }
        if (!(Box.Max[i] >= mx)) {
            Box.Max[i] = mx;
        }
    }
}

bool OutboxesOverlap(const TOutbox& A, const TOutbox& B)
{
    for (int i = 0; i < 3; ++i) {
        // The comparison is strict on each axis: boxes that merely touch, such as 0 to 1 and 1 to
        // 2, do not overlap. OutboxesNear with a positive tolerance accepts them, since the gap of
        // 0 is below it.
        if (!(A.Min[i] < B.Max[i] && B.Min[i] < A.Max[i])) {
            return false;
        }
    }
    return true;
}

bool OutboxesNear(const TOutbox& A, const TOutbox& B, double Tolerance)
{
    for (int i = 0; i < 3; ++i) {
        if (!(D(A.Min[i]) - B.Max[i] < Tolerance && D(B.Min[i]) - A.Max[i] < Tolerance)) {
            return false;
        }
    }
    return true;
}

void OutboxCorner(const TOutbox& Box, int32_t K, TVector3f& P)
{
    const int32_t* s = OutboxCornerSelector[K & 7];
    for (int i = 0; i < 3; ++i) {
        P[i] = F((1.0 - s[i]) * Box.Max[i] + D(s[i]) * Box.Min[i]);
    }
}

TVector3f TriangleCircumcentre(const TVector3f& A, const TVector3f& B, const TVector3f& C)
{
    const TVector3f u = Sub(B, A);
    const TVector3f v = Sub(C, A);
    const TVector3f n = VectorCross(u, v);
    // P and Q lie in the triangle's plane, perpendicular to the sides u and v, and so run along
    // their bisectors. det is 0 when the corners are on one line.
    const TVector3f P = VectorCross(u, n);
    const TVector3f Q = VectorCross(v, n);
    const float det = DetColumns(P, Q, n);
    if (det == 0) {
        throw Exception("invalid triangle");
    }
    const TVector3f h = Scale(Sub(v, u), 0.5f);
    // Finds s where the bisectors meet: u / 2 + s P = v / 2 + r Q. For (0, 0, 0), (2, 0, 0) and
    // (0, 2, 0), P is (0, -8, 0), det is 256 and the upper determinant -32, so s = -0.125 and the
    // centre is (1, 1, 0).
    const float s = F(D(DetColumns(h, Q, n)) / det);
    return Add(Add(A, Scale(u, 0.5f)), Scale(P, s));
}

float PointLineDistance(const TVector3f& L1, const TVector3f& L2, const TVector3f& P, TVector3f& Foot)
{
    TVector3f dd = Sub(L2, L1);
    if (VectorLengthSqr(dd) < 1e-5) {
        Foot = L1;
        return Length(Sub(L1, P));
    }
    dd = UnitOrAsGiven(dd);
    Foot = Sub(L1, Scale(dd, Dot(Sub(L1, P), dd)));
    return Length(Sub(P, Foot));
}

bool ProjectPointOnSegment(const TVector3f& A, const TVector3f& B, const TVector3f& P, TVector3f& Foot,
                           float& Dist)
{
    TVector3f dd = Sub(B, A);
    const float L = Length(dd);
    if (L < 1e-5) {
        Foot = P;
        return false;
    }
    if (L > cSmallLength) {
        dd = Scale(dd, F(1.0 / L));
    }
    // s is the distance from A along the segment. Beyond an end the result is false, yet Foot and
    // Dist still describe that end, the nearest point of the segment.
    const float s = Dot(Sub(P, A), dd);
    bool result;
    if (s < 0) {
        Foot = A;
        result = false;
    } else if (s > L) {
        Foot = B;
        result = false;
    } else {
        Foot = Add(A, Scale(dd, s));
        result = true;
    }
    Dist = Length(Sub(P, Foot));
    return result;
}

float PointPlaneDistance(const TVector3f& PlanePoint, const TVector3f& Normal, const TVector3f& P)
{
    const float l2 = VectorLengthSqr(Normal);
    if (l2 < 1e-5) {
        return 0.0f;
    }
    TVector3f n = Normal;
    // A normal already of unit length is used bit for bit, as normalising again could change its
    // last digits. The answer is positive on the side the normal points to.
    if (std::fabs(D(l2) - 1.0) > 1e-5) {
        n = UnitOrAsGiven(n);
    }
    return Dot(Sub(P, PlanePoint), n);
}

float LineLineClosestPoints(const TVector3f& A1, const TVector3f& B1, const TVector3f& A2, const TVector3f& B2,
                            TVector3f& P1, TVector3f& P2)
{
    const TVector3f d1 = Sub(B1, A1);
    const TVector3f d2 = Sub(B2, A2);
    // A direction not longer than 1e-4 is used as given.
    const TVector3f w1 = UnitOrAsGiven(d1);
    const TVector3f w2 = UnitOrAsGiven(d2);
    TVector3f n = VectorCross(w1, w2);
    // Unit directions this close, within about 0.2 degrees of parallel, have no usable common
    // normal. A1 then serves as P1 and the distance returned is unsigned, whereas the one below
    // carries the sign of diff along n.
    if (VectorLengthSqr(n) < 1e-5) {
        P1 = A1;
        return PointLineDistance(A2, B2, A1, P2);
    }
    n = UnitOrAsGiven(n);
    const TVector3f diff = Sub(A2, A1);
    const float dist = Dot(diff, n);
    // The unknowns are x along d1, y along d2 and z along n in A1 + x d1 + z n = A2 + y d2. d1 and
    // d2 are not normalised here, so x and y are fractions of the given segments.
    const TMatrix3f a = {TVector3f{d1.x, -d2.x, n.x}, TVector3f{d1.y, -d2.y, n.y}, TVector3f{d1.z, -d2.z, n.z}};
    TVector3f x;
    if (SolveLinear3x3(a, diff, x)) {
        P1 = Add(A1, Scale(d1, x.x));
        P2 = Add(A2, Scale(d2, x.y));
    } else {
        P1 = A1;
        P2 = A2;
    }
    return dist;
}

bool SolveLinear3x3(const TMatrix3f& A, const TVector3f& B, TVector3f& X)
{
    TMatrix3f a = A;
    TVector3f b = B;
    for (int k = 0; k < 3; ++k) {
        int p = k;
        // The largest entry in the column becomes the pivot, so a zero on the diagonal does not
        // stop a solvable system.
        for (int r = k + 1; r < 3; ++r) {
            if (std::fabs(a[r][k]) > std::fabs(a[p][k])) {
                p = r;
            }
        }
        if (p != k) {
            for (int j = k; j < 3; ++j) {
                std::swap(a[k][j], a[p][j]);
            }
            std::swap(b[k], b[p]);
        }
        // The limit is absolute, not relative to the size of the values, and a NaN pivot fails
        // too. X is written only on success.
        if (!(std::fabs(a[k][k]) >= 1e-5)) {
            return false;
        }
        for (int r = k + 1; r < 3; ++r) {
            for (int j = k + 1; j < 3; ++j) {
                // Eliminates without dividing: row r is first multiplied by the pivot. Pivot row
                // (4, 5) and row (2, 1) give 4 * 1 - 2 * 5 = -6. a[r][k] is cleared last because
                // both formulas read it.
                a[r][j] = F(D(a[k][k]) * a[r][j] - D(a[r][k]) * a[k][j]);
            }
            b[r] = F(D(b[r]) * a[k][k] - D(b[k]) * a[r][k]);
            a[r][k] = 0.0f;
        }
    }
    for (int k = 2; k >= 0; --k) {
        if (!(std::fabs(a[k][k]) >= 1e-5)) {
            return false;
        }
        for (int r = 0; r < k; ++r) {
            b[r] = F(D(b[r]) - (D(a[r][k]) / a[k][k]) * b[k]);
            a[r][k] = 0.0f;
        }
        b[k] = F(D(b[k]) / a[k][k]);
        a[k][k] = 1.0f;
    }
    X = b;
    return true;
}

void CartesianToSpherical(double X, double Y, double Z, double& Radius, double& Phi, double& Theta)
{
    Radius = std::sqrt(X * X + Y * Y + Z * Z);
    Theta = ArcCosClamped(Z / Radius);
    if (Theta == 0) {
        Phi = 0;
    } else {
        // The arc cosine alone cannot tell Y from -Y, so SignOf(Y) picks the half. At Theta = 0
        // the sine would be a zero divisor, which the branch above avoids.
        Phi = ArcCosClamped((X / Radius) / std::sin(Theta)) * SignOf(Y);
    }
}

void SwapSingles(float& A, float& B)
{
    std::swap(A, B);
}

std::string Vector3fToText(const TVector3f& V)
{
    return ExpText(V.x) + " " + ExpText(V.y) + " " + ExpText(V.z);
}

void TextToVector3f(const std::string& Text, TVector3f& V)
{
    TBlankTokens tokens(Text);
    for (int i = 0; i < 3; ++i) {
        V[i] = F(tokens.Next());
    }
}
