// Feeds arbitrary bytes to the UUID text parser: it must never fail, must
// keep to its 16 bytes, and its output must read back to the same value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/math/Unit_UUIDGenerator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view text(reinterpret_cast<const char*>(Data), Size);
    TUUID u;
    u.SetAsString(text);
    const std::string s = u.GetAsString();
    if (s.size() != 32 || s.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
        __builtin_trap();
    }
    if (!TUUID::CreateFromString(s).IsEqual(u)) {
        __builtin_trap();
    }
    // The first two hexadecimal digits of the text, when present, are byte 0.
    int digits[2];
    int n = 0;
    for (char c : text) {
        int v = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (v >= 0) {
            digits[n++] = v;
            if (n == 2) {
                break;
            }
        }
    }
    const int byte0 = n == 0 ? 0 : (n == 1 ? digits[0] : digits[0] * 16 + digits[1]);
    if (u.Bytes()[0] != byte0) {
        __builtin_trap();
    }
    return 0;
}
