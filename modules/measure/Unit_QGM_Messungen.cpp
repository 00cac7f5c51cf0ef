/*
 * Turns picks on a part's mesh into measurement markings and draws a live preview of the one being
 * taken. UpdateHover feeds the spot under the cursor into the preview, while a click goes through
 * AddMeshPick or AddAnchorStep into AddStep. Once the mode has its picks, BuildMarking makes the
 * anchors and passes the finished marking to the marking handler. The step list and the preview's
 * PickCount advance together, and ResetSteps clears both. Steps picked on a mesh hold local
 * coordinates of the part, while preview, hover and highlight points are in world coordinates.
 */
#include "modules/measure/Unit_QGM_Messungen.h"

#include <cmath>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/containers/Unit_ModuleEventHandler.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ViewPort.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshPlaneIntersection.h"
#include "modules/measure/Unit_MeshMarking.h"
#include "modules/measure/Unit_MeshMarkingHandler.h"
#include "modules/measure/Unit_MeshMarking_Kinds.h"
#include "modules/measure/Unit_MeshMarkingVectors.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_PortableTextRenderer.h"

namespace {

// Without settings, or with settings that have no colour table, Default stands, so callers need
// not check for either.
uint32_t NamedColor(const char* Name, uint32_t Default)
{
    TSettings* s = GlobalSettings();
    return s != nullptr && s->Colors != nullptr ? s->Colors->GetColor(Name) : Default;
}

uint32_t AnchorsColor() { return NamedColor("measurement_preview_anchors", ColorRGB(255, 255, 0)); }
uint32_t ElementsColor() { return NamedColor("measurement_preview_elements", ColorRGB(0, 144, 255)); }

// The GL functions are pointers that can be null. The drawing helpers return early when one of
// these three is missing, and test optional ones such as glLineWidth separately at the place of
// use.
bool CanDraw() { return GL.glBegin != nullptr && GL.glEnable != nullptr && GL.glDisable != nullptr; }

void Vertex(const TVector3f& P) { GL.glVertex3f(P.x, P.y, P.z); }

// D is in model units; dividing by LengthUnitFactor gives the displayed unit. With a factor of
// 25.4, a D of 50.8 is shown as 2.00.
std::string LengthLabel(float D) { return Format("%.2f %s", D / LengthUnitFactor, GetLengthUnitText()); }

// Expects the diameter, so callers that have a radius pass twice its value.
std::string DiameterLabel(float D)
{
    return Format("%s%.2f %s", GetText("GENERAL_DIAMETER"), D / LengthUnitFactor, GetLengthUnitText());
}

// Lines and their end points in the anchor colour: width 2, points of 6.
void DrawSegments(std::initializer_list<TVector3f> Lines, std::initializer_list<TVector3f> Points)
{
    if (!CanDraw())
        return;
    SetGLColor(AnchorsColor(), 1.0f);
    if (GL.glLineWidth != nullptr)
        GL.glLineWidth(2.0f);
    GL.glBegin(GL_LINES);
    // GL_LINES takes the points in pairs: {P1, foot, P2, P3} draws P1 to foot and P2 to P3, not a
    // connected path. The list therefore needs an even length.
    for (const TVector3f& p : Lines)
        Vertex(p);
    GL.glEnd();
    if (GL.glPointSize != nullptr)
        GL.glPointSize(6.0f);
    GL.glBegin(GL_POINTS);
    for (const TVector3f& p : Points)
        Vertex(p);
    GL.glEnd();
    // GL keeps line width and point size between draws, so both go back to 1 or later drawing
    // would inherit them.
    if (GL.glLineWidth != nullptr)
        GL.glLineWidth(1.0f);
    if (GL.glPointSize != nullptr)
        GL.glPointSize(1.0f);
}

// The preview's circles and arcs, as segments.
void DrawBuffer(const TGLPointVertexBuffer& Buffer)
{
    if (!CanDraw() || Buffer.PointCount() < 2)
        return;
    SetGLColor(AnchorsColor(), 1.0f);
    if (GL.glLineWidth != nullptr)
        GL.glLineWidth(2.0f);
    GL.glBegin(GL_LINES);
    // Two points form one segment. The test on i + 1 leaves out a last point without a partner.
    for (int32_t i = 0; i + 1 < Buffer.PointCount(); i += 2) {
        Vertex(Buffer.GetPoints()[i]);
        Vertex(Buffer.GetPoints()[i + 1]);
    }
    GL.glEnd();
    if (GL.glLineWidth != nullptr)
        GL.glLineWidth(1.0f);
}

// Segments of the arc about Centre from the direction of A through Angle
// radians toward B, one per degree or less.
void AddArcLines(TGLPointVertexBuffer& Buffer, const TVector3f& Centre, const TVector3f& A, const TVector3f& B,
                 float Radius, float Angle)
{
    const TVector3f u = MkNormalizedSafe(MkSub(A, Centre));
    const TVector3f w = MkSub(B, Centre);
    // Takes from B's direction the part that runs along u. What remains is perpendicular to u in
    // the plane of A, Centre and B, so cosine on u and sine on s sweep from A toward B. B need not
    // lie on the arc's radius.
    TVector3f s = MkSub(w, MkScale(u, MkDot(w, u)));
    s = MkNormalizedSafe(s);
    // Rounded up so that no segment spans more than a degree: 45.5 degrees give 46 segments of
    // about 0.99 degrees. The lower bound of 1 keeps the division by n below valid for an angle of
    // 0.
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(Angle) * 180.0 / M_PI)));
    auto at = [&](int i) {
        // Worked out from i each time instead of adding up a step, so rounding errors do not grow
        // along the arc.
        const double t = static_cast<double>(Angle) * i / n;
        return MkAdd(Centre, MkScale(MkAdd(MkScale(u, static_cast<float>(std::cos(t))),
                                           MkScale(s, static_cast<float>(std::sin(t)))),
                                     Radius));
    };
    for (int i = 0; i < n; ++i)
        Buffer.AddLine(at(i), at(i + 1));
}

// The angle between two arms at Apex, each lengthened to 1.5 times the
// longer one, with its arc; answers the angle in degrees and the label
// point on the arc.
float AddAngle(TGLPointVertexBuffer& Buffer, const TVector3f& Apex, const TVector3f& R1, const TVector3f& R2,
               TVector3f& LabelPoint)
{
    const float l1 = MkLength(R1), l2 = MkLength(R2);
    LabelPoint = Apex;
    // An arm this short has no usable direction and would be divided by below. Nothing is added to
    // the buffer then, the angle is 0 and the label point stays at the apex.
    if (l1 < 0.00001f || l2 < 0.00001f)
        return 0.0f;
    // Both arms get the same drawn length. Arms of 10 and 4 are both drawn 15 long, and the arc,
    // at three quarters of that, has a radius of 11.25.
    const float arm = 1.5f * std::max(l1, l2);
    const TVector3f e1 = MkAdd(Apex, MkScale(R1, arm / l1));
    const TVector3f e2 = MkAdd(Apex, MkScale(R2, arm / l2));
    const double c = (static_cast<double>(R1.x) * R2.x + static_cast<double>(R1.y) * R2.y +
                      static_cast<double>(R1.z) * R2.z) /
                     (static_cast<double>(l1) * l2);
    // Rounding can push the cosine of nearly parallel arms just past 1 or -1, where acos gives
    // NaN; the clamp prevents that.
    const float angle = static_cast<float>(std::acos(std::clamp(c, -1.0, 1.0)));
    Buffer.AddLine(Apex, e1);
    Buffer.AddLine(Apex, e2);
    AddArcLines(Buffer, Apex, e1, e2, 0.75f * arm, angle);
    const TVector3f u1 = MkScale(R1, 1.0f / l1), u2 = MkScale(R2, 1.0f / l2);
    // The sum of two unit vectors points along the bisector, which puts the label in the middle of
    // the arc. For arms in opposite directions the sum is almost zero and gives no direction, so
    // the label goes to the end of the first arm instead.
    const TVector3f b = MkAdd(u1, u2);
    LabelPoint = MkLengthSqr(b) < 1e-8f ? e1 : MkAdd(Apex, MkScale(b, 0.75f * arm / MkLength(b)));
    return static_cast<float>(angle * 180.0 / M_PI);
}

