/*
 * Turns a mesh into flat-shaded OpenGL draw data. The surface constructor cuts the faces into
 * parts, each with its own vertex records and 16-bit indices; ApplySelection then sorts each
 * part's triangles into a selected and an unselected list and raises a version number. Draw and
 * DrawEdges ask PrepareBuffers to bring the buffer objects up to date with the parts and that
 * version, and fall back to the parts' client-side arrays when it returns null. Buffer names
 * belong to one generation of the GL binding, and names given up go through a shared pending list
 * before they are deleted.
 */
#include "mesh/repair/Unit_QGM_AdvancedSurface.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_PackedBitArray.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "render/Unit_OpenGL.h"
#include "render/Unit_OpenGLExt.h"

// The surface's GL buffer objects, all made under one binding of the table.
struct TQGM_AdvancedSurfaceGLBuffers {
    // Compared with GLExt.Generation before the names are used or queued for deletion; on a
    // mismatch they mean nothing.
    uint32_t Generation = 0;
    GLuint Vertices = 0;
    GLuint Triangles = 0;
    GLuint Edges = 0;
    // The first vertex of each part in Vertices.
    std::vector<uint32_t> PartBase;
    // Counts indices, so two for each edge.
    GLsizei EdgeIndices = 0;
    // Triangles holds either every part's triangles (Split false), or every
    // part's selected triangles followed by every part's unselected ones,
    // as they were at selection version UploadedSelection.
    bool Split = false;
    bool TrianglesUploaded = false;
    // Matters only while Split is true, because the full list does not depend on the selection.
    uint32_t UploadedSelection = 0;
    GLsizei SelectedIndices = 0;
    GLsizei UnselectedIndices = 0;
    GLsizei AllIndices = 0;
    // An upload failed: this surface draws from its client-side arrays.
    bool Failed = false;
    // Names taken over from a replaced surface: vertices and edges are
    // uploaded again; the sizes the names hold now.
    bool Stale = false;
    // Upload compares these with the new size to choose between overwriting and reallocating; 0
    // forces a new allocation.
    size_t VertexBytes = 0;
    size_t EdgeBytes = 0;
    size_t TriangleBytes = 0;
};

