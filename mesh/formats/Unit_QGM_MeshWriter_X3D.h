#pragma once
// X3D writer (format 4): X3D 3.3 XML in the Interchange profile through the
// X3D model library (Unit_Xiot): a head meta "title" with the export's
// name, then for every mesh as it arrives one Shape with an IndexedFaceSet
// whose faces run counter-clockwise seen from outside, the placement
// applied and the coordinates in metres (millimetres / 1000).
//
// Options (all on when created; the export dialog sets them), each used
// where the mesh has the channel:
// - ExportNodeColors: corner colours (Color, colorPerVertex true, a
//   colorIndex per corner); they win over face colours;
// - ExportFaceColors: face colours (colorPerVertex false, a colorIndex per
//   face);
// - ExportTextures: texture coordinates (TextureCoordinate, texCoordIndex)
//   and, for the texture of the mesh's first textured face, an
//   ImageTexture with its image name (unquoted, the one form every peer
//   reads) and a Material with the values its texture-info entry holds;
// - ExportNodeNormals: corner normals (Normal, normalPerVertex true, a
//   normalIndex per corner).
//
// The library writes to a file name, so the writer lets it write a
// temporary file, created exclusively in the user's temporary folder, and
// copies that into its stream at EndExport; the temporary file is removed
// in every case. A temporary file the library did not finish (it removes
// it after any fault) raises "Could not write x3d file: " + its name, and
// the stream gets nothing.

#include <memory>

#include "mesh/formats/Unit_QGM_MeshWriter.h"

class TTempFileStream;
class TXiotLibrary;
class TXiotModelWriter;

class TQGM_MeshWriter_X3D : public TQGM_MeshWriter {
public:
    TQGM_MeshWriter_X3D(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    ~TQGM_MeshWriter_X3D() override;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_X3D)

    static int32_t FormatID() { return 4; }
    static std::string Extension() { return "x3d"; }

    // Loads the library (its load errors pass), creates the temporary file
    // ("Could not create x3d file: " + its name) and writes the head.
    void BeginExport() override;
    void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) override;
    void EndExport(TProgressHandler* Progress) override;

    bool ExportNodeColors = true;
    bool ExportFaceColors = true;
    bool ExportTextures = true;
    bool ExportNodeNormals = true;

    // The temporary file while an export runs; empty otherwise.
    std::string TemporaryFileName() const;

protected:
    // The library's binary flag (the binary X3D writer answers true).
    virtual bool BinaryEncoding() const { return false; }

private:
    std::unique_ptr<TTempFileStream> FTemporary;
    std::unique_ptr<TXiotModelWriter> FWriter;
};
