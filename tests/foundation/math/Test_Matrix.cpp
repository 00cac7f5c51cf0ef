/*
 * Checks the vector, matrix, ray and bounding box classes and the free geometry routines against
 * hand-worked values, using GoogleTest. The tests share no mutable state: each builds its own
 * objects, so they can run in any order. The helpers at the top turn a raised exception into its
 * message, compare vectors by component and build rays and boxes from plain numbers. Many tests
 * preload output arguments with marker values such as 7, 9 or 99, because which outputs a failing
 * call leaves untouched is part of the behaviour being pinned down.
 */
#include "foundation/math/Unit_Matrix.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_VectorMath.h"

namespace {

// E has to be named by the caller, while F is deduced from the lambda. If nothing is thrown the
// fixed text comes back, so the caller's string comparison fails with a readable message. An
// exception of an unrelated class is not caught here and fails the test through GoogleTest.
template <typename E, typename F>
std::string MessageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "<no exception of the expected class>";
}

// A tol of 0 demands equal components, which suits results made of small integers. EXPECT rather
// than ASSERT lets one call report all three components.
void ExpectNear(const TVector3f& v, float x, float y, float z, float tol, const std::string& what = "")
{
    EXPECT_NEAR(v.x, x, tol) << what;
    EXPECT_NEAR(v.y, y, tol) << what;
    EXPECT_NEAR(v.z, z, tol) << what;
}

// The point is taken by value because TransformXYZ overwrites its arguments; the caller's point
// stays as it was.
TVector3f Apply(const TMMatrix& m, TVector3f p)
{
    m.TransformXYZ(p.x, p.y, p.z);
    return p;
}

// The direction is stored with the length given. The ray tests depend on that, since hit
// parameters count in units of this vector: from z = 2 along (0, 0, -2) the plane z = 0 is at t =
// 1.
std::unique_ptr<TMRay> MakeRay(const TVector3f& o, const TVector3f& d)
{
    auto r = TMRay::Create();
    r->Origin->SetFromVector3f(o);
    r->Direction->SetFromVector3f(d);
    return r;
}

TOutbox Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    // The fourth component of both corners is set to 0 explicitly, so the aggregate has no
    // leftover values.
    return {{x0, y0, z0, 0}, {x1, y1, z1, 0}};
}

// Sixteen values that are hard to write as text: thirds, a denormal, the
// largest float, a negative exponent and numbers with all digits used.
TMMatrix AwkwardMatrix()
{
    // 1e-45f rounds to the smallest denormal, and 16777215 is 2^24 - 1, which fills the whole
    // float significand. The -0.0f differs from 0.0f only in its sign bit, so an == comparison
    // cannot notice its loss; SameBits can.
    const float v[16] = {1.0f / 3.0f,  static_cast<float>(std::numbers::pi), -7.5e12f, 1e-45f,
                         FLT_MAX,      -FLT_MIN,                               123456.789f, 0.1f,
                         -2.0f / 7.0f, 1e30f,                                  -0.0f,       6.02214076e23f,
                         1.0f,         16777215.0f,                            -1e-20f,     0.3f};
    TMMatrix m;
    for (int k = 0; k < 16; ++k) {
        // Fills row by row: k = 6 lands in m[1][2], which gets 123456.789.
        m.m[k / 4][k % 4] = v[k];
    }
    return m;
}

// Stricter than comparing with ==, under which -0.0f equals 0.0f. Used where a stored matrix must
// come back bit for bit.
bool SameBits(const TMMatrix& a, const TMMatrix& b)
{
    return std::memcmp(&a.m, &b.m, sizeof(a.m)) == 0;
}

// A stream that takes at most Capacity bytes and delivers none.
class TCappedStream : public TStream {
public:
    explicit TCappedStream(int32_t ACapacity) : FLeft(ACapacity) {}
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t Count) override
    {
        // Reports a short count instead of throwing, so it is up to the writer to notice. With 10
        // bytes left, a request for 64 returns 10 and the next one returns 0.
        const int32_t n = std::min(Count, FLeft);
        FLeft -= n;
        return n;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }

private:
    // Room left in bytes; it counts down with each write and cannot go below 0, because Write
    // takes the smaller of the request and the room.
    int32_t FLeft;
};

} // namespace

// ------------------------------------------------------------------ TMVector

TEST(TMVector, FieldsAndTheirErrors)
{
    TMVector v(1, 2, 3);
    EXPECT_EQ(v.GetField(0), 1.0f);
    EXPECT_EQ(v.GetField(2), 3.0f);
    v.SetField(1, 7);
    EXPECT_EQ(v.GetY(), 7.0f);
    // A rejected index must leave the vector alone: x and z are checked after both failures and
    // still hold 1 and 3.
    EXPECT_EQ(MessageOf<EVectorError>([&] { v.SetField(3, 1); }), "GetField out of range");
    EXPECT_EQ(MessageOf<EVectorError>([&] { v.GetField(-1); }), "GetField out of range");
    EXPECT_EQ(v.GetX(), 1.0f);
    EXPECT_EQ(v.GetZ(), 3.0f);
}

TEST(TMVector, NormalizeZeroRaisesAndKeepsVector)
{
    TMVector v;
    EXPECT_EQ(MessageOf<EVectorError>([&] { v.Normalize(); }), "tried to normalize Zero vector");
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);

    // One NaN component makes the length NaN, which compares false with everything. It has to end
    // in the same error as a zero length instead of spreading NaN through the vector.
    TMVector n(std::nanf(""), 0, 0);
    EXPECT_EQ(MessageOf<EVectorError>([&] { n.Normalize(); }), "tried to normalize Zero vector");

    // Unlike the record routine there is no length threshold.
    TMVector tiny(0, 0.00001f, 0);
    tiny.Normalize();
    EXPECT_FLOAT_EQ(tiny.y, 1.0f);
    // A 3-4-5 triangle: the length is 5, giving 3/5 and 4/5.
    TMVector w(0, 3, 4);
    w.Normalize();
    EXPECT_FLOAT_EQ(w.y, 0.6f);
    EXPECT_FLOAT_EQ(w.z, 0.8f);
}

TEST(TMVector, ArithmeticAndCopies)
{
    const TMVector a(1, 2, 3), b(0.5f, -1, 2);
    EXPECT_EQ(TMVector::CreateSum(a, b)->y, 1.0f);
    EXPECT_EQ(TMVector::CreateDifference(a, b)->z, 1.0f);
    auto c = TMVector::CreateCopy(a);
    // Computes a + b - a, which must give b back. The inputs are small binary fractions, so the
    // sums are exact and plain equality is fair.
    c->Add(b);
    c->Subtract(a);
    EXPECT_EQ(c->x, 0.5f);
    c->Assign(a);
    TVector3f out;
    c->GetVector3f(out);
    EXPECT_EQ(out.z, 3.0f);
    // The double 0.1 is narrowed on storing, so the expected value is the float 0.1f and not the
    // double.
    c->SetFromVector3d({0.1, 0.2, 0.3});
    EXPECT_EQ(c->x, 0.1f);
    EXPECT_EQ(TMVector::CreateXYZ(4, 5, 6)->z, 6.0f);
    EXPECT_EQ(TMVector::CreateFromVector3f({4, 5, 6})->y, 5.0f);
    EXPECT_EQ(TMVector::Create()->x, 0.0f);

    TOutbox box = Box(0, 0, 0, 1, 1, 1);
    // Each coordinate exercises a different case: x = 2 pushes Max out, y = -1 pulls Min down, and
    // z = 0.5 lies inside and changes neither bound.
    TMVector(2, -1, 0.5f).AddToOutbox(box);
    EXPECT_EQ(box.Max.x, 2.0f);
    EXPECT_EQ(box.Min.y, -1.0f);
    EXPECT_EQ(box.Min.z, 0.0f);
    EXPECT_EQ(box.Max.z, 1.0f);
}

