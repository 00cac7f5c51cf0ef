#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "SliceFormatTestUtil.h"
#include "SliceTreeTestUtil.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/math/Unit_XmlNode.h"
#include "render/Unit_OpenGLRecorder.h"
#include "slice/model/Unit_QGS_GLSlice.h"
#include "slice/model/Unit_QGS_Slice.h"
#include "slice/model/Unit_QGS_SliceRaster.h"

using namespace slicetest;
using namespace slicetreetest;

namespace {

// A closed square, an open polyline of three points and one hatch.
void MixedLayer(TQGS_Slice& S)
{
    AddSquare(S, 0, 0, 10);
    AddPolyline(S, {{20, 0}, {25, 0}, {25, 5}});
    S.AddHatch(nullptr, 1, 1, 9, 1);
}

TOutbox Box(float X0, float Y0, float X1, float Y1) { return TOutbox{{X0, Y0, 0, 0}, {X1, Y1, 0, 0}}; }

} // namespace

TEST(QGS_GLSlice, ContentFlagsChooseWhatIsIncludedWhileBothKindsAreCounted)
{
    TQGS_Slice s;
    MixedLayer(s);
    struct Case {
        uint8_t Flags;
        int32_t Ranges, Vertices, Hatches;
    };
    for (const Case& c : {Case{1, 1, 5, 0}, Case{2, 1, 3, 0}, Case{4, 0, 0, 1}, Case{7, 2, 8, 1}}) {
        SCOPED_TRACE(int(c.Flags));
        TQGS_GLSlice g(3, s, c.Flags);
        EXPECT_EQ(g.LayerIndex, 3);
        EXPECT_EQ(g.RangeCount, c.Ranges);
        EXPECT_EQ(g.VertexCount, c.Vertices);
        EXPECT_EQ(g.HatchCount, c.Hatches);
        EXPECT_EQ(g.ClosedCount, 1);
        EXPECT_EQ(g.OpenCount, 1);
    }
    TQGS_GLSlice all(0, s, QGS_SLICECONTENT_ALL);
    // Contour after contour, the closing point included, z always 0.
    EXPECT_EQ(all.GetRange(1).First, 5);
    EXPECT_EQ(all.GetRange(1).Count, 3);
    TVector3f v;
    all.GetVertex(6, v);
    EXPECT_EQ(v.x, 25.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(all.Hatches[1].x, 9.0f);
    EXPECT_EQ(ErrorOf([&] { all.GetVertex(8, v); }), "invalid point index");
    EXPECT_EQ(ErrorOf([&] { all.GetVertexPointer(-1); }), "invalid point index");
}

TEST(QGS_GLSlice, AnOpenContourGetsRedEndPointsOfSizeFive)
{
    TQGS_Slice s;
    MixedLayer(s);
    TQGS_GLSlice g(0, s, QGS_SLICECONTENT_ALL);
    TOpenGLRecorder rec;
    g.Draw(false);
    // Only the open contour's ends are drawn as points, in red, inside a
    // saved current colour.
    const auto colours = rec.Named("glColor3f");
    ASSERT_EQ(colours.size(), 1u);
    EXPECT_EQ(colours[0].Args, (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(rec.Count("glPushAttrib"), 1);
    EXPECT_EQ(rec.Count("glPopAttrib"), 1);
    EXPECT_EQ(rec.Named("glPointSize").at(0).Args.at(0), 5.0);
    // The contours go out as one line list (each strip segment as a pair of
    // its points) before the open contour's ends, which are drawn from the
    // layer's own vertices again; a line list is listed with its points'
    // vertex numbers in the layer.
    std::vector<std::vector<double>> draws;
    const void* pointer = nullptr;
    for (const auto& c : rec.Calls) {
        if (c.Name == "glVertexPointer")
            pointer = c.Pointers.at(0);
        if (c.Name != "glDrawArrays")
            continue;
        if (c.Args.at(0) != GL_LINES || pointer == g.Hatches.data()) {
            EXPECT_TRUE(pointer == g.Vertices.data() || pointer == g.Hatches.data());
            draws.push_back(c.Args);
            continue;
        }
        std::vector<double> d{GL_LINES};
        const auto* p = static_cast<const TVector3f*>(pointer) + static_cast<size_t>(c.Args.at(1));
        for (int32_t i = 0; i < static_cast<int32_t>(c.Args.at(2)); ++i) {
            const auto at = std::find_if(g.Vertices.begin(), g.Vertices.end(), [&](const TVector3f& v) {
                return v.x == p[i].x && v.y == p[i].y && v.z == p[i].z;
            });
            d.push_back(static_cast<double>(at - g.Vertices.begin()));
        }
        draws.push_back(d);
    }
    // Vertex 4 repeats vertex 0 (the closed square), so it reads as 0.
    const std::vector<std::vector<double>> expected{{GL_LINES, 0, 1, 1, 2, 2, 3, 3, 0, 5, 6, 6, 7},
                                                    {GL_POINTS, 5, 1},
                                                    {GL_POINTS, 7, 1},
                                                    {GL_LINES, 0, 2}};
    EXPECT_EQ(draws, expected);
    EXPECT_EQ(rec.Named("glEnableClientState").at(0).Args.at(0), GL_VERTEX_ARRAY);
    EXPECT_EQ(rec.Calls.back().Name, "glDisableClientState");

    // With end points every contour's ends are drawn too, in the current
    // colour (no further colour call).
    rec.Clear();
    g.Draw(true);
    EXPECT_EQ(rec.Count("glColor3f"), 1);
    int points = 0;
    for (const auto& c : rec.Named("glDrawArrays"))
        points += c.Args.at(0) == GL_POINTS ? 1 : 0;
    EXPECT_EQ(points, 6);

    rec.Clear();
    g.DrawPoints();
    std::vector<std::vector<double>> pts;
    for (const auto& c : rec.Named("glDrawArrays"))
        pts.push_back(c.Args);
    EXPECT_EQ(pts, (std::vector<std::vector<double>>{{GL_POINTS, 0, 5}, {GL_POINTS, 5, 3}, {GL_POINTS, 0, 2}}));
}

TEST(QGS_GLSlice, AClosedContourLeavesItsRepeatedPointButKeepsItsClosingEdge)
{
    TQGS_Slice s;
    AddSquare(s, 0, 0, 10);                          // (0,0) (10,0) (10,10) (0,10) (0,0)
    AddPolyline(s, {{20, 0}, {30, 0}, {30, 10}});   // open
    TQGS_GLSlice g(0, s, QGS_SLICECONTENT_ALL);
    TQGS_GLSliceContourList list;
    list.AssignGLSlice(&g, false);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetContour(0)->Kind, TGLContour::KindClosed);
    EXPECT_EQ(list.GetContour(0)->VertexCount, 4);
    EXPECT_EQ(list.GetContour(1)->Kind, TGLContour::KindOpen);
    EXPECT_EQ(list.GetContour(1)->VertexCount, 3);

    struct Case {
        float X, Y, Tol;
        int Contour; // -1 none
    };
    for (const Case& c : {
             Case{0.0f, 5.0f, 0.1f, 0},     // on the closing edge (0,10)-(0,0)
             Case{5.0f, 0.05f, 0.1f, 0},    // beside the first edge
             Case{15.0f, 0.0f, 1.0f, -1},   // on the first edge's extension, outside it
             Case{10.5f, 0.0f, 1.0f, 0},    // within the tolerance of the edge's end
             Case{5.0f, 5.0f, 1.0f, -1},    // inside, far from every edge
             Case{30.0f, 5.0f, 0.0f, 1},    // a tolerance of 0 still finds a point on an edge
         }) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        TGLContour* hit = list.FindContourAt(c.Tol, c.X, c.Y);
        EXPECT_EQ(hit, c.Contour < 0 ? nullptr : list.GetContour(c.Contour));
    }
    // The list does not own the slice it was given; an owned one goes with it.
    list.AssignSlice(s);
    EXPECT_TRUE(list.OwnsSlice);
    EXPECT_EQ(list.Slice->LayerIndex, -1);
    EXPECT_EQ(list.Count(), 2);
    list.Clear();
    EXPECT_EQ(list.Slice, nullptr);
    EXPECT_EQ(list.Count(), 0);
}

TEST(QGS_GLSlice, ContourAnalysisAndOffsetPreviews)
{
    TQGS_Slice s;
    AddSquare(s, 0, 0, 10);
    AddSquare(s, 20, 0, 10, true);
    TQGS_GLSliceContourList list;
    list.AssignSlice(s);
    TGLContour* ccw = list.GetContour(0);
    ccw->Analyse();
    EXPECT_DOUBLE_EQ(ccw->Area, 100.0);
    EXPECT_EQ(ccw->Orientation, 1);
    EXPECT_EQ(ccw->MaxX, 10.0f);
    TGLContour* cw = list.GetContour(1);
    cw->Analyse();
    EXPECT_DOUBLE_EQ(cw->Area, -100.0);
    EXPECT_EQ(cw->Orientation, -1);

    ccw->SetCurrentVertex(0);
    EXPECT_EQ(ccw->NextVertex, 1);
    EXPECT_EQ(ccw->PrevVertex, 3);
    EXPECT_EQ(ccw->NormalNext.y, 1.0f);

    // Joined edges of the square moved 1 mm to the left of travel (inwards
    // for a counter-clockwise square) give the 8 mm square.
    TQGS_Slice out;
    ccw->AddJoinedOffsetPreview(1.0f, out);
    ASSERT_EQ(out.GetContourCount(), 1);
    TLayerInfo info;
    out.ComputeLayerInfo(info);
    EXPECT_NEAR(info.Area, 64.0, 1e-3);
    TQGS_Slice edges;
    list.AddEdgeOffsetPreviews(1.0f, edges);
    ASSERT_EQ(edges.GetContourCount(), 2);
    EXPECT_EQ(edges.GetContour(0)->PointCount, 9);
    TQGS_Slice corners;
    ccw->AddVertexOffsetPreview(1.0f, corners);
    // The corner at the origin moves 1 mm along its bisector, inwards.
    EXPECT_NEAR(corners.GetContourPoint(corners.GetContour(0), 0)->x, std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(corners.GetContourPoint(corners.GetContour(0), 0)->y, std::sqrt(0.5f), 1e-5);

    // A contour whose points all coincide has no neighbour to turn at.
    TQGS_Slice dot;
    AddPolyline(dot, {{1, 1}, {1, 1}, {1, 1}});
    TQGS_GLSliceContourList one;
    one.AssignSlice(dot);
    EXPECT_EQ(ErrorOf([&] { one.GetContour(0)->SetCurrentVertex(0); }), "invalid vertex index!");
    EXPECT_EQ(ErrorOf([&] {
                  TQGS_Slice t;
                  one.GetContour(0)->AddJoinedOffsetPreview(1.0f, t);
              }),
              "invalid offset!");

    // A figure eight crosses itself once; the squares do not.
    TQGS_Slice eight;
    AddPolyline(eight, {{0, 0}, {10, 10}, {10, 3}, {0, 10}, {0, 0}});
    TQGS_GLSliceContourList e;
    e.AssignSlice(eight);
    EXPECT_EQ(e.CountSelfCrossings(0.001f), 1);
    EXPECT_EQ(list.CountSelfCrossings(0.001f), 0);
}

TEST(QGS_GLSlicePos, XMLKeepsColourPositionAndBoxAndAssignLeavesTheRaster)
{
    TQGS_GLSlicePos p;
    EXPECT_EQ(p.Color, 0);
    EXPECT_FALSE(p.OutboxValid);
    EXPECT_EQ(p.Raster, nullptr);
    p.Color = 0x00FF8000;
    p.Position.SetOffset(12.5f, -3.0f);
    p.Position.Angle = 0.5f;
    p.Position.ZScale = 2.0f;
    p.Outbox = TOutbox{{-1.25f, 2, 0.1f, 1}, {10, 20.5f, 30, 1}};
    TXMLNode node("sliceposition");
    p.SaveToXML(node);
    EXPECT_EQ(node.GetValue("outbox"),
              "-1.2500000000000000E+000 2.0000000000000000E+000 1.0000000149011612E-001 1.0000000000000000E+001 "
              "2.0500000000000000E+001 3.0000000000000000E+001 ");
    TQGS_GLSlicePos q;
    q.LoadFromXML(node);
    EXPECT_EQ(q.Color, p.Color);
    EXPECT_EQ(q.Position.Offset.x, 12.5f);
    EXPECT_EQ(q.Position.Angle, 0.5f);
    EXPECT_EQ(q.Position.ZScale, 2.0f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(q.Outbox[i].x, p.Outbox[i].x);
        EXPECT_EQ(q.Outbox[i].y, p.Outbox[i].y);
        EXPECT_EQ(q.Outbox[i].z, p.Outbox[i].z);
        EXPECT_EQ(q.Outbox[i].w, 0.0f);
    }

    TXMLNode noColor("sliceposition");
    noColor.SetChildValue("outbox", "1 2 3 4 5 6");
    EXPECT_EQ(ErrorOf([&] { q.LoadFromXML(noColor); }), "Value color not found");
    TXMLNode badBox("sliceposition");
    badBox.SetIntValue("color", 1);
    badBox.SetChildValue("outbox", "1 2 x 4 5 6");
    EXPECT_NE(ErrorOf([&] { q.LoadFromXML(badBox); }), "");

    TQGS_Slice s;
    AddSquare(s, 0, 0, 10);
    TQGS_GLSlice g(0, s, QGS_SLICECONTENT_ALL);
    TQGS_GLSlicePos r;
    r.BuildRaster(Box(0, 0, 10, 10), g, 1.0f);
    r.OutboxValid = true;
    TQGS_SliceRaster* raster = r.Raster.get();
    r.Assign(p);
    EXPECT_EQ(r.Raster.get(), raster);
    EXPECT_TRUE(r.OutboxValid);
    EXPECT_EQ(r.Color, p.Color);
    EXPECT_EQ(r.Position.Offset.y, -3.0f);
    EXPECT_EQ(r.Outbox.Max.y, 20.5f);
    r.FreeRaster();
    EXPECT_EQ(r.Raster, nullptr);
}

namespace {

std::vector<TVector4f> Segments(const TQGS_SliceRaster& R, bool Rows)
{
    std::vector<TVector4f> out;
    (Rows ? R.Rows : R.Columns)->CollectSegments(Rows, out);
    return out;
}

} // namespace

TEST(QGS_SliceRaster, ATenMillimetreSquareWithOneMillimetreCells)
{
    TQGS_Slice s;
    AddSquare(s, 0, 0, 10);
    TQGS_GLSlice g(0, s, QGS_SLICECONTENT_ALL);
    TQGS_SliceRaster r(Box(0, 0, 10, 10), 1.0f, 1000);
    EXPECT_EQ(r.Columns->LineCount, 10);
    EXPECT_EQ(r.Rows->LineCount, 10);
    r.AddGLSlice(g, nullptr);
    // Line 0 lies on the box edge, which the shifted vertices sit just above:
    // it gets no crossing; lines 1 .. 9 cross the square once each way.
    std::vector<TQGS_RasterNode> line;
    r.Rows->GetSortedLine(0, line);
    EXPECT_TRUE(line.empty());
    const auto rows = Segments(r, true);
    ASSERT_EQ(rows.size(), 9u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_FLOAT_EQ(rows[i].x, 0.0f);
        EXPECT_FLOAT_EQ(rows[i].z, 10.0f);
        EXPECT_FLOAT_EQ(rows[i].y, rows[i].w);
    }
    const auto cols = Segments(r, false);
    ASSERT_EQ(cols.size(), 9u);
    EXPECT_FLOAT_EQ(cols[0].y, 0.0f);
    EXPECT_FLOAT_EQ(cols[0].w, 10.0f);

    TOpenGLRecorder rec;
    r.Draw(true, false);
    ASSERT_EQ(rec.Count("glBegin"), 1);
    EXPECT_EQ(rec.Named("glBegin")[0].Args[0], GL_LINES);
    EXPECT_EQ(rec.Count("glVertex3f"), 18);
    // Column lines run along y.
    const auto v = rec.Named("glVertex3f");
    EXPECT_EQ(v[0].Args[0], v[1].Args[0]);
    rec.Clear();
    r.Draw(true, true);
    EXPECT_EQ(rec.Count("glVertex3f"), 36);
    rec.Clear();
    r.Reset();
    r.Draw(true, true);
    EXPECT_EQ(rec.Count("glVertex3f"), 0);
}

TEST(QGS_SliceRaster, AHoleStaysUndrawnAndContoursCloseThemselves)
{
    TQGS_Slice s;
    AddSquare(s, 0, 0, 10);
    AddSquare(s, 3, 3, 4, true);
    TQGS_SliceRaster r(Box(0, 0, 10, 10), 1.0f, 1000);
    r.AddSlice(s, nullptr);
    std::vector<TVector4f> atFive;
    for (const TVector4f& seg : Segments(r, true))
        if (std::fabs(seg.y - 5.0f) < 1e-4f)
            atFive.push_back(seg);
    ASSERT_EQ(atFive.size(), 2u);
    EXPECT_NEAR(atFive[0].x, 0.0f, 1e-4);
    EXPECT_NEAR(atFive[0].z, 3.0f, 1e-4);
    EXPECT_NEAR(atFive[1].x, 7.0f, 1e-4);
    EXPECT_NEAR(atFive[1].z, 10.0f, 1e-4);

    // An open polyline joins its last point to its first.
    TQGS_Slice open;
    AddPolyline(open, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    TQGS_SliceRaster o(Box(0, 0, 10, 10), 1.0f, 1000);
    o.AddSlice(open, nullptr);
    EXPECT_EQ(Segments(o, true).size(), 9u);
    EXPECT_EQ(Segments(o, false).size(), 9u);

    // Placed by a position: the square moved by (2, 0) fills from x = 2.
    TQGS_Position move;
    move.SetOffset(2, 0);
    TQGS_SliceRaster m(Box(0, 0, 12, 10), 1.0f, 1000);
    m.AddSlice(open, &move);
    EXPECT_NEAR(Segments(m, true).at(0).x, 2.0f, 1e-4);

    // A turned and scaled placement fills as the same contour placed point
    // by point through the position.
    TQGS_Position turn;
    turn.Angle = 0.3f;
    turn.Scale = 0.7f;
    turn.SetOffset(3, 1);
    TQGS_Slice placed;
    PQGS_SliceContour pc = placed.AddContour();
    for (auto [x, y] : PointsOf(s, 0))
        placed.AddContourPoint(pc, &turn, x, y);
    TQGS_SliceRaster a(Box(0, 0, 12, 12), 0.5f, 1000), b(Box(0, 0, 12, 12), 0.5f, 1000);
    TQGS_Slice outer;
    AddSquare(outer, 0, 0, 10);
    a.AddSlice(outer, &turn);
    b.AddSlice(placed, nullptr);
    for (bool rows : {true, false}) {
        const auto sa = Segments(a, rows), sb = Segments(b, rows);
        ASSERT_EQ(sa.size(), sb.size());
        ASSERT_GT(sa.size(), 10u);
        for (size_t i = 0; i < sa.size(); ++i) {
            EXPECT_EQ(sa[i].x, sb[i].x);
            EXPECT_EQ(sa[i].y, sb[i].y);
            EXPECT_EQ(sa[i].z, sb[i].z);
        }
    }
}

TEST(QGS_SliceRaster, VerticesOnLinesParallelEdgesAndOddCrossings)
{
    // A box narrower than a cell still gets one line that way.
    TQGS_SliceRaster narrow(Box(0, 0, 0.5f, 10), 1.0f, 1000);
    EXPECT_EQ(narrow.Columns->LineCount, 1);
    EXPECT_EQ(narrow.Rows->LineCount, 10);
    // Neither a box nor a cell that gives no finite count makes more lines
    // than the limit.
    TQGS_SliceRaster huge(Box(0, 0, 1e30f, 1), 1e-6f, 1000);
    EXPECT_EQ(huge.Columns->LineCount, TQGS_SliceRaster::MaxLineCount);
    TQGS_SliceRaster nan(Box(0, 0, std::nanf(""), 1), 1.0f, 1000);
    EXPECT_EQ(nan.Columns->LineCount, 1);

    // The left edge of the square has a vertex at (0, 5), where it passes
    // straight on: line 5 still gets one crossing there. The lowest vertex of
    // a diamond at (5, 2) lies on line 2, which gets none.
    TQGS_Slice s;
    AddPolyline(s, {{0, 0}, {4, 0}, {4, 10}, {0, 10}, {0, 5}, {0, 0}});
    AddPolyline(s, {{6, 2}, {8, 4}, {6, 6}, {7, 4}, {6, 2}});
    TQGS_SliceRaster r(Box(0, 0, 10, 10), 1.0f, 1000);
    r.AddSlice(s, nullptr);
    std::vector<TQGS_RasterNode> line;
    r.Rows->GetSortedLine(5, line);
    int atLeft = 0;
    for (const TQGS_RasterNode& n : line)
        atLeft += std::fabs(n.Along) < 1.0f ? 1 : 0;
    EXPECT_EQ(atLeft, 1);
    r.Rows->GetSortedLine(2, line);
    for (const TQGS_RasterNode& n : line)
        EXPECT_GT(std::fabs(n.Along - 6000.0f), 1.0f) << "a crossing at the diamond's lowest vertex";

    // An edge along the lines adds nothing; a line with three crossings
    // draws nothing.
    TQGS_RasterLineStack stack(3, 1000, 1.0, 0.1f);
    EXPECT_TRUE(stack.AddEdge(0.5, 5.0, 0.5, 1.0));
    EXPECT_EQ(stack.GetNodeCount(), 0);
    EXPECT_FALSE(stack.AddEdge(0.5, 5.0, 0.5, 5.0));
    stack.AddEdge(0.0, 1.0, 2.0, 1.0);
    stack.AddEdge(2.0, 2.0, 0.0, 2.0);
    stack.AddEdge(0.0, 3.0, 2.0, 3.0);
    stack.GetSortedLine(1, line);
    EXPECT_EQ(line.size(), 3u);
    std::vector<TVector4f> out;
    stack.CollectSegments(true, out);
    EXPECT_TRUE(out.empty());
}
