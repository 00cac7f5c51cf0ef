// Feeds arbitrary bytes to the reader of the network cache index
// "cache.dat": every "entry" element becomes a UUID text of 32 hexadecimal
// digits, or the input raises the parser's error.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "foundation/containers/Unit_Stream.h"
#include "project/Unit_KestProjectDataHandlerCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20))
        return 0;
    TMemoryStream M;
    M.WriteBuffer(Data, static_cast<int64_t>(Size));
    try {
        for (const std::string& U : ReadKestProjectCacheIndex(M))
            if (U.size() != 32)
                __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
