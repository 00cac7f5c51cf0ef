/*
 * Checks the planar placement, with its turn, scale, offset and separate z values, and the box
 * helpers that work with it. A point is turned clockwise, then scaled, then offset; this order
 * underlies the numbers expected from Append, GetInverse and the matrices. The z offset and z
 * scale travel beside the planar part, and TransformPoint takes no part of them. The tests build
 * their own placements, so they share no state and need no order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/containers/Unit_Exception.h"
#include "slice/model/Unit_QGS_Position.h"

namespace {
constexpr float Pi = std::numbers::pi_v<float>;

// The fourth components are 7 and 9 so that a test can tell a box passed through whole from one
// computed anew.
TOutbox Box(float X0, float Y0, float Z0, float X1, float Y1, float Z1)
{
    return TOutbox{{X0, Y0, Z0, 7.0f}, {X1, Y1, Z1, 9.0f}};
}
} // namespace

TEST(QGS_Position, TransformsPoints)
{
    // EX and EY are the expected point, from x' = Scale * (x cos + y sin) + Ox and y' = Scale *
    // (-x sin + y cos) + Oy. The half turn takes (1, 2) to (-1, -2), and the offset (1, 1) then
    // gives (0, -1).
    struct TCase {
        const char* Name;
        float Angle, Scale, Ox, Oy;
        float X, Y, EX, EY;
    } cases[] = {
        {"identity", 0, 1, 0, 0, 3, 4, 3, 4},
        {"quarter turn is clockwise", Pi / 2, 1, 0, 0, 1, 0, 0, -1},
        {"scale then offset", 0, 2, 10, -1, 1, 1, 12, 1},
        {"half turn", Pi, 1, 1, 1, 1, 2, 0, -1},
    };
    for (const auto& c : cases) {
        TQGS_Position p;
        p.SetAngle(c.Angle);
        p.SetScale(c.Scale);
        p.SetOffset(c.Ox, c.Oy);
        float x = c.X, y = c.Y;
        p.TransformPoint(x, y);
        EXPECT_NEAR(x, c.EX, 1e-6) << c.Name;
        EXPECT_NEAR(y, c.EY, 1e-6) << c.Name;
    }
}

TEST(QGS_Position, AppendComposesAndTheInverseUndoes)
{
    TQGS_Position scale;
    scale.SetScale(2);
    scale.SetZOffset(false, 1);
    scale.SetZScale(false, 3);
    TQGS_Position shift;
    shift.SetOffset(10, 0);
    shift.SetZOffset(false, 0.5f);
    shift.SetZScale(false, 2);
    // The receiver acts first and the argument second: 1 is doubled to 2, then shifted to 12,
    // where the other order would give 22. The z offsets add up to 1 + 0.5 without the appended z
    // scale touching the first, and the z scales multiply to 3 * 2.
    scale.Append(shift);
    float x = 1, y = 0;
    scale.TransformPoint(x, y);
    EXPECT_FLOAT_EQ(x, 12);
    EXPECT_FLOAT_EQ(y, 0);
    EXPECT_FLOAT_EQ(scale.ZOffset, 1.5f);
    EXPECT_FLOAT_EQ(scale.ZScale, 6);

    TQGS_Position p;
    p.SetAngle(0.7f);
    p.SetScale(1.5f);
    p.SetOffset(-3, 8);
    TQGS_Position inv;
    // The inverse covers the planar part, so a caller who needs the z offset undone has to do that
    // separately.
    inv.SetZOffset(false, 42);
    p.GetInverse(inv);
    EXPECT_EQ(inv.ZOffset, 42.0f); // left as it was
    for (auto [px, py] : {std::pair{1.0f, 2.0f}, {-7.5f, 0.25f}, {100.0f, -50.0f}}) {
        float tx = px, ty = py;
        p.TransformPoint(tx, ty);
        inv.TransformPoint(tx, ty);
        // The tolerance grows with the coordinate, as float rounding does: 1e-4 up to size 1, but
        // 1e-2 at 100.
        EXPECT_NEAR(tx, px, 1e-4f * std::max(1.0f, std::fabs(px)));
        EXPECT_NEAR(ty, py, 1e-4f * std::max(1.0f, std::fabs(py)));
    }
}

TEST(QGS_Position, RotationAndScaleAboutACentreKeepTheCentre)
{
    TQGS_Position r;
    r.SetRotationAbout(5, 3, 1.2f);
    float x = 5, y = 3;
    r.TransformPoint(x, y);
    EXPECT_NEAR(x, 5, 1e-5);
    EXPECT_NEAR(y, 3, 1e-5);
    TQGS_Position s;
    // The distance from the centre is scaled: 6 lies 1 beyond 5, and 4 times that gives 9.
    s.SetScaleAbout(5, 3, 4);
    x = 6;
    y = 3;
    s.TransformPoint(x, y);
    EXPECT_NEAR(x, 9, 1e-5);
    EXPECT_NEAR(y, 3, 1e-5);
    EXPECT_EQ(s.Angle, 0.0f);
}

TEST(QGS_Position, SettersAndAssign)
{
    TQGS_Position p;
    p.SetTranslation({1, 2, 3});
    EXPECT_EQ(p.Offset.z, 3.0f);
    // Unlike SetTranslation this drops the z of its argument and puts Offset.z back to 0;
    // AddOffset does add z.
    p.SetOffsetVector({4, 5, 6});
    EXPECT_EQ(p.Offset.x, 4.0f);
    EXPECT_EQ(p.Offset.z, 0.0f);
    p.AddOffset({1, 1, 1});
    EXPECT_EQ(p.Offset.y, 6.0f);
    EXPECT_EQ(p.Offset.z, 1.0f);
    // The flag chooses between replacing and combining: with true the offset is added, 2 + 0.5,
    // and the scale multiplied, 2 * 3.
    p.SetZOffset(false, 2);
    p.SetZOffset(true, 0.5f);
    p.SetZScale(false, 2);
    p.SetZScale(true, 3);
    EXPECT_EQ(p.ZOffset, 2.5f);
    EXPECT_EQ(p.ZScale, 6.0f);
    TQGS_Position q;
    q.Assign(p);
    EXPECT_EQ(q.SaveToString(), p.SaveToString());
    // The text form has no field for Offset.z, so equal texts would not reveal a lost z.
    EXPECT_EQ(q.Offset.z, 1.0f);
    q.SetIdentity();
    EXPECT_EQ(q.SaveToString(), TQGS_Position().SaveToString());
    EXPECT_EQ(q.Offset.z, 0.0f);
}

TEST(QGS_Position, TextFormRoundTripsAndReadsFourValues)
{
    TQGS_Position id;
    const std::string idText = id.SaveToString();
    EXPECT_EQ(idText, "0.0000000000000000E+000 0.0000000000000000E+000 0.0000000000000000E+000 "
                      "1.0000000000000000E+000 0.0000000000000000E+000 1.0000000000000000E+000 ");

    TQGS_Position p;
    p.SetOffset(1.25f, -2);
    p.SetAngle(0.1f);
    p.SetScale(3);
    p.SetZOffset(false, 0.5f);
    p.SetZScale(false, 2);
    TQGS_Position q;
    q.LoadFromString(p.SaveToString());
    EXPECT_EQ(q.SaveToString(), p.SaveToString());
    EXPECT_EQ(q.Angle, 0.1f);

    TQGS_Position four;
    four.SetZOffset(false, 7);
    four.SetZScale(false, 8);
    four.LoadFromString("1 2 0 1");
    EXPECT_EQ(four.Offset.x, 1.0f);
    EXPECT_EQ(four.Offset.y, 2.0f);
    EXPECT_EQ(four.Angle, 0.0f);
    EXPECT_EQ(four.Scale, 1.0f);
    EXPECT_EQ(four.ZOffset, 7.0f);
    EXPECT_EQ(four.ZScale, 8.0f);
}

TEST(QGS_Position, ATokenThatIsNoNumberRaisesAndKeepsWhatWasRead)
{
    TQGS_Position p;
    // Values are stored as they are parsed, so a failure midway leaves a partly changed placement.
    // A caller who needs all or nothing has to load into a spare object.
    EXPECT_THROW(p.LoadFromString("3 4 x 2"), EConvertError);
    EXPECT_EQ(p.Offset.x, 3.0f);
    EXPECT_EQ(p.Offset.y, 4.0f);
    EXPECT_EQ(p.Scale, 1.0f);
    EXPECT_THROW(p.LoadFromString(""), EConvertError);
    EXPECT_THROW(p.LoadFromString("1 2 3"), EConvertError); // the fourth is empty
    EXPECT_THROW(p.LoadFromString("1,5 2 0 1"), EConvertError);
}

TEST(QGS_Position, AngleToDegreesComesIntoTheCircle)
{
    // Both ends of the range can occur: positive whole turns end at 360, negative ones at 0.
    struct TCase {
        double Radians;
        double Degrees;
    } cases[] = {{-std::numbers::pi / 2, 270.0f}, {4 * std::numbers::pi, 360.0f}, {std::numbers::pi, 180.0f},
                 {0, 0}, {-8 * std::numbers::pi, 0.0f}, {3 * std::numbers::pi, 180.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(AngleToDegrees(c.Radians), c.Degrees, 1e-9) << c.Radians;
    // Far out of the circle and not finite: an answer, at once.
    const double far = AngleToDegrees(1e30);
    // Neighbouring doubles lie far more than 360 apart at this size, so only the range can be
    // checked. Taking off 360 at a time would never end, as the subtraction rounds away.
    EXPECT_TRUE(far >= 0.0 && far <= 360.0);
    EXPECT_TRUE(std::isnan(AngleToDegrees(std::nan(""))));
    EXPECT_TRUE(std::isinf(AngleToDegrees(INFINITY)));
}

TEST(QGS_Position, BoxRoutines)
{
    EXPECT_FALSE(BoxIsValid(TOutbox{}));
    EXPECT_TRUE(BoxIsValid(Box(0, 0, 0, 1e-4f, 1e-4f, 0)));
    EXPECT_FALSE(BoxIsValid(Box(0, 0, 1, 1, 1, 0)));
    const TOutbox b = Box(1, 2, 3, 4, 5, 6);
    // An invalid box is neutral in a union: the other one comes back whole, w included.
    const TOutbox u = BoxUnion(TOutbox{}, b);
    EXPECT_EQ(u.Max.y, 5.0f);
    EXPECT_EQ(u.Max.w, 9.0f);
    EXPECT_EQ(BoxUnion(b, TOutbox{}).Min.x, 1.0f);
    const TOutbox both = BoxUnion(Box(0, 3, 4, 2, 4, 5), b);
    EXPECT_EQ(both.Min.x, 0.0f);
    EXPECT_EQ(both.Min.y, 2.0f);
    EXPECT_EQ(both.Max.z, 6.0f);
    EXPECT_EQ(both.Min.w, 7.0f);
    const TVector3f c = BoxGetCenter(b);
    EXPECT_EQ(c.x, 2.5f);
    EXPECT_EQ(c.z, 4.5f);
}

TEST(QGS_Position, NinetyDegreeBoxAndTheMatrices)
{
    TQGS_Position p;
    p.SetAngle(Pi / 2);
    TMMatrix m;
    p.GetMatrix(m, true);
    const TOutbox r = BoxTransform(Box(0, 0, 0, 2, 1, 5), m);
    EXPECT_NEAR(r.Max.x - r.Min.x, 1.0f, 1e-5);
    EXPECT_NEAR(r.Max.y - r.Min.y, 2.0f, 1e-5);
    EXPECT_NEAR(r.Min.z, 0.0f, 1e-6);
    EXPECT_NEAR(r.Max.z, 5.0f, 1e-6);
    EXPECT_EQ(r.Min.w, 0.0f);

    p.SetOffset(3, 4);
    p.SetZOffset(false, 10);
    p.SetZScale(false, 5);
    // The flag decides whether the z offset goes into the matrix.
    p.GetMatrix(m, true);
    EXPECT_FLOAT_EQ(m.GetField(0, 3), 3);
    EXPECT_FLOAT_EQ(m.GetField(1, 3), 4);
    EXPECT_FLOAT_EQ(m.GetField(2, 3), 10);
    EXPECT_FLOAT_EQ(m.GetField(2, 2), 1); // the z scale stays out
    p.GetMatrix(m, false);
    EXPECT_FLOAT_EQ(m.GetField(2, 3), 0);
    TOGLmatrix4f g;
    p.GetGLMatrix(g);
    EXPECT_FLOAT_EQ(g[12], 3); // column order: the translation at the end
    EXPECT_FLOAT_EQ(g[14], 0);

    TOutbox out;
    p.TransformBox(Box(0, 0, 0, 2, 1, 5), out);
    EXPECT_NEAR(out.Min.z, 10, 1e-5);
    EXPECT_NEAR(out.Max.z, 15, 1e-5);
    // Without extent in x and y this box is invalid, and it is handed on untransformed.
    const TOutbox invalid = Box(1, 1, 1, 1, 1, 1);
    p.TransformBox(invalid, out);
    EXPECT_EQ(out.Min.x, 1.0f);
    EXPECT_EQ(out.Max.w, 9.0f);
}