// ------------------------------------------------------------------ TMMatrix

TEST(TMMatrix, FieldsAndTheirErrors)
{
    // A fresh matrix is the identity. Many tests below rely on this, using TMMatrix() as the
    // neutral matrix or as the expected result.
    TMMatrix m;
    EXPECT_EQ(m.GetField(3, 3), 1.0f);
    EXPECT_EQ(m.GetField(0, 1), 0.0f);
    // Row comes first, then column; with column vectors, column 3 holds the translation.
    m.SetField(1, 3, 5);
    EXPECT_EQ(m.m[1][3], 5.0f);
    EXPECT_EQ(MessageOf<EMatrixError>([&] { m.SetField(-1, 0, 1); }), "SetField out of range");
    // Row and column need separate range checks: (0, 4) would still be a valid position, 0 * 4 + 4
    // = 4, if only a flattened index were tested.
    EXPECT_EQ(MessageOf<EMatrixError>([&] { m.SetField(0, 4, 1); }), "SetField out of range");
    EXPECT_EQ(MessageOf<EMatrixError>([&] { m.GetField(0, 4); }), "GetField out of range");
    EXPECT_EQ(MessageOf<EMatrixError>([&] { m.GetField(4, 0); }), "GetField out of range");
}

// One quarter turn: From is expected to land on To when rotated about Axis. Some axes are
// deliberately not of unit length.
struct TRotationCase {
    TVector3f Axis;
    TVector3f From, To;
    const char* What;
};

