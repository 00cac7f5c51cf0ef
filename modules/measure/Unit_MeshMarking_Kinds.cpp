/*
 * Implements the kinds of measurement: distances between points, lines and faces, wall thickness,
 * circle and sphere diameters, angles and annotations. A constructor fixes the role of each anchor
 * by its index, and Recalculate turns the anchors into world points, a value and a label position.
 * Drawing, hit tests, labels and info texts read those stored results, so Recalculate has to run
 * before them and again after an anchor or TextVector changes. TextVector holds the label offset
 * in the frame of anchor 0, which lets a label follow its part. Values are kept in millimetres or
 * radians and converted when shown.
 */
#include "modules/measure/Unit_MeshMarking_Kinds.h"

#include <cmath>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ViewPort.h"
#include "modules/measure/Unit_MeshMarkingVectors.h"
#include "render/Unit_OpenGL.h"

namespace {

void Vertex(const TVector3f& P) { GL.glVertex3f(P.x, P.y, P.z); }

// The GL functions are pointers that can be null. Render and RenderPoints ask here first and add
// no drawing of their own when the answer is false.
bool CanDraw() { return GL.glBegin != nullptr && GL.glEnable != nullptr && GL.glDisable != nullptr; }

void Lines(std::initializer_list<TVector3f> Points)
{
    // Points count in pairs: four points are two separate segments, and an odd last point draws
    // nothing.
    GL.glBegin(GL_LINES);
    for (const TVector3f& p : Points)
        Vertex(p);
    GL.glEnd();
}

void LineStrip(std::initializer_list<TVector3f> Points)
{
    // Consecutive points are joined, so n points give n - 1 segments. A closed outline has to
    // repeat its first point at the end.
    GL.glBegin(GL_LINE_STRIP);
    for (const TVector3f& p : Points)
        Vertex(p);
    GL.glEnd();
}

void PointsGL(std::initializer_list<TVector3f> Points)
{
    GL.glBegin(GL_POINTS);
    for (const TVector3f& p : Points)
        Vertex(p);
    GL.glEnd();
}

void StippledLines(std::initializer_list<TVector3f> Points)
{
    GL.glEnable(GL_LINE_STIPPLE);
    // The pattern 0x5555 alternates set and clear bits and the factor 4 stretches each bit, which
    // gives dashes of four pixels with gaps of four.
    if (GL.glLineStipple != nullptr)
        GL.glLineStipple(4, 0x5555);
    Lines(Points);
    // Stippling is GL state, so it must go off again or the solid lines drawn next would be dashed
    // too.
    GL.glDisable(GL_LINE_STIPPLE);
}

// Direction runs towards the tip. Callers pass the plain difference of two points, so its length
// is not normalised.
struct TArrow {
    TVector3f Tip, Direction;
    float Size;
};

// Arrow heads lit in the line colour.
void LitArrows(int32_t Color, std::initializer_list<TArrow> Arrows)
{
    // Lighting is on for the arrow heads alone, because the lines take their colour from
    // SetGLColor. It is switched off at the end and not restored to an earlier state, so callers
    // find it off afterwards.
    GL.glEnable(GL_LIGHTING);
    const auto c = static_cast<uint32_t>(Color);
    SetGLMaterial(c, c, c, 2, 128.0f);
    for (const TArrow& a : Arrows)
        DrawArrowHeadGL(a.Tip, a.Direction, a.Size);
    GL.glDisable(GL_LIGHTING);
}

// Converts from stored to displayed units: with a LengthUnitFactor of 10, a distance of 25 reads
// 2.50.
std::string LengthText(float Value) { return Format("%.2f %s", Value / LengthUnitFactor, GetLengthUnitText()); }

std::string PointText(const char* Fmt, const TVector3f& P)
{
    // The format must hold three float fields, in the order x, y, z.
    const float f = LengthUnitFactor;
    return Format(Fmt, P.x / f, P.y / f, P.z / f);
}

std::string LineText(const char* Fmt, const TVector3f& A, const TVector3f& B)
{
    // The format must hold six float fields, first the three of A and then the three of B.
    const float f = LengthUnitFactor;
    return Format(Fmt, A.x / f, A.y / f, A.z / f, B.x / f, B.y / f, B.z / f);
}

void AddDeltaLines(std::vector<std::string>& Lines, const TVector3f& D)
{
    // The differences keep their sign, so the order of subtraction at the caller shows: (1,0,0)
    // minus (4,0,0) gives a dx of -3.00.
    const std::string u = GetLengthUnitText();
    const float f = LengthUnitFactor;
    Lines.push_back(Format("dx: %.2f %s", D.x / f, u));
    Lines.push_back(Format("dy: %.2f %s", D.y / f, u));
    Lines.push_back(Format("dz: %.2f %s", D.z / f, u));
}

// The dimension line of a measured segment S-E is moved by the label offset
// without its component along the segment, and the offset is stored back in
// anchor 0's frame, so a distance label only moves across its segment.
void ApplyDimensionOffset(TMeshMarking& M, const TVector3f& S, const TVector3f& E, TVector3f& DimensionOffset)
{
    const TMeshMarking_Anchor& a0 = *M.GetAnchor(0);
    TVector3f t;
    a0.TransformDirection(M.TextVector, t);
    const TVector3f d = MkSub(S, E);
    // A segment without length has no direction to remove from the offset, so it is handled apart.
    if (MkLengthSqr(d) > 0.0f) {
        const float l = MkLength(d);
        const TVector3f n = l > 0.0001f ? MkScale(d, 1.0f / l) : d;
        // Subtracts the part of the offset that runs along the segment. For S (0,0,0), E (10,0,0)
        // and an offset of (3,4,0), n is (-1,0,0), the dot product is -3 and (0,4,0) remains.
        DimensionOffset = MkSub(t, MkScale(n, MkDot(t, n)));
        // Storing the trimmed offset keeps sideways dragging from piling up in TextVector, where
        // it would show once the segment turns.
        AnchorDirectionToLocal(a0, DimensionOffset, M.TextVector);
    } else {
        DimensionOffset = M.TextVector;
    }
}

void TakeLineAnchors(TMeshMarking& M, std::unique_ptr<TMeshMarking_Anchor>& A, std::unique_ptr<TMeshMarking_Anchor>& B,
                     bool TestB)
{
    // Only checks; the anchors are moved by the constructors afterwards. Because they come by
    // reference, a raise here leaves them with the caller.
    if (A == nullptr || !A->IsMeshPoint())
        throw Exception("Invalid Line");
    // TestB is false for the point-line distance, whose second anchor is a point and needs no
    // direction.
    if (TestB && (B == nullptr || !B->IsMeshPoint()))
        throw Exception("Invalid Line");
    (void)M;
}

TVector3f LineDirection(const TMeshMarking_Anchor& A)
{
    // Callers add this vector to the anchor's position to get the second point of the line.
    TVector3f v;
    A.GetDirectionVector(dvtIsLineDirection, v);
    return v;
}

TVector3f Position(const TMeshMarking_Anchor& A)
{
    TVector3f p;
    A.GetPosition(p);
    return p;
}

} // namespace

// ---------------------------------------------------------------- point-point

TMeshMarking_Distance_PointPoint::TMeshMarking_Distance_PointPoint(std::unique_ptr<TMeshMarking_Anchor> AnchorA,
                                                                   std::unique_ptr<TMeshMarking_Anchor> AnchorB)
{
    UseZBuffer = true;
    DefaultScale = true;
    // The order gives the anchors their index: 0 is the first point and carries the label offset,
    // 1 is the second point.
    AddAnchor(std::move(AnchorA));
    AddAnchor(std::move(AnchorB));
}

