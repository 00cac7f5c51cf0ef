// The shared marking routines: the pixel-distance test, circles, arcs and
// arrow heads on the recording GL table, circle lines and axis sections in
// a point buffer.

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "tests/mesh/model/MeshTestUtil.h"
#include "tests/modules/measure/MarkingTestUtil.h"

using namespace markingtest;

// Small inputs with results worked out by hand go through the free drawing and slicing functions,
// and the tests compare what comes out. The GL functions need a TOpenGLRecorder created before the
// draw call; Prims then turns its recorded calls into primitives with their vertices. The slicing
// functions and AddCircleLines append to a TGLPointVertexBuffer instead, where two consecutive
// points form one segment, so the tests check the point count first and then read pairs with
// GetPoint.
TEST(MarkingGeometry, ScreenPointsNearIsAPerAxisTolerance)
{
    // The tolerance is inclusive and judged on each axis alone: (10, 10) and (13, 7) differ by 3
    // on both axes and count as near at 3, although they are about 4.2 pixels apart. One axis over
    // the limit is enough to fail, as with (7, 14), which is 4 off in y.
    struct {
        TWindowPoint A, B;
        int32_t Tol;
        bool Near;
    } cases[] = {
        {{10, 10}, {13, 7}, 3, true},  {{10, 10}, {14, 10}, 3, false}, {{10, 10}, {10, 13}, 3, true},
        {{10, 10}, {7, 14}, 3, false}, {{0, 0}, {0, 0}, 0, true},       {{-5, 2}, {-2, -1}, 3, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenPointsNear(c.A, c.B, c.Tol), c.Near) << c.A.X << "," << c.A.Y << " " << c.B.X << "," << c.B.Y;
}

TEST(MarkingGeometry, CircleRunsFromAAwayFromBInTheirPlane)
{
    TOpenGLRecorder rec;
    const TVector3f c{1, 2, 3};
    // A lies 5 to the right of the centre and B 5 above it, both at z = 3, so the circle has to
    // stay in that plane.
    DrawCircleGL(c, {6, 2, 3}, {1, 7, 3}, 5.0f);
    const auto strips = PrimsOf(Prims(rec), GL_LINE_STRIP);
    ASSERT_EQ(strips.size(), 1u);
    // One vertex per degree, plus a last one that closes the strip.
    ASSERT_EQ(strips[0].Vertices.size(), 361u);
    for (const TVector3f& p : strips[0].Vertices) {
        EXPECT_NEAR(Dist(p, c), 5.0f, 1e-4);
        EXPECT_NEAR(p.z, 3.0f, 1e-5);
    }
    EXPECT_VEC_NEAR(strips[0].Vertices[0], (TVector3f{6, 2, 3}), 1e-5);
    // One degree on: s = u x (u x w) points to -y, away from B.
    EXPECT_LT(strips[0].Vertices[1].y, 2.0f);
    // Vertex 90 is a quarter turn from A: 5 below the centre, at y = 2 - 5 = -3.
    EXPECT_VEC_NEAR(strips[0].Vertices[90], (TVector3f{1, -3, 3}), 1e-4);
}

TEST(MarkingGeometry, DegenerateCircleDrawsNothingButCircleLinesStillAdd360)
{
    TOpenGLRecorder rec;
    const TVector3f c{1, 1, 1};
    // With A on the centre there is no starting direction and no plane, so neither GL routine may
    // even open a primitive.
    DrawCircleGL(c, c, {2, 1, 1}, 4.0f);
    DrawArcGL(c, c, {2, 1, 1}, 4.0f, 1.0f);
    EXPECT_EQ(rec.Count("glBegin"), 0);

    TGLPointVertexBuffer buf(0);
    AddCircleLines(buf, c, c, {2, 1, 1}, 0.0f);
    // The buffer version keeps its fixed size of 360 segments with two points each, here all of
    // zero length.
    ASSERT_EQ(buf.PointCount(), 720);
    for (int32_t i = 0; i < buf.PointCount(); i += 2) {
        TVector3f a, b;
        buf.GetPoint(i, a);
        buf.GetPoint(i + 1, b);
        EXPECT_EQ(Dist(a, b), 0.0f);
    }
}

TEST(MarkingGeometry, CircleLinesAreConsecutiveOneDegreeSegments)
{
    TGLPointVertexBuffer buf(0);
    AddCircleLines(buf, {0, 0, 0}, {2, 0, 0}, {0, 0, 1}, 2.0f);
    ASSERT_EQ(buf.PointCount(), 720);
    TVector3f first, last, a, b;
    buf.GetPoint(0, first);
    buf.GetPoint(719, last);
    EXPECT_VEC_NEAR(first, (TVector3f{2, 0, 0}), 1e-5);
    EXPECT_VEC_NEAR(last, first, 1e-4);
    buf.GetPoint(1, a);
    buf.GetPoint(2, b);
    // The end of one segment and the start of the next must match exactly, hence the tolerance of
    // zero.
    EXPECT_VEC_NEAR(a, b, 0.0f);
    // The chord of one degree on radius 2 is 2 * 2 * sin(0.5°), about 0.0349.
    EXPECT_NEAR(Dist(first, a), 2.0 * 2.0 * std::sin(M_PI / 360.0), 1e-5);
}

TEST(MarkingGeometry, ArcSweepsItsAngleIn300Steps)
{
    TOpenGLRecorder rec;
    DrawArcGL({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 3.0f, -static_cast<float>(M_PI / 2));
    const auto strips = PrimsOf(Prims(rec), GL_LINE_STRIP);
    ASSERT_EQ(strips.size(), 1u);
    // 300 steps need 301 vertices, the start included.
    ASSERT_EQ(strips[0].Vertices.size(), 301u);
    // A negative sweep turns toward B.
    EXPECT_VEC_NEAR(strips[0].Vertices.back(), (TVector3f{0, 3, 0}), 1e-4);
}

TEST(MarkingGeometry, ArrowHeadLengthIsClampedBySize)
{
    // The lengths fit a third of the direction's length, held between 0.2 and 2 times Size: 3
    // gives 1, 0.3 would give 0.1 and is raised to 0.2, and 30 would give 10 and is cut to 2, or
    // to 4 at Size 2.
    struct {
        TVector3f Dir;
        float Size, Length;
    } cases[] = {{{0, 0, 30}, 1, 2}, {{0.3f, 0, 0}, 1, 0.2f}, {{0, 3, 0}, 1, 1}, {{0, 0, -30}, 2, 4}};
    for (const auto& c : cases) {
        TOpenGLRecorder rec;
        const TVector3f tip{1, 2, 3};
        DrawArrowHeadGL(tip, c.Dir, c.Size);
        const auto all = Prims(rec);
        const auto tris = PrimsOf(all, GL_TRIANGLES);
        const auto fans = PrimsOf(all, GL_TRIANGLE_FAN);
        ASSERT_EQ(tris.size(), 1u);
        ASSERT_EQ(fans.size(), 1u);
        // 36 vertices make 12 side triangles. The fan's 14 are the centre of the base, 12 rim
        // points and the first rim point again.
        EXPECT_EQ(tris[0].Vertices.size(), 36u);
        EXPECT_EQ(fans[0].Vertices.size(), 14u);
        const TVector3f base = fans[0].Vertices[0];
        EXPECT_NEAR(Dist(base, tip), c.Length, 1e-5);
        // The base lies behind the tip, against the direction.
        const float l = std::sqrt(c.Dir.x * c.Dir.x + c.Dir.y * c.Dir.y + c.Dir.z * c.Dir.z);
        EXPECT_VEC_NEAR(base, (TVector3f{tip.x - c.Dir.x / l * c.Length, tip.y - c.Dir.y / l * c.Length,
                                         tip.z - c.Dir.z / l * c.Length}),
                        1e-5);
        EXPECT_NEAR(Dist(fans[0].Vertices[1], base), 0.3f * c.Length, 1e-5);
        EXPECT_EQ(rec.Count("glNormal3fv"), 13);
    }
}

TEST(MarkingGeometry, TriangleSliceCases)
{
    // A triangle adds either nothing or exactly two points, so the pairs in the buffer stay
    // aligned. Even a corner that only touches the level adds its point twice. The order of the
    // two points is part of the check.
    struct {
        const char* Name;
        TVector3d P0, P1, P2;
        std::vector<TVector3f> Points;
    } cases[] = {
        {"all above", {0, 0, 1}, {1, 0, 2}, {0, 1, 3}, {}},
        {"all on the level", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {}},
        {"corner on level, others below", {0, 0, 0}, {1, 0, -1}, {0, 1, -1}, {{0, 0, 0}, {0, 0, 0}}},
        // P0 below alone: (P0, P1) then (P0, P2).
        {"one below", {0, 0, -1}, {2, 0, 1}, {0, 2, 1}, {{1, 0, 0}, {0, 1, 0}}},
        // P0 above alone: (P0, P2) first.
        {"one above", {0, 0, 1}, {2, 0, -1}, {0, 2, -1}, {{0, 1, 0}, {1, 0, 0}}},
        // The odd corner is P1: N1 = P2, N2 = P0.
        {"odd middle corner below", {0, 0, 1}, {2, 0, -1}, {0, 2, 1}, {{1, 1, 0}, {1, 0, 0}}},
    };
    for (const auto& c : cases) {
        TGLPointVertexBuffer buf(0);
        // The level and the axis stand between the second and third corner here, level first.
        // AddEdgeSlicePoint takes the axis first.
        AddTriangleSliceLine(buf, c.P0, c.P1, 0.0, 2, c.P2);
        ASSERT_EQ(buf.PointCount(), static_cast<int32_t>(c.Points.size())) << c.Name;
        for (size_t i = 0; i < c.Points.size(); ++i) {
            TVector3f p;
            buf.GetPoint(static_cast<int32_t>(i), p);
            EXPECT_VEC_NEAR(p, c.Points[i], 1e-6);
        }
    }
}

TEST(MarkingGeometry, EdgeSlicePointSkipsAnEdgeAlongTheLevel)
{
    TGLPointVertexBuffer buf(0);
    // Both ends have z = 0, so the whole edge lies in the plane and no single crossing point
    // exists.
    AddEdgeSlicePoint(buf, {0, 0, 0}, {1, 0, 0}, 2, 0.0);
    EXPECT_EQ(buf.PointCount(), 0);
    // Axis 0 at level 1 cuts the edge from x = 0 to 4 after a quarter of its length, at (1, 0, 0).
    AddEdgeSlicePoint(buf, {0, 0, 0}, {4, 0, 0}, 0, 1.0);
    ASSERT_EQ(buf.PointCount(), 1);
    TVector3f p;
    buf.GetPoint(0, p);
    EXPECT_VEC_NEAR(p, (TVector3f{1, 0, 0}), 0.0f);
}

TEST(MarkingGeometry, MeshSectionOfACubeIsAClosedSquare)
{
    auto cube = meshtest::MeshOf(meshtest::CubeCorners({0, 0, 0}, 10.0f), meshtest::CubeTriangles());
    const auto shift = TMMatrix::CreateTranslationXYZ(5, 0, 0);
    TGLPointVertexBuffer buf(0);
    buf.AddPoint();
    *buf.GetPoints() = {9, 9, 9};
    AddMeshSliceLines(buf, *cube, 2, 4.0, shift.get());
    // The point already there stays; the four sides give two triangles each.
    ASSERT_EQ(buf.PointCount(), 1 + 16);
    double length = 0.0;
    int ends[2][2] = {};
    for (int32_t i = 1; i < buf.PointCount(); i += 2) {
        TVector3f a, b;
        buf.GetPoint(i, a);
        buf.GetPoint(i + 1, b);
        EXPECT_FLOAT_EQ(a.z, 4.0f);
        EXPECT_FLOAT_EQ(b.z, 4.0f);
        EXPECT_GE(a.x, 5.0f);
        EXPECT_LE(a.x, 15.0f);
        length += Dist(a, b);
        (void)ends;
    }
    // Eight segments, but only the outline of the 10 by 10 square: 4 * 10 = 40. A doubled or
    // missing segment would change the sum.
    EXPECT_NEAR(length, 40.0, 1e-4);
    // Along x the section lies where the matrix moved the cube.
    TGLPointVertexBuffer across(0);
    // Without a matrix the cube keeps its own place, x from 0 to 10: level 2 cuts it, while level
    // 12 misses and leaves the count at 16.
    AddMeshSliceLines(across, *cube, 0, 2.0, nullptr);
    EXPECT_EQ(across.PointCount(), 16);
    AddMeshSliceLines(across, *cube, 0, 12.0, nullptr);
    EXPECT_EQ(across.PointCount(), 16);
}

TEST(MarkingGeometry, UnitTexts)
{
    TMillimetres mm;
    EXPECT_EQ(GetUnitText(muMM), "mm");
    EXPECT_EQ(GetUnitText(muDegree), "°");
    EXPECT_EQ(GetUnitText(muNone), "");
    // muMM means a length in the current unit, so its text changes with the setting.
    SetLengthUnit(2);
    EXPECT_EQ(GetUnitText(muMM), "in");
}
