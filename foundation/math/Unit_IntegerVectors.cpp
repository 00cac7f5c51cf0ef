/*
 * Computes lengths, parallel and collinear tests, bounding-box corners, box overlap, a three-value
 * sort and a greatest common divisor on integer vectors and scalars. Products are widened before
 * they are summed or compared: 32-bit factors to 64 bits, 64-bit factors to 128. The box routines
 * for both widths forward to shared templates, so a change there affects both. No state is kept
 * between calls; a box corner lives with the caller and is updated in place.
 */
#include "foundation/math/Unit_IntegerVectors.h"

#include "foundation/containers/Unit_Exception.h"

#include <cmath>

namespace {

using int128 = __int128;
using uint128 = unsigned __int128;

uint128 Square(int64_t v)
{
    // Negating after the conversion to unsigned gives the right magnitude even for INT64_MIN,
    // 2^63, whose square 2^126 still fits.
    const uint128 m = v < 0 ? uint128(0) - uint128(v) : uint128(v);
    return m * m;
}

// Overlap of [min1, max1] and [min2, max2]: one of the four end points lies
// in the other interval.
template <typename T>
bool IntervalsOverlap(T min1, T max1, T min2, T max2)
{
    // The last two tests catch the second interval lying inside the first: [0, 10] and [3, 4] pass
    // only through them. Closed comparisons make [0, 5] and [5, 9] overlap.
    return (min2 <= min1 && min1 <= max2) || (min2 <= max1 && max1 <= max2) ||
           (min1 <= min2 && min2 <= max1) || (min1 <= max2 && max2 <= max1);
}

template <typename V>
bool BoxesOverlap(const V& Min1, const V& Max1, const V& Min2, const V& Max2)
{
    return IntervalsOverlap(Min1.x, Max1.x, Min2.x, Max2.x) &&
           IntervalsOverlap(Min1.y, Max1.y, Min2.y, Max2.y) &&
           IntervalsOverlap(Min1.z, Max1.z, Min2.z, Max2.z);
}

template <typename V>
void MinInto(V& Corner, const V& Point, bool Start)
{
    // The first point of a box must come with Start set, since otherwise the corner's previous
    // contents take part in the comparison. Coordinates then move independently: (5, 1, 3)
    // followed by (2, 4, 3) leaves (2, 1, 3), which is neither point.
    if (Start) {
        Corner = Point;
        return;
    }
    if (Point.x < Corner.x) {
        Corner.x = Point.x;
    }
    if (Point.y < Corner.y) {
        Corner.y = Point.y;
    }
    if (Point.z < Corner.z) {
        Corner.z = Point.z;
    }
}

template <typename V>
void MaxInto(V& Corner, const V& Point, bool Start)
{
    if (Start) {
        Corner = Point;
        return;
    }
    if (Point.x > Corner.x) {
        Corner.x = Point.x;
    }
    if (Point.y > Corner.y) {
        Corner.y = Point.y;
    }
    if (Point.z > Corner.z) {
        Corner.z = Point.z;
    }
}

} // namespace

double Int32VectorLength(const TInt32Vector& v)
{
    // Each square is at most 2^62, so the sum of three fits unsigned 64 bits.
    const uint64_t s = static_cast<uint64_t>(int64_t(v.x) * v.x) +
                       static_cast<uint64_t>(int64_t(v.y) * v.y) +
                       static_cast<uint64_t>(int64_t(v.z) * v.z);
    return std::sqrt(static_cast<double>(s));
}

double Int64VectorLength(const TInt64Vector& v)
{
    // Squares of 64-bit components need 128 bits; the sum of three fits.
    const uint128 s = Square(v.x) + Square(v.y) + Square(v.z);
    return std::sqrt(static_cast<double>(s));
}

bool Int64VectorsParallel(const TInt64Vector& a, const TInt64Vector& b)
{
    // In 64 bits a product such as 2^32 * 2^32 would wrap to 0 and match a true zero. A zero
    // vector counts as parallel to every vector.
    return int128(a.y) * b.z == int128(a.z) * b.y && int128(a.z) * b.x == int128(a.x) * b.z &&
           int128(a.x) * b.y == int128(a.y) * b.x;
}

bool Int32PointsCollinear(const TInt32Vector& P, const TInt32Vector& Q, const TInt32Vector& R)
{
    // If Q or R coincides with P, one difference is zero and the answer is true.
    const TInt32Vector u = Int32VectorSub(Q, P);
    const TInt32Vector v = Int32VectorSub(R, P);
    if (int64_t(u.y) * v.z - int64_t(u.z) * v.y != 0) {
        return false;
    }
    if (int64_t(u.z) * v.x - int64_t(u.x) * v.z != 0) {
        return false;
    }
    return int64_t(u.x) * v.y - int64_t(u.y) * v.x == 0;
}

void Int32VectorMinInto(TInt32Vector& Corner, const TInt32Vector& Point, bool Start)
{
    MinInto(Corner, Point, Start);
}

void Int32VectorMaxInto(TInt32Vector& Corner, const TInt32Vector& Point, bool Start)
{
    MaxInto(Corner, Point, Start);
}

void Int64VectorMinInto(TInt64Vector& Corner, const TInt64Vector& Point, bool Start)
{
    MinInto(Corner, Point, Start);
}

void Int64VectorMaxInto(TInt64Vector& Corner, const TInt64Vector& Point, bool Start)
{
    MaxInto(Corner, Point, Start);
}

bool Int32BoxesOverlap(const TInt32Vector& Min1, const TInt32Vector& Max1, const TInt32Vector& Min2,
                       const TInt32Vector& Max2)
{
    return BoxesOverlap(Min1, Max1, Min2, Max2);
}

bool Int64BoxesOverlap(const TInt64Vector& Min1, const TInt64Vector& Max1, const TInt64Vector& Min2,
                       const TInt64Vector& Max2)
{
    return BoxesOverlap(Min1, Max1, Min2, Max2);
}

TInt32Vector SortThreeInts(int32_t a, int32_t b, int32_t c)
{
    // Three compare-and-swap steps suffice: the first two bring the largest value to c, the third
    // orders the rest. 3, 2, 1 becomes 2, 3, 1, then 2, 1, 3, then 1, 2, 3.
    if (a > b) {
        const int32_t t = a;
        a = b;
        b = t;
    }
    if (b > c) {
        const int32_t t = b;
        b = c;
        c = t;
    }
    if (a > b) {
        const int32_t t = a;
        a = b;
        b = t;
    }
    return {a, b, c};
}

int64_t Int64GreatestCommonDivisor(int64_t a, int64_t b)
{
    // Signed inputs are allowed (the 2D boolean graph passes signed
    // numerators). The remainder keeps the dividend's sign and is smaller in
    // magnitude than the divisor, so only the final value can be INT64_MIN,
    // whose magnitude does not fit.
    while (b != 0) {
        // INT64_MIN % -1 overflows in C++, so the remainder by -1, always 0, is supplied directly.
        // For (12, -18) the pairs run (-18, 12), (12, -6), (-6, 0), and the sign is dropped
        // afterwards to give 6.
        const int64_t r = (b == -1) ? 0 : a % b;
        a = b;
        b = r;
    }
    if (a < 0) {
        if (a == INT64_MIN)
            throw EIntOverflow();
        a = -a;
    }
    return a;
}
