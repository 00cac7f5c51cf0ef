#pragma once
// Binary X3D writer (format 10): the X3D writer's scene in the compressed
// binary encoding, a Fast Infoset document of the X3D external vocabulary
// written by the X3D model library. Options as the X3D writer's.

#include "mesh/formats/Unit_QGM_MeshWriter_X3D.h"

class TQGM_MeshWriter_X3DB : public TQGM_MeshWriter_X3D {
public:
    using TQGM_MeshWriter_X3D::TQGM_MeshWriter_X3D;
    QGM_MESHWRITER_CLASS(TQGM_MeshWriter_X3DB)

    static int32_t FormatID() { return 10; }
    static std::string Extension() { return "x3db"; }
    static bool NeedsExportCheck() { return true; }

protected:
    bool BinaryEncoding() const override { return true; }
};