namespace {

// The drawing methods test this before they touch the arrays, because calling through an
// unresolved entry point would crash.
bool HaveArrayEntryPoints()
{
    return GL.glEnableClientState != nullptr && GL.glDisableClientState != nullptr && GL.glVertexPointer != nullptr &&
           GL.glNormalPointer != nullptr && GL.glDrawElements != nullptr;
}

// Buffer names of surfaces freed while their context may not have been
// current, with the binding they were made under; deleted at the next
// buffered draw under that binding, dropped once it changed (the context
// they belong to is gone or another one is bound, and a name of this one
// must not be deleted for them). Main thread only, like all drawing.
std::vector<std::pair<uint32_t, GLuint>>& PendingBufferDeletes()
{
    static std::vector<std::pair<uint32_t, GLuint>> pending;
    return pending;
}

void DeletePendingBuffers()
{
    std::vector<std::pair<uint32_t, GLuint>>& pending = PendingBufferDeletes();
    for (const auto& [generation, name] : pending)
        if (generation == GLExt.Generation)
            GLExt.glDeleteBuffers(1, &name);
    pending.clear();
}

// Queues the names instead of deleting them, which needs no current context. Setting them to 0
// keeps a later call, such as the one in the destructor after a failed upload, from queuing the
// same name twice.
void ForgetBuffers(TQGM_AdvancedSurfaceGLBuffers& B)
{
    for (GLuint* name : {&B.Vertices, &B.Triangles, &B.Edges}) {
        if (*name != 0)
            PendingBufferDeletes().emplace_back(B.Generation, *name);
        *name = 0;
    }
}

// Uploads Size bytes (Data may be null: storage only); a name that holds
// that many bytes already is overwritten in place. False when the GL could
// not take them.
bool Upload(GLenum Target, GLuint Name, const void* Data, size_t Size, size_t& Held)
{
    // GLsizeiptr is signed, so a larger size would turn negative in the casts below.
    if (Size > static_cast<size_t>(std::numeric_limits<GLsizeiptr>::max()))
        return false;
    GLExt.glBindBuffer(Target, Name);
    // With equal sizes the storage is kept. If Data is null nothing is written, and the caller has
    // to fill the buffer itself.
    if (Size == Held && Size > 0) {
        if (Data != nullptr)
            GLExt.glBufferSubData(Target, 0, static_cast<GLsizeiptr>(Size), Data);
        return true;
    }
    GLExt.glBufferData(Target, static_cast<GLsizeiptr>(Size), Data, GL_STATIC_DRAW);
    if (GL.glGetError() == GL_OUT_OF_MEMORY) {
        // Without usable storage the next upload must not take the overwrite path, so no size is
        // held.
        Held = 0;
        return false;
    }
    Held = Size;
    return true;
}

// While a buffer is bound, the GL reads the pointer arguments of glVertexPointer, glNormalPointer
// and glDrawElements as offsets into it. The client-side path passes real addresses and so needs
// both bindings at 0.
void UnbindBuffers()
{
    GLExt.glBindBuffer(GL_ARRAY_BUFFER, 0);
    GLExt.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

} // namespace

// ---- sub-selection ----------------------------------------------------------------

TQGM_AdvancedSurfacePartSubSelection::TQGM_AdvancedSurfacePartSubSelection(TQGM_AdvancedSurfacePart* APart,
                                                                           int32_t ACapacity)
    : Part(APart), Triangles(static_cast<size_t>(std::max(ACapacity, 0)), TQGM_AdvancedSurfaceTriangle{0, 0, 0}),
      Capacity(std::max(ACapacity, 0))
{
}

// Triangles beyond the capacity are dropped. ApplySelection gives each list room for FaceCount
// triangles, enough even when the whole part falls on one side.
void TQGM_AdvancedSurfacePartSubSelection::Add(uint16_t A, uint16_t B, uint16_t C)
{
    if (Count >= Capacity)
        return;
    Triangles[static_cast<size_t>(Count++)] = {A, B, C};
}

// ---- part -----------------------------------------------------------------------

TQGM_AdvancedSurfacePart::TQGM_AdvancedSurfacePart(int32_t AFirstFace, int32_t APartSize)
    : Triangles(static_cast<size_t>(APartSize), TQGM_AdvancedSurfaceTriangle{0, 0, 0}),
      FaceSlots(static_cast<size_t>(APartSize), NoFace), Capacity(APartSize), FirstFace(AFirstFace)
{
}

TQGM_AdvancedSurfacePart::~TQGM_AdvancedSurfacePart() = default;

// Brings a recycled part back to the state of a new one while the vectors can keep their storage.
// The zeroed counts matter: a part that gets no live face never reaches SetVertices and must not
// draw its former contents.
void TQGM_AdvancedSurfacePart::Reset(int32_t AFirstFace, int32_t APartSize)
{
    Triangles.assign(static_cast<size_t>(APartSize), TQGM_AdvancedSurfaceTriangle{0, 0, 0});
    FaceSlots.assign(static_cast<size_t>(APartSize), NoFace);
    Edges.clear();
    Vertices.clear();
    FaceCount = 0;
    EdgeCount = 0;
    VertexCount = 0;
    Capacity = APartSize;
    FirstFace = AFirstFace;
    // The lists keep their storage; ApplySelection refills them.
    if (Selected)
        Selected->Clear();
    if (Unselected)
        Unselected->Clear();
}

// AFaceCount is the number of triangles filled in, which is below Capacity when faces were skipped
// or the part is the last, shorter one.
void TQGM_AdvancedSurfacePart::SetVertices(int32_t AFaceCount, uint32_t AVertexCount)
{
    FaceCount = AFaceCount;
    VertexCount = AVertexCount;
    Vertices.assign(AVertexCount, TQGM_AdvancedSurfaceVertex{});
}

// An entry left at {0, 0} is a line from vertex 0 to itself.
void TQGM_AdvancedSurfacePart::SetEdges(uint32_t AEdgeCount)
{
    EdgeCount = AEdgeCount;
    Edges.assign(AEdgeCount, TQGM_AdvancedSurfaceEdge{0, 0});
}

// Flags is indexed by mesh face number, not by triangle; FaceSlots translates between the two.
// Both lists are made or emptied first, so the result depends only on the flags given here.
void TQGM_AdvancedSurfacePart::ApplySelection(const TPackedBitArray& Flags)
{
    for (std::unique_ptr<TQGM_AdvancedSurfacePartSubSelection>* list : {&Selected, &Unselected}) {
        if (*list && (*list)->Capacity != FaceCount)
            list->reset();
        if (!*list)
            *list = std::make_unique<TQGM_AdvancedSurfacePartSubSelection>(this, FaceCount);
        else
            (*list)->Clear();
    }
    // The sum is taken in 64 bits so that it cannot overflow. Faces beyond the end of Flags land
    // in neither list: with FirstFace 2000, Capacity 1000 and 2500 flags, faces 2000 to 2499 are
    // sorted and 2500 to 2999 are left out.
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(FirstFace) + static_cast<uint64_t>(Capacity), Flags.Size());
    for (uint64_t f = static_cast<uint64_t>(FirstFace); f < end; ++f) {
        const uint16_t slot = FaceSlots[static_cast<size_t>(f - static_cast<uint64_t>(FirstFace))];
        // The constructor skipped this face, so there is no triangle for it.
        if (slot == NoFace)
            continue;
        const TQGM_AdvancedSurfaceTriangle& t = Triangles[slot];
        (Flags.GetBit(static_cast<uint32_t>(f)) ? Selected : Unselected)->Add(t[0], t[1], t[2]);
    }
}

