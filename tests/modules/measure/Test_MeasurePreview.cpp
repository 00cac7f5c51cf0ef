// The measuring preview: which hover points go where per mode and pick,
// nothing before the last pick, the value labels, and the degenerate
// circles and spheres that draw without failing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "modules/measure/Unit_QGM_Messungen.h"
#include "tests/modules/measure/MarkingTestUtil.h"

using namespace markingtest;

namespace {

// The six vectors differ from each other and from Zero, so a slot filled from the wrong pick, from
// the wrong half of a pick, or not at all shows up as a mismatch.
const TVector3f A1{1, 0, 0}, B1{0, 0, 1}, A2{2, 0, 0}, B2{0, 2, 0}, A3{3, 0, 0}, A4{4, 0, 0};
const TVector3f Zero{0, 0, 0};

// The arguments of one SetPoints call. What B carries depends on the mode: the label rows below
// pass a normal for a face, the second end for an edge, and Zero where a plain point is picked.
struct TPick {
    TVector3f A, B;
    bool Valid;
};

// Hovers each pick in turn, PickCount counting from 1 as the handler does.
void Hover(TMeasurePreview& P, const std::vector<TPick>& Picks)
{
    for (size_t i = 0; i < Picks.size(); ++i) {
        P.PickCount = static_cast<int32_t>(i + 1);
        P.SetPoints(Picks[i].A, Picks[i].B, Picks[i].Valid);
    }
}

// Counts the GL calls of one Render. The recorder has to exist before Render runs. Render also
// refreshes LabelText, LabelPosition and Buffer, which the tests read after calling this.
size_t GLCalls(TMeasurePreview& P)
{
    TOpenGLRecorder rec;
    P.Render();
    return rec.Calls.size();
}

} // namespace

TEST(MeasurePreview, SetPointsFillsTheSlotsOfModeAndPick)
{
    // P1 to P4 and Valid are the state expected after the last hover of the row. Slots do not
    // follow pick order in every mode: mmFacePoint puts its first pick (A1, B1) into P2 and P3 and
    // the second pick A2 into P1, so the lone point sits in P1 whichever was clicked first.
    struct {
        TMeasureMode Mode;
        std::vector<TPick> Picks;
        TVector3f P1, P2, P3, P4;
        bool Valid;
    } cases[] = {
        {mmPointPoint, {{A1, B1, true}}, A1, Zero, Zero, Zero, false},
        {mmPointPoint, {{A1, B1, true}, {A2, B2, true}}, A1, A2, Zero, Zero, true},
        {mmPointPoint, {{A1, B1, true}, {A2, B2, false}}, A1, A2, Zero, Zero, false},
        {mmWandstaerke, {{A1, B1, true}}, A1, B1, Zero, Zero, true},
        {mmFacePoint, {{A1, B1, true}}, Zero, A1, B1, Zero, false},
        {mmFacePoint, {{A1, B1, true}, {A2, B2, true}}, A2, A1, B1, Zero, true},
        {mmCircleRadius, {{A1, B1, true}, {A2, B2, true}}, A1, A2, Zero, Zero, false},
        {mmCircleRadius, {{A1, B1, true}, {A2, B2, true}, {A3, B1, true}}, A1, A2, A3, Zero, true},
        {mmAngle, {{A1, B1, true}, {A2, B2, true}, {A3, B1, true}}, A1, A2, A3, Zero, true},
        {mmCircleArc, {{A1, B1, true}}, A1, B1, Zero, Zero, true},
        {mmPointEdge, {{A1, B1, true}, {A2, B2, true}}, A1, A2, B2, Zero, true},
        {mmEdgePoint, {{A1, B1, true}, {A2, B2, true}}, A2, A1, B1, Zero, true},
        {mmEdgeEdge, {{A1, B1, true}}, A1, B1, Zero, Zero, false},
        {mmEdgeEdge, {{A1, B1, true}, {A2, B2, true}}, A1, B1, A2, B2, true},
        {mmFaceEdge, {{A1, B1, true}, {A2, B2, true}}, A1, B1, A2, B2, true},
        {mmEdgeEdgeAngle, {{A1, B1, true}, {A2, B2, true}}, A1, B1, A2, B2, true},
        {mmPlanePlaneAngle, {{A1, B1, true}, {A2, B2, true}}, A1, B1, A2, B2, true},
        {mmEdgePlaneAngle, {{A1, B1, true}, {A2, B2, true}}, A1, B1, A2, B2, true},
        {mmSphere, {{A1, B1, true}, {A2, B2, true}, {A3, B1, true}}, A1, A2, A3, Zero, false},
        {mmSphere, {{A1, B1, true}, {A2, B2, true}, {A3, B1, true}, {A4, B2, true}}, A1, A2, A3, A4, true},
        {mmCylinder, {{A1, B1, true}, {A2, B2, true}}, Zero, Zero, Zero, Zero, false},
        {mmAnnotation, {{A1, B1, true}}, A1, Zero, Zero, Zero, false},
    };
    for (const auto& c : cases) {
        // A fresh preview per row keeps the points of the row before from filling slots that
        // should still be zero.
        TMeasurePreview p;
        p.MeasureMode = c.Mode;
        Hover(p, c.Picks);
        SCOPED_TRACE(testing::Message() << "mode " << int(c.Mode) << ", " << c.Picks.size() << " picks");
        // The tolerance is zero because the slots hold the hovered vectors unchanged, with no
        // arithmetic in between.
        EXPECT_VEC_NEAR(p.P1, c.P1, 0.0f);
        EXPECT_VEC_NEAR(p.P2, c.P2, 0.0f);
        EXPECT_VEC_NEAR(p.P3, c.P3, 0.0f);
        EXPECT_VEC_NEAR(p.P4, c.P4, 0.0f);
        // A hover with a false flag still stores its point: the third row ends with P2 = A2 but
        // Valid false. A true flag on an earlier pick is not enough either, as the one-pick rows
        // of mmPointPoint and mmEdgeEdge show.
        EXPECT_EQ(p.Valid, c.Valid);
    }

    // A preview after a reset takes the hover as its first pick.
    TMeasurePreview p;
    p.MeasureMode = mmPointPoint;
    p.SetPoints(A1, B1, true);
    // PickCount was not set by hand here, so the 1 comes from SetPoints itself.
    EXPECT_EQ(p.PickCount, 1);
    EXPECT_VEC_NEAR(p.P1, A1, 0.0f);
    EXPECT_FALSE(p.Valid);
}

