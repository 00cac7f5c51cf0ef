#pragma once
// Double-precision helpers the cameras share: conversion between the
// graphics library's column-major matrices and row-major work matrices,
// rigid transforms, right-handed rotations (a positive angle turns
// counter-clockwise seen from the axis tip, unlike the TMMatrix
// constructors), the orthographic projection and pixel rounding.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_VectorMath.h"
#include "foundation/math/Unit_VectorTypes.h"

inline TMatrix4d ViewRows(const TOGLmatrix4f& G)
{
    TMatrix4d m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[r][c] = G[4 * c + r];
        }
    }
    return m;
}

inline TOGLmatrix4f ViewGL(const TMatrix4d& M)
{
    TOGLmatrix4f g{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            g[4 * c + r] = static_cast<float>(M[r][c]);
        }
    }
    return g;
}

inline TOGLmatrix4f ViewIdentityGL()
{
    TOGLmatrix4f g{};
    g[0] = g[5] = g[10] = g[15] = 1.0f;
    return g;
}

// Widens a range without extent (or a reversed one of no extent) by 1 to
// either side, so that a projection built on it stays finite.
inline void ViewWidenRange(double& Low, double& High)
{
    if (!(std::fabs(High - Low) > 1e-12)) {
        double mid = std::isfinite(Low) ? Low : 0.0;
        Low = mid - 1.0;
        High = mid + 1.0;
    }
}

// The matrix of the graphics library's orthographic projection of the box
// Left..Right, Bottom..Top, view depths -Near..-Far.
inline TOGLmatrix4f ViewOrthoGL(double Left, double Right, double Bottom, double Top, double Near, double Far)
{
    ViewWidenRange(Left, Right);
    ViewWidenRange(Bottom, Top);
    ViewWidenRange(Near, Far);
    TMatrix4d m{};
    m[0][0] = 2.0 / (Right - Left);
    m[1][1] = 2.0 / (Top - Bottom);
    m[2][2] = -2.0 / (Far - Near);
    m[0][3] = -(Right + Left) / (Right - Left);
    m[1][3] = -(Top + Bottom) / (Top - Bottom);
    m[2][3] = -(Far + Near) / (Far - Near);
    m[3][3] = 1.0;
    return ViewGL(m);
}

inline TVector3d ViewTransformPoint(const TMatrix4d& M, const TVector3d& P)
{
    return TVector3d{M[0][0] * P.x + M[0][1] * P.y + M[0][2] * P.z + M[0][3],
                     M[1][0] * P.x + M[1][1] * P.y + M[1][2] * P.z + M[1][3],
                     M[2][0] * P.x + M[2][1] * P.y + M[2][2] * P.z + M[2][3]};
}

inline TMatrix3d ViewRotation3(const TMatrix4d& M)
{
    TMatrix3d r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r[i][j] = M[i][j];
        }
    }
    return r;
}

inline TVector3d ViewTransform3(const TMatrix3d& M, const TVector3d& V)
{
    return TVector3d{M[0][0] * V.x + M[0][1] * V.y + M[0][2] * V.z, M[1][0] * V.x + M[1][1] * V.y + M[1][2] * V.z,
                     M[2][0] * V.x + M[2][1] * V.y + M[2][2] * V.z};
}

// False (R untouched) when M is singular or not a number.
inline bool ViewInvert3(const TMatrix3d& M, TMatrix3d& R)
{
    double c00 = M[1][1] * M[2][2] - M[1][2] * M[2][1];
    double c01 = M[1][2] * M[2][0] - M[1][0] * M[2][2];
    double c02 = M[1][0] * M[2][1] - M[1][1] * M[2][0];
    double det = M[0][0] * c00 + M[0][1] * c01 + M[0][2] * c02;
    if (!(std::fabs(det) > 1e-30) || !std::isfinite(det)) {
        return false;
    }
    double f = 1.0 / det;
    R[0][0] = c00 * f;
    R[0][1] = (M[0][2] * M[2][1] - M[0][1] * M[2][2]) * f;
    R[0][2] = (M[0][1] * M[1][2] - M[0][2] * M[1][1]) * f;
    R[1][0] = c01 * f;
    R[1][1] = (M[0][0] * M[2][2] - M[0][2] * M[2][0]) * f;
    R[1][2] = (M[0][2] * M[1][0] - M[0][0] * M[1][2]) * f;
    R[2][0] = c02 * f;
    R[2][1] = (M[0][1] * M[2][0] - M[0][0] * M[2][1]) * f;
    R[2][2] = (M[0][0] * M[1][1] - M[0][1] * M[1][0]) * f;
    return true;
}

