#include "mesh/model/Unit_QGM_MeshHoleTria.h"

#include <algorithm>

#include <cmath>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/containers/Unit_CalculationThread.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshHole.h"

namespace {

// Closes the progress intervals a run opened, also when it is cancelled, so
// the caller's handler is left as it was given.
class TIntervalGuard {
public:
    explicit TIntervalGuard(TProgressHandler* AProgress) : FProgress(AProgress) {}
    // Intervals still open here belong to a run that ends by an error; the
    // progress report of closing them may raise as well, and is dropped.
    ~TIntervalGuard()
    {
        if (FProgress != nullptr)
            for (; FOpen > 0; --FOpen)
                try {
                    FProgress->PopInterval();
                } catch (...) {
                }
    }
    TIntervalGuard(const TIntervalGuard&) = delete;
    TIntervalGuard& operator=(const TIntervalGuard&) = delete;

    void Push(float EndPercent)
    {
        if (FProgress == nullptr)
            return;
        FProgress->PushInterval(EndPercent);
        ++FOpen;
    }
    void Pop()
    {
        if (FProgress == nullptr || FOpen == 0)
            return;
        // Counted first: the report may raise after the interval is closed.
        --FOpen;
        FProgress->PopInterval();
    }

private:
    TProgressHandler* FProgress;
    int32_t FOpen = 0;
};

// Half the length of (Q - R) x (P - R); DegenerateWeight below the limit.
inline float WeightOf(const TVector3f& p, const TVector3f& q, const TVector3f& r)
{
    const float ax = q.x - r.x, ay = q.y - r.y, az = q.z - r.z;
    const float bx = p.x - r.x, by = p.y - r.y, bz = p.z - r.z;
    const float cx = ay * bz - az * by;
    const float cy = az * bx - ax * bz;
    const float cz = ax * by - ay * bx;
    const float l = std::sqrt(cx * cx + cy * cy + cz * cz);
    // A NaN length (a node at infinity) counts as degenerate too.
    if (!(l >= TMeshHoleTria::DegenerateLimit))
        return TMeshHoleTria::DegenerateWeight;
    return l * 0.5f;
}

TVector3f EntryPosition(const TMeshHole& Hole, int32_t I)
{
    const rMeshHoleNode* entry = Hole.GetNodeEntry(I);
    if (entry == nullptr || entry->Node == nullptr)
        return {0.0f, 0.0f, 0.0f};
    return {entry->Node->X, entry->Node->Y, entry->Node->Z};
}

} // namespace

void TMeshHoleTria::Reset(TMeshHole* AHole)
{
    FTriangles.clear();
    FBlocked.clear();
    FHole = AHole;
}

void TMeshHoleTria::SetBlockedChords(const std::vector<std::pair<int32_t, int32_t>>& Chords)
{
    FBlocked.clear();
    const int32_t n = FHole != nullptr ? FHole->GetNodeCount() : 0;
    for (auto [a, b] : Chords) {
        if (a > b)
            std::swap(a, b);
        if (a < 0 || b >= n || a == b)
            continue;
        if (FBlocked.empty())
            FBlocked.resize(static_cast<size_t>(n));
        FBlocked[static_cast<size_t>(a)].push_back(b);
    }
    for (std::vector<int32_t>& list : FBlocked)
        std::sort(list.begin(), list.end());
}

bool TMeshHoleTria::IsBlocked(int32_t A, int32_t B) const
{
    const std::vector<int32_t>& list = FBlocked[static_cast<size_t>(std::min(A, B))];
    return !list.empty() && std::binary_search(list.begin(), list.end(), std::max(A, B));
}

void TMeshHoleTria::GetTriangle(int32_t I, int32_t& A, int32_t& B, int32_t& C) const
{
    if (I < 0 || I >= GetTriangleCount())
        throw EListError(Format("List index out of bounds (%d)", I));
    const TMeshHoleTriangle& t = FTriangles[static_cast<size_t>(I)];
    A = t.A;
    B = t.B;
    C = t.C;
}