std::string AngleLabel(float Degrees) { return Format("%.2f %s", Degrees, GetText("GENERAL_DEG")); }

// The square in the plane through P with unit normal N, centred on the
// projection of the box centre, half side half the box diagonal.
void DrawPlaneSquare(const TVector3f& P, const TVector3f& N, const TOutbox& Box)
{
    if (!CanDraw())
        return;
    const TVector3f bmin{Box.Min.x, Box.Min.y, Box.Min.z}, bmax{Box.Max.x, Box.Max.y, Box.Max.z};
    const TVector3f bc = MkMid(bmin, bmax);
    // Half the diagonal is the farthest any box corner lies from the centre, so the square covers
    // the box's projection onto the plane however the plane is tilted.
    const float half = 0.5f * MkLength(MkSub(bmax, bmin));
    // Moves the box centre along N by its signed distance to the plane. With the plane z = 0, N =
    // (0, 0, 1) and a box centre of (5, 5, 3), c becomes (5, 5, 0). This holds only for an N of
    // length 1.
    const TVector3f c = MkSub(bc, MkScale(N, MkDot(MkSub(bc, P), N)));
    // An auxiliary axis that is not (nearly) the normal.
    TVector3f aux{1, 0, 0};
    // Both signs are tested, because the cross product below vanishes for a normal along -x just
    // as for one along +x.
    if (MkLength(MkSub(aux, N)) < 0.001f || MkLength(MkAdd(aux, N)) < 0.001f)
        aux = {0, 1, 0};
    const TVector3f u = MkNormalizedSafe(MkCross(N, aux));
    const TVector3f v = MkNormalizedSafe(MkCross(N, u));
    GL.glEnable(GL_BLEND);
    if (GL.glBlendFunc != nullptr)
        GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The square has to be visible from behind as well, since the plane can be looked at from
    // either side.
    GL.glDisable(GL_CULL_FACE);
    SetGLColor(ElementsColor(), 0.7f);
    GL.glBegin(GL_QUADS);
    Vertex(MkAdd(c, MkAdd(MkScale(u, -half), MkScale(v, -half))));
    Vertex(MkAdd(c, MkAdd(MkScale(u, half), MkScale(v, -half))));
    Vertex(MkAdd(c, MkAdd(MkScale(u, half), MkScale(v, half))));
    Vertex(MkAdd(c, MkAdd(MkScale(u, -half), MkScale(v, half))));
    GL.glEnd();
    GL.glDisable(GL_BLEND);
}

void DrawTranslucentSphere(const TVector3f& Centre, float Radius)
{
    // Written as a negated comparison so that a NaN radius is turned away together with zero and
    // negative ones.
    if (!CanDraw() || !(Radius > 0.0f))
        return;
    const int slices = 24, stacks = 12;
    GL.glEnable(GL_BLEND);
    if (GL.glBlendFunc != nullptr)
        GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    SetGLColor(ElementsColor(), 0.3f);
    // Stack 0 is the pole at +z and stack 12 the one at -z; Slice turns about the z axis.
    auto at = [&](int Slice, int Stack) {
        const double theta = M_PI * Stack / stacks;
        const double phi = 2.0 * M_PI * Slice / slices;
        return MkAdd(Centre, MkScale(TVector3f{static_cast<float>(std::sin(theta) * std::cos(phi)),
                                               static_cast<float>(std::sin(theta) * std::sin(phi)),
                                               static_cast<float>(std::cos(theta))},
                                     Radius));
    };
    for (int j = 0; j < stacks; ++j) {
        GL.glBegin(GL_QUAD_STRIP);
        // Runs up to and including slices, so the first meridian is repeated and the band closes
        // without a gap. Each strip joins stack j to stack j + 1.
        for (int i = 0; i <= slices; ++i) {
            Vertex(at(i, j));
            Vertex(at(i, j + 1));
        }
        GL.glEnd();
    }
    GL.glDisable(GL_BLEND);
}

} // namespace

TMeasurePreview::TMeasurePreview() : Buffer(std::make_unique<TGLPointVertexBuffer>(TGLPointVertexBuffer::GrowStep))
{
    // Reset clears Buffer, so it can run only after the initializer list has created it.
    Reset();
}

TMeasurePreview::~TMeasurePreview() = default;

void TMeasurePreview::Reset()
{
    // Falls back to the mode with value 0, so whoever resets the preview during a measurement has
    // to set its mode again, as ResetSteps does. PartBox keeps its old value.
    MeasureMode = static_cast<TMeasureMode>(0);
    PickCount = 0;
    Valid = false;
    Buffer->Clear();
    LabelText.clear();
    LabelPosition = {0, 0, 0};
}

// What A and B mean depends on the mode and on the pick in progress: a point (only A is used), the
// two ends of an edge, or a point on a face with its normal. They go into the slots P1 to P4 that
// Render expects for the mode. Valid can become true only at the mode's last pick, so nothing is
// drawn before that.
void TMeasurePreview::SetPoints(const TVector3f& A, const TVector3f& B, bool AValid)
{
    // PickCount names the pick in progress, counted from 1, so the first call after a reset lifts
    // it from 0. AddStep moves it on when a pick is taken.
    if (PickCount == 0)
        PickCount = 1;
    const bool first = PickCount == 1;
    // Until the last pick the preview has not all its points.
    bool valid = false;
    switch (MeasureMode) {
    case mmPointPoint:
        if (first) {
            P1 = A;
        } else {
            P2 = A;
            valid = AValid;
        }
        break;
    // One pick supplies both points: for the wall, UpdateHover passes the surface point and the
    // point on the opposite wall.
    case mmWandstaerke:
    case mmCircleArc:
        P1 = A;
        P2 = B;
        valid = AValid;
        break;
    case mmFacePoint:
    case mmEdgePoint:
        if (first) {
            // The face or edge is picked first but kept in P2 and P3, as point and normal or as
            // two ends. P1 stays free for the point whose distance is measured, which comes
            // second.
            P2 = A;
            P3 = B;
        } else {
            P1 = A;
            valid = AValid;
        }
        break;
    case mmCircleRadius:
    case mmAngle:
        if (PickCount == 1) {
            P1 = A;
        } else if (PickCount == 2) {
            P2 = A;
        } else {
            P3 = A;
            valid = AValid;
        }
        break;
    case mmPointEdge:
        if (first) {
            // Picked in the opposite order to mmEdgePoint but stored in the same slots, which lets
            // Render handle both modes in one branch.
            P1 = A;
        } else {
            P2 = A;
            P3 = B;
            valid = AValid;
        }
        break;
    case mmEdgeEdge:
    case mmFaceEdge:
    case mmEdgeEdgeAngle:
    case mmPlanePlaneAngle:
    case mmEdgePlaneAngle:
        if (first) {
            P1 = A;
            P2 = B;
        } else {
            P3 = A;
            P4 = B;
            valid = AValid;
        }
        break;
    case mmSphere:
        if (PickCount == 1) {
            P1 = A;
        } else if (PickCount == 2) {
            P2 = A;
        } else if (PickCount == 3) {
            P3 = A;
        } else {
            P4 = A;
            valid = AValid;
        }
        break;
    case mmCylinder:
        return;
    case mmAnnotation:
        // Valid ends up false here, as a note has no geometry to preview.
        P1 = A;
        break;
    }
    Valid = valid;
}