void TQGM_AdvancedSurfacePart::DrawList(const TQGM_AdvancedSurfaceTriangle* List, int32_t Count) const
{
    if (Count <= 0)
        return;
    // List is a client-side address, so no element buffer may be bound here. The indices count
    // from the part's own first vertex.
    GL.glDrawElements(GL_TRIANGLES, 3 * Count, GL_UNSIGNED_SHORT, List);
}

// Mode 1 draws the selected triangles, 2 the unselected ones and any other value all of them.
// Modes 1 and 2 draw nothing until ApplySelection has made the lists.
void TQGM_AdvancedSurfacePart::Draw(int32_t Mode) const
{
    if (!HaveArrayEntryPoints())
        return;
    // glDrawElements reads each enabled array, so one left on by other code would be read through
    // whatever pointer was last set for it.
    GL.glDisableClientState(GL_COLOR_ARRAY);
    GL.glDisableClientState(GL_EDGE_FLAG_ARRAY);
    GL.glDisableClientState(GL_INDEX_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    if (!Vertices.empty()) {
        // Positions and normals are interleaved; the stride is the whole vertex record.
        GL.glVertexPointer(3, GL_FLOAT, sizeof(TQGM_AdvancedSurfaceVertex), &Vertices[0].X);
        GL.glNormalPointer(GL_FLOAT, sizeof(TQGM_AdvancedSurfaceVertex), &Vertices[0].NX);
        if (Mode == 1) {
            if (Selected)
                DrawList(Selected->Triangles.data(), Selected->Count);
        } else if (Mode == 2) {
            if (Unselected)
                DrawList(Unselected->Triangles.data(), Unselected->Count);
        } else {
            DrawList(Triangles.data(), FaceCount);
        }
    }
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_VERTEX_ARRAY);
}

