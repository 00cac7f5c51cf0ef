/*
 * Builds a nesting tree from the contours of one slice layer and lists alternate levels of it. The
 * TSweepLayer constructor copies each contour into a polygon with its bounding box and sorts the
 * cluster by MinX; BuildTree then starts a depth-first Visit at each polygon not yet placed.
 * Because a container's MinX is strictly below that of its contents, containers are reached first,
 * and the Placed, OnPath and Depth members carry the progress between the two methods. The
 * resulting relations hold contour indices, not geometry.
 */
#include "slice/model/Unit_QGS_ExtractContourTree.h"

#include <span>

#include "foundation/math/Unit_VectorMath.h"
#include "slice/model/Unit_QGS_Slice.h"

TContourRelation::~TContourRelation()
{
    // Descendants are moved into a flat list, so each relation dies with no children left and the
    // destructor does not recurse once per nesting level.
    std::vector<std::unique_ptr<TContourRelation>> pending = std::move(Children);
    while (!pending.empty()) {
        std::unique_ptr<TContourRelation> r = std::move(pending.back());
        pending.pop_back();
        for (auto& c : r->Children)
            pending.push_back(std::move(c));
        r->Children.clear();
    }
}

// Lists the relations at odd distance below this one, which is itself left out: for a chain root,
// A, B, C the list gets A and C. The pointers stay owned by the tree.
void TContourRelation::CollectOuterContours(std::vector<TContourRelation*>& List)
{
    // Collect(R) lists each child C of R and then runs Collect on each of
    // C's children. Deep nestings are possible, so the work waits on an
    // explicit stack: (relation, true) lists it, (relation, false) collects
    // below it. Pushed in reverse so the first child comes out first.
    std::vector<std::pair<TContourRelation*, bool>> work{{this, false}};
    while (!work.empty()) {
        auto [r, list] = work.back();
        work.pop_back();
        if (list) {
            List.push_back(r);
            continue;
        }
        for (auto c = r->Children.rbegin(); c != r->Children.rend(); ++c) {
            for (auto g = (*c)->Children.rbegin(); g != (*c)->Children.rend(); ++g)
                work.emplace_back(g->get(), false);
            work.emplace_back(c->get(), true);
        }
    }
}

void ContourPolygon::AddPoint(float X, float Y)
{
    Xs.push_back(X);
    Ys.push_back(Y);
    // The tests are independent because a single point can move both the lower and the upper
    // bound.
    if (X < MinX)
        MinX = X;
    if (X > MaxX)
        MaxX = X;
    if (Y < MinY)
        MinY = Y;
    if (Y > MaxY)
        MaxY = Y;
    ++Count;
}

PolygonCluster::~PolygonCluster()
{
    // The cluster owns its polygons through untyped pointers, so they must be deleted here.
    for (int32_t i = 0; i < Polygons.Count(); ++i)
        delete Get(i);
}

TSweepLayer::TSweepLayer(const TQGS_Slice& Slice)
{
    const int32_t n = Slice.GetContourCount();
    Polygons.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        auto p = std::make_unique<ContourPolygon>(i);
        const TQGS_SliceContour* c = Slice.GetContour(i);
        p->Xs.reserve(static_cast<size_t>(c->PointCount));
        p->Ys.reserve(static_cast<size_t>(c->PointCount));
        for (int32_t k = 0; k < c->PointCount; ++k) {
            const TQGS_SlicePoint* pt = Slice.GetContourPoint(c, k);
            p->AddPoint(pt->x, pt->y);
        }
        Placed.SetValue(i, 0);
        OnPath.SetValue(i, 0);
        // Polygons keeps contour order and does not own; ownership passes to the cluster, which is
        // sorted below.
        Polygons.push_back(p.get());
        Cluster.Polygons.Add(p.release());
    }
    Cluster.Polygons.Sort([](void* a, void* b) {
        const float x = static_cast<ContourPolygon*>(a)->MinX, y = static_cast<ContourPolygon*>(b)->MinX;
        return x < y ? -1 : (x > y ? 1 : 0);
    });
}