TEST(TMMatrix, RotationTurnsClockwiseSeenFromTheAxisTip)
{
    // As a float, pi / 2 is slightly off, so its cosine is tiny but not zero; hence the 1e-6
    // tolerance when comparing turned points.
    const float q = static_cast<float>(std::numbers::pi / 2);
    const TRotationCase cases[] = {
        {{0, 0, 2}, {1, 0, 0}, {0, -1, 0}, "about +z, +x goes to -y"},
        {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, "about +z, +y goes to +x"},
        {{3, 0, 0}, {0, 1, 0}, {0, 0, -1}, "about +x, +y goes to -z"},
        {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, "about +x, +z goes to +y"},
        {{0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, "about +y, +z goes to -x"},
        {{0, 0.5f, 0}, {1, 0, 0}, {0, 0, 1}, "about +y, +x goes to +z"},
    };
    for (const auto& c : cases) {
        const TMVector axis(c.Axis);
        const auto r = TMMatrix::CreateRotation(axis, q);
        ExpectNear(Apply(*r, c.From), c.To.x, c.To.y, c.To.z, 1e-6f, c.What);
        EXPECT_EQ(axis.x, c.Axis.x) << "the caller's axis is not normalised";
        EXPECT_EQ(axis.y, c.Axis.y);
        EXPECT_EQ(axis.z, c.Axis.z);
        const auto rx = TMMatrix::CreateRotationXYZ(c.Axis.x, c.Axis.y, c.Axis.z, q);
        // Both constructors must agree on every element exactly, with no tolerance, so they cannot
        // drift apart in rounding.
        EXPECT_EQ(rx->m, r->m) << c.What;
        EXPECT_EQ(rx->m[3][3], 1.0f);
        EXPECT_EQ(rx->m[0][3], 0.0f);
    }
    // cos 0 = quarter turn, with the sine taken positive.
    const auto rc = TMMatrix::CreateRotationCos(0, 0, 1, 0);
    ExpectNear(Apply(*rc, {1, 0, 0}), 0, -1, 0, 1e-6f);
    // A cosine of -1 leaves a sine of 0: a half turn, where the choice of sign for the sine makes
    // no difference.
    const auto rc2 = TMMatrix::CreateRotationCos(0, 0, 1, -1);
    ExpectNear(Apply(*rc2, {1, 0, 0}), -1, 0, 0, 1e-6f);

    // The failure surfaces as the vector's error class, not as EMatrixError, so callers that catch
    // matrix errors alone will not see it.
    EXPECT_EQ(MessageOf<EVectorError>([] { TMMatrix::CreateRotation(TMVector(0, 0, 0), 1.0f); }),
              "tried to normalize Zero vector");
}

TEST(TMMatrix, ProductAppliesTheRightFactorFirst)
{
    {
        auto s = TMMatrix::CreateScaling(2, 2, 2);
        const auto t = TMMatrix::CreateTranslationXYZ(1, 0, 0);
        // The product is S * T, so the origin is first moved to x = 1 and then doubled to 2.
        // Swapping the factors, as in the next block, leaves it at 1.
        s->Multiply(*t);
        ExpectNear(Apply(*s, {0, 0, 0}), 2, 0, 0, 0);
    }
    {
        auto t = TMMatrix::CreateTranslationXYZ(1, 0, 0);
        const auto s = TMMatrix::CreateScaling(2, 2, 2);
        t->Multiply(*s);
        ExpectNear(Apply(*t, {0, 0, 0}), 1, 0, 0, 0);
    }
    {
        // MultiplyLeft: self := other * self.
        auto s = TMMatrix::CreateScaling(2, 2, 2);
        const auto t = TMMatrix::CreateTranslationXYZ(1, 0, 0);
        s->MultiplyLeft(*t);
        ExpectNear(Apply(*s, {0, 0, 0}), 1, 0, 0, 0);
        // Scale first, then shift: (1, 1, 1) becomes (2, 2, 2) and then (3, 2, 2).
        ExpectNear(Apply(*s, {1, 1, 1}), 3, 2, 2, 0);
    }
    {
        // Multiplying by itself reads the old elements only.
        auto r = TMMatrix::CreateRotationXYZ(0, 0, 1, static_cast<float>(std::numbers::pi / 4));
        // Two eighth turns make a quarter turn. Since the argument is the object itself, writing
        // product elements in place would feed new values into later sums; the product has to be
        // finished before it replaces the old elements.
        r->Multiply(*r);
        ExpectNear(Apply(*r, {1, 0, 0}), 0, -1, 0, 1e-6f);
    }
}

TEST(TMMatrix, TransformsRoundEveryPartialSumToFloat)
{
    // Row 0 is (1, 1, 1, 0): 1 + 2^-30 is 1 in float, so the point
    // (1, 2^-30, -1) lands on exactly 0 when each partial sum is stored.
    TMMatrix m;
    m.m[0] = {1, 1, 1, 0};
    // Floats just above 1 are 2^-23 apart, so adding 2^-30 to 1 is lost. Accumulating in double
    // would leave 2^-30 here instead of 0, and the test would fail.
    const float tiny = std::ldexp(1.0f, -30);
    float x = 1, y = tiny, z = -1;
    m.TransformXYZ(x, y, z);
    EXPECT_EQ(x, 0.0f);
    float rx = 1, ry = tiny, rz = -1;
    m.RotateXYZ(rx, ry, rz);
    EXPECT_EQ(rx, 0.0f);

    // The double form keeps double partial sums but stores a float result.
    double dx = 1, dy = std::ldexp(1.0, -30), dz = -1;
    m.TransformXYZDouble(dx, dy, dz);
    // 2^-30 is a power of two, so it survives the final narrowing to float unchanged. Only the
    // partial sums decide between this value and 0.
    EXPECT_EQ(dx, std::ldexp(1.0, -30));
    auto s = TMMatrix::CreateScaling(3, 1, 1);
    // Three times 0.1 in double is 0.30000000000000004; narrowed to float and widened again it
    // equals 0.3f. A result kept in double would not match.
    double ex = 0.1, ey = 0, ez = 0;
    s->TransformXYZDouble(ex, ey, ez);
    EXPECT_EQ(ex, static_cast<double>(0.3f));

    // All three coordinates are computed before any is written.
    const auto r = TMMatrix::CreateRotationXYZ(0, 0, 1, static_cast<float>(std::numbers::pi / 2));
    // The new y is about -1 times the old x. If x were overwritten with its new value 0 before y
    // is computed, y would come out near 0 instead of -1.
    float px = 1, py = 0, pz = 0;
    r->TransformXYZ(px, py, pz);
    EXPECT_NEAR(px, 0, 1e-6);
    EXPECT_NEAR(py, -1, 1e-6);
}

TEST(TMMatrix, VectorsAndRays)
{
    auto m = TMMatrix::CreateTranslationXYZ(1, 2, 3);
    // The matrix is T * S, so points are doubled and then shifted: x goes 1, 2, 3 and z goes 1, 2,
    // 5. RotateVector applies the upper 3x3 part without the shift, and therefore gives 2.
    m->Multiply(*TMMatrix::CreateScaling(2, 2, 2));
    const auto p = m->TransformVector(TMVector(1, 1, 1));
    EXPECT_EQ(p->x, 3.0f);
    EXPECT_EQ(p->z, 5.0f);
    const auto d = m->RotateVector(TMVector(1, 1, 1));
    EXPECT_EQ(d->x, 2.0f);
    EXPECT_EQ(d->z, 2.0f);

    const auto ray = MakeRay({0, 0, 0}, {0, 0, 1});
    // The origin is transformed as a point and the direction as a vector. Keeping the scaled
    // direction length means a parameter t marks corresponding points on both rays.
    const auto tr = m->TransformRay(*ray);
    EXPECT_EQ(tr->Origin->x, 1.0f);
    EXPECT_EQ(tr->Origin->z, 3.0f);
    EXPECT_EQ(tr->Direction->x, 0.0f);
    EXPECT_EQ(tr->Direction->z, 2.0f) << "directions are not normalised";
}

TEST(TMMatrix, ConstructorsAndGLOrder)
{
    std::array<float, 16> a;
    for (int k = 0; k < 16; ++k) {
        // Each value equals its own index, so an element read back tells directly which array slot
        // it came from.
        a[k] = static_cast<float>(k);
    }
    const auto rowMajor = TMMatrix::CreateFromArray(a);
    EXPECT_EQ(rowMajor->m[1][0], 4.0f);
    EXPECT_EQ(rowMajor->m[0][3], 3.0f);
    // In column order slot 1 is m[1][0] and slot 12 is m[0][3], the x translation; in row order
    // these elements come from slots 4 and 3.
    const auto colMajor = TMMatrix::CreateFromOGLMatrix(a);
    EXPECT_EQ(colMajor->m[1][0], 1.0f);
    EXPECT_EQ(colMajor->m[0][3], 12.0f);
    TOGLmatrix4f g;
    colMajor->GetOGLMatrix(g);
    EXPECT_EQ(g, a);
    std::array<float, 16> back;
    // Writing the row-order matrix out in column order transposes it relative to the input: slot 1
    // receives m[1][0], which is 4.
    rowMajor->GetOGLArray(back);
    EXPECT_EQ(back[1], 4.0f);

    const auto s = TMMatrix::CreateScalingVector(TMVector(2, 3, 4));
    EXPECT_EQ(s->m[2][2], 4.0f);
    EXPECT_EQ(s->m[3][3], 1.0f);
    EXPECT_EQ(s->m[0][1], 0.0f);
    const auto t = TMMatrix::CreateTranslation(TMVector(5, 6, 7));
    EXPECT_EQ(t->m[1][3], 6.0f);
    EXPECT_EQ(t->m[1][1], 1.0f);

    TMMatrix z;
    z.SetZero();
    EXPECT_EQ(z.m[3][3], 0.0f);
    z.SetIdentity();
    EXPECT_EQ(z.m, TMMatrix().m);
    z.Assign(*rowMajor);
    EXPECT_EQ(z.m, rowMajor->m);
    EXPECT_EQ(TMMatrix::CreateCopy(z)->m, rowMajor->m);
}

TEST(TMMatrix, InverseAndSingularIdentity)
{
    auto m = TMMatrix::CreateTranslationXYZ(1, -2, 3);
    // Translation, a rotation about a skew axis and unequal scales are combined so that shortcuts
    // valid for pure rotations, such as transposing, cannot pass.
    m->Multiply(*TMMatrix::CreateRotationXYZ(1, 2, 3, 0.7f));
    m->Multiply(*TMMatrix::CreateScaling(2, 0.5f, 4));
    const auto inv = m->GetInverse();
    TMMatrix prod(*m);
    prod.Multiply(*inv);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(prod.m[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
        }
    }
    // The object and the record routine share one expansion.
    TMatrix4f rec;
    MatrixInvert(m->m, rec);
    EXPECT_EQ(inv->m, rec);

    TMMatrix zero;
    zero.SetZero();
    // A singular matrix yields the identity and no exception, so a caller cannot tell from the
    // result alone whether the input was singular or was the identity itself.
    EXPECT_EQ(TMMatrix::CreateInverse(zero)->m, TMMatrix().m);
    TMMatrix twoRows;
    // Two equal rows make the determinant exactly 0 although many elements are nonzero, so
    // singularity cannot be judged by looking for an all-zero matrix.
    twoRows.m[0] = {1, 2, 3, 4};
    twoRows.m[1] = {1, 2, 3, 4};
    EXPECT_EQ(twoRows.GetInverse()->m, TMMatrix().m);
}

TEST(TMMatrix, SameRotationAndDistance)
{
    auto self = TMMatrix::CreateRotationXYZ(0, 0, 1, 0.3f);
    self->m[0][3] = 1;
    self->m[1][3] = 2;
    self->m[2][3] = 3;
    TMMatrix other(*self);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Shifts the nine rotation elements by half of the 0.01 bound, so they still count as
            // the same rotation.
            other.m[i][j] += 0.005f;
        }
    }
    other.m[0][3] = 4;
    other.m[1][3] = 6;
    other.m[2][3] = 8;
    TVector3f delta = {-1, -1, -1};
    EXPECT_TRUE(self->SameRotation(other, delta));
    // On success delta is the other translation minus this one: (4 - 1, 6 - 2, 8 - 3).
    ExpectNear(delta, 3, 4, 5, 0);

    // A single element that is 0.02 off is enough to reject, and delta must then keep its marker
    // values.
    other.m[1][2] = self->m[1][2] + 0.02f;
    delta = {-1, -1, -1};
    EXPECT_FALSE(self->SameRotation(other, delta));
    ExpectNear(delta, -1, -1, -1, 0);

    // The bound compares the difference of the floats in double: 0.01f is
    // just below 0.01 and passes, the next float above does not.
    TMMatrix a, b;
    b.m[0][1] = 0.01f;
    EXPECT_TRUE(a.SameRotation(b, delta));
    b.m[0][1] = std::nextafter(0.01f, 1.0f);
    EXPECT_FALSE(a.SameRotation(b, delta));

    const auto t = TMMatrix::CreateTranslationXYZ(3, 4, 0);
    EXPECT_EQ(TMMatrix().DistanceTo(*t), 5.0f);
}

