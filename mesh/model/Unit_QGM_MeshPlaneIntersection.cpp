/*
 * Cuts a triangle mesh with up to three axis-aligned planes and keeps the cut lines as chains of
 * directed segments, one set per axis, for drawing, picking and circle fitting. Triangle cuts
 * share points through a tree keyed by grid cell, and each point links to the segments that start
 * at it, so following P1 and its links walks along an outline. IntersectAxisPlanes collects the
 * cuts, merges nearly straight runs, splits at the other shown planes and then copies the live
 * segments to a line buffer. Drawing and picking read that buffer, so they see changes only after
 * Finish, while NearestSegment and FitCircle read the segments themselves.
 */
#include "mesh/model/Unit_QGM_MeshPlaneIntersection.h"

#include <cmath>
#include <unordered_set>

#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_STLTree.h"
#include "render/Unit_OpenGL.h"

namespace {

TVector3f PointVector(const TIntersectionPoint* P) { return TVector3f{P->X, P->Y, P->Z}; }
TVector3d PointVectorD(const TIntersectionPoint* P) { return TVector3d{P->X, P->Y, P->Z}; }

// The side of a coordinate: a point on the plane counts as above.
int32_t SideOf(double Coordinate, double Value) { return Coordinate - Value < 0.0 ? -1 : 1; }

// Strict order by x, then y, then z. CutPoint uses it to choose the same starting end however the
// caller orders the two ends.
bool LexLess(const TVector3d& A, const TVector3d& B)
{
    if (A.x != B.x)
        return A.x < B.x;
    if (A.y != B.y)
        return A.y < B.y;
    return A.z < B.z;
}

// One coordinate of the merge key: the grid cell number as a single.
float GridKey(double Coordinate)
{
    const double scaled = Coordinate * TIntersectionPolyData::MergeGridFactor;
    // Beyond the range of a 64-bit cell number every single is a whole
    // number already.
    if (std::fabs(scaled) >= 9.0e18)
        return static_cast<float>(scaled);
    // The limit above stays below 2^63 (about 9.22e18), so this conversion cannot overflow.
    // Passing through an integer also turns -0.0 into 0, leaving one form of zero in the key.
    return static_cast<float>(static_cast<int64_t>(std::nearbyint(scaled)));
}

} // namespace

// ---- TIntersectionPolyData ------------------------------------------------------

TIntersectionPolyData::TIntersectionPolyData()
    : FTree(std::make_unique<TSTLBinaryTree>()), FLineBuffer(std::make_unique<TGLPointVertexBuffer>(1024))
{
}

TIntersectionPolyData::~TIntersectionPolyData() = default;

// Points, links and segments refer to each other by raw pointer and the tree holds points too, so
// all of them must be emptied together. A tree kept from before would let CutPoint return a point
// that is gone.
void TIntersectionPolyData::Clear()
{
    FPoints.Clear();
    FSegments.Clear();
    FLinks.Clear();
    FTree = std::make_unique<TSTLBinaryTree>();
    FLineBuffer->Clear();
}

TIntersectionPoint* TIntersectionPolyData::AddPoint() { return FPoints.Add(); }

// The caller still has to set P0 and P1 and to link the segment at its start; until then it must
// not reach the loops that follow live segments.
TIntersectionSegment* TIntersectionPolyData::AddSegment()
{
    TIntersectionSegment* s = FSegments.Add();
    s->Alive = true;
    return s;
}

// Puts the link at the head of the point's list, so the newest segment is found first. Segments
// are linked at their P0 only, which is why a point's list means "what starts here".
void TIntersectionPolyData::AddLink(TIntersectionPoint* Point, TIntersectionSegment* Segment)
{
    TIntersectionLink* l = FLinks.Add();
    l->Segment = Segment;
    l->Next = Point->Links;
    Point->Links = l;
}

