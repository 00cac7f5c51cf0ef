// The ten marking kinds against values computed by hand: distances with
// their dimension offset, circles and spheres, angles, point-to-plane and
// annotations; their texts in millimetres and inches, their drawing on the
// recording GL table and their XML round trip.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "foundation/math/Unit_XmlNode.h"
#include "tests/modules/measure/MarkingTestUtil.h"

using namespace markingtest;

namespace {

// Runs F and returns the message of the std::exception it threw. An empty string means that F came
// back normally, so comparing the result with a text checks both that something was thrown and
// what. Anything not derived from std::exception passes through to the test framework.
std::string ErrorOf(const std::function<void()>& F)
{
    try {
        F();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::vector<std::string> Info(TMeshMarking& M)
{
    // The list starts with a stale entry on purpose: the exact comparisons in the tests hold only
    // if GetInfoText replaces the contents instead of appending to them.
    std::vector<std::string> l{"stale"};
    M.GetInfoText(&l);
    return l;
}

// Returns the label text of BuildLabelText and, when At is given, the label position as well. The
// direction and the leader flag are dropped, so tests that care about the leader look at the
// drawing instead.
std::string Label(TMeshMarking& M, TVector3f* At = nullptr)
{
    TVector3f lp, ld;
    bool leader;
    std::string text;
    M.BuildLabelText(lp, ld, false, leader, text);
    if (At != nullptr)
        *At = lp;
    return text;
}

// An anchor that the line and plane kinds refuse. It is built on a null marking, so the tests only
// pass it to constructors and never recalculate a marking that holds it.
std::unique_ptr<TMeshMarking_Anchor> Constructed() { return std::make_unique<TMeshMarking_CircleCenterAnchor>(nullptr); }

} // namespace

// ---------------------------------------------------------------- distances

TEST(MarkingDistance, PointPointDimensionOffset)
{
    TMillimetres mm;
    // The offset is TextVector without its part along the segment, and the label sits at the
    // middle of the segment plus that offset. Along x, (3,4,5) loses its 3 and gives (0,4,5), so
    // the label is at (5,0,0) + (0,4,5) = (5,4,5). In the second case the vector is parallel to
    // (0,6,8) and vanishes. Coincident points give no direction, so nothing is removed. As a
    // float, 1.005 lies just below its decimal value, hence the text 1.00.
    struct {
        const char* Name;
        TVector3f A, B, TextVector;
        float Distance;
        TVector3f Offset, LabelPoint;
        const char* Text;
    } cases[] = {
        {"along x", {0, 0, 0}, {10, 0, 0}, {3, 4, 5}, 10, {0, 4, 5}, {5, 4, 5}, "10.00 mm"},
        {"label along the segment", {0, 0, 0}, {0, 6, 8}, {0, 3, 4}, 10, {0, 0, 0}, {0, 3, 4}, "10.00 mm"},
        {"coincident points", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}, 0, {1, 2, 3}, {2, 4, 6}, "0.00 mm"},
        // Shorter than 0.0001: the difference is used without normalising,
        // so hardly anything of the label vector is removed.
        {"tiny segment", {0, 0, 0}, {0.00005f, 0, 0}, {1, 1, 0}, 0.00005f, {1, 1, 0}, {1.000025f, 1, 0}, "0.00 mm"},
        {"rounded text", {0, 0, 0}, {0, 0, 1.005f}, {0, 0, 0}, 1.005f, {0, 0, 0}, {0, 0, 0.5025f}, "1.00 mm"},
    };
    for (const auto& c : cases) {
        TMeshMarking_Distance_PointPoint m(MeshAnchor(c.A), MeshAnchor(c.B));
        // TextVector is input to Recalculate, which derives the offset and the label position from
        // it, so it has to be set first.
        m.TextVector = c.TextVector;
        m.Recalculate();
        EXPECT_NEAR(m.Distance, c.Distance, 1e-6) << c.Name;
        EXPECT_VEC_NEAR(m.DimensionOffset, c.Offset, 1e-6);
        TVector3f at;
        EXPECT_EQ(Label(m, &at), c.Text) << c.Name;
        EXPECT_VEC_NEAR(at, c.LabelPoint, 1e-5);
        // Preset to another unit, so that the check below proves that GetValue writes its output
        // parameter.
        TMarkingUnit u = muNone;
        EXPECT_NEAR(m.GetValue(u), c.Distance, 1e-6);
        EXPECT_EQ(u, muMM);
    }
    // The stored vector is the projected one (for a non-zero segment).
    TMeshMarking_Distance_PointPoint m(MeshAnchor({0, 0, 0}), MeshAnchor({10, 0, 0}));
    m.TextVector = {3, 4, 5};
    m.Recalculate();
    // Recalculate has overwritten (3,4,5): the 3 along the segment is gone from the marking and
    // cannot come back when an anchor moves later. The tolerance of zero asks for an exact result.
    EXPECT_VEC_NEAR(m.TextVector, (TVector3f{0, 4, 5}), 0.0f);
    EXPECT_EQ(m.GetTypeCaption(), "Distance");
}

TEST(MarkingDistance, InchesAndWallThickness)
{
    TMillimetres mm;
    TMeshMarking_Distance_PointPoint d(MeshAnchor({0, 0, 0}), MeshAnchor({0, 25.4f, 0}));
    TMeshMarking_WallThickness t(MeshAnchor({0, 0, 0}), MeshAnchor({0, 25.4f, 0}));
    d.Recalculate();
    t.Recalculate();
    EXPECT_EQ(Label(d), "25.40 mm");
    EXPECT_EQ(Label(t), "t=25.40 mm");
    // Changes the unit without a new Recalculate. The texts still follow, because they are
    // formatted on request from a length kept in millimetres: 25.4 / 25.4 = 1.00 in.
    SetLengthUnit(2);
    EXPECT_EQ(Label(d), "1.00 in");
    EXPECT_EQ(Label(t), "t=1.00 in");
    EXPECT_EQ(t.GetValueText(), "1.00 in");
    // Coordinates are converted like lengths. The differences are P1 minus P2, so a second point
    // further along y gives 0 - 1 = -1.00 in.
    EXPECT_EQ(Info(t), (std::vector<std::string>{"P1: (0.00/0.00/0.00)", "P2: (0.00/1.00/0.00)", "dx: 0.00 in",
                                                 "dy: -1.00 in", "dz: 0.00 in"}));
    EXPECT_EQ(t.GetMarkingType(), mtWallThickness);
    EXPECT_EQ(t.GetTypeCaption(), "wall thickness");
    // A null list has to be accepted. There is nothing to compare; the call passes by returning.
    d.GetInfoText(nullptr);
}

TEST(MarkingDistance, PointLine)
{
    // The line directions need not have unit length. In the second case (0,0,2) is 2 long and P is
    // 6 above the line point, so the foot is three directions up at z = 1 + 3 * 2 = 7. In the
    // third, (2,0,0) projects onto (1,1,0) with factor 2 / 2 = 1, which gives the foot (1,1,0) and
    // the distance sqrt(1 + 1).
    TMillimetres mm;
    struct {
        TVector3f LinePoint, LineDir, P;
        float Distance;
        TVector3f Foot;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {3, 4, 0}, 4, {3, 0, 0}},
        {{1, 1, 1}, {0, 0, 2}, {1, 1, 7}, 0, {1, 1, 7}},  // a point on the line
        {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, std::sqrt(2.0f), {1, 1, 0}},
    };
    for (const auto& c : cases) {
        // The line kinds take their anchors by reference to the unique_ptr, so they need named
        // variables. A successful constructor moves the anchors out, which the null check on line
        // confirms.
        std::unique_ptr<TMeshMarking_Anchor> line = MeshAnchor(c.LinePoint, c.LineDir), point = MeshAnchor(c.P);
        TMeshMarking_Distance_PointLine m(line, point);
        EXPECT_EQ(line, nullptr);
        m.Recalculate();
        EXPECT_NEAR(m.Distance, c.Distance, 1e-5);
        EXPECT_VEC_NEAR(m.FootPoint, c.Foot, 1e-5);
        EXPECT_VEC_NEAR(m.SegmentEnd, c.Foot, 1e-5);
    }
    std::unique_ptr<TMeshMarking_Anchor> line = MeshAnchor({0, 0, 0}, {1, 0, 0}), point = MeshAnchor({3, 4, 0});
    TMeshMarking_Distance_PointLine m(line, point);
    m.Recalculate();
    // Here the differences are the point minus its base point: 4 - 0 = 4.00 mm in y.
    EXPECT_EQ(Info(m), (std::vector<std::string>{"Line: (0.00/0.00/0.00)-(1.00/0.00/0.00)", "Point: (3.00/4.00/0.00)",
                                                 "Base point: (3.00/0.00/0.00)", "dx: 0.00 mm", "dy: 4.00 mm",
                                                 "dz: 0.00 mm"}));
}

