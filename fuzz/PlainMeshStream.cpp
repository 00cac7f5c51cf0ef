// Feeds arbitrary bytes to the plain mesh stream reader. It must either
// refuse them with an exception or build a mesh whose every link stays
// inside the mesh; a mesh it accepts must write and read back unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "mesh/model/Unit_QGM_MeshHole.h"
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

void Check(TQGM_BasicMesh& M)
{
    for (int32_t i = 0; i < M.GetEdgeCount(); ++i) {
        const TMeshEdge* e = M.GetEdge(i);
        if (IsEdgeLive(e) && (!NodeInMesh(M, e->Node1) || !NodeInMesh(M, e->Node2)))
            __builtin_trap();
    }
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        const TMeshFace* f = M.GetFace(i);
        if (!IsFaceLive(f))
            continue;
        for (int32_t j = 0; j < 3; ++j) {
            const TMeshEdge* e = GetFaceEdge(f, j);
            if (!EdgeInMesh(M, e) || (e->Face1 != f && e->Face2 != f))
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TMemoryStream in;
    if (Size > 0)
        in.WriteBuffer(Data, static_cast<int64_t>(Size));
    in.SetPosition(0);
    std::unique_ptr<TQGM_BasicMesh> mesh;
    try {
        mesh = TQGM_BasicMesh::CreateFromStream(in);
    } catch (const Exception&) {
        return 0;
    }
    Check(*mesh);
    // The whole mesh works on what was read.
    mesh->GetShellCount();
    mesh->GetHoles()->SplitPinchedHoles();
    TMeshDigest d1, d2;
    mesh->GetHash(d1);

    TMemoryStream out;
    mesh->SaveToStream(out, nullptr);
    out.SetPosition(0);
    auto back = TQGM_BasicMesh::CreateFromStream(out);
    if (back->GetNodeCount() != mesh->GetNodeCount() || back->GetEdgeCount() != mesh->GetEdgeCount() ||
        back->GetFaceCount() != mesh->GetFaceCount())
        __builtin_trap();
    back->GetHash(d2);
    if (d1 != d2)
        __builtin_trap();
    return 0;
}
