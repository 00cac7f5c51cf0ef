// Feeds arbitrary bytes to the reader of the update page's reply.
#include <cstddef>
#include <cstdint>

#include "foundation/containers/Unit_Stream.h"
#include "project/Unit_UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20))
        return 0;
    TMemoryStream M;
    M.WriteBuffer(Data, static_cast<int64_t>(Size));
    M.SetPosition(0);
    try {
        (void)ReadUpdateReply(M, static_cast<int32_t>(Size));
    } catch (const std::exception&) {
    }
    return 0;
}
