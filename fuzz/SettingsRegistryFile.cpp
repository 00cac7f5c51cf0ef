// Feeds arbitrary bytes to the reader of the registry-style settings file:
// it may refuse them, but only with its own error, and whatever it accepts
// is written and read back to the same keys, types and values.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/services/Unit_Config_Registry.h"
#include "app/services/Unit_XMLRegistry.h"

namespace {

bool SameKeys(const TRegistryKeyNode& A, const TRegistryKeyNode& B)
{
    if (A.Name != B.Name || A.Values.size() != B.Values.size() || A.SubKeys.size() != B.SubKeys.size())
        return false;
    for (size_t i = 0; i < A.Values.size(); ++i) {
        const TRegistryValue& X = A.Values[i];
        const TRegistryValue& Y = B.Values[i];
        if (X.Name != Y.Name || X.DataType != Y.DataType || X.TypeName != Y.TypeName || X.Data != Y.Data)
            return false;
    }
    for (size_t i = 0; i < A.SubKeys.size(); ++i)
        if (!SameKeys(*A.SubKeys[i], *B.SubKeys[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string Text(reinterpret_cast<const char*>(Data), Size);
    // The loader's unescape takes any stored text.
    (void)ConfigRegistryUnescape(Text);
    if (ConfigRegistryUnescape(ConfigRegistryEscape(Text)) != Text)
        __builtin_trap();
    if (RegistryDecodeText(RegistryEncodeText(Text)) != Text)
        __builtin_trap();

    TXMLRegistryDocument First;
    try {
        First.LoadFromText(Text);
    } catch (const ERegistryException&) {
        return 0;
    }
    TXMLRegistryDocument Second;
    Second.LoadFromText(First.SaveToText());
    if (!SameKeys(First.Root, Second.Root))
        __builtin_trap();
    return 0;
}
