/*
 * Computes planar placements of turn, scale and offset, and the box arithmetic that goes with
 * them. Setters replace or accumulate the fields, Append and GetInverse combine them, and
 * TransformPoint, GetMatrix and TransformBox apply them to points, matrices and boxes.
 * Trigonometry runs in double and is narrowed to single when a result is stored. The z offset
 * reaches a box through GetMatrix; the z scale is merely kept, combined and saved here.
 */
#include "slice/model/Unit_QGS_Position.h"

#include <cmath>
#include <numbers>

#include "foundation/containers/Unit_Format.h"

namespace {

// Narrowing is spelled out because brace initialisation of single fields refuses a double.
float F(double V) { return static_cast<float>(V); }

// One blank-terminated token from the front of Rest, as the text form is
// read: a blank goes onto the end first, so the last token needs none.
double TakeToken(std::string& Rest)
{
    Rest += ' ';
    const size_t p = Rest.find(' ');
    const double v = StrToFloat(std::string_view(Rest).substr(0, p));
    // The blank goes with its token, so the next call starts directly at the next value.
    Rest.erase(0, p + 1);
    return v;
}

} // namespace

void TQGS_Position::Assign(const TQGS_Position& Other)
{
    Angle = Other.Angle;
    Scale = Other.Scale;
    Offset = Other.Offset;
    ZOffset = Other.ZOffset;
    ZScale = Other.ZScale;
}

void TQGS_Position::SetIdentity()
{
    // Resets ZOffset and ZScale too, which SetTranslation, SetRotationAbout and SetScaleAbout
    // leave as they were.
    Assign(TQGS_Position());
}

void TQGS_Position::SetOffset(float X, float Y)
{
    Offset = {X, Y, 0.0f};
}

void TQGS_Position::SetOffsetVector(const TVector3f& V)
{
    Offset = {V.x, V.y, 0.0f};
}

void TQGS_Position::AddOffset(const TVector3f& V)
{
    Offset.x += V.x;
    Offset.y += V.y;
    Offset.z += V.z;
}

void TQGS_Position::SetZOffset(bool Add, float Value)
{
    ZOffset = Add ? ZOffset + Value : Value;
}

void TQGS_Position::SetZScale(bool Multiply, float Value)
{
    ZScale = Multiply ? ZScale * Value : Value;
}

void TQGS_Position::SetTranslation(const TVector3f& V)
{
    Angle = 0.0f;
    Scale = 1.0f;
    Offset = V;
}

void TQGS_Position::SetRotationAbout(float X, float Y, float AAngle)
{
    Scale = 1.0f;
    Angle = AAngle;
    const double c = std::cos(static_cast<double>(AAngle));
    const double s = std::sin(static_cast<double>(AAngle));
    // Chosen so that (X, Y) maps onto itself: offset = point minus turned point. A quarter turn
    // about (10, 0) has c = 0 and s = 1, which gives (10, 10); TransformPoint then takes (10, 0)
    // to (0 + 10, -10 + 10).
    Offset = {F((1.0 - c) * X - Y * s), F((1.0 - c) * Y + X * s), 0.0f};
}

void TQGS_Position::SetScaleAbout(float X, float Y, float Factor)
{
    Angle = 0.0f;
    Scale = Factor;
    // Keeps (X, Y) fixed: factor 2 about (10, 5) gives the offset (-10, -5), and 2 * 10 - 10 is 10
    // again.
    Offset = {F((1.0 - Factor) * X), F((1.0 - Factor) * Y), 0.0f};
}

TQGS_PlanarMap TQGS_Position::GetPlanarMap() const
{
    return {std::cos(static_cast<double>(Angle)), std::sin(static_cast<double>(Angle)), Scale, Offset.x, Offset.y};
}

void TQGS_Position::TransformPoint(float& X, float& Y) const
{
    GetPlanarMap().Apply(X, Y);
}

void TQGS_Position::Append(const TQGS_Position& Other)
{
    // The old offset is where the origin lands, so sending it through Other gives the combined
    // offset. Turns about z and uniform scales commute, hence angles add and scales multiply.
    // Offset.z is dropped to 0.
    float x = Offset.x;
    float y = Offset.y;
    Other.TransformPoint(x, y);
    Offset = {x, y, 0.0f};
    Angle = Other.Angle + Angle;
    Scale = Other.Scale * Scale;
    ZOffset = Other.ZOffset + ZOffset;
    ZScale = Other.ZScale * ZScale;
}

void TQGS_Position::GetInverse(TQGS_Position& Out) const
{
    // Angle and Scale are copied before Out is written, so Out may be this object. With scale 2,
    // no turn and offset (10, 0) the inverse is scale 0.5 and offset (-5, 0): 3 goes to 16 and
    // back to 3.
    const double a = -static_cast<double>(Angle);
    const double s = Scale;
    const double c = std::cos(a);
    const double n = std::sin(a);
    Out.Scale = F(1.0 / s);
    Out.Angle = F(a);
    Out.Offset = {F(-(Offset.x * c / s + Offset.y * n / s)), F(Offset.x * n / s - Offset.y * c / s), 0.0f};
}

void TQGS_Position::GetMatrix(TMMatrix& M, bool WithZ) const
{
    const double c = std::cos(static_cast<double>(Angle));
    const double s = std::sin(static_cast<double>(Angle));
    // Supplies the fields not set below; without WithZ, (2, 3) keeps its 0.
    M.SetIdentity();
    M.SetField(0, 0, F(Scale * c));
    M.SetField(0, 1, F(Scale * s));
    M.SetField(0, 2, 0.0f);
    M.SetField(0, 3, Offset.x);
    M.SetField(1, 0, F(-Scale * s));
    M.SetField(1, 1, F(Scale * c));
    M.SetField(1, 2, 0.0f);
    M.SetField(1, 3, Offset.y);
    M.SetField(2, 2, 1.0f);
    if (WithZ) {
        M.SetField(2, 3, ZOffset);
    }
    M.SetField(3, 3, 1.0f);
}