std::string TMeshMarking_Distance_PointPoint::GetValueText() { return LengthText(Distance); }

std::string TMeshMarking_Distance_PointPoint::GetTypeCaption() { return GetText("MEASURING_DISTANCE_POINTPOINT"); }

void TMeshMarking_Distance_PointPoint::GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader,
                                                    std::string& Text)
{
    // The label sits on the middle of the shifted dimension line. For points (0,0,0) and (10,0,0)
    // with an offset of (0,4,0) that is (5,4,0).
    LabelPoint = MkAdd(MkMid(Point1, Point2), DimensionOffset);
    LeaderPoint = LabelPoint;
    HasLeader = false;
    Text = GetValueText();
}

void TMeshMarking_Distance_PointPoint::Render(float ArrowSize)
{
    if (!CanDraw())
        return;
    SetGLColor(static_cast<uint32_t>(LineColor), 1.0f);
    const TVector3f& o = DimensionOffset;
    // Draws the measured segment, the side line out to the dimension line, the dimension line and
    // the side line back. AnchorPoint2 and Point2 are equal after Recalculate, so the outline
    // closes.
    LineStrip({AnchorPoint2, Point1, MkAdd(Point1, o), MkAdd(Point2, o), Point2});
    // The directions are opposite, so both heads point outwards from the middle of the dimension
    // line.
    LitArrows(LineColor, {{MkAdd(Point1, o), MkSub(Point1, Point2), ArrowSize},
                          {MkAdd(Point2, o), MkSub(Point2, Point1), ArrowSize}});
}

void TMeshMarking_Distance_PointPoint::RenderPoints()
{
    TMeshMarking::RenderPoints();
    if (!CanDraw())
        return;
    // The midpoint is drawn because it can be picked: HitTest reports it as atCenter.
    PointsGL({MkMid(Point1, Point2)});
    // The squared limit stands for an offset of 0.01. Below it the dimension line practically
    // covers the measured segment, which then needs no line of its own.
    if (MkLengthSqr(DimensionOffset) > 0.0001f)
        Lines({Point1, Point2});
}

void TMeshMarking_Distance_PointPoint::Recalculate()
{
    // Has to come first, since the positions below are read from the anchors it updates.
    UpdateAnchors();
    Point1 = Position(*GetAnchor(0));
    AnchorPoint2 = Position(*GetAnchor(1));
    Point2 = AnchorPoint2;
    // Needs both end points, and trims TextVector as well as setting DimensionOffset.
    ApplyDimensionOffset(*this, Point1, Point2, DimensionOffset);
    Distance = MkLength(MkSub(Point1, Point2));
}

TMarking_AnchorType TMeshMarking_Distance_PointPoint::HitTest(const TViewPort& ViewPort,
                                                              const TWindowPoint& ScreenPoint, TVector3f& WorldPoint)
{
    TMarking_AnchorType r = TMeshMarking::HitTest(ViewPort, ScreenPoint, WorldPoint);
    const TVector3f m = MkMid(Point1, Point2);
    // The midpoint is tested last and overrides the base result. On a segment so short on screen
    // that an end point is also within the tolerance of 3, the midpoint wins.
    if (ScreenPointsNear(ScreenPoint, ViewPort.ProjectToWindow(m.x, m.y, m.z), 3)) {
        r = atCenter;
        WorldPoint = m;
    }
    return r;
}

std::unique_ptr<TMeshMarking_Anchor> TMeshMarking_Distance_PointPoint::CreateAnchorForHit(TMarking_AnchorType Hit)
{
    if (auto a = TMeshMarking::CreateAnchorForHit(Hit))
        return a;
    // The new anchor refers to this marking, so a marking that uses it must stand later in the
    // handler's list and is deleted together with this one.
    if (Hit == atCenter)
        return std::make_unique<TMeshMarking_DistanceCenterAnchor>(this);
    return nullptr;
}

double TMeshMarking_Distance_PointPoint::GetValue(TMarkingUnit& Unit)
{
    // The number is in millimetres whatever unit is displayed; GetValueText is the one that
    // converts.
    Unit = muMM;
    return Distance;
}

void TMeshMarking_Distance_PointPoint::GetInfoText(std::vector<std::string>* Lines)
{
    if (Lines == nullptr)
        return;
    // Earlier content is dropped, so the caller can reuse one list for several markings.
    Lines->clear();
    Lines->push_back(PointText("P1: (%.2f/%.2f/%.2f)", Point1));
    Lines->push_back(PointText("P2: (%.2f/%.2f/%.2f)", Point2));
    AddDeltaLines(*Lines, MkSub(Point1, Point2));
}

void TMeshMarking_Distance_PointPoint::GetEndPoints(TVector3f& P1, TVector3f& P2)
{
    P1 = Point1;
    P2 = AnchorPoint2;
}

// ---------------------------------------------------------------- wall thickness

std::string TMeshMarking_WallThickness::GetTypeCaption() { return GetText("MEASURING_WALLTHICKNESS"); }

void TMeshMarking_WallThickness::GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader,
                                              std::string& Text)
{
    // The inherited method supplies the position and the leader; its text is then replaced by one
    // with the "t=" prefix. GetValueText still answers without the prefix.
    TMeshMarking_Distance_PointPoint::GetLabelInfo(LabelPoint, LeaderPoint, HasLeader, Text);
    Text = Format("t=%.2f %s", Distance / LengthUnitFactor, GetLengthUnitText());
}

void TMeshMarking_WallThickness::Render(float)
{
    if (!CanDraw())
        return;
    SetGLColor(static_cast<uint32_t>(LineColor), 1.0f);
    const TVector3f& o = DimensionOffset;
    LineStrip({Point1, MkAdd(Point1, o), MkAdd(Point2, o), Point2, AnchorPoint2});
    // The arrow size passed in is ignored: a wall can be thin, and both heads keep the size 0.1.
    LitArrows(LineColor,
              {{MkAdd(Point1, o), MkSub(Point1, Point2), 0.1f}, {MkAdd(Point2, o), MkSub(Point2, Point1), 0.1f}});
}

// ---------------------------------------------------------------- point-line

TMeshMarking_Distance_PointLine::TMeshMarking_Distance_PointLine(std::unique_ptr<TMeshMarking_Anchor>& LineAnchor,
                                                                 std::unique_ptr<TMeshMarking_Anchor>& PointAnchor)
{
    UseZBuffer = true;
    // The check stands before the first move, so when it raises both anchors are still the
    // caller's.
    TakeLineAnchors(*this, LineAnchor, PointAnchor, false);
    DefaultScale = true;
    // Anchor 0 is the line and anchor 1 the point, so the label offset lives in the frame of the
    // line's part.
    AddAnchor(std::move(LineAnchor));
    AddAnchor(std::move(PointAnchor));
}

std::string TMeshMarking_Distance_PointLine::GetValueText() { return LengthText(Distance); }

std::string TMeshMarking_Distance_PointLine::GetTypeCaption() { return GetText("MEASURING_DISTANCE_POINTLINE"); }

void TMeshMarking_Distance_PointLine::GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader,
                                                   std::string& Text)
{
    LabelPoint = MkAdd(MkMid(SegmentEnd, Point), DimensionOffset);
    LeaderPoint = LabelPoint;
    HasLeader = false;
    Text = GetValueText();
}

