#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"

namespace {

constexpr int32_t HelperShares = 4;

// Runs Job(0) .. Job(HelperShares - 1), on threads where they can be
// started and one core is not all there is; the calling thread takes share
// 0 and every share whose thread could not be started. Jobs must not throw.
template <typename TJob> void RunShares(const TJob& Job)
{
    std::vector<std::thread> workers;
    int32_t started = 1;
    if (std::thread::hardware_concurrency() >= 2) {
        try {
            workers.reserve(HelperShares - 1);
            for (; started < HelperShares; ++started)
                workers.emplace_back([&Job, started] { Job(started); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    Job(0);
    for (int32_t s = started; s < HelperShares; ++s)
        Job(s);
    for (std::thread& w : workers)
        w.join();
}

// Runs Job on HelperShares - 1 threads and on the calling thread, which
// first runs Before: Job takes its work from a shared counter until none is
// left, so it runs once on the calling thread whatever number of threads
// could be started. Job must not throw; when Before throws, Stop is set, the
// threads are joined and the exception goes on.
template <typename TBefore, typename TJob>
void RunSharesBeside(const TBefore& Before, const TJob& Job, std::atomic<bool>& Stop)
{
    std::vector<std::thread> workers;
    if (std::thread::hardware_concurrency() >= 2) {
        try {
            workers.reserve(HelperShares - 1);
            for (int32_t s = 1; s < HelperShares; ++s)
                workers.emplace_back([&Job] { Job(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    try {
        Before();
    } catch (...) {
        Stop = true;
        for (std::thread& w : workers)
            w.join();
        throw;
    }
    Job();
    for (std::thread& w : workers)
        w.join();
}

inline int32_t Lo(const TInt32Outbox& B, int32_t A) { return A == 0 ? B.min.x : (A == 1 ? B.min.y : B.min.z); }
inline int32_t Hi(const TInt32Outbox& B, int32_t A) { return A == 0 ? B.max.x : (A == 1 ? B.max.y : B.max.z); }
inline int32_t& LoRef(TInt32Outbox& B, int32_t A) { return A == 0 ? B.min.x : (A == 1 ? B.min.y : B.min.z); }
inline int32_t& HiRef(TInt32Outbox& B, int32_t A) { return A == 0 ? B.max.x : (A == 1 ? B.max.y : B.max.z); }

inline bool BoxesOverlap(const TInt32Outbox& A, const TInt32Outbox& B)
{
    return A.min.x <= B.max.x && B.min.x <= A.max.x && A.min.y <= B.max.y && B.min.y <= A.max.y &&
           A.min.z <= B.max.z && B.min.z <= A.max.z;
}

// The face of the record has a zero normal, computed as
// IntegerFaceIsDegenerate computes it.
inline bool PairFaceIsDegenerate(const TQGB_PairFace& R)
{
    const TInt32Vector p0{R.P[0][0], R.P[0][1], R.P[0][2]}, p1{R.P[1][0], R.P[1][1], R.P[1][2]},
        p2{R.P[2][0], R.P[2][1], R.P[2][2]};
    const TInt64Vector n = Int32VectorCross(Int32VectorSub(p1, p0), Int32VectorSub(p2, p0));
    return n.x == 0 && n.y == 0 && n.z == 0;
}

// The allocated size of a trial list of face pointers as push_back grows it
// to Capacity entries.
inline int64_t AllocatedBytes(size_t Capacity) { return static_cast<int64_t>(Capacity * sizeof(TIntegerFace*)); }

// The capacity a list reaches when Count entries are appended one by one
// (each growth doubles it, from one).
inline size_t GrownCapacity(int64_t Count)
{
    size_t c = 0;
    while (static_cast<int64_t>(c) < Count)
        c = c == 0 ? 1 : 2 * c;
    return c;
}

template <int Axis> inline int32_t CoordinateOf(const TInt32Vector& V)
{
    if constexpr (Axis == 0)
        return V.x;
    else if constexpr (Axis == 1)
        return V.y;
    else
        return V.z;
}

template <int Axis> inline int32_t LoOf(const TInt32Outbox& B) { return CoordinateOf<Axis>(B.min); }
template <int Axis> inline int32_t HiOf(const TInt32Outbox& B) { return CoordinateOf<Axis>(B.max); }

// The faces of a split's two halves are counted and listed in one pass,
// with the axis fixed at compile time and without a branch per face (the
// sides of the cut alternate unpredictably along the list): each entry is
// written to both lists and kept only when it belongs. List1 and List2
// have room for every position.
template <int Axis>
void SplitHalves(const TInt32Outbox* Boxes, const TFacePositions& Positions, int32_t Top1, int32_t Bottom2,
                 int32_t* List1, int32_t* List2, int64_t& A, int64_t& B)
{
    size_t i1 = 0, i2 = 0;
    for (const int32_t p : Positions) {
        const TInt32Outbox& x = Boxes[static_cast<size_t>(p)];
        List1[i1] = p;
        i1 += LoOf<Axis>(x) <= Top1;
        List2[i2] = p;
        i2 += HiOf<Axis>(x) >= Bottom2;
    }
    A = static_cast<int64_t>(i1);
    B = static_cast<int64_t>(i2);
}

// A face around a node, seen from the node: its two other corners as
// offsets (each below 2^15 on an axis, as edges of the face) and its plane
// normal (each component below 2^31), as doubles laid out by axis, each
// axis's two offsets and the normal's component twice side by side: a
// product stays below 2^46 and a sum of three below 2^48, so the plane
// sides of both corners come exactly from one pair of lanes. General marks
// a face that does not hold the node exactly once; its pairs take the full
// record test.
struct alignas(16) TFanFace {
    double D[3][2]; // [axis][corner]
    double N[3][2]; // [axis][copy]
    int32_t Other[2];
    int32_t Edge[3];
    int32_t Face;
    bool General;
};

inline bool FanPairSharesEdge(const TFanFace& A, const TFanFace& B)
{
    for (const int32_t e : A.Edge)
        if (e == B.Edge[0] || e == B.Edge[1] || e == B.Edge[2])
            return true;
    return false;
}

// PairTestIsEmpty(A, B, false) for two faces that share exactly the node of
// the fan: that corner lies on both planes, so neither face is strictly on
// one side of the other's plane, and the pair is empty exactly when each
// face meets the other's plane in that corner only, its two other corners
// strictly on one side. The signs are those of the record test: a corner
// of the plane's own face is as good a base as its first one.
inline bool FanPairIsEmpty(const TFanFace& A, const TFanFace& B)
{
#if defined(__SSE2__)
    const auto side = [](const TFanFace& F, const TFanFace& G) {
        const __m128d s = _mm_add_pd(
            _mm_add_pd(_mm_mul_pd(_mm_load_pd(G.N[0]), _mm_load_pd(F.D[0])),
                       _mm_mul_pd(_mm_load_pd(G.N[1]), _mm_load_pd(F.D[1]))),
            _mm_mul_pd(_mm_load_pd(G.N[2]), _mm_load_pd(F.D[2])));
        const __m128d zero = _mm_setzero_pd();
        return (_mm_movemask_pd(_mm_cmpgt_pd(s, zero)) == 3) | (_mm_movemask_pd(_mm_cmplt_pd(s, zero)) == 3);
    };
    return side(A, B) & side(B, A);
#else
    const auto side = [](const TFanFace& F, const TFanFace& G) {
        const double s0 = G.N[0][0] * F.D[0][0] + G.N[1][0] * F.D[1][0] + G.N[2][0] * F.D[2][0];
        const double s1 = G.N[0][0] * F.D[0][1] + G.N[1][0] * F.D[1][1] + G.N[2][0] * F.D[2][1];
        return ((s0 > 0) & (s1 > 0)) | ((s0 < 0) & (s1 < 0));
    };
    return side(A, B) & side(B, A);
#endif
}

} // namespace

TIntegerBucketTreeNode::TIntegerBucketTreeNode(TIntegerBucketTreeNode* AParent, TFacePositions&& APositions,
                                               const TInt32Outbox& ABounds, TIntegerBucketTree* ATree)
    : Tree(ATree), Parent(AParent), Bounds(ABounds)
{
    ++Tree->FNodeCount;
    Tree->FMemoryUsage += 72 + 24;
    int64_t best = int64_t(Bounds.max.x) - Bounds.min.x;
    SplitAxis = 0;
    for (int32_t a = 1; a < 3; ++a) {
        const int64_t extent = int64_t(Hi(Bounds, a)) - Lo(Bounds, a);
        if (extent > best) {
            best = extent;
            SplitAxis = a;
        }
    }
    Splittable = best > 9;
    Bounds1 = Bounds;
    Bounds2 = Bounds;
    // (min + max) div 2 in 64 bits, truncating towards zero.
    const int64_t cut = (int64_t(Lo(Bounds, SplitAxis)) + Hi(Bounds, SplitAxis)) / 2;
    HiRef(Bounds1, SplitAxis) = static_cast<int32_t>(cut);
    LoRef(Bounds2, SplitAxis) = static_cast<int32_t>(cut + 1);
    // The lists hold positions in SortedFaces, whose boxes lie side by side
    // in the same order while the tree is built: a split reads them in
    // ascending order instead of visiting scattered face records.
    auto becomeLeaf = [&] {
        Faces.reserve(APositions.size());
        for (const int32_t p : APositions)
            Faces.push_back(Tree->FSortedFaces[static_cast<size_t>(p)]);
    };
    if (!Splittable) {
        becomeLeaf();
        return;
    }
    const TInt32Outbox* boxes = Tree->FBuildBoxes;
    const int32_t top1 = Hi(Bounds1, SplitAxis), bottom2 = Lo(Bounds2, SplitAxis);
    // The split is decided from the two counts alone. The halves are
    // listed while they are counted, into lists with room for every face,
    // cut to their counts when the split is taken and given back when it is
    // not (as in most trials, one in every leaf).
    const auto n = static_cast<int64_t>(APositions.size());
    TFacePositions list1(static_cast<size_t>(n)), list2(static_cast<size_t>(n));
    int64_t a = 0, b = 0;
    switch (SplitAxis) {
    case 0: SplitHalves<0>(boxes, APositions, top1, bottom2, list1.data(), list2.data(), a, b); break;
    case 1: SplitHalves<1>(boxes, APositions, top1, bottom2, list1.data(), list2.data(), a, b); break;
    default: SplitHalves<2>(boxes, APositions, top1, bottom2, list1.data(), list2.data(), a, b); break;
    }
    if (a * a + b * b < n * n) {
        list1.resize(static_cast<size_t>(a));
        list2.resize(static_cast<size_t>(b));
        TFacePositions().swap(APositions);
        // With helper threads the two halves of the first two levels are
        // split side by side, down to four subtrees at once.
        std::thread other;
        std::exception_ptr failed;
        if (Tree->FOnHelperThreads && (Parent == nullptr || Parent->Parent == nullptr) && n >= 4096 &&
            std::thread::hardware_concurrency() >= 2) {
            try {
                other = std::thread([&] {
                    try {
                        Child1 = std::make_unique<TIntegerBucketTreeNode>(this, std::move(list1), Bounds1, Tree);
                    } catch (...) {
                        failed = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
            }
        }
        if (!other.joinable())
            Child1 = std::make_unique<TIntegerBucketTreeNode>(this, std::move(list1), Bounds1, Tree);
        try {
            Child2 = std::make_unique<TIntegerBucketTreeNode>(this, std::move(list2), Bounds2, Tree);
        } catch (...) {
            if (other.joinable())
                other.join();
            throw;
        }
        if (other.joinable())
            other.join();
        if (failed)
            std::rethrow_exception(failed);
    } else {
        TFacePositions().swap(list1);
        TFacePositions().swap(list2);
        // The usage counts the trial lists as lists grown entry by entry.
        Tree->FMemoryUsage += AllocatedBytes(GrownCapacity(a)) + AllocatedBytes(GrownCapacity(b));
        becomeLeaf();
    }
}

TIntegerBucketTreeNode::~TIntegerBucketTreeNode() = default;

TIntegerBucketTree::TIntegerBucketTree(TIntegerMesh* AMesh, bool AOnHelperThreads)
    : FMesh(AMesh), FOnHelperThreads(AOnHelperThreads)
{
    // Sorted by minimum Z, ties by Index, so the order is the same in every
    // run. Faces come in ascending Index, so a sort that keeps the order of
    // equal Z (counting, or radix over the Z range) serves; otherwise one key
    // (Z above, Index below) is sorted.
    const int32_t faceCount = FMesh->FaceCount();
    // The pair records of the search are made here too, and each box comes
    // from its record's corners: the faces' edge and node records are walked
    // once for both. On helper threads each share of the faces reports its
    // live count, Z range and whether its Indices ascend.
    struct TShare {
        int32_t Live = 0, ZLo = 0, ZHi = 0, FirstIndex = 0, LastIndex = -1;
        bool Ascending = true;
        bool Degenerate = false;
    };
    TShare shares[HelperShares];
    FPairFaces.resize(static_cast<size_t>(faceCount));
    const auto makeRecords = [this, faceCount, &shares](int32_t Share) {
        const auto first = static_cast<int32_t>(int64_t(faceCount) * Share / HelperShares);
        const auto last = static_cast<int32_t>(int64_t(faceCount) * (Share + 1) / HelperShares);
        TShare& sh = shares[Share];
        for (int32_t i = first; i < last; ++i) {
            TIntegerFace* f = FMesh->GetFace(i);
            TQGB_PairFace& r = FPairFaces[static_cast<size_t>(i)];
            if (!IntegerFaceIsLive(f)) {
                r.Node[0] = r.Node[1] = r.Node[2] = -1;
                continue;
            }
            MakePairFace(f, r);
            sh.Degenerate = sh.Degenerate || PairFaceIsDegenerate(r);
            f->Box.min = {std::min({r.P[0][0], r.P[1][0], r.P[2][0]}), std::min({r.P[0][1], r.P[1][1], r.P[2][1]}),
                          std::min({r.P[0][2], r.P[1][2], r.P[2][2]})};
            f->Box.max = {std::max({r.P[0][0], r.P[1][0], r.P[2][0]}), std::max({r.P[0][1], r.P[1][1], r.P[2][1]}),
                          std::max({r.P[0][2], r.P[1][2], r.P[2][2]})};
            if (sh.Live == 0) {
                sh.ZLo = sh.ZHi = f->Box.min.z;
                sh.FirstIndex = f->Index;
            } else {
                sh.ZLo = std::min(sh.ZLo, f->Box.min.z);
                sh.ZHi = std::max(sh.ZHi, f->Box.min.z);
            }
            sh.Ascending = sh.Ascending && f->Index > sh.LastIndex;
            sh.LastIndex = f->Index;
            ++sh.Live;
        }
    };
    if (FOnHelperThreads && faceCount >= HelperShares * 4096)
        RunShares(makeRecords);
    else
        for (int32_t share = 0; share < HelperShares; ++share)
            makeRecords(share);
    size_t liveCount = 0;
    int32_t zLo = 0, zHi = 0, lastIndex = -1;
    bool ascending = true;
    for (const TShare& sh : shares) {
        if (sh.Live == 0)
            continue;
        zLo = liveCount == 0 ? sh.ZLo : std::min(zLo, sh.ZLo);
        zHi = liveCount == 0 ? sh.ZHi : std::max(zHi, sh.ZHi);
        ascending = ascending && sh.Ascending && sh.FirstIndex > lastIndex;
        FRecordsDegenerate = FRecordsDegenerate || sh.Degenerate;
        lastIndex = sh.LastIndex;
        liveCount += static_cast<size_t>(sh.Live);
    }
    std::vector<TIntegerFace*> live;
    live.reserve(liveCount);
    for (int32_t i = 0; i < faceCount; ++i)
        if (FPairFaces[static_cast<size_t>(i)].Node[0] >= 0)
            live.push_back(FMesh->GetFace(i));
    const int64_t range = live.empty() ? 0 : int64_t(zHi) - zLo + 1;
    if (ascending && range <= 4 * static_cast<int64_t>(live.size()) + 4096) {
        std::vector<int32_t> start(static_cast<size_t>(range) + 1, 0);
        for (const TIntegerFace* f : live)
            ++start[static_cast<size_t>(int64_t(f->Box.min.z) - zLo) + 1];
        for (size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        FSortedFaces.resize(live.size());
        for (TIntegerFace* f : live)
            FSortedFaces[static_cast<size_t>(start[static_cast<size_t>(int64_t(f->Box.min.z) - zLo)]++)] = f;
    } else if (ascending) {
        // Stable least-digit-first passes of 11 bits over Z - zLo (below
        // 2^32), as many as the range needs.
        constexpr int32_t DigitBits = 11;
        constexpr uint32_t DigitMask = (uint32_t(1) << DigitBits) - 1;
        // Each key holds Z - zLo above and the position in live below.
        std::vector<uint64_t> keyed(live.size()), other(live.size());
        for (size_t i = 0; i < live.size(); ++i)
            keyed[i] = uint64_t(int64_t(live[i]->Box.min.z) - zLo) << 32 | uint64_t(i);
        const auto top = static_cast<uint64_t>(range - 1);
        for (int32_t shift = 32; shift < 64 && (top >> (shift - 32)) != 0; shift += DigitBits) {
            std::vector<size_t> start(DigitMask + 2, 0);
            for (const uint64_t k : keyed)
                ++start[((k >> shift) & DigitMask) + 1];
            for (size_t i = 1; i < start.size(); ++i)
                start[i] += start[i - 1];
            for (const uint64_t k : keyed)
                other[start[(k >> shift) & DigitMask]++] = k;
            keyed.swap(other);
        }
        std::vector<uint64_t>().swap(other);
        FSortedFaces.resize(keyed.size());
        for (size_t i = 0; i < keyed.size(); ++i)
            FSortedFaces[i] = live[static_cast<size_t>(uint32_t(keyed[i]))];
    } else {
        std::vector<std::pair<int64_t, TIntegerFace*>> keyed;
        keyed.reserve(live.size());
        for (TIntegerFace* f : live)
            keyed.emplace_back(int64_t(uint64_t(int64_t(f->Box.min.z)) << 32 | uint32_t(f->Index)), f);
        std::sort(keyed.begin(), keyed.end(),
                  [](const std::pair<int64_t, TIntegerFace*>& a, const std::pair<int64_t, TIntegerFace*>& b) {
                      return a.first < b.first;
                  });
        FSortedFaces.reserve(keyed.size());
        for (const auto& k : keyed)
            FSortedFaces.push_back(k.second);
    }
    std::vector<TIntegerFace*>().swap(live);
    FMesh->GetBoundingBox(FBounds);
    // Mapped on its own and unmapped at once: a transient array of this size
    // taken from and given back to the heap would leave the heap grown for
    // the search that follows.
    const size_t boxBytes = std::max<size_t>(FSortedFaces.size(), 1) * sizeof(TInt32Outbox);
    void* mapped = ::mmap(nullptr, boxBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    struct TUnmap {
        void* P;
        size_t Bytes;
        ~TUnmap() { ::munmap(P, Bytes); }
    } unmap{mapped, boxBytes};
    FBuildBoxes = static_cast<TInt32Outbox*>(mapped);
    TFacePositions positions(FSortedFaces.size());
    for (size_t i = 0; i < FSortedFaces.size(); ++i) {
        FBuildBoxes[i] = FSortedFaces[i]->Box;
        positions[i] = static_cast<int32_t>(i);
    }
    FRoot = std::make_unique<TIntegerBucketTreeNode>(nullptr, std::move(positions), FBounds, this);
    FBuildBoxes = nullptr;
}

TIntegerBucketTree::~TIntegerBucketTree() = default;

void TIntegerBucketTree::Report(int32_t Percent) const
{
    if (FProgress != nullptr)
        FProgress->SetProgress(Percent, std::string());
}

bool TIntegerBucketTree::NodePhase()
{
    // The faces of every node in one flat array (counting sort by node);
    // the records of deleted faces carry node -1.
    const int32_t nodeCount = FMesh->NodeCount();
    const int32_t faceCount = FMesh->FaceCount();
    std::vector<int32_t> start(static_cast<size_t>(nodeCount) + 1, 0);
    for (int32_t i = 0; i < faceCount; ++i) {
        if (i % 1000 == 0) {
            if (AskTerminated())
                return false;
            Report(static_cast<int32_t>(int64_t(i) * 50 / faceCount));
        }
        const TQGB_PairFace& r = FPairFaces[static_cast<size_t>(i)];
        if (r.Node[0] < 0)
            continue;
        for (const int32_t n : r.Node)
            ++start[static_cast<size_t>(n) + 1];
    }
    for (int32_t i = 0; i < nodeCount; ++i)
        start[static_cast<size_t>(i) + 1] += start[static_cast<size_t>(i)];
    // Filled in ascending face order, so each node's run is already sorted
    // by Index; start[n] moves from the first to one past the last item of
    // node n, which is where the run of node n + 1 begins.
    std::vector<int32_t> items(static_cast<size_t>(start[static_cast<size_t>(nodeCount)]));
    for (int32_t i = 0; i < faceCount; ++i) {
        const TQGB_PairFace& r = FPairFaces[static_cast<size_t>(i)];
        if (r.Node[0] < 0)
            continue;
        for (const int32_t n : r.Node)
            items[static_cast<size_t>(start[static_cast<size_t>(n)]++)] = i;
    }
    if (!FOnHelperThreads || nodeCount < 4 * 4096)
        return VisitNodePairs(0, nodeCount, start, items, true, [this](int32_t A, int32_t B) {
            FContainer->IntersectPairFaces(FMesh->GetFace(A), FMesh->GetFace(B), FPairFaces[static_cast<size_t>(A)],
                                           FPairFaces[static_cast<size_t>(B)], false);
        });
    // Blocks of nodes are judged in chunks on four threads, and what each
    // pair records goes to the container chunk by chunk, in node order:
    // touch points as judged, other pairs through the full test. The
    // calling thread hands one block over while the helpers judge the next.
    struct TJudged {
        TIntegerEdgePoint Point;
        TIntegerFace* Touched; // nil: the full test
        int32_t A, B;
    };
    constexpr int32_t BlockNodes = int32_t(1) << 16;
    constexpr int32_t ChunkNodes = 1024;
    constexpr int32_t ChunksPerBlock = BlockNodes / ChunkNodes;
    std::vector<std::vector<TJudged>> judged[2] = {std::vector<std::vector<TJudged>>(ChunksPerBlock),
                                                   std::vector<std::vector<TJudged>>(ChunksPerBlock)};
    std::atomic<bool> stopped{false};
    std::atomic<int32_t> next{0};
    int32_t judging = 0; // the first node of the block being judged
    const auto job = [&] {
        std::vector<std::vector<TJudged>>& outs = judged[(judging / BlockNodes) % 2];
        for (int32_t c = next++; c < ChunksPerBlock && !stopped; c = next++) {
            std::vector<TJudged>& out = outs[static_cast<size_t>(c)];
            out.clear();
            const int32_t first = std::min(nodeCount, judging + c * ChunkNodes);
            const int32_t last = std::min(nodeCount, first + ChunkNodes);
            if (!VisitNodePairs(first, last, start, items, false, [&](int32_t A, int32_t B) {
                    TJudged j{{}, nullptr, A, B};
                    switch (FContainer->JudgePairFaces(FMesh->GetFace(A), FMesh->GetFace(B),
                                                       FPairFaces[static_cast<size_t>(A)],
                                                       FPairFaces[static_cast<size_t>(B)], false, j.Point,
                                                       j.Touched)) {
                    case TQGB_SelfIntersectionContainer::TPairVerdict::Empty: return;
                    case TQGB_SelfIntersectionContainer::TPairVerdict::Touch: break;
                    case TQGB_SelfIntersectionContainer::TPairVerdict::Full: j.Touched = nullptr; break;
                    }
                    out.push_back(j);
                }))
                stopped = true;
        }
    };
    const auto handOver = [&](int32_t Block) {
        for (const std::vector<TJudged>& chunk : judged[(Block / BlockNodes) % 2])
            for (const TJudged& j : chunk)
                if (j.Touched != nullptr)
                    FContainer->AddJudgedTouchPoint(j.Point, j.Touched);
                else
                    FContainer->IntersectPairFaces(FMesh->GetFace(j.A), FMesh->GetFace(j.B),
                                                   FPairFaces[static_cast<size_t>(j.A)],
                                                   FPairFaces[static_cast<size_t>(j.B)], false);
        Report(static_cast<int32_t>(int64_t(std::min(nodeCount, Block + BlockNodes)) * 50 / nodeCount + 50));
    };
    RunSharesBeside([] {}, job, stopped);
    for (int32_t block = 0; block < nodeCount && !stopped; block += BlockNodes) {
        if (AskTerminated())
            return false;
        if (block + BlockNodes < nodeCount) {
            judging = block + BlockNodes;
            next = 0;
            RunSharesBeside([&] { handOver(block); }, job, stopped);
        } else {
            handOver(block);
        }
    }
    return !stopped;
}

template <typename TSink>
bool TIntegerBucketTree::VisitNodePairs(int32_t First, int32_t Last, const std::vector<int32_t>& Start,
                                        std::vector<int32_t>& Items, bool AReport, const TSink& Sink) const
{
    const std::vector<int32_t>& start = Start;
    std::vector<int32_t>& items = Items;
    const int32_t nodeCount = FMesh->NodeCount();
    std::vector<TFanFace> fan;
    for (int32_t i = First; i < Last; ++i) {
        if ((i - First) % 1000 == 0) {
            if (AskTerminated())
                return false;
            if (AReport)
                Report(static_cast<int32_t>(int64_t(i) * 50 / nodeCount + 50));
        }
        auto first = items.begin() + (i == 0 ? 0 : start[static_cast<size_t>(i) - 1]);
        auto last = std::unique(first, items.begin() + start[static_cast<size_t>(i)]);
        // The fan of node i side by side: each face's two other corners as
        // offsets from the node, its normal and its other nodes.
        // Each entry is written in place: a whole entry made aside and
        // copied in is read back from narrower stores than it was written
        // with, which stalls.
        const auto m = static_cast<size_t>(last - first);
        if (fan.size() < m)
            fan.resize(m);
        TFanFace* g = fan.data();
        for (auto j = first; j != last; ++j, ++g) {
            const TQGB_PairFace& r = FPairFaces[static_cast<size_t>(*j)];
            g->Face = *j;
            const int32_t at = r.Node[0] == i ? 0 : (r.Node[1] == i ? 1 : 2);
            g->General = (r.Node[0] == i) + (r.Node[1] == i) + (r.Node[2] == i) != 1;
            for (int32_t c = 1; c < 3; ++c) {
                const int32_t o = (at + c) % 3;
                g->Other[c - 1] = r.Node[o];
                for (int32_t ax = 0; ax < 3; ++ax)
                    g->D[ax][c - 1] = double(int64_t(r.P[o][ax]) - r.P[at][ax]);
            }
            for (int32_t ax = 0; ax < 3; ++ax) {
                g->N[ax][0] = g->N[ax][1] = double(r.Normal[ax]);
                g->Edge[ax] = r.Edge[ax];
            }
        }
        for (size_t j = 0; j < m; ++j) {
            const TFanFace& fa = fan[j];
            for (size_t k = j + 1; k < m; ++k) {
                const TFanFace& fb = fan[k];
                bool empty;
                if (fa.General || fb.General)
                    empty = PairTestIsEmpty(FPairFaces[static_cast<size_t>(fa.Face)],
                                            FPairFaces[static_cast<size_t>(fb.Face)], false);
                else if (fa.Other[0] == fb.Other[0] || fa.Other[0] == fb.Other[1] || fa.Other[1] == fb.Other[0] ||
                         fa.Other[1] == fb.Other[1])
                    // Two common nodes: empty exactly when a common edge
                    // leaves the pair to the edge pass.
                    empty = FanPairSharesEdge(fa, fb);
                else
                    empty = FanPairIsEmpty(fa, fb);
                if (!empty)
                    Sink(fa.Face, fb.Face);
            }
        }
    }
    return true;
}

bool TIntegerBucketTree::EdgePhase()
{
    for (int32_t i = 0; i < FMesh->EdgeCount(); ++i) {
        if (i % 10000 == 0 && AskTerminated())
            return false;
        TIntegerEdge* e = FMesh->GetEdge(i);
        if (!IntegerEdgeIsLive(e) || e->Face1 == nullptr || e->Face2 == nullptr)
            continue;
        // The records hold the normals already; a face without one (not
        // live) takes the test from its own corners.
        const auto a = static_cast<size_t>(e->Face1->Index), b = static_cast<size_t>(e->Face2->Index);
        if (a < FPairFaces.size() && b < FPairFaces.size() && FPairFaces[a].Node[0] >= 0 && FPairFaces[b].Node[0] >= 0)
            FContainer->IntersectAdjacentPairFaces(e->Face1, e->Face2, FPairFaces[a], FPairFaces[b]);
        else
            FContainer->IntersectAdjacentFaces(e->Face1, e->Face2);
    }
    return true;
}

bool TIntegerBucketTree::Visit(TIntegerBucketTreeNode* Node)
{
    ++FVisitedCount;
    if (AskTerminated())
        return false;
    if (!Node->IsLeaf())
        return Visit(Node->Child1.get()) && Visit(Node->Child2.get());
    if (!SweepLeaf(Node))
        return false;
    Report(static_cast<int32_t>(int64_t(FVisitedCount) * 100 / NodeCount()));
    return true;
}

bool TIntegerBucketTree::VisitOnHelperThreads()
{
    // The leaves in the order of Visit, each with the count of nodes Visit
    // has entered when it sweeps it.
    std::vector<std::pair<const TIntegerBucketTreeNode*, int32_t>> leaves;
    {
        std::vector<const TIntegerBucketTreeNode*> stack{FRoot.get()};
        int32_t entered = 0;
        while (!stack.empty()) {
            const TIntegerBucketTreeNode* node = stack.back();
            stack.pop_back();
            ++entered;
            if (node->IsLeaf()) {
                leaves.emplace_back(node, entered);
            } else {
                stack.push_back(node->Child2.get());
                stack.push_back(node->Child1.get());
            }
        }
    }
    // The leaves are swept in batches of about BatchFaces faces, whose
    // candidate pairs are held until the batch is handed over: a batch holds
    // at most some dozens of pairs a face. The calling thread hands one
    // batch over while the helpers sweep the next.
    constexpr size_t BatchFaces = size_t(1) << 16;
    std::vector<size_t> bounds{0};
    while (bounds.back() < leaves.size()) {
        size_t last = bounds.back(), faces = 0;
        while (last < leaves.size() &&
               (last == bounds.back() || faces + leaves[last].first->Faces.size() <= BatchFaces))
            faces += leaves[last++].first->Faces.size();
        bounds.push_back(last);
    }
    const size_t batches = bounds.size() - 1;
    std::vector<TLeafResult> results[2];
    std::atomic<bool> stopped{false};
    std::atomic<size_t> next{0};
    size_t sweeping = 0; // the batch being swept
    const auto job = [&] {
        std::vector<TLeafResult>& out = results[sweeping % 2];
        const size_t first = bounds[sweeping];
        TSweepScratch scratch;
        for (size_t i = next++; i < out.size() && !stopped; i = next++) {
            TLeafResult& r = out[i];
            r.Leaf = leaves[first + i].first;
            scratch.PairCount = 0;
            if (AskTerminated()) {
                stopped = true;
                break;
            }
            if (FindLeafCandidates(r.Leaf, scratch)) {
                r.PairCount = scratch.PairCount;
                r.Candidates.assign(scratch.Candidates.begin(), scratch.Candidates.end());
            } else if (scratch.CandidatesOverflow) {
                r.Overflow = true;
            } else {
                stopped = true;
            }
        }
    };
    const auto startSweep = [&](size_t Batch) {
        sweeping = Batch;
        results[Batch % 2].clear();
        results[Batch % 2].resize(bounds[Batch + 1] - bounds[Batch]);
        next = 0;
    };
    // False when terminated.
    const auto handOver = [&](size_t Batch) {
        const std::vector<TLeafResult>& batch = results[Batch % 2];
        for (size_t i = 0; i < batch.size(); ++i) {
            const TLeafResult& r = batch[i];
            const std::vector<TIntegerFace*>& f = r.Leaf->Faces;
            FVisitedCount = leaves[bounds[Batch] + i].second;
            if (r.Overflow) {
                // Swept here in its order, testing each pair as it is met.
                FScratch.LeafFaces.resize(f.size());
                FScratch.LeafBoxes.resize(f.size());
                for (size_t j = 0; j < f.size(); ++j) {
                    FScratch.LeafFaces[j] = FPairFaces[static_cast<size_t>(f[j]->Index)];
                    FScratch.LeafBoxes[j] = f[j]->Box;
                }
                if (!SweepLeafInOrder(f))
                    return false;
            } else {
                FPairCount += r.PairCount;
                for (const uint64_t c : r.Candidates) {
                    const auto j = static_cast<size_t>(c >> 32), l = static_cast<size_t>(uint32_t(c));
                    FContainer->IntersectPairFaces(f[j], f[l], FPairFaces[static_cast<size_t>(f[j]->Index)],
                                                   FPairFaces[static_cast<size_t>(f[l]->Index)], true);
                }
            }
            Report(static_cast<int32_t>(int64_t(FVisitedCount) * 100 / NodeCount()));
        }
        return true;
    };
    if (batches == 0)
        return true;
    startSweep(0);
    RunSharesBeside([] {}, job, stopped);
    for (size_t b = 0; b < batches && !stopped; ++b) {
        bool handed = true;
        if (b + 1 < batches) {
            startSweep(b + 1);
            RunSharesBeside(
                [&] {
                    handed = handOver(b);
                    if (!handed)
                        stopped = true;
                },
                job, stopped);
        } else {
            handed = handOver(b);
        }
        if (!handed)
            return false;
    }
    return !stopped;
}

bool TIntegerBucketTree::FindLeafCandidates(const TIntegerBucketTreeNode* Node, TSweepScratch& S) const
{
    // The pairs of a leaf are found in cells of a finer split of the leaf
    // (the tree's own split keeps large flat leaves, such as the cap of a
    // sphere, whole), but are tested in the leaf's own order, pair (j, k)
    // with j < k by position, as one sweep over the leaf's ascending minimum
    // Z finds them: so the container records the same crossings in the same
    // order and the same number of pairs is counted.
    const std::vector<TIntegerFace*>& faces = Node->Faces;
    const size_t n = faces.size();
    S.LeafFaces.resize(n);
    S.LeafBoxes.resize(n);
    TFacePositions positions(n);
    for (size_t j = 0; j < n; ++j) {
        S.LeafFaces[j] = FPairFaces[static_cast<size_t>(faces[j]->Index)];
        S.LeafBoxes[j] = faces[j]->Box;
        positions[j] = static_cast<int32_t>(j);
    }
    // The pairs left for the full test are held until the leaf is swept; a
    // leaf whose faces nearly all meet each other (a pile of crossing faces)
    // would hold about n^2 of them, so past a few per face the leaf is
    // swept once more by ascending minimum Z, testing each pair as it is
    // met, in the same order.
    S.Candidates.clear();
    S.CandidateLimit = 16 * n + 4096;
    S.CandidatesOverflow = false;
    if (!RefineCell(S, std::move(positions), Node->Bounds, Node->Bounds, 0))
        return false;
    std::sort(S.Candidates.begin(), S.Candidates.end());
    return true;
}

bool TIntegerBucketTree::SweepLeaf(const TIntegerBucketTreeNode* Node)
{
    TSweepScratch& s = FScratch;
    s.PairCount = 0;
    if (!FindLeafCandidates(Node, s)) {
        if (!s.CandidatesOverflow)
            return false;
        std::vector<uint64_t>().swap(s.Candidates);
        return SweepLeafInOrder(Node->Faces);
    }
    FPairCount += s.PairCount;
    const std::vector<TIntegerFace*>& faces = Node->Faces;
    for (const uint64_t c : s.Candidates) {
        const auto j = static_cast<size_t>(c >> 32), l = static_cast<size_t>(uint32_t(c));
        FContainer->IntersectPairFaces(faces[j], faces[l], s.LeafFaces[j], s.LeafFaces[l], true);
    }
    return true;
}

bool TIntegerBucketTree::SweepLeafInOrder(const std::vector<TIntegerFace*>& Faces)
{
    // The records and boxes of the leaf are those its candidate search left
    // in the scratch of this thread.
    const std::vector<TInt32Outbox>& boxes = FScratch.LeafBoxes;
    const std::vector<TQGB_PairFace>& records = FScratch.LeafFaces;
    const size_t n = Faces.size();
    for (size_t j = 0; j < n; ++j) {
        const TInt32Outbox& bj = boxes[j];
        for (size_t k = j + 1; k < n && boxes[k].min.z <= bj.max.z; ++k) {
            if (++FScratch.SweepCount == 1001) {
                FScratch.SweepCount = 0;
                if (AskTerminated())
                    return false;
            }
            if (!BoxesOverlap(bj, boxes[k]))
                continue;
            ++FPairCount;
            if (!PairTestIsEmpty(records[j], records[k], true))
                FContainer->IntersectPairFaces(Faces[j], Faces[k], records[j], records[k], true);
        }
    }
    return true;
}

bool TIntegerBucketTree::RefineCell(TSweepScratch& S, TFacePositions&& Positions, const TInt32Outbox& Cell,
                                    const TInt32Outbox& Leaf, int32_t Depth) const
{
    // Each face goes to every cell its box meets, and a pair belongs to the
    // one cell that holds the least corner of the two boxes' overlap clamped
    // into the leaf (a point of both boxes and of the leaf): so every pair
    // of the leaf is found exactly once. The cut halves the faces' own
    // extent inside the cell, and is kept only when it lowers the number of
    // candidate pairs.
    const size_t n = Positions.size();
    // A cell is swept whole below this many faces: with the branch-free
    // pair test a longer sweep costs less than a finer split.
    constexpr size_t SmallCell = 96;
    if (n <= SmallCell || Depth >= 40)
        return SweepCell(S, Positions, Cell, Leaf);
    TInt32Outbox tight = S.LeafBoxes[static_cast<size_t>(Positions.front())];
    for (const int32_t p : Positions) {
        const TInt32Outbox& b = S.LeafBoxes[static_cast<size_t>(p)];
        tight.min.x = std::min(tight.min.x, b.min.x);
        tight.min.y = std::min(tight.min.y, b.min.y);
        tight.min.z = std::min(tight.min.z, b.min.z);
        tight.max.x = std::max(tight.max.x, b.max.x);
        tight.max.y = std::max(tight.max.y, b.max.y);
        tight.max.z = std::max(tight.max.z, b.max.z);
    }
    int32_t axis = 0;
    int64_t best = -1;
    for (int32_t a = 0; a < 3; ++a) {
        const int64_t lo = std::max(Lo(tight, a), Lo(Cell, a)), hi = std::min(Hi(tight, a), Hi(Cell, a));
        if (hi - lo > best) {
            best = hi - lo;
            axis = a;
        }
    }
    if (best < 1)
        return SweepCell(S, Positions, Cell, Leaf);
    const int64_t lo = std::max(Lo(tight, axis), Lo(Cell, axis));
    const int64_t cut = (lo + std::min(Hi(tight, axis), Hi(Cell, axis))) >> 1; // floor
    // Listed while counted, branch-free, as in the tree's own split.
    TFacePositions list1(n), list2(n);
    size_t a = 0, b = 0;
    for (const int32_t p : Positions) {
        const TInt32Outbox& box = S.LeafBoxes[static_cast<size_t>(p)];
        list1[a] = p;
        a += Lo(box, axis) <= cut;
        list2[b] = p;
        b += Hi(box, axis) > cut;
    }
    const auto a64 = static_cast<int64_t>(a), b64 = static_cast<int64_t>(b), m = static_cast<int64_t>(n);
    if (a64 * a64 + b64 * b64 >= m * m)
        return SweepCell(S, Positions, Cell, Leaf);
    list1.resize(a);
    list2.resize(b);
    TFacePositions().swap(Positions);
    TInt32Outbox cell1 = Cell, cell2 = Cell;
    HiRef(cell1, axis) = static_cast<int32_t>(cut);
    LoRef(cell2, axis) = static_cast<int32_t>(cut + 1);
    return RefineCell(S, std::move(list1), cell1, Leaf, Depth + 1) &&
           RefineCell(S, std::move(list2), cell2, Leaf, Depth + 1);
}

bool TIntegerBucketTree::SweepCell(TSweepScratch& S, const TFacePositions& Positions, const TInt32Outbox& Cell,
                                   const TInt32Outbox& Leaf) const
{
    // The sweep runs along the axis on which the faces are shortest against
    // the cell's extent: it meets about n^2 * (mean extent / span) boxes.
    const size_t n = Positions.size();
    if (n < 2)
        return true;
    int64_t extent[3] = {0, 0, 0};
    TInt32Outbox span = S.LeafBoxes[static_cast<size_t>(Positions.front())];
    for (const int32_t p : Positions) {
        const TInt32Outbox& b = S.LeafBoxes[static_cast<size_t>(p)];
        extent[0] += int64_t(b.max.x) - b.min.x;
        extent[1] += int64_t(b.max.y) - b.min.y;
        extent[2] += int64_t(b.max.z) - b.min.z;
        span.min.x = std::min(span.min.x, b.min.x);
        span.min.y = std::min(span.min.y, b.min.y);
        span.min.z = std::min(span.min.z, b.min.z);
        span.max.x = std::max(span.max.x, b.max.x);
        span.max.y = std::max(span.max.y, b.max.y);
        span.max.z = std::max(span.max.z, b.max.z);
    }
    const double share[3] = {double(extent[0]) / (double(span.max.x) - span.min.x + 1),
                             double(extent[1]) / (double(span.max.y) - span.min.y + 1),
                             double(extent[2]) / (double(span.max.z) - span.min.z + 1)};
    int32_t axis = 2;
    if (share[0] < share[axis])
        axis = 0;
    if (share[1] < share[axis])
        axis = 1;

    // The boxes are laid out for the sweep with the axes fixed at compile
    // time.
    const auto layOut = [&]<int A0>() {
        constexpr int A1 = (A0 + 1) % 3, A2 = (A0 + 2) % 3;
        // Positions ascend, so they are in ascending minimum Z already;
        // another axis is sorted by its minimum, ties by position.
        S.SweepKeys.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const int32_t p = Positions[i];
            S.SweepKeys[i] = uint64_t(uint32_t(LoOf<A0>(S.LeafBoxes[static_cast<size_t>(p)])) ^ 0x80000000u) << 32 |
                             uint32_t(p);
        }
        if (A0 != 2)
            std::sort(S.SweepKeys.begin(), S.SweepKeys.end());
        // The owning cell's bounds and the leaf's, for the least corner of
        // an overlap: that corner's coordinate on an axis is the minimum of
        // one of the two boxes, so whether it lies in the cell is known per
        // box.
        const int32_t cLo0 = LoOf<A0>(Cell), cHi0 = HiOf<A0>(Cell), cLo1 = LoOf<A1>(Cell), cHi1 = HiOf<A1>(Cell),
                      cLo2 = LoOf<A2>(Cell), cHi2 = HiOf<A2>(Cell);
        const int32_t lLo0 = LoOf<A0>(Leaf), lHi0 = HiOf<A0>(Leaf), lLo1 = LoOf<A1>(Leaf), lHi1 = HiOf<A1>(Leaf),
                      lLo2 = LoOf<A2>(Leaf), lHi2 = HiOf<A2>(Leaf);
        auto inside = [](int32_t V, int32_t LLo, int32_t LHi, int32_t CLo, int32_t CHi) {
            const int32_t c = std::min(std::max(V, LLo), LHi);
            return -int32_t((CLo <= c) & (c <= CHi));
        };
        S.SweepLo.resize(n);
        S.SweepHi.resize(n);
        S.SweepBoxes.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const auto p = static_cast<int32_t>(uint32_t(S.SweepKeys[i]));
            const TInt32Outbox& b = S.LeafBoxes[static_cast<size_t>(p)];
            const TQGB_PairFace& r = S.LeafFaces[static_cast<size_t>(p)];
            const int32_t lo0 = LoOf<A0>(b), lo1 = LoOf<A1>(b), lo2 = LoOf<A2>(b), hi1 = HiOf<A1>(b),
                          hi2 = HiOf<A2>(b);
            S.SweepLo[i] = lo0;
            S.SweepHi[i] = HiOf<A0>(b);
            TSweepBox& x = S.SweepBoxes[i];
            x.Low[0] = lo1;
            x.Low[1] = lo2;
            x.Low[2] = ~hi1;
            x.Low[3] = ~hi2;
            x.High[0] = hi1;
            x.High[1] = hi2;
            x.High[2] = ~lo1;
            x.High[3] = ~lo2;
            x.InCell[0] = inside(lo1, lLo1, lHi1, cLo1, cHi1);
            x.InCell[1] = inside(lo2, lLo2, lHi2, cLo2, cHi2);
            x.InCell[2] = inside(lo0, lLo0, lHi0, cLo0, cHi0);
            x.InCell[3] = -1;
            x.Node[0] = r.Node[0];
            x.Node[1] = r.Node[1];
            x.Node[2] = r.Node[2];
            x.Position = p;
        }
    };
    switch (axis) {
    case 0: layOut.template operator()<0>(); break;
    case 1: layOut.template operator()<1>(); break;
    default: layOut.template operator()<2>(); break;
    }
    // Nearly every pair met overlaps and shares a node (the neighbours in
    // the surface): each is judged without a branch, and only a pair left
    // for the exact test branches. A pair belongs to the cell when the
    // least corner of the overlap does: on the sweep axis that is bk's
    // minimum (bk comes later), on the other two the larger minimum.
    const TSweepBox* boxes = S.SweepBoxes.data();
    const int32_t* sweepLo = S.SweepLo.data();
    for (size_t i = 0; i < n; ++i) {
        const TSweepBox& bi = boxes[i];
        const int32_t hi = S.SweepHi[i];
        int64_t pairs = 0;
        size_t k = i + 1;
#if defined(__SSE2__)
        const __m128i highI = _mm_load_si128(reinterpret_cast<const __m128i*>(bi.High));
        const __m128i inI = _mm_load_si128(reinterpret_cast<const __m128i*>(bi.InCell));
        // Lanes 2 and 3 never take bi's flag.
        const __m128i minI = _mm_set_epi32(INT32_MIN, INT32_MIN, bi.Low[1], bi.Low[0]);
        const __m128i ni0 = _mm_set1_epi32(bi.Node[0]), ni1 = _mm_set1_epi32(bi.Node[1]),
                      ni2 = _mm_set1_epi32(bi.Node[2]);
#endif
        for (; k < n && sweepLo[k] <= hi; ++k) {
            const TSweepBox& bk = boxes[k];
#if defined(__SSE2__)
            const __m128i lowK = _mm_load_si128(reinterpret_cast<const __m128i*>(bk.Low));
            const __m128i apart = _mm_cmpgt_epi32(lowK, highI);
            const __m128i takeI = _mm_cmpgt_epi32(minI, lowK);
            const __m128i in = _mm_or_si128(_mm_and_si128(takeI, inI),
                                            _mm_andnot_si128(takeI, _mm_load_si128(
                                                                        reinterpret_cast<const __m128i*>(bk.InCell))));
            // 0 when the pair overlaps and belongs to the cell.
            const int32_t notOwned = _mm_movemask_epi8(_mm_andnot_si128(apart, in)) ^ 0xFFFF;
            const __m128i nk = _mm_load_si128(reinterpret_cast<const __m128i*>(bk.Node));
            const __m128i eq = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(nk, ni0), _mm_cmpeq_epi32(nk, ni1)),
                                            _mm_cmpeq_epi32(nk, ni2));
            const int32_t shared = _mm_movemask_epi8(eq) & 0xFFF;
#else
            const int32_t overlap = (bk.Low[0] <= bi.High[0]) & (bk.Low[1] <= bi.High[1]) &
                                    (bk.Low[2] <= bi.High[2]) & (bk.Low[3] <= bi.High[3]);
            const int32_t in1 = bi.Low[0] > bk.Low[0] ? bi.InCell[0] : bk.InCell[0];
            const int32_t in2 = bi.Low[1] > bk.Low[1] ? bi.InCell[1] : bk.InCell[1];
            const int32_t notOwned = (overlap & in1 & in2 & bk.InCell[2] & 1) ^ 1;
            const int32_t shared = (bi.Node[0] == bk.Node[0]) | (bi.Node[0] == bk.Node[1]) |
                                   (bi.Node[0] == bk.Node[2]) | (bi.Node[1] == bk.Node[0]) |
                                   (bi.Node[1] == bk.Node[1]) | (bi.Node[1] == bk.Node[2]) |
                                   (bi.Node[2] == bk.Node[0]) | (bi.Node[2] == bk.Node[1]) |
                                   (bi.Node[2] == bk.Node[2]);
#endif
            pairs += notOwned == 0;
            // A shared node is skipped in this pass.
            if (__builtin_expect((notOwned | shared) != 0, 1))
                continue;
            const int32_t j = std::min(bi.Position, bk.Position), l = std::max(bi.Position, bk.Position);
            if (PairTestIsEmpty(S.LeafFaces[static_cast<size_t>(j)], S.LeafFaces[static_cast<size_t>(l)], true))
                continue;
            if (S.Candidates.size() >= S.CandidateLimit) {
                S.CandidatesOverflow = true;
                return false;
            }
            S.Candidates.push_back(uint64_t(uint32_t(j)) << 32 | uint32_t(l));
        }
        S.PairCount += pairs;
        // Terminated is asked about once every thousand boxes met.
        S.SweepCount += static_cast<int32_t>(k - i - 1);
        if (S.SweepCount > 1000) {
            S.SweepCount = 0;
            if (AskTerminated())
                return false;
        }
    }
    return true;
}

void TIntegerBucketTree::FindIntersections(TQGB_SelfIntersectionContainer* AContainer, TProgressHandler* AProgress,
                                           const TTerminatedQuery& ATerminated)
{
    // The records made with the tree know already; a later search asks the
    // mesh.
    const bool fresh = FPairFaces.size() == static_cast<size_t>(FMesh->FaceCount());
    if (fresh ? FRecordsDegenerate : FMesh->HasDegenerateFaces())
        throw Exception("degenerate faces in mesh!");
    FContainer = AContainer;
    FProgress = AProgress;
    FTerminated = ATerminated;
    struct TClear {
        TIntegerBucketTree* T;
        ~TClear()
        {
            T->FContainer = nullptr;
            T->FProgress = nullptr;
            T->FTerminated = nullptr;
            decltype(T->FPairFaces)().swap(T->FPairFaces);
            T->FScratch = TSweepScratch();
        }
    } clear{this};
    // The records made with the tree serve the first search; a later one
    // makes them again.
    if (!fresh) {
        FPairFaces.resize(static_cast<size_t>(FMesh->FaceCount()));
        for (int32_t i = 0; i < FMesh->FaceCount(); ++i) {
            const TIntegerFace* f = FMesh->GetFace(i);
            TQGB_PairFace& r = FPairFaces[static_cast<size_t>(i)];
            if (IntegerFaceIsLive(f))
                MakePairFace(f, r);
            else
                r.Node[0] = r.Node[1] = r.Node[2] = -1;
        }
    }

    // Each phase reports 0..100 of its own work, mapped into its interval.
    if (FProgress != nullptr)
        FProgress->PushInterval(20);
    if (!NodePhase())
        return;
    if (FProgress != nullptr) {
        FProgress->PopInterval();
        FProgress->PushInterval(30);
    }
    if (!EdgePhase())
        return;
    if (FProgress != nullptr) {
        FProgress->PopInterval();
        FProgress->PushInterval(100);
    }
    FPairCount = 0;
    FVisitedCount = 0;
    FScratch.SweepCount = 0;
    if (AskTerminated())
        return;
    if (!(FOnHelperThreads ? VisitOnHelperThreads() : Visit(FRoot.get())))
        return;
    if (FProgress != nullptr)
        FProgress->PopInterval();
}
