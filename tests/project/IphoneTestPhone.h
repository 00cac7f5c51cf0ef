#pragma once
// A fake companion phone for the link tests: packet bytes as the phone
// writes them, loopback sockets on ports of the test's own, and waiting
// that keeps serving the main-thread steps of the link's threads.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "foundation/containers/Unit_MainThreadDispatcher.h"

namespace iphonetest {

inline std::string Int(int32_t V)
{
    return std::string(reinterpret_cast<const char*>(&V), 4);
}

// A header as the phone writes it; Length -1 means header plus Body.
inline std::string Packet(int32_t Type, const std::string& Body = "", int32_t Length = -1,
                          int32_t Magic = 0x762AB82D, int32_t Version = 1)
{
    const int32_t L = Length >= 0 ? Length : static_cast<int32_t>(16 + Body.size());
    return Int(Magic) + Int(Version) + Int(L) + Int(Type) + Body;
}

inline std::string NamePacket(const std::string& Name)
{
    return Packet(3, Int(static_cast<int32_t>(Name.size())) + Name);
}

inline std::string Pong()
{
    return Packet(7);
}

struct TFileRecord {
    std::string Name;
    int32_t Size;
    int32_t ID;
};
inline std::string ServerList(const std::vector<TFileRecord>& Files)
{
    std::string B = Int(static_cast<int32_t>(Files.size()));
    for (const TFileRecord& F : Files)
        B += Int(static_cast<int32_t>(F.Name.size())) + Int(F.Size) + F.Name + Int(F.ID);
    return Packet(1, B);
}

inline std::string SendFile(int32_t FileID, const std::string& Name, const std::string& Data)
{
    return Packet(10, Int(FileID) + Int(static_cast<int32_t>(Data.size())) + Int(static_cast<int32_t>(Name.size())) +
                          Name + Data);
}

inline int32_t IntAt(const std::string& S, size_t Offset)
{
    int32_t V = 0;
    std::memcpy(&V, S.data() + Offset, 4);
    return V;
}

// Serves the link's main-thread steps until Done answers true or the
// time-out (generous: it only bounds a failing test) runs out.
inline bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout = std::chrono::seconds(20))
{
    const auto End = std::chrono::steady_clock::now() + Timeout;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > End)
            return false;
        MainThreadDispatcher().ProcessQueued();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A port no one listens on just now (TCP, loopback).
inline int32_t FreeTcpPort()
{
    const int S = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof(A));
    socklen_t L = sizeof(A);
    ::getsockname(S, reinterpret_cast<sockaddr*>(&A), &L);
    ::close(S);
    return ntohs(A.sin_port);
}

// A discovery port P whose UDP port and TCP port P + 1 are both free.
inline int32_t FreeDiscoveryPort()
{
    for (int Try = 0; Try < 200; ++Try) {
        const int32_t P = FreeTcpPort();
        if (P >= 65535)
            continue;
        const int U = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int T = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_ANY);
        A.sin_port = htons(static_cast<uint16_t>(P));
        const bool UFree = ::bind(U, reinterpret_cast<sockaddr*>(&A), sizeof(A)) == 0;
        A.sin_port = htons(static_cast<uint16_t>(P + 1));
        const bool TFree = ::bind(T, reinterpret_cast<sockaddr*>(&A), sizeof(A)) == 0;
        ::close(U);
        ::close(T);
        if (UFree && TFree)
            return P;
    }
    return 0;
}

// The phone's end of one TCP connection.
class TFakePhone {
public:
    explicit TFakePhone(int32_t Port) { Connect(Port); }
    struct THandle {
        int Value;
    };
    explicit TFakePhone(THandle Handle) : FHandle(Handle.Value) {}
    ~TFakePhone() { Close(); }
    TFakePhone(const TFakePhone&) = delete;
    TFakePhone& operator=(const TFakePhone&) = delete;

    bool Connected() const { return FHandle >= 0; }
    void Close()
    {
        if (FHandle >= 0)
            ::close(FHandle);
        FHandle = -1;
    }
    bool Send(const std::string& Bytes)
    {
        size_t Done = 0;
        while (Done < Bytes.size()) {
            const ssize_t N = ::send(FHandle, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
            if (N <= 0)
                return false;
            Done += static_cast<size_t>(N);
        }
        return true;
    }
    // Reads what arrives, serving the main thread meanwhile, until Enough
    // answers true for the bytes so far or the desktop closes (Closed set).
    std::string ReadUntil(const std::function<bool(const std::string&)>& Enough,
                          std::chrono::milliseconds Timeout = std::chrono::seconds(20))
    {
        const auto End = std::chrono::steady_clock::now() + Timeout;
        while (!Enough(FReceived) && !Closed && std::chrono::steady_clock::now() < End) {
            MainThreadDispatcher().ProcessQueued();
            pollfd P{FHandle, POLLIN, 0};
            if (::poll(&P, 1, 2) <= 0)
                continue;
            char Buf[65536];
            const ssize_t N = ::recv(FHandle, Buf, sizeof(Buf), 0);
            if (N <= 0)
                Closed = true;
            else
                FReceived.append(Buf, static_cast<size_t>(N));
        }
        return FReceived;
    }
    std::string ReadToEnd() { return ReadUntil([](const std::string&) { return false; }); }
    const std::string& Received() const { return FReceived; }
    bool Closed = false;

private:
    void Connect(int32_t Port)
    {
        FHandle = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in A{};
        A.sin_family = AF_INET;
        A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        A.sin_port = htons(static_cast<uint16_t>(Port));
        if (::connect(FHandle, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0)
            Close();
    }
    int FHandle = -1;
    std::string FReceived;
};

} // namespace iphonetest
