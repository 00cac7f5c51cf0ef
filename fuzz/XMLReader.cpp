// Feeds arbitrary bytes to the XML tree's reader. Besides not crashing, a
// document that loads must save to text that loads again, and from then on
// saving and loading must be stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"

namespace {

std::unique_ptr<TXMLFile> LoadText(const std::string& Text)
{
    TMemoryStream m;
    m.WriteString(Text);
    m.SetPosition(0);
    return TXMLFile::CreateFromStream(m, static_cast<int32_t>(m.Size()), false);
}

std::string SaveText(const TXMLFile& F)
{
    TMemoryStream m;
    F.SaveToStream(m, true);
    return m.DataString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    // The first byte chooses the reading mode; the rest is the document.
    bool attributesAsChildren = Size > 0 && (Data[0] & 1) != 0;
    std::unique_ptr<TXMLFile> f;
    try {
        TMemoryStream m;
        m.WriteBuffer(Data, static_cast<int64_t>(Size));
        m.SetPosition(Size > 0 ? 1 : 0);
        f = TXMLFile::CreateFromStream(m, static_cast<int32_t>(Size), attributesAsChildren);
    } catch (const Exception&) {
        return 0;
    }
    std::string first = SaveText(*f);
    std::string second, third;
    try {
        second = SaveText(*LoadText(first));
        third = SaveText(*LoadText(second));
    } catch (const Exception&) {
        std::abort(); // what the tree writes must read back
    }
    if (second != third) {
        std::abort();
    }
    (void)f->GetCompactText();
    return 0;
}
