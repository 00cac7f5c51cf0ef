/*
 * Carries contours from a source slice to a target slice, leaving out points that lie closer than
 * a tolerance to a chord. The reduction sets up one TQGS_RDPAlgorithm per contour of three or more
 * points; its constructor copies the points and picks two anchors, its Execute collects the
 * indices to keep, and these select the records copied from the source. The base class only
 * manages who deletes the two slices.
 */
#include "slice/formats/Unit_QGS_SingleSlicePointReduction.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/containers/Unit_Exception.h"

TQGS_SingleSlicePointCalculation::TQGS_SingleSlicePointCalculation(TQGS_Slice* ASource, bool AOwnsSource,
                                                                   TQGS_Slice* ATarget, bool AOwnsTarget)
    : Source(ASource), OwnsSource(AOwnsSource), Target(ATarget), OwnsTarget(AOwnsTarget)
{
}

// The two flags are checked independently, so one slice passed as both source and target may be
// marked as owned only once.
TQGS_SingleSlicePointCalculation::~TQGS_SingleSlicePointCalculation()
{
    if (OwnsSource)
        delete Source;
    if (OwnsTarget)
        delete Target;
    Source = nullptr;
    Target = nullptr;
}

// Only the flag changes: Source still points at the slice, so the caller has to keep it alive for
// as long as Execute may run. A second call throws, as the slice is no longer owned.
TQGS_Slice* TQGS_SingleSlicePointCalculation::ExtractSource()
{
    if (!OwnsSource)
        throw Exception("source slice is not owned by calculation!");
    OwnsSource = false;
    return Source;
}

TQGS_Slice* TQGS_SingleSlicePointCalculation::ExtractTarget()
{
    if (!OwnsTarget)
        throw Exception("target slice is not owned by calculation!");
    OwnsTarget = false;
    return Target;
}

// ------------------------------------------------------------------------

TQGS_SingleSlicePointReduction::TQGS_SingleSlicePointReduction(TQGS_Slice* ASource, bool AOwnsSource,
                                                               TQGS_Slice* ATarget, bool AOwnsTarget,
                                                               float ATolerance)
    : TQGS_SingleSlicePointCalculation(ASource, AOwnsSource, ATarget, AOwnsTarget), Tolerance(ATolerance)
{
}

void TQGS_SingleSlicePointReduction::Execute(TQGS_CalculationState* /*AState*/)
{
    for (int32_t i = 0; i < Source->GetContourCount(); ++i) {
        const TQGS_SliceContour* c = Source->GetContour(i);
        if (c->PointCount >= 3) {
            TQGS_RDPAlgorithm rdp(Source, c, Tolerance);
            rdp.Execute();
            PQGS_SliceContour out = Target->AddContour();
            const int32_t m = rdp.Kept.Count();
            for (int32_t k = 0; k < m; ++k)
                Target->AddPointRecord(out, *Source->GetContourPoint(c, rdp.Kept.Get(k)));
            // The kept indices ascend from the lowest, which need not be an anchor; repeating that
            // one closes the outline.
            if (!rdp.IsOpen && m > 0)
                Target->AddPointRecord(out, *Source->GetContourPoint(c, rdp.Kept.Get(0)));
        } else if (c->PointCount == 2) {
            PQGS_SliceContour out = Target->AddContour();
            Target->AddPointRecord(out, *Source->GetContourPoint(c, 0));
            Target->AddPointRecord(out, *Source->GetContourPoint(c, 1));
        }
    }
}

// ------------------------------------------------------------------------

TQGS_RDPAlgorithm::TQGS_RDPAlgorithm(const TQGS_Slice* ASlice, const TQGS_SliceContour* AContour, float ATolerance)
    : Slice(ASlice), Contour(AContour), Tolerance(ATolerance), FCount(AContour->PointCount)
{
    FPoints.resize(static_cast<size_t>(FCount));
    // The points are consecutive within the slice's blocks: one lookup per
    // block instead of one per point.
    int32_t i = 0;
    while (i < FCount) {
        const TQGS_SlicePoint* p = ASlice->GetContourPoint(AContour, i);
        // What is left of the current block, counted from the point's place in the slice: if
        // blocks held 100 points and the contour began at 70, the first run would be at most 30.
        const int32_t inBlock = TQGS_Slice::PointsPerBlock - (AContour->FirstIndex + i) % TQGS_Slice::PointsPerBlock;
        const int32_t run = std::min(inBlock, FCount - i);
        std::copy(p, p + run, FPoints.begin() + i);
        i += run;
    }
    if (FCount > 0 && ASlice->IsContourClosed(AContour, ATolerance)) {
        int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (int32_t k = 1; k < FCount; ++k) {
            const TQGS_SlicePoint& p = FPoints[static_cast<size_t>(k)];
            if (p.x < FPoints[static_cast<size_t>(minX)].x)
                minX = k;
            if (p.y < FPoints[static_cast<size_t>(minY)].y)
                minY = k;
            if (p.x > FPoints[static_cast<size_t>(maxX)].x)
                maxX = k;
            if (p.y > FPoints[static_cast<size_t>(maxY)].y)
                maxY = k;
        }
        const float extentX = FPoints[static_cast<size_t>(maxX)].x - FPoints[static_cast<size_t>(minX)].x;
        const float extentY = FPoints[static_cast<size_t>(maxY)].y - FPoints[static_cast<size_t>(minY)].y;
        // The longer extent supplies the anchors, which keeps the first chord long. StartIndex may
        // be the larger index; Span allows for it.
        if (extentY > extentX) {
            StartIndex = minY;
            EndIndex = maxY;
        } else {
            StartIndex = minX;
            EndIndex = maxX;
        }
        IsOpen = false;
    } else {
        StartIndex = 0;
        EndIndex = FCount - 1;
        IsOpen = true;
    }
}

