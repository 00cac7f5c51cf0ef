// Arbitrary bytes as an SLI slice file: open, then every layer.
#include "SliceFileReaders.h"
#include "slice/model/Unit_QGS_SLIFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FuzzSliceFile(Data, Size,
                  [](TStream* S) -> std::unique_ptr<TQGS_SliceFile> { return std::make_unique<TQGS_SLIFile>(S, true, nullptr); });
    return 0;
}
