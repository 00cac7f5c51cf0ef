// Drawing a part with fixed-function GL through the header-only GL table.
#include "app/services/Unit_PersonalSettings.h"
#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_CullingCache.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "render/Unit_OpenGL.h"

namespace {

// Draws one part of the scene with immediate-mode OpenGL and passes requests for reduced surfaces
// on to its mesh entry. Drawing does nothing unless the needed GL functions are bound. The colours
// go to the display surface first; the surface is then drawn under the part's matrix, either
// through the culler kept for its UUID or directly. The corner handles of the bounding box follow
// under a separate display matrix. Each matrix push has its pop, while culling, winding and line
// width end at fixed values, not at the caller's.
bool DrawingBound()
{
    return GL.glPushMatrix && GL.glPopMatrix && GL.glMultMatrixf && GL.glEnable && GL.glDisable && GL.glBegin &&
           GL.glEnd && GL.glVertex3f && GL.glColor3f && GL.glLineWidth;
}

// Whether the placement's linear part has a negative determinant.
bool IsMirroring(const TMMatrix& M)
{
    // Expands the determinant along the first row; the cyclic column indices supply the signs.
    // Scaling by (-1, 1, 1) gives -1 and counts as mirroring, two negative axes give +1 and do
    // not.
    double D = 0.0;
    for (int j = 0; j < 3; ++j) {
        const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
        D += double(M.GetField(0, j)) * (double(M.GetField(1, j1)) * M.GetField(2, j2) - double(M.GetField(1, j2)) * M.GetField(2, j1));
    }
    return D < 0.0;
}

} // namespace

void TQGM_MeshTreeMesh::Render(TQGM_CullingCache* CullingCache, bool DrawHandles, bool UseOverride,
                               uint32_t OverrideColour, bool CulledFlag)
{
    if (!DrawingBound()) {
        return;
    }
    const uint32_t colour = UseOverride ? OverrideColour : GetColor();
    TGLColorSurface* surface = Entry->GetDisplaySurface();
    const TGLDisplayOptions& display = GlobalRenderSettings().DisplayOptions;
    surface->SetMaterialColor(colour, 2, 128.0f);
    if (display.BackFaces) {
        TSettings* s = GlobalSettings();
        surface->SetMaterialColor((s && s->Colors) ? s->Colors->GetColor("default_backfacecolor") : colour, 1, 128.0f);
    }
    if (Visible) {
        GL.glPushMatrix();
        GL.glDisable(GL_CULL_FACE);
        // A mirroring placement (negative scale) reverses the winding on
        // screen: the front faces are then the clockwise ones, or the part
        // would show its back-face colour outside.
        const bool Mirrored = IsMirroring(*Matrix);
        // DrawingBound does not require glFrontFace, so it is tested here and again before the
        // reset.
        if (Mirrored && GL.glFrontFace)
            GL.glFrontFace(GL_CW);
        TQGM_MeshTree* tree = GetTree();
        if (CullingCache && tree && CullingOptionsActive(tree->GetCullingOptions(), Selected)) {
            // The culler receives the matrix as an argument, so this branch does not multiply it
            // onto the GL stack.
            CullingCache->GetEntry(UUID)->Culler->RenderCulled(tree->GetCullingOptions(), *GetMesh(), *Matrix,
                                                               CulledFlag);
        } else {
            TOGLmatrix4f m{};
            Matrix->GetOGLMatrix(m);
            GL.glMultMatrixf(m.data());
            surface->Render(display.SurfaceMode, GetShowTriangleMesh());
        }
        if (Mirrored && GL.glFrontFace)
            GL.glFrontFace(GL_CCW);
        GL.glPopMatrix();
        GL.glEnable(GL_CULL_FACE);
    }
    if (DrawHandles && Selected) {
        GL.glPushMatrix();
        TOGLmatrix4f d{};
        DisplayMatrix->GetOGLMatrix(d);
        GL.glMultMatrixf(d.data());
        GL.glColor3f(0.0f, 1.0f, 0.0f);
        GL.glLineWidth(3.0f);
        GL.glBegin(GL_LINES);
        for (int k = 0; k < 8; ++k) {
            TVector3f c{}, o{};
            for (int a = 0; a < 3; ++a) {
                // Bit a of k picks the side on axis a: k = 5 is Max x, Min y, Max z.
                const bool high = (k >> a) & 1;
                c[a] = high ? BoundingBox.Max[a] : BoundingBox.Min[a];
                o[a] = high ? BoundingBox.Min[a] : BoundingBox.Max[a];
            }
            for (int a = 0; a < 3; ++a) {
                TVector3f e = c;
                // Each stroke covers a fifth of the box edge: from 0 towards 10 it ends at 0.8 * 0
                // + 0.2 * 10 = 2.
                e[a] = 0.8f * c[a] + 0.2f * o[a];
                GL.glVertex3f(c.x, c.y, c.z);
                GL.glVertex3f(e.x, e.y, e.z);
            }
        }
        GL.glEnd();
        GL.glPopMatrix();
        GL.glLineWidth(2.0f);
    }
}

void TQGM_MeshTreeMesh::SetLevelOfDetail(const TProgressCallback& Progress, float Factor)
{
    Entry->BuildReducedSurface(Progress, Factor);
}

void TQGM_MeshTreeMesh::SetLevelOfDetailAdvanced(const TProgressCallback& Progress, float Factor)
{
    Entry->BuildReducedSurfaceAdvanced(Progress, Factor);
}
