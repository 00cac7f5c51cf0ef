#pragma once
// The drawing data of the repair view: the advanced mesh cut into parts of a
// fixed number of consecutive face slots, each with flat-shaded vertex
// arrays (24-byte records of position and normal; a face's last corner is a
// record of its own with the face's unit normal, which flat shading reads,
// while its first two corners share a record of their node with other
// faces of the part), triangle lists with 16-bit indices, an
// optional list of edges (each mesh edge once, in the first part that
// reaches it) and the split of its triangles into a selected and an
// unselected list. Drawing goes through the header-only GL tables and does
// nothing while the entry points it needs are missing; the caller sets the
// materials. With the buffer entry points bound, the whole surface lives in
// GL buffer objects of the drawing context: the vertices and edges are
// uploaded at the first draw, the triangle lists again only after a new
// selection, and each mode is one indexed draw over all parts in part
// order; without them each part draws from its client-side arrays.
//
// The surface copies what it needs when it is built and keeps no reference
// to the mesh: after a change of the mesh the owner builds a new one; only
// the selection split is renewed in place.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers/Unit_Object.h"

class TQGM_VirtualMesh;
class TPackedBitArray;
class TQGM_AdvancedSurfacePart;
struct TQGM_AdvancedSurfaceGLBuffers;

// One vertex: the position of the face corner's node, then the face normal.
struct TQGM_AdvancedSurfaceVertex {
    float X, Y, Z;
    float NX, NY, NZ;
};
static_assert(sizeof(TQGM_AdvancedSurfaceVertex) == 24, "the arrays use a stride of 24 bytes");

using TQGM_AdvancedSurfaceTriangle = std::array<uint16_t, 3>;
using TQGM_AdvancedSurfaceEdge = std::array<uint16_t, 2>;

class TQGM_AdvancedSurfacePartSubSelection : public TObject {
public:
    TQGM_AdvancedSurfacePartSubSelection(TQGM_AdvancedSurfacePart* APart, int32_t ACapacity);

    // Appends an entry; nothing once Capacity entries are used.
    void Add(uint16_t A, uint16_t B, uint16_t C);
    void Clear() { Count = 0; }

    TQGM_AdvancedSurfacePart* Part;
    std::vector<TQGM_AdvancedSurfaceTriangle> Triangles;
    int32_t Count = 0;
    int32_t Capacity;
};

class TQGM_AdvancedSurfacePart : public TObject {
public:
    static constexpr uint16_t NoFace = 0xFFFF;

    // FaceSlots all NoFace, Triangles zeroed, counts 0.
    TQGM_AdvancedSurfacePart(int32_t AFirstFace, int32_t APartSize);
    ~TQGM_AdvancedSurfacePart() override;
    // As a new part, keeping the storage it has.
    void Reset(int32_t AFirstFace, int32_t APartSize);

    void SetVertices(int32_t AFaceCount, uint32_t AVertexCount);
    void SetEdges(uint32_t AEdgeCount);
    // 1 the selected triangles, 2 the unselected ones (nothing before the
    // first ApplySelection), any other value all of them.
    void Draw(int32_t Mode) const;
    void DrawEdges() const;
    // Selected triangles after the last ApplySelection, 0 before.
    int32_t SelectedCount() const { return Selected ? Selected->Count : 0; }
    // Bit f of Flags selects face slot f; slots at or beyond its size go in
    // neither list.
    void ApplySelection(const TPackedBitArray& Flags);

    std::vector<TQGM_AdvancedSurfaceTriangle> Triangles;
    std::vector<TQGM_AdvancedSurfaceEdge> Edges;
    std::vector<TQGM_AdvancedSurfaceVertex> Vertices;
    // Per face slot the face's entry in Triangles, NoFace for a deleted
    // face or a slot beyond the mesh's faces.
    std::vector<uint16_t> FaceSlots;
    int32_t FaceCount = 0;
    uint32_t EdgeCount = 0;
    uint32_t VertexCount = 0;
    int32_t Capacity;
    int32_t FirstFace;
    std::unique_ptr<TQGM_AdvancedSurfacePartSubSelection> Selected;
    std::unique_ptr<TQGM_AdvancedSurfacePartSubSelection> Unselected;

private:
    void DrawList(const TQGM_AdvancedSurfaceTriangle* List, int32_t Count) const;
};

class TQGM_AdvancedSurface : public TObject {
public:
    // The repair view's part size: 45000 vertices a part.
    static constexpr int32_t DefaultPartSize = 15000;
    // With 16-bit indices a part holds at most 65535 vertices.
    static constexpr int32_t MaxPartSize = 65535 / 3;

    // Raises Exception "surface part size out of range" for a part size
    // below 1 or above MaxPartSize. Recycle, the surface this one replaces,
    // lends its parts' storage and its GL buffer names, so a rebuilt surface
    // of a similar mesh allocates almost nothing; it is freed afterwards and
    // the result is the same as without it.
    TQGM_AdvancedSurface(TQGM_VirtualMesh& Mesh, int32_t PartSize, bool WithEdges,
                         std::unique_ptr<TQGM_AdvancedSurface> Recycle = nullptr);
    ~TQGM_AdvancedSurface() override;
    TQGM_AdvancedSurface(const TQGM_AdvancedSurface&) = delete;
    TQGM_AdvancedSurface& operator=(const TQGM_AdvancedSurface&) = delete;

    int32_t PartCount() const { return static_cast<int32_t>(Parts.size()); }
    TQGM_AdvancedSurfacePart* GetPart(int32_t Index) const;
    void ApplySelection(const TPackedBitArray& Flags);
    // Flat shading, vertex and normal arrays; modes as the part's Draw.
    void Draw(int32_t Mode) const;
    void DrawEdges() const;
    // Sum of the parts' SelectedCount.
    int32_t SelectedCount() const;
    // Whether the last Draw or DrawEdges drew from GL buffer objects.
    bool DrewFromBuffers() const { return LastDrawBuffered; }

    std::vector<std::unique_ptr<TQGM_AdvancedSurfacePart>> Parts;

private:
    // The buffers for this draw, made or renewed as needed; null when the
    // buffer entry points are missing or an upload failed (then the parts
    // draw from their own arrays).
    TQGM_AdvancedSurfaceGLBuffers* PrepareBuffers(int32_t Mode) const;

    mutable std::unique_ptr<TQGM_AdvancedSurfaceGLBuffers> GLBuffers;
    // Raised by ApplySelection: triangle lists uploaded under another value
    // are out of date.
    uint32_t SelectionVersion = 0;
    mutable bool LastDrawBuffered = false;
};
