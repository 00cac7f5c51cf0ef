/*
 * Finds data that is compiled into the program by type and name, and cuts such data into text
 * lines. GetBuiltInResource relies on FindBuiltInResource, and both hand out views into the
 * built-in table, so no bytes are copied.
 */
#include "app/services/Unit_BuiltInResources.h"

#include "foundation/containers/Unit_Format.h"

bool FindBuiltInResource(const std::string& Type, const std::string& Name, std::string_view& Data)
{
    const std::string T = UpperCaseASCII(Type);
    const std::string N = UpperCaseASCII(Name);
    for (std::size_t i = 0; i < BuiltInResourceCount; ++i) {
        const TBuiltInResource& R = BuiltInResources[i];
        // An entry with a null Data pointer is passed over as if it were not in the table.
        if (R.Data != nullptr && UpperCaseASCII(R.Type) == T && UpperCaseASCII(R.Name) == N) {
            Data = std::string_view(reinterpret_cast<const char*>(R.Data), R.Size);
            return true;
        }
    }
    return false;
}

std::string_view GetBuiltInResource(const std::string& Type, const std::string& Name)
{
    std::string_view Data;
    if (!FindBuiltInResource(Type, Name, Data))
        throw EResNotFound(Name);
    return Data;
}

std::vector<std::string> SplitResourceLines(std::string_view Data)
{
    static constexpr std::string_view Bom = "\xEF\xBB\xBF";
    if (Data.substr(0, Bom.size()) == Bom)
        Data.remove_prefix(Bom.size());
    std::vector<std::string> Lines;
    std::size_t Start = 0;
    for (std::size_t i = 0; i < Data.size(); ++i) {
        const char c = Data[i];
        if (c != '\r' && c != '\n')
            continue;
        Lines.emplace_back(Data.substr(Start, i - Start));
        // The second half of a CR LF pair is skipped here, before Start moves on; otherwise
        // "a\r\nb" would give an empty line between "a" and "b".
        if (c == '\r' && i + 1 < Data.size() && Data[i + 1] == '\n')
            ++i;
        Start = i + 1;
    }
    if (Start < Data.size())
        Lines.emplace_back(Data.substr(Start));
    return Lines;
}
