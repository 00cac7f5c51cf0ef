// Checks arbitrary bytes as a discovery datagram of a companion phone and
// builds the answer from them taken as a display name: only 12 bytes with
// the magic are a hello, and the answer is always 24 bytes whose name field
// ends with a zero byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "project/Unit_IPhoneBroadcastSynapse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    int32_t Key = 0, Version = 0;
    const bool Hello = IphoneParseBroadcastHello(Data, Size, Key, Version);
    if (Hello && (Size != 12 || std::memcmp(Data, "\x22\x33\x3F\x5E", 4) != 0))
        __builtin_trap();
    const TIphoneBroadcastConnectorHelloPacket A =
        IphoneBuildBroadcastAnswer(std::string(reinterpret_cast<const char*>(Data), Size));
    if (A.Magic != IphoneBroadcastMagic || A.Version != 1 || A.Name[15] != 0)
        __builtin_trap();
    return 0;
}
