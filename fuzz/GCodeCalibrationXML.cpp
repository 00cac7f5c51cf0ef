// Feeds arbitrary bytes as a G-code calibration document: parse, read,
// save and read the saved form again. Each step may raise, never crash.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "slice/formats/Unit_GCodeCalibration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    TMemoryStream s;
    s.WriteBuffer(Data, static_cast<int64_t>(Size));
    std::unique_ptr<TGCodeCalibration> c;
    try {
        c = TGCodeCalibration::CreateFromStream(s);
    } catch (const Exception&) {
        return 0;
    }
    c->Recalculate(1.0f);
    TXMLNode root("calibration");
    c->SaveToXML(root);
    TMemoryStream out;
    root.SaveToStream(out);
    try {
        TGCodeCalibration::CreateFromStream(out);
    } catch (const Exception&) {
        // A name read from the input need not survive as an element name.
    }
    return 0;
}
