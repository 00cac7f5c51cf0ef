#pragma once
// The plain vector, matrix and box records that all geometry and rendering
// code passes around. They are values without ownership, standard layout and
// trivially copyable, so they can be written to and read from binary formats
// as they are. This header needs nothing but the standard library on purpose:
// containers, render models and file formats include it without pulling in
// any of the routines.
//
// Vectors have named components and can also be indexed (0 = x, 1 = y,
// 2 = z, 3 = w). Matrices are indexed [row][column]; the graphics library's
// column-major form TOGLmatrix4f keeps element (row r, column c) at 4*c + r.

#include <array>
#include <cstdint>

struct TVector3i {
    int32_t x, y, z;

    int32_t& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const int32_t& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

struct TVector3f {
    float x, y, z;

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const float& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

struct TVector3d {
    double x, y, z;

    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const double& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

struct TVector4f {
    float x, y, z, w;

    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    const float& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
};

struct TVector4d {
    double x, y, z, w;

    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    const double& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
};

// Row-major matrices: M[row][column].
using TMatrix3f = std::array<TVector3f, 3>;
using TMatrix3d = std::array<std::array<double, 3>, 3>;
using TMatrix4f = std::array<std::array<float, 4>, 4>;
using TMatrix4d = std::array<std::array<double, 4>, 4>;

// Column-major matrices as the graphics library takes them.
using TOGLmatrix4f = std::array<float, 16>;
using TOGLmatrix4d = std::array<double, 16>;

struct TSphere {
    TVector3f Centre;
    float Radius;
};

// Axis-aligned bounding box: the minimum corner, then the maximum corner.
// Components 0..2 are x, y, z; component 3 is not used (written as 0 where a
// box is built from an outbox object, ignored otherwise). There is no empty
// flag; an empty box is the business of whoever keeps one.
struct TOutbox {
    TVector4f Min;
    TVector4f Max;

    // 0 = Min, 1 = Max.
    TVector4f& operator[](int i) { return i == 0 ? Min : Max; }
    const TVector4f& operator[](int i) const { return i == 0 ? Min : Max; }
};

using PVector3i = TVector3i*;
using PVector3f = TVector3f*;
using PVector3d = TVector3d*;
using PVector4f = TVector4f*;
using PVector4d = TVector4d*;
using PMatrix3f = TMatrix3f*;
using PMatrix3d = TMatrix3d*;
using PMatrix4f = TMatrix4f*;
using PMatrix4d = TMatrix4d*;
using POGLmatrix4f = TOGLmatrix4f*;
using POGLmatrix4d = TOGLmatrix4d*;
using PSphere = TSphere*;
using POutbox = TOutbox*;

static_assert(sizeof(TVector3f) == 12 && sizeof(TVector4f) == 16 && sizeof(TVector3d) == 24);
static_assert(sizeof(TMatrix4f) == 64 && sizeof(TOGLmatrix4f) == 64 && sizeof(TOutbox) == 32);
