#pragma once
// The placement of a slice file on the build plate: a turn about z, a
// uniform scale and an offset in the plane, and for the stack a z offset and
// a z scale. Points go through the planar part while layers load; the layer
// maps apply the z scale. Beside it the routines on the box record that the
// slice views, the slice commander and the export frames share.

#include <string>

#include "foundation/containers/Unit_Object.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_VectorTypes.h"

// TQGS_Position's planar map with its turn's cosine and sine worked out
// once, for loops over a layer's points: Apply gives the singles of
// TransformPoint bit for bit, since it is the same arithmetic on the same
// doubles.
struct TQGS_PlanarMap {
    double Cos = 1.0;
    double Sin = 0.0;
    double Scale = 1.0;
    double OffsetX = 0.0;
    double OffsetY = 0.0;

    void Apply(float& X, float& Y) const
    {
        const double x = X;
        const double y = Y;
        X = static_cast<float>(Scale * (x * Cos + y * Sin) + OffsetX);
        Y = static_cast<float>(Scale * (-x * Sin + y * Cos) + OffsetY);
    }
};

class TQGS_Position : public TObject {
public:
    // The identity.
    TQGS_Position() = default;

    void Assign(const TQGS_Position& Other);
    void SetIdentity();
    void SetAngle(float Value) { Angle = Value; }
    void SetScale(float Value) { Scale = Value; }
    // Offset = (X, Y, 0).
    void SetOffset(float X, float Y);
    // Offset = (V.x, V.y, 0); V.z is not used.
    void SetOffsetVector(const TVector3f& V);
    // Each offset component grows by V's, z included.
    void AddOffset(const TVector3f& V);
    void SetZOffset(bool Add, float Value);
    void SetZScale(bool Multiply, float Value);
    // No turn, scale 1, Offset = V (all three components).
    void SetTranslation(const TVector3f& V);
    // Scale 1 and a turn by AAngle about (X, Y).
    void SetRotationAbout(float X, float Y, float AAngle);
    // No turn and a scale by Factor about (X, Y).
    void SetScaleAbout(float X, float Y, float Factor);

    // x' = Scale (x cos a + y sin a) + Offset.x, y' = Scale (-x sin a +
    // y cos a) + Offset.y, in double, stored back as singles.
    void TransformPoint(float& X, float& Y) const;
    // The map TransformPoint applies, for many points in a row.
    TQGS_PlanarMap GetPlanarMap() const;
    // Afterwards a point goes first through the old self, then through Other.
    void Append(const TQGS_Position& Other);
    // The planar inverse into Out; Out's ZOffset and ZScale stay as they
    // were. A scale of 0 divides by zero (callers never store one).
    void GetInverse(TQGS_Position& Out) const;
    // Rows 0 and 1 the planar map, (2, 2) = 1, (2, 3) = ZOffset only WithZ;
    // the z scale never enters the matrix.
    void GetMatrix(TMMatrix& M, bool WithZ) const;
    // GetMatrix without z, in the GL column order.
    void GetGLMatrix(TOGLmatrix4f& G) const;
    // Out = In, transformed by GetMatrix with z when In is valid.
    void TransformBox(const TOutbox& In, TOutbox& Out) const;

    // Offset.x, Offset.y, Angle, Scale, ZOffset, ZScale, each as "%e "
    // ("1.0000000000000000E+000 ").
    std::string SaveToString() const;
    // Reads the blank-separated values of SaveToString; a text of four
    // values (older files) leaves ZOffset and ZScale as they are. A token
    // that is no number raises EConvertError; the values read before it stay.
    void LoadFromString(const std::string& Text);

    float Angle = 0.0f;            // radians
    float Scale = 1.0f;
    TVector3f Offset = {0, 0, 0};  // z only moves through AddOffset and SetTranslation
    float ZOffset = 0.0f;
    float ZScale = 1.0f;
};

// Radians to degrees in 0 .. 360 (360 itself stays, negative values come up
// from below 0).
double AngleToDegrees(double Radians);

// max x >= min x + 5e-5, max y >= min y + 5e-5 and min z <= max z.
bool BoxIsValid(const TOutbox& Box);
// Both valid: the box around both (fourth singles from A); only B valid: B;
// otherwise A.
TOutbox BoxUnion(const TOutbox& A, const TOutbox& B);
TVector3f BoxGetCenter(const TOutbox& Box);
// An invalid box comes back unchanged; otherwise the box around the images
// of four corners, which for turns about z, planar scales and translations
// is the box of all eight. The fourth singles become 0.
TOutbox BoxTransform(const TOutbox& Box, const TMMatrix& M);
