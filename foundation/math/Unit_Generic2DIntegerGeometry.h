#pragma once
// Exact planar predicates on 32-bit integer grid coordinates.
//
// Width rule: a routine with a 32-bit result computes in 32-bit two's
// complement and wraps on overflow (done on unsigned values, so the wrap is
// defined behaviour); a routine with a 64-bit result from 32-bit inputs forms
// every product as a full 64-bit product and adds in 64 bits, which is exact
// whenever the coordinate differences fit 32 bits (always the case for
// coordinates of magnitude below 2^30); routines on 64-bit inputs compute
// modulo 2^64. Nothing checks for overflow.
//
// The orientation tests return the exact 64-bit value: a 32-bit orientation
// gives wrong signs as soon as coordinate differences pass 46,341, which grid
// coordinates of the boolean code reach easily. The explicitly 32-bit
// GI2D_Cross32 and GI2D_Dot32 remain for callers that want the wrap.

#include <cstdint>

struct TGI2D_Int32Vector {
    int32_t x;
    int32_t y;
};

struct TGI2D_Int64Vector {
    int64_t x;
    int64_t y;
};

// Bounds belong to the box.
struct TGI2D_Int32Outbox {
    TGI2D_Int32Vector min;
    TGI2D_Int32Vector max;
};

struct TGI2D_Int32Triangle {
    TGI2D_Int32Vector p1;
    TGI2D_Int32Vector p2;
    TGI2D_Int32Vector p3;
};

// Answers of the users' point-in-triangle tests.
enum TGI2D_PointInFaceState { pfOutside, pfInFace, pfOnEdge, pfOnNode, pfDegenerate };

// Two's-complement wrapping helpers: unsigned arithmetic, converted back.
inline int32_t GI2D_Wrap32(uint32_t v) { return static_cast<int32_t>(v); }
inline int64_t GI2D_Wrap64(uint64_t v) { return static_cast<int64_t>(v); }

inline TGI2D_Int32Vector GI2D_Add(const TGI2D_Int32Vector& a, const TGI2D_Int32Vector& b)
{
    return {GI2D_Wrap32(static_cast<uint32_t>(a.x) + static_cast<uint32_t>(b.x)),
            GI2D_Wrap32(static_cast<uint32_t>(a.y) + static_cast<uint32_t>(b.y))};
}

inline TGI2D_Int32Vector GI2D_Sub(const TGI2D_Int32Vector& a, const TGI2D_Int32Vector& b)
{
    return {GI2D_Wrap32(static_cast<uint32_t>(a.x) - static_cast<uint32_t>(b.x)),
            GI2D_Wrap32(static_cast<uint32_t>(a.y) - static_cast<uint32_t>(b.y))};
}

inline TGI2D_Int64Vector GI2D_Add64(const TGI2D_Int64Vector& a, const TGI2D_Int64Vector& b)
{
    return {GI2D_Wrap64(static_cast<uint64_t>(a.x) + static_cast<uint64_t>(b.x)),
            GI2D_Wrap64(static_cast<uint64_t>(a.y) + static_cast<uint64_t>(b.y))};
}

inline TGI2D_Int64Vector GI2D_Sub64(const TGI2D_Int64Vector& a, const TGI2D_Int64Vector& b)
{
    return {GI2D_Wrap64(static_cast<uint64_t>(a.x) - static_cast<uint64_t>(b.x)),
            GI2D_Wrap64(static_cast<uint64_t>(a.y) - static_cast<uint64_t>(b.y))};
}

// a.x*b.x + a.y*b.y with exact 64-bit products; the sum wraps only when all
// four factors are -2^31.
inline int64_t GI2D_Dot(const TGI2D_Int32Vector& a, const TGI2D_Int32Vector& b)
{
    return GI2D_Wrap64(static_cast<uint64_t>(int64_t(a.x) * b.x) +
                       static_cast<uint64_t>(int64_t(a.y) * b.y));
}

inline int32_t GI2D_Dot32(const TGI2D_Int32Vector& a, const TGI2D_Int32Vector& b)
{
    return GI2D_Wrap32(static_cast<uint32_t>(a.x) * static_cast<uint32_t>(b.x) +
                       static_cast<uint32_t>(a.y) * static_cast<uint32_t>(b.y));
}

