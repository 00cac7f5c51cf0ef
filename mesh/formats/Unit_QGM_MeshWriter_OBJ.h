#pragma once
// Wavefront OBJ writer (format 3). Every mesh is written as it arrives as
// an object ("o"): vertex lines "v x y z" (with the widely read extension
// "v x y z r g b", colour channels 0..1, when the mesh has corner colours;
// a node whose corners differ in colour becomes one vertex per colour),
// "vt u v" for texture coordinates, "vn x y z" for corner normals, and
// faces "f v/vt/vn" (numbers from 1, counted over the whole file).
// Coordinates in millimetres.
//
// Face colours and textures become materials of a material library (.mtl)
// beside the OBJ file, named after it: one material per combination of
// texture and face colour in use ("Kd" the face colour, or the texture's
// diffuse colour, else white; "map_Kd" the texture image), chosen with
// "usemtl". The library is written like the OBJ file, into a new file that
// takes the old one's place only in CommitOutput. Without a file name (the
// output stream is no file and MaterialFileName is empty) no library and no
// materials are written.

#include <map>
#include <memory>
#include <utility>

#include "mesh/formats/Unit_QGM_MeshWriter.h"

class TQGM_MeshWriterText;
class TSafeFileStream;

class TQGM_MeshWriter_OBJ : public TQGM_MeshWriter {
public:
    TQGM_MeshWriter_OBJ(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    ~TQGM_MeshWriter_OBJ() override;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_OBJ)

    static int32_t FormatID() { return 3; }
    static std::string Extension() { return "obj"; }

    void BeginExport() override;
    void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) override;
    // Finishes the OBJ text and writes the material library (when one is
    // needed) into its new file.
    void EndExport(TProgressHandler* Progress) override;
    // Puts the material library in place, then the OBJ file.
    void CommitOutput() override;

    // The material library's file; empty: the OBJ file's name with ".mtl"
    // in place of its extension, taken from the output stream.
    std::string MaterialFileName;

private:
    struct TMaterial {
        int32_t Number;
        int32_t Texture;
        std::string TextureName;
        bool HasColor;
        uint32_t Color;
        bool HasDiffuse;
        float Diffuse[3];
    };
    std::string LibraryFileName() const;
    const TMaterial& MaterialFor(int32_t Texture, const std::string& TextureName, bool HasColor, uint32_t Color,
                                 const float* Diffuse);

    std::unique_ptr<TQGM_MeshWriterText> FText;
    std::unique_ptr<TSafeFileStream> FLibrary;
    std::map<std::pair<int32_t, int64_t>, TMaterial> FMaterials;
    std::vector<const TMaterial*> FMaterialOrder;
    std::string FLibraryName;
    bool FLibraryAnnounced = false;
    int64_t FVertexBase = 0;
    int64_t FTexCoordBase = 0;
    int64_t FNormalBase = 0;
    int32_t FObjectCount = 0;
};
