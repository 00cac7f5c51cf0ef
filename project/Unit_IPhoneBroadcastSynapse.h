#pragma once
// Discovery of the desktop by companion phones. A phone broadcasts a 12-byte
// datagram (magic 0x5E3F3322, session key, session version; signed 32-bit
// little-endian) to UDP port 6021; a desktop with the link running answers
// each datagram of session version 1 by connecting back to the sender's TCP
// port 6022 (the discovery port + 1) and sending 24 bytes: the magic, 1 and
// the first at most 15 bytes of its display name, zero-padded to 16.
//
// The listener thread answers by itself, one datagram at a time, so that
// datagrams from any host on the network never make the window wait for a
// connection attempt. Each of the at most seven attempts gives up after
// 2 s; failed attempts are reported on standard output.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "project/Thread_IPhone.h"

inline constexpr int32_t IphoneBroadcastMagic = 0x5E3F3322;
inline constexpr int32_t IphoneBroadcastHelloSize = 12;
inline constexpr int32_t IphoneBroadcastAnswerSize = 24;
inline constexpr int32_t IphoneBroadcastNameBytes = 15;

#pragma pack(push, 1)
struct TIPhoneBroadcastHelloPacket {
    int32_t Magic;
    int32_t ASessionKey;
    int32_t ASessionVersion;
};
struct TIphoneBroadcastConnectorHelloPacket {
    int32_t Magic;
    int32_t Version;
    uint8_t Name[16];
};
#pragma pack(pop)
static_assert(sizeof(TIPhoneBroadcastHelloPacket) == IphoneBroadcastHelloSize);
static_assert(sizeof(TIphoneBroadcastConnectorHelloPacket) == IphoneBroadcastAnswerSize);

// True when Data is a discovery datagram: exactly 12 bytes starting with the
// magic. Key and Version receive its session fields then.
bool IphoneParseBroadcastHello(const uint8_t* Data, size_t Length, int32_t& Key, int32_t& Version);
// The 24-byte answer carrying Name.
TIphoneBroadcastConnectorHelloPacket IphoneBuildBroadcastAnswer(const std::string& Name);

using TSetCurrentIP = std::function<void(const std::string& CurrentIP)>;
using THandleConnection = std::function<void(int32_t ASessionKey, int32_t ASessionVersion)>;

class TUDPServerThread : public TIphoneThread {
public:
    explicit TUDPServerThread(int32_t APort) : FPort(APort) {}
    ~TUDPServerThread() override;

    // Set before the thread starts; both run on this thread, in this order,
    // for every valid datagram.
    TSetCurrentIP OnSetCurrentIP;
    THandleConnection OnHandleConnection;

    void ShutdownSockets() override { FSocket.Shutdown(); }

protected:
    void Execute() override;

private:
    int32_t FPort;
    TIphoneSocket FSocket;
};

class TIphoneBroadcastConnector {
public:
    // Starts the listener on Port (UDP, all interfaces); answers go to
    // Port + 1. The thread is kept in Threads, which must outlive it.
    TIphoneBroadcastConnector(int32_t APort, const std::string& AName, TIphoneThreadList& Threads);
    // Asks the listener to end; an answer under way gives up at its next
    // attempt.
    ~TIphoneBroadcastConnector();
    TIphoneBroadcastConnector(const TIphoneBroadcastConnector&) = delete;
    TIphoneBroadcastConnector& operator=(const TIphoneBroadcastConnector&) = delete;

    // Any thread; the next answer carries the new name.
    void SetName(const std::string& AName);
    std::string GetName() const;
    void SetCurrentIP(const std::string& Address);
    std::string GetCurrentIP() const;
    int32_t Port() const { return FShared->Port; }

    // Connects to the last sender's answer port and sends the answer when
    // ASessionVersion is 1. Blocks for the connection attempts: the
    // listener thread calls it.
    void SendAnswer(int32_t ASessionKey, int32_t ASessionVersion);

private:
    struct TShared {
        mutable std::mutex Lock;
        std::string Name;
        std::string CurrentIP;
        int32_t Port = 0;
        std::atomic<bool> Closed{false};
    };
    static void Answer(TShared& Shared, int32_t ASessionVersion, const std::function<bool()>& Cancelled);

    std::shared_ptr<TShared> FShared;
    TUDPServerThread* FThread = nullptr;
};
