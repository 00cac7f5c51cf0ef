// Plane sections: cut points and their merging, the segments of triangle
// cuts and their chains, simplification and splitting, the computation for
// whole meshes, drawing (on the recording GL table) and the queries.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshPlaneIntersection.h"
#include "render/Unit_OpenGLRecorder.h"
#include "tests/mesh/model/MeshTestUtil.h"

using namespace meshtest;

namespace {

// Starts from the reset options, so fields not set here keep the values ResetCullingOptions gives
// them. An axis left out of the call is hidden with value 0.
TQGM_CullingOptions Options(bool X, float VX, bool Y = false, float VY = 0.0f, bool Z = false, float VZ = 0.0f)
{
    TQGM_CullingOptions o;
    ResetCullingOptions(o);
    o.X.ShowSlices = X;
    o.X.Value = VX;
    o.Y.ShowSlices = Y;
    o.Y.Value = VY;
    o.Z.ShowSlices = Z;
    o.Z.Value = VZ;
    return o;
}

// The null matrix asks for the box in the mesh's own coordinates. A test that places the mesh by a
// matrix must ask for the placed box itself.
TOutbox BoxOf(TQGM_VirtualMesh& Mesh)
{
    TOutbox b;
    Mesh.GetBoundingBox(nullptr, b);
    return b;
}

// Merging clears Alive but leaves the segment in the pool, so GetSegmentCount still counts merged
// ones. Tests that want the outline as drawn go through this list, which keeps the pool's order.
std::vector<TIntersectionSegment*> LiveSegments(const TIntersectionPolyData& P)
{
    std::vector<TIntersectionSegment*> out;
    for (int32_t i = 0; i < P.GetSegmentCount(); ++i)
        if (P.GetSegment(i)->Alive)
            out.push_back(P.GetSegment(i));
    return out;
}

// The live segment that starts where S ends, when there is exactly one.
TIntersectionSegment* Successor(const TIntersectionSegment* S)
{
    TIntersectionSegment* next = nullptr;
    int n = 0;
    // A point links the segments that start at it, so walking the links of P1 follows the cut in
    // its own direction.
    for (TIntersectionLink* l = S->P1->Links; l != nullptr; l = l->Next)
        if (l->Segment->Alive) {
            next = l->Segment;
            ++n;
        }
    // Two live successors mean the outline branches; that is reported like an open end, so
    // ClosedChainLength returns 0 for it.
    return n == 1 ? next : nullptr;
}

// Follows the chain from the first live segment; the number of segments
// until it comes back, 0 when it does not close.
int ClosedChainLength(const TIntersectionPolyData& P)
{
    std::vector<TIntersectionSegment*> live = LiveSegments(P);
    if (live.empty())
        return 0;
    const TIntersectionSegment* s = live.front();
    // The count of live segments bounds the walk. A chain that runs into a loop without passing
    // its first segment again therefore ends here with 0 and does not go round forever.
    for (int n = 1; n <= static_cast<int>(live.size()); ++n) {
        s = Successor(s);
        if (s == nullptr)
            return 0;
        // The length is that of the first chain. Segments of a second, separate outline go
        // unnoticed, so tests compare the number of live segments as well.
        if (s == live.front())
            return n;
    }
    return 0;
}

// A prism over the polygon (counter-clockwise seen from +z) from z = 0 to
// z = Height, closed and outward.
std::unique_ptr<TQGM_BasicMesh> Prism(const std::vector<std::pair<float, float>>& Polygon, float Height)
{
    // Point layout, on which the indices below rely: 0 to n - 1 are the bottom ring, n to 2n - 1
    // the top ring, 2n the bottom centre and 2n + 1 the top centre. Both centres lie on the z
    // axis, so the polygon has to surround the origin.
    const int n = static_cast<int>(Polygon.size());
    std::vector<TVector3f> p;
    for (auto [x, y] : Polygon)
        p.push_back({x, y, 0.0f});
    for (auto [x, y] : Polygon)
        p.push_back({x, y, Height});
    p.push_back({0, 0, 0});
    p.push_back({0, 0, Height});
    std::vector<Tri> t;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        // The bottom fan runs j before i, against the polygon's order, which turns its normal to
        // -z; the top fan keeps the order and faces +z.
        t.push_back({2 * n, j, i});
        t.push_back({2 * n + 1, i + n, j + n});
        // The side is split along the diagonal from i to j + n. A plane between the two ends
        // crosses both triangles, so it gives two cut segments per side, which merge into one.
        t.push_back({i, j, j + n});
        t.push_back({i, j + n, i + n});
    }
    return MeshOf(p, t);
}

