// Feeds arbitrary bytes to the version-1 network project handler as the
// server's project reply: the URLs, the flags and every entry with its info
// element, registered in a cache that keeps nothing on disk. No request is
// made; each input either reads or raises an exception.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "project/Unit_KestProjectDataHandlerCache.h"
#include "project/Unit_KestProjectDataHandler_HTMLv1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20))
        return 0;
    // One per input: the entries of one reply must not pile up across runs.
    TKestProjectDataHandlerCache Cache(false, "");
    TXMLNode Root("netproject");
    TMemoryStream M;
    M.WriteBuffer(Data, static_cast<int64_t>(Size));
    try {
        TKestProjectDataHandler_HTMLv1 H(&Cache, Root, nullptr);
        H.ApplyProjectReply(M);
        for (int32_t i = 0; i < H.GetEntryCount(); ++i)
            (void)H.GetEntry(i)->UUID.GetAsString();
    } catch (const std::exception&) {
    }
    return 0;
}
