// Feeds arbitrary bytes as a STEP file (first byte even) or an IGES file
// (odd) through the CAD import library itself, as the program opens such a
// file: the library reads it with OpenCASCADE in a child process and hands
// the triangles back. Besides not crashing, stalling or leaking: a file
// either gives a well-formed mesh or fails with the reader's load error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/formats/Unit_QGM_Mesh_OpenCascade.h"

namespace {

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    const bool Step = Data[0] % 2 == 0;
    static const std::string Base = "/tmp/qv_fuzz_cad_" + std::to_string(::getpid());
    const std::string Name = Base + (Step ? ".step" : ".iges");
    FILE* F = std::fopen(Name.c_str(), "wb");
    if (F == nullptr)
        return 0;
    std::fwrite(Data + 1, 1, Size - 1, F);
    std::fclose(F);
    try {
        std::unique_ptr<TQGM_Mesh_OpenCascadeFile> M =
            Step ? TQGM_Mesh_OpenCascadeFile::CreateFromSTEP(Name) : TQGM_Mesh_OpenCascadeFile::CreateFromIGES(Name);
        Check(M->IsTopologySane());
        Check(!M->HasNullFaces());
    } catch (const Exception& E) {
        Check(std::string(E.what()).rfind("could not", 0) == 0);
    }
    std::remove(Name.c_str());
    return 0;
}
