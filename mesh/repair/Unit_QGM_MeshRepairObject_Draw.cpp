// The repair object's drawing: the part with its selection and the error
// overlays, through the GL entry-point table only. Nothing is drawn while
// the entry points are missing (no context, or a recording table in tests).
#include "mesh/repair/Unit_QGM_MeshRepairObject.h"

#include <array>
#include <string>

#include "app/services/Unit_PersonalSettings.h"
#include "mesh/model/Unit_QGM_Mesh_Advanced.h"
#include "mesh/repair/Unit_QGM_AdvancedSurface.h"
#include "render/Unit_OpenGL.h"

namespace {

// Yields 0 while there are no settings or no colour table, so a drawing call made that early still
// gets a defined value.
uint32_t NamedColor(const char* Name)
{
    const TSettings* settings = GlobalSettings();
    return settings != nullptr && settings->Colors ? settings->Colors->GetColor(Name) : 0u;
}

// A missing entry point leaves the capability as it was, without any report to the caller.
void Enable(GLenum Cap, bool On)
{
    if (On && GL.glEnable)
        GL.glEnable(Cap);
    else if (!On && GL.glDisable)
        GL.glDisable(Cap);
}

void LineWidth(float W)
{
    if (GL.glLineWidth)
        GL.glLineWidth(W);
}

void PointSize(float S)
{
    if (GL.glPointSize)
        GL.glPointSize(S);
}

void PolygonOffset(float Factor, float Units)
{
    if (GL.glPolygonOffset)
        GL.glPolygonOffset(Factor, Units);
}

void PushMatrix(const TMMatrix& M)
{
    if (!GL.glPushMatrix || !GL.glMultMatrixf)
        return;
    std::array<float, 16> a{};
    M.GetOGLArray(a);
    GL.glPushMatrix();
    GL.glMultMatrixf(a.data());
}

void PopMatrix()
{
    if (GL.glPopMatrix)
        GL.glPopMatrix();
}

void Vertex(const TMeshNode* N)
{
    if (GL.glVertex3f)
        GL.glVertex3f(N->X, N->Y, N->Z);
}

void Vertex(const TVector3f& V)
{
    if (GL.glVertex3f)
        GL.glVertex3f(V.x, V.y, V.z);
}

} // namespace

// Passes run from the filled surface to the lines that lie on it. The GL state is set here, not
// saved: on return lighting is off and face culling is on, whatever the caller had before.
void TQGM_MeshRepairObject::Draw(bool HighlightErrors) const
{
    // Must come before the test of Surface, since the surface may first be built here.
    UpdateDisplay();
    if (!Surface)
        return;
    PushMatrix(*Matrix);
    // With HighlightErrors this pass is left out, and the border edges come from DrawErrorOverlay
    // alone.
    if (!HighlightErrors) {
        Enable(GL_LIGHTING, false);
        if (ShowBadEdges) {
            LineWidth(1.0f);
            SetGLColor(NamedColor("meshrepair_badedges"), 1.0f);
            BadEdgesList->Draw(false);
        }
    }
    Enable(GL_LIGHTING, true);
    Enable(GL_POLYGON_OFFSET_FILL, true);
    LineWidth(1.0f);
    // Pushes filled faces back in depth. Lines are not moved by the fill offset, so edges drawn
    // later on the same faces are not lost in them.
    PolygonOffset(1.0f, 3.0f);
    // Both sides must be drawn, because back faces carry a material of their own that makes
    // flipped faces stand out.
    Enable(GL_CULL_FACE, false);
    // The materials have to be set before each surface pass: Draw(1) takes the selected colours,
    // Draw(2) the plain ones.
    SetGLMaterialColor(NamedColor("meshrepair_part_frontside_selected"), 0, 0.0f);
    SetGLMaterialColor(NamedColor("meshrepair_part_backside_selected"), 1, 0.0f);
    Surface->Draw(1);
    SetGLMaterialColor(NamedColor("meshrepair_part_frontside"), 0, 0.0f);
    SetGLMaterialColor(NamedColor("meshrepair_part_backside"), 1, 0.0f);
    Surface->Draw(2);
    Enable(GL_CULL_FACE, true);
    Enable(GL_LIGHTING, false);
    // Duplicates lie exactly on surface triangles. With the same factor but 2 units instead of 3
    // they are pushed back one unit less, and so win the depth test against the surface.
    PolygonOffset(1.0f, 2.0f);
    // No switch governs this overlay; it shows as long as the list has entries.
    if (DuplicatesList->Count() > 0) {
        SetGLColor(NamedColor("meshrepair_duplicatetriangles"), 1.0f);
        Enable(GL_CULL_FACE, false);
        DuplicatesList->DrawTriangles();
        Enable(GL_CULL_FACE, true);
    }
    if (ShowTriangleMesh) {
        SetGLColor(NamedColor("meshrepair_trianglemesh"), 1.0f);
        LineWidth(1.0f);
        Surface->DrawEdges();
    }
    if (ShowEdges) {
        SetGLColor(NamedColor("meshrepair_edges"), 1.0f);
        LineWidth(2.0f);
        EdgesList->Draw(false);
        LineWidth(1.0f);
    }
    if (FaceSplitMode)
        DrawFaceSplitPreview();
    Enable(GL_POLYGON_OFFSET_FILL, false);
    PopMatrix();
}

