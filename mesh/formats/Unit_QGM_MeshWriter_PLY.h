#pragma once
// PLY writer (format 9): the Stanford polygon format in its ASCII form
// ("format ascii 1.0"). Elements "vertex" (x, y, z as floats; nx, ny, nz
// when a mesh has corner normals; red, green, blue as uchar when it has
// corner colours; s, t when it has texture coordinates) and "face"
// (vertex_indices as a uchar-counted int list; red, green, blue when a mesh
// has face colours). A node whose corners carry different values becomes
// one vertex per value. The header's comments name the export and, as
// "TextureFile", the first texture image used. Coordinates in millimetres.
//
// The header needs the total counts, so several meshes are written in
// EndExport as one element list; with SingleMesh the mesh is written as it
// arrives.

#include <vector>

#include "mesh/formats/Unit_QGM_MeshWriter.h"
#include "mesh/formats/Unit_QGM_MeshWriterSupport.h"

class TQGM_MeshWriter_PLY : public TQGM_MeshWriter {
public:
    TQGM_MeshWriter_PLY(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    ~TQGM_MeshWriter_PLY() override;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_PLY)

    static int32_t FormatID() { return 9; }
    static std::string Extension() { return "ply"; }

    void BeginExport() override;
    void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) override;
    // Writes the gathered meshes; without any, a file of no elements.
    void EndExport(TProgressHandler* Progress) override;

private:
    void Write(TProgressHandler* Progress);

    std::vector<TQGM_MeshWriterGatheredMesh> FMeshes;
    bool FWritten = false;
};