// Parallel lines have no unique closest pair. The expected one starts at the first line's own
// point and drops the perpendicular from there: (0,0,0) meets the second line at (0,3,0), not at
// its given point (5,3,0). The skew lines are 5 apart along z, with both closest points at x = y =
// 0.
TEST(MarkingDistance, LineLine)
{
    struct {
        const char* Name;
        TVector3f L1, D1, L2, D2;
        float Distance;
        TVector3f C1, C2;
    } cases[] = {
        {"parallel", {0, 0, 0}, {1, 0, 0}, {5, 3, 0}, {2, 0, 0}, 3, {0, 0, 0}, {0, 3, 0}},
        {"crossing", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {0, 1, 0}, 0, {2, 0, 0}, {2, 0, 0}},
        {"skew", {-4, 0, 0}, {1, 0, 0}, {0, 7, 5}, {0, 1, 0}, 5, {0, 0, 0}, {0, 0, 5}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TMeshMarking_Anchor> a = MeshAnchor(c.L1, c.D1), b = MeshAnchor(c.L2, c.D2);
        TMeshMarking_Distance_LineLine m(a, b);
        m.Recalculate();
        EXPECT_NEAR(m.Distance, c.Distance, 1e-5) << c.Name;
        EXPECT_VEC_NEAR(m.ClosestPoint1, c.C1, 1e-5);
        EXPECT_VEC_NEAR(m.ClosestPoint2, c.C2, 1e-5);
        TVector3f p1, p2;
        // The end points of the dimension are the closest points; only the second is compared
        // here.
        m.GetEndPoints(p1, p2);
        EXPECT_VEC_NEAR(p2, c.C2, 1e-5);
    }
}

// The constructors must check both anchors before they move either of them. If the first were
// taken before the second was refused, the caller would lose it together with the failed marking.
TEST(MarkingDistance, LineKindsRefuseAnchorsWithoutDirectionAndLeaveThemToTheCaller)
{
    struct {
        const char* Name;
        bool FirstBad;
        // Hides the marking type behind one signature, so that all the constructors run through
        // the same loop. Each lambda's marking is a local that lives only for the call.
        std::function<void(std::unique_ptr<TMeshMarking_Anchor>&, std::unique_ptr<TMeshMarking_Anchor>&)> Make;
    } cases[] = {
        {"point-line", true, [](auto& a, auto& b) { TMeshMarking_Distance_PointLine m(a, b); }},
        {"line-line first", true, [](auto& a, auto& b) { TMeshMarking_Distance_LineLine m(a, b); }},
        {"line-line second", false, [](auto& a, auto& b) { TMeshMarking_Distance_LineLine m(a, b); }},
        {"angle line-line first", true, [](auto& a, auto& b) { TMeshMarking_Angle_LineLine m(a, b); }},
        {"angle line-line second", false, [](auto& a, auto& b) { TMeshMarking_Angle_LineLine m(a, b); }},
    };
    for (const auto& c : cases) {
        // FirstBad picks the slot that receives the anchor without a direction; the other slot
        // gets a mesh anchor.
        std::unique_ptr<TMeshMarking_Anchor> a = c.FirstBad ? Constructed() : MeshAnchor({0, 0, 0});
        std::unique_ptr<TMeshMarking_Anchor> b = c.FirstBad ? MeshAnchor({0, 0, 0}) : Constructed();
        EXPECT_EQ(ErrorOf([&] { c.Make(a, b); }), "Invalid Line") << c.Name;
        // After the exception both pointers are still filled, so ownership has stayed with the
        // caller.
        EXPECT_NE(a, nullptr);
        EXPECT_NE(b, nullptr);
    }
    // A constructed point is fine as the point of a point-line distance.
    std::unique_ptr<TMeshMarking_Anchor> line = MeshAnchor({0, 0, 0}, {1, 0, 0}), point = Constructed();
    // Only the line slot needs a direction. The same kind of anchor that was refused above is
    // accepted in the point slot.
    EXPECT_NO_THROW(TMeshMarking_Distance_PointLine(line, point));
}

// Checks the geometry sent to GL, primitive by primitive. The recorder collects everything since
// its creation or the last Clear, so the counts are right only if it is cleared between two
// drawings.
TEST(MarkingDistance, PointPointDrawsOutlineAndTwoLitArrowHeads)
{
    TOpenGLRecorder rec;
    TMeshMarking_Distance_PointPoint m(MeshAnchor({0, 0, 0}), MeshAnchor({10, 0, 0}));
    m.TextVector = {0, 5, 0};
    m.Recalculate();
    m.Render(1.0f);
    const auto p = Prims(rec);
    const auto strips = PrimsOf(p, GL_LINE_STRIP);
    ASSERT_EQ(strips.size(), 1u);
    // The size is asserted because the next lines index into the strip. Vertices 2 and 3 are the
    // ends of the dimension line, which are the two anchors shifted by the offset (0,5,0).
    ASSERT_EQ(strips[0].Vertices.size(), 5u);
    EXPECT_VEC_NEAR(strips[0].Vertices[2], (TVector3f{0, 5, 0}), 0.0f);
    EXPECT_VEC_NEAR(strips[0].Vertices[3], (TVector3f{10, 5, 0}), 0.0f);
    const auto fans = PrimsOf(p, GL_TRIANGLE_FAN);
    ASSERT_EQ(fans.size(), 2u);
    // Tips at the dimension line's ends pointing outward, each 2 long: the
    // bases lie inside.
    EXPECT_VEC_NEAR(fans[0].Vertices[0], (TVector3f{2, 5, 0}), 1e-5);
    // Vertex 0 of a fan is the middle of the arrow head's base, not its tip. With the tip at x =
    // 10 and a length of 2 the base is at 10 - 2 = 8; the other head mirrors this with 0 + 2 = 2.
    EXPECT_VEC_NEAR(fans[1].Vertices[0], (TVector3f{8, 5, 0}), 1e-5);
    // Both heads share one enable and one disable. Only the number of calls is compared, not the
    // capability they name.
    EXPECT_EQ(rec.Count("glEnable"), 1);
    EXPECT_EQ(rec.Count("glDisable"), 1);

    // The wall thickness keeps its arrow heads at size 0.1.
    rec.Clear();
    TMeshMarking_WallThickness t(MeshAnchor({0, 0, 0}), MeshAnchor({10, 0, 0}));
    t.Recalculate();
    // Drawn at scale 5, which would make a scaled head 2 * 5 = 10 long. The expected base at x =
    // 0.2 is 2 * 0.1, so the scale passed in has no effect on these heads.
    t.Render(5.0f);
    const auto tf = PrimsOf(Prims(rec), GL_TRIANGLE_FAN);
    ASSERT_EQ(tf.size(), 2u);
    EXPECT_VEC_NEAR(tf[0].Vertices[0], (TVector3f{0.2f, 0, 0}), 1e-5);

    // The overlay draws the direct segment only with an offset above 0.01.
    rec.Clear();
    // This marking has an offset of 5, so its dimension line is away from the measured points and
    // the direct segment is drawn too. The wall thickness below has no label vector, its offset
    // stays under the limit and no segment appears.
    m.RenderPoints();
    EXPECT_EQ(PrimsOf(Prims(rec), GL_LINES).size(), 1u);
    rec.Clear();
    t.RenderPoints();
    EXPECT_EQ(PrimsOf(Prims(rec), GL_LINES).size(), 0u);
}

// ---------------------------------------------------------------- circles and spheres

TEST(MarkingCircle, RadiusFiveInAnyPlane)
{
    TMillimetres mm;
    const TVector3f c{1, 2, 3};
    // Radius 5 in the plane through c spanned by (3,4,0)/5 and (0,0,1).
    auto at = [&](double deg) {
        // At 0 degrees this gives (4,6,3), at 180 degrees (-2,-2,3). The plane is tilted against
        // the axes, so a calculation that only works in a coordinate plane would fail.
        const double a = deg * M_PI / 180.0;
        return TVector3f{static_cast<float>(c.x + 3 * std::cos(a)), static_cast<float>(c.y + 4 * std::cos(a)),
                         static_cast<float>(c.z + 5 * std::sin(a))};
    };
    TMeshMarking_CircleRadius m(MeshAnchor(at(0)), MeshAnchor(at(100)), MeshAnchor(at(230)));
    m.Recalculate();
    EXPECT_VEC_NEAR(m.Centre, c, 1e-4);
    EXPECT_NEAR(m.Radius, 5.0f, 1e-4);
    EXPECT_EQ(m.GetValueText(), "Ø10.00 mm");
    TMarkingUnit u;
    // The value is the diameter, although the marking stores the radius.
    EXPECT_NEAR(m.GetValue(u), 10.0, 1e-4);
    // The diameter starts at the first anchor and runs through the centre to the opposite point: 2
    // * (1,2,3) - (4,6,3) = (-2,-2,3).
    EXPECT_VEC_NEAR(m.DiameterEnd, at(180), 1e-4);
    const auto info = Info(m);
    // Asserted rather than expected, since the following lines index into the list.
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[0], "Center point: (1.00/2.00/3.00)");
    EXPECT_EQ(info[1], "Radius: 5.00 mm");
    EXPECT_EQ(info[2], "Diameter: 10.00 mm");
    EXPECT_EQ(info[3], "Circumference: 31.42 mm");
    // Areas are shown in square centimetres: pi * 25 = 78.54 mm², which is 0.79 cm². In inches the
    // same area is 78.54 / 645.16 = 0.12 in².
    EXPECT_EQ(info[4], "Area: 0.79 cm²");
    SetLengthUnit(2);
    EXPECT_EQ(m.GetValueText(), "Ø0.39 in");
    EXPECT_EQ(Info(m)[4], "Area: 0.12 in²");
}