void TMeshMarking_Distance_PointLine::Render(float ArrowSize)
{
    if (!CanDraw())
        return;
    SetGLColor(static_cast<uint32_t>(LineColor), 1.0f);
    const TVector3f& o = DimensionOffset;
    // FootPoint and SegmentEnd are equal after Recalculate, so the strip closes at the foot on the
    // line.
    LineStrip({FootPoint, Point, MkAdd(Point, o), MkAdd(SegmentEnd, o), SegmentEnd});
    Lines({LinePoint1, LinePoint2});
    // Links the foot to the picked edge with dashes, for a foot that does not fall on the edge
    // itself.
    StippledLines({FootPoint, LinePoint1});
    LitArrows(LineColor, {{MkAdd(Point, o), MkSub(Point, SegmentEnd), ArrowSize},
                          {MkAdd(SegmentEnd, o), MkSub(SegmentEnd, Point), ArrowSize}});
}

void TMeshMarking_Distance_PointLine::RenderPoints()
{
    TMeshMarking::RenderPoints();
    if (!CanDraw())
        return;
    PointsGL({FootPoint, LinePoint2});
    // Once the label has been dragged away, the measured distance is drawn in its true place as
    // well.
    if (MkLengthSqr(DimensionOffset) > 0.0001f)
        Lines({Point, SegmentEnd});
}

void TMeshMarking_Distance_PointLine::Recalculate()
{
    UpdateAnchors();
    LinePoint1 = Position(*GetAnchor(0));
    // The anchor gives a start and a direction; the second point of the line is their sum.
    LinePoint2 = MkAdd(LinePoint1, LineDirection(*GetAnchor(0)));
    Point = Position(*GetAnchor(1));
    // Yields the foot of the perpendicular. A line along x through the origin and the point
    // (4,3,0) give the foot (4,0,0) and a distance of 3.
    PointLineDistance(LinePoint1, LinePoint2, Point, FootPoint);
    SegmentEnd = FootPoint;
    // Trims the offset along the perpendicular, so it must follow the assignment of SegmentEnd.
    ApplyDimensionOffset(*this, Point, SegmentEnd, DimensionOffset);
    // Measured between the stored points, so the number shown always matches the segment drawn.
    Distance = MkLength(MkSub(Point, SegmentEnd));
}

TMarking_AnchorType TMeshMarking_Distance_PointLine::HitTest(const TViewPort& ViewPort,
                                                             const TWindowPoint& ScreenPoint, TVector3f& WorldPoint)
{
    TMarking_AnchorType r = TMeshMarking::HitTest(ViewPort, ScreenPoint, WorldPoint);
    // The foot overrides an anchor hit at the same place, as the midpoint does for the point-point
    // distance.
    if (ScreenPointsNear(ScreenPoint, ViewPort.ProjectToWindow(FootPoint.x, FootPoint.y, FootPoint.z), 3)) {
        r = atFootPoint;
        WorldPoint = FootPoint;
    }
    return r;
}

double TMeshMarking_Distance_PointLine::GetValue(TMarkingUnit& Unit)
{
    Unit = muMM;
    return Distance;
}

void TMeshMarking_Distance_PointLine::GetInfoText(std::vector<std::string>* Lines)
{
    if (Lines == nullptr)
        return;
    Lines->clear();
    Lines->push_back(GetText("MEASURING_LINE") +
                     LineText(": (%.2f/%.2f/%.2f)-(%.2f/%.2f/%.2f)", LinePoint1, LinePoint2));
    Lines->push_back(GetText("MEASURING_POINT") + PointText(": (%.2f/%.2f/%.2f)", Point));
    Lines->push_back(GetText("MEASURING_FOOTPOINT") + PointText(": (%.2f/%.2f/%.2f)", FootPoint));
    // The differences run from the foot to the point, so their signs tell on which side of the
    // line the point lies.
    AddDeltaLines(*Lines, MkSub(Point, FootPoint));
}

void TMeshMarking_Distance_PointLine::GetEndPoints(TVector3f& P1, TVector3f& P2)
{
    P1 = Point;
    P2 = FootPoint;
}

// ---------------------------------------------------------------- line-line

TMeshMarking_Distance_LineLine::TMeshMarking_Distance_LineLine(std::unique_ptr<TMeshMarking_Anchor>& Line1Anchor,
                                                               std::unique_ptr<TMeshMarking_Anchor>& Line2Anchor)
{
    UseZBuffer = true;
    // Both anchors must supply a line, and both are checked before either is moved.
    TakeLineAnchors(*this, Line1Anchor, Line2Anchor, true);
    DefaultScale = true;
    AddAnchor(std::move(Line1Anchor));
    AddAnchor(std::move(Line2Anchor));
}

std::string TMeshMarking_Distance_LineLine::GetValueText() { return LengthText(Distance); }

std::string TMeshMarking_Distance_LineLine::GetTypeCaption() { return GetText("MEASURING_DISTANCE_LINELINE"); }

void TMeshMarking_Distance_LineLine::GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader,
                                                  std::string& Text)
{
    LabelPoint = MkAdd(MkMid(SegmentEnd, ClosestPoint1), DimensionOffset);
    LeaderPoint = LabelPoint;
    HasLeader = false;
    Text = GetValueText();
}

void TMeshMarking_Distance_LineLine::Render(float ArrowSize)
{
    if (!CanDraw())
        return;
    SetGLColor(static_cast<uint32_t>(LineColor), 1.0f);
    const TVector3f& o = DimensionOffset;
    // SegmentEnd equals ClosestPoint2 after Recalculate, so the strip starts and ends on the
    // second line.
    LineStrip({ClosestPoint2, ClosestPoint1, MkAdd(ClosestPoint1, o), MkAdd(SegmentEnd, o), SegmentEnd});
    Lines({Line1Point1, Line1Point2, Line2Point1, Line2Point2});
    // Two dashed stretches, each from the start of a line to the closest point on it, which need
    // not fall on the picked edge.
    StippledLines({Line1Point1, ClosestPoint1, Line2Point1, ClosestPoint2});
    LitArrows(LineColor, {{MkAdd(ClosestPoint1, o), MkSub(ClosestPoint1, SegmentEnd), ArrowSize},
                          {MkAdd(SegmentEnd, o), MkSub(SegmentEnd, ClosestPoint1), ArrowSize}});
}

void TMeshMarking_Distance_LineLine::RenderPoints()
{
    TMeshMarking::RenderPoints();
    if (!CanDraw())
        return;
    PointsGL({ClosestPoint1, ClosestPoint2, Line1Point2, Line2Point2});
    if (MkLengthSqr(DimensionOffset) > 0.0001f)
        Lines({ClosestPoint1, ClosestPoint2});
    Lines({SegmentEnd, ClosestPoint1, Line1Point1, Line1Point2, Line2Point1, Line2Point2});
}

void TMeshMarking_Distance_LineLine::Recalculate()
{
    UpdateAnchors();
    Line1Point1 = Position(*GetAnchor(0));
    Line1Point2 = MkAdd(Line1Point1, LineDirection(*GetAnchor(0)));
    Line2Point1 = Position(*GetAnchor(1));
    Line2Point2 = MkAdd(Line2Point1, LineDirection(*GetAnchor(1)));
    // The closest points are the ends of the shortest connection. A line along x through the
    // origin and one along y at z = 5 give (0,0,0) and (0,0,5), so the distance is 5.
    LineLineClosestPoints(Line1Point1, Line1Point2, Line2Point1, Line2Point2, ClosestPoint1, ClosestPoint2);
    SegmentEnd = ClosestPoint2;
    // The connection takes the role of the measured segment: in that example the offset loses its
    // z part and the label moves in x and y.
    ApplyDimensionOffset(*this, ClosestPoint1, SegmentEnd, DimensionOffset);
    Distance = MkLength(MkSub(ClosestPoint1, SegmentEnd));
}

