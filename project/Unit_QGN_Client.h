#pragma once
// The packet client: sends tagged packets over a connection and receives
// them, blocking the calling thread for at most the given time-outs. Every
// failure raises EQGNException; one raised by the client also closes the
// connection, so a client that failed stays disconnected until Connect.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/Unit_Object.h"
#include "project/Unit_Logger.h"
#include "project/Unit_QGN_Message.h"
#include "project/Unit_QGN_Packet.h"

// The client's log texts by number (1 "Connecting with %s:%d...", 2
// "Authentificate as %s", 3 "successful", 4 "failed", 5 "disconnected");
// empty for any other number.
std::string GetClientLogText(int32_t Number);

class TQGN_Client : public TObject {
public:
    // The logger is not owned and may be nil.
    TQGN_Client(TLogger* ALogger, int32_t AFirstTimeout, int32_t AReplyTimeout)
        : FirstTimeout(AFirstTimeout), ReplyTimeout(AReplyTimeout), Logger(ALogger)
    {
    }

    virtual void SendPacket(TQGN_Packet& Packet) = 0;
    virtual std::unique_ptr<TQGN_Packet> ReceivePacket(int32_t TimeoutMs) = 0;
    virtual bool IsConnected() = 0;
    // Host: a dotted IPv4 address (no name look-up).
    virtual void Connect(const std::string& Host, int32_t Port, int32_t TimeoutMs) = 0;
    virtual void Disconnect() = 0;
    // Closes the connection and raises the kind with the C library's error
    // number at the failure.
    [[noreturn]] virtual void RaiseError(uint8_t Kind) = 0;

    void Log(const std::string& Text);
    // Sends the message as one packet.
    void SendMessage(TQGN_Message& Message);
    // Waits up to the reply time-out for a packet and makes the message of
    // the expected class from it, which then owns the packet. Raises
    // "invalid message type" for an unregistered id and "received invalid
    // message" for a message of another class.
    std::unique_ptr<TQGN_Message> ReceiveMessage(const TQGN_MessageClass& Expected,
                                                 const TQGN_MessageClassRegistrator& Registry = *GlobalMessageClassRegistrator());

    int32_t GetFirstTimeout() const { return FirstTimeout; }
    int32_t GetReplyTimeout() const { return ReplyTimeout; }
    std::chrono::system_clock::time_point GetLastReceiveTime() const { return LastReceiveTime; }

protected:
    int32_t FirstTimeout;
    int32_t ReplyTimeout;
    TLogger* Logger;
    std::chrono::system_clock::time_point LastReceiveTime{};
};

// The client on a TCP socket.
class TQGN_Client_Socket : public TQGN_Client {
public:
    using TQGN_Client::TQGN_Client;
    ~TQGN_Client_Socket() override;

    void SendPacket(TQGN_Packet& Packet) override;
    std::unique_ptr<TQGN_Packet> ReceivePacket(int32_t TimeoutMs) override;
    bool IsConnected() override { return Handle >= 0; }
    void Connect(const std::string& Host, int32_t Port, int32_t TimeoutMs) override;
    void Disconnect() override;
    [[noreturn]] void RaiseError(uint8_t Kind) override;

protected:
    // 1 readable, 0 time-out, -1 error of the wait itself.
    int WaitForData(int32_t TimeoutMs);

    int Handle = -1; // -1: not connected
};