// Three points on a line have no circle. The radius then becomes 0 and the centre falls back to
// the first anchor, while the label and the diameter end keep their last good values, so the label
// does not jump when an anchor is moved through such a position.
TEST(MarkingCircle, CollinearPointsGiveZeroAndKeepTheLabel)
{
    TMeshMarking_CircleRadius m(MeshAnchor({5, 0, 0}), MeshAnchor({0, 5, 0}), MeshAnchor({-5, 0, 0}));
    m.TextVector = {0, 0, 4};
    m.Recalculate();
    // The label is the diameter end plus the text vector: (-5,0,0) + (0,0,4).
    EXPECT_VEC_NEAR(m.LabelPoint, (TVector3f{-5, 0, 4}), 1e-5);
    // Moves the middle anchor onto the segment between the other two, which turns a valid circle
    // into the collinear case within the same marking.
    static_cast<TMeshMarking_MeshObjectAnchor*>(m.GetAnchor(1))->Position = {0, 0, 0};
    m.Recalculate();
    EXPECT_EQ(m.Radius, 0.0f);
    EXPECT_VEC_NEAR(m.Centre, (TVector3f{5, 0, 0}), 0.0f);
    EXPECT_VEC_NEAR(m.LabelPoint, (TVector3f{-5, 0, 4}), 1e-5);
    EXPECT_VEC_NEAR(m.DiameterEnd, (TVector3f{-5, 0, 0}), 1e-5);
    // A new marking on coincident points leaves its label at the origin.
    TMeshMarking_CircleRadius n(MeshAnchor({1, 1, 1}), MeshAnchor({1, 1, 1}), MeshAnchor({2, 2, 2}));
    // This marking never had a valid circle, so there is no earlier label position to keep.
    n.Recalculate();
    EXPECT_EQ(n.Radius, 0.0f);
    EXPECT_VEC_NEAR(n.LabelPoint, (TVector3f{0, 0, 0}), 0.0f);
}

