#pragma once
// Helpers for the inner loops of the slice writers, which turn millions of
// points into a format's integers: rounding without library calls, and a
// contour's points a block's run at a time instead of one checked access
// per point.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/containers/Unit_Exception.h"
#include "slice/model/Unit_QGS_Slice.h"

// Exactly PascalRound (halves to the even neighbour) for |AValue| < 2^52;
// the callers check their range first. The fractional part of a double is
// exact, so the tie test sees the same value PascalRound sees.
inline int64_t RoundHalfEvenInRange(double AValue)
{
    // Without branches: the fraction's side of one half is random from
    // point to point, and mispredicted jumps would cost more than the rest.
    auto t = static_cast<int64_t>(AValue);
    t -= static_cast<int64_t>(static_cast<double>(t) > AValue);
    const double d = AValue - static_cast<double>(t);
    return t + (static_cast<int64_t>(d > 0.5) | (static_cast<int64_t>(d == 0.5) & (t & 1)));
}

// AValue (already in format units) rounded as RoundHalfEvenInRange when it
// lies strictly above ALow and at most AHigh; otherwise AOk becomes false and
// the result is 0. Lets a writer convert a whole contour and refuse it once
// at the end, instead of a test and jump per coordinate.
inline int64_t RoundChecked(double AValue, double ALow, double AHigh, bool& AOk)
{
    const bool inside = AValue > ALow && AValue <= AHigh;
    AOk = AOk && inside;
    return RoundHalfEvenInRange(inside ? AValue : 0.0);
}

#if defined(__SSE2__)
// Both lanes of C (inside the 32-bit range) rounded half to even into the
// two low 32-bit lanes: floor, then one step up above a half or at an odd
// half, without jumps.
inline __m128i RoundLanesHalfEven(__m128d C)
{
    // 64-bit lane masks to the two low 32-bit lanes.
    auto low32 = [](__m128d M) { return _mm_shuffle_epi32(_mm_castpd_si128(M), _MM_SHUFFLE(3, 3, 2, 0)); };
    __m128i t = _mm_cvttpd_epi32(C);
    t = _mm_add_epi32(t, low32(_mm_cmpgt_pd(_mm_cvtepi32_pd(t), C)));
    const __m128d d = _mm_sub_pd(C, _mm_cvtepi32_pd(t));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i odd = _mm_cmpeq_epi32(_mm_and_si128(t, one), one);
    const __m128i up = _mm_or_si128(low32(_mm_cmpgt_pd(d, half)), _mm_and_si128(low32(_mm_cmpeq_pd(d, half)), odd));
    return _mm_sub_epi32(t, up);
}
#endif

// Both coordinates of APoint divided by AUnits and rounded as RoundChecked
// with the bounds ALow < value <= AHigh, into AOut[0] (x) and AOut[1] (y);
// AOk as there. For bounds within +-2^30, or for points whose quotients
// lie within +-2^30 (then only a NaN fails the bounds): the two values go
// through one SSE2 register and 32-bit integers.
inline void RoundPointChecked(const TQGS_SlicePoint& APoint, double AUnits, double ALow, double AHigh, bool& AOk,
                              int32_t AOut[2])
{
#if defined(__SSE2__)
    __m128 f = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&APoint)));
    const __m128d v = _mm_div_pd(_mm_cvtps_pd(f), _mm_set1_pd(AUnits));
    const __m128d inside = _mm_and_pd(_mm_cmpgt_pd(v, _mm_set1_pd(ALow)), _mm_cmple_pd(v, _mm_set1_pd(AHigh)));
    AOk = AOk && _mm_movemask_pd(inside) == 3;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(AOut), RoundLanesHalfEven(_mm_and_pd(v, inside)));
#else
    AOut[0] = static_cast<int32_t>(RoundChecked(static_cast<double>(APoint.x) / AUnits, ALow, AHigh, AOk));
    AOut[1] = static_cast<int32_t>(RoundChecked(static_cast<double>(APoint.y) / AUnits, ALow, AHigh, AOk));
#endif
}

// RoundPointChecked for the points of a whole contour, with the bounds and
// the units set once and the bounds' verdict gathered without a jump per
// point: Round(P, Out) writes the same two values RoundPointChecked would,
// and Ok() is RoundPointChecked's AOk after all of them.
class TPointRounder {
public:
    TPointRounder(double AUnits, double ALow, double AHigh)
#if defined(__SSE2__)
        : FUnits(_mm_set1_pd(AUnits)), FLow(_mm_set1_pd(ALow)), FHigh(_mm_set1_pd(AHigh)),
          FInside(_mm_castsi128_pd(_mm_set1_epi32(-1)))
#else
        : FUnits(AUnits), FLow(ALow), FHigh(AHigh)
#endif
    {
    }