// Takes effect only in mmCircleArc, where P1 is the centre and P2 and P3 are rim points. The two
// rim points must not lie on one line with the centre, or they do not define the circle's plane;
// UpdateHover picks a suitable pair.
void TMeasurePreview::SetCircle(const TVector3f& Centre, const TVector3f& A, const TVector3f& B, bool AValid)
{
    if (PickCount == 0)
        PickCount = 1;
    if (MeasureMode != mmCircleArc)
        return;
    Valid = AValid;
    P1 = Centre;
    P2 = A;
    P3 = B;
}

void TMeasurePreview::Render()
{
    // Circles and arcs are built anew on each call, so those of the previous frame must go first
    // or they would pile up.
    Buffer->Clear();
    if (!Valid)
        return;
    switch (MeasureMode) {
    case mmPointPoint:
    case mmWandstaerke: {
        const float d = MkLength(MkSub(P1, P2));
        DrawSegments({P1, P2}, {P1, P2});
        LabelText = LengthLabel(d);
        LabelPosition = MkMid(P1, P2);
        break;
    }
    case mmFacePoint: {
        const TVector3f n = MkNormalizedSafe(P3);
        // The distance is signed, which lets the next line find the foot from either side. For the
        // plane z = 0 with normal (0, 0, 1) and P1 at z = -4, d is -4 and the foot lands at z = 0;
        // the label then shows the absolute value.
        const float d = PointPlaneDistance(P2, n, P1);
        const TVector3f f = MkSub(P1, MkScale(n, d));
        DrawSegments({P1, f}, {P1, f});
        // A normalised vector has a squared length of about 1. Anything clearly below that means
        // the face gave no normal, and the square would have no plane to lie in.
        if (MkLengthSqr(n) > 0.5f)
            DrawPlaneSquare(P2, n, PartBox);
        LabelText = LengthLabel(std::fabs(d));
        LabelPosition = MkMid(P1, f);
        break;
    }
    case mmCircleRadius: {
        TVector3f c;
        try {
            // Three points without a circumcircle are common while the cursor moves, for instance
            // when they lie on one line. An exception or a centre that is not finite just ends
            // this call without drawing.
            c = TriangleCircumcentre(P1, P2, P3);
        } catch (const Exception&) {
            return;
        }
        const float r = MkLength(MkSub(P1, c));
        if (!MkFinite(c) || !std::isfinite(r))
            return;
        AddCircleLines(*Buffer, c, P1, P2, r);
        DrawBuffer(*Buffer);
        LabelText = DiameterLabel(2.0f * r);
        LabelPosition = c;
        break;
    }
    case mmCircleArc: {
        const float r = MkLength(MkSub(P2, P1));
        AddCircleLines(*Buffer, P1, P2, P3, r);
        DrawBuffer(*Buffer);
        LabelText = DiameterLabel(2.0f * r);
        LabelPosition = P1;
        break;
    }
    case mmAngle: {
        TVector3f lp;
        // P2, the second pick, is the apex; P1 and P3 give the arms. BuildMarking uses the same
        // order for the finished marking.
        const float deg = AddAngle(*Buffer, P2, MkSub(P1, P2), MkSub(P3, P2), lp);
        DrawBuffer(*Buffer);
        LabelText = AngleLabel(deg);
        LabelPosition = lp;
        break;
    }
    case mmPointEdge:
    case mmEdgePoint: {
        TVector3f foot;
        const float d = PointLineDistance(P2, P3, P1, foot);
        // The edge itself is drawn along with the distance, but only the two ends of the distance
        // get dots.
        DrawSegments({P1, foot, P2, P3}, {P1, foot});
        LabelText = LengthLabel(std::fabs(d));
        LabelPosition = MkMid(P1, foot);
        break;
    }
    case mmEdgeEdge: {
        TVector3f c1, c2;
        LineLineClosestPoints(P1, P2, P3, P4, c1, c2);
        const float d = MkLength(MkSub(c1, c2));
        DrawSegments({c1, c2, P1, P2, P3, P4}, {c1, c2});
        LabelText = LengthLabel(d);
        LabelPosition = MkMid(c1, c2);
        break;
    }
    case mmEdgeEdgeAngle: {
        TVector3f c1, c2;
        LineLineClosestPoints(P1, P2, P3, P4, c1, c2);
        // Edges in space need not meet, so the apex is put halfway between their closest points.
        // Each arm is taken relative to its own closest point and then attached to the apex, which
        // keeps it parallel to its edge and the angle unchanged.
        const TVector3f apex = MkMid(c1, c2);
        // Each arm runs from the apex toward the edge's end farther from it.
        const TVector3f e1 = MkLengthSqr(MkSub(P1, c1)) > MkLengthSqr(MkSub(P2, c1)) ? P1 : P2;
        // Taking the farther end also keeps an arm from shrinking to nothing: where two edges
        // share a corner, the nearer end is the closest point itself.
        const TVector3f e2 = MkLengthSqr(MkSub(P3, c2)) > MkLengthSqr(MkSub(P4, c2)) ? P3 : P4;
        TVector3f lp;
        const float deg = AddAngle(*Buffer, apex, MkSub(e1, c1), MkSub(e2, c2), lp);
        DrawBuffer(*Buffer);
        LabelText = AngleLabel(deg);
        LabelPosition = lp;
        break;
    }
    case mmSphere: {
        if (PickCount < 4)
            return;
        TVector3f c;
        try {
            c = TriangleCircumcentre(P1, P2, P3);
        } catch (const Exception&) {
            return;
        }
        const float br = MkLength(MkSub(P1, c));
        if (!MkFinite(c) || !std::isfinite(br))
            return;
        AddCircleLines(*Buffer, c, P1, P2, br);
        DrawBuffer(*Buffer);
        // The sphere's centre lies on the base circle's axis, as far along
        // it as makes it as far from the fourth point as from the first.
        const TVector3f n = MkNormalizedSafe(MkCross(MkSub(P2, P1), MkSub(P3, P1)));
        const TVector3f w = MkSub(P1, P4);
        const float nw = MkDot(n, w);
        if (std::fabs(nw) < 1e-6f * std::max(1.0f, MkLength(w)))
            return; // the fourth point lies in the base circle's plane: no sphere
        // With w = P1 - P4, a centre c + s * n is equally far from P1 and P4 when (c + s * n -
        // midpoint) dot w is 0, which is solved here for s. Example: c = (0, 0, 0), n = (0, 0, 1),
        // P1 = (3, 0, 0), P4 = (0, 0, 9). Then w = (3, 0, -9), the midpoint is (1.5, 0, 4.5) and s
        // = (-36 - 0) / -9 = 4. The centre (0, 0, 4) is 5 away from both points.
        const float s = (MkDot(MkMid(P1, P4), w) - MkDot(c, w)) / nw;
        const TVector3f centre = MkAdd(c, MkScale(n, s));
        const float r = MkLength(MkSub(centre, P1));
        if (!MkFinite(centre) || !std::isfinite(r))
            return;
        DrawTranslucentSphere(centre, r);
        LabelText = DiameterLabel(2.0f * r);
        LabelPosition = centre;
        break;
    }
    case mmCylinder:
    case mmFaceEdge:
    case mmPlanePlaneAngle:
    case mmEdgePlaneAngle:
    case mmAnnotation:
        break;
    }
}