TEST(MarkingCircle, LeaderArrowOnlyWhenTheLabelIsAway)
{
    TOpenGLRecorder rec;
    TMeshMarking_CircleRadius m(MeshAnchor({5, 0, 0}), MeshAnchor({0, 5, 0}), MeshAnchor({-5, 0, 0}));
    m.Recalculate();
    m.Render(1.0f);
    auto p = Prims(rec);
    EXPECT_EQ(PrimsOf(p, GL_LINE_STRIP).size(), 1u);
    // Without a text vector the label sits on the diameter end, so there is no leader to put an
    // arrow on.
    EXPECT_EQ(PrimsOf(p, GL_TRIANGLE_FAN).size(), 0u);
    rec.Clear();
    // Puts the label at (-8,0,0), 3 away from the diameter end. The arrow head covers a third of
    // that, so its base is expected 1 before the tip, at x = -6.
    m.TextVector = {-3, 0, 0};
    m.Recalculate();
    m.Render(1.0f);
    p = Prims(rec);
    ASSERT_EQ(PrimsOf(p, GL_TRIANGLE_FAN).size(), 1u);
    // The arrow points from the label to the diameter end (-5,0,0).
    EXPECT_VEC_NEAR(PrimsOf(p, GL_TRIANGLE_FAN)[0].Vertices[0], (TVector3f{-6, 0, 0}), 1e-5);
    // The centre is an anchor source.
    EXPECT_NE(dynamic_cast<TMeshMarking_CircleCenterAnchor*>(m.CreateAnchorForHit(atCenter).get()), nullptr);
}

TEST(MarkingSphere, RadiusTen)
{
    TMillimetres mm;
    const TVector3f c{1, -2, 3};
    // Gives a point relative to the centre. In both cases the offsets have length 10, for example
    // (6,0,8): sqrt(36 + 64) = 10.
    auto off = [&](float x, float y, float z) { return TVector3f{c.x + x, c.y + y, c.z + z}; };
    // The first three points define a base circle and the fourth fixes the sphere over it. In the
    // first case the base circle's centre is already the sphere's centre; in the second the base
    // has radius 6 and lies 8 above it, so the centre must be shifted along the circle's axis.
    struct {
        const char* Name;
        TVector3f P[4];
    } cases[] = {
        {"great base circle", {off(10, 0, 0), off(0, 10, 0), off(-10, 0, 0), off(0, 0, 10)}},
        {"small base circle", {off(6, 0, 8), off(0, 6, 8), off(-6, 0, 8), off(0, 0, -10)}},
    };
    for (const auto& k : cases) {
        TMeshMarking_Sphere m(MeshAnchor(k.P[0]), MeshAnchor(k.P[1]), MeshAnchor(k.P[2]), MeshAnchor(k.P[3]));
        m.Recalculate();
        EXPECT_VEC_NEAR(m.Centre, c, 1e-4);
        TMarkingUnit u;
        EXPECT_NEAR(m.GetValue(u), 20.0, 1e-4) << k.Name;
        const auto info = Info(m);
        ASSERT_EQ(info.size(), 5u);
        // 4 * pi * 100 = 1256.6 mm² gives 12.57 cm², and 4/3 * pi * 1000 = 4188.8 mm³ gives 4.19
        // cm³.
        EXPECT_EQ(info[3], "Surface area: 12.57 cm²");
        EXPECT_EQ(info[4], "Volume: 4.19 cm³");
        EXPECT_EQ(m.GetValueText(), "Ø20.00 mm");
    }
    // A fourth point in the plane of the first three: zero denominator.
    TMeshMarking_Sphere flat(MeshAnchor(off(10, 0, 0)), MeshAnchor(off(0, 10, 0)), MeshAnchor(off(-10, 0, 0)),
                             MeshAnchor(off(0, -10, 0)));
    flat.Recalculate();
    // The fourth point lies on the base circle itself, so infinitely many spheres pass through all
    // four. The result is radius 0 with the centre on the first anchor, as for a circle without a
    // solution.
    EXPECT_EQ(flat.Radius, 0.0f);
    EXPECT_VEC_NEAR(flat.Centre, off(10, 0, 0), 0.0f);
    TMeshMarking_Sphere collinear(MeshAnchor({0, 0, 0}), MeshAnchor({1, 0, 0}), MeshAnchor({2, 0, 0}),
                                  MeshAnchor({0, 0, 1}));
    // Here the first three points already fail to give a base circle, so the fourth cannot help.
    collinear.Recalculate();
    EXPECT_EQ(collinear.Radius, 0.0f);
}