// Unlike Draw, this does not enable the vertex array itself; the surface's DrawEdges does so
// before it calls the parts.
void TQGM_AdvancedSurfacePart::DrawEdges() const
{
    if (!HaveArrayEntryPoints() || Vertices.empty() || EdgeCount == 0)
        return;
    GL.glVertexPointer(3, GL_FLOAT, sizeof(TQGM_AdvancedSurfaceVertex), &Vertices[0].X);
    GL.glDrawElements(GL_LINES, static_cast<GLsizei>(2 * EdgeCount), GL_UNSIGNED_SHORT, Edges.data());
}

// ---- surface ------------------------------------------------------------------------

TQGM_AdvancedSurface::TQGM_AdvancedSurface(TQGM_VirtualMesh& Mesh, int32_t PartSize, bool WithEdges,
                                           std::unique_ptr<TQGM_AdvancedSurface> Recycle)
{
    // Vertex numbers and face slots are stored in 16 bits and a face can add three vertex records,
    // so the part size needs an upper bound. The lower bound also keeps the division by PartSize
    // below valid.
    if (PartSize < 1 || PartSize > MaxPartSize)
        throw Exception("surface part size out of range");
    std::vector<std::unique_ptr<TQGM_AdvancedSurfacePart>> spare;
    if (Recycle) {
        spare = std::move(Recycle->Parts);
        // Everything is uploaded again, into the same names.
        if (Recycle->GLBuffers && !Recycle->GLBuffers->Failed) {
            // Moving the record out leaves the old surface without buffers, so its destructor does
            // not queue these names for deletion. The held sizes come along, which lets an upload
            // of equal size overwrite in place.
            GLBuffers = std::move(Recycle->GLBuffers);
            GLBuffers->TrianglesUploaded = false;
            GLBuffers->Stale = true;
        }
        Recycle.reset();
    }
    const int32_t faces = Mesh.GetFaceCount();
    const int32_t nodes = Mesh.GetNodeCount();
    // Per node the last vertex record made for it in the current part; the
    // stamp says which part made it, so nothing is cleared between parts.
    std::vector<uint16_t> lastRecord(static_cast<size_t>(nodes), 0);
    // Part numbers start at 0, so -1 marks a node that no part has used yet.
    std::vector<int32_t> stamp(static_cast<size_t>(nodes), -1);
    // One bit per mesh edge for the whole surface, not per part: an edge shared by two faces is
    // listed once, by the first part that meets it.
    TPackedBitArray listed(static_cast<uint32_t>(std::max(Mesh.GetEdgeCount(), 0)));
    struct TRecord {
        const TMeshNode* Node;
        TVector3f Normal;
    };
    std::vector<TRecord> records;
    records.reserve(static_cast<size_t>(3 * std::min(PartSize, std::max(faces, 0))));
    std::vector<const TMeshEdge*> partEdges;

    // Rounds up without a sum that could overflow: 2500 faces in parts of 1000 give 2499 / 1000 +
    // 1 = 3 parts, and 2000 faces give 1999 / 1000 + 1 = 2.
    const int32_t partCount = faces <= 0 ? 0 : (faces - 1) / PartSize + 1;
    Parts.reserve(static_cast<size_t>(partCount));
    for (int32_t k = 0; k < partCount; ++k) {
        const int32_t first = k * PartSize;
        // Old parts are reused in order; those beyond the new part count are freed together with
        // spare.
        if (static_cast<size_t>(k) < spare.size()) {
            Parts.push_back(std::move(spare[static_cast<size_t>(k)]));
            Parts.back()->Reset(first, PartSize);
        } else {
            Parts.push_back(std::make_unique<TQGM_AdvancedSurfacePart>(first, PartSize));
        }
        TQGM_AdvancedSurfacePart& part = *Parts.back();
        records.clear();
        partEdges.clear();
        // Counts the triangles written, which stay gapless; it falls behind f - first as soon as a
        // face is skipped.
        int32_t j = 0;
        const int32_t end = std::min(first + PartSize, faces);
        for (int32_t f = first; f < end; ++f) {
            const TMeshFace* face = Mesh.GetFace(f);
            // A skipped face keeps NoFace in FaceSlots, which is how ApplySelection knows to pass
            // over it.
            if (!IsFaceLive(face) || face->Edge1 == nullptr || face->Edge2 == nullptr || face->Edge3 == nullptr)
                continue;
            TVector3f n;
            GetFaceNormal(face, n);
            if (WithEdges)
                for (int e = 0; e < 3; ++e) {
                    const TMeshEdge* edge = GetFaceEdge(face, e);
                    const uint32_t bit = static_cast<uint32_t>(edge->Index);
                    // An edge whose index lies outside the bit array cannot be tracked and is left
                    // out.
                    if (edge->Index < 0 || bit >= listed.Size() || listed.GetBit(bit))
                        continue;
                    listed.SetBit(bit, true);
                    partEdges.push_back(edge);
                }
            TMeshNode* v[3];
            GetFaceNodes(face, v[0], v[1], v[2]);
            // Flat shading takes a triangle's colour from its last vertex:
            // only that one needs this face's normal. The first two corners
            // reuse a record of their node made for an earlier face of the
            // part (the GL reads only its position there), so most vertices
            // are shared and lit once for several triangles.
            for (int c = 0; c < 3; ++c) {
                // Tag serves as the node's number. A negative one becomes huge in the cast, fails
                // the range tests and simply gets a fresh record each time.
                const size_t at = static_cast<size_t>(v[c]->Tag);
                const bool known = at < stamp.size() && stamp[at] == k;
                uint16_t number;
                // For faces (0, 1, 2) and (2, 1, 3) in one part, the first makes records 0, 1 and
                // 2; the second reuses 2 and 1 and adds record 3 for its last corner, giving four
                // records instead of six.
                if (c < 2 && known) {
                    number = lastRecord[at];
                } else {
                    number = static_cast<uint16_t>(records.size());
                    records.push_back({v[c], n});
                    // The newest record replaces the older one for later lookups only; triangles
                    // already written keep their numbers. Any record of a node will do for
                    // sharing, as all hold the same position.
                    if (at < stamp.size()) {
                        stamp[at] = k;
                        lastRecord[at] = number;
                    }
                }
                part.Triangles[static_cast<size_t>(j)][static_cast<size_t>(c)] = number;
            }
            part.FaceSlots[static_cast<size_t>(f - first)] = static_cast<uint16_t>(j);
            ++j;
        }
        if (!partEdges.empty()) {
            part.SetEdges(static_cast<uint32_t>(partEdges.size()));
            for (size_t e = 0; e < partEdges.size(); ++e) {
                // This must run before the next part starts, while the stamps still say k. An edge
                // end without a record in this part leaves the entry at {0, 0}.
                const size_t a = static_cast<size_t>(partEdges[e]->Node1->Tag);
                const size_t b = static_cast<size_t>(partEdges[e]->Node2->Tag);
                if (a < stamp.size() && b < stamp.size() && stamp[a] == k && stamp[b] == k)
                    part.Edges[e] = {lastRecord[a], lastRecord[b]};
            }
        }
        // Without a live face Vertices stays empty, which the drawing code takes as the sign to
        // skip the part.
        if (j > 0) {
            part.SetVertices(j, static_cast<uint32_t>(records.size()));
            for (size_t r = 0; r < records.size(); ++r) {
                const TRecord& rec = records[r];
                part.Vertices[r] = {rec.Node->X,   rec.Node->Y,   rec.Node->Z,
                                    rec.Normal.x, rec.Normal.y, rec.Normal.z};
            }
        }
    }
}

