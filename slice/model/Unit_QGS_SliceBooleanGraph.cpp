// The slice layer's way into the 2D boolean graph, kept apart from the
// layer's stores.
#include <cmath>
#include <vector>

#include "foundation/containers/Unit_Format.h"
#include "slice/model/Unit_QGS_BooleanGraph.h"
#include "slice/model/Unit_QGS_Slice.h"

namespace {

int32_t ToGrid(float V, float Resolution)
{
    // Strict bounds, because 2147483647.5 would round to the even 2147483648 and no longer fit the
    // cast. NaN fails both comparisons, so the negated test rejects it too.
    const double g = static_cast<double>(V) / static_cast<double>(Resolution);
    // A point off the grid (or not a number) cannot be entered exactly.
    if (!(g > -2147483648.5 && g < 2147483647.5))
        throw EIntOverflow();
    return static_cast<int32_t>(PascalRound(g));
}

} // namespace

bool TQGS_Slice::AddContourToGraph(const TQGS_SliceContour* Contour, TBooleanGraph& Graph, float Resolution,
                                   bool Reversed) const
{
    if (!IsContourClosed(Contour, Resolution) || Contour->PointCount < 3)
        return false;
    const int32_t n = Contour->PointCount;
    // All points are converted before the first AddSegment, so a throw from ToGrid leaves Graph
    // without a part of this contour.
    std::vector<TIntPoint> grid(static_cast<size_t>(n - 1));
    for (int32_t i = 0; i < n - 1; ++i) {
        const TQGS_SlicePoint* p = GetContourPoint(Contour, i);
        grid[static_cast<size_t>(i)] = TIntPoint{ToGrid(p->x, Resolution), ToGrid(p->y, Resolution)};
    }
    for (size_t i = 0; i < grid.size(); ++i) {
        const TIntPoint& a = grid[i];
        // The modulo closes the ring: four stored points leave three grid points and the edges
        // 0-1, 1-2 and 2-0.
        const TIntPoint& b = grid[(i + 1) % grid.size()];
        if (Reversed)
            Graph.AddSegment(b, a, bgkContour, true, true);
        else
            Graph.AddSegment(a, b, bgkContour, true, true);
    }
    return true;
}

void TQGS_Slice::AddClosedContoursToGraph(TBooleanGraph& Graph, TQGS_Slice* Target, float Resolution,
                                          bool Reversed) const
{
    // Target must be another slice, since the count is read again on each pass and copies appended
    // here would be visited as well.
    for (int32_t i = 0; i < GetContourCount(); ++i) {
        const TQGS_SliceContour* c = GetContour(i);
        if (AddContourToGraph(c, Graph, Resolution, Reversed) || Target == nullptr)
            continue;
        PQGS_SliceContour copy = Target->AddContour();
        for (int32_t k = 0; k < c->PointCount; ++k)
            Target->AddPointRecord(copy, *GetContourPoint(c, k));
    }
}