// The first point is (A, 0) and the order is counter-clockwise, as Prism expects. The start is not
// repeated at the end, since Prism joins the last point to the first itself.
std::vector<std::pair<float, float>> Ellipse(int N, float A, float B)
{
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < N; ++i) {
        const double a = 2.0 * M_PI * i / N;
        out.push_back({float(A * std::cos(a)), float(B * std::sin(a))});
    }
    return out;
}

std::unique_ptr<TQGM_BasicMesh> Box(TVector3f Min, float Size) { return MeshOf(CubeCorners(Min, Size), CubeTriangles()); }

float Dist(const TVector3f& A, const TVector3f& B)
{
    return std::sqrt((A.x - B.x) * (A.x - B.x) + (A.y - B.y) * (A.y - B.y) + (A.z - B.z) * (A.z - B.z));
}

} // namespace

TEST(IntersectionPolyData, CutPointsMergeOnTheGridWhateverTheOrderOfTheEnds)
{
    TIntersectionPolyData p;
    const TVector3d a{0, 0.3, 0.7}, b{1, 0.9, -0.2};
    // Axis 0 at 0.37 lies 0.37 of the way from a to b: y = 0.3 + 0.37 * 0.6 = 0.522.
    TIntersectionPoint* m = p.CutPoint(a, b, 0.37, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->X, 0.37f);
    EXPECT_FLOAT_EQ(m->Y, float(0.3 + 0.37 * 0.6));
    EXPECT_EQ(m->Links, nullptr);
    // Two outward triangles that share an edge run along it in opposite directions. Their cuts
    // must still end in one and the same point, or the chain would break there.
    EXPECT_EQ(p.CutPoint(b, a, 0.37, 0), m);
    // Within the same 0.00001 cell: the same point; a cell further: another.
    EXPECT_EQ(p.CutPoint(a, b, 0.370000001, 0), m);
    // 0.37002 is two grid steps of 0.00001 away from 0.37, so rounding cannot bring the two
    // together.
    EXPECT_NE(p.CutPoint(a, b, 0.37002, 0), m);
    EXPECT_EQ(p.GetPointCount(), 2);
    // Hardly crossing along the axis, or not finite: no point.
    EXPECT_EQ(p.CutPoint({0, 0, 0}, {0.0001, 5, 5}, 0.00005, 0), nullptr);
    EXPECT_EQ(p.CutPoint({0, 0, 0}, {1, std::numeric_limits<double>::infinity(), 0}, 0.5, 0), nullptr);
    EXPECT_EQ(p.CutPoint({0, 0, 0}, {1, std::nan(""), 0}, 0.5, 0), nullptr);
    // Refused cuts leave nothing behind in the pool: the count is still that of the two good
    // points.
    EXPECT_EQ(p.GetPointCount(), 2);
}