// The context may not be current here: the names wait for the next draw.
TQGM_AdvancedSurface::~TQGM_AdvancedSurface()
{
    if (GLBuffers && GLBuffers->Generation == GLExt.Generation)
        ForgetBuffers(*GLBuffers);
}

// The surface keeps ownership of the part returned.
TQGM_AdvancedSurfacePart* TQGM_AdvancedSurface::GetPart(int32_t Index) const
{
    if (Index < 0 || Index >= PartCount())
        throw EListError(std::string("List index out of bounds (") + std::to_string(Index) + ")");
    return Parts[static_cast<size_t>(Index)].get();
}

void TQGM_AdvancedSurface::ApplySelection(const TPackedBitArray& Flags)
{
    for (const auto& p : Parts)
        p->ApplySelection(Flags);
    // Nothing is uploaded here; the next draw that needs the split lists sees the new number and
    // rebuilds them.
    ++SelectionVersion;
}

// Returns buffers ready for Mode, or null when the caller must draw from client-side arrays. It
// works in stages: drop a record of another generation, upload vertices and edges if they are new
// or stale, then rebuild the triangle indices if they no longer fit Mode or the selection. Uploads
// can leave buffers bound, so the caller has to unbind after drawing.
TQGM_AdvancedSurfaceGLBuffers* TQGM_AdvancedSurface::PrepareBuffers(int32_t Mode) const
{
    // Upload recognises a failed allocation through glGetError, so buffers are not used without
    // it.
    if (!GLExt.HasBuffers() || GL.glGetError == nullptr)
        return nullptr;
    DeletePendingBuffers();
    if (GLBuffers && GLBuffers->Generation != GLExt.Generation) {
        // Made for a context that is gone or not bound: its names mean
        // nothing here and are neither used nor deleted.
        GLBuffers.reset();
    }
    // A failure is remembered so that the upload is not retried at every draw. The generation test
    // comes first, so a new binding discards the failed record and gets a fresh try.
    if (GLBuffers && GLBuffers->Failed)
        return nullptr;
    if (!GLBuffers || GLBuffers->Stale) {
        if (!GLBuffers) {
            GLBuffers = std::make_unique<TQGM_AdvancedSurfaceGLBuffers>();
            GLBuffers->Generation = GLExt.Generation;
        }
        TQGM_AdvancedSurfaceGLBuffers& b = *GLBuffers;
        b.Stale = false;
        b.TrianglesUploaded = false;
        b.PartBase.clear();
        // 32-bit indices over one vertex buffer of every part.
        uint64_t vertices = 0, edgeIndices = 0;
        b.PartBase.reserve(Parts.size());
        for (const auto& p : Parts) {
            // Parts with 300, 0 and 500 vertices get the bases 0, 300 and 300; index 7 of the
            // third part then becomes 307 in the joined buffer.
            b.PartBase.push_back(static_cast<uint32_t>(vertices));
            vertices += p->Vertices.size();
            // Edges of a part without vertices are not counted, in step with the loop below that
            // skips such parts.
            edgeIndices += 2 * static_cast<uint64_t>(p->Vertices.empty() ? 0 : p->EdgeCount);
        }
        // The totals are 64-bit so that this test sees an overflow. Indices are 32-bit, and the
        // count passed to glDrawElements is a signed GLsizei.
        if (vertices > std::numeric_limits<uint32_t>::max() ||
            edgeIndices > static_cast<uint64_t>(std::numeric_limits<GLsizei>::max())) {
            ForgetBuffers(b);
            // A draw is under way, so the names just queued can be deleted at once.
            DeletePendingBuffers();
            b.Failed = true;
            return nullptr;
        }
        // Names taken over from a recycled surface are kept; only a new record has none.
        if (b.Vertices == 0) {
            GLuint names[3] = {0, 0, 0};
            GLExt.glGenBuffers(3, names);
            b.Vertices = names[0];
            b.Triangles = names[1];
            b.Edges = names[2];
        }
        const size_t stride = sizeof(TQGM_AdvancedSurfaceVertex);
        // Storage for all parts is reserved first and then filled part by part, which avoids
        // building a joined copy of the vertices in memory.
        bool ok = b.Vertices != 0 && b.Triangles != 0 && b.Edges != 0 &&
                  Upload(GL_ARRAY_BUFFER, b.Vertices, nullptr, static_cast<size_t>(vertices) * stride, b.VertexBytes);
        for (size_t k = 0; ok && k < Parts.size(); ++k)
            if (!Parts[k]->Vertices.empty())
                GLExt.glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(b.PartBase[k]) * stride,
                                      static_cast<GLsizeiptr>(Parts[k]->Vertices.size() * stride),
                                      Parts[k]->Vertices.data());
        if (ok) {
            std::vector<uint32_t> edges;
            edges.reserve(static_cast<size_t>(edgeIndices));
            for (size_t k = 0; k < Parts.size(); ++k) {
                const TQGM_AdvancedSurfacePart& p = *Parts[k];
                if (p.Vertices.empty())
                    continue;
                for (uint32_t e = 0; e < p.EdgeCount; ++e)
                    for (const uint16_t v : p.Edges[e])
                        edges.push_back(b.PartBase[k] + v);
            }
            b.EdgeIndices = static_cast<GLsizei>(edges.size());
            ok = Upload(GL_ELEMENT_ARRAY_BUFFER, b.Edges, edges.data(), edges.size() * sizeof(uint32_t), b.EdgeBytes);
        }
        // The bindings are cleared before returning because the caller goes on to draw from
        // client-side addresses.
        if (!ok) {
            UnbindBuffers();
            ForgetBuffers(b);
            DeletePendingBuffers();
            b.Failed = true;
            return nullptr;
        }
    }
    TQGM_AdvancedSurfaceGLBuffers& b = *GLBuffers;
    // Mode 1 and 2 read the split lists, any other mode the full ones.
    const bool split = Mode == 1 || Mode == 2;
    // The buffer holds one form at a time. Going from mode 1 to mode 2 reuses the upload, while
    // switching between mode 0 and either of them rebuilds it.
    if (!b.TrianglesUploaded || b.Split != split || (split && b.UploadedSelection != SelectionVersion)) {
        std::vector<uint32_t> indices;
        auto append = [&](size_t K, const TQGM_AdvancedSurfaceTriangle* List, int32_t Count) {
            for (int32_t t = 0; t < Count; ++t)
                for (const uint16_t v : List[t])
                    indices.push_back(b.PartBase[K] + v);
        };
        b.SelectedIndices = b.UnselectedIndices = b.AllIndices = 0;
        if (split) {
            for (size_t k = 0; k < Parts.size(); ++k)
                if (!Parts[k]->Vertices.empty() && Parts[k]->Selected)
                    append(k, Parts[k]->Selected->Triangles.data(), Parts[k]->Selected->Count);
            // Only selected triangles are in the list so far. With 2 selected and 5 unselected
            // triangles this is 6; the list then grows to 21, and 21 - 6 = 15 is the unselected
            // count.
            b.SelectedIndices = static_cast<GLsizei>(indices.size());
            for (size_t k = 0; k < Parts.size(); ++k)
                if (!Parts[k]->Vertices.empty() && Parts[k]->Unselected)
                    append(k, Parts[k]->Unselected->Triangles.data(), Parts[k]->Unselected->Count);
            b.UnselectedIndices = static_cast<GLsizei>(indices.size()) - b.SelectedIndices;
        } else {
            for (size_t k = 0; k < Parts.size(); ++k)
                if (!Parts[k]->Vertices.empty())
                    append(k, Parts[k]->Triangles.data(), Parts[k]->FaceCount);
            b.AllIndices = static_cast<GLsizei>(indices.size());
        }
        b.Split = split;
        // Stored for the full list too, which does no harm: a later change to the split form is
        // caught by the Split test.
        b.UploadedSelection = SelectionVersion;
        b.TrianglesUploaded = Upload(GL_ELEMENT_ARRAY_BUFFER, b.Triangles, indices.data(),
                                     indices.size() * sizeof(uint32_t), b.TriangleBytes);
        if (!b.TrianglesUploaded) {
            UnbindBuffers();
            ForgetBuffers(b);
            DeletePendingBuffers();
            b.Failed = true;
            return nullptr;
        }
    }
    return &b;
}