TEST(TMMatrix, ZAxisKeepingAndStraightening)
{
    EXPECT_TRUE(TMMatrix().KeepsZAxis(1e-6));
    // A sideways shift of 0.01 exceeds the tolerance of 0.001, so the translation counts as well
    // as the direction of the axis.
    EXPECT_FALSE(TMMatrix::CreateTranslationXYZ(0.01f, 0, 0)->KeepsZAxis(0.001));
    EXPECT_TRUE(TMMatrix::CreateRotationXYZ(0, 0, 1, 1.0f)->KeepsZAxis(1e-6));

    // A tilt about an axis in the xy plane is turned back upright.
    auto m = TMMatrix::CreateRotationXYZ(1, 0.5f, 0, 0.3f);
    EXPECT_FALSE(m->KeepsZAxis(1e-3));
    m->StraightenZAxis(1e-6);
    // Checked with a looser bound than the 1e-6 passed to the straightening, because the
    // correcting rotation adds float rounding of its own.
    EXPECT_TRUE(m->KeepsZAxis(1e-5));
    TVector3f z = {0, 0, 1};
    // Confirms that +z still points up. An axis flipped to -z would lie on the same line and give
    // z.z = -1.
    m->RotateXYZ(z.x, z.y, z.z);
    EXPECT_NEAR(z.z, 1.0f, 1e-5f);

    // Within the tolerance nothing changes.
    auto small = TMMatrix::CreateRotationXYZ(1, 0, 0, 1e-3f);
    const TMatrix4f before = small->m;
    // The tilt is 0.001 rad, below the 0.01 tolerance. Exact equality shows that no near-identity
    // correction was multiplied in.
    small->StraightenZAxis(0.01);
    EXPECT_EQ(small->m, before);
}

// Theta is the turn built into the matrix; Angle, SX and SY are what the decomposition is expected
// to report. The z scale is 4 in all the cases and so has no field.
struct TDecomposeCase {
    float Theta;
    float Angle, SX, SY;
    const char* What;
};

TEST(TMMatrix, DecomposeZRotation)
{
    // Turning by theta equals turning by theta - pi and negating x and y, so two decompositions
    // fit the same matrix. The cases expect the one whose angle lies within a quarter turn: for
    // 2.5 that is about -0.64 with scales -2 and -3.
    const float pi = static_cast<float>(std::numbers::pi);
    const TDecomposeCase cases[] = {
        {0.3f, 0.3f, 2, 3, "small turn"},
        {-0.7f, -0.7f, 2, 3, "negative turn"},
        {0.0f, 0.0f, 2, 3, "no turn"},
        {pi / 2, pi / 2, 2, 3, "quarter turn"},
        {-pi / 2, -pi / 2, 2, 3, "negative quarter turn"},
        {2.5f, 2.5f - pi, -2, -3, "larger turns come back shifted by pi with negated scales"},
        {-2.5f, -2.5f + pi, -2, -3, "larger negative turn"},
    };
    const auto other = TMMatrix::CreateTranslationXYZ(10, 0, 0);
    for (const auto& c : cases) {
        // self = other * T(1, 2, 3) * S(2, 3, 4) * R(theta), R turning
        // counter-clockwise, which is the constructor's rotation by -theta.
        auto self = TMMatrix::CreateCopy(*other);
        // The result is relative to the other matrix: its shift of 10 must not show up in tr,
        // which is expected to be (1, 2, 3) and not (11, 2, 3).
        self->Multiply(*TMMatrix::CreateTranslationXYZ(1, 2, 3));
        self->Multiply(*TMMatrix::CreateScaling(2, 3, 4));
        self->Multiply(*TMMatrix::CreateRotationXYZ(0, 0, 1, -c.Theta));
        TVector3f tr = {}, sc = {};
        float angle = 99;
        // ASSERT ends the test here, since the outputs checked next mean nothing if the
        // decomposition failed.
        ASSERT_TRUE(self->DecomposeZRotation(*other, tr, sc, angle)) << c.What;
        EXPECT_NEAR(angle, c.Angle, 1e-5f) << c.What;
        ExpectNear(sc, c.SX, c.SY, 4, 1e-5f, c.What);
        ExpectNear(tr, 1, 2, 3, 1e-5f, c.What);
    }

    // A turn about another axis is not of the form: nothing is written.
    const auto tilted = TMMatrix::CreateRotationXYZ(1, 0, 0, 0.5f);
    TVector3f tr = {7, 7, 7}, sc = {7, 7, 7};
    float angle = 7;
    EXPECT_FALSE(tilted->DecomposeZRotation(TMMatrix(), tr, sc, angle));
    ExpectNear(tr, 7, 7, 7, 0);
    ExpectNear(sc, 7, 7, 7, 0);
    EXPECT_EQ(angle, 7.0f);

    // A vanished x scale fails but reports what it found.
    auto flat = TMMatrix::CreateTranslationXYZ(1, 2, 3);
    // Row 0 of the 3x3 part becomes zero, so no angle can be derived from it. Unlike the tilted
    // case, scale and translation are written despite the false result, so a caller must look at
    // the return value and not at the outputs.
    flat->Multiply(*TMMatrix::CreateScaling(0, 3, 4));
    EXPECT_FALSE(flat->DecomposeZRotation(TMMatrix(), tr, sc, angle));
    EXPECT_EQ(sc.x, 0.0f);
    EXPECT_EQ(sc.z, 4.0f);
    ExpectNear(tr, 1, 2, 3, 0);
    auto flatY = TMMatrix::CreateScaling(2, 0, 4);
    EXPECT_FALSE(flatY->DecomposeZRotation(TMMatrix(), tr, sc, angle));
    EXPECT_EQ(sc.x, 2.0f);
    EXPECT_EQ(sc.y, 0.0f);
}

// ------------------------------------------------------------- text form

TEST(TMMatrixText, IdentityTextColumnByColumn)
{
    const std::string one = "1.0000000000000000E+000 ";
    const std::string zero = "0.0000000000000000E+000 ";
    std::string expected;
    for (int k = 0; k < 16; ++k) {
        // The diagonal falls on k = 0, 5, 10 and 15 in row order and in column order alike. The
        // identity therefore checks the number format but not the order, which the translation
        // below settles.
        expected += (k % 5 == 0) ? one : zero;
    }
    const std::string text = TMMatrix().GetAsText();
    EXPECT_EQ(text.substr(0, one.size()), one);
    EXPECT_EQ(text, expected);

    // Column order: m[1][0] is the second number, the translation x the 13th.
    auto t = TMMatrix::CreateTranslationXYZ(-2.5f, 0, 0);
    t->m[1][0] = 5;
    const std::string tt = t->GetAsText();
    EXPECT_EQ(tt.substr(one.size(), one.size()), "5.0000000000000000E+000 ");
    // Nonnegative tokens all have the same width, so twelve widths lead to m[0][3]. One more
    // character is taken for the minus sign.
    EXPECT_EQ(tt.substr(12 * one.size(), one.size() + 1), "-2.5000000000000000E+000 ");
}

TEST(TMMatrixText, RoundTripIsExact)
{
    const TMMatrix src = AwkwardMatrix();
    const std::string text = src.GetAsText();
    TMMatrix dst;
    dst.SetAsText(text);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Seventeen significant digits are more than the nine a float needs, so equality is
            // exact. -0.0f and 0.0f compare equal here; the sign of zero is covered by the binary
            // round trip.
            EXPECT_EQ(dst.m[i][j], src.m[i][j]) << i << "," << j << " in " << text;
        }
    }
    // Tokens after the sixteenth are ignored.
    TMMatrix again;
    // The text already ends with a space, so the garbage forms a seventeenth token of its own and
    // does not corrupt the sixteenth number.
    again.SetAsText(text + "garbage 1 2");
    EXPECT_EQ(again.m, dst.m);
}

