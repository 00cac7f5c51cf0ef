#pragma once
// Exact 3D integer vector arithmetic for grid coordinates, with the same
// width rule as the planar routines of Unit_Generic2DIntegerGeometry:
// 32-bit results wrap (on unsigned values), 64-bit results from 32-bit
// inputs use full 64-bit products, 64-bit inputs compute modulo 2^64.
//
// The predicates (parallel, collinear) and lengths answer exactly for every
// input: a wrapped product can make two different values compare equal or a
// sum of squares negative, which would give wrong answers without any sign
// of trouble.

#include <cstdint>

struct TInt32Vector {
    int32_t x;
    int32_t y;
    int32_t z;
};

struct TInt64Vector {
    int64_t x;
    int64_t y;
    int64_t z;
};

// Bounds belong to the box.
struct TInt32Outbox {
    TInt32Vector min;
    TInt32Vector max;
};

inline TInt32Vector MakeInt32Vector(int32_t x, int32_t y, int32_t z)
{
    return {x, y, z};
}

namespace IntVectorDetail {
inline int32_t Add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int64_t Add64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t Sub64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t Mul64(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
} // namespace IntVectorDetail

inline TInt32Vector Int32VectorAdd(const TInt32Vector& a, const TInt32Vector& b)
{
    using namespace IntVectorDetail;
    return {Add32(a.x, b.x), Add32(a.y, b.y), Add32(a.z, b.z)};
}

inline TInt32Vector Int32VectorSub(const TInt32Vector& a, const TInt32Vector& b)
{
    using namespace IntVectorDetail;
    return {Sub32(a.x, b.x), Sub32(a.y, b.y), Sub32(a.z, b.z)};
}

inline TInt64Vector Int64VectorAdd(const TInt64Vector& a, const TInt64Vector& b)
{
    using namespace IntVectorDetail;
    return {Add64(a.x, b.x), Add64(a.y, b.y), Add64(a.z, b.z)};
}

inline TInt64Vector Int64VectorSub(const TInt64Vector& a, const TInt64Vector& b)
{
    using namespace IntVectorDetail;
    return {Sub64(a.x, b.x), Sub64(a.y, b.y), Sub64(a.z, b.z)};
}

// Exact difference of two 32-bit vectors.
inline TInt64Vector Int32VectorSubTo64(const TInt32Vector& a, const TInt32Vector& b)
{
    return {int64_t(a.x) - b.x, int64_t(a.y) - b.y, int64_t(a.z) - b.z};
}

// Exact 64-bit products; the sum wraps modulo 2^64 only beyond 2^63.
inline int64_t Int32VectorDot(const TInt32Vector& a, const TInt32Vector& b)
{
    using namespace IntVectorDetail;
    return Add64(Add64(int64_t(a.x) * b.x, int64_t(a.y) * b.y), int64_t(a.z) * b.z);
}

inline int32_t Int32VectorDot32(const TInt32Vector& a, const TInt32Vector& b)
{
    using namespace IntVectorDetail;
    return Add32(Add32(Mul32(a.x, b.x), Mul32(a.y, b.y)), Mul32(a.z, b.z));
}

inline int64_t Int64VectorDot(const TInt64Vector& a, const TInt64Vector& b)
{
    using namespace IntVectorDetail;
    return Add64(Add64(Mul64(a.x, b.x), Mul64(a.y, b.y)), Mul64(a.z, b.z));
}

inline int64_t Int64Int32VectorDot(const TInt64Vector& a, const TInt32Vector& b)
{
    return Int64VectorDot(a, {b.x, b.y, b.z});
}

inline int64_t Int32Int64VectorDot(const TInt32Vector& a, const TInt64Vector& b)
{
    return Int64VectorDot({a.x, a.y, a.z}, b);
}

// a x b with every component exact (a difference of two products of 32-bit
// factors always fits 64 bits).
inline TInt64Vector Int32VectorCross(const TInt32Vector& a, const TInt32Vector& b)
{
    return {int64_t(a.y) * b.z - int64_t(a.z) * b.y, int64_t(a.z) * b.x - int64_t(a.x) * b.z,
            int64_t(a.x) * b.y - int64_t(a.y) * b.x};
}

inline TInt32Vector Int32VectorCross32(const TInt32Vector& a, const TInt32Vector& b)
{
    using namespace IntVectorDetail;
    return {Sub32(Mul32(a.y, b.z), Mul32(a.z, b.y)), Sub32(Mul32(a.z, b.x), Mul32(a.x, b.z)),
            Sub32(Mul32(a.x, b.y), Mul32(a.y, b.x))};
}

inline TInt64Vector Int64VectorCross(const TInt64Vector& a, const TInt64Vector& b)
{
    using namespace IntVectorDetail;
    return {Sub64(Mul64(a.y, b.z), Mul64(a.z, b.y)), Sub64(Mul64(a.z, b.x), Mul64(a.x, b.z)),
            Sub64(Mul64(a.x, b.y), Mul64(a.y, b.x))};
}

// Square root of the exact sum of squares.
double Int32VectorLength(const TInt32Vector& v);
double Int64VectorLength(const TInt64Vector& v);

// True when all three components of a x b are 0, products exact.
inline bool Int32VectorsParallel(const TInt32Vector& a, const TInt32Vector& b)
{
    return int64_t(a.y) * b.z == int64_t(a.z) * b.y && int64_t(a.z) * b.x == int64_t(a.x) * b.z &&
           int64_t(a.x) * b.y == int64_t(a.y) * b.x;
}

// The same on 64-bit components, products exact in 128 bits.
bool Int64VectorsParallel(const TInt64Vector& a, const TInt64Vector& b);

// True when (Q-P) x (R-P) is the zero vector: differences in 32 bits,
// products in 64 bits; stops at the first non-zero component.
bool Int32PointsCollinear(const TInt32Vector& P, const TInt32Vector& Q, const TInt32Vector& R);

inline bool Int32VectorsEqual(const TInt32Vector& a, const TInt32Vector& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// -1, 0, +1 by x, then y, then z.
inline int32_t CompareInt32Vectors(const TInt32Vector& a, const TInt32Vector& b)
{
    if (a.x != b.x) {
        return a.x < b.x ? -1 : 1;
    }
    if (a.y != b.y) {
        return a.y < b.y ? -1 : 1;
    }
    if (a.z != b.z) {
        return a.z < b.z ? -1 : 1;
    }
    return 0;
}

// With Start set the corner becomes the point; otherwise each coordinate of
// the corner is lowered (raised) to the point's where that is smaller (larger).
void Int32VectorMinInto(TInt32Vector& Corner, const TInt32Vector& Point, bool Start);
void Int32VectorMaxInto(TInt32Vector& Corner, const TInt32Vector& Point, bool Start);
void Int64VectorMinInto(TInt64Vector& Corner, const TInt64Vector& Point, bool Start);
void Int64VectorMaxInto(TInt64Vector& Corner, const TInt64Vector& Point, bool Start);

// Overlap on x, y and z, touching included.
bool Int32BoxesOverlap(const TInt32Vector& Min1, const TInt32Vector& Max1, const TInt32Vector& Min2,
                       const TInt32Vector& Max2);
bool Int64BoxesOverlap(const TInt64Vector& Min1, const TInt64Vector& Max1, const TInt64Vector& Min2,
                       const TInt64Vector& Max2);

inline bool Int32OutboxesOverlap(const TInt32Outbox& a, const TInt32Outbox& b)
{
    return Int32BoxesOverlap(a.min, a.max, b.min, b.max);
}

// Greatest common divisor by Euclid's repeated 64-bit remainder; (a, 0)
// gives |a|. Never negative, (0, 0) gives 0; EIntOverflow when the result
// would be 2^63 (INT64_MIN against 0 or INT64_MIN).
int64_t Int64GreatestCommonDivisor(int64_t a, int64_t b);

// The three values in ascending order.
TInt32Vector SortThreeInts(int32_t a, int32_t b, int32_t c);

inline int32_t IntSign(int32_t v)
{
    return (v > 0) - (v < 0);
}
inline int32_t Int64Sign(int64_t v)
{
    return (v > 0) - (v < 0);
}
inline int32_t IntMin(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
inline int32_t IntMax(int32_t a, int32_t b)
{
    return a > b ? a : b;
}
inline int64_t Int64Min(int64_t a, int64_t b)
{
    return a < b ? a : b;
}
inline int64_t Int64Max(int64_t a, int64_t b)
{
    return a > b ? a : b;
}
