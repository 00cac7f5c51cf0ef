/*
 * Carries messages over a TCP connection as packets whose header states their size. The base class
 * turns messages into packets and back and leaves the transport to the virtual SendPacket and
 * ReceivePacket, which the socket class implements with a poll before each receive. Connect has to
 * come first: it opens the socket and checks the peer's greeting, after which packets can go both
 * ways. Failures that the socket class detects itself go through RaiseError, which closes the
 * handle, so a new Connect is needed after them.
 */
#include "project/Unit_QGN_Client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/containers/Unit_FastMemoryStream.h"
#include "foundation/containers/Unit_Format.h"
#include "project/Unit_QGN_Exception.h"

std::string GetClientLogText(int32_t Number)
{
    switch (Number) {
    case 1:
        return "Connecting with %s:%d...";
    case 2:
        return "Authentificate as %s";
    case 3:
        return "successful";
    case 4:
        return "failed";
    case 5:
        return "disconnected";
    default:
        return "";
    }
}

void TQGN_Client::Log(const std::string& Text)
{
    if (Logger)
        Logger->Log(Text);
}

void TQGN_Client::SendMessage(TQGN_Message& Message)
{
    TQGN_Packet Packet;
    Message.WriteToPacket(Packet);
    SendPacket(Packet);
}

std::unique_ptr<TQGN_Message> TQGN_Client::ReceiveMessage(const TQGN_MessageClass& Expected,
                                                          const TQGN_MessageClassRegistrator& Registry)
{
    std::unique_ptr<TQGN_Packet> Packet = ReceivePacket(ReplyTimeout);
    int32_t ID = Packet->GetInteger(QGNMessageIDField);
    const TQGN_MessageClass* C = Registry.FindClass(ID);
    if (!C)
        throw EQGNException(15);
    // Classes are compared by address: Expected must be the very object that was registered, not
    // an equal copy.
    if (C != &Expected)
        throw EQGNException(16);
    // The message only borrows the packet at first, so if its constructor throws, the local
    // pointer still frees the packet. TakePacket then moves the ownership over.
    std::unique_ptr<TQGN_Message> M = C->CreateFromPacket(Packet.get(), false);
    M->TakePacket(std::move(Packet));
    return M;
}

// ---- TQGN_Client_Socket ----

TQGN_Client_Socket::~TQGN_Client_Socket()
{
    Disconnect();
}

int TQGN_Client_Socket::WaitForData(int32_t TimeoutMs)
{
    // poll, not select: a descriptor number of 1024 or more would lie
    // outside a descriptor set.
    pollfd P{};
    P.fd = Handle;
    P.events = POLLIN;
    int R;
    // A signal restarts the wait with the full time-out. A negative time-out becomes 0, an
    // immediate check, because poll would take it as a wait without end.
    do {
        R = ::poll(&P, 1, TimeoutMs < 0 ? 0 : TimeoutMs);
    } while (R < 0 && errno == EINTR);
    if (R < 0)
        return -1;
    // A peer that hung up or a failed socket counts as readable: the next
    // receive answers 0 or -1 and names the failure.
    return R > 0 && (P.revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

void TQGN_Client_Socket::RaiseError(uint8_t Kind)
{
    // Saved first because close may overwrite errno.
    int32_t Code = errno;
    Disconnect();
    throw EQGNException(Kind, Code);
}

void TQGN_Client_Socket::Disconnect()
{
    if (Handle >= 0)
        ::close(Handle);
    // The reset turns a second call into a no-op, as when the destructor runs after RaiseError.
    Handle = -1;
}

void TQGN_Client_Socket::Connect(const std::string& Host, int32_t Port, int32_t TimeoutMs)
{
    Disconnect();
    Log(Format(GetClientLogText(1), Host, Port));
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(static_cast<uint16_t>(Port));
    bool AddressValid = ::inet_pton(AF_INET, Host.c_str(), &Addr.sin_addr) == 1;

    Handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (Handle < 0)
        RaiseError(17);
    // A bad address is reported only after the socket was made, so a failing socket call comes
    // first with kind 17. inet_pton sets no errno for malformed text, hence the EINVAL.
    if (!AddressValid) {
        errno = EINVAL;
        RaiseError(19);
    }
    int R;
    do {
        R = ::connect(Handle, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr));
    } while (R < 0 && errno == EINTR);
    if (R < 0)
        RaiseError(19);

    // The greeting may arrive in pieces, so the loop gathers all 68 bytes. Only the first four are
    // checked, but the other 64 must leave the socket too, or ReceivePacket would take them for a
    // packet header.
    uint8_t Greeting[68];
    size_t Got = 0;
    while (Got < sizeof(Greeting)) {
        int W = WaitForData(TimeoutMs);
        if (W < 0)
            RaiseError(20);
        if (W == 0) {
            errno = ETIMEDOUT;
            RaiseError(21);
        }
        ssize_t N = ::recv(Handle, Greeting + Got, sizeof(Greeting) - Got, 0);
        if (N == 0)
            RaiseError(22);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            RaiseError(23);
        }
        Got += static_cast<size_t>(N);
    }
    uint16_t Sign, Version;
    std::memcpy(&Sign, Greeting, 2);
    std::memcpy(&Version, Greeting + 2, 2);
    if (Sign != QGNPacketSign)
        RaiseError(24);
    if (Version != QGNPacketVersion)
        RaiseError(25);
}