TEST(MarkingSphere, DrawsCirclesAndATranslucentBall)
{
    TOpenGLRecorder rec;
    // The centre is the origin, so the distance of each recorded vertex from the origin is its
    // distance from the centre, with or without the matrix applied.
    TMeshMarking_Sphere m(MeshAnchor({10, 0, 0}), MeshAnchor({0, 10, 0}), MeshAnchor({-10, 0, 0}),
                          MeshAnchor({0, 0, 10}));
    m.Recalculate();
    m.Render(1.0f);
    const auto p = Prims(rec);
    EXPECT_EQ(PrimsOf(p, GL_LINE_STRIP).size(), 4u);
    const auto quads = PrimsOf(p, GL_QUAD_STRIP);
    ASSERT_EQ(quads.size(), 25u);
    for (const auto& q : quads) {
        // 52 vertices are 26 pairs, that is 25 quads in each of the 25 strips.
        EXPECT_EQ(q.Vertices.size(), 52u);
        for (const TVector3f& v : q.Vertices)
            EXPECT_NEAR(Dist(v, {0, 0, 0}), 10.0f, 1e-4);
    }
    // Each push needs its pop; otherwise the ball's matrix would stay in force for whatever is
    // drawn next.
    EXPECT_EQ(rec.Count("glPushMatrix"), 1);
    EXPECT_EQ(rec.Count("glPopMatrix"), 1);
    // The ball's material has alpha 0.3.
    bool alpha = false;
    // Searches all the material calls, since the order in which they are made is not part of the
    // test. The size check comes first because the fourth value is read only from a full colour.
    for (const auto& c : rec.Named("glMaterialfv"))
        if (c.Data.size() == 4 && std::fabs(c.Data[3] - 0.3f) < 1e-6)
            alpha = true;
    EXPECT_TRUE(alpha);
}

// ---------------------------------------------------------------- angles

TEST(MarkingAngle, RightAngleWithArmsTenAndTwenty)
{
    TMillimetres mm;
    TOpenGLRecorder rec;
    TMeshMarking_Angle m(MeshAnchor({1, 1, 0}), MeshAnchor({11, 1, 0}), MeshAnchor({1, 21, 0}));
    m.Recalculate();
    // The longer arm counts: 20, not 10. Both arms are drawn 1.5 times that long, so they end 30
    // from the apex, at x = 31 and y = 31, whatever the picked distances were.
    EXPECT_FLOAT_EQ(m.ArmLength, 20.0f);
    EXPECT_VEC_NEAR(m.ArmEnd1, (TVector3f{31, 1, 0}), 1e-5);
    EXPECT_VEC_NEAR(m.ArmEnd2, (TVector3f{1, 31, 0}), 1e-5);
    // The arc has radius 0.75 * 20 = 15. The bisector point lies on it at 45 degrees, so its x and
    // y are each 15 / sqrt(2) = 10.61 from the apex.
    const float b = 15.0f / std::sqrt(2.0f);
    EXPECT_VEC_NEAR(m.BisectorPoint, (TVector3f{1 + b, 1 + b, 0}), 1e-5);
    EXPECT_EQ(m.GetValueText(), "90.00 °");
    TMarkingUnit u;
    EXPECT_NEAR(m.GetValue(u), 90.0, 1e-5);
    EXPECT_EQ(u, muDegree);
    EXPECT_FALSE(m.UseZBuffer);
    EXPECT_FALSE(m.DefaultScale);
    m.Render(1.0f);
    const auto arcs = PrimsOf(Prims(rec), GL_LINE_STRIP);
    ASSERT_EQ(arcs.size(), 1u);
    // 301 points make 300 steps along the arc, with both ends included.
    ASSERT_EQ(arcs[0].Vertices.size(), 301u);
    for (const TVector3f& v : arcs[0].Vertices)
        EXPECT_NEAR(Dist(v, {1, 1, 0}), 15.0f, 1e-4);
    // From arm 1 to arm 2.
    EXPECT_VEC_NEAR(arcs[0].Vertices.front(), (TVector3f{16, 1, 0}), 1e-4);
    EXPECT_VEC_NEAR(arcs[0].Vertices.back(), (TVector3f{1, 16, 0}), 1e-4);
    // The list shows the extended arm ends, 31 and 31, not the picked points at 11 and 21.
    EXPECT_EQ(Info(m), (std::vector<std::string>{"Apex: (1.00/1.00/0.00)", "Apex point1: (31.00/1.00/0.00)",
                                                 "Apex point2: (1.00/31.00/0.00)", "Angle: 90.00°"}));
}