TEST(TMMatrixText, ShortOrBadTextStopsAtTheBadToken)
{
    std::string fifteen;
    for (int k = 0; k < 15; ++k) {
        // The numbers run from 2 to 16, avoiding the 0 and 1 of the identity, so an element that
        // was not written stands out.
        fifteen += std::to_string(k + 2) + " ";
    }
    fifteen.pop_back();
    TMMatrix m;
    EXPECT_EQ(MessageOf<EConvertError>([&] { m.SetAsText(fifteen); }), "\"\" is not a valid floating point value");
    for (int k = 0; k < 15; ++k) {
        // Numbers read before the bad token stay in the matrix, in column order: k = 1 puts 3 into
        // m[1][0]. Loading from text is therefore not all-or-nothing, unlike loading from a
        // stream.
        EXPECT_EQ(m.m[k % 4][k / 4], static_cast<float>(k + 2)) << k;
    }
    EXPECT_EQ(m.m[3][3], 1.0f) << "the sixteenth element keeps its value";

    TMMatrix n;
    // Every single space ends a token, so the doubled space produces an empty one. The 3 before it
    // is already stored, while m[1][0] keeps the identity's 0.
    EXPECT_EQ(MessageOf<EConvertError>([&] { n.SetAsText("3  4"); }), "\"\" is not a valid floating point value");
    EXPECT_EQ(n.m[0][0], 3.0f);
    EXPECT_EQ(n.m[1][0], 0.0f);
    // A leading space makes the very first token empty, so the call fails before storing anything.
    EXPECT_EQ(MessageOf<EConvertError>([&] { n.SetAsText(" 1 2"); }), "\"\" is not a valid floating point value");
    EXPECT_EQ(MessageOf<EConvertError>([&] { n.SetAsText("1 2,5 3"); }),
              "\"2,5\" is not a valid floating point value");
    // The last call stored its first number before it met the decimal comma, replacing the 3 left
    // from the earlier call.
    EXPECT_EQ(n.m[0][0], 1.0f);
}

TEST(Vector3fText, RoundTripAndErrors)
{
    const TVector3f v = {1.0f / 3.0f, -1e-45f, 6.02214076e23f};
    const std::string text = Vector3fToText(v);
    // There is no space after the last number, unlike the matrix text, where each number is
    // followed by one.
    EXPECT_EQ(Vector3fToText({1, 0, -2}), "1.0000000000000000E+000 0.0000000000000000E+000 -2.0000000000000000E+000");
    TVector3f r = {};
    TextToVector3f(text, r);
    EXPECT_EQ(r.x, v.x);
    EXPECT_EQ(r.y, v.y);
    EXPECT_EQ(r.z, v.z);
    TextToVector3f("1 2 3 4", r);
    EXPECT_EQ(r.z, 3.0f);

    r = {9, 9, 9};
    EXPECT_EQ(MessageOf<EConvertError>([&] { TextToVector3f("5 6", r); }), "\"\" is not a valid floating point value");
    // As with matrices, numbers before the failure are kept: x and y are new while z still holds
    // the marker 9.
    EXPECT_EQ(r.x, 5.0f);
    EXPECT_EQ(r.y, 6.0f);
    EXPECT_EQ(r.z, 9.0f);
}

// ----------------------------------------------------------- binary form

TEST(TMMatrixBinary, LayoutIsRowByRowLittleEndian)
{
    TMemoryStream s;
    TMMatrix().SaveToStream(s);
    // Sixteen floats of four bytes. ASSERT keeps the loops below from reading past the end of a
    // shorter buffer.
    ASSERT_EQ(s.Size(), 64);
    const uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};
    for (int off = 0; off < 64; off += 4) {
        // Element (i, i) starts at byte 4 * (4i + i) = 20i.
        const bool diag = off == 0 || off == 20 || off == 40 || off == 60;
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(s.Memory()[off + b], diag ? one[b] : 0) << "byte " << off + b;
        }
    }

    TMemoryStream t;
    TMMatrix::CreateTranslationXYZ(1, 2, 3)->SaveToStream(t);
    // Row i, column 3 sits at byte 16i + 12. In column order the translation would start at byte
    // 48, so this check fixes the order that the symmetric identity leaves open.
    const std::pair<int, float> at[] = {{12, 1.0f}, {28, 2.0f}, {44, 3.0f}};
    for (const auto& [off, value] : at) {
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        for (int b = 0; b < 4; ++b) {
            // The expected bytes are taken by shifting, lowest first, so the expectation does not
            // depend on the byte order of the machine running the test.
            EXPECT_EQ(t.Memory()[off + b], static_cast<uint8_t>(bits >> (8 * b))) << "byte " << off + b;
        }
    }
}

TEST(TMMatrixBinary, RoundTripIsExactAndReadsInSequence)
{
    const TMMatrix a = AwkwardMatrix();
    const auto b = TMMatrix::CreateRotationXYZ(1, 1, 0, 0.25f);
    TMemoryStream s;
    a.SaveToStream(s);
    b->SaveToStream(s);
    EXPECT_EQ(s.Size(), 128);
    // Saving leaves the position at the end, so it has to be rewound before loading. Each load
    // then starts where the previous one stopped and must consume exactly 64 bytes.
    s.SetPosition(0);
    TMMatrix ra, rb;
    ra.LoadFromStream(s);
    rb.LoadFromStream(s);
    EXPECT_TRUE(SameBits(ra, a));
    EXPECT_TRUE(SameBits(rb, *b));
    EXPECT_EQ(s.GetPosition(), 128);
}

TEST(TMMatrixBinary, TruncatedLoadRaisesAndKeepsTheMatrix)
{
    TMemoryStream full;
    AwkwardMatrix().SaveToStream(full);
    // Covers an empty stream, a cut inside the first float, a cut after three complete floats and
    // one missing byte. With 12 bytes three values could be decoded, yet none of them may reach
    // the matrix.
    for (const int32_t have : {0, 1, 12, 63}) {
        TMemoryStream s;
        s.Write(full.Memory(), have);
        s.SetPosition(0);
        const auto m = TMMatrix::CreateTranslationXYZ(1, 2, 3);
        const TMatrix4f before = m->m;
        EXPECT_EQ(MessageOf<EReadError>([&] { m->LoadFromStream(s); }), "Stream read error") << have;
        EXPECT_EQ(m->m, before) << have;
    }
}

TEST(TMMatrixBinary, ShortWriteRaises)
{
    // A matrix needs 64 bytes but only 10 fit, so the save meets a short count whether it writes
    // in one piece or in several.
    TCappedStream s(10);
    EXPECT_EQ(MessageOf<EWriteError>([&] { TMMatrix().SaveToStream(s); }), "Stream write error");
}

// ------------------------------------------------------------------- TMRay

struct TTriangleHitCase {
    float U, V;
    bool Hit;
    int32_t Corner;
    const char* What;
};

TEST(TMRay, IntersectTriangleReportsParameterAndCorner)
{
    // Edges of different lengths, so (u, v) differ from the hit's x and y.
    const TVector3f a = {1, 1, 0}, b = {3, 1, 0}, c = {1, 5, 0};
    const TTriangleHitCase cases[] = {
        {1.0f / 3, 1.0f / 3, true, 1, "centroid: q0 = 2/9 against 5/9 twice"},
        {0.6f, 0.3f, true, 2, "near b"},
        {0.1f, 0.8f, true, 3, "near c"},
        {0.5f, 0.5f, true, 1, "on edge b-c, all three distances tie"},
        {0.25f, 0.75f, true, 3, "on edge b-c nearer c"},
        {0.0f, 0.0f, true, 1, "at corner a"},
        {1.0f, 0.0f, true, 2, "at corner b"},
        {0.0f, 0.5f, true, 1, "on edge a-c"},
        {0.6f, 0.6f, false, 0, "beyond edge b-c"},
        {-0.1f, 0.5f, false, 0, "beyond edge a-c"},
        {0.5f, -0.01f, false, 0, "beyond edge a-b"},
    };
    for (const auto& k : cases) {
        // This is a + u(b - a) + v(c - a), with edges (2, 0, 0) and (0, 4, 0).
        const TVector3f p = {1 + 2 * k.U, 1 + 4 * k.V, 0};
        const auto ray = MakeRay({p.x, p.y, 2}, {0, 0, -2});
        float t = -99;
        int32_t corner = -1;
        EXPECT_EQ(ray->IntersectTriangle(a, b, c, t, corner), k.Hit) << k.What;
        EXPECT_FLOAT_EQ(t, 1.0f) << k.What << ": t is written once the line is not parallel";
        if (k.Hit) {
            EXPECT_EQ(corner, k.Corner) << k.What;
            ExpectNear(ray->GetPoint(t), p.x, p.y, 0, 1e-6f, k.What);
        } else {
            EXPECT_EQ(corner, -1) << k.What << ": the corner is written only on a hit";
        }
    }
}