TEST(MeasurePreview, SetCircleActsOnlyOnTheCircleArc)
{
    TMeasurePreview p;
    p.MeasureMode = mmCircleRadius;
    p.SetCircle(A1, A2, A3, true);
    // The pick count rises even in a mode that ignores the circle; the points and Valid stay as
    // they were.
    EXPECT_EQ(p.PickCount, 1);
    EXPECT_FALSE(p.Valid);
    EXPECT_VEC_NEAR(p.P1, Zero, 0.0f);
    p.MeasureMode = mmCircleArc;
    p.SetCircle(A1, A2, A3, true);
    EXPECT_TRUE(p.Valid);
    EXPECT_VEC_NEAR(p.P1, A1, 0.0f);
    EXPECT_VEC_NEAR(p.P2, A2, 0.0f);
    EXPECT_VEC_NEAR(p.P3, A3, 0.0f);
    p.Reset();
    EXPECT_EQ(p.PickCount, 0);
    EXPECT_FALSE(p.Valid);
    // Reset also drops the mode back to mmPointPoint, so a caller that wants to go on in another
    // mode has to set it again afterwards.
    EXPECT_EQ(p.MeasureMode, mmPointPoint);
}

TEST(MeasurePreview, NothingIsDrawnBeforeTheLastPick)
{
    TMillimetres mm;
    // Modes that need two or more picks. mmWandstaerke and mmCircleArc are left out because one
    // pick already makes them valid.
    const TMeasureMode modes[] = {mmPointPoint, mmFacePoint, mmCircleRadius, mmAngle, mmPointEdge, mmEdgeEdge,
                                  mmEdgeEdgeAngle, mmSphere};
    for (TMeasureMode mode : modes) {
        TMeasurePreview p;
        p.MeasureMode = mode;
        // The hover itself is valid, so it is the number of picks that holds the drawing back.
        Hover(p, {{{0, 0, 0}, {0, 0, 1}, true}});
        EXPECT_EQ(GLCalls(p), 0u) << int(mode);
        EXPECT_EQ(p.LabelText, "") << int(mode);
    }
    // A sphere draws nothing at its third pick either, and an annotation
    // never.
    TMeasurePreview s;
    s.MeasureMode = mmSphere;
    // These three points are not on one line and would define a circle, so the empty result comes
    // from the missing fourth pick and not from bad geometry.
    Hover(s, {{{1, 0, 0}, Zero, true}, {{0, 1, 0}, Zero, true}, {{-1, 0, 0}, Zero, true}});
    EXPECT_EQ(GLCalls(s), 0u);
    TMeasurePreview note;
    note.MeasureMode = mmAnnotation;
    Hover(note, {{{1, 0, 0}, Zero, true}});
    EXPECT_EQ(GLCalls(note), 0u);
}