bool TSweepLayer::Flag(TIntMapRBTree& Map, int32_t Index)
{
    // An index missing from the map counts as not set.
    int32_t v = 0;
    return Map.TryGetValue(Index, v) && v == 1;
}

std::unique_ptr<TContourRelation> TSweepLayer::BuildTree()
{
    // The root stands for no contour, hence index -1. Placed keeps its marks afterwards, so a
    // second call would find nothing left to visit.
    auto root = std::make_unique<TContourRelation>(-1, false);
    for (int32_t i = 0; i < Cluster.Polygons.Count(); ++i) {
        ContourPolygon* p = Cluster.Get(i);
        if (Flag(Placed, p->ContourIndex))
            continue;
        ++Depth;
        root->Children.push_back(Visit(p));
        --Depth;
    }
    return root;
}

std::unique_ptr<TContourRelation> TSweepLayer::Visit(ContourPolygon* Start)
{
    // Depth-first with an explicit stack: one frame per contour on the
    // current nesting path, with the cluster position its scan has reached.
    struct TFrame {
        ContourPolygon* Q;
        TContourRelation* R;
        int32_t Next;
    };
    const int32_t count = Cluster.Polygons.Count();
    // The first polygon of the sorted cluster whose MinX is not below X.
    auto firstFrom = [&](float X) {
        int32_t lo = 0, hi = count;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (Cluster.Get(mid)->MinX < X)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    auto result = std::make_unique<TContourRelation>(Start->ContourIndex, Depth % 2 == 0);
    OnPath.SetValue(Start->ContourIndex, 1);
    std::vector<TFrame> stack{{Start, result.get(), firstFrom(Start->MinX)}};
    while (!stack.empty()) {
        TFrame& f = stack.back();
        ContourPolygon* q = f.Q;
        ContourPolygon* next = nullptr;
        while (f.Next < count) {
            ContourPolygon* s = Cluster.Get(f.Next++);
            // The cluster is sorted by MinX, so every later polygon also starts right of q. With q
            // spanning 0 to 10, a MinX of 12 ends the scan.
            if (s->MinX > q->MaxX) {
                f.Next = count;
                break;
            }
            // A contour without points has no first point to test.
            if (s->Count == 0 || Flag(OnPath, s->ContourIndex) || Flag(Placed, s->ContourIndex))
                continue;
            // The box must lie strictly inside, so duplicates and contours whose boxes share a
            // side become siblings, not parent and child.
            if (!(q->MinX < s->MinX && q->MinY < s->MinY && q->MaxX > s->MaxX && q->MaxY > s->MaxY))
                continue;
            // Only the first point of s is tested against the outline of q.
            if (!PointInPolygon2f(std::span<const float>(q->Xs), std::span<const float>(q->Ys), s->Xs[0], s->Ys[0]))
                continue;
            next = s;
            break;
        }
        if (next != nullptr) {
            ++Depth;
            auto child = std::make_unique<TContourRelation>(next->ContourIndex, Depth % 2 == 0);
            TContourRelation* c = child.get();
            // f must be used before the push below, which may reallocate the stack and leave the
            // reference dangling.
            f.R->Children.push_back(std::move(child));
            OnPath.SetValue(next->ContourIndex, 1);
            stack.push_back(TFrame{next, c, firstFrom(next->MinX)});
            continue;
        }
        OnPath.SetValue(q->ContourIndex, 0);
        // Marked only after its whole subtree is done. If A holds B and B holds C, B's scan places
        // C first, so A skips it on resuming and C hangs under its direct parent.
        Placed.SetValue(q->ContourIndex, 1);
        stack.pop_back();
        // The increment for Start belongs to BuildTree, which undoes it itself.
        if (!stack.empty())
            --Depth;
    }
    return result;
}
