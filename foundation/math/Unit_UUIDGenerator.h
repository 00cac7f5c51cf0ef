#pragma once
// 128-bit identities of parts, meshes, slice files, markings and project
// entries. Text and stream forms work on the 16 bytes in storage order,
// byte 0 first; D1, D2 and D3 are stored little-endian and are never swapped
// into the big-endian reading other programs use. No version or variant
// bits are set or tested.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/containers/Unit_Stream.h"

struct TPlatformIndependentUUID {
    uint32_t D1 = 0;   // bytes 0 to 3, low byte first
    uint16_t D2 = 0;   // bytes 4 and 5
    uint16_t D3 = 0;   // bytes 6 and 7
    uint8_t D4[8] = {}; // bytes 8 to 15
};

class TUUID {
public:
    // All 16 bytes zero.
    TUUID() = default;
    TUUID(const TUUID&) = default;
    TUUID& operator=(const TUUID&) = default;

    static TUUID Create() { return TUUID(); }
    // 16 bytes from the kernel's random source (getrandom). Raises
    // Exception "Unable to read random bytes for a new UUID" when it gives
    // none: a UUID from a guessable generator would not be unique.
    static TUUID CreateNew();
    static TUUID CreateCopy(const TUUID& Source) { return Source; }
    static TUUID CreateFromUUID(const TPlatformIndependentUUID& Source);
    static TUUID CreateFromString(std::string_view Text);
    // Reads 16 bytes at the stream's position; a stream that delivers fewer
    // raises its read error (EReadError "Stream read error").
    static TUUID CreateFromStream(TStream& Stream);

    // Writes the 16 bytes at the stream's position.
    void SaveToStream(TStream& Stream) const;

    // 32 upper-case hexadecimal digits, byte 0 first, no braces or hyphens.
    std::string GetAsString() const;
    // Keeps the hexadecimal digits of the text (either case) and drops
    // everything else, then fills the bytes in order, two digits each; a
    // single last digit gives that digit's value and missing digits leave
    // zero bytes. Never fails.
    void SetAsString(std::string_view Text);

    bool IsEqual(const TUUID& Other) const;
    void Assign(const TUUID& Other) { *this = Other; }
    void SetUUID(const TPlatformIndependentUUID& Source);
    TPlatformIndependentUUID GetUUID() const;

    // The 16 bytes in storage order.
    const uint8_t* Bytes() const { return FBytes; }

private:
    uint8_t FBytes[16] = {};
};
