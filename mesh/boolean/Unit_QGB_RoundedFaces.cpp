#include "mesh/boolean/Unit_QGB_RoundedFaces.h"

#include "mesh/boolean/Unit_QGB_SingleOrient.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

namespace {

uint64_t EdgeKey(int32_t From, int32_t To)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(From)) << 32) | static_cast<uint32_t>(To);
}

// A directed edge used by two faces is not a manifold edge: nothing is
// mended across it.
constexpr int32_t Blocked = -2;

// Sign of ((B - A) x (C - A)) . W in rationals, which floats convert to
// exactly: Q[0..2] = B - A, Q[3..5] = C - A, Q[6..8] = W as SetW (k, W_k,
// A_k) writes it, Q[9..11] scratch.
template <typename F>
int32_t ExactTripleSign(TGMPLibrary* G, TMPQ_Struct* Q, const float* A, const float* B, const float* C, F&& SetW)
{
    for (int32_t k = 0; k < 3; ++k) {
        G->MPQ_set_d(&Q[9], A[k]);
        G->MPQ_set_d(&Q[k], B[k]);
        G->MPQ_sub(&Q[k], &Q[k], &Q[9]);
        G->MPQ_set_d(&Q[3 + k], C[k]);
        G->MPQ_sub(&Q[3 + k], &Q[3 + k], &Q[9]);
        SetW(k, &Q[6 + k], &Q[9]);
    }
    G->MPQ_set_si(&Q[11], 0, 1);
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t u = (k + 1) % 3, v = (k + 2) % 3;
        G->MPQ_mul(&Q[9], &Q[u], &Q[3 + v]);
        G->MPQ_mul(&Q[10], &Q[v], &Q[3 + u]);
        G->MPQ_sub(&Q[9], &Q[9], &Q[10]);
        G->MPQ_mul(&Q[9], &Q[9], &Q[6 + k]);
        G->MPQ_add(&Q[11], &Q[11], &Q[9]);
    }
    return MPQSign(&Q[11]);
}

// ---- exact tests on the written singles ----------------------------------

// The double forms below err by less than 1e-14 of the sum of the absolute
// terms (a few units in the last place of each difference and product);
// within that the sign is summed exactly from the singles' products.
class TSinglePredicates {
public:
    // Sign of ((B - A) x (C - A)) . (D - A).
    static int32_t Orient3(const float* A, const float* B, const float* C, const float* D)
    {
        double b[3], c[3], d[3];
        for (int32_t k = 0; k < 3; ++k) {
            b[k] = double(B[k]) - double(A[k]);
            c[k] = double(C[k]) - double(A[k]);
            d[k] = double(D[k]) - double(A[k]);
        }
        double s = 0, perm = 0;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t u = (k + 1) % 3, v = (k + 2) % 3;
            s += d[k] * (b[u] * c[v] - b[v] * c[u]);
            perm += std::fabs(d[k]) * (std::fabs(b[u] * c[v]) + std::fabs(b[v] * c[u]));
        }
        if (s > perm * 1e-14)
            return 1;
        if (s < -perm * 1e-14)
            return -1;
        // A double difference of two singles is zero only where they are equal.
        if (perm == 0)
            return 0;
        return SingleOrient3Exact(A, B, C, D);
    }

    // Sign of (B - A) x (C - A) seen along Axis, that coordinate dropped.
    static int32_t Orient2(const float* A, const float* B, const float* C, int32_t Axis)
    {
        const int32_t u = (Axis + 1) % 3, v = (Axis + 2) % 3;
        const double bu = double(B[u]) - double(A[u]), bv = double(B[v]) - double(A[v]);
        const double cu = double(C[u]) - double(A[u]), cv = double(C[v]) - double(A[v]);
        const double s = bu * cv - bv * cu, perm = std::fabs(bu * cv) + std::fabs(bv * cu);
        if (s > perm * 1e-14)
            return 1;
        if (s < -perm * 1e-14)
            return -1;
        if (perm == 0)
            return 0;
        return SingleOrient2Exact(A, B, C, Axis);
    }

    // An axis along which the triangle keeps its area, -1 when it has none.
    static int32_t FaceAxis(const float* A, const float* B, const float* C)
    {
        double n[3];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t u = (k + 1) % 3, v = (k + 2) % 3;
            n[k] = (double(B[u]) - A[u]) * (double(C[v]) - A[v]) - (double(B[v]) - A[v]) * (double(C[u]) - A[u]);
        }
        int32_t order[3] = {0, 1, 2};
        std::sort(order, order + 3, [&](int32_t x, int32_t y) { return std::fabs(n[x]) > std::fabs(n[y]); });
        for (int32_t k : order)
            if (Orient2(A, B, C, k) != 0)
                return k;
        return -1;
    }
};

class TSingleCrossingTest {
public:
    // The tests on singles need no rationals; the library is taken for
    // the callers' sake.
    TSingleCrossingTest(TGMPLibrary*, const std::vector<float>& XYZ) : FXYZ(XYZ) {}

    // Whether the two faces meet anywhere beyond the corners they share.
    // A reader makes one vertex of corners with equal singles, so those
    // are shared whatever point they stem from.
    bool Cross(const int32_t* P, const int32_t* Q)
    {
        int32_t shared = 0, sameIndex = 0, sp[3] = {-1, -1, -1}, sq[3] = {-1, -1, -1};
        const float* p[3] = {Pos(P[0]), Pos(P[1]), Pos(P[2])};
        const float* q[3] = {Pos(Q[0]), Pos(Q[1]), Pos(Q[2])};
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j)
                if (P[i] == Q[j] || (p[i][0] == q[j][0] && p[i][1] == q[j][1] && p[i][2] == q[j][2])) {
                    // Two corners of one face on one vertex: no area, and
                    // counted by the orientation test already.
                    for (int32_t k = 0; k < shared; ++k)
                        if (sp[k] == i || sq[k] == j)
                            return false;
                    sameIndex += P[i] == Q[j] ? 1 : 0;
                    sp[shared] = i;
                    sq[shared] = j;
                    ++shared;
                }
        // Whether the corners of Q other than those shared lie strictly on
        // one side of the plane of P: then the two cannot meet beyond what
        // they share. Far cheaper than the tests below, and most pairs of
        // neighbours end here.
        auto apart = [&](const float* const* T, const float* const* U, const int32_t* su) {
            int32_t side = 0;
            for (int32_t j = 0; j < 3; ++j) {
                if ((shared > 0 && su[0] == j) || (shared > 1 && su[1] == j))
                    continue;
                const int32_t o = FPred.Orient3(T[0], T[1], T[2], U[j]);
                if (o == 0 || o == -side)
                    return false;
                side = o;
            }
            return true;
        };
        if (shared < 3 && (apart(p, q, sq) || (shared != 2 && apart(q, p, sp))))
            return false;
        const int32_t pa = FPred.FaceAxis(p[0], p[1], p[2]), qa = FPred.FaceAxis(q[0], q[1], q[2]);
        // A face without area is counted by the orientation test already;
        // one face twice is no crossing, but two on the same three vertices
        // overlap, and so do two on the same three points back to back.
        if (pa < 0 || qa < 0)
            return false;
        if (shared == 3 && sameIndex == 3) {
            int32_t j = 0;
            while (Q[j] != P[0])
                ++j;
            return Q[(j + 1) % 3] != P[1];
        }
        if (shared == 3)
            return true;
        if (shared == 2) {
            // Across a shared edge the two can only fold onto each other.
            const int32_t a = P[sp[0]], b = P[sp[1]];
            const float* c = p[3 - sp[0] - sp[1]];
            const float* d = q[3 - sq[0] - sq[1]];
            return FPred.Orient3(Pos(a), Pos(b), c, d) == 0 &&
                   FPred.Orient2(Pos(a), Pos(b), c, pa) * FPred.Orient2(Pos(a), Pos(b), d, pa) > 0;
        }
        if (shared == 1) {
            const int32_t i = sp[0], j = sq[0];
            const float* v = p[i];
            const float *a = p[(i + 1) % 3], *b = p[(i + 2) % 3];
            const float *c = q[(j + 1) % 3], *d = q[(j + 2) % 3];
            return SegmentMeetsFace(a, b, q, qa) || SegmentMeetsFace(c, d, p, pa) || InCorner(a, v, c, d, qa) ||
                   InCorner(b, v, c, d, qa) || InCorner(c, v, a, b, pa) || InCorner(d, v, a, b, pa);
        }
        for (int32_t k = 0; k < 3; ++k)
            if (SegmentMeetsFace(p[k], p[(k + 1) % 3], q, qa) || SegmentMeetsFace(q[k], q[(k + 1) % 3], p, pa))
                return true;
        return false;
    }

private:
    const float* Pos(int32_t P) const { return &FXYZ[static_cast<size_t>(P) * 3]; }

    // X lies in the plane of the face (V, C, D) and within its corner at V.
    bool InCorner(const float* X, const float* V, const float* C, const float* D, int32_t Axis)
    {
        if (FPred.Orient3(V, C, D, X) != 0)
            return false;
        const int32_t s = FPred.Orient2(V, C, D, Axis);
        return s * FPred.Orient2(V, C, X, Axis) >= 0 && s * FPred.Orient2(V, X, D, Axis) >= 0;
    }

    // X on the closed segment A B, the three collinear seen along Axis.
    static bool Within(const float* A, const float* B, const float* X, int32_t Axis)
    {
        for (const int32_t k : {(Axis + 1) % 3, (Axis + 2) % 3})
            if (X[k] < std::min(A[k], B[k]) || X[k] > std::max(A[k], B[k]))
                return false;
        return true;
    }

    // Closed segments in one plane, seen along Axis.
    bool SegmentsMeet(const float* P, const float* Q, const float* R, const float* S, int32_t Axis)
    {
        const int32_t o1 = FPred.Orient2(P, Q, R, Axis), o2 = FPred.Orient2(P, Q, S, Axis);
        const int32_t o3 = FPred.Orient2(R, S, P, Axis), o4 = FPred.Orient2(R, S, Q, Axis);
        if (o1 * o2 < 0 && o3 * o4 < 0)
            return true;
        return (o1 == 0 && Within(P, Q, R, Axis)) || (o2 == 0 && Within(P, Q, S, Axis)) ||
               (o3 == 0 && Within(R, S, P, Axis)) || (o4 == 0 && Within(R, S, Q, Axis));
    }

    // The closed segment P Q meets the closed face T, which keeps its area
    // along Axis.
    bool SegmentMeetsFace(const float* P, const float* Q, const float* const* T, int32_t Axis)
    {
        const int32_t op = FPred.Orient3(T[0], T[1], T[2], P), oq = FPred.Orient3(T[0], T[1], T[2], Q);
        if (op * oq > 0)
            return false;
        if (op == 0 && oq == 0) {
            const int32_t s = FPred.Orient2(T[0], T[1], T[2], Axis);
            auto inside = [&](const float* X) {
                for (int32_t k = 0; k < 3; ++k)
                    if (s * FPred.Orient2(T[k], T[(k + 1) % 3], X, Axis) < 0)
                        return false;
                return true;
            };
            if (inside(P) || inside(Q))
                return true;
            for (int32_t k = 0; k < 3; ++k)
                if (SegmentsMeet(P, Q, T[k], T[(k + 1) % 3], Axis))
                    return true;
            return false;
        }
        // The line through P and Q meets the plane once, on the segment:
        // inside the face when it passes no edge on the wrong side.
        bool pos = false, neg = false;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t o = FPred.Orient3(P, Q, T[k], T[(k + 1) % 3]);
            pos = pos || o > 0;
            neg = neg || o < 0;
        }
        return !(pos && neg);
    }

    TSinglePredicates FPred;
    const std::vector<float>& FXYZ;
};

class TMender {
public:
    TMender(TGMPLibrary* GMP, const std::vector<float>& XYZ, std::vector<TQGB_RoundedFace>& Faces,
            std::vector<int32_t>& Alias, const TQGB_GridCopy* Grid)
        : FGMP(GMP), FXYZ(XYZ), FFaces(Faces), FAlias(Alias), FGrid(Grid)
    {
    }

    TQGB_RoundedFaceMend Run()
    {
        TQGB_RoundedFaceMend r;
        r.Remaining = Pass(r);
        for (int32_t& a : FAlias)
            while (FAlias[a] != a)
                a = FAlias[a];
        if (FGrid != nullptr) {
            // The singles are mended; now the faces that the grid copy of
            // the written result turns over, with the flips only, which
            // change no single's face into a non-positive one.
            FGridPass = true;
            TQGB_RoundedFaceMend g;
            r.GridRemaining = Pass(g);
            r.GridFlips = g.Flips + g.BentFlips;
            std::vector<std::pair<int32_t, int32_t>> pairs;
            // Whether pairs holds what the grid copy crosses now.
            bool current = false;
            for (int32_t round = 0; FGrid->FindCrossings && round < 4; ++round) {
                pairs.clear();
                const int32_t unnamed = FGrid->FindCrossings(FFaces, pairs);
                r.GridCrossings = static_cast<int32_t>(pairs.size()) + unnamed;
                current = true;
                if (pairs.empty())
                    break;
                const int32_t flips = RunCrossings(pairs);
                if (flips == 0)
                    break;
                current = false;
                r.GridFlips += flips;
            }
            if (FGrid->FindCrossings && r.GridCrossings > 0) {
                const int32_t collapses = r.GridCollapses;
                r.GridCrossings = RunGridCollapses(r, pairs, current, r.GridCrossings);
                // A kept collapse leaves the pairs searched after it.
                current = current || r.GridCollapses > collapses;
            }
            if (FGrid->FindCrossings && r.GridCrossings > 0 && FGrid->MovableXYZ != nullptr &&
                FGrid->MovableCells != nullptr && FGrid->NewPoint != nullptr && FGrid->Scale > 0)
                r.GridCrossings = RunGridMoves(r, pairs, current);
            // What is printed and what the next reader sees first are the
            // singles: the flips again, for the pairs whose singles cross,
            // judged in singles alone.
            FGridPass = false;
            TSingleCrossingTest singles(FGMP, FXYZ);
            FSingles = &singles;
            // Four rounds mend nearly every result. Where crossings are
            // left, a flip may trade one crossing for another and the next
            // round trade it back, so from then on a flip is made only
            // where it leaves fewer crossing pairs in all than before: the
            // count falls with every flip and the rounds end.
            // Pairs holds what the singles cross on entry.
            auto flipRounds = [&](TQGB_RoundedFaceMend& R, int32_t First) {
                for (int32_t round = First;; ++round) {
                    if (round > First)
                        pairs = SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint);
                    R.SingleCrossings = static_cast<int32_t>(pairs.size());
                    if (pairs.empty() || round == MaxSingleRounds)
                        break;
                    FFewerCrossings = round >= 16;
                    const int32_t flips = RunCrossings(pairs);
                    if (flips == 0)
                        break;
                    R.SingleFlips += flips;
                }
            };
            const bool collapsible = FGrid->Cells != nullptr && FGrid->NewPoint != nullptr;
            // The faces before the flips, where the singles cross: the
            // flips that trade crossings can tie a new point's edges into
            // a knot that no collapse undoes.
            std::vector<TQGB_RoundedFace> unflipped;
            std::vector<int32_t> unflippedAlias;
            std::vector<std::pair<int32_t, int32_t>> unflippedPairs;
            pairs = SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint);
            if (collapsible && !pairs.empty()) {
                unflippedPairs = pairs;
                unflipped = FFaces;
                unflippedAlias = FAlias;
            }
            const TQGB_RoundedFaceMend unflippedMend = r;
            flipRounds(r, 0);
            if (!pairs.empty() && collapsible) {
                r.SingleCrossings = RunSingleCollapses(r, pairs);
                // Else the collapses first, on the faces before the flips,
                // then the flips that lower the count; the way that leaves
                // fewer crossings is kept.
                if (!pairs.empty() && !unflipped.empty()) {
                    std::vector<std::pair<int32_t, int32_t>> flippedPairs;
                    flippedPairs.swap(pairs);
                    FFaces.swap(unflipped);
                    FAlias.swap(unflippedAlias);
                    RebuildEdges();
                    TQGB_RoundedFaceMend c = unflippedMend;
                    pairs = unflippedPairs;
                    RunSingleCollapses(c, pairs);
                    if (!pairs.empty())
                        flipRounds(c, 16);
                    c.SingleCrossings = static_cast<int32_t>(pairs.size());
                    if (pairs.size() < flippedPairs.size())
                        r = c;
                    else {
                        FFaces.swap(unflipped);
                        FAlias.swap(unflippedAlias);
                        RebuildEdges();
                        pairs.swap(flippedPairs);
                    }
                }
            }
            if (!pairs.empty() && FGrid->Cells != nullptr && FGrid->NewPoint != nullptr && FGrid->MovableXYZ == &FXYZ &&
                FGrid->Scale > 0 && !FGrid->SinglesOnGrid)
                r.SingleCrossings = RunSingleMoves(r, pairs);
            bool foldMoved = false;
            if (r.Remaining > 0 && FGrid->NewPoint != nullptr && FGrid->Cells != nullptr &&
                FGrid->MovableXYZ == &FXYZ && FGrid->Scale > 0) {
                r.Remaining = RunFoldMoves(r);
                foldMoved = true;
                if (r.Remaining == 0 || FGrid->SinglesOnGrid)
                    r.SingleCrossings = static_cast<int32_t>(SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint).size());
            }
            // Last, where the singles would still be refused: new points
            // written farther than their grid cell. On the grid nothing is
            // refused, and what still crosses is mended as far as it goes.
            if ((r.Remaining == 0 || FGrid->SinglesOnGrid) && r.SingleCrossings > 0 && FGrid->NewPoint != nullptr &&
                FGrid->Cells != nullptr &&
                FGrid->MovableXYZ == &FXYZ && FGrid->MovableCells == FGrid->Cells && FGrid->FindCrossings &&
                FGrid->Scale > 0) {
                if (foldMoved)
                    pairs = SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint);
                r.SingleCrossings = RunFarMoves(r, pairs);
            }
            // What would be refused still: the strips around the crossing
            // faces, triangulated afresh with no point moved.
            if (r.Remaining == 0 && r.SingleCrossings > 0 && FGrid->RetriangulateCrossings && FGrid->NewPoint != nullptr &&
                FGrid->Cells != nullptr && FGrid->FindCrossings && FGrid->Scale > 0)
                r.SingleCrossings = RunRegionRetriangulations(r);
            FFewerCrossings = false;
            FSingles = nullptr;
            if (r.Remaining == 0 && r.SingleCrossings > 0 && FGrid->RetriangulateCrossings && !FGrid->SinglesOnGrid &&
                FGrid->Unmended && FGrid->MovableXYZ == &FXYZ && FGrid->MovableCells == FGrid->Cells && !FSinglesGuard)
                r = RunGuardedAgain(r);
        }
        return r;
    }