double TMeshMarking_Distance_LineLine::GetValue(TMarkingUnit& Unit)
{
    Unit = muMM;
    return Distance;
}

void TMeshMarking_Distance_LineLine::GetInfoText(std::vector<std::string>* Lines)
{
    if (Lines == nullptr)
        return;
    Lines->clear();
    const std::string line = GetText("MEASURING_LINE"), foot = GetText("MEASURING_FOOTPOINT");
    Lines->push_back(line + LineText("1: (%.2f/%.2f/%.2f)-(%.2f/%.2f/%.2f)", Line1Point1, Line1Point2));
    Lines->push_back(line + LineText("2: (%.2f/%.2f/%.2f)-(%.2f/%.2f/%.2f)", Line2Point1, Line2Point2));
    Lines->push_back(foot + PointText("1: (%.2f/%.2f/%.2f)", ClosestPoint1));
    Lines->push_back(foot + PointText("2: (%.2f/%.2f/%.2f)", ClosestPoint2));
    AddDeltaLines(*Lines, MkSub(ClosestPoint1, ClosestPoint2));
}

void TMeshMarking_Distance_LineLine::GetEndPoints(TVector3f& P1, TVector3f& P2)
{
    P1 = ClosestPoint1;
    P2 = ClosestPoint2;
}

// ---------------------------------------------------------------- circle

namespace {

std::string DiameterText(float Radius)
{
    // Takes a radius and prints the doubled value, so 2.5 reads 5.00 with a unit factor of 1.
    return Format("%s%.2f %s", GetText("GENERAL_DIAMETER"), 2.0f * Radius / LengthUnitFactor, GetLengthUnitText());
}

// The leader from the label to the diameter end, with an arrow head once
// the label is dragged away from it.
void RenderDiameterLeader(int32_t Color, const TVector3f& LabelPoint, const TVector3f& DiameterEnd, float ArrowSize)
{
    Lines({LabelPoint, DiameterEnd});
    const TVector3f d = MkSub(DiameterEnd, LabelPoint);
    // The length is in world units. The limit also keeps a zero vector from becoming an arrow
    // direction when the label sits on the diameter end.
    if (MkLength(d) > 1.0f)
        LitArrows(Color, {{DiameterEnd, d, ArrowSize}});
}

} // namespace

TMeshMarking_CircleRadius::TMeshMarking_CircleRadius(std::unique_ptr<TMeshMarking_Anchor> Anchor1,
                                                     std::unique_ptr<TMeshMarking_Anchor> Anchor2,
                                                     std::unique_ptr<TMeshMarking_Anchor> Anchor3)
{
    DefaultScale = true;
    // The three points define the circle alike, but anchor 0 has an extra role: the diameter
    // starts at its point and the label offset is kept in its frame.
    AddAnchor(std::move(Anchor1));
    AddAnchor(std::move(Anchor2));
    AddAnchor(std::move(Anchor3));
    UseZBuffer = true;
}

std::string TMeshMarking_CircleRadius::GetValueText() { return DiameterText(Radius); }

std::string TMeshMarking_CircleRadius::GetTypeCaption() { return GetText("MEASURING_DIAMETER"); }

void TMeshMarking_CircleRadius::GetLabelInfo(TVector3f& ALabelPoint, TVector3f& LeaderPoint, bool& HasLeader,
                                             std::string& Text)
{
    ALabelPoint = LabelPoint;
    // HasLeader stays false although a leader point is given, because Render draws that line
    // itself.
    LeaderPoint = DiameterEnd;
    HasLeader = false;
    Text = GetValueText();
}

void TMeshMarking_CircleRadius::Render(float ArrowSize)
{
    if (!CanDraw())
        return;
    SetGLColor(static_cast<uint32_t>(LineColor), 1.0f);
    DrawCircleGL(Centre, Points[0], Points[1], Radius);
    RenderDiameterLeader(LineColor, LabelPoint, DiameterEnd, ArrowSize);
}

void TMeshMarking_CircleRadius::RenderPoints()
{
    TMeshMarking::RenderPoints();
    if (!CanDraw())
        return;
    PointsGL({Centre});
    // The first point is repeated to close the triangle of the picked points.
    LineStrip({Points[0], Points[1], Points[2], Points[0]});
}

void TMeshMarking_CircleRadius::Recalculate()
{
    UpdateAnchors();
    for (int i = 0; i < 3; ++i)
        Points[i] = Position(*GetAnchor(i));
    bool ok = false;
    try {
        // Three points on one line have no circumcentre. Whether that raises or yields a number
        // that is not finite, ok stays false and the fallback below applies.
        const TVector3f c = TriangleCircumcentre(Points[0], Points[1], Points[2]);
        const float r = MkLength(MkSub(c, Points[0]));
        // Mirrors point 0 in the centre. For (0,0,0), (10,0,0) and (5,5,0) the centre is (5,0,0),
        // the radius 5 and the diameter end (10,0,0).
        const TVector3f e = MkSub(MkScale(c, 2.0f), Points[0]);
        TVector3f t;
        GetAnchor(0)->TransformDirection(TextVector, t);
        const TVector3f l = MkAdd(e, t);
        // Results are computed in locals and taken over together, so no field ever receives a
        // number that is not finite.
        if (MkFinite(c) && std::isfinite(r) && MkFinite(e) && MkFinite(l)) {
            Centre = c;
            Radius = r;
            DiameterEnd = e;
            LabelPoint = l;
            ok = true;
        }
    } catch (const Exception&) {
    }
    // A degenerate circle shrinks to point 0 with radius 0, so the value reads 0 and the centre
    // can still be projected for hit tests.
    if (!ok) {
        Centre = Points[0];
        Radius = 0.0f;
    }
}

TMarking_AnchorType TMeshMarking_CircleRadius::HitTest(const TViewPort& ViewPort, const TWindowPoint& ScreenPoint,
                                                       TVector3f& WorldPoint)
{
    TMarking_AnchorType r = TMeshMarking::HitTest(ViewPort, ScreenPoint, WorldPoint);
    if (ScreenPointsNear(ScreenPoint, ViewPort.ProjectToWindow(Centre.x, Centre.y, Centre.z), 3)) {
        // The centre overrides an anchor hit, which makes it available to CreateAnchorForHit for
        // building further markings on it.
        r = atCenter;
        WorldPoint = Centre;
    }
    return r;
}

std::unique_ptr<TMeshMarking_Anchor> TMeshMarking_CircleRadius::CreateAnchorForHit(TMarking_AnchorType Hit)
{
    if (auto a = TMeshMarking::CreateAnchorForHit(Hit))
        return a;
    if (Hit == atCenter)
        return std::make_unique<TMeshMarking_CircleCenterAnchor>(this);
    return nullptr;
}

double TMeshMarking_CircleRadius::GetValue(TMarkingUnit& Unit)
{
    Unit = muMM;
    // The value of a circle is its diameter, matching the label and the distance between the two
    // end points.
    return 2.0 * Radius;
}