TEST(TMRay, IntersectTriangleBehindAndParallel)
{
    const TVector3f a = {0, 0, 0}, b = {1, 0, 0}, c = {0, 1, 0};
    float t = 0;
    int32_t corner = 0;
    // The plane is met at -3 - t = 0, so t = -3. The test treats the ray as a full line, and a
    // caller who wants forward hits alone must check the sign of t.
    const auto behind = MakeRay({0.2f, 0.2f, -3}, {0, 0, -1});
    EXPECT_TRUE(behind->IntersectTriangle(a, b, c, t, corner));
    EXPECT_FLOAT_EQ(t, -3.0f);

    const auto parallel = MakeRay({0.2f, 0.2f, 1}, {1, 0, 0});
    t = 42;
    corner = 42;
    EXPECT_FALSE(parallel->IntersectTriangle(a, b, c, t, corner));
    EXPECT_EQ(t, 42.0f);
    EXPECT_EQ(corner, 42);

    // A degenerate triangle is never hit.
    const auto down = MakeRay({0.2f, 0, 1}, {0, 0, -1});
    // The three corners lie on one line, and the ray passes through a point of it at (0.2, 0, 0),
    // so this is not a miss by distance.
    EXPECT_FALSE(down->IntersectTriangle(a, b, {2, 0, 0}, t, corner));
}

TEST(TMRay, IntersectQuadTriesBothHalves)
{
    const TVector3f p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {1, 1, 0}, p3 = {0, 1, 0};
    float t = 0;
    // The two hit points lie on opposite sides of the diagonal p0-p2, so testing the single
    // triangle p0, p1, p2 would miss the second one.
    EXPECT_TRUE(MakeRay({0.8f, 0.2f, 1}, {0, 0, -1})->IntersectQuad(p0, p1, p2, p3, t));
    EXPECT_FLOAT_EQ(t, 1.0f);
    EXPECT_TRUE(MakeRay({0.2f, 0.8f, 4}, {0, 0, -2})->IntersectQuad(p0, p1, p2, p3, t));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FALSE(MakeRay({1.5f, 0.5f, 1}, {0, 0, -1})->IntersectQuad(p0, p1, p2, p3, t));
}

TEST(TMRay, IntersectOutbox)
{
    float t = 0;
    // A box of zero height is hit on its widened top.
    EXPECT_TRUE(MakeRay({0.5f, 0.5f, 5}, {0, 0, -1})->IntersectOutbox(Box(0, 0, 0, 1, 1, 0), t));
    // The top is widened to z = 1e-4, so the ray from z = 5 reaches it slightly early. The 1e-5
    // tolerance is tighter than the widening and would reject a plain 5.
    EXPECT_NEAR(t, 5.0f - 1e-4f, 1e-5f);
    // From inside the smallest, negative parameter is reported.
    EXPECT_TRUE(MakeRay({1, 1, 1}, {1, 0, 0})->IntersectOutbox(Box(0, 0, 0, 2, 2, 2), t));
    // From x = 1 the faces at 0 and 2 lie at t = -1 and t = 1; the smaller one wins although it is
    // behind the origin.
    EXPECT_FLOAT_EQ(t, -1.0f);
    // In front of the box: the near face.
    EXPECT_TRUE(MakeRay({-3, 0.5f, 0.5f}, {2, 0, 0})->IntersectOutbox(Box(0, 0, 0, 1, 1, 1), t));
    EXPECT_FLOAT_EQ(t, 1.5f);
    EXPECT_FALSE(MakeRay({5, 5, 5}, {1, 0, 0})->IntersectOutbox(Box(0, 0, 0, 1, 1, 1), t));
    // On a miss t holds 1e10, so it is overwritten even when the result is false.
    EXPECT_EQ(t, 1e10f);
}

TEST(TMRay, IntersectSphereAndPlane)
{
    float t = 0;
    EXPECT_TRUE(MakeRay({-5, 0, 0}, {2, 0, 0})->IntersectSphere({0, 0, 0}, t, 1));
    // The surface is met at x = -1, a distance of 4, and with direction length 2 that gives t = 2.
    // The miss below reports 5 as a distance along the unit direction, so t has a different scale
    // in the two outcomes.
    EXPECT_FLOAT_EQ(t, 2.0f) << "in units of the given direction";
    EXPECT_FALSE(MakeRay({-5, 2, 0}, {2, 0, 0})->IntersectSphere({0, 0, 0}, t, 1));
    EXPECT_FLOAT_EQ(t, 5.0f) << "a miss reports the closest approach along the unit direction";
    EXPECT_TRUE(MakeRay({-5, 1, 0}, {1, 0, 0})->IntersectSphere({0, 0, 0}, t, 1));
    EXPECT_FLOAT_EQ(t, 5.0f) << "touching counts";

    const auto ray = MakeRay({1, 2, 5}, {0, 0, -2});
    const auto hit = ray->IntersectPlane({0, 0, 1}, {0, 0, 1});
    // The hit is dereferenced next, so the test must stop here if there is none. A ray running
    // parallel to the plane gives an empty result.
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->x, 1.0f);
    EXPECT_EQ(hit->y, 2.0f);
    EXPECT_EQ(hit->z, 1.0f);
    EXPECT_FALSE(MakeRay({1, 2, 5}, {1, 0, 0})->IntersectPlane({0, 0, 1}, {0, 0, 1}));

    // The offset (4, 3, 0) is projected on the direction: 4 * 2 / (2 * 2) = 2, and the part across
    // the ray is ignored.
    EXPECT_FLOAT_EQ(MakeRay({1, 0, 0}, {2, 0, 0})->ParameterOfPoint({5, 3, 0}), 2.0f);
    // A direction this short is treated as having no length and gives 0, where the formula itself
    // would give 40000.
    EXPECT_EQ(MakeRay({1, 0, 0}, {0.0001f, 0, 0})->ParameterOfPoint({5, 3, 0}), 0.0f);
    TVector3f d;
    ray->GetDirectionVector3f(d);
    EXPECT_EQ(d.z, -2.0f);
    ExpectNear(ray->GetPoint(0.5f), 1, 2, 4, 0);
}

TEST(TMRay, PickSegment)
{
    const auto ray = MakeRay({0, -1, 0.5f}, {0, 2, 0});
    TVector3f closest = {9, 9, 9};
    float t = 9;
    // The ray passes 0.5 above the segment's middle, and a distance equal to the tolerance still
    // counts. Along the ray, -1 + 2t = 0 gives t = 0.5.
    EXPECT_TRUE(ray->PickSegment({-1, 0, 0}, {1, 0, 0}, closest, 0.5f, t)) << "tolerance equal to the distance";
    ExpectNear(closest, 0, 0, 0, 1e-6f);
    EXPECT_FLOAT_EQ(t, 0.5f);

    closest = {9, 9, 9};
    t = 9;
    EXPECT_FALSE(ray->PickSegment({-1, 0, 0}, {1, 0, 0}, closest, 0.49f, t));
    ExpectNear(closest, 9, 9, 9, 0);
    EXPECT_EQ(t, 9.0f);

    // Near the line but beside the segment: false, closest still written.
    EXPECT_FALSE(ray->PickSegment({1, 0, 0}, {2, 0, 0}, closest, 1.0f, t));
    // The point written is the closest one on the line through the segment; x = 0 lies outside the
    // segment's range of 1 to 2. Callers should use it only after a true result.
    ExpectNear(closest, 0, 0, 0, 1e-6f);

    closest = {9, 9, 9};
    // The segment is too short to have a usable direction, so it is rejected before any output is
    // written, even with a generous tolerance of 10.
    EXPECT_FALSE(ray->PickSegment({1, 0, 0}, {1, 0, 0.000001f}, closest, 10.0f, t));
    ExpectNear(closest, 9, 9, 9, 0);
}

