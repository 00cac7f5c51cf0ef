#include "foundation/math/Unit_ExactPredicates.h"

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

// Why the filters are safe. Every double below is the bound of an interval
// known to contain the exact value. Reading a limb into a double rounds to
// nearest, a sum, difference, product or quotient of doubles rounds to
// nearest as well (IEEE 754, the only mode this program runs in), so each
// computed bound is within half a unit in the last place of the true bound,
// also for subnormal results. Stepping each lower bound one double down and
// each upper bound one double up (nextafter) therefore keeps the exact value
// inside. A value that does not fit the double range gives infinite bounds,
// which never decide. A sign is taken from the filter only when the whole
// interval lies on one side of zero; otherwise GMP computes it.

namespace {

std::atomic<bool> FiltersEnabled{true};

// The live predicate objects and the counts of those already gone.
std::mutex CounterLock;
TExactPredicates* LiveInstances = nullptr;
int64_t GoneCalls = 0;
int64_t GoneFallbacks = 0;

constexpr double Inf = std::numeric_limits<double>::infinity();

inline double Down(double V) { return NextDoubleDown(V); }
inline double Up(double V) { return NextDoubleUp(V); }

inline TExactInterval Whole() { return {-Inf, Inf}; }
inline bool Finite(const TExactInterval& A) { return std::isfinite(A.Lo) && std::isfinite(A.Hi); }

inline TExactInterval Add(const TExactInterval& A, const TExactInterval& B)
{
    return {Down(A.Lo + B.Lo), Up(A.Hi + B.Hi)};
}
inline TExactInterval Sub(const TExactInterval& A, const TExactInterval& B)
{
    return {Down(A.Lo - B.Hi), Up(A.Hi - B.Lo)};
}
inline double Min(double A, double B) { return B < A ? B : A; }
inline double Max(double A, double B) { return B > A ? B : A; }
inline TExactInterval Mul(const TExactInterval& A, const TExactInterval& B)
{
    const double p1 = A.Lo * B.Lo, p2 = A.Lo * B.Hi, p3 = A.Hi * B.Lo, p4 = A.Hi * B.Hi;
    // Without a NaN (an infinite bound times zero) plain comparisons give
    // what fmin and fmax give, and they are not library calls; both zeros
    // step to the same bound.
    if (p1 == p1 && p2 == p2 && p3 == p3 && p4 == p4)
        return {Down(Min(Min(p1, p2), Min(p3, p4))), Up(Max(Max(p1, p2), Max(p3, p4)))};
    return {Down(std::fmin(std::fmin(p1, p2), std::fmin(p3, p4))), Up(std::fmax(std::fmax(p1, p2), std::fmax(p3, p4)))};
}
inline TExactInterval Limb(TMPLimb L)
{
    const double v = static_cast<double>(L);
    if (L <= (TMPLimb(1) << 53))
        return {v, v}; // exact
    return {Down(v), Up(v)};
}
// 2^(64 k) for k = 0 .. 13, each exact.
constexpr std::array<double, 14> LimbPowers = [] {
    std::array<double, 14> p{};
    double v = 1.0;
    for (double& x : p) {
        x = v;
        v *= 18446744073709551616.0;
    }
    return p;
}();

// +1 or -1 when the interval excludes zero, 0 when it does not decide.
inline int32_t IntervalSign(const TExactInterval& A)
{
    if (A.Lo > 0.0)
        return 1;
    if (A.Hi < 0.0)
        return -1;
    return 0;
}

} // namespace

void SetExactPredicateFilters(bool Enabled) { FiltersEnabled.store(Enabled, std::memory_order_relaxed); }
bool ExactPredicateFiltersEnabled() { return FiltersEnabled.load(std::memory_order_relaxed); }
TExactPredicateCounters GetExactPredicateCounters()
{
    std::lock_guard<std::mutex> lock(CounterLock);
    TExactPredicateCounters c{GoneCalls, GoneFallbacks};
    for (TExactPredicates* p = LiveInstances; p != nullptr; p = p->FNextLive) {
        c.Calls += p->FCalls.load(std::memory_order_relaxed);
        c.Fallbacks += p->FFallbacks.load(std::memory_order_relaxed);
    }
    return c;
}
void ResetExactPredicateCounters()
{
    std::lock_guard<std::mutex> lock(CounterLock);
    GoneCalls = GoneFallbacks = 0;
    for (TExactPredicates* p = LiveInstances; p != nullptr; p = p->FNextLive) {
        p->FCalls.store(0, std::memory_order_relaxed);
        p->FFallbacks.store(0, std::memory_order_relaxed);
    }
}

