#include "mesh/model/Unit_GLColorSurface.h"

#include <numbers>

#include "mesh/model/Unit_QGM_Mesh.h"
#include "render/Unit_OpenGL.h"

namespace {

constexpr float cFeatureAngleRadians = cGLColorSurfaceFeatureAngle * std::numbers::pi_v<float> / 180.0f;

bool HaveSurfaceEntryPoints()
{
    return GL.glEnable != nullptr && GL.glDisable != nullptr && GL.glEnableClientState != nullptr &&
           GL.glDisableClientState != nullptr && GL.glVertexPointer != nullptr && GL.glNormalPointer != nullptr &&
           GL.glDrawArrays != nullptr && GL.glDrawElements != nullptr && GL.glShadeModel != nullptr &&
           GL.glPolygonOffset != nullptr && GL.glLineWidth != nullptr && GL.glColor4f != nullptr;
}

// Position 0..2 of Node among the face's corners, -1 when it is none.
int32_t CornerOf(const TMeshNode* Node, const TMeshNode* const Corners[3])
{
    for (int32_t i = 0; i < 3; ++i)
        if (Corners[i] == Node)
            return i;
    return -1;
}

} // namespace

TGLRenderSettings& GlobalRenderSettings()
{
    static TGLRenderSettings Settings;
    return Settings;
}

// ---------------------------------------------------------------- the patch

void TGLColorSurfacePatch::AddFace(const TMeshFace* Face, uint8_t NewEdges)
{
    TMeshNode *v1, *v2, *v3;
    GetFaceNodes(Face, v1, v2, v3);
    TVector3f n;
    GetFaceNormal(Face, n);
    const uint32_t base = static_cast<uint32_t>(FVertices.size());
    const TMeshNode* const corners[3] = {v1, v2, v3};
    for (const TMeshNode* v : corners)
        FVertices.push_back({v->X, v->Y, v->Z, n.x, n.y, n.z});
    for (int32_t i = 0; i < 3; ++i) {
        if ((NewEdges & (1u << i)) == 0)
            continue;
        const TMeshEdge* e = GetFaceEdge(Face, i);
        const int32_t a = CornerOf(e->Node1, corners);
        const int32_t b = CornerOf(e->Node2, corners);
        if (a < 0 || b < 0 || a == b)
            continue;
        FTriangleEdges.push_back(base + static_cast<uint32_t>(a));
        FTriangleEdges.push_back(base + static_cast<uint32_t>(b));
        if (IsSharpEdge(e, cFeatureAngleRadians)) {
            FFeatureEdges.push_back(base + static_cast<uint32_t>(a));
            FFeatureEdges.push_back(base + static_cast<uint32_t>(b));
        }
    }
}

void TGLColorSurfacePatch::Finish()
{
    FVertices.shrink_to_fit();
    FTriangleEdges.shrink_to_fit();
    FFeatureEdges.shrink_to_fit();
}

void TGLColorSurfacePatch::ApplyMaterialColor(uint32_t Color, int32_t Side, float Shininess) const
{
    SetGLMaterialColor(Color, Side, Shininess);
}

void TGLColorSurfacePatch::Render(uint8_t SurfaceMode, bool ShowTriangleEdges) const
{
    if (FVertices.empty() || !HaveSurfaceEntryPoints())
        return;
    const bool features = SurfaceMode != 0 && !FFeatureEdges.empty();
    const bool triangles = ShowTriangleEdges && !FTriangleEdges.empty();
    // Lines lie exactly on the faces; the fill is pushed back a little so
    // that the depth test keeps them visible.
    const bool offset = ShowTriangleEdges || features;

    GL.glEnable(GL_LIGHTING);
    if (offset) {
        GL.glEnable(GL_POLYGON_OFFSET_FILL);
        GL.glPolygonOffset(1.0f, 1.0f);
    }
    GL.glVertexPointer(3, GL_FLOAT, sizeof(TGLColorSurfaceVertex), &FVertices[0].X);
    GL.glNormalPointer(GL_FLOAT, sizeof(TGLColorSurfaceVertex), &FVertices[0].NX);
    GL.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(FVertices.size()));
    if (offset)
        GL.glDisable(GL_POLYGON_OFFSET_FILL);
    if (!features && !triangles)
        return;

    GL.glDisable(GL_LIGHTING);
    if (features) {
        GL.glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
        GL.glDrawElements(GL_LINES, static_cast<GLsizei>(FFeatureEdges.size()), GL_UNSIGNED_INT,
                          FFeatureEdges.data());
    }
    if (triangles) {
        GL.glLineWidth(1.0f);
        GL.glColor4f(0.2f, 0.2f, 0.2f, 1.0f);
        GL.glDrawElements(GL_LINES, static_cast<GLsizei>(FTriangleEdges.size()), GL_UNSIGNED_INT,
                          FTriangleEdges.data());
    }
    GL.glEnable(GL_LIGHTING);
}

