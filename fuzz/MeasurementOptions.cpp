// Feeds arbitrary bytes through the element tree into an option handler,
// which makes measurement options (type 6) and test definitions (type 7)
// through the option registrator. Loading must succeed or fail with an
// exception, never crash; what loads must save, load again and save to the
// same element tree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_Exception.h"
#include "foundation/containers/Unit_Stream.h"
#include "foundation/math/Unit_XmlNode.h"
#include "mesh/model/Unit_ModuleOption.h"
#include "modules/measure/Unit_ModuleOption_Messung.h"
#include "modules/measure/Unit_ModuleOption_Pruefung.h"

namespace {

std::string Text(const TXMLNode& Node)
{
    std::vector<std::string> lines;
    Node.WriteToStrings(lines, 0, false);
    std::string out;
    for (const std::string& l : lines)
        out += l;
    return out;
}

std::string SavedText(const TModuleOptionHandler& Handler)
{
    TXMLNode n("options");
    Handler.SaveToXML(n, nullptr);
    return Text(n);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RegisterMeasurementOptionClass();
    RegisterPartTestingOptionClass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size > (1u << 20)) {
        return 0;
    }
    TMemoryStream s;
    s.WriteBuffer(Data, static_cast<int64_t>(Size));
    s.SetPosition(0);
    TModuleOptionHandler first;
    try {
        TXMLFile doc(s, static_cast<int32_t>(Size), false);
        first.LoadFromXML(*doc.Root, nullptr, nullptr);
        first.ResolveMessungIDs();
    } catch (const Exception&) {
        return 0;
    }
    TXMLNode saved("options");
    first.SaveToXML(saved, nullptr);
    const std::string once = Text(saved);
    TModuleOptionHandler second;
    try {
        second.LoadFromXML(saved, nullptr, nullptr);
        second.ResolveMessungIDs();
    } catch (const Exception&) {
        __builtin_trap(); // what was saved must load
    }
    if (second.GetOptionCount() != first.GetOptionCount() || SavedText(second) != once) {
        __builtin_trap();
    }
    return 0;
}