void TIntersectionPolyData::RemoveLink(TIntersectionPoint* Point, TIntersectionSegment* Segment)
{
    // Walking the address of each pointer rather than the link itself lets the head and a later
    // link be unhooked by the same assignment. If the segment is not in the list, nothing changes.
    TIntersectionLink** p = &Point->Links;
    while (*p != nullptr) {
        if ((*p)->Segment == Segment) {
            *p = (*p)->Next;
            return;
        }
        p = &(*p)->Next;
    }
}

int32_t TIntersectionPolyData::GetLiveSegmentCount() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < FSegments.Count(); ++i)
        if (FSegments.Get(i)->Alive)
            ++n;
    return n;
}

// Returns the point where the edge A-B meets the plane, reusing the point already stored for that
// grid cell. Null means that the edge is too flat along Axis or that the result is not finite. The
// ends should lie on different sides of the plane, since t is not clamped to 0..1.
TIntersectionPoint* TIntersectionPolyData::CutPoint(const TVector3d& A, const TVector3d& B, double Value,
                                                    int32_t Axis)
{
    // The two triangles beside an edge ask for its cut with the ends in
    // opposite order; computing from the same end makes both answers the
    // same bits, so they always land in the same grid cell.
    const TVector3d& a = LexLess(B, A) ? B : A;
    const TVector3d& b = LexLess(B, A) ? A : B;
    const TVector3d d{b.x - a.x, b.y - a.y, b.z - a.z};
    // Written as a negated comparison so that a NaN extent is refused as well, before the division
    // below.
    if (!(std::fabs(d[Axis]) > MinAxisExtent))
        return nullptr;
    // With a at 1, b at 5 and Value 2 along the axis, t is (2 - 1) / (5 - 1) = 0.25, a quarter of
    // the way from a to b.
    const double t = (Value - a[Axis]) / d[Axis];
    const TVector3d p{a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return nullptr;
    const TTreeKey key{GridKey(p.x), GridKey(p.y), GridKey(p.z)};
    if (FTree == nullptr)
        FTree = std::make_unique<TSTLBinaryTree>();
    // The first point made in a cell fixes the coordinates for every later cut in it. Sharing the
    // pointer is what joins neighbouring segments into a chain.
    if (void* found = FTree->Find(key))
        return static_cast<TIntersectionPoint*>(found);
    TIntersectionPoint* point = AddPoint();
    point->X = static_cast<float>(p.x);
    point->Y = static_cast<float>(p.y);
    point->Z = static_cast<float>(p.z);
    point->Links = nullptr;
    FTree->Insert(key, point);
    return point;
}

// Adds at most one segment for a triangle. It starts on the edge where the corner order rises
// through the plane and ends on the edge where it falls. A neighbour with the same winding runs
// along the shared edge the other way, so its segment starts where this one ends.
void TIntersectionPolyData::AddTriangleCut(const TVector3d& C0, const TVector3d& C1, const TVector3d& C2,
                                           int32_t Axis, double Value)
{
    const TVector3d* c[3] = {&C0, &C1, &C2};
    int32_t s[3];
    for (int32_t i = 0; i < 3; ++i)
        s[i] = SideOf((*c[i])[Axis], Value);
    // A triangle that only touches the plane from above ends here, because a corner on the plane
    // counts as above.
    if (s[0] == s[1] && s[1] == s[2])
        return;
    // The one corner on its own side.
    const int32_t l = s[0] == s[1] ? 2 : (s[0] == s[2] ? 1 : 0);
    // For sides {1, -1, 1} the lone corner is 1, so L, N and R are corners 1, 2 and 0. Stepping
    // modulo 3 keeps the winding order of the triangle.
    const TVector3d& L = *c[l];
    const TVector3d& N = *c[(l + 1) % 3];
    const TVector3d& R = *c[(l + 2) % 3];
    const bool below = s[l] == -1;
    // The lone corner may lie on either side, so the two edges swap roles with it; without the
    // swap, segments would run against each other and the chains would break.
    TIntersectionPoint* first = CutPoint(L, below ? N : R, Value, Axis);
    TIntersectionPoint* second = CutPoint(L, below ? R : N, Value, Axis);
    // Both cuts fall into one cell when the piece is tiny, or when the lone corner lies on the
    // plane with the other two below it. A segment without length is not stored.
    if (first == nullptr || second == nullptr || first == second)
        return;
    TIntersectionSegment* seg = AddSegment();
    seg->P0 = first;
    seg->P1 = second;
    // Linked at its start only; SimplifyCollinear and FitCircle rely on this to find the
    // continuation at P1.
    AddLink(first, seg);
}

// Lengthens each live segment over its successors as long as the joint between them is nearly on
// the straight line. Absorbed segments stay in the list with Alive false, so every reader has to
// test that flag.
void TIntersectionPolyData::SimplifyCollinear(float Tolerance)
{
    const int32_t count = FSegments.Count();
    for (int32_t i = 0; i < count; ++i) {
        TIntersectionSegment* s = FSegments.Get(i);
        if (!s->Alive)
            continue;
        // Every merge takes one link out of a list, so this ends.
        bool merged = true;
        while (merged) {
            merged = false;
            for (TIntersectionLink* link = s->P1->Links; link != nullptr; link = link->Next) {
                TIntersectionSegment* q = link->Segment;
                if (q == s || !q->Alive)
                    continue;
                const TVector3f p0 = PointVector(s->P0);
                // Vector a runs from the start of s to the end of q, the segment that a merge
                // would give; b runs to the joint that would vanish.
                const TVector3f a{q->P1->X - p0.x, q->P1->Y - p0.y, q->P1->Z - p0.z};
                const TVector3f b{s->P1->X - p0.x, s->P1->Y - p0.y, s->P1->Z - p0.z};
                const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
                float x = 0.0f;
                if (la > Tolerance) {
                    const TVector3f c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
                    // The cross product's length over la is the distance of the joint from the
                    // line along a, and x is half of it. For a start at (0,0,0), a joint at
                    // (1,0.1,0) and an end at (2,0,0), the product is 0.2 long and la is 2, so x
                    // is 0.05. If la is within Tolerance, x stays 0.
                    x = 0.5f * std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) / la;
                }
                if (x < Tolerance) {
                    q->Alive = false;
                    TIntersectionPoint* oldEnd = s->P1;
                    s->P1 = q->P1;
                    // The link of q hangs on the old joint, so the old end must be remembered
                    // before P1 moves on.
                    RemoveLink(oldEnd, q);
                    merged = true;
                    // The list being walked belongs to the old joint; the outer loop starts again
                    // with the links of the new end.
                    break;
                }
            }
        }
    }
}