const TQGS_SlicePoint& TQGS_RDPAlgorithm::Point(int32_t Index) const
{
    return FPoints[static_cast<size_t>(Index >= FCount ? Index - FCount : Index)];
}

void TQGS_RDPAlgorithm::Execute()
{
    if (FCount == 0)
        return;
    // The anchors are kept whatever the tolerance, because Split adds only points strictly between
    // its ends.
    Kept.Add(StartIndex % FCount);
    Kept.Add(EndIndex % FCount);
    Span(StartIndex, EndIndex);
    if (!IsOpen)
        Span(EndIndex, StartIndex);
    Kept.Sort(false);
}

void TQGS_RDPAlgorithm::Span(int32_t A, int32_t B)
{
    // An end behind the start is moved one lap on, so that Split can count upward. With 10 points,
    // a span from 7 to 2 becomes 7 to 12, and its interior 8, 9, 10, 11 stands for points 8, 9, 0,
    // 1.
    if (B < A)
        B += FCount;
    if (A != B)
        Split(A, B);
}

void TQGS_RDPAlgorithm::Split(int32_t A, int32_t B)
{
    // Depth first, the left part before the right one, as the recursion
    // would run; only the set of kept points matters, and it is sorted.
    std::vector<std::pair<int32_t, int32_t>> stack;
    stack.emplace_back(A, B);
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        const TQGS_SlicePoint& p = Point(a);
        const TQGS_SlicePoint& q = Point(b);
        const double dx = static_cast<double>(q.x) - p.x;
        const double dy = static_cast<double>(q.y) - p.y;
        const float len = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        double best = -1.0;
        int32_t bestIndex = -1;
        if (len > 0.0f) {
            const double l = static_cast<double>(len);
            const double px = p.x, py = p.y;
            // The interior runs over the ring's end at most once: two plain
            // runs, the second one read from the start of the points.
            const int32_t firstEnd = std::min(b, FCount);
            // For 7 to 12 of 10 points the first pass reads 8 and 9; the second takes 10 and 11
            // and subtracts 10 to read 0 and 1. Where a itself is past the end, the first pass is
            // empty.
            for (int32_t pass = 0; pass < 2; ++pass) {
                const int32_t from = pass == 0 ? a + 1 : std::max(a + 1, FCount);
                const int32_t to = pass == 0 ? firstEnd : b;
                const int32_t shift = pass == 0 ? 0 : FCount;
                const TQGS_SlicePoint* pts = FPoints.data();
                for (int32_t i = from; i < to; ++i) {
                    const TQGS_SlicePoint& r = pts[i - shift];
                    // The cross product over the chord length is the distance to the infinite
                    // line: for a chord from (0, 0) to (10, 0) and the point (4, 3) it is |10 * 3
                    // - 0 * 4| / 10 = 3.
                    const double d =
                        std::fabs(dx * (static_cast<double>(r.y) - py) - dy * (static_cast<double>(r.x) - px)) / l;
                    if (d > best) {
                        best = d;
                        bestIndex = i;
                    }
                }
            }
        } else if (a + 1 < b) {
            // Coinciding anchors: every interior point is at distance 0.
            best = 0.0;
            bestIndex = a + 1;
        }
        if (bestIndex < 0 || static_cast<double>(Tolerance) > best)
            continue;
        // Only the stored index is wrapped; the stack keeps the running one, so a stays below b.
        // bestIndex lies strictly between the two, so both halves are shorter and the loop ends.
        Kept.Add(bestIndex % FCount);
        stack.emplace_back(bestIndex, b);
        stack.emplace_back(a, bestIndex);
    }
}