private:
    bool HasNewPoint(int32_t F) const
    {
        if (FGrid->NewPoint == nullptr)
            return true;
        const std::vector<uint8_t>& n = *FGrid->NewPoint;
        const int32_t* p = FFaces[F].P;
        return n[static_cast<size_t>(p[0])] != 0 || n[static_cast<size_t>(p[1])] != 0 ||
               n[static_cast<size_t>(p[2])] != 0;
    }

    // Each pair is two faces whose grid copies cross; returns the flips made.
    int32_t RunCrossings(const std::vector<std::pair<int32_t, int32_t>>& Pairs)
    {
        if (FEdges.Empty()) {
            FEdges.Reserve(FFaces.size() * 3);
            for (int32_t i = 0; i < static_cast<int32_t>(FFaces.size()); ++i)
                if (FFaces[i].Face >= 0)
                    AddEdges(i);
        }
        int32_t flips = 0;
        // A face flipped for one pair is not flipped again for the next in
        // the same round: that could only take the first flip back. The
        // next round searches the new faces afresh.
        std::vector<int32_t> touched;
        auto isTouched = [&](int32_t F) { return std::find(touched.begin(), touched.end(), F) != touched.end(); };
        for (const auto& [t, u] : Pairs) {
            if (FFaces[t].Face < 0 || FFaces[u].Face < 0 || isTouched(t) || isTouched(u))
                continue;
            // In singles a flip that clears U of both new faces comes
            // first; else one that clears one of them, where a face spans
            // several points of the crossing curve and the next round takes
            // the rest.
            bool flipped = false;
            for (const int32_t clear : {2, 1, 0}) {
                // Any flip that lowers the count will do in the late rounds.
                if (clear == 0 && !FFewerCrossings)
                    break;
                FClearNeeded = clear;
                for (const bool strict : {true, false})
                    if (!flipped &&
                        GuardedGridFlip([&] { return TryCrossingFlip(t, u, strict) || TryCrossingFlip(u, t, strict); })) {
                        touched.insert(touched.end(), {t, u, FLastFlipped});
                        ++flips;
                        flipped = true;
                    }
                if (flipped || FSingles == nullptr)
                    break;
            }
        }
        return flips;
    }

    // T crosses U on the grid where a corner of U, or U itself, lies beyond
    // an edge of T that rounding put on the wrong side: the edge is flipped
    // towards that corner. Strict asks the new faces to be positive against
    // both exact normals, else against T's only (the neighbour is then a
    // sliver whose own plane means little).
    bool TryCrossingFlip(int32_t T, int32_t U, bool Strict)
    {
        const TQGB_RoundedFace f = FFaces[T];
        const int32_t* up = FFaces[U].P;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = f.P[k], b = f.P[(k + 1) % 3], c = f.P[(k + 2) % 3];
            const int32_t G = Across(a, b);
            if (G < 0 || G == T)
                continue;
            const TQGB_RoundedFace g = FFaces[G];
            const int32_t d = Opposite(g, a, b);
            if (d < 0 || d == c || HasEdge(c, d))
                continue;
            // On the grid the flip goes towards a corner of U; in singles
            // towards any corner after which the new faces, tested
            // exactly, no longer cross U.
            if (FSingles == nullptr && G != U && d != up[0] && d != up[1] && d != up[2])
                continue;
            const int32_t t1[3] = {a, d, c}, t2[3] = {d, b, c};
            const bool coplanar = g.Plane == f.Plane;
            if (Sign(t1, f.N) <= 0 || Sign(t2, f.N) <= 0)
                continue;
            const bool both = Sign(t1, g.N) > 0 && Sign(t2, g.N) > 0;
            if (Strict && !coplanar && !both)
                continue;
            if (FSingles != nullptr) {
                if (G == U ? FSingles->Cross(t1, t2)
                           : (FSingles->Cross(t1, up) ? 0 : 1) + (FSingles->Cross(t2, up) ? 0 : 1) < FClearNeeded)
                    continue;
                if (FFewerCrossings && !FewerCrossings(T, G, t1, t2))
                    continue;
            }
            RemoveEdges(T);
            RemoveEdges(G);
            std::copy(t1, t1 + 3, FFaces[T].P);
            std::copy(t2, t2 + 3, FFaces[G].P);
            if (!coplanar) {
                FFaces[T].Plane = --FBentPlane;
                FFaces[G].Plane = --FBentPlane;
                if (!both)
                    std::copy(f.N, f.N + 3, FFaces[G].N);
            }
            AddEdges(T);
            AddEdges(G);
            FLastFlipped = G;
            return true;
        }
        return false;
    }

    // Whether the faces T1 and T2 in place of T and G cross fewer faces,
    // each other included, than T and G do. Every other pair stays as it
    // is, so this is the change of the whole count.
    bool FewerCrossings(int32_t T, int32_t G, const int32_t* T1, const int32_t* T2)
    {
        // Each test reads every face; a result with many crossings left
        // stops before the late rounds take longer than the run itself.
        if (FScanBudget < static_cast<int64_t>(FFaces.size()))
            return false;
        FScanBudget -= static_cast<int64_t>(FFaces.size());
        float lo[3], hi[3];
        for (int32_t k = 0; k < 3; ++k) {
            lo[k] = std::min({Pos(T1[0])[k], Pos(T1[1])[k], Pos(T1[2])[k], Pos(T2[0])[k], Pos(T2[1])[k], Pos(T2[2])[k]});
            hi[k] = std::max({Pos(T1[0])[k], Pos(T1[1])[k], Pos(T1[2])[k], Pos(T2[0])[k], Pos(T2[1])[k], Pos(T2[2])[k]});
        }
        // T and G span the same four corners as T1 and T2: the faces that
        // can cross either pair meet the box of those corners.
        int32_t before = FSingles->Cross(FFaces[T].P, FFaces[G].P) ? 1 : 0;
        int32_t after = FSingles->Cross(T1, T2) ? 1 : 0;
        for (int32_t i = 0; i < static_cast<int32_t>(FFaces.size()); ++i) {
            const TQGB_RoundedFace& h = FFaces[static_cast<size_t>(i)];
            if (h.Face < 0 || i == T || i == G)
                continue;
            bool meets = true;
            for (int32_t k = 0; k < 3 && meets; ++k) {
                const float a = Pos(h.P[0])[k], b = Pos(h.P[1])[k], c = Pos(h.P[2])[k];
                meets = std::max({a, b, c}) >= lo[k] && std::min({a, b, c}) <= hi[k];
            }
            if (!meets)
                continue;
            before += (FSingles->Cross(FFaces[T].P, h.P) ? 1 : 0) + (FSingles->Cross(FFaces[G].P, h.P) ? 1 : 0);
            after += (FSingles->Cross(T1, h.P) ? 1 : 0) + (FSingles->Cross(T2, h.P) ? 1 : 0);
        }
        return after < before;
    }

    int32_t Pass(TQGB_RoundedFaceMend& R)
    {
        std::vector<int32_t> bad;
        for (int32_t i = 0; i < static_cast<int32_t>(FFaces.size()); ++i)
            if (FFaces[i].Face >= 0 && (!FGridPass || HasNewPoint(i)) && Sign(FFaces[i].P, FFaces[i].N) <= 0)
                bad.push_back(i);
        if (bad.empty())
            return 0;
        if (FEdges.Empty()) {
            FEdges.Reserve(FFaces.size() * 3);
            for (int32_t i = 0; i < static_cast<int32_t>(FFaces.size()); ++i)
                if (FFaces[i].Face >= 0)
                    AddEdges(i);
        }
        bool progress = true;
        while (progress && !bad.empty()) {
            progress = false;
            std::vector<int32_t> left;
            for (int32_t t : bad) {
                if (FFaces[t].Face < 0 || Sign(FFaces[t].P, FFaces[t].N) > 0)
                    continue;
                if (!FGridPass && TryCollapse(t)) {
                    ++R.Collapses;
                    progress = true;
                } else if (GuardedGridFlip([&] { return TryFlips(t); })) {
                    ++R.Flips;
                    progress = true;
                } else if (!FGridPass && TrySplitNeighbour(t)) {
                    ++R.Splits;
                    progress = true;
                } else if (GuardedGridFlip([&] { return TryBentFlip(t); })) {
                    ++R.BentFlips;
                    progress = true;
                } else
                    left.push_back(t);
            }
            bad.swap(left);
            // Only what nothing else mends has a point written as another,
            // then the rest is tried again.
            if (!progress && !FGridPass)
                for (int32_t t : bad)
                    if (FFaces[t].Face >= 0 && Sign(FFaces[t].P, FFaces[t].N) <= 0 && TryNearCollapse(t)) {
                        ++R.Collapses;
                        progress = true;
                    }
        }
        return static_cast<int32_t>(bad.size());
    }

    const float* Pos(int32_t P) const { return &FXYZ[static_cast<size_t>(P) * 3]; }

    // In the grid pass a face counts as positive when its singles are and
    // its grid copy is not turned over; a grid copy without area is the
    // reader's to remove.
    int32_t Sign(const int32_t* P, const int64_t* N) const
    {
        const int32_t s = RoundedFaceSign(FGMP, Pos(P[0]), Pos(P[1]), Pos(P[2]), N);
        if (!FGridPass || s <= 0)
            return s;
        const float* g = FGrid->Cells->data();
        const size_t a = static_cast<size_t>(P[0]) * 3, b = static_cast<size_t>(P[1]) * 3,
                     c = static_cast<size_t>(P[2]) * 3;
        return RoundedFaceSign(FGMP, g + a, g + b, g + c, N) < 0 ? -1 : 1;
    }

    bool SamePosition(int32_t A, int32_t B) const
    {
        const float *a = Pos(A), *b = Pos(B);
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }

    void AddEdges(int32_t F)
    {
        const int32_t* p = FFaces[F].P;
        for (int32_t k = 0; k < 3; ++k) {
            auto [value, fresh] = FEdges.Emplace(EdgeKey(p[k], p[(k + 1) % 3]), F);
            if (!fresh)
                *value = Blocked;
        }
    }

    void RemoveEdges(int32_t F)
    {
        const int32_t* p = FFaces[F].P;
        for (int32_t k = 0; k < 3; ++k) {
            const uint64_t key = EdgeKey(p[k], p[(k + 1) % 3]);
            const int32_t* face = FEdges.Find(key);
            if (face != nullptr && *face == F)
                FEdges.Erase(key);
        }
    }

    // The face on the other side of the directed edge From -> To, -1 when
    // there is none or it is not a manifold edge.
    int32_t Across(int32_t From, int32_t To) const
    {
        const int32_t* across = FEdges.Find(EdgeKey(To, From));
        if (across == nullptr || *across == Blocked)
            return -1;
        // The edge itself must be unique too.
        const int32_t* own = FEdges.Find(EdgeKey(From, To));
        if (own == nullptr || *own == Blocked)
            return -1;
        return *across;
    }

    bool HasEdge(int32_t A, int32_t B) const
    {
        return FEdges.Find(EdgeKey(A, B)) != nullptr || FEdges.Find(EdgeKey(B, A)) != nullptr;
    }

    static int32_t Opposite(const TQGB_RoundedFace& F, int32_t A, int32_t B)
    {
        for (int32_t k = 0; k < 3; ++k)
            if (F.P[k] != A && F.P[k] != B)
                return F.P[k];
        return -1;
    }

    double Length2(int32_t A, int32_t B) const
    {
        const float *a = Pos(A), *b = Pos(B);
        double s = 0;
        for (int32_t k = 0; k < 3; ++k)
            s += (double(a[k]) - b[k]) * (double(a[k]) - b[k]);
        return s;
    }

    // Whether the rounded points are on one line, exactly.
    bool Collinear(int32_t A, int32_t B, int32_t C) const
    {
        static const int64_t Axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (const int64_t* axis : Axes)
            if (RoundedFaceSign(FGMP, Pos(A), Pos(B), Pos(C), axis) != 0)
                return false;
        return true;
    }

    // Whether C lies strictly between A and B, given the three are collinear.
    bool Between(int32_t A, int32_t B, int32_t C) const
    {
        const float *a = Pos(A), *b = Pos(B), *c = Pos(C);
        for (int32_t k = 0; k < 3; ++k)
            if (a[k] != b[k])
                return (a[k] < c[k] && c[k] < b[k]) || (b[k] < c[k] && c[k] < a[k]);
        return false;
    }

    // A face without area whose corner C rounded onto the inside of its
    // opposite edge A -> B, whatever the plane of the face G beyond that
    // edge: T and G become G split at C. The two new faces cover exactly
    // what G covered, so the surface keeps its rounded shape; they take G's
    // plane and source.
    bool TrySplitNeighbour(int32_t T)
    {
        const TQGB_RoundedFace& f = FFaces[T];
        if (Sign(f.P, f.N) != 0)
            return false;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = f.P[k], b = f.P[(k + 1) % 3], c = f.P[(k + 2) % 3];
            if (!Collinear(a, b, c) || !Between(a, b, c))
                continue;
            const int32_t G = Across(a, b);
            if (G < 0 || G == T)
                continue;
            const int32_t d = Opposite(FFaces[G], a, b);
            if (d < 0 || d == c || HasEdge(c, d))
                continue;
            const int32_t t1[3] = {a, d, c}, t2[3] = {d, b, c};
            if (Sign(t1, FFaces[G].N) <= 0 || Sign(t2, FFaces[G].N) <= 0)
                continue;
            RemoveEdges(T);
            RemoveEdges(G);
            TQGB_RoundedFace& t = FFaces[T];
            TQGB_RoundedFace& g = FFaces[G];
            std::copy(t1, t1 + 3, t.P);
            std::copy(t2, t2 + 3, g.P);
            std::copy(g.N, g.N + 3, t.N);
            t.Plane = g.Plane;
            t.Face = g.Face;
            AddEdges(T);
            AddEdges(G);
            return true;
        }
        return false;
    }

    // A folded face with no neighbour in its plane: the edge it shares
    // with the face G beyond it, G in another plane, is flipped when both
    // new faces are positive against both exact normals. No point moves;
    // the surface moves off the two exact planes by no more than the fold
    // is high. The new faces are in no plane with any other face.
    bool TryBentFlip(int32_t T)
    {
        const TQGB_RoundedFace f = FFaces[T];
        int32_t order[3] = {0, 1, 2};
        std::sort(order, order + 3, [&](int32_t x, int32_t y) {
            return Length2(f.P[x], f.P[(x + 1) % 3]) > Length2(f.P[y], f.P[(y + 1) % 3]);
        });
        for (int32_t k : order) {
            const int32_t a = f.P[k], b = f.P[(k + 1) % 3], c = f.P[(k + 2) % 3];
            const int32_t G = Across(a, b);
            if (G < 0 || G == T || FFaces[G].Plane == f.Plane)
                continue;
            const TQGB_RoundedFace g = FFaces[G];
            const int32_t d = Opposite(g, a, b);
            if (d < 0 || d == c || HasEdge(c, d))
                continue;
            const int32_t t1[3] = {a, d, c}, t2[3] = {d, b, c};
            if (Sign(t1, f.N) <= 0 || Sign(t2, f.N) <= 0 || Sign(t1, g.N) <= 0 || Sign(t2, g.N) <= 0)
                continue;
            RemoveEdges(T);
            RemoveEdges(G);
            std::copy(t1, t1 + 3, FFaces[T].P);
            std::copy(t2, t2 + 3, FFaces[G].P);
            FFaces[T].Plane = --FBentPlane;
            FFaces[G].Plane = --FBentPlane;
            AddEdges(T);
            AddEdges(G);
            return true;
        }
        return false;
    }

    // Retriangulates T together with its coplanar neighbours (all of them
    // first, then each alone: an edge flip) inside their common boundary,
    // when some triangulation makes every face positive.
    bool TryFlips(int32_t T)
    {
        int32_t across[3];
        int32_t coplanar = 0;
        const TQGB_RoundedFace& f = FFaces[T];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t g = Across(f.P[k], f.P[(k + 1) % 3]);
            across[k] = g >= 0 && g != T && FFaces[g].Plane == f.Plane ? g : -1;
            coplanar += across[k] >= 0 ? 1 : 0;
        }
        if (coplanar == 0)
            return false;
        if (coplanar > 1 && TryCavity(T, across))
            return true;
        for (int32_t size : {6, 10})
            if (TryRegion(T, size))
                return true;
        int32_t order[3] = {0, 1, 2};
        const int32_t* p = f.P;
        std::sort(order, order + 3, [&](int32_t x, int32_t y) {
            return Length2(p[x], p[(x + 1) % 3]) > Length2(p[y], p[(y + 1) % 3]);
        });
        for (int32_t k : order) {
            if (across[k] < 0)
                continue;
            int32_t one[3] = {-1, -1, -1};
            one[k] = across[k];
            if (TryCavity(T, one))
                return true;
        }
        return false;
    }

    // Across[k] is the neighbour over edge k taken into the cavity, or -1.
    bool TryCavity(int32_t T, const int32_t* Across)
    {
        const TQGB_RoundedFace& f = FFaces[T];
        std::vector<int32_t> polygon;
        std::vector<int32_t> slots{T};
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = f.P[k], b = f.P[(k + 1) % 3];
            polygon.push_back(a);
            if (Across[k] >= 0) {
                const int32_t d = Opposite(FFaces[Across[k]], a, b);
                if (d < 0)
                    return false;
                polygon.push_back(d);
                slots.push_back(Across[k]);
            }
        }
        for (size_t i = 0; i < polygon.size(); ++i)
            for (size_t j = i + 1; j < polygon.size(); ++j)
                if (polygon[i] == polygon[j])
                    return false;
        const int32_t n = static_cast<int32_t>(polygon.size());
        for (int32_t s : slots)
            RemoveEdges(s);
        std::vector<std::array<int32_t, 3>> tris;
        FBudget = 20000;
        const bool found = Triangulate(polygon, 0, n - 1, f.N, tris);
        if (!found) {
            for (int32_t s : slots)
                AddEdges(s);
            return false;
        }
        const int64_t normal[3] = {f.N[0], f.N[1], f.N[2]};
        for (size_t i = 0; i < slots.size(); ++i) {
            TQGB_RoundedFace& g = FFaces[slots[i]];
            std::copy(tris[i].begin(), tris[i].end(), g.P);
            std::copy(normal, normal + 3, g.N);
            AddEdges(slots[i]);
        }
        return true;
    }

    // The coplanar faces reached from T over manifold edges, up to MaxFaces
    // of them, retriangulated inside their outline when that outline is one
    // simple cycle around no inner point.
    bool TryRegion(int32_t T, int32_t MaxFaces)
    {
        std::vector<int32_t> region{T};
        for (size_t i = 0; i < region.size() && static_cast<int32_t>(region.size()) < MaxFaces; ++i) {
            const int32_t* p = FFaces[region[i]].P;
            for (int32_t k = 0; k < 3 && static_cast<int32_t>(region.size()) < MaxFaces; ++k) {
                const int32_t g = Across(p[k], p[(k + 1) % 3]);
                if (g >= 0 && FFaces[g].Plane == FFaces[T].Plane &&
                    std::find(region.begin(), region.end(), g) == region.end())
                    region.push_back(g);
            }
        }
        if (region.size() < 3)
            return false;
        std::unordered_map<int32_t, int32_t> next;
        for (int32_t f : region) {
            const int32_t* p = FFaces[f].P;
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t a = p[k], b = p[(k + 1) % 3];
                const int32_t g = Across(a, b);
                if (g >= 0 && std::find(region.begin(), region.end(), g) != region.end())
                    continue;
                if (!next.emplace(a, b).second)
                    return false;
            }
        }
        if (static_cast<int32_t>(next.size()) != static_cast<int32_t>(region.size()) + 2)
            return false;
        std::vector<int32_t> polygon{next.begin()->first};
        for (int32_t v = next.begin()->second; v != polygon.front(); v = next[v]) {
            if (polygon.size() > next.size() || next.count(v) == 0)
                return false;
            polygon.push_back(v);
        }
        if (polygon.size() != next.size())
            return false;
        for (int32_t f : region)
            RemoveEdges(f);
        std::vector<std::array<int32_t, 3>> tris;
        FBudget = 20000;
        if (!Triangulate(polygon, 0, static_cast<int32_t>(polygon.size()) - 1, FFaces[T].N, tris)) {
            for (int32_t f : region)
                AddEdges(f);
            return false;
        }
        const int64_t normal[3] = {FFaces[T].N[0], FFaces[T].N[1], FFaces[T].N[2]};
        for (size_t i = 0; i < region.size(); ++i) {
            TQGB_RoundedFace& g = FFaces[region[i]];
            std::copy(tris[i].begin(), tris[i].end(), g.P);
            std::copy(normal, normal + 3, g.N);
            AddEdges(region[i]);
        }
        return true;
    }

    // Triangulates the polygon chain I..J closed by the edge J -> I with
    // positive faces only and no inner edge that the surface already has.
    bool Triangulate(const std::vector<int32_t>& Poly, int32_t I, int32_t J, const int64_t* N,
                     std::vector<std::array<int32_t, 3>>& Tris)
    {
        if (J - I < 2)
            return true;
        // The search is exponential in the outline; a hopeless one stops early.
        if (--FBudget < 0)
            return false;
        for (int32_t k = I + 1; k < J; ++k) {
            const int32_t t[3] = {Poly[I], Poly[k], Poly[J]};
            if (Sign(t, N) <= 0)
                continue;
            if (k - I > 1 && HasEdge(Poly[I], Poly[k]))
                continue;
            if (J - k > 1 && HasEdge(Poly[k], Poly[J]))
                continue;
            const size_t mark = Tris.size();
            Tris.push_back({t[0], t[1], t[2]});
            if (Triangulate(Poly, I, k, N, Tris) && Triangulate(Poly, k, J, N, Tris))
                return true;
            Tris.resize(mark);
        }
        return false;
    }

    // The faces around A, in order, and their far corners; false when the
    // fan does not close.
    bool Fan(int32_t A, int32_t Start, std::vector<int32_t>& Faces, std::vector<int32_t>& Ring) const
    {
        Faces.clear();
        Ring.clear();
        int32_t f = Start;
        for (int32_t guard = 0; guard < 256; ++guard) {
            const int32_t* p = FFaces[f].P;
            int32_t i = 0;
            while (i < 3 && p[i] != A)
                ++i;
            if (i == 3)
                return false;
            const int32_t next = p[(i + 1) % 3];
            Faces.push_back(f);
            Ring.push_back(next);
            f = Across(A, next);
            if (f < 0)
                return false;
            if (f == Start)
                return true;
        }
        return false;
    }

    // Collapses an edge of T whose ends round to one point: the two faces on
    // it go, the faces of the far end take the near end; no rounded point
    // moves, so no other face changes its rounded shape.
    bool TryCollapse(int32_t T)
    {
        for (int32_t k = 0; k < 3; ++k)
            if (SamePosition(FFaces[T].P[k], FFaces[T].P[(k + 1) % 3]) && Collapse(T, k, false, nullptr))
                return true;
        return false;
    }

    // Takes the edge of T from corner K out: the two faces on it go, and
    // the faces around one end (the far end B, or with Reverse the near end
    // A) take the other end in its place, when the surface stays a closed
    // 2-manifold there. Moved gets the faces that changed corners.
    bool Collapse(int32_t T, int32_t K, bool Reverse, std::vector<int32_t>* Moved)
    {
        int32_t a = FFaces[T].P[K], b = FFaces[T].P[(K + 1) % 3];
        const int32_t G0 = Across(a, b);
        if (G0 < 0 || G0 == T)
            return false;
        if (Reverse) {
            std::swap(a, b);
            T = G0;
        }
        const int32_t G = Across(a, b);
        if (G < 0 || G == T)
            return false;
        const int32_t c = Opposite(FFaces[T], a, b), d = Opposite(FFaces[G], a, b);
        if (c < 0 || d < 0 || c == d)
            return false;
        std::vector<int32_t> fa, ra, fb, rb;
        if (!Fan(a, T, fa, ra) || !Fan(b, G, fb, rb))
            return false;
        int32_t common = 0;
        for (int32_t x : ra)
            if (std::find(rb.begin(), rb.end(), x) != rb.end())
                ++common;
        // Only c and d may be shared neighbours, else the surface pinches.
        if (common != 2 || std::find(ra.begin(), ra.end(), c) == ra.end() ||
            std::find(ra.begin(), ra.end(), d) == ra.end())
            return false;
        // A joins B's neighbours; an edge it already has to one of them
        // (through faces beyond the fan walked, where A is a pinch point)
        // would be used by four faces.
        for (const int32_t x : rb)
            if (x != a && x != c && x != d && HasEdge(a, x))
                return false;
        // A face of B's that, once on A, has the corners of one of A's
        // would lie on it: the faces of a tetrahedron on a, b, c and d fold
        // into two faces back to back, a wall without thickness.
        auto corners = [this](int32_t F, int32_t From, int32_t To) {
            std::array<int32_t, 3> k;
            for (size_t i = 0; i < 3; ++i)
                k[i] = FFaces[static_cast<size_t>(F)].P[i] == From ? To : FFaces[static_cast<size_t>(F)].P[i];
            std::sort(k.begin(), k.end());
            return k;
        };
        for (const int32_t f : fb)
            if (f != T && f != G)
                for (const int32_t g : fa)
                    if (g != T && g != G && corners(f, b, a) == corners(g, -1, -1))
                        return false;
        for (int32_t f : fb)
            RemoveEdges(f);
        RemoveEdges(T);
        for (int32_t f : fb) {
            if (f == T || f == G) {
                FFaces[f].Face = -1;
                continue;
            }
            for (int32_t& q : FFaces[f].P)
                if (q == b)
                    q = a;
            if (Moved != nullptr)
                Moved->push_back(f);
        }
        FFaces[T].Face = -1;
        for (int32_t f : fb)
            if (FFaces[f].Face >= 0)
                AddEdges(f);
        FAlias[static_cast<size_t>(b)] = a;
        return true;
    }

    // Read back onto the grid, a new point moves by up to a grid step, and
    // where two of them a step apart are joined by a short edge between
    // slivers, the slivers' grid copies can cross faces beyond them in a way
    // no flip takes apart. Such an edge of a face the grid copy finds
    // crossing, or turned over, is taken out: the new point at one end is
    // written as the other end, which moves no other point and the surface
    // by less than a grid step there. A collapse is kept when every face it
    // changes stays positive in singles and on the grid and the grid copy
    // then crosses less, and the singles no more, than before. Returns the
    // crossings of the grid copy left.
    int32_t RunGridCollapses(TQGB_RoundedFaceMend& R, std::vector<std::pair<int32_t, int32_t>>& Pairs, bool Current,
                             int32_t Crossings)
    {
        int32_t crossings = Crossings;
        // Each collapse tried copies the faces, searches the grid copy once
        // and rebuilds the edge table if taken back: a result with many
        // crossings left is cleaned by its reader instead.
        int32_t tries = 24, copies = 64;
        int32_t singlesBefore = -1;
        if (FEdges.Empty())
            RebuildEdges();
        // Pairs found before the last flips still name the faces to try;
        // what the grid copy crosses now is searched only once a collapse
        // is there to be judged against it (-1 until then).
        int32_t now = Current ? Crossings : -1;
        for (;;) {
            if (now == 0 || tries == 0)
                break;
            std::vector<int32_t> candidates;
            for (const auto& [t, u] : Pairs)
                candidates.insert(candidates.end(), {t, u});
            if (R.GridRemaining > 0)
                for (int32_t i = 0; i < static_cast<int32_t>(FFaces.size()); ++i)
                    if (FFaces[i].Face >= 0 && HasNewPoint(i) && Sign(FFaces[i].P, FFaces[i].N) <= 0)
                        candidates.push_back(i);
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
            bool kept = false;
            for (size_t ci = 0; ci < candidates.size() && !kept && tries > 0; ++ci) {
                const int32_t t = candidates[ci];
                for (int32_t k = 0; k < 3 && !kept && tries > 0; ++k)
                    for (const bool reverse : {false, true}) {
                        if (FFaces[t].Face < 0 || tries == 0)
                            break;
                        const int32_t a = FFaces[t].P[k], b = FFaces[t].P[(k + 1) % 3];
                        const int32_t moved = reverse ? a : b, stays = reverse ? b : a;
                        if ((*FGrid->NewPoint)[static_cast<size_t>(moved)] == 0 || !CellsAdjacent(moved, stays) ||
                            copies == 0)
                            continue;
                        --copies;
                        std::vector<TQGB_RoundedFace> before(FFaces);
                        std::vector<int32_t> changed;
                        if (!Collapse(t, k, reverse, &changed))
                            continue;
                        --tries;
                        const bool positive = AllPositive(changed);
                        bool better = false;
                        if (positive) {
                            std::vector<std::pair<int32_t, int32_t>> after;
                            const int32_t n = FGrid->FindCrossings(FFaces, after) + static_cast<int32_t>(after.size());
                            if (now < 0) {
                                std::vector<std::pair<int32_t, int32_t>> left;
                                now = FGrid->FindCrossings(before, left) + static_cast<int32_t>(left.size());
                                crossings = now;
                            }
                            if (n < now) {
                                if (singlesBefore < 0)
                                    singlesBefore = static_cast<int32_t>(
                                        SingleCrossings(FGMP, FXYZ, before, FGrid->NewPoint).size());
                                better = static_cast<int32_t>(SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint).size()) <=
                                         singlesBefore;
                            }
                            if (better) {
                                singlesBefore = -1;
                                Pairs.swap(after);
                                now = crossings = n;
                            }
                        }
                        if (better) {
                            Bend(changed);
                            ++R.GridCollapses;
                            kept = true;
                            break;
                        }
                        UndoCollapse(before, moved);
                    }
            }
            if (!kept)
                break;
        }
        return crossings;
    }

    // Where the singles of two faces still cross after the flips, a new
    // corner of one of them often lies within a grid step of a point it
    // shares an edge with, in those faces or beyond them: two crossing
    // curves, or a crossing curve and an operand's edge, a fraction of a
    // grid step apart, which rounding pulls through each other and no flip
    // takes apart. The new point is then written as the other end of that
    // edge. A collapse is kept when every face it changes stays positive in
    // singles and on the grid, the singles cross fewer pairs after it and
    // the grid copy no more; the flips that lower the count are then tried
    // again. Pairs holds what the singles cross now and gets what they
    // cross after; returns its size.
    int32_t RunSingleCollapses(TQGB_RoundedFaceMend& R, std::vector<std::pair<int32_t, int32_t>>& Pairs)
    {
        // Each try copies the faces and searches the singles; one that is
        // kept also searches the grid copy: a few only.
        int32_t tries = 32;
        int32_t gridBefore = -1;
        while (!Pairs.empty() && tries > 0) {
            // The new points of the crossing faces, each with a face it is a corner of.
            std::vector<std::pair<int32_t, int32_t>> candidates;
            for (const auto& [t, u] : Pairs)
                for (const int32_t f : {t, u})
                    for (const int32_t p : FFaces[static_cast<size_t>(f)].P)
                        if ((*FGrid->NewPoint)[static_cast<size_t>(p)] != 0)
                            candidates.emplace_back(p, f);
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                         [](const auto& X, const auto& Y) { return X.first == Y.first; }),
                             candidates.end());
            bool kept = false;
            std::vector<int32_t> fan, ring;
            for (size_t ci = 0; ci < candidates.size() && !kept && tries > 0; ++ci) {
                const int32_t moved = candidates[ci].first;
                if (FFaces[static_cast<size_t>(candidates[ci].second)].Face < 0 ||
                    !Fan(moved, candidates[ci].second, fan, ring))
                    continue;
                for (size_t j = 0; j < fan.size() && !kept && tries > 0; ++j) {
                    const int32_t t = fan[j], stays = ring[j];
                    if (!CellsAdjacent(moved, stays))
                        continue;
                    int32_t k = 0;
                    while (FFaces[static_cast<size_t>(t)].P[k] != moved)
                        ++k;
                    std::vector<TQGB_RoundedFace> before(FFaces);
                    std::vector<int32_t> changed;
                    // The edge from corner k runs from moved to stays: reversed, moved goes.
                    if (!Collapse(t, k, true, &changed))
                        continue;
                    --tries;
                    // Positive in singles and, as the grid pass counts it, on the grid.
                    FGridPass = true;
                    const bool positive = AllPositive(changed);
                    FGridPass = false;
                    std::vector<std::pair<int32_t, int32_t>> after;
                    int32_t gridAfter = 0;
                    if (positive) {
                        after = SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint);
                        if (after.size() < Pairs.size() && FGrid->FindCrossings) {
                            if (gridBefore < 0) {
                                std::vector<std::pair<int32_t, int32_t>> left;
                                gridBefore = FGrid->FindCrossings(before, left) + static_cast<int32_t>(left.size());
                            }
                            std::vector<std::pair<int32_t, int32_t>> grid;
                            gridAfter = FGrid->FindCrossings(FFaces, grid) + static_cast<int32_t>(grid.size());
                        }
                    }
                    if (positive && after.size() < Pairs.size() && (!FGrid->FindCrossings || gridAfter <= gridBefore)) {
                        Bend(changed);
                        ++R.SingleCollapses;
                        Pairs.swap(after);
                        gridBefore = gridAfter;
                        kept = true;
                        break;
                    }
                    UndoCollapse(before, moved);
                }
            }
            if (!kept)
                break;
            // The collapse may have left a crossing that a flip now clears.
            FlipToFewerCrossings(R, Pairs);
        }
        return static_cast<int32_t>(Pairs.size());
    }

    // Where the singles of two faces still cross, a new point of one of
    // them is written at another single inside its grid cell (see
    // MoveInCell). A round of moves ends with the singles searched again
    // and the flips that lower the count. Pairs holds what the singles
    // cross now and gets what they cross after; returns its size.
    int32_t RunSingleMoves(TQGB_RoundedFaceMend& R, std::vector<std::pair<int32_t, int32_t>>& Pairs)
    {
        TSingleCrossingTest inSingles(FGMP, FXYZ);
        // Each point tried tests a few hundred singles against the faces near it.
        int32_t tries = 32;
        for (int32_t round = 0; round < 4 && !Pairs.empty() && tries > 0; ++round) {
            std::vector<int32_t> points = NewPointsOf(Pairs);
            int32_t moves = 0;
            for (const int32_t p : points) {
                if (tries == 0)
                    break;
                --tries;
                moves += MoveInCell(p, inSingles) ? 1 : 0;
            }
            R.SingleMoves += moves;
            if (moves == 0)
                break;
            Pairs = SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint);
            FlipToFewerCrossings(R, Pairs);
        }
        return static_cast<int32_t>(Pairs.size());
    }

    // The sign of the grid copy of face F against its exact normal.
    int32_t GridSign(int32_t F) const
    {
        const TQGB_RoundedFace& f = FFaces[static_cast<size_t>(F)];
        const float* g = FGrid->Cells->data();
        return RoundedFaceSign(FGMP, g + static_cast<size_t>(f.P[0]) * 3, g + static_cast<size_t>(f.P[1]) * 3,
                               g + static_cast<size_t>(f.P[2]) * 3, f.N);
    }

    // Every face of Fan positive in singles and on the grid.
    bool FanPositive(const std::vector<int32_t>& Fan) const
    {
        for (const int32_t f : Fan) {
            const TQGB_RoundedFace& h = FFaces[static_cast<size_t>(f)];
            if (RoundedFaceSign(FGMP, Pos(h.P[0]), Pos(h.P[1]), Pos(h.P[2]), h.N) <= 0 || GridSign(f) <= 0)
                return false;
        }
        return true;
    }

    // How far rounding may change the written volume: the area times half
    // a single step at the largest coordinate (a grid step on the grid).
    double RoundingVolumeBound() const
    {
        double area = 0, largest = 0;
        for (const TQGB_RoundedFace& f : FFaces) {
            if (f.Face < 0)
                continue;
            const float *a = Pos(f.P[0]), *b = Pos(f.P[1]), *c = Pos(f.P[2]);
            double u[3], v[3];
            for (size_t k = 0; k < 3; ++k) {
                u[k] = double(b[k]) - a[k];
                v[k] = double(c[k]) - a[k];
                largest = std::max({largest, std::fabs(double(a[k])), std::fabs(double(b[k])), std::fabs(double(c[k]))});
            }
            const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
            area += std::sqrt(x * x + y * y + z * z) / 2;
        }
        const float top = static_cast<float>(largest);
        const double step = FGrid->SinglesOnGrid ? FGrid->Scale : double(std::nextafter(top, HUGE_VALF)) - double(top);
        return area * step / 2;
    }

    // Where the singles still cross after every move within a grid cell,
    // the crossing often lies along a long sliver with a new point at one
    // end: the sliver tilts with that point's rounding over all its length,
    // and the faces it crosses lie several grid steps from its corners, so
    // no collapse or move within the cell reaches them. Such a point is
    // written up to sixteen grid steps away along one of the 26 directions
    // of the axes and diagonals, where every face around it stays positive
    // in singles and on the grid, those faces' singles cross fewer faces
    // and their grid copy no more, and no other point's single or grid cell
    // is taken. What the moves add to or take from the written volume stays
    // within an eighth of what rounding may change it by (the area times
    // half a single step at the largest coordinate). A round of moves is
    // taken back unless the singles then cross fewer pairs and the grid
    // copy, as the reader makes it, no more. Pairs holds what the singles
    // cross now and gets what they cross after; returns its size.
    int32_t RunFarMoves(TQGB_RoundedFaceMend& R, std::vector<std::pair<int32_t, int32_t>>& Pairs)
    {
        std::vector<float>& xyz = *FGrid->MovableXYZ;
        std::vector<float>& cells = *FGrid->MovableCells;
        const double scale = FGrid->Scale;
        double volumeLeft = RoundingVolumeBound() / 8;
        TSingleCrossingTest onGrid(FGMP, cells), inSingles(FGMP, FXYZ);
        std::vector<std::pair<int32_t, int32_t>> gridPairs;
        int32_t gridBefore = FGrid->FindCrossings(FFaces, gridPairs) + static_cast<int32_t>(gridPairs.size());
        struct TUndo {
            int32_t Point;
            float Single[3], Cell[3];
            double Volume;
        };
        auto place = [&](int32_t P, const float* Single, const float* Cell) {
            for (size_t k = 0; k < 3; ++k) {
                xyz[static_cast<size_t>(P) * 3 + k] = Single[k];
                cells[static_cast<size_t>(P) * 3 + k] = Cell[k];
            }
        };
        // Each point tried tests a few hundred positions against the faces near it.
        int32_t tries = 32;
        constexpr double Reach = 16;
        for (int32_t round = 0; round < 4 && !Pairs.empty() && tries > 0; ++round) {
            std::vector<TUndo> undoPoints;
            std::vector<std::pair<int32_t, int32_t>> undoPlanes;
            for (const int32_t p : NewPointsOf(Pairs)) {
                if (tries == 0)
                    break;
                --tries;
                // The faces the fan may meet wherever p goes: the reach and
                // a grid step around it.
                std::vector<int32_t> fan, near;
                FanAndNear(p, (Reach + 1) * scale, fan, near);
                const int32_t singlesBefore = CountCrossings(inSingles, FFaces, fan, near, nullptr);
                if (singlesBefore == 0)
                    continue;
                const int32_t gridAround = CountCrossings(onGrid, FFaces, fan, near, &cells);
                // Twice the vector area of the ring around p: moving p by D
                // changes the volume by D . ring / 6.
                double ring[3] = {0, 0, 0};
                for (const int32_t f : fan) {
                    const int32_t* q = FFaces[static_cast<size_t>(f)].P;
                    int32_t k = 0;
                    while (q[k] != p)
                        ++k;
                    const float *a = Pos(q[(k + 1) % 3]), *b = Pos(q[(k + 2) % 3]);
                    ring[0] += double(a[1]) * b[2] - double(a[2]) * b[1];
                    ring[1] += double(a[2]) * b[0] - double(a[0]) * b[2];
                    ring[2] += double(a[0]) * b[1] - double(a[1]) * b[0];
                }
                float home[3], homeCell[3];
                for (size_t k = 0; k < 3; ++k) {
                    home[k] = xyz[static_cast<size_t>(p) * 3 + k];
                    homeCell[k] = cells[static_cast<size_t>(p) * 3 + k];
                }
                int32_t best = singlesBefore;
                double bestVolume = 0;
                float bestSingle[3] = {}, bestCell[3] = {};
                // The nearest reach that clears every crossing wins, else the
                // fewest crossings left.
                for (double reach = 1; reach <= Reach && best > 0; reach *= 2)
                    for (int32_t dir = 0; dir < 27; ++dir) {
                        const int32_t d[3] = {dir % 3 - 1, dir / 3 % 3 - 1, dir / 9 - 1};
                        if (d[0] == 0 && d[1] == 0 && d[2] == 0)
                            continue;
                        float single[3], cell[3];
                        double volume = 0;
                        for (size_t k = 0; k < 3; ++k) {
                            single[k] = static_cast<float>(double(home[k]) + d[k] * reach * scale);
                            cell[k] = static_cast<float>(GridCellOf(single[k], scale));
                            volume += (double(single[k]) - home[k]) * ring[k] / 6;
                        }
                        if (std::fabs(volume) > volumeLeft)
                            continue;
                        // A point on another's single or in its grid cell
                        // would become one node with it once read back.
                        bool taken = std::equal(cell, cell + 3, homeCell);
                        for (const std::vector<int32_t>* list : {&fan, &near})
                            for (size_t i = 0; i < list->size() && !taken; ++i)
                                for (const int32_t q : FFaces[static_cast<size_t>((*list)[i])].P)
                                    taken = taken || (q != p && (std::equal(single, single + 3, Pos(q)) ||
                                                                 std::equal(cell, cell + 3, &cells[static_cast<size_t>(q) * 3])));
                        if (taken)
                            continue;
                        place(p, single, cell);
                        if (FanPositive(fan)) {
                            const int32_t s = CountCrossings(inSingles, FFaces, fan, near, nullptr);
                            if (s < best && CountCrossings(onGrid, FFaces, fan, near, &cells) <= gridAround) {
                                best = s;
                                bestVolume = volume;
                                std::copy(single, single + 3, bestSingle);
                                std::copy(cell, cell + 3, bestCell);
                            }
                        }
                        place(p, home, homeCell);
                    }
                if (best == singlesBefore)
                    continue;
                TUndo undo{p, {}, {}, bestVolume};
                std::copy(home, home + 3, undo.Single);
                std::copy(homeCell, homeCell + 3, undo.Cell);
                undoPoints.push_back(undo);
                place(p, bestSingle, bestCell);
                volumeLeft -= std::fabs(bestVolume);
                for (const int32_t f : fan) {
                    undoPlanes.emplace_back(f, FFaces[static_cast<size_t>(f)].Plane);
                    FFaces[static_cast<size_t>(f)].Plane = --FBentPlane;
                }
            }
            if (undoPoints.empty())
                break;
            std::vector<std::pair<int32_t, int32_t>> after = SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint);
            gridPairs.clear();
            const int32_t gridAfter = after.size() < Pairs.size()
                                          ? FGrid->FindCrossings(FFaces, gridPairs) + static_cast<int32_t>(gridPairs.size())
                                          : gridBefore + 1;
            if (after.size() >= Pairs.size() || gridAfter > gridBefore) {
                for (auto it = undoPoints.rbegin(); it != undoPoints.rend(); ++it) {
                    place(it->Point, it->Single, it->Cell);
                    volumeLeft += std::fabs(it->Volume);
                }
                for (auto it = undoPlanes.rbegin(); it != undoPlanes.rend(); ++it)
                    FFaces[static_cast<size_t>(it->first)].Plane = it->second;
                break;
            }
            R.SingleFarMoves += static_cast<int32_t>(undoPoints.size());
            gridBefore = gridAfter;
            Pairs.swap(after);
            FlipToFewerCrossings(R, Pairs);
        }
        FFarVolumeLeft = volumeLeft;
        return static_cast<int32_t>(Pairs.size());
    }

    // Where the singles cross still after the far moves, the faces that
    // cross are often slivers of a thin strip whose corners may not move
    // (grid nodes of an operand, or new points held by their neighbours),
    // and no flip of a single edge parts them. A strip of two to six faces
    // around a crossing face, where it is a disc with every corner on its
    // outline, is then triangulated afresh inside that outline: no point
    // moves. The triangulation that leaves the fewest crossings among the
    // strip and the faces near it is kept when each new face is positive,
    // in singles and on the grid, against the exact normal of one of the
    // faces it replaces (and takes that normal), the singles then cross
    // fewer pairs in all and the grid copy no more, and the written volume
    // changes, with the far moves, by no more than an eighth of what
    // rounding may change it by (see RoundingVolumeBound).
    // Returns the crossing pairs of singles left.
    int32_t RunRegionRetriangulations(TQGB_RoundedFaceMend& R)
    {
        std::vector<std::pair<int32_t, int32_t>> pairs = SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint);
        if (pairs.empty())
            return 0;
        if (FEdges.Empty())
            RebuildEdges();
        // What the far moves left of their share of the volume.
        double volumeLeft = FFarVolumeLeft >= 0 ? FFarVolumeLeft : RoundingVolumeBound() / 8;
        // Six times the signed volume a face adds, seen from the first
        // corner of the strip: the difference of two triangulations of one
        // outline is a closed surface, so the origin cancels.
        auto volume6 = [this](const int32_t* P, const float* O) {
            double a[3], b[3], c[3];
            for (size_t k = 0; k < 3; ++k) {
                a[k] = double(Pos(P[0])[k]) - O[k];
                b[k] = double(Pos(P[1])[k]) - O[k];
                c[k] = double(Pos(P[2])[k]) - O[k];
            }
            return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0]);
        };
        TSingleCrossingTest inSingles(FGMP, FXYZ), onGrid(FGMP, *FGrid->Cells);
        std::vector<std::pair<int32_t, int32_t>> gridPairs;
        int32_t gridBefore = FGrid->FindCrossings(FFaces, gridPairs) + static_cast<int32_t>(gridPairs.size());
        // Each strip tried searches the faces near it for every
        // triangulation of its outline: a few strips only.
        int32_t tries = 48;
        bool kept = true;
        while (kept && !pairs.empty() && tries > 0) {
            kept = false;
            std::vector<int32_t> crossing;
            for (const auto& [t, u] : pairs)
                crossing.insert(crossing.end(), {t, u});
            std::sort(crossing.begin(), crossing.end());
            crossing.erase(std::unique(crossing.begin(), crossing.end()), crossing.end());
            for (size_t ci = 0; ci < crossing.size() && !kept && tries > 0; ++ci) {
                std::vector<int32_t> region, polygon;
                for (int32_t size = 2; size <= 6 && !kept && tries > 0; ++size) {
                    if (!Strip(crossing[ci], size, crossing, region, polygon))
                        continue;
                    --tries;
                    kept = RetriangulateStrip(region, polygon, inSingles, onGrid, volume6, volumeLeft, pairs, gridBefore);
                }
                if (kept)
                    ++R.SingleRegions;
            }
        }
        return static_cast<int32_t>(pairs.size());
    }

    // Up to Size faces reached from T over manifold edges, crossing faces
    // first, and their outline, when they make a disc with every corner on
    // the outline.
    bool Strip(int32_t T, int32_t Size, const std::vector<int32_t>& Crossing, std::vector<int32_t>& Region,
               std::vector<int32_t>& Polygon) const
    {
        Region.assign(1, T);
        auto inRegion = [&](int32_t F) { return std::find(Region.begin(), Region.end(), F) != Region.end(); };
        while (static_cast<int32_t>(Region.size()) < Size) {
            int32_t pick = -1;
            bool pickCrossing = false;
            for (const int32_t f : Region)
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t* p = FFaces[static_cast<size_t>(f)].P;
                    const int32_t g = Across(p[k], p[(k + 1) % 3]);
                    if (g < 0 || inRegion(g))
                        continue;
                    const bool c = std::binary_search(Crossing.begin(), Crossing.end(), g);
                    if (pick < 0 || (c && !pickCrossing)) {
                        pick = g;
                        pickCrossing = c;
                    }
                }
            if (pick < 0)
                return false;
            Region.push_back(pick);
        }
        std::unordered_map<int32_t, int32_t> next;
        for (const int32_t f : Region) {
            const int32_t* p = FFaces[static_cast<size_t>(f)].P;
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t a = p[k], b = p[(k + 1) % 3];
                const int32_t g = Across(a, b);
                if (g >= 0 && inRegion(g))
                    continue;
                if (!next.emplace(a, b).second)
                    return false;
            }
        }
        // A disc of n faces with no inner corner has n + 2 outline edges.
        if (next.size() != Region.size() + 2)
            return false;
        Polygon.assign(1, next.begin()->first);
        for (int32_t v = next.begin()->second; v != Polygon.front(); v = next[v]) {
            if (Polygon.size() >= next.size() || next.count(v) == 0)
                return false;
            Polygon.push_back(v);
        }
        return Polygon.size() == next.size();
    }

    // Every triangulation of the polygon chain I..J closed by J -> I, up to
    // a budget, as lists of faces.
    void Triangulations(const std::vector<int32_t>& Poly, int32_t I, int32_t J,
                        std::vector<std::vector<std::array<int32_t, 3>>>& Out)
    {
        Out.clear();
        if (J - I < 2) {
            Out.emplace_back();
            return;
        }
        for (int32_t k = I + 1; k < J; ++k) {
            std::vector<std::vector<std::array<int32_t, 3>>> left, right;
            Triangulations(Poly, I, k, left);
            Triangulations(Poly, k, J, right);
            for (const auto& l : left)
                for (const auto& r : right) {
                    if (Out.size() >= 512)
                        return;
                    Out.push_back(l);
                    Out.back().push_back({Poly[I], Poly[k], Poly[J]});
                    Out.back().insert(Out.back().end(), r.begin(), r.end());
                }
        }
    }

    // Triangulates the outline Polygon of the faces Region afresh (see
    // RunRegionRetriangulations); Pairs and GridBefore follow a kept one.
    template <class V>
    bool RetriangulateStrip(const std::vector<int32_t>& Region, const std::vector<int32_t>& Polygon,
                            TSingleCrossingTest& InSingles, TSingleCrossingTest& OnGrid, V&& Volume6, double& VolumeLeft,
                            std::vector<std::pair<int32_t, int32_t>>& Pairs, int32_t& GridBefore)
    {
        std::vector<std::vector<std::array<int32_t, 3>>> all;
        Triangulations(Polygon, 0, static_cast<int32_t>(Polygon.size()) - 1, all);
        std::vector<TQGB_RoundedFace> old;
        for (const int32_t f : Region)
            old.push_back(FFaces[static_cast<size_t>(f)]);
        const float* origin = Pos(Polygon.front());
        double oldVolume = 0;
        for (const TQGB_RoundedFace& f : old)
            oldVolume += Volume6(f.P, origin);
        // The faces the strip may meet: those whose boxes meet its box.
        float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
        for (const int32_t q : Polygon)
            for (size_t k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], Pos(q)[k]);
                hi[k] = std::max(hi[k], Pos(q)[k]);
            }
        std::vector<int32_t> near;
        FacesMeeting(lo, hi, [&](int32_t F) { return std::find(Region.begin(), Region.end(), F) != Region.end(); }, near);
        const int32_t singlesBefore = CountCrossings(InSingles, FFaces, Region, near, nullptr);
        const int32_t gridAround = CountCrossings(OnGrid, FFaces, Region, near, FGrid->Cells);
        if (singlesBefore == 0)
            return false;
        for (const int32_t f : Region)
            RemoveEdges(f);
        auto place = [&](const std::vector<std::array<int32_t, 3>>& Tris, const std::vector<int32_t>& Normal) {
            for (size_t i = 0; i < Region.size(); ++i) {
                TQGB_RoundedFace& g = FFaces[static_cast<size_t>(Region[i])];
                std::copy(Tris[i].begin(), Tris[i].end(), g.P);
                std::copy(old[static_cast<size_t>(Normal[i])].N, old[static_cast<size_t>(Normal[i])].N + 3, g.N);
            }
        };
        auto restore = [&] {
            for (size_t i = 0; i < Region.size(); ++i)
                FFaces[static_cast<size_t>(Region[i])] = old[i];
        };
        int32_t best = singlesBefore, bestIndex = -1;
        std::vector<int32_t> bestNormal;
        double bestVolume = 0;
        for (size_t c = 0; c < all.size(); ++c) {
            const std::vector<std::array<int32_t, 3>>& tris = all[c];
            // An inner edge the surface has elsewhere would be used by four faces.
            bool usable = true;
            for (const std::array<int32_t, 3>& t : tris)
                for (size_t k = 0; k < 3 && usable; ++k) {
                    const int32_t a = t[k], b = t[(k + 1) % 3];
                    const auto at = std::find(Polygon.begin(), Polygon.end(), a) - Polygon.begin();
                    const bool outline = Polygon[static_cast<size_t>((at + 1) % static_cast<long>(Polygon.size()))] == b;
                    usable = outline || !HasEdge(a, b);
                }
            if (!usable)
                continue;
            std::vector<int32_t> normal;
            for (const std::array<int32_t, 3>& t : tris) {
                int32_t n = -1;
                for (size_t o = 0; o < old.size() && n < 0; ++o) {
                    const float* g = FGrid->Cells->data();
                    if (RoundedFaceSign(FGMP, Pos(t[0]), Pos(t[1]), Pos(t[2]), old[o].N) > 0 &&
                        RoundedFaceSign(FGMP, g + static_cast<size_t>(t[0]) * 3, g + static_cast<size_t>(t[1]) * 3,
                                        g + static_cast<size_t>(t[2]) * 3, old[o].N) > 0)
                        n = static_cast<int32_t>(o);
                }
                if (n < 0)
                    break;
                normal.push_back(n);
            }
            if (normal.size() != tris.size())
                continue;
            double volume = -oldVolume;
            for (const std::array<int32_t, 3>& t : tris)
                volume += Volume6(t.data(), origin);
            volume /= 6;
            if (std::fabs(volume) > VolumeLeft)
                continue;
            place(tris, normal);
            const int32_t s = CountCrossings(InSingles, FFaces, Region, near, nullptr);
            if (s < best && CountCrossings(OnGrid, FFaces, Region, near, FGrid->Cells) <= gridAround) {
                best = s;
                bestIndex = static_cast<int32_t>(c);
                bestNormal = normal;
                bestVolume = volume;
            }
            restore();
        }
        bool kept = false;
        if (bestIndex >= 0) {
            place(all[static_cast<size_t>(bestIndex)], bestNormal);
            std::vector<std::pair<int32_t, int32_t>> after = SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint);
            std::vector<std::pair<int32_t, int32_t>> grid;
            const int32_t gridAfter = after.size() < Pairs.size()
                                          ? FGrid->FindCrossings(FFaces, grid) + static_cast<int32_t>(grid.size())
                                          : GridBefore + 1;
            kept = after.size() < Pairs.size() && gridAfter <= GridBefore;
            if (kept) {
                Pairs.swap(after);
                GridBefore = gridAfter;
                VolumeLeft -= std::fabs(bestVolume);
                for (const int32_t f : Region)
                    FFaces[static_cast<size_t>(f)].Plane = --FBentPlane;
            } else
                restore();
        }
        for (const int32_t f : Region)
            AddEdges(f);
        return kept;
    }

    // A face that no flip, split or collapse made positive in singles, with
    // a new point: that point is written at another single inside its grid
    // cell where that turns the face and all around it positive and crosses
    // nothing more (see MoveInCell), or on the grid (SinglesOnGrid) at
    // another grid node (see MoveOnGrid). Returns the faces still not
    // positive.
    int32_t RunFoldMoves(TQGB_RoundedFaceMend& R)
    {
        auto folded = [&] {
            std::vector<int32_t> bad;
            for (int32_t i = 0; i < static_cast<int32_t>(FFaces.size()); ++i)
                if (FFaces[i].Face >= 0 &&
                    RoundedFaceSign(FGMP, Pos(FFaces[i].P[0]), Pos(FFaces[i].P[1]), Pos(FFaces[i].P[2]), FFaces[i].N) <= 0)
                    bad.push_back(i);
            return bad;
        };
        std::vector<int32_t> bad = folded();
        TSingleCrossingTest inSingles(FGMP, FXYZ);
        const bool onGrid = FGrid->SinglesOnGrid;
        int32_t tries = onGrid ? 64 : 16;
        for (int32_t round = 0; round < 4 && !bad.empty() && tries > 0; ++round) {
            int32_t moves = 0;
            for (const int32_t f : bad)
                for (const int32_t p : FFaces[static_cast<size_t>(f)].P)
                    if (tries > 0 && (*FGrid->NewPoint)[static_cast<size_t>(p)] != 0) {
                        --tries;
                        moves += (onGrid ? MoveOnGrid(p, inSingles) : MoveInCell(p, inSingles)) ? 1 : 0;
                    }
            R.SingleMoves += moves;
            if (moves == 0)
                break;
            bad = folded();
        }
        return static_cast<int32_t>(bad.size());
    }

    // Writes the new point P at the grid node one, two or four steps away
    // along one of the 26 directions of the axes and diagonals that leaves
    // the fewest faces around it not positive, adding no crossing of those
    // faces with each other and the faces near them, or as many not
    // positive and fewer crossings; the nearest such node wins, and none on
    // another point (a reader would make the two one node).
    bool MoveOnGrid(int32_t P, TSingleCrossingTest& Test)
    {
        constexpr int32_t Reach = 4;
        TPointTrial t(*this, P, Reach + 1, Test);
        if (t.Before == 0)
            return false;
        for (int32_t reach = 1; reach <= Reach && t.Best == t.Before; reach *= 2)
            for (int32_t dir = 0; dir < 27 && t.Best > 0; ++dir) {
                const int32_t d[3] = {dir % 3 - 1, dir / 3 % 3 - 1, dir / 9 - 1};
                if (d[0] == 0 && d[1] == 0 && d[2] == 0)
                    continue;
                float c[3];
                for (size_t k = 0; k < 3; ++k)
                    c[k] = t.Home[k] + static_cast<float>(d[k] * reach);
                t.Try(c);
            }
        return t.Keep();
    }

    // A point tried at other positions: the faces around it and near it,
    // and how many of those around it are not positive (high half) and how
    // many pairs among all of them cross (low half), at home and at the
    // best position tried. A position is better where it scores lower and
    // crosses no more than at home; none on another point's singles is
    // tried (a reader would make the two one node).
    struct TPointTrial {
        TPointTrial(TMender& M, int32_t P, double Margin, TSingleCrossingTest& Test)
            : Mender(M), Point(P), Test(Test), At(&(*M.FGrid->MovableXYZ)[static_cast<size_t>(P) * 3])
        {
            M.FanAndNear(P, Margin, Fan, Near);
            std::copy(At, At + 3, Home);
            std::copy(At, At + 3, BestAt);
            Before = Best = Score();
        }

        int64_t Score()
        {
            int64_t folded = 0;
            for (const int32_t f : Fan) {
                const TQGB_RoundedFace& g = Mender.FFaces[static_cast<size_t>(f)];
                folded += RoundedFaceSign(Mender.FGMP, Mender.Pos(g.P[0]), Mender.Pos(g.P[1]), Mender.Pos(g.P[2]), g.N) > 0
                              ? 0
                              : 1;
            }
            return (folded << 32) + CountCrossings(Test, Mender.FFaces, Fan, Near, nullptr);
        }

        void Try(const float* C)
        {
            for (const std::vector<int32_t>* list : {&Fan, &Near})
                for (const int32_t f : *list)
                    for (const int32_t q : Mender.FFaces[static_cast<size_t>(f)].P)
                        if (q != Point && std::equal(C, C + 3, Mender.Pos(q)))
                            return;
            std::copy(C, C + 3, At);
            const int64_t m = Score();
            if (m < Best && (m & 0xffffffff) <= (Before & 0xffffffff)) {
                Best = m;
                std::copy(C, C + 3, BestAt);
            }
            std::copy(Home, Home + 3, At);
        }

        // Writes the point at the best position, if any was better.
        bool Keep()
        {
            if (Best == Before)
                return false;
            std::copy(BestAt, BestAt + 3, At);
            Mender.Bend(Fan);
            return true;
        }

        TMender& Mender;
        int32_t Point;
        TSingleCrossingTest& Test;
        float* At;
        std::vector<int32_t> Fan, Near;
        float Home[3], BestAt[3];
        int64_t Before = 0, Best = 0;
    };

    // The live faces with corner P, and the other live faces whose boxes
    // meet the box of those faces' corners widened by Margin on every side:
    // all that P's faces can meet while P moves less than Margin.
    void FanAndNear(int32_t P, double Margin, std::vector<int32_t>& Fan, std::vector<int32_t>& Near) const
    {
        const int32_t n = static_cast<int32_t>(FFaces.size());
        for (int32_t f = 0; f < n; ++f) {
            const int32_t* q = FFaces[static_cast<size_t>(f)].P;
            if (FFaces[static_cast<size_t>(f)].Face >= 0 && (q[0] == P || q[1] == P || q[2] == P))
                Fan.push_back(f);
        }
        float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
        for (const int32_t f : Fan)
            for (const int32_t q : FFaces[static_cast<size_t>(f)].P)
                for (size_t k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], static_cast<float>(Pos(q)[k] - Margin));
                    hi[k] = std::max(hi[k], static_cast<float>(Pos(q)[k] + Margin));
                }
        FacesMeeting(lo, hi, [&](int32_t F) {
            const int32_t* q = FFaces[static_cast<size_t>(F)].P;
            return q[0] == P || q[1] == P || q[2] == P;
        }, Near);
    }

    // Appends to Out the live faces, in order, whose boxes meet the box
    // from Lo to Hi, but those Skip names.
    template <class TSkip>
    void FacesMeeting(const float* Lo, const float* Hi, TSkip Skip, std::vector<int32_t>& Out) const
    {
        for (int32_t f = 0; f < static_cast<int32_t>(FFaces.size()); ++f) {
            const TQGB_RoundedFace& h = FFaces[static_cast<size_t>(f)];
            if (h.Face < 0 || Skip(f))
                continue;
            bool meets = true;
            for (size_t k = 0; k < 3 && meets; ++k) {
                const float a = Pos(h.P[0])[k], b = Pos(h.P[1])[k], c = Pos(h.P[2])[k];
                meets = std::max({a, b, c}) >= Lo[k] && std::min({a, b, c}) <= Hi[k];
            }
            if (meets)
                Out.push_back(f);
        }
    }

    // Writes the new point P at another single inside the grid cell it lies
    // in, where that leaves fewer of the faces around it not positive in
    // singles and no more crossings of those faces with each other and the
    // faces near them, or as many not positive and fewer crossings: the
    // grid copy stays as it is, and the point
    // moves by less than a grid step. Along each of the 26 directions of the
    // axes and diagonals, steps of 1, 2, 4, ... units in the last place are
    // tried while the single stays in its cell; the best is kept, never one
    // on another point's singles (a reader would make the two one node).
    bool MoveInCell(int32_t P, TSingleCrossingTest& Test)
    {
        const std::vector<float>& cells = *FGrid->Cells;
        // The faces that the fan may meet wherever P goes in its cell.
        TPointTrial t(*this, P, FGrid->Scale, Test);
        if (t.Before == 0)
            return false;
        const float* cell = &cells[static_cast<size_t>(P) * 3];
        for (int32_t dir = 0; dir < 27 && t.Best > 0; ++dir) {
            const int32_t d[3] = {dir % 3 - 1, dir / 3 % 3 - 1, dir / 9 - 1};
            if (d[0] == 0 && d[1] == 0 && d[2] == 0)
                continue;
            for (int32_t step = 1; step <= 256 && t.Best > 0; step *= 2) {
                float c[3];
                bool inCell = true;
                for (size_t k = 0; k < 3 && inCell; ++k) {
                    c[k] = t.Home[k];
                    for (int32_t i = 0; i < step && d[k] != 0; ++i)
                        c[k] = std::nextafter(c[k], d[k] > 0 ? HUGE_VALF : -HUGE_VALF);
                    inCell = GridCellOf(c[k], FGrid->Scale) == double(cell[k]);
                }
                // A larger step leaves the cell too.
                if (!inCell)
                    break;
                t.Try(c);
            }
        }
        return t.Keep();
    }

    // Up to four rounds of the flips that leave fewer crossing pairs of
    // singles, Pairs holding what the singles cross before and after.
    void FlipToFewerCrossings(TQGB_RoundedFaceMend& R, std::vector<std::pair<int32_t, int32_t>>& Pairs)
    {
        FFewerCrossings = true;
        for (int32_t round = 0; round < 4 && !Pairs.empty(); ++round) {
            const int32_t flips = RunCrossings(Pairs);
            if (flips == 0)
                break;
            R.SingleFlips += flips;
            Pairs = SingleCrossings(FGMP, FXYZ, FFaces, FGrid->NewPoint);
        }
    }

    // The new points of the faces of Pairs, in order, each once.
    std::vector<int32_t> NewPointsOf(const std::vector<std::pair<int32_t, int32_t>>& Pairs) const
    {
        std::vector<int32_t> points;
        for (const auto& [t, u] : Pairs)
            for (const int32_t f : {t, u})
                for (const int32_t p : FFaces[static_cast<size_t>(f)].P)
                    if ((*FGrid->NewPoint)[static_cast<size_t>(p)] != 0)
                        points.push_back(p);
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        return points;
    }

    // Faces moved off their exact planes: no coplanar flip may take them later.
    void Bend(const std::vector<int32_t>& Faces)
    {
        for (const int32_t f : Faces)
            FFaces[static_cast<size_t>(f)].Plane = --FBentPlane;
    }

    // Whether every face listed is positive, as the pass under way judges it.
    bool AllPositive(const std::vector<int32_t>& Faces)
    {
        for (const int32_t f : Faces)
            if (Sign(FFaces[static_cast<size_t>(f)].P, FFaces[static_cast<size_t>(f)].N) <= 0)
                return false;
        return true;
    }

    // Takes back a collapse of the point Moved tried on a copy of Before.
    void UndoCollapse(std::vector<TQGB_RoundedFace>& Before, int32_t Moved)
    {
        FFaces.swap(Before);
        FAlias[static_cast<size_t>(Moved)] = Moved;
        RebuildEdges();
    }

    // A folded face that no flip, split or collapse onto one rounded point
    // mends, with an edge between a new point and a point in the same or a
    // neighbouring grid cell: the new point is written as the other end
    // where every face that changes is positive. The face goes, and the
    // surface moves by less than a grid step there.
    bool TryNearCollapse(int32_t T)
    {
        if (FGrid == nullptr || FGrid->NewPoint == nullptr || FGrid->Cells == nullptr)
            return false;
        for (int32_t k = 0; k < 3; ++k)
            for (const bool reverse : {false, true}) {
                const int32_t a = FFaces[T].P[k], b = FFaces[T].P[(k + 1) % 3];
                const int32_t moved = reverse ? a : b, stays = reverse ? b : a;
                if ((*FGrid->NewPoint)[static_cast<size_t>(moved)] == 0 || !CellsAdjacent(moved, stays))
                    continue;
                std::vector<TQGB_RoundedFace> before(FFaces);
                std::vector<int32_t> changed;
                if (!Collapse(T, k, reverse, &changed))
                    continue;
                const bool positive = AllPositive(changed);
                if (positive) {
                    Bend(changed);
                    return true;
                }
                UndoCollapse(before, moved);
            }
        return false;
    }

    // Crossing pairs among the faces Fan and between them and Near, on the
    // grid copy (Cells given) or in singles, as Test reads the one array
    // or the other. On the grid, points that floor to one cell are the one
    // node the reader makes of them, so faces meeting there only touch at
    // a shared corner.
    static int32_t CountCrossings(TSingleCrossingTest& Test, const std::vector<TQGB_RoundedFace>& Faces,
                                  const std::vector<int32_t>& Fan, const std::vector<int32_t>& Near,
                                  const std::vector<float>* Cells)
    {
        std::map<std::array<float, 3>, int32_t> node;
        auto corners = [&](int32_t F) {
            std::array<int32_t, 3> c;
            const int32_t* p = Faces[static_cast<size_t>(F)].P;
            for (size_t k = 0; k < 3; ++k) {
                c[k] = p[k];
                if (Cells != nullptr) {
                    const float* g = &(*Cells)[static_cast<size_t>(p[k]) * 3];
                    c[k] = node.emplace(std::array<float, 3>{g[0], g[1], g[2]}, p[k]).first->second;
                }
            }
            return c;
        };
        // A face with two corners on one node has no area there; the
        // reader removes it.
        auto distinct = [](const std::array<int32_t, 3>& C) { return C[0] != C[1] && C[1] != C[2] && C[2] != C[0]; };
        std::vector<std::array<int32_t, 3>> fan, near;
        for (const int32_t f : Fan)
            if (const std::array<int32_t, 3> c = corners(f); distinct(c))
                fan.push_back(c);
        for (const int32_t f : Near)
            if (const std::array<int32_t, 3> c = corners(f); distinct(c))
                near.push_back(c);
        int32_t n = 0;
        for (size_t i = 0; i < fan.size(); ++i) {
            for (size_t j = i + 1; j < fan.size(); ++j)
                n += Test.Cross(fan[i].data(), fan[j].data()) ? 1 : 0;
            for (const std::array<int32_t, 3>& h : near)
                n += Test.Cross(fan[i].data(), h.data()) ? 1 : 0;
        }
        return n;
    }

    // Where two sheets meet along the crossing curve at so thin an angle
    // that they lie within a grid step of each other, reading the result
    // back floors new points of one sheet through the other, and no flip
    // or collapse of a short edge takes that apart. A new point of a face
    // the grid copy still crosses is then written at another corner of the
    // grid cell it lay in (on each axis the least single of the next cell,
    // or its own single kept), which moves it by less than a grid step.
    // The corner is kept when every face around the point stays positive
    // in singles and on the grid, and those faces' grid copies then cross
    // fewer faces than before and their singles none. A round of moves is
    // taken back unless the grid copy, searched as the reader makes it,
    // crosses less after it. Pairs names the crossings found last, which
    // are what the grid copy crosses now where Current is set. Returns the
    // crossings of the grid copy left.
    int32_t RunGridMoves(TQGB_RoundedFaceMend& R, std::vector<std::pair<int32_t, int32_t>>& Pairs, bool Current)
    {
        std::vector<float>& xyz = *FGrid->MovableXYZ;
        std::vector<float>& cells = *FGrid->MovableCells;
        const double scale = FGrid->Scale;
        const int32_t n = static_cast<int32_t>(FFaces.size());
        // The faces around each point, in one flat list: a move changes no
        // corners, so it holds for the whole stage.
        std::vector<int32_t> first(xyz.size() / 3 + 1, 0), around;
        for (const TQGB_RoundedFace& f : FFaces)
            if (f.Face >= 0)
                for (const int32_t p : f.P)
                    ++first[static_cast<size_t>(p) + 1];
        for (size_t i = 1; i < first.size(); ++i)
            first[i] += first[i - 1];
        around.resize(static_cast<size_t>(first.back()));
        {
            std::vector<int32_t> fill(first.begin(), first.end() - 1);
            for (int32_t i = 0; i < n; ++i)
                if (FFaces[static_cast<size_t>(i)].Face >= 0)
                    for (const int32_t p : FFaces[static_cast<size_t>(i)].P)
                        around[static_cast<size_t>(fill[static_cast<size_t>(p)]++)] = i;
        }
        TSingleCrossingTest onGrid(FGMP, cells), inSingles(FGMP, FXYZ);
        // The cell each point was first written in, and its singles then.
        std::vector<std::pair<int32_t, std::array<float, 6>>> home;
        auto homeOf = [&](int32_t P) -> const std::array<float, 6>& {
            for (const auto& h : home)
                if (h.first == P)
                    return h.second;
            std::array<float, 6> h;
            for (size_t k = 0; k < 3; ++k) {
                h[k] = xyz[static_cast<size_t>(P) * 3 + k];
                h[3 + k] = cells[static_cast<size_t>(P) * 3 + k];
            }
            home.emplace_back(P, h);
            return home.back().second;
        };
        auto place = [&](int32_t P, const float* Single, const float* Cell) {
            for (size_t k = 0; k < 3; ++k) {
                xyz[static_cast<size_t>(P) * 3 + k] = Single[k];
                cells[static_cast<size_t>(P) * 3 + k] = Cell[k];
            }
        };
        std::vector<std::pair<int32_t, int32_t>>& pairs = Pairs;
        int32_t tries = 256;
        int32_t crossings = R.GridCrossings;
        if (!Current) {
            pairs.clear();
            crossings = FGrid->FindCrossings(FFaces, pairs) + static_cast<int32_t>(pairs.size());
        }
        // What a round changed, to take it back where the grid copy as the
        // reader makes it does not cross less after it.
        struct TUndo {
            int32_t Point;
            float Single[3], Cell[3];
        };
        std::vector<TUndo> undoPoints;
        std::vector<std::pair<int32_t, int32_t>> undoPlanes;
        for (int32_t round = 0; round < 8 && tries > 0 && !pairs.empty(); ++round) {
            undoPoints.clear();
            undoPlanes.clear();
            const int32_t movesBefore = R.GridMoves;
            std::vector<int32_t> points = NewPointsOf(pairs);
            if (static_cast<int32_t>(points.size()) > tries)
                points.resize(static_cast<size_t>(tries));
            tries -= static_cast<int32_t>(points.size());
            // The faces whose grid copy may meet the faces around a point
            // wherever the point and its neighbours go in their cells this
            // round: their boxes meet the fan's, three cells wider. One
            // pass over the faces serves every point of the round.
            struct TBox {
                float Lo[3], Hi[3];
            };
            std::vector<TBox> boxes(points.size());
            for (size_t i = 0; i < points.size(); ++i) {
                TBox& b = boxes[i];
                for (size_t k = 0; k < 3; ++k) {
                    b.Lo[k] = HUGE_VALF;
                    b.Hi[k] = -HUGE_VALF;
                }
                const size_t pi = static_cast<size_t>(points[i]);
                for (int32_t e = first[pi]; e < first[pi + 1]; ++e)
                    for (const int32_t q : FFaces[static_cast<size_t>(around[static_cast<size_t>(e)])].P)
                        for (size_t k = 0; k < 3; ++k) {
                            b.Lo[k] = std::min(b.Lo[k], cells[static_cast<size_t>(q) * 3 + k] - 3.0f);
                            b.Hi[k] = std::max(b.Hi[k], cells[static_cast<size_t>(q) * 3 + k] + 3.0f);
                        }
            }
            std::vector<std::vector<int32_t>> nearOf(points.size());
            for (int32_t f = 0; f < n; ++f) {
                const TQGB_RoundedFace& h = FFaces[static_cast<size_t>(f)];
                if (h.Face < 0)
                    continue;
                float lo[3], hi[3];
                for (size_t k = 0; k < 3; ++k) {
                    const float a = cells[static_cast<size_t>(h.P[0]) * 3 + k],
                                b = cells[static_cast<size_t>(h.P[1]) * 3 + k],
                                c = cells[static_cast<size_t>(h.P[2]) * 3 + k];
                    lo[k] = std::min({a, b, c});
                    hi[k] = std::max({a, b, c});
                }
                for (size_t i = 0; i < points.size(); ++i) {
                    const TBox& b = boxes[i];
                    if (hi[0] >= b.Lo[0] && lo[0] <= b.Hi[0] && hi[1] >= b.Lo[1] && lo[1] <= b.Hi[1] &&
                        hi[2] >= b.Lo[2] && lo[2] <= b.Hi[2] && h.P[0] != points[i] && h.P[1] != points[i] &&
                        h.P[2] != points[i])
                        nearOf[i].push_back(f);
                }
            }
            for (size_t pi = 0; pi < points.size(); ++pi) {
                const int32_t p = points[pi];
                const std::vector<int32_t> fan(around.begin() + first[static_cast<size_t>(p)],
                                               around.begin() + first[static_cast<size_t>(p) + 1]);
                const std::vector<int32_t>& near = nearOf[pi];
                const int32_t gridBefore = CountCrossings(onGrid, FFaces, fan, near, &cells);
                if (gridBefore == 0)
                    continue;
                // Faces whose singles cross are the singles flips' to
                // mend, in their exact planes: a move would take those
                // planes away from them.
                if (CountCrossings(inSingles, FFaces, fan, near, nullptr) > 0)
                    continue;
                const std::array<float, 6> h = homeOf(p);
                float nowSingle[3], nowCell[3];
                for (size_t k = 0; k < 3; ++k) {
                    nowSingle[k] = xyz[static_cast<size_t>(p) * 3 + k];
                    nowCell[k] = cells[static_cast<size_t>(p) * 3 + k];
                }
                int32_t best = gridBefore, bestCorner = -1;
                float bestSingle[3], bestCell[3];
                for (int32_t corner = 0; corner < 8; ++corner) {
                    float single[3], cell[3];
                    for (size_t k = 0; k < 3; ++k) {
                        const bool up = (corner >> k) & 1;
                        cell[k] = h[3 + k] + (up ? 1.0f : 0.0f);
                        single[k] = up ? GridNodeSingle(double(cell[k]), scale) : h[k];
                    }
                    if (std::equal(cell, cell + 3, nowCell) && std::equal(single, single + 3, nowSingle))
                        continue;
                    // A point already in that cell would become one node
                    // with p once read back; every point there is a corner
                    // of the faces looked at.
                    bool taken = false;
                    for (const std::vector<int32_t>* list : {&fan, &near})
                        for (size_t i = 0; i < list->size() && !taken; ++i)
                            for (const int32_t q : FFaces[static_cast<size_t>((*list)[i])].P)
                                taken = taken || (q != p && std::equal(cell, cell + 3, &cells[static_cast<size_t>(q) * 3]));
                    if (taken)
                        continue;
                    place(p, single, cell);
                    bool positive = true;
                    for (size_t i = 0; i < fan.size() && positive; ++i) {
                        const TQGB_RoundedFace& f = FFaces[static_cast<size_t>(fan[i])];
                        positive = RoundedFaceSign(FGMP, Pos(f.P[0]), Pos(f.P[1]), Pos(f.P[2]), f.N) > 0 &&
                                   RoundedFaceSign(FGMP, &cells[static_cast<size_t>(f.P[0]) * 3],
                                                   &cells[static_cast<size_t>(f.P[1]) * 3],
                                                   &cells[static_cast<size_t>(f.P[2]) * 3], f.N) > 0;
                    }
                    if (positive) {
                        const int32_t g = CountCrossings(onGrid, FFaces, fan, near, &cells);
                        if (g < best && CountCrossings(inSingles, FFaces, fan, near, nullptr) == 0) {
                            best = g;
                            bestCorner = corner;
                            std::copy(single, single + 3, bestSingle);
                            std::copy(cell, cell + 3, bestCell);
                        }
                    }
                    place(p, nowSingle, nowCell);
                    if (best == 0)
                        break;
                }
                if (bestCorner < 0)
                    continue;
                TUndo undo{p, {}, {}};
                std::copy(nowSingle, nowSingle + 3, undo.Single);
                std::copy(nowCell, nowCell + 3, undo.Cell);
                undoPoints.push_back(undo);
                place(p, bestSingle, bestCell);
                // The faces left their exact planes: no coplanar flip may take them later.
                for (const int32_t f : fan) {
                    undoPlanes.emplace_back(f, FFaces[static_cast<size_t>(f)].Plane);
                    FFaces[static_cast<size_t>(f)].Plane = --FBentPlane;
                }
                ++R.GridMoves;
            }
            if (undoPoints.empty())
                break;
            std::vector<std::pair<int32_t, int32_t>> after;
            const int32_t now = FGrid->FindCrossings(FFaces, after) + static_cast<int32_t>(after.size());
            if (now < crossings) {
                crossings = now;
                pairs.swap(after);
                continue;
            }
            for (auto it = undoPoints.rbegin(); it != undoPoints.rend(); ++it)
                place(it->Point, it->Single, it->Cell);
            for (auto it = undoPlanes.rbegin(); it != undoPlanes.rend(); ++it)
                FFaces[static_cast<size_t>(it->first)].Plane = it->second;
            R.GridMoves = movesBefore;
            break;
        }
        return crossings;
    }

    // A flip made for the grid copy (a face it turns over, or a pair it
    // finds crossing) knows nothing of the singles, and may lay a face's
    // singles across a face nearby: what every later stage then undoes
    // only in part, tying the faces there into a knot. Where the singles
    // cross still after every other mend, the whole mend runs once more
    // from the faces and points as rounding gave them, its flips for the
    // grid copy kept from crossing the singles (see GuardedGridFlip). The
    // second run is kept where it leaves no face folded and fewer crossing
    // pairs of singles; else the first is put back. First is what the first
    // run left.
    TQGB_RoundedFaceMend RunGuardedAgain(const TQGB_RoundedFaceMend& First)
    {
        std::vector<float>& xyz = *FGrid->MovableXYZ;
        std::vector<float>& cells = *FGrid->MovableCells;
        std::vector<TQGB_RoundedFace> faces(FFaces);
        std::vector<int32_t> alias(FAlias);
        std::vector<float> singles(xyz), grid(cells);
        FGrid->Unmended(FFaces);
        for (size_t i = 0; i < FAlias.size(); ++i)
            FAlias[i] = static_cast<int32_t>(i);
        TMender again(FGMP, FXYZ, FFaces, FAlias, FGrid);
        again.FSinglesGuard = true;
        TQGB_RoundedFaceMend r = again.Run();
        if (r.Remaining == 0 && r.SingleCrossings < First.SingleCrossings) {
            r.GuardedRemends = 1;
            return r;
        }
        FFaces.swap(faces);
        FAlias.swap(alias);
        xyz.swap(singles);
        cells.swap(grid);
        return First;
    }

    // Where a first mend left the singles crossing, the mend runs again
    // from the rounded faces, and a flip made for the grid copy is then
    // kept only where the singles of the faces it changes cross no more
    // faces than before: such a crossing is what would refuse the result,
    // while a grid copy left turned over is mended by its next reader.
    template <class TFlip>
    bool GuardedGridFlip(TFlip&& Flip)
    {
        if (!FGridPass || !FSinglesGuard)
            return Flip();
        std::vector<TQGB_RoundedFace> before(FFaces);
        if (!Flip())
            return false;
        std::vector<int32_t> changed;
        float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
        for (int32_t f = 0; f < static_cast<int32_t>(FFaces.size()); ++f) {
            const TQGB_RoundedFace& g = FFaces[static_cast<size_t>(f)];
            if (std::equal(g.P, g.P + 3, before[static_cast<size_t>(f)].P))
                continue;
            changed.push_back(f);
            for (const int32_t q : g.P)
                for (size_t k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], Pos(q)[k]);
                    hi[k] = std::max(hi[k], Pos(q)[k]);
                }
        }
        std::vector<int32_t> near;
        FacesMeeting(
            lo, hi, [&](int32_t F) { return std::find(changed.begin(), changed.end(), F) != changed.end(); }, near);
        TSingleCrossingTest inSingles(FGMP, FXYZ);
        if (CountCrossings(inSingles, FFaces, changed, near, nullptr) <=
            CountCrossings(inSingles, before, changed, near, nullptr))
            return true;
        FFaces.swap(before);
        RebuildEdges();
        return false;
    }

    // The grid cells of the two points are at most one step apart on each axis.
    bool CellsAdjacent(int32_t A, int32_t B) const
    {
        const float* g = FGrid->Cells->data();
        for (size_t k = 0; k < 3; ++k)
            if (std::fabs(g[static_cast<size_t>(A) * 3 + k] - g[static_cast<size_t>(B) * 3 + k]) > 1.0f)
                return false;
        return true;
    }

    void RebuildEdges()
    {
        FEdges = TQGB_EdgeTable();
        FEdges.Reserve(FFaces.size() * 3);
        for (int32_t i = 0; i < static_cast<int32_t>(FFaces.size()); ++i)
            if (FFaces[i].Face >= 0)
                AddEdges(i);
    }

    TGMPLibrary* FGMP;
    const std::vector<float>& FXYZ;
    std::vector<TQGB_RoundedFace>& FFaces;
    std::vector<int32_t>& FAlias;
    const TQGB_GridCopy* FGrid;
    bool FGridPass = false;
    TQGB_EdgeTable FEdges;
    int32_t FBudget = 0;
    // The volume change the far moves left unspent, -1 before they ran.
    double FFarVolumeLeft = -1;
    // The neighbour the last crossing flip changed with its face.
    int32_t FLastFlipped = -1;
    // Set while crossings of the singles are mended, with how many of the
    // two new faces a flip must clear of the face crossed.
    TSingleCrossingTest* FSingles = nullptr;
    int32_t FClearNeeded = 2;
    // Set in the late rounds, where a flip must lower the crossing count.
    bool FFewerCrossings = false;
    int64_t FScanBudget = 200000000;
    static constexpr int32_t MaxSingleRounds = 64;
    // Plane numbers of bent faces, below those of any exact plane.
    int32_t FBentPlane = INT32_MIN / 2;
    // Set in the mend's second run, where flips for the grid copy may not
    // cross the singles more (see RunGuardedAgain).
    bool FSinglesGuard = false;
};