// ---------------------------------------------------------------- TMOutbox

TEST(TMOutbox, GrowsFromTheFirstPoint)
{
    TMOutbox box;
    EXPECT_TRUE(box.Empty);
    // A null matrix means the point is used as given. The first point sets both Min and Max; had
    // the initial zeros taken part, Min.x would be 0 here instead of 1.
    box.AddPoint(nullptr, 1, 2, 3);
    EXPECT_FALSE(box.Empty);
    EXPECT_EQ(box.Min->x, 1.0f);
    EXPECT_EQ(box.Max->z, 3.0f);
    box.AddPoint(nullptr, -1, 5, 3);
    EXPECT_EQ(box.Min->x, -1.0f);
    EXPECT_EQ(box.Max->x, 1.0f);
    EXPECT_EQ(box.Max->y, 5.0f);
    EXPECT_EQ(box.Min->y, 2.0f);

    const auto t = TMMatrix::CreateTranslationXYZ(10, 0, 0);
    // The matrix moves the origin to (10, 0, 0) before it is merged, so Max.x grows to 10.
    box.AddPoint(t.get(), 0, 0, 0);
    EXPECT_EQ(box.Max->x, 10.0f);

    TOutbox rec;
    box.GetOutbox(rec);
    EXPECT_EQ(rec.Min.x, -1.0f);
    EXPECT_EQ(rec.Max.x, 10.0f);
    EXPECT_EQ(rec.Min.w, 0.0f);
    EXPECT_EQ(rec.Max.w, 0.0f);

    box.Clear();
    EXPECT_TRUE(box.Empty);
    // Clearing resets the corners to 0 as well as setting the flag, which is why a cleared box
    // acts as a point at the origin in the next test.
    EXPECT_EQ(box.Max->x, 0.0f);
}

TEST(TMOutbox, AddTransformedOutbox)
{
    // A cleared box adds its (transformed) origin.
    TMOutbox cleared;
    cleared.AddPoint(nullptr, 5, 5, 5);
    cleared.Clear();
    TMOutbox target;
    const auto t = TMMatrix::CreateTranslationXYZ(1, 2, 3);
    // The Empty flag of the source does not make it skipped: the target grows by the point (1, 2,
    // 3) and stops being empty. A caller who wants empty boxes left out has to test the flag
    // first.
    target.AddTransformedOutbox(cleared, t.get());
    EXPECT_FALSE(target.Empty);
    EXPECT_EQ(target.Min->x, 1.0f);
    EXPECT_EQ(target.Max->x, 1.0f);
    EXPECT_EQ(target.Max->z, 3.0f);

    // A unit box turned a quarter about z lies in x 0..1, y -1..0.
    const auto unit = TMOutbox::CreateFromMinMax({0, 0, 0}, {1, 1, 1});
    EXPECT_FALSE(unit->Empty);
    const auto r = TMMatrix::CreateRotationXYZ(0, 0, 1, static_cast<float>(std::numbers::pi / 2));
    TMOutbox turned;
    // The turn sends (x, y) to (y, -x), so Min and Max corners change roles in y. Mapping the two
    // corners without sorting them again would give an inverted box.
    turned.AddTransformedOutbox(*unit, r.get());
    EXPECT_NEAR(turned.Min->x, 0, 1e-6);
    EXPECT_NEAR(turned.Max->x, 1, 1e-6);
    EXPECT_NEAR(turned.Min->y, -1, 1e-6);
    EXPECT_NEAR(turned.Max->y, 0, 1e-6);
    EXPECT_NEAR(turned.Max->z, 1, 1e-6);

    const auto fromRec = TMOutbox::CreateFromOutbox(Box(1, 2, 3, 4, 5, 6));
    EXPECT_FALSE(fromRec->Empty);
    EXPECT_EQ(fromRec->Max->y, 5.0f);
    TMOutbox set;
    set.SetFromOutbox(Box(-1, -1, -1, 0, 0, 0));
    EXPECT_FALSE(set.Empty);
    EXPECT_EQ(set.Min->z, -1.0f);
}

// ------------------------------------------------------------ box routines

TEST(OutboxRoutines, OverlapNearExtendCorner)
{
    const TOutbox a = Box(0, 0, 0, 1, 1, 1);
    const TOutbox sharesFace = Box(1, 0, 0, 2, 1, 1);
    const TOutbox overlaps = Box(0.5f, 0.5f, 0.5f, 2, 2, 2);
    const TOutbox apart = Box(1.05f, 0, 0, 2, 1, 1);
    // The comparisons are strict: a shared face has a gap of 0, which is neither an overlap nor
    // near with tolerance 0. The smallest positive tolerance tried, 1e-6, accepts it.
    EXPECT_FALSE(OutboxesOverlap(a, sharesFace));
    EXPECT_FALSE(OutboxesNear(a, sharesFace, 0.0));
    EXPECT_TRUE(OutboxesNear(a, sharesFace, 1e-6));
    EXPECT_TRUE(OutboxesOverlap(a, overlaps));
    EXPECT_TRUE(OutboxesOverlap(overlaps, a));
    // The gap in x is 0.05, between the two tolerances tried.
    EXPECT_FALSE(OutboxesNear(a, apart, 0.01));
    EXPECT_TRUE(OutboxesNear(a, apart, 0.1));

    TOutbox e = a;
    // Sides grow independently: Min.x and Max.y move out, while the smaller Max.x of 0.5 must not
    // shrink the existing 1.
    ExtendOutbox(e, Box(-1, 0.5f, 0.5f, 0.5f, 3, 0.5f));
    EXPECT_EQ(e.Min.x, -1.0f);
    EXPECT_EQ(e.Max.x, 1.0f);
    EXPECT_EQ(e.Max.y, 3.0f);
    EXPECT_EQ(e.Min.y, 0.0f);

    TOutbox s = a;
    // The shifted copy spans x 10..11 and y -5..-4, and the result is its union with the original
    // box, not the moved box alone.
    ExtendOutboxShifted(s, a, {10, -5, 0});
    EXPECT_EQ(s.Max.x, 11.0f);
    EXPECT_EQ(s.Min.x, 0.0f);
    EXPECT_EQ(s.Min.y, -5.0f);
    EXPECT_EQ(s.Max.y, 1.0f);

    // The side lengths differ, so mixed-up axes show. Corners 0 to 3 lie at Max.x and 4 to 7 at
    // Min.x; within each group y goes max, max, min, min and z goes max, min, min, max.
    const TOutbox b = Box(0, 0, 0, 1, 2, 3);
    const struct {
        int32_t K;
        TVector3f P;
    } corners[] = {{0, {1, 2, 3}}, {1, {1, 2, 0}}, {2, {1, 0, 0}}, {3, {1, 0, 3}},
                   {4, {0, 2, 3}}, {5, {0, 2, 0}}, {6, {0, 0, 0}}, {7, {0, 0, 3}}};
    for (const auto& c : corners) {
        TVector3f p;
        OutboxCorner(b, c.K, p);
        ExpectNear(p, c.P.x, c.P.y, c.P.z, 0, "corner " + std::to_string(c.K));
    }
}

// ------------------------------------------------- distances and solvers