// Cuts live segments that cross the given plane, so that afterwards each piece lies on one side of
// it. A segment from 0 to 4 along the axis with Value 1 becomes 0 to 1, and a new tail from 1 to
// 4.
void TIntersectionPolyData::SplitSegmentsAt(int32_t Axis, float Value)
{
    // The start index is read once, before any tail is added, and the loop counts down from there.
    // Tails need no visit for this plane, as they already end at it.
    for (int32_t i = FSegments.Count() - 1; i >= 0; --i) {
        TIntersectionSegment* s = FSegments.Get(i);
        if (!s->Alive)
            continue;
        const TVector3d a = PointVectorD(s->P0);
        const TVector3d b = PointVectorD(s->P1);
        if (SideOf(a[Axis], Value) == SideOf(b[Axis], Value))
            continue;
        TIntersectionPoint* r = CutPoint(a, b, Value, Axis);
        // A cut that falls into the grid cell of an end would give a piece without length, so the
        // segment stays whole.
        if (r == nullptr || r == s->P0 || r == s->P1)
            continue;
        TIntersectionSegment* tail = AddSegment();
        tail->P0 = r;
        tail->P1 = s->P1;
        // The tail starts at the new point and must be linked there, or a walk along the chain
        // would stop at the split. The link of s stays valid because its P0 does not change.
        AddLink(r, tail);
        s->P1 = r;
    }
}

