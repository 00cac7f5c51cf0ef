#pragma once
// Independent checks of a built primitive: a binary STL written here (not
// by the program's writer) and GTS's gtscheck after stl2gts.

#include <gtest/gtest.h>

#include <string>

#include "mesh/model/Unit_QGM_Mesh.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

namespace solidcheck {

inline void WriteSTL(TQGM_VirtualMesh& M, const std::string& File)
{
    std::string Data(80, '\0');
    const uint32_t N = static_cast<uint32_t>(M.GetFaceCount());
    Data.append(reinterpret_cast<const char*>(&N), 4);
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode *A, *B, *C;
        GetFaceNodes(M.GetFace(i), A, B, C);
        TVector3f Nrm;
        GetFaceNormal(M.GetFace(i), Nrm);
        const float V[12] = {Nrm.x, Nrm.y, Nrm.z, A->X, A->Y, A->Z, B->X, B->Y, B->Z, C->X, C->Y, C->Z};
        Data.append(reinterpret_cast<const char*>(V), sizeof V);
        Data.append(2, '\0');
    }
    formatstest::WriteFile(File, Data);
}

// gtscheck's exit code on the mesh (0: a closed, orientable manifold).
inline int GtsCheck(TQGM_VirtualMesh& M, const std::string& BasePath)
{
    const std::string STL = BasePath + ".stl";
    const std::string GTS = BasePath + ".gts";
    WriteSTL(M, STL);
    if (formatstest::RunProgram({"stl2gts"}, STL, GTS) != 0)
        return -1;
    std::string Out;
    return formatstest::RunProgram({"timeout", "120", "gtscheck"}, GTS, "", &Out);
}

} // namespace solidcheck
