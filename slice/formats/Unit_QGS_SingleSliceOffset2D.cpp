/*
 * Shifts the sides of closed slice contours along their normals on an integer grid and joins them
 * at the corners. TRawOffset2D rounds the source points onto the grid once, in its constructor,
 * and keeps them as rings, which are ranges in one shared point array; the offset polygons are
 * built from those rings whenever they are written out or entered into a graph. Execute takes the
 * graph route: segments in, intersections, union boundary, then a trace of the surviving edges
 * into the target slice.
 */
#include "slice/formats/Unit_QGS_SingleSliceOffset2D.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/Unit_FastLists.h"
#include "foundation/containers/Unit_Format.h"
#include "slice/model/Unit_QGS_BooleanGraph.h"

namespace {

// Rounds to the nearest integer with halves going to the even neighbour: 2.5 gives 2 and 3.5 gives
// 4. For -2.5 the floor is -3, which is odd, so the half moves it up to -2.
int32_t ToGrid(double V)
{
    // The test is negated so that NaN fails it too and throws before the cast. The upper bound
    // itself is excluded because 2147483647.5 would round to 2147483648, one past the 32-bit
    // range.
    if (!(V > -2147483648.5 && V < 2147483647.5))
        throw EIntOverflow();
    // PascalRound's halves-to-even inline: every point and arc step comes
    // through here. Within the range the truncation is exact, and so is the
    // difference to the floor.
    int64_t f = static_cast<int64_t>(V);
    if (static_cast<double>(f) > V)
        --f;
    const double diff = V - static_cast<double>(f);
    if (diff > 0.5 || (diff == 0.5 && (f & 1) != 0))
        ++f;
    return static_cast<int32_t>(f);
}

TIntPoint Moved(const TIntPoint& P, int64_t DX, int64_t DY)
{
    return TIntPoint{BooleanMath::To32(P.x + DX), BooleanMath::To32(P.y + DY)};
}

// The rounded right-hand normal of D, GridOffset long, negated inward.
void Normal(int64_t DX, int64_t DY, float GridOffset, bool Inner, int64_t& NX, int64_t& NY)
{
    // A side of length zero would make the quotients below NaN and ToGrid throw, so neighbouring
    // ring points must differ; Build sees to that. A side of (10, 0) with an offset of 5 gives the
    // normal (0, -5), or (0, 5) when inner.
    const float len = static_cast<float>(std::sqrt(static_cast<double>(DX) * DX + static_cast<double>(DY) * DY));
    NX = ToGrid(static_cast<double>(DY) / len * GridOffset);
    NY = ToGrid(-static_cast<double>(DX) / len * GridOffset);
    if (Inner) {
        NX = -NX;
        NY = -NY;
    }
}

} // namespace

TRawOffset2D::TRawOffset2D(const TQGS_Slice& ASource, float AResolution, float AOffset, float ARoundness,
                           bool AIsInnerOffset)
    : Resolution(AResolution), GridOffset(AOffset / AResolution), IsInnerOffset(AIsInnerOffset),
      Roundness(ARoundness)
{
    std::vector<const TQGS_SliceContour*> all;
    all.reserve(static_cast<size_t>(ASource.GetContourCount()));
    for (int32_t i = 0; i < ASource.GetContourCount(); ++i)
        all.push_back(ASource.GetContour(i));
    Build(ASource, all, nullptr);
}

TRawOffset2D::TRawOffset2D(const TQGS_Slice& ASource, float AResolution,
                           const std::vector<const TQGS_SliceContour*>& AContours, float AOffset, float ARoundness,
                           bool AIsInnerOffset, const TGF2DAffineMatrix& ATransform)
    : Resolution(AResolution), GridOffset(AOffset / AResolution), IsInnerOffset(AIsInnerOffset),
      Roundness(ARoundness)
{
    Build(ASource, AContours, &ATransform);
}

void TRawOffset2D::Build(const TQGS_Slice& ASource, const std::vector<const TQGS_SliceContour*>& AContours,
                         const TGF2DAffineMatrix* ATransform)
{
    // Room for the source's points and the offered contours; only the first PointCount and
    // RingCount entries get filled.
    Points.resize(static_cast<size_t>(ASource.GetPointCount()));
    Rings.resize(AContours.size());
    for (const TQGS_SliceContour* c : AContours) {
        if (c->PointCount <= 2 || !ASource.IsContourClosed(c, Resolution))
            continue;
        const int32_t start = PointCount;
        for (int32_t w = 0; w < c->PointCount - 1; ++w) {
            const TQGS_SlicePoint* p = ASource.GetContourPoint(c, w);
            float x = p->x;
            float y = p->y;
            if (ATransform != nullptr) {
                const TGF2DAffineMatrix& m = *ATransform;
                const float tx = m[0][0] * x + m[0][1] * y + m[0][2];
                const float ty = m[1][0] * x + m[1][1] * y + m[1][2];
                x = tx;
                y = ty;
            }
            const TIntPoint g{ToGrid(static_cast<double>(x) / Resolution), ToGrid(static_cast<double>(y) / Resolution)};
            // Successive points that round to the same grid point collapse here. The start test
            // keeps the comparison inside this ring, so its first point is never compared with the
            // last one of the ring before.
            if (w > 0 && PointCount > start && CompareIntPoints(g, Points[static_cast<size_t>(PointCount - 1)]) == 0)
                continue;
            // A contour of the source may be offered twice; the arrays are
            // sized for each point once.
            if (PointCount >= static_cast<int32_t>(Points.size()))
                Points.resize(Points.size() + static_cast<size_t>(c->PointCount));
            Points[static_cast<size_t>(PointCount++)] = g;
        }
        // Rounding can bring the last remaining point onto the first. One removal is enough, since
        // the point before it already differs from it.
        if (PointCount - start > 1 &&
            CompareIntPoints(Points[static_cast<size_t>(PointCount - 1)], Points[static_cast<size_t>(start)]) == 0)
            --PointCount;
        if (PointCount - start < 2) {
            PointCount = start;
            continue;
        }
        Rings[static_cast<size_t>(RingCount++)] = TRing{start, PointCount - start};
    }
}

