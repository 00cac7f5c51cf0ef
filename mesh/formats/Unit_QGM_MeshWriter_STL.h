#pragma once
// STL writers: binary STL (format 1) through the binary STL writer of
// Unit_QGM_STL, and ASCII STL (format 11), both in the length unit the user
// works in (the binary header names it; ASCII STL carries none). Every mesh
// is written as it arrives; the ASCII file holds one solid named after the
// export. STL has no colours, textures or normals of its own: the facet
// normals are those of the placed faces.

#include <memory>

#include "mesh/formats/Unit_QGM_MeshWriter.h"

class TSTLWriter;
class TQGM_MeshWriterText;

class TQGM_MeshWriter_STL : public TQGM_MeshWriter {
public:
    TQGM_MeshWriter_STL(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    ~TQGM_MeshWriter_STL() override;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_STL)

    static int32_t FormatID() { return 1; }
    static std::string Extension() { return "stl"; }

    // The header at the stream's position, which must be 0 (ESTLFileError
    // "Invalid STL stream position" otherwise).
    void BeginExport() override;
    // Raises Exception "export not begun" before BeginExport.
    void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) override;
    // Writes the facet count into the header.
    void EndExport(TProgressHandler* Progress) override;

private:
    std::unique_ptr<TSTLWriter> FSTL;
};

class TQGM_MeshWriter_ASCIISTL : public TQGM_MeshWriter_STL {
public:
    TQGM_MeshWriter_ASCIISTL(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    ~TQGM_MeshWriter_ASCIISTL() override;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_ASCIISTL)

    static int32_t FormatID() { return 11; }
    static std::string Extension() { return "stl"; }

    // "solid " + Name (control characters as blanks).
    void BeginExport() override;
    void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) override;
    // "endsolid " + Name.
    void EndExport(TProgressHandler* Progress) override;

private:
    std::string SolidName() const;
    std::unique_ptr<TQGM_MeshWriterText> FText;
};
