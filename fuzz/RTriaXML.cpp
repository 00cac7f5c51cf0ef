// XML bytes through the exact triangulator's loader, then the triangulation.
// Besides not crashing or hanging, the only failures are the XML reader's,
// the element tree's for a missing or malformed child, the loader's own
// ("invalid point id", "invalid number") and the triangulator's errors.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/boolean/Unit_RTria.h"

namespace {

TGMPLibrary& GMP()
{
    static TGMPLibrary lib("libgmp.so.10");
    return lib;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 16))
        return 0;
    std::unique_ptr<TXMLFile> f;
    try {
        TMemoryStream m;
        m.WriteBuffer(Data, static_cast<int64_t>(Size));
        m.SetPosition(0);
        f = TXMLFile::CreateFromStream(m, static_cast<int32_t>(Size), false);
    } catch (const Exception&) {
        return 0;
    }
    TRTria tria(&GMP());
    try {
        tria.LoadFromXML(*f->Root);
        if (tria.SegmentCount() <= 256)
            tria.Triangulate();
    } catch (const ERTria&) {
    } catch (const EConvertError&) {
    } catch (const Exception& e) {
        const std::string m = e.what();
        if (m != "invalid point id" && m != "invalid number" && m.rfind("Value ", 0) != 0) {
            std::fprintf(stderr, "unexpected failure: %s\n", m.c_str());
            std::abort();
        }
    }
    return 0;
}
