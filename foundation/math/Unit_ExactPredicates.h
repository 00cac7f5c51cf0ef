#pragma once
// Filtered exact predicates on GMP rationals: the sign of an orientation,
// the order of two exact coordinates and the position of a point against a
// triangle. Each answer is first sought with interval arithmetic on doubles
// read straight from the rationals' limbs (no GMP call); only when the
// interval of the result contains zero does GMP decide. The answers are
// always the exact ones.
//
// A process-wide switch turns the filters off (every call then goes to GMP),
// so the tests can run the same work both ways; process-wide counters record
// the calls and the GMP fallbacks.

#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>

#include "foundation/math/Unit_GMP.h"
#include "foundation/math/Unit_Generic2DIntegerGeometry.h"

struct TExactPredicateCounters {
    int64_t Calls;
    int64_t Fallbacks;
};

void SetExactPredicateFilters(bool Enabled);
bool ExactPredicateFiltersEnabled();
TExactPredicateCounters GetExactPredicateCounters();
void ResetExactPredicateCounters();

// The next double towards minus or plus infinity, as std::nextafter with an
// infinite target gives it, without the library call: the filters step every
// bound they compute.
inline double NextDoubleDown(double V)
{
    if (V != V || V == -std::numeric_limits<double>::infinity())
        return V;
    if (V == 0.0)
        return -std::numeric_limits<double>::denorm_min();
    const uint64_t b = std::bit_cast<uint64_t>(V);
    return std::bit_cast<double>(V > 0.0 ? b - 1 : b + 1);
}
inline double NextDoubleUp(double V) { return -NextDoubleDown(-V); }

// A closed interval of doubles that contains an exact value.
struct TExactInterval {
    double Lo;
    double Hi;
};

// An enclosure of the integer or rational; infinite bounds when the value is
// beyond the double range (the filter then never decides). Lo equals Hi
// only when the value is that double exactly.
TExactInterval MPZToInterval(const TMPZ_Struct* Z);
TExactInterval MPQToInterval(const TMPQ_Struct* Q);

// Holds the scratch rationals of the exact path, so a predicate allocates
// nothing. One instance per thread; it counts its own calls (no shared
// counter is touched per call) and the process-wide counters add up the live
// instances and those that are gone.
class TExactPredicates {
public:
    explicit TExactPredicates(TGMPLibrary* Library);
    ~TExactPredicates();
    TExactPredicates(const TExactPredicates&) = delete;
    TExactPredicates& operator=(const TExactPredicates&) = delete;

    // The sign of (B - A) x (C - A): +1 when C lies to the left of the
    // direction from A to B, -1 to its right, 0 on its line.
    int32_t Orientation(const TMPQ_Struct* AX, const TMPQ_Struct* AY, const TMPQ_Struct* BX,
                        const TMPQ_Struct* BY, const TMPQ_Struct* CX, const TMPQ_Struct* CY);
    // -1, 0 or +1 as A is below, equal to or above B.
    int32_t Compare(const TMPQ_Struct* A, const TMPQ_Struct* B);
    // The same two signs for callers that test the same rationals many
    // times: IA and the others are what MPQToInterval gives for them, read
    // once by the caller.
    int32_t Orientation(const TMPQ_Struct* AX, const TMPQ_Struct* AY, const TMPQ_Struct* BX, const TMPQ_Struct* BY,
                        const TMPQ_Struct* CX, const TMPQ_Struct* CY, const TExactInterval& IAX,
                        const TExactInterval& IAY, const TExactInterval& IBX, const TExactInterval& IBY,
                        const TExactInterval& ICX, const TExactInterval& ICY);
    int32_t Compare(const TMPQ_Struct* A, const TMPQ_Struct* B, const TExactInterval& IA, const TExactInterval& IB);
    // Different floors or an integer on either side decide without GMP; the
    // floors are exact, so this is no filter and runs in both modes. Inline:
    // the point dictionaries compare integer points in their millions.
    int32_t CompareNumbers(const TMPQNumber& A, const TMPQNumber& B)
    {
        CountCall();
        if (A.Floor != B.Floor)
            return A.Floor < B.Floor ? -1 : 1;
        if (A.Exact == nullptr || B.Exact == nullptr) {
            if (A.Exact == nullptr && B.Exact == nullptr)
                return 0;
            return A.Exact == nullptr ? -1 : 1; // the integer is the floor of the other
        }
        return CompareExactNumbers(A.Exact, B.Exact);
    }
    // pfDegenerate for a triangle of zero area, else where P lies: pfOnNode
    // on a corner, pfOnEdge on a side, pfInFace inside, pfOutside.
    TGI2D_PointInFaceState PointInTriangle(const TMPQ_Struct* PX, const TMPQ_Struct* PY,
                                           const TMPQ_Struct* const TX[3], const TMPQ_Struct* const TY[3]);

    TGMPLibrary* Library() const { return FLibrary; }

private:
    // Two rationals with the same floor.
    int32_t CompareExactNumbers(const TMPQ_Struct* A, const TMPQ_Struct* B);
    int32_t ExactOrientation(const TMPQ_Struct* AX, const TMPQ_Struct* AY, const TMPQ_Struct* BX,
                             const TMPQ_Struct* BY, const TMPQ_Struct* CX, const TMPQ_Struct* CY);

    // Only the owning thread writes them; readers of the process-wide
    // counters load them from other threads.
    void CountCall() { FCalls.store(FCalls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    void CountFallback()
    {
        FFallbacks.store(FFallbacks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }

    friend TExactPredicateCounters GetExactPredicateCounters();
    friend void ResetExactPredicateCounters();

    TGMPLibrary* FLibrary;
    TMPQ_Struct FS[6];
    std::atomic<int64_t> FCalls{0};
    std::atomic<int64_t> FFallbacks{0};
    TExactPredicates* FPrevLive = nullptr;
    TExactPredicates* FNextLive = nullptr;
};
