// Feeds arbitrary bytes to the text G-code slice file: the parse at opening,
// then every layer's load. Any text must open in time linear in its size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "SliceFileReaders.h"
#include "slice/formats/Unit_QGS_GCodeFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    FuzzSliceFile(Data, Size, [](TStream* S) { return std::make_unique<TQGS_GCodeFile>(S, true, nullptr); });
    return 0;
}
