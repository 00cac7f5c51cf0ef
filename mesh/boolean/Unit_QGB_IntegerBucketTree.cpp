#include "mesh/boolean/Unit_QGB_IntegerBucketTree.h"

#include <algorithm>
#include <utility>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/boolean/Unit_QGB_MeshIntersectionContainer.h"

namespace {

inline int32_t Lo(const TInt32Outbox& B, int32_t A) { return A == 0 ? B.min.x : (A == 1 ? B.min.y : B.min.z); }
inline int32_t Hi(const TInt32Outbox& B, int32_t A) { return A == 0 ? B.max.x : (A == 1 ? B.max.y : B.max.z); }
inline int32_t& LoRef(TInt32Outbox& B, int32_t A) { return A == 0 ? B.min.x : (A == 1 ? B.min.y : B.min.z); }
inline int32_t& HiRef(TInt32Outbox& B, int32_t A) { return A == 0 ? B.max.x : (A == 1 ? B.max.y : B.max.z); }

inline bool BoxesOverlap(const TInt32Outbox& A, const TInt32Outbox& B)
{
    return A.min.x <= B.max.x && B.min.x <= A.max.x && A.min.y <= B.max.y && B.min.y <= A.max.y &&
           A.min.z <= B.max.z && B.min.z <= A.max.z;
}

inline int64_t AllocatedBytes(const std::vector<TIntegerFace*>& L)
{
    return static_cast<int64_t>(L.capacity() * sizeof(TIntegerFace*));
}

} // namespace

TIntegerBucketTreeNode::TIntegerBucketTreeNode(TIntegerBucketTreeNode* AParent, std::vector<TIntegerFace*>&& AFaces,
                                               const TInt32Outbox& ABounds, TIntegerBucketTree* ATree)
    : Tree(ATree), Parent(AParent), Bounds(ABounds), Faces(std::move(AFaces))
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
    if (!Splittable)
        return;
    std::vector<TIntegerFace*> list1, list2;
    for (TIntegerFace* f : Faces) {
        if (Lo(f->Box, SplitAxis) <= Hi(Bounds1, SplitAxis))
            list1.push_back(f);
        if (Hi(f->Box, SplitAxis) >= Lo(Bounds2, SplitAxis))
            list2.push_back(f);
    }
    const int64_t n = static_cast<int64_t>(Faces.size()), a = static_cast<int64_t>(list1.size()),
                  b = static_cast<int64_t>(list2.size());
    if (a * a + b * b < n * n) {
        std::vector<TIntegerFace*>().swap(Faces);
        Child1 = std::make_unique<TIntegerBucketTreeNode>(this, std::move(list1), Bounds1, Tree);
        Child2 = std::make_unique<TIntegerBucketTreeNode>(this, std::move(list2), Bounds2, Tree);
    } else
        Tree->FMemoryUsage += AllocatedBytes(list1) + AllocatedBytes(list2);
}

TIntegerBucketTreeNode::~TIntegerBucketTreeNode() = default;

TIntegerBucketTree::TIntegerBucketTree(TIntegerMesh* AMesh) : FMesh(AMesh)
{
    // Sorted by one key (minimum Z above, Index below: ties by Index, so the
    // order is the same in every run) held beside the pointer, which keeps
    // the comparisons off the scattered face records.
    std::vector<std::pair<int64_t, TIntegerFace*>> keyed;
    keyed.reserve(static_cast<size_t>(FMesh->FaceCount()));
    for (int32_t i = 0; i < FMesh->FaceCount(); ++i) {
        TIntegerFace* f = FMesh->GetFace(i);
        if (!IntegerFaceIsLive(f))
            continue;
        IntegerFaceBox(f, f->Box);
        keyed.emplace_back(int64_t(uint64_t(int64_t(f->Box.min.z)) << 32 | uint32_t(f->Index)), f);
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const std::pair<int64_t, TIntegerFace*>& a, const std::pair<int64_t, TIntegerFace*>& b) {
                  return a.first < b.first;
              });
    FSortedFaces.reserve(keyed.size());
    for (const auto& k : keyed)
        FSortedFaces.push_back(k.second);
    FMesh->GetBoundingBox(FBounds);
    std::vector<TIntegerFace*> faces(FSortedFaces);
    FRoot = std::make_unique<TIntegerBucketTreeNode>(nullptr, std::move(faces), FBounds, this);
}

TIntegerBucketTree::~TIntegerBucketTree() = default;

void TIntegerBucketTree::Report(int32_t Percent) const
{
    if (FProgress != nullptr)
        FProgress->SetProgress(Percent, std::string());
}