TExactInterval MPZToInterval(const TMPZ_Struct* Z)
{
    const int32_t n = Z->mp_size < 0 ? -Z->mp_size : Z->mp_size;
    if (n == 0)
        return {0.0, 0.0};
    // 2^(64 * 15) is far beyond the double range; such values never decide.
    if (n > 15)
        return Whole();
    TExactInterval r;
    if (n == 1)
        r = Limb(Z->mp_d[0]);
    else {
        // The two top limbs, plus [0, 1) units of 2^(64 (n - 2)) for the rest.
        TExactInterval top = Limb(Z->mp_d[n - 1]);
        top = {top.Lo * 18446744073709551616.0, top.Hi * 18446744073709551616.0}; // exact scaling
        r = Add(top, Limb(Z->mp_d[n - 2]));
        if (n > 2)
            r.Hi = Up(r.Hi + 1.0);
        // A power of two scales exactly (up to the overflow to infinity that
        // ldexp gives as well), without the library call.
        const double scale = LimbPowers[n - 2];
        r = {r.Lo * scale, r.Hi * scale};
        if (!Finite(r))
            return Whole();
    }
    if (Z->mp_size < 0)
        r = {-r.Hi, -r.Lo};
    return r;
}

TExactInterval MPQToInterval(const TMPQ_Struct* Q)
{
    const TExactInterval num = MPZToInterval(&Q->mp_num);
    const TExactInterval den = MPZToInterval(&Q->mp_den);
    if (!Finite(num) || !Finite(den) || den.Lo <= 0.0)
        return Whole();
    if (den.Lo == 1.0 && den.Hi == 1.0)
        return num;
    TExactInterval r;
    if (num.Lo >= 0.0)
        r = {Down(num.Lo / den.Hi), Up(num.Hi / den.Lo)};
    else if (num.Hi <= 0.0)
        r = {Down(num.Lo / den.Lo), Up(num.Hi / den.Hi)};
    else
        r = {Down(num.Lo / den.Lo), Up(num.Hi / den.Lo)};
    return Finite(r) ? r : Whole();
}

TExactPredicates::TExactPredicates(TGMPLibrary* Library) : FLibrary(Library)
{
    for (TMPQ_Struct& q : FS)
        FLibrary->MPQ_init(&q);
    std::lock_guard<std::mutex> lock(CounterLock);
    FNextLive = LiveInstances;
    if (LiveInstances != nullptr)
        LiveInstances->FPrevLive = this;
    LiveInstances = this;
}

TExactPredicates::~TExactPredicates()
{
    for (TMPQ_Struct& q : FS)
        FLibrary->MPQ_clear(&q);
    std::lock_guard<std::mutex> lock(CounterLock);
    GoneCalls += FCalls.load(std::memory_order_relaxed);
    GoneFallbacks += FFallbacks.load(std::memory_order_relaxed);
    (FPrevLive != nullptr ? FPrevLive->FNextLive : LiveInstances) = FNextLive;
    if (FNextLive != nullptr)
        FNextLive->FPrevLive = FPrevLive;
}

