#pragma once
// 3DS writer (format 6), through lib3ds loaded at run time (Unit_Lib3DS).
// Every mesh becomes one or more 3DS mesh objects as it arrives (a 3DS
// object holds at most 65,535 points and faces, so larger meshes are cut
// into several objects); EndExport writes the whole file into the output
// stream through lib3ds's own stream interface. Coordinates in
// millimetres, faces oriented as the mesh's.
//
// Face colours become materials (diffuse colour); with ExportTextures (on
// when created; the export dialog sets it) texture coordinates become the
// objects' texture vertices (a node whose corners differ becomes one point
// per coordinate) and every texture image a material's texture map. One
// material per combination of texture and face colour in use.

#include <map>
#include <memory>
#include <utility>

#include "mesh/formats/Unit_QGM_MeshWriter.h"

class TLib3DS;
struct Lib3dsFile;

class TQGM_MeshWriter_3DS : public TQGM_MeshWriter {
public:
    TQGM_MeshWriter_3DS(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    ~TQGM_MeshWriter_3DS() override;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_3DS)

    static int32_t FormatID() { return 6; }
    static std::string Extension() { return "3ds"; }

    // Loads lib3ds (its load errors pass) and starts an empty file.
    void BeginExport() override;
    void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) override;
    // Writes the file; raises EWriteError "Stream write error" when lib3ds
    // or the stream fails.
    void EndExport(TProgressHandler* Progress) override;

    // Objects hold at most this many points and faces.
    static constexpr int32_t MaxObjectElements = 65535;

    bool ExportTextures = true;

private:
    std::string MaterialFor(int32_t Texture, const std::string& Image, bool HasColor, uint32_t Color);

    TLib3DS* FLibrary = nullptr;
    Lib3dsFile* FFile = nullptr;
    std::map<std::pair<int32_t, int64_t>, std::string> FMaterials;
    int32_t FObjectCount = 0;
};
