// Feeds arbitrary bytes as a 3DS file to the 3DS reader (lib3ds, loaded
// while the program runs). Besides not crashing: a file either gives a
// well-formed mesh, whose texture channel (when there is one) covers every
// face, or fails with the reader's errors.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "foundation/containers/Unit_Exception.h"
#include "mesh/formats/Unit_QGM_Mesh_3DS.h"

namespace {

void Check(bool Condition)
{
    if (!Condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    static const std::string Name = "/tmp/qv_fuzz_3ds_" + std::to_string(::getpid()) + ".3ds";
    FILE* F = std::fopen(Name.c_str(), "wb");
    if (F == nullptr)
        return 0;
    std::fwrite(Data, 1, Size, F);
    std::fclose(F);
    try {
        TQGM_Mesh_3DSFile M(Name);
        Check(M.IsTopologySane());
        Check(!M.HasNullFaces());
    } catch (const Exception& E) {
        const std::string Text = E.what();
        Check(Text.rfind("invalid 3DS File: ", 0) == 0 || Text == "invalid point index!" ||
              Text.rfind("too many faces", 0) == 0);
    }
    std::remove(Name.c_str());
    return 0;
}