    // The two rounded values as 32-bit integers.
    void Round(const TQGS_SlicePoint& APoint, int32_t AOut[2])
    {
#if defined(__SSE2__)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(AOut), Rounded(APoint));
#else
        AOut[0] = static_cast<int32_t>(RoundChecked(static_cast<double>(APoint.x) / FUnits, FLow, FHigh, FOk));
        AOut[1] = static_cast<int32_t>(RoundChecked(static_cast<double>(APoint.y) / FUnits, FLow, FHigh, FOk));
#endif
    }
    // The low 16 bits of each, for bounds within 0 .. 65535.
    void Round(const TQGS_SlicePoint& APoint, uint16_t AOut[2])
    {
#if defined(__SSE2__)
        const int32_t v = _mm_cvtsi128_si32(_mm_shufflelo_epi16(Rounded(APoint), _MM_SHUFFLE(3, 3, 2, 0)));
        std::memcpy(AOut, &v, 4);
#else
        int32_t r[2];
        Round(APoint, r);
        AOut[0] = static_cast<uint16_t>(r[0]);
        AOut[1] = static_cast<uint16_t>(r[1]);
#endif
    }
    bool Ok() const
    {
#if defined(__SSE2__)
        return _mm_movemask_pd(FInside) == 3;
#else
        return FOk;
#endif
    }

private:
#if defined(__SSE2__)
    // RoundPointChecked's lanes, the verdict folded into FInside.
    __m128i Rounded(const TQGS_SlicePoint& APoint)
    {
        const __m128 f = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&APoint)));
        const __m128d v = _mm_div_pd(_mm_cvtps_pd(f), FUnits);
        const __m128d inside = _mm_and_pd(_mm_cmpgt_pd(v, FLow), _mm_cmple_pd(v, FHigh));
        FInside = _mm_and_pd(FInside, inside);
        return RoundLanesHalfEven(_mm_and_pd(v, inside));
    }

    __m128d FUnits, FLow, FHigh;
    __m128d FInside;
#else
    double FUnits, FLow, FHigh;
    bool FOk = true;
#endif
};

// The six decimal digits of AValue (below 10^6, leading zeros kept) at P,
// from one fixed-point product instead of three divisions: the upper 32
// bits of AValue * ceil(2^32 / 10^4) are AValue / 10^4, the lower ones the
// rest as a binary fraction, and each further pair of digits is the upper
// part of that fraction times 100. The rounding up of the factor stays
// below what would carry into a digit for every value below 10^6.
inline void WriteSixDigits(char* P, uint32_t AValue, const char APairs[200])
{
    uint64_t y = static_cast<uint64_t>(AValue) * 429497u;
    std::memcpy(P, APairs + 2 * (y >> 32), 2);
    y = static_cast<uint64_t>(static_cast<uint32_t>(y)) * 100u;
    std::memcpy(P + 2, APairs + 2 * (y >> 32), 2);
    y = static_cast<uint64_t>(static_cast<uint32_t>(y)) * 100u;
    std::memcpy(P + 4, APairs + 2 * (y >> 32), 2);
}

// Raises the text of EXCEPTION_SLICECOMMANDER_PART_TOO_BIG. Out of line, so
// the conversions that call it stay small enough to be inlined.
[[noreturn]] void ThrowPartTooBig();

// Calls AVisit(points, count) for the consecutive runs that make up the
// contour's points, in order: a contour's points lie one after the other
// within the slice's point blocks.
template <typename TVisit>
void ForEachContourRun(const TQGS_Slice& ASlice, const TQGS_SliceContour* AContour, TVisit&& AVisit)
{
    const int32_t n = AContour->PointCount;
    for (int32_t i = 0; i < n;) {
        const TQGS_SlicePoint* p = ASlice.GetContourPoint(AContour, i);
        const int32_t at = (AContour->FirstIndex + i) % TQGS_Slice::PointsPerBlock;
        const int32_t run = std::min(n - i, TQGS_Slice::PointsPerBlock - at);
        AVisit(p, run);
        i += run;
    }
}

// A layer's bytes as a writer's EncodeSlice makes them on a helper thread,
// in a buffer that grows by doubling and keeps its size. Writers whose
// header sums up all layers (box, counts) put the layer's share behind its
// bytes as a trailer; their ExportEncoded takes it off and merges it in
// layer order, as the layer-by-layer path does.
class TEncodedLayerBytes {
public:
    explicit TEncodedLayerBytes(std::vector<char>& ABuffer) : FBuffer(ABuffer) {}
    void WriteBuffer(const void* AData, int64_t ACount)
    {
        const auto n = static_cast<size_t>(ACount);
        if (FUsed + n > FBuffer.size()) {
            FBuffer.resize(std::max(FBuffer.size() * 2, FUsed + n));
        }
        std::memcpy(FBuffer.data() + FUsed, AData, n);
        FUsed += n;
    }
    // ACount more bytes at the end, for the caller to fill in place before
    // the next call; a writer that makes its values one by one saves the
    // copy through a buffer of its own. They lie at an offset that is the
    // sum of the sizes written before.
    char* Extend(int64_t ACount)
    {
        const auto n = static_cast<size_t>(ACount);
        if (FUsed + n > FBuffer.size()) {
            FBuffer.resize(std::max(FBuffer.size() * 2, FUsed + n));
        }
        char* p = FBuffer.data() + FUsed;
        FUsed += n;
        return p;
    }
    size_t Used() const { return FUsed; }

    template <typename T>
    void AppendTrailer(const T& ATrailer)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        WriteBuffer(&ATrailer, sizeof(T));
    }

private:
    std::vector<char>& FBuffer;
    size_t FUsed = 0;
};

// The trailer behind an encoded layer's bytes and the length of the bytes
// before it; "invalid encoded layer" when ALength cannot hold one.
template <typename T>
size_t TakeEncodedTrailer(const char* ABytes, size_t ALength, T& ATrailer)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (ABytes == nullptr || ALength < sizeof(T)) {
        throw Exception("invalid encoded layer");
    }
    std::memcpy(&ATrailer, ABytes + (ALength - sizeof(T)), sizeof(T));
    return ALength - sizeof(T);
}
