// Arbitrary bytes as a CLI slice file: open, then every layer. The first
// byte chooses a ready header (binary, ASCII with its geometry start) or
// none, so the mutations reach the geometry of both encodings; binary
// geometry goes through the chunked scan as well, in chunks of 64 bytes.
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
    const bool chunked = Data[0] % 4 == 3;
    std::string bytes = Headers[chunked ? 0 : Data[0] % 4];
    bytes.append(reinterpret_cast<const char*>(Data + 1), Size - 1);
    FuzzSliceFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                  [chunked](TStream* S) -> std::unique_ptr<TQGS_SliceFile> {
                      return chunked ? std::make_unique<TQGS_CLIFile>(S, true, nullptr, TCLIScanOptions{2, 64})
                                     : std::make_unique<TQGS_CLIFile>(S, true, nullptr);
                  });
    return 0;
}
