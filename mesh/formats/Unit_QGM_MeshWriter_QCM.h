#pragma once
// QCM writer (format 8): the system's compressed mesh stream (see
// TQGM_BasicMesh.SaveToCompressedStream) of one mesh, information channels
// included. Several meshes are placed and joined into one mesh, written in
// EndExport; with SingleMesh the mesh is written as it arrives, straight
// from the mesh when the stream can hold it as it is, otherwise from a
// placed copy of its live faces (deleted faces, node tags used by another
// algorithm, a mirroring placement).

#include <memory>

#include "mesh/formats/Unit_QGM_MeshWriter.h"

class TQGM_BasicMesh;

class TQGM_MeshWriter_QCM : public TQGM_MeshWriter {
public:
    TQGM_MeshWriter_QCM(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    ~TQGM_MeshWriter_QCM() override;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_QCM)

    static int32_t FormatID() { return 8; }
    static std::string Extension() { return "qcm"; }
    static bool NeedsExportCheck() { return false; }

    void BeginExport() override;
    // Raises the stream's EMeshStreamError for coordinates outside its
    // range (+-21474.83647 mm after placement).
    void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) override;
    // Writes the joined meshes (an empty mesh when none was added).
    void EndExport(TProgressHandler* Progress) override;

private:
    void WriteMesh(TQGM_VirtualMesh& Mesh, const TMMatrix* Matrix);

    std::unique_ptr<TQGM_BasicMesh> FJoined;
    bool FWritten = false;
};