// Pairs of live faces none of whose corners is Near, appended to Pairs.
// Their corners are grid nodes, each written within a unit in the last
// place of its exact position, so where an operand's sheets meet at a very
// thin angle, or one touches itself, their singles may still cross. These
// are nearly all faces of a large result, so the search is lean: each face
// goes in the cells of a grid of about twice the median face size, two
// faces are tried in the one cell that holds the least corner of the box
// they have in common, and a pair is let go at once where the corners of
// one that the other lacks lie, beyond doubt, on one side of its plane
// (the double filter of Orient3). The grid holds face numbers only; a
// cell's faces are read out, with their planes, once per cell, so that
// every pair in it is tried from the cache.
void FarCrossings(TGMPLibrary* GMP, const std::vector<float>& XYZ, const std::vector<TQGB_RoundedFace>& Faces,
                  const std::vector<uint8_t>& Near, std::vector<std::pair<int32_t, int32_t>>& Pairs)
{
    const size_t before = Pairs.size();
    auto pos = [&](int32_t P) { return &XYZ[static_cast<size_t>(P) * 3]; };
    struct TBounds {
        float Lo[3], Hi[3];
    };
    auto boundsOf = [&](int32_t F) {
        const int32_t* p = Faces[static_cast<size_t>(F)].P;
        const float *p0 = pos(p[0]), *p1 = pos(p[1]), *p2 = pos(p[2]);
        TBounds b;
        for (int32_t k = 0; k < 3; ++k) {
            b.Lo[k] = std::min({p0[k], p1[k], p2[k]});
            b.Hi[k] = std::max({p0[k], p1[k], p2[k]});
        }
        return b;
    };
    // The faces searched, in face order.
    std::vector<int32_t> chosen;
    double origin[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, top[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    double cell = 1.0;
    {
        std::vector<float> extents;
        for (int32_t i = 0; i < static_cast<int32_t>(Faces.size()); ++i) {
            const TQGB_RoundedFace& f = Faces[static_cast<size_t>(i)];
            if (f.Face < 0 || Near[size_t(f.P[0])] != 0 || Near[size_t(f.P[1])] != 0 || Near[size_t(f.P[2])] != 0)
                continue;
            const TBounds b = boundsOf(i);
            chosen.push_back(i);
            extents.push_back(std::max({b.Hi[0] - b.Lo[0], b.Hi[1] - b.Lo[1], b.Hi[2] - b.Lo[2]}));
            for (int32_t k = 0; k < 3; ++k) {
                origin[k] = std::min(origin[k], double(b.Lo[k]));
                top[k] = std::max(top[k], double(b.Hi[k]));
            }
        }
        if (chosen.size() < 2)
            return;
        std::nth_element(extents.begin(), extents.begin() + extents.size() / 2, extents.end());
        cell = 2.0 * extents[extents.size() / 2];
        if (!(cell > 0))
            cell = 1.0;
    }
    // Any cell numbering that does not fall as X grows finds every pair
    // whose boxes meet exactly once.
    const double perCell = 1.0 / cell;
    constexpr int64_t Span = int64_t(1) << 20;
    // Truncation floors what the clamp leaves positive.
    auto cellOf = [&](float X, int32_t K) {
        const double c = (double(X) - origin[K]) * perCell;
        return c > 0 ? static_cast<int32_t>(std::min(c, double(Span - 1))) : 0;
    };
    int64_t size[3];
    for (int32_t k = 0; k < 3; ++k)
        size[k] = int64_t(cellOf(static_cast<float>(top[k]), k)) + 1;
    auto key = [&](int64_t X, int64_t Y, int64_t Z) { return static_cast<uint64_t>((X * size[1] + Y) * size[2] + Z); };
    // The cells of a face's box, and how many.
    auto cellsOf = [&](const TBounds& B, int32_t* Lo, int32_t* Hi) {
        int64_t count = 1;
        for (int32_t k = 0; k < 3; ++k) {
            Lo[k] = cellOf(B.Lo[k], k);
            Hi[k] = cellOf(B.Hi[k], k);
            count *= Hi[k] - Lo[k] + 1;
        }
        return count;
    };
    auto forCells = [&](const int32_t* Lo, const int32_t* Hi, auto&& Do) {
        for (int64_t x = Lo[0]; x <= Hi[0]; ++x)
            for (int64_t y = Lo[1]; y <= Hi[1]; ++y)
                for (int64_t z = Lo[2]; z <= Hi[2]; ++z)
                    Do(key(x, y, z));
    };
    // Faces over more than 64 cells are tried against every other. The
    // rest by cell: their face numbers, in face order within a cell, and
    // where each cell's run ends; a count per cell where the grid is not
    // much larger than what it holds, else a sort.
    std::vector<uint8_t> isLarge(chosen.size(), 0);
    std::vector<int32_t> items;
    bool anyLarge = false;
    std::vector<std::pair<uint64_t, uint32_t>> runs;
    const uint64_t total = static_cast<uint64_t>(size[0]) * uint64_t(size[1]) * uint64_t(size[2]);
    // The cells of face S, unless it spans so many that it is tried apart.
    auto cellsIfSmall = [&](size_t S, int32_t* Lo, int32_t* Hi) {
        if (cellsOf(boundsOf(chosen[S]), Lo, Hi) <= 64)
            return true;
        isLarge[S] = 1;
        anyLarge = true;
        return false;
    };
    if (total <= 8 * uint64_t(chosen.size()) + 1024) {
        std::vector<uint32_t> start(total + 1, 0);
        for (size_t s = 0; s < chosen.size(); ++s) {
            int32_t lo[3], hi[3];
            if (!cellsIfSmall(s, lo, hi))
                continue;
            forCells(lo, hi, [&](uint64_t K) { ++start[K + 1]; });
        }
        for (uint64_t c = 0; c < total; ++c) {
            if (start[c + 1] != 0)
                runs.emplace_back(c, 0);
            start[c + 1] += start[c];
        }
        items.resize(start[total]);
        for (size_t s = 0; s < chosen.size(); ++s) {
            if (isLarge[s] != 0)
                continue;
            int32_t lo[3], hi[3];
            cellsOf(boundsOf(chosen[s]), lo, hi);
            forCells(lo, hi, [&](uint64_t K) { items[start[K]++] = chosen[s]; });
        }
        for (auto& r : runs)
            r.second = start[r.first];
    } else {
        std::vector<std::pair<uint64_t, int32_t>> cells;
        for (size_t s = 0; s < chosen.size(); ++s) {
            int32_t lo[3], hi[3];
            if (!cellsIfSmall(s, lo, hi))
                continue;
            forCells(lo, hi, [&](uint64_t K) { cells.emplace_back(K, chosen[s]); });
        }
        std::sort(cells.begin(), cells.end());
        items.resize(cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            items[i] = cells[i].second;
            if (i + 1 == cells.size() || cells[i + 1].first != cells[i].first)
                runs.emplace_back(cells[i].first, static_cast<uint32_t>(i + 1));
        }
    }
    // All a pair's tests read, with the face's (B - A) x (C - A) and per
    // axis the sum of its two products' magnitudes.
    struct TFar {
        float Lo[3], Hi[3];
        int32_t Cell[3]; // the cell of Lo
        int32_t Face;
        int32_t P[3];
        double X[3][3]; // the corners' singles, widened once
        double N[3], A[3];
    };
    auto load = [&](int32_t F, TFar& B) {
        const TBounds o = boundsOf(F);
        const int32_t* p = Faces[static_cast<size_t>(F)].P;
        B.Face = F;
        for (int32_t k = 0; k < 3; ++k) {
            B.Lo[k] = o.Lo[k];
            B.Hi[k] = o.Hi[k];
            B.Cell[k] = cellOf(o.Lo[k], k);
            B.P[k] = p[k];
            const float* x = pos(p[k]);
            for (int32_t j = 0; j < 3; ++j)
                B.X[k][j] = x[j];
        }
        double u[3], v[3];
        for (int32_t k = 0; k < 3; ++k) {
            u[k] = B.X[1][k] - B.X[0][k];
            v[k] = B.X[2][k] - B.X[0][k];
        }
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t x = (k + 1) % 3, y = (k + 2) % 3;
            B.N[k] = u[x] * v[y] - u[y] * v[x];
            B.A[k] = std::fabs(u[x] * v[y]) + std::fabs(u[y] * v[x]);
        }
    };
    // The corners of U that are not corners of T beyond doubt on one side
    // of the plane of T. A corner with the singles of one of T's lies in
    // that plane, which the filter never puts beyond doubt, so only the
    // numbers of the corners need comparing: such a pair goes on to the
    // exact test, which takes equal singles as shared.
    auto apart = [](const TFar& T, const TFar& U) {
        const double* t0 = T.X[0];
        bool any = false, pos = true, neg = true;
        for (int32_t j = 0; j < 3; ++j) {
            const double* x = U.X[j];
            const bool shared = (U.P[j] == T.P[0]) | (U.P[j] == T.P[1]) | (U.P[j] == T.P[2]);
            double s = 0, perm = 0;
            for (int32_t k = 0; k < 3; ++k) {
                const double d = x[k] - t0[k];
                s += d * T.N[k];
                perm += std::fabs(d) * T.A[k];
            }
            any |= !shared;
            pos &= shared | (s > perm * 1e-14);
            neg &= shared | (s < -perm * 1e-14);
        }
        return any & (pos | neg);
    };
    TSingleCrossingTest Test(GMP, XYZ);
    auto tryPair = [&](const TFar& A, const TFar& B) {
        if (apart(A, B) || apart(B, A))
            return;
        if (Test.Cross(A.P, B.P))
            Pairs.emplace_back(std::min(A.Face, B.Face), std::max(A.Face, B.Face));
    };
    // A cell's faces side by side in the order of their least x, then of
    // face, so that each is tried only against those that start before it
    // ends. Within a run the faces are in face order already, so the
    // place in the run breaks ties of x; -0 is taken as 0, as a float
    // comparison takes it.
    auto orderKey = [](float X, uint32_t Place) {
        uint32_t b;
        const float x = X + 0.0f;
        std::memcpy(&b, &x, sizeof b);
        b = (b & 0x80000000u) != 0 ? ~b : (b | 0x80000000u);
        return (uint64_t(b) << 32) | Place;
    };
    std::vector<TFar> loaded;
    std::vector<uint64_t> order;
    uint32_t first = 0;
    for (const auto& [cellKey, end] : runs) {
        const uint32_t n = end - first;
        loaded.resize(n);
        order.resize(n);
        // The next cell's faces are far apart in memory.
        for (uint32_t i = end; i < end + 16 && i < items.size(); ++i)
            __builtin_prefetch(&Faces[size_t(items[i])]);
        for (uint32_t i = 0; i < n; ++i) {
            load(items[first + i], loaded[i]);
            order[i] = orderKey(loaded[i].Lo[0], i);
        }
        first = end;
        std::sort(order.begin(), order.end());
        for (uint32_t i = 0; i < n; ++i) {
            const TFar& A = loaded[order[i] & 0xffffffffu];
            for (uint32_t j = i + 1; j < n; ++j) {
                const TFar& B = loaded[order[j] & 0xffffffffu];
                if (B.Lo[0] > A.Hi[0])
                    break;
                // One branch for both tests: each is taken about as often
                // as not.
                const bool meet = !(A.Hi[1] < B.Lo[1]) & !(B.Hi[1] < A.Lo[1]) & !(A.Hi[2] < B.Lo[2]) &
                                  !(B.Hi[2] < A.Lo[2]);
                const bool here = key(std::max(A.Cell[0], B.Cell[0]), std::max(A.Cell[1], B.Cell[1]),
                                      std::max(A.Cell[2], B.Cell[2])) == cellKey;
                if (meet & here)
                    tryPair(A, B);
            }
        }
    }
    if (anyLarge) {
        auto meet = [](const TBounds& A, const TBounds& B) {
            for (int32_t k = 0; k < 3; ++k)
                if (A.Hi[k] < B.Lo[k] || B.Hi[k] < A.Lo[k])
                    return false;
            return true;
        };
        std::vector<TBounds> boxes(chosen.size());
        for (size_t t = 0; t < chosen.size(); ++t)
            boxes[t] = boundsOf(chosen[t]);
        TFar l, s;
        for (size_t u = 0; u < chosen.size(); ++u) {
            if (isLarge[u] == 0)
                continue;
            load(chosen[u], l);
            for (size_t t = 0; t < chosen.size(); ++t)
                if ((isLarge[t] == 0 || t > u) && meet(boxes[u], boxes[t])) {
                    load(chosen[t], s);
                    tryPair(l, s);
                }
        }
    }
    // In face order, whatever order the cells gave them in.
    std::sort(Pairs.begin() + static_cast<std::ptrdiff_t>(before), Pairs.end());
}

} // namespace