void TIntersectionPolyData::Finish() { RebuildLineBuffer(); }

void TIntersectionPolyData::RebuildLineBuffer()
{
    FLineBuffer->Clear();
    for (int32_t i = 0; i < FSegments.Count(); ++i) {
        const TIntersectionSegment* s = FSegments.Get(i);
        if (s->Alive)
            FLineBuffer->AddLine(PointVector(s->P0), PointVector(s->P1));
    }
}

// Linear search over the live segments. With no candidate it returns null, sets Distance to 1e10
// and leaves Foot as it was.
TIntersectionSegment* TIntersectionPolyData::NearestSegment(const TVector3f& Query, TVector3f& Foot,
                                                            float& Distance) const
{
    TIntersectionSegment* best = nullptr;
    float bestDistance = 1e10f;
    for (int32_t i = 0; i < FSegments.Count(); ++i) {
        TIntersectionSegment* s = FSegments.Get(i);
        if (!s->Alive)
            continue;
        TVector3f foot{};
        float d = 1e10f;
        if (ProjectPointOnSegment(PointVector(s->P0), PointVector(s->P1), Query, foot, d) && d < bestDistance) {
            best = s;
            bestDistance = d;
            Foot = foot;
        }
    }
    Distance = bestDistance;
    return best;
}

// ---- TIntersections --------------------------------------------------------------

TIntersections::TIntersections() = default;
TIntersections::~TIntersections() = default;

// Null for an axis outside 0..2, and also for one whose data has not been created yet.
TIntersectionPolyData* TIntersections::GetPolyData(int32_t Axis) const
{
    return Axis >= 0 && Axis <= 2 ? FPoly[Axis].get() : nullptr;
}

// Creates the data on first use. Unlike GetPolyData it does not check Axis, which must be 0, 1 or
// 2.
TIntersectionPolyData* TIntersections::NeedPolyData(int32_t Axis)
{
    if (FPoly[Axis] == nullptr)
        FPoly[Axis] = std::make_unique<TIntersectionPolyData>();
    return FPoly[Axis].get();
}

void TIntersections::Clear()
{
    for (auto& p : FPoly)
        if (p != nullptr)
            p->Clear();
    FValues[0] = FValues[1] = FValues[2] = 0.0f;
}

// With Rebuild false the segments of earlier calls stay and the cuts of this mesh are added to
// them. The corners are transformed by Matrix before cutting, so Box and the axis values have to
// be in the transformed space.
void TIntersections::IntersectAxisPlanes(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix, bool Rebuild,
                                         const TOutbox& Box, const TQGM_CullingOptions& Options)
{
    if (Rebuild)
        Clear();
    bool shown[3];
    bool anyShown = false;
    for (int32_t k = 0; k < 3; ++k) {
        const TQGM_CullingAxis& axis = GetCullingAxis(Options, k);
        FValues[k] = axis.Value;
        // Both bounds are included. A plane outside the box is skipped, which saves the pass over
        // all faces when no shown plane meets it.
        const bool inRange = Box.Min[k] <= axis.Value && axis.Value <= Box.Max[k];
        shown[k] = axis.ShowSlices && inRange;
        anyShown = anyShown || axis.ShowSlices;
    }
    if (anyShown) {
        // All three are created as soon as one axis shows slices, so the face loop can use
        // FPoly[k] without a null check.
        for (int32_t k = 0; k < 3; ++k)
            NeedPolyData(k);
        if (shown[0] || shown[1] || shown[2]) {
            const int32_t faceCount = Mesh.GetFaceCount();
            for (int32_t i = 0; i < faceCount; ++i) {
                const TMeshFace* face = Mesh.GetFace(i);
                if (!IsFaceLive(face))
                    continue;
                TMeshNode* n[3];
                GetFaceNodes(face, n[0], n[1], n[2]);
                TVector3d c[3];
                for (int32_t j = 0; j < 3; ++j) {
                    c[j] = TVector3d{n[j]->X, n[j]->Y, n[j]->Z};
                    if (Matrix != nullptr)
                        Matrix->TransformXYZDouble(c[j].x, c[j].y, c[j].z);
                }
                for (int32_t k = 0; k < 3; ++k)
                    if (shown[k])
                        FPoly[k]->AddTriangleCut(c[0], c[1], c[2], k, FValues[k]);
            }
        }
    }
    for (int32_t k = 0; k < 3; ++k) {
        if (!shown[k])
            continue;
        TIntersectionPolyData* poly = NeedPolyData(k);
        // Simplifying has to come before splitting: the two halves of a split lie on one line and
        // would be merged again. Finish comes last because the line buffer is a copy of the
        // segments.
        poly->SimplifyCollinear(TIntersectionPolyData::CollinearTolerance);
        for (int32_t j = 0; j < 3; ++j)
            if (j != k && shown[j])
                poly->SplitSegmentsAt(j, FValues[j]);
        poly->Finish();
    }
}

