#pragma once
// The object-style 3D geometry kit: a vector object, a ray with intersection
// tests, a 4x4 affine transform and a bounding-box object, plus free routines
// for boxes, distances, closest points and circumcentres, and the text form
// of a vector.
//
// All coordinates are floats. Formulas are evaluated in double and each
// stored value is rounded to float before the next step uses it, so results
// are reproducible bit for bit across the places that compute the same
// thing.
//
// TMMatrix is stored row by row and acts on column vectors: p' = M*p with the
// translation in the fourth column; row 3 is kept but never read by a
// transform. The product A*B applied to a point applies B first.
//
// The rotation constructors build the transpose of the usual right-handed
// rotation: a positive angle turns points clockwise about the axis as seen
// from its tip (a quarter turn about +z takes +x to -y). Callers that want
// the usual sense pass the negated angle.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_VectorTypes.h"

class TStream;

class EVectorError : public Exception {
public:
    using Exception::Exception;
};

class EMatrixError : public Exception {
public:
    using Exception::Exception;
};

// A 3x3 matrix row by row: a00, a01, a02, a10, ...
using TDeterminant = std::array<float, 9>;

// The z axis, the direction StraightenZAxis brings back upright.
inline constexpr TVector3f ReferenceAxis = {0.0f, 0.0f, 1.0f};

// Box corner k picks, per axis, the minimum (1) or the maximum (0); see
// OutboxCorner. The faces list four corner numbers each.
inline constexpr int32_t OutboxCornerSelector[8][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0},
                                                       {1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}};
inline constexpr int32_t OutboxFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                              {1, 2, 6, 5}, {2, 3, 7, 6}, {0, 3, 7, 4}};

class TMVector {
public:
    TMVector() = default;
    TMVector(float AX, float AY, float AZ) : x(AX), y(AY), z(AZ) {}
    explicit TMVector(const TVector3f& V) : x(V.x), y(V.y), z(V.z) {}

    static std::unique_ptr<TMVector> Create();
    static std::unique_ptr<TMVector> CreateXYZ(float AX, float AY, float AZ);
    static std::unique_ptr<TMVector> CreateFromVector3f(const TVector3f& V);
    static std::unique_ptr<TMVector> CreateCopy(const TMVector& Other);
    static std::unique_ptr<TMVector> CreateSum(const TMVector& A, const TMVector& B);
    static std::unique_ptr<TMVector> CreateDifference(const TMVector& A, const TMVector& B);

    // Index 0 = x, 1 = y, 2 = z; any other raises EVectorError
    // "GetField out of range" (SetField too).
    float GetField(int32_t Index) const;
    void SetField(int32_t Index, float Value);

    float GetX() const { return x; }
    float GetY() const { return y; }
    float GetZ() const { return z; }
    void SetX(float Value) { x = Value; }
    void SetY(float Value) { y = Value; }
    void SetZ(float Value) { z = Value; }

    // Divides by the length; a zero (or NaN) length raises EVectorError
    // "tried to normalize Zero vector" and leaves the vector as it is.
    void Normalize();
    void Add(const TMVector& Other);
    void Subtract(const TMVector& Other);
    void Assign(const TMVector& Other);
    void SetFromVector3f(const TVector3f& V);
    void SetFromVector3d(const TVector3d& V);
    void GetVector3f(TVector3f& V) const;
    // Widens Box to contain this point (growth rule of ExtendOutbox).
    void AddToOutbox(TOutbox& Box) const;

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A ray taken as the whole line Origin + t*Direction: no test rejects a
// negative t. The direction is not normalised and may have any length.
class TMRay {
public:
    TMRay();

    static std::unique_ptr<TMRay> Create();

    // Origin + Direction*t (the product rounded first).
    TVector3f GetPoint(float T) const;
    void GetDirectionVector3f(TVector3f& V) const;

    // Where the line meets the plane; nullptr when it is parallel.
    std::unique_ptr<TMVector> IntersectPlane(const TVector3f& PlanePoint, const TVector3f& Normal) const;
    // Hit test by Cramer's rule; edges and corners count. T is written as
    // soon as the line is not parallel to the triangle, Corner (1, 2 or 3:
    // the corner of A, B or C nearest to the hit) only on a hit.
    bool IntersectTriangle(const TVector3f& A, const TVector3f& B, const TVector3f& C, float& T,
                           int32_t& Corner) const;
    // Triangle (P0, P1, P2), then when that misses (P2, P3, P0).
    bool IntersectQuad(const TVector3f& P0, const TVector3f& P1, const TVector3f& P2, const TVector3f& P3,
                       float& T) const;
    // Smallest parameter over the twelve face triangles (1e10 when missed);
    // a flat extent is widened to 1e-4 so flat boxes are still hit.
    bool IntersectOutbox(const TOutbox& Box, float& T) const;
    // True when the line passes within Radius of Centre; T is then the
    // nearer intersection in units of Direction, on a miss the parameter of
    // the closest approach along the unit direction.
    bool IntersectSphere(const TVector3f& Centre, float& T, float Radius) const;
    // (d.(P - O)) / |d|^2, 0 for a direction not longer than 1e-4.
    float ParameterOfPoint(const TVector3f& P) const;
    // True when the line passes within Tolerance of segment A-B at a point of
    // the segment; Closest is that point of the segment's line, T the ray
    // parameter there. Both are written whenever the distance test passes.
    bool PickSegment(const TVector3f& A, const TVector3f& B, TVector3f& Closest, float Tolerance, float& T) const;