void TMeshHoleTria::AddTriangle(int32_t A, int32_t B, int32_t C) { FTriangles.push_back({A, B, C}); }

float TMeshHoleTria::TriangleWeight(int32_t A, int32_t B, int32_t C) const
{
    return WeightOf(EntryPosition(*FHole, A), EntryPosition(*FHole, B), EntryPosition(*FHole, C));
}

void TMeshHoleTria::Triangulate(const TMeshHoleTriaCancel& Cancel, TProgressHandler* Progress)
{
    const int32_t n = FHole != nullptr ? FHole->GetNodeCount() : 0;
    if (n < 3)
        return;
    auto checkCancel = [&Cancel]() {
        if (Cancel && Cancel())
            throw ECalculationTerminated();
    };

    // The least weight of the sub-polygon i .. k closed by the chord back to
    // i is kept twice, by its first node (row i, ascending k) and by its
    // last (column k, ascending i), so that the inner loop over the split
    // node j reads both of its terms from consecutive memory.
    // SplitTable[d][i] is the node the best triangle on chord (i, i + d + 1)
    // uses.
    std::vector<TVector3f> pos;
    std::vector<float> rowCost, colCost;
    std::vector<size_t> rowStart(static_cast<size_t>(n)), colStart(static_cast<size_t>(n));
    std::vector<std::vector<int32_t>> split;
    try {
        pos.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            pos[static_cast<size_t>(i)] = EntryPosition(*FHole, i);
        size_t rows = 0;
        for (int32_t i = 0; i < n; ++i) {
            rowStart[static_cast<size_t>(i)] = rows;
            rows += static_cast<size_t>(n - 1 - i);
            colStart[static_cast<size_t>(i)] = static_cast<size_t>(i) * static_cast<size_t>(i - 1) / 2;
        }
        rowCost.assign(rows, 0.0f);
        colCost.assign(rows, 0.0f);
        split.resize(static_cast<size_t>(n - 1));
        for (int32_t d = 0; d <= n - 2; ++d) {
            if (d % CancelRowInterval == 0)
                checkCancel();
            split[static_cast<size_t>(d)].assign(static_cast<size_t>(n - 1 - d), -1);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory");
    }
    auto row = [&](int32_t i, int32_t k) -> float& { return rowCost[rowStart[static_cast<size_t>(i)] + static_cast<size_t>(k - i - 1)]; };
    auto col = [&](int32_t i, int32_t k) -> float& { return colCost[colStart[static_cast<size_t>(k)] + static_cast<size_t>(i)]; };
    auto weight = [&](int32_t a, int32_t b, int32_t c) {
        return WeightOf(pos[static_cast<size_t>(a)], pos[static_cast<size_t>(b)], pos[static_cast<size_t>(c)]);
    };

    TIntervalGuard intervals(Progress);
    intervals.Push(20.0f);
    const bool blocked = !FBlocked.empty();
    for (int32_t i = 0; i <= n - 3; ++i) {
        const float c = weight(i, i + 1, i + 2) + (blocked && IsBlocked(i, i + 2) ? BlockedChordWeight : 0.0f);
        row(i, i + 2) = c;
        col(i, i + 2) = c;
    }
    intervals.Pop();
    intervals.Push(80.0f);

    constexpr int32_t kSplitRun = 16;
    int64_t work = 0;
    for (int32_t s = 3; s <= n - 1; ++s) {
        const size_t d = static_cast<size_t>(s - 1);
        intervals.Push(static_cast<float>(s * 100 - 200) / static_cast<float>(n - 3));
        for (int32_t i = 0; i <= n - 1 - s; ++i) {
            const int32_t k = i + s;
            // fromI[fromBase + j] = cost (i, j), toK[j] = cost (j, k); the
            // base may wrap below zero, which unsigned sums undo.
            const float* fromI = rowCost.data();
            const size_t fromBase = rowStart[static_cast<size_t>(i)] - static_cast<size_t>(i + 1);
            const float* toK = colCost.data() + colStart[static_cast<size_t>(k)];
            int32_t best = i + 1;
            float bestCost = weight(i, best, k) + toK[best] + 0.0f;
            const bool chordIK = blocked && IsBlocked(i, k);
            if (blocked)
                bestCost += BlockedChordWeight * static_cast<float>(chordIK + IsBlocked(best, k));
            for (int32_t j = i + 2; j <= k - 1;) {
                // The best cost only falls, so a run of splits none of whose
                // two parts comes below it now is skipped as a whole, as
                // each of them would be one by one; the test of a run is a
                // few packed additions and compares.
                const int32_t runEnd = std::min(j + kSplitRun, k);
                bool any = false;
#if defined(__SSE2__)
                if (runEnd - j == kSplitRun) {
                    const __m128 limit = _mm_set1_ps(bestCost);
                    const float* a = toK + j;
                    const float* b = fromI + (fromBase + static_cast<size_t>(j));
                    __m128 below = _mm_setzero_ps();
                    for (int32_t t = 0; t < kSplitRun; t += 4)
                        below = _mm_or_ps(below, _mm_cmplt_ps(_mm_add_ps(_mm_loadu_ps(a + t), _mm_loadu_ps(b + t)), limit));
                    any = _mm_movemask_ps(below) != 0;
                } else
#endif
                    for (int32_t t = j; t < runEnd; ++t)
                        any |= toK[t] + fromI[fromBase + static_cast<size_t>(t)] < bestCost;
                if (!any) {
                    j = runEnd;
                    continue;
                }
                for (; j < runEnd; ++j) {
                    // Weights are not negative and rounding keeps the order
                    // of sums, so a split whose two parts alone reach the
                    // best cannot beat it: its triangle need not be weighed.
                    const float parts = toK[j] + fromI[fromBase + static_cast<size_t>(j)];
                    if (!(parts < bestCost))
                        continue;
                    float c = weight(i, j, k) + toK[j] + fromI[fromBase + static_cast<size_t>(j)];
                    if (blocked)
                        c += BlockedChordWeight * static_cast<float>(chordIK + IsBlocked(i, j) + IsBlocked(j, k));
                    if (c < bestCost) {
                        bestCost = c;
                        best = j;
                    }
                }
            }
            row(i, k) = bestCost;
            col(i, k) = bestCost;
            split[d][static_cast<size_t>(i)] = best;
            work += k - i - 1;
            if (work > CancelWorkBudget) {
                checkCancel();
                work = 0;
            }
        }
        intervals.Pop();
    }
    intervals.Pop();
    rowCost.clear();
    rowCost.shrink_to_fit();
    colCost.clear();
    colCost.shrink_to_fit();

    Traceback(split, n - 1);
}

void TMeshHoleTria::Traceback(const std::vector<std::vector<int32_t>>& SplitTable, int32_t Last)
{
    // The sub-polygon (I, K) lists its left part, its splitting triangle,
    // then its right part. An explicit stack keeps deep loops off the call
    // stack: a frame is first expanded, then (Emit) gives its triangle.
    struct TFrame {
        int32_t I, K, J;
        bool Emit;
    };
    std::vector<TFrame> stack;
    stack.push_back({0, Last, -1, false});
    while (!stack.empty()) {
        const TFrame f = stack.back();
        stack.pop_back();
        if (f.Emit) {
            AddTriangle(f.I, f.J, f.K);
            continue;
        }
        if (f.K == f.I + 2) {
            AddTriangle(f.I, f.I + 1, f.K);
            continue;
        }
        const int32_t j = SplitTable[static_cast<size_t>(f.K - f.I - 1)][static_cast<size_t>(f.I)];
        // Pushed in reverse of the order they are to come out.
        if (f.K != j + 1)
            stack.push_back({j, f.K, -1, false});
        stack.push_back({f.I, f.K, j, true});
        if (j != f.I + 1)
            stack.push_back({f.I, j, -1, false});
    }
}