int32_t TExactPredicates::ExactOrientation(const TMPQ_Struct* AX, const TMPQ_Struct* AY, const TMPQ_Struct* BX,
                                           const TMPQ_Struct* BY, const TMPQ_Struct* CX, const TMPQ_Struct* CY)
{
    CountFallback();
    TGMPLibrary& g = *FLibrary;
    g.MPQ_sub(&FS[0], BX, AX);
    g.MPQ_sub(&FS[1], CY, AY);
    g.MPQ_sub(&FS[2], BY, AY);
    g.MPQ_sub(&FS[3], CX, AX);
    g.MPQ_mul(&FS[4], &FS[0], &FS[1]);
    g.MPQ_mul(&FS[5], &FS[2], &FS[3]);
    const int c = g.MPQ_cmp(&FS[4], &FS[5]);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int32_t TExactPredicates::Orientation(const TMPQ_Struct* AX, const TMPQ_Struct* AY, const TMPQ_Struct* BX,
                                      const TMPQ_Struct* BY, const TMPQ_Struct* CX, const TMPQ_Struct* CY)
{
    CountCall();
    if (ExactPredicateFiltersEnabled()) {
        const TExactInterval ax = MPQToInterval(AX), ay = MPQToInterval(AY);
        const TExactInterval d =
            Sub(Mul(Sub(MPQToInterval(BX), ax), Sub(MPQToInterval(CY), ay)),
                Mul(Sub(MPQToInterval(BY), ay), Sub(MPQToInterval(CX), ax)));
        if (const int32_t s = IntervalSign(d); s != 0)
            return s;
    }
    return ExactOrientation(AX, AY, BX, BY, CX, CY);
}

int32_t TExactPredicates::Compare(const TMPQ_Struct* A, const TMPQ_Struct* B)
{
    CountCall();
    if (ExactPredicateFiltersEnabled()) {
        const TExactInterval a = MPQToInterval(A), b = MPQToInterval(B);
        if (a.Hi < b.Lo)
            return -1;
        if (a.Lo > b.Hi)
            return 1;
    }
    CountFallback();
    const int c = FLibrary->MPQ_cmp(A, B);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int32_t TExactPredicates::Orientation(const TMPQ_Struct* AX, const TMPQ_Struct* AY, const TMPQ_Struct* BX,
                                      const TMPQ_Struct* BY, const TMPQ_Struct* CX, const TMPQ_Struct* CY,
                                      const TExactInterval& IAX, const TExactInterval& IAY,
                                      const TExactInterval& IBX, const TExactInterval& IBY,
                                      const TExactInterval& ICX, const TExactInterval& ICY)
{
    CountCall();
    if (ExactPredicateFiltersEnabled()) {
        const TExactInterval d = Sub(Mul(Sub(IBX, IAX), Sub(ICY, IAY)), Mul(Sub(IBY, IAY), Sub(ICX, IAX)));
        if (const int32_t s = IntervalSign(d); s != 0)
            return s;
    }
    return ExactOrientation(AX, AY, BX, BY, CX, CY);
}

int32_t TExactPredicates::Compare(const TMPQ_Struct* A, const TMPQ_Struct* B, const TExactInterval& IA,
                                  const TExactInterval& IB)
{
    CountCall();
    if (ExactPredicateFiltersEnabled()) {
        if (IA.Hi < IB.Lo)
            return -1;
        if (IA.Lo > IB.Hi)
            return 1;
        // A bound-free enclosure is the value itself.
        if (IA.Lo == IA.Hi && IB.Lo == IB.Hi)
            return 0;
    }
    CountFallback();
    const int c = FLibrary->MPQ_cmp(A, B);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

int32_t TExactPredicates::CompareExactNumbers(const TMPQ_Struct* A, const TMPQ_Struct* B)
{
    if (ExactPredicateFiltersEnabled()) {
        const TExactInterval a = MPQToInterval(A), b = MPQToInterval(B);
        if (a.Hi < b.Lo)
            return -1;
        if (a.Lo > b.Hi)
            return 1;
    }
    CountFallback();
    const int c = FLibrary->MPQ_cmp(A, B);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

TGI2D_PointInFaceState TExactPredicates::PointInTriangle(const TMPQ_Struct* PX, const TMPQ_Struct* PY,
                                                         const TMPQ_Struct* const TX[3],
                                                         const TMPQ_Struct* const TY[3])
{
    const int32_t o = Orientation(TX[0], TY[0], TX[1], TY[1], TX[2], TY[2]);
    if (o == 0)
        return pfDegenerate;
    int32_t zeros = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t j = (i + 1) % 3;
        const int32_t s = Orientation(TX[i], TY[i], TX[j], TY[j], PX, PY) * o;
        if (s < 0)
            return pfOutside;
        zeros += s == 0 ? 1 : 0;
    }
    return zeros >= 2 ? pfOnNode : (zeros == 1 ? pfOnEdge : pfInFace);
}