    std::unique_ptr<TMVector> Origin;
    std::unique_ptr<TMVector> Direction;
};

class TMMatrix {
public:
    // The identity.
    TMMatrix();
    TMMatrix(const TMMatrix&) = default;
    TMMatrix& operator=(const TMMatrix&) = default;

    static std::unique_ptr<TMMatrix> Create();
    static std::unique_ptr<TMMatrix> CreateCopy(const TMMatrix& Other);
    // G is column by column: m[i][j] := G[4*j + i].
    static std::unique_ptr<TMMatrix> CreateFromOGLMatrix(const TOGLmatrix4f& G);
    // A is row by row: m[i][j] := A[4*i + j].
    static std::unique_ptr<TMMatrix> CreateFromArray(const std::array<float, 16>& A);
    static std::unique_ptr<TMMatrix> CreateScaling(float SX, float SY, float SZ);
    static std::unique_ptr<TMMatrix> CreateScalingVector(const TMVector& V);
    static std::unique_ptr<TMMatrix> CreateTranslation(const TMVector& V);
    static std::unique_ptr<TMMatrix> CreateTranslationXYZ(float X, float Y, float Z);
    // Rotation about a normalised copy of Axis; a zero axis raises
    // EVectorError "tried to normalize Zero vector".
    static std::unique_ptr<TMMatrix> CreateRotation(const TMVector& Axis, float Angle);
    // The axis is normalised when longer than 1e-4, otherwise used as given.
    static std::unique_ptr<TMMatrix> CreateRotationXYZ(float X, float Y, float Z, float Angle);
    // The axis is taken as unit length; sin is the non-negative root, so only
    // angles 0..pi can be expressed.
    static std::unique_ptr<TMMatrix> CreateRotationCos(float X, float Y, float Z, float CosAngle);
    // The identity when Other is singular.
    static std::unique_ptr<TMMatrix> CreateInverse(const TMMatrix& Other);

    std::unique_ptr<TMMatrix> GetInverse() const;
    void SetIdentity();
    void SetZero();
    void SetFromOGLMatrix(const TOGLmatrix4f& G);
    void SetFromArray(const std::array<float, 16>& A);
    void GetOGLMatrix(TOGLmatrix4f& G) const;
    void GetOGLArray(std::array<float, 16>& A) const;
    void Assign(const TMMatrix& Other);

    // Row and Column 0..3; otherwise EMatrixError "GetField out of range" /
    // "SetField out of range".
    float GetField(int32_t Row, int32_t Column) const;
    void SetField(int32_t Row, int32_t Column, float Value);

    // Self := Self * Other.
    void Multiply(const TMMatrix& Other);
    // Self := Other * Self.
    void MultiplyLeft(const TMMatrix& Other);

    // The point (X, Y, Z) replaced by its image; every partial sum is rounded
    // to float.
    void TransformXYZ(float& X, float& Y, float& Z) const;
    // The same on double variables; the partial sums are doubles, each
    // result is rounded to float before it is written back.
    void TransformXYZDouble(double& X, double& Y, double& Z) const;
    // The direction (X, Y, Z) through the upper 3x3 block only.
    void RotateXYZ(float& X, float& Y, float& Z) const;
    std::unique_ptr<TMVector> TransformVector(const TMVector& V) const;
    std::unique_ptr<TMVector> RotateVector(const TMVector& V) const;
    // Origin as a point, direction as a direction (not normalised).
    std::unique_ptr<TMRay> TransformRay(const TMRay& R) const;

    // True when every element of the upper 3x3 differs from Other's by less
    // than 0.01; Delta := Other's translation - this translation, written
    // only then.
    bool SameRotation(const TMMatrix& Other, TVector3f& Delta) const;
    // Euclidean distance over all 16 elements.
    float DistanceTo(const TMMatrix& Other) const;
    // True when (0, 0, 1) as a point lands within Tolerance of the z axis.
    bool KeepsZAxis(double Tolerance) const;
    // Self := Self * R, R the rotation about z x V by the angle between z and
    // V, V the image of the z axis; nothing happens when |z x V| is not above
    // Tolerance. This sets a matrix that tilts about an axis in the xy plane
    // upright again.
    void StraightenZAxis(double Tolerance);
    // Splits Other^-1 * Self into a translation, a turn about z (in the usual
    // counter-clockwise sense, -pi/2..pi/2) and scales; false when it is not
    // of that form (see the implementation for what is written then).
    bool DecomposeZRotation(const TMMatrix& Other, TVector3f& Translation, TVector3f& Scale, float& Angle) const;