void TQGM_AdvancedSurface::Draw(int32_t Mode) const
{
    if (!HaveArrayEntryPoints() || GL.glShadeModel == nullptr)
        return;
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glDisableClientState(GL_COLOR_ARRAY);
    // The constructor stores the right face normal only at each triangle's last corner, so smooth
    // shading would mix in normals of other faces.
    GL.glShadeModel(GL_FLAT);
    const TQGM_AdvancedSurfaceGLBuffers* b = PrepareBuffers(Mode);
    LastDrawBuffered = b != nullptr;
    if (b) {
        GLsizei first = 0, count = b->AllIndices;
        if (Mode == 1)
            count = b->SelectedIndices;
        else if (Mode == 2) {
            // The unselected triangles lie directly behind the selected ones, so the selected
            // count is also their starting index.
            first = b->SelectedIndices;
            count = b->UnselectedIndices;
        }
        if (count > 0) {
            GL.glDisableClientState(GL_EDGE_FLAG_ARRAY);
            GL.glDisableClientState(GL_INDEX_ARRAY);
            GLExt.glBindBuffer(GL_ARRAY_BUFFER, b->Vertices);
            GLExt.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->Triangles);
            // With a buffer bound these arguments are byte offsets into it, not addresses.
            GL.glVertexPointer(3, GL_FLOAT, sizeof(TQGM_AdvancedSurfaceVertex),
                               reinterpret_cast<const void*>(offsetof(TQGM_AdvancedSurfaceVertex, X)));
            GL.glNormalPointer(GL_FLOAT, sizeof(TQGM_AdvancedSurfaceVertex),
                               reinterpret_cast<const void*>(offsetof(TQGM_AdvancedSurfaceVertex, NX)));
            // The start is given in bytes: a first index of 6 becomes offset 24.
            GL.glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(first) * sizeof(uint32_t)));
        }
        // Needed even when nothing was drawn, since an upload in PrepareBuffers may have left a
        // buffer bound.
        UnbindBuffers();
    } else {
        for (const auto& p : Parts)
            p->Draw(Mode);
    }
    GL.glDisableClientState(GL_VERTEX_ARRAY);
    GL.glDisableClientState(GL_NORMAL_ARRAY);
}

