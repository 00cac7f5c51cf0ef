// Arbitrary bytes as a stored direct mesh slicing description, reopened
// through the slice file registry as a project does. Inputs whose first byte
// is odd get the UUID of a mesh the manager holds, so the checks behind the
// mesh look-up are reached too.
#include <cstring>

#include <memory>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/model/Unit_QGM_MeshManager.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"
#include "slice/model/Unit_QGS_SliceFile_DirectMeshSlicing.h"

namespace {

TQGM_MeshManagerEntry* HeldTetrahedron()
{
    static TQGM_MeshManagerEntry* entry = [] {
        auto mesh = std::make_unique<TQGM_BasicMesh>();
        TMeshNode* n[4];
        const float p[4][3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
        for (int i = 0; i < 4; ++i) {
            n[i] = mesh->AddNode();
            n[i]->X = p[i][0];
            n[i]->Y = p[i][1];
            n[i]->Z = p[i][2];
        }
        TMeshEdge* e01 = mesh->AddEdge(n[0], n[1]);
        TMeshEdge* e12 = mesh->AddEdge(n[1], n[2]);
        TMeshEdge* e20 = mesh->AddEdge(n[2], n[0]);
        TMeshEdge* e03 = mesh->AddEdge(n[0], n[3]);
        TMeshEdge* e13 = mesh->AddEdge(n[1], n[3]);
        TMeshEdge* e23 = mesh->AddEdge(n[2], n[3]);
        mesh->AddFace(e20, e12, e01);
        mesh->AddFace(e01, e13, e03);
        mesh->AddFace(e12, e23, e13);
        mesh->AddFace(e20, e03, e23);
        TQGM_MeshManagerEntry* e = GlobalMeshManager->AddMesh(std::move(mesh), nullptr, false);
        e->AddRef();
        return e;
    }();
    return entry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    std::vector<uint8_t> bytes(Data, Data + Size);
    if (Size >= 84 && (Data[0] & 1) != 0) {
        std::memcpy(bytes.data() + 68, HeldTetrahedron()->GetUUID().Bytes(), 16);
    }
    const TQGS_SliceFileClass* c = GlobalSliceFileClassRegistrator().FindClass(SLICEFILE_TYPE_DIRECTMESHSLICING);
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    s->SetPosition(0);
    std::unique_ptr<TQGS_SliceFile> f;
    try {
        f = c->Create(s.release(), true, nullptr);
    } catch (const Exception&) {
        return 0;
    }
    // The count comes from the mesh box under the stored matrix and may be
    // huge; the ends and the layers beyond them are what can go wrong.
    const int32_t n = f->GetLayerCount();
    for (int32_t i : {-1, 0, 1, n - 1, n}) {
        f->GetLayerZ(i);
        try {
            TQGS_Slice slice;
            f->LoadLayer(i, slice, true, nullptr, nullptr);
        } catch (const Exception&) {
        }
    }
    TOutbox b;
    f->GetOutbox(b);
    return 0;
}
