#pragma once
// Checks of the swept primitives' meshes by independent programs: a binary
// STL written here, GTS's gtscheck after stl2gts, and admesh's volume.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "mesh/model/Unit_QGM_Mesh.h"
#include "tests/mesh/formats/FormatsTestSupport.h"

namespace swepttest {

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

// gtscheck's exit code for the mesh (0: a closed, orientable manifold).
inline int GtsCheck(TQGM_VirtualMesh& M, formatstest::TTempFolder& Dir, const std::string& Name, std::string* Out)
{
    const std::string STL = Dir.File(Name + ".stl");
    const std::string GTS = Dir.File(Name + ".gts");
    WriteSTL(M, STL);
    if (formatstest::RunProgram({"stl2gts"}, STL, GTS) != 0)
        return -1;
    return formatstest::RunProgram({"timeout", "60", "gtscheck"}, GTS, "", Out);
}

inline double AdmeshVolume(const std::string& STL)
{
    std::string Text;
    if (formatstest::RunProgram({"timeout", "60", "admesh", STL}, "", "", &Text) != 0)
        return NAN;
    const size_t At = Text.find("Volume   :");
    if (At == std::string::npos)
        return NAN;
    return std::strtod(Text.c_str() + At + 10, nullptr);
}

// Edges (as unordered node pairs) used by exactly one face.
inline std::map<std::pair<TMeshNode*, TMeshNode*>, int> EdgeUse(TQGM_VirtualMesh& M)
{
    std::map<std::pair<TMeshNode*, TMeshNode*>, int> Use;
    for (int32_t i = 0; i < M.GetFaceCount(); ++i) {
        TMeshNode* N[3];
        GetFaceNodes(M.GetFace(i), N[0], N[1], N[2]);
        for (int k = 0; k < 3; ++k) {
            TMeshNode *A = N[k], *B = N[(k + 1) % 3];
            if (B < A)
                std::swap(A, B);
            ++Use[{A, B}];
        }
    }
    return Use;
}

} // namespace swepttest
