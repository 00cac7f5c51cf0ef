/*
 * Writes one mesh to the compressed stream. In single-mesh mode AddMesh passes it straight to
 * WriteMesh; otherwise AddMesh places and joins each mesh into FJoined, which EndExport writes.
 * FWritten tells EndExport whether the stream already has its mesh.
 */
#include "mesh/formats/Unit_QGM_MeshWriter_QCM.h"

#include "foundation/math/Unit_ProgressHandler.h"
#include "mesh/model/Unit_QGM_Mesh_Basic.h"

TQGM_MeshWriter_QCM::TQGM_MeshWriter_QCM(TStream* AStream, bool AOwnsStream, bool ASingleMesh,
                                         const std::string& AName)
    : TQGM_MeshWriter(AStream, AOwnsStream, ASingleMesh, AName)
{
}

TQGM_MeshWriter_QCM::~TQGM_MeshWriter_QCM() = default;

void TQGM_MeshWriter_QCM::BeginExport()
{
    FJoined.reset();
    FWritten = false;
}

namespace {

// Whether the compressed stream takes the mesh as it is: every face live
// (the reader rebuilds faces from their corners only) and every node tag
// its index.
bool WritableAsItIs(TQGM_VirtualMesh& Mesh)
{
    for (int32_t i = 0; i < Mesh.GetFaceCount(); ++i)
        if (!IsFaceLive(Mesh.GetFace(i)))
            return false;
    for (int32_t i = 0; i < Mesh.GetNodeCount(); ++i)
        if (Mesh.GetNode(i)->Tag != i)
            return false;
    return true;
}

} // namespace

void TQGM_MeshWriter_QCM::WriteMesh(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix)
{
    FWritten = true;
    // A mirroring matrix rules out the direct path, and testing it first saves the scan over faces
    // and nodes.
    const bool Mirror = MatrixMirrors(Matrix);
    if (!Mirror && WritableAsItIs(Mesh)) {
        Mesh.SaveToCompressedStream(*Stream, Matrix);
        return;
    }
    RestoreNodeIndexTags(Mesh);
    TQGM_BasicMesh Copy;
    Copy.AddMesh(Mesh, Matrix, Mirror);
    // The copy already holds placed coordinates; passing Matrix again would place them twice.
    Copy.SaveToCompressedStream(*Stream, nullptr);
}

void TQGM_MeshWriter_QCM::AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress)
{
    CheckSingleMesh();
    if (SingleMesh) {
        WriteMesh(*Mesh, Matrix);
    } else {
        if (FJoined == nullptr)
            FJoined = std::make_unique<TQGM_BasicMesh>();
        // WriteMesh does the same before its own copy: node tags must equal node indices when a
        // mesh is added to another.
        RestoreNodeIndexTags(*Mesh);
        FJoined->AddMesh(*Mesh, Matrix, MatrixMirrors(Matrix));
    }
    if (Progress != nullptr)
        Progress->SetProgressKeepCaption(100, std::string());
}

void TQGM_MeshWriter_QCM::EndExport(TProgressHandler* Progress)
{
    (void)Progress;
    if (!FWritten) {
        if (FJoined == nullptr)
            FJoined = std::make_unique<TQGM_BasicMesh>();
        // No matrix, since each mesh was placed when it was joined.
        WriteMesh(*FJoined, nullptr);
    }
    FJoined.reset();
}
