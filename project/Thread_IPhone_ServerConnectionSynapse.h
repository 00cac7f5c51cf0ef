#pragma once
// One connected companion phone: reads its packets, keeps the connection
// alive with pings, sends what the main thread queued for it, and ends the
// connection. The link's objects are reached only in main-thread steps.
//
// A packet's length field decides how much is buffered before the parser
// runs; a length outside 0 .. 256 MiB ends the connection at once, so a
// phone cannot make the desktop buffer without bound.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/Unit_FastMemoryStream.h"
#include "project/Thread_IPhone.h"
#include "project/Unit_IPhone_NetCode.h"

class TIphoneStateHandler;

inline constexpr int32_t IphoneMaxPacketLength = 256 * 1024 * 1024;

class TIphoneServerConnectionThread : public TIphoneThread {
public:
    // Adopts the accepted descriptor. Intervals in seconds.
    TIphoneServerConnectionThread(int ASocketHandle, const std::string& APeerAddress, TIphoneStateHandler* AStateHandler,
                                  TIphoneNotifyEvent AOnChange, double APingInterval, double APongTimeout);
    ~TIphoneServerConnectionThread() override;

    void Detach() override;
    void ShutdownSockets() override { FSocket.Shutdown(); }

    const std::string& PeerAddress() const { return FPeerAddress; }
    // Main thread: the id of this connection's state, 0 before it is
    // registered and after it is gone.
    int32_t StateID() const { return FStateID; }

    // Appends received bytes and hands on every complete packet: a pong
    // only updates the pong time, any other packet goes to the state on the
    // main thread. Raises "packet parse error" for a length outside
    // 0 .. 256 MiB and the parser's errors; the bytes of an incomplete
    // packet stay buffered for the next call.
    void ProcessPackets(const uint8_t* Bytes, int32_t Count);
    // Bytes buffered and not yet consumed.
    int64_t BufferedBytes() { return FReceiveStream->GetSize(); }

protected:
    void Execute() override;

private:
    using TClock = std::chrono::steady_clock;

    // The loop between registering and unregistering.
    void Run();
    void RegisterState();
    void NotifyChange();
    std::unique_ptr<TIphonePacket> FetchNextPacket();
    void DeliverPacket(std::unique_ptr<TIphonePacket> Packet);
    void UnregisterState();
    void SendPacket(TIphonePacket& Packet);

    TIphoneSocket FSocket;
    std::string FPeerAddress;
    std::vector<uint8_t> FReceiveBuffer;
    TClock::duration FPingInterval;
    TClock::duration FPongTimeout;
    bool FWaitingForPong = false;
    std::unique_ptr<TFastMemoryStream> FReceiveStream;
    // Main thread only (read and written in the main-thread steps and by
    // Detach).
    TIphoneStateHandler* FStateHandler;
    int32_t FStateID = 0;
    TIphoneNotifyEvent FOnChange;
    TClock::time_point FLastPongTime;
    TClock::time_point FLastPingTime;
};
