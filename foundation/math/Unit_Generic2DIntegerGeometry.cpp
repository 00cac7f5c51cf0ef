#include "foundation/math/Unit_Generic2DIntegerGeometry.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/Unit_Exception.h"

namespace {

int32_t SignOf(int64_t v)
{
    return (v > 0) - (v < 0);
}

// x*x + y*y, exact: each square is at most 2^62, so the sum fits unsigned 64 bits.
uint64_t SquaredLength(const TGI2D_Int32Vector& v)
{
    return static_cast<uint64_t>(int64_t(v.x) * v.x) + static_cast<uint64_t>(int64_t(v.y) * v.y);
}

} // namespace

int32_t GI2D_Quadrant(const TGI2D_Int32Vector& v)
{
    if (v.y == 0) {
        if (v.x > 0) {
            return 0;
        }
        if (v.x < 0) {
            return 4;
        }
        throw Exception("invalid quadrant");
    }
    if (v.y > 0) {
        if (v.x > 0) {
            return 1;
        }
        return v.x == 0 ? 2 : 3;
    }
    if (v.x < 0) {
        return 5;
    }
    return v.x == 0 ? 6 : 7;
}

bool GI2D_SegmentsCross(const TGI2D_Int32Vector& A, const TGI2D_Int32Vector& B,
                        const TGI2D_Int32Vector& C, const TGI2D_Int32Vector& D)
{
    const int32_t s1 = SignOf(GI2D_Orientation(A, B, C));
    const int32_t s2 = SignOf(GI2D_Orientation(A, B, D));
    const int32_t s3 = SignOf(GI2D_Orientation(C, D, A));
    const int32_t s4 = SignOf(GI2D_Orientation(C, D, B));
    return s1 * s2 <= 0 && s3 * s4 <= 0;
}

double GI2D_Angle(const TGI2D_Int32Vector& A, const TGI2D_Int32Vector& B,
                  const TGI2D_Int32Vector& C)
{
    const TGI2D_Int32Vector u = GI2D_Sub(A, B);
    const TGI2D_Int32Vector v = GI2D_Sub(C, B);
    const uint64_t lu = SquaredLength(u);
    const uint64_t lv = SquaredLength(v);
    if (lu == 0 || lv == 0) {
        return 0.0;
    }
    // Both products are exact in extended precision, so the one input on
    // which the 64-bit dot product wraps (all components -2^31) is right too.
    const long double dot = static_cast<long double>(int64_t(u.x) * v.x) +
                            static_cast<long double>(int64_t(u.y) * v.y);
    double c = static_cast<double>(dot / (std::sqrt(static_cast<long double>(lu)) *
                                          std::sqrt(static_cast<long double>(lv))));
    c = std::clamp(c, -1.0, 1.0);
    return std::acos(c);
}

float GI2D_Length(const TGI2D_Int32Vector& v)
{
    return static_cast<float>(std::sqrt(static_cast<double>(SquaredLength(v))));
}

float GI2D_Distance(const TGI2D_Int32Vector& a, const TGI2D_Int32Vector& b)
{
    return GI2D_Length(GI2D_Sub(a, b));
}

float GI2D_TwiceMinHeight(const TGI2D_Int32Vector& A, const TGI2D_Int32Vector& B,
                          const TGI2D_Int32Vector& C)
{
    // Twice the area, exactly: a 32-bit product would wrap for triangles
    // whose doubled area passes 2^31 and give a meaningless height.
    const int64_t cross = GI2D_Orientation(A, B, C);
    if (cross == 0) {
        return 0.0f;
    }
    const uint64_t t = cross < 0 ? 0 - static_cast<uint64_t>(cross) : static_cast<uint64_t>(cross);
    const long double twice = 2.0L * static_cast<long double>(t);
    const float h1 = static_cast<float>(twice / GI2D_Distance(B, A));
    const float h2 = static_cast<float>(twice / GI2D_Distance(C, A));
    const float h3 = static_cast<float>(twice / GI2D_Distance(C, B));
    return std::min({h1, h2, h3});
}