void TMeshMarking_CircleRadius::GetInfoText(std::vector<std::string>* Lines)
{
    if (Lines == nullptr)
        return;
    Lines->clear();
    const std::string u = GetLengthUnitText();
    const float f = LengthUnitFactor;
    Lines->push_back(GetText("MEASURING_CENTERPOINT") + PointText(": (%.2f/%.2f/%.2f)", Centre));
    Lines->push_back(GetText("MEASURING_RADIUS") + Format(": %.2f %s", Radius / f, u));
    Lines->push_back(GetText("MEASURING_DIAMETER") + Format(": %.2f %s", 2.0f * Radius / f, u));
    // The constant M_PI makes this a double calculation. A radius of 5 with unit factors of 1
    // gives a perimeter of 31.42 and an area of 78.54.
    Lines->push_back(GetText("MEASURING_PERIMETER") + Format(": %.2f %s", 2.0 * M_PI * Radius / f, u));
    // The area has a unit factor of its own; the length factor is not squared here.
    Lines->push_back(GetText("MEASURING_AREA") +
                     Format(": %.2f %s", M_PI * Radius * Radius / AreaUnitFactor, GetAreaUnitText()));
}

void TMeshMarking_CircleRadius::GetEndPoints(TVector3f& P1, TVector3f& P2)
{
    // Opposite ends of one diameter, so their distance equals GetValue.
    P1 = Points[0];
    P2 = DiameterEnd;
}

// ---------------------------------------------------------------- sphere

TMeshMarking_Sphere::TMeshMarking_Sphere(std::unique_ptr<TMeshMarking_Anchor> Anchor1,
                                         std::unique_ptr<TMeshMarking_Anchor> Anchor2,
                                         std::unique_ptr<TMeshMarking_Anchor> Anchor3,
                                         std::unique_ptr<TMeshMarking_Anchor> Anchor4)
{
    DefaultScale = true;
    // The first three anchors define the base circle and the fourth fixes how far the sphere's
    // centre lies from that circle's plane.
    AddAnchor(std::move(Anchor1));
    AddAnchor(std::move(Anchor2));
    AddAnchor(std::move(Anchor3));
    AddAnchor(std::move(Anchor4));
    UseZBuffer = true;
}

std::string TMeshMarking_Sphere::GetValueText() { return DiameterText(Radius); }

std::string TMeshMarking_Sphere::GetTypeCaption() { return GetText("MEASURING_DIAMETER_SPHERE"); }

void TMeshMarking_Sphere::GetLabelInfo(TVector3f& ALabelPoint, TVector3f& LeaderPoint, bool& HasLeader,
                                       std::string& Text)
{
    ALabelPoint = LabelPoint;
    LeaderPoint = DiameterEnd;
    HasLeader = false;
    Text = GetValueText();
}

namespace {

// The ball as a GLU sphere of that many slices and stacks with smooth
// normals: slices turn about z, stacks run from +z to -z.
void DrawSphere(float Radius, int Slices, int Stacks)
{
    // Answers the position and passes the unit normal out through N; on a ball around the origin
    // they differ only by the factor Radius. Slice 0 halfway between the poles gives (Radius,0,0).
    auto point = [&](int Slice, int Stack, TVector3f& N) {
        const double theta = M_PI * Stack / Stacks;
        const double phi = 2.0 * M_PI * Slice / Slices;
        N = {static_cast<float>(std::sin(theta) * std::cos(phi)), static_cast<float>(std::sin(theta) * std::sin(phi)),
             static_cast<float>(std::cos(theta))};
        return MkScale(N, Radius);
    };
    for (int j = 0; j < Stacks; ++j) {
        GL.glBegin(GL_QUAD_STRIP);
        // The end value is included so that the strip returns to slice 0 and closes. With 25
        // slices that makes 26 pairs of vertices per strip.
        for (int i = 0; i <= Slices; ++i) {
            // Alternates between ring j and ring j + 1, the vertex order a quad strip expects.
            for (int k = 0; k < 2; ++k) {
                TVector3f n;
                const TVector3f p = point(i, j + k, n);
                const GLfloat nv[3] = {n.x, n.y, n.z};
                // GL attaches the current normal to a vertex when the vertex is issued, so the
                // normal has to go first.
                GL.glNormal3fv(nv);
                Vertex(p);
            }
        }
        GL.glEnd();
    }
}

} // namespace

void TMeshMarking_Sphere::Render(float ArrowSize)
{
    if (!CanDraw())
        return;
    SetGLColor(static_cast<uint32_t>(LineColor), 1.0f);
    // Three circles around the sphere's centre, each in the plane through the fourth point and one
    // of the first three.
    for (int i = 0; i < 3; ++i)
        DrawCircleGL(Centre, Points[3], Points[i], Radius);
    DrawCircleGL(BaseCircleCentre, Points[1], Points[2], BaseCircleRadius);
    // Only the translucent ball depends on these functions; the circles and the leader are drawn
    // without them too.
    if (GL.glPushMatrix != nullptr && GL.glTranslatef != nullptr && GL.glPopMatrix != nullptr) {
        GL.glPushMatrix();
        // DrawSphere works around the origin, so the matrix carries the ball to its place. The
        // push and pop keep that shift away from the leader drawn afterwards.
        GL.glTranslatef(Centre.x, Centre.y, Centre.z);
        GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        GL.glEnable(GL_BLEND);
        if (GL.glShadeModel != nullptr)
            GL.glShadeModel(GL_SMOOTH);
        GL.glEnable(GL_LIGHTING);
        SetGLMaterialColorAlpha(static_cast<uint32_t>(LineColor), 2, 0.3f, 0.3f);
        DrawSphere(Radius, 25, 25);
        // Lighting, shading and blending are set back to fixed values, off and flat, not to what
        // was set before the call.
        GL.glDisable(GL_LIGHTING);
        if (GL.glShadeModel != nullptr)
            GL.glShadeModel(GL_FLAT);
        GL.glDisable(GL_BLEND);
        GL.glPopMatrix();
    }
    RenderDiameterLeader(LineColor, LabelPoint, DiameterEnd, ArrowSize);
}

void TMeshMarking_Sphere::RenderPoints()
{
    TMeshMarking::RenderPoints();
    if (!CanDraw())
        return;
    PointsGL({Centre});
    // Spokes from the centre to the four picked points; they have the same length when the sphere
    // could be computed.
    Lines({Centre, Points[0], Centre, Points[1], Centre, Points[2], Centre, Points[3]});
}