TEST(IntersectionPolyData, TriangleCutsOnAndAroundTheirCorners)
{
    struct Case {
        const char* Name;
        TVector3d C0, C1, C2;
        int Segments;
    };
    // A corner on the plane counts as above. In the fourth case the two cut edges meet in the
    // corner (0, 0, 0), both cuts are that one point and no segment is made. In the last case both
    // ends of the edge on the plane are above and the third corner is below, so the cuts are the
    // two ends and the edge itself becomes the segment.
    const Case cases[] = {
        {"through the triangle", {-1, 0, 0}, {1, 0, 0}, {1, 1, 0}, 1},
        {"all on one side", {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, 0},
        {"a corner on the plane and two above", {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, 0},
        {"a corner on the plane and two below: both cuts are that corner", {0, 0, 0}, {-1, 0, 0}, {-1, 1, 0}, 0},
        {"a corner on the plane, one on either side", {0, 0, 0}, {1, 0, 0}, {-1, 1, 0}, 1},
        {"an edge on the plane and the third corner below", {0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        TIntersectionPolyData p;
        p.AddTriangleCut(c.C0, c.C1, c.C2, 0, 0.0);
        EXPECT_EQ(p.GetSegmentCount(), c.Segments) << c.Name;
        for (int32_t i = 0; i < p.GetSegmentCount(); ++i) {
            const TIntersectionSegment* s = p.GetSegment(i);
            EXPECT_TRUE(s->Alive);
            // Compares the point objects, not the coordinates: cuts that merged into one point
            // would show up here as equal pointers.
            EXPECT_NE(s->P0, s->P1);
            EXPECT_EQ(s->P0->X, 0.0f);
            EXPECT_EQ(s->P1->X, 0.0f);
            // The pool holds a single segment, so the list of its start point must begin with it.
            // Successor depends on this link.
            ASSERT_NE(s->P0->Links, nullptr);
            EXPECT_EQ(s->P0->Links->Segment, s);
        }
    }
    // Orientation: a triangle facing +z cut by x = 0 runs towards -y ...
    TIntersectionPolyData p;
    p.AddTriangleCut({-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, 0, 0.0);
    ASSERT_EQ(p.GetSegmentCount(), 1);
    // Taken before Clear, which gives up the segment. The cut joins (0, -1) and (0, 1), so its
    // length along y is 2.
    const float dy = p.GetSegment(0)->P1->Y - p.GetSegment(0)->P0->Y;
    // ... and the same triangle turned over runs the other way.
    p.Clear();
    p.AddTriangleCut({-1, -1, 0}, {0, 1, 0}, {1, -1, 0}, 0, 0.0);
    ASSERT_EQ(p.GetSegmentCount(), 1);
    // A negative product means that the two runs have opposite signs. The test thus pins the
    // reversal, not which of the two goes towards -y.
    EXPECT_LT(dy * (p.GetSegment(0)->P1->Y - p.GetSegment(0)->P0->Y), 0.0f);
}

TEST(IntersectionPolyData, ClearKeepsTheBlocks)
{
    TIntersectionPolyData p;
    // The edges differ in y by 1, far more than a grid cell, so none of the 300 cuts merge.
    for (int i = 0; i < 300; ++i)
        p.CutPoint({0, double(i), 0}, {1, double(i), 0}, 0.5, 0);
    EXPECT_EQ(p.GetPointCount(), 300);
    EXPECT_EQ(p.GetPointBlockCount(), 3);
    // Index 299 lies in the last block, which checks that the lookup works across block borders.
    EXPECT_EQ(p.GetPoint(299)->Y, 299.0f);
    p.Clear();
    EXPECT_EQ(p.GetPointCount(), 0);
    EXPECT_EQ(p.GetPointBlockCount(), 3);
    // A new tree: the old points are not found any more.
    TIntersectionPoint* q = p.CutPoint({0, 7, 0}, {1, 7, 0}, 0.5, 0);
    EXPECT_EQ(p.GetPointCount(), 1);
    EXPECT_EQ(q->Links, nullptr);
}

TEST(IntersectionPolyData, SimplifyMergesCollinearContinuations)
{
    TIntersectionPolyData p;
    // The third point is off the line by 0.00001, a tenth of the tolerance passed below. The first
    // two segments therefore merge, while the right angles at (2, 0) and (2, 1) stay.
    const std::vector<TVector3f> chain{{0, 0, 0}, {1, 0, 0}, {2, 0.00001f, 0}, {2, 1, 0}, {3, 1, 0}};
    std::vector<TIntersectionPoint*> pts;
    for (const TVector3f& v : chain) {
        TIntersectionPoint* q = p.AddPoint();
        q->X = v.x;
        q->Y = v.y;
        q->Z = v.z;
        pts.push_back(q);
    }
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        TIntersectionSegment* s = p.AddSegment();
        s->P0 = pts[i];
        s->P1 = pts[i + 1];
        // Segments built by hand must be linked at their start point, as AddTriangleCut does for
        // its own; the continuation of a segment is found through these links.
        p.AddLink(pts[i], s);
    }
    p.SimplifyCollinear(0.0001f);
    std::vector<TIntersectionSegment*> live = LiveSegments(p);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0]->P0, pts[0]);
    // The earlier segment survives and is stretched to the end of the later one. The later one,
    // index 1, dies.
    EXPECT_EQ(live[0]->P1, pts[2]);
    EXPECT_EQ(live[1]->P0, pts[2]);
    EXPECT_EQ(live[2]->P1, pts[4]);
    EXPECT_FALSE(p.GetSegment(1)->Alive);
    // The merged segment's link is gone from the point it started at.
    EXPECT_EQ(pts[1]->Links, nullptr);
    // Finish fills the line buffer from the live segments: three of them with two ends each make
    // six points.
    p.Finish();
    EXPECT_EQ(p.GetLineBuffer().PointCount(), 6);
}

TEST(Intersections, ABoxCutByAnAxisPlaneGivesOneClosedChainOfFourSegments)
{
    auto box = Box({0, 0, 0}, 1.0f);
    TIntersections sections;
    sections.IntersectAxisPlanes(*box, nullptr, true, BoxOf(*box), Options(true, 0.5f));
    TIntersectionPolyData* x = sections.GetPolyData(0);
    ASSERT_NE(x, nullptr);
    ASSERT_NE(sections.GetPolyData(1), nullptr);
    // The data of a hidden axis exists all the same and is empty, so callers need not check for
    // null after a computation.
    EXPECT_EQ(sections.GetPolyData(1)->GetSegmentCount(), 0);
    // Two triangle cuts per side face, merged into one segment per side.
    EXPECT_EQ(x->GetSegmentCount(), 8);
    EXPECT_EQ(LiveSegments(*x).size(), 4u);
    EXPECT_EQ(ClosedChainLength(*x), 4);
    // The starts of the four segments have to be four different corners. A set would swallow
    // duplicates and come out too small.
    std::set<std::tuple<float, float, float>> corners;
    for (TIntersectionSegment* s : LiveSegments(*x)) {
        corners.insert({s->P0->X, s->P0->Y, s->P0->Z});
        EXPECT_NEAR(Dist({s->P0->X, s->P0->Y, s->P0->Z}, {s->P1->X, s->P1->Y, s->P1->Z}), 1.0f, 1e-6f);
    }
    EXPECT_EQ(corners, (std::set<std::tuple<float, float, float>>{
                           {0.5f, 0, 0}, {0.5f, 1, 0}, {0.5f, 1, 1}, {0.5f, 0, 1}}));
    EXPECT_EQ(x->GetLineBuffer().PointCount(), 8);
    EXPECT_EQ(sections.GetValue(0), 0.5f);

    // Placed by a matrix: the same outline moved.
    auto shift = TMMatrix::CreateTranslationXYZ(10, 0, 0);
    TOutbox moved;
    box->GetBoundingBox(shift.get(), moved);
    // The mesh spans x from 0 to 1 in its own coordinates and from 10 to 11 once placed, so the
    // plane at 10.25 meets it only if the matrix is applied to the nodes.
    sections.IntersectAxisPlanes(*box, shift.get(), true, moved, Options(true, 10.25f));
    EXPECT_EQ(ClosedChainLength(*sections.GetPolyData(0)), 4);
    EXPECT_FLOAT_EQ(sections.GetPolyData(0)->GetLineBuffer().GetPoints()[0].x, 10.25f);
}

TEST(Intersections, PlanesOutsideTheBoxGiveNoSegments)
{
    auto box = Box({0, 0, 0}, 1.0f);
    TIntersections sections;
    // x = 1.5 misses the box and y = 0.5 cuts it: an axis without a cut must not keep the others
    // from being computed.
    sections.IntersectAxisPlanes(*box, nullptr, true, BoxOf(*box), Options(true, 1.5f, true, 0.5f));
    EXPECT_EQ(sections.GetPolyData(0)->GetSegmentCount(), 0);
    EXPECT_EQ(sections.GetPolyData(0)->GetLineBuffer().PointCount(), 0);
    EXPECT_EQ(ClosedChainLength(*sections.GetPolyData(1)), 4);
    // A plane through the nodes of a face: those corners count as above.
    sections.IntersectAxisPlanes(*box, nullptr, true, BoxOf(*box), Options(false, 0, false, 0, true, 0.0f));
    EXPECT_EQ(sections.GetPolyData(2)->GetSegmentCount(), 0);
    // The y outline of the call before is gone too, since a rebuild empties the axes that are no
    // longer shown.
    EXPECT_EQ(sections.GetPolyData(1)->GetSegmentCount(), 0);
}

TEST(Intersections, TwoShownAxesSplitEachOthersOutlines)
{
    auto box = Box({0, 0, 0}, 1.0f);
    TIntersections sections;
    // The outline at x = 0.5 is a unit square in y and z. The plane y = 0.5 splits its bottom and
    // top sides, so 4 segments become 6, and the same holds the other way round.
    sections.IntersectAxisPlanes(*box, nullptr, true, BoxOf(*box), Options(true, 0.5f, true, 0.5f));
    for (int axis : {0, 1}) {
        const TIntersectionPolyData& p = *sections.GetPolyData(axis);
        EXPECT_EQ(LiveSegments(p).size(), 6u) << axis;
        EXPECT_EQ(ClosedChainLength(p), 6) << axis;
        int crossings = 0;
        // Looks at starts only, so a crossing counts once although two segments meet there. The
        // two crossings are at z = 0 and z = 1.
        for (TIntersectionSegment* s : LiveSegments(p))
            if (s->P0->X == 0.5f && s->P0->Y == 0.5f)
                ++crossings;
        EXPECT_EQ(crossings, 2) << axis;
    }
    EXPECT_EQ(sections.GetPolyData(2)->GetSegmentCount(), 0);
}

TEST(Intersections, GathersSeveralMeshesWithoutRebuild)
{
    auto a = Box({0, 0, 0}, 1.0f);
    auto b = Box({0, 3, 0}, 1.0f);
    TIntersections sections;
    // With false for the rebuild the cuts are added to what is there. Eight live segments after
    // the second box give 16 points, so the line buffer covers both meshes.
    sections.IntersectAxisPlanes(*a, nullptr, false, BoxOf(*a), Options(true, 0.5f));
    sections.IntersectAxisPlanes(*b, nullptr, false, BoxOf(*b), Options(true, 0.5f));
    EXPECT_EQ(LiveSegments(*sections.GetPolyData(0)).size(), 8u);
    EXPECT_EQ(sections.GetPolyData(0)->GetLineBuffer().PointCount(), 16);
    sections.IntersectAxisPlanes(*b, nullptr, true, BoxOf(*b), Options(true, 0.5f));
    EXPECT_EQ(LiveSegments(*sections.GetPolyData(0)).size(), 4u);
    sections.Clear();
    EXPECT_EQ(sections.GetPolyData(0)->GetSegmentCount(), 0);
    // Clear resets the plane's value as well as the segments; it was 0.5 before.
    EXPECT_EQ(sections.GetValue(0), 0.0f);
}

TEST(Intersections, DrawSectionsDrawsLinesAndOneDotPerSegment)
{
    auto box = Box({0, 0, 0}, 1.0f);
    TIntersections sections;
    {
        TOpenGLRecorder gl;
        sections.DrawSections(true, 0xFF, 0xFF00, 0xFF0000); // nothing computed yet
        EXPECT_EQ(gl.Count("glDrawArrays"), 0);
    }
    // Only z is shown, so one line buffer is drawn, in the third of the three colours passed
    // below.
    sections.IntersectAxisPlanes(*box, nullptr, true, BoxOf(*box), Options(false, 0, false, 0, true, 0.5f));
    TOpenGLRecorder gl;
    sections.DrawSections(true, 0x0000FF, 0x00FF00, 0x336699);
    const std::vector<std::string> expected{"glEnableClientState", "glDisableClientState", "glDisableClientState",
                                            "glLineWidth",         "glVertexPointer",      "glColor4f",
                                            "glDrawArrays",        "glPointSize",          "glVertexPointer",
                                            "glDrawArrays"};
    ASSERT_EQ(gl.Names(), expected);
    const void* points = sections.GetPolyData(2)->GetLineBuffer().GetPoints();
    EXPECT_EQ(gl.Calls[0].Args[0], double(GL_VERTEX_ARRAY));
    EXPECT_EQ(gl.Calls[1].Args[0], double(GL_NORMAL_ARRAY));
    EXPECT_EQ(gl.Calls[2].Args[0], double(GL_TEXTURE_COORD_ARRAY));
    EXPECT_EQ(gl.Calls[3].Args[0], 1.0);
    // Three packed floats of 4 bytes make the stride of 12 for the lines.
    EXPECT_EQ(gl.Calls[4].Args, (std::vector<double>{3, GL_FLOAT, 12}));
    EXPECT_EQ(gl.Calls[4].Pointers[0], points);
    // The lowest byte of the colour is red and the highest blue: 0x336699 gives red 0x99 and blue
    // 0x33.
    EXPECT_NEAR(gl.Calls[5].Args[0], 0x99 / 255.0, 1e-6);
    EXPECT_NEAR(gl.Calls[5].Args[2], 0x33 / 255.0, 1e-6);
    EXPECT_EQ(gl.Calls[5].Args[3], 1.0);
    EXPECT_EQ(gl.Calls[6].Args, (std::vector<double>{GL_LINES, 0, 8}));
    EXPECT_EQ(gl.Calls[7].Args[0], 3.0);
    // A stride of 24 steps over every second point, so the dots sit on the segment starts. Eight
    // buffer points give four dots, and no corner of the closed outline is dotted twice.
    EXPECT_EQ(gl.Calls[8].Args, (std::vector<double>{3, GL_FLOAT, 24}));
    EXPECT_EQ(gl.Calls[9].Args, (std::vector<double>{GL_POINTS, 0, 4}));

    gl.Clear();
    // Without the dots the lines remain as the only draw call, and the point size is left alone.
    sections.DrawSections(false, 0, 0, 0);
    EXPECT_EQ(gl.Count("glDrawArrays"), 1);
    EXPECT_EQ(gl.Count("glPointSize"), 0);
}

TEST(Intersections, NearestPointAndPick)
{
    auto box = Box({0, 0, 0}, 4.0f);
    TIntersections sections;
    TVector3f start, foot, end, point;
    float distance = 0;
    EXPECT_FALSE(sections.FindNearestPoint({1, 1, 1}, start, distance, foot, end));
    sections.IntersectAxisPlanes(*box, nullptr, true, BoxOf(*box), Options(true, 2.0f));

    // The outline is the square from 0 to 4 in y and z at x = 2. The query lies 0.5 below its side
    // z = 0, so the foot is (2, 1.5, 0).
    ASSERT_TRUE(sections.FindNearestPoint({2.0f, 1.5f, -0.5f}, start, distance, foot, end));
    EXPECT_FLOAT_EQ(distance, 0.5f);
    EXPECT_FLOAT_EQ(foot.y, 1.5f);
    EXPECT_FLOAT_EQ(foot.z, 0.0f);
    EXPECT_EQ(start.z, 0.0f);
    EXPECT_EQ(end.z, 0.0f);
    // Four is the whole side, which shows that the merged segment is returned. The absolute value
    // leaves its direction open.
    EXPECT_EQ(std::fabs(end.y - start.y), 4.0f);

    TMRay up;
    up.Origin->SetFromVector3f({2, 2, -10});
    up.Direction->SetFromVector3f({0, 0, 1});
    // The ray lies in the plane x = 2 and crosses the outline at z = 0 and z = 4. The crossing met
    // first wins: 0 from below, 4 from above.
    ASSERT_TRUE(sections.PickSection(up, point));
    EXPECT_NEAR(point.z, 0.0f, 1e-5f);
    EXPECT_NEAR(point.y, 2.0f, 1e-5f);
    TMRay down;
    down.Origin->SetFromVector3f({2, 2, 10});
    down.Direction->SetFromVector3f({0, 0, -1});
    ASSERT_TRUE(sections.PickSection(down, point));
    EXPECT_NEAR(point.z, 4.0f, 1e-5f);
    TMRay miss;
    miss.Origin->SetFromVector3f({-10, 2, 1});
    miss.Direction->SetFromVector3f({1, 0, 0});
    // This ray passes the plane at (2, 2, 1), inside the outline but 1 away from its nearest side.
    // Picking takes the lines, not the area they enclose.
    EXPECT_FALSE(sections.PickSection(miss, point));
}

TEST(Intersections, FitCircleOnACylinderAndNotOnASquare)
{
    auto cylinder = Prism(Ellipse(32, 10.0f, 10.0f), 10.0f);
    // Guards the helper itself: a wrong index in Prism would leave the mesh open and spoil the
    // outline tested below.
    ASSERT_TRUE(cylinder->IsClosed());
    TIntersections sections;
    sections.IntersectAxisPlanes(*cylinder, nullptr, true, BoxOf(*cylinder), Options(false, 0, false, 0, true, 5.0f));
    EXPECT_EQ(LiveSegments(*sections.GetPolyData(2)).size(), 32u);
    TVector3f centre, p1, p2, p3;
    float radius = 0;
    // The query is nearest to the side that starts at (10, 0). The cut corners lie exactly on the
    // circle of radius 10, hence the narrow tolerance.
    ASSERT_TRUE(sections.FitCircle({9.9f, 0.5f, 5.0f}, centre, p1, p2, p3, radius));
    EXPECT_NEAR(radius, 10.0f, 1e-3f);
    EXPECT_NEAR(centre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.z, 5.0f, 1e-5f);
    EXPECT_NEAR(Dist(p2, centre), 10.0f, 1e-3f);
    // Neighbouring corners are 2 * 10 * sin(5.625 degrees), about 1.96, apart, so this holds for
    // any two different corners.
    EXPECT_GT(Dist(p1, p2), 1.0f);

    auto box = Box({0, 0, 0}, 1.0f);
    TIntersections square;
    square.IntersectAxisPlanes(*box, nullptr, true, BoxOf(*box), Options(true, 0.5f));
    // The four corners of a square do lie on one circle; the fit has to refuse it nevertheless.
    EXPECT_FALSE(square.FitCircle({0.5f, 0.5f, -0.1f}, centre, p1, p2, p3, radius));
    TIntersections empty;
    EXPECT_FALSE(empty.FitCircle({0, 0, 0}, centre, p1, p2, p3, radius));
}

TEST(Intersections, FitCircleGivesTheCircleButFalseWhenFewPointsLieOnIt)
{
    auto prism = Prism(Ellipse(24, 10.0f, 4.0f), 2.0f);
    TIntersections sections;
    sections.IntersectAxisPlanes(*prism, nullptr, true, BoxOf(*prism), Options(false, 0, false, 0, true, 1.0f));
    // The start values cannot come from a fit, so the checks below show that the outputs are
    // written even when the result is false.
    TVector3f centre{99, 99, 99}, p1, p2, p3;
    float radius = -1;
    EXPECT_FALSE(sections.FitCircle({10.1f, 0.3f, 1.0f}, centre, p1, p2, p3, radius));
    const TVector3f expected = TriangleCircumcentre(p1, p2, p3);
    EXPECT_EQ(centre.x, expected.x);
    EXPECT_EQ(centre.y, expected.y);
    EXPECT_FLOAT_EQ(radius, Dist(p1, centre));
    for (const TVector3f* p : {&p1, &p2, &p3})
        EXPECT_NEAR(p->x * p->x / 100.0f + p->y * p->y / 16.0f, 1.0f, 1e-4f);
}

TEST(Intersections, FitCircleEndsOnALoopThatDoesNotPassTheStart)
{
    // Loose triangles whose cuts with z = 0 run a -> b, then round the loop
    // b -> c -> d -> e -> f -> b, which never leads back to a.
    const std::vector<TVector3f> q{{0, -5, 0}, {0, 0, 0}, {3, 1, 0}, {5, 4, 0}, {2, 7, 0}, {-2, 5, 0}};
    const int order[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}};
    std::vector<TVector3f> p;
    std::vector<Tri> t;
    for (const auto& seg : order) {
        // Apex L above; its edges to N and R are cut at their middles, B and A.
        const TVector3f A = q[seg[0]], B = q[seg[1]];
        // Worked for the first pair, A = (0, -5) and B = (0, 0): L is (0, -2.5, 1) and the next
        // point (0, 2.5, -1), whose middle is (0, 0, 0), that is B. The third point gives A in the
        // same way.
        const TVector3f L{(A.x + B.x) / 2, (A.y + B.y) / 2, 1};
        const int base = static_cast<int>(p.size());
        p.push_back(L);
        p.push_back({2 * B.x - L.x, 2 * B.y - L.y, -1});
        p.push_back({2 * A.x - L.x, 2 * A.y - L.y, -1});
        // The triangles share no nodes, so the cuts can be chained only because equal cut points
        // merge.
        t.push_back({base, base + 1, base + 2});
    }
    auto soup = MeshOf(p, t);
    TIntersections sections;
    sections.IntersectAxisPlanes(*soup, nullptr, true, BoxOf(*soup), Options(false, 0, false, 0, true, 0.0f));
    const TIntersectionPolyData& z = *sections.GetPolyData(2);
    ASSERT_EQ(LiveSegments(z).size(), 6u);
    TVector3f centre, p1, p2, p3;
    float radius = 0;
    // The query is closest to the segment from a to b, so the walk begins outside the loop. The
    // result is not checked; what matters is that the call returns, with a as its first point.
    sections.FitCircle({0.1f, -3.0f, 0.0f}, centre, p1, p2, p3, radius); // must come back
    EXPECT_FLOAT_EQ(p1.y, -5.0f);
}
