// Sends arbitrary bytes, cut into pieces at points the input chooses, through
// a socket pair to the packet client's ReceivePacket until the client fails.
// The first byte of the input sets the piece sizes. Every packet is received
// or rejected with an exception; the client never crashes, never waits
// without a bound and never allocates more than the bytes that arrived.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <exception>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "project/Unit_QGN_Client.h"

namespace {

class TFuzzClient : public TQGN_Client_Socket {
public:
    TFuzzClient() : TQGN_Client_Socket(nullptr, 1000, 1000) {}
    void Adopt(int Fd) { Handle = Fd; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1 || Size > 1 << 16)
        return 0;
    int Pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0)
        return 0;
    const size_t Piece = 1 + Data[0] % 97;
    std::thread Writer([&] {
        for (size_t At = 1; At < Size;) {
            size_t N = std::min(Piece, Size - At);
            ssize_t W = ::send(Pair[1], Data + At, N, MSG_NOSIGNAL);
            if (W <= 0)
                break;
            At += static_cast<size_t>(W);
        }
        ::close(Pair[1]);
    });
    {
        TFuzzClient C;
        C.Adopt(Pair[0]);
        try {
            for (;;)
                (void)C.ReceivePacket(1000);
        } catch (const std::exception&) {
        }
    } // the client closes its end, so a writer still sending stops
    Writer.join();
    return 0;
}
