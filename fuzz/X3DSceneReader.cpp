// Feeds arbitrary bytes to the X3D model library's scene reader (the part
// behind qvx3d_load_model) with small bounds, so a nested USE cannot make a
// run slow. Besides not crashing, every record must hold whole points,
// colours and texture coordinates, and a face-data flag for the index list.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "x3dlib/X3DModel.h"

namespace {

void CheckAt(bool Condition, int Line)
{
    if (!Condition) {
        std::fprintf(stderr, "check failed in line %d\n", Line);
        std::abort();
    }
}
#define Check(C) CheckAt((C), __LINE__)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    qvx3d::TReadLimits Limits;
    Limits.MaxRecords = 64;
    Limits.MaxValues = 1 << 16;
    Limits.MaxVisits = 1 << 12;
    try {
        const auto Records =
            qvx3d::ReadScene(std::string_view(reinterpret_cast<const char*>(Data), Size), Limits);
        Check(static_cast<int64_t>(Records.size()) <= Limits.MaxRecords);
        for (const auto& R : Records) {
            Check(R != nullptr);
            Check(R->Points.size() % 3 == 0);
            Check(R->Colors.size() % (R->ColorHasAlpha ? 4 : 3) == 0);
            Check(R->TexCoords.size() % 2 == 0);
            if (!R->IndexIsFaceData)
                Check(R->Index.size() % 3 == 0);
        }
    } catch (const std::exception&) {
        // Refused: the C entry point turns this into result 2.
    }
    return 0;
}
