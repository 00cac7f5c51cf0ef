#include "mesh/repair/Unit_QGM_AdvancedSurface.h"

#include <algorithm>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_PackedBitArray.h"
#include "mesh/model/Unit_QGM_Mesh.h"
#include "render/Unit_OpenGL.h"

namespace {

bool HaveArrayEntryPoints()
{
    return GL.glEnableClientState != nullptr && GL.glDisableClientState != nullptr && GL.glVertexPointer != nullptr &&
           GL.glNormalPointer != nullptr && GL.glDrawElements != nullptr;
}

} // namespace

// ---- sub-selection ----------------------------------------------------------------

TQGM_AdvancedSurfacePartSubSelection::TQGM_AdvancedSurfacePartSubSelection(TQGM_AdvancedSurfacePart* APart,
                                                                           int32_t ACapacity)
    : Part(APart), Triangles(static_cast<size_t>(std::max(ACapacity, 0)), TQGM_AdvancedSurfaceTriangle{0, 0, 0}),
      Capacity(std::max(ACapacity, 0))
{
}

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

void TQGM_AdvancedSurfacePart::SetVertices(int32_t AFaceCount, uint32_t AVertexCount)
{
    FaceCount = AFaceCount;
    VertexCount = AVertexCount;
    Vertices.assign(AVertexCount, TQGM_AdvancedSurfaceVertex{});
}

void TQGM_AdvancedSurfacePart::SetEdges(uint32_t AEdgeCount)
{
    EdgeCount = AEdgeCount;
    Edges.assign(AEdgeCount, TQGM_AdvancedSurfaceEdge{0, 0});
}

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
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(FirstFace) + static_cast<uint64_t>(Capacity), Flags.Size());
    for (uint64_t f = static_cast<uint64_t>(FirstFace); f < end; ++f) {
        const uint16_t slot = FaceSlots[static_cast<size_t>(f - static_cast<uint64_t>(FirstFace))];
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
    GL.glDrawElements(GL_TRIANGLES, 3 * Count, GL_UNSIGNED_SHORT, List);
}

void TQGM_AdvancedSurfacePart::Draw(int32_t Mode) const
{
    if (!HaveArrayEntryPoints())
        return;
    GL.glDisableClientState(GL_COLOR_ARRAY);
    GL.glDisableClientState(GL_EDGE_FLAG_ARRAY);
    GL.glDisableClientState(GL_INDEX_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    if (!Vertices.empty()) {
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

void TQGM_AdvancedSurfacePart::DrawEdges() const
{
    if (!HaveArrayEntryPoints() || Vertices.empty() || EdgeCount == 0)
        return;
    GL.glVertexPointer(3, GL_FLOAT, sizeof(TQGM_AdvancedSurfaceVertex), &Vertices[0].X);
    GL.glDrawElements(GL_LINES, static_cast<GLsizei>(2 * EdgeCount), GL_UNSIGNED_SHORT, Edges.data());
}

// ---- surface ------------------------------------------------------------------------

TQGM_AdvancedSurface::TQGM_AdvancedSurface(TQGM_VirtualMesh& Mesh, int32_t PartSize, bool WithEdges)
{
    if (PartSize < 1 || PartSize > MaxPartSize)
        throw Exception("surface part size out of range");
    const int32_t faces = Mesh.GetFaceCount();
    const int32_t nodes = Mesh.GetNodeCount();
    // Per node the last vertex record made for it in the current part; the
    // stamp says which part made it, so nothing is cleared between parts.
    std::vector<uint16_t> lastRecord(static_cast<size_t>(nodes), 0);
    std::vector<int32_t> stamp(static_cast<size_t>(nodes), -1);
    TPackedBitArray listed(static_cast<uint32_t>(std::max(Mesh.GetEdgeCount(), 0)));
    struct TRecord {
        const TMeshNode* Node;
        TVector3f Normal;
    };
    std::vector<TRecord> records;
    records.reserve(static_cast<size_t>(3 * std::min(PartSize, std::max(faces, 0))));
    std::vector<const TMeshEdge*> partEdges;

    const int32_t partCount = faces <= 0 ? 0 : (faces - 1) / PartSize + 1;
    Parts.reserve(static_cast<size_t>(partCount));
    for (int32_t k = 0; k < partCount; ++k) {
        const int32_t first = k * PartSize;
        Parts.push_back(std::make_unique<TQGM_AdvancedSurfacePart>(first, PartSize));
        TQGM_AdvancedSurfacePart& part = *Parts.back();
        records.clear();
        partEdges.clear();
        int32_t j = 0;
        const int32_t end = std::min(first + PartSize, faces);
        for (int32_t f = first; f < end; ++f) {
            const TMeshFace* face = Mesh.GetFace(f);
            if (!IsFaceLive(face) || face->Edge1 == nullptr || face->Edge2 == nullptr || face->Edge3 == nullptr)
                continue;
            TVector3f n;
            GetFaceNormal(face, n);
            if (WithEdges)
                for (int e = 0; e < 3; ++e) {
                    const TMeshEdge* edge = GetFaceEdge(face, e);
                    const uint32_t bit = static_cast<uint32_t>(edge->Index);
                    if (edge->Index < 0 || bit >= listed.Size() || listed.GetBit(bit))
                        continue;
                    listed.SetBit(bit, true);
                    partEdges.push_back(edge);
                }
            TMeshNode* v[3];
            GetFaceNodes(face, v[0], v[1], v[2]);
            for (int c = 0; c < 3; ++c) {
                const uint16_t number = static_cast<uint16_t>(records.size());
                records.push_back({v[c], n});
                const size_t at = static_cast<size_t>(v[c]->Tag);
                if (at < stamp.size()) {
                    stamp[at] = k;
                    lastRecord[at] = number;
                }
                part.Triangles[static_cast<size_t>(j)][static_cast<size_t>(c)] = number;
            }
            part.FaceSlots[static_cast<size_t>(f - first)] = static_cast<uint16_t>(j);
            ++j;
        }
        if (!partEdges.empty()) {
            part.SetEdges(static_cast<uint32_t>(partEdges.size()));
            for (size_t e = 0; e < partEdges.size(); ++e) {
                const size_t a = static_cast<size_t>(partEdges[e]->Node1->Tag);
                const size_t b = static_cast<size_t>(partEdges[e]->Node2->Tag);
                if (a < stamp.size() && b < stamp.size() && stamp[a] == k && stamp[b] == k)
                    part.Edges[e] = {lastRecord[a], lastRecord[b]};
            }
        }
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

TQGM_AdvancedSurface::~TQGM_AdvancedSurface() = default;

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
}

void TQGM_AdvancedSurface::Draw(int32_t Mode) const
{
    if (!HaveArrayEntryPoints() || GL.glShadeModel == nullptr)
        return;
    GL.glEnableClientState(GL_VERTEX_ARRAY);
    GL.glEnableClientState(GL_NORMAL_ARRAY);
    GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    GL.glDisableClientState(GL_COLOR_ARRAY);
    GL.glShadeModel(GL_FLAT);
    for (const auto& p : Parts)
        p->Draw(Mode);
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
    for (const auto& p : Parts)
        p->DrawEdges();
    GL.glDisableClientState(GL_VERTEX_ARRAY);
}

int32_t TQGM_AdvancedSurface::SelectedCount() const
{
    int32_t n = 0;
    for (const auto& p : Parts)
        n += p->SelectedCount();
    return n;
}