void TMeshMarking_Sphere::Recalculate()
{
    UpdateAnchors();
    for (int i = 0; i < 4; ++i)
        Points[i] = Position(*GetAnchor(i));
    bool ok = false;
    try {
        const TVector3f c = TriangleCircumcentre(Points[0], Points[1], Points[2]);
        // The centre of the sphere lies on the line through the base circle's centre c along this
        // normal.
        const TVector3f n = MkNormalizedSafe(MkCross(MkSub(Points[1], Points[0]), MkSub(Points[2], Points[0])));
        // It also lies in the plane halfway between points 0 and 3, given by the midpoint m and
        // the direction w.
        const TVector3f m = MkMid(Points[0], Points[3]);
        const TVector3f w = MkNormalizedSafe(MkSub(Points[0], Points[3]));
        const float nw = MkDot(n, w);
        // Zero means that the axis runs parallel to the halfway plane, as with a fourth point in
        // the plane of the base circle, or that points 0 and 3 coincide. Neither fixes a centre.
        if (nw != 0.0f) {
            // Intersects the axis with the halfway plane. Points (3,0,0), (0,3,0), (-3,0,0) and
            // (0,0,9) give c at the origin, n = (0,0,1) and s = 4, hence the centre (0,0,4) and
            // the radius 5.
            const float s = (MkDot(m, w) - MkDot(c, w)) / nw;
            const TVector3f centre = MkAdd(c, MkScale(n, s));
            const float r = MkLength(MkSub(centre, Points[0]));
            const float br = MkLength(MkSub(c, Points[0]));
            // Point 0 mirrored in the centre; in that example (-3,0,8).
            const TVector3f e = MkSub(MkScale(centre, 2.0f), Points[0]);
            TVector3f t;
            GetAnchor(0)->TransformDirection(TextVector, t);
            const TVector3f l = MkAdd(e, t);
            if (std::isfinite(s) && MkFinite(centre) && std::isfinite(r) && std::isfinite(br) && MkFinite(l)) {
                BaseCircleCentre = c;
                Centre = centre;
                Radius = r;
                BaseCircleRadius = br;
                DiameterEnd = e;
                LabelPoint = l;
                ok = true;
            }
        }
    } catch (const Exception&) {
    }
    // Without a sphere the radius becomes 0, so diameter, surface and volume read 0.
    if (!ok) {
        Centre = Points[0];
        Radius = 0.0f;
    }
}

double TMeshMarking_Sphere::GetValue(TMarkingUnit& Unit)
{
    Unit = muMM;
    return 2.0 * Radius;
}

void TMeshMarking_Sphere::GetInfoText(std::vector<std::string>* Lines)
{
    if (Lines == nullptr)
        return;
    Lines->clear();
    const std::string u = GetLengthUnitText();
    const float f = LengthUnitFactor;
    // Squares and cubes are formed in double. A radius of 5 with unit factors of 1 gives a surface
    // of 314.16 and a volume of 523.60.
    const double r = Radius;
    Lines->push_back(GetText("MEASURING_CENTERPOINT") + PointText(": (%.2f/%.2f/%.2f)", Centre));
    Lines->push_back(GetText("MEASURING_RADIUS") + Format(": %.2f %s", Radius / f, u));
    Lines->push_back(GetText("MEASURING_DIAMETER") + Format(": %.2f %s", 2.0f * Radius / f, u));
    Lines->push_back(GetText("MEASURING_SURFACE") +
                     Format(": %.2f %s", 4.0 * M_PI * r * r / AreaUnitFactor, GetAreaUnitText()));
    Lines->push_back(GetText("MEASURING_VOLUME") +
                     Format(": %.2f %s", 4.0 * M_PI * r * r * r / 3.0 / VolumeUnitFactor, GetVolumeUnitText()));
}

void TMeshMarking_Sphere::GetEndPoints(TVector3f& P1, TVector3f& P2)
{
    P1 = Points[0];
    P2 = DiameterEnd;
}

// ---------------------------------------------------------------- angles

std::string TMeshMarking_AngleBase::GetValueText()
{
    // The angle is stored in radians and shown in degrees: half of pi reads 90.00.
    return Format("%.2f %s", AngleRadians / M_PI * 180.0, GetText("GENERAL_DEG"));
}

void TMeshMarking_AngleBase::GetLabelInfo(TVector3f& ALabelPoint, TVector3f& LeaderPoint, bool& HasLeader,
                                          std::string& Text)
{
    ALabelPoint = LabelPoint;
    LeaderPoint = LabelPoint;
    HasLeader = false;
    Text = GetValueText();
}

double TMeshMarking_AngleBase::GetValue(TMarkingUnit& Unit)
{
    // Callers have to look at Unit, since the angle kinds answer degrees where the others answer
    // millimetres.
    Unit = muDegree;
    return AngleRadians / M_PI * 180.0;
}

void TMeshMarking_AngleBase::ApplyArmRule(const TVector3f& A, const TVector3f& R1, const TVector3f& R2)
{
    const float l1 = MkLength(R1), l2 = MkLength(R2);
    // An arm without length has no direction. The angle becomes 0 and the label goes to the apex,
    // and leaving here avoids the divisions by l1 and l2.
    if (l1 == 0.0f || l2 == 0.0f) {
        AngleRadians = 0.0f;
        LabelPoint = A;
        return;
    }
    // The longer arm sets the size for both, so the drawing is symmetric. R1 = (4,0,0) and R2 =
    // (0,2,0) give ArmLength 4 and the drawn arms (6,0,0) and (0,6,0).
    ArmLength = l2 > l1 ? l2 : l1;
    const TVector3f r1 = MkScale(R1, ArmLength / l1 * 1.5f);
    const TVector3f r2 = MkScale(R2, ArmLength / l2 * 1.5f);
    const TVector3f b = MkAdd(r1, r2);
    // Arms in opposite directions cancel out and leave no bisector, so the label is tied to the
    // apex. Otherwise the point lies at 0.75 of ArmLength along the bisector, which is on the arc.
    if (MkLengthSqr(b) < 0.0001f)
        BisectorPoint = A;
    else
        BisectorPoint = MkAdd(A, MkScale(b, 0.75f * ArmLength / MkLength(b)));
    TVector3f t;
    GetAnchor(0)->TransformDirection(TextVector, t);
    LabelPoint = MkAdd(BisectorPoint, t);
    // The arm ends now hold the stretched ends used for drawing, replacing what Recalculate may
    // have put there. R1 and R2 are separate vectors, so they are not disturbed.
    ArmEnd1 = MkAdd(A, r1);
    ArmEnd2 = MkAdd(A, r2);
    // The cosine in double: in single precision nearly parallel arms lose
    // so much that a straight angle would show a few hundredths of a degree.
    const TVector3d d1{r1.x, r1.y, r1.z}, d2{r2.x, r2.y, r2.z};
    const double n1 = std::sqrt(d1.x * d1.x + d1.y * d1.y + d1.z * d1.z);
    const double n2 = std::sqrt(d2.x * d2.x + d2.y * d2.y + d2.z * d2.z);
    const double c =
        n1 <= 0.0001 || n2 <= 0.0001 ? 0.0 : (d1.x * d2.x + d1.y * d2.y + d1.z * d2.z) / (n1 * n2);
    // Rounding can push the cosine slightly past 1 or -1, where acos would answer NaN.
    if (c >= 1.0)
        AngleRadians = 0.0f;
    else if (c <= -1.0)
        AngleRadians = static_cast<float>(M_PI);
    else
        AngleRadians = static_cast<float>(std::acos(c));
}

void TMeshMarking_AngleBase::Render(float ArrowSize)
{
    if (!CanDraw())
        return;
    SetGLColor(static_cast<uint32_t>(LineColor), 1.0f);
    // The arms are 1.5 ArmLength long, so their middle lies at 0.75 ArmLength, exactly the radius
    // of the arc below. The drawn halves therefore start where the arc meets them.
    const TVector3f m1 = MkAdd(Apex, MkScale(MkSub(ArmEnd1, Apex), 0.5f));
    const TVector3f m2 = MkAdd(Apex, MkScale(MkSub(ArmEnd2, Apex), 0.5f));
    Lines({m1, ArmEnd1, m2, ArmEnd2});
    DrawArcGL(Apex, ArmEnd1, ArmEnd2, 0.75f * ArmLength, -AngleRadians);
    // Ties a dragged label to the arc; the arrow head follows only when the distance exceeds 1.
    Lines({LabelPoint, BisectorPoint});
    const TVector3f d = MkSub(BisectorPoint, LabelPoint);
    if (MkLength(d) > 1.0f)
        LitArrows(LineColor, {{BisectorPoint, d, ArrowSize}});
}