int64_t TGLColorSurfacePatch::GetMemoryUsage() const
{
    return static_cast<int64_t>(FVertices.capacity() * sizeof(TGLColorSurfaceVertex)) +
           static_cast<int64_t>((FTriangleEdges.capacity() + FFeatureEdges.capacity()) * sizeof(uint32_t));
}

// -------------------------------------------------------------- the surface

TGLColorSurface::TGLColorSurface(TQGM_VirtualMesh& Mesh, const TProgressCallback& OnProgress)
{
    const int32_t slots = Mesh.GetFaceCount();
    TGLColorSurfacePatch* patch = nullptr;
    // Slot index of the patch's first face: an edge's line goes in with the
    // first face of the patch that holds the edge, found through the other
    // face of the edge (in this patch when its slot lies between the first
    // face's and the current one's, and it sits in that slot).
    int32_t first = 0;
    auto finishPatch = [&](int32_t Done) {
        patch->Finish();
        patch = nullptr;
        if (OnProgress)
            OnProgress(static_cast<int32_t>(static_cast<int64_t>(Done) * 100 / slots), std::string());
    };
    for (int32_t i = 0; i < slots; ++i) {
        TMeshFace* f = Mesh.GetFace(i);
        if (!IsFaceLive(f) || f->Edge1 == nullptr || f->Edge2 == nullptr || f->Edge3 == nullptr)
            continue;
        if (patch == nullptr) {
            FPatches.push_back(std::make_unique<TGLColorSurfacePatch>());
            patch = FPatches.back().get();
            first = i;
        }
        uint8_t fresh = 0;
        for (int32_t k = 0; k < 3; ++k) {
            const TMeshEdge* e = GetFaceEdge(f, k);
            bool earlier = false;
            for (const TMeshFace* g : {e->Face1, e->Face2}) {
                if (g == nullptr || g == f || !IsFaceLive(g))
                    continue;
                if (g->Index >= first && g->Index < i && Mesh.GetFace(g->Index) == g)
                    earlier = true;
            }
            // The same edge twice in one face gives one line.
            for (int32_t j = 0; j < k; ++j)
                if (GetFaceEdge(f, j) == e)
                    earlier = true;
            if (!earlier)
                fresh = static_cast<uint8_t>(fresh | (1u << k));
        }
        patch->AddFace(f, fresh);
        if (patch->GetFaceCount() >= cGLColorSurfacePatchFaces)
            finishPatch(i + 1);
    }
    if (patch != nullptr)
        finishPatch(slots);
}

TGLColorSurface::~TGLColorSurface() = default;

void TGLColorSurface::SetMaterialColor(uint32_t Color, int32_t Side, float Shininess) const
{
    SetGLMaterialColor(Color, Side, Shininess);
}

void TGLColorSurface::Render(uint8_t SurfaceMode, bool ShowTriangleEdges) const
{
    if (FPatches.empty() || !HaveSurfaceEntryPoints())
        return;
    GL.glDisableClientState(GL_COLOR_ARRAY);
    GL.glDisableClientState(GL_EDGE_FLAG_ARRAY);
    GL.glDisableClientState(GL_INDEX_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glShadeModel(GL_FLAT);
    for (const auto& p : FPatches)
        p->Render(SurfaceMode, ShowTriangleEdges);
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_VERTEX_ARRAY);
}

int32_t TGLColorSurface::GetFaceCount() const
{
    int32_t n = 0;
    for (const auto& p : FPatches)
        n += p->GetFaceCount();
    return n;
}

int64_t TGLColorSurface::GetMemoryUsage() const
{
    int64_t n = 0;
    for (const auto& p : FPatches)
        n += p->GetMemoryUsage();
    return n;
}
