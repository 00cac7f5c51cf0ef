#pragma once
// Small float vector helpers of the marking code. Every result is a float,
// as the markings keep their points.

#include <cmath>

#include "foundation/math/Unit_VectorTypes.h"

inline TVector3f MkAdd(const TVector3f& a, const TVector3f& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline TVector3f MkSub(const TVector3f& a, const TVector3f& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline TVector3f MkScale(const TVector3f& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float MkDot(const TVector3f& a, const TVector3f& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline TVector3f MkCross(const TVector3f& a, const TVector3f& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float MkLengthSqr(const TVector3f& a) { return MkDot(a, a); }
inline float MkLength(const TVector3f& a) { return std::sqrt(MkLengthSqr(a)); }
// Normalised when longer than 0.0001, otherwise unchanged.
inline TVector3f MkNormalizedSafe(const TVector3f& a)
{
    const float l = MkLength(a);
    return l > 0.0001f ? MkScale(a, 1.0f / l) : a;
}
inline TVector3f MkMid(const TVector3f& a, const TVector3f& b) { return MkScale(MkAdd(a, b), 0.5f); }
inline bool MkFinite(const TVector3f& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
