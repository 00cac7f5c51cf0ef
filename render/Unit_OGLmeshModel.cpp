/*
 * Turns a mesh or a display surface into drawables of plain triangles with normals and gathers the
 * bounding box on the way. The mesh path copies faces one by one through AddTriangles, which opens
 * a new drawable when the current one is full; the surface path copies each patch whole. On both
 * paths Outbox starts inverted, grows with each vertex and goes through FinishBox at the end.
 */
#include "render/Unit_OGLmeshModel.h"

#include <algorithm>

#include "mesh/model/Unit_GLColorSurface.h"
#include "mesh/model/Unit_QGM_Mesh.h"

namespace {

void Finish(TOGLdrawable* D)
{
    // The opaque count starts at 0, so without this a drawable would show nothing in split mode.
    // It must run after the last vertex is added.
    if (D != nullptr)
        D->SetOpaqueCount(D->GetElementCount());
}

} // namespace

void TOGLmeshModel::AddTriangles(TOGLdrawable*& Current, const float* XYZ, const float* N)
{
    // Tested before a face is added, so no triangle is split: a drawable is full at 3 * 65536 =
    // 196608 vertices. Current refers to the caller's pointer, which follows to the new drawable.
    if (Current == nullptr || Current->GetVertexCount() >= 3 * cOGLmeshModelDrawableFaces) {
        Finish(Current);
        Current = AddDrawable(CreateDrawable());
        if (Current == nullptr)
            throw EOGLmodel("No drawable for this shader generation.");
        Current->Vertices.reserve(9 * size_t(cOGLmeshModelDrawableFaces));
        Current->Normals.reserve(9 * size_t(cOGLmeshModelDrawableFaces));
    }
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            const float v = XYZ[3 * k + c];
            Current->Vertices.push_back(v);
            // The face normal is repeated for each vertex, which gives flat shading and keeps both
            // arrays equally long, as HasNormals demands.
            Current->Normals.push_back(N[c]);
            // Two separate tests, because the first vertex has to replace both ends of the
            // inverted box.
            if (v < Outbox.Min[c])
                Outbox.Min[c] = v;
            if (v > Outbox.Max[c])
                Outbox.Max[c] = v;
        }
    }
}

void TOGLmeshModel::FinishBox(bool Any)
{
    // Without any geometry the inverted start values would remain, so the box is reset.
    if (!Any)
        Outbox = TOutbox{};
}

TOGLmeshModel::TOGLmeshModel(TQGM_VirtualMesh& Mesh, int32_t AShaderGeneration) : TOGLmodel(AShaderGeneration)
{
    // A trial drawable refuses an unsupported shader generation even when the mesh has no faces.
    if (!CreateDrawable())
        throw EOGLmodel("No drawable for this shader generation.");
    for (int c = 0; c < 3; ++c) {
        Outbox.Min[c] = 3.4e38f;
        Outbox.Max[c] = -3.4e38f;
    }
    TOGLdrawable* cur = nullptr;
    const int32_t n = Mesh.GetFaceCount();
    for (int32_t i = 0; i < n; ++i) {
        TMeshFace* f = Mesh.GetFace(i);
        // Checked before GetFaceNodes, so only live faces with all three edges get that far.
        if (!IsFaceLive(f) || f->Edge1 == nullptr || f->Edge2 == nullptr || f->Edge3 == nullptr)
            continue;
        TMeshNode *a, *b, *c;
        GetFaceNodes(f, a, b, c);
        if (a == nullptr || b == nullptr || c == nullptr)
            continue;
        TVector3f nrm;
        GetFaceNormal(f, nrm);
        const float xyz[9] = {a->X, a->Y, a->Z, b->X, b->Y, b->Z, c->X, c->Y, c->Z};
        const float nn[3] = {nrm.x, nrm.y, nrm.z};
        AddTriangles(cur, xyz, nn);
    }
    // AddTriangles finishes just the drawables it replaces; the last one is still open here.
    Finish(cur);
    FinishBox(cur != nullptr);
}

TOGLmeshModel* TOGLmeshModel::CreateFromDisplayModel(const TGLColorSurface& Surface, int32_t AShaderGeneration)
{
    auto m = std::unique_ptr<TOGLmeshModel>(new TOGLmeshModel(AShaderGeneration));
    // This check also guarantees that AddDrawable in the loop below returns a drawable.
    if (!m->CreateDrawable())
        throw EOGLmodel("No drawable for this shader generation.");
    for (int c = 0; c < 3; ++c) {
        m->Outbox.Min[c] = 3.4e38f;
        m->Outbox.Max[c] = -3.4e38f;
    }
    bool any = false;
    for (int32_t p = 0; p < Surface.GetPatchCount(); ++p) {
        const auto& verts = Surface.GetPatch(p).GetVertices();
        if (verts.empty())
            continue;
        TOGLdrawable* d = m->AddDrawable(m->CreateDrawable());
        d->Vertices.reserve(verts.size() * 3);
        d->Normals.reserve(verts.size() * 3);
        for (const TGLColorSurfaceVertex& v : verts) {
            const float xyz[3] = {v.X, v.Y, v.Z};
            for (int c = 0; c < 3; ++c) {
                d->Vertices.push_back(xyz[c]);
                m->Outbox.Min[c] = std::min(m->Outbox.Min[c], xyz[c]);
                m->Outbox.Max[c] = std::max(m->Outbox.Max[c], xyz[c]);
            }
            d->Normals.push_back(v.NX);
            d->Normals.push_back(v.NY);
            d->Normals.push_back(v.NZ);
        }
        Finish(d);
        any = true;
    }
    m->FinishBox(any);
    // Until here the unique_ptr frees the model if something throws; from now on the caller owns
    // it.
    return m.release();
}

void TOGLmeshModel::SetUseNormals(bool Value)
{
    for (int32_t i = 0; i < GetDrawableCount(); ++i)
        GetDrawable(i)->SetUseNormals(Value);
}

int32_t TOGLmeshModel::GetFaceCount() const
{
    int32_t n = 0;
    for (int32_t i = 0; i < GetDrawableCount(); ++i)
        n += GetDrawable(i)->GetVertexCount() / 3;
    return n;
}
