#pragma once
// GTS writer (format 2): one surface of the GTS library's text format: a
// header "N E F", N lines "x y z", E lines "a b" (node numbers from 1) and
// F lines "e1 e2 e3" (edge numbers from 1), every field one blank apart.
// Only live faces, the edges they use and the nodes of those edges are
// written, in index order; a face lists Edge1, Edge2, Edge3, which gives
// the GTS library's orientation of the face (the node shared by the first
// two edges is the face's second vertex). Coordinates in millimetres.
//
// GTS holds one surface, so several meshes are written together in
// EndExport as one surface; with SingleMesh the mesh is written as it
// arrives.

#include <vector>

#include "mesh/formats/Unit_QGM_MeshWriter.h"
#include "mesh/formats/Unit_QGM_MeshWriterSupport.h"

class TQGM_MeshWriter_GTS : public TQGM_MeshWriter {
public:
    TQGM_MeshWriter_GTS(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    ~TQGM_MeshWriter_GTS() override;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_GTS)

    static int32_t FormatID() { return 2; }
    static std::string Extension() { return "gts"; }
    static bool NeedsExportCheck() { return false; }

    void BeginExport() override;
    // With SingleMesh the mesh is written at once (a second one raises
    // "more than one mesh for a single mesh export").
    void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) override;
    // Writes the gathered meshes; without any, the empty surface "0 0 0".
    void EndExport(TProgressHandler* Progress) override;

private:
    void Write(std::vector<TQGM_MeshWriterGatheredMesh>& Meshes, TProgressHandler* Progress);

    std::vector<TQGM_MeshWriterGatheredMesh> FMeshes;
    bool FWritten = false;
};