    // 16 numbers column by column, each as "%e " with 17 significant digits,
    // so the text ends with a blank and reads back exactly.
    std::string GetAsText() const;
    // Reads 16 blank-separated numbers column by column. A token that is no
    // number (an empty one too) raises EConvertError; the elements read
    // before it stay in place.
    void SetAsText(const std::string& Text);

    // 64 bytes: the 16 elements as little-endian IEEE floats row by row.
    void SaveToStream(TStream& Stream) const;
    // Raises the stream's read error when fewer than 64 bytes are there; the
    // matrix is then unchanged.
    void LoadFromStream(TStream& Stream);

    TMatrix4f m;
};

class TMOutbox {
public:
    // Empty, Min = Max = (0, 0, 0).
    TMOutbox();

    static std::unique_ptr<TMOutbox> Create();
    static std::unique_ptr<TMOutbox> CreateFromOutbox(const TOutbox& Box);
    // Not empty; the order of the corners is not checked.
    static std::unique_ptr<TMOutbox> CreateFromMinMax(const TVector3f& AMin, const TVector3f& AMax);

    void Clear();
    void SetFromOutbox(const TOutbox& Box);
    // Min and Max whatever Empty says; component 3 is 0.
    void GetOutbox(TOutbox& Box) const;
    // The point, first transformed by Matrix when one is given, added to the
    // box; the first point of an empty box becomes both corners.
    void AddPoint(const TMMatrix* Matrix, float X, float Y, float Z);
    // The eight corners of Box through AddPoint; Box's Empty is not looked at.
    void AddTransformedOutbox(const TMOutbox& Box, const TMMatrix* Matrix);

    std::unique_ptr<TMVector> Min;
    std::unique_ptr<TMVector> Max;
    bool Empty = true;
};

// m0*m4*m8 + m1*m5*m6 + m2*m3*m7 - m2*m4*m6 - m0*m5*m7 - m1*m3*m8
float Determinant3f(const TDeterminant& M);

// Box growth rule: per axis the minimum takes a value it is not greater than
// or equal to, the maximum one it is greater than.
void ExtendOutbox(TOutbox& Box, const TOutbox& Other);
void ExtendOutboxShifted(TOutbox& Box, const TOutbox& Other, const TVector3f& Offset);
// Strict on every axis: boxes that only touch do not overlap.
bool OutboxesOverlap(const TOutbox& A, const TOutbox& B);
bool OutboxesNear(const TOutbox& A, const TOutbox& B, double Tolerance);
void OutboxCorner(const TOutbox& Box, int32_t K, TVector3f& P);

// Centre of the circle through three points; Exception "invalid triangle"
// when they are collinear or coincide.
TVector3f TriangleCircumcentre(const TVector3f& A, const TVector3f& B, const TVector3f& C);
// Distance of P from the line through L1 and L2, and the foot point.
float PointLineDistance(const TVector3f& L1, const TVector3f& L2, const TVector3f& P, TVector3f& Foot);
// True when the foot of P lies on the closed segment A-B; otherwise Foot is
// the nearer end. Dist is not written for a segment shorter than 1e-5.
bool ProjectPointOnSegment(const TVector3f& A, const TVector3f& B, const TVector3f& P, TVector3f& Foot,
                           float& Dist);
float PointPlaneDistance(const TVector3f& PlanePoint, const TVector3f& Normal, const TVector3f& P);
// Signed distance of the lines through A1-B1 and A2-B2 and their closest
// points.
float LineLineClosestPoints(const TVector3f& A1, const TVector3f& B1, const TVector3f& A2, const TVector3f& B2,
                            TVector3f& P1, TVector3f& P2);
// A*X = B by Gaussian elimination with partial pivoting; false (X not
// written) when a pivot is below 1e-5.
bool SolveLinear3x3(const TMatrix3f& A, const TVector3f& B, TVector3f& X);
// Radius, azimuth Phi and polar angle Theta.
void CartesianToSpherical(double X, double Y, double Z, double& Radius, double& Phi, double& Theta);
void SwapSingles(float& A, float& B);

// "%e %e %e" of x, y, z.
std::string Vector3fToText(const TVector3f& V);
// Three blank-separated numbers; raises EConvertError at the first token
// that is no number, keeping the values read before it.
void TextToVector3f(const std::string& Text, TVector3f& V);