void TQGN_Client_Socket::SendPacket(TQGN_Packet& Packet)
{
    if (!IsConnected())
        RaiseError(26);
    // The whole packet is built in memory first, so one above the size limit raises before a
    // single byte is sent.
    TFastMemoryStream M(65536);
    Packet.WriteToStream(M);
    M.SetPosition(0);
    int64_t Sent = 0;
    const void* Address = nullptr;
    int32_t Length = 0;
    while (M.GetNextBlock(Address, Length)) {
        // A stream socket may take a block in pieces: send until all of it
        // is gone. MSG_NOSIGNAL turns a collector that went away into an
        // error instead of a signal that ends the program.
        const auto* P = static_cast<const uint8_t*>(Address);
        int32_t Left = Length;
        while (Left > 0) {
            ssize_t N = ::send(Handle, P, static_cast<size_t>(Left), MSG_NOSIGNAL);
            if (N < 0 && errno == EINTR)
                continue;
            if (N <= 0)
                RaiseError(23);
            P += N;
            Left -= static_cast<int32_t>(N);
            Sent += N;
        }
    }
    if (Sent != M.GetSize())
        RaiseError(23);
}

std::unique_ptr<TQGN_Packet> TQGN_Client_Socket::ReceivePacket(int32_t TimeoutMs)
{
    if (!IsConnected())
        RaiseError(26);
    int64_t Expected = -1;
    auto M = std::make_unique<TFastMemoryStream>(65536);
    int64_t Collected = 0;
    uint8_t Buffer[1024];
    for (;;) {
        int W = WaitForData(TimeoutMs);
        if (W < 0)
            RaiseError(22);
        if (W == 0) {
            errno = ETIMEDOUT;
            RaiseError(31);
        }
        // Until the header is complete only its missing bytes are requested, as the size is still
        // unknown. Later reads stop at the packet's end: with 3000 expected and 2000 collected,
        // 1000 bytes are requested, not 1024, so the next packet stays in the socket.
        size_t Ask = Collected < QGNPacketHeaderSize ? static_cast<size_t>(QGNPacketHeaderSize - Collected)
                                                     : static_cast<size_t>(std::min<int64_t>(Expected - Collected, sizeof(Buffer)));
        ssize_t N = ::recv(Handle, Buffer, Ask, 0);
        if (N == 0)
            RaiseError(22);
        if (N < 0) {
            if (errno == EINTR)
                continue;
            RaiseError(23);
        }
        M->WriteBuffer(Buffer, N);
        Collected += N;
        if (Expected < 0 && Collected >= QGNPacketHeaderSize) {
            uint8_t Header[QGNPacketHeaderSize];
            M->SetPosition(0);
            M->ReadBuffer(Header, sizeof(Header));
            // Back to the end, or the next piece would overwrite the body instead of extending it.
            M->Seek(0, soEnd);
            uint16_t Sign, Version;
            int32_t Size;
            std::memcpy(&Sign, Header, 2);
            std::memcpy(&Version, Header + 2, 2);
            std::memcpy(&Size, Header + 4, 4);
            if (Sign != QGNPacketSign)
                RaiseError(24);
            if (Version != QGNPacketVersion)
                RaiseError(25);
            // The size includes the header, so it cannot be smaller than that; the upper limit
            // bounds what is collected in memory.
            if (Size < QGNPacketHeaderSize || Size > QGNMaxPacketSize)
                RaiseError(27);
            Expected = Size;
        }
        if (Expected >= 0 && Collected >= Expected)
            break;
    }
    if (Collected == 0)
        RaiseError(22);
    M->SetPosition(0);
    // The packet takes over the stream, because its stream fields are built on it and need it
    // after parsing.
    std::unique_ptr<TQGN_Packet> P = TQGN_Packet::CreateFromStream(M.release(), true);
    LastReceiveTime = std::chrono::system_clock::now();
    return P;
}