// Shows the text and position that Preview.Render worked out, so Render has to run first for the
// current points.
void DrawMeasurePreviewValue(const TMeasurePreview& Preview, const TViewPort& ViewPort)
{
    if (!Preview.Valid || Preview.LabelText.empty())
        return;
    const uint32_t fg = NamedColor("measurement_preview_value_foreground", ColorRGB(0, 0, 0));
    const uint32_t bg = NamedColor("measurement_preview_value_background", ColorRGB(255, 255, 255));
    const TVector3f& p = Preview.LabelPosition;
    PortableDrawTextLabel(ViewPort, p.x, p.y, p.z, Preview.LabelText, fg, bg, fg, 1.0f, true, 3, false);
}

// ======================================================================
// the measuring step machine

namespace {

// The hook lives in a function-local static, which is created on first use. It can therefore be
// set during start-up whatever the order in which globals are initialised.
TAnnotationEditHook& AnnotationEditHook()
{
    static TAnnotationEditHook hook;
    return hook;
}

// Returns nullptr for a part without a mesh manager entry as well as for an entry without a mesh;
// callers have to test the result.
TQGM_VirtualMesh* MeshOf(const TModuleOptionMeshContainerEntry& Part)
{
    TQGM_MeshManagerEntry* e = Part.GetMeshManagerEntry();
    return e != nullptr ? e->GetMesh() : nullptr;
}

// The live face of that index, or nullptr: a pick on anything else is
// ignored.
TMeshFace* FaceOf(TQGM_VirtualMesh* Mesh, int32_t Face)
{
    if (Mesh == nullptr || Face < 0 || Face >= Mesh->GetFaceCount())
        return nullptr;
    TMeshFace* f = Mesh->GetFace(Face);
    return IsFaceLive(f) ? f : nullptr;
}

TVector3f ToWorld(const TModuleOptionMeshContainerEntry& Part, TVector3f P)
{
    Part.GetMatrix().TransformXYZ(P.x, P.y, P.z);
    return P;
}

TVector3f ToLocal(const TModuleOptionMeshContainerEntry& Part, TVector3f P)
{
    Part.GetMatrix().GetInverse()->TransformXYZ(P.x, P.y, P.z);
    return P;
}

// Uses RotateXYZ instead of TransformXYZ, because a direction must not pick up the matrix's
// translation.
TVector3f DirectionToLocal(const TModuleOptionMeshContainerEntry& Part, TVector3f V)
{
    Part.GetMatrix().GetInverse()->RotateXYZ(V.x, V.y, V.z);
    return V;
}

// The nearer of A and B to P; B on a tie.
TVector3f NearerEnd(const TVector3f& P, const TVector3f& A, const TVector3f& B)
{
    return MkLengthSqr(MkSub(A, P)) < MkLengthSqr(MkSub(B, P)) ? A : B;
}

void AppendBuffer(TGLPointVertexBuffer& Target, const TGLPointVertexBuffer& Source)
{
    for (int32_t i = 0; i < Source.PointCount(); ++i)
        Target.AddVector(Source.GetPoints()[i]);
}

void DrawPoints(const TGLPointVertexBuffer& Buffer, GLenum Mode)
{
    // For lines an odd count is rounded down to whole pairs, 7 points to 6. Other modes draw every
    // point.
    const int32_t n = Mode == GL_LINES ? Buffer.PointCount() / 2 * 2 : Buffer.PointCount();
    if (n == 0)
        return;
    GL.glBegin(Mode);
    for (int32_t i = 0; i < n; ++i)
        Vertex(Buffer.GetPoints()[i]);
    GL.glEnd();
}

// Splits at line feeds and drops a carriage return before them, so "a\r\nb" gives "a" and "b".
// Empty text gives no lines at all, which AddAnnotation takes as a request to ask the edit hook
// for the text.
std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> lines;
    if (Text.empty())
        return lines;
    size_t start = 0;
    // The comparison includes the end of the text, so a trailing line feed yields one last empty
    // line: "a\n" becomes "a" and "".
    while (start <= Text.size()) {
        size_t end = Text.find('\n', start);
        if (end == std::string::npos)
            end = Text.size();
        std::string line = Text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace

void SetAnnotationEditHook(TAnnotationEditHook Hook) { AnnotationEditHook() = std::move(Hook); }

// Covers the first pick only; what the later picks expect is decided in AddStep.
TExpectedMeasureItem FirstMeasureItem(TMeasureMode Mode)
{
    switch (Mode) {
    case mmFacePoint:
    case mmWandstaerke:
        return emFace;
    case mmCircleArc:
        return emCircle;
    case mmEdgePoint:
    case mmEdgeEdge:
    case mmEdgeEdgeAngle:
        return emEdge;
    default:
        return emPoint;
    }
}

// The number of steps AddStep waits for before it calls BuildMarking. The modes with a single pick
// are completed by their own branches instead, and 0 stands for modes that cannot be measured
// here.
int32_t MeasurePickCount(TMeasureMode Mode)
{
    switch (Mode) {
    case mmPointPoint:
    case mmFacePoint:
    case mmPointEdge:
    case mmEdgePoint:
    case mmEdgeEdge:
    case mmEdgeEdgeAngle:
        return 2;
    case mmCircleRadius:
    case mmAngle:
        return 3;
    case mmSphere:
        return 4;
    case mmCircleArc:
    case mmWandstaerke:
    case mmAnnotation:
        return 1;
    default:
        return 0;
    }
}

// ---- steps

std::unique_ptr<TMeshMarking_Anchor> TMeasureStep_MeshPoint::CreateAnchor(TMeshMarkingHandler& /*MarkingHandler*/)
{
    return std::make_unique<TMeshMarking_MeshObjectAnchor>(PartUUID, Position, Direction);
}

std::unique_ptr<TMeshMarking_Anchor> TMeasureStep_MeshCircle::CreateAnchor(TMeshMarkingHandler& /*MarkingHandler*/)
{
    return CreateAnchorAt(0);
}

std::unique_ptr<TMeshMarking_Anchor> TMeasureStep_MeshCircle::CreateAnchorAt(int32_t I) const
{
    // The normal of the circle's plane comes from the three rim points, so all three anchors share
    // it. The order of A, B and C decides which way it points.
    const TVector3f n = MkNormalizedSafe(MkCross(MkSub(B, A), MkSub(C, A)));
    const TVector3f& p = I == 1 ? B : (I == 2 ? C : A);
    return std::make_unique<TMeshMarking_MeshObjectAnchor>(PartUUID, p, n);
}

std::unique_ptr<TMeshMarking_Anchor> TMeasureStep_Anchor::CreateAnchor(TMeshMarkingHandler& MarkingHandler)
{
    TMeshMarking* m = MarkingHandler.FindByID(MarkingID);
    // The marking is looked up by ID only now, not at the click, so it may be gone by then. The
    // nullptr makes BuildMarking and AddAnnotation throw "Invalid Measure Point".
    return m != nullptr ? m->CreateAnchorForHit(Role) : nullptr;
}

// ---- handler

TMessungHandler::TMessungHandler()
    : HoverBuffer(std::make_unique<TGLPointVertexBuffer>(TGLPointVertexBuffer::GrowStep)),
      PickBuffer(std::make_unique<TGLPointVertexBuffer>(TGLPointVertexBuffer::GrowStep)),
      PointBuffer(std::make_unique<TGLPointVertexBuffer>(TGLPointVertexBuffer::GrowStep)),
      Preview(std::make_unique<TMeasurePreview>()), RimCache(std::make_unique<TCircleRimCache>())
{
    ResetCullingOptions(Culling);
}

TMessungHandler::~TMessungHandler() = default;

TModuleEventHandler* TMessungHandler::GetEvents() const
{
    // A handler set on this object takes precedence over the global one. Both can be null, so
    // callers test the result.
    return Events != nullptr ? Events : GlobalModuleEventHandler();
}

void TMessungHandler::FireEvent(const char* Name) const
{
    if (TModuleEventHandler* e = GetEvents())
        e->FireSimpleEvent(Name);
}

// Changes the mode but leaves the steps already taken and ExpectedItem alone; ResetSteps brings
// those in line with the new mode.
void TMessungHandler::SetMeasureMode(TMeasureMode Mode)
{
    MeasureMode = Mode;
    Preview->MeasureMode = Mode;
    FireEvent("updatestatusbar");
}

void TMessungHandler::SetPointMode(TPointMeasureMode Mode)
{
    PointMode = Mode;
    FireEvent("updatestatusbar");
}

void TMessungHandler::ResetSteps()
{
    Preview->Reset();
    // Preview->Reset has just put the preview back to mode 0, so the current mode is written again
    // after it.
    Preview->MeasureMode = MeasureMode;
    ExpectedItem = FirstMeasureItem(MeasureMode);
    Steps.clear();
    HoverBuffer->Clear();
    PickBuffer->Clear();
    PointBuffer->Clear();
}

TMeasureStep* TMessungHandler::GetStep(int32_t Index) const
{
    if (Index < 0 || Index >= GetStepCount())
        throw EListError(Format("List index (%d) out of bounds", Index));
    return Steps[static_cast<size_t>(Index)].get();
}

// Finds the edge near Pick that the point mode asks for. Snapped comes back in world coordinates,
// but A and B, the ends of the edge, in the part's local ones, so callers convert them before
// drawing. On false nothing was found and the outputs are not to be used.
bool TMessungHandler::SnapPoint(TModuleOptionMeshContainerEntry& Part, int32_t Face, const TVector3f& Pick,
                                TVector3f& Snapped, TVector3f& A, TVector3f& B)
{
    // The slice modes search the section lines made by SetCulling and not the mesh, so Face plays
    // no part. Without a visible slice there are no lines and the pick fails.
    if (PointMode == mmSliceExact || PointMode == mmSliceCorner) {
        if (Intersections == nullptr)
            return false;
        float distance;
        TVector3f a, b, foot;
        if (!Intersections->FindNearestPoint(Pick, a, distance, foot, b))
            return false;
        Snapped = PointMode == mmSliceCorner ? NearerEnd(foot, a, b) : foot;
        A = ToLocal(Part, a);
        B = ToLocal(Part, b);
        return true;
    }
    TQGM_VirtualMesh* mesh = MeshOf(Part);
    TMeshFace* face = FaceOf(mesh, Face);
    if (face == nullptr)
        return false;
    const TVector3f local = ToLocal(Part, Pick);
    TVector3f foot;
    float distance;
    if (!mesh->PickFeatureEdge(face, local, A, B, foot, distance))
        return false;
    if (PointMode == mmCorner)
        foot = NearerEnd(foot, A, B);
    // Even in exact mode an edge must be found, since callers that expect an edge need A and B;
    // the snapped point is then simply the pick itself.
    Snapped = PointMode == mmExact ? Pick : ToWorld(Part, foot);
    return true;
}

// Centre, A, B and C come back in world coordinates in both branches; AddMeshPick converts the rim
// points to local ones before it stores them.
bool TMessungHandler::FindCircle(TModuleOptionMeshContainerEntry& Part, int32_t Face, const TVector3f& Pick,
                                 TVector3f& Centre, TVector3f& A, TVector3f& B, TVector3f& C, float& Radius)
{
    if (PointMode == mmSliceExact || PointMode == mmSliceCorner)
        return Intersections != nullptr && Intersections->FitCircle(Pick, Centre, A, B, C, Radius);
    TQGM_VirtualMesh* mesh = MeshOf(Part);
    TMeshFace* face = FaceOf(mesh, Face);
    if (face == nullptr)
        return false;
    if (RimCache != nullptr)
        return mesh->DetectCircle(&Part.GetMatrix(), face, ToLocal(Part, Pick), Centre, A, B, C, Radius,
                                  *RimCache);
    return mesh->DetectCircle(&Part.GetMatrix(), face, ToLocal(Part, Pick), Centre, A, B, C, Radius);
}

float TMessungHandler::WallDistance(TModuleOptionMeshContainerEntry& Part, int32_t Face, const TVector3f& Pick,
                                    TVector3f& Start, TVector3f& Inward) const
{
    TQGM_VirtualMesh* mesh = MeshOf(Part);
    TMeshFace* face = FaceOf(mesh, Face);
    if (face == nullptr)
        return 0.0f;
    TVector3f n;
    GetTransformedFaceNormal(face, &Part.GetMatrix(), n);
    Inward = MkScale(MkNormalizedSafe(n), -1.0f);
    // The ray starts 0.001 below the surface so that it does not hit the picked face itself. The
    // result counts from Start, not from Pick: in a wall 5 thick it is about 4.999, and Start +
    // Inward * 4.999 lands on the far side. A result of 0 means no live face or no wall in that
    // direction.
    Start = MkAdd(Pick, MkScale(Inward, 0.001f));
    return mesh->GetRayDistance(&Part.GetMatrix(), Start, Inward);
}

// Turns one click into a step according to ExpectedItem. A click that hits no live face, or finds
// no edge or circle where one is needed, returns without changing the steps, so the user can
// simply click again.
void TMessungHandler::AddMeshPick(TModuleOptionMeshContainerEntry& Part, int32_t Face,
                                  TMeshMarkingHandler& MarkingHandler, const TVector3f& Point)
{
    TQGM_VirtualMesh* mesh = MeshOf(Part);
    TMeshFace* face = FaceOf(mesh, Face);
    if (face == nullptr)
        return;
    const TUUID& uuid = Part.GetPartUUID();

    if (ExpectedItem == emCircle) {
        TVector3f centre, a, b, c;
        float radius;
        if (!FindCircle(Part, Face, Point, centre, a, b, c, radius))
            return;
        AddStep(std::make_unique<TMeasureStep_MeshCircle>(uuid, ToLocal(Part, a), ToLocal(Part, b), ToLocal(Part, c)),
                MarkingHandler);
        return;
    }

    TVector3f snapped = Point, a{0, 0, 0}, b{0, 0, 0};
    if (ExpectedItem == emPoint || ExpectedItem == emEdge) {
        // Only a free point in exact mode does without snapping. An edge pick always calls
        // SnapPoint, because that is what fills a and b.
        if (!(PointMode == mmExact && ExpectedItem == emPoint) && !SnapPoint(Part, Face, Point, snapped, a, b))
            return;
    }
    if (ExpectedItem == emPoint)
        PointBuffer->AddVector(snapped);

    if (MeasureMode == mmWandstaerke && ExpectedItem == emFace) {
        TVector3f start, inward;
        const float t = WallDistance(Part, Face, Point, start, inward);
        // No opposite wall along the inward ray: there is nothing to measure.
        if (t == 0.0f) {
            ResetSteps();
            return;
        }
        const TVector3f opposite = MkAdd(start, MkScale(inward, t));
        const TVector3f n = DirectionToLocal(Part, inward);
        // These two steps serve only to make the anchors. The marking is complete after one click,
        // so it skips AddStep and BuildMarking, and Steps stays empty.
        TMeasureStep_MeshPoint surface(uuid, ToLocal(Part, Point), n);
        TMeasureStep_MeshPoint far(uuid, ToLocal(Part, opposite), n);
        auto marking = std::make_unique<TMeshMarking_WallThickness>(surface.CreateAnchor(MarkingHandler),
                                                                     far.CreateAnchor(MarkingHandler));
        AddBuiltMarking(std::move(marking), MarkingHandler);
        ResetSteps();
        return;
    }

    TVector3f position, direction;
    if (ExpectedItem == emEdge) {
        position = a;
        // Not normalised: position plus direction gives the other end of the edge, so the anchor
        // keeps the edge's length.
        direction = MkSub(b, a);
        PickBuffer->AddLine(ToWorld(Part, a), ToWorld(Part, b));
    } else if (ExpectedItem == emFace) {
        TGLPointVertexBuffer outline(TGLPointVertexBuffer::GrowStep);
        outline.AddPatchOutline(*mesh, face, Part.GetMatrix(), 0.1f);
        AppendBuffer(*PickBuffer, outline);
        position = ToLocal(Part, Point);
        GetFaceNormal(face, direction);
    } else {
        position = ToLocal(Part, snapped);
        GetFaceNormal(face, direction);
    }
    // Called after the highlights have been added: with the last pick AddStep runs ResetSteps, and
    // anything put into the buffers later would remain on screen.
    AddStep(std::make_unique<TMeasureStep_MeshPoint>(uuid, position, direction), MarkingHandler);
}

void TMessungHandler::AddAnchorStep(int32_t MarkingID, TMarking_AnchorType Role, TMeshMarkingHandler& MarkingHandler,
                                    const TVector3f& Point)
{
    // The preview needs the point before AddStep raises PickCount, otherwise it would go into the
    // slot of the next pick.
    if (Preview != nullptr)
        Preview->SetPoints(Point, Point, true);
    AddStep(std::make_unique<TMeasureStep_Anchor>(MarkingID, Role), MarkingHandler);
}

void TMessungHandler::AddAnnotationOnMesh(TModuleOptionMeshContainerEntry& Part, int32_t Face,
                                          TMeshMarkingHandler& MarkingHandler, const std::vector<std::string>& Lines,
                                          const TVector3f& Point)
{
    // Drops a measurement that was begun but not finished, even if the click then turns out to hit
    // nothing.
    ResetSteps();
    TQGM_VirtualMesh* mesh = MeshOf(Part);
    TMeshFace* face = FaceOf(mesh, Face);
    if (face == nullptr)
        return;
    TVector3f p = Point, a, b;
    if (PointMode != mmExact && !SnapPoint(Part, Face, Point, p, a, b))
        return;
    TVector3f normal;
    GetFaceNormal(face, normal);
    AddAnnotation(std::make_unique<TMeasureStep_MeshPoint>(Part.GetPartUUID(), ToLocal(Part, p), normal),
                  MarkingHandler, Lines);
    FireEvent("updatestatusbar");
}

void TMessungHandler::AddAnnotation(std::unique_ptr<TMeasureStep> Step, TMeshMarkingHandler& MarkingHandler,
                                    const std::vector<std::string>& Lines)
{
    if (Step == nullptr)
        return;
    std::unique_ptr<TMeshMarking_Anchor> anchor = Step->CreateAnchor(MarkingHandler);
    if (anchor == nullptr)
        throw Exception("Invalid Measure Point");
    auto note = std::make_unique<TMeshMarking_Annotation>(std::move(anchor));
    if (!Lines.empty()) {
        note->Annotations = Lines;
    } else {
        // Without given lines the hook fills in the note. If there is no hook or it answers false,
        // the note is discarded before it reaches the marking handler, so a cancelled note leaves
        // no trace.
        const TAnnotationEditHook& hook = AnnotationEditHook();
        if (!hook || !hook(*note))
            return;
    }
    MarkingHandler.AddMarking(std::move(note));
    MarkingHandler.RecalculateAll();
    FireEvent("messung_updatemessungen");
}

void TMessungHandler::AddBuiltMarking(std::unique_ptr<TMeshMarking> Marking, TMeshMarkingHandler& MarkingHandler)
{
    // Ownership passes to the marking handler here; the returned pointer is needed because Marking
    // is empty after the move.
    TMeshMarking* m = MarkingHandler.AddMarking(std::move(Marking));
    MarkingHandler.RecalculateAll();
    // Comes after RecalculateAll, so the marking has been computed by the time its tolerance is
    // set up.
    m->InitToleranceFromSettings();
    FireEvent("messung_updatemessungen");
}

void TMessungHandler::BuildMarking(TMeshMarkingHandler& MarkingHandler)
{
    // The steps are moved out first because ResetSteps empties the list. Resetting before the
    // check below means that even when it throws, the handler is ready for a new first pick.
    std::vector<std::unique_ptr<TMeasureStep>> steps = std::move(Steps);
    std::vector<std::unique_ptr<TMeshMarking_Anchor>> anchors;
    bool complete = true;
    for (const std::unique_ptr<TMeasureStep>& s : steps) {
        anchors.push_back(s->CreateAnchor(MarkingHandler));
        complete = complete && anchors.back() != nullptr;
    }
    ResetSteps();
    if (!complete)
        throw Exception("Invalid Measure Point");
    std::unique_ptr<TMeshMarking> marking;
    auto& k = anchors;
    switch (MeasureMode) {
    case mmPointPoint:
        marking = std::make_unique<TMeshMarking_Distance_PointPoint>(std::move(k[0]), std::move(k[1]));
        break;
    case mmFacePoint:
        // Picks arrive in click order, but the constructors have their own. Here the face was
        // clicked first and the point second, and the marking takes the point first.
        marking = std::make_unique<TMeshMarking_PointFace>(std::move(k[1]), std::move(k[0]));
        break;
    case mmCircleRadius:
        marking = std::make_unique<TMeshMarking_CircleRadius>(std::move(k[0]), std::move(k[1]), std::move(k[2]));
        break;
    case mmAngle:
        marking = std::make_unique<TMeshMarking_Angle>(std::move(k[1]), std::move(k[0]), std::move(k[2]));
        break;
    case mmPointEdge:
        // The line goes in first for both point-edge modes: mmPointEdge picks it second, hence
        // k[1], while mmEdgePoint picks it first, hence k[0].
        marking = std::make_unique<TMeshMarking_Distance_PointLine>(k[1], k[0]);
        break;
    case mmEdgePoint:
        marking = std::make_unique<TMeshMarking_Distance_PointLine>(k[0], k[1]);
        break;
    case mmEdgeEdge:
        marking = std::make_unique<TMeshMarking_Distance_LineLine>(k[0], k[1]);
        break;
    case mmSphere:
        marking = std::make_unique<TMeshMarking_Sphere>(std::move(k[0]), std::move(k[1]), std::move(k[2]),
                                                        std::move(k[3]));
        break;
    case mmEdgeEdgeAngle:
        marking = std::make_unique<TMeshMarking_Angle_LineLine>(k[0], k[1]);
        break;
    default:
        return;
    }
    AddBuiltMarking(std::move(marking), MarkingHandler);
}

void TMessungHandler::AddStep(std::unique_ptr<TMeasureStep> Step, TMeshMarkingHandler& MarkingHandler)
{
    if (Step == nullptr)
        return;
    Steps.push_back(std::move(Step));
    // A point is the usual next item, and the switch below sets the exceptions. In mmFacePoint the
    // order is face, then point; in mmPointEdge it is point, then edge; in mmEdgeEdge it stays
    // edge.
    ExpectedItem = emPoint;
    HoverBuffer->Clear();
    if (Preview != nullptr)
        ++Preview->PickCount;
    const int32_t count = GetStepCount();
    switch (MeasureMode) {
    case mmPointEdge:
        if (count == 1)
            ExpectedItem = emEdge;
        break;
    case mmEdgeEdge:
    case mmEdgeEdgeAngle:
        ExpectedItem = emEdge;
        break;
    default:
        break;
    }
    // Completing a measurement comes after the choice of the next item, because BuildMarking
    // resets ExpectedItem to the mode's first one and that value has to last.
    switch (MeasureMode) {
    case mmPointPoint:
    case mmFacePoint:
    case mmCircleRadius:
    case mmAngle:
    case mmPointEdge:
    case mmEdgePoint:
    case mmEdgeEdge:
    case mmSphere:
    case mmEdgeEdgeAngle:
        if (count >= MeasurePickCount(MeasureMode))
            BuildMarking(MarkingHandler);
        break;
    case mmCircleArc: {
        ExpectedItem = emCircle;
        // Taken out of the list before ResetSteps destroys its contents.
        std::unique_ptr<TMeasureStep> first = std::move(Steps.front());
        ResetSteps();
        // A click on an existing anchor yields a step that is no circle; it is dropped and no
        // marking is made.
        if (auto* circle = dynamic_cast<TMeasureStep_MeshCircle*>(first.get())) {
            auto marking = std::make_unique<TMeshMarking_CircleRadius>(circle->CreateAnchorAt(0),
                                                                       circle->CreateAnchorAt(1),
                                                                       circle->CreateAnchorAt(2));
            AddBuiltMarking(std::move(marking), MarkingHandler);
        }
        break;
    }
    // Walls are built directly in AddMeshPick, so a step that arrives here comes from an anchor
    // click and is discarded.
    case mmWandstaerke:
        ResetSteps();
        break;
    case mmAnnotation: {
        // A click on an existing anchor places the note there.
        std::unique_ptr<TMeasureStep> first = std::move(Steps.front());
        ResetSteps();
        // Other steps are dropped here, since notes on the mesh are made by AddAnnotationOnMesh.
        // When the event returns no text, the lines are empty and AddAnnotation turns to the edit
        // hook.
        if (dynamic_cast<TMeasureStep_Anchor*>(first.get()) != nullptr) {
            TModuleEventHandler* e = GetEvents();
            AddAnnotation(std::move(first), MarkingHandler,
                          SplitLines(e != nullptr ? e->FireGetTextEvent("messung_getmarkingmemotext") : std::string()));
        }
        break;
    }
    default:
        break;
    }
    FireEvent("updatestatusbar");
}

// Called while the cursor moves. It fills the highlight and the preview for the item expected next
// but takes no step, so it can run any number of times between two clicks.
void TMessungHandler::UpdateHover(TModuleOptionMeshContainerEntry& Part, int32_t Face, const TVector3f& Pick)
{
    HoverBuffer->Clear();
    TVector3f a{0, 0, 0}, b{0, 0, 0};
    switch (ExpectedItem) {
    case emPoint:
        if (PointMode == mmExact) {
            HoverValid = FaceOf(MeshOf(Part), Face) != nullptr;
            HoverPoint = Pick;
        } else {
            HoverValid = SnapPoint(Part, Face, Pick, HoverPoint, a, b);
        }
        Preview->SetPoints(HoverPoint, HoverPoint, HoverValid);
        break;
    case emEdge:
        HoverValid = SnapPoint(Part, Face, Pick, HoverPoint, a, b);
        a = ToWorld(Part, a);
        b = ToWorld(Part, b);
        if (HoverValid)
            HoverBuffer->AddLine(a, b);
        // Passed on even when nothing was found, so that the preview turns invalid and the former
        // one disappears.
        Preview->SetPoints(a, b, HoverValid);
        break;
    case emFace: {
        TQGM_VirtualMesh* mesh = MeshOf(Part);
        TMeshFace* face = FaceOf(mesh, Face);
        HoverValid = face != nullptr;
        if (!HoverValid) {
            Preview->Valid = false;
            break;
        }
        HoverPoint = Pick;
        if (MeasureMode == mmWandstaerke) {
            TVector3f start, inward;
            const float t = WallDistance(Part, Face, Pick, start, inward);
            if (t == 0.0f) {
                // Nothing opposite: no wall to show.
                HoverValid = false;
                Preview->Valid = false;
                break;
            }
            HoverBuffer->AddPatchOutline(*mesh, face, Part.GetMatrix(), 0.1f);
            // From the surface point to the opposite wall. WallDistance counts from start, so the
            // far end is built from start and not from Pick.
            Preview->SetPoints(Pick, MkAdd(start, MkScale(inward, t)), true);
        } else {
            HoverBuffer->AddPatchOutline(*mesh, face, Part.GetMatrix(), 0.1f);
            TVector3f n;
            GetTransformedFaceNormal(face, &Part.GetMatrix(), n);
            // The point and the world normal go into P2 and P3. The box taken next sets the size
            // of the plane square, which is drawn once the second pick is hovered.
            Preview->SetPoints(Pick, n, true);
            mesh->GetBoundingBox(&Part.GetMatrix(), Preview->PartBox);
        }
        break;
    }
    case emCircle: {
        TVector3f centre, c;
        float radius;
        HoverValid = FindCircle(Part, Face, Pick, centre, a, b, c, radius);
        if (!HoverValid)
            break;
        // The preview needs two rim points that span the circle's plane with the centre. If a and
        // c lie opposite each other, their cross product is 0 and the pair a, b is tried next.
        const std::pair<TVector3f, TVector3f> pairs[3] = {{a, c}, {a, b}, {b, c}};
        bool found = false;
        for (const auto& [p, q] : pairs) {
            if (MkLength(MkCross(MkSub(p, centre), MkSub(q, centre))) > 0.0001f) {
                Preview->SetCircle(centre, p, q, true);
                found = true;
                break;
            }
        }
        HoverValid = found;
        if (found) {
            // The rim as the highlight.
            AddCircleLines(*HoverBuffer, centre, a, c, radius);
        }
        break;
    }
    }
}

void TMessungHandler::Render()
{
    if (!CanDraw())
        return;
    if (GL.glPointSize != nullptr)
        GL.glPointSize(6.0f);
    Preview->Render();
    if (HoverValid && GL.glColor3f != nullptr) {
        GL.glColor3f(1.0f, 1.0f, 0.0f);
        if (ExpectedItem == emPoint) {
            GL.glBegin(GL_POINTS);
            Vertex(HoverPoint);
            GL.glEnd();
        } else {
            DrawPoints(*HoverBuffer, GL_LINES);
            // An edge also gets dots at its two ends; outlines and circles are drawn as lines
            // only.
            if (ExpectedItem == emEdge)
                DrawPoints(*HoverBuffer, GL_POINTS);
        }
    }
    if (GL.glColor3f != nullptr)
        GL.glColor3f(0.0f, 0.5f, 1.0f);
    // Blue marks the picks already taken, in contrast to the yellow hover highlight. Both buffers
    // stay filled until ResetSteps.
    DrawPoints(*PickBuffer, GL_LINES);
    DrawPoints(*PointBuffer, GL_POINTS);
    if (GL.glPointSize != nullptr)
        GL.glPointSize(1.0f);
}

void TMessungHandler::RenderOverlay(const TViewPort& ViewPort) { DrawMeasurePreviewValue(*Preview, ViewPort); }

// Computes the section lines of all parts once, for the slice modes of SnapPoint and FindCircle.
// They are a snapshot: if parts are added, moved or changed, this has to be called again for picks
// to match.
void TMessungHandler::SetCulling(const TQGM_CullingOptions& ACulling, const TModuleOptionMeshContainer& Container)
{
    Culling = ACulling;
    Intersections.reset();
    // With no slice shown on any axis the old lines are already gone, and slice picks find
    // nothing.
    if (!Culling.X.ShowSlices && !Culling.Y.ShowSlices && !Culling.Z.ShowSlices)
        return;
    Intersections = std::make_unique<TIntersections>();
    for (int32_t i = 0; i < Container.GetCount(); ++i) {
        TModuleOptionMeshContainerEntry& e = Container.GetEntry(i);
        TQGM_VirtualMesh* mesh = MeshOf(e);
        if (mesh == nullptr)
            continue;
        TOutbox box;
        mesh->GetBoundingBox(&e.GetMatrix(), box);
        Intersections->IntersectAxisPlanes(*mesh, &e.GetMatrix(), false, box, Culling);
    }
}

void TMessungHandler::GetStatusTexts(std::string& Caption, std::string& Description) const
{
    const int32_t steps = GetStepCount();
    auto byStep = [&](std::initializer_list<const char*> Keys) {
        // A step number beyond the list leaves Description as the caller passed it in.
        if (steps >= 0 && steps < static_cast<int32_t>(Keys.size()))
            Description = GetText(Keys.begin()[steps]);
    };
    switch (MeasureMode) {
    case mmPointPoint:
        Caption = GetText("MEASUREMENT_STATUSSTRING_POINTPOINT1");
        Description = GetText(steps == 0 ? "MEASUREMENT_STATUSSTRING_POINTPOINT2_START"
                                         : "MEASUREMENT_STATUSSTRING_POINTPOINT2_END");
        break;
    case mmFacePoint:
        Caption = GetText("MEASUREMENT_STATUSSTRING_FACEPOINT1");
        byStep({"MEASUREMENT_STATUSSTRING_FACEPOINT2_STEP1", "MEASUREMENT_STATUSSTRING_FACEPOINT2_STEP2"});
        break;
    case mmCircleRadius:
        Caption = GetText("MEASUREMENT_STATUSSTRING_CIRCLERADIUS1");
        // The text is given the number of the pick to make next: after one step it receives 2.
        Description = Format(GetText("MEASUREMENT_STATUSSTRING_CIRCLERADIUS2"), steps + 1);
        break;
    case mmCircleArc:
        Caption = GetText("MEASUREMENT_STATUSSTRING_CIRCLEARC1");
        Description = GetText("MEASUREMENT_STATUSSTRING_CIRCLEARC2");
        break;
    case mmAngle:
        Caption = GetText("MEASUREMENT_STATUSSTRING_ANGLE1");
        byStep({"MEASUREMENT_STATUSSTRING_ANGLE2_STEP1", "MEASUREMENT_STATUSSTRING_ANGLE2_STEP2",
                "MEASUREMENT_STATUSSTRING_ANGLE2_STEP3"});
        break;
    case mmWandstaerke:
        Caption = GetText("MEASUREMENT_STATUSSTRING_WALLTHICKNESS1");
        Description = GetText("MEASUREMENT_STATUSSTRING_WALLTHICKNESS2");
        break;
    case mmPointEdge:
        Caption = GetText("MEASUREMENT_STATUSSTRING_POINTEDGE1");
        byStep({"MEASUREMENT_STATUSSTRING_POINTEDGE2_STEP1", "MEASUREMENT_STATUSSTRING_POINTEDGE2_STEP2"});
        break;
    case mmEdgePoint:
        Caption = GetText("MEASUREMENT_STATUSSTRING_EDGEPOINT1");
        byStep({"MEASUREMENT_STATUSSTRING_EDGEPOINT2_STEP1", "MEASUREMENT_STATUSSTRING_EDGEPOINT2_STEP2"});
        break;
    case mmEdgeEdge:
        Caption = GetText("MEASUREMENT_STATUSSTRING_EDGEEDGE1");
        byStep({"MEASUREMENT_STATUSSTRING_EDGEEDGE2_STEP1", "MEASUREMENT_STATUSSTRING_EDGEEDGE2_STEP2"});
        break;
    case mmSphere:
        Caption = GetText("MEASUREMENT_STATUSSTRING_SPHERE1");
        Description = Format(GetText("MEASUREMENT_STATUSSTRING_SPHERE2"), steps + 1);
        break;
    case mmEdgeEdgeAngle:
        Caption = GetText("MEASUREMENT_STATUSSTRING_EDGEANGLE1");
        byStep({"MEASUREMENT_STATUSSTRING_EDGEANGLE2_STEP1", "MEASUREMENT_STATUSSTRING_EDGEANGLE2_STEP2"});
        break;
    case mmAnnotation:
        Caption = GetText("MEASUREMENT_STATUSSTRING_ANNOTATION1");
        Description = GetText("MEASUREMENT_STATUSSTRING_ANNOTATION2");
        break;
    default:
        Caption = GetText("MEASUREMENT_STATUSSTRING_DEFAULT1");
        Description = GetText("MEASUREMENT_STATUSSTRING_DEFAULT2");
        break;
    }
}