TEST(GeometryRoutines, DeterminantAndCircumcentre)
{
    EXPECT_EQ(Determinant3f({2, 0, 0, 0, 3, 0, 0, 0, 4}), 24.0f);
    // Expanding along the first row: 1(50 - 48) - 2(40 - 42) + 3(32 - 35) = 2 + 4 - 9 = -3.
    EXPECT_EQ(Determinant3f({1, 2, 3, 4, 5, 6, 7, 8, 10}), -3.0f);

    // In a right triangle the centre is the middle of the hypotenuse, here (1, 1, 0). The next
    // triangle is equilateral, so its centre is the mean of the corners.
    ExpectNear(TriangleCircumcentre({0, 0, 0}, {2, 0, 0}, {0, 2, 0}), 1, 1, 0, 1e-6f);
    const TVector3f c = TriangleCircumcentre({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    ExpectNear(c, 1.0f / 3, 1.0f / 3, 1.0f / 3, 1e-6f);
    // Points on one line and coinciding points have no unique circumcircle; both must raise.
    EXPECT_EQ(MessageOf<Exception>([] { TriangleCircumcentre({0, 0, 0}, {1, 1, 1}, {2, 2, 2}); }),
              "invalid triangle");
    EXPECT_EQ(MessageOf<Exception>([] { TriangleCircumcentre({1, 2, 3}, {1, 2, 3}, {1, 2, 3}); }),
              "invalid triangle");
}

TEST(GeometryRoutines, PointLineSegmentPlane)
{
    TVector3f foot;
    EXPECT_FLOAT_EQ(PointLineDistance({0, 0, 0}, {2, 0, 0}, {1, 3, 0}, foot), 3.0f);
    ExpectNear(foot, 1, 0, 0, 1e-6f);
    // Two equal points define no line, so the distance to that point is returned, and the point
    // itself is the foot.
    EXPECT_FLOAT_EQ(PointLineDistance({1, 1, 1}, {1, 1, 1}, {1, 1, 3}, foot), 2.0f);
    ExpectNear(foot, 1, 1, 1, 0);

    float dist = -1;
    EXPECT_TRUE(ProjectPointOnSegment({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, foot, dist)) << "foot exactly at a";
    ExpectNear(foot, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(dist, 1.0f);
    // False means that the perpendicular foot is off the segment, yet foot and dist are still
    // filled with the nearer end and the distance to it.
    EXPECT_FALSE(ProjectPointOnSegment({0, 0, 0}, {2, 0, 0}, {-0.001f, 1, 0}, foot, dist)) << "just before a";
    ExpectNear(foot, 0, 0, 0, 0);
    EXPECT_NEAR(dist, std::hypot(0.001f, 1.0f), 1e-6);
    EXPECT_FALSE(ProjectPointOnSegment({0, 0, 0}, {2, 0, 0}, {3, 0, 0}, foot, dist));
    ExpectNear(foot, 2, 0, 0, 0);
    EXPECT_FLOAT_EQ(dist, 1.0f);
    EXPECT_TRUE(ProjectPointOnSegment({0, 0, 0}, {2, 0, 0}, {1.5f, -2, 0}, foot, dist));
    ExpectNear(foot, 1.5f, 0, 0, 0);
    dist = -1;
    EXPECT_FALSE(ProjectPointOnSegment({1, 1, 1}, {1, 1, 1.000001f}, {5, 5, 5}, foot, dist));
    // For a segment too short to use, foot becomes the query point and dist is not written, so a
    // caller must set dist beforehand or not read it.
    ExpectNear(foot, 5, 5, 5, 0);
    EXPECT_EQ(dist, -1.0f) << "a too short segment leaves dist";

    // The normal has length 2 but the result is 3, not 6, so it is normalised first. Reversing the
    // normal flips the sign, and one too short to normalise gives 0.
    EXPECT_FLOAT_EQ(PointPlaneDistance({0, 0, 1}, {0, 0, 2}, {5, 5, 4}), 3.0f);
    EXPECT_FLOAT_EQ(PointPlaneDistance({0, 0, 1}, {0, 0, -1}, {5, 5, 4}), -3.0f);
    EXPECT_EQ(PointPlaneDistance({0, 0, 1}, {0, 0, 0.001f}, {5, 5, 4}), 0.0f);
}

TEST(GeometryRoutines, LineLineClosestPoints)
{
    TVector3f p1, p2;
    // The lines run along x at z = 0 and along y at z = 1. Here w1 x w2 = (0, 0, 2) points from
    // the first line towards the second, which makes the distance positive.
    EXPECT_FLOAT_EQ(LineLineClosestPoints({0, 0, 0}, {1, 0, 0}, {2, -1, 1}, {2, 1, 1}, p1, p2), 1.0f);
    ExpectNear(p1, 2, 0, 0, 1e-6f);
    ExpectNear(p2, 2, 0, 1, 1e-6f);
    // The sign follows w1 x w2.
    EXPECT_FLOAT_EQ(LineLineClosestPoints({0, 0, 0}, {-1, 0, 0}, {2, -1, 1}, {2, 1, 1}, p1, p2), -1.0f);
    // Parallel lines: p1 is a1, p2 its foot on the second line.
    EXPECT_FLOAT_EQ(LineLineClosestPoints({0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {6, 1, 0}, p1, p2), 1.0f);
    ExpectNear(p1, 0, 0, 0, 0);
    ExpectNear(p2, 0, 1, 0, 1e-6f);
}

TEST(GeometryRoutines, SolveLinear3x3)
{
    // a00 = 0 needs a row swap.
    const TMatrix3f a = {TVector3f{0, 1, 1}, TVector3f{2, 0, 1}, TVector3f{1, 1, 0}};
    TVector3f x = {};
    // The right side was built from x = (1, 2, 3): 2 + 3 = 5, 2 + 3 = 5 and 1 + 2 = 3.
    ASSERT_TRUE(SolveLinear3x3(a, {5, 5, 3}, x));
    ExpectNear(x, 1, 2, 3, 1e-5f);

    const TMatrix3f singular = {TVector3f{1, 2, 3}, TVector3f{2, 4, 6}, TVector3f{0, 0, 1}};
    x = {7, 7, 7};
    // Row 1 is twice row 0 and the right side agrees with that, so infinitely many solutions
    // exist. The solver still refuses and leaves x alone.
    EXPECT_FALSE(SolveLinear3x3(singular, {1, 2, 3}, x));
    ExpectNear(x, 7, 7, 7, 0);
}

// Theta is the angle from the +z axis: 0 straight up, pi / 2 in the xy plane and pi straight down.
// Phi is the angle about z.
struct TSphericalCase {
    double X, Y, Z, Radius, Phi, Theta;
};

TEST(GeometryRoutines, CartesianToSpherical)
{
    const double h = std::numbers::pi / 2;
    const TSphericalCase cases[] = {
        {0, 0, 2, 2, 0, 0}, {0, 1, 0, 1, h, h}, {0, -1, 0, 1, -h, h}, {3, 0, 0, 3, 0, h},
        {-1, 0, 0, 1, 0, h}, {0, 0, -1, 1, 0, std::numbers::pi},
    };
    for (const auto& c : cases) {
        double r, phi, theta;
        CartesianToSpherical(c.X, c.Y, c.Z, r, phi, theta);
        EXPECT_DOUBLE_EQ(r, c.Radius);
        EXPECT_NEAR(phi, c.Phi, 1e-12) << c.X << "," << c.Y << "," << c.Z;
        EXPECT_NEAR(theta, c.Theta, 1e-12);
    }
    // At the origin the result is not a number, but nothing raises.
    double r, phi, theta;
    // The angles are not compared, because NaN is unequal even to itself; the radius is still well
    // defined as 0.
    EXPECT_NO_THROW(CartesianToSpherical(0, 0, 0, r, phi, theta));
    EXPECT_EQ(r, 0.0);

    float a = 1, b = 2;
    SwapSingles(a, b);
    EXPECT_EQ(a, 2.0f);
    EXPECT_EQ(b, 1.0f);
}