// Covers the arms for which the angle or the bisector degenerates. Opposite unit directions cancel
// out, so no bisector exists and its point falls back to the apex.
TEST(MarkingAngle, SpecialArms)
{
    struct {
        const char* Name;
        TVector3f A1, A2;
        float Radians;
        bool BisectorAtApex;
    } cases[] = {
        {"same direction", {3, 0, 0}, {7, 0, 0}, 0.0f, false},
        {"opposite", {3, 0, 0}, {-7, 0, 0}, static_cast<float>(M_PI), true},
        // Rounding can take the cosine past +-1; it is clamped.
        {"same direction, skewed", {0.1f, 0.2f, 0.3f}, {0.3f, 0.6f, 0.9f}, 0.0f, false},
        {"opposite, skewed", {0.1f, 0.2f, 0.3f}, {-0.7f, -1.4f, -2.1f}, static_cast<float>(M_PI), true},
    };
    for (const auto& c : cases) {
        TMeshMarking_Angle m(MeshAnchor({0, 0, 0}), MeshAnchor(c.A1), MeshAnchor(c.A2));
        m.Recalculate();
        EXPECT_NEAR(m.AngleRadians, c.Radians, 1e-6) << c.Name;
        // acos returns NaN for an argument even slightly beyond 1. The skewed arms are multiples
        // of each other, by 3 and by -7, so their computed cosine can land there through rounding.
        EXPECT_FALSE(std::isnan(m.AngleRadians));
        if (c.BisectorAtApex)
            EXPECT_VEC_NEAR(m.BisectorPoint, (TVector3f{0, 0, 0}), 0.0f);
    }
    // An arm point on the apex: angle 0, label at the apex, arm ends as picked.
    TMeshMarking_Angle z(MeshAnchor({1, 2, 3}), MeshAnchor({1, 2, 3}), MeshAnchor({5, 5, 5}));
    // The first arm has no length and therefore no direction. The arm ends are not extended in
    // this case: the second stays at the picked (5,5,5).
    z.Recalculate();
    EXPECT_EQ(z.AngleRadians, 0.0f);
    EXPECT_VEC_NEAR(z.LabelPoint, (TVector3f{1, 2, 3}), 0.0f);
    EXPECT_VEC_NEAR(z.ArmEnd2, (TVector3f{5, 5, 5}), 0.0f);
}