TEST(MeasurePreview, LabelsShowTheValueInItsUnit)
{
    TMillimetres mm;
    const std::string dia = GetText("GENERAL_DIAMETER"), deg = GetText("GENERAL_DEG");
    // The two bytes are the UTF-8 form of the diameter sign Ø. Checking them first keeps a wrong
    // text table from looking like a wrong label.
    ASSERT_EQ(dia, "\xC3\x98");
    // The values can be worked by hand. (0, 0, 0) to (3, 4, 0) gives sqrt(9 + 16) = 5 with the
    // label at the midpoint (1.5, 2, 0). Circles and spheres show the diameter at the centre:
    // mmCircleArc gets centre (1, 1, 1) and rim point (1, 4, 1), radius 3, hence 6.00.
    struct {
        TMeasureMode Mode;
        std::vector<TPick> Picks;
        std::string Label;
        TVector3f Position;
    } cases[] = {
        {mmPointPoint, {{{0, 0, 0}, Zero, true}, {{3, 4, 0}, Zero, true}}, "5.00 mm", {1.5f, 2, 0}},
        {mmWandstaerke, {{{0, 0, 0}, {0, 0, 2.5f}, true}}, "2.50 mm", {0, 0, 1.25f}},
        // The point 3 below the plane z = 1: the distance without its sign.
        {mmFacePoint, {{{0, 0, 1}, {0, 0, 1}, true}, {{5, 5, -2}, Zero, true}}, "3.00 mm", {5, 5, -0.5f}},
        {mmCircleRadius,
         {{{5, 0, 0}, Zero, true}, {{0, 5, 0}, Zero, true}, {{-5, 0, 0}, Zero, true}},
         dia + "10.00 mm",
         {0, 0, 0}},
        {mmCircleArc, {{{1, 1, 1}, {1, 4, 1}, true}}, dia + "6.00 mm", {1, 1, 1}},
        {mmAngle,
         {{{4, 0, 0}, Zero, true}, {{0, 0, 0}, Zero, true}, {{0, 2, 0}, Zero, true}},
         "90.00 " + deg,
         {}},
        {mmPointEdge, {{{0, 3, 0}, Zero, true}, {{-1, 0, 0}, {1, 0, 0}, true}}, "3.00 mm", {0, 1.5f, 0}},
        {mmEdgePoint, {{{-1, 0, 0}, {1, 0, 0}, true}, {{0, -2, 0}, Zero, true}}, "2.00 mm", {0, -1, 0}},
        {mmEdgeEdge,
         {{{0, 0, 0}, {1, 0, 0}, true}, {{0, 0, 4}, {0, 1, 4}, true}},
         "4.00 mm",
         {0, 0, 2}},
        {mmEdgeEdgeAngle,
         {{{0, 0, 0}, {2, 0, 0}, true}, {{0, 0, 0}, {1, 1, 0}, true}},
         "45.00 " + deg,
         {}},
        {mmSphere,
         {{{1, 0, 0}, Zero, true}, {{0, 1, 0}, Zero, true}, {{-1, 0, 0}, Zero, true}, {{0, 0, 1}, Zero, true}},
         dia + "2.00 mm",
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        TMeasurePreview p;
        p.MeasureMode = c.Mode;
        Hover(p, c.Picks);
        ASSERT_TRUE(p.Valid) << int(c.Mode);
        // This call does the rendering that fills the label, so it has to come before the label
        // checks.
        EXPECT_GT(GLCalls(p), 0u) << int(c.Mode);
        EXPECT_EQ(p.LabelText, c.Label) << int(c.Mode);
        // The two angle rows carry an empty position as filler, so it is not compared.
        if (c.Mode != mmAngle && c.Mode != mmEdgeEdgeAngle)
            EXPECT_VEC_NEAR(p.LabelPosition, c.Position, 1e-5);
    }

    // Inches divide the length.
    SetLengthUnit(2);
    TMeasurePreview p;
    p.MeasureMode = mmPointPoint;
    // 50.8 mm at 25.4 mm to the inch is 2.00. The unit text is fetched after the switch, so it
    // belongs to the new unit.
    Hover(p, {{{0, 0, 0}, Zero, true}, {{50.8f, 0, 0}, Zero, true}});
    p.Render();
    EXPECT_EQ(p.LabelText, "2.00 " + GetLengthUnitText());
}

TEST(MeasurePreview, CirclesGoIntoTheBuffer)
{
    TMillimetres mm;
    TMeasurePreview p;
    p.MeasureMode = mmCircleRadius;
    Hover(p, {{{5, 0, 0}, Zero, true}, {{0, 5, 0}, Zero, true}, {{-5, 0, 0}, Zero, true}});
    TOpenGLRecorder rec;
    p.Render();
    // 360 segments with two end points each.
    ASSERT_EQ(p.Buffer->PointCount(), 720);
    // The step of 37 is odd, so the samples hit both starts and ends of segments; 20 points spread
    // round the whole circle are checked.
    for (int32_t i = 0; i < p.Buffer->PointCount(); i += 37) {
        TVector3f v;
        p.Buffer->GetPoint(i, v);
        EXPECT_NEAR(Dist(v, Zero), 5.0f, 1e-4) << i;
    }
    // The segments are drawn as lines.
    size_t vertices = 0;
    // Summed over all line batches, so the test does not depend on how many glBegin blocks the
    // circle is split into.
    for (const TPrim& prim : PrimsOf(Prims(rec), GL_LINES))
        vertices += prim.Vertices.size();
    EXPECT_EQ(vertices, 720u);
}

TEST(MeasurePreview, CollinearCirclePointsDrawNothingAndKeepTheLabel)
{
    TMillimetres mm;
    // The sphere is included because it too starts from the circle through its first three points.
    for (TMeasureMode mode : {mmCircleRadius, mmSphere}) {
        TMeasurePreview p;
        p.MeasureMode = mode;
        std::vector<TPick> picks{{{5, 0, 0}, Zero, true}, {{0, 5, 0}, Zero, true}, {{-5, 0, 0}, Zero, true}};
        if (mode == mmSphere)
            picks.push_back({{0, 0, 5}, Zero, true});
        Hover(p, picks);
        p.Render();
        // Taken from a good render; the failing render below must leave both values alone.
        const std::string label = p.LabelText;
        const TVector3f at = p.LabelPosition;
        ASSERT_FALSE(label.empty());
        // The third point on the line through the first two.
        p.P3 = {10, -5, 0};
        // The first two points lie on x + y = 5, and 10 - 5 = 5 puts the third there too. P3 was
        // written directly, without SetPoints, so Valid is still true and Render really reaches
        // the circle computation.
        EXPECT_NO_THROW(EXPECT_EQ(GLCalls(p), 0u)) << int(mode);
        // The first render filled the buffer, so zero means the old circle was cleared and not
        // left behind.
        EXPECT_EQ(p.Buffer->PointCount(), 0);
        EXPECT_EQ(p.LabelText, label);
        EXPECT_VEC_NEAR(p.LabelPosition, at, 0.0f);
    }
}

TEST(MeasurePreview, ASphereWithItsFourthPointInTheBasePlaneDrawsTheCircleOnly)
{
    TMillimetres mm;
    TMeasurePreview p;
    p.MeasureMode = mmSphere;
    Hover(p, {{{1, 0, 0}, Zero, true}, {{0, 1, 0}, Zero, true}, {{-1, 0, 0}, Zero, true}, {{0, 0, 1}, Zero, true}});
    p.Render();
    const std::string label = p.LabelText;
    // The first three points span the plane z = 0 with a unit circle. This point lies in that
    // plane but sqrt(0.5), about 0.71, from the centre, so no sphere passes through all four.
    p.P4 = {0.5f, -0.5f, 0};
    // Created after the first render, so the ball drawn there is not in the record.
    TOpenGLRecorder rec;
    EXPECT_NO_THROW(p.Render());
    EXPECT_EQ(p.Buffer->PointCount(), 720);
    // Only the circle: no quad strips of a ball.
    EXPECT_TRUE(PrimsOf(Prims(rec), GL_QUAD_STRIP).empty());
    EXPECT_FALSE(PrimsOf(Prims(rec), GL_LINES).empty());
    EXPECT_EQ(p.LabelText, label);
}

TEST(MeasurePreview, TheFacePointSquareIsCentredOnThePartBox)
{
    TMillimetres mm;
    TMeasurePreview p;
    p.MeasureMode = mmFacePoint;
    // The box runs from (0, 0, 0) to (4, 2, 6), so its centre is (2, 1, 3) and its diagonal
    // sqrt(16 + 4 + 36) = sqrt(56). Dropped along the normal onto the picked plane, the centre
    // becomes (2, 1, 1).
    p.PartBox = {{0, 0, 0, 0}, {4, 2, 6, 0}};
    Hover(p, {{{0, 0, 1}, {0, 0, 1}, true}, {{5, 5, 3}, Zero, true}});
    TOpenGLRecorder rec;
    p.Render();
    const auto quads = PrimsOf(Prims(rec), GL_QUADS);
    ASSERT_EQ(quads.size(), 1u);
    ASSERT_EQ(quads[0].Vertices.size(), 4u);
    // In the plane z = 1 about (2, 1, 1); half side = half of sqrt(56).
    const float half = 0.5f * std::sqrt(56.0f);
    // Comparing absolute offsets from the centre leaves the order of the corners free.
    for (const TVector3f& v : quads[0].Vertices) {
        EXPECT_NEAR(v.z, 1.0f, 1e-5);
        EXPECT_NEAR(std::fabs(v.x - 2.0f), half, 1e-4);
        EXPECT_NEAR(std::fabs(v.y - 1.0f), half, 1e-4);
    }
}

TEST(MeasurePreview, TheDistanceLineIsDrawnWideInTheAnchorColour)
{
    TMillimetres mm;
    TMeasurePreview p;
    p.MeasureMode = mmPointPoint;
    Hover(p, {{{0, 0, 0}, Zero, true}, {{3, 4, 0}, Zero, true}});
    TOpenGLRecorder rec;
    p.Render();
    // Argument lists of the recorded calls with this name, in call order, so index 0 is the first
    // one made.
    auto args = [&](const char* Name) {
        std::vector<std::vector<double>> out;
        for (const TGLRecordedCall& c : rec.Calls)
            if (c.Name == Name)
                out.push_back(c.Args);
        return out;
    };
    // "measurement_preview_anchors" is yellow unless the user changed it.
    const auto colours = args("glColor4f");
    ASSERT_FALSE(colours.empty());
    EXPECT_EQ(colours[0], (std::vector<double>{1, 1, 0, 1}));
    const auto widths = args("glLineWidth");
    ASSERT_FALSE(widths.empty());
    // Only the first width and the first point size are compared; later calls may set other
    // values.
    EXPECT_EQ(widths[0][0], 2.0);
    const auto sizes = args("glPointSize");
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes[0][0], 6.0);
    const auto lines = PrimsOf(Prims(rec), GL_LINES);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].Vertices.size(), 2u);
    EXPECT_VEC_NEAR(lines[0].Vertices[1], (TVector3f{3, 4, 0}), 0.0f);
    const auto points = PrimsOf(Prims(rec), GL_POINTS);
    ASSERT_EQ(points.size(), 1u);
    // Both ends of the distance are marked.
    EXPECT_EQ(points[0].Vertices.size(), 2u);
}