bool TIntegerBucketTree::NodePhase()
{
    // The faces of every node in one flat array (counting sort by node).
    const int32_t nodeCount = FMesh->NodeCount();
    const int32_t faceCount = FMesh->FaceCount();
    std::vector<int32_t> start(static_cast<size_t>(nodeCount) + 1, 0);
    std::vector<int32_t> live;
    live.reserve(static_cast<size_t>(faceCount));
    for (int32_t i = 0; i < faceCount; ++i) {
        if (i % 1000 == 0) {
            if (AskTerminated())
                return false;
            Report(static_cast<int32_t>(int64_t(i) * 50 / faceCount));
        }
        TIntegerFace* f = FMesh->GetFace(i);
        if (!IntegerFaceIsLive(f))
            continue;
        live.push_back(i);
        for (const int32_t n : FPairFaces[static_cast<size_t>(i)].Node)
            ++start[static_cast<size_t>(n) + 1];
    }
    for (int32_t i = 0; i < nodeCount; ++i)
        start[static_cast<size_t>(i) + 1] += start[static_cast<size_t>(i)];
    // Filled in ascending face order, so each node's run is already sorted
    // by Index.
    std::vector<int32_t> items(static_cast<size_t>(start[static_cast<size_t>(nodeCount)]));
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (const int32_t f : live)
        for (const int32_t n : FPairFaces[static_cast<size_t>(f)].Node)
            items[static_cast<size_t>(fill[static_cast<size_t>(n)]++)] = f;
    for (int32_t i = 0; i < nodeCount; ++i) {
        if (i % 1000 == 0) {
            if (AskTerminated())
                return false;
            Report(static_cast<int32_t>(int64_t(i) * 50 / nodeCount + 50));
        }
        auto first = items.begin() + start[static_cast<size_t>(i)];
        auto last = std::unique(first, items.begin() + start[static_cast<size_t>(i) + 1]);
        for (auto j = first; j != last; ++j) {
            const TQGB_PairFace& a = FPairFaces[static_cast<size_t>(*j)];
            for (auto k = j + 1; k != last; ++k) {
                const TQGB_PairFace& b = FPairFaces[static_cast<size_t>(*k)];
                if (!PairTestIsEmpty(a, b, false))
                    FContainer->IntersectPairFaces(FMesh->GetFace(*j), FMesh->GetFace(*k), a, b, false);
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
        if (IntegerEdgeIsLive(e) && e->Face1 != nullptr && e->Face2 != nullptr)
            FContainer->IntersectAdjacentFaces(e->Face1, e->Face2);
    }
    return true;
}

bool TIntegerBucketTree::Visit(TIntegerBucketTreeNode* Node)
{
    ++FVisitedCount;
    if (AskTerminated())
        return false;
    if (Node->IsLeaf()) {
        // The leaf's boxes and records side by side: the sweep and the pair
        // filter read no scattered record.
        FLeafBoxes.clear();
        FLeafFaces.clear();
        for (const TIntegerFace* f : Node->Faces) {
            FLeafBoxes.push_back({f->Box, f->Index});
            FLeafFaces.push_back(FPairFaces[static_cast<size_t>(f->Index)]);
        }
        const size_t n = FLeafBoxes.size();
        int32_t counted = 0;
        for (size_t j = 0; j < n; ++j) {
            const TLeafBox& bj = FLeafBoxes[j];
            const TQGB_PairFace& rj = FLeafFaces[j];
            const int32_t top = bj.Box.max.z;
            for (size_t k = j + 1; k < n; ++k) {
                const TLeafBox& bk = FLeafBoxes[k];
                if (bk.Box.min.z > top)
                    break;
                if (++counted == 1001) {
                    counted = 0;
                    if (AskTerminated())
                        return false;
                }
                if (BoxesOverlap(bj.Box, bk.Box)) {
                    ++FPairCount;
                    const TQGB_PairFace& rk = FLeafFaces[k];
                    if (!PairTestIsEmpty(rj, rk, true))
                        FContainer->IntersectPairFaces(FMesh->GetFace(bj.Index), FMesh->GetFace(bk.Index), rj, rk,
                                                       true);
                }
            }
        }
        Report(static_cast<int32_t>(int64_t(FVisitedCount) * 100 / FNodeCount));
        return true;
    }
    return Visit(Node->Child1.get()) && Visit(Node->Child2.get());
}

void TIntegerBucketTree::FindIntersections(TQGB_SelfIntersectionContainer* AContainer, TProgressHandler* AProgress,
                                           const TTerminatedQuery& ATerminated)
{
    if (FMesh->HasDegenerateFaces())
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
            std::vector<TQGB_PairFace>().swap(T->FPairFaces);
            std::vector<TLeafBox>().swap(T->FLeafBoxes);
            std::vector<TQGB_PairFace>().swap(T->FLeafFaces);
        }
    } clear{this};
    FPairFaces.resize(static_cast<size_t>(FMesh->FaceCount()));
    for (int32_t i = 0; i < FMesh->FaceCount(); ++i) {
        const TIntegerFace* f = FMesh->GetFace(i);
        if (IntegerFaceIsLive(f))
            MakePairFace(f, FPairFaces[static_cast<size_t>(i)]);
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
    if (AskTerminated())
        return;
    if (!Visit(FRoot.get()))
        return;
    if (FProgress != nullptr)
        FProgress->PopInterval();
}