void TIntersections::DrawSections(bool DrawPoints, uint32_t ColourX, uint32_t ColourY, uint32_t ColourZ)
{
    // Draws nothing if any of these entry points is not loaded, since calling one would go through
    // a null pointer.
    if (GL.glEnableClientState == nullptr || GL.glDisableClientState == nullptr || GL.glLineWidth == nullptr ||
        GL.glVertexPointer == nullptr || GL.glDrawArrays == nullptr || GL.glPointSize == nullptr)
        return;
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glLineWidth(1.0f);
    const uint32_t colours[3] = {ColourX, ColourY, ColourZ};
    for (int32_t k = 0; k < 3; ++k) {
        if (FPoly[k] == nullptr)
            continue;
        TGLPointVertexBuffer& buffer = FPoly[k]->GetLineBuffer();
        const int32_t count = buffer.PointCount();
        if (count <= 0)
            continue;
        // The stride of 12 bytes is one point of three floats. The buffer holds two points per
        // segment, which is what GL_LINES expects.
        GL.glVertexPointer(3, GL_FLOAT, 12, buffer.GetPoints());
        SetGLColor(colours[k], 1.0f);
        GL.glDrawArrays(GL_LINES, 0, count);
        if (DrawPoints) {
            GL.glPointSize(3.0f);
            // Every other point: the start of each segment.
            GL.glVertexPointer(3, GL_FLOAT, 24, buffer.GetPoints());
            // The stride of 24 skips each second point: for 6 buffered points it draws 3, at
            // indices 0, 2 and 4.
            GL.glDrawArrays(GL_POINTS, 0, count / 2);
        }
    }
}

// Searches the line buffers of all axes and keeps the closest segment. The output arguments are
// written only when a segment is found, so they keep their old values when the result is false.
bool TIntersections::FindNearestPoint(const TVector3f& Query, TVector3f& SegmentStart, float& Distance,
                                      TVector3f& Foot, TVector3f& SegmentEnd) const
{
    bool found = false;
    float best = 1e10f;
    for (const auto& poly : FPoly) {
        if (poly == nullptr)
            continue;
        const TGLPointVertexBuffer& buffer = poly->GetLineBuffer();
        const TVector3f* pts = buffer.GetPoints();
        for (int32_t i = 0; i + 1 < buffer.PointCount(); i += 2) {
            TVector3f foot{};
            float d = 1e10f;
            if (ProjectPointOnSegment(pts[i], pts[i + 1], Query, foot, d) && d < best) {
                best = d;
                found = true;
                SegmentStart = pts[i];
                SegmentEnd = pts[i + 1];
                Foot = foot;
                Distance = d;
            }
        }
    }
    return found;
}

