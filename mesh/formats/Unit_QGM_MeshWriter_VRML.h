#pragma once
// VRML 97 writer (format 7): a "#VRML V2.0 utf8" world with a WorldInfo
// titled after the export and, for every mesh as it arrives, one Shape per
// texture in use (one Shape when textures are not exported). The Shapes of
// a mesh share its Coordinate node (DEF/USE); each holds an IndexedFaceSet
// whose faces run counter-clockwise seen from outside (ccw TRUE).
//
// Options (all on when created; the export dialog sets them):
// - ExportNodeColors: corner colours as a Color node with colorPerVertex
//   TRUE and a colorIndex per corner;
// - ExportFaceColors: face colours as a Color node with colorPerVertex
//   FALSE and a colorIndex per face (when a mesh has both kinds and both
//   options are on, the corner colours are written: a face set holds one
//   Color node);
// - ExportTextures: texture coordinates (TextureCoordinate, texCoordIndex
//   per corner) and the texture image as an ImageTexture url;
// - ExportNodeNormals: corner normals as a Normal node, normalPerVertex
//   TRUE, a normalIndex per corner.
// Coordinates in millimetres.

#include <memory>

#include "mesh/formats/Unit_QGM_MeshWriter.h"

class TQGM_MeshWriterText;

class TQGM_MeshWriter_VRML : public TQGM_MeshWriter {
public:
    TQGM_MeshWriter_VRML(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    ~TQGM_MeshWriter_VRML() override;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_VRML)

    static int32_t FormatID() { return 7; }
    static std::string Extension() { return "vrml"; }

    void BeginExport() override;
    void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) override;
    void EndExport(TProgressHandler* Progress) override;

    bool ExportNodeColors = true;
    bool ExportFaceColors = true;
    bool ExportTextures = true;
    bool ExportNodeNormals = true;

private:
    std::unique_ptr<TQGM_MeshWriterText> FText;
    int32_t FMeshCount = 0;
};

// A VRML string literal: the text in double quotes, " and \ escaped.
std::string VRMLString(const std::string& Text);
