#include "mesh/model/Unit_QGM_MeshHoleTria.h"

#include <algorithm>

#include <cmath>
#include <new>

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
    ~TIntervalGuard()
    {
        if (FProgress != nullptr)
            while (FOpen-- > 0)
                FProgress->PopInterval();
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
        FProgress->PopInterval();
        --FOpen;
    }

private:
    TProgressHandler* FProgress;
    int32_t FOpen = 0;
};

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
    const TVector3f p = EntryPosition(*FHole, A);
    const TVector3f q = EntryPosition(*FHole, B);
    const TVector3f r = EntryPosition(*FHole, C);
    const float ax = q.x - r.x, ay = q.y - r.y, az = q.z - r.z;
    const float bx = p.x - r.x, by = p.y - r.y, bz = p.z - r.z;
    const float cx = ay * bz - az * by;
    const float cy = az * bx - ax * bz;
    const float cz = ax * by - ay * bx;
    const float l = std::sqrt(cx * cx + cy * cy + cz * cz);
    // A NaN length (a node at infinity) counts as degenerate too.
    if (!(l >= DegenerateLimit))
        return DegenerateWeight;
    return l * 0.5f;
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

    // Row d holds the sub-polygons of span d + 1: Cost[d][i] is the least
    // weight of the polygon i .. i + d + 1 closed by the chord back to i,
    // SplitTable[d][i] the node its best triangle on that chord uses.
    std::vector<std::vector<float>> cost;
    std::vector<std::vector<int32_t>> split;
    try {
        cost.resize(static_cast<size_t>(n - 1));
        split.resize(static_cast<size_t>(n - 1));
        for (int32_t d = 0; d <= n - 2; ++d) {
            if (d % CancelRowInterval == 0)
                checkCancel();
            cost[static_cast<size_t>(d)].assign(static_cast<size_t>(n - 1 - d), -1.0f);
            split[static_cast<size_t>(d)].assign(static_cast<size_t>(n - 1 - d), -1);
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory");
    }
    for (float& c : cost[0])
        c = 0.0f;

    TIntervalGuard intervals(Progress);
    intervals.Push(20.0f);
    const bool blocked = !FBlocked.empty();
    for (int32_t i = 0; i <= n - 3; ++i)
        cost[1][static_cast<size_t>(i)] =
            TriangleWeight(i, i + 1, i + 2) + (blocked && IsBlocked(i, i + 2) ? BlockedChordWeight : 0.0f);
    intervals.Pop();
    intervals.Push(80.0f);

    int64_t work = 0;
    for (int32_t s = 3; s <= n - 1; ++s) {
        const size_t d = static_cast<size_t>(s - 1);
        intervals.Push(static_cast<float>(s * 100 - 200) / static_cast<float>(n - 3));
        for (int32_t i = 0; i <= n - 1 - s; ++i) {
            const int32_t k = i + s;
            int32_t best = i + 1;
            float bestCost = TriangleWeight(i, best, k) + cost[static_cast<size_t>(k - best - 1)][static_cast<size_t>(best)] +
                             cost[0][static_cast<size_t>(i)];
            const bool chordIK = blocked && IsBlocked(i, k);
            if (blocked)
                bestCost += BlockedChordWeight * static_cast<float>(chordIK + IsBlocked(best, k));
            for (int32_t j = i + 2; j <= k - 1; ++j) {
                float c = TriangleWeight(i, j, k) + cost[static_cast<size_t>(k - j - 1)][static_cast<size_t>(j)] +
                          cost[static_cast<size_t>(j - i - 1)][static_cast<size_t>(i)];
                if (blocked)
                    c += BlockedChordWeight * static_cast<float>(chordIK + IsBlocked(i, j) + IsBlocked(j, k));
                if (c < bestCost) {
                    bestCost = c;
                    best = j;
                }
            }
            cost[d][static_cast<size_t>(i)] = bestCost;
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
    cost.clear();
    cost.shrink_to_fit();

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
