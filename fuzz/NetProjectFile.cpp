// Feeds arbitrary bytes to the ".netproject" reader: the document with
// attributes as child elements, the protocol number and what the handler of
// that version reads from the root (version 1: numbers and "stl" elements;
// version 2: the key's normal form). Nothing is sent.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "project/Unit_KestProjectDataHandlerCache.h"
#include "project/Unit_KestProjectDataHandler_HTMLv1.h"
#include "project/Unit_KestProjectDataHandler_HTMLv2.h"
#include "project/Unit_KestProjectNetProjectFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20))
        return 0;
    static TKestProjectDataHandlerCache Cache(false, "");
    TMemoryStream M;
    M.WriteBuffer(Data, static_cast<int64_t>(Size));
    M.SetPosition(0);
    try {
        TXMLFile Document(M, static_cast<int32_t>(Size), true);
        if (NetProjectProtocolVersion(*Document.Root) == 1)
            TKestProjectDataHandler_HTMLv1 H(&Cache, *Document.Root, nullptr);
        else
            (void)TKestProjectDataHandler_HTMLv2::NormaliseKey(Document.Root->GetValueDef("key", ""));
    } catch (const std::exception&) {
    }
    return 0;
}