TMeshMarking_Angle::TMeshMarking_Angle(std::unique_ptr<TMeshMarking_Anchor> ApexAnchor,
                                       std::unique_ptr<TMeshMarking_Anchor> Arm1Anchor,
                                       std::unique_ptr<TMeshMarking_Anchor> Arm2Anchor)
{
    // Anchor 0 is the apex and also the frame of the label offset; 1 and 2 are points on the two
    // arms.
    AddAnchor(std::move(ApexAnchor));
    AddAnchor(std::move(Arm1Anchor));
    AddAnchor(std::move(Arm2Anchor));
    DefaultScale = false;
    // Puts the angles in the handler's pass for markings without the depth buffer.
    UseZBuffer = false;
}

std::string TMeshMarking_Angle::GetTypeCaption() { return GetText("MEASURING_ANGLE"); }

void TMeshMarking_Angle::RenderPoints()
{
    TMeshMarking::RenderPoints();
    if (!CanDraw())
        return;
    const TVector3f m1 = MkAdd(Apex, MkScale(MkSub(ArmEnd1, Apex), 0.5f));
    const TVector3f m2 = MkAdd(Apex, MkScale(MkSub(ArmEnd2, Apex), 0.5f));
    // Adds the inner halves of the arms, the part between arc and apex that Render leaves out.
    LineStrip({m1, Apex, m2});
}

void TMeshMarking_Angle::Recalculate()
{
    UpdateAnchors();
    Apex = Position(*GetAnchor(0));
    ArmEnd1 = Position(*GetAnchor(1));
    ArmEnd2 = Position(*GetAnchor(2));
    // The arms go in as vectors from the apex. ApplyArmRule then overwrites the two arm ends, so
    // they must be read from the anchors again on each recalculation.
    ApplyArmRule(Apex, MkSub(ArmEnd1, Apex), MkSub(ArmEnd2, Apex));
}

void TMeshMarking_Angle::GetInfoText(std::vector<std::string>* Lines)
{
    if (Lines == nullptr)
        return;
    Lines->clear();
    const std::string blade = GetText("MEASURING_BLADEPOINT");
    Lines->push_back(GetText("MEASURING_APEX") + PointText(": (%.2f/%.2f/%.2f)", Apex));
    Lines->push_back(blade + PointText("1: (%.2f/%.2f/%.2f)", ArmEnd1));
    Lines->push_back(blade + PointText("2: (%.2f/%.2f/%.2f)", ArmEnd2));
    Lines->push_back(GetText("MEASURING_ANGLE") +
                     Format(": %.2f%s", AngleRadians / M_PI * 180.0, GetText("GENERAL_DEG")));
}

TMeshMarking_Angle_LineLine::TMeshMarking_Angle_LineLine(std::unique_ptr<TMeshMarking_Anchor>& Line1Anchor,
                                                         std::unique_ptr<TMeshMarking_Anchor>& Line2Anchor)
{
    UseZBuffer = false;
    // Raises before an anchor is moved, so a failed construction leaves both with the caller.
    TakeLineAnchors(*this, Line1Anchor, Line2Anchor, true);
    DefaultScale = false;
    AddAnchor(std::move(Line1Anchor));
    AddAnchor(std::move(Line2Anchor));
}

std::string TMeshMarking_Angle_LineLine::GetTypeCaption() { return GetText("MEASURING_ANGLE_LINELINE"); }

void TMeshMarking_Angle_LineLine::RenderPoints()
{
    TMeshMarking::RenderPoints();
    if (!CanDraw())
        return;
    const TVector3f m1 = MkAdd(Apex, MkScale(MkSub(ArmEnd1, Apex), 0.5f));
    const TVector3f m2 = MkAdd(Apex, MkScale(MkSub(ArmEnd2, Apex), 0.5f));
    PointsGL({ClosestPoint1, ClosestPoint2, Line1Point1, Line2Point1, Line1Point2, Line2Point2});
    // Ten points make five segments: the two lines, the inner halves of both arms and the
    // connection between the closest points.
    Lines({Line1Point1, Line1Point2, Line2Point1, Line2Point2, m2, ClosestPoint1, m1, ClosestPoint1, ClosestPoint1,
           ClosestPoint2});
}

void TMeshMarking_Angle_LineLine::Recalculate()
{
    UpdateAnchors();
    Line1Point1 = Position(*GetAnchor(0));
    Line1Point2 = MkAdd(Line1Point1, LineDirection(*GetAnchor(0)));
    Line2Point1 = Position(*GetAnchor(1));
    Line2Point2 = MkAdd(Line2Point1, LineDirection(*GetAnchor(1)));
    LineLineClosestPoints(Line1Point1, Line1Point2, Line2Point1, Line2Point2, ClosestPoint1, ClosestPoint2);
    // Lines in space need not meet, so the apex is placed on the first line, at its point closest
    // to the second.
    Apex = ClosestPoint1;
    TVector3f r1 = MkSub(Line1Point2, ClosestPoint1);
    const TVector3f r1b = MkSub(Line1Point1, ClosestPoint1);
    // Takes the end farther from the apex. If the edge (0,0,0)-(10,0,0) meets the other line at
    // (10,0,0), the first candidate has no length and (-10,0,0) is used. At equal lengths the
    // first candidate stays.
    if (MkLength(r1b) > MkLength(r1))
        r1 = r1b;
    TVector3f r2 = MkSub(Line2Point2, ClosestPoint2);
    const TVector3f r2b = MkSub(Line2Point1, ClosestPoint2);
    if (MkLength(r2b) > MkLength(r2))
        r2 = r2b;
    ApplyArmRule(Apex, r1, r2);
}

void TMeshMarking_Angle_LineLine::GetInfoText(std::vector<std::string>* Lines)
{
    if (Lines == nullptr)
        return;
    Lines->clear();
    const std::string line = GetText("MEASURING_LINE"), foot = GetText("MEASURING_FOOTPOINT");
    Lines->push_back(line + LineText("1: (%.2f/%.2f/%.2f)-(%.2f/%.2f/%.2f)", Line1Point1, Line1Point2));
    Lines->push_back(line + LineText("2: (%.2f/%.2f/%.2f)-(%.2f/%.2f/%.2f)", Line2Point1, Line2Point2));
    Lines->push_back(foot + PointText("1: (%.2f/%.2f/%.2f)", ClosestPoint1));
    Lines->push_back(foot + PointText("2: (%.2f/%.2f/%.2f)", ClosestPoint2));
    Lines->push_back(GetText("MEASURING_APEX") + PointText(": (%.2f/%.2f/%.2f)", Apex));
    Lines->push_back(GetText("MEASURING_ANGLE") +
                     Format(": %.2f%s", AngleRadians / M_PI * 180.0, GetText("GENERAL_DEG")));
}

// ---------------------------------------------------------------- point-face

TMeshMarking_PointFace::TMeshMarking_PointFace(std::unique_ptr<TMeshMarking_Anchor> PointAnchor,
                                               std::unique_ptr<TMeshMarking_Anchor> PlaneAnchor)
{
    // Tested before the move below, which leaves PlaneAnchor null.
    const bool planeOk = PlaneAnchor != nullptr && PlaneAnchor->IsMeshPoint();
    // The point is anchor 0 and the plane anchor 1, the reverse of the point-line distance where
    // the line comes first.
    AddAnchor(std::move(PointAnchor));
    AddAnchor(std::move(PlaneAnchor));
    DefaultScale = true;
    // The anchors are members by now: the unwinding destructor frees them.
    if (!planeOk)
        throw Exception("Invalid Plane");
    UseZBuffer = true;
}