void TQGM_AdvancedSurface::DrawEdges() const
{
    if (!HaveArrayEntryPoints())
        return;
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glDisableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glDisableClientState(GL_COLOR_ARRAY);
    // The edges need the vertices only; the triangle lists stay as they are.
    const int32_t keep = GLBuffers && GLBuffers->Split ? 1 : 0;
    // Asking for the form already held keeps PrepareBuffers from switching between split and full
    // lists. The triangles are rebuilt here only for a first or stale upload, or when a split list
    // has an outdated selection.
    const TQGM_AdvancedSurfaceGLBuffers* b = PrepareBuffers(keep);
    LastDrawBuffered = b != nullptr;
    if (b) {
        // A surface built without edges ends here with nothing drawn; that is not a failure and
        // does not lead to the client-side path.
        if (b->EdgeIndices > 0) {
            GLExt.glBindBuffer(GL_ARRAY_BUFFER, b->Vertices);
            GLExt.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->Edges);
            GL.glVertexPointer(3, GL_FLOAT, sizeof(TQGM_AdvancedSurfaceVertex),
                               reinterpret_cast<const void*>(offsetof(TQGM_AdvancedSurfaceVertex, X)));
            GL.glDrawElements(GL_LINES, b->EdgeIndices, GL_UNSIGNED_INT, nullptr);
        }
        UnbindBuffers();
    } else {
        for (const auto& p : Parts)
            p->DrawEdges();
    }
    GL.glDisableClientState(GL_VERTEX_ARRAY);
}

int32_t TQGM_AdvancedSurface::SelectedCount() const
{
    int32_t n = 0;
    for (const auto& p : Parts)
        n += p->SelectedCount();
    return n;
}
