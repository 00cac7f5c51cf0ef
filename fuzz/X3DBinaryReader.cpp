// Feeds arbitrary bytes to the X3D model library's Fast Infoset decoder
// (the binary path behind qvx3d_load_model), with the X3D vocabulary and
// the zlib algorithms. Inputs that do not start as a binary document get
// its header, so every run reaches the decoder. Small bounds keep a nested
// USE or a large declared array from making a run slow; besides not
// crashing, every record must hold whole points, colours and texture
// coordinates.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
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
    std::string Bytes(reinterpret_cast<const char*>(Data), Size);
    if (!qvx3d::IsFastInfoset(Bytes))
        Bytes.insert(0, std::string("\xE0\x00\x00\x01", 4));
    qvx3d::TReadLimits Limits;
    Limits.MaxRecords = 64;
    Limits.MaxValues = 1 << 16;
    Limits.MaxVisits = 1 << 12;
    try {
        const auto Records = qvx3d::ReadScene(Bytes, Limits);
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
