// Feeds arbitrary bytes to the binary G-code slice file: header, tables and
// records, then every layer's load. Counts and positions of the tables come
// from the input, so each must be checked against its size.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "SliceFileReaders.h"
#include "slice/formats/Unit_QGS_BGCFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    FuzzSliceFile(Data, Size, [](TStream* S) { return std::make_unique<TQGS_BGCFile>(S, true, nullptr); });
    return 0;
}