void TQGS_Position::GetGLMatrix(TOGLmatrix4f& G) const
{
    TMMatrix m;
    GetMatrix(m, false);
    m.GetOGLMatrix(G);
}

void TQGS_Position::TransformBox(const TOutbox& In, TOutbox& Out) const
{
    Out = In;
    if (BoxIsValid(In)) {
        TMMatrix m;
        GetMatrix(m, true);
        Out = BoxTransform(In, m);
    }
}

std::string TQGS_Position::SaveToString() const
{
    std::string s;
    // LoadFromString reads by place, so this order must match it. Offset.z is not saved.
    for (float v : {Offset.x, Offset.y, Angle, Scale, ZOffset, ZScale}) {
        s += Format("%e ", v);
    }
    return s;
}

void TQGS_Position::LoadFromString(const std::string& Text)
{
    std::string rest = Text;
    Offset.x = F(TakeToken(rest));
    Offset.y = F(TakeToken(rest));
    Offset.z = 0.0f;
    Angle = F(TakeToken(rest));
    Scale = F(TakeToken(rest));
    // A fifth and sixth value only where another token follows (the first
    // blank lies after the first character).
    const auto another = [&rest] {
        // After four reads of "1 2 3 4" just the blanks added by TakeToken remain, so the first
        // blank is at 0 and no value follows.
        const size_t p = rest.find(' ');
        return p != std::string::npos && p > 0;
    };
    if (another()) {
        ZOffset = F(TakeToken(rest));
    }
    if (another()) {
        ZScale = F(TakeToken(rest));
    }
}

double AngleToDegrees(double Radians)
{
    double d = Radians * 180.0 / std::numbers::pi;
    if (!std::isfinite(d)) {
        // Stepping by 360 would never reach the range.
        return d;
    }
    // Far outside the range the steps of 360 would run for ages (or forever,
    // once 360 is below the value's spacing): fold first, keeping the step
    // rule's answers (a positive multiple of 360 gives 360, not 0).
    if (std::fabs(d) > 1.0e6) {
        // fmod keeps the sign: 1000090 gives 10, -1000090 gives -10 and so 350, and 1000080 gives
        // 360.
        const double r = std::fmod(d, 360.0);
        d = d > 0 ? (r == 0.0 ? 360.0 : r) : (r < 0.0 ? r + 360.0 : 0.0);
    }
    // The strict comparisons leave both ends alone: 720 stops at 360, -90 becomes 270.
    while (d > 360.0) {
        d -= 360.0;
    }
    while (d < 0.0) {
        d += 360.0;
    }
    return d;
}

bool BoxIsValid(const TOutbox& Box)
{
    // The margin is added in double. Near 2048 singles lie about 2.4e-4 apart, so in single it
    // would round away and a box without width would pass. A flat z range is valid; a NaN in a
    // compared bound makes the box invalid.
    return Box.Max.x >= static_cast<double>(Box.Min.x) + 5e-5 && Box.Max.y >= static_cast<double>(Box.Min.y) + 5e-5 &&
           Box.Min.z <= Box.Max.z;
}

TOutbox BoxUnion(const TOutbox& A, const TOutbox& B)
{
    const bool va = BoxIsValid(A);
    const bool vb = BoxIsValid(B);
    if (va && vb) {
        TOutbox r = A;
        for (int i = 0; i < 3; ++i) {
            r.Min[i] = std::fmin(A.Min[i], B.Min[i]);
            r.Max[i] = std::fmax(A.Max[i], B.Max[i]);
        }
        return r;
    }
    return vb ? B : A;
}

TVector3f BoxGetCenter(const TOutbox& Box)
{
    return {F((static_cast<double>(Box.Min.x) + Box.Max.x) / 2), F((static_cast<double>(Box.Min.y) + Box.Max.y) / 2),
            F((static_cast<double>(Box.Min.z) + Box.Max.z) / 2)};
}

TOutbox BoxTransform(const TOutbox& Box, const TMMatrix& M)
{
    if (!BoxIsValid(Box)) {
        return Box;
    }
    // Each x and y pairing occurs once, and both z bounds occur. That is enough while the matrix
    // mixes neither z into the plane nor the plane into z.
    const TVector3f corners[4] = {{Box.Min.x, Box.Min.y, Box.Min.z},
                                  {Box.Max.x, Box.Max.y, Box.Max.z},
                                  {Box.Min.x, Box.Max.y, Box.Max.z},
                                  {Box.Max.x, Box.Min.y, Box.Min.z}};
    TOutbox r{};
    for (int k = 0; k < 4; ++k) {
        float x = corners[k].x;
        float y = corners[k].y;
        float z = corners[k].z;
        M.TransformXYZ(x, y, z);
        // The first image seeds both bounds; starting from the zeroed record would pull the origin
        // into the box.
        if (k == 0) {
            r.Min = {x, y, z, 0.0f};
            r.Max = {x, y, z, 0.0f};
            continue;
        }
        r.Min = {std::fmin(r.Min.x, x), std::fmin(r.Min.y, y), std::fmin(r.Min.z, z), 0.0f};
        r.Max = {std::fmax(r.Max.x, x), std::fmax(r.Max.y, y), std::fmax(r.Max.z, z), 0.0f};
    }
    return r;
}