TEST(MarkingAngle, LineLine)
{
    // Each line offers two points, its own point and that point plus the direction; the arm runs
    // from the closest point to the farther of the two. In the crossing case the apex is (4,0,0):
    // the first arm goes back to (0,0,0), the second to (5,-1,0). Between (-4,0,0) and (1,-1,0)
    // the cosine is -4 / (4 * sqrt(2)), hence 135 degrees and not 45.
    struct {
        const char* Name;
        TVector3f L1, D1, L2, D2;
        double Degrees;
        TVector3f Apex, C2;
    } cases[] = {
        {"skew", {0, 0, 0}, {1, 0, 0}, {0, 0, 5}, {0, 1, 0}, 90, {0, 0, 0}, {0, 0, 5}},
        {"parallel", {0, 0, 0}, {1, 0, 0}, {4, 3, 0}, {1, 0, 0}, 0, {0, 0, 0}, {0, 3, 0}},
        // Parallel lines whose farther points lie on the same side give 0,
        // on opposite sides 180.
        {"parallel, reversed direction", {0, 0, 0}, {1, 0, 0}, {4, 3, 0}, {-1, 0, 0}, 0, {0, 0, 0}, {0, 3, 0}},
        {"parallel, opposite sides", {0, 0, 0}, {1, 0, 0}, {-4, 3, 0}, {1, 0, 0}, 180, {0, 0, 0}, {0, 3, 0}},
        // The arms point to the farther point of each line.
        {"crossing beyond the direction points", {0, 0, 0}, {1, 0, 0}, {5, -1, 0}, {-1, 1, 0}, 135, {4, 0, 0},
         {4, 0, 0}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TMeshMarking_Anchor> a = MeshAnchor(c.L1, c.D1), b = MeshAnchor(c.L2, c.D2);
        TMeshMarking_Angle_LineLine m(a, b);
        m.Recalculate();
        TMarkingUnit u;
        EXPECT_NEAR(m.GetValue(u), c.Degrees, 1e-3) << c.Name;
        EXPECT_VEC_NEAR(m.Apex, c.Apex, 1e-5);
        EXPECT_VEC_NEAR(m.ClosestPoint2, c.C2, 1e-5);
    }
    // The overlay shows the common perpendicular of skew lines.
    TOpenGLRecorder rec;
    std::unique_ptr<TMeshMarking_Anchor> a = MeshAnchor({0, 0, 0}, {1, 0, 0}), b = MeshAnchor({0, 0, 5}, {0, 1, 0});
    TMeshMarking_Angle_LineLine m(a, b);
    m.Recalculate();
    m.RenderPoints();
    const auto lines = PrimsOf(Prims(rec), GL_LINES);
    ASSERT_EQ(lines.size(), 1u);
    // Ten vertices in GL_LINES are five segments. The common perpendicular comes last, so the
    // final vertex is the closest point on the second line.
    ASSERT_EQ(lines[0].Vertices.size(), 10u);
    EXPECT_VEC_NEAR(lines[0].Vertices[9], (TVector3f{0, 0, 5}), 1e-5);
}

// ---------------------------------------------------------------- point-face

TEST(MarkingPointFace, DistanceToThePlane)
{
    TMillimetres mm;
    // The distance has no sign: turning the normal round in the second case changes neither it nor
    // the foot. In the last case (1,1,0) times the unit normal gives 2 * 0.7071 = 1.4142, and
    // going back by that much ends at the origin.
    struct {
        TVector3f P, PlanePoint, Normal;
        float Distance;
        TVector3f Foot;
    } cases[] = {
        {{3, 4, 5}, {0, 0, 0}, {0, 0, 1}, 5, {3, 4, 0}},
        {{3, 4, 5}, {0, 0, 0}, {0, 0, -1}, 5, {3, 4, 0}},
        {{3, 4, 0}, {1, 1, 0}, {0, 0, 1}, 0, {3, 4, 0}},  // on the plane
        {{1, 1, 0}, {0, 0, 0}, {0.70710678f, 0.70710678f, 0}, std::sqrt(2.0f), {0, 0, 0}},
    };
    for (const auto& c : cases) {
        TMeshMarking_PointFace m(MeshAnchor(c.P), MeshAnchor(c.PlanePoint, c.Normal));
        m.Recalculate();
        EXPECT_NEAR(m.Distance, c.Distance, 1e-5);
        EXPECT_VEC_NEAR(m.FootPoint, c.Foot, 1e-5);
    }
    TMeshMarking_PointFace m(MeshAnchor({3, 4, 5}), MeshAnchor({0, 0, 0}, {0, 0, 1}));
    // A label vector along the normal is removed entirely.
    m.TextVector = {0, 0, 7};
    // The measured segment runs along the normal, so removing the part along the segment leaves
    // nothing of (0,0,7). The label returns to the middle, z = 5 / 2 = 2.5.
    m.Recalculate();
    EXPECT_VEC_NEAR(m.DimensionOffset, (TVector3f{0, 0, 0}), 0.0f);
    TVector3f at;
    EXPECT_EQ(Label(m, &at), "5.00 mm");
    EXPECT_VEC_NEAR(at, (TVector3f{3, 4, 2.5f}), 1e-6);
    EXPECT_EQ(Info(m), (std::vector<std::string>{"Point: (3.00/4.00/5.00)", "Base point: (3.00/4.00/0.00)",
                                                 "dx: 0.00 mm", "dy: 0.00 mm", "dz: 5.00 mm"}));
    SetLengthUnit(2);
    EXPECT_EQ(Info(m)[4], "dz: 0.20 in");
}

// Unlike the line kinds, this constructor takes its anchors by value. When it throws, they are
// destroyed with the failed object and the caller gets nothing back; m stays null because the
// assignment is never reached.
TEST(MarkingPointFace, InvalidPlaneFreesTheAnchorsWithTheMarking)
{
    std::unique_ptr<TMeshMarking_PointFace> m;
    EXPECT_EQ(ErrorOf([&] { m = std::make_unique<TMeshMarking_PointFace>(MeshAnchor({0, 0, 0}), Constructed()); }),
              "Invalid Plane");
    EXPECT_EQ(m, nullptr);
    // A zero world normal keeps the previous results.
    TMeshMarking_PointFace z(MeshAnchor({3, 4, 5}), MeshAnchor({0, 0, 0}, {0, 0, 0}));
    // Nothing was calculated before, so the previous results are the initial zeros. The marking
    // could be constructed all the same: a zero normal is only noticed during Recalculate.
    z.Recalculate();
    EXPECT_EQ(z.Distance, 0.0f);
    EXPECT_VEC_NEAR(z.FootPoint, (TVector3f{0, 0, 0}), 0.0f);
}

TEST(MarkingPointFace, PlaneSymbolShrinksAtThePlanePoint)
{
    // The symbol's first axis points along the line between the foot and the plane point, with a
    // half length of 2. If that line is too short to be normalised, twice its raw length is used:
    // 2 * 0.01 = 0.02. With the foot on the plane point it is 0, and the symbol collapses without
    // dividing by zero.
    struct {
        TVector3f P;
        float HalfAxis;
    } cases[] = {
        {{10, 0, 5}, 2.0f},     // a 4 mm square
        {{0, 0, 5}, 0.0f},      // foot on the plane point: a point
        {{0.01f, 0, 5}, 0.02f}, // within sqrt(0.001): short, unnormalised
    };
    for (const auto& c : cases) {
        TOpenGLRecorder rec;
        TMeshMarking_PointFace m(MeshAnchor(c.P), MeshAnchor({0, 0, 0}, {0, 0, 1}));
        m.Recalculate();
        m.Render(1.0f);
        const auto lines = PrimsOf(Prims(rec), GL_LINES);
        ASSERT_EQ(lines.size(), 1u);
        // Two crossing axes with two vertices each; vertices 0 and 2 are one end of either axis.
        ASSERT_EQ(lines[0].Vertices.size(), 4u);
        const TVector3f foot{c.P.x, c.P.y, 0};
        EXPECT_NEAR(Dist(lines[0].Vertices[0], foot), c.HalfAxis, 1e-5);
        // The second axis lies in the plane across the first.
        EXPECT_NEAR(Dist(lines[0].Vertices[2], foot), c.HalfAxis, 1e-5);
        EXPECT_NEAR(lines[0].Vertices[0].z, 0.0f, 1e-6);
        EXPECT_NEAR(lines[0].Vertices[2].z, 0.0f, 1e-6);
    }
}

// ---------------------------------------------------------------- annotation

TEST(MarkingAnnotation, ShowsOnlyItsFirstLineAsValue)
{
    TMillimetres mm;
    TMeshMarking_Annotation m(MeshAnchor({1, 2, 3}));
    m.Recalculate();
    // Without any annotation lines the value is an empty text, so the first line must not be read
    // unchecked.
    EXPECT_EQ(m.GetValueText(), "");
    m.Annotations = {"first", "second"};
    EXPECT_EQ(m.GetValueText(), "first");
    // The label text stays empty even with annotations present; the first line is available
    // through GetValueText only.
    EXPECT_EQ(Label(m), "");
    EXPECT_VEC_NEAR(m.LabelPoint, m.AnchorPoint, 0.0f);
    EXPECT_FALSE(m.DefaultScale);
    EXPECT_EQ(m.GetTypeCaption(), "Note");

    TOpenGLRecorder rec;
    m.Render(1.0f);
    // The label still lies on the anchor point, so no leader arrow is drawn.
    EXPECT_EQ(PrimsOf(Prims(rec), GL_TRIANGLE_FAN).size(), 0u);
    rec.Clear();
    // Lifts the label 5 above the anchor. The arrow head takes a third of the leader, which puts
    // its base at z = 3 + 5 / 3 = 4.67.
    m.MoveText({0, 0, 5});
    m.Recalculate();
    m.Render(1.0f);
    const auto fans = PrimsOf(Prims(rec), GL_TRIANGLE_FAN);
    ASSERT_EQ(fans.size(), 1u);
    // Toward the part: the base lies above the anchor.
    EXPECT_VEC_NEAR(fans[0].Vertices[0], (TVector3f{1, 2, 3 + 5.0f / 3.0f}), 1e-5);
    EXPECT_EQ(Info(m), (std::vector<std::string>{"Anchor point: (1.00/2.00/3.00)"}));
}

// ---------------------------------------------------------------- XML of every kind

TEST(MarkingKinds, EveryKindComesBackFromItsXml)
{
    TMillimetres mm;
    using A = std::unique_ptr<TMeshMarking_Anchor>;
    // The order in this list must follow the values of TMarkingType, starting at 1, because the
    // loop below derives the expected type and anchor count from the index. A new kind has to be
    // inserted at its enum position.
    std::vector<std::unique_ptr<TMeshMarking>> kinds;
    {
        // The line kinds need named anchors and empty them, so each marking gets its own set even
        // where the coordinates repeat.
        A l1 = MeshAnchor({0, 0, 0}, {1, 0, 0}), p = MeshAnchor({3, 4, 0});
        A l2 = MeshAnchor({0, 0, 0}, {1, 0, 0}), l3 = MeshAnchor({0, 0, 5}, {0, 1, 0});
        A l4 = MeshAnchor({0, 0, 0}, {1, 0, 0}), l5 = MeshAnchor({0, 0, 5}, {0, 1, 1});
        kinds.push_back(std::make_unique<TMeshMarking_Distance_PointPoint>(MeshAnchor({0, 0, 0}), MeshAnchor({1, 2, 2})));
        kinds.push_back(std::make_unique<TMeshMarking_Distance_PointLine>(l1, p));
        kinds.push_back(std::make_unique<TMeshMarking_PointFace>(MeshAnchor({1, 1, 4}), MeshAnchor({0, 0, 0})));
        kinds.push_back(std::make_unique<TMeshMarking_Distance_LineLine>(l2, l3));
        kinds.push_back(std::make_unique<TMeshMarking_Annotation>(MeshAnchor({1, 1, 1})));
        kinds.push_back(std::make_unique<TMeshMarking_CircleRadius>(MeshAnchor({5, 0, 0}), MeshAnchor({0, 5, 0}),
                                                                    MeshAnchor({-5, 0, 0})));
        kinds.push_back(std::make_unique<TMeshMarking_Sphere>(MeshAnchor({5, 0, 0}), MeshAnchor({0, 5, 0}),
                                                              MeshAnchor({-5, 0, 0}), MeshAnchor({0, 0, 5})));
        kinds.push_back(std::make_unique<TMeshMarking_Angle>(MeshAnchor({0, 0, 0}), MeshAnchor({1, 0, 0}),
                                                             MeshAnchor({1, 1, 0})));
        kinds.push_back(std::make_unique<TMeshMarking_WallThickness>(MeshAnchor({0, 0, 0}), MeshAnchor({0, 0, 2})));
        kinds.push_back(std::make_unique<TMeshMarking_Angle_LineLine>(l4, l5));
    }
    for (size_t i = 0; i < kinds.size(); ++i) {
        TMeshMarking& m = *kinds[i];
        EXPECT_EQ(m.GetMarkingType(), static_cast<TMarkingType>(i + 1));
        EXPECT_EQ(m.AnchorCount(), MarkingAnchorCounts[i + 1]);
        // A different number for each marking, so that an ID lost in the XML cannot pass as a
        // default value.
        m.ID = static_cast<int32_t>(i) + 40;
        m.Recalculate();
        TXMLNode node("marking");
        m.SaveToXML(node);
        EXPECT_EQ(MarkingTypeFromKey(node.GetValue("type")), m.GetMarkingType());
        // The anchors are restored first, since the constructors demand them. They are read from
        // the children anchor0, anchor1 and so on, in the order of the constructor's parameters.
        std::vector<A> anchors;
        for (int32_t k = 0; k < m.AnchorCount(); ++k) {
            const TXMLNode* an = node.FindChild("anchor" + std::to_string(k), true);
            // Checked before the loader for mesh anchors reads the node; all the markings above
            // were built on mesh anchors only.
            ASSERT_EQ(an->GetValue("type"), "mesh");
            anchors.push_back(TMeshMarking_MeshObjectAnchor::CreateFromXML(*an));
        }
        std::unique_ptr<TMeshMarking> back;
        // Two ways of handing over the anchors: the line kinds take the vector's elements by
        // reference and empty them, the others need an explicit move.
        switch (m.GetMarkingType()) {
        case mtPointPoint:
            back = std::make_unique<TMeshMarking_Distance_PointPoint>(std::move(anchors[0]), std::move(anchors[1]));
            break;
        case mtPointEdge:
            back = std::make_unique<TMeshMarking_Distance_PointLine>(anchors[0], anchors[1]);
            break;
        case mtPointFace:
            back = std::make_unique<TMeshMarking_PointFace>(std::move(anchors[0]), std::move(anchors[1]));
            break;
        case mtEdgeEdge:
            back = std::make_unique<TMeshMarking_Distance_LineLine>(anchors[0], anchors[1]);
            break;
        case mtAnnotation:
            back = std::make_unique<TMeshMarking_Annotation>(std::move(anchors[0]));
            break;
        case mtCircleRadius:
            back = std::make_unique<TMeshMarking_CircleRadius>(std::move(anchors[0]), std::move(anchors[1]),
                                                               std::move(anchors[2]));
            break;
        case mtSphereRadius:
            back = std::make_unique<TMeshMarking_Sphere>(std::move(anchors[0]), std::move(anchors[1]),
                                                         std::move(anchors[2]), std::move(anchors[3]));
            break;
        case mtAngle:
            back = std::make_unique<TMeshMarking_Angle>(std::move(anchors[0]), std::move(anchors[1]),
                                                        std::move(anchors[2]));
            break;
        case mtWallThickness:
            back = std::make_unique<TMeshMarking_WallThickness>(std::move(anchors[0]), std::move(anchors[1]));
            break;
        case mtAngleEdgeEdge:
            back = std::make_unique<TMeshMarking_Angle_LineLine>(anchors[0], anchors[1]);
            break;
        default:
            // FAIL leaves the test, so an unknown type never reaches the calls on back, which
            // would still be null.
            FAIL();
        }
        // LoadFromXML fills an already constructed marking, and Recalculate then derives its
        // results again from the restored anchors. Values compared before that would not be the
        // recalculated ones.
        back->LoadFromXML(node);
        back->Recalculate();
        TMarkingUnit u1, u2;
        EXPECT_EQ(back->ID, m.ID);
        // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the anchor coordinates
        // have to survive the XML without visible rounding.
        EXPECT_DOUBLE_EQ(back->GetValue(u2), m.GetValue(u1)) << MarkingTypeKeys[i + 1];
        EXPECT_EQ(u1, u2);
        EXPECT_EQ(back->GetValueText(), m.GetValueText());
        EXPECT_FALSE(back->GetTypeCaption().empty());
        // For an empty caption substr(0, 1) returns an empty string instead of throwing, so that
        // failure is reported by the check before.
        EXPECT_NE(back->GetTypeCaption().substr(0, 1), "%");
    }
}
