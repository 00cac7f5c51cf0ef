// Arbitrary bytes as a CLI slice file: open, then every layer. The first
// byte chooses a ready header (binary, ASCII with its geometry start) or
// none, so the mutations reach the geometry of both encodings.
#include <string>

#include "SliceFileReaders.h"
#include "slice/model/Unit_QGS_CLIFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0 || Size > (1u << 20)) {
        return 0;
    }
    static const std::string Headers[] = {
        "$$HEADERSTART\n$$BINARY\n$$UNITS/0.01\n$$HEADEREND",
        "$$HEADERSTART\n$$ASCII\n$$UNITS/0.01\n$$HEADEREND\n$$GEOMETRYSTART\n",
        "",
    };
    std::string bytes = Headers[Data[0] % 3];
    bytes.append(reinterpret_cast<const char*>(Data + 1), Size - 1);
    FuzzSliceFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                  [](TStream* S) -> std::unique_ptr<TQGS_SliceFile> { return std::make_unique<TQGS_CLIFile>(S, true, nullptr); });
    return 0;
}
