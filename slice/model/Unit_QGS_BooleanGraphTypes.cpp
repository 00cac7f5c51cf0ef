/*
 * Does the exact arithmetic on mixed numbers and keeps a cache of record blocks for each thread.
 * Sums, differences, means and fractions are formed in checked 64-bit steps and pass through
 * NormaliseMixed, which restores 0 <= Num < Den or raises EIntOverflow. The cache pairs Take with
 * Give by byte size, so a block must go back with the size it was taken with.
 */
#include "slice/model/Unit_QGS_BooleanGraphTypes.h"

#include <new>
#include <vector>

#include "foundation/math/Unit_IntegerVectors.h"

using namespace BooleanMath;

namespace {

constexpr size_t cCachedBytes = 8u << 20;

struct TBlockCache {
    struct TSizeClass {
        size_t Bytes;
        std::vector<void*> Blocks;
    };
    std::vector<TSizeClass> Classes;
    // Bytes of the blocks now in the lists; Take lowers it and Give raises it, so it has to stay
    // in step with them.
    size_t Held = 0;
    ~TBlockCache()
    {
        for (TSizeClass& c : Classes) {
            for (void* b : c.Blocks)
                ::operator delete(b);
        }
    }
    TSizeClass* Find(size_t Bytes)
    {
        for (TSizeClass& c : Classes) {
            if (c.Bytes == Bytes)
                return &c;
        }
        return nullptr;
    }
};

thread_local TBlockCache gBlockCache;

} // namespace

void* BooleanMemory::Take(size_t Bytes)
{
    TBlockCache& cache = gBlockCache;
    if (TBlockCache::TSizeClass* c = cache.Find(Bytes); c != nullptr && !c->Blocks.empty()) {
        void* b = c->Blocks.back();
        c->Blocks.pop_back();
        cache.Held -= Bytes;
        return b;
    }
    return ::operator new(Bytes);
}

// A block that would push the cache past cCachedBytes is freed at once. One given back on another
// thread joins that thread's cache.
void BooleanMemory::Give(void* Block, size_t Bytes) noexcept
{
    if (Block == nullptr)
        return;
    TBlockCache& cache = gBlockCache;
    if (cache.Held + Bytes <= cCachedBytes) {
        try {
            TBlockCache::TSizeClass* c = cache.Find(Bytes);
            if (c == nullptr) {
                cache.Classes.push_back(TBlockCache::TSizeClass{Bytes, {}});
                c = &cache.Classes.back();
            }
            c->Blocks.push_back(Block);
            // Counted after push_back, so a throw there leaves Held as it was and the block is
            // freed.
            cache.Held += Bytes;
            return;
        } catch (...) {
            // No room to remember it: freed below.
        }
    }
    ::operator delete(Block);
}

// Example: Int 2, Num -7, Den 3 gives q = -3, so Int becomes -1, the remainder -1 becomes 2, and
// the result is -1 + 2/3.
TMixedNumber NormaliseMixed(int64_t Int, int64_t Num, int64_t Den)
{
    if (Den == 0)
        Overflow();
    if (Den < 0) {
        Den = Neg(Den);
        Num = Neg(Num);
    }
    // Floor division splits off the whole part whatever the sign of Num.
    const int64_t q = FloorDiv(Num, Den);
    Int = Add(Int, q);
    Num %= Den;
    if (Num < 0)
        Num += Den;
    if (Den > INT32_MAX) {
        const int64_t g = Int64GreatestCommonDivisor(Num, Den);
        if (g > 1) {
            Num /= g;
            Den /= g;
        }
        if (Den > INT32_MAX)
            Overflow();
    }
    return TMixedNumber{static_cast<int32_t>(Num), static_cast<int32_t>(Den), To32(Int)};
}

TMixedNumber MixedFromFraction(int64_t Num, int64_t Den)
{
    if (Den == 0)
        Overflow();
    const int64_t g = Int64GreatestCommonDivisor(Num, Den);
    if (g > 1) {
        Num /= g;
        Den /= g;
    }
    return NormaliseMixed(0, Num, Den);
}

int32_t CompareMixedWithFraction(const TMixedNumber& A, int64_t N, int64_t D)
{
    // A = (Int Den + Num) / Den against N / D, both denominators positive.
    const __int128 l = (static_cast<__int128>(A.Int) * A.Den + A.Num) * D;
    const __int128 r = static_cast<__int128>(N) * A.Den;
    return (l < r) ? -1 : ((l > r) ? 1 : 0);
}

TMixedNumber MixedSum(const TMixedNumber& A, const TMixedNumber& B)
{
    const int64_t num = Add(Mul(A.Num, B.Den), Mul(B.Num, A.Den));
    return NormaliseMixed(Add(A.Int, B.Int), num, Mul(A.Den, B.Den));
}

TMixedNumber MixedDifference(const TMixedNumber& A, const TMixedNumber& B)
{
    const int64_t num = Sub(Mul(A.Num, B.Den), Mul(B.Num, A.Den));
    return NormaliseMixed(Sub(A.Int, B.Int), num, Mul(A.Den, B.Den));
}

// Example: 1 + 1/2 and 2 have ints 3, half 1 and dens 2; num is 1 + 1 * 2 = 3 over 4, so the mean
// is 1 + 3/4.
TMixedNumber MixedMean(const TMixedNumber& A, const TMixedNumber& B)
{
    // (IA + IB) / 2 + (NA DB + NB DA) / (2 DA DB), the odd unit of the
    // whole parts moved into the fraction.
    const int64_t ints = Add(A.Int, B.Int);
    const int64_t half = FloorDiv(ints, 2);
    const int64_t dens = Mul(A.Den, B.Den);
    int64_t num = Add(Mul(A.Num, B.Den), Mul(B.Num, A.Den));
    num = Add(num, Mul(ints - 2 * half, dens));
    return NormaliseMixed(half, num, Mul(2, dens));
}

// Num is never negative, so a negative Int decides alone: -1 + 2/3 is below zero.
int32_t MixedSign(const TMixedNumber& A)
{
    if (A.Int > 0 || (A.Int == 0 && A.Num > 0))
        return 1;
    return (A.Int == 0 && A.Num == 0) ? 0 : -1;
}
