// Feeds arbitrary bytes to the JPEG reader: it may refuse them, but only
// with its own errors, and never reads, writes or allocates out of bounds.

#include <cstddef>
#include <cstdint>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_JPEGWrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TMemoryStream s;
    s.WriteBuffer(Data, static_cast<int64_t>(Size));
    s.SetPosition(0);
    TJPEGImage img;
    try {
        img.LoadFromStream(s);
    } catch (const Exception&) {
        return 0;
    }
    if (img.Pixels().size() != static_cast<size_t>(img.GetWidth()) * static_cast<size_t>(img.GetHeight()) * 3) {
        __builtin_trap();
    }
    return 0;
}
