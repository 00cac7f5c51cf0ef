#include "mesh/model/Unit_GLColorSurface.h"

#include <cmath>
#include <memory>
#include <numbers>

#include "mesh/model/Unit_QGM_Mesh.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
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

// GetFaceNodes, inline for the loop over all faces.
inline void FaceCorners(const TMeshFace* Face, const TMeshNode* Corners[3])
{
    const TMeshEdge* e1 = Face->Edge1;
    const TMeshEdge* e2 = Face->Edge2;
    if (e1->Node2 == e2->Node1) {
        Corners[0] = e1->Node1;
        Corners[1] = e1->Node2;
        Corners[2] = e2->Node2;
    } else if (e1->Node2 == e2->Node2) {
        Corners[0] = e1->Node1;
        Corners[1] = e1->Node2;
        Corners[2] = e2->Node1;
    } else if (e1->Node1 == e2->Node1) {
        Corners[0] = e1->Node2;
        Corners[1] = e1->Node1;
        Corners[2] = e2->Node2;
    } else {
        Corners[0] = e1->Node2;
        Corners[1] = e1->Node1;
        Corners[2] = e2->Node1;
    }
}

bool IsDrawnFace(const TMeshFace* Face)
{
    return IsFaceLive(Face) && Face->Edge1 != nullptr && Face->Edge2 != nullptr && Face->Edge3 != nullptr;
}

// A squared length that only a normal GetFaceNormal could scale to unit
// length has (a shorter one stays below Epsilon squared; NaN fails).
inline bool IsUnitNormal(const TVector3f& N)
{
    const double l = static_cast<double>(N.x) * N.x + static_cast<double>(N.y) * N.y + static_cast<double>(N.z) * N.z;
    return l >= 0.5 && l <= 2.0;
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
    if (auto* basic = dynamic_cast<TQGM_BasicMesh*>(&Mesh))
        Build(*basic, OnProgress);
    else
        Build(Mesh, OnProgress);
}

