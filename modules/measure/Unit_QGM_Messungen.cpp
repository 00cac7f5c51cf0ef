#include "modules/measure/Unit_QGM_Messungen.h"

#include <cmath>

#include "app/services/Unit_LengthUnit.h"
#include "app/services/Unit_PersonalSettings.h"
#include "app/services/Unit_StringResources.h"
#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Format.h"
#include "foundation/math/Unit_ColorManager.h"
#include "foundation/math/Unit_Matrix.h"
#include "foundation/math/Unit_ViewPort.h"
#include "mesh/model/Unit_GLPointVertexBuffer.h"
#include "modules/measure/Unit_MeshMarking.h"
#include "modules/measure/Unit_MeshMarkingVectors.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_PortableTextRenderer.h"

namespace {

uint32_t NamedColor(const char* Name, uint32_t Default)
{
    TSettings* s = GlobalSettings();
    return s != nullptr && s->Colors != nullptr ? s->Colors->GetColor(Name) : Default;
}

uint32_t AnchorsColor() { return NamedColor("measurement_preview_anchors", ColorRGB(255, 255, 0)); }
uint32_t ElementsColor() { return NamedColor("measurement_preview_elements", ColorRGB(0, 144, 255)); }

bool CanDraw() { return GL.glBegin != nullptr && GL.glEnable != nullptr && GL.glDisable != nullptr; }

void Vertex(const TVector3f& P) { GL.glVertex3f(P.x, P.y, P.z); }

std::string LengthLabel(float D) { return Format("%.2f %s", D / LengthUnitFactor, GetLengthUnitText()); }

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
    for (const TVector3f& p : Lines)
        Vertex(p);
    GL.glEnd();
    if (GL.glPointSize != nullptr)
        GL.glPointSize(6.0f);
    GL.glBegin(GL_POINTS);
    for (const TVector3f& p : Points)
        Vertex(p);
    GL.glEnd();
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
    TVector3f s = MkSub(w, MkScale(u, MkDot(w, u)));
    s = MkNormalizedSafe(s);
    const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(Angle) * 180.0 / M_PI)));
    auto at = [&](int i) {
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
    if (l1 < 0.00001f || l2 < 0.00001f)
        return 0.0f;
    const float arm = 1.5f * std::max(l1, l2);
    const TVector3f e1 = MkAdd(Apex, MkScale(R1, arm / l1));
    const TVector3f e2 = MkAdd(Apex, MkScale(R2, arm / l2));
    const double c = (static_cast<double>(R1.x) * R2.x + static_cast<double>(R1.y) * R2.y +
                      static_cast<double>(R1.z) * R2.z) /
                     (static_cast<double>(l1) * l2);
    const float angle = static_cast<float>(std::acos(std::clamp(c, -1.0, 1.0)));
    Buffer.AddLine(Apex, e1);
    Buffer.AddLine(Apex, e2);
    AddArcLines(Buffer, Apex, e1, e2, 0.75f * arm, angle);
    const TVector3f u1 = MkScale(R1, 1.0f / l1), u2 = MkScale(R2, 1.0f / l2);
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
    const float half = 0.5f * MkLength(MkSub(bmax, bmin));
    const TVector3f c = MkSub(bc, MkScale(N, MkDot(MkSub(bc, P), N)));
    // An auxiliary axis that is not (nearly) the normal.
    TVector3f aux{1, 0, 0};
    if (MkLength(MkSub(aux, N)) < 0.001f || MkLength(MkAdd(aux, N)) < 0.001f)
        aux = {0, 1, 0};
    const TVector3f u = MkNormalizedSafe(MkCross(N, aux));
    const TVector3f v = MkNormalizedSafe(MkCross(N, u));
    GL.glEnable(GL_BLEND);
    if (GL.glBlendFunc != nullptr)
        GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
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
    if (!CanDraw() || !(Radius > 0.0f))
        return;
    const int slices = 24, stacks = 12;
    GL.glEnable(GL_BLEND);
    if (GL.glBlendFunc != nullptr)
        GL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    SetGLColor(ElementsColor(), 0.3f);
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
    Reset();
}

TMeasurePreview::~TMeasurePreview() = default;

void TMeasurePreview::Reset()
{
    MeasureMode = static_cast<TMeasureMode>(0);
    PickCount = 0;
    Valid = false;
    Buffer->Clear();
    LabelText.clear();
    LabelPosition = {0, 0, 0};
}

void TMeasurePreview::SetPoints(const TVector3f& A, const TVector3f& B, bool AValid)
{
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
    case mmWandstaerke:
    case mmCircleArc:
        P1 = A;
        P2 = B;
        valid = AValid;
        break;
    case mmFacePoint:
    case mmEdgePoint:
        if (first) {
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
        P1 = A;
        break;
    }
    Valid = valid;
}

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
        const float d = PointPlaneDistance(P2, n, P1);
        const TVector3f f = MkSub(P1, MkScale(n, d));
        DrawSegments({P1, f}, {P1, f});
        if (MkLengthSqr(n) > 0.5f)
            DrawPlaneSquare(P2, n, PartBox);
        LabelText = LengthLabel(std::fabs(d));
        LabelPosition = MkMid(P1, f);
        break;
    }
    case mmCircleRadius: {
        TVector3f c;
        try {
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
        const TVector3f apex = MkMid(c1, c2);
        // Each arm runs from the apex toward the edge's end farther from it.
        const TVector3f e1 = MkLengthSqr(MkSub(P1, c1)) > MkLengthSqr(MkSub(P2, c1)) ? P1 : P2;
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

void DrawMeasurePreviewValue(const TMeasurePreview& Preview, const TViewPort& ViewPort)
{
    if (!Preview.Valid || Preview.LabelText.empty())
        return;
    const uint32_t fg = NamedColor("measurement_preview_value_foreground", ColorRGB(0, 0, 0));
    const uint32_t bg = NamedColor("measurement_preview_value_background", ColorRGB(255, 255, 255));
    const TVector3f& p = Preview.LabelPosition;
    PortableDrawTextLabel(ViewPort, p.x, p.y, p.z, Preview.LabelText, fg, bg, fg, 1.0f, true, 3, false);
}