inline int64_t GI2D_Dot64(const TGI2D_Int64Vector& a, const TGI2D_Int64Vector& b)
{
    return GI2D_Wrap64(static_cast<uint64_t>(a.x) * static_cast<uint64_t>(b.x) +
                       static_cast<uint64_t>(a.y) * static_cast<uint64_t>(b.y));
}

inline int64_t GI2D_Dot32x64(const TGI2D_Int32Vector& a, const TGI2D_Int64Vector& b)
{
    return GI2D_Dot64({a.x, a.y}, b);
}

inline int64_t GI2D_Dot64x32(const TGI2D_Int64Vector& a, const TGI2D_Int32Vector& b)
{
    return GI2D_Dot64(a, {b.x, b.y});
}

// a.x*b.y - a.y*b.x, exact for all 32-bit inputs (the difference of two
// products of 32-bit factors always fits 64 bits). Positive when b lies
// counter-clockwise of a.
inline int64_t GI2D_Cross(const TGI2D_Int32Vector& a, const TGI2D_Int32Vector& b)
{
    return int64_t(a.x) * b.y - int64_t(a.y) * b.x;
}

inline int32_t GI2D_Cross32(const TGI2D_Int32Vector& a, const TGI2D_Int32Vector& b)
{
    return GI2D_Wrap32(static_cast<uint32_t>(a.x) * static_cast<uint32_t>(b.y) -
                       static_cast<uint32_t>(a.y) * static_cast<uint32_t>(b.x));
}

inline int64_t GI2D_Cross64(const TGI2D_Int64Vector& a, const TGI2D_Int64Vector& b)
{
    return GI2D_Wrap64(static_cast<uint64_t>(a.x) * static_cast<uint64_t>(b.y) -
                       static_cast<uint64_t>(a.y) * static_cast<uint64_t>(b.x));
}

inline int64_t GI2D_Cross32x64(const TGI2D_Int32Vector& a, const TGI2D_Int64Vector& b)
{
    return GI2D_Cross64({a.x, a.y}, b);
}

inline int64_t GI2D_Cross64x32(const TGI2D_Int64Vector& a, const TGI2D_Int32Vector& b)
{
    return GI2D_Cross64(a, {b.x, b.y});
}

// Direction class 0..7, counter-clockwise from the positive x axis, each
// half-axis a class of its own (even classes), the open quadrants odd.
// Raises Exception "invalid quadrant" for the zero vector.
int32_t GI2D_Quadrant(const TGI2D_Int32Vector& v);

// (B-A) x (C-A): differences in 32 bits, products and their difference in
// 64 bits. Positive when A, B, C turn counter-clockwise.
inline int64_t GI2D_Orientation(const TGI2D_Int32Vector& A, const TGI2D_Int32Vector& B,
                                const TGI2D_Int32Vector& C)
{
    return GI2D_Cross(GI2D_Sub(B, A), GI2D_Sub(C, A));
}

// Twice the signed area of the triangle, corners 1, 2, 3.
inline int64_t GI2D_TriangleOrientation(const TGI2D_Int32Triangle& t)
{
    return GI2D_Orientation(t.p1, t.p2, t.p3);
}

// True unless one segment has both end points strictly on one side of the
// other's line. Touching and collinear segments count as crossing.
bool GI2D_SegmentsCross(const TGI2D_Int32Vector& A, const TGI2D_Int32Vector& B,
                        const TGI2D_Int32Vector& C, const TGI2D_Int32Vector& D);

inline bool GI2D_PointInOutbox(const TGI2D_Int32Vector& p, const TGI2D_Int32Outbox& box)
{
    return box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y;
}

// Angle at B between B->A and B->C in radians (0..pi); 0 when A or C
// coincides with B.
double GI2D_Angle(const TGI2D_Int32Vector& A, const TGI2D_Int32Vector& B,
                  const TGI2D_Int32Vector& C);

float GI2D_Length(const TGI2D_Int32Vector& v);
float GI2D_Distance(const TGI2D_Int32Vector& a, const TGI2D_Int32Vector& b);

// Twice the smallest height of triangle A, B, C (0 when degenerate): a
// measure of how far the triangle is from degenerate.
float GI2D_TwiceMinHeight(const TGI2D_Int32Vector& A, const TGI2D_Int32Vector& B,
                          const TGI2D_Int32Vector& C);