// Walks the corners in ring order and emits for each the end of the shifted incoming side, a join,
// and the start of the shifted outgoing side. The join is an arc where the shifted sides part and
// the corner point itself where they cross.
void TRawOffset2D::BuildOffsetPolygon(int32_t AIndex, std::vector<TIntPoint>& APolygon) const
{
    APolygon.clear();
    const TRing& ring = Rings[static_cast<size_t>(AIndex)];
    const int32_t m = ring.Count;
    const TIntPoint* pts = &Points[static_cast<size_t>(ring.First)];
    const bool inner = IsInnerOffset;
    // Each side's normal serves the corners at both its ends: the outgoing
    // one of a corner is the incoming one of the next.
    int64_t nOutX = 0, nOutY = 0;
    // The length of the outgoing normal where a round join measured it,
    // which is the next join's incoming one (negative: not measured).
    float lenCarried = -1.0f;
    for (int32_t i = 0; i < m; ++i) {
        const TIntPoint& prev = pts[i == 0 ? m - 1 : i - 1];
        const TIntPoint& p = pts[i];
        const TIntPoint& next = pts[i + 1 == m ? 0 : i + 1];
        const int64_t inX = static_cast<int64_t>(p.x) - prev.x;
        const int64_t inY = static_cast<int64_t>(p.y) - prev.y;
        const int64_t outX = static_cast<int64_t>(next.x) - p.x;
        const int64_t outY = static_cast<int64_t>(next.y) - p.y;
        int64_t nInX, nInY;
        if (i == 0) {
            Normal(inX, inY, GridOffset, inner, nInX, nInY);
        } else {
            nInX = nOutX;
            nInY = nOutY;
        }
        Normal(outX, outY, GridOffset, inner, nOutX, nOutY);
        int64_t cross = BooleanMath::Sub(BooleanMath::Mul(inX, outY), BooleanMath::Mul(inY, outX));
        // On the inner side the normals are flipped, so there a right turn, not a left one, opens
        // the gap that an arc has to fill.
        if (inner)
            cross = -cross;
        const int64_t dot = BooleanMath::Add(BooleanMath::Mul(inX, outX), BooleanMath::Mul(inY, outY));
        if (cross > 0 || (cross == 0 && dot > 0)) {
            APolygon.push_back(Moved(p, nInX, nInY));
            const double ax = static_cast<double>(nInX), ay = static_cast<double>(nInY);
            const double bx = static_cast<double>(nOutX), by = static_cast<double>(nOutY);
            const float lenIn = lenCarried >= 0.0f ? lenCarried : static_cast<float>(std::sqrt(ax * ax + ay * ay));
            const float lenOut = static_cast<float>(std::sqrt(bx * bx + by * by));
            lenCarried = lenOut;
            // A normal that rounded to (0, 0) has no direction and would divide by zero; the
            // corner then gets its two shifted points without an arc.
            if (lenIn >= 0.01f && lenOut >= 0.01f) {
                const double c = std::clamp((ax * bx + ay * by) /
                                                (static_cast<double>(lenIn) * static_cast<double>(lenOut)),
                                            -1.0, 1.0);
                // In single, as the angles are stored: a quarter turn at a
                // roundness of 45 degrees is exactly two steps.
                const float phi = static_cast<float>(std::acos(c));
                // Arc points closer than one grid unit along the arc add
                // nothing but count; they, and a fixed most per join, bound
                // the arc of a tiny roundness.
                const float byArc = std::min(std::floor(phi * std::min(lenIn, lenOut)),
                                             static_cast<float>(TRawOffset2D::MaxArcPoints));
                const float byAngle = std::floor(phi / Roundness);
                // A byAngle that is infinite, NaN or negative fails this test and leaves byArc, so
                // the cast below gets a finite count; a roundness of zero is such a case.
                const float kf = (byAngle >= 0.0f && byAngle < byArc) ? byAngle : byArc;
                const int32_t k = static_cast<int32_t>(kf);
                for (int32_t j = 1; j <= k; ++j) {
                    // The k inner points cut the angle into k + 1 equal steps. A quarter turn at a
                    // roundness of 45 degrees has k = 2 and steps of 30 degrees: from a normal of
                    // (0, -10) the arc passes (5, -9) and (9, -5) before it reaches (10, 0).
                    const double t = static_cast<double>(j) * phi / (k + 1);
                    const double ct = std::cos(t);
                    const double st = inner ? -std::sin(t) : std::sin(t);
                    // Each arc point is turned from the incoming normal, not from the point
                    // before, so rounding errors do not add up along the arc.
                    const double rx = static_cast<double>(nInX) * ct - static_cast<double>(nInY) * st;
                    const double ry = static_cast<double>(nInX) * st + static_cast<double>(nInY) * ct;
                    APolygon.push_back(Moved(p, ToGrid(rx), ToGrid(ry)));
                }
            }
            APolygon.push_back(Moved(p, nOutX, nOutY));
        } else {
            // This branch does not measure the outgoing normal, so a length left from an earlier
            // corner must not reach the next join.
            lenCarried = -1.0f;
            APolygon.push_back(Moved(p, nInX, nInY));
            APolygon.push_back(p);
            APolygon.push_back(Moved(p, nOutX, nOutY));
        }
    }
}

