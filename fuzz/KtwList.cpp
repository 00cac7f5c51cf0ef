// Feeds arbitrary bytes to the part-list parser: it must never crash, every
// section it reports comes from a "[" header, every file name is absolute
// below the given folder or was absolute already, and a section without a
// count text has the count 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modules/default/Unit_KtwList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view Bytes(reinterpret_cast<const char*>(Data), Size);
    const std::vector<TKtwListSection> Sections = ParseKtwList(Bytes, "/list");
    size_t Brackets = 0;
    for (char C : Bytes)
        if (C == '[')
            ++Brackets;
    if (Sections.size() > Brackets)
        __builtin_trap();
    for (const TKtwListSection& S : Sections) {
        if (!S.FileName.empty() && S.FileName.front() != '/')
            __builtin_trap();
        if (S.CountText.empty() && S.Count != 1)
            __builtin_trap();
        if (S.Name.size() > Size * 3 || S.FileName.size() > Size * 3 + 6)
            __builtin_trap();
    }
    return 0;
}