std::string TMeshMarking_PointFace::GetValueText() { return LengthText(Distance); }

std::string TMeshMarking_PointFace::GetTypeCaption() { return GetText("MEASURING_DISTANCE_POINTFACE"); }

void TMeshMarking_PointFace::GetLabelInfo(TVector3f& LabelPoint, TVector3f& LeaderPoint, bool& HasLeader,
                                          std::string& Text)
{
    LabelPoint = MkAdd(MkMid(FootPoint, Point), DimensionOffset);
    LeaderPoint = LabelPoint;
    HasLeader = false;
    Text = GetValueText();
}

void TMeshMarking_PointFace::Render(float ArrowSize)
{
    if (!CanDraw())
        return;
    SetGLColor(static_cast<uint32_t>(LineColor), 1.0f);
    TVector3f u = MkSub(FootPoint, PlanePoint);
    // The cross product with the normal gives a direction that lies in the plane and is
    // perpendicular to u. Together they span the square drawn around the foot.
    TVector3f w = MkCross(u, PlaneNormal);
    // Very short vectors are left as they are, since their direction means little. With the foot
    // on the plane point both are zero and the square shrinks to the foot.
    if (MkLengthSqr(u) > 0.001f)
        u = MkNormalizedSafe(u);
    if (MkLengthSqr(w) > 0.001f)
        w = MkNormalizedSafe(w);
    // Unit vectors are stretched to 2, so the square has sides of 4 with the foot in the middle.
    const TVector3f e1 = MkScale(u, 2.0f), e2 = MkScale(w, 2.0f);
    const TVector3f& f = FootPoint;
    Lines({MkAdd(f, e1), MkSub(f, e1), MkAdd(f, e2), MkSub(f, e2)});
    // Goes round the four corners and returns to the first one to close the outline.
    LineStrip({MkAdd(MkAdd(f, e1), e2), MkAdd(MkSub(f, e1), e2), MkSub(MkSub(f, e1), e2), MkSub(MkAdd(f, e1), e2),
               MkAdd(MkAdd(f, e1), e2)});
    const TVector3f& o = DimensionOffset;
    LineStrip({FootPoint, MkAdd(FootPoint, o), MkAdd(Point, o), Point});
    LitArrows(LineColor, {{MkAdd(FootPoint, o), MkSub(FootPoint, Point), ArrowSize},
                          {MkAdd(Point, o), MkSub(Point, FootPoint), ArrowSize}});
}

void TMeshMarking_PointFace::RenderPoints()
{
    TMeshMarking::RenderPoints();
    if (!CanDraw())
        return;
    PointsGL({FootPoint});
    // Shows how the result came about: from the picked point of the plane to the foot and up to
    // the measured point.
    LineStrip({PlanePoint, FootPoint, Point});
}

void TMeshMarking_PointFace::Recalculate()
{
    UpdateAnchors();
    Point = Position(*GetAnchor(0));
    PlanePoint = Position(*GetAnchor(1));
    GetAnchor(1)->GetDirectionVector(dvtIsFaceNormal, PlaneNormal);
    // Written with "not greater" so that a NaN length leaves here too. The foot, the distance and
    // the offset then keep their previous values.
    if (!(MkLengthSqr(PlaneNormal) > 0.0f))
        return;
    PlaneNormal = MkNormalizedSafe(PlaneNormal);
    // The signed way from the point to the plane along the normal. For the plane z = 2 with normal
    // (0,0,1) and the point (1,1,5), s is -3, the foot (1,1,2) and the distance 3.
    const float s = MkDot(PlaneNormal, PlanePoint) - MkDot(PlaneNormal, Point);
    FootPoint = MkAdd(Point, MkScale(PlaneNormal, s));
    TVector3f t;
    GetAnchor(0)->TransformDirection(TextVector, t);
    // Follows the rule of ApplyDimensionOffset but uses the plane normal, which gives a direction
    // even when the point lies in the plane and the segment has no length.
    DimensionOffset = MkSub(t, MkScale(PlaneNormal, MkDot(t, PlaneNormal)));
    AnchorDirectionToLocal(*GetAnchor(0), DimensionOffset, TextVector);
    // The value does not tell on which side of the plane the point lies.
    Distance = std::fabs(s);
}

double TMeshMarking_PointFace::GetValue(TMarkingUnit& Unit)
{
    Unit = muMM;
    return Distance;
}

void TMeshMarking_PointFace::GetInfoText(std::vector<std::string>* Lines)
{
    if (Lines == nullptr)
        return;
    Lines->clear();
    Lines->push_back(GetText("MEASURING_POINT") + PointText(": (%.2f/%.2f/%.2f)", Point));
    Lines->push_back(GetText("MEASURING_FOOTPOINT") + PointText(": (%.2f/%.2f/%.2f)", FootPoint));
    AddDeltaLines(*Lines, MkSub(Point, FootPoint));
}

void TMeshMarking_PointFace::GetEndPoints(TVector3f& P1, TVector3f& P2)
{
    P1 = Point;
    P2 = FootPoint;
}

// ---------------------------------------------------------------- annotation

TMeshMarking_Annotation::TMeshMarking_Annotation(std::unique_ptr<TMeshMarking_Anchor> Anchor)
{
    UseZBuffer = true;
    DefaultScale = false;
    AddAnchor(std::move(Anchor));
}

// An annotation has no number, so its first text stands in; without texts the answer is an empty
// string.
std::string TMeshMarking_Annotation::GetValueText() { return Annotations.empty() ? std::string() : Annotations[0]; }

std::string TMeshMarking_Annotation::GetTypeCaption() { return GetText("MEASURING_ANNOTATION"); }

void TMeshMarking_Annotation::GetLabelInfo(TVector3f& ALabelPoint, TVector3f& LeaderPoint, bool& HasLeader,
                                           std::string& Text)
{
    ALabelPoint = LabelPoint;
    LeaderPoint = AnchorPoint;
    HasLeader = true;
    // The text is left empty here, and unlike the other kinds the annotation reports a leader,
    // from the label to the anchor point.
    Text.clear();
}

void TMeshMarking_Annotation::Render(float ArrowSize)
{
    if (!CanDraw())
        return;
    SetGLColor(static_cast<uint32_t>(LineColor), 1.0f);
    Lines({AnchorPoint, LabelPoint});
    const TVector3f d = MkSub(AnchorPoint, LabelPoint);
    // The head points at the annotated spot and is left out while the label is within a distance
    // of 1.
    if (MkLength(d) > 1.0f)
        LitArrows(LineColor, {{AnchorPoint, d, ArrowSize}});
}

void TMeshMarking_Annotation::Recalculate()
{
    UpdateAnchors();
    AnchorPoint = Position(*GetAnchor(0));
    TVector3f t;
    // The offset turns with the part of anchor 0. No component is removed, so this label can be
    // dragged in any direction, unlike a distance label.
    GetAnchor(0)->TransformDirection(TextVector, t);
    LabelPoint = MkAdd(AnchorPoint, t);
}

void TMeshMarking_Annotation::GetInfoText(std::vector<std::string>* Lines)
{
    if (Lines == nullptr)
        return;
    Lines->clear();
    Lines->push_back(GetText("MEASURING_ANCHORPOINT") + PointText(": (%.2f/%.2f/%.2f)", AnchorPoint));
}