template <class TMesh>
void TGLColorSurface::Build(TMesh& Mesh, const TProgressCallback& OnProgress)
{
    const int32_t slots = Mesh.GetFaceCount();
    if (slots <= 0)
        return;
    // Scratch in one piece, so that a large mesh takes it in huge pages:
    // each face's normal once when it is first needed (for its vertices or
    // for the feature test of one of its edges), its state (0 not yet
    // computed, 1 in normals, 2 not a face that is drawn), and the lines of
    // the patch being collected, which go into arrays of their final size
    // when it is complete.
    const size_t patchFaces = static_cast<size_t>(std::min(slots, cGLColorSurfacePatchFaces));
    const size_t scratchBytes = static_cast<size_t>(slots) * (sizeof(TVector3f) + sizeof(uint8_t)) +
                                2 * patchFaces * 6 * sizeof(uint32_t);
    struct TFreeScratch {
        size_t Bytes;
        void operator()(void* P) const { FreeMappedArray(P, Bytes); }
    };
    std::unique_ptr<void, TFreeScratch> scratch(AllocateMappedArray(scratchBytes), TFreeScratch{scratchBytes});
    TVector3f* const normals = static_cast<TVector3f*>(scratch.get());
    uint32_t* const lineScratch = reinterpret_cast<uint32_t*>(normals + slots);
    uint32_t* const featureScratch = lineScratch + patchFaces * 6;
    uint8_t* const state = reinterpret_cast<uint8_t*>(featureScratch + patchFaces * 6);
    std::fill_n(state, slots, uint8_t{0});
    auto normalAt = [&](int32_t k, const TMeshFace* g) -> const TVector3f* {
        uint8_t& st = state[k];
        if (st == 0) {
            st = IsDrawnFace(g) ? 1 : 2;
            if (st == 1)
                GetFaceNormal(g, normals[k]);
        }
        return st == 1 ? &normals[k] : nullptr;
    };
    auto normalOf = [&](const TMeshFace* g) -> const TVector3f* {
        const int32_t k = g->Index;
        if (k < 0 || k >= slots || Mesh.GetFace(k) != g)
            return nullptr;
        return normalAt(k, g);
    };
    // IsSharpEdge compares the angle acos(n1 . n2) of the two unit normals
    // with the feature angle. Away from the limit the cosine alone decides:
    // the float normals kept here differ from the double ones it uses by far
    // less than the margin. Near the limit, and for any normal that is not
    // of unit length (too short to normalise, not finite), IsSharpEdge
    // itself answers.
    const double limit = std::cos(static_cast<double>(cFeatureAngleRadians));
    constexpr double margin = 1e-5;
    auto isFeature = [&](const TMeshEdge* e) {
        if (e->Face1 != nullptr && e->Face2 != nullptr) {
            const TVector3f* n1 = normalOf(e->Face1);
            const TVector3f* n2 = normalOf(e->Face2);
            if (n1 != nullptr && n2 != nullptr && IsUnitNormal(*n1) && IsUnitNormal(*n2)) {
                const double c = static_cast<double>(n1->x) * n2->x + static_cast<double>(n1->y) * n2->y +
                                 static_cast<double>(n1->z) * n2->z;
                if (c < limit - margin)
                    return true;
                if (c > limit + margin)
                    return false;
            }
        }
        return IsSharpEdge(e, cFeatureAngleRadians);
    };

    TGLColorSurfacePatch* patch = nullptr;
    size_t lines = 0, features = 0;
    auto finishPatch = [&](int32_t Done) {
        patch->FTriangleEdges.assign(lineScratch, lineScratch + lines);
        patch->FFeatureEdges.assign(featureScratch, featureScratch + features);
        // Short of its room only when the slots held faces that are not
        // drawn.
        patch->Finish();
        patch = nullptr;
        lines = 0;
        features = 0;
        if (OnProgress)
            OnProgress(static_cast<int32_t>(static_cast<int64_t>(Done) * 100 / slots), std::string());
    };
    // Slot index of the patch's first face: an edge's line goes in with the
    // first face of the patch that holds the edge, found through the other
    // face of the edge (in this patch when its slot lies between the first
    // face's and the current one's, and it sits in that slot).
    int32_t first = 0;
    // Normals are computed some way ahead of the face being collected: the
    // neighbours of a face mostly lie a little further on, and a normal
    // computed long before it is needed keeps the loop from waiting for the
    // divisions (those further off are computed when first needed).
    constexpr int32_t lookAhead = 2048;
    int32_t ahead = 0;
    for (int32_t i = 0; i < slots; ++i) {
        for (const int32_t end = std::min(slots, i + lookAhead); ahead < end; ++ahead)
            normalAt(ahead, Mesh.GetFace(ahead));
        TMeshFace* f = Mesh.GetFace(i);
        const TVector3f* n = normalAt(i, f);
        if (n == nullptr)
            continue;
        if (patch == nullptr) {
            FPatches.push_back(std::make_unique<TGLColorSurfacePatch>());
            patch = FPatches.back().get();
            patch->FVertices.reserve(3 * std::min(patchFaces, static_cast<size_t>(slots - i)));
            first = i;
        }
        const TMeshNode* corners[3];
        FaceCorners(f, corners);
        const uint32_t base = static_cast<uint32_t>(patch->FVertices.size());
        for (const TMeshNode* v : corners)
            patch->FVertices.push_back({v->X, v->Y, v->Z, n->x, n->y, n->z});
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
            if (earlier)
                continue;
            // An edge that does not join two of the face's corners (a
            // malformed face) gives no line.
            const int32_t a = CornerOf(e->Node1, corners);
            const int32_t b = CornerOf(e->Node2, corners);
            if (a < 0 || b < 0 || a == b)
                continue;
            lineScratch[lines++] = base + static_cast<uint32_t>(a);
            lineScratch[lines++] = base + static_cast<uint32_t>(b);
            if (isFeature(e)) {
                featureScratch[features++] = base + static_cast<uint32_t>(a);
                featureScratch[features++] = base + static_cast<uint32_t>(b);
            }
        }
        if (static_cast<size_t>(patch->GetFaceCount()) >= patchFaces)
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