// Sets its own lighting and matrix, as Draw has already popped the matrix it used. HighlightErrors
// widens lines and points from 1 to 10 and replaces the dashes with solid lines.
void TQGM_MeshRepairObject::DrawErrorOverlay(bool HighlightErrors) const
{
    UpdateDisplay();
    if (!Surface)
        return;
    Enable(GL_LIGHTING, false);
    PushMatrix(*Matrix);
    if (HighlightErrors) {
        LineWidth(10.0f);
        PointSize(10.0f);
    } else {
        LineWidth(1.0f);
        PointSize(1.0f);
    }
    // Only the border edges are dashed. The stipple must not outlive them:
    // left on, it would dash the other overlays and the next frame's
    // triangle mesh, and dashed lines take the renderer's slow line path.
    if (ShowBadEdges) {
        if (!HighlightErrors) {
            Enable(GL_LINE_STIPPLE, true);
            // Alternate bits of the pattern are set and each is stretched to 4 pixels, which gives
            // 4 drawn, 4 skipped.
            if (GL.glLineStipple)
                GL.glLineStipple(4, 0x5555);
        }
        SetGLColor(NamedColor("meshrepair_badedges"), 1.0f);
        BadEdgesList->Draw(HighlightErrors);
        if (!HighlightErrors)
            Enable(GL_LINE_STIPPLE, false);
    }
    if (ShowBadFaces) {
        SetGLColor(NamedColor("meshrepair_badfaces"), 1.0f);
        BadFacesList->Draw(HighlightErrors);
    }
    if (SelfIntersectionsList->Count() > 0) {
        SetGLColor(NamedColor("meshrepair_selfintersections"), 1.0f);
        SelfIntersectionsList->Draw(HighlightErrors);
    }
    // Keeps the highlight size of 10 from reaching whatever is drawn next.
    LineWidth(1.0f);
    PointSize(1.0f);
    PopMatrix();
}

// Fills the faces about to be split, then draws a line from SplitPoint to each of their corners.
// Draw calls it with the fill offset still on, so the lines stay in front of the fill.
void TQGM_MeshRepairObject::DrawFaceSplitPreview() const
{
    if (!GL.glBegin || !GL.glEnd)
        return;
    // The second slot stays null for a split inside a face, so the loops below depend on
    // IsFaceLive turning null away.
    std::array<TMeshFace*, 2> faces{SplitFace, nullptr};
    // A chosen edge takes precedence over SplitFace, since splitting it affects the faces on both
    // sides.
    if (SplitEdge != nullptr)
        faces = {SplitEdge->Face1, SplitEdge->Face2};
    SetGLColor(NamedColor("meshrepair_facesplitfaces"), 1.0f);
    GL.glBegin(GL_TRIANGLES);
    for (const TMeshFace* f : faces)
        if (IsFaceLive(f)) {
            TMeshNode *a, *b, *c;
            GetFaceNodes(f, a, b, c);
            Vertex(a);
            Vertex(b);
            Vertex(c);
        }
    GL.glEnd();
    SetGLColor(NamedColor("meshrepair_facesplitedges"), 1.0f);
    GL.glBegin(GL_LINES);
    for (const TMeshFace* f : faces)
        if (IsFaceLive(f)) {
            TMeshNode *a, *b, *c;
            GetFaceNodes(f, a, b, c);
            // One face gives 3 lines. An edge with two live faces gives 6, and the lines to the
            // edge's two end nodes are then drawn twice in the same place.
            for (const TMeshNode* n : {a, b, c}) {
                Vertex(SplitPoint);
                Vertex(n);
            }
        }
    GL.glEnd();
}