inline TMatrix3d ViewRotationX(double A)
{
    double c = std::cos(A), s = std::sin(A);
    return TMatrix3d{{{1.0, 0.0, 0.0}, {0.0, c, -s}, {0.0, s, c}}};
}

inline TMatrix3d ViewRotationY(double A)
{
    double c = std::cos(A), s = std::sin(A);
    return TMatrix3d{{{c, 0.0, s}, {0.0, 1.0, 0.0}, {-s, 0.0, c}}};
}

inline TMatrix3d ViewRotationZ(double A)
{
    double c = std::cos(A), s = std::sin(A);
    return TMatrix3d{{{c, -s, 0.0}, {s, c, 0.0}, {0.0, 0.0, 1.0}}};
}

// Rotation about a unit axis (Rodrigues).
inline TMatrix3d ViewRotationAxis(const TVector3d& U, double A)
{
    double c = std::cos(A), s = std::sin(A), t = 1.0 - c;
    return TMatrix3d{{{t * U.x * U.x + c, t * U.x * U.y - s * U.z, t * U.x * U.z + s * U.y},
                      {t * U.x * U.y + s * U.z, t * U.y * U.y + c, t * U.y * U.z - s * U.x},
                      {t * U.x * U.z - s * U.y, t * U.y * U.z + s * U.x, t * U.z * U.z + c}}};
}

// Rows made orthonormal again (Gram-Schmidt) when they nearly are, so that
// many small turns do not let a camera's rotation drift into a shear. A
// matrix that is far from a rotation is left as it is.
inline void ViewOrthonormalize(TMatrix3d& R)
{
    TVector3d x{R[0][0], R[0][1], R[0][2]}, y{R[1][0], R[1][1], R[1][2]};
    for (int i = 0; i < 3; ++i) {
        double len = std::sqrt(R[i][0] * R[i][0] + R[i][1] * R[i][1] + R[i][2] * R[i][2]);
        if (!(std::fabs(len - 1.0) < 0.01)) {
            return;
        }
    }
    VectorNormalize(x);
    y = VectorSub(y, VectorScale(x, VectorDot(x, y)));
    VectorNormalize(y);
    TVector3d z = VectorCross(x, y);
    for (int j = 0; j < 3; ++j) {
        R[0][j] = x[j];
        R[1][j] = y[j];
        R[2][j] = z[j];
    }
}

// M := the rigid transform with rotation R that takes the world point C to
// the view point VC.
inline void ViewSetRigid(TMatrix4d& M, const TMatrix3d& R, const TVector3d& VC, const TVector3d& C)
{
    TVector3d rc = ViewTransform3(R, C);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            M[i][j] = R[i][j];
        }
    }
    M[0][3] = VC.x - rc.x;
    M[1][3] = VC.y - rc.y;
    M[2][3] = VC.z - rc.z;
    M[3][0] = M[3][1] = M[3][2] = 0.0;
    M[3][3] = 1.0;
}

// Nearest integer (halves to even), clamped to the 32-bit range; 0 for a
// value that is no number.
inline int32_t ViewRoundToInt32(double V)
{
    if (std::isnan(V)) {
        return 0;
    }
    constexpr double lo = static_cast<double>(std::numeric_limits<int32_t>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(PascalRound(std::clamp(V, lo, hi)));
}
