// Feeds arbitrary bytes to the slide reader: it must either load or fail
// with an exception, never crash; a slide that loads must save and load
// again with the same part states, and copy and digest without fault.
#include <cstddef>
#include <cstdint>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_Slide.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    TMemoryStream s;
    s.WriteBuffer(Data, static_cast<int64_t>(Size));
    s.SetPosition(0);
    try {
        TXMLFile doc(s, static_cast<int32_t>(Size), false);
        std::unique_ptr<TSlide> slide = TSlide::CreateFromXML(*doc.Root, nullptr);
        TSlideDigest d{};
        slide->GetHash(d);
        std::unique_ptr<TSlide> copy = TSlide::CreateCopy(*slide, true);
        TXMLNode again("slide");
        copy->SaveToXML(again);
        std::unique_ptr<TSlide> back = TSlide::CreateFromXML(again, nullptr);
        if (back->PartCount() != slide->PartCount()) {
            __builtin_trap();
        }
        for (int32_t i = 0; i < slide->PartCount(); ++i) {
            if (back->GetPart(i)->BauteilHash != slide->GetPart(i)->BauteilHash ||
                back->GetPart(i)->BauteilID != slide->GetPart(i)->BauteilID) {
                __builtin_trap();
            }
        }
    } catch (const Exception&) {
    }
    return 0;
}
