#pragma once
// The coloured OpenGL surface of a mesh, as the mesh manager keeps one per
// entry: the live faces, in index order, cut into patches of at most 32,000
// faces, each patch holding flat-shaded client-side arrays (three vertices a
// face, each with the face's normal, interleaved in 24-byte records) and two
// lists of lines as vertex index pairs into those arrays: every triangle edge
// of the patch once, and its feature edges (borders and creases sharper than
// cGLColorSurfaceFeatureAngle). Drawing goes through the header-only GL
// table and does nothing while the entry points it needs are missing.
//
// The surface copies what it needs at construction; it keeps no reference to
// the mesh, which may change or go afterwards (the owner rebuilds the surface
// then).

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"
#include "foundation/containers/Unit_ProgressCallback.h"
#include "mesh/model/Unit_QGM_RecordChunks.h"

class TQGM_VirtualMesh;
struct TMeshFace;

inline constexpr int32_t cGLColorSurfacePatchFaces = 32000;
// Degrees between the normals of two faces above which their edge is drawn
// as a feature edge.
inline constexpr float cGLColorSurfaceFeatureAngle = 30.0f;

// The display options of the global render settings.
struct TGLDisplayOptions {
    // When on, parts get a separate back-face colour.
    bool BackFaces = true;
    // Passed to TGLColorSurface::Render: 0 the plain surface, any other value
    // with the feature edges outlined.
    uint8_t SurfaceMode = 0;
};

struct TGLRenderSettings {
    TGLDisplayOptions DisplayOptions;
};

// The program's render settings (main thread only).
TGLRenderSettings& GlobalRenderSettings();

// One vertex of a patch: position, then the normal of its face.
struct TGLColorSurfaceVertex {
    float X, Y, Z;
    float NX, NY, NZ;
};
static_assert(sizeof(TGLColorSurfaceVertex) == 24, "the arrays use a stride of 24 bytes");

// A patch's arrays are sized once and written whole right away; a full
// patch's vertices take 2.3 MB, which come cheaper in huge pages.
template <class T>
using TGLColorSurfaceArray = std::vector<T, TMappedArrayAllocator<T>>;

class TGLColorSurfacePatch : public TObject {
public:
    TGLColorSurfacePatch() = default;
    TGLColorSurfacePatch(const TGLColorSurfacePatch&) = delete;
    TGLColorSurfacePatch& operator=(const TGLColorSurfacePatch&) = delete;

    // Appends one face: three vertices and, for each edge I (0..2) whose
    // bit 1 << I is set in NewEdges, its line, and its feature line when the
    // edge is a feature edge. An edge that does not join two of the face's
    // corners (a malformed face) gives no line.
    void AddFace(const TMeshFace* Face, uint8_t NewEdges);
    // Frees the spare capacity after the last face.
    void Finish();

    // The material for the following drawing: ambient and diffuse the
    // colour, specular each byte halved, alpha 1, the shininess; Side 0 the
    // front, 1 the back, anything else both.
    void ApplyMaterialColor(uint32_t Color, int32_t Side, float Shininess) const;
    // Lit flat-shaded triangles, then unlit: with SurfaceMode other than 0
    // the feature edges in black; with ShowTriangleEdges the fill is offset
    // (polygon offset 1, 1) and every triangle edge follows as a dark grey
    // (0.2, 0.2, 0.2) line of width 1. Expects the vertex and normal arrays
    // switched on (TGLColorSurface::Render does that).
    void Render(uint8_t SurfaceMode, bool ShowTriangleEdges) const;

    int32_t GetFaceCount() const { return static_cast<int32_t>(FVertices.size() / 3); }
    const TGLColorSurfaceArray<TGLColorSurfaceVertex>& GetVertices() const { return FVertices; }
    // Vertex index pairs.
    const TGLColorSurfaceArray<uint32_t>& GetTriangleEdges() const { return FTriangleEdges; }
    const TGLColorSurfaceArray<uint32_t>& GetFeatureEdges() const { return FFeatureEdges; }
    // Bytes held by the patch's arrays.
    int64_t GetMemoryUsage() const;

private:
    // The surface fills its patches' arrays itself.
    friend class TGLColorSurface;

    TGLColorSurfaceArray<TGLColorSurfaceVertex> FVertices;
    TGLColorSurfaceArray<uint32_t> FTriangleEdges;
    TGLColorSurfaceArray<uint32_t> FFeatureEdges;
};

class TGLColorSurface : public TObject {
public:
    // The surface of the mesh's live faces. OnProgress (may be empty) gets
    // the whole percentage of faces done after every patch.
    explicit TGLColorSurface(TQGM_VirtualMesh& Mesh, const TProgressCallback& OnProgress = {});
    ~TGLColorSurface() override;
    TGLColorSurface(const TGLColorSurface&) = delete;
    TGLColorSurface& operator=(const TGLColorSurface&) = delete;

    // The material of that side for the following drawing, as
    // TGLColorSurfacePatch::ApplyMaterialColor.
    void SetMaterialColor(uint32_t Color, int32_t Side, float Shininess) const;
    // Draws every patch (TGLColorSurfacePatch::Render) with the vertex and
    // normal arrays, leaving lighting on and the client arrays off.
    void Render(uint8_t SurfaceMode, bool ShowTriangleEdges) const;

    int32_t GetPatchCount() const { return static_cast<int32_t>(FPatches.size()); }
    const TGLColorSurfacePatch& GetPatch(int32_t Index) const { return *FPatches[static_cast<size_t>(Index)]; }
    int32_t GetFaceCount() const;
    // Bytes held by all patches.
    int64_t GetMemoryUsage() const;

private:
    // The patches of the mesh; TMesh is the block-stored mesh where it can
    // be, so that the face lookups of the loop are not dispatched.
    template <class TMesh>
    void Build(TMesh& Mesh, const TProgressCallback& OnProgress);

    std::vector<std::unique_ptr<TGLColorSurfacePatch>> FPatches;
};