// Keeps the hit with the smallest t over all axes, so the order of the segments does not decide.
// Point is left alone when nothing is hit.
bool TIntersections::PickSection(const TMRay& Ray, TVector3f& Point) const
{
    bool found = false;
    float best = 1e10f;
    for (const auto& poly : FPoly) {
        if (poly == nullptr)
            continue;
        const TGLPointVertexBuffer& buffer = poly->GetLineBuffer();
        const TVector3f* pts = buffer.GetPoints();
        for (int32_t i = 0; i + 1 < buffer.PointCount(); i += 2) {
            TVector3f closest{};
            float t = 1e10f;
            if (Ray.PickSegment(pts[i], pts[i + 1], closest, PickTolerance, t) && t < best) {
                best = t;
                found = true;
                Point = closest;
            }
        }
    }
    return found;
}

// Takes the outline nearest to Query, puts a circle through three of its points and accepts it if
// more than half of the points lie on it. P1 to P3 may already be written when the result is
// false.
bool TIntersections::FitCircle(const TVector3f& Query, TVector3f& Centre, TVector3f& P1, TVector3f& P2,
                               TVector3f& P3, float& Radius) const
{
    TIntersectionSegment* start = nullptr;
    float best = 1e10f;
    for (const auto& poly : FPoly) {
        if (poly == nullptr)
            continue;
        TVector3f foot{};
        float d = 1e10f;
        TIntersectionSegment* s = poly->NearestSegment(Query, foot, d);
        if (s != nullptr && d < best) {
            best = d;
            start = s;
        }
    }
    if (start == nullptr)
        return false;

    // Walk the chain from start until it closes, ends, or runs into a loop
    // that does not pass start again (outlines of self-touching meshes).
    std::vector<TVector3f> points;
    std::unordered_set<const TIntersectionSegment*> visited;
    points.push_back(PointVector(start->P0));
    visited.insert(start);
    const TIntersectionSegment* current = start;
    for (;;) {
        const TIntersectionSegment* next = nullptr;
        // Where several live segments start at one point, the first in the list is followed and
        // the others are ignored.
        for (const TIntersectionLink* l = current->P1->Links; l != nullptr; l = l->Next)
            if (l->Segment->Alive) {
                next = l->Segment;
                break;
            }
        // The insert doubles as the loop test: it fails for a segment already passed, which ends a
        // walk that never returns to start.
        if (next == nullptr || next == start || !visited.insert(next).second)
            break;
        // Only segment starts are collected, so a closed outline gives each point once; the last
        // end of an open chain is left out.
        points.push_back(PointVector(next->P0));
        current = next;
    }

    const size_t n = points.size();
    // At least five points are needed: three of them define the circle and would fit it in any
    // case.
    if (n <= 4)
        return false;
    P1 = points[0];
    P2 = points[n / 3];
    // The three points are spread over the walk to steady the fit: 12 points give indices 0, 4 and
    // 8, and 5 points give 0, 1 and 2.
    P3 = points[2 * (n / 3)];
    try {
        Centre = TriangleCircumcentre(P1, P2, P3);
    } catch (const Exception&) {
        // Three points that yield no circumcentre count as "no circle" rather than as an error for
        // the caller.
        return false;
    }
    const TVector3f r{P1.x - Centre.x, P1.y - Centre.y, P1.z - Centre.z};
    Radius = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    size_t near = 0;
    for (const TVector3f& p : points) {
        const TVector3f v{p.x - Centre.x, p.y - Centre.y, p.z - Centre.z};
        if (std::fabs(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - Radius) < CircleTolerance)
            ++near;
    }
    // With 12 points at least 7 must lie within CircleTolerance of the radius, so an outline that
    // is round only in part can still pass.
    return near > n / 2;
}
