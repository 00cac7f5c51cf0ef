#pragma once
// The message that carries one block of crash-log bytes to the collector:
// field 1 the id 131072, field 10 a stream with the bytes.

#include <cstdint>
#include <vector>

#include "project/Unit_QGN_Message.h"

constexpr int32_t QGNMessageIDSendLogData = 0x20000;
constexpr int32_t QGNSendLogDataField = 10;

class TQGN_Message_SendLogData : public TQGN_Message_Request {
public:
    // Copies the bytes.
    TQGN_Message_SendLogData(const void* AData, int32_t ACount);
    // Reads field 10 ("field id not found" when it is missing).
    TQGN_Message_SendLogData(TQGN_Packet* APacket, bool AOwnsPacket);

    static const TQGN_MessageClass& Class();
    int32_t GetMessageID() const override { return QGNMessageIDSendLogData; }
    void WriteToPacket(TQGN_Packet& APacket) override;

    const std::vector<uint8_t>& GetData() const { return Data; }
    int32_t GetCount() const { return static_cast<int32_t>(Data.size()); }

private:
    std::vector<uint8_t> Data;
};

// The receiving side of the log data; the collector is another program, so
// nothing here implements it.
class ISendLogDataServer {
public:
    static constexpr const char* GUID = "{D22C8EA0-A860-4262-B624-79C93F7BF1C2}";
    virtual ~ISendLogDataServer() = default;
    virtual void ReceiveLogData(TQGN_Message_SendLogData& Message) = 0;
};
