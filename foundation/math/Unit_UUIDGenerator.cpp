/*
 * Creates, converts and compares 16-byte identities held in FBytes. The static creators start from
 * a zeroed object and fill it from random bytes, a field record, text or a stream. Text and stream
 * forms follow the array order directly, while SetUUID and GetUUID translate between that order
 * and the integer fields and must stay exact inverses.
 */
#include "foundation/math/Unit_UUIDGenerator.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace {

// Returns -1 for a character that is no hexadecimal digit, which lets SetAsString skip it.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

TUUID TUUID::CreateNew()
{
    TUUID u;
    size_t got = 0;
    // getrandom answers up to 256 bytes whole once the pool is ready; the
    // bound only guards against a signal storm.
    for (int tries = 0; got < sizeof u.FBytes && tries < 100; ++tries) {
        // Asks only for the bytes still lacking, so a partial answer is continued, not
        // overwritten.
        ssize_t r = ::getrandom(u.FBytes + got, sizeof u.FBytes - got, 0);
        if (r > 0) {
            // An interrupted call is repeated, while another error ends the loop at once and leads
            // to the exception below.
            got += static_cast<size_t>(r);
        } else if (r < 0 && errno != EINTR) {
            break;
        }
    }
    if (got < sizeof u.FBytes) {
        throw Exception("Unable to read random bytes for a new UUID");
    }
    return u;
}

TUUID TUUID::CreateFromUUID(const TPlatformIndependentUUID& Source)
{
    TUUID u;
    u.SetUUID(Source);
    return u;
}

TUUID TUUID::CreateFromString(std::string_view Text)
{
    TUUID u;
    u.SetAsString(Text);
    return u;
}

TUUID TUUID::CreateFromStream(TStream& Stream)
{
    TUUID u;
    Stream.ReadBuffer(u.FBytes, sizeof u.FBytes);
    return u;
}

void TUUID::SaveToStream(TStream& Stream) const
{
    Stream.WriteBuffer(FBytes, sizeof FBytes);
}

std::string TUUID::GetAsString() const
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s(32, '0');
    // The high half of a byte comes first: 0xA3 becomes "A3".
    for (int i = 0; i < 16; ++i) {
        s[2 * i] = digits[FBytes[i] >> 4];
        s[2 * i + 1] = digits[FBytes[i] & 0xF];
    }
    return s;
}

// "{1A-2}" keeps the digits 1, 10 and 2, so byte 0 becomes 1 * 16 + 10 = 26, byte 1 becomes 2 and
// the rest stay zero.
void TUUID::SetAsString(std::string_view Text)
{
    // Only the first 32 digits can matter.
    int kept[32];
    int n = 0;
    for (char c : Text) {
        int v = HexValue(c);
        if (v >= 0) {
            kept[n++] = v;
            // Stopping here also keeps n within the bounds of kept.
            if (n == 32) {
                break;
            }
        }
    }
    // Cleared first because the loop below stops where the digits run out.
    std::memset(FBytes, 0, sizeof FBytes);
    for (int i = 0; i < 16; ++i) {
        if (2 * i >= n) {
            break;
        }
        if (2 * i + 1 < n) {
            FBytes[i] = static_cast<uint8_t>(kept[2 * i] * 16 + kept[2 * i + 1]);
        } else {
            FBytes[i] = static_cast<uint8_t>(kept[2 * i]);
        }
    }
}

bool TUUID::IsEqual(const TUUID& Other) const
{
    return std::memcmp(FBytes, Other.FBytes, sizeof FBytes) == 0;
}

void TUUID::SetUUID(const TPlatformIndependentUUID& Source)
{
    // Shifting makes the byte order independent of the processor: D1 = 0x11223344 is stored as 44
    // 33 22 11.
    for (int i = 0; i < 4; ++i) {
        FBytes[i] = static_cast<uint8_t>(Source.D1 >> (8 * i));
    }
    FBytes[4] = static_cast<uint8_t>(Source.D2);
    FBytes[5] = static_cast<uint8_t>(Source.D2 >> 8);
    FBytes[6] = static_cast<uint8_t>(Source.D3);
    FBytes[7] = static_cast<uint8_t>(Source.D3 >> 8);
    std::memcpy(FBytes + 8, Source.D4, 8);
}

TPlatformIndependentUUID TUUID::GetUUID() const
{
    TPlatformIndependentUUID r;
    // The bytes are widened before shifting because a uint8_t promotes to signed int, where a
    // shift by 24 could reach the sign bit.
    r.D1 = static_cast<uint32_t>(FBytes[0]) | static_cast<uint32_t>(FBytes[1]) << 8 |
           static_cast<uint32_t>(FBytes[2]) << 16 | static_cast<uint32_t>(FBytes[3]) << 24;
    r.D2 = static_cast<uint16_t>(FBytes[4] | FBytes[5] << 8);
    r.D3 = static_cast<uint16_t>(FBytes[6] | FBytes[7] << 8);
    std::memcpy(r.D4, FBytes + 8, 8);
    return r;
}