void TRawOffset2D::AddToGraph(TBooleanGraph& AGraph) const
{
    // All polygons first, so the graph's node index is sized once for them.
    std::vector<TIntPoint> points;
    std::vector<size_t> ends;
    std::vector<TIntPoint> poly;
    for (int32_t r = 0; r < RingCount; ++r) {
        BuildOffsetPolygon(r, poly);
        if (poly.empty())
            continue;
        points.insert(points.end(), poly.begin(), poly.end());
        // Holds the index one past the polygon's last point: polygons of 12 and 8 points give 12
        // and 20.
        ends.push_back(points.size());
    }
    AGraph.ReserveNodes(static_cast<int64_t>(points.size()));
    size_t first = 0;
    for (const size_t end : ends) {
        for (size_t i = first; i + 1 < end; ++i)
            AGraph.AddSegment(points[i], points[i + 1], bgkContour, true, true);
        AGraph.AddSegment(points[end - 1], points[first], bgkContour, true, true);
        first = end;
    }
}

void TRawOffset2D::WriteRaw(TQGS_Slice& ATarget) const
{
    std::vector<TIntPoint> poly;
    for (int32_t r = 0; r < RingCount; ++r) {
        BuildOffsetPolygon(r, poly);
        if (poly.empty())
            continue;
        PQGS_SliceContour c = ATarget.AddContour();
        for (const TIntPoint& p : poly)
            ATarget.AddContourPoint(c, nullptr, static_cast<float>(p.x) * Resolution,
                                    static_cast<float>(p.y) * Resolution);
        ATarget.AddContourPoint(c, nullptr, static_cast<float>(poly.front().x) * Resolution,
                                static_cast<float>(poly.front().y) * Resolution);
    }
}

// ------------------------------------------------------------------------

TQGS_SingleSliceOffset2D::TQGS_SingleSliceOffset2D(TQGS_Slice* ASource, bool AOwnsSource, TQGS_Slice* ATarget,
                                                   bool AOwnsTarget, float AOffset, float ARoundness,
                                                   bool AIsInnerOffset)
    : TQGS_SingleSlicePointCalculation(ASource, AOwnsSource, ATarget, AOwnsTarget), Offset(AOffset),
      Roundness(ARoundness), IsInnerOffset(AIsInnerOffset)
{
}

void TQGS_SingleSliceOffset2D::Execute(TQGS_CalculationState* /*AState*/)
{
    TRawOffset2D raw(*Source, ExactResolution, Offset, Roundness, IsInnerOffset);
    TBooleanGraph graph;
    // The segments of all rings have to be in the graph before the intersections are calculated,
    // and the selection of the union boundary has to precede the trace, which takes only edges
    // still alive.
    raw.AddToGraph(graph);
    graph.CalculateIntersections(false);
    graph.KeepUnionBoundary();
    TraceGraphIntoSlice(graph, *Target, ExactResolution);
}

void TraceGraphIntoSlice(TBooleanGraph& AGraph, TQGS_Slice& ATarget, float AScale)
{
    // The loop below takes a nonzero mark as already traced, so marks from earlier use have to go
    // first.
    AGraph.ClearMarks();
    // The nodes go into the contour as the trace meets them: a list between
    // the two would take a fresh zeroed block for every contour.
    const int32_t n = AGraph.GetEdgeCount();
    for (int32_t i = 0; i < n; ++i) {
        PBooleanGraphEdge e = AGraph.GetEdge(i);
        if (!e->Alive || e->Mark != 0)
            continue;
        PQGS_SliceContour c = ATarget.AddContour();
        // The mark i + 1 keeps edge 0 from being traced with 0, the value that stands for
        // untraced.
        AGraph.TraceContourBy(e, i + 1, [&](PBooleanGraphNode Node) {
            float x, y;
            AGraph.GetNodePoint(Node, x, y);
            ATarget.AddContourPoint(c, nullptr, x * AScale, y * AScale);
        });
    }
}
