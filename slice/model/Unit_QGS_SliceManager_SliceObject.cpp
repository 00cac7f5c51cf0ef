// The slice object's look-ups in the parts trees, in a unit of their own: a
// program that uses the manager alone does not link the parts trees (whose
// start-up order beside the mesh manager follows the link order).

#include "foundation/math/Unit_Matrix.h"
#include "mesh/model/Unit_QGM_MeshTree.h"
#include "mesh/model/Unit_QGM_MeshTreeHandler.h"
#include "slice/model/Unit_QGS_SliceManager.h"

// ---- slice object -------------------------------------------------------------------

TQGM_MeshTreeMesh* TSliceObject::GetMesh(int32_t I) const
{
    if (I < 0 || I >= FMeshIDs.Count() || !GlobalMeshTreeHandler) {
        return nullptr;
    }
    TQGM_MeshTreeMesh* part = nullptr;
    GlobalMeshTreeHandler->FindMeshInTrees(FMeshIDs.Get(I), part);
    return part;
}

void TSliceObject::GetOutbox(TOutbox& Box) const
{
    Box.Min.x = Box.Min.y = Box.Min.z = 1e20f;
    Box.Max.x = Box.Max.y = Box.Max.z = -1e20f;
    for (int32_t i = 0; i < FMeshIDs.Count(); ++i) {
        const TQGM_MeshTreeMesh* part = GetMesh(i);
        if (!part) {
            continue;
        }
        const TOutbox b = part->GetBoundingBox();
        TMVector(b.Min.x, b.Min.y, b.Min.z).AddToOutbox(Box);
        TMVector(b.Max.x, b.Max.y, b.Max.z).AddToOutbox(Box);
    }
}
