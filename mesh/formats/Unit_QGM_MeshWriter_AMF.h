#pragma once
// AMF writer (format 5): the Additive Manufacturing File Format (ASTM
// F2915), XML in millimetres ("unit" millimeter, version 1.1). A metadata
// "name" names the export; every mesh becomes an object (ids from 1, named
// after the export) of one mesh with one volume, written as it arrives.
// Face colours are written as the triangles' colours, corner colours as
// vertex colours (a node whose corners differ in colour becomes one vertex
// per colour); colour channels as fractions 0..1.
//
// With Compression (on when created; the export dialog sets it) the AMF
// text is the single deflated member of a ZIP archive, the usual form of
// compressed AMF. The member is named after the export with ".amf".

#include <memory>

#include "mesh/formats/Unit_QGM_MeshWriter.h"

class TQGM_MeshWriterText;
class TQGM_ZipMemberStream;

class TQGM_MeshWriter_AMF : public TQGM_MeshWriter {
public:
    TQGM_MeshWriter_AMF(TStream* AStream, bool AOwnsStream, bool ASingleMesh, const std::string& AName);
    ~TQGM_MeshWriter_AMF() override;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_AMF)

    static int32_t FormatID() { return 5; }
    static std::string Extension() { return "amf"; }

    void BeginExport() override;
    void AddMesh(TQGM_VirtualMesh* Mesh, const TMMatrix* Matrix, TProgressHandler* Progress) override;
    // Closes the document (and the ZIP archive).
    void EndExport(TProgressHandler* Progress) override;

    // The name of the ZIP member: Name with ".amf" appended unless it ends
    // so already ("model.amf" for an empty name).
    std::string MemberName() const;

    bool Compression = true;

private:
    std::unique_ptr<TQGM_ZipMemberStream> FZip;
    std::unique_ptr<TQGM_MeshWriterText> FText;
    int32_t FObjectCount = 0;
};