std::vector<std::pair<int32_t, int32_t>> SingleCrossings(TGMPLibrary* GMP, const std::vector<float>& XYZ,
                                                         const std::vector<TQGB_RoundedFace>& Faces,
                                                         const std::vector<uint8_t>* NewPoint)
{
    std::vector<std::pair<int32_t, int32_t>> pairs;
    const int32_t n = static_cast<int32_t>(Faces.size());
    std::vector<uint8_t> near(XYZ.size() / 3, NewPoint == nullptr ? 1 : 0);
    if (NewPoint != nullptr)
        for (const TQGB_RoundedFace& f : Faces)
            if (f.Face >= 0 && ((*NewPoint)[static_cast<size_t>(f.P[0])] != 0 ||
                                (*NewPoint)[static_cast<size_t>(f.P[1])] != 0 ||
                                (*NewPoint)[static_cast<size_t>(f.P[2])] != 0))
                for (const int32_t p : f.P)
                    near[static_cast<size_t>(p)] = 1;
    struct TBox {
        float Lo[3], Hi[3];
    };
    auto boxOf = [&](const TQGB_RoundedFace& F) {
        TBox b;
        for (int32_t k = 0; k < 3; ++k) {
            const float x = XYZ[size_t(F.P[0]) * 3 + k], y = XYZ[size_t(F.P[1]) * 3 + k],
                        z = XYZ[size_t(F.P[2]) * 3 + k];
            b.Lo[k] = std::min({x, y, z});
            b.Hi[k] = std::max({x, y, z});
        }
        return b;
    };
    std::vector<int32_t> searched;
    std::vector<TBox> boxes;
    std::vector<float> extents;
    std::vector<int32_t> slot(static_cast<size_t>(n), -1);
    for (int32_t i = 0; i < n; ++i) {
        const TQGB_RoundedFace& f = Faces[static_cast<size_t>(i)];
        if (f.Face < 0 || (near[size_t(f.P[0])] == 0 && near[size_t(f.P[1])] == 0 && near[size_t(f.P[2])] == 0))
            continue;
        slot[static_cast<size_t>(i)] = static_cast<int32_t>(searched.size());
        searched.push_back(i);
        boxes.push_back(boxOf(f));
        const TBox& b = boxes.back();
        extents.push_back(std::max({b.Hi[0] - b.Lo[0], b.Hi[1] - b.Lo[1], b.Hi[2] - b.Lo[2]}));
    }
    if (searched.empty()) {
        if (NewPoint != nullptr)
            FarCrossings(GMP, XYZ, Faces, near, pairs);
        return pairs;
    }
    // Searched faces in cells of about twice their median size; the few
    // much larger ones are tried against every face whose box they meet.
    std::nth_element(extents.begin(), extents.begin() + extents.size() / 2, extents.end());
    double cell = 2.0 * extents[extents.size() / 2];
    if (!(cell > 0))
        cell = 1.0;
    double origin[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    for (const TBox& b : boxes)
        for (int32_t k = 0; k < 3; ++k)
            origin[k] = std::min(origin[k], double(b.Lo[k]));
    constexpr int64_t Span = int64_t(1) << 20;
    // floor, clamped to [-1, Span - 1], without a call for the floor.
    auto cellOf = [&](float X, int32_t K) {
        const double c = (double(X) - origin[K]) / cell;
        return c < 0 ? int64_t(-1) : static_cast<int64_t>(std::min(c, double(Span - 1)));
    };
    auto key = [&](int64_t X, int64_t Y, int64_t Z) {
        return static_cast<uint64_t>(((X + 1) * (Span + 1) + (Y + 1)) * (Span + 1) + (Z + 1));
    };
    std::vector<std::pair<uint64_t, int32_t>> cells;
    std::vector<int32_t> large;
    for (size_t s = 0; s < searched.size(); ++s) {
        const TBox& b = boxes[s];
        int64_t lo[3], hi[3], count = 1;
        for (int32_t k = 0; k < 3; ++k) {
            lo[k] = cellOf(b.Lo[k], k);
            hi[k] = cellOf(b.Hi[k], k);
            count *= hi[k] - lo[k] + 1;
        }
        if (count > 64) {
            large.push_back(static_cast<int32_t>(s));
            continue;
        }
        for (int64_t x = lo[0]; x <= hi[0]; ++x)
            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                for (int64_t z = lo[2]; z <= hi[2]; ++z)
                    cells.emplace_back(key(x, y, z), static_cast<int32_t>(s));
    }
    std::sort(cells.begin(), cells.end());
    // The cells that hold a face, each with where its run in cells starts.
    std::vector<uint64_t> keys;
    std::vector<uint32_t> keyStart;
    for (size_t c = 0; c < cells.size(); ++c)
        if (c == 0 || cells[c].first != cells[c - 1].first) {
            keys.push_back(cells[c].first);
            keyStart.push_back(static_cast<uint32_t>(c));
        }
    keyStart.push_back(static_cast<uint32_t>(cells.size()));
    auto meet = [](const TBox& A, const TBox& B) {
        for (int32_t k = 0; k < 3; ++k)
            if (A.Hi[k] < B.Lo[k] || B.Hi[k] < A.Lo[k])
                return false;
        return true;
    };
    TSingleCrossingTest test(GMP, XYZ);
    std::vector<int32_t> seen(searched.size(), -1);
    auto tryPair = [&](int32_t F, const TBox& B, int32_t S) {
        const int32_t g = searched[static_cast<size_t>(S)];
        // A pair of searched faces is tried once, from its lower face.
        if (seen[static_cast<size_t>(S)] == F || g == F || (slot[static_cast<size_t>(F)] >= 0 && g < F))
            return;
        seen[static_cast<size_t>(S)] = F;
        if (meet(B, boxes[static_cast<size_t>(S)]) && test.Cross(Faces[size_t(F)].P, Faces[size_t(g)].P))
            pairs.emplace_back(F, g);
    };
    for (int32_t i = 0; i < n; ++i) {
        const TQGB_RoundedFace& f = Faces[static_cast<size_t>(i)];
        if (f.Face < 0)
            continue;
        const TBox b = boxOf(f);
        int64_t lo[3], hi[3], count = 1;
        bool outside = false;
        for (int32_t k = 0; k < 3; ++k) {
            lo[k] = cellOf(b.Lo[k], k);
            hi[k] = cellOf(b.Hi[k], k);
            outside = outside || hi[k] < 0;
            count *= hi[k] - lo[k] + 1;
        }
        for (const int32_t s : large)
            tryPair(i, b, s);
        if (outside)
            continue;
        if (count > static_cast<int64_t>(searched.size())) {
            for (int32_t s = 0; s < static_cast<int32_t>(searched.size()); ++s)
                tryPair(i, b, s);
            continue;
        }
        // The cells of one x and y are one run of keys, in the order of z.
        for (int64_t x = lo[0]; x <= hi[0]; ++x)
            for (int64_t y = lo[1]; y <= hi[1]; ++y) {
                const uint64_t last = key(x, y, hi[2]);
                for (auto at = std::lower_bound(keys.begin(), keys.end(), key(x, y, lo[2]));
                     at != keys.end() && *at <= last; ++at) {
                    const size_t c = static_cast<size_t>(at - keys.begin());
                    for (uint32_t e = keyStart[c]; e < keyStart[c + 1]; ++e)
                        tryPair(i, b, cells[e].second);
                }
            }
    }
    if (NewPoint != nullptr)
        FarCrossings(GMP, XYZ, Faces, near, pairs);
    return pairs;
}

int32_t RoundedFaceSign(TGMPLibrary* GMP, const float* A, const float* B, const float* C, const int64_t* N)
{
    double d1[3], d2[3], m = 0;
    for (int32_t k = 0; k < 3; ++k) {
        d1[k] = double(B[k]) - double(A[k]);
        d2[k] = double(C[k]) - double(A[k]);
        m = std::max({m, std::fabs(double(A[k])), std::fabs(double(B[k])), std::fabs(double(C[k]))});
    }
    const double cr[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                          d1[0] * d2[1] - d1[1] * d2[0]};
    const double n[3] = {double(N[0]), double(N[1]), double(N[2])};
    const double s = n[0] * cr[0] + n[1] * cr[1] + n[2] * cr[2];
    // The differences, products and sums above err by far less than this.
    const double bound = (std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2])) * 4.0 * m * m * 1e-12;
    if (s > bound)
        return 1;
    if (s < -bound)
        return -1;
    if (m == 0)
        return 0;
    TMPQ_Struct q[12];
    for (TMPQ_Struct& x : q)
        GMP->MPQ_init(&x);
    const int32_t sign = ExactTripleSign(GMP, q, A, B, C, [&](int32_t K, TMPQ_Struct* W, const TMPQ_Struct*) {
        GMP->MPQ_set_si(W, static_cast<TGMPLibrary::slong_t>(N[K]), 1);
    });
    for (TMPQ_Struct& x : q)
        GMP->MPQ_clear(&x);
    return sign;
}

TQGB_RoundedFaceMend MendRoundedFaces(TGMPLibrary* GMP, const std::vector<float>& XYZ,
                                      std::vector<TQGB_RoundedFace>& Faces, std::vector<int32_t>& Alias,
                                      const TQGB_GridCopy* Grid)
{
    return TMender(GMP, XYZ, Faces, Alias, Grid).Run();
}
