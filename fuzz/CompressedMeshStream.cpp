// Feeds arbitrary bytes to the compressed mesh stream reader, either as they
// are (first byte even) or deflated first (first byte odd, the rest being
// the uncompressed layout), so both the zlib layer and the mesh layout get
// explored. The reader must refuse with an exception or build a mesh whose
// every link stays inside the mesh; a mesh it accepts must write and read
// back with the same live faces, live edges and coordinates.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

namespace {

bool NodeInMesh(TQGM_BasicMesh& M, const TMeshNode* N)
{
    return N->Tag >= 0 && N->Tag < M.GetNodeCount() && M.GetNode(N->Tag) == N;
}

bool EdgeInMesh(TQGM_BasicMesh& M, const TMeshEdge* E)
{
    return E->Index >= 0 && E->Index < M.GetEdgeCount() && M.GetEdge(E->Index) == E;
}

bool FaceInMesh(TQGM_BasicMesh& M, const TMeshFace* F)
{
    return F->Index >= 0 && F->Index < M.GetFaceCount() && M.GetFace(F->Index) == F;
}

void Check(TQGM_BasicMesh& M)
{
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        if (!NodeInMesh(M, e->Node1) || !NodeInMesh(M, e->Node2) || e->Node1 == e->Node2)
            __builtin_trap();
        for (const TMeshFace* f : {e->Face1, e->Face2})
            if (f != nullptr && (!FaceInMesh(M, f) || GetEdgePositionInFace(f, e) < 0))
                __builtin_trap();
    }
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f) || !IsFaceWellFormed(f))
            __builtin_trap();
        for (int32_t j = 0; j < 3; ++j) {
            const TMeshEdge* e = GetFaceEdge(f, j);
            if (!IsEdgeLive(e) || !EdgeInMesh(M, e) || (e->Face1 != f && e->Face2 != f))
                __builtin_trap();
        }
    }
}

using FaceKey = std::tuple<int, int, int>;
using EdgeKey = std::tuple<int, int, std::multiset<FaceKey>>;

FaceKey KeyOf(const TMeshFace* F)
{
    TMeshNode *a, *b, *c;
    GetFaceNodes(F, a, b, c);
    return {a->Tag, b->Tag, c->Tag};
}

std::multiset<EdgeKey> LiveEdges(TQGM_BasicMesh& M)
{
    std::multiset<EdgeKey> s;
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        if (!IsEdgeLive(e))
            continue;
        std::multiset<FaceKey> faces;
        for (const TMeshFace* f : {e->Face1, e->Face2})
            if (f != nullptr)
                faces.insert(KeyOf(f));
        s.insert({std::min(e->Node1->Tag, e->Node2->Tag), std::max(e->Node1->Tag, e->Node2->Tag), faces});
    }
    return s;
}

std::vector<uint8_t> Deflate(const uint8_t* Data, size_t Size)
{
    uLongf size = compressBound(static_cast<uLong>(Size));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, Data, static_cast<uLong>(Size), 1) != Z_OK)
        __builtin_trap();
    out.resize(size);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return 0;
    TMemoryStream in;
    if ((Data[0] & 1) != 0) {
        const std::vector<uint8_t> z = Deflate(Data + 1, Size - 1);
        in.WriteBuffer(z.data(), static_cast<int64_t>(z.size()));
    } else if (Size > 1) {
        in.WriteBuffer(Data + 1, static_cast<int64_t>(Size - 1));
    }
    in.SetPosition(0);
    std::unique_ptr<TQGM_BasicMesh> mesh;
    try {
        mesh = TQGM_BasicMesh::CreateFromCompressedStream(in);
    } catch (const Exception&) {
        return 0;
    }
    Check(*mesh);
    // The whole mesh works on what was read.
    mesh->GetShellCount();
    mesh->IsSolid();
    const auto edges = LiveEdges(*mesh);

    // What was read writes (every coordinate came from the fixed-point grid)
    // and reads back the same.
    TMemoryStream out;
    mesh->SaveToCompressedStream(out, nullptr);
    out.SetPosition(0);
    auto back = TQGM_BasicMesh::CreateFromCompressedStream(out);
    Check(*back);
    if (back->GetNodeCount() != mesh->GetNodeCount() || back->GetFaceCount() != mesh->GetFaceCount())
        __builtin_trap();
    for (int32_t i = 0; i < mesh->GetNodeCount(); ++i) {
        const TMeshNode* a = mesh->GetNode(i);
        const TMeshNode* b = back->GetNode(i);
        if (a->X != b->X || a->Y != b->Y || a->Z != b->Z)
            __builtin_trap();
    }
    if (LiveEdges(*back) != edges)
        __builtin_trap();
    return 0;
}
