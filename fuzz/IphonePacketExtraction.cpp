// Feeds arbitrary bytes to a companion connection's packet extraction in
// pieces whose sizes the input chooses (its first byte), as reads of the
// socket would bring them. Each piece is taken or ends the connection with
// an exception; nothing crashes, and nothing is buffered beyond the bytes
// that arrived.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "project/Thread_IPhone_ServerConnectionSynapse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1)
        return 0;
    // Never started: no socket, no state; delivered packets are released.
    TIphoneServerConnectionThread C(-1, "127.0.0.1", nullptr, nullptr, 5.0, 15.0);
    const size_t Piece = 1 + Data[0] % 61;
    size_t Fed = 0;
    try {
        for (size_t At = 1; At < Size; At += Piece) {
            const size_t N = std::min(Piece, Size - At);
            C.ProcessPackets(Data + At, static_cast<int32_t>(N));
            Fed += N;
            if (C.BufferedBytes() > static_cast<int64_t>(Fed))
                __builtin_trap();
        }
    } catch (const std::exception&) {
    }
    return 0;
}
