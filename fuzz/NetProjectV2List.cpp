// Feeds arbitrary bytes to the version-2 network project handler as the
// server's list reply (attributes read as child elements): the reply check,
// the read-only flag, the ignored data types and the entities. The handler
// has no key, so it sends nothing, not even its close request.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "project/Unit_KestProjectDataHandlerCache.h"
#include "project/Unit_KestProjectDataHandler_HTMLv2.h"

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
        TKestProjectDataHandler_HTMLv2 H(&Cache, Root, nullptr);
        H.ApplyListReply(M);
        (void)H.SkipsDataType(10);
    } catch (const std::exception&) {
    }
    return 0;
}
